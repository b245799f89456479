// No exception leaves the driver through its boundary: the exported calls, the event callbacks
// the kernel calls and the document interface the wizard calls. Each of them runs its work
// through Guarded, which answers the call's fallback when the work fails.
#pragma once

template <class Result, class Call>
Result Guarded(Result fallback, Call&& call) noexcept {
  try {
    return call();
  } catch (...) {
    return fallback;
  }
}

// For calls that answer nothing: a failure is only stopped.
template <class Call>
void Guarded(Call&& call) noexcept {
  try {
    call();
  } catch (...) {}
}

// No exception crosses a binary boundary: neither the driver's exported calls, event callbacks
// and document interface, nor the slots of the kernel's objects that the driver calls. Each of
// them runs its work through Guarded, which answers the call's fallback when the work fails.
#pragma once

namespace plat {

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

}  // namespace plat

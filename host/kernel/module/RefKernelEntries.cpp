// The entries of the channel API (RefKernelApi.h). Every failure is answered with a status and
// a reason; nothing thrown leaves the module.
#include <cstring>
#include <exception>
#include <string>

#include "ChannelRegistry.h"
#include "RefKernelApi.h"

namespace {

std::string& LastError() {
  thread_local std::string error;
  return error;
}

// Runs `body` with the calling thread's error cleared; a failure thrown inside becomes
// `failed` with its text as the reason.
template <class Body>
int32_t Guarded(int32_t failed, Body body) {
  LastError().clear();
  try {
    return body(LastError());
  } catch (const std::exception& e) {
    LastError() = e.what();
  } catch (...) {
    LastError() = "unexpected failure";
  }
  return failed;
}

}  // namespace

KEXPORT int32_t KSTDCALL RefKernelDefineChannel(const char* json) {
  return Guarded(0, [&](std::string& error) -> int32_t {
    if (!json) {
      error = "no channel definition";
      return 0;
    }
    const kalvera::Result<int32_t> id = poller::Channels().Define(json);
    if (!id) error = id.Error();
    return id ? *id : 0;
  });
}

KEXPORT int32_t KSTDCALL RefKernelSnapshot(int32_t channel, char* buffer, int32_t size) {
  return Guarded(0, [&](std::string& error) -> int32_t {
    std::shared_ptr<poller::Channel> found = poller::Channels().Find(channel);
    if (!found) {
      error = "no channel " + std::to_string(channel);
      return 0;
    }
    const std::string text = found->SnapshotJson();
    const auto needed = static_cast<int32_t>(text.size() + 1);
    if (buffer && size >= needed) {
      std::memcpy(buffer, text.c_str(), text.size() + 1);
    } else if (buffer && size > 0) {
      buffer[0] = '\0';
    }
    return needed;
  });
}

KEXPORT int32_t KSTDCALL RefKernelSetWriteValue(int32_t channel, const char* address, const char* value) {
  return Guarded(1, [&](std::string& error) -> int32_t {
    std::shared_ptr<poller::Channel> found = poller::Channels().Find(channel);
    if (!found) {
      error = "no channel " + std::to_string(channel);
      return 1;
    }
    if (!address || !value) {
      error = "no tag address or no value";
      return 1;
    }
    return found->SetWriteValue(address, value, &error);
  });
}

KEXPORT const char* KSTDCALL RefKernelLastError() { return LastError().c_str(); }

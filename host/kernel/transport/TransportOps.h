// One transport backend as a table of plain functions over an operating-system handle (a file
// descriptor, a HANDLE or a SOCKET). The Transport class drives every backend through such a
// table; the platform's backend defines the tables. Time-outs in milliseconds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "Result.h"
#include "TransportSettings.h"

namespace transport {

using kalvera::Result;
using kalvera::Unexpected;

using Handle = std::intptr_t;
constexpr Handle kNoHandle = -1;

struct Ops {
  const char* name;  // "serial", "tcp", "pty"
  // Opens the link that `settings` names.
  Result<Handle> (*open)(const Settings& settings);
  void (*close)(Handle handle);
  // Sends all `size` bytes.
  Result<void> (*write)(Handle handle, const uint8_t* data, size_t size);
  // Waits up to timeout_ms for input, then takes what has arrived, at most `size` bytes.
  // Answers the count, 0 when nothing came in time; a failure when the link failed or was
  // closed.
  Result<size_t> (*read_some)(Handle handle, uint8_t* buffer, size_t size, int timeout_ms);
  // Discards input received and not read yet.
  Result<void> (*flush_input)(Handle handle);
};

// The backends of this platform.
extern const Ops kSerialOps;
extern const Ops kTcpOps;

}  // namespace transport

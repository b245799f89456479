// One transport backend as a table of plain functions over an operating-system handle (a file
// descriptor, a HANDLE or a SOCKET). The Transport class drives every backend through such a
// table; the platform's backend defines the tables. Time-outs in milliseconds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "TransportSettings.h"

namespace transport {

using Handle = std::intptr_t;
constexpr Handle kNoHandle = -1;

struct Ops {
  const char* name;  // "serial", "tcp", "pty"
  // Opens the link that `settings` names.
  bool (*open)(const Settings& settings, Handle* handle, std::string* error);
  void (*close)(Handle handle);
  // Sends all `size` bytes.
  bool (*write)(Handle handle, const uint8_t* data, size_t size, std::string* error);
  // Waits up to timeout_ms for input, then takes what has arrived, at most `size` bytes.
  // Returns the count, 0 when nothing came in time, -1 when the link failed or was closed.
  long (*read_some)(Handle handle, uint8_t* buffer, size_t size, int timeout_ms, std::string* error);
  // Discards input received and not read yet.
  bool (*flush_input)(Handle handle, std::string* error);
};

// The backends of this platform.
extern const Ops kSerialOps;
extern const Ops kTcpOps;

}  // namespace transport

// A byte link to the instruments (serial port, TCP connection, pseudo-terminal master) with
// read time-outs. Every failing call answers false or -1 and leaves the reason in Error().
// Time-outs in milliseconds. A Transport is used from one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "TransportOps.h"
#include "TransportSettings.h"

namespace transport {

class Transport {
 public:
  Transport() = default;
  ~Transport();
  Transport(Transport&& other) noexcept;
  Transport& operator=(Transport&& other) noexcept;
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Opens the link named by a transport text (see TransportSettings.h) or by parsed
  // settings. An open link is closed first.
  bool Open(const std::string& text);
  bool Open(const Settings& settings);
  // Takes over an already open handle of the backend `ops` (an accepted connection, a
  // pseudo-terminal master); `description` names it in error texts.
  static Transport Adopt(const Ops& ops, Handle handle, std::string description);

  bool IsOpen() const { return handle_ != kNoHandle; }
  bool Write(const uint8_t* data, size_t size);
  bool Write(const std::vector<uint8_t>& data) { return Write(data.data(), data.size()); }
  // Reads up to `count` bytes: waits first_byte_ms for the first byte, then at most gap_ms
  // for each next one; returns early when `count` bytes are in. Returns the number of bytes
  // received (0: nothing within first_byte_ms), or -1 when the link failed or was closed.
  long Read(uint8_t* buffer, size_t count, int first_byte_ms, int gap_ms);
  // Discards input that arrived and was not read (a late reply, line noise).
  bool Flush();
  void Close();

  // The reason of the last failure, prefixed with the link's description.
  const std::string& Error() const { return error_; }
  const std::string& Description() const { return description_; }

 private:
  bool Fail(const std::string& why);

  const Ops* ops_ = nullptr;
  Handle handle_ = kNoHandle;
  std::string description_;
  std::string error_;
};

}  // namespace transport

/*
 * Keeps one link's handle, description and last error, and passes each operation to the backend
 * table chosen by Open or Adopt. Write, Read and Flush need an open handle; when one fails, it
 * records the reason through Fail and leaves the handle as it is, so closing stays with the
 * caller.
 */
#include "Transport.h"

#include <utility>

namespace transport {

Transport::~Transport() { Close(); }

// Starts from the member defaults, so the Close in the assignment finds no handle to close.
Transport::Transport(Transport&& other) noexcept { *this = std::move(other); }

Transport& Transport::operator=(Transport&& other) noexcept {
  if (this != &other) {
    Close();
    ops_ = other.ops_;
    // The source gives up the handle, so its destructor cannot close it a second time.
    handle_ = std::exchange(other.handle_, kNoHandle);
    description_ = std::move(other.description_);
    error_ = std::move(other.error_);
  }
  return *this;
}

bool Transport::Open(const std::string& text) {
  const Result<Settings> settings = ParseSettings(text);
  if (!settings) {
    Close();
    error_ = settings.Error();
    return false;
  }
  return Open(*settings);
}

bool Transport::Open(const Settings& settings) {
  Close();
  ops_ = settings.kind == Kind::Tcp ? &kTcpOps : &kSerialOps;
  // Set before the open, so that Fail can name the link if opening fails.
  description_ = FormatSettings(settings);
  Result<Handle> opened = ops_->open(settings);
  if (!opened) return Fail(opened.Error());
  handle_ = *opened;
  error_.clear();
  return true;
}

Transport Transport::Adopt(const Ops& ops, Handle handle, std::string description) {
  Transport t;
  t.ops_ = &ops;
  t.handle_ = handle;
  t.description_ = std::move(description);
  return t;
}

bool Transport::Write(const uint8_t* data, size_t size) {
  if (!IsOpen()) return Fail("not open");
  Result<void> written = ops_->write(handle_, data, size);
  return written || Fail(written.Error());
}

long Transport::Read(uint8_t* buffer, size_t count, int first_byte_ms, int gap_ms) {
  if (!IsOpen()) return Fail("not open"), -1;
  size_t got = 0;
  int wait_ms = first_byte_ms;
  while (got < count) {
    Result<size_t> n = ops_->read_some(handle_, buffer + got, count - got, wait_ms);
    if (!n) return Fail(n.Error()), -1;
    // Silence after some bytes ends the read with a short count, not an error.
    if (*n == 0) break;
    got += *n;
    wait_ms = gap_ms;
  }
  return static_cast<long>(got);
}

bool Transport::Flush() {
  if (!IsOpen()) return Fail("not open");
  Result<void> flushed = ops_->flush_input(handle_);
  return flushed || Fail(flushed.Error());
}

void Transport::Close() {
  if (IsOpen()) ops_->close(handle_);
  handle_ = kNoHandle;
}

bool Transport::Fail(const std::string& why) {
  error_ = (description_.empty() ? std::string("transport") : description_) + ": " + why;
  return false;
}

}  // namespace transport

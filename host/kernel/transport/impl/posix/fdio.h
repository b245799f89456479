// Reading and writing a non-blocking file descriptor with poll(): shared by the serial, TCP
// and pseudo-terminal backends. Time-outs in milliseconds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace transport::posix {

// How long a write may wait for room in the output buffer before it counts as failed.
constexpr int kWriteTimeoutMs = 2000;

// The text of errno, e.g. "No such file or directory".
std::string ErrnoText();
// Makes `fd` non-blocking and close-on-exec.
bool MakeNonBlocking(int fd, std::string* error);
// Sends all bytes; sockets use send() so that a closed peer gives an error, not SIGPIPE.
bool FdWrite(int fd, bool socket, const uint8_t* data, size_t size, std::string* error);
// Waits up to timeout_ms, then reads what is there: count, 0 on time-out, -1 on failure or
// when the other side has closed.
long FdReadSome(int fd, uint8_t* buffer, size_t size, int timeout_ms, std::string* error);
// Reads and drops whatever input is waiting, without waiting for more.
bool FdDrain(int fd, std::string* error);

}  // namespace transport::posix

// Reading and writing a non-blocking file descriptor with poll(): shared by the serial, TCP
// and pseudo-terminal backends. Time-outs in milliseconds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "TransportOps.h"

namespace transport::posix {

// How long a write may wait for room in the output buffer before it counts as failed.
constexpr int kWriteTimeoutMs = 2000;

// The text of errno, e.g. "No such file or directory".
std::string ErrnoText();
// Makes `fd` non-blocking and close-on-exec.
Result<void> MakeNonBlocking(int fd);
// Sends all bytes; sockets use send() so that a closed peer gives an error, not SIGPIPE.
Result<void> FdWrite(int fd, bool socket, const uint8_t* data, size_t size);
// Waits up to timeout_ms, then reads what is there: the count, 0 on time-out; a failure, also
// when the other side has closed. A socket is looked at without waiting by the read alone (its
// end of data is a read of 0); a terminal, whose read of 0 also means no data, is polled.
Result<size_t> FdReadSome(int fd, bool socket, uint8_t* buffer, size_t size, int timeout_ms);
// Reads and drops whatever input is waiting, without waiting for more.
Result<void> FdDrain(int fd, bool socket);

}  // namespace transport::posix

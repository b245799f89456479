// The socket calls the web view makes itself, beside the HTTP library, written once for every
// system: POSIX sockets, or Winsock on Windows, whose sockets are handles rather than file
// descriptors, whose errors are not in errno, and which has no eventfd.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include <httplib.h>  // socket_t, INVALID_SOCKET and the system's socket headers (pollfd on Windows)
#ifndef _WIN32
#include <poll.h>
#endif

#include "Result.h"

namespace bench {

using Socket = socket_t;

// Sets up the system's sockets for this process (Winsock needs it before any other call; once
// is enough); fails with the reason.
kalvera::Result<void> StartSockets();

// poll() over `count` sockets for at most `ms` (-1: no limit); the number ready, -1 on error or
// an interruption.
int PollSockets(pollfd* waits, size_t count, int ms);
// Waits until `s` is ready for `events` (or in error, which the next call reports), at most
// `ms`; false on time-out.
bool WaitFor(Socket s, short events, int ms);

// recv and send, retried when interrupted, and never raising SIGPIPE: the bytes moved, 0 when the
// peer has ended, below 0 on an error.
long Receive(Socket s, char* data, size_t size);
long Send(Socket s, const char* data, size_t size);
// Whether the last Receive or Send failed only because a non-blocking socket could take or give
// nothing now.
bool WouldBlock();
// From now on Receive and Send on `s` never wait.
void SetNonBlocking(Socket s);
// The system's send buffer of `s`, in bytes.
void SetSendBuffer(Socket s, int bytes);
// Ends what this side sends (the peer reads the end of the stream); reading goes on.
void ShutdownWrite(Socket s);
// Ends the connection both ways and closes the socket.
void CloseSocket(Socket s);

// The options of the listening socket, set before it binds: the port is this program's alone,
// so that a second bench host (or another program) on it is refused instead of taking a share of
// the connections, writes and their token included. The HTTP library's own options allow that
// (SO_REUSEPORT on Linux, SO_REUSEADDR on Windows); SO_REUSEADDR on posix only lets a restarted
// program bind beside the connections its predecessor left waiting.
void SetListenOptions(Socket s);

// The addresses of this machine's network interfaces, as inet_ntop writes them.
std::vector<std::string> InterfaceAddresses();

// Wakes a thread that waits in PollSockets with Handle() among its sockets (for POLLIN). Wakes
// that come before the thread looks are not lost; Drain takes them all.
class Wakeup {
 public:
  Wakeup() = default;
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  // Fails with the reason when the system cannot give one.
  kalvera::Result<void> Open();
  Socket Handle() const { return handle_; }
  // Safe from any thread, and before Open (it does nothing then).
  void Wake() const;
  void Drain() const;

 private:
  Socket handle_ = INVALID_SOCKET;
};

}  // namespace bench

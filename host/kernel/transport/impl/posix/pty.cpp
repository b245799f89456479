// Pseudo-terminal pairs. The handle points to both descriptors: the master, which carries the
// data, and a slave descriptor held open so that the line stays up while programs open and
// close the slave path.
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "Pty.h"
#include "fdio.h"

namespace transport {

namespace {

struct PtyHandle {
  int master;
  int slave;  // -1 for an adopted master
};

PtyHandle* Of(Handle handle) { return reinterpret_cast<PtyHandle*>(handle); }

Result<Handle> PtyOpen(const Settings&) {
  return Unexpected("a pseudo-terminal is created with OpenPtyPair, not opened by name");
}

void PtyClose(Handle handle) {
  PtyHandle* pty = Of(handle);
  if (pty->slave >= 0) ::close(pty->slave);
  ::close(pty->master);
  delete pty;
}

Result<void> PtyWrite(Handle handle, const uint8_t* data, size_t size) {
  return posix::FdWrite(Of(handle)->master, false, data, size);
}

Result<size_t> PtyReadSome(Handle handle, uint8_t* buffer, size_t size, int timeout_ms) {
  return posix::FdReadSome(Of(handle)->master, false, buffer, size, timeout_ms);
}

Result<void> PtyFlushInput(Handle handle) { return posix::FdDrain(Of(handle)->master, false); }

const Ops kPtyOps = {"pty", PtyOpen, PtyClose, PtyWrite, PtyReadSome, PtyFlushInput};

// Raw mode on the pair (the termios of a pair are shared): bytes pass unchanged, no echo.
Result<void> MakeRaw(int fd) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return Unexpected("not a pseudo-terminal: " + posix::ErrnoText());
  ::cfmakeraw(&tio);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return Unexpected("cannot set raw mode: " + posix::ErrnoText());
  return {};
}

// Raw mode, then non-blocking: what both a created and an adopted master need.
Result<void> Prepare(int raw_fd, int master_fd) {
  Result<void> raw = MakeRaw(raw_fd);
  if (!raw) return raw;
  return posix::MakeNonBlocking(master_fd);
}

}  // namespace

Result<PtyPair> OpenPtyPair() {
  int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Unexpected("cannot create a pseudo-terminal: " + posix::ErrnoText());
  const char* name = ::grantpt(fd) == 0 && ::unlockpt(fd) == 0 ? ::ptsname(fd) : nullptr;
  int slave = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  if (slave < 0) {
    Unexpected failure("cannot open the pseudo-terminal's slave side: " + posix::ErrnoText());
    ::close(fd);
    return failure;
  }
  if (Result<void> prepared = Prepare(slave, fd); !prepared) {
    ::close(slave);
    ::close(fd);
    return prepared.Failure();
  }
  PtyPair pair;
  pair.slave_path = name;
  pair.master = Transport::Adopt(kPtyOps, reinterpret_cast<Handle>(new PtyHandle{fd, slave}), "pty:" + pair.slave_path);
  return pair;
}

Result<Transport> AdoptPtyMaster(int fd) {
  if (Result<void> prepared = Prepare(fd, fd); !prepared) return prepared.Failure();
  const char* name = ::ptsname(fd);
  return Transport::Adopt(kPtyOps, reinterpret_cast<Handle>(new PtyHandle{fd, -1}),
                          std::string("pty:") + (name ? name : "master"));
}

}  // namespace transport

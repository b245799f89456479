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

bool PtyOpen(const Settings&, Handle*, std::string* error) {
  *error = "a pseudo-terminal is created with OpenPtyPair, not opened by name";
  return false;
}

void PtyClose(Handle handle) {
  PtyHandle* pty = Of(handle);
  if (pty->slave >= 0) ::close(pty->slave);
  ::close(pty->master);
  delete pty;
}

bool PtyWrite(Handle handle, const uint8_t* data, size_t size, std::string* error) {
  return posix::FdWrite(Of(handle)->master, false, data, size, error);
}

long PtyReadSome(Handle handle, uint8_t* buffer, size_t size, int timeout_ms, std::string* error) {
  return posix::FdReadSome(Of(handle)->master, buffer, size, timeout_ms, error);
}

bool PtyFlushInput(Handle handle, std::string* error) { return posix::FdDrain(Of(handle)->master, error); }

const Ops kPtyOps = {"pty", PtyOpen, PtyClose, PtyWrite, PtyReadSome, PtyFlushInput};

// Raw mode on the pair (the termios of a pair are shared): bytes pass unchanged, no echo.
bool MakeRaw(int fd, std::string* error) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    *error = "not a pseudo-terminal: " + posix::ErrnoText();
    return false;
  }
  ::cfmakeraw(&tio);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    *error = "cannot set raw mode: " + posix::ErrnoText();
    return false;
  }
  return true;
}

}  // namespace

bool OpenPtyPair(Transport* master, std::string* slave_path, std::string* error) {
  int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot create a pseudo-terminal: " + posix::ErrnoText();
    return false;
  }
  const char* name = ::grantpt(fd) == 0 && ::unlockpt(fd) == 0 ? ::ptsname(fd) : nullptr;
  int slave = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  if (slave < 0) {
    *error = "cannot open the pseudo-terminal's slave side: " + posix::ErrnoText();
    ::close(fd);
    return false;
  }
  if (!MakeRaw(slave, error) || !posix::MakeNonBlocking(fd, error)) {
    ::close(slave);
    ::close(fd);
    return false;
  }
  *slave_path = name;
  *master = Transport::Adopt(kPtyOps, reinterpret_cast<Handle>(new PtyHandle{fd, slave}), "pty:" + *slave_path);
  return true;
}

bool AdoptPtyMaster(int fd, Transport* master, std::string* error) {
  if (!MakeRaw(fd, error) || !posix::MakeNonBlocking(fd, error)) return false;
  const char* name = ::ptsname(fd);
  *master = Transport::Adopt(kPtyOps, reinterpret_cast<Handle>(new PtyHandle{fd, -1}),
                             std::string("pty:") + (name ? name : "master"));
  return true;
}

}  // namespace transport

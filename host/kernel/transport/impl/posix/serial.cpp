// Serial devices through termios: raw mode, the settings's baud rate and framing, no flow control.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "TransportOps.h"
#include "fdio.h"

namespace transport {

namespace {

// Looks for an exact match: 9600 gives B9600, while 10000 gives false and leaves *speed unset, so
// the caller must check the answer.
bool BaudConstant(int baud, speed_t* speed) {
  static const struct {
    int baud;
    speed_t speed;
  } kRates[] = {{50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
                {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
                {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
                {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
  for (const auto& r : kRates) {
    if (r.baud == baud) {
      *speed = r.speed;
      return true;
    }
  }
  return false;
}

// Checks the baud rate before touching the device, then edits the current settings and applies
// them in one step.
Result<void> Configure(int fd, const SerialSettings& s) {
  speed_t speed;
  if (!BaudConstant(s.baud, &speed))
    return Unexpected("baud rate " + std::to_string(s.baud) + " is not supported by this system");
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return Unexpected("not a serial device: " + posix::ErrnoText());
  ::cfmakeraw(&tio);
  // The lines below only add bits, so the old framing has to be cleared first; CSIZE is a mask
  // over the whole size field.
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  // Any size other than 7 becomes 8 bits. CLOCAL ignores the modem lines and CREAD turns the
  // receiver on.
  tio.c_cflag |= (s.data_bits == 7 ? CS7 : CS8) | CLOCAL | CREAD;
  // Even parity is PARENB alone; odd needs PARODD as well. 7 data bits, even parity and 2 stop
  // bits give CS7, PARENB and CSTOPB.
  if (s.parity != Parity::None) tio.c_cflag |= PARENB;
  if (s.parity == Parity::Odd) tio.c_cflag |= PARODD;
  if (s.stop_bits == 2) tio.c_cflag |= CSTOPB;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  // Reads never block in the driver: poll() does the waiting.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  // The speed calls change only the structure; tcsetattr() passes it to the device. The flush
  // afterwards drops bytes queued under the earlier settings.
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 || ::tcsetattr(fd, TCSANOW, &tio) != 0)
    return Unexpected("cannot set the line settings: " + posix::ErrnoText());
  ::tcflush(fd, TCIOFLUSH);
  return {};
}

Result<Handle> SerialOpen(const Settings& settings) {
  // O_NONBLOCK keeps open() from waiting for a carrier and stays set for later reads and writes.
  // O_NOCTTY keeps the device from becoming the controlling terminal.
  int fd = ::open(settings.serial.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Unexpected("cannot open " + settings.serial.device + ": " + posix::ErrnoText());
  if (Result<void> configured = Configure(fd, settings.serial); !configured) {
    ::close(fd);
    return configured.Failure();
  }
  return Handle{fd};
}

void SerialClose(Handle handle) { ::close(static_cast<int>(handle)); }

Result<void> SerialWrite(Handle handle, const uint8_t* data, size_t size) {
  return posix::FdWrite(static_cast<int>(handle), false, data, size);
}

Result<size_t> SerialReadSome(Handle handle, uint8_t* buffer, size_t size, int timeout_ms) {
  return posix::FdReadSome(static_cast<int>(handle), false, buffer, size, timeout_ms);
}

// Drops the input inside the driver, so nothing has to be read; output still waiting is kept.
Result<void> SerialFlushInput(Handle handle) {
  if (::tcflush(static_cast<int>(handle), TCIFLUSH) == 0) return {};
  return Unexpected("cannot discard input: " + posix::ErrnoText());
}

}  // namespace

const Ops kSerialOps = {"serial", SerialOpen, SerialClose, SerialWrite, SerialReadSome, SerialFlushInput};

}  // namespace transport

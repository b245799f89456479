// Serial ports through the Win32 communications API: the settings's baud rate and framing, no
// flow control, reads bounded by SetCommTimeouts.
#include "TransportOps.h"
#include "winerror.h"

namespace transport {

namespace {

HANDLE Of(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

// "COM3" becomes "\\.\COM3", which also reaches ports from COM10 on.
std::string DevicePath(const std::string& device) { return device.rfind("\\\\", 0) == 0 ? device : "\\\\.\\" + device; }

bool Configure(HANDLE port, const SerialSettings& s, std::string* error) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(port, &dcb)) {
    *error = "not a serial port: " + win::ErrorText(::GetLastError());
    return false;
  }
  dcb.BaudRate = static_cast<DWORD>(s.baud);
  dcb.ByteSize = static_cast<BYTE>(s.data_bits);
  dcb.Parity = s.parity == Parity::Even ? EVENPARITY : s.parity == Parity::Odd ? ODDPARITY : NOPARITY;
  dcb.StopBits = s.stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = s.parity != Parity::None;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  if (!::SetCommState(port, &dcb)) {
    *error = "cannot set the line settings: " + win::ErrorText(::GetLastError());
    return false;
  }
  ::PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
  return true;
}

bool SerialOpen(const Settings& settings, Handle* handle, std::string* error) {
  HANDLE port = ::CreateFileA(DevicePath(settings.serial.device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    *error = "cannot open " + settings.serial.device + ": " + win::ErrorText(::GetLastError());
    return false;
  }
  if (!Configure(port, settings.serial, error)) {
    ::CloseHandle(port);
    return false;
  }
  *handle = reinterpret_cast<Handle>(port);
  return true;
}

void SerialClose(Handle handle) { ::CloseHandle(Of(handle)); }

bool SerialWrite(Handle handle, const uint8_t* data, size_t size, std::string* error) {
  COMMTIMEOUTS t{};
  t.WriteTotalTimeoutConstant = win::kWriteTimeoutMs;
  DWORD written = 0;
  if (!::SetCommTimeouts(Of(handle), &t) ||
      !::WriteFile(Of(handle), data, static_cast<DWORD>(size), &written, nullptr)) {
    *error = "write failed: " + win::ErrorText(::GetLastError());
    return false;
  }
  if (written != size) {
    *error = "write timed out";
    return false;
  }
  return true;
}

// MAXDWORD/MAXDWORD/timeout: return at once with what has arrived, else wait up to timeout_ms
// for the first byte. MAXDWORD/0/0: return at once.
long SerialReadSome(Handle handle, uint8_t* buffer, size_t size, int timeout_ms, std::string* error) {
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = MAXDWORD;
  t.ReadTotalTimeoutMultiplier = timeout_ms > 0 ? MAXDWORD : 0;
  t.ReadTotalTimeoutConstant = timeout_ms > 0 ? static_cast<DWORD>(timeout_ms) : 0;
  t.WriteTotalTimeoutConstant = win::kWriteTimeoutMs;
  DWORD got = 0;
  if (!::SetCommTimeouts(Of(handle), &t) || !::ReadFile(Of(handle), buffer, static_cast<DWORD>(size), &got, nullptr)) {
    *error = "read failed: " + win::ErrorText(::GetLastError());
    return -1;
  }
  return static_cast<long>(got);
}

bool SerialFlushInput(Handle handle, std::string* error) {
  if (::PurgeComm(Of(handle), PURGE_RXCLEAR)) return true;
  *error = "cannot discard input: " + win::ErrorText(::GetLastError());
  return false;
}

}  // namespace

const Ops kSerialOps = {"serial", SerialOpen, SerialClose, SerialWrite, SerialReadSome, SerialFlushInput};

}  // namespace transport

// Serial ports through the Win32 communications API: the settings's baud rate and framing, no
// flow control, reads bounded by SetCommTimeouts.
#include "TransportOps.h"
#include "winerror.h"

namespace transport {

namespace {

HANDLE Of(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

// "COM3" becomes "\\.\COM3", which also reaches ports from COM10 on.
std::string DevicePath(const std::string& device) { return device.rfind("\\\\", 0) == 0 ? device : "\\\\.\\" + device; }

// Reads the port's current state, changes the fields named here and writes the whole block back,
// so the other fields keep their values.
Result<void> Configure(HANDLE port, const SerialSettings& s) {
  DCB dcb{};
  // The length must be filled in before the block is handed to the system.
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(port, &dcb)) return Unexpected("not a serial port: " + win::ErrorText(::GetLastError()));
  dcb.BaudRate = static_cast<DWORD>(s.baud);
  dcb.ByteSize = static_cast<BYTE>(s.data_bits);
  dcb.Parity = s.parity == Parity::Even ? EVENPARITY : s.parity == Parity::Odd ? ODDPARITY : NOPARITY;
  dcb.StopBits = s.stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  dcb.fBinary = TRUE;
  // Parity names the kind; fParity turns the checking on.
  dcb.fParity = s.parity != Parity::None;
  // With the CTS and DSR checks off, a cable without these lines cannot stall the output. DTR and
  // RTS are held on for devices that look at them.
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  // Zero bytes are data and must not be dropped.
  dcb.fNull = FALSE;
  // Otherwise a line error would block further reads and writes until it was cleared with
  // ClearCommError().
  dcb.fAbortOnError = FALSE;
  if (!::SetCommState(port, &dcb))
    return Unexpected("cannot set the line settings: " + win::ErrorText(::GetLastError()));
  ::PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
  return {};
}

Result<Handle> SerialOpen(const Settings& settings) {
  // A share mode of 0 opens the port for this handle alone. Without the overlapped flag, ReadFile
  // and WriteFile wait, and the comm time-outs bound them.
  HANDLE port = ::CreateFileA(DevicePath(settings.serial.device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE)
    return Unexpected("cannot open " + settings.serial.device + ": " + win::ErrorText(::GetLastError()));
  if (Result<void> configured = Configure(port, settings.serial); !configured) {
    ::CloseHandle(port);
    return configured.Failure();
  }
  return reinterpret_cast<Handle>(port);
}

void SerialClose(Handle handle) { ::CloseHandle(Of(handle)); }

Result<void> SerialWrite(Handle handle, const uint8_t* data, size_t size) {
  // SetCommTimeouts replaces all the values, so this also clears the read time-outs;
  // SerialReadSome sets its own before each read.
  COMMTIMEOUTS t{};
  t.WriteTotalTimeoutConstant = win::kWriteTimeoutMs;
  DWORD written = 0;
  if (!::SetCommTimeouts(Of(handle), &t) || !::WriteFile(Of(handle), data, static_cast<DWORD>(size), &written, nullptr))
    return Unexpected("write failed: " + win::ErrorText(::GetLastError()));
  // A write that runs out of time still succeeds, with a smaller count, so the count has to be
  // compared.
  if (written != size) return Unexpected("write timed out");
  return {};
}

// MAXDWORD/MAXDWORD/timeout: return at once with what has arrived, else wait up to timeout_ms
// for the first byte. MAXDWORD/0/0: return at once.
Result<size_t> SerialReadSome(Handle handle, uint8_t* buffer, size_t size, int timeout_ms) {
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = MAXDWORD;
  // For 250 ms the three read values are MAXDWORD, MAXDWORD, 250; for 0 or a negative time they
  // are MAXDWORD, 0, 0.
  t.ReadTotalTimeoutMultiplier = timeout_ms > 0 ? MAXDWORD : 0;
  t.ReadTotalTimeoutConstant = timeout_ms > 0 ? static_cast<DWORD>(timeout_ms) : 0;
  t.WriteTotalTimeoutConstant = win::kWriteTimeoutMs;
  DWORD got = 0;
  if (!::SetCommTimeouts(Of(handle), &t) || !::ReadFile(Of(handle), buffer, static_cast<DWORD>(size), &got, nullptr))
    return Unexpected("read failed: " + win::ErrorText(::GetLastError()));
  // A time-out is a success with a count of 0.
  return static_cast<size_t>(got);
}

Result<void> SerialFlushInput(Handle handle) {
  if (::PurgeComm(Of(handle), PURGE_RXCLEAR)) return {};
  return Unexpected("cannot discard input: " + win::ErrorText(::GetLastError()));
}

}  // namespace

const Ops kSerialOps = {"serial", SerialOpen, SerialClose, SerialWrite, SerialReadSome, SerialFlushInput};

}  // namespace transport

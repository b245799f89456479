// Texts and helpers shared by the Windows backends. Time-outs in milliseconds.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <string>

#include "TransportOps.h"

namespace transport::win {

// How long a write may wait before it counts as failed.
constexpr DWORD kWriteTimeoutMs = 2000;

// The system's text for an error code (GetLastError or WSAGetLastError) in UTF-8, with its number.
std::string ErrorText(DWORD code);
// Starts Winsock 2.2 once per process.
Result<void> EnsureWinsock();
// Waits up to timeout_ms until `socket` is readable (`write` false) or writable (`write`
// true). Returns 1 when ready, 0 on time-out, -1 on failure.
int WaitSocket(SOCKET socket, bool write, int timeout_ms);

}  // namespace transport::win

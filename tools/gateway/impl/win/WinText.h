// UTF-8 and the wide text of the Windows calls, and the system's words for an error code.
#pragma once
#include <windows.h>

#include <string>

namespace gateway::win {

std::wstring Wide(const std::string& text);
std::string Utf8(const std::wstring& text);
// "Access is denied (5)"; GetLastError's by default.
std::string ErrorText(DWORD code = GetLastError());

}  // namespace gateway::win

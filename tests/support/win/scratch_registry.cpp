/*
 * Writes test values into the real registry under HKEY_LOCAL_MACHINE, which needs the right to
 * write there. The setters open the key they are given, write one value and close it again;
 * failures throw. The destructor deletes only the key named by Key().
 */
#include "scratch_registry.h"

#include <windows.h>

#include <stdexcept>

namespace {

// Opens the key if it exists already; the caller must close the handle.
HKEY CreateKey(const std::string& key) {
  HKEY handle = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) !=
      ERROR_SUCCESS)
    throw std::runtime_error("cannot create registry key " + key);
  return handle;
}

void SetValue(const std::string& key, const std::string& name, DWORD type, const void* data, DWORD size) {
  HKEY handle = CreateKey(key);
  const LONG status = RegSetValueExA(handle, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
  // Closed before the status is looked at, so the throw below leaks no handle.
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS) throw std::runtime_error("cannot write registry value " + name);
}

}  // namespace

ScratchRegistry::ScratchRegistry() : key_("Software\\KalveraTest" + std::to_string(GetCurrentProcessId())) {}

// Removes the test's key with its values; keys nested deeper are not made by the tests.
ScratchRegistry::~ScratchRegistry() { RegDeleteKeyA(HKEY_LOCAL_MACHINE, key_.c_str()); }

void ScratchRegistry::SetText(const std::string& key, const std::string& name, const std::string& value) {
  // REG_SZ data counts its terminating zero: "12" is stored as 3 bytes.
  SetValue(key, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

bool ScratchRegistry::SetNumber(const std::string& key, const std::string& name, uint32_t value) {
  const DWORD number = value;
  SetValue(key, name, REG_DWORD, &number, sizeof number);
  return true;
}

bool ScratchRegistry::SetFileContents(const std::string&) { return false; }

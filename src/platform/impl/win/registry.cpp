/*
 * Reads one text value from the machine hive through a key handle that closes itself. The size is
 * asked first, then the data is read, repeating while the buffer is too small. A key that cannot
 * be opened or a missing value answers false; another read error or a non-text type throws.
 */
#include "platform/registry.h"

#include <windows.h>

#include <stdexcept>
#include <vector>

namespace plat {

namespace {

class OpenKey {
 public:
  explicit OpenKey(const std::string& key) {
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~OpenKey() {
    if (key_) RegCloseKey(key_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

bool ReadMachineText(const std::string& key, const std::string& name, std::string& value) {
  OpenKey open(key);
  if (!open.Get()) return false;
  std::vector<char> data;
  DWORD type = 0;
  DWORD size = 0;
  // The value may grow between asking for its size and reading it.
  for (;;) {
    const LONG status = RegQueryValueExA(open.Get(), name.c_str(), nullptr, &type,
                                         data.empty() ? nullptr : reinterpret_cast<BYTE*>(data.data()), &size);
    if (status == ERROR_FILE_NOT_FOUND) return false;
    // For a 6-byte value, the first pass has no buffer and learns size 6, the buffer grows to 7,
    // and the second pass reads the data and sets size back to 6.
    if (status == ERROR_MORE_DATA || (status == ERROR_SUCCESS && data.size() < size)) {
      data.resize(size + 1);
      size = static_cast<DWORD>(data.size());
      continue;
    }
    if (status != ERROR_SUCCESS) throw std::runtime_error("registry value " + name + " cannot be read");
    break;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) throw std::runtime_error("registry value " + name + " is not text");
  // The stored text usually carries its terminating NUL.
  while (size > 0 && data[size - 1] == '\0') --size;
  value.assign(data.data(), size);
  return true;
}

}  // namespace plat

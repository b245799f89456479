#include "platform/registry.h"

#include <cstdlib>
#include <fstream>

namespace plat {

namespace {

// Key and value names compare as the registry compares them: ignoring ASCII case.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string RegistryFile() {
  const char* path = std::getenv("KALVERA_REGISTRY");
  return path && *path ? path : "/etc/kalvera/registry.ini";
}

}  // namespace

// The file holds sections "[KEY]" and lines "NAME=value"; the value is every byte after the
// first '=' up to the end of the line. The first matching line wins.
bool ReadMachineText(const std::string& key, const std::string& name, std::string& value) {
  std::ifstream file(RegistryFile(), std::ios::binary);
  std::string line;
  bool inKey = false;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      inKey = line.back() == ']' && SameName(line.substr(1, line.size() - 2), key);
      continue;
    }
    const size_t equals = line.find('=');
    if (inKey && equals != std::string::npos && SameName(line.substr(0, equals), name)) {
      value = line.substr(equals + 1);
      return true;
    }
  }
  return false;
}

}  // namespace plat

// Read-only access to text values under HKEY_LOCAL_MACHINE. On posix the registry is a text
// file: the one named by the environment variable KALVERA_REGISTRY, else
// /etc/kalvera/registry.ini, holding sections "[Software\TARNEX]" and lines "NAME=value".
#pragma once
#include <string>

namespace plat {

// The text value `name` under key `key`; false when the key or the value is missing.
// A value that exists but is not text throws std::runtime_error.
bool ReadMachineText(const std::string& key, const std::string& name, std::string& value);

}  // namespace plat

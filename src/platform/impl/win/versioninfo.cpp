#include "platform/versioninfo.h"

#include <windows.h>

#include <cstring>

namespace plat {

namespace {

// VerQueryValueA writes the 8-bit copies of the strings into the resource buffer it is
// given, so the buffer the caller owns is handed over writable.
bool Query(const VersionResource& resource, const char* path, void*& value, UINT& length) {
  if (resource.data.empty()) return false;
  void* block = const_cast<unsigned char*>(resource.data.data());
  return VerQueryValueA(block, path, &value, &length) && value && length > 0;
}

}  // namespace

bool ReadVersionResource(const std::string& fileName, VersionResource& resource) {
  resource.data.clear();
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(fileName.c_str(), &handle);
  if (size == 0) return false;
  resource.data.resize(size);
  if (!GetFileVersionInfoA(fileName.c_str(), 0, size, resource.data.data())) {
    resource.data.clear();
    return false;
  }
  return true;
}

bool QueryFixedFileVersion(const VersionResource& resource, uint16_t parts[4]) {
  void* value = nullptr;
  UINT length = 0;
  if (!Query(resource, "\\", value, length) || length < sizeof(VS_FIXEDFILEINFO)) return false;
  VS_FIXEDFILEINFO info;
  std::memcpy(&info, value, sizeof info);
  if (info.dwSignature != 0xFEEF04BD) return false;
  parts[0] = HIWORD(info.dwFileVersionMS);
  parts[1] = LOWORD(info.dwFileVersionMS);
  parts[2] = HIWORD(info.dwFileVersionLS);
  parts[3] = LOWORD(info.dwFileVersionLS);
  return true;
}

bool QueryTranslation(const VersionResource& resource, uint16_t& language, uint16_t& codePage) {
  void* value = nullptr;
  UINT length = 0;
  if (!Query(resource, "\\VarFileInfo\\Translation", value, length) || length < 4) return false;
  WORD entry[2];
  std::memcpy(entry, value, sizeof entry);
  language = entry[0];
  codePage = entry[1];
  return true;
}

bool QueryVersionString(const VersionResource& resource, const std::string& path, std::string& value) {
  void* text = nullptr;
  UINT length = 0;
  if (!Query(resource, path.c_str(), text, length)) return false;
  // The answered length counts characters, not bytes, so the text is measured up to its NUL,
  // which lies inside the resource buffer.
  const auto* begin = static_cast<const char*>(text);
  const auto* end = reinterpret_cast<const char*>(resource.data.data() + resource.data.size());
  if (begin < reinterpret_cast<const char*>(resource.data.data()) || begin >= end) return false;
  value.assign(begin, strnlen(begin, static_cast<size_t>(end - begin)));
  return true;
}

void RegisterCompiledVersion(const CompiledVersion&) {}

}  // namespace plat

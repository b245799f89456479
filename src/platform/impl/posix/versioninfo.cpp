/*
 * Keeps version records in a process-wide list and answers version queries from them.
 * RegisterCompiledVersion fills the list; ReadVersionResource finds a record by base name and
 * flattens it into the resource's bytes. The query functions read those bytes alone, without the
 * list or its lock, so a resource must be read before it is queried.
 */
#include "platform/versioninfo.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace plat {

// The resource of a registered file is laid out as: the four version parts, language and
// code page (16-bit each, native order), then each string as key NUL value NUL.
namespace {

constexpr size_t kHeaderBytes = 6 * sizeof(uint16_t);

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal lengths are established first, so the loop stays inside both texts.
bool SameText(const char* a, const std::string& b) {
  if (std::strlen(a) != b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::mutex registryLock;

// Constructed on first use, so a registration made during static initialisation finds a ready
// list. Callers hold registryLock.
std::vector<CompiledVersion>& Registered() {
  static std::vector<CompiledVersion> versions;
  return versions;
}

uint16_t HeaderPart(const VersionResource& resource, int index) {
  uint16_t part;
  // Copied bytewise, since the buffer is plain bytes. Callers check that the header is complete
  // first.
  std::memcpy(&part, resource.data.data() + index * sizeof part, sizeof part);
  return part;
}

void Append(std::vector<unsigned char>& data, const char* text) {
  // The extra 1 takes in the terminating NUL that separates the texts.
  data.insert(data.end(), text, text + std::strlen(text) + 1);
}

}  // namespace

void RegisterCompiledVersion(const CompiledVersion& version) {
  if (!version.fileName) return;
  std::lock_guard<std::mutex> guard(registryLock);
  for (CompiledVersion& known : Registered())
    if (SameText(known.fileName, version.fileName)) {
      // A name registered again, in whatever case, replaces the earlier record, so each name
      // appears once.
      known = version;
      return;
    }
  Registered().push_back(version);
}

bool ReadVersionResource(const std::string& fileName, VersionResource& resource) {
  // Cleared up front, so after a failed lookup the resource is empty and the queries return false.
  resource.data.clear();
  const std::string base = BaseName(fileName);
  std::lock_guard<std::mutex> guard(registryLock);
  for (const CompiledVersion& version : Registered()) {
    if (!SameText(version.fileName, base)) continue;
    // This order fixes the indexes HeaderPart is called with: 0 to 3 for the version, 4 for
    // language, 5 for code page.
    const uint16_t header[6] = {version.fileVersion[0], version.fileVersion[1], version.fileVersion[2],
                                version.fileVersion[3], version.language,       version.codePage};
    resource.data.resize(kHeaderBytes);
    std::memcpy(resource.data.data(), header, kHeaderBytes);
    for (int i = 0; i < version.stringCount; ++i) {
      Append(resource.data, version.strings[i].key);
      Append(resource.data, version.strings[i].value);
    }
    return true;
  }
  return false;
}

bool QueryFixedFileVersion(const VersionResource& resource, uint16_t parts[4]) {
  if (resource.data.size() < kHeaderBytes) return false;
  for (int i = 0; i < 4; ++i) parts[i] = HeaderPart(resource, i);
  return true;
}

bool QueryTranslation(const VersionResource& resource, uint16_t& language, uint16_t& codePage) {
  if (resource.data.size() < kHeaderBytes) return false;
  language = HeaderPart(resource, 4);
  codePage = HeaderPart(resource, 5);
  return true;
}

// Paths are "\StringFileInfo\<language and code page in 8 hex digits>\<key>", compared
// ignoring case as the version API compares them.
bool QueryVersionString(const VersionResource& resource, const std::string& path, std::string& value) {
  if (resource.data.size() < kHeaderBytes) return false;
  char block[40];
  // Language 0x0804 with code page 936 gives \StringFileInfo\080403A8\, 25 characters, which fits
  // the buffer.
  std::snprintf(block, sizeof block, "\\StringFileInfo\\%04X%04X\\", HeaderPart(resource, 4), HeaderPart(resource, 5));
  const size_t blockLength = std::strlen(block);
  // The path must go on past the block, so an empty key is refused.
  if (path.size() <= blockLength || !SameText(block, path.substr(0, blockLength))) return false;
  const std::string key = path.substr(blockLength);
  const char* cursor = reinterpret_cast<const char*>(resource.data.data() + kHeaderBytes);
  const char* end = reinterpret_cast<const char*>(resource.data.data() + resource.data.size());
  // Each text is measured within the buffer, which the caller could have altered.
  const auto next = [end](const char* text) { return text + strnlen(text, static_cast<size_t>(end - text)) + 1; };
  // Without a NUL before the end, next answers end + 1. A key or value cut short thus stops the
  // loop before it is read as a string, while after == end is the normal close of the last pair.
  // With the three bytes A, NUL, B left, the value starts at 2 and after would be 4, beyond 3.
  while (cursor < end) {
    const char* entryValue = next(cursor);
    if (entryValue >= end) break;
    const char* after = next(entryValue);
    if (after > end) break;
    if (SameText(cursor, key)) {
      value = entryValue;
      return true;
    }
    cursor = after;
  }
  return false;
}

}  // namespace plat

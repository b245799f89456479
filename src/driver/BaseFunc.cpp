/*
 * Copies text into a buffer from the host's memory manager, sized by the whole text.
 */
#include "BaseFunc.h"

#include <cstring>

#include "platform/hostmem.h"

char* NewHostString(std::string_view text) {
  if (text.empty()) return nullptr;
  auto* buffer = static_cast<char*>(plat::HostGetMem(static_cast<int32_t>(text.size() + 1)));
  if (!buffer) return nullptr;
  const size_t nul = text.find('\0');
  // For five characters "ab\0cd", six bytes are allocated but n is 2.
  const size_t n = nul == std::string_view::npos ? text.size() : nul;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return buffer;
}

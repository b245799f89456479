/*
 * Reads the register kind and the device slot off the front of a tag address, without judging the
 * rest of the text. The other functions build on KindLength, which finds where the kind ends.
 */
#include "TagAddress.h"

#include <cctype>

namespace bench {

namespace {

// The register kind: the leading letters and underscores ("Q_SUM", "DEVICELINK").
size_t KindLength(const std::string& address) {
  // Upper case only: "PV1:0" gives 2, "pv1:0" gives 0.
  size_t n = 0;
  while (n < address.size() && (std::isupper(static_cast<unsigned char>(address[n])) || address[n] == '_')) ++n;
  return n;
}

}  // namespace

std::optional<int> SlotOfTag(const std::string& address) {
  const size_t kind = KindLength(address);
  const size_t colon = address.find(':', kind);
  // One to three digits must stand between kind and colon, which keeps the slot at 999 or below.
  if (kind == 0 || colon == std::string::npos || colon == kind || colon - kind > 3) return std::nullopt;
  int slot = 0;
  for (size_t i = kind; i < colon; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(address[i]))) return std::nullopt;
    slot = slot * 10 + (address[i] - '0');
  }
  return slot;
}

std::string RegisterKindOf(const std::string& address) { return address.substr(0, KindLength(address)); }

bool IsParameterTag(const std::string& address) {
  // The length test keeps out longer kinds that merely begin with PARM.
  return KindLength(address) == 4 && address.compare(0, 4, "PARM") == 0;
}

bool IsLinkTag(const std::string& address) {
  const std::string kind = RegisterKindOf(address);
  return kind == "COMMLINK" || kind == "ENCOMMLINK" || kind == "DEVICELINK" || kind == "ENDEVICELINK";
}

}  // namespace bench

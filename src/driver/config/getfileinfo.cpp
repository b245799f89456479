#include "config/getfileinfo.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "config/SysTexts.h"
#include "config/TextUtil.h"
#include "config/oemDefin.h"
#include "platform/fileexists.h"
#include "platform/hexdigits.h"
#include "platform/registry.h"
#include "platform/versioninfo.h"

namespace {

// The module's own version resource, for platforms where the module file carries none. It
// holds exactly what KALVERA.rc holds.
const plat::CompiledVersion::Entry kModuleStrings[] = {
    {"CompanyName", ""},
    {"FileDescription", SysText::FileDescription},
    {"FileVersion", "5.0.2.1"},
    {"InternalName", SysText::InternalName},
    {"LegalCopyright", ""},
    {"LegalTrademarks", ""},
    {"OriginalFilename", DriverFileName},
    {"ProductName", SysText::ProductName},
    {"ProductVersion", "1.0.0.0"},
};
const plat::CompiledVersion kModuleVersion = {
    DriverFileName, {5, 0, 2, 1},
    0x0804,         936,
    kModuleStrings, static_cast<int>(sizeof kModuleStrings / sizeof kModuleStrings[0]),
};
[[maybe_unused]] const bool kModuleVersionRegistered = (plat::RegisterCompiledVersion(kModuleVersion), true);

struct StringKey {
  const char* key;
  std::string TfileInfo::*field;
};

// The version strings, looked up in this order; a missing one leaves its field as it was.
const StringKey kVersionKeys[] = {
    {"CompanyName", &TfileInfo::CompanyName},           {"FileDescription", &TfileInfo::FileDescription},
    {"FileVersion", &TfileInfo::FileVersion},           {"InternalName", &TfileInfo::InternalName},
    {"LegalCopyright", &TfileInfo::LegalCopyright},     {"LegalTrademarks", &TfileInfo::LegalTrademarks},
    {"OriginalFileName", &TfileInfo::OriginalFileName}, {"ProductName", &TfileInfo::ProductName},
    {"ProductVersion", &TfileInfo::ProductVersion},     {"SpecialBuild", &TfileInfo::SpecialBuild},
    {"PrivateBuild", &TfileInfo::PrivateBuild},         {"Comments", &TfileInfo::Comments},
};

// The labels, in the order of SysText::LabelDefaults; a missing one takes its default.
const StringKey kLabelKeys[] = {
    {"DeviceName", &TfileInfo::DeviceName},
    {"DevTypeName", &TfileInfo::DevTypeName},
    {"DevIDName", &TfileInfo::DevIDName},
    {"ChName", &TfileInfo::ChName},
    {"ChIDName", &TfileInfo::ChIDName},
    {"SlotName", &TfileInfo::SlotName},
    {"slotIDName", &TfileInfo::SlotIDName},
    {"BitName", &TfileInfo::BitName},
    {"BitIDName", &TfileInfo::BitIDName},
    {"ThirdSegName", &TfileInfo::ThirdSegName},
    {"ThirdSegIDName", &TfileInfo::ThirdSegIDName},
    {"FourSegName", &TfileInfo::FourSegName},
    {"FourSegIDName", &TfileInfo::FourSegIDName},
    {"FiveSegName", &TfileInfo::FiveSegName},
    {"FiveSegIDName", &TfileInfo::FiveSegIDName},
};
static_assert(sizeof kLabelKeys / sizeof kLabelKeys[0] ==
                  sizeof SysText::LabelDefaults / sizeof SysText::LabelDefaults[0],
              "one default per label");

// A lead byte of a double-byte character in code page 936; the byte after it is its second half.
bool IsLeadByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x81 && b <= 0xFE;
}

// Everything up to and including the last backslash or colon; a backslash that is the second
// byte of a double-byte character does not count.
std::string_view DirectoryPart(std::string_view path) {
  size_t end = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (IsLeadByte(path[i])) {
      ++i;
    } else if (path[i] == '\\' || path[i] == ':') {
      end = i + 1;
    }
  }
  return path.substr(0, end);
}

// The host's installation directory when its configuration file is there, else "..\".
std::string HostDirectory() {
  std::string path;
  if (!plat::ReadMachineText("Software\\TARNEX", "PATH", path)) path.clear();
  std::string dir(TrimBlanks(DirectoryPart(path)));
  if (!plat::FileExists(dir + "Plexima.ini")) dir = "..\\";
  return dir;
}

std::string Hex4(uint16_t value) {
  std::string out(4, '0');
  for (int i = 3; i >= 0; --i, value >>= 4) out[i] = plat::kHexDigits[value & 0xF];
  return out;
}

}  // namespace

bool GetFileInfo(const char* fileName, TfileInfo& info) {
  info.HostDir = HostDirectory();

  plat::VersionResource resource;
  if (!plat::ReadVersionResource(fileName, resource)) return false;

  uint16_t parts[4];
  if (plat::QueryFixedFileVersion(resource, parts)) {
    info.FixedVersion = std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) +
                        "." + std::to_string(parts[3]);
  }

  // Without a translation there is no string table to name: the strings stay as they are and
  // the labels take their defaults.
  uint16_t language = 0, codePage = 0;
  const bool translated = plat::QueryTranslation(resource, language, codePage);
  const std::string prefix = "StringFileInfo\\" + Hex4(language) + Hex4(codePage) + "\\";
  const auto query = [&](const char* key, std::string& out) {
    return plat::QueryVersionString(resource, "\\" + prefix + key, out);  // a path from the root block
  };
  std::string value;
  if (translated) {
    for (const StringKey& k : kVersionKeys) {
      if (query(k.key, value)) info.*k.field = value;
    }
  }
  for (size_t i = 0; i < sizeof kLabelKeys / sizeof kLabelKeys[0]; ++i) {
    const StringKey& k = kLabelKeys[i];
    const bool found = translated && query(k.key, value);
    info.*k.field = found ? value : SysText::LabelDefaults[i];
  }
  return true;
}

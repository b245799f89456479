#include "config/Document.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "config/ConstDef.h"
#include "config/ExtDefine.h"
#include "config/SysTexts.h"
#include "config/TextUtil.h"
#include "config/getfileinfo.h"
#include "config/oemDefin.h"
#include "platform/codepage.h"
#include "platform/guarded.h"
#include "platform/widetext.h"

namespace {

// The integer value of `text`: an optional sign and decimal (or hexadecimal) digits within the
// signed 32-bit range. False for anything else, the empty text included.
bool ParseInteger(std::string_view text, bool hex, int32_t& value) {
  // A leading '+' is allowed where a '-' is, but not before one.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return false;
  }
  int32_t parsed = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, parsed, hex ? 16 : 10);
  if (error != std::errc() || stop != end) return false;
  value = parsed;
  return true;
}

// A property value as the integer the block stores; a value that is not one ends the session.
int32_t PropertyInteger(const plat::WideString& value) {
  int32_t result;
  if (!ParseInteger(plat::WideToAnsi(value.View()), false, result))
    throw std::invalid_argument("property value is not an integer");
  return result;
}

std::u16string Wide(std::string_view text) { return plat::AnsiToWide(text); }

std::u16string Decimal(unsigned value) { return Wide(std::to_string(value)); }

struct FixedProperty {
  const char16_t* key;
  const char* caption;
};

// Positions 0 to 3 of the property list; the extension properties follow at 4 to 9.
const FixedProperty kFixedProperties[4] = {
    {u"timeout", SysText::PropertyCaptions[0]},
    {u"interval", SysText::PropertyCaptions[1]},
    {u"readretry", SysText::PropertyCaptions[2]},
    {u"writeretry", SysText::PropertyCaptions[3]},
};
constexpr int32_t kFixedPropertyCount = 4;

}  // namespace

TDocument::TDocument() : FBlock{} {
  FWizardLib = plat::LoadModule(WizardLibraryName);
  if (FWizardLib) FGetWizard = reinterpret_cast<GetWizardEntry>(plat::FindEntry(FWizardLib, WizardEntryName));
}

TDocument::~TDocument() { plat::UnloadModule(FWizardLib); }

std::u16string TDocument::GetCommDllName() const { return u"SerialConfig.dll"; }

void TDocument::LoadBlock(const void* pdb) {
  std::memcpy(&FBlock, pdb, sizeof FBlock);
  for (int i = 0; i < kExtProps; ++i) {
    FBlock.ExtProps[i].Name.Write(ExtPropDefaults[i].Name.Read());
    FBlock.ExtProps[i].Caption.Write(ExtPropDefaults[i].Caption.Read());
  }
}

int32_t TDocument::Edit(int32_t arg1, void* pdb) {
  LoadBlock(pdb);
  IntfPtr<IConfigDocument> self(Document());
  if (!FWizardLib || !FGetWizard) return 2;
  IntfPtr<IConfigWizard> wizard;
  FGetWizard(wizard.Out());
  if (!wizard) return 2;

  plat::WideString commDll(GetCommDllName());
  plat::WideString commBlock(CommBlockText());
  wizard->Start(arg1, self.Get(), commDll.Get(), commBlock.Get());
  if (wizard->Run() == 0) return 2;

  StoreDevices(*wizard.Get());
  StoreProperties(*wizard.Get());
  StoreOptions(*wizard.Get());
  StoreCommSettings(*wizard.Get());
  std::memcpy(pdb, &FBlock, sizeof FBlock);
  return 1;
}

// The communication settings as 501 characters, two bytes each, low byte first; the high byte
// of the last character is beyond the settings and stays 0.
std::u16string TDocument::CommBlockText() const {
  std::u16string text((kCommSettingsSize + 1) / 2, u'\0');
  for (int i = 0; i < kCommSettingsSize; ++i) {
    const char16_t byte = FBlock.CommSettings[i];
    text[i / 2] = static_cast<char16_t>(text[i / 2] | (i % 2 ? byte << 8 : byte));
  }
  return text;
}

// The wizard's devices replace the whole device table. A slot number outside the table has no
// place in it and is skipped.
void TDocument::StoreDevices(IConfigWizard& wizard) {
  std::memset(FBlock.Devices, 0, sizeof FBlock.Devices);
  const int32_t count = wizard.GetDeviceCount();
  for (int32_t i = 0; i < count; ++i) {
    int32_t slot = -1;
    plat::WideString typeName, address;
    wizard.GetDevice(i, &slot, typeName.Out(), address.Out());
    if (slot < 0 || slot >= kDeviceSlots) continue;
    DeviceEntry& entry = FBlock.Devices[slot];
    entry.TypeName.Write(plat::WideToAnsi(typeName.View()));
    entry.Address.Write(plat::WideToAnsi(address.View()));
    entry.TypeIndex = static_cast<uint8_t>(DeviceTypeIndex(entry.TypeName.Read()));
  }
}

// Fixed keys are recognised at any position; any other key at positions 4 to 9 gives the value
// of extension property position - 4, and elsewhere has no record to land in.
void TDocument::StoreProperties(IConfigWizard& wizard) {
  const int32_t count = wizard.GetPropertyCount();
  for (int32_t d = 0; d < count; ++d) {
    plat::WideString key, caption, value;
    wizard.GetProperty(d, key.Out(), caption.Out(), value.Out());
    const std::u16string_view k = key.View();
    if (k == kFixedProperties[0].key) {
      FBlock.Timeout = static_cast<uint16_t>(PropertyInteger(value));
    } else if (k == kFixedProperties[1].key) {
      FBlock.Interval = static_cast<uint16_t>(PropertyInteger(value));
    } else if (k == kFixedProperties[2].key) {
      FBlock.ReadRetry = static_cast<uint8_t>(PropertyInteger(value));
    } else if (k == kFixedProperties[3].key) {
      FBlock.WriteRetry = static_cast<uint8_t>(PropertyInteger(value));
    } else if (d >= kFixedPropertyCount && d < kFixedPropertyCount + kExtProps) {
      const ExtProp& defaults = ExtPropDefaults[d - kFixedPropertyCount];
      ExtProp& prop = FBlock.ExtProps[d - kFixedPropertyCount];
      prop.Name.Write(defaults.Name.Read());
      prop.Value.Write(plat::WideToAnsi(value.View()));
      prop.Caption.Write(defaults.Caption.Read());
    }
  }
}

void TDocument::StoreOptions(IConfigWizard& wizard) {
  plat::WordBool option1 = plat::kWordFalse, option2 = plat::kWordFalse, option3 = plat::kWordFalse;
  wizard.GetOptions(&option1, &option2, &option3);
  FBlock.Option1 = option1 != 0;
  FBlock.Option2 = option2 != 0;
  FBlock.Option3 = option3 != 0;
}

// The returned text's raw bytes replace the settings from their start, as far as they reach;
// the bytes after them are kept.
void TDocument::StoreCommSettings(IConfigWizard& wizard) {
  plat::WideString settings;
  wizard.GetCommSettings(settings.Out());
  FBlock.CommFlag = 0;
  const std::u16string_view text = settings.View();
  const size_t bytes = text.size() * 2 < kCommSettingsSize ? text.size() * 2 : kCommSettingsSize;
  for (size_t i = 0; i < bytes; ++i) {
    FBlock.CommSettings[i] = static_cast<uint8_t>(i % 2 ? text[i / 2] >> 8 : text[i / 2] & 0xFF);
  }
}

// A device type without address ranges accepts no address. Levels are checked left to right;
// the first one outside its range names itself, counted from 0, in the message.
int32_t TDocument::CheckDeviceAddress(std::u16string_view typeName, std::u16string_view address, bool& valid,
                                      std::u16string& message) const {
  valid = false;
  message.clear();
  const int type = DeviceTypeIndex(plat::WideToAnsi(typeName));
  if (type == 0) return 0;
  const std::string text = plat::WideToAnsi(address);
  size_t start = 0;
  for (int level = 0;; ++level) {
    const size_t dot = text.find('.', start);
    const std::string_view part = std::string_view(text).substr(start, dot == std::string::npos ? dot : dot - start);
    int32_t value;
    if (!ParseInteger(part, DeviceAddressHex, value)) return 1;
    const LevelRange* range = DeviceAddressRange(type, level);
    if (!range || value < range->Min || value > range->Max) {
      message = Wide(std::string(SysText::LevelMessageHead) + std::to_string(level) + SysText::LevelMessageTail);
      return 0;
    }
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  valid = true;
  return 0;
}

int32_t TDocument::GetDeviceCount() const {
  int32_t count = 0;
  for (const DeviceEntry& slot : FBlock.Devices) count += slot.TypeIndex != 0;
  return count;
}

bool TDocument::GetDevice(int32_t index, int32_t& slot, std::u16string& typeName, std::u16string& address) const {
  if (index > kDeviceSlots - 1) return false;
  int32_t used = 0;
  for (int32_t k = 0; k < kDeviceSlots; ++k) {
    const DeviceEntry& entry = FBlock.Devices[k];
    if (entry.TypeIndex == 0) continue;
    if (used++ == index) {
      slot = k;
      typeName = Wide(entry.TypeName.Read());
      address = Wide(entry.Address.Read());
      return true;
    }
  }
  return false;
}

int32_t TDocument::GetDeviceTypeCount() const { return kDeviceTypeCount; }

bool TDocument::GetDeviceTypeName(int32_t index, std::u16string& name) const {
  if (index < 0 || index >= kDeviceTypeCount) return false;
  name = DeviceTypeNames[index];
  return true;
}

void TDocument::GetOptions(bool& option1, bool& option2, bool& option3) const {
  option1 = FBlock.Option1 != 0;
  option2 = FBlock.Option2 != 0;
  option3 = FBlock.Option3 != 0;
}

std::u16string TDocument::GetWelcomeText() const { return Wide(SysText::WelcomeText); }

void TDocument::GetExtraInfo(std::u16string& text1, int32_t& value, std::u16string& text2) const {
  text1.clear();
  value = 0;
  text2.clear();
}

// Company, product, copyright, then the display name and the file version. A module without a
// version resource has no about text.
int32_t TDocument::GetAboutText(std::u16string& text) const {
  TfileInfo info;
  if (!GetFileInfo(DriverFileName, info)) return 0;
  const std::string crlf = "\r\n";
  text = Wide(info.CompanyName + crlf + info.ProductName + crlf + info.LegalCopyright + crlf + crlf +
              SysText::DisplayName + crlf + info.FileVersion);
  return 0;
}

int32_t TDocument::GetPropertyCount() const {
  int32_t count = kFixedPropertyCount;
  for (const ExtProp& prop : FBlock.ExtProps) count += !TrimBlanks(prop.Name.Read()).empty();
  return count;
}

bool TDocument::GetProperty(int32_t index, std::u16string& key, std::u16string& caption, std::u16string& value) const {
  const unsigned fixedValues[kFixedPropertyCount] = {FBlock.Timeout, FBlock.Interval, FBlock.ReadRetry,
                                                     FBlock.WriteRetry};
  if (index >= 0 && index < kFixedPropertyCount) {
    key = kFixedProperties[index].key;
    caption = Wide(kFixedProperties[index].caption);
    value = Decimal(fixedValues[index]);
    return true;
  }
  if (index >= kFixedPropertyCount && index < kFixedPropertyCount + kExtProps) {
    const ExtProp& prop = FBlock.ExtProps[index - kFixedPropertyCount];
    key = Wide(prop.Name.Read());
    caption = Wide(prop.Caption.Read());
    value = Wide(prop.Value.Read());
    return true;
  }
  return false;
}

// ---- Exports. ------------------------------------------------------------------------------

// The document lives for this one call. No failure leaves the export: a session that fails
// has not written the host's block and answers 2. A missing block has nothing to edit.
KEXPORT int32_t KSTDCALL DLLEdDev(int32_t arg1, void* pdb) {
  if (!pdb) return 2;
  return plat::Guarded<int32_t>(2, [&] {
    auto document = std::make_unique<TDocument>();
    return document->Edit(arg1, pdb);
  });
}

// Tag addresses need no editor of their own and devices no test: both always agree.
KEXPORT uint8_t KSTDCALL TagEdAddr(int32_t, int32_t, int32_t, int32_t) { return 1; }
KEXPORT uint8_t KSTDCALL DLLTestDev(int32_t, int32_t) { return 1; }

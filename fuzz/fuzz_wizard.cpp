// The wizard's answers through DLLEdDev, played by the wizard stand-in under its control
// entries: devices (any slot number, type names and addresses of any length and any 16-bit
// units), property keys and values, options, the communication text, completed or cancelled,
// over a host block whose devices the input shapes; and each device address through the
// document's CheckDeviceAddress, which the stand-in asks while its pages run.
// Checked against a model of the session: the host's block afterwards is byte for byte the
// one the wizard's answers give (or unchanged when the session is cancelled or abandoned).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "Require.h"
#include "ShapedBlock.h"
#include "WizardControl.h"
#include "config/Document.h"
#include "platform/codepage.h"
#include "platform/library.h"

namespace {

// The stand-in's control entries, from the module the driver loads, kept loaded.
struct Control {
  Control() : module(plat::LoadModule("StdWizard.dll")) {
    Require(module && reset && device && property && options && comm && count && at && live,
            "StdWizard.dll and its control entries are beside the fuzz program");
  }
  template <class F>
  F Entry(const char* name) const {
    return reinterpret_cast<F>(plat::FindEntry(module, name));
  }
  plat::ModuleHandle module;
  decltype(&WizardScriptReset) reset = Entry<decltype(reset)>("WizardScriptReset");
  decltype(&WizardScriptDevice) device = Entry<decltype(device)>("WizardScriptDevice");
  decltype(&WizardScriptProperty) property = Entry<decltype(property)>("WizardScriptProperty");
  decltype(&WizardScriptOptions) options = Entry<decltype(options)>("WizardScriptOptions");
  decltype(&WizardScriptCommSettings) comm = Entry<decltype(comm)>("WizardScriptCommSettings");
  decltype(&WizardAnswerCount) count = Entry<decltype(count)>("WizardAnswerCount");
  decltype(&WizardAnswerAt) at = Entry<decltype(at)>("WizardAnswerAt");
  decltype(&WizardLiveObjects) live = Entry<decltype(live)>("WizardLiveObjects");
};

WizardText View(const std::u16string& text) { return {text.data(), static_cast<int32_t>(text.size())}; }

struct Device {
  int32_t slot;
  std::u16string type, address;
};
struct Property {
  std::u16string key, caption, value;
};

std::u16string Decimal(int32_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// An optional sign and decimal digits within 32 bits, as a value of a fixed key must read.
bool Integer(const std::u16string& text, int32_t& value) {
  size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
  if (i == text.size()) return false;
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > 0x80000000LL) return false;
  }
  if (text[0] == '-') magnitude = -magnitude;
  if (magnitude > 0x7FFFFFFFLL) return false;
  value = static_cast<int32_t>(magnitude);
  return true;
}

// A text field written with `text` converted and cut to `capacity` bytes; the bytes after it
// keep what they held.
void Store(uint8_t* field, size_t capacity, const std::u16string& text) {
  std::string bytes = plat::WideToAnsi(text);
  if (bytes.size() > capacity) bytes.resize(capacity);
  field[0] = static_cast<uint8_t>(bytes.size());
  std::memcpy(field + 1, bytes.data(), bytes.size());
}

// The host's block after a completed session that keeps every value; false when a value of a
// fixed key is not an integer, which abandons the session.
bool Model(std::vector<uint8_t>& b, const std::vector<Device>& devices, const std::vector<Property>& properties,
           const int16_t options[3], const std::u16string& comm) {
  std::memset(&b[block::kDevices], 0, 256 * block::kDeviceSize);
  for (const Device& d : devices) {
    if (d.slot < 0 || d.slot > 255) continue;
    uint8_t* slot = block::Slot(b, static_cast<size_t>(d.slot));
    Store(slot + block::kTypeName, 46, d.type);
    Store(slot + block::kDeviceAddress, 50, d.address);
    slot[block::kTypeIndex] =
        slot[block::kTypeName] == 7 && std::memcmp(slot + block::kTypeName + 1, "KALVERA", 7) == 0;
  }
  const size_t ext = 55549;
  for (size_t i = 0; i < 6; ++i) b[ext + 113 * i] = b[ext + 113 * i + 31] = 0;  // built-in keys and captions: empty
  for (size_t d = 0; d < properties.size(); ++d) {
    const std::u16string& key = properties[d].key;
    int32_t value = 0;
    const bool fixed = key == u"timeout" || key == u"interval" || key == u"readretry" || key == u"writeretry";
    if (fixed && !Integer(properties[d].value, value)) return false;
    if (key == u"timeout" || key == u"interval") {
      const size_t at = key == u"timeout" ? block::kTimeout : block::kTimeout + 2;
      b[at] = static_cast<uint8_t>(value);
      b[at + 1] = static_cast<uint8_t>(value >> 8);
    } else if (fixed) {
      b[key == u"readretry" ? block::kReadRetry : block::kWriteRetry] = static_cast<uint8_t>(value);
    } else if (d >= 4 && d < 10) {
      Store(&b[ext + 113 * (d - 4) + 82], 30, properties[d].value);
    }
  }
  for (size_t i = 0; i < 3; ++i) b[1002 + i] = options[i] != 0;
  b[0] = 0;
  for (size_t i = 0; i < comm.size() * 2 && i < 1001; ++i)
    b[1 + i] = static_cast<uint8_t>(i % 2 ? comm[i / 2] >> 8 : comm[i / 2] & 0xFF);
  return true;
}

// Each device's address as the document judged it while the wizard's pages ran.
void RequireAddressChecks(const Control& control, const std::vector<Device>& devices) {
  Require(control.count("CheckDeviceAddress") == static_cast<int32_t>(devices.size()), "every address is checked");
  for (size_t i = 0; i < devices.size(); ++i) {
    WizardAnswer a{};
    Require(control.at("CheckDeviceAddress", static_cast<int32_t>(i), &a) == 1, "the answer is recorded");
    Require(a.result == 0 || a.result == 1, "CheckDeviceAddress answers 0 or 1");
    Require(a.flags[0] == 0 || a.flags[0] == -1, "valid is a Boolean");
    Require(a.result == 0 || (a.flags[0] == 0 && a.texts[0].length == 0), "an unreadable level has no message");
    Require(a.flags[0] == 0 || a.texts[0].length == 0, "a valid address has no message");
    const std::u16string& address = devices[i].address;
    bool digits = !address.empty() && address.size() <= 9 && devices[i].type == u"KALVERA";
    for (char16_t c : address) digits = digits && c >= '0' && c <= '9';
    if (digits) {
      Require(a.result == 0 && a.flags[0] == (std::stoi(std::string(address.begin(), address.end())) <= 255 ? -1 : 0),
              "a single level is valid from 0 to 255");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Control control;
  FuzzInput in(data, size);
  const std::vector<uint8_t> host = block::Shaped(in, 4);
  const bool completes = in.Count(7) != 7;
  control.reset(completes ? -1 : 0);

  std::vector<Device> devices(in.Count(8));
  for (Device& d : devices) {
    d.slot = in.Flag() ? static_cast<int32_t>(in.Count(255)) : in.Integer();
    d.type = in.Count(3) != 0 ? u"KALVERA" : in.Text(60);
    d.address = in.Flag() ? Decimal(in.Integer()) : in.Flag() ? in.NumberText(60) : in.Text(60);
    control.device(d.slot, View(d.type), View(d.address));
  }
  static const char16_t* const kKeys[] = {u"timeout", u"interval", u"readretry", u"writeretry", u"Timeout"};
  std::vector<Property> properties(in.Count(12));
  for (Property& p : properties) {
    p.key = in.Count(3) != 0 ? kKeys[in.Count(4)] : in.Text(10);
    p.caption = in.Text(20);
    p.value = in.Flag() ? Decimal(in.Integer()) : in.Flag() ? in.NumberText(12) : in.Text(40);
    control.property(View(p.key), View(p.caption), View(p.value));
  }
  int16_t options[3];
  for (int16_t& o : options) o = static_cast<int16_t>(in.Integer());
  control.options(options[0], options[1], options[2]);
  const std::u16string comm = in.Text(700);
  control.comm(View(comm));

  std::vector<uint8_t> edited = host;
  const int32_t result = DLLEdDev(in.Integer(), edited.data());
  Require(control.live() == 0, "the wizard is released");
  RequireAddressChecks(control, devices);
  std::vector<uint8_t> expected = host;
  const bool kept = completes && Model(expected, devices, properties, options, comm);
  Require(result == (kept ? 1 : 2), "DLLEdDev answers 1 only for a completed session that keeps every value");
  Require(edited == (kept ? expected : host), "the host's block is the session's, or unchanged");
  return 0;
}

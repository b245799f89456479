// Tag addresses as the driver reads them, for the bench host and its services: the register or
// link name in any letter case, the device slot the address names, and the levels.
//   PV1:0  parm12:25  ALARM2:0.3  PV0  COMMLINK  ENCOMMLINK  DEVICELINK5:  endevicelink5:
// A slot is a number before the ':' (decimal, or "$" and hexadecimal digits, as the driver takes
// it: "PV01:0" and "PV$A:0" name slots 1 and 10) from 0 to 255. The name of a register address
// is its leading letters and underscores; whether the driver has such a register is for its own
// list (GetTagAddrList) to say. For every address the driver accepts, this parse agrees with it.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct TagAddress {
  enum class Form { Register, ChannelLink, DeviceLink };
  Form form = Form::Register;
  std::string name;         // upper-case: "PV", "Q_SUM", "PARM", "COMMLINK", "ENDEVICELINK"
  std::optional<int> slot;  // none: a channel link, or a register address without "SLOT:" (the
                            // driver polls the device with the smallest instrument address then)
  std::vector<int> levels;  // of a register address: "ALARM2:0.3" has 0 and 3

  bool IsLink() const { return form != Form::Register; }
  // Parameters are the one register kind that is written.
  bool IsParameter() const { return form == Form::Register && name == "PARM"; }
};

bool operator==(const TagAddress& a, const TagAddress& b);

// Nothing when the driver takes no tag from `text` whatever its configuration: no name, a slot
// that is not a number from 0 to 255, a register address without levels.
std::optional<TagAddress> ParseTagAddress(std::string_view text);

// Views of the parse for the services: the slot an address names (none for a channel link, an
// address without a slot, or a text that is no address), its register or link name ("PV",
// "Q_SUM", "DEVICELINK"; empty for no address), whether it is a parameter, a link.
std::optional<int> SlotOfTag(std::string_view address);
std::string RegisterKindOf(std::string_view address);
bool IsParameterTag(std::string_view address);
bool IsLinkTag(std::string_view address);

// A register name of the driver's list as addresses compare it: upper-case ("Parm" -> "PARM").
std::string RegisterKey(std::string_view name);

// Whether two texts name the same tag ("parm1:025" and "PARM1:25"); texts that are no address
// are the same only when they are equal.
bool SameTag(std::string_view a, std::string_view b);

}  // namespace bench

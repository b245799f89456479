// Link-status tags: the channel's link (COMMLINK, ENCOMMLINK) and a device's link
// (DEVICELINKn:, ENDEVICELINKn:), and the default device slot.
#include "boundary/NeedObject.h"
#include "config/TextUtil.h"
#include "events/EventImp.h"
#include "events/TextToInt.h"
#include "platform/codepage.h"

namespace {

struct DeviceLinkForm {
  const char* keyword;
  int32_t dataType;
};

// The EN form is tested first: every address that contains it also contains the other.
constexpr DeviceLinkForm kDeviceLinkForms[] = {{"ENDEVICELINK", 2}, {"DEVICELINK", 0}};

}  // namespace

bool TDrEvent::ResolveLinkTag(ITag* tag, std::u16string_view wide, std::string_view address, plat::WordBool& accepted) {
  Need(tag);
  const std::string upper = AsciiUpper(address);
  if (upper == "COMMLINK") {
    tag->SetRegisterName(plat::WideString(u"COMMLINK").Get());
    tag->SetRaw(true);
    accepted = plat::kWordTrue;
    tag->SetDataType(0);
    tag->SetDeviceIndex(LowestDevice());
    return true;
  }
  if (upper == "ENCOMMLINK") {
    tag->SetRegisterName(plat::WideString(u"ENCOMMLINK").Get());
    tag->SetDataType(2);
    tag->SetRaw(true);
    accepted = plat::kWordTrue;
    tag->SetDeviceIndex(LowestDevice());
    return true;
  }
  for (const DeviceLinkForm& form : kDeviceLinkForms) {
    const std::string keyword = form.keyword;
    if (upper.find(keyword) == std::string::npos) continue;
    if (address.back() != ':') {
      accepted = 0;
      return true;
    }
    tag->SetRaw(true);
    tag->SetDataType(form.dataType);
    tag->SetRegisterName(plat::WideString(plat::AnsiToWide(keyword)).Get());
    // The device number sits at fixed positions of the kernel's text: after the keyword,
    // before the final ":".
    const std::u16string_view text = wide;
    const size_t first = keyword.size();
    const std::u16string_view number =
        text.size() > first + 1 ? text.substr(first, text.size() - 1 - first) : std::u16string_view();
    const int32_t device = TextToInt(plat::WideToAnsi(number));
    if (device == -1) {
      accepted = 0;
      return true;
    }
    tag->SetDeviceIndex(device);
    accepted = plat::ToWordBool(device >= 0 && device < kDeviceSlots && FPDB.Devices[device].TypeIndex != 0);
    return true;
  }
  return false;
}

// The used slot with the smallest instrument address; an address that is not a number in any
// used slot leaves no default at all.
int32_t TDrEvent::LowestDevice() const {
  int32_t best = 0;
  int32_t lowest = 65535;
  for (int32_t k = 0; k < kDeviceSlots; ++k) {
    const DeviceEntry& slot = FPDB.Devices[k];
    if (slot.TypeIndex == 0) continue;
    const std::string address = slot.Address.Read();
    const std::optional<int32_t> value = ParseInt32(std::string_view(address).substr(0, address.find('.')));
    if (!value) return -1;
    if (*value < lowest) {
      lowest = *value;
      best = k;
    }
  }
  return lowest == 65535 ? -1 : best;
}

// What the kernel is told about the protocol of the driver it runs, in this one place so that
// the rest of the kernel stays free of any driver's register numbers or texts. A kernel for
// another driver would be told other facts here.
#pragma once
#include <cstdint>
#include <string_view>

#include "kernel/objects.h"

namespace protocol_facts {

// The register type the driver gives a parameter tag: its value comes only with a request that
// carries its own parameter code.
constexpr int32_t kParameterRegister = 3;

// Every read reply carries its instrument's live values: a tag that reads only those (no
// parameter code in level 0, not a parameter tag) needs no request of its own.
inline bool ReadsOnlyLiveValues(ITag& tag) {
  return tag.GetLevel(0) == 0 && tag.GetRegisterType() != kParameterRegister;
}

// The driver's raw request for a device's link-status tag names DEVICELINK (the ENDEVICELINK
// form included); every other raw request stands for the channel's link.
inline bool IsDeviceLinkRequest(std::u16string_view request) {
  return request.find(u"DEVICELINK") != std::u16string_view::npos;
}

}  // namespace protocol_facts

// What the bench host's services need to know of a tag address: the device slot it names, if
// any ("PV1:0" and "DEVICELINK5:" name slots 1 and 5; "PV0" and "COMMLINK" name none), its
// register kind, whether it is a link state, and whether it is a parameter, the one register
// kind that can be written.
#pragma once
#include <optional>
#include <string>

namespace bench {

std::optional<int> SlotOfTag(const std::string& address);
// The register kind an address begins with: "PV", "Q_SUM", "DEVICELINK"; empty when none.
std::string RegisterKindOf(const std::string& address);
bool IsParameterTag(const std::string& address);
// Whether the tag is a link state: COMMLINK, ENCOMMLINK, DEVICELINKn: or ENDEVICELINKn:.
bool IsLinkTag(const std::string& address);

}  // namespace bench

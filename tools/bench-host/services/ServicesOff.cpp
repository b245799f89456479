// The bench host without its web view and MQTT gateway: their libraries are not in this build.
#include "Services.h"

namespace bench {

void AddServiceOptions(CLI::App&, ServiceOptions*) {}

std::string CheckServiceOptions(const ServiceOptions&) { return std::string(); }

int RunServices(const ChannelSession&, const Settings&, bool, const ServiceOptions&,
                const std::function<int()>& watch) {
  return watch();
}

}  // namespace bench

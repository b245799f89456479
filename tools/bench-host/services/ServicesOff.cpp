// The bench host without its web view, MQTT gateway and Modbus server: their libraries are not
// in this build.
// Their options are still known, so that asking for them says why it cannot be done.
#include "ModbusService.h"
#include "Services.h"

namespace bench {

namespace {

const char* const kNotBuilt = "not in this build (it is built without the web view and the MQTT gateway)";

}  // namespace

void AddServiceOptions(CLI::App& app, ServiceOptions*) {
  const char* group = "Web view and MQTT";
  for (const char* name :
       {"--serve", "--token", "--mqtt", "--mqtt-prefix", "--mqtt-ca", "--mqtt-user", "--mqtt-password-file"}) {
    app.add_option(name, "not in this build")
        ->check(CLI::Validator([](std::string&) { return std::string(kNotBuilt); }, ""))
        ->group(group);
  }
  AddModbusOptions(app, nullptr);
  for (const char* name : {"--allow-writes", "--ha-discovery"}) {
    app.add_flag_callback(
           name, [name] { throw CLI::ValidationError(name, kNotBuilt); }, "not in this build")
        ->group(group);
  }
}

std::string CheckServiceOptions(const ServiceOptions&) { return std::string(); }

int RunServices(const ChannelSession&, const Settings&, bool, const ServiceOptions&,
                const std::function<int()>& watch) {
  return watch();
}

}  // namespace bench

/*
 * Turns command line texts into checked Modbus server settings, and words a server's address and
 * counters as one line each. Parsing takes the listen address, then the units, then the writers,
 * and stops at the first text that fails. The address line takes its port and units from the
 * server itself, as settings may name port 0 or no units.
 */
#include "ModbusOptions.h"

namespace bench {

const char* const kModbusDefaultListen = "1502";

kalvera::Result<void> ModbusSettingsFromOptions(const std::string& listen, const std::vector<std::string>& units,
                                                const std::vector<std::string>& writers, const std::vector<int>& slots,
                                                ModbusSettings* settings) {
  // Fields that no option here covers, such as allow_writes, keep the caller's values through this
  // copy.
  ModbusSettings s = *settings;
  const kalvera::Result<ListenAddress> at = ParseListenAddress(listen);
  if (!at) return Unexpected("--modbus " + at.Error());
  s.listen = *at;
  s.units.clear();
  for (const std::string& text : units) {
    const kalvera::Result<ModbusUnit> entry = ParseUnitEntry(text, 0);
    if (!entry) return Unexpected("--modbus-unit " + entry.Error());
    s.units.push_back(*entry);
  }
  // Run only for its verdict: s.units keeps the entries as parsed, and the server assigns them
  // again in SetLines.
  if (const auto assigned = AssignUnits({{0, slots}}, s.units); !assigned) {
    return Unexpected((units.empty() ? "--modbus: " : "--modbus-unit: ") + assigned.Error());
  }
  s.writers.clear();
  for (const std::string& writer : writers) {
    s.writers.push_back(CanonicalAddress(writer));
    if (s.writers.back().empty()) return Unexpected("--modbus-writer '" + writer + "' is not an IP address");
  }
  *settings = s;
  return {};
}

std::string ModbusServerText(const ModbusServer& server, const ModbusSettings& settings) {
  const std::string& host = settings.listen.host;
  // An IPv6 host needs brackets to keep its colons apart from the port's: "::1" becomes
  // "[::1]:1502".
  std::string text =
      (host.find(':') == std::string::npos ? host : "[" + host + "]") + ":" + std::to_string(server.Port()) + " (unit";
  const std::vector<ModbusUnit> units = server.Units();
  text += units.size() == 1 ? " " : "s ";
  for (size_t i = 0; i < units.size(); ++i) text += (i ? ", " : "") + std::to_string(units[i].unit);
  if (!settings.allow_writes) return text + "; writes off)";
  text += "; writes on from this machine";
  for (const std::string& writer : settings.writers) text += ", " + writer;
  return text + ")";
}

std::string ModbusCountsText(const ModbusServer::Counts& c) {
  return std::to_string(c.requests) + " requests answered, " + std::to_string(c.exceptions) +
         " of them with an exception; " + std::to_string(c.refused) + " connections refused over the bound, " +
         std::to_string(c.dropped) + " closed on a frame that is not Modbus TCP";
}

}  // namespace bench

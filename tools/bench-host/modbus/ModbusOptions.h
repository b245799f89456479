// The bench host's Modbus server settings from its command line: where it listens
// ("[ADDR:]PORT", 127.0.0.1:1502 by default), the units of its one line (line 0) as "SLOT=UNIT"
// entries, and the client addresses beyond this machine that may write.
#pragma once
#include <string>
#include <vector>

#include "ModbusServer.h"

namespace bench {

// The option's text when --modbus is given without a value.
extern const char* const kModbusDefaultListen;

// Sets the options' part of `settings`; fails with one line that names the option, `settings`
// left as it was.
kalvera::Result<void> ModbusSettingsFromOptions(const std::string& listen, const std::vector<std::string>& units,
                                                const std::vector<std::string>& writers, const std::vector<int>& slots,
                                                ModbusSettings* settings);

// "127.0.0.1:1502 (units 1, 2, 3; writes off)": where the server listens and what it serves.
std::string ModbusServerText(const ModbusServer& server, const ModbusSettings& settings);

// "477681 requests answered, 0 of them with an exception; 272 connections refused over the bound,
// 16 closed on a frame that is not Modbus TCP": what a server served, said when it stops.
std::string ModbusCountsText(const ModbusServer::Counts& counts);

}  // namespace bench

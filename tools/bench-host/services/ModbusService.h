// The Modbus TCP server among the bench host's services (libmodbus): its options, and the server
// run beside the watch over the channel's devices. A build without libmodbus (the win32 one)
// still knows the options and refuses them with one line.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "ChannelSession.h"
#include "Services.h"
#include "WriteCheck.h"
#include "WriteResult.h"

namespace bench {

// Defines --modbus and the options that serve it, in their own group; answers --modbus.
CLI::Option* AddModbusOptions(CLI::App& app, ServiceOptions* options);

class ModbusService {
 public:
  using Write = std::function<WriteResult(const std::string& tag, const std::string& value)>;

  ModbusService();
  ~ModbusService();
  ModbusService(const ModbusService&) = delete;
  ModbusService& operator=(const ModbusService&) = delete;

  // The server's settings from the options, for the devices of `settings`; fails with the line.
  kalvera::Result<void> Configure(const ServiceOptions& options, const Settings& settings);
  // Serves the channel's devices until Stop, the writes through `write`; fails with the reason.
  kalvera::Result<void> Start(const ChannelSession& channel, const std::vector<RegisterRange>& registers,
                              bool allow_writes, Write write);
  // Stops a server that runs and says on standard error what it counted.
  void Stop();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace bench

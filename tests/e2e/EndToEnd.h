// The fixture of the end-to-end tests: the host's side of one polling channel. It loads
// KALVERA.dll by name and fills a block with the driver's defaults and the two instruments in
// device slots 1 and 2, defines the channel through the reference kernel's entries in
// DrKernel.dll (loaded by name too), starts it with IniDriver and stops it with FreeDriver.
// Waits are bounded; time-outs in milliseconds.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "DriverHost.h"
#include "Instrument.h"
#include "RefKernelApi.h"
#include "SimLine.h"

class EndToEnd : public ::testing::Test {
 protected:
  // The channel's request time-out: short, so that a dead device is found out quickly.
  static constexpr uint16_t kTimeoutMs = 100;
  static constexpr int32_t kScanMs = 50;
  // The longest a case waits for the channel to reach a state.
  static constexpr int kWaitMs = 15000;
  // A parameter code the instruments give no meaning (the tags PARM1:25, PARM2:25), so that a
  // case may write it and change nothing else.
  static constexpr int kFreeParameter = 25;

  void SetUp() override;
  void TearDown() override;

  // Defines and starts the channel with `tags` and further members of the definition.
  void Start(const std::vector<std::string>& tags, nlohmann::json extra = nlohmann::json::object());
  // Stops the channel: FreeDriver, as the host does.
  void Stop();

  // The channel's snapshot; each one is checked for counters that add up.
  nlohmann::json Snapshot();
  static void ExpectCountersAddUp(const nlohmann::json& snapshot);
  // The snapshot's entry of tag `address`, or of device slot `slot`.
  static const nlohmann::json& TagOf(const nlohmann::json& snapshot, const std::string& address);
  static const nlohmann::json& DeviceOf(const nlohmann::json& snapshot, int slot);
  // Polls the snapshot until `ready` holds; false (and the last snapshot in the failure
  // message) when it does not within kWaitMs.
  ::testing::AssertionResult WaitFor(const std::function<bool(const nlohmann::json&)>& ready, int timeoutMs = kWaitMs);
  void SetFault(uint8_t address, const std::string& fault);
  // The driver's OnDataRead of tag `index`: its text, "<failed>" when the export answers false.
  std::string ReadText(int32_t index);

  DriverHost host_;
  std::unique_ptr<SimLine> line_;
  RefKernelDefineChannelEntry define_ = nullptr;
  RefKernelSnapshotEntry snapshot_ = nullptr;
  RefKernelSetWriteValueEntry setWriteValue_ = nullptr;
  RefKernelLastErrorEntry lastError_ = nullptr;
  std::vector<uint8_t> block_;
  int32_t channel_ = 0;
  uint16_t timeoutMs_ = kTimeoutMs;  // the request time-out Start writes into the block
  uint16_t intervalMs_ = 0;          // the pause between transactions Start writes into the block
  bool running_ = false;
  std::string traceDir_;

 private:
  plat::ModuleHandle kernel_ = nullptr;
};

// The parameter value a tag shows for a raw 16-bit parameter: the driver reads numbers above
// 9999 as negative.
inline int ParameterAsTag(int raw) { return raw > 9999 ? raw - 65536 : raw; }

/*
 * Runs a polling channel in the test process and watches it through its JSON snapshots. SetUp
 * binds the kernel's entries and opens the simulated line; Start turns the fixture's fields into a
 * host block and a channel definition, and the channel number it gets back serves the later
 * snapshot calls. WaitFor polls Snapshot, so each state a case waits on also has its counters
 * checked.
 */
#include "EndToEnd.h"

#include <cstdio>
#include <cstring>

#include "borlndmm.h"

namespace {

template <class F>
void Bind(plat::ModuleHandle module, const char* name, F& entry) {
  entry = reinterpret_cast<F>(plat::FindEntry(module, name));
}

// The address is stored as a length byte followed by its characters, with no terminator: slot 2
// gets 1, then '2'.
void SetAddress(std::vector<uint8_t>& block, int slot, const std::string& address) {
  uint8_t* entry = &block[hostblock::kDevices + hostblock::kDeviceSize * static_cast<size_t>(slot)];
  entry[hostblock::kDeviceAddress] = static_cast<uint8_t>(address.size());
  std::memcpy(entry + hostblock::kDeviceAddress + 1, address.data(), address.size());
}

// A host string freed with the host's memory manager, as the host does.
std::string TakeHostText(char*& text) {
  std::string value = text ? text : "";
  if (text) SysFreeMem(text);
  text = nullptr;
  return value;
}

}  // namespace

void EndToEnd::SetUp() {
  ASSERT_TRUE(host_.Loaded()) << "KALVERA.dll not found beside the test program";
  kernel_ = plat::LoadModule("DrKernel.dll");
  ASSERT_NE(kernel_, nullptr) << "DrKernel.dll not found beside the test program";
  Bind(kernel_, kRefKernelDefineChannel, define_);
  Bind(kernel_, kRefKernelSnapshot, snapshot_);
  Bind(kernel_, kRefKernelSetWriteValue, setWriteValue_);
  Bind(kernel_, kRefKernelLastError, lastError_);
  ASSERT_TRUE(define_ && snapshot_ && setWriteValue_ && lastError_) << "DrKernel.dll lacks the channel entries";
  std::string error;
  line_ = OpenSimLine(&error);
  ASSERT_NE(line_, nullptr) << error;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  traceDir_ = std::string("e2e-trace-") + info->name();
}

void EndToEnd::TearDown() {
  // The channel has to stop while the line it polls and the kernel module it runs in are still
  // there.
  Stop();
  line_.reset();
  plat::UnloadModule(kernel_);
}

// Both times are read from the fixture's fields here, so a case that changes timeoutMs_ or
// intervalMs_ must do so before this call.
void EndToEnd::Start(const std::vector<std::string>& tags, nlohmann::json extra) {
  block_ = host_.DefaultBlock("COM1");
  for (int slot : {1, 2}) {
    DriverHost::SetDevice(block_, slot, 1, "KALVERA");
    SetAddress(block_, slot, std::to_string(slot));
  }
  // Low byte first: a time-out of 300 ms (0x012C) is stored as 0x2C, 0x01.
  block_[hostblock::kTimeout] = timeoutMs_ & 0xFF;
  block_[hostblock::kTimeout + 1] = timeoutMs_ >> 8;
  block_[hostblock::kInterval] = intervalMs_ & 0xFF;
  block_[hostblock::kInterval + 1] = intervalMs_ >> 8;

  nlohmann::json definition = {{"transport", line_->Transport()}, {"tags", tags}, {"scanMs", kScanMs}};
  // Members of `extra` replace defaults of the same name, which is how a case picks the TCP
  // transport or a slower scan.
  definition.update(extra);
  channel_ = define_(definition.dump().c_str());
  ASSERT_GT(channel_, 0) << lastError_();
  char* message = nullptr;
  const uint8_t started = host_->IniDriver(channel_, 0, block_.data(), &message);
  // Taken before the check, so the host string is freed whether or not the start succeeded.
  const std::string text = TakeHostText(message);
  ASSERT_EQ(started, 1) << text;
  running_ = true;
}

void EndToEnd::Stop() {
  if (!running_) return;
  // Cleared first, so TearDown's call does nothing after a case has stopped the channel itself.
  running_ = false;
  // FreeDriver answers the low byte of the kernel's Stop status, which is 0.
  EXPECT_EQ(host_->FreeDriver(), 0);
}

nlohmann::json EndToEnd::Snapshot() {
  // A null buffer asks only for the size, which counts the terminator cut off below.
  const int32_t needed = snapshot_(channel_, nullptr, 0);
  if (needed <= 0) return nlohmann::json();
  std::string text(static_cast<size_t>(needed), '\0');
  const int32_t again = snapshot_(channel_, text.data(), needed);
  if (again != needed) return Snapshot();  // the state grew between the two calls
  text.resize(static_cast<size_t>(needed - 1));
  nlohmann::json snapshot = nlohmann::json::parse(text);
  ExpectCountersAddUp(snapshot);
  return snapshot;
}

void EndToEnd::ExpectCountersAddUp(const nlohmann::json& snapshot) {
  for (const nlohmann::json& d : snapshot.at("devices")) {
    uint64_t classes = 0;
    for (const char* counter : {"good", "timeouts", "checksumErrors", "shortReplies", "late"}) {
      classes += d.at(counter).get<uint64_t>();
    }
    EXPECT_EQ(d.at("requests").get<uint64_t>(), classes) << "counters do not add up: " << d.dump();
  }
}

// The result points into `snapshot`, which must outlive it. A missing entry throws, which WaitFor
// takes as not ready yet.
const nlohmann::json& EndToEnd::TagOf(const nlohmann::json& snapshot, const std::string& address) {
  for (const nlohmann::json& tag : snapshot.at("tags")) {
    if (tag.at("address") == address) return tag;
  }
  throw std::runtime_error("no tag " + address + " in the snapshot");
}

const nlohmann::json& EndToEnd::DeviceOf(const nlohmann::json& snapshot, int slot) {
  for (const nlohmann::json& device : snapshot.at("devices")) {
    if (device.at("slot") == slot) return device;
  }
  throw std::runtime_error("no device slot " + std::to_string(slot) + " in the snapshot");
}

::testing::AssertionResult EndToEnd::WaitFor(const std::function<bool(const nlohmann::json&)>& ready, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  nlohmann::json last;
  // The body runs before the clock is checked, so even a zero time-out tries one snapshot. States
  // shorter than the 20 ms pause can be missed.
  do {
    last = Snapshot();
    try {
      if (ready(last)) return ::testing::AssertionSuccess();
    } catch (const std::exception&) {
      // an entry not there yet
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return ::testing::AssertionFailure() << "not reached within " << timeoutMs << " ms; last snapshot " << last.dump();
}

void EndToEnd::SetFault(uint8_t address, const std::string& fault) {
  std::string error;
  ASSERT_TRUE(line_->SetFault(address, fault, &error)) << error;
}

std::string EndToEnd::ReadText(int32_t index) {
  char* text = nullptr;
  const uint8_t ok = host_->OnDataRead(channel_, index, &text);
  const std::string value = TakeHostText(text);
  return ok ? value : "<failed>";
}

/*
 * Keeps the simulated instruments in one map and answers requests for them, with one mutex over
 * the map and the fault switch. Handle applies a fault at two points: silence is decided before
 * the instrument sees the request, damage is done to the encoded reply afterwards. It does not
 * sleep; the delay goes back in the Answer for the caller to observe. The constructor and Reset
 * both build devices through Fresh, which is what makes a reset instrument repeat itself.
 */
#include "Bus.h"

namespace sim {

namespace {

// Whether a flapping instrument is in the silent part of its cycle at `elapsed` since it began.
bool FlapSilent(const Fault& fault, Bus::Clock::duration elapsed) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  const long long cycle = static_cast<long long>(fault.up_ms) + fault.down_ms;
  // With up_ms 2000 and down_ms 500 the cycle is 2500: 4600 ms leaves 2100 and is silent, 5100 ms
  // leaves 100 and answers. A cycle of 0 counts as answering and avoids a division by zero.
  return cycle > 0 && ms % cycle >= fault.up_ms;
}

// Puts one stray byte before, inside or after `bytes`, with probability `rate`.
void AddNoise(double rate, std::mt19937& random, std::vector<uint8_t>* bytes) {
  if (std::uniform_real_distribution<double>(0.0, 1.0)(random) >= rate) return;
  const size_t at = std::uniform_int_distribution<size_t>(0, bytes->size())(random);
  const auto stray = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(random));
  bytes->insert(bytes->begin() + static_cast<std::ptrdiff_t>(at), stray);
}

}  // namespace

// The stray bytes have a generator of their own, so injecting noise does not shift the
// instrument's PV sequence.
Bus::Device Bus::Fresh(uint8_t address, uint32_t seed) {
  return Device{Instrument(address, seed), Fault(), Clock::now(), std::mt19937(seed * 257u + address)};
}

Bus::Bus(const std::vector<uint8_t>& addresses, uint32_t seed) : seed_(seed) {
  for (uint8_t a : addresses) devices_.emplace(a, Fresh(a, seed));
}

bool Bus::Has(uint8_t address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return devices_.count(address) != 0;
}

bool Bus::SetFault(uint8_t address, const Fault& fault, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = devices_.find(address);
  if (it == devices_.end()) return false;
  it->second.fault = fault;
  it->second.fault_since = now;
  return true;
}

void Bus::SetFaultsActive(bool active) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_active_ = active;
}

bool Bus::FaultsActive() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return faults_active_;
}

std::map<uint8_t, Fault> Bus::Faults() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::map<uint8_t, Fault> faults;
  for (const auto& [address, device] : devices_) faults[address] = device.fault;
  return faults;
}

std::optional<Answer> Bus::Handle(const Request& request, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = devices_.find(request.address);
  if (it == devices_.end()) return std::nullopt;
  Device& device = it->second;
  // A default Fault has kind None, so with faults held back each test below falls through to a
  // normal reply.
  const Fault fault = faults_active_ ? device.fault : Fault();
  // A silent instrument does not take the request in at all: a write changes nothing.
  if (fault.kind == FaultKind::Silent) return std::nullopt;
  if (fault.kind == FaultKind::Flap && FlapSilent(fault, now - device.fault_since)) return std::nullopt;
  // If this gives a reply, the request has taken effect: a write is stored and the process has
  // stepped, even if the reply is then damaged, cut or late.
  std::optional<Reply> reply = device.instrument.Handle(request);
  if (!reply) return std::nullopt;
  ReplyBytes frame = EncodeReply(*reply, request.address);
  if (fault.kind == FaultKind::BadChecksum) {
    // The checksum goes up by one across both bytes: 0x01FF becomes 0x0200, and 0xFFFF wraps to 0.
    uint16_t wrong = static_cast<uint16_t>((frame[8] | (frame[9] << 8)) + 1);
    frame[8] = static_cast<uint8_t>(wrong & 0xFF);
    frame[9] = static_cast<uint8_t>(wrong >> 8);
  }
  size_t size = fault.kind == FaultKind::Truncate ? kTruncatedReplySize : frame.size();
  Answer answer{std::vector<uint8_t>(frame.begin(), frame.begin() + size), ReplyDelayMs(fault)};
  if (fault.kind == FaultKind::Noise) AddNoise(fault.rate, device.noise, &answer.bytes);
  return answer;
}

std::optional<uint16_t> Bus::Parameter(uint8_t address, int code) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = devices_.find(address);
  // Instrument::Parameter indexes its array without a check, so the range is settled here.
  if (it == devices_.end() || code < 0 || code >= kParameterCount) return std::nullopt;
  return it->second.instrument.Parameter(code);
}

bool Bus::Reset(uint8_t address) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = devices_.find(address);
  if (it == devices_.end()) return false;
  Device fresh = Fresh(address, seed_);
  fresh.fault = it->second.fault;
  fresh.fault_since = it->second.fault_since;
  it->second = std::move(fresh);
  return true;
}

}  // namespace sim

#include "Bus.h"

namespace sim {

Bus::Bus(const std::vector<uint8_t>& addresses, uint32_t seed) {
  for (uint8_t a : addresses) devices_.emplace(a, Device{Instrument(a, seed), Fault()});
}

bool Bus::Has(uint8_t address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return devices_.count(address) != 0;
}

bool Bus::SetFault(uint8_t address, const Fault& fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = devices_.find(address);
  if (it == devices_.end()) return false;
  it->second.fault = fault;
  return true;
}

std::optional<Answer> Bus::Handle(const Request& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = devices_.find(request.address);
  // A silent instrument does not take the request in at all: a write changes nothing.
  if (it == devices_.end() || it->second.fault.kind == FaultKind::Silent) return std::nullopt;
  std::optional<Reply> reply = it->second.instrument.Handle(request);
  if (!reply) return std::nullopt;
  const Fault& fault = it->second.fault;
  ReplyBytes frame = EncodeReply(*reply, request.address);
  if (fault.kind == FaultKind::BadChecksum) {
    uint16_t wrong = static_cast<uint16_t>((frame[8] | (frame[9] << 8)) + 1);
    frame[8] = static_cast<uint8_t>(wrong & 0xFF);
    frame[9] = static_cast<uint8_t>(wrong >> 8);
  }
  size_t size = fault.kind == FaultKind::Truncate ? kTruncatedReplySize : frame.size();
  return Answer{std::vector<uint8_t>(frame.begin(), frame.begin() + size), ReplyDelayMs(fault)};
}

std::optional<uint16_t> Bus::Parameter(uint8_t address, int code) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = devices_.find(address);
  if (it == devices_.end() || code < 0 || code >= kParameterCount) return std::nullopt;
  return it->second.instrument.Parameter(code);
}

}  // namespace sim

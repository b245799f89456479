#include "NoisyLine.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "Frame.h"
#include "Options.h"

namespace {

constexpr int kPollMs = 20;      // how often the serving thread looks for a stop
constexpr int kFrameGapMs = 20;  // silence that ends a request
constexpr int kBabbleMs = 1;     // a babbling line's pause between its bursts of noise

}  // namespace

NoisyLine::NoisyLine(const std::vector<uint8_t>& addresses, uint32_t seed)
    : bus_(addresses, seed), addresses_(addresses), noise_(seed) {}

NoisyLine::~NoisyLine() { Down(); }

bool NoisyLine::Up(std::string* error) {
  if (worker_.joinable()) return true;
  if (kalvera::Result<void> listening = listener_.Listen(port_); !listening) {
    *error = listening.Error();
    return false;
  }
  port_ = listener_.Port();
  stop_ = false;
  worker_ = std::thread([this] { Serve(); });
  return true;
}

void NoisyLine::Down() {
  stop_ = true;
  if (worker_.joinable()) worker_.join();
  listener_.Close();
}

bool NoisyLine::SetFault(uint8_t address, const std::string& text, std::string* error) {
  static const std::map<std::string, LineFault> kLineFaults = {{"none", LineFault::None},
                                                               {"noise-before", LineFault::NoiseBefore},
                                                               {"noise-inside", LineFault::NoiseInside},
                                                               {"noise-after", LineFault::NoiseAfter},
                                                               {"other-address", LineFault::OtherAddress},
                                                               {"stale-write", LineFault::StaleOnWrite},
                                                               {"early-stray", LineFault::EarlyStray},
                                                               {"babble", LineFault::Babble}};
  sim::Fault instrumentFault;
  LineFault lineFault = LineFault::None;
  int faultMs = 0;
  auto known = kLineFaults.find(text);
  if (known != kLineFaults.end()) {
    lineFault = known->second;
  } else if (text.rfind("junk-after:", 0) == 0 || text.rfind("cut-after:", 0) == 0) {
    const size_t colon = text.find(':');
    lineFault = text.rfind("junk-after:", 0) == 0 ? LineFault::JunkAfter : LineFault::CutAfter;
    faultMs = std::atoi(text.c_str() + colon + 1);
    if (faultMs <= 0 || faultMs > 10000) {
      *error = text.substr(0, colon) + " needs milliseconds from 1 to 10000: " + text;
      return false;
    }
  } else {
    const kalvera::Result<sim::AddressedFault> parsed = sim::ParseFault(std::to_string(address) + "=" + text);
    if (!parsed) {
      *error = parsed.Error();
      return false;
    }
    instrumentFault = parsed->fault;
  }
  if (!bus_.SetFault(address, instrumentFault)) {
    *error = "no instrument at address " + std::to_string(address);
    return false;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  faults_[address] = lineFault;
  junkAfterMs_[address] = lineFault == LineFault::JunkAfter ? faultMs : 0;
  cutAfterMs_[address] = lineFault == LineFault::CutAfter ? faultMs : 0;
  return true;
}

void NoisyLine::SetParameter(uint8_t address, uint8_t code, uint16_t value) {
  bus_.Handle(sim::Request{address, true, code, value});
}

bool NoisyLine::WaitOrStop(int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!stop_ && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return stop_;
}

void NoisyLine::Serve() {
  while (!stop_) {
    kalvera::Result<std::optional<transport::Transport>> client = listener_.Accept(kPollMs);
    if (client && *client) ServeClient(**client);
  }
}

// Cuts requests out of the byte stream as an instrument's receiver does: a frame that falls
// silent before it is complete is dropped, one that does not parse slides by a byte.
void NoisyLine::ServeClient(transport::Transport& client) {
  uint8_t frame[sim::kRequestSize];
  size_t have = 0;
  while (!stop_) {
    const bool babbling = Babbling();
    if (babbling && !client.Write(Noise(2, 6))) return;
    // Junk due after a reply goes on its own, while the next request is served as ever.
    const auto now = std::chrono::steady_clock::now();
    if (junkAt_ && now >= *junkAt_) {
      junkAt_.reset();
      if (!client.Write(Noise(1, 3))) return;
    }
    int waitMs = babbling ? kBabbleMs : have == 0 ? kPollMs : kFrameGapMs;
    if (junkAt_) {
      const auto untilJunk = std::chrono::duration_cast<std::chrono::milliseconds>(*junkAt_ - now).count();
      waitMs = std::clamp(static_cast<int>(untilJunk), 1, waitMs);
    }
    const long n = client.Read(frame + have, sizeof frame - have, waitMs, babbling ? kBabbleMs : kFrameGapMs);
    if (n < 0) return;
    have += static_cast<size_t>(n);
    if (have < sizeof frame) {
      if (n == 0) have = 0;
      continue;
    }
    sim::Request request;
    if (sim::ParseRequest(frame, have, &request) != sim::FrameError::None) {
      for (size_t i = 1; i < sizeof frame; ++i) frame[i - 1] = frame[i];
      have = sizeof frame - 1;
      continue;
    }
    have = 0;
    if (!Reply(client, request)) return;
  }
}

bool NoisyLine::Babbling() {
  std::lock_guard<std::mutex> guard(mutex_);
  for (const auto& [address, fault] : faults_) {
    if (fault == LineFault::Babble) return true;
  }
  return false;
}

bool NoisyLine::Reply(transport::Transport& client, const sim::Request& request) {
  std::vector<uint8_t> first;
  const std::vector<uint8_t> bytes = Answer(request, &first);
  if (stop_) return false;
  if (!first.empty() && (!client.Write(first) || WaitOrStop(kTurnaroundMs))) return false;
  if (!bytes.empty() && !client.Write(bytes)) return false;
  std::lock_guard<std::mutex> guard(mutex_);
  if (faults_[request.address] == LineFault::JunkAfter && !bytes.empty()) {
    junkAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(junkAfterMs_[request.address]);
  }
  return true;
}

std::vector<uint8_t> NoisyLine::Noise(int least, int most) {
  std::uniform_int_distribution<int> count(least, most);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<uint8_t> bytes(static_cast<size_t>(count(noise_)));
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(noise_));
  return bytes;
}

std::vector<uint8_t> NoisyLine::Answer(const sim::Request& request, std::vector<uint8_t>* first) {
  LineFault fault;
  int cutMs = 0;  // the reply cut short, sent this long after the request
  {
    std::lock_guard<std::mutex> guard(mutex_);
    fault = faults_[request.address];
    if (fault == LineFault::CutAfter) cutMs = cutAfterMs_[request.address];
    if (fault == LineFault::EarlyStray && !request.write) {
      // A sound reply of the instrument to another request: the next parameter's.
      const uint8_t other = static_cast<uint8_t>((request.parameter + 1) % sim::kParameterCount);
      if (std::optional<sim::Answer> stray = bus_.Handle(sim::Request{request.address, false, other, 0})) {
        *first = stray->bytes;
      }
    }
    if (fault == LineFault::StaleOnWrite && request.write) {
      bool& stale = staleSent_[request.address];
      stale = !stale;
      if (stale) return lastReplies_[request.address];
    }
  }
  sim::Request asked = request;
  if (fault == LineFault::OtherAddress) {
    // The other instrument answers as to a read: a write goes nowhere.
    for (uint8_t other : addresses_) {
      if (other != request.address) asked.address = other;
    }
    asked.write = false;
    asked.value = 0;
  }
  std::optional<sim::Answer> answer = bus_.Handle(asked);
  // After a stray, which goes at once, the reply follows the instrument's turnaround (Reply).
  if (!answer || (first->empty() && WaitOrStop(answer->delay_ms))) return {};
  std::vector<uint8_t> bytes = answer->bytes;
  if (fault == LineFault::OtherAddress && bytes.size() == sim::kReplySize) {
    // A genuine reply of the other instrument, even when that one's own fault is a checksum off
    // by one: the checksum adds the address, so such a reply would be a sound one of this
    // instrument, which no master can tell apart.
    const uint16_t sum = sim::ReplyChecksum(bytes.data(), asked.address);
    bytes[8] = static_cast<uint8_t>(sum & 0xFF);
    bytes[9] = static_cast<uint8_t>(sum >> 8);
  }
  if (cutMs > 0) {
    bytes.resize(std::min(bytes.size(), sim::kTruncatedReplySize));
    if (WaitOrStop(cutMs)) return {};
  }
  std::lock_guard<std::mutex> guard(mutex_);
  if (!request.write && bytes.size() == sim::kReplySize) lastReplies_[request.address] = bytes;
  std::vector<uint8_t> noise;
  switch (fault) {
    case LineFault::NoiseBefore:
      noise = Noise(1, 6);
      bytes.insert(bytes.begin(), noise.begin(), noise.end());
      break;
    case LineFault::NoiseInside:
      noise = Noise(1, 3);
      bytes.insert(bytes.begin() + sim::kReplySize / 2, noise.begin(), noise.end());
      break;
    case LineFault::NoiseAfter:
      noise = Noise(1, 4);
      bytes.insert(bytes.end(), noise.begin(), noise.end());
      break;
    default:
      break;
  }
  return bytes;
}

#include "ChannelSession.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "Block.h"

namespace bench {

using kalvera::Result;

namespace {

// How often a waiting host looks at the channel again.
constexpr int kWaitStepMs = 20;
// Slack on top of a round's worst case: thread start, the port opening.
constexpr int kRoundSlackMs = 2000;

}  // namespace

Result<void> ChannelSession::Open(const Settings& settings) {
  settings_ = settings;
  if (Result<void> loaded = kernel_.Load(); !loaded) return loaded;
  if (Result<void> loaded = driver_.Load(); !loaded) return loaded;

  nlohmann::json tags = nlohmann::json::array();
  for (size_t i = 0; i < settings.tags.size(); ++i) {
    const int every_ms = i < settings.tag_every_ms.size() ? settings.tag_every_ms[i] : 0;
    if (every_ms > 0) tags.push_back({{"address", settings.tags[i]}, {"everyMs", every_ms}});
    else tags.push_back(settings.tags[i]);
  }
  for (const std::string& extra : LinkOnlyDeviceTags(settings.tags)) tags.push_back(extra);
  nlohmann::json definition = {{"transport", settings.transport}, {"tags", tags}, {"lostAfter", settings.lost_after}};
  if (settings.scan_ms) definition["scanMs"] = *settings.scan_ms;
  if (!settings.trace_dir.empty()) {
    std::error_code failed;
    std::filesystem::create_directories(std::filesystem::u8path(settings.trace_dir), failed);
    if (failed) return Unexpected("--trace-dir " + settings.trace_dir + ": cannot be created: " + failed.message());
    definition["trace"] = true;
    definition["traceDir"] = settings.trace_dir;
    definition["traceMaxBytes"] = static_cast<int64_t>(settings.trace_max_mb * 1024 * 1024);
    definition["traceNote"] = "driver " + driver_.Describe();
  }
  const Result<int32_t> id = kernel_.DefineChannel(definition);
  if (!id) return id.Failure();
  id_ = *id;

  block_ = driver_.DefaultBlock();
  FillBlock(settings, PortNameOf(settings.transport), &block_);
  std::string message;
  // Every IniDriver leaves this thread a bridge that only FreeDriver releases, started or not.
  bridged_ = true;
  if (!host_.Run([&] { return driver_.Start(id_, block_, &message); }))
    return Unexpected("IniDriver failed" + (message.empty() ? std::string(" without a message") : ": " + message));
  return {};
}

uint8_t ChannelSession::Close() {
  if (!bridged_) return 0;
  bridged_ = false;
  return host_.Run([this] { return driver_.Stop(); });
}

// A trace that cannot be written any more fails every read, so that the run ends on it.
Result<Snapshot> ChannelSession::Read() const {
  Result<Snapshot> snapshot = ReadState();
  if (snapshot && !snapshot->trace_error.empty())
    return Unexpected("--trace-dir " + settings_.trace_dir + ": " + snapshot->trace_error);
  return snapshot;
}

// The tags polled only to reach a device (LinkOnlyDeviceTags) follow the configured ones and are
// left out.
Result<Snapshot> ChannelSession::ReadState() const {
  Result<Snapshot> snapshot = kernel_.Read(id_);
  if (snapshot && snapshot->tags.size() > settings_.tags.size()) snapshot->tags.resize(settings_.tags.size());
  return snapshot;
}

// The kernel's own bound for a round, from the timing it polls with (each device's effective
// time-out, the drain after a failed attempt, the retries), and slack for the thread's start
// and the port's opening.
int ChannelSession::RoundLimitMs() const {
  const Result<Snapshot> snapshot = Read();
  return (snapshot ? snapshot->round_limit_ms : 0) + kRoundSlackMs;
}

Result<Snapshot> ChannelSession::WaitForScans(uint64_t scans, int limit_ms) const {
  return WaitFor([scans](const Snapshot& s) { return s.scans >= scans; }, "complete scan", limit_ms);
}

// A device whose time-out widens while it is waited for lengthens the round: the deadline
// follows the kernel's bound as it grows.
Result<Snapshot> ChannelSession::WaitFor(const std::function<bool(const Snapshot&)>& reached, const std::string& what,
                                         int limit_ms) const {
  const auto start = std::chrono::steady_clock::now();
  auto deadline = start + std::chrono::milliseconds(limit_ms);
  for (;;) {
    Result<Snapshot> snapshot = Read();
    if (!snapshot || reached(*snapshot)) return snapshot;
    if (!snapshot->running) return Unexpected("the kernel stopped polling the channel");
    deadline = std::max(deadline, start + std::chrono::milliseconds(snapshot->round_limit_ms + kRoundSlackMs));
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return Unexpected("no " + what + " within " +
                        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count()) +
                        " ms");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs));
  }
}

Result<void> ChannelSession::Write(int index, const std::string& value) const {
  if (Result<void> set = kernel_.SetWriteValue(id_, settings_.tags[static_cast<size_t>(index)], value); !set)
    return set;
  std::string text;
  if (host_.Run([&] { return driver_.Write(id_, index, &text); })) return {};
  return Unexpected("OnDataWrite refused the write" + (text.empty() ? std::string() : ": " + text));
}

bool ChannelSession::ReadTag(int index, std::string* text) const {
  return host_.Run([&] { return driver_.Read(id_, index, text); });
}

}  // namespace bench

// What the host reads of a channel from its own threads: tag values as text, the status line
// and the snapshot.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Channel.h"
#include "ChannelSnapshot.h"

namespace poller {
namespace {

using nlohmann::json;

// Fifteen significant digits hide the binary tail of a double: 0.1 + 0.2 gives 0.3, where
// seventeen would give 0.30000000000000004.
std::string RealText(double value) { return fmt::format("{:.15g}", value); }

}  // namespace

// Only an index out of range fails and sets the error; a tag without a value succeeds with empty
// text. The polling thread holds the same mutex while it decodes a reply, so a call can wait for
// that.
int32_t Channel::ReadValue(int32_t tagIndex, std::string* text, std::string* error) const {
  std::lock_guard<std::mutex> guard(mutex_);
  if (tagIndex < 0 || tagIndex >= static_cast<int32_t>(tags_.size())) {
    *error = "channel " + std::to_string(id_) + " has no tag " + std::to_string(tagIndex);
    return kNoSuchTag;
  }
  const TagEntry& entry = tags_[static_cast<size_t>(tagIndex)];
  // A link tag is worked out from the device states at the moment of the call; its stored value is
  // not looked at.
  if (entry.link != LinkTag::None) {
    *text = TagLink(entry) ? "1" : "0";
    return 0;
  }
  const plat::Variant& value = entry.tag->Value().Get();
  switch (value.vt) {
    case plat::VtEmpty:
      *text = "";
      break;
    case plat::VtBool:
      *text = value.boolVal ? "1" : "0";
      break;
    case plat::VtI4:
      *text = std::to_string(value.i4);
      break;
    default:
      try {
        *text = RealText(plat::VariantToDouble(value));
      } catch (const plat::VariantError&) {
        *text = "";
      }
  }
  return 0;
}

// Takes no lock: callers already hold mutex_, which is not recursive, so locking here would
// deadlock. A channel without devices is down.
bool Channel::ChannelUp() const {
  for (const auto& [slot, device] : devices_) {
    if (device.link.Up()) return true;
  }
  return false;
}

// Needs mutex_ held, like ChannelUp. A tag that was not accepted reads as down even if its device
// answers, and so does a slot with no device entry.
bool Channel::TagLink(const TagEntry& entry) const {
  if (!entry.accepted) return false;
  if (entry.link == LinkTag::Channel) return ChannelUp();
  auto it = devices_.find(entry.slot);
  return it != devices_.end() && it->second.link.Up();
}

std::string Channel::StatusLine() const {
  std::lock_guard<std::mutex> guard(mutex_);
  size_t up = 0;
  for (const auto& [slot, device] : devices_) up += device.link.Up() ? 1 : 0;
  // Indexed by the value of state_, so the order and number of names must follow the State enum.
  static const char* const kStates[] = {"defined", "running", "stopped"};
  std::string line = "channel " + std::to_string(id_) + " " + kStates[static_cast<int>(state_)] + " on " +
                     config_.transport + ": " + std::to_string(scans_) + " scans, link " +
                     (ChannelUp() ? "up" : "down") + ", " + std::to_string(up) + " of " +
                     std::to_string(devices_.size()) + " devices up";
  if (!lineError_.empty()) line += ", " + lineError_;
  return line;
}

// One lock spans the collecting and the conversion to text, so tags, devices and counters belong
// to the same moment; the polling thread waits at its next lock meanwhile.
std::string Channel::SnapshotJson() const {
  std::lock_guard<std::mutex> guard(mutex_);
  const int64_t nowMs = value_clock::NowMs();
  const Clock::time_point now = Clock::now();
  kernel_report::Snapshot snapshot;
  for (const TagEntry& entry : tags_) {
    kernel_report::TagState tag;
    tag.address = entry.address;
    tag.accepted = entry.accepted;
    tag.link = TagLink(entry);
    const plat::Variant& value = entry.tag->Value().Get();
    if (entry.link != LinkTag::None) {
      tag.value = TagLink(entry);
      tag.kind = "bool";
    } else if (value.vt == plat::VtI4) {
      tag.value = value.i4;
      tag.kind = "int";
    } else if (value.vt == plat::VtBool) {
      tag.value = value.boolVal != 0;
      tag.kind = "bool";
    } else if (value.vt != plat::VtEmpty) {
      try {
        tag.value = plat::VariantToDouble(value);
        tag.kind = "real";
      } catch (const plat::VariantError&) {
        // shown as empty, as a tag without a value
      }
    }
    if (const std::optional<int64_t> setAtMs = entry.tag->ValueSetAtMs()) tag.age_ms = nowMs - *setAtMs;
    snapshot.tags.push_back(std::move(tag));
  }
  for (const auto& [slot, device] : devices_) {
    kernel_report::DeviceState state;
    // Copies the counters of the shared base in one assignment; the fields outside that base are
    // set one by one below.
    static_cast<kernel_report::DeviceCounters&>(state) = device;
    state.slot = slot;
    state.address = device.address;
    state.link = device.link.Up();
    state.timeout_ms = device.TimeoutMs();
    if (device.link.Lost() && device.probe) {
      // The probe goes when its clock says and the probes' share of the line allows.
      const Clock::time_point due = std::max(device.link.NextProbe(), probeFreeAt_);
      // With the device's own probe due in 200 ms and the line's share free in 900 ms, this gives
      // 900. An overdue probe gives 0, not a negative time.
      state.next_probe_ms =
          std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count());
    }
    state.reply_times = device.timer.Times();
    state.stray_bytes = device.strayBytes;
    state.overlong_replies = device.overlongReplies;
    snapshot.devices.push_back(state);
  }
  snapshot.channel = id_;
  snapshot.running = state_ == State::Running;
  snapshot.scans = scans_;
  // Counts every interval timed, while round_micros holds just the latest kTimedRounds of them, so
  // the two can differ.
  snapshot.rounds_timed = roundsTimed_;
  snapshot.round_micros.assign(roundMicros_.begin(), roundMicros_.end());
  snapshot.round_limit_ms = RoundLimitMs();
  snapshot.comm_link = ChannelUp();
  snapshot.writes_done = writesDone_;
  snapshot.writes_failed = writesFailed_;
  // Converted before dividing to keep the fraction: 2500 ns becomes 2.5, not 2.
  snapshot.driver_micros = static_cast<double>(driverNs_) / 1e3;
  snapshot.log_file = logFileName_;
  snapshot.device_name = deviceName_;
  snapshot.line_error = lineError_;
  snapshot.trace_error = trace_.WriteError();
  // A text that is not UTF-8 (a system message, a file name) is shown with replacement
  // characters rather than failing the whole snapshot.
  return json(snapshot).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace poller

/*
 * Reads a list of parameter codes from one device by running a channel of its own for a single
 * round of polling. ParameterChannel turns the codes into tags, ReadDeviceParameters opens the
 * session, waits for the round, takes a last snapshot and closes the channel. Only then are the
 * tags sorted into values and missing codes. Tags and codes are matched by position, so their
 * order must stay the same from the settings to the snapshot.
 */
#include "ParameterRead.h"

#include <chrono>
#include <cmath>

#include "ChannelSession.h"
#include "WallClock.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// How often the progress is told while a device is read.
constexpr auto kProgressEvery = std::chrono::milliseconds(500);

// Counts a tag once it holds a number, so during the round this is the progress so far.
int ValuesRead(const Snapshot& snapshot) {
  int read = 0;
  for (const TagState& tag : snapshot.tags) read += tag.value.is_number() ? 1 : 0;
  return read;
}

// "2 time-outs, 1 checksum error": the ways the device's requests failed in the round.
std::string Failures(const DeviceState& d) {
  std::string text;
  const auto add = [&text](uint64_t count, const char* one, const char* many) {
    if (count == 0) return;
    text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + (count == 1 ? one : many);
  };
  add(d.timeouts, "time-out", "time-outs");
  add(d.shortReplies, "short reply", "short replies");
  add(d.checksumErrors, "checksum error", "checksum errors");
  add(d.late, "late reply", "late replies");
  return text;
}

// Why a code of the device has no value after the round. A reply carries one code, but the
// kernel counts per device, so the reason is the device's: how its requests failed.
std::string WhyNoValue(const Snapshot& snapshot, int slot) {
  // The order of the tests matters: a device that was sent no request is dealt with before its
  // link is looked at, so it is not said to have failed to answer. A lost device with two
  // time-outs gives "the instrument did not answer and counts as lost (2 time-outs)".
  for (const DeviceState& d : snapshot.devices) {
    if (d.slot != slot) continue;
    const std::string failures = Failures(d);
    if (d.requests == 0 && !snapshot.line_error.empty()) return "the line failed: " + snapshot.line_error;
    if (d.requests == 0) return "no request was sent for it";
    if (!d.link)
      return "the instrument did not answer and counts as lost" + (failures.empty() ? "" : " (" + failures + ")");
    return "its read got no good reply" + (failures.empty() ? "" : " (the device's requests: " + failures + ")");
  }
  return "the kernel polls no device in slot " + std::to_string(slot);
}

}  // namespace

std::vector<int> AllParameterCodes() {
  std::vector<int> codes;
  for (int code = 0; code < kParameterCodes; ++code) codes.push_back(code);
  return codes;
}

// Keeps the link's other settings but replaces its devices and tags, so the round covers this
// device alone. The tags follow the order of `codes`, on which ReadDeviceParameters relies.
Settings ParameterChannel(const Settings& link, const DeviceSetting& device, const std::vector<int>& codes) {
  Settings channel = link;
  channel.devices = {device};
  channel.tags.clear();
  for (int code : codes) channel.tags.push_back(ParameterTag(device.slot, code));
  channel.scan_ms = 0;
  return channel;
}

kalvera::Result<DeviceParameters> ReadDeviceParameters(const Settings& link, const DeviceSetting& device,
                                                       const std::vector<int>& codes, const std::string& driver,
                                                       const ReadProgress& progress,
                                                       const volatile std::sig_atomic_t* interrupted) {
  const int of = static_cast<int>(codes.size());
  const Clock::time_point start = Clock::now();
  const auto seconds = [&start] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  ChannelSession channel;
  if (kalvera::Result<void> opened = channel.Open(ParameterChannel(link, device, codes)); !opened)
    return opened.Failure();

  // Counted from the start, so a round shorter than 500 ms reports no progress before the final
  // call.
  Clock::time_point told = start;
  const auto round_over = [&](const Snapshot& s) {
    // An interrupt also ends the wait as if it had succeeded; the test after WaitFor tells it
    // apart from a finished round.
    if (*interrupted) return true;
    if (s.scans >= 1) return true;
    if (Clock::now() - told >= kProgressEvery) {
      told = Clock::now();
      progress(device, ValuesRead(s), of, false, seconds());
    }
    return false;
  };
  if (const kalvera::Result<Snapshot> over =
          channel.WaitFor(round_over, "complete round over the parameters", channel.RoundLimitMs());
      !over)
    return over.Failure();
  if (*interrupted) return Unexpected("interrupted");
  const kalvera::Result<Snapshot> last = channel.Read();
  if (!last) return last.Failure();
  const Snapshot& snapshot = *last;
  const uint8_t stop = channel.Close();
  // A failed stop discards the whole reading, although the snapshot has already been taken.
  if (stop != 0) return Unexpected("FreeDriver answered " + std::to_string(stop));

  DeviceParameters read;
  read.slot = device.slot;
  read.address = device.address;
  // One time for the whole device, taken once the round is over and the channel closed.
  read.time = IsoTime(std::chrono::system_clock::now());
  read.link = link.transport;
  read.driver = driver;
  // Stops at the shorter list, so tags[i] and codes[i] both exist. A whole number is kept as it is
  // and a fractional one is rounded, 299.6 to 300. Without a number, a tag the driver rejected is
  // told apart from one whose read failed.
  for (size_t i = 0; i < codes.size() && i < snapshot.tags.size(); ++i) {
    const TagState& tag = snapshot.tags[i];
    if (tag.value.is_number_integer()) read.values[codes[i]] = tag.value.get<int64_t>();
    else if (tag.value.is_number()) read.values[codes[i]] = std::llround(tag.value.get<double>());
    else if (!tag.accepted) read.missing[codes[i]] = "the driver rejects " + tag.address;
    else read.missing[codes[i]] = WhyNoValue(snapshot, device.slot);
  }
  // The closing call passes true and counts only codes with a value: 3 missing out of 200 gives
  // 197 of 200. The error returns above skip it.
  progress(device, static_cast<int>(read.values.size()), of, true, seconds());
  return read;
}

}  // namespace bench

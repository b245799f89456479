/*
 * Finds the instruments on a link by polling every planned address through a ChannelSession, and
 * turns the result into a configuration. ScanBus makes one pass per line speed, each on a channel
 * of its own, and all passes append to the same list of found instruments. SettingsFor then
 * settles on the one link with the most answers, and ConfigurationText writes that choice as JSON.
 */
#include "BusScan.h"

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "ChannelSession.h"
#include "JsonText.h"
#include "TransportSettings.h"

namespace bench {

namespace {

// How often the scan looks at its channel, in milliseconds.
constexpr int kLookMs = 50;
// The most a silent address may take: its time-out and the line's drain after it, which the
// kernel bounds by two seconds; and the slack for opening the line.
constexpr int kDrainBoundMs = 2000;
constexpr int kSlackMs = 3000;

// The link text at `baud`, or unchanged for a link without a speed (TCP).
std::string AtBaud(const std::string& link, int baud) {
  // A speed of 0 or less means the link's own. Otherwise only the speed is replaced, and the other
  // parsed settings are written back as they were.
  kalvera::Result<transport::Settings> parsed = transport::ParseSettings(link);
  if (baud <= 0 || !parsed || parsed->kind != transport::Kind::Serial) return link;
  parsed->serial.baud = baud;
  return transport::FormatSettings(*parsed);
}

bool IsSerial(const std::string& link) {
  const kalvera::Result<transport::Settings> parsed = transport::ParseSettings(link);
  return parsed && parsed->kind == transport::Kind::Serial;
}

// Null when the snapshot has no such tag. The pointer leads into `snapshot` and is good only while
// that lives unchanged.
const TagState* Tag(const Snapshot& snapshot, const std::string& address) {
  for (const TagState& t : snapshot.tags) {
    if (t.address == address) return &t;
  }
  return nullptr;
}

// A missing tag or a value that isn't a number counts as 0, so an instrument that answered without
// a usable value is still listed.
double NumberOf(const TagState* tag) { return tag && tag->value.is_number() ? tag->value.get<double>() : 0; }

// One pass over every address at one speed.
kalvera::Result<void> ScanOnce(const std::string& link, const ScanPlan& plan, const ScanProgress& progress,
                               const volatile std::sig_atomic_t* interrupted, std::vector<FoundInstrument>* found) {
  Settings settings;
  settings.transport = link;
  settings.timeout_ms = plan.timeout_ms;
  settings.read_retry = plan.read_retry;
  settings.lost_after = 1;
  for (uint8_t a : plan.addresses) {
    // Slot and address are the same number here, so the tag "PV5:0" belongs to address 5.
    settings.devices.push_back({a, a});
    // The SVR read rides on the PV read: one request per address.
    settings.tags.push_back("PV" + std::to_string(a) + ":0");
    settings.tags.push_back("SVR" + std::to_string(a) + ":0");
  }
  ChannelSession channel;
  if (kalvera::Result<void> opened = channel.Open(settings); !opened) return opened;
  const int of = static_cast<int>(plan.addresses.size());
  // The worst case is every address silent on every try. With 10 addresses, one retry and a
  // time-out of 200 ms that is 10 * 2 * (200 + 2000) + 3000 = 47000 ms.
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::milliseconds(of * (plan.read_retry + 1) * (plan.timeout_ms + kDrainBoundMs) + kSlackMs);
  Snapshot snapshot;
  // An interrupt leaves the loop without an error, and the instruments in the last snapshot are
  // still collected below; before the first read that snapshot is empty.
  while (!*interrupted) {
    kalvera::Result<Snapshot> read = channel.Read();
    if (!read) return read.Failure();
    snapshot = std::move(*read);
    int asked = 0, answered = 0;
    for (const DeviceState& d : snapshot.devices) {
      asked += d.requests > 0 ? 1 : 0;
      answered += d.good > 0 ? 1 : 0;
    }
    // Once a scan is complete the progress shows all addresses as asked, whatever the request
    // counters say.
    progress(link, snapshot.scans > 0 ? of : asked, of, answered, snapshot.scans > 0);
    // Tested before the deadline, so a scan that finishes at the last moment is not reported as
    // late.
    if (snapshot.scans > 0) break;
    if (std::chrono::steady_clock::now() >= deadline)
      return kalvera::Unexpected("the scan of " + link + " did not finish within its time");
    std::this_thread::sleep_for(std::chrono::milliseconds(kLookMs));
  }
  for (const DeviceState& d : snapshot.devices) {
    // One good answer is enough to be listed; silent addresses are left out.
    if (d.good == 0) continue;
    const std::string n = std::to_string(d.slot);
    found->push_back(
        {d.address, link, NumberOf(Tag(snapshot, "PV" + n + ":0")), NumberOf(Tag(snapshot, "SVR" + n + ":0"))});
  }
  // Closed before the next pass opens the same line at another speed.
  channel.Close();
  return {};
}

}  // namespace

kalvera::Result<void> ScanBus(const ScanPlan& plan, const ScanProgress& progress,
                              const volatile std::sig_atomic_t* interrupted, std::vector<FoundInstrument>* found) {
  std::vector<int> bauds = plan.bauds;
  // A link without a speed gets a single pass; going through the list would only repeat the same
  // scan.
  if (bauds.empty() || !IsSerial(plan.transport)) bauds = {0};  // the link's own speed
  for (int baud : bauds) {
    if (*interrupted) break;
    // The first failure ends the remaining speeds, but what earlier passes found stays in `found`.
    if (kalvera::Result<void> scanned = ScanOnce(AtBaud(plan.transport, baud), plan, progress, interrupted, found);
        !scanned)
      return scanned;
  }
  return {};
}

kalvera::Result<std::vector<int>> ParseBaudList(const std::string& text) {
  std::vector<int> bauds;
  size_t start = 0;
  // The `<=` lets the empty piece after a trailing comma, or an empty text, reach ParseDecimal too
  // instead of being skipped. For "9600,19200" the pieces start at 0 and 5, and then 11 ends the
  // loop.
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    long baud = 0;
    if (!transport::ParseDecimal(text.substr(start, comma - start), 50, 4000000, &baud))
      return Unexpected("--baud '" + text +
                        "': expected speeds from 50 to 4000000 separated by commas, e.g. 9600,19200");
    bauds.push_back(static_cast<int>(baud));
    start = comma + 1;
  }
  return bauds;
}

Settings SettingsFor(const std::vector<FoundInstrument>& found) {
  std::map<std::string, int> per_link;
  for (const FoundInstrument& f : found) ++per_link[f.transport];
  Settings settings;
  int most = 0;
  for (const FoundInstrument& f : found) {  // in the order scanned
    // Only a higher count replaces the choice, so on a tie the link scanned first wins: two
    // answers at 9600 and then two at 19200 give 9600.
    if (per_link[f.transport] <= most) continue;
    most = per_link[f.transport];
    settings.transport = f.transport;
  }
  for (const FoundInstrument& f : found) {
    // Instruments found on other links are dropped, since the settings hold one transport. If
    // nothing was found, the device list stays empty.
    if (f.transport == settings.transport) settings.devices.push_back({f.address, f.address});
  }
  return settings;
}

std::string ConfigurationText(const Settings& settings) {
  // The ordered type keeps keys as inserted, so "transport" comes before "devices" and "slot"
  // before "address"; plain json would sort them.
  nlohmann::ordered_json devices = nlohmann::ordered_json::array();
  for (const DeviceSetting& d : settings.devices) devices.push_back({{"slot", d.slot}, {"address", d.address}});
  const nlohmann::ordered_json doc = {{"transport", settings.transport}, {"devices", devices}};
  return JsonText(doc, 2) + "\n";
}

}  // namespace bench

#include "TagCheck.h"

#include "ChannelSession.h"
#include "OwnSimulator.h"

namespace gateway {

kalvera::Result<std::vector<std::string>> CheckTagsWithDriver(const std::string& file,
                                                              const std::vector<const LineConfig*>& lines) {
  std::vector<std::string> rejected;
  for (const LineConfig* line : lines) {
    bench::OwnSimulator own;
    std::string error;
    if (!bench::StartOwnSimulator(line->settings.devices, false, &own, &error)) return kalvera::Unexpected(error);
    bench::Settings trial = line->settings;
    trial.transport = own.transport;
    trial.trace_dir.clear();
    bench::ChannelSession session;
    bench::Snapshot snapshot;
    // The kernel validates every tag with the driver while IniDriver starts the channel.
    if (!session.Open(trial, &error) || !session.Read(&snapshot, &error)) {
      return kalvera::Unexpected("line " + line->name + ": the driver cannot be started to check the tags: " + error);
    }
    session.Close();
    for (size_t i = 0; i < snapshot.tags.size() && i < line->tags.size(); ++i) {
      if (snapshot.tags[i].accepted) continue;
      rejected.push_back(file + ": " + line->where + ".tags[" + std::to_string(i) + "]: " + snapshot.tags[i].address +
                         " is rejected by the driver (unknown register, unconfigured device slot or level out of "
                         "range)");
    }
  }
  return rejected;
}

}  // namespace gateway

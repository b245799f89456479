/*
 * Starts each line's devices and tags on a simulator, takes one snapshot and turns every tag it
 * shows as not accepted into a message. Lines are tried one after another, each with a simulator
 * and a session of its own. The first that cannot be started or read ends the check with a failure
 * in place of the list.
 */
#include "TagCheck.h"

#include "ChannelSession.h"
#include "OwnSimulator.h"

namespace gateway {

kalvera::Result<std::vector<std::string>> CheckTagsWithDriver(const std::string& file,
                                                              const std::vector<const LineConfig*>& lines) {
  std::vector<std::string> rejected;
  for (const LineConfig* line : lines) {
    // Declared before the session and so destroyed after it: the simulator outlasts the session
    // that uses its transport.
    bench::OwnSimulator own;
    if (const kalvera::Result<void> started = bench::StartOwnSimulator(line->settings.devices, false, &own); !started)
      return started.Failure();
    // A copy, so that the line's own transport and trace directory stay as configured.
    bench::Settings trial = line->settings;
    trial.transport = own.transport;
    trial.trace_dir.clear();
    bench::ChannelSession session;
    // The kernel validates every tag with the driver while IniDriver starts the channel.
    const kalvera::Result<void> opened = session.Open(trial);
    // A failed open is carried on as a failed read, so the one test below covers both.
    const kalvera::Result<bench::Snapshot> read =
        opened ? session.Read() : kalvera::Result<bench::Snapshot>(opened.Failure());
    if (!read) {
      return kalvera::Unexpected("line " + line->name +
                                 ": the driver cannot be started to check the tags: " + read.Error());
    }
    const bench::Snapshot& snapshot = *read;
    session.Close();
    // Tags are paired by position, which makes i the index in the message; the shorter list ends
    // the loop.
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

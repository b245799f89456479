#include "HealthCommand.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "CommandLine.h"
#include "HealthMonitor.h"
#include "HealthReport.h"
#include "TraceTail.h"

namespace bench::health {

namespace {

using Clock = std::chrono::steady_clock;

// How often the run looks at the channel, in milliseconds: often enough to see each silence of
// a device and the rounds' ends within a few percent of a round.
constexpr int kSampleMs = 20;
// The round time is drawn as one point per stretch of the run: at least this long, and no more
// than kMaxPoints of them over the whole run.
constexpr double kMinStretchS = 0.5;
constexpr double kMaxPoints = 400;
// The trace's last lines in the page, read from at most this much of its end.
constexpr size_t kTraceLines = 40;
constexpr size_t kTraceTailBytes = 64 * 1024;

}  // namespace

int RunHealth(const ChannelSession& channel, const Settings& settings, const HealthOptions& options,
              const volatile std::sig_atomic_t* interrupted) {
  std::fprintf(stderr, "kalvera-bench: line health of %s: polling for %g s (Ctrl-C ends it early)\n",
               options.transport.c_str(), options.duration_s);
  HealthMonitor monitor(std::max(kMinStretchS, options.duration_s / kMaxPoints));
  const WallTime started = std::chrono::system_clock::now();
  const auto start = Clock::now();
  Snapshot snapshot;
  for (;;) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    kalvera::Result<Snapshot> read = channel.Read();
    if (!read) return Fail(kRunFailed, read.Error());
    snapshot = std::move(*read);
    monitor.Add(snapshot, elapsed);
    if (*interrupted || elapsed >= options.duration_s) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kSampleMs));
  }
  HealthReport report = MakeReport(options.transport, options.simulated, started, settings, monitor.Result());
  if (!settings.trace_dir.empty() && !snapshot.log_file.empty()) {
    report.trace_file = settings.trace_dir + "/" + snapshot.log_file;
    report.trace_tail = TraceTail(report.trace_file, kTraceLines, kTraceTailBytes);
    report.trace_kept = options.trace_kept;
  }
  if (const kalvera::Result<void> written = WriteStandardOutput(HealthText(report)); !written)
    return Fail(kRunFailed, written.Error());
  if (options.page) {
    if (const kalvera::Result<void> written = options.page->Write(HealthPage(report)); !written)
      return Fail(kRunFailed, written.Error());
  }
  return kDone;
}

TemporaryTrace::~TemporaryTrace() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::u8path(path_), ignored);
}

kalvera::Result<void> TemporaryTrace::Make() {
  std::error_code failed;
  const std::filesystem::path base = std::filesystem::temp_directory_path(failed);
  if (failed) return Unexpected("no temporary directory for the trace: " + failed.message());
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path dir = base / fmt::format("kalvera-health-{:08x}", random());
    if (std::filesystem::create_directory(dir, failed)) {
      path_ = dir.u8string();
      return {};
    }
    if (failed) break;
  }
  return Unexpected("cannot make a temporary directory for the trace in " + base.u8string() +
                    (failed ? ": " + failed.message() : std::string()));
}

}  // namespace bench::health

/*
 * Polls a channel and hands each snapshot to one view, chosen once at the start: series rows, a
 * table redrawn in place, or plain lines. The loop owns the timing and the exit status, while the
 * view sets its refresh interval and the look of the output. Finish runs after the loop whether it
 * ended by interrupt, duration or a failed read, so the table view can leave its screen.
 */
#include "Watch.h"

#include <chrono>
#include <memory>
#include <thread>

#include "CommandLine.h"
#include "Console.h"
#include "Series.h"
#include "Table.h"

namespace bench {

namespace {

// Refresh of the live table and of the plain lines, in milliseconds; the loop looks at the
// channel, for Ctrl-C and for the end of the run every kTickMs.
constexpr int kTableRefreshMs = 500;
constexpr int kLineRefreshMs = 1000;
constexpr int kTickMs = 50;

using Clock = std::chrono::steady_clock;

// What one view does with a snapshot; `elapsed_s` is the time since the watch began.
class View {
 public:
  virtual ~View() = default;
  virtual void Show(const Snapshot& snapshot, double elapsed_s) = 0;
  virtual int RefreshMs() const { return kTickMs; }
  virtual void Finish() {}
};

class SeriesView : public View {
 public:
  SeriesView(const std::string& format, FILE* out) : csv_(format == "csv"), out_(out) {}
  // A row for each round that completed since the last one shown.
  void Show(const Snapshot& snapshot, double) override {
    // Ticks and rounds are not in step: a repeated count is skipped, and when the count goes from
    // 4 to 7 between two ticks one row is written, for 7. Zero means that no round has completed
    // yet.
    if (snapshot.scans == 0 || snapshot.scans == last_round_) return;
    last_round_ = snapshot.scans;
    const WallTime now = std::chrono::system_clock::now();
    std::string text = csv_ && !header_written_ ? SeriesCsvHeader(snapshot) : std::string();
    header_written_ = true;
    text += csv_ ? SeriesCsvRow(snapshot, now) : SeriesJsonLine(snapshot, now);
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
  }

 private:
  bool csv_;
  FILE* out_;
  bool header_written_ = false;
  uint64_t last_round_ = 0;
};

class TableView : public View {
 public:
  explicit TableView(std::string transport) : transport_(std::move(transport)) {}
  bool Begin() { return screen_.Begin(); }
  void Show(const Snapshot& snapshot, double elapsed_s) override {
    // The size is asked for again at each draw, so that the table follows a resized window.
    const TerminalSize size = QueryTerminalSize();
    screen_.Draw(TableLines(snapshot, transport_, elapsed_s, size.rows, size.columns), size);
  }
  int RefreshMs() const override { return kTableRefreshMs; }
  void Finish() override { screen_.End(); }

 private:
  std::string transport_;
  LiveScreen screen_;
};

class LinesView : public View {
 public:
  void Show(const Snapshot& snapshot, double elapsed_s) override {
    std::fputs(PlainReport(snapshot, elapsed_s).c_str(), stdout);
    std::fflush(stdout);
  }
  int RefreshMs() const override { return kLineRefreshMs; }
};

std::unique_ptr<View> ChooseView(const WatchOptions& options) {
  if (!options.format.empty()) return std::make_unique<SeriesView>(options.format, options.out);
  if (StdoutIsTerminal()) {
    auto table = std::make_unique<TableView>(options.transport);
    // If the screen cannot be set up, the table is dropped and plain lines take over.
    if (table->Begin()) return table;
  }
  return std::make_unique<LinesView>();
}

}  // namespace

int Watch(const Channel& channel, const WatchOptions& options, const volatile std::sig_atomic_t* interrupted) {
  const std::unique_ptr<View> view = ChooseView(options);
  const auto start = Clock::now();
  // Makes the first snapshot due at once.
  auto next = start;
  int status = kDone;
  while (!*interrupted) {
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - start).count();
    if (options.duration_s > 0 && elapsed >= options.duration_s) break;
    if (now >= next) {
      Snapshot snapshot;
      std::string error;
      if (!channel.Read(&snapshot, &error)) {
        // Leaves the loop instead of returning, so that Finish still runs.
        status = Fail(kRunFailed, error);
        break;
      }
      view->Show(snapshot, elapsed);
      // Counts from the due time, not from now, so delays do not add up; after a slow read the
      // overdue refreshes follow on successive ticks.
      next += std::chrono::milliseconds(view->RefreshMs());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
  }
  view->Finish();
  return status;
}

}  // namespace bench

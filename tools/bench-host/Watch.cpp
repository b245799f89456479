/*
 * Reads snapshots of a channel in a loop and hands them to one view, chosen once at the start: a
 * time series, a live table or plain lines. The loop keeps the time, and the view's RefreshMs sets
 * how far apart the snapshots are. A failed read or a failed output breaks out of the loop with a
 * failure status, and leaving the loop leads to Finish, where the table view ends its screen.
 */
#include "Watch.h"

#include <chrono>
#include <memory>
#include <thread>

#include "CommandLine.h"
#include "Console.h"
#include "OutputFile.h"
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

// What one view does with a snapshot; `elapsed_s` is the time since the watch began. Fails with
// one line when its output cannot be written.
class View {
 public:
  virtual ~View() = default;
  virtual kalvera::Result<void> Show(const Snapshot& snapshot, double elapsed_s) = 0;
  // The series view keeps this default, so it looks for a completed round at every tick.
  virtual int RefreshMs() const { return kTickMs; }
  virtual void Finish() {}
};

class SeriesView : public View {
 public:
  SeriesView(const std::string& format, OutputFile* out, bool simulated)
      : csv_(format == "csv"), simulated_(simulated), out_(out) {}
  // A row for each round that completed since the last one shown.
  kalvera::Result<void> Show(const Snapshot& snapshot, double) override {
    // Before the first completed round there is nothing to record, and a round already shown gives
    // no second row.
    if (snapshot.scans == 0 || snapshot.scans == last_round_) return {};
    last_round_ = snapshot.scans;
    const WallTime now = std::chrono::system_clock::now();
    // The CSV header is built from a snapshot, so it waits for the first row and goes out in the
    // same write; JSON lines get none.
    std::string text = csv_ && !header_written_ ? SeriesCsvHeader(snapshot) : std::string();
    header_written_ = true;
    text += csv_ ? SeriesCsvRow(snapshot, now) : SeriesJsonLine(snapshot, now, simulated_);
    return out_->Write(text);
  }

 private:
  bool csv_;
  bool simulated_;
  // Not owned: it must outlive the view, and it must be set whenever a format is given, since Show
  // uses it without a null test.
  OutputFile* out_;
  bool header_written_ = false;
  uint64_t last_round_ = 0;
};

class TableView : public View {
 public:
  TableView(std::string transport, bool simulated) : transport_(std::move(transport)), simulated_(simulated) {}
  bool Begin() { return screen_.Begin(); }
  kalvera::Result<void> Show(const Snapshot& snapshot, double elapsed_s) override {
    // Asked again for each drawing, so the table follows a resized terminal.
    const TerminalSize size = QueryTerminalSize();
    screen_.Draw(TableLines(snapshot, transport_, simulated_, elapsed_s, size.rows, size.columns), size);
    return {};
  }
  int RefreshMs() const override { return kTableRefreshMs; }
  void Finish() override { screen_.End(); }

 private:
  std::string transport_;
  bool simulated_;
  LiveScreen screen_;
};

class LinesView : public View {
 public:
  kalvera::Result<void> Show(const Snapshot& snapshot, double elapsed_s) override {
    return WriteStandardOutput(PlainReport(snapshot, elapsed_s));
  }
  int RefreshMs() const override { return kLineRefreshMs; }
};

std::unique_ptr<View> ChooseView(const WatchOptions& options) {
  if (!options.format.empty()) return std::make_unique<SeriesView>(options.format, options.out, options.simulated);
  if (StdoutIsTerminal()) {
    auto table = std::make_unique<TableView>(options.transport, options.simulated);
    // When the screen cannot be started, the table is dropped and plain lines take over.
    if (table->Begin()) return table;
  }
  return std::make_unique<LinesView>();
}

}  // namespace

int Watch(const ChannelSession& channel, const WatchOptions& options, const volatile std::sig_atomic_t* interrupted) {
  const std::unique_ptr<View> view = ChooseView(options);
  const auto start = Clock::now();
  // Due at once, so the first snapshot is shown without waiting a refresh period.
  auto next = start;
  int status = kDone;
  while (!*interrupted) {
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - start).count();
    if (options.duration_s > 0 && elapsed >= options.duration_s) break;
    if (now >= next) {
      const kalvera::Result<Snapshot> snapshot = channel.Read();
      if (!snapshot) {
        status = Fail(kRunFailed, snapshot.Error());
        break;
      }
      if (const kalvera::Result<void> shown = view->Show(*snapshot, elapsed); !shown) {
        status = Fail(kRunFailed, shown.Error());
        break;
      }
      // Counted from the planned time, not from now, so delays do not add up: a table drawn at 520
      // ms instead of 500 is next due at 1000.
      next += std::chrono::milliseconds(view->RefreshMs());
    }
    // Also bounds how long an interrupt or the end of the run can go unnoticed between passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
  }
  view->Finish();
  return status;
}

}  // namespace bench

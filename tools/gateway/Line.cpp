/*
 * Keeps one channel alive on a thread of its own. Run starts it through StartChannel, Watch looks
 * at it until something ends it, and Run then closes it and starts again, or leaves for good when
 * the line is to stop or its trace cannot be written. The thread publishes view_, session_,
 * latest_ and rounds_ under mutex_, from which callers take copies or shared pointers; the
 * recorder has a mutex of its own. Stop raises stopping_ and wakes the thread from whichever wait
 * it is in.
 */
#include "Line.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace gateway {

namespace {

// How often a line's thread looks at its running channel.
constexpr int kWatchMs = 500;

// "1 device", "3 devices"; "1 good reply", "2 good replies".
std::string Counted(uint64_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}
std::string Counted(uint64_t n, const std::string& one) { return Counted(n, one, one + "s"); }

std::string Seconds(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", ms / 1000);
  return text;
}

}  // namespace

Line::Line(LineConfig config, Log* log) : config_(std::move(config)), log_(log) {}

// Destroying a thread that is still joinable would end the whole process.
Line::~Line() { Stop(); }

void Line::Start() {
  // Set before the thread exists; the first status line measures its time from here.
  status_since_ = std::chrono::steady_clock::now();
  thread_ = std::thread(&Line::Run, this);
}

void Line::Stop() {
  {
    // The flag changes under the mutex so that WaitFor cannot test it, miss the notification and
    // then sleep its full time.
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // The test lets Stop be called again, or without a Start.
  if (thread_.joinable()) thread_.join();
}

LineView Line::View() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return view_;
}

bool Line::Attempted() const {
  std::lock_guard<std::mutex> guard(mutex_);
  // No step sets kStarting again, so once true this stays true; a line stopped before its first
  // attempt counts as well.
  return view_.state != LineView::State::kStarting;
}

std::shared_ptr<const bench::ChannelSession> Line::Session() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return session_;
}

bool Line::WaitFor(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // wait_for answers with the predicate's value: true when stopping, so the negation means the
  // time passed undisturbed. With stopping_ already set it returns at once, and a spurious wake-up
  // goes back to waiting.
  return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

void Line::Run() {
  int backoff_ms = kFirstRetryMs;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (stopping_) break;
      // Counted before the attempt, so failed starts count too; StartChannel carries the number
      // into its new view.
      ++view_.starts;
    }
    const kalvera::Result<std::shared_ptr<bench::ChannelSession>> started = StartChannel();
    if (started) {
      const std::shared_ptr<bench::ChannelSession>& session = *started;
      backoff_ms = kFirstRetryMs;
      Watch(*session);
      {
        // The session is withdrawn before it is closed, so that Session() gives null from here on;
        // callers that already hold it keep the object alive.
        std::lock_guard<std::mutex> guard(mutex_);
        session_.reset();
        latest_.reset();
        view_.up = false;
        view_.channel = 0;
      }
      const uint8_t stop = session->Close();
      log_->Info("line " + config_.name + ": stopped (FreeDriver answered " + std::to_string(stop) + ")");
      // Tested before another start, because StartChannel replaces view_ and the failure would be
      // lost with it.
      if (!View().output_failure.empty()) break;
      // Unless the line is to stop, the kernel stopped polling by itself: start again soon.
      if (!WaitFor(kFirstRetryMs)) break;
      continue;
    }
    {
      std::lock_guard<std::mutex> guard(mutex_);
      view_.state = LineView::State::kRetrying;
      view_.up = false;
      view_.reason = started.Error();
    }
    log_->Warning("line " + config_.name + ": cannot start: " + started.Error() + "; next attempt in " +
                  std::to_string(backoff_ms / 1000) + " s");
    if (!WaitFor(backoff_ms)) break;
    // Successive failures wait 1, 2, 4, 8, 16, 32 and then 60 s, as 64 is cut to the limit. A
    // start that succeeds sets the wait back to 1 s.
    backoff_ms = std::min(backoff_ms * 2, kLastRetryMs);
  }
  std::lock_guard<std::mutex> guard(mutex_);
  view_.state = LineView::State::kStopped;
  view_.up = false;
}

kalvera::Result<std::shared_ptr<bench::ChannelSession>> Line::StartChannel() {
  const bench::Settings& s = config_.settings;
  if (!s.trace_dir.empty()) {
    std::error_code failed;
    // A directory that already exists is no error here, and the error code form reports a failure
    // without throwing.
    std::filesystem::create_directories(std::filesystem::u8path(s.trace_dir), failed);
    if (failed) {
      return kalvera::Unexpected(config_.where + ".traceDir: " + s.trace_dir +
                                 ": cannot be created: " + failed.message());
    }
  }
  auto started = std::make_shared<bench::ChannelSession>();
  // The session's end stops the driver it started.
  if (const kalvera::Result<void> opened = started->Open(s); !opened) return opened.Failure();
  // A failed first read does not fail the start: an empty snapshot stands in for the log line and
  // the channel id, and Watch judges the session at its next look.
  const kalvera::Result<bench::Snapshot> read = started->Read();
  const bench::Snapshot first = read ? *read : bench::Snapshot();
  {
    std::lock_guard<std::mutex> guard(mutex_);
    session_ = started;
    // A fresh view drops the previous channel's counters and reason; only the number of starts
    // goes on.
    LineView polling;
    polling.state = LineView::State::kPolling;
    polling.starts = view_.starts;
    polling.channel = static_cast<uint64_t>(first.channel);
    view_ = polling;
    // Forgetting what was said lets the new channel's first up or down be logged even if it equals
    // the last one.
    said_ = Said::kNothing;
  }
  log_->Info("line " + config_.name + ": started on " + s.transport + " (channel " + std::to_string(first.channel) +
             ", " + Counted(s.devices.size(), "device") + ", " + Counted(s.tags.size(), "tag") + ")");
  return started;
}

void Line::Watch(const bench::ChannelSession& session) {
  // Waits before each look, the first included, and ends at once when the line is to stop.
  while (WaitFor(kWatchMs)) {
    const kalvera::Result<bench::Snapshot> read = session.ReadState();
    if (!read) {
      log_->Warning("line " + config_.name + ": " + read.Error() + "; starting again");
      return;
    }
    const bench::Snapshot& snapshot = *read;
    if (!snapshot.trace_error.empty()) {
      std::lock_guard<std::mutex> guard(mutex_);
      // Left in view_ for Run, which reads it after this return and ends the thread instead of
      // retrying.
      view_.output_failure = config_.where + ".traceDir: " + config_.settings.trace_dir + ": " + snapshot.trace_error;
      return;
    }
    // Shown and recorded before `running` is tested, so the last snapshot of a channel that
    // stopped by itself still counts.
    Observe(snapshot);
    Record(snapshot);
    if (!snapshot.running) {
      log_->Warning("line " + config_.name + ": the kernel stopped polling; starting again");
      return;
    }
  }
}

// Logs the changes a snapshot shows: the line up, or down once a whole round has passed
// without an answer (or the line itself failed).
void Line::Observe(const bench::Snapshot& s) {
  // With no link, no error and 0 rounds there is no verdict yet, and nothing is logged; after 1
  // round without a link the line is down.
  const bool judged = s.scans > 0 || !s.line_error.empty();
  const Said now = s.comm_link ? Said::kUp : judged ? Said::kDown : Said::kNothing;
  LineView seen;
  // A new object each time, never changed once published, so Figures can hand out the pointer
  // without copying the snapshot under the lock.
  auto observed = std::make_shared<Observation>();
  observed->snapshot = s;
  observed->taken = std::chrono::steady_clock::now();
  observed->wall = std::chrono::system_clock::now();
  {
    std::lock_guard<std::mutex> guard(mutex_);
    latest_ = std::move(observed);
    rounds_.Take(s);
    view_.up = s.comm_link;
    view_.reason = s.comm_link || !judged ? std::string() : !s.line_error.empty() ? s.line_error : "no device answers";
    view_.devices = static_cast<int>(s.devices.size());
    view_.devices_up = 0;
    view_.scans = s.scans;
    view_.requests = 0;
    view_.good = 0;
    for (const bench::DeviceState& d : s.devices) {
      view_.devices_up += d.link ? 1 : 0;
      view_.requests += d.requests;
      view_.good += d.good;
    }
    // The copy lets the log be written after the mutex is released, so that a slow log does not
    // hold up callers of View.
    seen = view_;
    if (now == Said::kNothing || now == said_) return;
    said_ = now;
  }
  if (now == Said::kUp)
    log_->Info("line " + config_.name + ": up (" + std::to_string(seen.devices_up) + " of " +
               std::to_string(seen.devices) + " devices answer)");
  else log_->Warning("line " + config_.name + ": down: " + seen.reason);
}

// Each call closes one period and opens the next, so two callers would share the rounds between
// them. With 120 rounds at the last call, 150 now means 30 in this period, while 8 now means a new
// channel and counts as 8.
std::string Line::TakeStatus() const {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> guard(mutex_);
  const double elapsed_ms = std::chrono::duration<double, std::milli>(now - status_since_).count();
  // A channel started anew counts its rounds from 0.
  const uint64_t rounds = view_.scans >= status_scans_ ? view_.scans - status_scans_ : view_.scans;
  // Moved on before the state is looked at, so the period also ends for a line that is not
  // polling.
  status_scans_ = view_.scans;
  status_since_ = now;
  std::string text = "line " + config_.name + ": ";
  switch (view_.state) {
    case LineView::State::kStarting:
      return text + "starting";
    case LineView::State::kRetrying:
      return text + "down, not started: " + view_.reason;
    case LineView::State::kStopped:
      return text + "stopped";
    case LineView::State::kPolling:
      break;
  }
  text += (view_.up ? "up, " : "down (" + (view_.reason.empty() ? "no answer yet" : view_.reason) + "), ") +
          std::to_string(view_.devices_up) + " of " + std::to_string(view_.devices) + " devices answer, " +
          Counted(rounds, "round") + " in " + Seconds(elapsed_ms);
  // Avoids dividing by 0; 50 rounds in 5000 ms give "100.0 ms a round".
  if (rounds > 0) {
    char mean[48];
    std::snprintf(mean, sizeof mean, " (%.1f ms a round)", elapsed_ms / static_cast<double>(rounds));
    text += mean;
  }
  text += ", " + Counted(view_.scans, "round") + ", " + Counted(view_.requests, "request") + ", " +
          Counted(view_.good, "good reply", "good replies") + " since the start";
  // Taken while mutex_ is held. No method here locks mutex_ while holding recorder_mutex_, and it
  // must stay so, or two threads could wait on each other.
  std::lock_guard<std::mutex> recording(recorder_mutex_);
  const std::optional<RecorderState> recorder =
      recorder_ ? std::optional<RecorderState>(recorder_->State()) : std::nullopt;
  if (recorder && !recorder->failure.empty())
    text += "; the recorder cannot write (" + Counted(recorder->lost, "row") + " not recorded)";
  return text;
}

// The two locks are taken one after the other, so the recorder's state may be slightly newer than
// the view.
LineFigures Line::Figures() const {
  LineFigures figures;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    figures.view = view_;
    figures.latest = latest_;
    figures.rounds = rounds_.Histogram();
  }
  std::lock_guard<std::mutex> guard(recorder_mutex_);
  if (recorder_) figures.recorder = recorder_->State();
  return figures;
}

void Line::UseRecorder(const std::optional<RecorderConfig>& recorder) {
  std::lock_guard<std::mutex> guard(recorder_mutex_);
  if (!recorder) {
    recorder_.reset();
    return;
  }
  if (recorder_ && SameRecorder(recorder_->Config(), *recorder)) return;
  recorder_ = std::make_shared<Recorder>(*recorder, config_.name, config_.tags, log_);
}

void Line::Record(const bench::Snapshot& snapshot) {
  std::shared_ptr<Recorder> recorder;
  {
    std::lock_guard<std::mutex> guard(recorder_mutex_);
    // The copied pointer lets the recorder work without the lock and keeps it alive if UseRecorder
    // replaces it meanwhile.
    recorder = recorder_;
  }
  if (recorder) recorder->Observe(snapshot, std::chrono::system_clock::now());
}

}  // namespace gateway

/*
 * Compares the running lines with a new configuration by name and source, then stops, keeps or
 * starts lines to match. The main thread alone changes lines_ and order_, under lines_lock_, so
 * its own reads go without the lock while Reach and SharedLines take it. Lines are held by
 * shared_ptr, so one taken out of the map lives on for a thread that still holds it.
 */
#include "Gateway.h"

#include <set>

namespace gateway {

namespace {

void Add(std::string* text, const char* what, const std::vector<std::string>& names) {
  if (names.empty()) return;
  *text += (text->empty() ? "" : "; ") + std::string(what);
  for (size_t i = 0; i < names.size(); ++i) *text += (i == 0 ? " " : ", ") + names[i];
}

}  // namespace

ApplySummary Gateway::Apply(const GatewayConfig& config) {
  // Stays false when either module fails to load, so the next Apply tries again.
  if (!loaded_) {
    loaded_ = driver_.Load() && kernel_.Load();
  }
  ApplySummary summary;
  std::map<std::string, const LineConfig*> wanted;
  // These pointers lead into `config` and serve this call alone.
  for (const LineConfig& line : config.lines) wanted[line.name] = &line;

  std::set<std::string> restarting;
  std::vector<std::shared_ptr<Line>> stopping;
  {
    std::lock_guard<std::mutex> guard(lines_lock_);
    for (auto it = lines_.begin(); it != lines_.end();) {
      const auto next = wanted.find(it->first);
      if (next != wanted.end() && next->second->source == it->second->Config().source) {
        ++it;
        continue;
      }
      // Gone from the file means stopped; still there with another source means it starts again
      // below.
      if (next == wanted.end()) summary.stopped.push_back(it->first);
      else restarting.insert(it->first);
      // Taken out of the map under the lock but stopped after it is released, so that Reach and
      // SharedLines need not wait for Stop.
      stopping.push_back(std::move(it->second));
      it = lines_.erase(it);
    }
  }
  for (const std::shared_ptr<Line>& line : stopping) line->Stop();
  for (const LineConfig& line : config.lines) {
    if (const auto kept = lines_.find(line.name); kept != lines_.end()) {
      // The recorder is no part of a line's source, so a kept line is given the new settings here.
      kept->second->UseRecorder(config.recorder);
      summary.kept.push_back(line.name);
      continue;
    }
    (restarting.count(line.name) ? summary.restarted : summary.started).push_back(line.name);
    auto started = std::make_shared<Line>(line, log_);
    started->UseRecorder(config.recorder);
    started->Start();
    // Locked for the insertion alone, after Start has returned.
    std::lock_guard<std::mutex> guard(lines_lock_);
    lines_[line.name] = std::move(started);
  }
  config_ = config;
  std::lock_guard<std::mutex> guard(lines_lock_);
  // Replaced last. Until then SharedLines follows the old order and passes over names that have
  // left the map.
  order_.clear();
  for (const LineConfig& line : config.lines) order_.push_back(line.name);
  return summary;
}

void Gateway::StopAll() {
  std::map<std::string, std::shared_ptr<Line>> stopping;
  {
    std::lock_guard<std::mutex> guard(lines_lock_);
    stopping.swap(lines_);
    order_.clear();
  }
  for (auto& [name, line] : stopping) line->Stop();
}

std::vector<std::shared_ptr<const Line>> Gateway::SharedLines() const {
  std::lock_guard<std::mutex> guard(lines_lock_);
  std::vector<std::shared_ptr<const Line>> lines;
  for (const std::string& name : order_) {
    if (const auto it = lines_.find(name); it != lines_.end()) lines.push_back(it->second);
  }
  return lines;
}

LineReach Gateway::Reach(const std::string& name) const {
  LineReach reach;
  std::lock_guard<std::mutex> guard(lines_lock_);
  const auto it = lines_.find(name);
  if (it == lines_.end()) {
    reach.not_polling = "line " + name + " is not polling now";
    return reach;
  }
  const Line& line = *it->second;
  reach.session = line.Session();
  reach.tags = line.Config().settings.tags;
  reach.transport = line.Config().settings.transport;
  if (!reach.session) {
    // An empty session alone does not say why, so the reason comes from the line's view when it
    // has one.
    const std::string why = line.View().reason;
    reach.not_polling = "line " + name + " is not polling" + (why.empty() ? std::string() : " (" + why + ")");
  }
  return reach;
}

const Line* Gateway::Find(const std::string& name) const {
  const auto it = lines_.find(name);
  return it == lines_.end() ? nullptr : it->second.get();
}

std::vector<const Line*> Gateway::Lines() const {
  std::vector<const Line*> lines;
  for (const LineConfig& line : config_.lines) {
    if (const Line* found = Find(line.name)) lines.push_back(found);
  }
  return lines;
}

bool Gateway::AllAttempted() const {
  // With no lines the answer is true.
  for (const auto& [name, line] : lines_) {
    if (!line->Attempted()) return false;
  }
  return true;
}

std::string Gateway::OutputFailure() const {
  for (const Line* line : Lines()) {
    const LineView view = line->View();
    if (!view.output_failure.empty()) return "line " + line->Config().name + ": " + view.output_failure;
  }
  return std::string();
}

std::string Gateway::StatusText() const {
  size_t up = 0;
  std::string down;
  for (const Line* line : Lines()) {
    const LineView view = line->View();
    if (view.up) {
      ++up;
      continue;
    }
    down += (down.empty() ? "" : ", ") + line->Config().name;
    down += " (" + (view.reason.empty() ? std::string("no answer yet") : view.reason) + ")";
  }
  std::string text = std::to_string(up) + " of " + std::to_string(lines_.size()) + " lines up";
  if (!down.empty()) text += "; down: " + down;
  std::string unrecorded;
  for (const Line* line : Lines()) {
    // Listed apart from the lines that are down, since a line can be up while its recorder fails.
    const std::optional<RecorderState> recorder = line->Figures().recorder;
    if (recorder && !recorder->failure.empty()) unrecorded += (unrecorded.empty() ? "" : ", ") + line->Config().name;
  }
  return unrecorded.empty() ? text : text + "; not recorded: " + unrecorded;
}

std::string DescribeApply(const ApplySummary& summary) {
  std::string text;
  Add(&text, "kept", summary.kept);
  Add(&text, "restarted", summary.restarted);
  Add(&text, "started", summary.started);
  Add(&text, "stopped", summary.stopped);
  return text.empty() ? "no lines" : text;
}

std::vector<const LineConfig*> NewOrChangedLines(const Gateway& current, const GatewayConfig& next) {
  std::vector<const LineConfig*> lines;
  for (const LineConfig& line : next.lines) {
    const Line* running = current.Find(line.name);
    // The same test Apply uses to keep a line, so the two agree on what changed.
    if (!running || running->Config().source != line.source) lines.push_back(&line);
  }
  return lines;
}

}  // namespace gateway

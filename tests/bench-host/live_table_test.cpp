// The live table in a real terminal (tmux): every line redrawn whole after a state change,
// the table clipped to an 80x20 terminal with its heading and device rows kept, and redrawn to
// the new size when the terminal is resized. KALVERA_BENCH_COMMAND, when set, is the command
// that runs the bench host instead of the native one (the Windows build under Wine).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>

#include "run_program.h"

namespace {

// A tmux server of its own, with one window running `command`.
class Terminal {
 public:
  Terminal(int columns, int rows, const std::string& command)
      : tmux_("tmux -L kalvera-live-" + std::to_string(getpid()) + " ") {
    started_ = std::system((tmux_ + "new-session -d -s t -x " + std::to_string(columns) + " -y " +
                            std::to_string(rows) + " '" + command + "'")
                               .c_str()) == 0;
  }
  ~Terminal() { (void)std::system((tmux_ + "kill-server 2>/dev/null").c_str()); }
  bool Started() const { return started_; }

  std::vector<std::string> Screen() const {
    const Outcome o = Shell(tmux_ + "capture-pane -p -t t");
    std::vector<std::string> lines;
    std::istringstream text(o.out);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }
  void Resize(int columns, int rows) const {
    (void)std::system(
        (tmux_ + "resize-window -t t -x " + std::to_string(columns) + " -y " + std::to_string(rows)).c_str());
  }

 private:
  std::string tmux_;
  bool started_ = false;
};

// What one screen shows, after checking that every line is whole: the heading, tag rows that
// each end in their link and age, three device rows with all their counters. What does not
// check out is described in `problems`.
struct Seen {
  int tag_rows = 0;
  bool tags_left_out = false;
  std::string device2_link;
  std::string problems;
};

std::string Dump(const std::vector<std::string>& screen) {
  std::string text;
  for (const std::string& line : screen) text += "|" + line + "|\n";
  return text;
}

Seen Check(const std::vector<std::string>& screen, int columns, int rows) {
  static const std::regex heading("KALVERA bench host  link tcp:\\S+  channel link (up|down)");
  static const std::regex round("round \\d+  running \\d+\\.\\d s(  round limit \\d+ ms)?");
  static const std::regex tag("\\S+ +(-?[0-9.]+|true|false|-|rejected)  (up|down) +(\\d+ ms|-)");
  static const std::regex left_out("\\.\\.\\. \\d+ more tags \\(a taller terminal shows them\\)");
  const std::regex device(columns >= 80 ? "([123]) +[123] +(up|down)( +\\d+){9}( +(\\d+|-))?"
                                        : "([123]) +[123] +(up|down)( +\\d+)*");
  Seen seen;
  auto problem = [&](const std::string& what) { seen.problems += what + "\n"; };
  if (static_cast<int>(screen.size()) > rows) problem("more lines than the terminal's " + std::to_string(rows));
  for (const std::string& line : screen) {
    if (static_cast<int>(line.size()) > columns) problem("a line wider than " + std::to_string(columns) + ": " + line);
  }
  if (screen.size() < 8) {
    problem("not a table");
    return seen;
  }
  if (!std::regex_match(screen[0], heading)) problem("line 0 is not the heading");
  if (!std::regex_match(screen[1], round)) problem("line 1 is not the round");
  size_t i = 4;  // after the heading, a blank line and the tag header
  for (; i < screen.size() && !screen[i].empty(); ++i) {
    if (std::regex_match(screen[i], left_out)) seen.tags_left_out = true;
    else if (std::regex_match(screen[i], tag)) ++seen.tag_rows;
    else problem("line " + std::to_string(i) + " is not a whole tag row");
  }
  if (screen.size() != i + 5) problem("not a blank, the device header and three devices after the tags");
  for (size_t d = i + 2; d < screen.size(); ++d) {
    std::smatch m;
    if (!std::regex_match(screen[d], m, device)) problem("line " + std::to_string(d) + " is not a whole device row");
    else if (m[1] == "2") seen.device2_link = m[2];
  }
  return seen;
}

// The screen as the program drew it. The terminal may be caught halfway through taking in a
// drawing, so a screen that does not check out is looked at again a few times before it fails.
Seen Drawn(const Terminal& terminal, int columns, int rows) {
  std::vector<std::string> screen;
  Seen seen;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(40));
    screen = terminal.Screen();
    seen = Check(screen, columns, rows);
    if (seen.problems.empty()) return seen;
  }
  ADD_FAILURE() << seen.problems << Dump(screen);
  return seen;
}

// The screen once the program has drawn what `wanted` looks for, waiting up to `ms` after a start
// or a resize: a new size only shows with the next drawing.
template <class Wanted>
Seen Settled(const Terminal& terminal, int columns, int rows, int ms, Wanted wanted) {
  for (int waited = 0; waited < ms; waited += 100) {
    const Seen seen = Check(terminal.Screen(), columns, rows);
    if (seen.problems.empty() && wanted(seen)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return Drawn(terminal, columns, rows);
}

TEST(LiveTable, RedrawsWholeLinesClipsToTheTerminalAndFollowsItsSize) {
  if (std::system("command -v tmux >/dev/null") != 0) GTEST_SKIP() << "tmux is not installed (scripts/install-deps)";
  // Controller 2 answers for 1.5 s, then is silent for 1.5 s: its link goes down and up again.
  // Over loopback TCP, which the bench host reaches natively and under Wine alike.
  const std::string where = CaseFile(".where");
  const std::string pid = CaseFile(".pid");
  std::remove(where.c_str());
  ASSERT_EQ(std::system(("sh -c '" + std::string(KALVERA_SIM) + " --tcp 0 --devices 1,2,3 --fault 2=flap:1500:1500 >" +
                         where + " 2>/dev/null </dev/null & echo $! >" + pid + "'")
                            .c_str()),
            0);
  for (int i = 0; i < 100 && ReadFile(where).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string link = ReadFile(where);
  ASSERT_FALSE(link.empty());
  link.erase(link.find('\n'));

  // Every register kind of three devices: 22 tags, more than 20 rows hold.
  const char* other_bench = std::getenv("KALVERA_BENCH_COMMAND");
  Terminal terminal(80, 20,
                    std::string(other_bench ? other_bench : KALVERA_BENCH) + " --transport tcp:" + link +
                        " --device 1=1 --device 2=2 --device 3=3 --timeout 50 --read-retry 0 --duration 40");
  ASSERT_TRUE(terminal.Started());
  Settled(terminal, 80, 20, 15000, [](const Seen&) { return true; });  // under Wine the start takes a while
  bool down = false, up_again = false;
  for (int i = 0; i < 60 && !up_again; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const Seen seen = Drawn(terminal, 80, 20);
    if (i < 2) continue;  // the first rounds
    EXPECT_TRUE(seen.tags_left_out);
    EXPECT_EQ(seen.tag_rows, 20 - 4 - 1 - 5);  // heading, left-out line, device part
    if (seen.device2_link == "down") down = true;
    if (down && seen.device2_link == "up") up_again = true;
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_TRUE(down && up_again) << "device 2 did not go down and up again";

  terminal.Resize(100, 40);
  Seen tall = Settled(terminal, 100, 40, 5000, [](const Seen& seen) { return !seen.tags_left_out; });
  EXPECT_FALSE(tall.tags_left_out);
  EXPECT_EQ(tall.tag_rows, 22);

  terminal.Resize(70, 12);
  Seen small = Settled(terminal, 70, 12, 5000, [](const Seen& seen) { return seen.tag_rows == 12 - 4 - 1 - 5; });
  EXPECT_TRUE(small.tags_left_out);
  EXPECT_EQ(small.tag_rows, 12 - 4 - 1 - 5);

  (void)std::system(("kill $(cat " + pid + ")").c_str());
}

}  // namespace

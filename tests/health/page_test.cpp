// The HTML report as a file: outside texts escaped, nothing fetched, the trace's tail.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "HealthReport.h"
#include "HtmlText.h"
#include "TraceTail.h"
#include "health_fixture.h"

using namespace bench;
using namespace bench::health;
using health_test::Counts;
using health_test::Device;
using health_test::Times;

TEST(HtmlText, EscapesMarkupAndRepairsWhatIsNotText) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain 1.2 ms", "plain 1.2 ms"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a=\"b\" & c='d'", "a=&quot;b&quot; &amp; c=&#39;d&#39;"},
      {"\xff\xfe bytes", "\xEF\xBF\xBD\xEF\xBF\xBD bytes"},
      {"bell\a and nul\x01", "bell\xEF\xBF\xBD and nul\xEF\xBF\xBD"},
      {"tab\tand\nnewline", "tab\tand\nnewline"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlText(c.in), c.out) << c.in;
}

TEST(HealthPage, HostileTextsStayTextAndThePageFetchesNothing) {
  Settings settings;
  HealthRun run;
  run.seconds = 5;
  run.rounds = 40;
  run.round_ms = 125;
  run.round_times = {{1, 120, 8}, {2, 130, 8}};
  run.devices = {Device(1, {.good = 40}, Times({{3, 40}})),
                 Device(2, {.good = 35, .checksum = 5, .overlong = 5, .stray = 5}, Times({{3, 35}}))};
  run.line_error = "<img src=x onerror=alert(1)>";
  HealthReport report = MakeReport("tcp:<b>converter</b>:4001", false, {}, settings, run);
  report.trace_file = "logs/<evil>.log";
  report.trace_kept = true;
  report.trace_tail = {"   100 >> 81 81 52 00 00 00 53 00", "   120 -- </pre><script>alert(2)</script>"};
  const std::string page = HealthPage(report);

  for (const char* raw : {"<img", "<script", "<b>", "</pre><", "<evil>"})
    EXPECT_EQ(page.find(raw), std::string::npos) << raw;
  EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  EXPECT_NE(page.find("&lt;/pre&gt;&lt;script&gt;alert(2)&lt;/script&gt;"), std::string::npos);
  // Nothing that a browser would load: no tag with a source or link, no style from anywhere.
  EXPECT_FALSE(std::regex_search(page, std::regex(R"(<[^>]*\s(src|href)\s*=|@import|url\()", std::regex::icase)));
  // One histogram per device, the round chart, each finding marked with its device.
  EXPECT_NE(page.find("<svg class=\"histogram\" data-slot=\"1\""), std::string::npos);
  EXPECT_NE(page.find("<svg class=\"histogram\" data-slot=\"2\""), std::string::npos);
  EXPECT_NE(page.find("id=\"round-time\""), std::string::npos);
  EXPECT_NE(page.find("data-kind=\"stray\" data-slot=\"2\""), std::string::npos);
  EXPECT_NE(page.find("data-kind=\"line-failed\" data-slot=\"-1\""), std::string::npos);
}

TEST(TraceTail, TakesTheLastWholeLinesFromTheFilesEnd) {
  const std::string path = testing::TempDir() + "kalvera_health_trace_tail.log";
  {
    std::ofstream file(path, std::ios::binary);
    for (int i = 1; i <= 100; ++i) file << "line " << i << (i % 2 ? "\r\n" : "\n");
  }
  const std::vector<std::string> last = TraceTail(path, 3, 1 << 20);
  EXPECT_EQ(last, (std::vector<std::string>{"line 98", "line 99", "line 100"}));
  // From the last 20 bytes only, "8\nline 99\r\nline 100\n": the line cut at the start is left out.
  EXPECT_EQ(TraceTail(path, 10, 20), (std::vector<std::string>{"line 99", "line 100"}));
  EXPECT_TRUE(TraceTail(path + ".missing", 3, 1024).empty());
}

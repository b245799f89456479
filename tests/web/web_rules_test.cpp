// The web view's rules without a server: where it listens, which names it answers to, who may
// write, the trend it keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ListenAddress.h"
#include "ServerNames.h"
#include "TrendHistory.h"
#include "WriteAccess.h"

namespace bench {
namespace {

TEST(ListenAddress, ReadsHostAndPortOrRefusesWithAReason) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"8080", true, "127.0.0.1", 8080},
      {"0", true, "127.0.0.1", 0},
      {"0.0.0.0:80", true, "0.0.0.0", 80},
      {"[::1]:8080", true, "::1", 8080},
      {"localhost:1", true, "localhost", 1},
      {"65536", false, "", 0},
      {"", false, "", 0},
      {"host:", false, "", 0},
      {":80", false, "", 0},
      {"80a", false, "", 0},
      {"[::1]8080", false, "", 0},
      {"123456", false, "", 0},
  };
  for (const Case& c : cases) {
    const kalvera::Result<ListenAddress> a = ParseListenAddress(c.text);
    EXPECT_EQ(a.Ok(), c.ok) << c.text;
    // The address is looked at only when the parse succeeded, since a refused text has none. Where
    // the outcome itself is wrong, the check above has already reported it and the loop goes on to
    // the next case.
    if (c.ok && a) {
      EXPECT_EQ(a->host, c.host) << c.text;
      EXPECT_EQ(a->port, c.port) << c.text;
    } else if (!c.ok && !a) {
      EXPECT_NE(a.Error().find(c.text), std::string::npos) << "the reason names the text: " << a.Error();
    }
  }
}

TEST(ListenAddress, LoopbackIsThisMachineOnly) {
  for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "localhost"}) EXPECT_TRUE(IsLoopbackHost(host)) << host;
  for (const char* host :
       {"0.0.0.0", "::", "192.168.1.20", "128.0.0.1", "localhost.example", "", "::ffff:127.0.0.1x"}) {
    EXPECT_FALSE(IsLoopbackHost(host)) << host;
  }
}

TEST(ServerNames, AnswersOnlyToItsOwnNames) {
  struct Case {
    const char* listen;
    std::vector<std::string> names;  // --serve-name
    const char* host;                // the request's Host header
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", {}, "127.0.0.1:8080", true},
      {"127.0.0.1", {}, "127.0.0.1", true},
      {"127.0.0.1", {}, "localhost:9999", true},  // a tunnel forwards another port
      {"127.0.0.1", {}, "LocalHost:8080", true},
      {"127.0.0.1", {}, "[::1]:8080", true},
      {"127.0.0.1", {}, "127.0.0.2:8080", true},
      {"127.0.0.1", {}, "attacker.example:8080", false},
      {"127.0.0.1", {}, "127.0.0.1.attacker.example:8080", false},
      {"127.0.0.1", {}, "localhost.attacker.example", false},
      {"127.0.0.1", {}, "192.168.1.20:8080", false},
      {"127.0.0.1", {}, "", false},
      {"127.0.0.1", {}, "127.0.0.1:80x", false},
      {"127.0.0.1", {}, "127.0.0.1:", false},
      {"127.0.0.1", {}, "::1", false},
      {"127.0.0.1", {}, "[::1", false},
      {"127.0.0.1", {}, "[::1]x", false},
      {"127.0.0.1", {}, "[localhost]:8080", false},
      {"127.0.0.1", {}, "local host", false},
      {"127.0.0.1", {}, "localhost\xff", false},
      {"::1", {}, "[0:0:0:0:0:0:0:1]:8080", true},
      {"::1", {}, "localhost", true},
      {"192.168.1.20", {}, "192.168.1.20:8080", true},
      {"192.168.1.20", {}, "127.0.0.1:8080", false},
      {"192.168.1.20", {}, "plant.example:8080", false},
      {"192.168.1.20", {"Plant.Example"}, "plant.example:8080", true},
      {"192.168.1.20", {"Plant.Example"}, "PLANT.example", true},
      {"192.168.1.20", {"plant.example"}, "other.example", false},
      {"0.0.0.0", {}, "127.0.0.1:8080", true},
      {"0.0.0.0", {}, "localhost:8080", true},
      {"0.0.0.0", {}, "attacker.example:8080", false},
      {"::", {}, "[::1]:8080", true},
      {"::", {"plant.example"}, "plant.example", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ServerNames({c.listen, 8080}, c.names).Accepts(c.host), c.accepted) << c.listen << " " << c.host;
  }
}

// The wrong texts are shorter, longer at either end, or differ in one character or its case.
// Comparing only over the shorter length would take "s3cre" or "s3cret!" for the right one.
TEST(WriteAccess, SameSecretOnlyForTheSameText) {
  EXPECT_TRUE(SameSecret("s3cret", "s3cret"));
  for (const char* other : {"", "s3cre", "s3cret!", "S3cret", "s3cres", "xs3cret"})
    EXPECT_FALSE(SameSecret(other, "s3cret")) << other;
}

TEST(WriteAccess, EachConditionRefusesWithItsStatus) {
  const WriteAccess open{true, ""};
  const WriteAccess guarded{true, "Zq7k3y"};
  // The fields are, in order, Authorization, Content-Type, Origin and Host. An Origin must match
  // Host exactly, port included; where a row gives no Origin there is nothing to compare, and "h"
  // will do as Host.
  const WriteRequestHeaders good{"", "application/json", "http://127.0.0.1:8080", "127.0.0.1:8080"};
  struct Case {
    const char* what;
    WriteAccess access;
    WriteRequestHeaders headers;
    int status;
  };
  // Status 0 stands for a write let through. The content type matters because a browser posts
  // forms and plain text to another site without asking that site first, but not application/json.
  // The last row fixes the order of the checks: with both the token missing and the type wrong,
  // the answer is 401, not 415.
  const Case cases[] = {
      {"writes off", {false, ""}, good, 403},
      {"open, from its own page", open, good, 0},
      {"open, no origin (a script, curl)", open, {"", "application/json", "", "127.0.0.1:8080"}, 0},
      {"charset in the content type", open, {"", "application/json; charset=utf-8", "", "h"}, 0},
      {"type in capitals, blanks, quoted charset", open, {"", "Application/JSON ;charset=\"UTF-8\" ", "", "h"}, 0},
      {"a type that only begins with it", open, {"", "application/jsonx", "", "h"}, 415},
      {"another type of the json family", open, {"", "application/json-patch+json", "", "h"}, 415},
      {"text after the type", open, {"", "application/json text/plain", "", "h"}, 415},
      {"another charset", open, {"", "application/json; charset=latin1", "", "h"}, 415},
      {"another parameter", open, {"", "application/json; boundary=x", "", "h"}, 415},
      {"a second parameter", open, {"", "application/json; charset=utf-8; x=y", "", "h"}, 415},
      {"form post", open, {"", "application/x-www-form-urlencoded", "", "h"}, 415},
      {"no content type", open, {"", "", "", "h"}, 415},
      {"page of another site", open, {"", "application/json", "http://evil.example", "127.0.0.1:8080"}, 403},
      {"another port of this machine", open, {"", "application/json", "http://127.0.0.1:9999", "127.0.0.1:8080"}, 403},
      {"an origin that only begins with its own",
       open,
       {"", "application/json", "http://127.0.0.1:80801", "127.0.0.1:8080"},
       403},
      {"its own origin with a path", open, {"", "application/json", "http://127.0.0.1:8080/", "127.0.0.1:8080"}, 403},
      {"an opaque origin", open, {"", "application/json", "null", "127.0.0.1:8080"}, 403},
      {"token given", guarded, {"Bearer Zq7k3y", "application/json", "", "h"}, 0},
      {"token scheme in any case", guarded, {"bearer Zq7k3y", "application/json", "", "h"}, 0},
      {"token missing", guarded, {"", "application/json", "", "h"}, 401},
      {"token wrong", guarded, {"Bearer Zq7k3y2", "application/json", "", "h"}, 401},
      {"token without scheme", guarded, {"Zq7k3y", "application/json", "", "h"}, 401},
      {"token first, before the body's form", guarded, {"", "text/plain", "", "h"}, 401},
  };
  for (const Case& c : cases) {
    int status = 0;
    const kalvera::Result<void> access = CheckWriteAccess(c.access, c.headers, &status);
    const std::string error = access ? std::string() : access.Error();
    // The status counts only for a refusal, so the test does not depend on what CheckWriteAccess
    // leaves in it when it lets the write through.
    EXPECT_EQ(access ? 0 : status, c.status) << c.what;
    EXPECT_EQ(error.empty(), c.status == 0) << c.what << ": " << error;
    // The wrong token in the table, Zq7k3y2, contains the right one, so a reason that quoted what
    // the client sent would fail here too.
    EXPECT_EQ(error.find("Zq7k3y"), std::string::npos) << "the reason never shows the token: " << error;
  }
}

nlohmann::json StateOf(nlohmann::json tags) { return {{"tags", std::move(tags)}}; }
// One tag as the state lists it. Kind "bool" marks a link state, which the trend leaves out, and
// `link` false turns the tag's sample into a gap.
nlohmann::json TagOf(const char* address, nlohmann::json value, bool link = true, const char* kind = "int") {
  return {{"address", address}, {"accepted", true}, {"value", std::move(value)}, {"kind", kind}, {"link", link}};
}

TEST(TrendHistory, KeepsTheWindowOfEachValueTag) {
  TrendHistory h(10000);  // ten seconds
  h.Add(1000, StateOf({TagOf("PV1:0", 295), TagOf("COMMLINK", true, true, "bool")}));
  // Each tag's list keeps one entry for each time. PV1:0 gets null here although a value came with
  // it, because its link is down, and MV1:0 gets null for the round before it first appeared.
  h.Add(2000, StateOf({TagOf("PV1:0", 296, false), TagOf("MV1:0", 50)}));  // link down; a tag appears
  h.Add(3000, StateOf({TagOf("PV1:0", 297.5, true, "real")}));             // MV1:0 gone again
  EXPECT_EQ(h.Json(),
            (nlohmann::json{{"times", {1.0, 2.0, 3.0}},
                            {"values", {{"PV1:0", {295, nullptr, 297.5}}, {"MV1:0", {nullptr, 50, nullptr}}}}}));
  // The window now begins at 12500 - 10000 = 2500 ms, so the samples of 1000 and 2000 ms go and
  // the one of 3000 ms stays.
  h.Add(12500, StateOf({TagOf("PV1:0", 300)}));
  EXPECT_EQ(h.Json()["times"], (nlohmann::json{3.0, 12.5})) << "samples older than the window go";
  EXPECT_EQ(h.Json()["values"]["PV1:0"], (nlohmann::json{297.5, 300}));
  // MV1:0's one number, 50, went with the sample of 2000 ms; the tag is still listed, with a null
  // for each time that is left.
  EXPECT_EQ(h.Json()["values"]["MV1:0"], (nlohmann::json{nullptr, nullptr}));
}

}  // namespace
}  // namespace bench

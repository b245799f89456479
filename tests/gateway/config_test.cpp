// The configuration as the gateway takes it: where each key of a file that has every key lands,
// with its units and relative paths.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "GatewayConfig.h"
#include "gateway_fixture.h"
#include "in_process.h"

namespace {

using namespace gateway;

// A file that cannot be opened gives an empty string, not a failure here.
std::string Read(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a `to` that holds `from` is not replaced
  // again; `from` must not be empty, as an empty string is found at every position.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST(GatewayConfigFile, EveryKeyLandsWithItsUnitAndRelativePathsFromTheFile) {
  const std::string dir = gwtest::CaseDir();
  // The CR and the second line show that a secret read from a file ends with its first line:
  // `token` must give "token-secret".
  for (const char* file : {"token", "password", "ca.crt", "client.crt", "client.key", "ttyREAL"})
    gwtest::WriteFile(dir + file, std::string(file) + "-secret\r\nsecond line\n");
  GatewayConfig c;
  // The text is parsed straight from memory: gateway.json is never written, and its path gives the
  // directory that relative paths start from. CaseDir() ends with '/', which is cut off for the
  // placeholder.
  const std::vector<std::string> errors =
      gwtest::ParseText(Replaced(Read(KALVERA_GATEWAY_TESTS "/full.json"), "{dir}", dir.substr(0, dir.size() - 1)),
                        dir + "gateway.json", &c);
  ASSERT_TRUE(errors.empty()) << errors.front();

  ASSERT_EQ(c.lines.size(), 2u);
  const LineConfig& north = c.lines[0];
  EXPECT_EQ(north.where, "lines[0]");
  EXPECT_EQ(north.settings.tags, (std::vector<std::string>{"PV1:0", "PV2:0", "PARM1:25", "DEVICELINK2:", "COMMLINK"}));
  EXPECT_EQ(north.settings.timeout_ms, 250);
  EXPECT_EQ(north.settings.trace_dir, dir + "trace");
  EXPECT_DOUBLE_EQ(north.settings.trace_max_mb, 2.5);
  const TagOptions& oven = north.tags[1];
  EXPECT_EQ(oven.name, "oven 2");
  EXPECT_EQ(oven.unit, "°C");
  EXPECT_DOUBLE_EQ(oven.scale, 0.1);
  EXPECT_DOUBLE_EQ(oven.offset, -40);
  EXPECT_EQ(oven.decimals, 1);
  EXPECT_EQ(oven.deadband, 0.5);
  EXPECT_EQ(oven.every_ms, 2500);
  EXPECT_EQ(north.tags[2].every_ms, 60000);
  // A tag without a period of its own stays unset in its options and becomes 0 in the list by
  // index below.
  EXPECT_EQ(north.tags[0].every_ms, std::nullopt);
  // The periods go to the kernel with the tags, by index.
  EXPECT_EQ(north.settings.tag_every_ms, (std::vector<int>{0, 2500, 60000, 0, 0}));
  // A comment is no setting: the line compares equal without it.
  EXPECT_FALSE(north.source["tags"][1].contains("//"));
  // No tags: every register of each device, its link and the line's link.
  EXPECT_EQ(c.lines[1].settings.tags.back(), "COMMLINK");
  // Tags filled in by default get their options too, so the two lists stay equally long.
  EXPECT_EQ(c.lines[1].settings.tags.size(), c.lines[1].tags.size());

  // A failed ASSERT ends the test here, before the sections are dereferenced.
  ASSERT_TRUE(c.web && c.mqtt && c.metrics && c.recorder);
  EXPECT_EQ(c.web->listen.host, "::1");
  EXPECT_EQ(c.web->listen.port, 8081);
  EXPECT_EQ(c.web->token, "token-secret");  // the first line, without its line end
  EXPECT_TRUE(c.web->allow_writes);
  EXPECT_TRUE(c.mqtt->broker.tls);
  EXPECT_EQ(c.mqtt->broker.port, 8884);
  EXPECT_EQ(c.mqtt->prefix, "plant/kalvera");
  EXPECT_EQ(c.mqtt->password, "password-secret");
  // The password above is the content of its file, whereas the certificate and the key stay paths,
  // joined to the directory of the configuration.
  EXPECT_EQ(c.mqtt->ca_file, dir + "ca.crt");
  EXPECT_EQ(c.mqtt->key_file, dir + "client.key");
  EXPECT_EQ(c.mqtt->heartbeat_seconds, 300);
  EXPECT_TRUE(c.mqtt->allow_writes);
  EXPECT_EQ(c.web->names, (std::vector<std::string>{"gw1.plant", "10.0.0.2"}));
  ASSERT_TRUE(c.modbus);
  EXPECT_EQ(c.modbus->listen.host, "0.0.0.0");
  EXPECT_EQ(c.modbus->listen.port, 5020);
  EXPECT_TRUE(c.modbus->allow_writes);
  EXPECT_EQ(c.modbus->writers, (std::vector<std::string>{"10.0.0.5", "10.0.0.6"})) << "as clients are compared";
  ASSERT_EQ(c.modbus->units.size(), 2u);
  EXPECT_EQ(c.modbus->units[1].line, "south_2");
  EXPECT_EQ(c.modbus->units[1].slot, 3);
  EXPECT_EQ(c.modbus->units[1].unit, 40);
  EXPECT_EQ(c.metrics->listen->port, 9464);
  EXPECT_EQ(c.recorder->format, RecorderConfig::Format::kJsonl);
  EXPECT_EQ(c.recorder->rotate, RecorderConfig::Rotate::kSize);
  EXPECT_EQ(c.recorder->directory, dir + "records");
  EXPECT_EQ(c.recorder->keep, 14);
  EXPECT_EQ(c.status_every_s, 60);
}

}  // namespace

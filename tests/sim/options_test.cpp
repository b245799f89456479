// The simulator's option texts: address lists and faults, good and malformed.
#include <gtest/gtest.h>

#include "Options.h"

namespace {

// A good text must give exactly its addresses, with a range such as 1-4 expanded in place, and a
// malformed one must give an error. Both 0 and 255 are accepted, and 7-7 is a range of one.
TEST(Options, AddressLists) {
  const struct {
    const char* text;
    std::vector<uint8_t> addresses;
  } kGood[] = {{"1", {1}}, {"1,2,3", {1, 2, 3}}, {"0,255", {0, 255}}, {"1-4,10", {1, 2, 3, 4, 10}}, {"7-7", {7}}};
  for (const auto& c : kGood) {
    const kalvera::Result<std::vector<uint8_t>> got = sim::ParseAddressList(c.text);
    // ASSERT ends the test here on a refused text, so *got below is read only when it holds a
    // list.
    ASSERT_TRUE(got) << c.text << ": " << got.Error();
    EXPECT_EQ(*got, c.addresses) << c.text;
  }
  const struct {
    const char* text;
    // A part of the message, searched for anywhere in it, so the words around it may vary. An
    // address counts as given twice even when a range brings it in, as in 1-3,2.
    const char* error;
  } kBad[] = {{"", "no addresses"},         {"256", "0..255"},          {"1,,2", "bad address \"\""},
              {"1,2,", "bad address \"\""}, {"a", "bad address \"a\""}, {"-1", "bad address"},
              {"5-3", "below the start"},   {"1,2,1", "twice"},         {"1-3,2", "twice"},
              {" 1", "bad address"}};
  for (const auto& c : kBad) {
    const kalvera::Result<std::vector<uint8_t>> got = sim::ParseAddressList(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_NE(got.Error().find(c.error), std::string::npos) << c.text << " gave: " << got.Error();
  }
}

TEST(Options, Faults) {
  const struct {
    const char* text;
    uint8_t address;
    sim::FaultKind kind;
    // 0 for the kinds that take no delay, so the check also shows that the field stays clear for
    // them. 60000 must pass here, while 60001 must be refused further down.
    int delay_ms;
  } kGood[] = {{"2=silent", 2, sim::FaultKind::Silent, 0},     {"4=badsum", 4, sim::FaultKind::BadChecksum, 0},
               {"5=truncate", 5, sim::FaultKind::Truncate, 0}, {"3=slow:200", 3, sim::FaultKind::Slow, 200},
               {"0=late:1000", 0, sim::FaultKind::Late, 1000}, {"255=slow:60000", 255, sim::FaultKind::Slow, 60000}};
  for (const auto& c : kGood) {
    const kalvera::Result<sim::AddressedFault> got = sim::ParseFault(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.Error();
    EXPECT_EQ(got->address, c.address) << c.text;
    EXPECT_EQ(got->fault.kind, c.kind) << c.text;
    EXPECT_EQ(got->fault.delay_ms, c.delay_ms) << c.text;
  }
  // Faults that come and go, and none to clear one.
  const struct {
    const char* text;
    sim::FaultKind kind;
    // Flap takes its times in the order up, down: 2=flap:2000:500 gives 2000 and 500. The other
    // kinds must leave both at 0.
    int up_ms, down_ms;
    double rate;
  } kTimed[] = {{"2=flap:2000:500", sim::FaultKind::Flap, 2000, 500, 0},
                {"2=noise:0.05", sim::FaultKind::Noise, 0, 0, 0.05},
                {"2=noise:1", sim::FaultKind::Noise, 0, 0, 1},
                {"2=noise:.5", sim::FaultKind::Noise, 0, 0, 0.5},
                {"2=none", sim::FaultKind::None, 0, 0, 0}};
  for (const auto& c : kTimed) {
    const kalvera::Result<sim::AddressedFault> got = sim::ParseFault(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.Error();
    const sim::Fault& fault = got->fault;
    EXPECT_EQ(fault.kind, c.kind) << c.text;
    EXPECT_EQ(fault.up_ms, c.up_ms) << c.text;
    EXPECT_EQ(fault.down_ms, c.down_ms) << c.text;
    // Compared to within a few units in the last place, as a fraction such as 0.05 has no exact
    // binary form.
    EXPECT_DOUBLE_EQ(fault.rate, c.rate) << c.text;
  }
  // Every kind's text reads back as the same fault.
  for (const char* text : {"1=none", "1=silent", "1=badsum", "1=truncate", "1=slow:200", "1=late:300",
                           "1=flap:2000:500", "1=noise:0.05"}) {
    const kalvera::Result<sim::AddressedFault> got = sim::ParseFault(text);
    ASSERT_TRUE(got) << text;
    // FaultText gives the part behind the equals sign, without the address, so the prefix is put
    // back before comparing. The match is exact: a rate of 0.05 must be written as 0.05, not
    // 0.050000.
    EXPECT_EQ("1=" + sim::FaultText(got->fault), text);
  }
  const struct {
    const char* text;
    // The expected parts tell refusals of one kind apart: 3=slow has no value and "needs a delay",
    // while 3=slow: and 3=slow:0 have an empty or out-of-range one and give "bad delay".
    const char* error;
  } kBad[] = {{"silent", "expected ADDRESS=KIND"},
              {"=silent", "bad address"},
              {"300=silent", "0..255"},
              {"2=quiet", "unknown fault \"quiet\""},
              {"2=", "unknown fault"},
              {"3=slow", "needs a delay"},
              {"3=slow:", "bad delay"},
              {"3=slow:0", "bad delay"},
              {"3=slow:60001", "bad delay"},
              {"3=late:x", "bad delay"},
              {"2=silent:5", "takes no value"},
              {"2=flap", "needs its times"},
              {"2=flap:100", "expected UP_MS:DOWN_MS"},
              {"2=flap:0:100", "bad delay"},
              {"2=flap:100:x", "bad delay"},
              {"2=noise", "needs a rate"},
              {"2=noise:1.5", "bad rate"},
              {"2=noise:-0.1", "bad rate"},
              {"2=noise:0.1.2", "bad rate"},
              {"2=noise:", "bad rate"},
              {"2=none:1", "takes no value"}};
  for (const auto& c : kBad) {
    const kalvera::Result<sim::AddressedFault> got = sim::ParseFault(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_NE(got.Error().find(c.error), std::string::npos) << c.text << " gave: " << got.Error();
  }
}

}  // namespace

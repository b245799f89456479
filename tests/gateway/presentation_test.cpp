// How a tag is shown beside its raw value (scale, offset, decimals) and when a value goes out
// past its deadband: tables of raw values and their known answers.
#include <gtest/gtest.h>

#include "Presentation.h"

namespace {

using gateway::TagOptions;
using nlohmann::json;

// The address is always PV1:0, so a test that needs another one sets it on the returned tag. A
// deadband left out stays an empty optional, which the deadband table below calls "no band".
TagOptions Options(double scale, double offset, std::optional<int> decimals, std::optional<double> deadband = {}) {
  TagOptions tag;
  tag.address = "PV1:0";
  tag.scale = scale;
  tag.offset = offset;
  tag.decimals = decimals;
  tag.deadband = deadband;
  return tag;
}

TEST(Presentation, ShowsRawTimesScalePlusOffsetWithItsDecimals) {
  // Worked rows: 650 * 0.1 - 40 gives 25, shown as "25.0" with one decimal. -1 * 0.4 gives -0.4,
  // which rounds to 0 with no decimals. 12.25 is exact in binary, so it is a true tie and tells
  // rounding away from zero (12.3) from rounding to even (12.2).
  const struct {
    const char* what;
    TagOptions tag;
    json raw;
    const char* text;
    // Empty when there is no number to show, as for a null raw value, whose text is then the empty
    // string.
    std::optional<double> value;
  } cases[] = {
      {"a tenth, no decimals: no binary tail", Options(0.1, 0, {}), 234, "23.4", 23.4},
      {"decimals pad", Options(0.1, 0, 2), 234, "23.40", 23.4},
      {"decimals round half away from zero", Options(1, 0, 1), 12.25, "12.3", 12.3},
      {"an offset", Options(0.1, -40, 1), 650, "25.0", 25},
      {"rounded to nothing below zero is 0, not -0", Options(0.4, 0, 0), -1, "0", 0},
      {"a Boolean counts 1", Options(1, 0.5, {}), true, "1.5", 1.5},
      {"a negative scale", Options(-2, 0, {}), 3, "-6", -6},
      {"the raw value as it is", Options(1, 0, {}), 32768, "32768", 32768},
      {"no value yet", Options(0.1, 5, 1), nullptr, "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gateway::ShownText(c.tag, c.raw), c.text) << c.what;
    const std::optional<double> value = gateway::ShownValue(c.tag, c.raw);
    // Both must agree on having a value before either is dereferenced below, hence ASSERT and not
    // EXPECT.
    ASSERT_EQ(value.has_value(), c.value.has_value()) << c.what;
    if (value) {
      // This comparison takes 0 and -0 as equal, so only the text check above can catch a lost
      // sign rule.
      EXPECT_DOUBLE_EQ(*value, *c.value) << c.what;
    }
  }
  EXPECT_FALSE(gateway::IsPresented(Options(1, 0, {})));
  // Decimals set to 0 still count as a choice of presentation; only the empty optional with scale
  // 1, offset 0 and no name or unit leaves a tag plain.
  EXPECT_TRUE(gateway::IsPresented(Options(1, 0, 0)));
  TagOptions named = Options(1, 0, {});
  named.name = "oven";
  EXPECT_TRUE(gateway::IsPresented(named));
  EXPECT_EQ(gateway::DisplayName(named), "oven");
  EXPECT_EQ(gateway::DisplayName(Options(1, 0, {})), "PV1:0");
}

// The outputs' view of a line's tags: only the presented ones get a look or shown fields, and
// those keep the raw value beside.
TEST(Presentation, MqttLooksAndTheWebStateCarryOnlyThePresentedTagsBesideTheRawValue) {
  TagOptions oven = Options(0.1, 0, 2);
  oven.name = "oven";
  oven.unit = "°C";
  TagOptions named = Options(1, 0, {});
  named.address = "PARM1:0";
  named.name = "setpoint";
  TagOptions plain = Options(1, 0, {}, 5.0);
  plain.address = "MV1:0";
  const std::vector<TagOptions> tags = {oven, named, plain};

  const bench::TagLooks looks = gateway::LooksOf(tags);
  // Oven and named get a look. The map is keyed by address and not by the shown name, as the
  // lookups below need.
  ASSERT_EQ(looks.size(), 2u) << "a deadband alone presents nothing";
  const bench::TagLook& o = looks.at("PV1:0");
  EXPECT_EQ(o.name, "oven");
  EXPECT_EQ(o.unit, "°C");
  EXPECT_TRUE(o.rescaled);
  EXPECT_EQ(o.show(234).text, "23.40");
  EXPECT_DOUBLE_EQ(o.show(234).value, 23.4);
  EXPECT_FALSE(looks.at("PARM1:0").rescaled) << "a name alone leaves the value in its own units";

  // The entries cover the four cases: rescaled with a unit, only named and holding a Boolean,
  // known but not presented, and an address absent from the options.
  json state = {{"tags",
                 {{{"address", "PV1:0"}, {"value", 234}},
                  {{"address", "PARM1:0"}, {"value", true}},
                  {{"address", "MV1:0"}, {"value", 50}},
                  {{"address", "PV2:0"}, {"value", 7}}}}};
  gateway::AddShown(tags, &state);
  EXPECT_EQ(state["tags"][0], json({{"address", "PV1:0"},
                                    {"value", 234},
                                    {"name", "oven"},
                                    {"unit", "°C"},
                                    {"shown", 23.4},
                                    {"shownText", "23.40"}}));
  EXPECT_EQ(state["tags"][1]["shown"], true) << "a Boolean is shown as read";
  EXPECT_EQ(state["tags"][1]["shownText"], "");
  // Comparing the whole object proves that no key was added, not even an empty name or unit.
  EXPECT_EQ(state["tags"][2], json({{"address", "MV1:0"}, {"value", 50}}));
  EXPECT_EQ(state["tags"][3], json({{"address", "PV2:0"}, {"value", 7}})) << "a tag the options do not name";
}

TEST(Deadband, AValueGoesOutWhenItMovedPastTheBandFromTheOneThatWentOutLast) {
  const struct {
    const char* what;
    std::optional<double> band;
    // The order matters, since each answer depends on the last value that went out. With a band of
    // 2, after 10 the value 12 is exactly 2 away and stays; 12.5 is 2.5 away and goes, and becomes
    // the new reference. 11 is then only 1.5 away and stays, while 14.6 is 2.1 away and goes.
    std::vector<std::pair<json, bool>> values;  // each raw value and whether it goes out
  } cases[] = {
      {"a band of 2 raw units",
       2,
       {{10, true}, {11, false}, {12, false}, {12.5, true}, {11, false}, {14.6, true}, {12.5, true}}},
      {"creeping within the band never goes out", 2, {{10, true}, {11, false}, {11.9, false}, {8.5, false}}},
      {"the first value, and null and back", 5, {{nullptr, true}, {nullptr, false}, {3, true}, {nullptr, true}}},
      {"no band: any change", {}, {{5, true}, {5, false}, {5.0, false}, {6, true}, {5.999, true}}},
      {"a Boolean goes out when it flips", 10, {{true, true}, {true, false}, {false, true}}},
  };
  for (const auto& c : cases) {
    // Each case starts with a fresh object holding one tag, so index 0 is that tag and nothing is
    // remembered from the case before.
    gateway::Deadband band({Options(1, 0, {}, c.band)});
    for (size_t i = 0; i < c.values.size(); ++i) {
      const auto& [raw, goes] = c.values[i];
      // Moved is asked first and must leave the memory alone: if it stored the value,
      // ShouldPublish would then compare the value with itself and answer false.
      EXPECT_EQ(band.Moved(0, raw), goes) << c.what << ", value " << i << ": " << raw;
      EXPECT_EQ(band.ShouldPublish(0, raw), goes) << c.what << ", value " << i << ": " << raw;
    }
  }
  // A tag the line does not know always goes out, and is remembered for none.
  gateway::Deadband none({});
  // The same value goes out twice because index 3 has no place in an empty list of tags, so there
  // is nothing to compare it with.
  EXPECT_TRUE(none.ShouldPublish(3, 1));
  EXPECT_TRUE(none.ShouldPublish(3, 1));
  EXPECT_TRUE(none.Last(3).is_null());
}

}  // namespace

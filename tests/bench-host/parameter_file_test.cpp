// The parameter file: what a save writes reads back the same with every entry's line, and a
// file edited by hand that is not a parameter file is refused with its line and the reason.
#include <gtest/gtest.h>

#include <sstream>

#include "ParameterFile.h"
#include "WriteCheck.h"

namespace {

using namespace bench;

// The line of the first line of `text` that holds `part`.
int LineHolding(const std::string& text, const std::string& part) {
  // Lines count from 1, as they do in the parser's messages, so the 0 returned when nothing holds
  // `part` never equals a real line. The first hit wins, so a caller has to pass enough text to
  // single out one entry.
  std::istringstream lines(text);
  std::string line;
  for (int n = 1; std::getline(lines, line); ++n) {
    if (line.find(part) != std::string::npos) return n;
  }
  return 0;
}

// The set goes through ParameterText and back through ParseParameterText as a string. The two
// devices cover different ground: the first has a value for each code and all its text fields, the
// second has one value and one code without any.
TEST(ParameterFile, ASavedSetReadsBackTheSameWithTheLineOfEveryCode) {
  ParameterSet saved;
  saved.simulated = true;
  DeviceParameters one;
  one.slot = 1;
  one.address = 5;
  one.time = "2026-12-22T07:30:12.345Z";
  one.link = "serial:/dev/ttyUSB0:9600:8N1";
  one.driver = "KALVERA.dll 5.0.2.1";
  // The values differ from code to code, so one filed under the wrong code shows up: code 10 holds
  // -430, code 100 holds 200.
  for (int code = 0; code < kParameterCodes; ++code) one.values[code] = code * 7 - 500;
  // The two ends of what a file may hold, -55536 and 9999, replace the -500 and 893 that the loop
  // gave codes 0 and 199.
  one.values[0] = kLowestReadBack;
  one.values[199] = kLargestPositiveField;
  DeviceParameters two;
  // Slot 3 comes second in the list, so a slot cannot be confused with a device's position. Time,
  // link and driver keep their defaults and have to come back unchanged.
  two.slot = 3;
  two.address = 6;
  two.values[4] = -1;
  // Code 5 has a reason instead of a value. It must not stand in `values` as well, because the
  // parser refuses a code that is in both.
  two.missing[5] = "the instrument did not answer and counts as lost (3 time-outs)";
  saved.devices = {one, two};

  const std::string text = ParameterText(saved);
  // The second argument becomes the name of the set, and on a refusal it heads the error line.
  const kalvera::Result<ParameterSet> parsed = ParseParameterText(text, "saved.json");
  ASSERT_TRUE(parsed) << parsed.Error();
  const ParameterSet& read = *parsed;
  EXPECT_EQ(read.name, "saved.json");
  EXPECT_TRUE(read.simulated);
  ASSERT_EQ(read.devices.size(), 2u);
  // The fields are compared one by one because a parsed device also carries line numbers, which
  // `saved` was never given; those are checked against the text after the loop.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(read.devices[i].slot, saved.devices[i].slot);
    EXPECT_EQ(read.devices[i].address, saved.devices[i].address);
    EXPECT_EQ(read.devices[i].time, saved.devices[i].time);
    EXPECT_EQ(read.devices[i].link, saved.devices[i].link);
    EXPECT_EQ(read.devices[i].driver, saved.devices[i].driver);
    EXPECT_EQ(read.devices[i].values, saved.devices[i].values);
    EXPECT_EQ(read.devices[i].missing, saved.devices[i].missing);
  }
  // One code a line, and each code knows its own.
  EXPECT_EQ(read.devices[0].lines.at(0), LineHolding(text, "\"0\": -55536"));
  EXPECT_EQ(read.devices[0].lines.at(199), LineHolding(text, "\"199\": 9999"));
  // The first device has a code 5 too, with the number -465, so the search takes in the opening
  // quote of the reason to reach the second device. A missing code has its line in the same
  // `lines` as a code with a value.
  EXPECT_EQ(read.devices[1].lines.at(5), LineHolding(text, "\"5\": \"the instrument"));
  // A device's own line is that of its opening brace, and "slot" stands on the line below it,
  // hence the minus one.
  EXPECT_EQ(read.devices[1].line, LineHolding(text, "\"slot\": 3") - 1);
}

// A device of slot 1 at address 5 with code 0, then FIELD: the rest of a device's entry.
std::string OneDevice(const std::string& field) {
  return "{\n"
         "  \"format\": \"kalvera-parameters 1\",\n"
         "  \"devices\": [\n"
         "    {\n"
         "      \"slot\": 1,\n"
         "      \"address\": 5,\n"
         "      \"parameters\": {\n"
         "        \"0\": 300" +
         field +
         "\n"
         "      }\n"
         "    }\n"
         "  ]\n"
         "}\n";
}

TEST(ParameterFile, AFileThatIsNotAParameterFileIsRefusedWithItsLine) {
  const std::string two_devices =
      "{\"format\": \"kalvera-parameters 1\", \"devices\": [\n"
      "  {\"slot\": 1, \"address\": 5, \"parameters\": {}},\n"
      "  {\"slot\": 2,\n"
      "   \"address\": ADDRESS, \"parameters\": {}}\n"
      "]}";
  const auto with_address = [&two_devices](const char* address) {
    std::string text = two_devices;
    // The 7 is the length of ADDRESS. `replace` returns a reference to the local `text`, but the
    // lambda returns by value, so the caller gets a copy.
    return text.replace(text.find("ADDRESS"), 7, address);
  };
  // The expected errors read file, line, path within the document, reason; a syntax error has no
  // path. The limits are tried one step outside: 10000 and -55537 around -55536..9999, and code
  // 200 after 199.
  const struct {
    const char* name;
    std::string text;
    std::string error;  // the whole line
  } cases[] = {
      {"empty", "",
       "f.json:1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
       "literal"},
      {"cut short", OneDevice(",").substr(0, OneDevice(",").find("300,") + 5) + "\n\n",
       "f.json:8: syntax error while parsing object key - unexpected end of input; expected string literal"},
      {"a comma too many", OneDevice(","),
       "f.json:9: syntax error while parsing object key - unexpected '}'; expected string literal"},
      {"not UTF-8", OneDevice(",\n        \"1\": \"\xff\""),
       "f.json:9: syntax error while parsing value - invalid "
       "string: ill-formed UTF-8 byte; last read: '\"\xEF\xBF\xBD'"},
      {"a list", "[1, 2]", "f.json:1: the document: expected a JSON object"},
      {"no format", "{\"devices\": []}", "f.json:1: the document: has no \"format\""},
      {"another format", "{\n\"format\": \"kalvera-parameters 2\", \"devices\": []}",
       "f.json:2: format: expected \"kalvera-parameters 1\": this is not a parameter file of this version"},
      {"a configuration file", "{\"format\": \"kalvera-parameters 1\", \"devices\": [],\n \"transport\": \"tcp:x:1\"}",
       "f.json:2: transport: unknown key (known: format, simulated, devices)"},
      {"devices not a list", "{\"format\": \"kalvera-parameters 1\",\n \"devices\": {}}",
       "f.json:2: devices: expected a list of devices"},
      {"a number for a device", "{\"format\": \"kalvera-parameters 1\", \"devices\": [\n  7\n]}",
       "f.json:2: devices[0]: expected a device {\"slot\": n, \"address\": n, \"parameters\": {...}}"},
      {"a device without parameters",
       "{\"format\": \"kalvera-parameters 1\", \"devices\": [\n{\"slot\": 1, "
       "\"address\": 5}]}",
       "f.json:2: devices[0]: has no \"parameters\""},
      {"slot as text", with_address("\"6\""), "f.json:4: devices[1].address: expected an integer 0..255"},
      {"address out of range", with_address("300"), "f.json:4: devices[1].address: 300 is outside 0..255"},
      {"an address twice", with_address("5"), "f.json:4: devices[1].address: address 5 is given twice"},
      {"a slot twice",
       "{\"format\": \"kalvera-parameters 1\", \"devices\": [\n{\"slot\": 1, \"address\": 5, "
       "\"parameters\": {}},\n{\"slot\": 1, \"address\": 6, \"parameters\": {}}]}",
       "f.json:3: devices[1].slot: slot 1 is given twice"},
      {"an unknown key of a device", OneDevice("},\n      \"comment\": \"x\", \"y\": {"),
       "f.json:9: devices[0].comment: unknown key (known: slot, address, time, link, driver, parameters, missing)"},
      {"a code twice", OneDevice(",\n        \"0\": 301"), "f.json:9: devices[0].parameters.0: the key is given twice"},
      {"code 200", OneDevice(",\n        \"200\": 1"),
       "f.json:9: devices[0].parameters.200: not a parameter code: the codes are 0 to 199"},
      {"a code with a leading zero", OneDevice(",\n        \"07\": 1"),
       "f.json:9: devices[0].parameters.07: not a parameter code: the codes are 0 to 199"},
      {"a named code", OneDevice(",\n        \"SV\": 1"),
       "f.json:9: devices[0].parameters.SV: not a parameter code: the codes are 0 to 199"},
      {"a value as text", OneDevice(",\n        \"5\": \"300\""),
       "f.json:9: devices[0].parameters.5: expected an integer -55536..9999"},
      {"a fraction", OneDevice(",\n        \"5\": 12.5"),
       "f.json:9: devices[0].parameters.5: expected an integer -55536..9999"},
      {"a value above 9999", OneDevice(",\n        \"5\": 10000"),
       "f.json:9: devices[0].parameters.5: 10000 is not a value the driver reads: a parameter above 9999 reads as "
       "value - 65536, so the file holds 10000 as -55536"},
      {"a value below what the driver reads", OneDevice(",\n        \"5\": -55537"),
       "f.json:9: devices[0].parameters.5: -55537 is outside the values the driver reads, -55536..9999"},
      {"a list as a value", OneDevice(",\n        \"5\": [1]"), "f.json:9: nested deeper than a file of this kind is"},
      {"a code with a value and missing",
       OneDevice("},\n      \"missing\": {\n        \"1\": \"no answer\",\n        \"0\": \"no answer\""),
       "f.json:11: devices[0].missing.0: code 0 has a value in \"parameters\" as well"},
      {"a reason that is not text", OneDevice("},\n      \"missing\": {\n        \"1\": 0"),
       "f.json:10: devices[0].missing.1: expected a text"},
  };
  for (const auto& c : cases) {
    const kalvera::Result<ParameterSet> parsed = ParseParameterText(c.text, "f.json");
    // An accepted text ends the test here, because there would be no error to read on the next
    // line.
    ASSERT_FALSE(parsed) << c.name;
    // The whole message is compared, so a wrong line number fails as surely as a wrong reason. A
    // mismatch prints the text and lets the remaining cases run.
    EXPECT_EQ(parsed.Error(), c.error) << c.name << "\n" << c.text;
  }
}

}  // namespace

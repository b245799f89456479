// The Modbus server's rules without sockets: how each value is encoded, which unit is which
// device, and the answer to each kind of request against a line whose snapshot the test
// writes, with the exceptions, the writes and when a snapshot is taken.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ModbusRequests.h"
#include "ModbusServer.h"
#include "ModbusUnits.h"
#include "RegisterMap.h"
#include "WriteCheck.h"

namespace bench {
namespace {

using nlohmann::json;

// Make hands these to each ModbusRequests. The write tests probe the PARM bounds from just
// outside: 30001 and the word 0xD8F0, which is -10000 when signed, both answer exception 3. The
// read-back test below repeats -9999 and 30000 as its own loop limits, so a change here has to be
// made there too.
const std::vector<RegisterRange> kRanges = {{"PV", -9999, 30000}, {"PARM", -9999, 30000}};

TEST(RegisterMap, EncodesEachValueOrRefusesOneThatDoesNotFit) {
  struct Case {
    ModbusTable table;
    int address;
    json value;
    // The word the register must hold, or nullopt where EncodeValue must refuse the value instead
    // of clipping or rounding it.
    std::optional<uint16_t> word;
  };
  const auto input = ModbusTable::kInputRegisters;
  const auto holding = ModbusTable::kHoldingRegisters;
  const auto bits = ModbusTable::kDiscreteInputs;
  // Input 0 takes -32767 to 32768, which is 65536 values for 65536 words; -32768 would share
  // 0x8000 with 32768, so it is refused. Inputs 4 and 5 are the high and low words of the flow in
  // tenths: 261553.5 gives 2615535, which is 39 * 65536 + 59631. Holding 25 refuses -55537 because
  // adding 65536 gives 9999, a field the driver reads unchanged. On the discrete inputs, 5 is
  // binary 101, so bits 0 and 2 are set and bit 1 is clear.
  const Case cases[] = {
      {input, 0, 250, 250},
      {input, 0, -1, 0xFFFF},
      {input, 0, -32767, 0x8001},
      {input, 0, 32768, 0x8000},  // the driver's largest PV
      {input, 0, -32768, std::nullopt},
      {input, 0, 32769, std::nullopt},
      {input, 0, 12.5, std::nullopt},
      {input, 0, json(), std::nullopt},
      {input, 0, "250", std::nullopt},
      {input, 0, 300.0, 300},
      {input, 1, 65535, 0xFFFF},
      {input, 1, 65536, std::nullopt},
      {input, 1, -1, std::nullopt},
      {input, 2, 255, 255},
      {input, 2, 256, std::nullopt},
      {input, 3, 5, 5},
      {input, 4, 5123.4, 0},  // 51234 tenths
      {input, 5, 5123.4, 51234},
      {input, 4, 261553.5, 39},  // the largest flow the driver forms: 2615535 tenths
      {input, 5, 261553.5, 2615535 - 39 * 65536},
      {input, 4, 429496729.5, 0xFFFF},
      {input, 5, 429496729.5, 0xFFFF},
      {input, 4, 429496729.6, std::nullopt},
      {input, 5, -0.1, std::nullopt},
      {input, 6, true, 1},
      {input, 6, false, 0},
      {input, 6, 1, std::nullopt},
      {holding, 25, 9999, 9999},
      {holding, 25, -1, 0xFFFF},
      {holding, 25, -9999, static_cast<uint16_t>(-9999)},
      {holding, 25, -55536, 10000},  // field 10000, which the driver reads less 65536
      {holding, 25, -45536, 20000},
      {holding, 25, 10000, std::nullopt},
      {holding, 25, -55537, std::nullopt},
      {bits, 0, 5, 1},
      {bits, 1, 5, 0},
      {bits, 2, 5, 1},
      {bits, 7, 128, 1},
      {bits, 3, true, 1},  // an alarm bit tag
      {bits, 3, false, 0},
      {bits, 0, 256, std::nullopt},
      {bits, 8, true, 1},
  };
  for (const Case& c : cases) {
    // A row can span several addresses, so the address is passed to EncodeValue as well: for the
    // flow it chooses between the high and the low word. The null check has to be an ASSERT
    // because the row is dereferenced next.
    const MapRow* row = MapRowAt(c.table, c.address);
    ASSERT_NE(row, nullptr) << c.address;
    EXPECT_EQ(EncodeValue(*row, c.address, c.value), c.word)
        << static_cast<int>(c.table) << " " << c.address << " " << c.value.dump();
  }
}

// Addresses 7, 200 and 9 are each the first one past the end of their table, so adding a row there
// means moving these limits. Input addresses 4 and 5 must give the very same row, since one value
// fills both.
TEST(RegisterMap, HasNoRegisterOutsideItsRows) {
  EXPECT_EQ(MapRowAt(ModbusTable::kInputRegisters, 7), nullptr);
  EXPECT_EQ(MapRowAt(ModbusTable::kHoldingRegisters, 200), nullptr);
  EXPECT_EQ(MapRowAt(ModbusTable::kDiscreteInputs, 9), nullptr);
  EXPECT_EQ(MapRowAt(ModbusTable::kInputRegisters, 4), MapRowAt(ModbusTable::kInputRegisters, 5));
  EXPECT_EQ(MapRowAt(ModbusTable::kInputRegisters, -1), nullptr);
}

// A word written to a parameter is what a client reads back from it, through the driver's sign
// rule on the way back (a field above 9999 reads less 65536), for every value a write may carry.
TEST(RegisterMap, AParameterReadsBackAsTheWordWritten) {
  const MapRow& row = *MapRowAt(ModbusTable::kHoldingRegisters, 0);
  // The loop makes 40000 passes, so the checks are ASSERTs and the first mismatch ends the test.
  // The cast wraps modulo 65536: -1 becomes 65535, whose write text must be "-1" again. 20000
  // takes the other path: it reads back as -45536, which must encode to 20000.
  for (int value = -9999; value <= 30000; ++value) {
    const auto word = static_cast<uint16_t>(value);
    ASSERT_EQ(ParameterWriteText(word), std::to_string(value));
    ASSERT_EQ(EncodeValue(row, 0, ExpectedReadBack(value)), word) << value;
  }
  // This word lies outside the loop's range. The text conversion does no range check of its own
  // and simply gives the lowest signed 16-bit number.
  EXPECT_EQ(ParameterWriteText(0x8000), "-32768");
}

// Ties the manual to the code: a changed register row fails here until the manual's table is
// changed with it. If the manual cannot be opened, its text stays empty and each printed row is
// reported as not found.
TEST(RegisterMap, TheManualShowsThePrintedMapRowByRow) {
  std::ifstream file(KALVERA_README);
  std::stringstream readme;
  readme << file.rdbuf();
  std::istringstream printed(RegisterMapText());
  std::string line;
  int rows = 0;
  while (std::getline(printed, line)) {
    // Keeps the data rows only. The heading starts with "| table", and a separator such as "|---|"
    // has no space after its first bar.
    if (line.rfind("| ", 0) != 0 || line.rfind("| table", 0) == 0) continue;
    ++rows;
    // The manual's row is the printed one and a column naming the test that shows it.
    EXPECT_NE(readme.str().find(line + " `"), std::string::npos) << line;
  }
  // Without this the test would pass with nothing compared if the printed map had no rows.
  EXPECT_GT(rows, 0);
}

TEST(ModbusUnits, AreTheLineTimes32AndTheSlotOrAMapGivenWhole) {
  // The sums are 0 * 32 + 3 = 3, 1 * 32 + 3 = 35 and 7 * 32 + 23 = 247, the last being the highest
  // unit allowed. The units come out in the order of the lines and their slots, which the indexes
  // below rely on.
  const kalvera::Result<std::vector<ModbusUnit>> numbered = AssignUnits({{0, {1, 2, 3}}, {1, {3}}, {7, {23}}}, {});
  ASSERT_TRUE(numbered) << numbered.Error();
  const std::vector<ModbusUnit>& units = *numbered;
  ASSERT_EQ(units.size(), 5u);
  EXPECT_EQ(units[2].unit, 3);
  EXPECT_EQ(units[3].unit, 35);
  EXPECT_EQ(units[4].unit, 247);

  // A map entry is unit, line, slot. A map that is not empty replaces the numbering altogether,
  // and the result keeps the map's order: unit 100 comes first although its device is on the later
  // line.
  const kalvera::Result<std::vector<ModbusUnit>> mapped =
      AssignUnits({{0, {1, 2}}, {1, {1}}}, {{100, 1, 1}, {7, 0, 2}});
  ASSERT_TRUE(mapped) << mapped.Error();
  ASSERT_EQ(mapped->size(), 2u) << "the devices a map leaves out are not served";
  EXPECT_EQ((*mapped)[0].unit, 100);

  struct Refused {
    std::vector<ModbusLineDevices> lines;
    std::vector<ModbusUnit> map;
    // Looked for anywhere in the error text, so a case may quote just the part that matters to it.
    const char* says;
  };
  const Refused refused[] = {
      {{{0, {0}}}, {}, "line 0 slot 0 would be unit 0, outside 1..247; give the devices their units"},
      {{{7, {31}}}, {}, "line 7 slot 31 would be unit 255"},
      {{{0, {40}}, {1, {8}}}, {}, "unit 40 is given to line 0 slot 40 and to line 1 slot 8"},
      {{{0, {1, 2}}}, {{5, 0, 1}, {5, 0, 2}}, "unit 5 is given to line 0 slot 1 and to line 0 slot 2"},
      {{{0, {1}}}, {{5, 0, 1}, {6, 0, 1}}, "line 0 slot 1 is given two units, 5 and 6"},
      {{{0, {1}}}, {{5, 0, 2}}, "unit 5: no device is polled at line 0 slot 2"},
      {{{0, {1}}}, {{248, 0, 1}}, "outside 1..247"},
  };
  for (const Refused& r : refused) {
    const kalvera::Result<std::vector<ModbusUnit>> assigned = AssignUnits(r.lines, r.map);
    ASSERT_FALSE(assigned) << r.says;
    EXPECT_NE(assigned.Error().find(r.says), std::string::npos) << assigned.Error();
  }
}

TEST(ModbusUnits, EntriesAreSlotEqualsUnit) {
  // The line number comes from the caller and not from the text, so the same entry can be used for
  // any line.
  const kalvera::Result<ModbusUnit> entry = ParseUnitEntry("12=200", 3);
  ASSERT_TRUE(entry) << entry.Error();
  EXPECT_EQ(entry->slot, 12);
  EXPECT_EQ(entry->unit, 200);
  EXPECT_EQ(entry->line, 3);
  // The form is strict: digits, one equals sign, digits. A sign, a leading space, a second equals
  // sign and a four-digit slot are all refused with the same message.
  for (const char* bad : {"", "=", "1=", "=1", "1", "a=1", "1=b", "1=1=1", "1234=1", "-1=2", " 1=2"}) {
    const kalvera::Result<ModbusUnit> refused = ParseUnitEntry(bad, 0);
    ASSERT_FALSE(refused) << bad;
    EXPECT_NE(refused.Error().find("is not SLOT=UNIT"), std::string::npos) << refused.Error();
  }
}

// Addresses are compared as text, so each spelling has to be reduced to one form first. An IPv4
// address mapped into IPv6, as a dual-stack socket reports an IPv4 client, becomes the plain
// dotted form.
TEST(ModbusWriters, CompareAnAddressInAnyOfItsForms) {
  EXPECT_EQ(CanonicalAddress("10.0.0.5"), "10.0.0.5");
  EXPECT_EQ(CanonicalAddress("::ffff:10.0.0.5"), "10.0.0.5");
  EXPECT_EQ(CanonicalAddress("0:0:0:0:0:0:0:1"), "::1");
  EXPECT_EQ(CanonicalAddress("FE80::0001"), "fe80::1");
  // Empty text is the answer for what is not a single numeric address, including a host name and
  // an address with a prefix length.
  for (const char* bad : {"", "host.example", "10.0.0", "10.0.0.256", "1.2.3.4/24"})
    EXPECT_EQ(CanonicalAddress(bad), "") << bad;
}

// A request frame: the MBAP header (transaction 1, protocol 0, the length) and the PDU.
std::vector<uint8_t> Frame(int unit, int function, const std::vector<int>& data) {
  // The length counts the unit, the function and the data, hence the + 2: a plain read has four
  // data bytes and length 6. The high length byte is fixed at 0, so the field is right for up to
  // 253 data bytes.
  std::vector<uint8_t> f = {
      0, 1, 0, 0, 0, static_cast<uint8_t>(data.size() + 2), static_cast<uint8_t>(unit), static_cast<uint8_t>(function)};
  for (int d : data) f.push_back(static_cast<uint8_t>(d));
  return f;
}

// A read or write of `count` from `address`, or of one value, as two bytes each.
std::vector<uint8_t> Request(int unit, int function, int address, int count_or_value) {
  // High byte first, as Modbus sends it: 350 goes out as 1, 94.
  return Frame(unit, function, {address >> 8, address & 0xFF, count_or_value >> 8, count_or_value & 0xFF});
}

// A null value stands for a tag the device has not answered yet, and link false for one whose
// device is lost. Tags start out accepted; LineSnapshot turns that off for one of them.
TagState Tag(const std::string& address, json value, bool link = true) {
  TagState t;
  t.address = address;
  t.accepted = true;
  t.value = std::move(value);
  t.link = link;
  return t;
}

DeviceState Device(int slot, bool link) {
  DeviceState d;
  d.slot = slot;
  d.address = slot;
  d.link = link;
  return d;
}

// Line 0: slot 1 answers with every register and two parameters; slot 2 is lost; slot 3
// answers, its PV at the driver's largest value, alarm bit 2 polled alone, one tag without a
// value yet and one the driver rejected; slot 4 has a PV that no register holds.
Snapshot LineSnapshot() {
  Snapshot s;
  s.scans = 5;
  s.comm_link = true;
  s.devices = {Device(1, true), Device(2, false), Device(3, true), Device(4, true)};
  // The order matters, because tests reach into this list by index: 7 is PARM1:25 and 14 is MV3:0.
  // Add new tags at the end. The lower-case pv3:0 must still be found when unit 3's PV is read, so
  // tag names match whatever their case.
  s.tags = {Tag("PV1:0", 250),        Tag("SVR1:0", 300),         Tag("MV1:0", 55),
            Tag("ALARM1:0", 5),       Tag("Q_SUM1:0", 55030.0),   Tag("PARM1:0", 300),
            Tag("PARM1:1", 600),      Tag("PARM1:25", -45536),    Tag("DEVICELINK1:", true),
            Tag("PV2:0", 250, false), Tag("PARM2:0", 300, false), Tag("pv3:0", 32768),
            Tag("ALARM3:0.2", true),  Tag("SVR3:0", json()),      Tag("MV3:0", 1),
            Tag("PV4:0", 40000),      Tag("COMMLINK", true),      Tag("ALARM2:0", 0, false)};
  // MV3:0 keeps its value of 1, so the exception its read gets can come only from the rejection.
  s.tags[14].accepted = false;
  return s;
}

// One call of the line's write function, kept in call order so that tests can check the order of a
// multiple write.
struct WriteCall {
  std::string tag, value;
};

// Stands in for the line. Both callbacks capture this fixture, so every ModbusRequests made in one
// test shares its snapshot, counters and write record, and a test can change the line between two
// requests.
class Requests : public testing::Test {
 protected:
  ModbusRequests Make(bool allow_writes, int snapshot_age_ms = 0) {
    ModbusLine line;
    line.number = 0;
    line.slots = {1, 2, 3, 4};
    line.snapshot = [this]() -> kalvera::Result<Snapshot> {
      // Counted before the line is checked, so a failed attempt counts as well.
      ++snapshots_;
      if (!line_up_) return Unexpected("the kernel stopped");
      return snapshot_;
    };
    line.write = [this](const std::string& tag, const std::string& value) {
      // Recorded before the status is chosen, so a write that fails is still counted. Statuses are
      // used up from the front, and once none is left a write succeeds with 200.
      writes_.push_back({tag, value});
      const int status = write_status_.empty() ? 200 : write_status_.front();
      if (!write_status_.empty()) write_status_.erase(write_status_.begin());
      if (status != 200) return WriteResult{status, {{"error", tag + ": not confirmed"}}};
      return WriteResult{200, {{"message", tag + ": wrote " + value + ", read back " + value}}};
    };
    const kalvera::Result<std::vector<ModbusUnit>> units = AssignUnits({{0, line.slots}}, {});
    // An ASSERT cannot be used in a function that returns a value. The failure is recorded here,
    // and the empty list below avoids dereferencing a failed result.
    EXPECT_TRUE(units) << units.Error();
    return ModbusRequests({line}, units ? *units : std::vector<ModbusUnit>{}, kRanges, allow_writes, snapshot_age_ms);
  }

  static ModbusAnswer Ask(ModbusRequests& requests, const std::vector<uint8_t>& frame, bool may_write = true) {
    return requests.Answer(frame.data(), frame.size(), may_write);
  }

  Snapshot snapshot_ = LineSnapshot();
  bool line_up_ = true;
  int snapshots_ = 0;
  std::vector<WriteCall> writes_;
  std::vector<int> write_status_;
};

// Turns an answer into one line of text, so the case tables can state the expected outcome as a
// string and a failure shows the reason too.
std::string Describe(const ModbusAnswer& a) {
  if (a.kind == ModbusAnswer::Kind::kClose) return "close (" + a.why + ")";
  if (a.kind == ModbusAnswer::Kind::kException) return "exception " + std::to_string(a.exception) + " (" + a.why + ")";
  std::string text = "reply from " + std::to_string(a.first) + ":";
  for (uint16_t v : a.values) text += " " + std::to_string(v);
  return text;
}

TEST_F(Requests, ReadsAnswerTheValuesOrTheException) {
  ModbusRequests requests = Make(false);
  struct Case {
    std::vector<uint8_t> frame;
    std::string answer;
  };
  // The flow 55030.0 is 550300 tenths, or 8 * 65536 + 26012, so registers 4 and 5 read 8 and
  // 26012. An alarm value of 5 sets discrete inputs 0 and 2, and input 8 is the device's link. One
  // address that cannot be answered turns the whole read into an exception; no partial reply is
  // given. The counts 126 and 2001 are one above the protocol's limits of 125 registers and 2000
  // bits.
  const Case cases[] = {
      {Request(1, 4, 0, 7), "reply from 0: 250 300 55 5 8 26012 1"},  // 550300 tenths of flow
      {Request(1, 4, 5, 2), "reply from 5: 26012 1"},
      {Request(1, 3, 25, 1), "reply from 25: 20000"},
      {Request(1, 3, 0, 2), "reply from 0: 300 600"},
      {Request(1, 2, 0, 9), "reply from 0: 1 0 1 0 0 0 0 0 1"},
      {Request(3, 4, 0, 1), "reply from 0: 32768"},
      {Request(3, 2, 2, 1), "reply from 2: 1"},
      {Request(2, 4, 6, 1), "reply from 6: 0"},  // the link of a lost device answers
      {Request(2, 2, 8, 1), "reply from 8: 0"},
      {Request(9, 4, 0, 1), "exception 10"},      // no device has unit 9
      {Request(1, 4, 7, 1), "exception 2"},       // no register there
      {Request(1, 4, 6, 2), "exception 2"},       // the read runs past the map
      {Request(1, 3, 2, 1), "exception 2"},       // PARM1:2 is not polled
      {Request(1, 3, 199, 2), "exception 2"},     // 200 is past the parameters
      {Request(3, 4, 4, 2), "exception 2"},       // no Q_SUM3:0
      {Request(3, 2, 1, 1), "exception 2"},       // neither the alarm byte nor bit 1
      {Request(3, 4, 2, 1), "exception 2"},       // MV3:0 was rejected
      {Request(1, 4, 0xFFFF, 2), "exception 2"},  // past address 65535
      {Request(2, 4, 0, 1), "exception 11"},      // lost: never its last value
      {Request(2, 2, 0, 9), "exception 11"},      // with its link, still lost
      {Request(2, 3, 0, 1), "exception 11"},
      {Request(3, 4, 1, 1), "exception 11"},  // no value from the device yet
      {Request(4, 4, 0, 1), "exception 4"},   // a PV no register holds
      {Request(1, 4, 0, 0), "exception 3"},
      {Request(1, 4, 0, 126), "exception 3"},
      {Request(1, 3, 0, 126), "exception 3"},
      {Request(1, 2, 0, 2001), "exception 3"},
      {Frame(1, 4, {0, 0, 0}), "exception 3"},        // a read without its count's second byte
      {Frame(1, 4, {0, 0, 0, 1, 0}), "exception 3"},  // a read with a byte too many
      {Request(1, 1, 0, 1), "exception 1"},           // coils
      {Request(1, 5, 0, 0xFF00), "exception 1"},
      {Frame(1, 0x2B, {0x0E, 1, 0}), "exception 1"},  // device identification
      {Frame(1, 0x11, {}), "exception 1"},
  };
  for (const Case& c : cases) {
    const std::string answer = Describe(Ask(requests, c.frame));
    // Only the start is compared, so a case can leave out the reason text.
    EXPECT_EQ(answer.substr(0, c.answer.size()), c.answer) << testing::PrintToString(c.frame);
    if (c.answer.rfind("exception", 0) == 0) {
      // The brackets and the space around a reason take three characters, so anything longer means
      // the reason is not empty.
      EXPECT_GT(answer.size(), c.answer.size() + 3) << "says why";
    }
  }
}

// An exception answers a well-formed request; these frames get no answer at all. Writes are
// allowed here, so the empty write record at the end shows that the frames themselves were
// stopped.
TEST_F(Requests, AFrameThatIsNotModbusTcpClosesTheConnection) {
  ModbusRequests requests = Make(true);
  std::vector<uint8_t> wrong_protocol = Request(1, 4, 0, 1);
  wrong_protocol[3] = 1;
  std::vector<uint8_t> short_length = Request(1, 4, 0, 1);
  // The true length of this request is 6, so 5 and 7 are wrong by one on either side.
  short_length[5] = 5;
  std::vector<uint8_t> long_length = Request(1, 4, 0, 1);
  long_length[5] = 7;
  std::vector<uint8_t> too_long = Frame(1, 0x10, std::vector<int>(253, 0));
  too_long[4] = 1;
  too_long[5] = 0;
  // The second frame is a header whose length of 1 covers the unit alone, leaving no function
  // code.
  const std::vector<uint8_t> frames[] = {{},
                                         {0, 1, 0, 0, 0, 1, 1},
                                         wrong_protocol,
                                         short_length,
                                         long_length,
                                         too_long,
                                         Frame(1, 0x84, {0, 0, 0, 1}),  // the code of an exception answer
                                         Frame(1, 0, {})};
  for (const std::vector<uint8_t>& frame : frames) {
    const ModbusAnswer a = Ask(requests, frame);
    EXPECT_EQ(a.kind, ModbusAnswer::Kind::kClose) << testing::PrintToString(frame) << ": " << Describe(a);
  }
  EXPECT_EQ(snapshots_, 0) << "nothing reached the line";
  EXPECT_TRUE(writes_.empty());
}

TEST_F(Requests, AServedValueIsAtMostTheSnapshotAgeOldAndFreshAfterAWrite) {
  // An hour, so that the snapshot cannot grow too old while the test runs and only the write can
  // cause a new one.
  ModbusRequests requests = Make(true, 3600 * 1000);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Ask(requests, Request(1, 3, 25, 1)).values, std::vector<uint16_t>{20000});
  EXPECT_EQ(snapshots_, 1) << "a flood of reads takes one snapshot";
  // Index 7 is PARM1:25. The snapshot already taken still holds -45536, which reads as 20000, so a
  // reply of 350 after the write proves that a new one was taken.
  snapshot_.tags[7].value = 350;  // what the instrument holds once the write is confirmed
  ASSERT_EQ(Describe(Ask(requests, Request(1, 6, 25, 350))), "reply from 25: 350");
  EXPECT_EQ(Ask(requests, Request(1, 3, 25, 1)).values, std::vector<uint16_t>{350}) << "not the value before";

  ModbusRequests always = Make(false, 0);
  // The counter is shared with the first object, so the check is on the difference.
  const int before = snapshots_;
  Ask(always, Request(1, 4, 0, 1));
  Ask(always, Request(1, 4, 0, 1));
  EXPECT_EQ(snapshots_, before + 2);
  line_up_ = false;
  // Register 6 is the link, which is answered even for a lost device. It too needs a snapshot to
  // be read from, so a stopped line gives exception 4 here.
  const ModbusAnswer down = Ask(always, Request(1, 4, 6, 1));
  EXPECT_EQ(Describe(down), "exception 4 (the kernel stopped)") << "not even the link without a snapshot";
}

TEST_F(Requests, AWriteGoesThroughTheConfirmedWriteAndAnswersOnlyAfterIt) {
  ModbusRequests requests = Make(true);
  const ModbusAnswer single = Ask(requests, Request(1, 6, 25, 350));
  EXPECT_EQ(Describe(single), "reply from 25: 350");
  ASSERT_EQ(writes_.size(), 1u);
  EXPECT_EQ(writes_[0].tag, "PARM1:25");
  EXPECT_EQ(writes_[0].value, "350");
  // The answer also carries a text saying which unit, line and slot was written and what the write
  // function reported.
  EXPECT_NE(single.write.find("unit 1 (line 0 slot 1): PARM1:25: wrote 350, read back 350"), std::string::npos)
      << single.write;

  writes_.clear();
  // The reply repeats the word as it was sent, 65535, while the line is given the signed text
  // "-1".
  ASSERT_EQ(Describe(Ask(requests, Request(1, 6, 0, 0xFFFF))), "reply from 0: 65535");
  ASSERT_EQ(Describe(Ask(requests, Request(1, 6, 0, 30000))), "reply from 0: 30000");
  ASSERT_EQ(writes_.size(), 2u);
  EXPECT_EQ(writes_[0].value, "-1") << "the word is signed 16-bit";
  EXPECT_EQ(writes_[1].value, "30000");

  writes_.clear();
  // Address 0, count 2, four bytes of data, then 0x012C = 300 and 0x0258 = 600. Each register
  // becomes a write call of its own.
  const ModbusAnswer both = Ask(requests, Frame(1, 0x10, {0, 0, 0, 2, 4, 0x01, 0x2C, 0x02, 0x58}));
  EXPECT_EQ(Describe(both), "reply from 0: 300 600");
  ASSERT_EQ(writes_.size(), 2u);
  EXPECT_EQ(writes_[0].tag + "=" + writes_[0].value + " " + writes_[1].tag + "=" + writes_[1].value,
            "PARM1:0=300 PARM1:1=600")
      << "in address order";
}

TEST_F(Requests, AWriteThatIsNotAllowedOrFailsAnswersItsException) {
  struct Case {
    bool allow_writes;
    bool may_write;
    std::vector<uint8_t> frame;
    // An empty list lets every write succeed.
    std::vector<int> statuses;  // what the write path answers, in turn
    std::string answer;
    size_t writes;
  };
  // The write path's status decides the exception: 502 gives 4, 404 gives 2 and 400 gives 3. The
  // last column counts attempts, failed ones included, so 0 means the request was refused before
  // the line was touched. In the second multiple write, 0x8000 is -32768 and out of range, which
  // also holds back the valid 1 before it. A count of 124 is one above the protocol's limit of 123
  // registers for a write.
  const Case cases[] = {
      {false, true, Request(1, 6, 25, 350), {}, "exception 2 (writes are off)", 0},
      {true, false, Request(1, 6, 25, 350), {}, "exception 2 (this client may not write)", 0},
      {true, true, Request(1, 6, 2, 350), {}, "exception 2 (PARM1:2 is not polled)", 0},
      {true, true, Request(1, 6, 200, 1), {}, "exception 2", 0},
      {true, true, Request(9, 6, 25, 1), {}, "exception 10", 0},
      {true, true, Request(1, 6, 25, 30001), {}, "exception 3", 0},
      {true, true, Request(1, 6, 25, 0xD8F0), {}, "exception 3", 0},  // -10000
      {true, true, Request(2, 6, 0, 350), {}, "exception 11", 0},     // lost: not tried
      {true, true, Request(1, 6, 25, 350), {502}, "exception 4 (PARM1:25: not confirmed)", 1},
      {true, true, Request(1, 6, 25, 350), {404}, "exception 2", 1},
      {true, true, Request(1, 6, 25, 350), {400}, "exception 3", 1},
      {true, true, Frame(1, 6, {0, 25, 1}), {}, "exception 3", 0},
      // Every address and value is checked before the first is written.
      {true, true, Frame(1, 0x10, {0, 0, 0, 3, 6, 0, 1, 0, 2, 0, 3}), {}, "exception 2 (PARM1:2 is not polled)", 0},
      {true, true, Frame(1, 0x10, {0, 0, 0, 2, 4, 0, 1, 0x80, 0}), {}, "exception 3", 0},
      // The first is written and confirmed, the second is not: the first stays written.
      {true, true, Frame(1, 0x10, {0, 0, 0, 2, 4, 0, 1, 0, 2}), {200, 502}, "exception 4", 2},
      {true, true, Frame(1, 0x10, {0, 0, 0, 2, 3, 0, 1, 0, 2}), {}, "exception 3", 0},  // byte count
      {true, true, Frame(1, 0x10, {0, 0, 0, 1, 2, 0, 1, 0}), {}, "exception 3", 0},     // a byte too many
      {true, true, Frame(1, 0x10, {0, 0, 0, 0, 0}), {}, "exception 3", 0},
      {true, true, Frame(1, 0x10, {0, 0, 0, 124, 248}), {}, "exception 3", 0},
  };
  for (const Case& c : cases) {
    // The fixture lives through the whole loop, so the record and the statuses are reset for each
    // case, and a new ModbusRequests carries over no snapshot.
    writes_.clear();
    write_status_ = c.statuses;
    ModbusRequests requests = Make(c.allow_writes);
    const ModbusAnswer a = Ask(requests, c.frame, c.may_write);
    EXPECT_EQ(Describe(a).substr(0, c.answer.size()), c.answer) << testing::PrintToString(c.frame);
    EXPECT_EQ(writes_.size(), c.writes) << testing::PrintToString(c.frame);
  }
}

}  // namespace
}  // namespace bench

// The wizard session through the built module, loaded by name as the host loads it, over the
// wizard stand-in: the test scripts the session through the stand-in's control entries and
// reads back what the wizard received and what the document answered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "HostBlock.h"
#include "WizardControl.h"
#include "platform/callconv.h"
#include "platform/codepage.h"
#include "platform/library.h"

namespace {

using Block = std::vector<uint8_t>;

// Runs the driver's device-editing session against a scripted wizard. A test scripts the wizard,
// passes a host block to DLLEdDev through Driver, then examines the returned block or the answers
// the wizard recorded. Script and answers live in the wizard library, not in the fixture, so
// scripting must be finished before edit is called. After reset(0) the session is cancelled: edit
// returns 2 and the block stays as it was. After reset(1) it completes, returns 1 and writes the
// block back, unless a property value is refused.
const std::string kLevel0 =
    "\xB5\xDA"
    "0"
    "\xB2\xE3\xC9\xE8\xB1\xB8\xB5\xD8\xD6\xB7\xB3\xAC\xB3\xF6\xB7\xB6\xCE\xA7";
// The digit stands in a literal of its own because a hex escape takes in the hex digits that
// follow it: \xDA1 would be read as one escape. The digit names the address level at fault,
// counted from 0: "256" fails at level 0, "1.2" at level 1.
const std::string kLevel1 =
    "\xB5\xDA"
    "1"
    "\xB2\xE3\xC9\xE8\xB1\xB8\xB5\xD8\xD6\xB7\xB3\xAC\xB3\xF6\xB7\xB6\xCE\xA7";

// The result points into s and holds no copy, so it is valid only while s lives. A temporary, as
// in Text(u"caption"), lasts until the call it is passed to has returned.
WizardText Text(const std::u16string& s) { return {s.data(), static_cast<int32_t>(s.size())}; }
std::u16string Wide(const std::string& ansi) { return plat::AnsiToWide(ansi); }
// Uses the stored length, so the text needs no terminating null.
std::string Ansi(WizardText t) { return plat::WideToAnsi(std::u16string_view(t.units, static_cast<size_t>(t.length))); }

template <class F>
F Entry(plat::ModuleHandle module, const char* name) {
  // The type F is taken on trust; an entry that is not found shows as a null pointer, which SetUp
  // checks before anything is called.
  return reinterpret_cast<F>(plat::FindEntry(module, name));
}

// The driver module and its exports the session needs.
struct Driver {
  Driver()
      : module(plat::LoadModule("KALVERA.dll")),
        fullPdb(Entry<void(KSTDCALL*)(void*)>(module, "FullPDB")),
        edit(Entry<int32_t(KSTDCALL*)(int32_t, void*)>(module, "DLLEdDev")) {}
  ~Driver() { plat::UnloadModule(module); }
  // A block with the driver's defaults, as a host would hold it before the first session.
  Block Fresh() const {
    Block b(hostblock::kBlockSize, 0);
    fullPdb(b.data());
    return b;
  }
  // Must stay declared before the two pointers: members are initialised in the order of
  // declaration, and both pointers are looked up in this handle.
  plat::ModuleHandle module;
  void(KSTDCALL* fullPdb)(void*);
  int32_t(KSTDCALL* edit)(int32_t, void*);
};

// The stand-in's control entries, from the same instance the driver loads.
struct Wizard {
  Wizard() : module(plat::LoadModule("StdWizard.dll")) {}
  ~Wizard() { plat::UnloadModule(module); }
  // Must be true before any entry is used; the other methods call through the pointers without a
  // check.
  bool Bound() const { return module && reset && device && property && options && comm && count && at && live; }

  std::vector<WizardAnswer> Answers(const char* question) const {
    std::vector<WizardAnswer> all(static_cast<size_t>(count(question)));
    // The answers to one question are numbered from 0 in the order they were recorded.
    for (size_t i = 0; i < all.size(); ++i) at(question, static_cast<int32_t>(i), &all[i]);
    return all;
  }
  WizardAnswer Only(const char* question) const {
    const std::vector<WizardAnswer> all = Answers(question);
    // A non-fatal check, as ASSERT cannot be used in a function that returns a value. On a wrong
    // count the test is marked failed and goes on with the first answer or an empty one.
    EXPECT_EQ(all.size(), 1u) << question;
    return all.empty() ? WizardAnswer{} : all[0];
  }

  // Declared first because the initialisers below look their entries up in it.
  plat::ModuleHandle module;
  // Each pointer takes its type from the entry's declaration, so the signatures are not repeated
  // here.
  decltype(&WizardScriptReset) reset = Entry<decltype(reset)>(module, "WizardScriptReset");
  decltype(&WizardScriptDevice) device = Entry<decltype(device)>(module, "WizardScriptDevice");
  decltype(&WizardScriptProperty) property = Entry<decltype(property)>(module, "WizardScriptProperty");
  decltype(&WizardScriptOptions) options = Entry<decltype(options)>(module, "WizardScriptOptions");
  decltype(&WizardScriptCommSettings) comm = Entry<decltype(comm)>(module, "WizardScriptCommSettings");
  decltype(&WizardAnswerCount) count = Entry<decltype(count)>(module, "WizardAnswerCount");
  decltype(&WizardAnswerAt) at = Entry<decltype(at)>(module, "WizardAnswerAt");
  decltype(&WizardLiveObjects) live = Entry<decltype(live)>(module, "WizardLiveObjects");
};

// Gives each test its own Driver and Wizard and a script that completes; tests of a cancelled
// session or with several sessions call reset themselves.
class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(driver_.module && driver_.fullPdb && driver_.edit) << "KALVERA.dll or DLLEdDev missing";
    ASSERT_TRUE(wizard_.Bound()) << "StdWizard.dll or its control entries missing";
    wizard_.reset(1);
  }
  void AddDevice(int32_t slot, const std::u16string& type, const std::u16string& address) {
    wizard_.device(slot, Text(type), Text(address));
  }
  void AddProperty(const std::u16string& key, const std::u16string& value) {
    // The caption is the same for all properties, since no expectation here depends on it.
    wizard_.property(Text(key), Text(u"caption"), Text(value));
  }
  // The block after a session, which must have been written back.
  Block Completed(Block host) {
    // host is this method's own copy, so a caller can run several sessions from one unchanged
    // block.
    EXPECT_EQ(driver_.edit(0, host.data()), 1);
    EXPECT_EQ(wizard_.live(), 0) << "the wizard was not released";
    return host;
  }

  Driver driver_;
  Wizard wizard_;
};

// Texts in the block are a length byte followed by that many characters, without a terminating
// null.
std::string Field(const Block& b, size_t at) { return std::string(reinterpret_cast<const char*>(&b[at + 1]), b[at]); }
// Low byte first: 0x2C, 0x01 reads as 300.
uint16_t Word(const Block& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// A host block with used devices and an extension property of its own.
Block Configured(const Driver& driver) {
  Block b = driver.Fresh();
  for (size_t slot : {3, 17}) {
    uint8_t* entry = &b[hostblock::kDevices + hostblock::kDeviceSize * slot];
    entry[0] = 1;
    // The last digit of the slot serves as a one-character address: "3" for slot 3 and "7" for
    // slot 17. The byte before it is its length.
    entry[1] = static_cast<uint8_t>('0' + slot % 10);
    // The type index; a value other than 0 marks the entry as a device of a known type.
    entry[55] = 1;
    entry[56] = 7;
    std::memcpy(entry + 57, "KALVERA", 7);
  }
  // The key of the first extension property, placed directly behind the device table: 1021 + 256 *
  // 213 = 55549.
  b[55549] = 3;
  std::memcpy(&b[55550], "own", 3);
  // Not 0, so that a completed session can be seen to clear it.
  b[0] = 9;  // CommFlag
  return b;
}

TEST_F(Session, StartReceivesArg1ThePageAndTheSettingsAsText) {
  Block host = Configured(driver_);
  // Neighbouring bytes differ by 7, so a shift by one byte or a swap of low and high shows up.
  for (size_t i = 1; i <= 1001; ++i) host[i] = static_cast<uint8_t>(i * 7);
  wizard_.reset(0);
  ASSERT_EQ(driver_.edit(-123456, host.data()), 2);
  const WizardAnswer start = wizard_.Only("Start");
  EXPECT_EQ(start.number, -123456);
  EXPECT_EQ(std::u16string(start.texts[0].units, start.texts[0].length), u"SerialConfig.dll");
  // The 1001 bytes of settings travel two to a character, low byte first: 500 full pairs and one
  // byte left over make 501 characters.
  ASSERT_EQ(start.texts[1].length, 501);
  for (int k = 0; k < 501; ++k) {
    const char16_t c = start.texts[1].units[k];
    ASSERT_EQ(c & 0xFF, host[1 + 2 * k]) << k;
    // The partner of the last byte would be byte 1002, which is the first option and no longer
    // part of the settings.
    if (k < 500) {
      ASSERT_EQ(c >> 8, host[2 + 2 * k]) << k;
    }
  }
  EXPECT_EQ(start.texts[1].units[500] >> 8, 0) << "the last high byte carries no data";
}

TEST_F(Session, CancelledLeavesTheHostBlockUnchanged) {
  const Block before = Configured(driver_);
  Block host = before;
  wizard_.reset(0);
  // The device, the property and the settings text would each change the block if the session were
  // completed.
  AddDevice(5, u"KALVERA", u"5");
  AddProperty(u"timeout", u"1");
  wizard_.comm(Text(u"changed"));
  EXPECT_EQ(driver_.edit(0, host.data()), 2);
  EXPECT_TRUE(host == before);
  EXPECT_EQ(wizard_.live(), 0);
  // The document served the working copy: the extension key was replaced by the built-in one.
  EXPECT_EQ(wizard_.Only("GetPropertyCount").result, 4);
  // The two devices of the block, not the scripted one.
  EXPECT_EQ(wizard_.Only("GetDeviceCount").result, 2);
}

TEST_F(Session, CompletedWithoutDevicesEmptiesTheDeviceTable) {
  // The wizard's device list replaces the table as a whole, so an empty list removes the devices
  // in slots 3 and 17.
  const Block after = Completed(Configured(driver_));
  for (size_t i = hostblock::kDevices; i < hostblock::kDevices + 256 * hostblock::kDeviceSize; ++i)
    ASSERT_EQ(after[i], 0) << "byte " << i;
  EXPECT_EQ(after[0], 0) << "CommFlag";
  EXPECT_EQ(Field(after, 55549), "") << "the extension key is the built-in one";
  // With no property scripted, the time-out keeps its default.
  EXPECT_EQ(Word(after, 1010), 300);
}

TEST_F(Session, DevicesLandInTheirSlotsCutToTheFields) {
  // Both are longer than their fields, which hold 46 bytes of type and 50 of address.
  const std::u16string longType(60, u'T'), longAddress(60, u'9');
  struct Row {
    int32_t slot;
    std::u16string type, address;
  };
  const Row devices[] = {
      {5, u"KALVERA", u"12"},
      {6, u"kalvera", u"1"},                // not a device type of this driver
      {7, Wide("\xD2\xC7\xB1\xED"), u"2"},  // Chinese type name
      {8, longType, longAddress},
      {9, u"KALVERA", u"3"},
      {9, u"KALVERA", u"4"},   // a later device overwrites the slot
      {-1, u"KALVERA", u"1"},  // no such slot: skipped
      {256, u"KALVERA", u"1"},
  };
  // The order counts: slot 9 is given twice and must end with address "4".
  for (const Row& d : devices) AddDevice(d.slot, d.type, d.address);
  const Block after = Completed(driver_.Fresh());

  struct Expect {
    size_t slot;
    // 1 for the exact name "KALVERA", otherwise 0. An unknown type still has its texts stored.
    uint8_t typeIndex;
    std::string type, address;
  };
  const Expect rows[] = {
      {5, 1, "KALVERA", "12"},         {6, 0, "kalvera", "1"},
      {7, 0, "\xD2\xC7\xB1\xED", "2"}, {8, 0, std::string(46, 'T'), std::string(50, '9')},
      {9, 1, "KALVERA", "4"},
  };
  for (const Expect& e : rows) {
    const size_t entry = hostblock::kDevices + hostblock::kDeviceSize * e.slot;
    EXPECT_EQ(after[entry + 55], e.typeIndex) << e.slot;
    EXPECT_EQ(Field(after, entry + 56), e.type) << e.slot;
    EXPECT_EQ(Field(after, entry), e.address) << e.slot;
  }
  // Slots 5 and 9 carry a known type; a higher count would mean that an out-of-range slot had been
  // written somewhere in the table.
  size_t used = 0;
  for (size_t k = 0; k < 256; ++k) used += after[hostblock::kDevices + hostblock::kDeviceSize * k + 55] != 0;
  EXPECT_EQ(used, 2u);
}

// A device the wizard lists outside the 256 slots is skipped whole: the block comes back byte
// for byte as from the same session without it, the bytes beyond the device table (a pattern
// the session itself does not write) included.
TEST_F(Session, ADeviceOutsideTheSlotsChangesNoByteOfTheBlock) {
  Block host = Configured(driver_);
  const size_t tableEnd = hostblock::kDevices + 256 * hostblock::kDeviceSize;
  // Starts four bytes past the table, because those hold the length and the three letters of the
  // extension key, which a session replaces.
  for (size_t i = tableEnd + 4; i < host.size(); ++i) host[i] = static_cast<uint8_t>(0xA5 ^ i);
  const auto session = [&](std::optional<int32_t> extraSlot) {
    wizard_.reset(1);
    AddDevice(5, u"KALVERA", u"12");
    // Placed between two valid devices, so that skipping it must not end the list early.
    if (extraSlot) AddDevice(*extraSlot, u"KALVERA", u"99");
    AddDevice(6, u"KALVERA", u"13");
    return Completed(host);
  };
  const Block control = session(std::nullopt);
  // Makes sure that the device after the extra one is stored in the control; otherwise two equally
  // incomplete blocks would compare as equal.
  ASSERT_EQ(control[hostblock::kDevices + hostblock::kDeviceSize * 6 + hostblock::kTypeIndex], 1);
  // Slots 256 and 257 would begin at bytes 55549 and 55762, still inside the block of 56227 bytes,
  // so a stray write would not crash and only this comparison shows it. For the largest value,
  // slot times entry size overflows 32 bits.
  for (int32_t slot : {256, 257, -1, -256, 0x7FFFFFFF}) {
    const Block after = session(slot);
    size_t differs = 0;
    while (differs < after.size() && after[differs] == control[differs]) ++differs;
    EXPECT_EQ(differs, after.size()) << "slot " << slot << ": byte " << differs << " changed (the device table is "
                                     << hostblock::kDevices << " to " << tableEnd - 1 << ")";
  }
}

TEST_F(Session, PropertiesAreStoredByKeyAndPosition) {
  const std::u16string longValue(40, u'v');
  // 70000 - 65536 = 4464 is what remains in the two-byte field.
  AddProperty(u"timeout", u"70000");                        // 0: low 16 bits
  AddProperty(u"speed", u"1");                              // 1: unknown key below position 4: ignored
  // 300 - 256 = 44 remains in the single byte.
  AddProperty(u"readretry", u"300");                        // 2: low 8 bits
  AddProperty(u"interval", u"65535");                       // 3
  AddProperty(u"any", u"x");                                // 4: extension property 0
  AddProperty(u"other", longValue);                         // 5: extension property 1, cut to 30 bytes
  // The low 8 bits of -1 are 255. Position 6 would be extension property 2, whose record therefore
  // stays empty.
  AddProperty(u"writeretry", u"-1");                        // 6: a fixed key at any position
  AddProperty(u"Timeout", u"5");                            // 7: keys compare exactly: extension property 3
  // Position p from 4 on belongs to record p - 4. There are six records, so position 9 fills the
  // last one, number 5, and positions 10 and 11 are dropped.
  for (int i = 8; i < 12; ++i) AddProperty(u"late", u"z");  // 10 and 11 have no record
  const Block after = Completed(driver_.Fresh());
  EXPECT_EQ(Word(after, 1010), 4464);
  EXPECT_EQ(after[1015], 44);
  EXPECT_EQ(Word(after, 1012), 65535);
  EXPECT_EQ(after[1014], 255);
  // Six records of 113 bytes run from here to the block's end at 56227. A value sits at offset 82
  // of its record: one length byte and up to 30 characters.
  const size_t ext = 55549;
  EXPECT_EQ(Field(after, ext + 82), "x");
  EXPECT_EQ(Field(after, ext + 113 + 82), std::string(30, 'v'));
  EXPECT_EQ(Field(after, ext + 113 + 0), "") << "the wizard's key is not stored";
  EXPECT_EQ(Field(after, ext + 2 * 113 + 82), "") << "writeretry was a fixed key";
  EXPECT_EQ(Field(after, ext + 3 * 113 + 82), "5");
  EXPECT_EQ(Field(after, ext + 5 * 113 + 82), "z");
}

TEST_F(Session, AValueThatIsNotAnIntegerAbandonsTheSession) {
  // A trailing space, a hex prefix and a fraction are refused like plain text. The last value does
  // not fit 32 bits and is refused too, whereas 70000 fits and is merely cut to its field.
  for (const char16_t* value : {u"abc", u"", u"1.5", u"12 ", u"0x10", u"99999999999"}) {
    wizard_.reset(1);
    // The valid device and settings text show that nothing is written back in part when one
    // property is bad.
    AddDevice(5, u"KALVERA", u"5");
    AddProperty(u"interval", value);
    wizard_.comm(Text(u"changed"));
    const Block before = Configured(driver_);
    Block host = before;
    EXPECT_EQ(driver_.edit(0, host.data()), 2) << plat::WideToAnsi(value);
    EXPECT_TRUE(host == before) << plat::WideToAnsi(value);
    // The wizard's objects have to be released on this path as well.
    EXPECT_EQ(wizard_.live(), 0);
  }
}

TEST_F(Session, OptionsAreStoredAsBooleanBytes) {
  struct Row {
    int16_t in[3];
    uint8_t out[3];
  };
  // The wizard may say true as -1 or 1; the block stores 1 for either.
  const Row rows[] = {{{-1, 0, 0}, {1, 0, 0}}, {{0, 1, -1}, {0, 1, 1}}, {{0, 0, 0}, {0, 0, 0}}};
  for (const Row& r : rows) {
    wizard_.reset(1);
    wizard_.options(r.in[0], r.in[1], r.in[2]);
    const Block after = Completed(driver_.Fresh());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(after[1002 + i], r.out[i]) << i;
  }
}

TEST_F(Session, CommunicationTextReplacesTheSettingsAsFarAsItReaches) {
  struct Row {
    size_t characters;
    size_t replaced;  // block bytes 1 to this one
  };
  // Each character replaces two bytes up to the limit of 1001. The 501st has room for its low byte
  // only, and characters after it are dropped.
  const Row rows[] = {{0, 0}, {10, 20}, {500, 1000}, {501, 1001}, {600, 1001}};
  for (const Row& r : rows) {
    std::u16string text(r.characters, u'\0');
    // Low bytes change from one character to the next and high bytes are never 0, so swapped or
    // missing bytes are noticed.
    for (size_t k = 0; k < r.characters; ++k) text[k] = static_cast<char16_t>(0xA100 + k);
    wizard_.reset(1);
    // Option1 is stored at byte 1002, directly behind the settings, where the high byte of the
    // 501st character would land if it were written.
    wizard_.options(-1, 0, 0);
    wizard_.comm(Text(text));
    Block host = driver_.Fresh();
    // A known filler shows which bytes a short text leaves as they were.
    std::memset(&host[1], 0x5A, 1001);
    host[0] = 3;
    const Block after = Completed(host);
    EXPECT_EQ(after[0], 0) << "CommFlag";
    for (size_t i = 1; i <= 1001; ++i) {
      // Byte 1 is the low half of character 0 and byte 2 its high half. The comparison with
      // r.replaced comes first, so text[k] is not read past the end of a short text.
      const size_t k = (i - 1) / 2;
      const uint8_t expected =
          i > r.replaced ? 0x5A : static_cast<uint8_t>((i - 1) % 2 ? text[k] >> 8 : text[k] & 0xFF);
      ASSERT_EQ(after[i], expected) << r.characters << " characters, byte " << i;
    }
    EXPECT_EQ(after[1002], 1) << r.characters << " characters: Option1 is not part of the settings";
  }
}

TEST_F(Session, TheWizardChecksEachDeviceAddress) {
  wizard_.reset(0);
  struct Row {
    std::u16string type, address;
    int32_t result;
    // -1 for a valid address, 0 otherwise. The message is filled only for a number out of range at
    // some level; an empty or non-numeric address gives result 1 without one, and a foreign type
    // gives result 0 without one.
    int16_t valid;
    std::string message;
  };
  const Row rows[] = {
      {u"KALVERA", u"255", 0, -1, ""}, {u"KALVERA", u"256", 0, 0, kLevel0}, {u"KALVERA", u"1.2", 0, 0, kLevel1},
      {u"KALVERA", u"", 1, 0, ""},     {u"KALVERA", u"ab", 1, 0, ""},       {u"OTHER", u"5", 0, 0, ""},
  };
  // One slot is enough for all rows: the session is cancelled, and only the answers to the address
  // checks are read.
  for (const Row& r : rows) AddDevice(1, r.type, r.address);
  Block host = driver_.Fresh();
  ASSERT_EQ(driver_.edit(0, host.data()), 2);
  const std::vector<WizardAnswer> answers = wizard_.Answers("CheckDeviceAddress");
  // One check per device, in the order of the script; the loop below indexes rows by answer, so
  // the counts must agree.
  ASSERT_EQ(answers.size(), sizeof rows / sizeof rows[0]);
  for (size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i].result, rows[i].result) << i;
    EXPECT_EQ(answers[i].flags[0], rows[i].valid) << i;
    EXPECT_EQ(Ansi(answers[i].texts[0]), rows[i].message) << i;
  }
}

TEST_F(Session, TheDocumentsAnswersOnAFreshBlock) {
  wizard_.reset(0);
  Block host = driver_.Fresh();
  ASSERT_EQ(driver_.edit(0, host.data()), 2);
  EXPECT_EQ(wizard_.Only("GetDeviceCount").result, 0);
  EXPECT_EQ(wizard_.Only("GetDeviceTypeCount").result, 1);
  const WizardAnswer type = wizard_.Only("GetDeviceTypeName");
  EXPECT_EQ(type.result, -1);
  EXPECT_EQ(Ansi(type.texts[0]), "KALVERA");
  const WizardAnswer options = wizard_.Only("GetOptions");
  // Byte 1002 holds 1 in a fresh block, but the document reports true to the wizard as -1.
  EXPECT_EQ(options.flags[0], -1);
  EXPECT_EQ(options.flags[1], 0);
  EXPECT_EQ(options.flags[2], 0);
  EXPECT_EQ(Ansi(wizard_.Only("GetWelcomeText").texts[0]),
            "\xBB\xB6\xD3\xAD\xCA\xB9\xD3\xC3Tessmar\xD2\xC7\xB1\xED\xC5\xE4\xD6\xC3\xCF\xF2\xB5\xBC");
  const WizardAnswer about = wizard_.Only("GetAboutText");
  EXPECT_EQ(about.result, 0);
  EXPECT_EQ(Ansi(about.texts[0]),
            "\r\nTessmar\xD2\xC7\xB1\xED\xCD\xA8\xD1\xB6\xC7\xFD\xB6\xAF\xB3\xCC\xD0\xF2(\xD2\xC7\xB1\xED)\r\n\r\n\r\n"
            "Tessmar\xD2\xC7\xB1\xED\r\n5.0.2.1");
  const WizardAnswer extra = wizard_.Only("GetExtraInfo");
  EXPECT_EQ(extra.result, 0);
  EXPECT_EQ(extra.number, 0);
  EXPECT_EQ(extra.texts[0].length, 0);
  EXPECT_EQ(extra.texts[1].length, 0);
  EXPECT_EQ(wizard_.Only("GetPropertyCount").result, 4);
  const std::vector<WizardAnswer> properties = wizard_.Answers("GetProperty");
  ASSERT_EQ(properties.size(), 4u);
  const char* keys[] = {"timeout", "interval", "readretry", "writeretry"};
  // The defaults of the fresh block as decimal text, in the order of the keys above.
  const char* values[] = {"300", "0", "1", "1"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(properties[i].result, -1);
    EXPECT_EQ(Ansi(properties[i].texts[0]), keys[i]);
    EXPECT_EQ(Ansi(properties[i].texts[2]), values[i]);
  }
  EXPECT_EQ(Ansi(properties[2].texts[1]), "\xB6\xC1\xCA\xA7\xB0\xDC\xD6\xD8\xCA\xD4\xB4\xCE\xCA\xFD");
}

TEST_F(Session, TheDocumentServesTheHostsDevices) {
  wizard_.reset(0);
  Block host = Configured(driver_);
  ASSERT_EQ(driver_.edit(0, host.data()), 2);
  const std::vector<WizardAnswer> devices = wizard_.Answers("GetDevice");
  ASSERT_EQ(devices.size(), 2u);
  // Devices come in slot order; number is the slot, then follow the type and the address.
  EXPECT_EQ(devices[0].number, 3);
  EXPECT_EQ(Ansi(devices[0].texts[0]), "KALVERA");
  EXPECT_EQ(Ansi(devices[0].texts[1]), "3");
  EXPECT_EQ(devices[1].number, 17);
  EXPECT_EQ(Ansi(devices[1].texts[1]), "7");
}

// Runs only from a directory without the wizard library (the ctest wizard_missing).
TEST(WizardMissing, TheSessionReturnsTwoAndLeavesTheBlock) {
  // Without this switch the test is skipped, because in the usual test directory the next check
  // would fail.
  if (!std::getenv("KALVERA_WIZARD_ABSENT")) GTEST_SKIP() << "needs a directory without StdWizard";
  // If the library could be loaded, a result of 2 would not show that its absence was handled.
  ASSERT_EQ(plat::LoadModule("StdWizard.dll"), nullptr) << "StdWizard is reachable";
  // A plain Driver, not the Session fixture, whose SetUp fails without the wizard library.
  Driver driver;
  ASSERT_TRUE(driver.module && driver.edit);
  const Block before = Configured(driver);
  Block host = before;
  EXPECT_EQ(driver.edit(0, host.data()), 2);
  EXPECT_TRUE(host == before);
  // A null block gets the same answer and must not be read.
  EXPECT_EQ(driver.edit(0, nullptr), 2);
}

}  // namespace

// The configuration document as the wizard sees it: its answers through IConfigDocument over a
// working copy of a block, and the device-address check.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "config/Define.h"
#include "config/Document.h"
#include "platform/codepage.h"
#include "platform/widetext.h"

namespace {

// An out text the caller still holds on entry; the document must not release it.
plat::Bstr const kStale = reinterpret_cast<plat::Bstr>(static_cast<uintptr_t>(0x10));

// Takes ownership of the text and frees it, so each text may be passed once. A text still equal to
// kStale must not come here, since it points to no real string.
std::string Ansi(plat::Bstr text) {
  std::string s = plat::WideToAnsi(plat::BstrView(text));
  plat::FreeBstr(text);
  return s;
}

// host_ plays the caller's block and doc_ the document under test. A test first changes host_ and
// then calls Load; a later change to host_ takes another Load to reach the document.
class Document : public ::testing::Test {
 protected:
  void SetUp() override {
    FullPDB(&host_);
    doc_ = std::make_unique<TDocument>();
  }
  void Load() { doc_->LoadBlock(&host_); }
  IConfigDocument& Intf() { return *doc_->Document(); }

  PDB host_;
  std::unique_ptr<TDocument> doc_;
};

// The counting calls answer -1 and change nothing: the TDocument owns the interface, which must
// not be used after doc_ is gone.
TEST_F(Document, IsNotReferenceCountedAndAnswersItsIdentifier) {
  EXPECT_EQ(Intf().AddRef(), -1);
  EXPECT_EQ(Intf().Release(), -1);
  void* obj = nullptr;
  EXPECT_EQ(Intf().QueryInterface(kIidConfigDocument, &obj), kSOk);
  EXPECT_EQ(obj, doc_->Document());
  const Guid other = {0x1FC45855, 0xD795, 0x4C9A, {0xAA, 0x9F, 0xC4, 0xE0, 0x33, 0x0F, 0x7C, 0xE2}};
  // obj still holds the document from the query before, so the null below proves that a refused
  // query resets it.
  EXPECT_EQ(Intf().QueryInterface(other, &obj), kENoInterface);
  EXPECT_EQ(obj, nullptr);
}

// Loading replaces the name and caption of an extension property with the built-in ones, which are
// empty here, and keeps its value. The count of 4 covers the fixed properties and leaves the
// extension ones out.
TEST_F(Document, LoadingTakesTheBlockWithTheBuiltInExtensionKeys) {
  host_.ExtProps[2].Name.Write("speed");
  host_.ExtProps[2].Caption.Write("caption");
  host_.ExtProps[2].Value.Write("42");
  host_.Timeout = 1234;
  Load();
  // EXPECT_EQ takes its arguments by reference, and a reference cannot bind to a packed field.
  const uint16_t timeout = doc_->Block().Timeout;  // a packed field, read into a value
  EXPECT_EQ(timeout, 1234);
  EXPECT_EQ(doc_->Block().ExtProps[2].Name.Read(), "");
  EXPECT_EQ(doc_->Block().ExtProps[2].Caption.Read(), "");
  EXPECT_EQ(doc_->Block().ExtProps[2].Value.Read(), "42");
  EXPECT_EQ(Intf().GetPropertyCount(), 4);
}

// The index passed to GetDevice counts used slots, while the slot it hands back is the place in
// the block: index 0 gives slot 17. The return value is -1 for found and 0 for not found.
TEST_F(Document, DevicesAreCountedAndFoundAmongUsedSlots) {
  host_.Devices[17].TypeIndex = 1;
  host_.Devices[17].TypeName.Write("KALVERA");
  host_.Devices[17].Address.Write("5");
  host_.Devices[20].Address.Write("9");  // unused: TypeIndex 0
  Load();
  EXPECT_EQ(Intf().GetDeviceCount(), 1);

  int32_t slot = -7;
  plat::Bstr type = kStale, address = kStale;
  EXPECT_EQ(Intf().GetDevice(0, &slot, &type, &address), -1);
  EXPECT_EQ(slot, 17);
  EXPECT_EQ(Ansi(type), "KALVERA");
  EXPECT_EQ(Ansi(address), "5");

  // One past the last device, the slot count itself and a negative index. On a miss the texts
  // become null but the slot number keeps its -7.
  for (int32_t index : {1, 256, -1}) {
    slot = -7;
    type = kStale;
    address = kStale;
    EXPECT_EQ(Intf().GetDevice(index, &slot, &type, &address), 0) << index;
    EXPECT_EQ(slot, -7) << index;
    EXPECT_EQ(type, nullptr) << index;
    EXPECT_EQ(address, nullptr) << index;
  }
}

// Positions count from 0 here, unlike DeviceTypeIndex, which gives 1 for the same type.
TEST_F(Document, DeviceTypesAndOptions) {
  Load();
  EXPECT_EQ(Intf().GetDeviceTypeCount(), 1);
  plat::Bstr name = kStale;
  EXPECT_EQ(Intf().GetDeviceTypeName(0, &name), -1);
  EXPECT_EQ(Ansi(name), "KALVERA");
  name = kStale;
  EXPECT_EQ(Intf().GetDeviceTypeName(1, &name), 0);
  EXPECT_EQ(name, nullptr);

  int16_t o1 = 5, o2 = 5, o3 = 5;
  // An option byte comes back as a 16-bit truth value: 0 stays 0 and any other tested value, 1 or
  // 7, becomes -1. The return value is 0 on success, where GetDevice returns -1.
  EXPECT_EQ(Intf().GetOptions(&o1, &o2, &o3), 0);
  EXPECT_EQ(o1, -1);
  EXPECT_EQ(o2, 0);
  EXPECT_EQ(o3, 0);
  host_.Option1 = 0;
  host_.Option3 = 7;
  // Loading a second time replaces the document's block, so the changed options show.
  Load();
  Intf().GetOptions(&o1, &o2, &o3);
  EXPECT_EQ(o1, 0);
  EXPECT_EQ(o3, -1);
}

// 65535 and 40000 do not fit a signed 16-bit number, so they show that the fields are turned into
// text as unsigned. Both retry counts of 1 are the defaults of the fresh block.
TEST_F(Document, PropertiesByPosition) {
  host_.Timeout = 65535;
  host_.Interval = 40000;
  Load();
  struct Row {
    int32_t index;
    int32_t result;
    const char* key;
    const char* caption;
    const char* value;
  };
  // Positions 0 to 3 are the fixed properties and 4 to 9 the six extension ones; 10 and -1 lie
  // outside and return 0 with empty texts. The captions are code page 936 bytes.
  const Row rows[] = {
      {0, -1, "timeout", "\xB3\xAC\xCA\xB1\xCA\xB1\xBC\xE4", "65535"},
      {1, -1, "interval", "\xCD\xA8\xD1\xB6\xBC\xE4\xB8\xF4\xCA\xB1\xBC\xE4", "40000"},
      {2, -1, "readretry", "\xB6\xC1\xCA\xA7\xB0\xDC\xD6\xD8\xCA\xD4\xB4\xCE\xCA\xFD", "1"},
      {3, -1, "writeretry", "\xD0\xB4\xCA\xA7\xB0\xDC\xD6\xD8\xCA\xD4\xB4\xCE\xCA\xFD", "1"},
      {4, -1, "", "", ""},  // extension properties are answered even when empty
      {9, -1, "", "", ""},
      {10, 0, "", "", ""},
      {-1, 0, "", "", ""},
  };
  for (const Row& r : rows) {
    plat::Bstr key = kStale, caption = kStale, value = kStale;
    EXPECT_EQ(Intf().GetProperty(r.index, &key, &caption, &value), r.result) << r.index;
    EXPECT_EQ(Ansi(key), r.key) << r.index;
    EXPECT_EQ(Ansi(caption), r.caption) << r.index;
    EXPECT_EQ(Ansi(value), r.value) << r.index;
  }
}

// The extension properties follow the four fixed ones, so ExtProps[5] answers at position 4 + 5 =
// 9.
TEST_F(Document, ExtensionPropertyValueIsAnsweredAtItsPosition) {
  host_.ExtProps[5].Value.Write("\xD2\xC7\xB1\xED");
  Load();
  plat::Bstr key = nullptr, caption = nullptr, value = nullptr;
  EXPECT_EQ(Intf().GetProperty(9, &key, &caption, &value), -1);
  EXPECT_EQ(Ansi(value), "\xD2\xC7\xB1\xED");
  // Called only to free the two texts.
  Ansi(key);
  Ansi(caption);
}

// The extra information is a fixed empty answer: both texts are set to null without releasing what
// they held, and the number goes from 9 to 0.
TEST_F(Document, FixedTexts) {
  Load();
  plat::Bstr text = kStale, text2 = kStale;
  EXPECT_EQ(Intf().GetWelcomeText(&text), 0);
  EXPECT_EQ(Ansi(text), "\xBB\xB6\xD3\xAD\xCA\xB9\xD3\xC3Tessmar\xD2\xC7\xB1\xED\xC5\xE4\xD6\xC3\xCF\xF2\xB5\xBC");
  text = kStale;
  int32_t value = 9;
  EXPECT_EQ(Intf().GetExtraInfo(&text, &value, &text2), 0);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(text2, nullptr);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(std::u16string(doc_->GetCommDllName()), u"SerialConfig.dll");
}

// Company, product, copyright, blank line, display name, file version.
TEST_F(Document, AboutTextFromTheModulesVersionInformation) {
  plat::Bstr text = kStale;
  EXPECT_EQ(Intf().GetAboutText(&text), 0);
  EXPECT_EQ(Ansi(text),
            "\r\nTessmar\xD2\xC7\xB1\xED\xCD\xA8\xD1\xB6\xC7\xFD\xB6\xAF\xB3\xCC\xD0\xF2(\xD2\xC7\xB1\xED)\r\n\r\n\r\n"
            "Tessmar\xD2\xC7\xB1\xED\r\n5.0.2.1");
}

// The return value and valid answer different questions. 0 means the address could be judged, and
// valid is then -1 for fitting or 0 for not; 1 means a level is no integer, which leaves valid 0
// and no message. Levels are separated by dots and counted from 0: in "1.2" level 0 fits and level
// 1 is the one reported.
TEST_F(Document, CheckDeviceAddress) {
  Load();
  // The literal is cut around the digit because a hex escape takes in every hex digit after it:
  // "\xDA0" would be a single escape.
  const std::string level0 =
      "\xB5\xDA"
      "0"
      "\xB2\xE3\xC9\xE8\xB1\xB8\xB5\xD8\xD6\xB7\xB3\xAC\xB3\xF6\xB7\xB6\xCE\xA7";
  const std::string level1 =
      "\xB5\xDA"
      "1"
      "\xB2\xE3\xC9\xE8\xB1\xB8\xB5\xD8\xD6\xB7\xB3\xAC\xB3\xF6\xB7\xB6\xCE\xA7";
  struct Row {
    const char16_t* type;
    const char16_t* address;
    int32_t result;
    int16_t valid;
    std::string message;
  };
  // Level 0 accepts 0 to 255. An integer beyond that but within 32 bits, such as 256 or
  // 2147483647, is out of range and gets a message; 2147483648 no longer parses and returns 1.
  const Row rows[] = {
      {u"KALVERA", u"0", 0, -1, ""},
      {u"KALVERA", u"255", 0, -1, ""},
      {u"KALVERA", u"+7", 0, -1, ""},
      {u"KALVERA", u"256", 0, 0, level0},
      {u"KALVERA", u"-1", 0, 0, level0},
      {u"KALVERA", u"1.2", 0, 0, level1},
      {u"KALVERA", u"300.x", 0, 0, level0},  // the first bad level ends the check
      {u"KALVERA", u"", 1, 0, ""},
      {u"KALVERA", u"ab", 1, 0, ""},
      {u"KALVERA", u"1.", 1, 0, ""},
      {u"KALVERA", u" 5", 1, 0, ""},
      {u"KALVERA", u"99999999999", 1, 0, ""},
      // The integer syntax at its edges: one sign, the signed 32-bit range, nothing around it.
      {u"KALVERA", u"2147483647", 0, 0, level0},
      {u"KALVERA", u"-2147483648", 0, 0, level0},
      {u"KALVERA", u"2147483648", 1, 0, ""},
      {u"KALVERA", u"-2147483649", 1, 0, ""},
      {u"KALVERA", u"+-7", 1, 0, ""},
      {u"KALVERA", u"--7", 1, 0, ""},
      {u"KALVERA", u"-", 1, 0, ""},
      {u"KALVERA", u"+", 1, 0, ""},
      {u"KALVERA", u"7 ", 1, 0, ""},
      {u"KALVERA", u"0x10", 1, 0, ""},
      {u"kalvera", u"5", 0, 0, ""},  // not a device type: no address fits
      {u"", u"5", 0, 0, ""},
  };
  for (const Row& r : rows) {
    plat::WideString type(r.type), address(r.address);
    // 3 is neither of the two answers, so the comparison also proves that valid is written in
    // every row, failures included.
    int16_t valid = 3;
    plat::Bstr message = kStale;
    const std::string label = plat::WideToAnsi(r.type) + " / " + plat::WideToAnsi(r.address);
    EXPECT_EQ(Intf().CheckDeviceAddress(type.Get(), address.Get(), &valid, &message), r.result) << label;
    EXPECT_EQ(valid, r.valid) << label;
    EXPECT_EQ(Ansi(message), r.message) << label;
  }
}

}  // namespace

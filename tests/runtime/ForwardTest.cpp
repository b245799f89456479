// The forwarding exports once a driver runs: arguments passed on, statuses turned into
// results, texts handed to the host, and the answers without a manager or a driver.
#include <functional>

#include "RuntimeFixture.h"

namespace {

// Pairs an export with the kernel slot behind it, so one loop can program the slot's answer and
// then check what the export hands to the host.
struct TextExport {
  const char* name;
  int32_t slot;
  // Calls the export with the host variable; -1 for the export without a result.
  std::function<int(const DriverExports&, char**)> call;
};

// The results are widened to int so that -1 stays free to mean that there is no result to check.
const TextExport kTextExports[] = {
    {"OnDataRead", kSlotReadData, [](const DriverExports& e, char** t) { return int(e.OnDataRead(1, 2, t)); }},
    {"OnDataWrite", kSlotWriteData, [](const DriverExports& e, char** t) { return int(e.OnDataWrite(1, 2, t)); }},
    {"GetDeviceStatus", kSlotGetStatus, [](const DriverExports& e, char** t) { return int(e.GetDeviceStatus(t)); }},
    {"WriteLog", kSlotWriteLog,
     [](const DriverExports& e, char** t) {
       e.WriteLog(1, t);
       return -1;
     }},
};

// One kernel text, given with an explicit length, and the form in which the host must find it.
struct TextCase {
  std::u16string text;
  std::string host;   // what the host reads
  int32_t blockSize;  // size of the host's block, 0 for none
};

// The block holds the converted text and a terminator: "abc" takes 3 + 1 = 4 bytes, and the two
// Chinese characters become four host bytes, so 5. An embedded NUL does not shorten the block:
// five units give 6 bytes, though the host stops reading after "ab". An empty text gets no block
// and arrives as null.
const TextCase kTexts[] = {
    {u"", "<null>", 0},
    {u"abc", "abc", 4},
    {std::u16string(u"ab\0cd", 5), "ab", 6},
    {u"仪表", "\xd2\xc7\xb1\xed", 5},
};

// Every text export writes the host's variable on every completed call, whatever the status.
TEST_F(Runtime, TextsReachTheHostAsHostStrings) {
  ASSERT_NE(Start(), 0);
  for (const TextExport& e : kTextExports) {
    for (const TextCase& t : kTexts) {
      for (int32_t status : {0, 3}) {
        SCOPED_TRACE(std::string(e.name) + " status " + std::to_string(status) + " text " + t.host);
        kernel().SetAnswer(e.slot, status, t.text.data(), static_cast<int32_t>(t.text.size()));
        // Set again for each call: a variable the export failed to write would come back from Take
        // as "<untouched>" and match no row.
        char* text = Untouched();
        const int result = e.call(*host_, &text);
        if (result >= 0) {
          // Status 3 turns the result into 0, yet the text checks below apply just the same.
          EXPECT_EQ(result, status == 0 ? 1 : 0);
        }
        if (t.blockSize) {
          // The size has to be read before Take, which frees the block.
          EXPECT_EQ(HostMemBlockSize(text), t.blockSize);
        }
        EXPECT_EQ(Take(text), t.host);
      }
    }
  }
  EXPECT_EQ(HostMemLiveBlocks(), 0);
}

TEST_F(Runtime, RefusedHostMemoryGivesNullTexts) {
  ASSERT_NE(Start(), 0);
  // Comes after Start so that just the forwarding calls meet the refusal; the fixture lifts it
  // again with -1 in TearDown.
  HostMemFailRequests(0);
  const char16_t reply[] = u"abc";
  for (const TextExport& e : kTextExports) {
    SCOPED_TRACE(e.name);
    kernel().SetAnswer(e.slot, 0, reply, 3);
    char* text = Untouched();
    const int result = e.call(*host_, &text);
    if (result >= 0) {
      // Losing the text does not change the result, which still follows the kernel's status 0.
      EXPECT_EQ(result, 1);
    }
    EXPECT_EQ(text, nullptr);
  }
}

TEST_F(Runtime, ArgumentsPassUnchanged) {
  const int32_t driver = Start();
  ASSERT_NE(driver, 0);
  char* text = nullptr;
  EXPECT_EQ(host_->IniDriverEx(-5), 1);
  EXPECT_EQ(host_->OnDataRead(1, -2, &text), 1);
  EXPECT_EQ(host_->OnDataWrite(0x7fffffff, 3, &text), 1);
  // The log argument reaches the kernel as its low byte: 0x1ff is recorded as 0xff.
  host_->WriteLog(0x1ff, &text);
  // A nonzero status makes the second IniDriverEx answer 0, but the call with 9 must still be
  // recorded.
  kernel().SetAnswer(kSlotInitEx, 1, nullptr, 0);
  EXPECT_EQ(host_->IniDriverEx(9), 0);

  struct Expected {
    int32_t slot, arg1, arg2;
  };
  const Expected expected[] = {{kSlotInitEx, -5, 0},
                               {kSlotReadData, 1, -2},
                               {kSlotWriteData, 0x7fffffff, 3},
                               {kSlotWriteLog, 0xff, 0},
                               {kSlotInitEx, 9, 0}};
  const auto calls = host_.AllCalls();
  // Start itself recorded two calls, CreateDriver and Init, so the forwarded ones begin at index
  // 2.
  ASSERT_EQ(calls.size(), 2 + std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[2 + i].slot, expected[i].slot);
    EXPECT_EQ(calls[2 + i].arg1, expected[i].arg1);
    EXPECT_EQ(calls[2 + i].arg2, expected[i].arg2);
    EXPECT_EQ(calls[2 + i].driver, driver);
  }
}

TEST_F(Runtime, FreeDriverAnswersTheLowByteOfTheStopStatus) {
  // Just the low byte survives: 0x1234 gives 0x34, and 0x100 gives 0 although the status is not
  // zero.
  const std::pair<int32_t, uint8_t> rows[] = {{0, 0}, {0x1234, 0x34}, {-1, 0xff}, {0x100, 0}};
  for (const auto& [status, result] : rows) {
    SCOPED_TRACE(status);
    kernel().SetAnswer(kSlotStop, status, nullptr, 0);
    ASSERT_NE(Start(), 0);
    EXPECT_EQ(host_->FreeDriver(), result);
    // 50 is the answer without a manager, so the bridge went away whatever status Stop returned.
    EXPECT_EQ(host_->DetectScanTime(), 50);
  }
}

TEST_F(Runtime, WithoutAManagerNothingIsCreated) {
  char* text = Untouched();
  EXPECT_EQ(host_->DetectScanTime(), 50);
  EXPECT_EQ(host_->OnDataRead(1, 2, &text), 0);
  EXPECT_EQ(host_->OnDataWrite(1, 2, &text), 0);
  EXPECT_EQ(host_->IniDriverEx(1), 0);
  EXPECT_EQ(host_->FreeDriver(), 0);
  host_->ReleaseDriver();
  EXPECT_EQ(text, Untouched());
  // None of these calls may load the kernel, so its entry point was not reached.
  EXPECT_EQ(kernel().EntryCalls(), 0);
  EXPECT_EQ(host_.AllCalls().size(), 0u);
}

// GetDeviceStatus and WriteLog create the manager and the thread's bridge, but a bridge
// without a driver forwards nothing.
TEST_F(Runtime, ABridgeWithoutDriverForwardsNothing) {
  char* text = Untouched();
  EXPECT_EQ(host_->GetDeviceStatus(&text), 0);
  // This first call creates the manager, which asks the library for its kernel once.
  EXPECT_EQ(kernel().EntryCalls(), 1);
  host_->WriteLog(1, &text);
  EXPECT_EQ(host_->OnDataRead(1, 2, &text), 0);
  EXPECT_EQ(host_->OnDataWrite(1, 2, &text), 0);
  EXPECT_EQ(host_->IniDriverEx(1), 0);
  EXPECT_EQ(text, Untouched());
  // 0 instead of 50 tells a bridge without a driver from no manager at all.
  EXPECT_EQ(host_->DetectScanTime(), 0) << "the bridge and its event object exist";
  EXPECT_EQ(host_->FreeDriver(), 0);
  EXPECT_EQ(host_.AllCalls().size(), 0u);
  EXPECT_EQ(kernel().LiveKernels(), 0);
}

TEST_F(Runtime, DetectScanTimeReportsTheLow16BitsOfTheKernelsMinimumScanTime) {
  EXPECT_EQ(host_->DetectScanTime(), 50);
  const int32_t driver = Start();
  ASSERT_NE(driver, 0);
  EXPECT_EQ(host_->DetectScanTime(), 0);
  // The result is a signed 16-bit number: 70000 - 65536 = 4464, and 65535 reads as -1.
  const std::pair<int32_t, int16_t> rows[] = {{250, 250}, {70000, 4464}, {0, 0}, {65535, -1}};
  for (const auto& [value, reported] : rows) {
    SCOPED_TRACE(value);
    EXPECT_EQ(kernel().SetEventProperty(driver, u"MinScanTime", value), 0);
    EXPECT_EQ(host_->DetectScanTime(), reported);
  }
  // Property names are case-sensitive. The call still returns 0, and the -1 left by the last row
  // shows that the value stayed.
  EXPECT_EQ(kernel().SetEventProperty(driver, u"minscantime", 99), 0);
  EXPECT_EQ(host_->DetectScanTime(), -1) << "another name changes nothing";
}

}  // namespace

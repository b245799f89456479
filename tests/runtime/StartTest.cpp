// Starting a thread's driver: the kernel loading outcomes, the start sequence and its failures.
#include <cstring>

#include "RuntimeFixture.h"
#include "platform/library.h"
#include "platform/thread.h"

namespace {

// Expected host bytes of the message for a kernel library that loads but gives no kernel. The
// literal is split around "5.0" because a hex escape takes every hex digit that follows it: joined
// up, \xc3 and the 5 would be read as one escape.
const char kKernelMissing[] =
    "\xca\xb9\xd3\xc3"
    "5.0"
    "\xb0\xe6\xb1\xbe\xd2\xd4\xc9\xcf\xb5\xc4\xc7\xfd\xb6\xaf\xa3\xac\xc7\xeb\xcf\xc8"
    "\xb0\xb2\xd7\xb0\xc7\xfd\xb6\xaf"
    "5.0"
    "\xb5\xc4\xd6\xa7\xb3\xc5\xb0\xfc\xa1\xa3";

TEST_F(Runtime, FirstStartLoadsTheKernelThenCreatesAndInitsTheDriverWithTheHostBlock) {
  const char16_t text[] = u"started";
  // Seven characters without the terminator; the host's block below has 8 bytes because the
  // terminator is added.
  kernel().SetAnswer(kSlotInit, 0, text, 7);
  std::vector<uint8_t> block = host_.DefaultBlock("COM3");
  char* message = Untouched();
  ASSERT_EQ(host_->IniDriver(11, -22, block.data(), &message), 1);
  EXPECT_EQ(HostMemBlockSize(message), 8);
  EXPECT_EQ(Take(message), "started");

  const auto calls = host_.AllCalls();
  // A start makes exactly two kernel calls, CreateDriver and then Init, and both must name the
  // same driver instance.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].slot, kSlotCreateDriver);
  // The event object is handed over with CreateDriver, so it has to exist before the driver does.
  EXPECT_NE(calls[0].events, nullptr);
  EXPECT_EQ(calls[0].thread, plat::CurrentThreadId());
  EXPECT_EQ(calls[1].slot, kSlotInit);
  EXPECT_EQ(calls[1].driver, calls[0].driver);
  EXPECT_EQ(calls[1].arg1, 11);
  EXPECT_EQ(calls[1].arg2, -22);
  EXPECT_EQ(calls[1].pdb, block.data()) << "Init gets the host's own block, not a copy";
  std::vector<uint8_t> seen(hostblock::kBlockSize);
  // Index 1 is Init's place in the recorded calls, after CreateDriver at 0.
  ASSERT_EQ(kernel().GetInitBlock(1, seen.data(), hostblock::kBlockSize), static_cast<int32_t>(hostblock::kBlockSize));
  EXPECT_EQ(seen, block);

  char16_t name[64] = {};
  const int32_t n = kernel().EventLogFileName(calls[0].driver, name, 64);
  // A count of zero or less gives an empty name here instead of a huge length. COM3 comes from the
  // block passed to IniDriver.
  EXPECT_EQ(std::u16string(name, n > 0 ? n : 0), u"KALVERA.dll_COM3.log") << "the event object copied the block";
  EXPECT_EQ(kernel().EntryCalls(), 1);
  EXPECT_EQ(kernel().LiveKernels(), 1);
  EXPECT_EQ(kernel().LiveDrivers(), 1);
}

TEST_F(Runtime, SecondStartOnTheSameThreadReplacesTheDriverWithoutStoppingIt) {
  const int32_t first = Start("COM1");
  ASSERT_NE(first, 0);
  const int32_t second = Start("COM4");
  ASSERT_NE(second, 0);
  EXPECT_NE(first, second);

  const auto creates = host_.Calls(kSlotCreateDriver);
  ASSERT_EQ(creates.size(), 2u);
  // The same event object in both CreateDriver calls shows that the second start found the
  // thread's existing bridge.
  EXPECT_EQ(creates[0].events, creates[1].events) << "the bridge and its event object are reused";
  EXPECT_TRUE(host_.Calls(kSlotStop).empty());
  // Replacing the driver drops the old reference without a Stop call, so one instance is left and
  // not two.
  EXPECT_EQ(kernel().LiveDrivers(), 1) << "the first driver reference is released";
  EXPECT_EQ(kernel().EntryCalls(), 1);
  char16_t name[64] = {};
  const int32_t n = kernel().EventLogFileName(second, name, 64);
  EXPECT_EQ(std::u16string(name, n > 0 ? n : 0), u"KALVERA.dll_COM4.log") << "the block copy is overwritten";
}

// A device slot is kept when both its type index and its type name fit. Slot 0 has 1 and "KALVERA"
// and stays; slot 3 fails on the name, slot 7 on the index 2 despite the right name.
TEST_F(Runtime, StartClearsForeignDeviceSlotsInTheHostBlock) {
  std::vector<uint8_t> block = host_.DefaultBlock();
  DriverHost::SetDevice(block, 0, 1, "KALVERA");
  DriverHost::SetDevice(block, 3, 1, "OTHER");
  DriverHost::SetDevice(block, 7, 2, "KALVERA");
  std::vector<uint8_t> expected = block;
  for (int slot : {3, 7}) {
    expected[hostblock::kDevices + hostblock::kDeviceSize * slot + hostblock::kTypeIndex] = 0;
    // Two bytes per foreign slot become zero, the index and the first byte of the name. The rest
    // of the name stays, which the comparison of whole blocks would reveal.
    expected[hostblock::kDevices + hostblock::kDeviceSize * slot + hostblock::kTypeName] = 0;
  }
  char* message = nullptr;
  ASSERT_EQ(host_->IniDriver(0, 0, block.data(), &message), 1);
  EXPECT_EQ(block, expected);
  std::vector<uint8_t> seen(hostblock::kBlockSize);
  ASSERT_EQ(kernel().GetInitBlock(1, seen.data(), hostblock::kBlockSize), static_cast<int32_t>(hostblock::kBlockSize));
  // Init already sees the cleared slots, so the check has to run before the kernel gets the block.
  EXPECT_EQ(seen, expected);
}

// Each row starts twice on one thread: how GetKernel answers decides what IniDriver answers,
// what reaches the host's message and whether the second start tries to load again.
TEST_F(Runtime, GetKernelOutcomes) {
  struct Row {
    int32_t mode;
    uint8_t result;
    std::string message;
    int32_t entryCalls;
    bool bridge;  // a bridge exists afterwards, so DetectScanTime answers 0
  };
  // A normal kernel is loaded once and reused by the second start. A library that gives no
  // reference is not asked again either, but both starts report the message. A refusal leaves no
  // bridge and no message, and the second start asks again, hence 2 entry calls.
  const Row rows[] = {
      {kEntryNormal, 1, "<null>", 1, true},
      {kEntryNoReference, 0, kKernelMissing, 1, true},
      {kEntryRefuses, 0, "<untouched>", 2, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    // Also clears the entry count, so each row counts from zero.
    kernel().Reset();
    kernel().SetEntryMode(row.mode);
    // A foreign slot shows whether the start got as far as checking the host's block.
    std::vector<uint8_t> block = host_.DefaultBlock();
    DriverHost::SetDevice(block, 3, 1, "OTHER");
    const std::vector<uint8_t> before = block;
    for (int attempt = 0; attempt < 2; ++attempt) {
      char* message = Untouched();
      EXPECT_EQ(host_->IniDriver(0, 0, block.data(), &message), row.result);
      EXPECT_EQ(Take(message), row.message);
    }
    EXPECT_EQ(block == before, row.result == 0) << "without a kernel the host's block is untouched";
    EXPECT_EQ(kernel().EntryCalls(), row.entryCalls);
    EXPECT_EQ(host_->DetectScanTime(), row.bridge ? 0 : 50);
    // Disposes of the row's manager; otherwise the next row would find the kernel already loaded.
    EXPECT_EQ(host_->FreeDriver(), 0);
    EXPECT_EQ(host_->DetectScanTime(), 50);
    EXPECT_EQ(kernel().LiveKernels(), 0);
  }
  // A kernel that refused loads on the next start once it answers normally.
  kernel().Reset();
  kernel().SetEntryMode(kEntryRefuses);
  EXPECT_EQ(Start(), 0);
  kernel().SetEntryMode(kEntryNormal);
  EXPECT_NE(Start(), 0);
}

// A start without a block is refused before anything is created: the message stays as it was,
// the kernel is not asked for a driver, and a driver started before keeps serving.
TEST_F(Runtime, AStartWithoutABlockIsRefusedAndKeepsTheDriverBefore) {
  struct Row {
    bool startedBefore;
    size_t createCalls;  // CreateDriver calls in all
  };
  // With a start before, the one CreateDriver and the one Init belong to that start; the refused
  // ones add none.
  const Row rows[] = {{false, 0}, {true, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.startedBefore ? "after a start" : "first start");
    kernel().Reset();
    if (row.startedBefore) {
      ASSERT_NE(Start(), 0);
    }
    char* message = Untouched();
    EXPECT_EQ(host_->IniDriver(0, 0, nullptr, &message), 0);
    EXPECT_EQ(message, Untouched());
    EXPECT_EQ(host_.Calls(kSlotCreateDriver).size(), row.createCalls);
    EXPECT_EQ(host_.Calls(kSlotInit).size(), row.createCalls);
    char* reply = Untouched();
    // The earlier driver still answers after the refusal; without one, the read gives 0.
    EXPECT_EQ(host_->OnDataRead(0, 0, &reply), row.startedBefore ? 1 : 0);
    if (reply != Untouched()) Take(reply);
    EXPECT_EQ(host_->IniDriver(0, 0, nullptr, nullptr), 0) << "nor without a message variable";
    EXPECT_EQ(host_->FreeDriver(), 0);
  }
}

TEST_F(Runtime, CreateDriverFailureLeavesTheMessageAndNoDriver) {
  const char16_t text[] = u"ignored";
  // Both the status and the text are set, so the untouched message below shows that a text from
  // CreateDriver is dropped.
  kernel().SetAnswer(kSlotCreateDriver, 5, text, 7);
  std::vector<uint8_t> block = host_.DefaultBlock();
  char* message = Untouched();
  EXPECT_EQ(host_->IniDriver(0, 0, block.data(), &message), 0);
  EXPECT_EQ(message, Untouched());
  EXPECT_TRUE(host_.Calls(kSlotInit).empty());

  // The bridge has no driver: forwarding answers as without a bridge and calls nothing.
  char* reply = Untouched();
  EXPECT_EQ(host_->OnDataRead(1, 2, &reply), 0);
  EXPECT_EQ(reply, Untouched());
  EXPECT_EQ(host_->IniDriverEx(1), 0);
  EXPECT_EQ(host_->FreeDriver(), 0);
  // FreeDriver has no driver to stop here, so not even a Stop call is recorded.
  EXPECT_EQ(host_.AllCalls().size(), 1u) << "only CreateDriver reached the kernel";
}

TEST_F(Runtime, InitFailureHandsTheTextOverAndKeepsTheDriver) {
  const char16_t text[] = u"端口打开失败";
  // Six characters, which the host receives as twelve bytes.
  kernel().SetAnswer(kSlotInit, 7, text, 6);
  std::vector<uint8_t> block = host_.DefaultBlock();
  char* message = Untouched();
  EXPECT_EQ(host_->IniDriver(0, 0, block.data(), &message), 0);
  EXPECT_EQ(Take(message), "\xb6\xcb\xbf\xda\xb4\xf2\xbf\xaa\xca\xa7\xb0\xdc");
  char* reply = Untouched();
  // Unlike a failed CreateDriver, a failed Init leaves a driver that serves calls and that
  // FreeDriver has to stop.
  EXPECT_EQ(host_->OnDataRead(0, 0, &reply), 1) << "the driver reference is kept";
  EXPECT_EQ(host_->FreeDriver(), 0);
  EXPECT_EQ(host_.Calls(kSlotStop).size(), 1u);
}

TEST_F(Runtime, DisposalReleasesAndUnloadsTheKernelAndTheNextStartLoadsItAgain) {
  ASSERT_NE(Start(), 0);
  EXPECT_EQ(host_->FreeDriver(), 0);
  EXPECT_EQ(kernel().LiveKernels(), 0);
  EXPECT_EQ(kernel().LiveDrivers(), 0);
  EXPECT_EQ(host_->DetectScanTime(), 50);
  ASSERT_NE(Start(), 0);
  // The count runs on across the disposal because the test's own hold keeps the library loaded.
  EXPECT_EQ(kernel().EntryCalls(), 2) << "a new manager loads the kernel again";
  // ReleaseDriver must dispose of the manager just as FreeDriver does.
  host_->ReleaseDriver();
  EXPECT_EQ(host_->DetectScanTime(), 50);

  // Without the test's own hold, the disposal unloads the library.
  host_.ReleaseControl();
  std::vector<uint8_t> block = host_.DefaultBlock();
  char* message = nullptr;
  ASSERT_EQ(host_->IniDriver(0, 0, block.data(), &message), 1);
  // Shows that the start really loaded the library, so that its absence after FreeDriver means an
  // unload.
  EXPECT_NE(plat::FindLoadedModule("DrKernel.dll"), nullptr);
  EXPECT_EQ(host_->FreeDriver(), 0);
  EXPECT_EQ(plat::FindLoadedModule("DrKernel.dll"), nullptr);
}

}  // namespace

// Request defaults and block planning: raw tags served whole by BuildRawRequest, register tags
// getting the channel's time-out and retry count, and the three block formulas.
#include <gtest/gtest.h>

#include "KernelCommandList.h"
#include "KernelTagMgr.h"
#include "event_fixture.h"

namespace {

// What one BuildRequest call left behind: its status and the command it filled in.
struct Built {
  int32_t status;
  IntfPtr<KernelCommand> cmd;
};

// The list and the tag manager live only for this call; the command lives on through the reference
// in the result. Events and tag remain the caller's.
Built Build(IProtocolEvents& events, KernelTag& tag, bool write) {
  Built b{0, KernelCommand::Create(write)};
  IntfPtr<KernelCommandList> cmds = KernelCommandList::Create();
  IntfPtr<KernelTagMgr> tags = KernelTagMgr::Create();
  b.status = events.BuildRequest(&tag, b.cmd.Get(), cmds.Get(), tags.Get());
  return b;
}

// The retry count depends on the direction: a write takes WriteRetry (3) and a read takes
// ReadRetry (1). The command gets no request text at this stage. 65535 has to come through
// unsigned, not as -1.
TEST(BuildRequest, RegisterTagsGetTheChannelsTimeoutAndRetries) {
  HostedEvent<TDrEvent> ch;
  ch.Block().Timeout = 500;
  ch.Block().WriteRetry = 3;
  ch.Block().ReadRetry = 1;
  IntfPtr<KernelTag> tag = KernelTag::Create(u"PV1:0");
  Built write = Build(ch.events, *tag.Get(), true);
  EXPECT_EQ(write.status, 0);
  EXPECT_EQ(write.cmd->Timeout(), 500);
  EXPECT_EQ(write.cmd->RetryCount(), 3);
  EXPECT_FALSE(write.cmd->IsRaw());
  EXPECT_FALSE(write.cmd->HasRequest(0));
  Built read = Build(ch.events, *tag.Get(), false);
  EXPECT_EQ(read.cmd->Timeout(), 500);
  EXPECT_EQ(read.cmd->RetryCount(), 1);
  ch.Block().Timeout = 65535;
  EXPECT_EQ(Build(ch.events, *tag.Get(), false).cmd->Timeout(), 65535);
}

// The channel's 1000 and 4 must not show up: raw commands keep a time-out of 300 and a single
// retry. The request carries the upper-case keyword although the address was written in lower
// case.
TEST(BuildRequest, RawTagsGetTheirKeywordAndTheBuiltInDefaults) {
  HostedEvent<> ch;
  ch.Block().Timeout = 1000;
  ch.Block().ReadRetry = 4;
  ch.Block().WriteRetry = 4;
  UseSlot(ch.Block(), 1, "5");
  for (bool write : {false, true}) {
    int16_t accepted;
    int32_t status;
    // The tag has to go through validation, which sets the raw flag and the register name that the
    // raw request is built from.
    IntfPtr<KernelTag> tag = ch.Validate(u"commlink", accepted, status);
    Built b = Build(ch.events, *tag.Get(), write);
    EXPECT_EQ(b.status, 0);
    EXPECT_TRUE(b.cmd->IsRaw());
    EXPECT_EQ(b.cmd->Kind(), 1);
    EXPECT_EQ(b.cmd->Request(0), u"COMMLINK");
    EXPECT_TRUE(b.cmd->IsNew());
    EXPECT_EQ(b.cmd->Timeout(), 300);
    EXPECT_EQ(b.cmd->RetryCount(), 1);
  }
}

// Both steps declining answers status 1.
struct Declining : TDrEvent {
  using TDrEvent::TDrEvent;
  // The tag in the test below is not raw, so the raw step passes it on to this one, which refuses
  // too.
  bool BuildRequest(ITag*, ICommand*, ICommandList*, ITagMgr*) override { return false; }
};

TEST(BuildRequest, BothStepsDecliningIsAFailure) {
  HostedEvent<Declining> ch;
  IntfPtr<KernelTag> tag = KernelTag::Create(u"PV1:0");
  Built b = Build(ch.events, *tag.Get(), false);
  EXPECT_EQ(b.status, 1);
  EXPECT_FALSE(b.cmd->IsRaw());
}

// A protocol with blocks of four addresses per register.
struct FourUnits : TDrEvent {
  using TDrEvent::TDrEvent;
  // A command with its own range keeps the inherited length; only the others are counted in fours.
  int32_t BlockLength(ITag* tag, ICommand* cmd, IInterface* obj) override {
    return cmd->IsBlock() ? TDrEvent::BlockLength(tag, cmd, obj) : 4;
  }
};

// The first five fields describe the command and the tag, the last three are the expected answers.
// start and end go to the command, level0 and registerType to the tag.
struct BlockCase {
  bool ownRange;
  int32_t start, end;  // the command's range
  int32_t level0;
  int32_t registerType;
  int32_t length, blockStart, blockEnd;
};

// Builds a new event, tag and command for each case, so nothing carries over between rows.
template <class Event>
void ExpectBlocks(const std::vector<BlockCase>& cases) {
  for (const BlockCase& c : cases) {
    TDriverBridge owner;
    Event event(&owner);
    IntfPtr<KernelTag> tag = KernelTag::Create();
    tag->SetLevel(0, c.level0);
    tag->SetRegisterType(c.registerType);
    IntfPtr<KernelCommand> cmd = KernelCommand::Create();
    // SetBlock makes the command a block with its own range, which the formulas then return as it
    // is. SetBlockRange only stores the numbers, and the block is worked out from the length.
    if (c.ownRange) cmd->SetBlock(c.start, c.end);
    else cmd->SetBlockRange(c.start, c.end);
    SCOPED_TRACE(testing::Message() << "level " << c.level0 << " start " << c.start);
    EXPECT_EQ(event.BlockLength(tag.Get(), cmd.Get(), nullptr), c.length);
    EXPECT_EQ(event.BlockStart(tag.Get(), cmd.Get(), nullptr), c.blockStart);
    EXPECT_EQ(event.BlockEnd(tag.Get(), cmd.Get(), nullptr), c.blockEnd);
  }
}

// Without an own range the block start comes from the tag's level and the end from the command's
// start: level 9 with start 3 gives 9 and 3. The last row checks that an end at the largest 32-bit
// number does not overflow on the way.
TEST(BlockFormulas, ShippedUnitsOfOne) {
  ExpectBlocks<TDrEvent>({
      {true, 10, 19, 3, 0, 10, 10, 19},  // the command's own range, whatever the tag
      {false, 7, 0, 7, 0, 1, 7, 7},
      {false, 3, 0, 9, 3, 1, 9, 3},   // the end follows the command's start
      {false, 7, 0, 7, -1, 1, 7, 7},  // a tag without a register type counts in ones
      {false, 2147483647, 0, 0, 0, 1, 0, 2147483647},
  });
}

// The start is level / 4 * 4 and the end is start / 4 * 4 + 3. Division rounds toward zero, so
// level -5 gives -4, but level -3 gives 0 and not -4. With a command start of 4 the end is 4 + 3 =
// 7.
TEST(BlockFormulas, UnitsOfFourAlignAndTruncateTowardZero) {
  ExpectBlocks<FourUnits>({
      {false, 4, 0, 7, 0, 4, 4, 7},
      {false, 0, 0, -5, 0, 4, -4, 3},
      {false, 0, 0, -3, 0, 4, 0, 3},
      {false, -3, 0, 0, 0, 4, 0, 3},
      {true, 10, 19, 7, 0, 10, 10, 19},
  });
}

// A protocol whose length can come out as 0 fails the formula instead of dividing by it.
struct NoUnits : TDrEvent {
  using TDrEvent::TDrEvent;
  int32_t BlockLength(ITag*, ICommand*, IInterface*) override { return 0; }
};

// An integer division by zero is undefined and cannot be caught as an exception, so both formulas
// have to notice the zero length and throw first.
TEST(BlockFormulas, ALengthOfZeroIsAFailureNotADivision) {
  TDriverBridge owner;
  NoUnits event(&owner);
  IntfPtr<KernelTag> tag = KernelTag::Create();
  IntfPtr<KernelCommand> cmd = KernelCommand::Create();
  EXPECT_ANY_THROW(event.BlockStart(tag.Get(), cmd.Get(), nullptr));
  EXPECT_ANY_THROW(event.BlockEnd(tag.Get(), cmd.Get(), nullptr));
}

}  // namespace

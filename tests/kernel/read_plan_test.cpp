// How the reference kernel plans a scan's reads: a read of live values only rides on another read
// of its device, whichever order the tags are built in; a parameter tag never rides.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "KernelCommandList.h"
#include "KernelTagMgr.h"
#include "ReadPlan.h"
#include "event_fixture.h"
#include "frame_trace.h"

namespace {

// One planned request: its frame and the addresses of the tags it serves, sorted.
struct Planned {
  std::u16string frame;
  std::vector<std::string> tags;
  // 0 when no periods are given; among periods it ranks as the shortest.
  int32_t everyMs = 0;
  bool ridesWhenShared = false;
  bool operator==(const Planned& o) const {
    // All four fields count, and plans are compared as vectors, so the order of the requests
    // counts too.
    return frame == o.frame && tags == o.tags && everyMs == o.everyMs && ridesWhenShared == o.ridesWhenShared;
  }
};

std::string Describe(const std::vector<Planned>& plan) {
  std::string text;
  for (const Planned& p : plan) {
    text += "every " + std::to_string(p.everyMs) + " ms" + (p.ridesWhenShared ? ", rides when shared" : "") + "\n";
    text += FrameTrace(p.frame);
    for (const std::string& tag : p.tags) text += "   " + tag + "\n";
  }
  return text;
}

// Validates each tag and builds a command for it in turn, as the channel does (the tag on its
// new command, the commands held so far offered to the driver, a merged tag's period given to
// the command that took it), then folds the reads. Slots 1 and 3 hold instrument 1, slot 2
// instrument 2. `everyMs`: the tags' scan periods, none when empty.
std::vector<Planned> Plan(const std::vector<std::string>& addresses, const std::vector<int32_t>& everyMs = {}) {
  HostedEvent<> ch;
  UseSlot(ch.Block(), 1, "1");
  UseSlot(ch.Block(), 2, "2");
  UseSlot(ch.Block(), 3, "1");
  IntfPtr<KernelCommandList> listed = KernelCommandList::Create();
  IntfPtr<KernelTagMgr> tagMgr = KernelTagMgr::Create();
  struct Read {
    IntfPtr<KernelCommand> command;
    int32_t everyMs = 0;
    // Nothing in Plan sets this; a true in the result comes from FoldLiveValueReads.
    bool ridesWhenShared = false;
  };
  std::vector<Read> reads;
  // Keyed by pointer, which stays good because tagMgr holds a reference to each tag. A tag missing
  // here would show as an empty name in the plan.
  std::map<ITag*, std::string> names;
  for (size_t index = 0; index < addresses.size(); ++index) {
    const std::string& address = addresses[index];
    // A non-empty everyMs must have an entry for every address, as it is indexed without a check.
    const int32_t every = everyMs.empty() ? 0 : everyMs[index];
    int16_t accepted;
    int32_t status;
    IntfPtr<KernelTag> tag = ch.Validate(U16(address), accepted, status);
    if (status != 0 || !accepted) {
      ADD_FAILURE() << address << " not accepted";
      continue;
    }
    names[tag.Get()] = address;
    tagMgr->Add(tag.Get());
    IntfPtr<KernelCommand> command = KernelCommand::Create(false);
    command->AddTag(tag.Get());
    EXPECT_EQ(ch.events.BuildRequest(tag.Get(), command.Get(), listed.Get(), tagMgr.Get()), 0) << address;
    // A command fresh from Create answers false here, so true means that BuildRequest made it a
    // request of its own. False means that an earlier command took the tag, and this one is
    // dropped unlisted.
    if (!command->IsNew()) {
      for (Read& read : reads) {
        for (int32_t t = 0; t < read.command->TagCount(); ++t) {
          // Finds the command that took the tag and keeps the shorter period: PARM1:0 at 60000
          // followed by PV1:0 at 0 gives min(60000, 0) = 0, so the live value is not slowed down.
          if (read.command->Tag(t) == tag.Get()) read.everyMs = std::min(read.everyMs, every);
        }
      }
      continue;
    }
    // Set before the command is listed, because the BuildRequest calls for later tags are given
    // that list. They are not given the periods, so PARM1:25 at 60000 must not take PV1:0 there;
    // that choice is left to the folding.
    if (!everyMs.empty()) command->SetMergeRule(&poller::TakesOnlyItsOwnRequest);
    listed->Add(command.Get());
    reads.push_back({command, every});
  }
  // Runs after the last tag, since a live read may be listed before the read it can ride on, as
  // with PV1:0 and then PARM1:25. The rider's tags go to the other command and the rider leaves
  // both reads and listed, which must stay in step index by index.
  poller::FoldLiveValueReads(reads, *listed.Get());

  std::vector<Planned> plan;
  EXPECT_EQ(listed->Count(), static_cast<int32_t>(reads.size()));
  for (size_t i = 0; i < reads.size(); ++i) {
    KernelCommand& command = *reads[i].command.Get();
    EXPECT_EQ(listed->Item(static_cast<int32_t>(i)), static_cast<ICommand*>(&command));
    Planned p{command.Request(0), {}, reads[i].everyMs, reads[i].ridesWhenShared};
    for (int32_t t = 0; t < command.TagCount(); ++t) p.tags.push_back(names[command.Tag(t)]);
    // The cases vary the order in which tags are built; sorted, ALARM1:0.3 comes before PV1:0
    // whichever was first.
    std::sort(p.tags.begin(), p.tags.end());
    plan.push_back(p);
  }
  return plan;
}

// Read frames: instrument 1 code 0 and 25 and 26, instrument 2 code 0 and 25.
const std::u16string k1Live = u"8181520000005300";
// Bytes 81 81 52 19 00 00 53 19: 0x80 plus the address twice, 0x52 for a read, the code (0x19 =
// 25), a zero value, then code x 256 + 0x52 + address, low byte first: 6400 + 82 + 1 = 6483 =
// 0x1953, sent as 53 19.
const std::u16string k1P25 = u"8181521900005319";
const std::u16string k1P26 = u"8181521A0000531A";
const std::u16string k2Live = u"8282520000005400";
const std::u16string k2P25 = u"8282521900005419";

// Without periods a live read may ride on any other read of its slot. PV1:0, PV2:0, PARM2:25,
// PARM1:25 ends as instrument 2's read and then instrument 1's: both live reads go away and the
// parameter reads stay in the order they were built.
TEST(ReadPlan, LiveValueReadsRideOnAnotherReadOfTheirDevice) {
  const struct {
    const char* what;
    std::vector<std::string> tags;
    std::vector<Planned> plan;
  } cases[] = {
      {"live value before the parameter", {"PV1:0", "PARM1:25"}, {{k1P25, {"PARM1:25", "PV1:0"}}}},
      {"live value after the parameter", {"PARM1:25", "PV1:0"}, {{k1P25, {"PARM1:25", "PV1:0"}}}},
      {"every live kind, before and after",
       {"SVR1:0", "ALARM1:0.3", "PARM1:25", "Q_SUM1:0", "MV1:0", "PV1:0"},
       {{k1P25, {"ALARM1:0.3", "MV1:0", "PARM1:25", "PV1:0", "Q_SUM1:0", "SVR1:0"}}}},
      {"live values alone share one read", {"PV1:0", "SVR1:0", "MV1:0"}, {{k1Live, {"MV1:0", "PV1:0", "SVR1:0"}}}},
      {"one read per parameter code; the live values ride on the first",
       {"PV1:0", "PARM1:25", "PARM1:26", "SVR1:0"},
       {{k1P25, {"PARM1:25", "PV1:0", "SVR1:0"}}, {k1P26, {"PARM1:26"}}}},
      {"a rider rides once",
       {"PARM1:25", "PARM1:26", "PV1:0"},
       {{k1P25, {"PARM1:25", "PV1:0"}}, {k1P26, {"PARM1:26"}}}},
      {"parameter 0 reads code 0 itself, the live values with it",
       {"PV1:0", "PARM1:0", "PARM1:25"},
       {{k1Live, {"PARM1:0", "PV1:0"}}, {k1P25, {"PARM1:25"}}}},
      {"parameter 0 after parameter 25", {"PARM1:25", "PARM1:0"}, {{k1P25, {"PARM1:25"}}, {k1Live, {"PARM1:0"}}}},
      {"instruments apart",
       {"PV1:0", "PV2:0", "PARM2:25", "PARM1:25"},
       {{k2P25, {"PARM2:25", "PV2:0"}}, {k1P25, {"PARM1:25", "PV1:0"}}}},
      {"an instrument without parameter tags keeps its live read",
       {"PV2:0", "PARM1:25", "PV1:0"},
       {{k2Live, {"PV2:0"}}, {k1P25, {"PARM1:25", "PV1:0"}}}},
      {"another slot of the same address keeps its own read, folded or not",
       {"PV3:0", "PARM1:25", "SVR3:0"},
       {{k1Live, {"PV3:0", "SVR3:0"}}, {k1P25, {"PARM1:25"}}}},
  };
  for (const auto& c : cases) {
    const std::vector<Planned> plan = Plan(c.tags);
    EXPECT_EQ(plan, c.plan) << c.what << "\nplanned:\n" << Describe(plan) << "expected:\n" << Describe(c.plan);
  }
}

// With scan periods a live value rides only on a read scanned at least as often; beside slower
// reads of its device it keeps its request, placed after the others, and the poll leaves it out
// in a round in which one of those is answered.
TEST(ReadPlan, LiveValuesRideOnlyOnReadsScannedAtLeastAsOften) {
  const struct {
    const char* what;
    std::vector<std::string> tags;
    // One period per tag, by index. A rider needs a carrier whose period is no longer than its
    // own: with 60000, 1000, 1000 for PARM1:25, PV1:0, PARM1:26, the live value passes over the
    // first and rides on PARM1:26, as 1000 <= 1000.
    std::vector<int32_t> everyMs;
    // A live read left beside slower reads of its device moves to the end and is marked true; with
    // only another instrument's read in the plan it keeps its place and stays false.
    std::vector<Planned> plan;
  } cases[] = {
      {"a slow parameter, the live value built first",
       {"PV1:0", "PARM1:25"},
       {0, 60000},
       {{k1P25, {"PARM1:25"}, 60000}, {k1Live, {"PV1:0"}, 0, true}}},
      {"a slow parameter, the live value built after it",
       {"PARM1:25", "PV1:0"},
       {60000, 0},
       {{k1P25, {"PARM1:25"}, 60000}, {k1Live, {"PV1:0"}, 0, true}}},
      {"a slow live value rides on a fast parameter read",
       {"PV1:0", "PARM1:25"},
       {5000, 0},
       {{k1P25, {"PARM1:25", "PV1:0"}}}},
      {"the first read scanned often enough carries it",
       {"PARM1:25", "PV1:0", "PARM1:26"},
       {60000, 1000, 1000},
       {{k1P25, {"PARM1:25"}, 60000}, {k1P26, {"PARM1:26", "PV1:0"}, 1000}}},
      {"live values of one period share their read",
       {"PV1:0", "PARM1:25", "SVR1:0"},
       {0, 60000, 0},
       {{k1P25, {"PARM1:25"}, 60000}, {k1Live, {"PV1:0", "SVR1:0"}, 0, true}}},
      {"a read of two tags goes as often as the more frequent one",
       {"PARM1:0", "PV1:0"},
       {60000, 0},
       {{k1Live, {"PARM1:0", "PV1:0"}, 0}}},
      {"another instrument's parameter carries nothing",
       {"PV1:0", "PARM2:25"},
       {0, 60000},
       {{k1Live, {"PV1:0"}}, {k2P25, {"PARM2:25"}, 60000}}},
  };
  for (const auto& c : cases) {
    const std::vector<Planned> plan = Plan(c.tags, c.everyMs);
    EXPECT_EQ(plan, c.plan) << c.what << "\nplanned:\n" << Describe(plan) << "expected:\n" << Describe(c.plan);
  }
}

// The merge rule on its own: `held` is asked whether it takes `offered`.
TEST(ReadPlan, TheMergeRuleTakesOnlyLiveValueReadsOfTheSameDevice) {
  // A tag of slot `slot` at instrument address `address`, register type `type`, code `code`.
  auto tag = [](int32_t slot, int32_t address, int32_t type, int32_t code) {
    // The fields are set by hand rather than by the driver's validation, so a case can differ from
    // its neighbour in one of them alone.
    IntfPtr<KernelTag> t = KernelTag::Create();
    t->SetDeviceIndex(slot);
    t->SetDeviceLevel(0, address);
    t->SetRegisterType(type);
    t->SetLevel(0, code);
    return t;
  };
  // The type decides, not the code: a parameter tag of code 0 has the same frame as a live read
  // and is still refused.
  constexpr int32_t kPv = 0, kParm = 3;
  const struct {
    const char* what;
    bool heldWrite;
    IntfPtr<KernelTag> held;
    const char16_t* heldFrame;
    bool offeredWrite;
    // False means that the command already rides elsewhere. That bars it from a read with a
    // different frame, but not from one with the same frame, as the last case shows.
    bool offeredNew;
    // Every offered tag has to qualify: one parameter tag among them, or no tag at all, refuses
    // the whole command.
    std::vector<IntfPtr<KernelTag>> offered;
    const char16_t* offeredFrame;
    bool takes;
  } cases[] = {
      {"live read onto a parameter read",
       false,
       tag(1, 1, kParm, 25),
       u"8181521900005319",
       false,
       true,
       {tag(1, 1, kPv, 0)},
       u"8181520000005300",
       true},
      {"already riding elsewhere",
       false,
       tag(1, 1, kParm, 25),
       u"8181521900005319",
       false,
       false,
       {tag(1, 1, kPv, 0)},
       u"8181520000005300",
       false},
      {"another instrument",
       false,
       tag(1, 1, kParm, 25),
       u"8181521900005319",
       false,
       true,
       {tag(2, 2, kPv, 0)},
       u"8282520000005400",
       false},
      {"another slot of the same address",
       false,
       tag(1, 1, kParm, 25),
       u"8181521900005319",
       false,
       true,
       {tag(3, 1, kPv, 0)},
       u"8181520000005300",
       false},
      {"a parameter tag of code 0",
       false,
       tag(1, 1, kParm, 25),
       u"8181521900005319",
       false,
       true,
       {tag(1, 1, kParm, 0)},
       u"8181520000005300",
       false},
      {"a live tag beside a parameter tag",
       false,
       tag(1, 1, kParm, 25),
       u"8181521900005319",
       false,
       true,
       {tag(1, 1, kPv, 0), tag(1, 1, kParm, 0)},
       u"8181520000005300",
       false},
      {"a write offered",
       false,
       tag(1, 1, kParm, 25),
       u"8181521900005319",
       true,
       true,
       {tag(1, 1, kPv, 0)},
       u"8181430000004400",
       false},
      {"offered to a write",
       true,
       tag(1, 1, kParm, 25),
       u"8181431900004419",
       false,
       true,
       {tag(1, 1, kPv, 0)},
       u"8181520000005300",
       false},
      {"offered without tags",
       false,
       tag(1, 1, kParm, 25),
       u"8181521900005319",
       false,
       true,
       {},
       u"8181520000005300",
       false},
      {"the same frame, riding elsewhere already",
       false,
       tag(1, 1, kParm, 0),
       u"8181520000005300",
       false,
       false,
       {tag(1, 1, kPv, 0)},
       u"8181520000005300",
       true},
  };
  for (const auto& c : cases) {
    // No SetMergeRule here, so the answer comes from the rule a command is created with.
    IntfPtr<KernelCommand> held = KernelCommand::Create(c.heldWrite);
    held->AddTag(c.held.Get());
    held->SetRequest(0, c.heldFrame);
    IntfPtr<KernelCommand> offered = KernelCommand::Create(c.offeredWrite);
    for (const IntfPtr<KernelTag>& t : c.offered) offered->AddTag(t.Get());
    offered->SetRequest(0, c.offeredFrame);
    // Has to be set by hand, since a created command counts as not new and the first case would be
    // refused.
    offered->SetNew(c.offeredNew);
    EXPECT_EQ(static_cast<ICommand&>(*held.Get()).CanMerge(offered.Get()), c.takes) << c.what;
  }
}

}  // namespace

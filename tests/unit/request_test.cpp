// Read and write requests of the instrument bus through IProtocolEvents: the frame for a tag
// and a value, reads riding on commands the kernel holds, and write values without a number.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "KernelComm.h"
#include "KernelCommandList.h"
#include "KernelTagMgr.h"
#include "config/ConstDef.h"
#include "event_fixture.h"
#include "frame_trace.h"

namespace {

// A tag as ValidateTag leaves it: instrument address and parameter code.
IntfPtr<KernelTag> RegisterTag(int32_t instrument, int32_t parameter, int32_t type = RegPV) {
  IntfPtr<KernelTag> tag = KernelTag::Create();
  tag->SetDeviceLevel(0, instrument);
  tag->SetLevel(0, parameter);
  // The register type decides whether a write is allowed, so the write tests pass RegPARM in place
  // of the default.
  tag->SetRegisterType(type);
  tag->SetRaw(false);
  return tag;
}

struct Request {
  int32_t status;
  IntfPtr<KernelCommand> cmd;
};

// Builds one request into a new command. Without a command list it passes an empty one, so a read
// finds nothing to ride on and has to produce its own frame. A null tag list is passed on as it
// is.
Request Build(IProtocolEvents& events, KernelTag& tag, bool write, KernelCommandList* cmds = nullptr,
              KernelTagMgr* tags = nullptr) {
  Request r{0, KernelCommand::Create(write)};
  IntfPtr<KernelCommandList> empty = KernelCommandList::Create();
  r.status = events.BuildRequest(&tag, r.cmd.Get(), cmds ? cmds : empty.Get(), tags);
  return r;
}

// Address 1 with parameter 27 shows the layout: the address byte 0x81 twice, 0x52, the parameter
// 1B, two zero bytes, then the checksum with its low byte first. The sum is 0x1B00 + 0x52 + 1 =
// 0x1B53, sent as 531B. The address enters it as a signed byte: 128 counts as -128, giving 0xFFD2,
// and 200 as -56, giving 0x001A.
TEST(ReadRequest, FrameForInstrumentAndParameter) {
  struct Case {
    int32_t instrument, parameter;
    const char16_t* frame;
  } cases[] = {
      {1, 0, u"8181520000005300"},
      {1, 27, u"8181521B0000531B"},
      {5, 0, u"8585520000005700"},
      {0, 0, u"8080520000005200"},
      {127, 0, u"FFFF52000000D100"},
      {128, 0, u"000052000000D2FF"},
      {200, 0, u"4848520000001A00"},
      {1, 0x11B, u"8181521B0000531B"},  // low 8 bits of the code
      // A slot address of any 32-bit number is taken as it is: the address byte wraps.
      {INT32_MAX, 0, u"7F7F520000005100"},
      {INT32_MIN, 0, u"8080520000005200"},
      {-1, 0, u"7F7F520000005100"},
  };
  for (const Case& c : cases) {
    HostedEvent<> ch;
    IntfPtr<KernelTag> tag = RegisterTag(c.instrument, c.parameter);
    Request r = Build(ch.events, *tag.Get(), false);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.cmd->Request(0), c.frame) << FrameTrace(r.cmd->Request(0)) << "expected\n" << FrameTrace(c.frame);
    EXPECT_TRUE(r.cmd->IsNew());
    EXPECT_FALSE(r.cmd->IsRaw());
  }
}

// A write carries 0x43 and its value, low byte first, which also enters the checksum: 0x1B00 +
// 0x43 + 12 + 2 = 0x1B51, sent as 511B. The value is rounded to a whole number and then cut to its
// low 16 bits, so 70000, or 0x11170, goes out as 7011 and 4294967301 as 0500. True is sent as -1.
TEST(WriteRequest, FrameForValue) {
  struct Case {
    int32_t instrument, parameter;
    plat::OwnedVariant value;
    const char16_t* frame;
  } cases[] = {
      {2, 0x1B, plat::OwnedVariant::Int32(12), u"8282431B0C00511B"},
      {2, 0x1B, plat::OwnedVariant::Real(12.5), u"8282431B0C00511B"},  // half to even
      {2, 0x1B, plat::OwnedVariant::Real(13.5), u"8282431B0E00531B"},
      {1, 0, plat::OwnedVariant::Real(-0.5), u"8181430000004400"},
      {1, 0, plat::OwnedVariant::Int32(-1), u"81814300FFFF4300"},
      {1, 0, plat::OwnedVariant::Int32(-32768), u"8181430000804480"},
      {1, 0, plat::OwnedVariant::Int32(70000), u"818143007011B411"},
      {1, 0, plat::OwnedVariant::Int32(-70000), u"8181430090EED4EE"},
      {1, 0, plat::OwnedVariant::Text(u"12"), u"818143000C005000"},
      {1, 0, plat::OwnedVariant::Boolean(true), u"81814300FFFF4300"},
      {1, 0, plat::OwnedVariant::Real(4294967296.0 + 5), u"8181430005004900"},
      {INT32_MAX, 0, plat::OwnedVariant::Int32(1), u"7F7F430001004300"},
  };
  for (Case& c : cases) {
    HostedEvent<> ch;
    IntfPtr<KernelTag> tag = RegisterTag(c.instrument, c.parameter, RegPARM);
    tag->SetWriteValue(c.value);
    IntfPtr<KernelCommandList> cmds = KernelCommandList::Create();
    IntfPtr<KernelCommand> same = KernelCommand::Create();
    // This rule accepts whatever it is asked about, so a write offered to the list by mistake
    // would show up as a tag on this command.
    same->SetMergeRule([](KernelCommand&, ICommand*) { return true; });
    cmds->Add(same.Get());
    Request r = Build(ch.events, *tag.Get(), true, cmds.Get());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.cmd->Request(0), c.frame) << FrameTrace(r.cmd->Request(0)) << "expected\n" << FrameTrace(c.frame);
    EXPECT_TRUE(r.cmd->IsNew());
    EXPECT_EQ(same->TagCount(), 0);  // a write is never offered to the list
  }
}

// Only parameters and the link tags can be written: every other register has parameter code 0,
// and its write would set the instrument's set point to that tag's value.
TEST(WriteRequest, OnlyParametersAndLinkTagsAreWritten) {
  // A null request means the write must be refused. PARM1:0 has parameter code 0 like the refused
  // registers and is still written, so the type decides and not the code. Link tags get their
  // keyword as request instead of a frame.
  struct Case {
    const char16_t* address;
    int32_t status;
    const char16_t* request;
  } cases[] = {
      {u"PV1:0", 1, nullptr},
      {u"SVR1:0", 1, nullptr},
      {u"MV1:0", 1, nullptr},
      {u"Q_SUM1:0", 1, nullptr},
      {u"ALARM1:0", 1, nullptr},
      {u"ALARM1:0.3", 1, nullptr},
      {u"PARM1:0", 0, u"8181430001004500"},
      {u"PARM1:25", 0, u"8181431901004519"},
      {u"ENCOMMLINK", 0, u"ENCOMMLINK"},
      {u"ENDEVICELINK1:", 0, u"ENDEVICELINK"},
  };
  for (const Case& c : cases) {
    HostedEvent<> ch;
    UseSlot(ch.Block(), 1, "1");
    ch.Block().Timeout = 800;
    ch.Block().WriteRetry = 2;
    int16_t accepted;
    int32_t status;
    // The tag comes from validating its address text, so its type and parameter code are those the
    // driver assigns itself.
    IntfPtr<KernelTag> tag = ch.Validate(c.address, accepted, status);
    ASSERT_EQ(accepted, -1);
    tag->SetWriteValue(plat::OwnedVariant::Int32(1));
    IntfPtr<KernelTagMgr> tags = KernelTagMgr::Create();
    Request r = Build(ch.events, *tag.Get(), true, nullptr, tags.Get());
    const std::u16string address = c.address;
    SCOPED_TRACE(std::string(address.begin(), address.end()));
    EXPECT_EQ(r.status, c.status);
    if (c.request) {
      EXPECT_EQ(r.cmd->Request(0), c.request) << FrameTrace(r.cmd->Request(0)) << "expected\n" << FrameTrace(c.request);
      EXPECT_TRUE(r.cmd->IsNew());
    } else {
      EXPECT_FALSE(r.cmd->HasRequest(0));
      EXPECT_FALSE(r.cmd->IsNew());
      // The one reference left is the local pointer of this test.
      EXPECT_EQ(tags->RefCount(), 1);  // a refused write keeps no tag list
    }
  }
}

TEST(WriteRequest, AValueWithoutAFittingNumberLeavesTheCommandWithoutRequest) {
  const double inf = std::numeric_limits<double>::infinity();
  // The reals lie outside the signed 64-bit range, which ends near 9.22e18, or are not finite. A
  // value merely wider than 16 bits is no failure; it is cut, as the frames above show.
  plat::OwnedVariant values[] = {plat::OwnedVariant::Text(u"abc"), plat::OwnedVariant::Text(u""),
                                 plat::OwnedVariant::Real(9.3e18), plat::OwnedVariant::Real(-9.3e18),
                                 plat::OwnedVariant::Real(inf),    plat::OwnedVariant::Real(std::nan(""))};
  for (const plat::OwnedVariant& value : values) {
    HostedEvent<> ch;
    IntfPtr<KernelTag> tag = RegisterTag(1, 0, RegPARM);
    tag->SetWriteValue(value);
    IntfPtr<KernelTagMgr> tags = KernelTagMgr::Create();
    Request r = Build(ch.events, *tag.Get(), true, nullptr, tags.Get());
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.cmd->HasRequest(0));
    EXPECT_FALSE(r.cmd->IsNew());
    EXPECT_EQ(tags->RefCount(), 1);  // not kept by a failed build
  }
}

TEST(ReadRequest, RidesOnEveryListedCommandThatAccepts) {
  HostedEvent<> ch;
  IntfPtr<KernelTag> tag = RegisterTag(5, 0);
  IntfPtr<KernelCommandList> cmds = KernelCommandList::Create();
  IntfPtr<KernelCommand> other = KernelCommand::Create(), same1 = KernelCommand::Create(),
                         same2 = KernelCommand::Create(), write = KernelCommand::Create(true);
  other->SetRequest(0, u"8181520000005300");
  same1->SetRequest(0, u"8585520000005700");
  same2->SetRequest(0, u"8585520000005700");
  // The write holds the very same frame as the read being built, so equal text alone must not be
  // enough for a merge.
  write->SetRequest(0, u"8585520000005700");
  int asked = 0;
  // The write stands between the two matching commands, which shows that a refusal does not end
  // the search and that one acceptance does not either.
  for (KernelCommand* c : {other.Get(), same1.Get(), write.Get(), same2.Get()}) {
    // Counts the question and leaves the answer to the default rule, so the test sees both who was
    // asked and who accepted.
    c->SetMergeRule([&asked](KernelCommand& self, ICommand* o) {
      ++asked;
      return KernelCommand::DefaultMergeRule(self, o);
    });
    cmds->Add(c);
  }
  Request r = Build(ch.events, *tag.Get(), false, cmds.Get());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(asked, 4);
  EXPECT_EQ(other->TagCount(), 0);
  EXPECT_EQ(write->TagCount(), 0);
  ASSERT_EQ(same1->TagCount(), 1);
  EXPECT_EQ(same1->Tag(0), tag.Get());
  EXPECT_EQ(same2->TagCount(), 1);
  // The read is already carried by other commands, so its own command must not be marked as new,
  // or the same frame would be sent once more.
  EXPECT_FALSE(r.cmd->IsNew());
  EXPECT_EQ(Build(ch.events, *tag.Get(), false).cmd->IsNew(), true);  // nothing to ride on
}

TEST(BuildRequest, KeepsTheFirstTagListOnly) {
  IntfPtr<KernelTagMgr> first = KernelTagMgr::Create(), second = KernelTagMgr::Create();
  {
    HostedEvent<> ch;
    IntfPtr<KernelTag> tag = RegisterTag(1, 0);
    Build(ch.events, *tag.Get(), false, nullptr, nullptr);  // no list yet: nothing kept
    Build(ch.events, *tag.Get(), false, nullptr, first.Get());
    Build(ch.events, *tag.Get(), false, nullptr, second.Get());
    // Two references are this test's pointer and the one kept by the driver object. The second
    // list stays at one because the first is not replaced.
    EXPECT_EQ(first->RefCount(), 2);
    EXPECT_EQ(second->RefCount(), 1);
    ch.event->Detach();
    EXPECT_EQ(first->RefCount(), 2);  // the tag list stays until the object goes
  }
  // Leaving the block destroyed the driver object, which has to give back its reference.
  EXPECT_EQ(first->RefCount(), 1);
}

TEST(BuildRequest, AppliesTheChannelsTimeoutBeforeTheFrame) {
  HostedEvent<> ch;
  ch.Block().Timeout = 800;
  // A read takes its retry count from ReadRetry. Both settings must be in the block before the
  // request is built.
  ch.Block().ReadRetry = 2;
  IntfPtr<KernelTag> tag = RegisterTag(1, 0);
  Request r = Build(ch.events, *tag.Get(), false);
  EXPECT_EQ(r.cmd->Timeout(), 800);
  EXPECT_EQ(r.cmd->RetryCount(), 2);
}

TEST(AttachComm, KeepsThePortAndClearsItsOption) {
  IntfPtr<KernelComm> first = KernelComm::Create(), second = KernelComm::Create();
  {
    HostedEvent<> ch;
    EXPECT_EQ(ch.events.AttachComm(first.Get()), 0);
    EXPECT_EQ(first->PortOption(), std::optional<int32_t>(0));
    EXPECT_EQ(first->RefCount(), 2);
    EXPECT_EQ(ch.events.AttachComm(second.Get()), 0);
    // Attaching another port releases the one held before, so a port is never kept twice.
    EXPECT_EQ(first->RefCount(), 1);
    // A null port is refused and the current one stays attached, as the count on the next line
    // shows.
    EXPECT_EQ(ch.events.AttachComm(nullptr), 1);
    EXPECT_EQ(second->RefCount(), 2);
    ch.event->Detach();
    EXPECT_EQ(second->RefCount(), 1);
    // Unlike the tag list, the port is released by Detach. It is attached again here so that the
    // end of the block also tests the release on destruction.
    ch.events.AttachComm(first.Get());
  }
  EXPECT_EQ(first->RefCount(), 1);
}

TEST(PlanBlock, LeavesTheCommandAsTheKernelMadeIt) {
  HostedEvent<> ch;
  IntfPtr<KernelTag> tag = RegisterTag(1, 7);
  IntfPtr<KernelCommand> cmd = KernelCommand::Create();
  cmd->AddTag(tag.Get());
  // A range is set beforehand so that a planning step that touched the command would be noticed.
  cmd->SetBlockRange(7, 9);
  EXPECT_EQ(ch.events.PrepareCommand(cmd.Get(), nullptr), 0);
  EXPECT_FALSE(cmd->IsBlock());
  EXPECT_EQ(cmd->BlockStart(), 7);
  EXPECT_EQ(cmd->BlockEnd(), 9);
  IntfPtr<KernelCommand> empty = KernelCommand::Create();
  EXPECT_EQ(ch.events.PrepareCommand(empty.Get(), nullptr), 1);  // no first tag to plan with
}

}  // namespace

// The road of one read, driven through IProtocolEvents as the kernel drives it: tags validated
// against the block, the request built, further reads riding on it, the reply checked and
// decoded into every live-value tag of the instrument and no other.
#include <gtest/gtest.h>

#include <map>

#include "KernelCommandList.h"
#include "KernelTagMgr.h"
#include "event_fixture.h"
#include "frame_trace.h"

namespace {

TEST(RoadOfOneRead, FromValidationToStoredValues) {
  HostedEvent<> ch;
  UseSlot(ch.Block(), 1, "5");
  UseSlot(ch.Block(), 2, "6");
  IntfPtr<KernelTagMgr> tags = KernelTagMgr::Create();
  std::map<std::u16string, IntfPtr<KernelTag>> byAddress;
  for (const char16_t* address : {u"PV1:0", u"SVR1:0", u"ALARM1:0", u"ALARM1:0.3", u"PARM1:7", u"Q_SUM1:0", u"MV1:0",
                                  u"PV2:0", u"MV2:0", u"COMMLINK"}) {
    int16_t accepted;
    int32_t status;
    IntfPtr<KernelTag> tag = ch.Validate(address, accepted, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(accepted, -1);
    if (tag->Level(1) != -1) tag->SetBitTag(-1);  // the kernel marks tags of one alarm bit
    tag->SetValue(plat::OwnedVariant::Int32(-7));
    tags->Add(tag.Get());
    byAddress[address] = tag;
  }
  KernelTag& pv = *byAddress[u"PV1:0"].Get();
  EXPECT_EQ(pv.RegisterType(), 0);
  EXPECT_EQ(pv.DeviceIndex(), 1);
  EXPECT_EQ(pv.Level(0), 0);
  EXPECT_EQ(pv.DeviceLevel(0), 5);

  IntfPtr<KernelCommandList> held = KernelCommandList::Create();
  IntfPtr<KernelCommand> cmd = KernelCommand::Create();
  ASSERT_EQ(ch.events.BuildRequest(&pv, cmd.Get(), held.Get(), tags.Get()), 0);
  cmd->AddTag(&pv);
  ASSERT_EQ(cmd->Request(0), u"8585520000005700") << FrameTrace(cmd->Request(0));
  EXPECT_TRUE(cmd->IsNew());
  held->Add(cmd.Get());

  // Another register of the same instrument asks the same frame and rides on the command.
  IntfPtr<KernelCommand> svrCmd = KernelCommand::Create();
  ASSERT_EQ(ch.events.BuildRequest(byAddress[u"SVR1:0"].Get(), svrCmd.Get(), held.Get(), tags.Get()), 0);
  EXPECT_FALSE(svrCmd->IsNew());
  ASSERT_EQ(cmd->TagCount(), 2);
  EXPECT_EQ(cmd->Tag(1), byAddress[u"SVR1:0"].Get());

  // PV -100, SVR 1234, MV 5, ALARM 0x0A, PARM 77; checksum 0xFF9C + 0x04D2 + 0x0A05 + 0x004D + 5
  // = 0x10EC5, of which the low 16 bits travel.
  const std::u16string reply = u"9CFFD204050A4D00C50E";
  SCOPED_TRACE(FrameTrace(cmd->Request(0), reply));
  int16_t complete = 0, corrupt = 0;
  EXPECT_EQ(ch.events.CheckResponse(Wide(reply).Get(), cmd.Get(), &complete, 0, &corrupt), 0);
  EXPECT_EQ(complete, -1);
  EXPECT_EQ(corrupt, 0);
  EXPECT_EQ(ch.events.DecodeResponse(Wide(reply).Get(), cmd.Get()), 0);

  struct Expected {
    const char16_t* address;
    uint16_t vt;
    double value;
  } expected[] = {
      {u"PV1:0", plat::VtI4, -100},      {u"SVR1:0", plat::VtI4, 1234},           {u"ALARM1:0", plat::VtI4, 10},
      {u"ALARM1:0.3", plat::VtBool, -1}, {u"Q_SUM1:0", plat::VtR8, 123.4 + 5000}, {u"MV1:0", plat::VtI4, 5},
      {u"PARM1:7", plat::VtI4, -7},                                      // not carried by the command
      {u"PV2:0", plat::VtI4, -7},                                        // another instrument
      {u"MV2:0", plat::VtI4, -7},        {u"COMMLINK", plat::VtI4, -7},  // no instrument address
  };
  for (const Expected& e : expected) {
    const plat::Variant& v = byAddress[e.address]->Value().Get();
    SCOPED_TRACE(std::string(e.address, e.address + std::char_traits<char16_t>::length(e.address)));
    ASSERT_EQ(v.vt, e.vt);
    const double got = v.vt == plat::VtR8 ? v.r8 : v.vt == plat::VtBool ? v.boolVal : v.i4;
    EXPECT_DOUBLE_EQ(got, e.value);
  }
}

}  // namespace

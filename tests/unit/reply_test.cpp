// Replies through IProtocolEvents: the completeness and corruption flags of CheckResponse, and
// the values DecodeResponse stores in the command's PARM tags and the instrument's live tags.
#include <gtest/gtest.h>

#include "KernelCommandList.h"
#include "KernelTagMgr.h"
#include "config/ConstDef.h"
#include "event_fixture.h"
#include "frame_trace.h"

namespace {

IntfPtr<KernelTag> Tag(int32_t instrument, int32_t type, int32_t level1 = -1, int32_t bitTag = 0) {
  IntfPtr<KernelTag> tag = KernelTag::Create();
  tag->SetDeviceLevel(0, instrument);
  tag->SetLevel(0, 0);
  if (level1 != -1) tag->SetLevel(1, level1);
  tag->SetRegisterType(type);
  tag->SetBitTag(bitTag);
  return tag;
}

IntfPtr<KernelCommand> ReadCommand(KernelTag& first) {
  IntfPtr<KernelCommand> cmd = KernelCommand::Create();
  cmd->AddTag(&first);
  return cmd;
}

struct CheckCase {
  std::u16string reply;
  int32_t instrument;
  int32_t status;
  int16_t complete, corrupt;  // 7 stands for "not written"
};

TEST(CheckResponse, FlagsAsTheReplyDeserves) {
  const std::u16string good = u"FA002C013200FA005303";
  const CheckCase cases[] = {
      {good, 1, 0, -1, 7},
      {good, 2, 0, -1, -1},                    // another instrument's checksum
      {u"FA002C013200FA00530", 1, 0, 7, 7},    // 19 characters
      {u"FA002C013200FA0053030", 1, 0, 7, 7},  // 21
      {u"", 1, 0, 7, 7},
      {u"fa002c013200fa005303", 1, 0, -1, 7},   // the body may be lower case
      {u"FA002C013200FA00530a", 1, 0, -1, -1},  // the checksum may not
      {u"FA002C013200FA00530A", 1, 0, -1, -1},
      {u"FA002C01320GFA005303", 1, 1, 0, 7},  // not hexadecimal
      {u"FA002C01 200FA005303", 1, 1, 0, 7},
      {std::u16string(u"FA002C013200FA00") + u"\u0135\u0103\u0130\u0133", 1, 0, -1, -1},
      {std::u16string(u"\u0146A002C013200FA005303"), 1, 0, -1, 7},  // read by its low 8 bits: F
  };
  for (const CheckCase& c : cases) {
    HostedEvent<> ch;
    IntfPtr<KernelTag> tag = Tag(c.instrument, RegPV);
    IntfPtr<KernelCommand> cmd = ReadCommand(*tag.Get());
    int16_t complete = 7, corrupt = 7;
    const int32_t status = ch.events.CheckResponse(Wide(c.reply).Get(), cmd.Get(), &complete, 0, &corrupt);
    SCOPED_TRACE(FrameTrace(cmd->Request(0), c.reply));
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(complete, c.complete);
    EXPECT_EQ(corrupt, c.corrupt);
  }
}

TEST(CheckResponse, ACommandWithoutTagsFailsTheCheck) {
  HostedEvent<> ch;
  IntfPtr<KernelCommand> cmd = KernelCommand::Create();
  int16_t complete = 7, corrupt = 7;
  EXPECT_EQ(ch.events.CheckResponse(Wide(u"FA002C013200FA005303").Get(), cmd.Get(), &complete, 0, &corrupt), 1);
  EXPECT_EQ(complete, 0);
  EXPECT_EQ(corrupt, 7);
  EXPECT_EQ(ch.events.CheckResponse(nullptr, nullptr, &complete, 0, &corrupt), 0);  // too short to judge
}

struct Stored {
  uint16_t vt;
  double value;  // integers, Booleans (-1 / 0) and reals alike
};

Stored Of(const KernelTag& tag) {
  const plat::Variant& v = tag.Value().Get();
  switch (v.vt) {
    case plat::VtI4:
      return {v.vt, static_cast<double>(v.i4)};
    case plat::VtBool:
      return {v.vt, static_cast<double>(v.boolVal)};
    case plat::VtR8:
      return {v.vt, v.r8};
    default:
      return {v.vt, 0};
  }
}

struct DecodeCase {
  const char16_t* reply;  // a whole reply of instrument 1, its checksum worked out by hand
  int32_t type;           // register type of the tag in the kept list
  int32_t bit;            // alarm bit of a bit tag, -1 for a whole-value tag
  Stored expected;
};

// Fields: PV 1-4, SVR 5-8, MV 9-10, ALARM 11-12, PARM 13-16; 16-bit fields low byte first.
const DecodeCase kDecodeCases[] = {
    {u"FA002C013200FA005303", RegPV, -1, {plat::VtI4, 250}},  // 250 + 300 + 50 + 250 + 1 = 0x0353
    {u"00800000000000000180", RegPV, -1, {plat::VtI4, 32768}},
    {u"01800000000000000280", RegPV, -1, {plat::VtI4, -32767}},
    {u"FFFF0000000000000000", RegPV, -1, {plat::VtI4, -1}},  // 0xFFFF + 1 wraps to 0
    {u"0000FFFF000000000000", RegSVR, -1, {plat::VtI4, 65535}},
    {u"00000000FF0000000001", RegMV, -1, {plat::VtI4, 255}},   // MV is the low byte of its word
    {u"00000000000500000105", RegALARM, -1, {plat::VtI4, 5}},  // ALARM the high byte: 0x0500 + 1
    {u"00000000000500000105", RegALARM, 0, {plat::VtBool, -1}},
    {u"00000000000500000105", RegALARM, 1, {plat::VtBool, 0}},
    {u"00000000000500000105", RegALARM, 2, {plat::VtBool, -1}},
    {u"0000D20405000000D804", RegQ_SUM, -1, {plat::VtR8, 5123.4}},
    {u"FA002C013200FA005303", RegPARM, -1, {plat::VtI4, 11}},  // a PARM tag of the list: not touched
};

TEST(DecodeResponse, LiveValuesOfTheInstrument) {
  for (const DecodeCase& c : kDecodeCases) {
    HostedEvent<> ch;
    IntfPtr<KernelTag> first = Tag(1, RegPV);
    IntfPtr<KernelTag> tag = Tag(1, c.type, c.bit, c.bit >= 0 ? 0x10000 : 0);  // IsBitTag tested in all 32 bits
    tag->SetValue(plat::OwnedVariant::Int32(11));
    IntfPtr<KernelTagMgr> tags = KernelTagMgr::Create();
    tags->Add(tag.Get());
    IntfPtr<KernelCommand> build = KernelCommand::Create();
    IntfPtr<KernelCommandList> none = KernelCommandList::Create();
    ASSERT_EQ(ch.events.BuildRequest(first.Get(), build.Get(), none.Get(), tags.Get()), 0);
    IntfPtr<KernelCommand> cmd = ReadCommand(*first.Get());
    const std::u16string reply = c.reply;
    SCOPED_TRACE(FrameTrace(build->Request(0), reply));
    int16_t complete = 7, corrupt = 7;
    EXPECT_EQ(ch.events.CheckResponse(Wide(reply).Get(), cmd.Get(), &complete, 0, &corrupt), 0);
    EXPECT_EQ(complete, -1);
    EXPECT_EQ(corrupt, 7) << "a reply with the right checksum";
    EXPECT_EQ(ch.events.DecodeResponse(Wide(reply).Get(), cmd.Get()), 0);
    const Stored got = Of(*tag.Get());
    EXPECT_EQ(got.vt, c.expected.vt);
    EXPECT_DOUBLE_EQ(got.value, c.expected.value);
  }
}

TEST(DecodeResponse, ParmValuesGoToTheCommandsParmTags) {
  struct Case {
    const char* parm;
    int32_t value;
  } cases[] = {{"0F27", 9999}, {"1027", -55536}, {"FFFF", -1}, {"0000", 0}, {"zz00", 11}};
  for (const Case& c : cases) {
    HostedEvent<> ch;
    IntfPtr<KernelTag> first = Tag(1, RegPV), parm = Tag(1, RegPARM), other = Tag(1, RegPARM);
    parm->SetValue(plat::OwnedVariant::Int32(11));
    other->SetValue(plat::OwnedVariant::Int32(33));
    IntfPtr<KernelCommand> cmd = ReadCommand(*first.Get());
    cmd->AddTag(parm.Get());
    const std::u16string reply = U16(std::string("000000000000") + c.parm + "0000");
    EXPECT_EQ(ch.events.DecodeResponse(Wide(reply).Get(), cmd.Get()), 1);  // no tag list kept yet
    EXPECT_EQ(Of(*parm.Get()).value, c.value) << c.parm;
    EXPECT_EQ(Of(*parm.Get()).vt, plat::VtI4);
    EXPECT_EQ(Of(*other.Get()).value, 33);  // not carried by the command
    EXPECT_EQ(first->Value().Type(), plat::VtEmpty);
  }
}

TEST(DecodeResponse, UnreadableFieldsFallBackToTheCurrentValue) {
  struct Case {
    std::u16string reply;
    int32_t type;
    plat::OwnedVariant current;
    int32_t status;
    Stored expected;
  } cases[] = {
      {u"ZZ00", RegPV, plat::OwnedVariant::Int32(40000), 0, {plat::VtI4, 40000 - 65536}},  // sign rule applies
      {u"", RegSVR, plat::OwnedVariant(), 0, {plat::VtI4, 0}},                             // empty counts as 0
      {u"", RegMV, plat::OwnedVariant::Text(u"7"), 0, {plat::VtI4, 7}},
      {u"FA002C013200FA00", RegSVR, plat::OwnedVariant::Text(u"abc"), 1, {plat::VtBstr, 0}},  // stops the decode
      {u"", RegQ_SUM, plat::OwnedVariant::Int32(3), 1, {plat::VtI4, 3}},                      // Q_SUM has no fallback
      {u"F", RegPV, plat::OwnedVariant::Int32(3), 0, {plat::VtI4, 15}},  // a short field reads its digits
      {u"\u0130\u0131\u0100", RegPV, plat::OwnedVariant::Int32(3), 0, {plat::VtI4, 3}},  // "01" and a NUL
  };
  for (Case& c : cases) {
    HostedEvent<> ch;
    IntfPtr<KernelTag> first = Tag(1, RegPV);
    IntfPtr<KernelTag> tag = Tag(1, c.type);
    tag->SetValue(c.current);
    IntfPtr<KernelTagMgr> tags = KernelTagMgr::Create();
    tags->Add(tag.Get());
    IntfPtr<KernelCommand> build = KernelCommand::Create();
    ch.events.BuildRequest(first.Get(), build.Get(), nullptr, tags.Get());
    IntfPtr<KernelCommand> cmd = ReadCommand(*first.Get());
    EXPECT_EQ(ch.events.DecodeResponse(Wide(c.reply).Get(), cmd.Get()), c.status);
    EXPECT_EQ(Of(*tag.Get()).vt, c.expected.vt);
    EXPECT_EQ(Of(*tag.Get()).value, c.expected.value);
  }
}

TEST(DecodeResponse, AWriteReplyConfirmsTheWrittenValue) {
  HostedEvent<> ch;
  IntfPtr<KernelTag> tag = Tag(1, RegPARM);
  tag->SetValue(plat::OwnedVariant::Int32(1));
  tag->SetWriteValue(plat::OwnedVariant::Real(12.5));
  IntfPtr<KernelCommand> cmd = KernelCommand::Create(true);
  cmd->AddTag(tag.Get());
  EXPECT_EQ(ch.events.DecodeResponse(Wide(u"FA002C0132000C006502").Get(), cmd.Get()), 0);  // echoes 12
  EXPECT_EQ(Of(*tag.Get()).vt, plat::VtR8);
  EXPECT_EQ(Of(*tag.Get()).value, 12.5);
  IntfPtr<KernelCommand> empty = KernelCommand::Create(true);
  EXPECT_EQ(ch.events.DecodeResponse(nullptr, empty.Get()), 1);
  EXPECT_EQ(ch.events.DecodeResponse(nullptr, nullptr), 1);
}

}  // namespace

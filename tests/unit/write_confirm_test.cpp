// Write replies through DecodeResponse: a write counts as done only when the instrument echoes
// the written value in the reply's PARM field; anything else leaves the tag as it was, so the
// kernel retries the write.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "event_fixture.h"
#include "frame_trace.h"

namespace {

// Replies of instrument 1 with PV 250, SVR 300, MV 50, ALARM 0 and the PARM field named; the last
// four digits are the checksum (the sum of the four words and the address, low byte first).
constexpr const char16_t* kEcho12 = u"FA002C0132000C006502";
constexpr const char16_t* kEcho13 = u"FA002C0132000D006602";
constexpr const char16_t* kEchoFFFF = u"FA002C013200FFFF5802";
constexpr const char16_t* kEcho1170 = u"FA002C0132007011C913";
constexpr const char16_t* kEcho8000 = u"FA002C01320000805982";
constexpr const char16_t* kReadReply250 = u"FA002C013200FA005303";  // a late answer to a read

bool SameVariant(const plat::Variant& a, const plat::Variant& b) {
  if (a.vt != b.vt) return false;
  if (a.vt == plat::VtBstr) return plat::BstrView(a.bstrVal) == plat::BstrView(b.bstrVal);
  return std::memcmp(&a.i8, &b.i8, sizeof a.i8) == 0;
}

struct Case {
  const char* what;
  plat::OwnedVariant writeValue;
  std::u16string reply;
  bool confirmed;
};

TEST(WriteReply, ConfirmsOnlyTheEchoOfTheWrittenValue) {
  const double nan = std::nan("");
  Case cases[] = {
      {"integer echoed", plat::OwnedVariant::Int32(12), kEcho12, true},
      {"12.5 is written as 12", plat::OwnedVariant::Real(12.5), kEcho12, true},
      {"12.5 is not written as 13", plat::OwnedVariant::Real(12.5), kEcho13, false},
      {"13.5 is written as 14, not 13", plat::OwnedVariant::Real(13.5), kEcho13, false},
      {"-1 travels as FFFF", plat::OwnedVariant::Int32(-1), kEchoFFFF, true},
      {"-32768 travels as 8000", plat::OwnedVariant::Int32(-32768), kEcho8000, true},
      {"70000 travels as its low 16 bits", plat::OwnedVariant::Int32(70000), kEcho1170, true},
      {"4464 has the same low 16 bits as 70000", plat::OwnedVariant::Int32(4464), kEcho1170, true},
      {"a number in a text", plat::OwnedVariant::Text(u"12"), kEcho12, true},
      {"true travels as FFFF", plat::OwnedVariant::Boolean(true), kEchoFFFF, true},
      {"digits of either case", plat::OwnedVariant::Int32(12), u"FA002C0132000c006502", true},
      {"a late read reply carries another value", plat::OwnedVariant::Int32(12), kReadReply250, false},
      {"the value in another field", plat::OwnedVariant::Int32(12), u"0C002C013200FA006502", false},
      {"short by one", plat::OwnedVariant::Int32(12), u"FA002C0132000C00650", false},
      {"longer by one", plat::OwnedVariant::Int32(12), u"FA002C0132000C0065020", false},
      {"only the PARM field", plat::OwnedVariant::Int32(12), u"0C00", false},
      {"nothing", plat::OwnedVariant::Int32(0), u"", false},
      {"a digit that is not hexadecimal", plat::OwnedVariant::Int32(12), u"FA002C01320G0C006502", false},
      {"a garbled checksum digit", plat::OwnedVariant::Int32(12), u"FA002C0132000C0065 2", false},
      {"a character read by its low 8 bits", plat::OwnedVariant::Int32(12), u"FA002C0132000C\u0130\u01306502", true},
      {"a write value with no number", plat::OwnedVariant::Text(u"abc"), kEcho12, false},
      {"a write value that is not a number", plat::OwnedVariant::Real(nan), kEcho12, false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostedEvent<> ch;
    IntfPtr<KernelTag> tag = KernelTag::Create();
    tag->SetDeviceLevel(0, 1);
    tag->SetLevel(0, 25);
    tag->SetRegisterType(3);
    tag->SetValue(plat::OwnedVariant::Int32(7));
    tag->SetWriteValue(c.writeValue);
    IntfPtr<KernelCommand> cmd = KernelCommand::Create(true);
    cmd->AddTag(tag.Get());
    const int32_t status = ch.events.DecodeResponse(Wide(c.reply).Get(), cmd.Get());
    SCOPED_TRACE(FrameTrace(u"", c.reply));
    EXPECT_EQ(status, c.confirmed ? 0 : 1);
    const plat::OwnedVariant untouched = plat::OwnedVariant::Int32(7);
    EXPECT_TRUE(SameVariant(tag->Value().Get(), (c.confirmed ? c.writeValue : untouched).Get()));
  }
}

// The write's first tag is the one confirmed; the command's other tags keep their values.
TEST(WriteReply, StoresOnlyTheFirstTag) {
  HostedEvent<> ch;
  IntfPtr<KernelTag> first = KernelTag::Create(), second = KernelTag::Create();
  for (KernelTag* tag : {first.Get(), second.Get()}) {
    tag->SetDeviceLevel(0, 1);
    tag->SetRegisterType(3);
    tag->SetValue(plat::OwnedVariant::Int32(7));
  }
  first->SetWriteValue(plat::OwnedVariant::Int32(12));
  second->SetWriteValue(plat::OwnedVariant::Int32(13));
  IntfPtr<KernelCommand> cmd = KernelCommand::Create(true);
  cmd->AddTag(first.Get());
  cmd->AddTag(second.Get());
  EXPECT_EQ(ch.events.DecodeResponse(Wide(kEcho12).Get(), cmd.Get()), 0);
  EXPECT_EQ(first->Value().Get().i4, 12);
  EXPECT_EQ(second->Value().Get().i4, 7);
}

}  // namespace

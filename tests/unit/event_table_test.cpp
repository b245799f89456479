// The event object's callback table as the kernel uses it: identity and counting, the fixed
// answers, properties, options, interval, the log file name, the minimum scan time, keeping the
// log file, and failures inside a callback answering status 1.
#include <gtest/gtest.h>

#include "KernelCommand.h"
#include "KernelLogFile.h"
#include "KernelTag.h"
#include "config/SysTexts.h"
#include "event_fixture.h"
#include "platform/codepage.h"

namespace {

using Base = HostedEvent<TDrEvent>;

// found starts as a non-null dummy, so the null after a refused query was really written by the
// call. Even the general kIidUnknown is refused, with the standard "no such interface" code.
TEST(EventTable, AnswersOnlyItsOwnInterfaceAndIsNotCounted) {
  Base ch;
  void* found = reinterpret_cast<void*>(1);
  EXPECT_EQ(ch.events.QueryInterface(kIidProtocolEvents, &found), 0);
  EXPECT_EQ(found, static_cast<void*>(&ch.events));
  for (const Guid& other : {kIidUnknown, kIidTag, kIidCommand}) {
    found = reinterpret_cast<void*>(1);
    EXPECT_EQ(ch.events.QueryInterface(other, &found), static_cast<int32_t>(0x80004002u));
    EXPECT_EQ(found, nullptr);
  }
  // Two releases for each AddRef: an object that counted would have destroyed itself by now, which
  // the call after the loop would run into.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ch.events.AddRef(), -1);
    EXPECT_EQ(ch.events.Release(), -1);
    EXPECT_EQ(ch.events.Release(), -1);
  }
  int16_t flag = 0;
  EXPECT_EQ(ch.events.QueryFlag(&flag), 0);  // still alive and answering
  EXPECT_EQ(flag, -1);
}

// The out arguments start with other values where possible, such as 77 and a text, so the 0 and
// the null below are known to come from the calls.
TEST(EventTable, FixedAnswers) {
  Base ch;
  int32_t number = 77;
  EXPECT_EQ(ch.events.QueryNumber(5, &number), 0);
  EXPECT_EQ(number, 0);
  plat::Bstr text = plat::AllocBstr(u"stale");
  EXPECT_EQ(ch.events.QueryText(nullptr, nullptr, &text, 3), 0);
  EXPECT_EQ(text, nullptr);
  IInterface* extension = nullptr;
  EXPECT_EQ(ch.events.QueryExtension(&extension), 0);
  EXPECT_EQ(extension, nullptr);
  EXPECT_EQ(ch.events.Notify(nullptr, nullptr, 9), 0);
  EXPECT_EQ(ch.events.NotifyObject(nullptr), 0);
  EXPECT_EQ(ch.events.AttachComm(nullptr), 0);  // the base keeps no port
}

// Options become -1 for any of the tested non-zero bytes, here 1 and 7. The interval is widened
// without a sign, so 65535 must not arrive as -1.
TEST(EventTable, OptionsAndIntervalComeFromTheBlock) {
  Base ch;
  ch.Block().Option1 = 1;
  ch.Block().Option2 = 0;
  ch.Block().Option3 = 7;
  ch.Block().Interval = 65535;
  int16_t o1 = 5, o2 = 5, o3 = 5;
  EXPECT_EQ(ch.events.GetOptions(&o1, &o2, &o3), 0);
  EXPECT_EQ(o1, -1);
  EXPECT_EQ(o2, 0);
  EXPECT_EQ(o3, -1);
  int32_t interval = 0;
  EXPECT_EQ(ch.events.GetInterval(&interval), 0);
  EXPECT_EQ(interval, 65535);
}

// The name is made of the module's file name, an underscore, the port and ".log"; with an empty
// port the underscore stays.
TEST(EventTable, LogFileNameCarriesThePortName) {
  struct Case {
    std::string port;
    std::u16string name;
  } cases[] = {{"COM3", u"KALVERA.dll_COM3.log"}, {"", u"KALVERA.dll_.log"}, {"COM1", u"KALVERA.dll_COM1.log"}};
  for (const Case& c : cases) {
    HostedEvent<TMyEvent> ch;
    // The port name is stored as a length byte followed by its characters: "COM3" is 4, 'C', 'O',
    // 'M', '3'. The length alone ends it.
    ch.Block().CommSettings[0] = static_cast<uint8_t>(c.port.size());
    std::memcpy(ch.Block().CommSettings + 1, c.port.data(), c.port.size());
    plat::WideString name;
    EXPECT_EQ(ch.events.GetLogFileName(name.Out()), 0);
    EXPECT_EQ(name.Str(), c.name) << c.port;
  }
}

// Asks for one property and returns the value, which frees its content by itself; the call's
// status goes out through the reference.
plat::OwnedVariant Property(IProtocolEvents& events, const std::u16string& name, int32_t& status) {
  plat::OwnedVariant value = plat::OwnedVariant::Int32(99);  // emptied before the answer
  status = events.GetProperty(Wide(name).Get(), &value.Get());
  return value;
}

// Letter case counts. An unknown name is not an error: it answers status 0 with an empty value.
// MinScanTime belongs to these, as it can be set but not read back.
TEST(EventTable, PropertiesAnswerByExactName) {
  Base ch;
  int32_t status = -1;
  for (const char16_t* name : {u"WriteQueueOverrite", u"WriteQueueOverflow"}) {
    plat::OwnedVariant v = Property(ch.events, name, status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(v.Type(), plat::VtBool);
    // -1 is the variant form of true; 1 would be wrong for callers that compare with it.
    EXPECT_EQ(v.Get().boolVal, -1);
  }
  plat::OwnedVariant file = Property(ch.events, u"NewDllFilename", status);
  ASSERT_EQ(file.Type(), plat::VtBstr);
  EXPECT_EQ(plat::BstrView(file.Get().bstrVal), u"KALVERA.dll");
  plat::OwnedVariant device = Property(ch.events, u"DeviceName", status);
  ASSERT_EQ(device.Type(), plat::VtBstr);
  EXPECT_EQ(plat::WideToAnsi(plat::BstrView(device.Get().bstrVal)), "Tessmar\xD2\xC7\xB1\xED");
  for (const char16_t* name : {u"writequeueoverrite", u"ModuleInfo", u"", u"MinScanTime"}) {
    EXPECT_EQ(Property(ch.events, name, status).Type(), plat::VtEmpty);
    EXPECT_EQ(status, 0);
  }
}

// Without used slots the answer is a text of length 0, not an empty variant. Slot 3 is filled
// before slot 0 to show that the order follows the slot numbers: "1" comes before "12".
TEST(EventTable, ModuleInfoListsUsedSlotsInOrder) {
  Base ch;
  int32_t status = -1;
  plat::OwnedVariant none = Property(ch.events, u"moduleinfo", status);
  ASSERT_EQ(none.Type(), plat::VtBstr);
  EXPECT_EQ(plat::BstrLength(none.Get().bstrVal), 0u);
  UseSlot(ch.Block(), 3, "12");
  UseSlot(ch.Block(), 0, "1");
  plat::OwnedVariant info = Property(ch.events, u"moduleinfo", status);
  ASSERT_EQ(info.Type(), plat::VtBstr);
  // Each entry ends with two blanks, the last one included. The literals are cut before the digits
  // so that the hex escapes do not swallow them.
  EXPECT_EQ(plat::WideToAnsi(plat::BstrView(info.Get().bstrVal)),
            "[KALVERA\xA3\xBA"
            "1]  [KALVERA\xA3\xBA"
            "12]  ");
}

// Each case first stores 40, so a failed conversion can be told from a stored 0: "abc" answers 1
// and leaves 40, while an empty value converts to 0 and replaces it.
TEST(EventTable, MinScanTimeStoresTheConvertedValue) {
  struct Case {
    plat::OwnedVariant value;
    int32_t status;
    int32_t stored;
  } cases[] = {
      {plat::OwnedVariant::Int32(250), 0, 250},
      {plat::OwnedVariant::Int32(70000), 0, 70000},
      {plat::OwnedVariant::Real(12.5), 0, 12},  // half to even
      {plat::OwnedVariant::Text(u"300"), 0, 300},
      {plat::OwnedVariant::Text(u"abc"), 1, 40},  // no integer: nothing stored
      {plat::OwnedVariant(), 0, 0},
  };
  for (Case& c : cases) {
    Base ch;
    ASSERT_EQ(ch.events.SetProperty(Wide(u"MinScanTime").Get(), plat::OwnedVariant::Int32(40).Get()), 0);
    EXPECT_EQ(ch.events.SetProperty(Wide(u"MinScanTime").Get(), c.value.Get()), c.status);
    EXPECT_EQ(ch.event->MinScanTime(), c.status ? 40 : c.stored);
  }
  Base ch;
  // A name in the wrong letter case is accepted with status 0 but stores nothing.
  EXPECT_EQ(ch.events.SetProperty(Wide(u"minscantime").Get(), plat::OwnedVariant::Int32(9).Get()), 0);
  EXPECT_EQ(ch.event->MinScanTime(), 0);
  ch.events.SetProperty(Wide(u"MinScanTime").Get(), plat::OwnedVariant::Int32(70000).Get());
  // The full 70000 is kept; cut to 16 bits it becomes 70000 - 65536 = 4464.
  EXPECT_EQ(static_cast<int16_t>(ch.event->MinScanTime()), 4464);  // what DetectScanTime reports
}

// A new log file has a count of 1, held by the test, and being attached adds one. Attaching
// another file or null releases the one held before.
TEST(EventTable, KeepsOneCountedLogFileUntilDetached) {
  IntfPtr<KernelLogFile> first = KernelLogFile::Create();
  IntfPtr<KernelLogFile> second = KernelLogFile::Create();
  {
    Base ch;
    EXPECT_EQ(ch.events.AttachLogFile(first.Get()), 0);
    EXPECT_EQ(first->RefCount(), 2);
    EXPECT_EQ(ch.events.AttachLogFile(second.Get()), 0);
    EXPECT_EQ(first->RefCount(), 1);
    EXPECT_EQ(second->RefCount(), 2);
    ch.event->Detach();
    EXPECT_EQ(second->RefCount(), 1);
    // A second Detach must not release again, or the count would drop to 0 while the test still
    // holds the file.
    ch.event->Detach();
    EXPECT_EQ(second->RefCount(), 1);
    EXPECT_EQ(ch.events.AttachLogFile(first.Get()), 0);
    EXPECT_EQ(ch.events.AttachLogFile(nullptr), 0);
    EXPECT_EQ(first->RefCount(), 1);
    // Left attached on purpose, so that the end of the scope tests the release by the destructor.
    ch.events.AttachLogFile(first.Get());
  }
  EXPECT_EQ(first->RefCount(), 1);  // released when the object goes
}

// A missing argument has to be turned into status 1 inside the callback; neither a crash nor an
// exception may reach the caller.
TEST(EventTable, MissingOutArgumentsAndObjectsAnswerStatusOne) {
  Base ch;
  EXPECT_EQ(ch.events.GetOptions(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(ch.events.GetInterval(nullptr), 1);
  EXPECT_EQ(ch.events.QueryFlag(nullptr), 1);
  EXPECT_EQ(ch.events.QueryNumber(0, nullptr), 1);
  EXPECT_EQ(ch.events.GetLogFileName(nullptr), 1);
  EXPECT_EQ(ch.events.GetProperty(nullptr, nullptr), 1);
  EXPECT_EQ(ch.events.ValidateTag(nullptr, nullptr), 1);
  // The flag is reset before the tag is used: although the tag is null and the call fails, 5
  // becomes 0 and the address does not look accepted.
  int16_t accepted = 5;
  EXPECT_EQ(ch.events.ValidateTag(nullptr, &accepted), 1);
  EXPECT_EQ(accepted, 0);
  EXPECT_EQ(ch.events.PrepareCommand(nullptr, nullptr), 1);
  EXPECT_EQ(ch.events.BuildRequest(nullptr, nullptr, nullptr, nullptr), 1);
}

// PrepareCommand hands the command's first tag, the command and the passed object on.
struct PlanRecorder : TDrEvent {
  using TDrEvent::TDrEvent;
  ITag* tag = nullptr;
  ICommand* cmd = nullptr;
  IInterface* obj = nullptr;
  // Replaces the planning itself, so the test sees just the arguments that PrepareCommand hands
  // on.
  void PlanBlock(ITag* t, ICommand* c, IInterface* o) override { tag = t, cmd = c, obj = o; }
};

// The command has two tags, and recording the first shows that the later one is not planned
// separately afterwards.
TEST(EventTable, PrepareCommandPlansTheFirstTagsBlock) {
  HostedEvent<PlanRecorder> ch;
  IntfPtr<KernelCommand> cmd = KernelCommand::Create();
  IntfPtr<KernelTag> first = KernelTag::Create(), second = KernelTag::Create();
  cmd->AddTag(first.Get());
  cmd->AddTag(second.Get());
  IntfPtr<KernelLogFile> passed = KernelLogFile::Create();
  // Any object will do here: the pointer is only passed through and compared, and no method is
  // called on it.
  IInterface* obj = reinterpret_cast<IInterface*>(passed.Get());
  EXPECT_EQ(ch.events.PrepareCommand(cmd.Get(), obj), 0);
  EXPECT_EQ(ch.event->tag, first.Get());
  EXPECT_EQ(ch.event->cmd, cmd.Get());
  EXPECT_EQ(ch.event->obj, obj);
}

}  // namespace

// The device-independent answers of the event object: properties, the log file name, options,
// interval, the fixed answers, and keeping the kernel's log file.
#include "boundary/NeedObject.h"
#include "config/ConstDef.h"
#include "config/SysTexts.h"
#include "config/oemDefin.h"
#include "events/EventImp.h"
#include "platform/codepage.h"

namespace {

void SetBoolean(plat::Variant& value, bool flag) {
  value.vt = plat::VtBool;
  value.boolVal = plat::ToWordBool(flag);
}

void SetText(plat::Variant& value, std::string_view ansi) {
  // The text is allocated before the type is set: if the conversion throws, the variant stays
  // empty instead of claiming a string it does not hold.
  value.bstrVal = plat::AllocBstr(plat::AnsiToWide(ansi));
  value.vt = plat::VtBstr;
}

// One bracketed entry per used device slot, in slot order, each followed by two blanks.
std::string ModuleInfo(const PDB& block) {
  // A KALVERA slot with address 1 gives "[KALVERA", the full-width colon, then "1]" and two
  // blanks; with no used slot the text stays empty.
  std::string text;
  for (const DeviceEntry& slot : block.Devices) {
    if (slot.TypeIndex == 0) continue;
    text += "[";
    text += slot.TypeName.Read();
    text += SysText::FullWidthColon;
    text += slot.Address.Read();
    text += "]  ";
  }
  return text;
}

}  // namespace

// The callback has already emptied the out pointer, so the kernel gets success with a null
// interface.
bool TDrEvent::QueryExtension(IInterface** obj) { return true; }

bool TDrEvent::AttachComm(IComm* comm) { return true; }

bool TDrEvent::AttachLogFile(ILogFile* logFile) {
  // Held until Detach resets it or a later call replaces it.
  FLogFile = IntfPtr<ILogFile>(logFile);
  return true;
}

bool TDrEvent::Notify(IInterface* a, IInterface* b, int32_t code) { return true; }

bool TDrEvent::QueryText(IInterface* a, IInterface* b, plat::Bstr* text, int32_t n) { return true; }

// Both flags keep the values the caller passed in; a protocol class must override this to judge a
// reply.
bool TDrEvent::CheckResponse(plat::Bstr reply, ICommand* cmd, plat::WordBool& complete, int32_t reserved,
                             plat::WordBool& corrupt) {
  return true;
}

bool TDrEvent::DecodeResponse(plat::Bstr reply, ICommand* cmd) { return true; }

bool TDrEvent::GetLogFileName(std::string& name) {
  // The module name keeps its extension: with port COM1 the result is "KALVERA.dll_COM1.log".
  name = DriverFileName;
  name += "_";
  name += FPDB.PortName();
  name += ".log";
  return true;
}

bool TDrEvent::GetOptions(plat::WordBool& option1, plat::WordBool& option2, plat::WordBool& option3) {
  option1 = plat::ToWordBool(FPDB.Option1 != 0);
  option2 = plat::ToWordBool(FPDB.Option2 != 0);
  option3 = plat::ToWordBool(FPDB.Option3 != 0);
  return true;
}

bool TDrEvent::GetInterval(int32_t& interval) {
  interval = FPDB.Interval;
  return true;
}

bool TDrEvent::QueryNumber(int32_t x, int32_t& value) {
  value = QueryNumberDefault;
  return true;
}

bool TDrEvent::NotifyObject(IInterface* obj) { return true; }

bool TDrEvent::PrepareCommand(ICommand* cmd, IInterface* obj) {
  IntfPtr<ITag> tag = Need(cmd).GetTag(0);
  // PlanBlock is virtual and returns nothing, so a derived class can report failure from here only
  // by throwing, which the callback turns into status 1.
  PlanBlock(tag.Get(), cmd, obj);
  return true;
}

// The names are compared exactly; an unknown one leaves the value unassigned.
bool TDrEvent::GetProperty(plat::Bstr name, plat::Variant& value) {
  // Clearing first means an unknown name answers true with an empty variant. A key can equal only
  // one of the names below, so no text is allocated and then overwritten.
  plat::VariantClear(value);
  const std::u16string_view key = plat::BstrView(name);
  if (key == u"WriteQueueOverrite") SetBoolean(value, WriteQueueOverriteDefault);
  if (key == u"WriteQueueOverflow") SetBoolean(value, WriteQueueOverflowDefault);
  if (key == u"NewDllFilename") SetText(value, DriverFileName);
  if (key == u"DeviceName") SetText(value, SysText::DisplayName);
  if (key == u"moduleinfo") SetText(value, ModuleInfo(FPDB));
  return true;
}

// A value without an integer conversion fails before anything is stored.
bool TDrEvent::SetProperty(plat::Bstr name, const plat::Variant& value) {
  // The value is converted only when the name matches; other names are ignored, whatever type they
  // carry, and still answer true.
  if (plat::BstrView(name) == u"MinScanTime") FMinScanTime = static_cast<int32_t>(plat::VariantToInt64(value));
  return true;
}

bool TDrEvent::QueryFlag(plat::WordBool& flag) {
  flag = plat::ToWordBool(QueryFlagDefault);
  return true;
}

// Only the log file is given up; the block and the scan time remain readable.
void TDrEvent::Detach() { FLogFile.Reset(); }

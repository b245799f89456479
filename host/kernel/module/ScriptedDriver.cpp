/*
 * Each driver call becomes a record of its slot, its arguments (zero where it has none) and the
 * events interface the owner holds at that moment; Stop passes null because it returns no text.
 */
#include "ScriptedDriver.h"

#include "KernelDriver.h"

int32_t TScriptedDriver::ReadData(int32_t arg1, int32_t arg2, plat::Bstr* text) {
  return owner_.Answer({kSlotReadData, 0, arg1, arg2, 0, owner_.Events(), nullptr}, text);
}

int32_t TScriptedDriver::WriteData(int32_t arg1, int32_t arg2, plat::Bstr* text) {
  return owner_.Answer({kSlotWriteData, 0, arg1, arg2, 0, owner_.Events(), nullptr}, text);
}

int32_t TScriptedDriver::GetStatus(plat::Bstr* text) {
  return owner_.Answer({kSlotGetStatus, 0, 0, 0, 0, owner_.Events(), nullptr}, text);
}

int32_t TScriptedDriver::Stop() { return owner_.Answer({kSlotStop, 0, 0, 0, 0, owner_.Events(), nullptr}, nullptr); }

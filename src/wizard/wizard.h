// The configuration wizard's binary contract: the document the driver serves to the wizard
// (IConfigDocument), the wizard object itself (IConfigWizard) and the wizard library's entry
// GetWizard. Texts are shared wide strings; an out text is empty on entry and owned by the
// caller afterwards. Booleans are 16-bit, -1 true and 0 false.
#pragma once
#include <cstdint>

#include "kernel/unknown.h"
#include "platform/callconv.h"
#include "platform/widetext.h"
#include "platform/wordbool.h"

// {E0E1F6E6-F3A1-4AFC-8198-C8BEAE9CC498}
constexpr Guid kIidConfigDocument = {0xE0E1F6E6, 0xF3A1, 0x4AFC, {0x81, 0x98, 0xC8, 0xBE, 0xAE, 0x9C, 0xC4, 0x98}};

// What the wizard learns from the driver. Look-ups answer -1 (found) or 0 (not found).
struct IConfigDocument : IInterface {
  // 0 when the check ran (valid tells the outcome); 1 when a level is not a number.
  virtual int32_t KSTDCALL CheckDeviceAddress(plat::Bstr typeName, plat::Bstr address, plat::WordBool* valid,
                                              plat::Bstr* message) = 0;  // 3
  virtual int32_t KSTDCALL GetDeviceCount() = 0;                         // 4
  virtual int32_t KSTDCALL GetDevice(int32_t index, int32_t* slot, plat::Bstr* typeName,
                                     plat::Bstr* address) = 0;                      // 5
  virtual int32_t KSTDCALL GetDeviceTypeCount() = 0;                                // 6
  virtual int32_t KSTDCALL GetDeviceTypeName(int32_t index, plat::Bstr* name) = 0;  // 7
  virtual int32_t KSTDCALL GetOptions(plat::WordBool* option1, plat::WordBool* option2,
                                      plat::WordBool* option3) = 0;                                 // 8
  virtual int32_t KSTDCALL GetWelcomeText(plat::Bstr* text) = 0;                                    // 9
  virtual int32_t KSTDCALL GetExtraInfo(plat::Bstr* text1, int32_t* value, plat::Bstr* text2) = 0;  // 10
  virtual int32_t KSTDCALL GetAboutText(plat::Bstr* text) = 0;                                      // 11
  virtual int32_t KSTDCALL GetPropertyCount() = 0;                                                  // 12
  virtual int32_t KSTDCALL GetProperty(int32_t index, plat::Bstr* key, plat::Bstr* caption,
                                       plat::Bstr* value) = 0;  // 13
};

// The wizard object delivered by GetWizard. It has no interface identifier of its own.
struct IConfigWizard : IInterface {
  // commBlock carries the communication settings as raw bytes, two per character.
  virtual int32_t KSTDCALL Start(int32_t arg1, IConfigDocument* document, plat::Bstr commDll,
                                 plat::Bstr commBlock) = 0;             // 3
  virtual int32_t KSTDCALL GetCommSettings(plat::Bstr* commBlock) = 0;  // 4
  // Non-zero when the user completed the wizard, 0 when the user cancelled.
  virtual int16_t KSTDCALL Run() = 0;             // 5
  virtual int32_t KSTDCALL GetDeviceCount() = 0;  // 6
  virtual int32_t KSTDCALL GetDevice(int32_t index, int32_t* slot, plat::Bstr* typeName,
                                     plat::Bstr* address) = 0;  // 7
  virtual int32_t KSTDCALL GetPropertyCount() = 0;              // 8
  virtual int32_t KSTDCALL GetProperty(int32_t index, plat::Bstr* key, plat::Bstr* caption,
                                       plat::Bstr* value) = 0;  // 9
  virtual int32_t KSTDCALL GetOptions(plat::WordBool* option1, plat::WordBool* option2,
                                      plat::WordBool* option3) = 0;  // 10
};

// The wizard library's entry: sets *wizard to a counted reference. It takes its one argument
// in the first argument register, not on the stack.
using GetWizardEntry = void(KREGISTER*)(IConfigWizard** wizard);
constexpr const char* WizardLibraryName = "StdWizard.dll";
constexpr const char* WizardEntryName = "GetWizard";

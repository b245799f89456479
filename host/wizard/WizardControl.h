// The test's handle on the wizard stand-in: the script the next session plays and the record
// of what the session received and what the document answered. Plain C entries beside
// GetWizard; a test that loads the module by name shares its one script and record with the
// driver. No failure leaves an entry: it ends the process instead.
#pragma once
#include <cstdint>

#include "platform/callconv.h"

// A text handed across: its code units and their count (no terminator needed).
struct WizardText {
  const char16_t* units;
  int32_t length;
};

// One question asked (or one call received) and its answer. Texts stay valid until the next
// WizardScriptReset.
struct WizardAnswer {
  int32_t index;        // the index asked for (GetDevice, GetDeviceTypeName, GetProperty; the
                        // scripted device for CheckDeviceAddress)
  int32_t result;       // the operation's result
  int32_t number;       // the slot, the extra-info value, or Start's Arg1
  int16_t flags[3];     // the options; CheckDeviceAddress's valid in flags[0]
  WizardText texts[3];  // the out texts in parameter order; Start: the page name, the block text
};

// Empties the script and the record. The next session completes when `completes` is not 0,
// else the user cancels.
KEXPORT void WizardScriptReset(int16_t completes) noexcept;
// A device the wizard reports after the session (slot, type name, address).
KEXPORT void WizardScriptDevice(int32_t slot, WizardText typeName, WizardText address) noexcept;
// A property the wizard reports after the session.
KEXPORT void WizardScriptProperty(WizardText key, WizardText caption, WizardText value) noexcept;
KEXPORT void WizardScriptOptions(int16_t option1, int16_t option2, int16_t option3) noexcept;
// The communication text GetCommSettings returns (empty unless set).
KEXPORT void WizardScriptCommSettings(WizardText text) noexcept;

// How many times `question` was asked ("Start", "GetDeviceCount", "GetDevice",
// "GetDeviceTypeCount", "GetDeviceTypeName", "GetOptions", "GetWelcomeText", "GetAboutText",
// "GetExtraInfo", "GetPropertyCount", "GetProperty", "CheckDeviceAddress").
KEXPORT int32_t WizardAnswerCount(const char* question) noexcept;
// The `n`-th answer to `question`; 0 when there is none.
KEXPORT int32_t WizardAnswerAt(const char* question, int32_t n, WizardAnswer* answer) noexcept;
// Wizard objects handed out by GetWizard and not yet released.
KEXPORT int32_t WizardLiveObjects() noexcept;

// The control entries of the stand-in: the test writes the script and reads the record.
#include <string>

#include "Session.h"
#include "WizardControl.h"

namespace {

// Copies the caller's units, so the script does not depend on their lifetime. A null pointer or a
// length of 0 or less gives an empty string.
std::u16string Text(WizardText text) {
  return text.units && text.length > 0 ? std::u16string(text.units, static_cast<size_t>(text.length))
                                       : std::u16string();
}

// Copies nothing: the view points into `text` and holds only while that string lives unchanged.
WizardText View(const std::u16string& text) { return {text.data(), static_cast<int32_t>(text.size())}; }

}  // namespace

// Clears the script and the record but keeps the count of live objects, since objects may outlive
// a reset.
KEXPORT void WizardScriptReset(int16_t completes) noexcept {
  Session& s = TheSession();
  const int32_t live = s.liveObjects;
  s = Session();
  s.completes = completes != 0;
  s.liveObjects = live;
}

// Devices are kept in the order of the calls; the slot is stored as given.
KEXPORT void WizardScriptDevice(int32_t slot, WizardText typeName, WizardText address) noexcept {
  TheSession().devices.push_back({slot, Text(typeName), Text(address)});
}

KEXPORT void WizardScriptProperty(WizardText key, WizardText caption, WizardText value) noexcept {
  TheSession().properties.push_back({Text(key), Text(caption), Text(value)});
}

KEXPORT void WizardScriptOptions(int16_t option1, int16_t option2, int16_t option3) noexcept {
  int16_t* options = TheSession().options;
  options[0] = option1;
  options[1] = option2;
  options[2] = option3;
}

KEXPORT void WizardScriptCommSettings(WizardText text) noexcept { TheSession().commSettings = Text(text); }

KEXPORT int32_t WizardAnswerCount(const char* question) noexcept {
  const auto& record = TheSession().record;
  // A null question is looked up as the empty string. find() adds no entry for an unknown one.
  const auto found = record.find(question ? question : "");
  return found == record.end() ? 0 : static_cast<int32_t>(found->second.size());
}

// Answers 1 and fills `answer`, or 0 and leaves it untouched; n counts from 0. The texts are views
// into the record, so read them before it changes or is reset.
KEXPORT int32_t WizardAnswerAt(const char* question, int32_t n, WizardAnswer* answer) noexcept {
  const auto& record = TheSession().record;
  const auto found = record.find(question ? question : "");
  if (!answer || found == record.end() || n < 0 || n >= static_cast<int32_t>(found->second.size())) return 0;
  const RecordedAnswer& a = found->second[static_cast<size_t>(n)];
  answer->index = a.index;
  answer->result = a.result;
  answer->number = a.number;
  for (int i = 0; i < 3; ++i) {
    answer->flags[i] = a.flags[i];
    answer->texts[i] = View(a.texts[i]);
  }
  return 1;
}

KEXPORT int32_t WizardLiveObjects() noexcept { return TheSession().liveObjects; }

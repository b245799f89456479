// The stand-in's one script and record, shared by the wizard object and the control entries.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "WizardControl.h"

struct ScriptedDevice {
  int32_t slot;
  std::u16string typeName;
  std::u16string address;
};

struct ScriptedProperty {
  std::u16string key;
  std::u16string caption;
  std::u16string value;
};

// An answer whose texts the record owns.
struct RecordedAnswer {
  int32_t index = 0;
  int32_t result = 0;
  int32_t number = 0;
  int16_t flags[3] = {0, 0, 0};
  std::u16string texts[3];
};

struct Session {
  bool completes = false;
  std::vector<ScriptedDevice> devices;
  std::vector<ScriptedProperty> properties;
  int16_t options[3] = {0, 0, 0};
  std::u16string commSettings;

  std::map<std::string, std::vector<RecordedAnswer>> record;
  int32_t liveObjects = 0;
};

Session& TheSession();

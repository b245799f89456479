// The built-in communication record that begins a fresh block's communication settings.
#pragma once
#include <cstdint>

constexpr int kSerialDefaultsSize = 100;
extern const uint8_t SerialDefaults[kSerialDefaultsSize];

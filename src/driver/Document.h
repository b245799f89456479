// The configuration exports that the host's configuration tool calls.
#pragma once
#include <cstdint>

#include "platform/callconv.h"

KEXPORT uint8_t KSTDCALL TagEdAddr(int32_t, int32_t, int32_t, int32_t);
KEXPORT uint8_t KSTDCALL DLLTestDev(int32_t, int32_t);

// The run-time exports the host calls to start, query, write to and stop the driver. Each
// reaches the calling thread's bridge through the process-wide bridge manager.
#pragma once
#include <cstdint>

#include "platform/callconv.h"

KEXPORT void KSTDCALL WriteLog(uint32_t flag, char** text);
KEXPORT void KSTDCALL ReleaseDriver();
KEXPORT uint8_t KSTDCALL FreeDriver();
KEXPORT uint8_t KSTDCALL OnDataWrite(int32_t arg1, int32_t arg2, char** text);
KEXPORT uint8_t KSTDCALL OnDataRead(int32_t arg1, int32_t arg2, char** text);
KEXPORT int16_t KSTDCALL DetectScanTime();
KEXPORT uint8_t KSTDCALL GetDeviceStatus(char** text);
KEXPORT uint8_t KSTDCALL IniDriverEx(int32_t arg);
KEXPORT uint8_t KSTDCALL IniDriver(int32_t arg1, int32_t arg2, void* pdb, char** message);

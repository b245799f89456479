// The driver's identity: its file name, its device types and the device-type check of a block.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "config/Define.h"

constexpr const char* DriverFileName = "KALVERA.dll";
constexpr int kDeviceTypeCount = 1;

// The device-type names as wide text, indexed from 1 by a slot's TypeIndex.
extern const std::u16string DeviceTypeNames[kDeviceTypeCount];

// 1-based index of the device type named `name` (8-bit text, exact), 0 when there is none.
int DeviceTypeIndex(std::string_view name);
// The device type `index` (1 to kDeviceTypeCount) as 8-bit text; empty outside that range.
std::string DeviceTypeName(int index);
// Clears every used slot whose type name no longer matches its type index; true when any was.
bool CheckDeviceTypes(PDB* block);

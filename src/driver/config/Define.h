// The fixed-layout records exchanged with the host: the channel's parameter block (PDB), its
// device slots and extension properties, and the register list item. All are packed and
// little-endian; their sizes and field offsets are checked below.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#pragma pack(push, 1)

// text[N]: a length byte (0 to N) followed by N bytes of 8-bit text. A length byte above N is
// read as N, so that no read runs past the field.
template <size_t N>
struct TextField {
  uint8_t length;
  char text[N];

  std::string Read() const { return std::string(text, length > N ? N : length); }
  // Writes the length byte and the text, cut to N bytes; the bytes after it are left alone.
  void Write(std::string_view value) {
    size_t n = value.size() > N ? N : value.size();
    length = static_cast<uint8_t>(n);
    if (n) std::memcpy(text, value.data(), n);
  }
  void Clear() { length = 0; }
};

struct DeviceEntry {
  TextField<50> Address;  // levels separated by "."
  int32_t AddressValue;   // level 0 of Address, cached at run time in the event object's copy
  uint8_t TypeIndex;      // 1-based into DeviceTypeNames; 0 marks the slot unused
  TextField<46> TypeName;
  uint8_t DevFlag1;
  uint8_t DevFlag2;
  uint16_t DevParam1;
  uint16_t DevParam2;
  uint16_t DevParam3;
  uint16_t DevParam4;
  uint8_t DevSpare[100];
};

struct ExtProp {
  TextField<30> Name;
  TextField<50> Caption;
  TextField<30> Value;
};

constexpr int kDeviceSlots = 256;
constexpr int kExtProps = 6;
constexpr int kCommSettingsSize = 1001;

struct PDB {
  uint8_t CommFlag;
  uint8_t CommSettings[kCommSettingsSize];  // starts with the port name, text[4...]
  uint8_t Option1;
  uint8_t Option2;
  uint8_t Option3;
  uint8_t Spare[5];
  uint16_t Timeout;   // milliseconds
  uint16_t Interval;  // milliseconds
  uint8_t WriteRetry;
  uint8_t ReadRetry;
  uint8_t AuxFlag;
  int32_t AuxValue;
  DeviceEntry Devices[kDeviceSlots];
  ExtProp ExtProps[kExtProps];

  // The port name that begins the communication settings (length byte, then the name).
  std::string PortName() const { return std::string(reinterpret_cast<const char*>(CommSettings + 1), CommSettings[0]); }
};

// One register kind as the host's register list receives it.
struct TagAddrItem {
  TextField<255> Name;
  TextField<255> Description;
  uint8_t Attribute;
  uint8_t DataType;
  uint8_t Unused[2];  // never written
  double Maximum;
  double Minimum;
  int32_t Spare;
};

#pragma pack(pop)

constexpr int32_t kPdbSize = 56227;

static_assert(sizeof(DeviceEntry) == 213, "DeviceEntry layout");
static_assert(offsetof(DeviceEntry, AddressValue) == 51, "DeviceEntry layout");
static_assert(offsetof(DeviceEntry, TypeIndex) == 55, "DeviceEntry layout");
static_assert(offsetof(DeviceEntry, TypeName) == 56, "DeviceEntry layout");
static_assert(offsetof(DeviceEntry, DevFlag1) == 103, "DeviceEntry layout");
static_assert(offsetof(DeviceEntry, DevParam1) == 105, "DeviceEntry layout");
static_assert(offsetof(DeviceEntry, DevParam4) == 111, "DeviceEntry layout");
static_assert(offsetof(DeviceEntry, DevSpare) == 113, "DeviceEntry layout");
static_assert(sizeof(ExtProp) == 113, "ExtProp layout");
static_assert(offsetof(ExtProp, Caption) == 31, "ExtProp layout");
static_assert(offsetof(ExtProp, Value) == 82, "ExtProp layout");
static_assert(sizeof(PDB) == kPdbSize, "PDB layout");
static_assert(offsetof(PDB, CommSettings) == 1, "PDB layout");
static_assert(offsetof(PDB, Option1) == 1002, "PDB layout");
static_assert(offsetof(PDB, Spare) == 1005, "PDB layout");
static_assert(offsetof(PDB, Timeout) == 1010, "PDB layout");
static_assert(offsetof(PDB, Interval) == 1012, "PDB layout");
static_assert(offsetof(PDB, WriteRetry) == 1014, "PDB layout");
static_assert(offsetof(PDB, ReadRetry) == 1015, "PDB layout");
static_assert(offsetof(PDB, AuxFlag) == 1016, "PDB layout");
static_assert(offsetof(PDB, AuxValue) == 1017, "PDB layout");
static_assert(offsetof(PDB, Devices) == 1021, "PDB layout");
static_assert(offsetof(PDB, ExtProps) == 55549, "PDB layout");
static_assert(sizeof(TagAddrItem) == 536, "TagAddrItem layout");
static_assert(offsetof(TagAddrItem, Description) == 256, "TagAddrItem layout");
static_assert(offsetof(TagAddrItem, Attribute) == 512, "TagAddrItem layout");
static_assert(offsetof(TagAddrItem, DataType) == 513, "TagAddrItem layout");
static_assert(offsetof(TagAddrItem, Maximum) == 516, "TagAddrItem layout");
static_assert(offsetof(TagAddrItem, Minimum) == 524, "TagAddrItem layout");
static_assert(offsetof(TagAddrItem, Spare) == 532, "TagAddrItem layout");

#include "platform/callconv.h"

// Fills the block at `block` with the defaults of a new channel; nothing for null.
KEXPORT void KSTDCALL FullPDB(void* block);
// The size of the block in bytes.
KEXPORT int32_t KSTDCALL GetPDBLen();

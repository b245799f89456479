// The Modbus register map of one device (one unit identifier): which register of which table
// holds which polled value, and how the value is encoded into 16-bit words or bits. The one
// table below is what the server answers from and what --modbus-map prints.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace bench {

// The tables of the map by the function codes that read them.
enum class ModbusTable { kInputRegisters, kHoldingRegisters, kDiscreteInputs };

// How a row's value becomes a word or a bit.
enum class Encoding {
  kMeasured16,   // PV: signed 16-bit; the driver's -32767..32768, 32768 as 0x8000
  kUnsigned16,   // 0..max of the row
  kTenths32,     // an unsigned 32-bit count of tenths over two registers, high word first
  kParameter16,  // PARM: the instrument's 16-bit field (the driver's value modulo 65536)
  kBit,          // 0 or 1
  kLink,         // the device's link: 1 while it answers, 0 once it counts as lost
};

struct MapRow {
  ModbusTable table;
  int first;             // the row's first address (on the wire, counted from 0)
  int last;              // its last address
  const char* kind;      // the register kind of the polled tag; "" for the device's link
  bool level_is_offset;  // the tag's level is the address less `first` (PARMs:n, ALARMs:0.n)
  Encoding encoding;
  int max;          // the largest value an unsigned row holds
  const char* tag;  // the polled tag, s for the device's slot
  const char* meaning;
  const char* encoding_text;
};

// The row that holds `address` of `table`; null when none does.
const MapRow* MapRowAt(ModbusTable table, int address);

// The word (registers) or bit (discrete inputs) of `address` within `row` for the tag's value
// as the snapshot gives it (a number, true or false); nothing when the value does not fit the
// row's encoding. Link rows take the device's link as a JSON boolean.
std::optional<uint16_t> EncodeValue(const MapRow& row, int address, const nlohmann::json& value);

// The inverse for a holding register: the decimal text of the value a client writes (the word
// read as signed 16-bit), as the write path takes it.
std::string ParameterWriteText(uint16_t word);

// The map as a Markdown table with a sentence on the unit identifiers and the word order, as
// --modbus-map prints it and the README shows it.
std::string RegisterMapText();

}  // namespace bench

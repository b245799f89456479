/*
 * Holds the register map as one table of rows and encodes values by it. A caller finds the row of
 * an address with MapRowAt and passes both to EncodeValue, which picks the conversion by the row's
 * encoding and yields nothing for a value that does not fit. RegisterMapText prints the same rows,
 * so a changed row changes both the answers and the printed map. ParameterWriteText goes the other
 * way, from a written word to text.
 */
#include "RegisterMap.h"

#include <cmath>

namespace bench {

namespace {

// The number of values 16 bits can hold; adding or taking it leaves the 16-bit word unchanged.
constexpr int64_t kWord = 65536;
// The driver's PV: a field above 32768 is read as negative.
constexpr int64_t kLowestMeasured = -32767;
constexpr int64_t kHighestMeasured = 32768;
// The driver's PARM: a field above 9999 is read as negative.
constexpr int64_t kLowestParameter = 9999 - kWord + 1;
constexpr int64_t kHighestParameter = 9999;
// 2^32 - 1, the largest count two registers can carry.
constexpr double kLargestTenths = 4294967295.0;

// MapRowAt takes the first row that matches, so address ranges within one table must not overlap.
// The encoding texts are prose beside the code: a changed limit or encoding needs its text changed
// too.
const MapRow kMap[] = {
    {ModbusTable::kInputRegisters, 0, 0, "PV", false, Encoding::kMeasured16, 0, "PVs:0", "PV, the measured value",
     "signed 16-bit, -32767..32768: the driver's 32768, which signed 16 bits cannot hold, is sent as 0x8000 "
     "(-32768 to a signed reader, a value the driver never gives)"},
    {ModbusTable::kInputRegisters, 1, 1, "SVR", false, Encoding::kUnsigned16, 65535, "SVRs:0",
     "SVR, the secondary measured value", "unsigned 16-bit, 0..65535"},
    {ModbusTable::kInputRegisters, 2, 2, "MV", false, Encoding::kUnsigned16, 255, "MVs:0", "MV, the output value (%)",
     "unsigned 16-bit, 0..255"},
    {ModbusTable::kInputRegisters, 3, 3, "ALARM", false, Encoding::kUnsigned16, 255, "ALARMs:0",
     "ALARM, the alarm byte", "unsigned 16-bit, 0..255"},
    {ModbusTable::kInputRegisters, 4, 5, "Q_SUM", false, Encoding::kTenths32, 0, "Q_SUMs:0",
     "Q_SUM, the accumulated flow",
     "unsigned 32-bit count of tenths (the flow x 10, to the nearest tenth), high word first: 4 holds the high 16 "
     "bits, 5 the low"},
    {ModbusTable::kInputRegisters, 6, 6, "", false, Encoding::kLink, 0, "", "the device's link",
     "1 while the device answers, 0 once it counts as lost; answered while it is lost"},
    {ModbusTable::kHoldingRegisters, 0, 199, "PARM", true, Encoding::kParameter16, 0, "PARMs:n",
     "parameter n, where it is polled",
     "signed 16-bit, the instrument's own field: the driver's -9999..9999 and -32768..-1 as they are; its "
     "-55536..-32769 (fields 10000..32767, read less 65536), which signed 16 bits cannot hold, are sent as the field, "
     "value + 65536. A write (06, 16) takes the word as signed 16-bit, within the range of the driver's register list"},
    {ModbusTable::kDiscreteInputs, 0, 7, "ALARM", true, Encoding::kBit, 0, "ALARMs:0 or ALARMs:0.n",
     "alarm bit n of the alarm byte", "1 set, 0 clear"},
    {ModbusTable::kDiscreteInputs, 8, 8, "", false, Encoding::kLink, 0, "", "the device's link",
     "1 while the device answers, 0 once it counts as lost; answered while it is lost"},
};

const char* TableText(ModbusTable table) {
  switch (table) {
    case ModbusTable::kInputRegisters:
      return "input registers (04)";
    case ModbusTable::kHoldingRegisters:
      return "holding registers (03, 06, 16)";
    case ModbusTable::kDiscreteInputs:
      return "discrete inputs (02)";
  }
  return "";
}

// The value as an integer when it is a whole number.
std::optional<int64_t> WholeNumber(const nlohmann::json& value) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (!value.is_number()) return std::nullopt;
  const double number = value.get<double>();
  // Up to 1e15 a double holds whole numbers exactly and the cast below is defined. 20.0 passes,
  // 20.5 does not.
  if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 1e15) return std::nullopt;
  return static_cast<int64_t>(number);
}

std::optional<uint16_t> InRange(std::optional<int64_t> number, int64_t lowest, int64_t highest) {
  if (!number || *number < lowest || *number > highest) return std::nullopt;
  // In C++ the remainder of a negative number is negative or zero, hence the added kWord and the
  // second remainder: -5 gives -5, then 65531 (0xFFFB). 32768 gives 0x8000.
  return static_cast<uint16_t>(((*number % kWord) + kWord) % kWord);
}

}  // namespace

const MapRow* MapRowAt(ModbusTable table, int address) {
  for (const MapRow& row : kMap) {
    if (row.table == table && address >= row.first && address <= row.last) return &row;
  }
  return nullptr;
}

std::optional<uint16_t> EncodeValue(const MapRow& row, int address, const nlohmann::json& value) {
  switch (row.encoding) {
    case Encoding::kMeasured16:
      return InRange(WholeNumber(value), kLowestMeasured, kHighestMeasured);
    case Encoding::kUnsigned16:
      return InRange(WholeNumber(value), 0, row.max);
    case Encoding::kParameter16:
      // The lowest value, -55536, becomes the word 10000, just above the highest, 9999, so no two
      // parameter values share a word.
      return InRange(WholeNumber(value), kLowestParameter, kHighestParameter);
    case Encoding::kTenths32: {
      if (!value.is_number()) return std::nullopt;
      const double tenths = std::nearbyint(value.get<double>() * 10);
      // Written as a negated range so that NaN, for which both comparisons are false, is refused
      // before the cast.
      if (!(tenths >= 0 && tenths <= kLargestTenths)) return std::nullopt;
      const auto count = static_cast<uint32_t>(tenths);
      // A flow of 7000.0 is 70000 tenths: the row's first address gives 1 (70000 / 65536) and the
      // next gives the remainder, 4464.
      return static_cast<uint16_t>(address == row.first ? count >> 16 : count & 0xFFFF);
    }
    case Encoding::kBit: {
      // A boolean is already the single bit, so the address plays no part; a number is taken as
      // the whole alarm byte.
      if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
      const std::optional<uint16_t> byte = InRange(WholeNumber(value), 0, 255);
      if (!byte) return std::nullopt;
      // For byte 5 (binary 101), address 2 gives 1 and address 1 gives 0.
      return static_cast<uint16_t>((*byte >> (address - row.first)) & 1);
    }
    case Encoding::kLink:
      if (!value.is_boolean()) return std::nullopt;
      return value.get<bool>() ? 1 : 0;
  }
  return std::nullopt;
}

// The word 65535 becomes "-1", while 10000 stays "10000".
std::string ParameterWriteText(uint16_t word) { return std::to_string(static_cast<int16_t>(word)); }

std::string RegisterMapText() {
  std::string text =
      "Each device is one unit identifier (by default its line's number x 32 + its slot). Addresses are "
      "those on the wire, counted from 0 (a client that counts from 1 adds 1). A register or bit answers only where "
      "its tag is polled (s: the device's slot); any value outside its encoding answers exception 04.\n\n"
      "| table | address | value | polled tag | encoding |\n|---|---|---|---|---|\n";
  for (const MapRow& row : kMap) {
    const std::string address =
        row.first == row.last ? std::to_string(row.first) : std::to_string(row.first) + "-" + std::to_string(row.last);
    // Link rows have an empty tag text, so its first character is the terminating zero.
    const std::string tag = *row.tag ? std::string("`") + row.tag + "`" : "none: every polled device has one";
    text += std::string("| ") + TableText(row.table) + " | " + address + " | " + row.meaning + " | " + tag + " | " +
            row.encoding_text + " |\n";
  }
  return text;
}

}  // namespace bench

#include "ShapedBlock.h"

#include <string>

#include "config/Define.h"

namespace block {

namespace {

// A text field: the length byte, then as many of the bytes as the field holds; now and then a
// length byte beyond the field.
void Write(uint8_t* field, size_t capacity, const std::string& text, FuzzInput& in) {
  const size_t n = text.size() < capacity ? text.size() : capacity;
  field[0] = in.Count(15) == 0 ? in.Byte() : static_cast<uint8_t>(n);
  for (size_t i = 0; i < n; ++i) field[1 + i] = static_cast<uint8_t>(text[i]);
}

std::string Narrow(const std::u16string& text) {
  std::string bytes;
  for (char16_t c : text) bytes += static_cast<char>(c & 0xFF);
  return bytes;
}

// Instrument addresses: a number (the edges of 32 bits included) with or without more
// levels, or a text that only looks like one.
std::string AddressText(FuzzInput& in) {
  switch (in.Count(3)) {
    case 0:
      return std::to_string(in.Integer());
    case 1:
      return std::to_string(in.Integer()) + "." + Narrow(in.NumberText(8));
    case 2:
      return Narrow(in.NumberText(60));
    default:
      return Narrow(in.Text(60));
  }
}

}  // namespace

std::vector<uint8_t> Shaped(FuzzInput& in, size_t slots) {
  std::vector<uint8_t> b(kBlockSize);
  FullPDB(b.data());
  if (in.Flag()) {
    b[kTimeout] = in.Byte();
    b[kTimeout + 1] = in.Byte();
    b[kWriteRetry] = in.Byte();
    b[kReadRetry] = in.Byte();
  }
  for (size_t n = in.Count(slots); n > 0; --n) {
    uint8_t* slot = Slot(b, in.Flag() ? in.Count(3) : in.Count(255));
    slot[kTypeIndex] = in.Count(3) != 0 ? 1 : in.Byte();
    Write(slot + kTypeName, 46, in.Count(3) != 0 ? std::string("KALVERA") : Narrow(in.Text(50)), in);
    Write(slot + kDeviceAddress, 50, AddressText(in), in);
  }
  return b;
}

}  // namespace block

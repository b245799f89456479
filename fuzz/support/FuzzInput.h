// The fuzzer's bytes read as what a kernel, a host or a wizard hands the driver: integers
// leaning to the edges that matter, wide texts of any 16-bit units, number-like texts, and
// variants of every kind a tag can hold. Numbers and texts are taken from the end of the input
// backwards, raw bytes from its start (as FuzzedDataProvider does).
#pragma once
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/variant.h"

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : in_(data, size) {}

  bool Flag() { return in_.ConsumeBool(); }
  uint8_t Byte() { return in_.ConsumeIntegral<uint8_t>(); }
  size_t Count(size_t max) { return in_.ConsumeIntegralInRange<size_t>(0, max); }
  // Any 32-bit integer, most often one near 0, a field's limits or the type's own.
  int32_t Integer();
  // Up to `max` units of any value; often only from `alphabet` instead, when one is given.
  std::u16string Text(size_t max, const char* alphabet = nullptr);
  // Texts that read, or almost read, as numbers: digits, signs, points, exponents, blanks,
  // "$" and hexadecimal letters.
  std::u16string NumberText(size_t max) { return Text(max, "0123456789+-.eE $AFaf,x"); }
  // The next `n` bytes as they come (fewer when the input ends).
  std::vector<uint8_t> Bytes(size_t n) { return in_.ConsumeBytes<uint8_t>(n); }
  // Everything left, from the start, two bytes per unit, low byte first.
  std::u16string RestAsText();
  bool Empty() { return in_.remaining_bytes() == 0; }

  // A value of one of the kinds a tag holds: unassigned, null, integers of every width,
  // reals (NaN, infinities, huge, halves), Booleans and texts (number-like or not).
  plat::OwnedVariant Value();

 private:
  double Real();
  FuzzedDataProvider in_;
};

// What a fuzz target checks besides the sanitizers: a property the driver must keep for every
// input. A violated one ends the program, which libFuzzer reports as a finding.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/variant.h"
#include "platform/widetext.h"

inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "violated: %s\n", what);
  std::abort();
}

// The same kind and the same value; reals bit for bit, texts unit for unit.
inline bool SameValue(const plat::Variant& a, const plat::Variant& b) {
  if (a.vt != b.vt) return false;
  if (a.vt == plat::VtBstr) return plat::BstrView(a.bstrVal) == plat::BstrView(b.bstrVal);
  return std::memcmp(&a.i8, &b.i8, sizeof a.i8) == 0;
}

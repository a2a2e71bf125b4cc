#pragma once

#include <cstdint>

namespace ts {

// A unit u with first <= u <= last maps to u + delta (mod 65536).
struct VelCaseRange {
  uint16_t delta;
  uint16_t first;
  uint16_t last;
};

struct VelCharRange {
  uint16_t first;
  uint16_t last;
};

extern const VelCaseRange g_velLowerCase[];
extern const int g_velLowerCaseCount;
extern const VelCaseRange g_velUpperCase[];
extern const int g_velUpperCaseCount;
extern const VelCharRange g_velDigitRanges[];
extern const int g_velDigitRangesCount;
extern const VelCharRange g_velAlphaRanges[];
extern const int g_velAlphaRangesCount;
extern const VelCharRange g_velAlnumRanges[];
extern const int g_velAlnumRangesCount;
extern const VelCharRange g_velSpaceRanges[];
extern const int g_velSpaceRangesCount;

}  // namespace ts

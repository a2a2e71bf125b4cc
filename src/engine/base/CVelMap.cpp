/*
 * Turns an entry count and a wanted load into a bin count by scanning an ascending table for the
 * first entry that is large enough.
 */
#include "engine/base/CVelMap.h"

namespace ts {

namespace {

const uint32_t kPrimes[] = {17,      23,      29,      37,      41,       53,       67,        83,      103,
                            131,     163,     211,     257,     331,      409,      521,       647,     821,
                            1031,    1291,    1627,    2053,    2591,     3251,     4099,      5167,    6521,
                            8209,    10331,   13007,   16411,   20663,    26017,    32771,     41299,   52021,
                            65537,   82571,   104033,  131101,  165161,   208067,   262147,    330287,  416147,
                            524309,  660563,  832291,  1048583, 1321139,  1664543,  2097169,   2642257, 3329023,
                            4194319, 5284493, 6658049, 8388617, 10568993, 13316089, UINT32_MAX};

}  // namespace

// With n = 100 and a load of 0.75, b is 133 and the result is 163. Zero entries give 17, and when
// b exceeds the last real table entry, b itself is returned.
uint32_t VelMapPickSize(uint32_t n, float fOptimalLoad) {
  uint32_t b = static_cast<uint32_t>(static_cast<float>(n) / fOptimalLoad);
  for (uint32_t p : kPrimes) {
    if (p == UINT32_MAX) break;
    if (p >= b) return p;
  }
  return b;
}

}  // namespace ts

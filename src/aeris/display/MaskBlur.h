#pragma once

// A blur of a two-valued mask (each word's lowest byte 0 or 255) whose reach is one pixel
// each way: each output byte is a function of the 3 × 3 neighbourhood alone, and of that
// only through the three rows' codes (3 · centre + left + right, 0..5), so one table of
// 6 × 6 × 6 entries gives it. Not part of the public interface.

#include <cstdint>

namespace aeris::maskblur {

// The number of code triples: a table's entries.
constexpr int kEntries = 216;

// The table's index of a pixel from the codes of the rows above, through and below it.
constexpr int entry(int up, int mid, int down) { return (up * 6 + mid) * 6 + down; }

// The codes of a row of n words (pixels beyond the row count as 0) into `code` (n bytes);
// the words that are not 0 are cleared when `clear`. `scratch` holds n + 2 bytes.
void rowCodes(std::uint32_t* words, int n, bool clear, std::uint8_t* scratch, std::uint8_t* code);

// A row of n output words: table[entry(up[x], mid[x], down[x])].
void rowOut(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down, int n,
            const std::uint32_t* table, std::uint32_t* out);

}  // namespace aeris::maskblur

#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The fixed tables of the Compact Font Format: the 391 standard strings (indexed by SID),
// the two predefined charsets beyond ISO (glyph index to SID) and the two predefined
// encodings (character code to SID, 0 for a code without a glyph).
namespace editor::text::cff {

extern const std::array<std::string_view, 391> kStandardStrings;
extern const std::array<std::uint16_t, 166> kCharsetExpert;
extern const std::array<std::uint16_t, 87> kCharsetExpertSubset;
extern const std::array<std::uint16_t, 256> kEncodingStandard;
extern const std::array<std::uint16_t, 256> kEncodingExpert;

}  // namespace editor::text::cff

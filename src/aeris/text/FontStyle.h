/*
 * Names for the four styles Font derives from a fontconfig pattern's weight and slant.
 */
#pragma once

namespace aeris {

struct FontStyle {
    static constexpr const char* REGULAR = "regular";
    static constexpr const char* BOLD = "bold";
    static constexpr const char* ITALIC = "italic";
    static constexpr const char* BOLD_ITALIC = "boldItalic";
};

}  // namespace aeris

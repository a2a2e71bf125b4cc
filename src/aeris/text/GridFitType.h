#pragma once

namespace aeris {

// Kept on a text field for code that reads it back; glyphs are placed without hinting.
struct GridFitType {
    static constexpr const char* NONE = "none";
    static constexpr const char* PIXEL = "pixel";
    static constexpr const char* SUBPIXEL = "subpixel";
};

}  // namespace aeris

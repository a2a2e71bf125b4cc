#pragma once

namespace aeris {

// What a displacement reaching outside the filtered area reads.
struct DisplacementMapFilterMode {
    static constexpr const char* WRAP = "wrap";      // the opposite side of the area
    static constexpr const char* CLAMP = "clamp";    // the nearest edge pixel
    static constexpr const char* IGNORE = "ignore";  // the undisplaced pixel
    static constexpr const char* COLOR = "color";    // the filter's colour and alpha
};

}  // namespace aeris

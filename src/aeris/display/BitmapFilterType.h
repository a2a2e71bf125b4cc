#pragma once

namespace aeris {

// Where a bevel is drawn: inside the object, outside it, or both.
struct BitmapFilterType {
    static constexpr const char* INNER = "inner";
    static constexpr const char* OUTER = "outer";
    static constexpr const char* FULL = "full";
};

}  // namespace aeris

#pragma once

namespace aeris {

// Filter quality is the number of blur passes; these are the usual choices.
struct BitmapFilterQuality {
    static constexpr int LOW = 1;
    static constexpr int MEDIUM = 2;
    static constexpr int HIGH = 3;
};

}  // namespace aeris

/*
 * Single bits, so noise() can take several channels or-ed together (RED | BLUE is 5) while
 * copyChannel() takes exactly one.
 */
#pragma once

namespace aeris {

struct BitmapDataChannel {
    static constexpr unsigned RED = 1;
    static constexpr unsigned GREEN = 2;
    static constexpr unsigned BLUE = 4;
    static constexpr unsigned ALPHA = 8;
};

}  // namespace aeris

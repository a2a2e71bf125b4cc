#pragma once

#include <cstdint>
#include <span>

namespace codec {

// The standard sRGB colour profile (ICC v2, display class, RGB data, XYZ connection
// space, 3,024 bytes) that exported JPEG and PNG files carry.
std::span<const std::uint8_t> srgbProfile();

}  // namespace codec

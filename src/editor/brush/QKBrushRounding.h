#pragma once

#include <cmath>
#include <cstdint>

namespace editor::brushmath {

// The brush engine's rounding: halves go up (floor(x + 0.5)).
inline double rounded(double x) { return std::floor(x + 0.5); }

// Conversion to a 32-bit integer towards zero; 0 for NaN and infinities.
inline std::int32_t truncated(double x) {
    if (!std::isfinite(x) || x >= 2147483648.0 || x < -2147483648.0) return 0;
    return static_cast<std::int32_t>(std::trunc(x));
}

}  // namespace editor::brushmath

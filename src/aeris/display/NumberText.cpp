/*
 * Writes a double as text, with NaN, infinities and zero handled before std::to_chars.
 */
#include "aeris/display/NumberText.h"

#include <charconv>
#include <cmath>

namespace aeris {

std::string numberText(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    // Negative zero compares equal too and loses its sign.
    if (v == 0) return "0";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

}  // namespace aeris

#pragma once

#include <pango/pango.h>

namespace aeris {

// Pango measures in PANGO_SCALE parts of a pixel.
inline double toPx(int pangoUnits) { return static_cast<double>(pangoUnits) / PANGO_SCALE; }

}  // namespace aeris

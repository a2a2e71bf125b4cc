/*
 * Gives the cairo smart pointers their release calls; contexts, surfaces and patterns lose one
 * reference, while font options, which cairo does not count, are freed.
 */
#include "aeris/display/CairoPtr.h"

#include <cairo.h>

namespace aeris {

void CairoRelease::operator()(cairo_t* cr) const { cairo_destroy(cr); }
void CairoRelease::operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
void CairoRelease::operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
void CairoRelease::operator()(cairo_font_options_t* options) const { cairo_font_options_destroy(options); }

}  // namespace aeris

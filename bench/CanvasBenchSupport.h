#pragma once

// What the canvas gesture benchmarks share: the document's 20 layers (their blend modes,
// opacities and rectangles) and cairo's composite of 20 view-sized layers, the reference
// each frame is measured against.

#include <cairo.h>

#include <chrono>
#include <memory>
#include <vector>

#include "aeris/display/BitmapData.h"
#include "aeris/display/CairoPtr.h"

namespace lumora::bench::canvas {

using Clock = std::chrono::steady_clock;
constexpr int kLayers = 20;
constexpr int kViewW = 1280;
constexpr int kViewH = 800;
inline const char* const kModes[] = {"normal", "darken",  "multiply",   "lighten", "screen",
                                     "add",    "overlay", "difference", "subtract"};
inline const cairo_operator_t kCairo[] = {CAIRO_OPERATOR_OVER,    CAIRO_OPERATOR_DARKEN,     CAIRO_OPERATOR_MULTIPLY,
                                          CAIRO_OPERATOR_LIGHTEN, CAIRO_OPERATOR_SCREEN,     CAIRO_OPERATOR_ADD,
                                          CAIRO_OPERATOR_OVERLAY, CAIRO_OPERATOR_DIFFERENCE, CAIRO_OPERATOR_EXCLUSION};

inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Layer i's blend mode (an index of kModes) and opacity.
inline int modeOf(int i) { return i % 3 == 0 ? 0 : (i * 5) % 9; }
inline double alphaOf(int i) { return i % 4 == 0 ? 0.6 : 1.0; }

// Layer i's pixels: six translucent rectangles, placed for a 4096-pixel side and scaled to
// `side`.
inline void fillLayer(aeris::BitmapData& bitmap, int i, int side) {
    const double f = side / 4096.0;
    for (int r = 0; r < 6; ++r)
        bitmap.fillRect(
            aeris::Rectangle(((i * 173 + r * 601) % 3000) * f, ((i * 311 + r * 467) % 3000) * f, 900 * f, 700 * f),
            0xC0000000u | ((i * 2654435761u + r * 40503u) & 0xFFFFFF));
}

// cairo's composite of 20 view-sized layers, the reference each iteration.
struct CairoReference {
    aeris::CairoSurfacePtr target{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kViewW, kViewH)};
    std::vector<aeris::CairoSurfacePtr> layers;
    CairoReference() {
        for (int i = 0; i < kLayers; ++i) {
            layers.emplace_back(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kViewW, kViewH));
            aeris::CairoPtr cr(cairo_create(layers.back().get()));
            cairo_set_source_rgba(cr.get(), (i % 5) / 5.0, (i % 7) / 7.0, (i % 3) / 3.0, 0.75);
            cairo_rectangle(cr.get(), (i * 37) % 600, (i * 53) % 400, 700, 400);
            cairo_fill(cr.get());
        }
    }
    double frame(double dx) {
        auto t0 = Clock::now();
        aeris::CairoPtr cr(cairo_create(target.get()));
        cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgb(cr.get(), 0.53, 0.53, 0.53);
        cairo_paint(cr.get());
        for (int i = 0; i < kLayers; ++i) {
            cairo_set_operator(cr.get(), kCairo[modeOf(i)]);
            cairo_set_source_surface(cr.get(), layers[static_cast<std::size_t>(i)].get(), dx, 0);
            cairo_paint_with_alpha(cr.get(), alphaOf(i));
        }
        cairo_surface_flush(target.get());
        return seconds(Clock::now() - t0);
    }
};

}  // namespace lumora::bench::canvas

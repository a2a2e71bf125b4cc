#pragma once

// Glyph outlines drawn into cairo's current path, quadratic segments raised to cubics: the
// outline fonts' drawing beside the libraries' in tests and benchmarks.

#include <cairo.h>
#include <cstdint>

#include "editor/text/QKFontUtils.h"

namespace lumora::test {

class CairoGlyphTarget final : public editor::text::QKVectorTarget {
public:
    explicit CairoGlyphTarget(cairo_t* cr) : cr_(cr) {}
    void moveTo(double x, double y) override { cairo_move_to(cr_, x0_ = x, y0_ = y); }
    void lineTo(double x, double y) override { cairo_line_to(cr_, x0_ = x, y0_ = y); }
    void curveTo(double cx, double cy, double x, double y) override {
        cairo_curve_to(cr_, x0_ + 2.0 / 3 * (cx - x0_), y0_ + 2.0 / 3 * (cy - y0_), x + 2.0 / 3 * (cx - x),
                       y + 2.0 / 3 * (cy - y), x, y);
        x0_ = x, y0_ = y;
    }
    void beginFill(std::uint32_t, double) override {}
    void endFill() override {}

private:
    cairo_t* cr_;
    double x0_ = 0, y0_ = 0;
};

}  // namespace lumora::test

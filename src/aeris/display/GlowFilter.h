#pragma once

#include <cstdint>

#include "aeris/display/BitmapFilter.h"

namespace aeris {

// A soft halo of one colour following the object's alpha: outside it (beneath the object)
// or inside along its edge. strength multiplies the halo's coverage (clamped to full);
// quality is the number of blur passes.
class GlowFilter : public BitmapFilter {
public:
    uint32_t color = 0xFF0000;
    double alpha = 1;
    double blurX = 6;
    double blurY = 6;
    double strength = 2;
    int quality = 1;
    bool inner = false;
    bool knockout = false;

    explicit GlowFilter(uint32_t c = 0xFF0000, double a = 1, double bx = 6, double by = 6, double s = 2, int q = 1,
                        bool in = false, bool ko = false)
        : color(c), alpha(a), blurX(bx), blurY(by), strength(s), quality(q), inner(in), knockout(ko) {}
    GlowFilter(const GlowFilter&) = default;

    std::string className() const override { return "GlowFilter"; }
    std::shared_ptr<BitmapFilter> clone() const override;
    FilterMargins margins() const override;
    void apply(PixelBuffer& buffer, const FilterContext& context) const override;
    bool applyAcross(const FilterRows& rows) const override;
};

}  // namespace aeris

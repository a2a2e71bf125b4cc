/*
 * Holds the settings of a bevel as plain public fields, which margins() and apply() read afresh,
 * so a changed field counts from the next call.
 */
#pragma once

#include <cstdint>
#include <string>

#include "aeris/display/BitmapFilter.h"
#include "aeris/display/BitmapFilterType.h"

namespace aeris {

// Light from `angle` (degrees): the edges facing it get the highlight colour, the
// opposite edges the shadow colour, `distance` pixels deep; type inner, outer or full.
class BevelFilter : public BitmapFilter {
public:
    double distance = 4;
    double angle = 45;
    // apply() keeps the low 24 bits, so 0xFF336699 draws as 0x336699; opacity comes from
    // highlightAlpha.
    uint32_t highlightColor = 0xFFFFFF;
    double highlightAlpha = 1;
    uint32_t shadowColor = 0;
    double shadowAlpha = 1;
    double blurX = 4;
    double blurY = 4;
    // Multiplies the alpha difference before it is clamped to 0..1, so at 4 a difference of 0.25
    // already gives the full effect.
    double strength = 1;
    int quality = 1;
    // INNER adds no margins; a value other than OUTER or FULL is drawn as inner.
    std::string type = BitmapFilterType::INNER;
    bool knockout = false;

    explicit BevelFilter(double dist = 4, double ang = 45, uint32_t hc = 0xFFFFFF, double ha = 1, uint32_t sc = 0,
                         double sa = 1, double bx = 4, double by = 4, double s = 1, int q = 1,
                         std::string t = BitmapFilterType::INNER, bool ko = false)
        : distance(dist),
          angle(ang),
          highlightColor(hc),
          highlightAlpha(ha),
          shadowColor(sc),
          shadowAlpha(sa),
          blurX(bx),
          blurY(by),
          strength(s),
          quality(q),
          type(std::move(t)),
          knockout(ko) {}
    BevelFilter(const BevelFilter&) = default;

    std::string className() const override { return "BevelFilter"; }
    std::shared_ptr<BitmapFilter> clone() const override;
    FilterMargins margins() const override;
    void apply(PixelBuffer& buffer, const FilterContext& context) const override;
    bool applyAcross(const FilterRows& rows) const override;
};

}  // namespace aeris

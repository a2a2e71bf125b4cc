#pragma once

#include <cstdint>

#include "aeris/display/BitmapFilter.h"

namespace aeris {

// A blurred copy of the object's alpha in one colour, moved by distance along angle
// (degrees, 0 = right, 90 = down): beneath the object, or inside it when inner.
// hideObject shows the shadow alone; knockout shows it only where the object is not
// (outer) or only within it (inner).
class DropShadowFilter : public BitmapFilter {
public:
    double distance = 4;
    double angle = 45;
    uint32_t color = 0;
    double alpha = 1;
    double blurX = 4;
    double blurY = 4;
    double strength = 1;
    int quality = 1;
    bool inner = false;
    bool knockout = false;
    bool hideObject = false;

    explicit DropShadowFilter(double dist = 4, double ang = 45, uint32_t c = 0, double a = 1, double bx = 4,
                              double by = 4, double s = 1, int q = 1, bool in = false, bool ko = false,
                              bool hide = false)
        : distance(dist),
          angle(ang),
          color(c),
          alpha(a),
          blurX(bx),
          blurY(by),
          strength(s),
          quality(q),
          inner(in),
          knockout(ko),
          hideObject(hide) {}
    DropShadowFilter(const DropShadowFilter&) = default;

    std::string className() const override { return "DropShadowFilter"; }
    std::shared_ptr<BitmapFilter> clone() const override;
    FilterMargins margins() const override;
    void apply(PixelBuffer& buffer, const FilterContext& context) const override;
    bool applyAcross(const FilterRows& rows) const override;
};

}  // namespace aeris

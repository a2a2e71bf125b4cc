#pragma once

#include <cstdint>
#include <string>

namespace aeris {

// Per-channel colour adjustment on unpremultiplied values: c' = c·multiplier + offset,
// clamped to 0..255. Offsets are in 0..255 units.
class ColorTransform {
public:
    double redMultiplier = 1, greenMultiplier = 1, blueMultiplier = 1, alphaMultiplier = 1;
    double redOffset = 0, greenOffset = 0, blueOffset = 0, alphaOffset = 0;

    ColorTransform() = default;
    ColorTransform(double rm, double gm, double bm, double am, double ro = 0, double go = 0, double bo = 0,
                   double ao = 0)
        : redMultiplier(rm),
          greenMultiplier(gm),
          blueMultiplier(bm),
          alphaMultiplier(am),
          redOffset(ro),
          greenOffset(go),
          blueOffset(bo),
          alphaOffset(ao) {}

    // The RGB offsets as one 0xRRGGBB value; setting it makes the colour solid (colour
    // multipliers 0), keeping alpha.
    uint32_t color() const;
    void setColor(uint32_t rgb);

    // `second` applied first, then this one; the result is stored here.
    void concat(const ColorTransform& second);
    bool isIdentity() const;
    // Only the alpha multiplier differs from identity (colours and offsets untouched).
    bool isAlphaOnly() const;
    // The alpha this transform gives an opaque pixel, 0..255. An alpha-only transform with a
    // multiplier up to 1 scales every premultiplied channel by alphaLevel()/255, rounded to
    // nearest: BitmapData::draw and the renderer both draw it so.
    uint32_t alphaLevel() const;
    // Applies to one unpremultiplied 0xAARRGGBB value.
    uint32_t applyToARGB(uint32_t argb) const;
    // Applies to one premultiplied 0xAARRGGBB value (storage form).
    uint32_t applyToPremultiplied(uint32_t pixel) const;

    bool operator==(const ColorTransform& o) const;
    std::string toString() const;
};

}  // namespace aeris

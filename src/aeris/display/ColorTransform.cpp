/*
 * Applies a multiplier and an offset to each colour channel, and combines, compares and prints
 * such transforms. Pixel results go through one clamping helper, and the premultiplied form wraps
 * the straight one in a conversion each way. Combining works on the raw doubles, so nothing is
 * clamped between two joined transforms.
 */
#include "aeris/display/ColorTransform.h"

#include <algorithm>
#include <cmath>

#include "aeris/display/NumberText.h"
#include "aeris/display/PixelMath.h"

namespace aeris {

namespace {
int channel(double v, double mult, double off) {
    double r = v * mult + off;
    // Written as a negation so that NaN also gives 0 and never reaches the cast.
    if (!(r > 0)) return 0;
    if (r >= 255) return 255;
    // The fraction is cut, not rounded: 255 at multiplier 0.5 is 127.5 and gives 127.
    return static_cast<int>(r);
}
}  // namespace

uint32_t ColorTransform::color() const {
    // Offsets wrap to their low byte instead of clamping: 300 gives 44 and -1 gives 255. The step
    // through int64_t keeps negative values defined.
    auto c = [](double v) { return static_cast<uint32_t>(static_cast<int64_t>(v)) & 0xFF; };
    return (c(redOffset) << 16) | (c(greenOffset) << 8) | c(blueOffset);
}

void ColorTransform::setColor(uint32_t rgb) {
    redMultiplier = greenMultiplier = blueMultiplier = 0;
    redOffset = (rgb >> 16) & 0xFF;
    greenOffset = (rgb >> 8) & 0xFF;
    blueOffset = rgb & 0xFF;
}

void ColorTransform::concat(const ColorTransform& s) {
    // Offsets come first because they need the multipliers from before the product. With 0.5 and
    // 10 here and 2 and 20 in s, the offset becomes 10 + 0.5 · 20 = 20 and the multiplier 1.
    redOffset += redMultiplier * s.redOffset;
    greenOffset += greenMultiplier * s.greenOffset;
    blueOffset += blueMultiplier * s.blueOffset;
    alphaOffset += alphaMultiplier * s.alphaOffset;
    redMultiplier *= s.redMultiplier;
    greenMultiplier *= s.greenMultiplier;
    blueMultiplier *= s.blueMultiplier;
    alphaMultiplier *= s.alphaMultiplier;
}

bool ColorTransform::isIdentity() const {
    return redMultiplier == 1 && greenMultiplier == 1 && blueMultiplier == 1 && alphaMultiplier == 1 &&
           redOffset == 0 && greenOffset == 0 && blueOffset == 0 && alphaOffset == 0;
}

bool ColorTransform::isAlphaOnly() const {
    // The alpha multiplier is not looked at, so the identity passes too.
    return redMultiplier == 1 && greenMultiplier == 1 && blueMultiplier == 1 && redOffset == 0 && greenOffset == 0 &&
           blueOffset == 0 && alphaOffset == 0;
}

uint32_t ColorTransform::applyToARGB(uint32_t argb) const {
    int a = channel((argb >> 24) & 0xFF, alphaMultiplier, alphaOffset);
    int r = channel((argb >> 16) & 0xFF, redMultiplier, redOffset);
    int g = channel((argb >> 8) & 0xFF, greenMultiplier, greenOffset);
    int b = channel(argb & 0xFF, blueMultiplier, blueOffset);
    return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

uint32_t ColorTransform::alphaLevel() const { return uint32_t(channel(255, alphaMultiplier, alphaOffset)); }

uint32_t ColorTransform::applyToPremultiplied(uint32_t pixel) const {
    // Returns the stored value bit for bit, without a round trip through straight colour.
    if (isIdentity()) return pixel;
    return pixel::premultiply(applyToARGB(pixel::unpremultiply(pixel)));
}

bool ColorTransform::operator==(const ColorTransform& o) const {
    return redMultiplier == o.redMultiplier && greenMultiplier == o.greenMultiplier &&
           blueMultiplier == o.blueMultiplier && alphaMultiplier == o.alphaMultiplier && redOffset == o.redOffset &&
           greenOffset == o.greenOffset && blueOffset == o.blueOffset && alphaOffset == o.alphaOffset;
}

std::string ColorTransform::toString() const {
    return "(redMultiplier=" + numberText(redMultiplier) + ", greenMultiplier=" + numberText(greenMultiplier) +
           ", blueMultiplier=" + numberText(blueMultiplier) + ", alphaMultiplier=" + numberText(alphaMultiplier) +
           ", redOffset=" + numberText(redOffset) + ", greenOffset=" + numberText(greenOffset) +
           ", blueOffset=" + numberText(blueOffset) + ", alphaOffset=" + numberText(alphaOffset) + ")";
}

}  // namespace aeris

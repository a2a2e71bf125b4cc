#include "aeris/display/BlendMode.h"

#include <algorithm>
#include <cmath>

#include "aeris/display/PixelMath.h"

namespace aeris {

namespace {

struct Entry {
    const char* name;
    BlendMode::Kind kind;
};

constexpr Entry kEntries[] = {
    {BlendMode::NORMAL, BlendMode::Kind::Normal},
    {BlendMode::LAYER, BlendMode::Kind::Layer},
    {BlendMode::MULTIPLY, BlendMode::Kind::Multiply},
    {BlendMode::SCREEN, BlendMode::Kind::Screen},
    {BlendMode::LIGHTEN, BlendMode::Kind::Lighten},
    {BlendMode::DARKEN, BlendMode::Kind::Darken},
    {BlendMode::DIFFERENCE, BlendMode::Kind::Difference},
    {BlendMode::ADD, BlendMode::Kind::Add},
    {BlendMode::SUBTRACT, BlendMode::Kind::Subtract},
    {BlendMode::INVERT, BlendMode::Kind::Invert},
    {BlendMode::ALPHA, BlendMode::Kind::Alpha},
    {BlendMode::ERASE, BlendMode::Kind::Erase},
    {BlendMode::OVERLAY, BlendMode::Kind::Overlay},
    {BlendMode::HARDLIGHT, BlendMode::Kind::Hardlight},
};

// Straight-colour blend functions on 0..1.
double hardlight(double s, double d) {
    return s <= 0.5 ? 2 * s * d : 1 - 2 * (1 - s) * (1 - d);
}

double separable(BlendMode::Kind k, double S, double D) {
    switch (k) {
        case BlendMode::Kind::Multiply: return S * D;
        case BlendMode::Kind::Screen: return S + D - S * D;
        case BlendMode::Kind::Lighten: return std::max(S, D);
        case BlendMode::Kind::Darken: return std::min(S, D);
        case BlendMode::Kind::Difference: return std::abs(D - S);
        case BlendMode::Kind::Add: return std::min(1.0, S + D);
        case BlendMode::Kind::Subtract: return std::max(0.0, D - S);
        case BlendMode::Kind::Overlay: return hardlight(D, S);
        case BlendMode::Kind::Hardlight: return hardlight(S, D);
        default: return S;
    }
}

inline uint32_t toByte(double v, uint32_t limit) {
    if (!(v > 0)) return 0;
    auto r = static_cast<uint32_t>(v + 0.5);
    return r > limit ? limit : r;
}

}  // namespace

std::optional<BlendMode::Kind> BlendMode::parse(std::string_view name) {
    for (const Entry& e : kEntries)
        if (name == e.name) return e.kind;
    return std::nullopt;
}

const char* BlendMode::name(Kind kind) {
    for (const Entry& e : kEntries)
        if (e.kind == kind) return e.name;
    return NORMAL;
}

uint32_t BlendMode::blend(Kind kind, uint32_t src, uint32_t dst) {
    using namespace pixel;
    uint32_t as = alpha(src), ab = alpha(dst);
    switch (kind) {
        case Kind::Normal:
        case Kind::Layer: {
            if (as == 255) return src;
            if (as == 0) return dst;
            uint32_t k = 255 - as;
            uint32_t a = as + mul255(ab, k);
            auto ch = [&](uint32_t s, uint32_t d) { return std::min(a, s + mul255(d, k)); };
            return pack(a, ch(red(src), red(dst)), ch(green(src), green(dst)),
                        ch(blue(src), blue(dst)));
        }
        case Kind::Alpha: {
            uint32_t a = mul255(ab, as);
            return pack(a, std::min(a, mul255(red(dst), as)), std::min(a, mul255(green(dst), as)),
                        std::min(a, mul255(blue(dst), as)));
        }
        case Kind::Erase: {
            uint32_t k = 255 - as;
            uint32_t a = mul255(ab, k);
            return pack(a, std::min(a, mul255(red(dst), k)), std::min(a, mul255(green(dst), k)),
                        std::min(a, mul255(blue(dst), k)));
        }
        case Kind::Invert: {
            if (as == 0 || ab == 0) return dst;
            double sa = as / 255.0;
            auto ch = [&](uint32_t d) { return toByte(d * (1 - sa) + sa * (double(ab) - d), ab); };
            return pack(ab, ch(red(dst)), ch(green(dst)), ch(blue(dst)));
        }
        default: break;
    }
    if (as == 0) return dst;
    if (ab == 0) return src;
    // Separable modes, worked in 0..255 units.
    double sa = as / 255.0, da = ab / 255.0;
    double both = as * da;  // sa·da in 0..255 units
    uint32_t a = toByte(as + ab - as * da, 255);
    auto ch = [&](uint32_t s, uint32_t d) {
        double S = std::min(1.0, s / double(as));
        double D = std::min(1.0, d / double(ab));
        double v = s * (1 - da) + d * (1 - sa) + both * separable(kind, S, D);
        return toByte(v, a);
    };
    return pack(a, ch(red(src), red(dst)), ch(green(src), green(dst)), ch(blue(src), blue(dst)));
}

void BlendMode::blendSpan(Kind kind, const uint32_t* src, uint32_t* dst, size_t count) {
    for (size_t i = 0; i < count; ++i) dst[i] = blend(kind, src[i], dst[i]);
}

}  // namespace aeris

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "PixelTestSupport.h"
#include "aeris/display/BlendMode.h"

using namespace aeris;
using aeris::test::hex;

// blendSpan works whole runs of opaque pixels as byte arithmetic and the rest in integers;
// both must give exactly what blend gives, pixel by pixel.

namespace {

constexpr BlendMode::Kind kAllKinds[] = {
    BlendMode::Kind::Normal,   BlendMode::Kind::Layer,     BlendMode::Kind::Multiply,   BlendMode::Kind::Screen,
    BlendMode::Kind::Lighten,  BlendMode::Kind::Darken,    BlendMode::Kind::Difference, BlendMode::Kind::Add,
    BlendMode::Kind::Subtract, BlendMode::Kind::Invert,    BlendMode::Kind::Alpha,      BlendMode::Kind::Erase,
    BlendMode::Kind::Overlay,  BlendMode::Kind::Hardlight,
};

// Runs blendSpan over copies and reports the first pixel that differs from blend.
void expectSpanMatchesBlend(BlendMode::Kind kind, const std::vector<uint32_t>& src, const std::vector<uint32_t>& dst,
                            const char* what) {
    std::vector<uint32_t> out = dst;
    BlendMode::blendSpan(kind, src.data(), out.data(), out.size());
    for (size_t i = 0; i < out.size(); ++i) {
        uint32_t expected = BlendMode::blend(kind, src[i], dst[i]);
        if (out[i] != expected) {
            ADD_FAILURE() << BlendMode::name(kind) << " (" << what << ") at " << i << ": src " << hex(src[i]) << " dst "
                          << hex(dst[i]) << " gives " << hex(out[i]) << ", blend gives " << hex(expected);
            return;
        }
    }
}

// A pixel with alpha often 0, nearly 0 or 255; its colour kept within alpha when premultiplied.
uint32_t randomPixel(std::mt19937& random, bool premultiplied) {
    uint32_t a;
    switch (random() % 4) {
        case 0: a = 255; break;
        case 1: a = random() % 2 ? 0 : 1 + random() % 3; break;
        default: a = random() % 256; break;
    }
    auto ch = [&] { return premultiplied ? (a == 0 ? 0 : random() % (a + 1)) : random() % 256; };
    uint32_t r = ch(), g = ch(), b = ch();
    return a << 24 | r << 16 | g << 8 | b;
}

}  // namespace

TEST(BlendSpan, EveryOpaqueChannelPairMatchesBlend) {
    // Each of red, green and blue meets every (source, destination) pair once.
    std::vector<uint32_t> src(65536), dst(65536);
    for (uint32_t i = 0; i < 65536; ++i) {
        uint32_t s = i >> 8, d = i & 0xFF;
        src[i] = 0xFF000000u | s << 16 | ((s + 85) & 0xFF) << 8 | ((s + 170) & 0xFF);
        dst[i] = 0xFF000000u | d << 16 | ((d + 85) & 0xFF) << 8 | ((d + 170) & 0xFF);
    }
    // One translucent pixel in every run sends the other opaque pixels of the run one by one.
    std::vector<uint32_t> brokenSrc = src;
    for (size_t i = 17; i < brokenSrc.size(); i += 64) brokenSrc[i] = 0x80402010u;
    for (BlendMode::Kind kind : kAllKinds) {
        expectSpanMatchesBlend(kind, src, dst, "whole opaque runs");
        expectSpanMatchesBlend(kind, brokenSrc, dst, "opaque pixels in mixed runs");
    }
}

TEST(BlendSpan, MixedPixelsMatchBlend) {
    struct Case {
        const char* what;
        bool premultiplied;
        size_t count;  // not a whole number of runs: the tail is worked too
    } cases[] = {
        {"premultiplied pixels", true, 100003},
        {"colour above alpha (held to alpha, as blend does)", false, 20011},
    };
    for (const Case& c : cases) {
        std::mt19937 random(7);
        std::vector<uint32_t> src(c.count), dst(c.count);
        for (size_t i = 0; i < c.count; ++i) {
            src[i] = randomPixel(random, c.premultiplied);
            dst[i] = randomPixel(random, c.premultiplied);
        }
        for (BlendMode::Kind kind : kAllKinds) {
            // Alpha and erase skip the arithmetic for opaque and transparent sources, which
            // holds for premultiplied pixels only.
            bool shortcut = kind == BlendMode::Kind::Alpha || kind == BlendMode::Kind::Erase;
            if (c.premultiplied || !shortcut) expectSpanMatchesBlend(kind, src, dst, c.what);
        }
    }
}

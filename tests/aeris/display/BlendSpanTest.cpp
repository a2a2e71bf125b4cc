#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "PixelTestSupport.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/PixelMath.h"
#include "support/VectorWidths.h"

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

namespace {

// Every channel times m/255, rounded: the opacity an alpha-only colour transform gives.
uint32_t faded(uint32_t p, uint32_t m) {
    uint32_t out = 0;
    for (int sh = 0; sh < 32; sh += 8) out |= pixel::mul255((p >> sh) & 0xFF, m) << sh;
    return out;
}

}  // namespace

TEST(BlendSpan, AlphaAndColourEdgesMatchBlendAtEveryOpacity) {
    // Each source edge over each destination edge: alphas at and next to 0, the middle and
    // 255, colours at 0, at alpha, above alpha (held to alpha by blend) and at 255.
    const uint32_t alphas[] = {0, 1, 2, 127, 128, 129, 254, 255};
    std::vector<uint32_t> edges;
    for (uint32_t a : alphas)
        for (uint32_t c : {0u, a / 2, a, std::min(255u, a + 1), 255u})
            edges.push_back(a << 24 | c << 16 | (255 - c) << 8 | (c ^ 0x5A));
    std::vector<uint32_t> src, dst;
    for (uint32_t s : edges)
        for (uint32_t d : edges) {
            src.push_back(s);
            dst.push_back(d);
        }
    const uint32_t fades[] = {255, 254, 128, 77, 1, 0};
    lumora::test::withEachVectorWidth([&](bool) {
        for (BlendMode::Kind kind : kAllKinds) {
            // Alpha and erase take opaque and transparent sources as premultiplied.
            if (kind == BlendMode::Kind::Alpha || kind == BlendMode::Kind::Erase) continue;
            for (uint32_t fade : fades) {
                // From the second word on and one short: unaligned starts and every tail.
                for (size_t from : {size_t(0), size_t(1)}) {
                    const size_t n = src.size() - from - 1;
                    std::vector<uint32_t> out(dst.begin() + long(from), dst.end() - 1);
                    BlendMode::blendSpan(kind, src.data() + from, out.data(), n, fade);
                    for (size_t i = 0; i < n; ++i) {
                        const uint32_t s = src[from + i], d = dst[from + i];
                        const uint32_t expected = BlendMode::blend(kind, faded(s, fade), d);
                        if (out[i] != expected) {
                            ADD_FAILURE()
                                << BlendMode::name(kind) << " at opacity " << fade << ": src " << hex(s) << " dst "
                                << hex(d) << " gives " << hex(out[i]) << ", blend gives " << hex(expected);
                            break;
                        }
                    }
                }
            }
        }
    });
}

TEST(BlendSpan, RandomSpansMatchBlendAtBothVectorWidths) {
    std::mt19937 random(11);
    std::vector<uint32_t> src(4099), dst(4099);
    for (size_t i = 0; i < src.size(); ++i) {
        src[i] = randomPixel(random, true);
        dst[i] = randomPixel(random, true);
    }
    // Whole runs of transparent sources (some with colour left in them) and of opaque ones.
    for (size_t i = 1000; i < 1200; ++i) src[i] = i % 7 ? 0 : random() & 0x00FFFFFF;
    for (size_t i = 2000; i < 2200; ++i) src[i] |= 0xFF000000u;
    // And of opaque destinations under mixed sources.
    for (size_t i = 3000; i < 3200; ++i) dst[i] |= 0xFF000000u;
    lumora::test::withEachVectorWidth([&](bool) {
        for (BlendMode::Kind kind : kAllKinds) {
            expectSpanMatchesBlend(kind, src, dst, "premultiplied pixels");
            std::vector<uint32_t> out = dst;
            BlendMode::blendSpan(kind, src.data(), out.data(), out.size(), 200);
            for (size_t i = 0; i < out.size(); ++i)
                if (out[i] != BlendMode::blend(kind, faded(src[i], 200), dst[i])) {
                    ADD_FAILURE() << BlendMode::name(kind) << " at opacity 200, pixel " << i << ": src " << hex(src[i])
                                  << " dst " << hex(dst[i]) << " gives " << hex(out[i]);
                    break;
                }
        }
    });
}

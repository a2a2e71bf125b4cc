#include "editor/tool/QKMagicWandTool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/display/PixelMath.h"
#include "aeris/display/WideVectors.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "extension/QKExtensionWrapper.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKControlBarView.h"

AERIS_ARTWORK_USES("toolIconMagicWand");

namespace editor::tool {

using aeris::BitmapData;
using aeris::Point;
using aeris::Rectangle;
using aeris::Value;

namespace {

// The flood's inner steps run once a pixel; a call each would cost more than the test.
#define LUMORA_WAND_HOT __attribute__((always_inline)) inline

// The wand's colour test: squared RGB distance to the seed within the limit, transparent
// pixels matching a transparent seed only.
struct ColourTest {
    ColourTest(std::uint32_t seed, int limit) : visibleSeed((seed >> 24) != 0), limit(visibleSeed ? limit : -1) {
        for (int v = 0; v < 256; ++v) {
            const int dr = v - int((seed >> 16) & 0xFF), dg = v - int((seed >> 8) & 0xFF), db = v - int(seed & 0xFF);
            red[v] = dr * dr, green[v] = dg * dg, blue[v] = db * db;
        }
    }
    LUMORA_WAND_HOT int distance(std::uint32_t p) const {
        return red[(p >> 16) & 0xFF] + green[(p >> 8) & 0xFF] + blue[p & 0xFF];
    }
    // Opaque pixels (nearly all of a photo) go straight to the distance; no pixel passes
    // a limit below zero (a transparent seed's).
    LUMORA_WAND_HOT bool operator()(std::uint32_t word) const {
        if (word >= 0xFF000000u) return limit >= distance(word);
        if ((word >> 24) == 0) return !visibleSeed;
        return limit >= distance(aeris::pixel::unpremultiply(word));
    }
    bool visibleSeed;
    int limit;
    // The squared distance on each channel from the seed's.
    int red[256], green[256], blue[256];
};

// Finds where open pixels (not filled yet in the working row, passing the test) begin and
// end along a row, one pixel a step.
class PixelProbe {
public:
    explicit PixelProbe(const ColourTest& test) : iTest(test) {}

    LUMORA_WAND_HOT bool open(const std::uint32_t* in, const std::uint32_t* out, int i) const {
        return out[i] == 0 && iTest(in[i]);
    }
    // Pixel i is open: the last of the open pixels from it rightwards (row width w).
    LUMORA_WAND_HOT int rightEnd(const std::uint32_t* in, const std::uint32_t* out, int i, int w) const {
        while (i + 1 < w && open(in, out, i + 1)) ++i;
        return i;
    }
    // Pixel i is open: the first of the open pixels from it leftwards.
    LUMORA_WAND_HOT int leftEnd(const std::uint32_t* in, const std::uint32_t* out, int i) const {
        while (i > 0 && open(in, out, i - 1)) --i;
        return i;
    }
    // The first open pixel of [a, b], or b + 1.
    LUMORA_WAND_HOT int firstOpen(const std::uint32_t* in, const std::uint32_t* out, int a, int b) const {
        while (a <= b && !open(in, out, a)) ++a;
        return a;
    }

protected:
    const ColourTest& iTest;
};

#if defined(__x86_64__)
// The same answers eight pixels a step with AVX2. An opaque pixel's squared distance is
// taken in the vector (the seed's alpha set opaque, so the alpha byte differs by nothing);
// any other pixel goes through the colour test alone. A call covers a whole run end, so
// these stay out of line (they are compiled for AVX2, their caller is not).
class WideProbe : public PixelProbe {
public:
    explicit WideProbe(const ColourTest& test, std::uint32_t seed)
        : PixelProbe(test), iSeed(int(seed | 0xFF000000u)), iLimit(test.limit) {}

    __attribute__((target("avx2"), noinline)) int rightEnd(const std::uint32_t* in, const std::uint32_t* out, int i,
                                                           int w) const {
        int j = i + 1;
        for (; j + 8 <= w; j += 8)
            if (const unsigned m = openEight(in + j, out + j); m != 0xFF) return j + __builtin_ctz(~m) - 1;
        return PixelProbe::rightEnd(in, out, j - 1, w);
    }
    __attribute__((target("avx2"), noinline)) int leftEnd(const std::uint32_t* in, const std::uint32_t* out,
                                                          int i) const {
        int j = i;
        for (; j >= 8; j -= 8)
            // Bit 7 is pixel j - 1: the open pixels next to j are the mask's leading ones.
            if (const unsigned m = openEight(in + j - 8, out + j - 8); m != 0xFF)
                return j - (__builtin_clz(~m & 0xFFu) - 24);
        return PixelProbe::leftEnd(in, out, j);
    }
    __attribute__((target("avx2"), noinline)) int firstOpen(const std::uint32_t* in, const std::uint32_t* out, int a,
                                                            int b) const {
        for (; a + 8 <= b + 1; a += 8)
            if (const unsigned m = openEight(in + a, out + a)) return a + __builtin_ctz(m);
        return PixelProbe::firstOpen(in, out, a, b);
    }

private:
    // Bit k set when pixel k of the eight is open.
    __attribute__((target("avx2"), always_inline)) inline unsigned openEight(const std::uint32_t* in,
                                                                             const std::uint32_t* out) const {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i seed = _mm256_set1_epi32(iSeed), zero = _mm256_setzero_si256();
        const __m256i apart = _mm256_or_si256(_mm256_subs_epu8(p, seed), _mm256_subs_epu8(seed, p));
        // Bytes to words (pixels 0, 1, 4, 5 low; 2, 3, 6, 7 high), squares summed in pairs,
        // then the pairs of each pixel: the sums come back in pixel order.
        const __m256i low = _mm256_unpacklo_epi8(apart, zero), high = _mm256_unpackhi_epi8(apart, zero);
        const __m256i distance = _mm256_hadd_epi32(_mm256_madd_epi16(low, low), _mm256_madd_epi16(high, high));
        const __m256i far = _mm256_cmpgt_epi32(distance, _mm256_set1_epi32(iLimit));
        const __m256i opaque =
            _mm256_cmpeq_epi32(_mm256_or_si256(p, _mm256_set1_epi32(0x00FFFFFF)), _mm256_set1_epi32(-1));
        const __m256i unfilled = _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(out)), zero);
        unsigned m = unsigned(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(far, _mm256_and_si256(opaque, unfilled)))));
        const unsigned seeThrough = ~unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(opaque))) & 0xFFu;
        if (seeThrough != 0)
            for (int k = 0; k < 8; ++k)
                if ((seeThrough >> k & 1) && open(in, out, k)) m |= 1u << k;
        return m;
    }

    int iSeed, iLimit;
};
#endif

// A 4-connected scanline flood that fills each run as it finds it, so each pixel is tested
// about once: a run found from the row beside it looks back at that row only beyond the
// run it came from (the rest of it is filled already). Pixels already set in the working
// bitmap count as filled. The probe finds the runs' ends.
template <class Probe>
class ScanlineFlood {
public:
    ScanlineFlood(const BitmapData& source, BitmapData& work, const Probe& probe)
        : iW(source.width()),
          iH(source.height()),
          // The rows from their first one: row() flushes the surface on every call.
          iIn(reinterpret_cast<const unsigned char*>(source.row(0))),
          iOut(reinterpret_cast<unsigned char*>(work.row(0))),
          iInStride(source.stride()),
          iOutStride(work.stride()),
          iProbe(probe) {
        // A photo's region keeps a few thousand runs waiting: grown once, not step by step.
        iStack.reserve(4096);
    }

    Rectangle run(int x, int y) {
        iX0 = iX1 = x, iY0 = iY1 = y;
        if (!iProbe.open(inRow(y), outRow(y), x)) return Rectangle(x, y, 1, 1);
        // The seed's run came from nowhere: it looks both ways over its whole width.
        grow(inRow(y), outRow(y), x, y, 1, iW + 1, iW);
        while (!iStack.empty()) {
            const Run r = iStack.back();
            iStack.pop_back();
            scan(r.y + r.dir, r.a, r.b, r.dir, r);
            scan(r.y - r.dir, r.a, std::min(r.b, r.fromA - 1), -r.dir, r);
            scan(r.y - r.dir, std::max(r.a, r.fromB + 1), r.b, -r.dir, r);
        }
        return Rectangle(iX0, iY0, iX1 - iX0 + 1, iY1 - iY0 + 1);
    }

private:
    // A filled run [a, b] of row y, found from the run [fromA, fromB] of row y - dir.
    struct Run {
        int a, b, y, dir, fromA, fromB;
    };
    static constexpr std::uint32_t WHITE = 0xFFFFFFFF;

    const std::uint32_t* inRow(int r) const { return reinterpret_cast<const std::uint32_t*>(iIn + r * iInStride); }
    std::uint32_t* outRow(int r) const { return reinterpret_cast<std::uint32_t*>(iOut + r * iOutStride); }

    // The open run through pixel i of row r, filled and kept; gives its right end.
    LUMORA_WAND_HOT int grow(const std::uint32_t* in, std::uint32_t* out, int i, int r, int dir, int fromA, int fromB) {
        const int left = iProbe.leftEnd(in, out, i), right = iProbe.rightEnd(in, out, i, iW);
        std::fill(out + left, out + right + 1, WHITE);
        iX0 = std::min(iX0, left), iX1 = std::max(iX1, right);
        iY0 = std::min(iY0, r), iY1 = std::max(iY1, r);
        iStack.push_back({left, right, r, dir, fromA, fromB});
        // The row ahead is read when the run comes off the stack: its lines are asked for
        // now, so that their misses overlap.
        for (const int ahead : {r + dir, r + 2 * dir}) {
            if (ahead < 0 || ahead >= iH) break;
            const std::uint32_t* next = inRow(ahead);
            const std::uint32_t* nextOut = outRow(ahead);
            for (int k = left; k <= right; k += 16) __builtin_prefetch(next + k), __builtin_prefetch(nextOut + k, 1);
            __builtin_prefetch(next + right), __builtin_prefetch(nextOut + right, 1);
        }
        return right;
    }
    // The open runs of row r that touch [a, b], from the run `from`.
    LUMORA_WAND_HOT void scan(int r, int a, int b, int dir, const Run& from) {
        if (r < 0 || r >= iH || a > b) return;
        const std::uint32_t* in = inRow(r);
        std::uint32_t* out = outRow(r);
        // The pixel after a run is filled or fails the test: it is passed over.
        for (int i = iProbe.firstOpen(in, out, a, b); i <= b; i = iProbe.firstOpen(in, out, i, b))
            i = grow(in, out, i, r, dir, from.a, from.b) + 2;
    }

    const int iW, iH;
    const unsigned char* iIn;
    unsigned char* iOut;
    const std::ptrdiff_t iInStride, iOutStride;
    const Probe& iProbe;
    std::vector<Run> iStack;
    int iX0 = 0, iX1 = 0, iY0 = 0, iY1 = 0;
};

#undef LUMORA_WAND_HOT

}  // namespace

QKMagicWandTool::QKMagicWandTool() { iCanMoveSelection = true; }

void QKMagicWandTool::readXML() {
    QKSelectionTool::readXML();
    const aeris::XML& xml = get_xml();
    if (auto v = xml.attributeIfPresent("tolerance")) iTolerance = std::strtod(v->c_str(), nullptr);
    if (auto v = xml.attributeIfPresent("antiAlias")) iAntiAlias = *v == "true";
    if (auto v = xml.attributeIfPresent("continuous")) iContinuous = *v == "true";
}

bool QKMagicWandTool::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    const Value data = message->get_data();
    if (selector == "continuous") {
        iContinuous = data.get("selected").asBool();
    } else if (selector == "antiAlias") {
        iAntiAlias = data.get("selected").asBool();
    } else if (selector == "tolerance") {
        iTolerance = data.get("value").asNumber();
    } else {
        return QKSelectionTool::controlMessage(message);
    }
    settingsChanged();
    return true;
}

void QKMagicWandTool::setupSettingsBar(::ui::QKControlBarView& bar) {
    QKSelectionTool::setupSettingsBar(bar);
    bar.addControl(Value(nullptr), ::ui::QKControlBarView::TYPE_SLIDER, "tolerance",
                   neb::NEBLocale::getStringForKey("$$$/QKMagicWandTool/Tolerance=Tolerance"), nullptr,
                   Value::array({Value(iTolerance), Value(0), Value(MAX_TOLERANCE), Value(1), Value(0), Value(""),
                                 Value(1), Value(0)}),
                   0);
    bar.addControl(Value(nullptr), ::ui::QKControlBarView::TYPE_CHECKBOX, "continuous",
                   neb::NEBLocale::getStringForKey("$$$/QKMarqueeSelectionTool/Continuous=Continuous"), nullptr,
                   Value::array({Value(iContinuous), Value(true)}), 0);
    bar.addControl(Value(nullptr), ::ui::QKControlBarView::TYPE_CHECKBOX, "antiAlias",
                   neb::NEBLocale::getStringForKey("$$$/QKMarqueeSelectionTool/Antialias=Antialias"), nullptr,
                   Value::array({Value(iAntiAlias), Value(true)}), 0);
}

void QKMagicWandTool::settingsFromXML(const aeris::XML& xml) {
    if (auto v = xml.attributeIfPresent("tolerance")) iTolerance = std::strtod(v->c_str(), nullptr);
    if (auto v = xml.attributeIfPresent("antiAlias")) iAntiAlias = *v == "true";
    if (auto v = xml.attributeIfPresent("continuous")) iContinuous = *v == "true";
}

void QKMagicWandTool::settingsToXML(aeris::XML& xml) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", iTolerance);
    xml.setAttribute("tolerance", text);
    xml.setAttribute("antiAlias", iAntiAlias ? "true" : "false");
    xml.setAttribute("continuous", iContinuous ? "true" : "false");
}

void QKMagicWandTool::isolate(const std::shared_ptr<BitmapData>& source, const std::shared_ptr<BitmapData>& work,
                              std::uint32_t seed, std::uint32_t flag) const {
    auto facade = extension::QKExtensionWrapper::get_instance();
    if (facade && facade->isAvailable(extension::QKExtensionWrapper::EXT_MODULE_UTILS)) {
        facade->isolateColor(source->width(), source->height(), source, work, static_cast<int>(seed),
                             static_cast<int>(iTolerance), static_cast<int>(flag));
        return;
    }
    const double limit = 3.0 * iTolerance * iTolerance;
    const int sr = int((seed >> 16) & 0xFF), sg = int((seed >> 8) & 0xFF), sb = int(seed & 0xFF);
    for (int y = 0; y < source->height(); ++y) {
        for (int x = 0; x < source->width(); ++x) {
            const std::uint32_t p = source->getPixel32(x, y);
            if ((p >> 24) == 0) continue;
            const int dr = int((p >> 16) & 0xFF) - sr, dg = int((p >> 8) & 0xFF) - sg, db = int(p & 0xFF) - sb;
            if (limit >= double(dr * dr + dg * dg + db * db)) work->setPixel32(x, y, flag);
        }
    }
}

Rectangle QKMagicWandTool::floodRegion(const BitmapData& source, BitmapData& work, int x, int y,
                                       std::uint32_t seed) const {
    const double limit = 3.0 * iTolerance * iTolerance;
    // The distances are whole and at most 3 · 255²: the same test in integers (none passes
    // a limit that is not a number).
    constexpr int kFarthest = 3 * 255 * 255;
    const int wholeLimit = limit >= kFarthest ? kFarthest : limit >= 0 ? int(std::floor(limit)) : -1;
    const ColourTest test(seed, wholeLimit);
#if defined(__x86_64__)
    if (aeris::WideVectors::on()) {
        const Rectangle bounds = ScanlineFlood<WideProbe>(source, work, WideProbe(test, seed)).run(x, y);
        work.markChanged(bounds);
        return bounds;
    }
#endif
    const Rectangle bounds = ScanlineFlood<PixelProbe>(source, work, PixelProbe(test)).run(x, y);
    work.markChanged(bounds);
    return bounds;
}

Rectangle QKMagicWandTool::fillRegion(const std::shared_ptr<BitmapData>& source, const std::shared_ptr<BitmapData>& work,
                                      int x, int y) const {
    const std::uint32_t seed = source->getPixel32(x, y);
    if (iContinuous) return floodRegion(*source, *work, x, y, seed);
    if (seed >= 0x01000000u) {
        isolate(source, work, seed, FLAG_ALL);
    } else {
        std::vector<std::uint32_t> alpha(256, 0);
        alpha[0] = FLAG_ALL;
        work->paletteMap(source, source->rect(), Point(0, 0), std::nullopt, std::nullopt, std::nullopt, alpha);
    }
    return work->getColorBoundsRect(0xFFFFFFFF, 0x00000000, false);
}

QKMagicWandTool::Region QKMagicWandTool::selectRegion(const std::shared_ptr<BitmapData>& source,
                                                      const std::shared_ptr<BitmapData>& work, int x, int y) const {
    Region region;
    if (!source || !work || x < 0 || y < 0 || x >= source->width() || y >= source->height()) return region;
    region.bounds = fillRegion(source, work, x, y);
    // Every pixel outside the bounds is transparent still, so the bounds are all to clear.
    if (iAntiAlias) {
        region.mask = work->takeBlurredMaskArea(region.bounds, aeris::BlurFilter(1.5, 1.5, 1));
        return region;
    }
    region.mask = std::make_shared<BitmapData>(static_cast<int>(region.bounds.width),
                                               static_cast<int>(region.bounds.height), true, 0x00000000);
    region.mask->copyPixels(work, region.bounds, Point(0, 0));
    work->fillRect(region.bounds, 0x00000000);
    return region;
}

void QKMagicWandTool::doEndPointTracking(app::QKEditorView& view, const Point& start, const Point& current,
                                         const Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!isTransformTracking()) {
        auto model = get_model();
        auto s = selection();
        const bool onDocument = model && current.x >= 0 && current.y >= 0 && current.x < model->width() &&
                                current.y < model->height();
        const bool counts =
            onDocument && (iMode != MODE_NEW || !s || s->empty() || (s->getColorAtPoint(current) >> 24) == 0);
        auto layer = counts && model->layerManager() ? model->layerManager()->currentLayer() : nullptr;
        if (!counts) {
            clearSelection(true);
        } else if (layer) {
            auto source = layer->lockBigBitmapData();
            std::shared_ptr<BitmapData> work = model->layerManager()->workingBitmapData();
            if (source && (!work || work->width() != source->width() || work->height() != source->height()))
                work = std::make_shared<BitmapData>(source->width(), source->height(), true, 0x00000000);
            Region region = selectRegion(source, work, static_cast<int>(current.x), static_cast<int>(current.y));
            layer->unlockBigBitmapData(false);
            if (region.mask) {
                drawToSelection(std::make_shared<aeris::Bitmap>(region.mask), region.bounds);
                region.mask->dispose();
            }
        }
    }
    QKSelectionTool::doEndPointTracking(view, start, current, previous, msg);
}

}  // namespace editor::tool

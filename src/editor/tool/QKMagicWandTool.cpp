#include "editor/tool/QKMagicWandTool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/display/PixelMath.h"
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
    const int w = source.width(), h = source.height();
    const bool visibleSeed = (seed >> 24) != 0;
    const double limit = 3.0 * iTolerance * iTolerance;
    // The distances are whole and at most 3 · 255²: the same test in integers (none passes
    // a limit that is not a number).
    constexpr int kFarthest = 3 * 255 * 255;
    const int wholeLimit = limit >= kFarthest ? kFarthest : limit >= 0 ? int(std::floor(limit)) : -1;
    const int sr = int((seed >> 16) & 0xFF), sg = int((seed >> 8) & 0xFF), sb = int(seed & 0xFF);
    // Photos repeat words along a row: the last answer is kept.
    std::uint32_t lastWord = 0;
    bool lastMatch = !visibleSeed;
    auto test = [&](std::uint32_t word) {
        if ((word >> 24) == 0) return !visibleSeed;
        if (!visibleSeed) return false;
        const std::uint32_t p = (word >> 24) == 255 ? word : aeris::pixel::unpremultiply(word);
        const int dr = int((p >> 16) & 0xFF) - sr, dg = int((p >> 8) & 0xFF) - sg, db = int(p & 0xFF) - sb;
        return wholeLimit >= dr * dr + dg * dg + db * db;
    };
    auto matches = [&](std::uint32_t word) {
        if (word != lastWord) {
            lastWord = word;
            lastMatch = test(word);
        }
        return lastMatch;
    };
    constexpr std::uint32_t WHITE = 0xFFFFFFFF;
    int x0 = x, x1 = x, y0 = y, y1 = y;
    // Runs known to be open (matching, not yet marked): each pixel is tested about once.
    struct Run {
        int a, b, y;
    };
    // The rows from their first one: row() flushes the surface on every call.
    const auto* inBase = reinterpret_cast<const unsigned char*>(source.row(0));
    auto* outBase = reinterpret_cast<unsigned char*>(work.row(0));
    const std::ptrdiff_t inStride = source.stride(), outStride = work.stride();
    auto inRow = [&](int r) { return reinterpret_cast<const std::uint32_t*>(inBase + r * inStride); };
    auto outRow = [&](int r) { return reinterpret_cast<std::uint32_t*>(outBase + r * outStride); };
    std::vector<Run> stack;
    if (matches(inRow(y)[x])) stack.push_back({x, x, y});
    while (!stack.empty()) {
        const Run run = stack.back();
        stack.pop_back();
        const std::uint32_t* in = inRow(run.y);
        std::uint32_t* out = outRow(run.y);
        if (out[run.a] != 0) continue;  // filled whole from another side
        int left = run.a, right = run.b;
        while (left > 0 && out[left - 1] == 0 && matches(in[left - 1])) --left;
        while (right + 1 < w && out[right + 1] == 0 && matches(in[right + 1])) ++right;
        std::fill(out + left, out + right + 1, WHITE);
        x0 = std::min(x0, left), x1 = std::max(x1, right);
        y0 = std::min(y0, run.y), y1 = std::max(y1, run.y);
        for (int ny : {run.y - 1, run.y + 1}) {
            if (ny < 0 || ny >= h) continue;
            const std::uint32_t* nin = inRow(ny);
            const std::uint32_t* nout = outRow(ny);
            for (int i = left; i <= right; ++i) {
                if (nout[i] != 0 || !matches(nin[i])) continue;
                const int start = i;
                while (i + 1 <= right && nout[i + 1] == 0 && matches(nin[i + 1])) ++i;
                stack.push_back({start, i, ny});
            }
        }
    }
    const Rectangle bounds(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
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
    region.mask = std::make_shared<BitmapData>(static_cast<int>(region.bounds.width),
                                               static_cast<int>(region.bounds.height), true, 0x00000000);
    region.mask->copyPixels(work, region.bounds, Point(0, 0));
    if (iAntiAlias)
        region.mask->applyFilter(region.mask, region.mask->rect(), Point(0, 0), aeris::BlurFilter(1.5, 1.5, 1));
    work->fillRect(iContinuous ? region.bounds : work->rect(), 0x00000000);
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

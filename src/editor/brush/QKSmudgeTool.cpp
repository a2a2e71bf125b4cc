#include "editor/brush/QKSmudgeTool.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "aeris/display/BitmapData.h"
#include "aeris/display/BitmapDataChannel.h"
#include "aeris/display/DisplacementMapFilter.h"
#include "editor/brush/QKBrushStamp.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKControlBarView.h"

namespace editor::brush {

using aeris::BitmapData;
using aeris::Point;
using aeris::Rectangle;
using aeris::Value;

std::shared_ptr<aeris::BitmapFilter> QKSmudgeTool::createFilter() {
    return std::make_shared<aeris::DisplacementMapFilter>();
}

void QKSmudgeTool::updateBrushMap() {
    QKFilterTool::updateBrushMap();
    if (iDisplaceMap) iDisplaceMap->dispose();
    iDisplaceMap = std::make_shared<BitmapData>(iBrushMap->width(), iBrushMap->height(), true, 0);
    if (iMoved) iMoved->dispose();
    iMoved = std::make_shared<BitmapData>(iBrushMap->width(), iBrushMap->height(), true, 0);
}

namespace {

// Each pixel of `out` is the pixel of `in` its offsets name, the offsets the tables' entries
// for the byte of `keys` at XShift and YShift, wrapping around the patch: the wrapped column
// and row of every place one can reach are worked out first, so a pixel costs table reads.
template <int XShift, int YShift>
void displaceByTables(BitmapData& out, const BitmapData& in, const BitmapData& keys, int w, int h, const int (&dx)[256],
                      const int (&dy)[256]) {
    int reachX = 0, reachY = 0;
    for (int v = 0; v < 256; ++v)
        reachX = std::max(reachX, std::abs(dx[v])), reachY = std::max(reachY, std::abs(dy[v]));
    auto wrapped = [](int reach, int n) {
        std::vector<int> at(static_cast<std::size_t>(n + 2 * reach));
        for (int i = 0; i < n + 2 * reach; ++i) at[static_cast<std::size_t>(i)] = ((i - reach) % n + n) % n;
        return at;
    };
    const std::vector<int> column = wrapped(reachX, w), line = wrapped(reachY, h);
    std::vector<const std::uint32_t*> rows(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) rows[static_cast<std::size_t>(y)] = in.row(y);
    // Where no offset can leave the patch, a key's offsets are one step from the pixel's
    // own place (a single table when both come from the same byte).
    const std::ptrdiff_t inStride = in.stride() / 4;
    std::ptrdiff_t step[256];
    for (int v = 0; v < 256; ++v) step[v] = dy[v] * inStride + dx[v];
    const int innerX0 = std::min(reachX, w), innerX1 = std::max(innerX0, w - reachX);
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* m = keys.row(y);
        std::uint32_t* o = out.row(y);
        const int* lineAt = line.data() + reachY + y;
        const int* columnAt = column.data() + reachX;
        auto wrappedSpan = [&](int from, int to) {
            for (int x = from; x < to; ++x) {
                const std::uint32_t p = m[x];
                o[x] = rows[static_cast<std::size_t>(lineAt[dy[(p >> YShift) & 255]])]
                           [columnAt[x + dx[(p >> XShift) & 255]]];
            }
        };
        if (XShift != YShift || y < reachY || y + reachY >= h) {
            wrappedSpan(0, w);
            continue;
        }
        wrappedSpan(0, innerX0);
        const std::uint32_t* here = rows[static_cast<std::size_t>(y)];
        for (int x = innerX0; x < innerX1; ++x) o[x] = here[x + step[(m[x] >> XShift) & 255]];
        wrappedSpan(innerX1, w);
    }
    out.markChanged(aeris::Rectangle(0, 0, w, h));
}

// out(x, y) = in(x + dx[R], y + dy[G]) with R, G the map's red and green at (x, y).
void displace(BitmapData& out, const BitmapData& in, const BitmapData& map, int w, int h, double scaleX,
              double scaleY) {
    int dx[256], dy[256];
    for (int v = 0; v < 256; ++v) {
        dx[v] = static_cast<int>(std::floor((v - 128) * scaleX / 256));
        dy[v] = static_cast<int>(std::floor((v - 128) * scaleY / 256));
    }
    displaceByTables<16, 8>(out, in, map, w, h, dx, dy);
}

// The same as displace over the map that a colour (r, g) through the tip over 0xFF888888
// makes: that map's red and green at a pixel depend on the tip's alpha alone, so the
// offsets come from a table of the 256 alphas and the map is never built.
void displaceThroughTip(BitmapData& out, const BitmapData& in, const BitmapData& tip, int w, int h, std::uint32_t r,
                        std::uint32_t g, double scaleX, double scaleY) {
    auto div = [](std::uint32_t t) {
        t += 128;
        return (t + (t >> 8)) >> 8;
    };
    int dx[256], dy[256];
    for (std::uint32_t a = 0; a < 256; ++a) {
        const std::uint32_t red = div(r * a) + div(0x88 * (255 - a)), green = div(g * a) + div(0x88 * (255 - a));
        dx[a] = static_cast<int>(std::floor((int(red) - 128) * scaleX / 256));
        dy[a] = static_cast<int>(std::floor((int(green) - 128) * scaleY / 256));
    }
    displaceByTables<24, 24>(out, in, tip, w, h, dx, dy);
}

}  // namespace

void QKSmudgeTool::startPointTracking(app::QKEditorView& view, const Point& point,
                                      const std::shared_ptr<neb::NEBEventMessage>& msg) {
    iBrush->buildBrush();
    iTrackVector = iBrush->getBitmapPos(point);
    QKFilterTool::startPointTracking(view, point, msg);
}

void QKSmudgeTool::compositeBrush(const std::shared_ptr<BitmapData>& target, const Point& pos, const Rectangle& rect) {
    auto tip = get_brushBitmap();
    if (!target || !tip) return;
    if (!iFilter) iFilter = createFilter();
    if (!iBrushMap || !iDisplaceMap || iBrushMap->width() < rect.width || iBrushMap->height() < rect.height)
        updateBrushMap();
    iTrackDelta = Point(pos.x - iTrackVector.x, pos.y - iTrackVector.y);
    iTrackVector = pos;
    auto& filter = static_cast<aeris::DisplacementMapFilter&>(*iFilter);
    const double length = std::hypot(iTrackDelta.x, iTrackDelta.y);
    filter.componentX = aeris::BitmapDataChannel::RED;
    filter.componentY = aeris::BitmapDataChannel::GREEN;
    filter.scaleX = filter.scaleY = std::max(1.0, length * iStrength);
    filter.mapBitmap = iDisplaceMap;
    filter.mapPoint = Point(0, 0);
    Point j(0, 0);
    if (length > 0) j = Point(iTrackDelta.x * 127 / length, iTrackDelta.y * 127 / length);
    const auto r = static_cast<std::uint32_t>(std::floor(128 - j.x));
    const auto g = static_cast<std::uint32_t>(std::floor(128 - j.y));
    const int w = static_cast<int>(rect.width), h = static_cast<int>(rect.height);
    // The whole patch under the tip's own pixels: the map follows from the tip's alpha.
    const bool tipCovers =
        rect.x == 0 && rect.y == 0 && rect.width == w && rect.height == h && w <= tip->width() && h <= tip->height();
    if (!tipCovers) {
        iBrushMap->fillRect(rect, 0xFF000000u | r << 16 | g << 8);
        iDisplaceMap->fillRect(rect, 0xFF888888u);
        stampThroughTip(*iDisplaceMap, Point(0, 0), *iBrushMap, Point(0, 0), *tip, rect);
    }
    auto source = lockSource();
    if (source) {
        const Rectangle area(pos.x, pos.y, rect.width, rect.height);
        // What the user sees under the tip: the layer with the stroke so far over it. The
        // copy replaces every pixel it covers; only what lies beyond the layer is cleared.
        const bool inside = pos.x == std::floor(pos.x) && pos.y == std::floor(pos.y) && pos.x >= 0 && pos.y >= 0 &&
                            pos.x + w <= source->width() && pos.y + h <= source->height();
        if (!inside || !tipCovers) iBrushMap->fillRect(rect, 0);
        iBrushMap->copyPixels(source, area, Point(0, 0));
        overBlock(*iBrushMap, *target, pos, w, h);
        if (tipCovers) {
            displaceThroughTip(*iMoved, *iBrushMap, *tip, w, h, r, g, filter.scaleX, filter.scaleY);
        } else {
            displace(*iMoved, *iBrushMap, *iDisplaceMap, w, h, filter.scaleX, filter.scaleY);
        }
        stampThroughTip(*target, pos, *iMoved, Point(0, 0), *tip, rect);
    }
    releaseSource();
}

void QKSmudgeTool::setupSettingsBar(::ui::QKControlBarView& bar) {
    QKFilterTool::setupSettingsBar(bar);
    bar.addControl(Value(nullptr), ::ui::QKControlBarView::TYPE_SLIDER, SELECTOR_STRENGTH,
                   neb::NEBLocale::getStringForKey("$$$/QKSmudgeTool/Strength=Strength"), nullptr,
                   Value::array({iStrength, 0, 1, 0, 0, "%", 100, 0}), 0);
}

bool QKSmudgeTool::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (message->get_selector() != SELECTOR_STRENGTH) return QKFilterTool::controlMessage(message);
    iStrength = message->get_data().get("value").asNumber();
    settingsChanged();
    return true;
}

void QKSmudgeTool::settingsFromXML(const aeris::XML& xml) {
    QKFilterTool::settingsFromXML(xml);
    if (auto v = xml.attributeIfPresent("strength")) iStrength = std::strtod(v->c_str(), nullptr);
}

void QKSmudgeTool::settingsToXML(aeris::XML& xml) {
    QKFilterTool::settingsToXML(xml);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", iStrength);
    xml.setAttribute("strength", text);
}

}  // namespace editor::brush

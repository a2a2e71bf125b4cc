#include "editor/brush/QKSmudgeTool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "aeris/display/BitmapData.h"
#include "editor/brush/QKBrushStamp.h"
#include "aeris/display/BitmapDataChannel.h"
#include "aeris/display/DisplacementMapFilter.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKControlBarView.h"

namespace editor {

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
}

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
    iBrushMap->fillRect(rect, 0xFF000000u | r << 16 | g << 8);
    iDisplaceMap->fillRect(rect, 0xFF888888u);
    stampThroughTip(*iDisplaceMap, Point(0, 0), *iBrushMap, Point(0, 0), *tip, rect);
    auto source = lockSource();
    if (source) {
        const Rectangle area(pos.x, pos.y, rect.width, rect.height);
        // What the user sees under the tip: the layer with the stroke so far over it.
        iBrushMap->fillRect(rect, 0);
        iBrushMap->copyPixels(source, area, Point(0, 0));
        iBrushMap->copyPixels(target, area, Point(0, 0), nullptr, std::nullopt, MERGE_ALPHA_YES);
        iBrushMap->applyFilter(iBrushMap, rect, Point(0, 0), filter);
        stampThroughTip(*target, pos, *iBrushMap, Point(0, 0), *tip, rect);
    }
    releaseSource();
}

void QKSmudgeTool::setupSettingsBar(ui::QKControlBarView& bar) {
    QKFilterTool::setupSettingsBar(bar);
    bar.addControl(Value(nullptr), ui::QKControlBarView::TYPE_SLIDER, SELECTOR_STRENGTH,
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

}  // namespace editor

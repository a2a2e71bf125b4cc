/*
 * Each stamp passes a tip-sized area of the current layer through a filter into a scratch patch,
 * then lays the patch into the stroke through the tip's alpha. Starting a stroke builds the tip
 * and sizes the patch. Each stamp then gets the layer pixels from lockSource, lets updateFilter
 * refresh the filter, and ends with releaseSource. The blur variant supplies its own filter and
 * keeps one amount, which is fed by the settings bar and the stored settings and read again at
 * every stamp.
 */
#include "editor/brush/QKFilterTool.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "aeris/display/BitmapData.h"
#include "editor/brush/QKBrushStamp.h"
#include "aeris/display/BlurFilter.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKControlBarView.h"

namespace editor::brush {

using aeris::BitmapData;
using aeris::Point;
using aeris::Rectangle;
using aeris::Value;

QKFilterTool::QKFilterTool() = default;

std::shared_ptr<aeris::BitmapFilter> QKFilterTool::createFilter() { return std::make_shared<aeris::BlurFilter>(2, 2, 3); }

// Takes the size from the tip bitmap, or from tipSide while there is none. Each side is at least
// 1, so an empty tip still gives a patch with pixels. The old patch is disposed first, so no
// reference to it may be used after this call.
void QKFilterTool::updateBrushMap() {
    if (iBrushMap) iBrushMap->dispose();
    auto tip = iBrush->get_bitmapData();
    const int w = tip ? tip->width() : iBrush->tipSide();
    const int h = tip ? tip->height() : iBrush->tipSide();
    iBrushMap = std::make_shared<BitmapData>(std::max(1, w), std::max(1, h), true, 0);
}

std::shared_ptr<BitmapData> QKFilterTool::lockSource() {
    auto model = get_model();
    auto layer = get_currLayer();
    if (!model || !layer) return nullptr;
    return model->isBigMode() ? model->layerManager()->lockLayerBigBitmapData(*layer) : layer->bitmapData();
}

void QKFilterTool::releaseSource() {
    auto model = get_model();
    auto layer = get_currLayer();
    if (model && layer && model->isBigMode()) model->layerManager()->unlockLayerBigBitmapData(*layer, false);
}

void QKFilterTool::compositeBrush(const std::shared_ptr<BitmapData>& target, const Point& pos, const Rectangle& rect) {
    auto tip = get_brushBitmap();
    if (!target || !tip) return;
    // The subclass's filter is made on first use: its own fields are set by then.
    if (!iFilterMade) iFilter = createFilter(), iFilterMade = true;
    // Normally the patch from the stroke's start is reused; it is remade only when missing or
    // smaller than the stamp in either direction.
    if (!iBrushMap || iBrushMap->width() < rect.width || iBrushMap->height() < rect.height) updateBrushMap();
    auto source = lockSource();
    if (source) {
        const Rectangle area(pos.x, pos.y, rect.width, rect.height);
        updateFilter();
        // Clears what the previous stamp left in the reused patch, so wherever the filter writes
        // nothing the patch holds opaque black and not old pixels.
        iBrushMap->fillRect(rect, 0xFF000000u);
        iBrushMap->applyFilter(source, area, Point(0, 0), *iFilter);
        stampThroughTip(*target, pos, *iBrushMap, Point(rect.x, rect.y), *tip, rect);
    }
    // Also runs when no source came back; outside big mode it does nothing.
    releaseSource();
}

void QKFilterTool::startPointTracking(app::QKEditorView& view, const Point& point,
                                      const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!iFilterMade) iFilter = createFilter(), iFilterMade = true;
    // The tip of this stroke is built by the base; the patch follows its size.
    iBrush->buildBrush();
    // Must follow buildBrush, because the patch size is read from the tip.
    updateBrushMap();
    QKBrushTool::startPointTracking(view, point, msg);
}

bool QKFilterTool::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (message->get_selector() == "none") return true;
    return QKBrushTool::controlMessage(message);
}

// ---- blur ----

std::shared_ptr<aeris::BitmapFilter> QKBlurTool::createFilter() {
    return std::make_shared<aeris::BlurFilter>(iBlur, iBlur, 3);
}

// Changes the existing filter in place, so a moved slider takes effect at the next stamp without a
// new filter. A filter of another type is left alone.
void QKBlurTool::updateFilter() {
    if (auto blur = std::dynamic_pointer_cast<aeris::BlurFilter>(iFilter)) blur->blurX = blur->blurY = iBlur;
}

void QKBlurTool::setupSettingsBar(::ui::QKControlBarView& bar) {
    QKFilterTool::setupSettingsBar(bar);
    bar.addControl(Value(nullptr), ::ui::QKControlBarView::TYPE_SLIDER, SELECTOR_BLUR,
                   neb::NEBLocale::getStringForKey("$$$/QKBlurTool/Blur=Blur"), nullptr,
                   Value::array({iBlur, 0, MAX_BLUR, 0, 0, "", 1, 1}), 0);
}

bool QKBlurTool::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (message->get_selector() != SELECTOR_BLUR) return QKFilterTool::controlMessage(message);
    iBlur = message->get_data().get("value").asNumber();
    settingsChanged();
    return true;
}

void QKBlurTool::settingsFromXML(const aeris::XML& xml) {
    QKFilterTool::settingsFromXML(xml);
    // A missing attribute keeps the current amount; text that does not start with a number gives
    // 0.
    if (auto v = xml.attributeIfPresent("blur")) iBlur = std::strtod(v->c_str(), nullptr);
}

void QKBlurTool::settingsToXML(aeris::XML& xml) {
    QKFilterTool::settingsToXML(xml);
    char text[64];
    // Two decimals are kept: 2.5 is stored as "2.50".
    std::snprintf(text, sizeof text, "%.2f", iBlur);
    xml.setAttribute("blur", text);
}

}  // namespace editor::brush

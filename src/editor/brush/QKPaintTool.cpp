#include "editor/brush/QKPaintTool.h"

#include <cstdlib>
#include <string>

#include "aeris/display/BitmapData.h"
#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKControlBarView.h"

AERIS_ARTWORK_USES("qkCursorPickColor");

namespace editor {

using aeris::Point;
using aeris::Rectangle;
using aeris::Value;

QKPaintTool::QKPaintTool() { iBrush->set_softness(1.0); }

void QKPaintTool::setup() {
    QKBrushTool::setup();
    auto view = editorView();
    if (!view) return;
    auto image = neb::NEBImageResource::loadImage("qkCursorPickColor");
    auto clip = image ? image->getMovieClip() : nullptr;
    if (!clip) return;
    auto cursor = std::make_shared<aeris::Sprite>();
    cursor->addChild(clip);
    view->registerCursor(PICK_COLOR_CURSOR, cursor);
}

std::string QKPaintTool::getCursorForPoint(app::QKEditorView& view, const Point& point) {
    if (view.get_penButtonDown()) return PICK_COLOR_CURSOR;
    return QKBrushTool::getCursorForPoint(view, point);
}

std::uint32_t QKPaintTool::getDrawingColor() { return QKTool::get_globalColor(); }

void QKPaintTool::startPointTracking(app::QKEditorView& view, const Point& point,
                                     const std::shared_ptr<neb::NEBEventMessage>& msg) {
    iData.set("spyGlass", Value(nullptr));
    getSolidColorPatch(getDrawingColor());
    QKBrushTool::startPointTracking(view, point, msg);
}

void QKPaintTool::compositeBrush(const std::shared_ptr<aeris::BitmapData>& target, const Point& pos,
                                 const Rectangle& rect) {
    auto tip = get_brushBitmap();
    if (!tip || !target) return;
    // A stored size above the setter's maximum makes a tip wider than the usual patch.
    int side = static_cast<int>(std::ceil(std::max(rect.width, rect.height)));
    auto patch = getSolidColorPatch(getDrawingColor(), side);
    target->copyPixels(patch, rect, pos, tip, Point(rect.x, rect.y), MERGE_ALPHA_YES);
}

bool QKPaintTool::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (message->get_selector() == "colorChanges") {
        iColor = static_cast<std::uint32_t>(message->get_data().get("color").asNumber());
        QKTool::set_globalColor(iColor);
        settingsChanged();
        return true;
    }
    return QKBrushTool::controlMessage(message);
}

void QKPaintTool::setupSettingsBar(ui::QKControlBarView& bar) {
    QKBrushTool::setupSettingsBar(bar);
    bar.insertControlAt(1, Value(nullptr), ui::QKControlBarView::TYPE_COLOR, "colorChanges",
                        neb::NEBLocale::getStringForKey("$$$/QKPaintTool/Color=Color"), nullptr,
                        Value::array({Value(static_cast<double>(getDrawingColor()))}), 0);
}

void QKPaintTool::settingsFromXML(const aeris::XML& xml) {
    QKBrushTool::settingsFromXML(xml);
    if (auto v = xml.attributeIfPresent("color")) iColor = static_cast<std::uint32_t>(std::strtoul(v->c_str(), nullptr, 10));
}

void QKPaintTool::settingsToXML(aeris::XML& xml) {
    QKBrushTool::settingsToXML(xml);
    xml.setAttribute("color", std::to_string(iColor));
}

}  // namespace editor

/*
 * Paints the shared colour through the brush tip, or picks a new colour from the screen when the
 * touch begins with the pen button down. The start of a touch chooses between the two, and
 * iSpyGlass carries that choice: while it is set, moves and the release serve the loupe and do not
 * reach the edge-aware base. A picked colour and one chosen in the settings bar end the same way,
 * stored in iColor and in the shared colour, followed by settingsChanged.
 */
#include "editor/brush/QKPaintTool.h"

#include <cstdlib>
#include <string>

#include "aeris/display/BitmapData.h"
#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKModel.h"
#include "editor/brush/QKBrushStamp.h"
#include "editor/tool/QKToolManager.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKControlBarView.h"

AERIS_ARTWORK_USES("qkCursorPickColor");

namespace editor::brush {

using aeris::Point;
using aeris::Rectangle;
using aeris::Value;

QKPaintTool::QKPaintTool() { iBrush->set_softness(1.0); }

void QKPaintTool::setup() {
    QKEdgeBrushTool::setup();
    registerPickColorCursor(PICK_COLOR_CURSOR);
}

std::string QKPaintTool::getCursorForPoint(app::QKEditorView& view, const Point& point) {
    if (view.get_penButtonDown()) return PICK_COLOR_CURSOR;
    return QKEdgeBrushTool::getCursorForPoint(view, point);
}

std::uint32_t QKPaintTool::getDrawingColor() { return editor::tool::QKTool::get_globalColor(); }

// Goes from bitmap to view to stage coordinates, which is the space the loupe is moved and sampled
// in.
Point QKPaintTool::stagePoint(app::QKEditorView& view, const Point& bitmap) {
    return view.get_displayObject()->localToGlobal(view.bitmapToViewPoint(bitmap));
}

// Index 1 is the place setupSettingsBar gives the colour item, so the two must change together.
// Without a tool manager or a bar nothing is shown.
void QKPaintTool::showPickedColor(std::uint32_t color) {
    auto manager = get_toolmanager();
    auto bar = manager ? manager->get_settingsBar() : nullptr;
    if (!bar) return;
    bar->setControlValues(1, Value::array({Value(static_cast<double>(color))}));
    bar->updateItem(1);
}

void QKPaintTool::startPointTracking(app::QKEditorView& view, const Point& point,
                                     const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // Drops any loupe state left from an earlier touch, so a painting touch cannot be taken for a
    // pick by the later handlers.
    iData.set("spyGlass", Value(nullptr));
    iSpyGlass = nullptr;
    getSolidColorPatch(getDrawingColor());
    if (!iPenButtonDown) {
        QKEdgeBrushTool::startPointTracking(view, point, msg);
        return;
    }
    // The pen button picks a colour instead of painting; the loupe samples the screen
    // without the canvas cursor.
    auto model = get_model();
    // The loupe is set up on the model's container view, or on the editor view itself when there
    // is no model or container.
    std::shared_ptr<neb::NEBView> under = model ? model->containerView() : nullptr;
    if (!under) under = std::static_pointer_cast<neb::NEBView>(view.shared_from_this());
    view.get_cursorSprite()->setVisible(false);
    iSpyGlass = utils::QKUtils::setupSpyGlass(under);
    view.get_cursorSprite()->setVisible(true);
    iData.set("spyGlass", Value(true));
    utils::QKUtils::moveSpyGlass(*iSpyGlass, stagePoint(view, point));
}

void QKPaintTool::currentPointTracking(app::QKEditorView& view, const Point& start, const Point& current,
                                       const Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // Tests the loupe and not the pen button, so pressing or releasing the button during a touch
    // does not switch between painting and picking.
    if (!iSpyGlass) {
        QKEdgeBrushTool::currentPointTracking(view, start, current, previous, msg);
        return;
    }
    Point g = stagePoint(view, current);
    utils::QKUtils::moveSpyGlass(*iSpyGlass, g);
    // Only the bar follows the loupe while it moves; the stored and shared colours stay as they
    // are until the release.
    showPickedColor(utils::QKUtils::getSpyGlassColor(*iSpyGlass, g));
}

void QKPaintTool::endPointTracking(app::QKEditorView& view, const Point& start, const Point& current,
                                   const Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!iSpyGlass) {
        QKEdgeBrushTool::endPointTracking(view, start, current, previous, msg);
        return;
    }
    // The colour is sampled before the loupe is removed, since the sampling needs it. Reading at
    // the release point means a tap without any move still picks a colour.
    std::uint32_t c = utils::QKUtils::getSpyGlassColor(*iSpyGlass, stagePoint(view, current));
    utils::QKUtils::removeSpyGlass(*iSpyGlass);
    iSpyGlass = nullptr;
    iData.set("spyGlass", Value(nullptr));
    iColor = c;
    editor::tool::QKTool::set_globalColor(c);
    settingsChanged();
    showPickedColor(c);
}

// The top byte of the drawing colour is masked off, so 0xFF197BCE is stamped as 0x197BCE and
// coverage comes from the tip alone.
void QKPaintTool::compositeBrush(const std::shared_ptr<aeris::BitmapData>& target, const Point& pos,
                                 const Rectangle& rect) {
    auto tip = get_brushBitmap();
    if (!tip || !target) return;
    // The colour patch through the tip's alpha: the patch is one opaque colour, so the
    // stamp lays that colour straight through the tip (whatever the tip's size).
    stampSolidColor(*target, pos, *tip, rect, getDrawingColor() & 0xFFFFFF);
}

bool QKPaintTool::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (message->get_selector() == "colorChanges") {
        // The number arrives as a double, which holds every 32-bit colour exactly.
        iColor = static_cast<std::uint32_t>(message->get_data().get("color").asNumber());
        editor::tool::QKTool::set_globalColor(iColor);
        settingsChanged();
        return true;
    }
    return QKEdgeBrushTool::controlMessage(message);
}

void QKPaintTool::setupSettingsBar(::ui::QKControlBarView& bar) {
    QKEdgeBrushTool::setupSettingsBar(bar);
    // Runs after the base has added its items, as the colour item is inserted among them at index
    // 1.
    bar.insertControlAt(1, Value(nullptr), ::ui::QKControlBarView::TYPE_COLOR, "colorChanges",
                        neb::NEBLocale::getStringForKey("$$$/QKPaintTool/Color=Color"), nullptr,
                        Value::array({Value(static_cast<double>(getDrawingColor()))}), 0);
}

void QKPaintTool::settingsFromXML(const aeris::XML& xml) {
    QKEdgeBrushTool::settingsFromXML(xml);
    // Read as decimal, matching the to_string in settingsToXML: the default is stored as
    // "1670094". A missing attribute keeps iColor. The shared colour, which getDrawingColor
    // returns, is not set here.
    if (auto v = xml.attributeIfPresent("color")) iColor = static_cast<std::uint32_t>(std::strtoul(v->c_str(), nullptr, 10));
}

void QKPaintTool::settingsToXML(aeris::XML& xml) {
    QKEdgeBrushTool::settingsToXML(xml);
    xml.setAttribute("color", std::to_string(iColor));
}

}  // namespace editor::brush

/*
 * Turns a drag into a rectangle or ellipse selection. While the pointer moves, the outline is
 * redrawn on iDrawSprite in view coordinates; on release the shape is filled on a fresh sprite in
 * document pixels and passed to drawToSelection. Both stages draw through drawShape, where iType
 * picks the shape. iRadius rounds the rectangle's corners and also decides whether the anti-alias
 * box in the settings bar can be used, so a radius changed from the bar must be followed by
 * radiusChanged.
 */
#include "editor/tool/QKMarqueeSelectionTool.h"

#include <cmath>
#include <cstdlib>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "editor/tool/QKToolManager.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKControlBarView.h"

AERIS_ARTWORK_USES("settingsRoundCorner");
AERIS_ARTWORK_USES("toolIconSelectionRect");
AERIS_ARTWORK_USES("toolIconSelectionCircle");

namespace editor::tool {

using aeris::Point;
using aeris::Rectangle;
using aeris::Value;

namespace {

// Takes the corners in either order, so a drag up and left still gives a positive size: (30, 40)
// to (10, 5) becomes x 10, y 5, width 20, height 35.
Rectangle boxOf(const Point& a, const Point& b) {
    return Rectangle(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y));
}

// The anti-alias box: the shape tool's bar puts the mode at 0 and the box after the slider.
constexpr int ANTIALIAS_ITEM = 2;

}  // namespace

QKMarqueeSelectionTool::QKMarqueeSelectionTool() { iCanMoveSelection = true; }

// An absent attribute leaves the field as it was, so an element with neither gives a
// sharp-cornered rectangle.
void QKMarqueeSelectionTool::readXML() {
    QKShapeSelectionTool::readXML();
    const aeris::XML& xml = get_xml();
    if (auto v = xml.attributeIfPresent("type")) iType = integerOf(*v);
    if (auto v = xml.attributeIfPresent("radius")) iRadius = integerOf(*v);
}

bool QKMarqueeSelectionTool::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (message->get_selector() == "radius") {
        // A test message only asks whether the selector is handled: it gets true and changes
        // nothing.
        if (!message->get_isTestMessage()) {
            const double v = message->get_data().get("value").asNumber();
            // NaN and infinity have no int value, so they become 0; a fraction is cut off, 12.9
            // giving 12.
            iRadius = std::isfinite(v) ? static_cast<int>(v) : 0;
            settingsChanged();
            radiusChanged();
        }
        return true;
    }
    return QKShapeSelectionTool::controlMessage(message);
}

// The ellipse ignores cornerDiameter, and a type that is neither constant draws nothing.
void QKMarqueeSelectionTool::drawShape(aeris::Sprite& sprite, const Rectangle& box, double cornerDiameter) const {
    aeris::Graphics& g = sprite.graphics();
    if (iType == TYPE_RECT) {
        g.drawRoundRect(box.x, box.y, box.width, box.height, cornerDiameter, cornerDiameter);
    } else if (iType == TYPE_CIRCLE) {
        g.drawEllipse(box.x, box.y, box.width, box.height);
    }
}

void QKMarqueeSelectionTool::currentPointTracking(app::QKEditorView& view, const Point& start, const Point& current,
                                                  const Point& previous,
                                                  const std::shared_ptr<neb::NEBEventMessage>& msg) {
    QKShapeSelectionTool::currentPointTracking(view, start, current, previous, msg);
    if (!iTrackingInfo.isMap() || isTransformTracking()) return;
    const Rectangle box = boxOf(view.bitmapToViewPoint(start), view.bitmapToViewPoint(current));
    // The radius is in document pixels and the outline in view pixels, hence the zoom: radius 10
    // at zoom 2 gives a diameter of 40 here, against 20 in doEndPointTracking.
    const double corner = 2.0 * iRadius * view.get_zoomFactor();
    aeris::Graphics& g = iDrawSprite->graphics();
    g.clear();
    g.beginFill(0x000000, 0);
    feedbackStyle(*iDrawSprite, true);
    drawShape(*iDrawSprite, box, corner);
    feedbackStyle(*iDrawSprite, false);
    drawShape(*iDrawSprite, box, corner);
    g.endFill();
}

void QKMarqueeSelectionTool::doEndPointTracking(app::QKEditorView& view, const Point& start, const Point& current,
                                                const Point& previous,
                                                const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!isTransformTracking()) {
        // A press without a drag has no box to select, so it drops the current selection instead.
        if (!moved()) {
            clearSelection(true);
        } else {
            const Rectangle box = getBitmapRect(boxOf(start, current));
            auto sprite = std::make_shared<aeris::Sprite>();
            applySettings(*sprite, true);
            aeris::Graphics& g = sprite->graphics();
            g.beginFill(0xFFFFFF, 1);
            // The shape is drawn from (iFeather, iFeather) in the sprite's own space, not at the
            // box's place in the document; that place reaches drawToSelection through
            // getShapeRect.
            drawShape(*sprite, Rectangle(iFeather, iFeather, box.width, box.height), 2.0 * iRadius);
            g.endFill();
            drawToSelection(sprite, getShapeRect(box));
            iDrawSprite->graphics().clear();
        }
    }
    QKShapeSelectionTool::doEndPointTracking(view, start, current, previous, msg);
}

void QKMarqueeSelectionTool::setupSettingsBar(::ui::QKControlBarView& bar) {
    QKShapeSelectionTool::setupSettingsBar(bar);
    if (iType != TYPE_RECT) return;
    // The base must have filled the bar already. Inserting at 1 pushes the anti-alias box to index
    // 2, which ANTIALIAS_ITEM relies on.
    bar.insertControlAt(1, Value(nullptr), ::ui::QKControlBarView::TYPE_SLIDER, "radius",
                        neb::NEBLocale::getStringForKey("$$$/QKShapeSelectionTool/Corners=Corners"),
                        neb::NEBImageResource::loadImage("settingsRoundCorner"),
                        Value::array({Value(iRadius), Value(0), Value(MAX_RADIUS), Value(1), Value(0), Value("px"),
                                      Value(1), Value(0)}),
                        0);
}

void QKMarqueeSelectionTool::setupSettings() {
    QKShapeSelectionTool::setupSettings();
    radiusChanged();
}

void QKMarqueeSelectionTool::radiusChanged() {
    // Without the slider the items are not shifted, so ANTIALIAS_ITEM would address the wrong
    // place in an ellipse's bar.
    if (iType != TYPE_RECT) return;
    auto manager = get_toolmanager();
    auto bar = manager ? manager->get_settingsBar() : nullptr;
    // The bar may be showing another tool's controls, which must not be overwritten.
    if (!bar || bar->get_target() != shared_from_this()) return;
    // Only the displayed value is forced off at radius 0; iAntiAlias keeps the user's choice,
    // which shows again once the radius is above 0.
    bar->setControlValues(ANTIALIAS_ITEM, Value::array({Value(iRadius != 0 && iAntiAlias), Value(iRadius != 0)}));
    bar->updateItem(ANTIALIAS_ITEM);
}

std::string QKMarqueeSelectionTool::getSelectionTypeIconID() const {
    if (iType == TYPE_RECT) return "toolIconSelectionRect";
    if (iType == TYPE_CIRCLE) return "toolIconSelectionCircle";
    return std::string();
}

void QKMarqueeSelectionTool::settingsFromXML(const aeris::XML& xml) {
    QKShapeSelectionTool::settingsFromXML(xml);
    // Set after the base call, so that no feather loaded there survives.
    iFeather = 0;
    if (auto v = xml.attributeIfPresent("radius")) set_radius(integerOf(*v));
}

void QKMarqueeSelectionTool::settingsToXML(aeris::XML& xml) {
    QKShapeSelectionTool::settingsToXML(xml);
    xml.setAttribute("radius", std::to_string(iRadius));
}

}  // namespace editor::tool

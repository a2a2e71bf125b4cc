/*
 * Adds feather and anti-alias to the selection tools that draw an outline, and supplies the
 * geometry they share. A subclass gets its bounds from roundedBounds, its filled outline from
 * polygonShape and its padded target from getShapeRect, then passes shape and rectangle to
 * drawToSelection. That override hardens the shape when neither setting softens it and leaves the
 * merge to the base class. A separate sprite, attached to the view's tracking sprite while the
 * tool is active, carries a cheaper version of the same blur.
 */
#include "editor/tool/QKShapeSelectionTool.h"

#include <cmath>
#include <cstdlib>

#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKControlBarView.h"
#include "utils/QKImageUtils.h"

namespace editor::tool {

using aeris::Point;
using aeris::Rectangle;
using aeris::Value;

// The sprite exists from construction on, so updateDrawSprite can dereference it even before the
// tool is activated.
QKShapeSelectionTool::QKShapeSelectionTool() : iDrawSprite(std::make_shared<aeris::Sprite>()) {}

void QKShapeSelectionTool::readXML() {
    QKSelectionTool::readXML();
    const aeris::XML& xml = get_xml();
    if (auto v = xml.attributeIfPresent("feather")) iFeather = integerOf(*v);
    // Any text other than exactly "true" switches it off; a missing attribute keeps the current
    // value.
    if (auto v = xml.attributeIfPresent("antiAlias")) iAntiAlias = *v == "true";
}

bool QKShapeSelectionTool::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == "feather") {
        iFeather = static_cast<int>(message->get_data().get("value").asNumber());
        // A new feather changes the blur on the tracking sprite, so its filters are rebuilt at
        // once. The anti-alias switch below plays no part in the filters and needs no such step.
        updateDrawSprite();
        settingsChanged();
        return true;
    }
    if (selector == "antiAlias") {
        iAntiAlias = message->get_data().get("selected").asBool();
        settingsChanged();
        return true;
    }
    return QKSelectionTool::controlMessage(message);
}

void QKShapeSelectionTool::setupSettingsBar(::ui::QKControlBarView& bar) {
    // The base goes first so that its mode button takes item 0, the index updateModeButtons writes
    // to.
    QKSelectionTool::setupSettingsBar(bar);
    bar.addControl(Value(nullptr), ::ui::QKControlBarView::TYPE_CHECKBOX, "antiAlias",
                   neb::NEBLocale::getStringForKey("$$$/QKShapeSelectionTool/Antialias=Antialias"), nullptr,
                   Value::array({Value(iAntiAlias), Value(true)}), 0);
}

void QKShapeSelectionTool::activate(bool active) {
    QKSelectionTool::activate(active);
    auto view = editorView();
    auto track = view ? view->get_tempTrackSprite() : nullptr;
    if (active) {
        if (track) track->addChild(iDrawSprite);
        updateDrawSprite();
    } else if (auto parent = iDrawSprite->parent()) {
        parent->removeChild(iDrawSprite);
    }
}

void QKShapeSelectionTool::settingsFromXML(const aeris::XML& xml) {
    // The setters only store the values; the tracking sprite picks up a new feather at the next
    // updateDrawSprite, such as the one in activate.
    if (auto v = xml.attributeIfPresent("feather")) set_feather(integerOf(*v));
    if (auto v = xml.attributeIfPresent("antiAlias")) set_antiAlias(*v == "true");
}

void QKShapeSelectionTool::settingsToXML(aeris::XML& xml) {
    xml.setAttribute("feather", std::to_string(iFeather));
    xml.setAttribute("antiAlias", iAntiAlias ? "true" : "false");
}

// With anti-alias off but a feather of 4 the result stays soft, since hardening would undo the
// blur.
bool QKShapeSelectionTool::wantsHardSelection() const { return !iAntiAlias && iFeather == 0; }

void QKShapeSelectionTool::updateDrawSprite() { applySettings(*iDrawSprite, false); }

void QKShapeSelectionTool::applySettings(aeris::Sprite& sprite, bool highQuality) const {
    sprite.setFilters(getFilters(highQuality));
}

std::vector<std::shared_ptr<aeris::BitmapFilter>> QKShapeSelectionTool::getFilters(bool highQuality) const {
    if (iFeather <= 0) return {};
    // The feather is the blur size on both axes. The tracking sprite uses quality 1 because it is
    // redrawn during the drag; the final shape uses 3 for a smoother edge.
    return {std::make_shared<aeris::BlurFilter>(iFeather, iFeather, highQuality ? 3 : 1)};
}

Rectangle QKShapeSelectionTool::getShapeRect(const Rectangle& rect) const {
    // With a feather of 5, (10, 20, 30, 40) becomes (5, 15, 40, 50), which leaves the blur room on
    // all sides.
    return Rectangle(rect.x - iFeather, rect.y - iFeather, rect.width + 2.0 * iFeather, rect.height + 2.0 * iFeather);
}

void QKShapeSelectionTool::drawToSelection(const std::shared_ptr<aeris::DisplayObject>& shape, const Rectangle& rect) {
    // Empty rectangles also take this path; the base class rejects them, so no bitmap is made for
    // them here.
    if (!wantsHardSelection() || !(rect.width > 0) || !(rect.height > 0)) {
        QKSelectionTool::drawToSelection(shape, rect);
        return;
    }
    auto hard = std::make_shared<aeris::BitmapData>(static_cast<int>(rect.width), static_cast<int>(rect.height), true,
                                                    0x00000000);
    if (hard->width() > 0 && hard->height() > 0) {
        hard->draw(shape);
        utils::QKImageUtils::makeHardSelection(hard);
    }
    QKSelectionTool::drawToSelection(std::make_shared<aeris::Bitmap>(hard), rect);
    // Disposing is possible now because the base has already drawn these pixels into a bitmap of
    // its own.
    hard->dispose();
}

// ---- shared drawing ----

Rectangle QKShapeSelectionTool::roundedBounds(const std::vector<Point>& points) const {
    if (points.empty()) return Rectangle();
    // Points are rounded before they are compared: (2.7, 3.2) and (10.9, 8.5) become (2, 3) and
    // (10, 8), giving (2, 3, 8, 5). A single point gives a rectangle of zero size.
    Point lo = getBitmapPoint(points.front()), hi = lo;
    for (const Point& p : points) {
        const Point q = getBitmapPoint(p);
        lo.x = std::min(lo.x, q.x);
        lo.y = std::min(lo.y, q.y);
        hi.x = std::max(hi.x, q.x);
        hi.y = std::max(hi.y, q.y);
    }
    return Rectangle(lo.x, lo.y, hi.x - lo.x, hi.y - lo.y);
}

std::shared_ptr<aeris::Sprite> QKShapeSelectionTool::polygonShape(const std::vector<Point>& points,
                                                                  const Point& origin) const {
    if (points.empty()) return nullptr;
    auto sprite = std::make_shared<aeris::Sprite>();
    applySettings(*sprite, true);
    aeris::Graphics& g = sprite->graphics();
    g.beginFill(0xFFFFFF, 1);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Shifting by the feather matches getShapeRect's padding. With origin (10, 20) and feather
        // 5, the point (12, 26) is drawn at (7, 11).
        const double x = points[i].x - origin.x + iFeather, y = points[i].y - origin.y + iFeather;
        if (i == 0) {
            g.moveTo(x, y);
        } else {
            g.lineTo(x, y);
        }
    }
    g.endFill();
    return sprite;
}

// The wide line has to be stroked first, or it would cover the thin dark one.
void QKShapeSelectionTool::feedbackStyle(aeris::Sprite& sprite, bool wide) {
    if (wide) {
        sprite.graphics().lineStyle(3, 0xFFFFFF, 0.5, false, "normal", "", "", 3);
    } else {
        sprite.graphics().lineStyle(1, 0x000000, 0.5, false, "normal", "", "", 3);
    }
}

}  // namespace editor::tool

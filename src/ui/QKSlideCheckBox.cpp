#include "ui/QKSlideCheckBox.h"

#include <cmath>
#include <string>

#include "aeris/artwork/MovieClip.h"
#include "ui/QKPanelArt.h"

namespace ui {

void QKSlideCheckBox::readXML() {
    neb::NEBControl::readXML();
    if (!iXML) return;
    if (iXML.hasAttribute("selected")) iSelected = iXML.attribute("selected") == "true";
    if (iXML.hasAttribute("isRound")) iIsRound = iXML.attribute("isRound") == "true";
}

void QKSlideCheckBox::startMouseTracking(const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!iEnabled) return;
    iMouseHasMoved = false;
    iTrackValue = iSelected;
    refreshGraphics(REFRESH_ALL);
}

void QKSlideCheckBox::currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point&,
                                           bool moved, const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!iEnabled || !moved) return;
    if (!iMouseHasMoved && std::hypot(current.x - start.x, current.y - start.y) > DRAG_DISTANCE) iMouseHasMoved = true;
    if (!iMouseHasMoved) return;
    iSelected = current.x > iWidth / 2;
    refreshGraphics(REFRESH_ALL);
}

void QKSlideCheckBox::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                       const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!iEnabled) return;
    if (!iMouseHasMoved) iSelected = !iSelected;
    refreshGraphics(REFRESH_ALL);
    if (iSelected != iTrackValue) internalSendMessage(false, "controlStateNone");
}

void QKSlideCheckBox::initGraphics() {
    iThemeData = aeris::Value::map();
    auto clip = loadPanelClip(CLIP);
    if (!clip) return;
    iThemeData.set("clip", aeris::Value(clip));
    // Each mark centred at its place, whatever point of it its artwork starts from (the on
    // mark's starts at its top, and sat half its length low).
    const auto centre = [](const std::shared_ptr<aeris::DisplayObject>& sign, double x, double y) {
        const aeris::Rectangle b = sign->getBounds(nullptr);
        sign->setX(std::floor(x) - std::round(b.x + b.width / 2));
        sign->setY(std::floor(y) - std::round(b.y + b.height / 2));
    };
    if (auto off = clip->getChildByName("offSign")) centre(off, iWidth - 20.5, iHeight * 0.5);
    if (auto on = clip->getChildByName("onSign")) centre(on, 20, iHeight * 0.5);
    iDrawContainer->addChild(clip);
}

void QKSlideCheckBox::deleteGraphics() {
    auto clip = themeClip(iThemeData);
    if (clip && clip->parent() == iDrawContainer) iDrawContainer->removeChild(clip);
    if (iThemeData.isMap()) iThemeData.set("clip", aeris::Value());
}

void QKSlideCheckBox::refreshGraphics(const std::string&) {
    auto clip = themeClip(iThemeData);
    if (!clip) return;
    // Each mark shows on the side the thumb leaves free: the off mark at the right end only
    // while off, the on mark at the left end only while on (the off ring showed beside the
    // thumb of a switch that was on).
    for (const char* sign : {"offSign", "onSign"})
        if (auto child = clip->getChildByName(sign)) {
            child->setAlpha(iEnabled ? 1 : 0.3);
            child->setVisible((std::string(sign) == "onSign") == iSelected);
        }
    if (auto hilite = clip->getChildByName("backHilite")) hilite->setVisible(iSelected);
    // The thumb slides along the view's whole width: the track is as wide (its artwork is
    // narrower than the settings pages' switches).
    for (const char* track : {"back", "backHilite"})
        if (auto child = clip->getChildByName(track)) child->setWidth(iWidth);
    auto thumb = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(clip->getChildByName("thumb"));
    if (!thumb) return;
    if (auto look = thumb->getChildByName("tEnabled")) look->setVisible(iEnabled);
    if (auto look = thumb->getChildByName("tDisabled")) look->setVisible(!iEnabled);
    // As far from the track's right end when on as from its left end when off: the knob's
    // artwork lies a little into its own space, which its width leaves out.
    const aeris::Rectangle knob = thumb->getBounds(nullptr);
    const double gap = 1 + knob.x;
    thumb->setX(iSelected ? iWidth - gap - (knob.x + knob.width) : 1);
}

}  // namespace ui

/*
 * Implements a button that toggles a panel and shows whether it is open. construct settles the
 * look: a wrapped framework button, or else the "panelButton" clip kept in iThemeData.
 * refreshGraphics redraws either one from the button's state. A touch passes through the three
 * tracking methods, and a release inside calls startPanel, which opens a panel, asks for open ones
 * to be closed or sends a click. iPanel stays set until a close message reaches controlMessage or
 * the view is deleted, and while it is set a tap closes instead of opening.
 */
#include "ui/QKABasePanelButton.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/XML.h"
#include "aeris/display/BlendMode.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"

namespace ui {

AERIS_ARTWORK_USES("panelButton", "back", "backHilite", "backSelect", "settingsBack", "settingsBackHilite",
                   "settingsBackSelect", "layer");

namespace {

std::shared_ptr<aeris::DisplayObject> part(const std::shared_ptr<aeris::MovieClip>& clip, const char* name) {
    return clip ? clip->getChildByName(name) : nullptr;
}

}  // namespace

void QKABasePanelButton::construct(const aeris::XML& xml) {
    iEnabled = true;
    // The panel artwork draws no title: a titled button wears the framework button's look.
    if (!xml.isNull() && (xml.attribute("id").find("qkbar") != std::string::npos || xml.hasAttribute("title"))) {
        aeris::XML element = xml;
        const std::string name = element.localName();
        // The tag reads "button" only while createObjectFromXML builds the framework button; the
        // old name is back before the base class gets the element.
        element.setLocalName("button");
        if (element.hasAttribute("iconID")) element.setAttribute("image", element.attribute("iconID"));
        // If no NEBButton comes back, the pointer stays null and the panel artwork is used after
        // all.
        iButtonObject = std::dynamic_pointer_cast<neb::NEBButton>(neb::NEBCoreUtils::createObjectFromXML(element));
        element.setLocalName(name);
    }
    QKAControl::construct(xml);
}

void QKABasePanelButton::readXML() {
    QKAControl::readXML();
    if (auto v = iXML.attributeIfPresent("iconID")) iIconID = *v;
    if (auto v = iXML.attributeIfPresent("panelModuleID")) iPanelModuleID = *v;
    // Text that is not a number gives 0, whereas an absent attribute keeps the default of 1.
    if (auto v = iXML.attributeIfPresent("positionMode")) iPositionMode = int(std::strtol(v->c_str(), nullptr, 10));
    // Only the exact text "true" turns this on; any other value turns it off.
    if (auto v = iXML.attributeIfPresent("isRound")) iIsRound = *v == "true";
    if (auto v = iXML.attributeIfPresent("offset")) iOffset = aeris::toNumber(*v);
    if (auto v = iXML.attributeIfPresent("allowanceSelector")) iAllowanceSelector = *v;
}

void QKABasePanelButton::postCreate() {
    if (!iIconID.empty()) iIcon = neb::NEBImageResource::loadClip(iIconID);
    QKAControl::postCreate();
    // Replaces a container set earlier, even with null when the id finds none; openPanel then
    // opens nothing.
    iContainerView = std::dynamic_pointer_cast<QKBaseContainerView>(
        neb::NEBCoreUtils::getObjectForID(iXML.attribute("containerView")));
}

bool QKABasePanelButton::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (message->get_selector() == QKBasePanelModule::SELECTOR_CLOSE) {
        // Forgetting the panel brings back the normal look and lets the next tap open one again.
        iPanel = nullptr;
        refreshGraphics(REFRESH_ALL);
        return true;
    }
    return QKAView::controlMessage(message);
}

// Null while iThemeData holds no map. setIcon and setIconSprite then just keep the icon, and the
// next initGraphics puts it into the new clip's layer.
std::shared_ptr<aeris::MovieClip> QKABasePanelButton::clip() const {
    return iThemeData.isMap() ? iThemeData.get("clip").asObject<aeris::MovieClip>() : nullptr;
}

void QKABasePanelButton::sizeTo(double width, double height) {
    // The wrapped look is captured, and pressed, at this button's size.
    if (iButtonObject) iButtonObject->sizeTo(width, height);
    NEBView::sizeTo(width, height);
}

void QKABasePanelButton::initGraphics() {
    if (iButtonObject) {
        iButtonObject->initGraphics();
        return;
    }
    iThemeData = neb::Value::map();
    auto c = neb::NEBImageResource::loadClip("panelButton");
    iThemeData.set("clip", neb::Value(c));
    if (iIcon) {
        if (auto layer = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(part(c, "layer")))
            layer->addChild(iIcon);
    }
}

void QKABasePanelButton::deleteGraphics() {
    iThemeData = neb::Value();
    // Kept for the next initGraphics (the canvas shown again): only the view's end frees it.
    if (iButtonObject) iButtonObject->deleteGraphics();
    QKAView::deleteGraphics();
}

void QKABasePanelButton::deleteView() {
    QKAControl::deleteView();
    if (iButtonObject) iButtonObject->deleteView();
    iButtonObject = nullptr;
    iPanel = nullptr;
}

void QKABasePanelButton::refreshGraphics(const std::string& kind) {
    QKAView::refreshGraphics(kind);
    if (iButtonObject) {
        // The enabled state goes in before the redraw and the clip is taken out after it, so the
        // theme gets the current look.
        iButtonObject->set_enabled(iEnabled);
        iButtonObject->refreshGraphics(kind);
        const neb::Value theme = iButtonObject->get_themeData();
        setThemeFromDisplayObject(theme.isMap() ? theme.get("clip").asObject<aeris::DisplayObject>() : nullptr);
        return;
    }
    auto c = clip();
    if (!c) return;
    // Open wins over pressed, and at most one of the six parts is visible: a round, pressed button
    // with no panel shows only "settingsBackHilite".
    const bool open = iPanel != nullptr;
    const struct {
        const char* name;
        bool visible;
        bool round;
    } parts[] = {{"back", !iIsRound && !open && !iHilited, false},
                 {"backHilite", !iIsRound && !open && iHilited, false},
                 {"backSelect", !iIsRound && open, false},
                 {"settingsBack", iIsRound && !open && !iHilited, true},
                 {"settingsBackHilite", iIsRound && !open && iHilited, true},
                 {"settingsBackSelect", iIsRound && open, true}};
    for (const auto& p : parts) {
        auto d = part(c, p.name);
        if (!d) continue;
        d->setVisible(p.visible);
        if (p.round) {
            // Round parts keep their size and are centred: in an 80 x 60 button they sit at (15,
            // 5), while the square parts are stretched to 80 x 60.
            d->setX((iWidth - ROUND_SIDE) / 2);
            d->setY((iHeight - ROUND_SIDE) / 2);
        } else {
            d->setWidth(iWidth);
            d->setHeight(iHeight);
        }
    }
    if (iIcon) {
        // iClickInvertIcon flips the usual setting only while the panel is open, so an icon that
        // is normally inverted is then drawn normally.
        const bool invert = (iClickInvertIcon && open) ? !iInvertIcon : iInvertIcon;
        iIcon->setBlendMode(invert ? aeris::BlendMode::INVERT : aeris::BlendMode::NORMAL);
        iIcon->setX(std::floor((iWidth - iIcon->width()) / 2));
        iIcon->setY(std::floor((iHeight - iIcon->height()) / 2));
        iIcon->setAlpha(iEnabled ? 1.0 : DISABLED_ALPHA);
    }
    c->setAlpha(iEnabled ? 1.0 : DISABLED_ALPHA);
    // Comes last, so that the theme is set from the finished clip.
    setThemeFromDisplayObject(c);
}

void QKABasePanelButton::setIcon(const std::string& iconID, const std::string& mode, bool clickInvert, double scale) {
    auto layer = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(part(clip(), "layer"));
    if (iIcon) {
        if (layer && iIcon->parent() == layer) layer->removeChild(iIcon);
        iIcon = nullptr;
    }
    iIconID = iconID;
    if (!iIconID.empty()) iIcon = neb::NEBImageResource::loadClip(iIconID);
    iClickInvertIcon = clickInvert;
    if (!iIcon) return;
    double s = scale;
    // Fits the icon to 90 percent of the tighter side and ignores the scale argument; a small icon
    // is enlarged. For a 100 x 50 icon in a 50 x 40 button, s = 0.9 * min(0.5, 0.8) = 0.45.
    if (mode == "downscale") s = 0.9 * std::min(iWidth / iIcon->width(), iHeight / iIcon->height());
    // The position is worked out before the scale is set, because width() and height() must still
    // be the unscaled sizes that s multiplies. In the same example the icon is drawn 45 x 22.5 and
    // lands at (2, 8).
    iIcon->setX(std::floor((iWidth - iIcon->width() * s) / 2));
    iIcon->setY(std::floor((iHeight - iIcon->height() * s) / 2));
    iIcon->setScaleX(s);
    iIcon->setScaleY(s);
    if (layer) layer->addChild(iIcon);
}

// Neither scales nor places the sprite: the next refreshGraphics centres it. A null sprite just
// removes the old icon, and iIconID is left alone.
void QKABasePanelButton::setIconSprite(const std::shared_ptr<aeris::DisplayObject>& sprite, bool clickInvert) {
    auto layer = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(part(clip(), "layer"));
    if (iIcon && layer && iIcon->parent() == layer) layer->removeChild(iIcon);
    iIcon = sprite;
    if (iIcon && layer) layer->addChild(iIcon);
    iClickInvertIcon = clickInvert;
}

aeris::Point QKABasePanelButton::anchor() const {
    const double w = iWidth, h = iHeight;
    using M = QKBasePanelModule;
    switch (iPositionMode) {
        case M::POSITION_MODE_FLOAT_TOP:
        case M::POSITION_MODE_FLOAT_TOP_CENTER: return {w / 2, 0};
        case M::POSITION_MODE_FLOAT_BOTTOM:
        case M::POSITION_MODE_FLOAT_BOTTOM_CENTER: return {w / 2, h};
        case M::POSITION_MODE_FLOAT_LEFT:
        case M::POSITION_MODE_FLOAT_UPLEFT:
        case M::POSITION_MODE_FLOAT_DOWNLEFT: return {0, h / 2};
        case M::POSITION_MODE_FLOAT_RIGHT:
        case M::POSITION_MODE_FLOAT_UPRIGHT:
        case M::POSITION_MODE_FLOAT_DOWNRIGHT: return {w, h / 2};
        case M::POSITION_MODE_RIGHT: {
            auto s = get_superview();
            // The vertical end depends on which half of the superview the button is in: with a
            // superview height of 600 and h = 50, y = 300 gives (0, 0) and y = 400 gives (0, 50).
            // Having no superview counts as the upper half.
            return {0, s && get_y() > s->get_height() / 2 ? h : 0};
        }
        case M::POSITION_MODE_TOP: {
            auto s = get_superview();
            return {s && get_x() > s->get_width() / 2 ? w : 0, h};
        }
        case M::POSITION_MODE_TOPLEFT: return {0, h};
        case M::POSITION_MODE_TOPRIGHT: return {w, h};
        default: return {w, 0};
    }
}

void QKABasePanelButton::startPanel() {
    if (iPanel) {
        // iPanel is not cleared here; controlMessage does that when the close message arrives.
        closeChildrens();
        return;
    }
    const aeris::Point global = iDisplayObject->localToGlobal(anchor());
    auto self = sharedAs<QKABasePanelButton>();
    bool allowed = true;
    // A refusal opens nothing and sends no click; the button is only redrawn.
    if (!iAllowanceSelector.empty())
        allowed = neb::NEBControlMessage::test(get_target(), iAllowanceSelector, self);
    if (allowed) {
        iPanel = openPanel(global);
        // openPanel gives null for an empty module id and also for a missing container, and in
        // both cases the target gets the click instead.
        if (iPanel)
            iPanel->set_delegate(self);
        else if (auto target = get_target())
            neb::NEBControlMessage::send(target, SELECTOR_CLICK, self);
    }
    refreshGraphics(REFRESH_ALL);
}

std::shared_ptr<QKBasePanelModule> QKABasePanelButton::openPanel(const aeris::Point& point) {
    if (iPanelModuleID.empty()) return nullptr;
    auto container = get_containerView();
    // No container to open it in: nothing opens.
    if (!container) return nullptr;
    aeris::Point at = point;
    return QKBasePanelModule::openPanel(container, get_parent(), iPanelModuleID, get_target(), iPositionMode, &at,
                                        false, iID, iOffset);
}

void QKABasePanelButton::closeChildrens() {
    if (auto container = get_containerView()) QKBasePanelModule::closeChildren(container, get_parent());
}

void QKABasePanelButton::mirrorPress(bool down) {
    if (!iButtonObject) return;
    iButtonObject->set_clickHilited(down);
    iButtonObject->mouseStateChanged(down ? "clickIn" : "clickOut");
}

void QKABasePanelButton::startMouseTracking(const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!iEnabled) return;
    iData = iData.isMap() ? iData : neb::Value::map();
    iData.set("inside", true);
    iHilited = true;
    mirrorPress(true);
    refreshGraphics(REFRESH_ALL);
}

void QKABasePanelButton::currentMouseTracking(const aeris::Point&, const aeris::Point& current, const aeris::Point&,
                                              bool moved, const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!iEnabled || !moved) return;
    const bool in = inside(current);
    if (!iData.isMap()) iData = neb::Value::map();
    // Redraws only when the touch crosses the button's edge. The right and bottom edges are
    // outside: in a button 50 wide, x = 49.9 is in and x = 50 is out.
    if (in == iData.get("inside").asBool()) return;
    mirrorPress(in);
    iHilited = in;
    iData.set("inside", in);
    refreshGraphics(REFRESH_ALL);
}

void QKABasePanelButton::endMouseTracking(const aeris::Point&, const aeris::Point& end, const aeris::Point&,
                                          const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!iEnabled) return;
    // Holds a reference, so the button outlives whatever startPanel's messages set off.
    auto self = sharedAs<QKABasePanelButton>();
    const bool in = inside(end);
    iHilited = false;
    mirrorPress(false);
    refreshGraphics(REFRESH_ALL);
    if (in) startPanel();
}

}  // namespace ui

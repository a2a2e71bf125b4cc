/*
 * A button that opens a panel through its container view, or sends a click to its target when no
 * panel opens. Settings come from XML in readXML, and postCreate resolves the icon, target and
 * container. A touch sets iHilited and the "inside" flag in iData, and the release inside the
 * button opens or closes the panel. iPanel is the open state: endMouseTracking sets it, the
 * panel's close message clears it, and refreshGraphics picks the background from it.
 */
#include "ui/QKBasePanelButton.h"

#include <algorithm>
#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Conversions.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"

namespace ui {

// These names must agree with the face table in refreshGraphics and with the lookup in layer().
AERIS_ARTWORK_USES("panelButton", "back", "backHilite", "backSelect", "settingsBack", "settingsBackHilite",
                   "settingsBackSelect", "layer");

namespace {

std::shared_ptr<aeris::MovieClip> iconClip(const std::string& id) {
    if (id.empty()) return nullptr;
    auto image = neb::NEBImageResource::loadImage(id);
    return image ? image->getMovieClip() : nullptr;
}

}  // namespace

// An attribute that is absent leaves its field as it was, so defaults and values set earlier
// survive.
void QKBasePanelButton::readXML() {
    NEBView::readXML();
    const aeris::XML& xml = iXML;
    if (xml.hasAttribute("iconID")) iIconID = xml.attribute("iconID");
    if (xml.hasAttribute("panelModuleID")) iPanelModuleID = xml.attribute("panelModuleID");
    if (xml.hasAttribute("positionMode")) {
        const double mode = aeris::toNumber(xml.attribute("positionMode"));
        // NaN and infinity become 0, as casting them to int is undefined; a fraction is cut, so
        // 2.9 gives 2.
        iPositionMode = std::isfinite(mode) ? static_cast<int>(mode) : 0;
    }
    // Exactly "true" counts; "1" or "TRUE" make the button not round.
    if (xml.hasAttribute("isRound")) iIsRound = xml.attribute("isRound") == "true";
    if (xml.hasAttribute("offset")) iOffset = aeris::toNumber(xml.attribute("offset"));
    if (xml.hasAttribute("allowanceSelector")) iAllowanceSelector = xml.attribute("allowanceSelector");
}

void QKBasePanelButton::postCreate() {
    // Loaded before the base's step, because initGraphics puts the icon in the layer only if it
    // already exists.
    iIcon = iconClip(iIconID);
    NEBView::postCreate();
    // A button without XML keeps the target and container it was given. With XML, a containerView
    // of another type gives a null container, and openPanel then opens nothing.
    if (iXML.isNull()) return;
    iTarget = neb::NEBCoreUtils::getObjectForID(iXML.attribute("target"));
    iContainerView = std::dynamic_pointer_cast<QKBaseContainerView>(
        neb::NEBCoreUtils::getObjectForID(iXML.attribute("containerView")));
}

// Null before initGraphics has loaded the artwork and again after deleteGraphics. An icon set in
// that time is just kept, and initGraphics adds it to the layer.
std::shared_ptr<aeris::Sprite> QKBasePanelButton::layer() const {
    auto clip = iThemeData.isMap() ? iThemeData.get("clip").asObject<aeris::MovieClip>() : nullptr;
    return clip ? std::dynamic_pointer_cast<aeris::Sprite>(clip->getChildByName("layer")) : nullptr;
}

void QKBasePanelButton::setIcon(const std::string& iconID, const std::string& mode, bool clickInvert, double scale) {
    auto holder = layer();
    // The parent is checked because the icon may never have been added, or may have been moved
    // elsewhere.
    if (iIcon && holder && iIcon->parent() == holder) holder->removeChild(iIcon);
    iIcon = nullptr;
    iIconID = iconID;
    iIcon = iconClip(iconID);
    iClickInvertIcon = clickInvert;
    if (!iIcon) return;
    const double w = iIcon->width(), h = iIcon->height();
    double factor = scale;
    // This mode ignores scale and fits the icon into 90% of the button. A 100 x 50 icon in a 40 x
    // 40 button gets 0.9 * min(0.4, 0.8) = 0.36, so it is 36 x 18 at (2, 11). A smaller icon is
    // enlarged by the same rule, and an empty one falls back to scale.
    if (mode == "downscale" && w > 0 && h > 0) factor = 0.9 * std::min(iWidth / w, iHeight / h);
    iIcon->setX(std::floor((iWidth - w * factor) / 2));
    iIcon->setY(std::floor((iHeight - h * factor) / 2));
    iIcon->setScaleX(factor);
    iIcon->setScaleY(factor);
    if (holder) holder->addChild(iIcon);
}

// Takes a ready sprite without scaling it; null removes the icon. iIconID is not changed and
// postCreate loads iIcon from it, so a sprite set before postCreate is replaced. The sprite is
// centred at the next refreshGraphics.
void QKBasePanelButton::setIconSprite(const std::shared_ptr<aeris::Sprite>& icon, bool clickInvert) {
    auto holder = layer();
    if (iIcon && holder && iIcon->parent() == holder) holder->removeChild(iIcon);
    iIcon = icon;
    if (iIcon && holder) holder->addChild(iIcon);
    iClickInvertIcon = clickInvert;
}

// Returns null without a module ID or a container, which endMouseTracking answers by sending the
// click to the target. The container gets a pointer to a local copy, so nothing it writes there
// reaches the caller's point.
std::shared_ptr<QKBasePanelModule> QKBasePanelButton::openPanel(const aeris::Point& anchor) {
    auto container = get_containerView();
    if (iPanelModuleID.empty() || !container) return nullptr;
    aeris::Point position = anchor;
    return container->openPanel(get_parent(), iPanelModuleID, get_target(), iPositionMode, &position, false, iID,
                                iOffset, 200);
}

// Closes the children of the button's parent, not just this button's panel. iPanel is not cleared
// here but when the close message arrives.
void QKBasePanelButton::closeChildrens() {
    if (auto container = get_containerView()) container->closeChildren(get_parent());
}

bool QKBasePanelButton::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (message->get_selector() != QKBasePanelModule::SELECTOR_CLOSE) return NEBView::controlMessage(message);
    // Cleared before the refresh, which reads iPanel to choose between the open and closed faces.
    iPanel = nullptr;
    refreshGraphics(REFRESH_ALL);
    return true;
}

bool QKBasePanelButton::inside(const aeris::Point& point) const {
    // The right and bottom edges are outside: a button 40 wide takes x from 0 up to but not
    // including 40.
    return point.x >= 0 && point.y >= 0 && point.x < iWidth && point.y < iHeight;
}

// The point the panel attaches to, in the button's own coordinates; endMouseTracking turns it into
// global ones.
aeris::Point QKBasePanelButton::anchor() const {
    using M = QKBasePanelModule;
    const double w = iWidth, h = iHeight;
    auto superview = get_superview();
    switch (iPositionMode) {
        case M::POSITION_MODE_FLOAT_TOP: return {w / 2, 0};
        case M::POSITION_MODE_FLOAT_BOTTOM:
        case M::POSITION_MODE_FLOAT_BOTTOM_CENTER: return {w / 2, h};
        case M::POSITION_MODE_FLOAT_LEFT:
        case M::POSITION_MODE_FLOAT_UPLEFT:
        case M::POSITION_MODE_FLOAT_DOWNLEFT: return {0, h / 2};
        case M::POSITION_MODE_FLOAT_RIGHT:
        case M::POSITION_MODE_FLOAT_UPRIGHT:
        case M::POSITION_MODE_FLOAT_DOWNRIGHT: return {w, h / 2};
        // The corner depends on which half of the superview the button is in. At y 300 in a
        // superview 400 high the bottom left corner is used, at y 100 the top left; without a
        // superview it is the top left.
        case M::POSITION_MODE_RIGHT: return {0, superview && get_y() > superview->get_height() / 2 ? h : 0};
        case M::POSITION_MODE_TOP: return {superview && get_x() > superview->get_width() / 2 ? w : 0, h};
        case M::POSITION_MODE_TOPLEFT: return {0, h};
        case M::POSITION_MODE_TOPRIGHT: return {w, h};
        default: return {w, 0};
    }
}

void QKBasePanelButton::startMouseTracking(const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!iEnabled) return;
    iData.set("inside", true);
    iHilited = true;
    refreshGraphics(REFRESH_ALL);
}

void QKBasePanelButton::currentMouseTracking(const aeris::Point&, const aeris::Point& current, const aeris::Point&,
                                             bool moved, const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!iEnabled || !moved) return;
    const bool in = inside(current);
    const aeris::Value& was = iData.get("inside");
    // Redraws when the touch crosses the button's edge, not at each move. The type test covers an
    // "inside" that was never set.
    if (was.isBool() && was.asBool() == in) return;
    iHilited = in;
    iData.set("inside", in);
    refreshGraphics(REFRESH_ALL);
}

void QKBasePanelButton::endMouseTracking(const aeris::Point&, const aeris::Point& end, const aeris::Point&,
                                         const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!iEnabled) return;
    auto self = sharedAs<QKBasePanelButton>();  // a receiver may drop the button
    // Reset before the test below, so a release outside the button also leaves it without the
    // highlight.
    iHilited = false;
    refreshGraphics(REFRESH_ALL);
    if (!inside(end)) return;
    // A press while the panel is open closes it and stops there, so the same touch does not open
    // it again.
    if (iPanel) {
        closeChildrens();
        return;
    }
    iPanelPosition = iDisplayObject->localToGlobal(anchor());
    auto target = get_target();
    // The target can refuse through the allowance selector; then neither the panel nor the click
    // follows. With an empty selector nothing is asked.
    if (!iAllowanceSelector.empty() && !neb::NEBControlMessage::test(target, iAllowanceSelector, self)) return;
    iPanel = openPanel(iPanelPosition);
    if (iPanel) {
        // As the panel's delegate, the button is in place to receive the close message handled in
        // controlMessage.
        iPanel->set_delegate(self);
    } else if (target) {
        neb::NEBControlMessage::send(target, SELECTOR_CLICK, self);
    }
    refreshGraphics(REFRESH_ALL);
}

void QKBasePanelButton::initGraphics() {
    NEBView::initGraphics();
    iThemeData = aeris::Value::map();
    auto image = neb::NEBImageResource::loadImage(ARTWORK_ID);
    auto clip = image ? image->getMovieClip() : nullptr;
    if (!clip) return;
    // Must be stored before layer() is called, since that looks for the clip in iThemeData.
    iThemeData.set("clip", aeris::Value(clip));
    if (auto holder = layer(); holder && iIcon) holder->addChild(iIcon);
    iDrawContainer->addChild(clip);
}

void QKBasePanelButton::deleteGraphics() {
    if (iThemeData.isMap()) {
        if (auto clip = iThemeData.get("clip").asObject<aeris::DisplayObject>()) iDrawContainer->removeChild(clip);
    }
    // No longer a map, so layer() returns null from here on. iIcon is kept and goes into the new
    // layer at the next initGraphics.
    iThemeData = nullptr;
    NEBView::deleteGraphics();
}

void QKBasePanelButton::refreshGraphics(const std::string& kind) {
    NEBView::refreshGraphics(kind);
    const bool open = iPanel != nullptr;
    auto clip = iThemeData.isMap() ? iThemeData.get("clip").asObject<aeris::MovieClip>() : nullptr;
    if (clip) {
        struct Face {
            const char* name;
            bool round, shown;
        };
        // One face per shape is shown at a time, and the open state wins over the highlight.
        const Face faces[] = {
            {"back", false, !open && !iHilited},
            {"backHilite", false, !open && iHilited},
            {"backSelect", false, open},
            {"settingsBack", true, !open && !iHilited},
            {"settingsBackHilite", true, !open && iHilited},
            {"settingsBackSelect", true, open},
        };
        for (const auto& face : faces) {
            auto child = clip->getChildByName(face.name);
            if (!child) continue;
            child->setVisible(face.round == iIsRound && face.shown);
            child->setX(face.round ? -3 : 0);
            // A round face starts 3 to the left and is 3 wider, so its right edge still meets the
            // button's: at width 40 it spans -3 to 40.
            child->setWidth(face.round ? iWidth + 3 : iWidth);
            child->setHeight(iHeight);
        }
        clip->setAlpha(iEnabled ? 1 : 0.3);
    }
    if (iIcon) {
        // The two settings cancel out: an icon inverted by iInvertIcon that also inverts on click
        // is drawn normally while the panel is open.
        const bool inverted = iInvertIcon != (iClickInvertIcon && open);
        iIcon->setBlendMode(inverted ? aeris::BlendMode::INVERT : aeris::BlendMode::NORMAL);
        // Centred again at each refresh from the icon's current size, which also places icons from
        // setIconSprite and follows a resized button.
        iIcon->setX(std::floor((iWidth - iIcon->width()) / 2));
        iIcon->setY(std::floor((iHeight - iIcon->height()) / 2));
    }
}

}  // namespace ui

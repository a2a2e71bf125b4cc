/*
 * Draws a button, a bar button and a bar background from artwork clips. In each, initGraphics
 * loads the clip, stores it in iThemeData and adds it to the draw container; refreshGraphics
 * fetches it from there and leaves the artwork alone if there is none; deleteGraphics takes it out
 * again. The plain button's clip holds one child per state, and a refresh shows the fitting one
 * and lays out its background, title and icon. The bar button also sends its selector to the
 * model.
 */
#include "editor/ui/QKPlainButton.h"

#include <cmath>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "editor/app/QKModel.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBImage.h"
#include "neb/theme/NEBTheme.h"
#include "ui/QKPanelArt.h"
#include "ui/theme/QKTheme.h"

namespace editor::ui {

namespace {

// Accepts a null clip and answers null for a missing child or one of another type, so lookups can
// be chained without checks in between.
std::shared_ptr<aeris::MovieClip> childClip(const std::shared_ptr<aeris::MovieClip>& clip, const char* name) {
    return clip ? std::dynamic_pointer_cast<aeris::MovieClip>(clip->getChildByName(name)) : nullptr;
}

std::shared_ptr<aeris::TextField> titleOf(const std::shared_ptr<aeris::MovieClip>& state) {
    return state ? std::dynamic_pointer_cast<aeris::TextField>(state->getChildByName("title")) : nullptr;
}

// Removes the clip only while it is still a child of this container. Once the theme data has been
// cleared there is no clip, so a repeated call does nothing.
void removeFrom(const std::shared_ptr<aeris::Sprite>& container, const aeris::Value& themeData) {
    auto clip = ::ui::themeClip(themeData);
    if (clip && clip->parent() == container) container->removeChild(clip);
}

}  // namespace

// ---- plain button ----

void QKPlainButton::readXML() {
    neb::NEBButton::readXML();
    // Any value but "true" switches round off; a missing attribute leaves the setting alone.
    if (iXML && iXML.hasAttribute("isRound")) iIsRound = iXML.attribute("isRound") == "true";
}

bool QKPlainButton::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    // Goes straight to the view's handling, so whatever NEBButton does with control messages is
    // skipped. The mouse methods below pass over NEBButton in the same way, to NEBButtonBase.
    return neb::NEBView::controlMessage(message);
}

void QKPlainButton::startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    neb::NEBButtonBase::startMouseTracking(start, msg);
}

void QKPlainButton::currentMouseTracking(const aeris::Point& start, const aeris::Point& current,
                                         const aeris::Point& previous, bool moved,
                                         const std::shared_ptr<neb::NEBEventMessage>& msg) {
    neb::NEBButtonBase::currentMouseTracking(start, current, previous, moved, msg);
}

void QKPlainButton::endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                                     const std::shared_ptr<neb::NEBEventMessage>& msg) {
    neb::NEBButtonBase::endMouseTracking(start, end, previous, msg);
}

void QKPlainButton::mouseEnter() { neb::NEBButtonBase::mouseEnter(); }
void QKPlainButton::mouseExit() { neb::NEBButtonBase::mouseExit(); }

void QKPlainButton::initGraphics() {
    // A fresh map comes first, so if the clip cannot be loaded the later methods find an empty map
    // rather than an old clip.
    iThemeData = aeris::Value::map();
    auto clip = ::ui::loadPanelClip(CLIP);
    if (!clip) return;
    iThemeData.set("clip", aeris::Value(clip));
    // The parts inside the clip should not take mouse events themselves.
    clip->setMouseChildren(false);
    if (auto theme = std::dynamic_pointer_cast<::ui::QKTheme>(neb::NEBTheme::get_instance())) {
        const double size = theme->normalFontSize();
        struct Face {
            const char* name;
            double alpha;
            bool pushOnly;
        };
        const Face faces[] = {{"hilite", theme->get_hiliteFontAlpha(), false},
                              {"selected", theme->get_selectedFontAlpha(), false},
                              {"disabled", theme->get_disabledFontAlpha(), false},
                              {"hiliteF", theme->get_hiliteFontAlpha(), true},
                              {"selectedF", theme->get_selectedFontAlpha(), true}};
        for (const Face& face : faces) {
            // The two faces ending in F are styled for push buttons only.
            if (face.pushOnly && iType != TYPE_PUSH) continue;
            if (auto title = titleOf(childClip(clip, face.name))) theme->setStandardBoldFont(*title, size, face.alpha);
        }
    }
    iDrawContainer->addChild(clip);
}

void QKPlainButton::deleteGraphics() {
    removeFrom(iDrawContainer, iThemeData);
    iThemeData = nullptr;
}

// The two placements overlap: a narrow round button with x between 10 and 50 satisfies both.
// Callers therefore let left win.
bool QKPlainButton::leftPlacement() const { return iIsRound && iWidth < 100 && get_x() < 50; }
bool QKPlainButton::rightPlacement() const { return iIsRound && iWidth < 100 && get_x() > 10; }

// Picks the background frame. A button that is not round gets 1; a round one 60 wide gets 3 at x
// 30 and 4 at x 120; a round one 120 wide gets 2.
int QKPlainButton::backgroundFrame() const {
    if (!iIsRound) return 1;
    if (leftPlacement()) return 3;
    return rightPlacement() ? 4 : 2;
}

void QKPlainButton::refreshGraphics(const std::string&) {
    auto clip = ::ui::themeClip(iThemeData);
    if (!clip) return;
    const double W = iWidth, H = iHeight;
    auto hilite = childClip(clip, "hilite"), pressed = childClip(clip, "selected"), disabled = childClip(clip, "disabled");
    // Despite its name, "hilite" is the face of an enabled button at rest; "selected" is the one
    // shown while pressed.
    if (hilite) hilite->setVisible(!iClickHilited && iEnabled);
    if (pressed) pressed->setVisible(iClickHilited);
    if (disabled) disabled->setVisible(!iEnabled);
    const int frame = backgroundFrame();
    for (const auto& back : {childClip(hilite, "back"), childClip(hilite, "backSelected"), childClip(pressed, "back"),
                             childClip(disabled, "back")})
        if (back) back->gotoAndStop(frame);
    // Only this face is laid out below; the others keep their old layout until they become active.
    auto active = iEnabled ? (iClickHilited ? pressed : hilite) : disabled;
    if (!active) return;
    auto title = titleOf(active);
    if (title) {
        title->setText(iTitle);
        // The title reaches from its own left edge to the right edge of the button.
        title->setWidth(W - title->x());
    }
    active->setX(0);
    active->setY(0);
    // Round backgrounds keep their size and are centred; others are stretched over the whole
    // button. Rounding down keeps them on whole pixels.
    auto placeBack = [&](aeris::DisplayObject& back) {
        if (iIsRound) {
            back.setX(std::floor((W - ROUND_SIZE) / 2));
            back.setY(std::floor((H - ROUND_SIZE) / 2));
        } else {
            back.setWidth(std::floor(W));
            back.setHeight(std::floor(H));
        }
    };
    if (auto back = childClip(active, "back")) {
        placeBack(*back);
        // A selected button at rest hides the plain background, since "backSelected" takes its
        // place. Being pressed brings it back if a frame is wanted, and a disabled selected button
        // shows it in any case.
        back->setVisible((get_wantsFrame() && (iClickHilited || !iSelected)) || (!iEnabled && iSelected));
    }
    if (active == hilite) {
        if (auto backSelected = childClip(active, "backSelected")) {
            placeBack(*backSelected);
            backSelected->setVisible(iSelected);
        }
    }
    // Comes after the text and width are set, because both can change the text height.
    if (title) title->setY(std::floor((H - title->textHeight()) / 2));
    auto holder = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(active->getChildByName("image"));
    auto image = get_currentImage();
    auto icon = image ? image->get_displayObject() : nullptr;
    if (holder && icon) {
        // Swaps the picture only when it differs, so a refresh with the same icon leaves the
        // holder's children alone. The previous icon is expected at index 0.
        if (icon->parent() != holder) {
            if (holder->numChildren() > 0) holder->removeChildAt(0);
            holder->addChild(icon);
        }
        holder->setVisible(true);
        holder->setBlendMode(iSelected ? aeris::BlendMode::INVERT : aeris::BlendMode::NORMAL);
        const bool left = leftPlacement(), right = rightPlacement();
        // Left and right placed buttons centre the icon in 5 pixels less, and left also starts 5
        // further in. With W 60 and an icon 20 wide, x is 22 on the left, 17 on the right and 20
        // otherwise. The holder is measured only now, with its new icon inside.
        const double basis = left || right ? W - 5 : W;
        const double shift = left ? 5 : 0;
        holder->setX(std::floor(shift + (basis - holder->width()) / 2));
        holder->setY(std::floor((H - holder->height()) / 2));
    } else if (holder) {
        holder->setVisible(false);
    }
    // Assigning the list again makes the runtime draw the filters anew.
    if (title) title->setFilters(title->filters());
}

// ---- bar button ----

void QKBarButton::readXML() {
    neb::NEBView::readXML();
    if (!iXML) return;
    // Attributes that are absent leave the members' defaults in place.
    if (iXML.hasAttribute("selector")) iSelector = iXML.attribute("selector");
    if (iXML.hasAttribute("type")) iType = iXML.attribute("type");
}

void QKBarButton::postCreate() {
    neb::NEBView::postCreate();
    const std::string id = iXML ? iXML.attribute("model") : std::string();
    auto model = neb::NEBCoreUtils::getObjectForID(id);
    // Only the document model takes a bar button's selector.
    iModel = std::dynamic_pointer_cast<app::QKModel>(model) ? model : nullptr;
}

void QKBarButton::startMouseTracking(const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    // Sent on the press itself, without waiting for a release.
    neb::NEBControlMessage::send(get_model(), iSelector, sharedAs<neb::NEBObject>(), "controlStateNone");
}

void QKBarButton::initGraphics() {
    iThemeData = aeris::Value::map();
    auto clip = ::ui::loadPanelClip(CLIP);
    if (!clip) return;
    iThemeData.set("clip", aeris::Value(clip));
    iDrawContainer->addChild(clip);
    auto back = childClip(clip, "back");
    if (!back) return;
    // The frame follows the edge the button sits on. Any other type keeps the clip's current
    // frame, and refreshGraphics does not move it either.
    if (iType == TYPE_LEFT) back->gotoAndStop(1);
    if (iType == TYPE_RIGHT) back->gotoAndStop(2);
    if (iType == TYPE_TOP) back->gotoAndStop(3);
}

void QKBarButton::deleteGraphics() {
    removeFrom(iDrawContainer, iThemeData);
    iThemeData = nullptr;
}

void QKBarButton::refreshGraphics(const std::string& kind) {
    neb::NEBView::refreshGraphics(kind);
    auto clip = ::ui::themeClip(iThemeData);
    if (!clip) return;
    const double W = iWidth, H = iHeight, CW = clip->width(), CH = clip->height();
    // The clip keeps its size, touches the named edge and is centred along it: with H 100 and CH
    // 40, a left button's clip sits at y 30.
    if (iType == TYPE_LEFT) {
        clip->setX(0);
        clip->setY(std::floor((H - CH) / 2));
    } else if (iType == TYPE_RIGHT) {
        clip->setX(std::floor(W - CW));
        clip->setY(std::floor((H - CH) / 2));
    } else if (iType == TYPE_TOP) {
        clip->setX(std::floor((W - CW) / 2));
        clip->setY(0);
    }
}

// ---- bar view ----

void QKBarView::initGraphics() {
    iThemeData = aeris::Value::map();
    auto clip = ::ui::loadPanelClip(CLIP);
    if (!clip) return;
    iThemeData.set("clip", aeris::Value(clip));
    iDrawContainer->addChild(clip);
}

void QKBarView::deleteGraphics() {
    removeFrom(iDrawContainer, iThemeData);
    iThemeData = nullptr;
}

void QKBarView::refreshGraphics(const std::string& kind) {
    neb::NEBView::refreshGraphics(kind);
    auto clip = ::ui::themeClip(iThemeData);
    if (!clip) return;
    clip->setWidth(iWidth);
    // Two pixels taller and starting two higher, so the bar reaches above the view while its
    // bottom edge still meets the view's own.
    clip->setHeight(iHeight + 2);
    clip->setY(-2);
}

}  // namespace editor::ui

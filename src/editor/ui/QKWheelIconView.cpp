/*
 * Draws a ring of tool icons and turns a touch into a choice among them. A touch or move goes
 * through track, which converts the point to a radius and an angle about the view's middle, picks
 * the item there and hands over to updateItems; that asks QKWheelLayout for places and moves the
 * icons, the selection mark and the label. refreshGraphics sizes the wheel and shows the chosen
 * icon in the middle, and the release reports the choice to the button. The button is held weakly
 * and the clip can be absent, so both are checked before use.
 */
#include "editor/ui/QKWheelIconView.h"

#include <cmath>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "editor/tool/QKTool.h"
#include "editor/ui/QKWheelIconButton.h"
#include "neb/theme/NEBTheme.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKPanelArt.h"
#include "ui/theme/QKTheme.h"

namespace editor::ui {

using aeris::Point;

namespace {

// The label is first given this width so that its text can be measured, then shrunk to the
// measured width plus the padding.
constexpr double kLabelWidth = 500;
constexpr double kLabelPadding = 60;
constexpr double kLabelGap = 20;

std::shared_ptr<aeris::DisplayObject> childOf(const std::shared_ptr<aeris::DisplayObject>& parent,
                                              const std::string& name) {
    auto container = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(parent);
    return container ? container->getChildByName(name) : nullptr;
}

// Moves the object so that the middle of its bounds is at `centre` of its parent.
void centreOn(aeris::DisplayObject& object, const Point& centre) {
    auto parent = object.parent();
    // Bounds are measured in the parent's coordinates, so an object without a parent stays where
    // it is.
    if (!parent) return;
    const aeris::Rectangle bounds = object.getBounds(parent);
    // The shift is the distance from the present middle to the wanted one, so it works wherever
    // the object's own origin lies: at x 10 with bounds from 0 to 40, a centre of 100 moves x by
    // 80 to 90.
    object.setX(object.x() + centre.x - (bounds.x + bounds.width / 2));
    object.setY(object.y() + centre.y - (bounds.y + bounds.height / 2));
}

}  // namespace

QKWheelIconView::QKWheelIconView()
    : iIconSprite(std::make_shared<aeris::Sprite>()), iItemSprite(std::make_shared<aeris::Sprite>()) {}

std::shared_ptr<aeris::DisplayObject> QKWheelIconView::clipChild(const std::string& name) const {
    return childOf(::ui::themeClip(iThemeData), name);
}

int QKWheelIconView::itemCount() const {
    // The weak button may be gone; the wheel then counts as empty.
    auto button = get_wheelButton();
    return button ? static_cast<int>(button->get_itemList().size()) : 0;
}

void QKWheelIconView::postCreate() {
    neb::NEBView::postCreate();
    iContainerView = ::ui::namedContainerView(*this);
}

void QKWheelIconView::setup() {
    // Both sprites have their origin at the middle of the view, so the centres from QKWheelLayout,
    // measured from the wheel's centre, serve as icon coordinates without conversion.
    const double cx = std::floor(iWidth / 2), cy = std::floor(iHeight / 2);
    iDrawContainer->addChild(iItemSprite);
    iItemSprite->setX(cx);
    iItemSprite->setY(cy);
    iDrawContainer->addChild(iIconSprite);
    iIconSprite->setX(cx);
    iIconSprite->setY(cy);
    if (auto button = get_wheelButton()) {
        for (const auto& item : button->get_itemList()) {
            auto tool = std::dynamic_pointer_cast<editor::tool::QKTool>(item->obj);
            // An item whose id differs from its tool's takes over that id and a newly loaded clip.
            // Both are stored in the button's own item, where updateItems finds the icon; if
            // loading yields null, the item keeps its place on the wheel without a picture.
            if (tool && tool->get_iconID() != item->iconID) {
                item->iconID = tool->get_iconID();
                item->icon = ::ui::loadPanelClip(item->iconID);
                if (item->icon) item->icon->setCacheAsBitmap(true);
            }
            if (item->icon) iItemSprite->addChild(item->icon);
        }
    }
    refreshGraphics(REFRESH_ALL);
}

void QKWheelIconView::refreshGraphics(const std::string& kind) {
    neb::NEBView::refreshGraphics(kind);
    auto button = get_wheelButton();
    if (!button) return;
    if (auto clip = ::ui::themeClip(iThemeData)) {
        clip->setX(iWidth / 2);
        clip->setY(iHeight / 2);
        // Disc and ring leave 2 pixels beside an icon of full size, 76 pixels, centred on the
        // radius of 160: inner is (160 - 40) * 2 = 240 and outer is (160 + 40) * 2 = 400.
        const double inner = (ITEM_RADIUS - (ITEM_SIZE * ITEM_MAX_FACTOR / 2 + 2)) * 2;
        const double outer = (ITEM_RADIUS + ITEM_SIZE * ITEM_MAX_FACTOR / 2 + 2) * 2;
        if (auto disc = clip->getChildByName("innerWheel")) {
            disc->setWidth(inner);
            disc->setHeight(inner);
        }
        if (auto ring = clip->getChildByName("wheel")) {
            ring->setWidth(outer);
            ring->setHeight(outer);
        }
    }
    const auto& items = button->get_itemList();
    // An index outside the list, as with an empty list, clears the middle instead of reading past
    // the end.
    if (iSelectedItem >= 0 && iSelectedItem < static_cast<int>(items.size()))
        showWheelIcon(*iIconSprite, items[static_cast<std::size_t>(iSelectedItem)]->iconID);
    else
        iIconSprite->removeChildren();
}

void QKWheelIconView::updateItems() {
    auto button = get_wheelButton();
    if (!button) return;
    const auto& items = button->get_itemList();
    const int n = static_cast<int>(items.size());
    const auto places = QKWheelLayout::layout(n, iTouchAngle, iTouchRadius);
    for (int i = 0; i < n; ++i) {
        const auto& place = places[static_cast<std::size_t>(i)];
        const auto& icon = items[static_cast<std::size_t>(i)]->icon;
        if (!icon) continue;
        const double scale = place.size / ITEM_SIZE;
        // The scale comes first because the position below subtracts half the width and height as
        // read after scaling. That puts the middle of an icon whose origin is its top left corner
        // on place.centre.
        icon->setScaleX(scale);
        icon->setScaleY(scale);
        icon->setX(place.centre.x - icon->width() / 2);
        icon->setY(place.centre.y - icon->height() / 2);
        const bool marked = i == iSelectedItem;
        const std::string mode = marked ? aeris::BlendMode::INVERT : aeris::BlendMode::NORMAL;
        // Mode and alpha change together, and just when the mark moves on or off this icon; other
        // passes leave both alone.
        if (icon->blendMode() != mode) {
            icon->setBlendMode(mode);
            icon->setAlpha(marked ? MARKED_ALPHA : 1);
        }
        if (!marked) continue;
        if (auto select = clipChild("select")) {
            select->setWidth(ITEM_SIZE * scale);
            select->setHeight(ITEM_SIZE * scale);
            centreOn(*select, place.centre);
        }
        if (auto info = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(clipChild("info"))) {
            auto text = std::dynamic_pointer_cast<aeris::TextField>(info->getChildByName("text"));
            if (text) {
                text->setWidth(kLabelWidth);
                text->setText(items[static_cast<std::size_t>(i)]->name);
                const double width = text->textWidth() + kLabelPadding;
                text->setWidth(width);
                if (auto back = info->getChildByName("back")) back->setWidth(width);
            }
            // The label uses restPosition, not the shifted position, so it stands still while the
            // icons give way. Position 0.5 gives angle 0 and a distance of 160 + 38 + 20 = 218, so
            // the label sits at x 238, y 0.
            const double angle = place.restPosition * M_PI - M_PI / 2;
            const double distance = ITEM_RADIUS + ITEM_SIZE + kLabelGap;
            info->setX(distance * std::cos(angle) + kLabelGap);
            info->setY(distance * std::sin(angle));
        }
    }
}

void QKWheelIconView::track(const Point& point, bool keepAngle) {
    const int n = itemCount();
    const Point offset(point.x - iWidth / 2, point.y - iHeight / 2);
    iTouchRadius = std::hypot(offset.x, offset.y);
    // A new touch starts from the selected item's resting place, not from the angle the last touch
    // left; outside the dead zone the next block replaces it.
    if (!keepAngle) iTouchAngle = QKWheelLayout::restPosition(iSelectedItem, n);
    if (iTouchRadius > TOUCH_BORDER) {
        iTouchAngle = QKWheelLayout::positionFor(offset);
        const int marked = QKWheelLayout::itemAt(iTouchAngle, n);
        if (marked != iSelectedItem) {
            // The index must be set before refreshGraphics, which shows its icon in the middle,
            // and before updateItems, which marks it.
            iSelectedItem = marked;
            refreshGraphics(REFRESH_ALL);
        }
    }
    updateItems();
}

void QKWheelIconView::startMouseTracking(const Point& point, const std::shared_ptr<neb::NEBEventMessage>&) {
    track(point, false);
}

void QKWheelIconView::currentMouseTracking(const Point&, const Point& current, const Point&, bool moved,
                                           const std::shared_ptr<neb::NEBEventMessage>&) {
    if (moved) track(current, true);
}

void QKWheelIconView::endMouseTracking(const Point&, const Point&, const Point&,
                                       const std::shared_ptr<neb::NEBEventMessage>&) {
    auto self = sharedAs<QKWheelIconView>();  // the pick closes our panel
    refreshGraphics(REFRESH_ALL);
    aeris::Value data = iData;
    const aeris::Value& dontClose = data.get(QKWheelIconView::DONT_CLOSE);
    // Read before the flag is reset below. A missing or non-boolean flag counts as false, so the
    // release picks.
    const bool keepOpen = dontClose.isBool() && dontClose.asBool();
    data.set(QKWheelIconView::DONT_CLOSE, false);
    if (!keepOpen)
        if (auto button = get_wheelButton()) button->selectionChanged();
}

void QKWheelIconView::initGraphics() {
    iThemeData = aeris::Value::map();
    auto clip = ::ui::pooledPanelClip(CLIP);
    if (!clip) return;
    // The other methods reach the clip through iThemeData, so it is stored there as soon as the
    // pool has given one.
    iThemeData.set("clip", aeris::Value(clip));
    iDrawContainer->addChild(clip);
    for (const char* name : {"select", "wheel", "innerWheel"})
        if (auto child = clip->getChildByName(name)) child->setCacheAsBitmap(true);
    auto info = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(clip->getChildByName("info"));
    auto text = info ? std::dynamic_pointer_cast<aeris::TextField>(info->getChildByName("text")) : nullptr;
    auto theme = std::dynamic_pointer_cast<::ui::QKTheme>(neb::NEBTheme::get_instance());
    if (text && theme) theme->setStandardBoldFont(*text, theme->normalFontSize(), theme->get_hiliteFontAlpha());
}

void QKWheelIconView::deleteGraphics() {
    if (auto clip = ::ui::themeClip(iThemeData)) {
        // The clip is taken off our container only if it still hangs there. It goes back under the
        // name initGraphics took it by, and iThemeData is dropped so that the returned clip cannot
        // be reached from here.
        if (clip->parent() == iDrawContainer) iDrawContainer->removeChild(clip);
        ::ui::QKTheme::releaseClip(clip, CLIP);
    }
    iThemeData = nullptr;
}

}  // namespace editor::ui

/*
 * Opens a wheel panel on press, forwards the finger to it and shows the icon of the chosen list
 * entry. Entries are appended first and named by their index in the list from then on. A press
 * sizes the panel, hands the current index to the wheel and passes on the press; later moves and
 * the release follow in the wheel's coordinates. A completed pick returns through
 * selectionChanged, which copies the index back, closes the panel, redraws and messages the
 * target. The panel and wheel pointers are held until closePanel drops them.
 */
#include "editor/ui/QKWheelIconButton.h"

#include <cmath>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Sprite.h"
#include "aeris/io/Warnings.h"
#include "editor/tool/QKTool.h"
#include "editor/ui/QKWheelIconView.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBControlMessage.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKContainerView.h"
#include "ui/QKPanelArt.h"
#include "ui/QKPanelMessageRoute.h"
#include "ui/QKPanelModule.h"
#include "ui/QKPanelView.h"
#include "ui/theme/QKTheme.h"

namespace editor::ui {

// The old icon goes first, so an image that fails to load leaves the sprite empty. Scaling comes
// before measuring, and the floored half size keeps the offset on whole pixels: a width of 45
// gives x = -22.
void showWheelIcon(aeris::Sprite& sprite, const std::string& iconID) {
    sprite.removeChildren();
    auto icon = ::ui::loadPanelClip(iconID);
    if (!icon) return;
    icon->setScaleX(QKWheelIconButton::ICON_SCALE);
    icon->setScaleY(QKWheelIconButton::ICON_SCALE);
    sprite.addChild(icon);
    icon->setX(-std::floor(icon->width() / 2));
    icon->setY(-std::floor(icon->height() / 2));
}

// The cast yields null for an empty obj as well as for one that is no tool, and both fall back to
// the registered icon.
std::string wheelIconID(const QKWheelItem& item) {
    if (auto tool = std::dynamic_pointer_cast<editor::tool::QKTool>(item.obj)) return tool->get_iconID();
    return item.iconID;
}

QKWheelIconButton::QKWheelIconButton() : iIconSprite(std::make_shared<aeris::Sprite>()) {}

void QKWheelIconButton::postCreate() {
    neb::NEBControl::postCreate();
    iContainerView = ::ui::namedContainerView(*this);
}

// The container found at creation is held weakly. When it was not found or has since gone, each
// call looks it up again without storing the result.
std::shared_ptr<::ui::QKBaseContainerView> QKWheelIconButton::get_containerView() const {
    if (auto container = iContainerView.lock()) return container;
    return ::ui::namedContainerView(*this);
}

// An item whose clip fails to load is still appended, so indexes follow the order of the calls and
// the first item is 0, the initial selection.
void QKWheelIconButton::addItem(const neb::NEBObjectPtr& obj, const std::string& id, const std::string& iconID,
                                const std::string& name, const std::string& category) {
    auto item = std::make_shared<QKWheelItem>();
    item->obj = obj;
    item->id = id;
    item->iconID = iconID;
    item->name = name;
    item->category = category;
    item->icon = ::ui::loadPanelClip(iconID);
    if (item->icon) item->icon->setCacheAsBitmap(true);
    iItemList.push_back(item);
}

void QKWheelIconButton::setup() {
    iIconSprite->setX(std::floor(iWidth / 2));
    iIconSprite->setY(std::floor(iHeight / 2));
    iDrawContainer->addChild(iIconSprite);
    refreshGraphics(REFRESH_ALL);
}

void QKWheelIconButton::selectionChanged() {
    auto self = sharedAs<QKWheelIconButton>();  // closing the panel lets go of the wheel
    // The index must be read before the panel closes, because closePanel clears iWheelView.
    if (iWheelView) iSelectedItem = iWheelView->get_selectedItem();
    if (auto container = std::dynamic_pointer_cast<::ui::QKContainerView>(get_containerView()))
        ::ui::QKPanelModule::closeChildren(container->get_model(), nullptr);
    refreshGraphics(REFRESH_ALL);
    // Sent last, so the target already finds the new index and the redrawn icon.
    internalSendMessage(false);
}

void QKWheelIconButton::setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>&) {}

void QKWheelIconButton::closePanel(const std::shared_ptr<::ui::QKBasePanelModule>&) {
    iPanelModule = nullptr;
    iWheelView = nullptr;
}

// Messages that routePanelMessage takes stop here; the rest go to the base control.
bool QKWheelIconButton::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (::ui::routePanelMessage(
            message, [&](const auto& module) { setupPanel(module); }, [&](const auto& module) { closePanel(module); }))
        return true;
    return neb::NEBControl::controlMessage(message);
}

// Goes through stage coordinates to link the two views. With no wheel the stage point itself comes
// back.
aeris::Point QKWheelIconButton::toWheel(const aeris::Point& point) const {
    const aeris::Point stage = iDisplayObject->localToGlobal(point);
    return iWheelView ? iWheelView->get_displayObject()->globalToLocal(stage) : stage;
}

void QKWheelIconButton::startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // The panel's top left corner in stage coordinates. For an 80 x 80 button each local value is
    // 40 - 200 = -160, which puts both centres on the same spot.
    aeris::Point corner =
        iDisplayObject->localToGlobal(aeris::Point(iWidth / 2 - PANEL_SIZE / 2, iHeight / 2 - PANEL_SIZE / 2));
    auto container = std::dynamic_pointer_cast<::ui::QKContainerView>(get_containerView());
    if (!container) {
        aeris::logWarning("wheel button '" + iID + "': containerView '" +
                          (iXML.isNull() ? std::string() : iXML.attribute("containerView")) +
                          "' is no panel container, so the wheel does not open");
        return;
    }
    auto self = sharedAs<QKWheelIconButton>();
    iPanelModule = ::ui::QKPanelModule::openPanel(container->get_model(), nullptr, PANEL_MODULE_ID, self,
                                                  ::ui::QKBasePanelModule::POSITION_MODE_PLAIN, &corner, iID, 0);
    if (!iPanelModule) {
        aeris::logWarning("wheel button '" + iID + "': the panel \"" + PANEL_MODULE_ID + "\" did not open");
        return;
    }
    auto panelView = iPanelModule->get_view();
    if (panelView) panelView->sizeTo(PANEL_SIZE, PANEL_SIZE);
    auto refs = iPanelModule->get_refDispatcher();
    iWheelView = refs ? std::dynamic_pointer_cast<QKWheelIconView>(refs->getReference(aeris::Value("wheelIconView")))
                      : nullptr;
    if (!iWheelView) return;
    iWheelView->set_wheelButton(self);
    iWheelView->set_selectedItem(iSelectedItem);
    iWheelView->setup();
    aeris::Value data = iWheelView->get_data();
    // Each press starts with the flag set; currentMouseTracking clears it once the finger has left
    // the circle.
    data.set(QKWheelIconView::DONT_CLOSE, true);
    if (panelView) panelView->refreshGraphics(REFRESH_ALL);
    // Must follow the assignment of iWheelView, which toWheel needs for its conversion.
    iWheelView->startMouseTracking(toWheel(point), msg);
}

void QKWheelIconButton::currentMouseTracking(const aeris::Point& start, const aeris::Point& current,
                                             const aeris::Point& previous, bool moved,
                                             const std::shared_ptr<neb::NEBEventMessage>& msg) {
    auto wheel = iWheelView;
    if (!wheel) return;
    wheel->currentMouseTracking(toWheel(start), toWheel(current), toWheel(previous), moved, msg);
    // Measured from the button's centre in its own coordinates; a distance equal to the border
    // still counts as inside. Moving back in does not set the flag again here.
    if (std::hypot(current.x - iWidth / 2, current.y - iHeight / 2) > QKWheelIconView::TOUCH_BORDER) {
        aeris::Value data = wheel->get_data();
        data.set(QKWheelIconView::DONT_CLOSE, false);
    }
}

void QKWheelIconButton::endMouseTracking(const aeris::Point& start, const aeris::Point& end,
                                         const aeris::Point& previous,
                                         const std::shared_ptr<neb::NEBEventMessage>& msg) {
    auto self = sharedAs<QKWheelIconButton>();  // the pick may close the panel around us
    // The local pointer keeps the wheel alive through the call even if a pick makes closePanel
    // drop the member.
    if (auto wheel = iWheelView) wheel->endMouseTracking(toWheel(start), toWheel(end), toWheel(previous), msg);
}

void QKWheelIconButton::initGraphics() {
    iThemeData = aeris::Value::map();
    auto clip = ::ui::pooledPanelClip(CLIP);
    if (!clip) return;
    iThemeData.set("clip", aeris::Value(clip));
    clip->setX(std::floor(iWidth / 2));
    clip->setY(std::floor(iHeight / 2));
    iDrawContainer->addChild(clip);
}

void QKWheelIconButton::deleteGraphics() {
    if (auto clip = ::ui::themeClip(iThemeData)) {
        // The clip is detached only while it is still this button's child, then released under the
        // same name it was fetched with.
        if (clip->parent() == iDrawContainer) iDrawContainer->removeChild(clip);
        ::ui::QKTheme::releaseClip(clip, CLIP);
    }
    iThemeData = nullptr;
}

void QKWheelIconButton::refreshGraphics(const std::string& kind) {
    neb::NEBView::refreshGraphics(kind);
    // An empty list leaves the sprite untouched, while an index outside a filled list clears it:
    // with 3 items, -1 and 3 both show no icon.
    if (iItemList.empty()) return;
    if (iSelectedItem < 0 || iSelectedItem >= static_cast<int>(iItemList.size())) {
        iIconSprite->removeChildren();
        return;
    }
    showWheelIcon(*iIconSprite, wheelIconID(*iItemList[static_cast<std::size_t>(iSelectedItem)]));
}

}  // namespace editor::ui

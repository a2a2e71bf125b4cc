/*
 * Carries the behaviour that control-bar handlers share: the class-wide registry, icon placement,
 * and the opening and closing of panels around one current item. takeItem makes an item current,
 * openItemPanel opens its panel with this handler as target, and the panel's messages come back
 * through controlMessage to the virtual hooks. Tracked touches hold off the bar's deselect timer
 * until the finger lifts.
 */
#include "ui/QKControlBarHandler.h"

#include <cmath>

#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/artwork/MovieClip.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NullReference.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBXMLResource.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKControlBarView.h"

namespace ui {

QKControlBarHandler::QKControlBarHandler() = default;

void QKControlBarHandler::construct(const aeris::XML& xml) {
    NEBMessageHandler::construct(xml);
    // The list shares ownership, so a handler lives at least until resetClassState.
    cHandlerList.push_back(sharedAs<QKControlBarHandler>());
}

void QKControlBarHandler::resetClassState() {
    // A handler that is also held elsewhere outlives the list, so it has to let go of its item
    // here.
    for (const auto& handler : cHandlerList) handler->iCurrentControl = nullptr;
    cHandlerList.clear();
}

void QKControlBarHandler::createHandlers(const std::string& resourceID) {
    // One registered handler of whatever type is enough to skip the build. A resource that gives
    // no XML registers nothing, so a later call can still succeed.
    if (!cHandlerList.empty()) return;
    const aeris::XML root = neb::NEBXMLResource::getXML(resourceID);
    if (root.isNull()) return;
    for (const aeris::XML& element : root.elements()) neb::NEBCoreUtils::createObjectTree(element);
}

void QKControlBarHandler::placeInCell(const QKControlBarItem& item, aeris::DisplayObject& object, bool centered) {
    auto bar = item.view.lock();
    const double cellWidth = bar ? bar->get_itemWidth() : 0;
    const double cellHeight = bar ? bar->get_height() : 0;
    // Positions are floored to whole units: an object 25 wide in a cell 60 wide goes to 17, not
    // 17.5. In a cell 90 high, an object 30 high gets y 30 when centred, else 15, its middle a
    // third of the way down. An object larger than the cell gets a negative position.
    object.setX(std::floor((cellWidth - object.width()) / 2));
    object.setY(centered ? std::floor((cellHeight - object.height()) / 2)
                         : std::floor(cellHeight / 3 - object.height() / 2));
}

void QKControlBarHandler::initIcon(const QKControlBarItemPtr& item) {
    // Cleared first, so that neither the early return nor the throw below leaves the item pointing
    // at an earlier sprite.
    item->iconSprite = nullptr;
    if (iIconName.empty() && !item->icon) return;
    // An icon the item already has wins over iIconName, and a loaded one stays in the item for the
    // next call.
    if (!item->icon) item->icon = neb::NEBImageResource::loadImage(iIconName);
    auto object = item->icon ? item->icon->get_displayObject() : nullptr;
    if (!object || !item->clip) neb::throwNullReference("the icon \"" + iIconName + "\" of a control-bar item");
    placeInCell(*item, *object, item->iconCentered);
    item->iconSprite = object;
    item->clip->addChild(object);
}

std::shared_ptr<QKControlBarView> QKControlBarHandler::currentBar() const {
    return iCurrentControl ? iCurrentControl->view.lock() : nullptr;
}

void QKControlBarHandler::closeBarPanels(const QKControlBarView& bar) {
    if (auto container = bar.get_containerView()) QKBasePanelModule::closeChildren(container, bar.get_module());
}

bool QKControlBarHandler::closedOnDeselect(const QKControlBarItemPtr& item, bool select) {
    if (select) return false;
    auto bar = item ? item->view.lock() : nullptr;
    if (!bar) neb::throwNullReference("the bar of a control-bar item");
    closeBarPanels(*bar);
    return true;
}

void QKControlBarHandler::takeItem(const QKControlBarItemPtr& item) {
    auto bar = item ? item->view.lock() : nullptr;
    // Checked before anything changes, so a throw leaves the current item and its panels as they
    // were.
    if (!bar) neb::throwNullReference("the bar of a control-bar item");
    if (iCurrentControl) {
        // Let go before the panels close, because their will-close messages can reach this handler
        // during the close and must not find the old item still current.
        iCurrentControl = nullptr;
        closeBarPanels(*bar);
    }
    iCurrentControl = item;
}

void QKControlBarHandler::deselectOnClose(const QKControlBarItemPtr& item) {
    // With a bar, the deselection is left to it. Without one, the item is dropped only if it is
    // still current, so a late close cannot clear its successor.
    if (auto bar = item ? item->view.lock() : nullptr)
        bar->deselectItem(item);
    else if (iCurrentControl == item)
        iCurrentControl = nullptr;
}

// The item must be current before this call, normally through takeItem, or the panel is returned
// without being kept in the item.
std::shared_ptr<QKBasePanelModule> QKControlBarHandler::openItemPanel(const QKControlBarItemPtr& item,
                                                                      const std::string& moduleID, int mode,
                                                                      aeris::Point at, const std::string& refID) {
    auto bar = item ? item->view.lock() : nullptr;
    if (!bar) neb::throwNullReference("the bar of a control-bar item");
    auto container = bar->get_containerView();
    if (!container) neb::throwNullReference("the container of the control bar");
    auto panel = container->openPanel(bar->get_module(), moduleID, sharedAs<neb::NEBObject>(), mode, &at, false, refID);
    // The panel may have closed again while it opened.
    if (iCurrentControl == item && panel) item->panel = panel;
    return panel;
}

bool QKControlBarHandler::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == QKBasePanelModule::SELECTOR_SETUP) {
        // A sender that is no panel module reaches the hook as null, and the message still counts
        // as handled; overrides of the three hooks must allow for that.
        setupPanel(std::dynamic_pointer_cast<QKBasePanelModule>(message->get_sender()));
        return true;
    }
    if (selector == QKBasePanelModule::SELECTOR_WILL_CLOSE) {
        closePanel(std::dynamic_pointer_cast<QKBasePanelModule>(message->get_sender()));
        return true;
    }
    if (selector == QKBasePanelModule::SELECTOR_SPAN_RESIZED) {
        panelSpanResized(std::dynamic_pointer_cast<QKBasePanelModule>(message->get_sender()));
        return true;
    }
    return false;
}

void QKControlBarHandler::send(bool live) {
    if (auto bar = currentBar()) bar->sendMessage(*this, live);
}

void QKControlBarHandler::startMouseTracking(const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!iCurrentControl) return;
    auto bar = currentBar();
    if (!bar) neb::throwNullReference("the bar of the current control-bar item");
    bar->stopDeselectTimer();
}

void QKControlBarHandler::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                           const std::shared_ptr<neb::NEBEventMessage>&) {
    // When the item was let go during the touch there is nothing to time, so no timer starts.
    if (!iCurrentControl) return;
    auto bar = currentBar();
    if (!bar) neb::throwNullReference("the bar of the current control-bar item");
    bar->startDeselectTimer(iCurrentControl->deselectTimeout);
}

}  // namespace ui

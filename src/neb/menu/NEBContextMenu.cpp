/*
 * Builds the context menu on demand and routes the chosen entry back to whoever offered it.
 * Showing the menu runs handleContextMenu, which empties the last round's entries and walks
 * outwards from the view under the pointer until one accepts; that view then adds its entries
 * through addContextMenuItem. Choosing one runs handleContextMenuItem, which finds its selector
 * and delegate by position, so the menu's customItems and iItemInfoList must grow and be cleared
 * together. Touches take a separate path: a one-shot timer opens the menu through the stage unless
 * the finger lifts or strays first.
 */
#include "neb/menu/NEBContextMenu.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/ClassState.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/ContextMenu.h"
#include "aeris/display/ContextMenuEvent.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/display/TouchEvent.h"
#include "neb/application/NEBApplication.h"
#include "neb/core/NEBChainDispatcher.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NullReference.h"
#include "neb/view/NEBWindow.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

namespace {

// Registers the function that drops the static instance; after a reset, createInstance can make a
// new one.
const aeris::ClassState::Entry kNEBContextMenuState(&NEBContextMenu::resetClassState);

// Never returns null: a missing application, or a workspace of another type, ends in the
// null-reference error, so callers use the result unchecked.
std::shared_ptr<NEBWorkspace> contextWorkspace() {
    auto application = NEBApplication::get_instance();
    auto workspace = application ? std::dynamic_pointer_cast<NEBWorkspace>(application->get_workspace()) : nullptr;
    if (!workspace) throwNullReference("NEBApplication.workspace");
    return workspace;
}

std::shared_ptr<NEBContextMenu> requireContextMenu() {
    auto instance = NEBContextMenu::get_instance();
    if (!instance) throwNullReference("NEBContextMenu.instance");
    return instance;
}

}  // namespace

void NEBContextMenu::createInstance() {
    if (cInstance) return;
    cInstance = NEBObject::create<NEBContextMenu>();
}

aeris::Point NEBContextMenu::get_mousePoint() { return requireContextMenu()->iCurMousePoint; }

bool NEBContextMenu::addContextMenuItem(const std::string& title, const std::string& selector,
                                        const NEBObjectPtr& delegate, bool testEnabled, bool separatorBefore,
                                        const Value& refObject) {
    return requireContextMenu()->addAContextMenuItem(title, selector, delegate, testEnabled, separatorBefore,
                                                     refObject);
}

void NEBContextMenu::construct(const aeris::XML& xml) {
    NEBMessageHandler::construct(xml);
    iContextMenu = std::make_shared<aeris::ContextMenu>();
    auto self = sharedAs<NEBContextMenu>();
    // iContextMenu is already set here, so a receiver of the startup message can reach it through
    // the sender's get_contextMenu.
    NEBControlMessage::send(NEBApplication::get_instance(), CONTEXTMENU_BASICSTARTUP_SELECTOR, self);
    iContextMenu->addEventListener(aeris::ContextMenuEvent::MENU_SELECT, self, &NEBContextMenu::handleContextMenu);
    auto display = contextWorkspace()->get_displayObject();
    display->setContextMenu(iContextMenu);
    // The views' sprites take no pointer input, so the runtime finds the stage under them.
    if (auto stage = display->stage()) stage->setContextMenu(iContextMenu);
    watchLongTouches();
}

// ---- long touches ----

void NEBContextMenu::watchLongTouches() {
    auto display = contextWorkspace()->get_displayObject();
    // Touches on the views reach the stage (their sprites take no input); they bubble to it.
    std::shared_ptr<aeris::InteractiveObject> watched = display->stage();
    // With no stage yet, the workspace's own display object is watched instead.
    if (!watched) watched = display;
    auto self = sharedAs<NEBContextMenu>();
    for (const char* type :
         {aeris::TouchEvent::TOUCH_BEGIN, aeris::TouchEvent::TOUCH_MOVE, aeris::TouchEvent::TOUCH_END}) {
        watched->addEventListener(type, self, &NEBContextMenu::touchChanged);
    }
}

void NEBContextMenu::touchChanged(const std::shared_ptr<aeris::Event>& event) {
    auto touch = std::dynamic_pointer_cast<aeris::TouchEvent>(event);
    if (!touch) return;
    const aeris::Point at(touch->stageX, touch->stageY);
    // Returns to the idle state, in which an id of -1 means that no touch is being timed.
    auto stop = [this] {
        if (iLongTouchTimer) iLongTouchTimer->stop();
        iLongTouchTimer = nullptr;
        iLongTouchId = -1;
    };
    if (touch->type() == aeris::TouchEvent::TOUCH_BEGIN) {
        // A second finger makes it another gesture.
        if (iLongTouchId != -1) return stop();
        iLongTouchId = touch->touchPointID;
        iLongTouchStart = at;
        iLongTouchTimer = std::make_shared<aeris::Timer>(LONG_TOUCH_MS, 1);
        // The menu owns the timer and the timer holds this listener, so a shared pointer here
        // would keep both alive in a cycle.
        std::weak_ptr<NEBContextMenu> weak = sharedAs<NEBContextMenu>();
        iLongTouchTimer->addEventListener(aeris::TimerEvent::TIMER, [weak](const std::shared_ptr<aeris::Event>&) {
            auto self = weak.lock();
            if (!self || self->iLongTouchId == -1) return;
            // The start point is copied and the state made idle before the menu opens, so the
            // later end of this finger no longer matches iLongTouchId and is ignored.
            const aeris::Point start = self->iLongTouchStart;
            self->iLongTouchId = -1;
            self->iLongTouchTimer = nullptr;
            auto workspace = NEBApplication::get_instance() ? NEBApplication::get_instance()->get_workspace() : nullptr;
            auto view = std::dynamic_pointer_cast<NEBWorkspace>(workspace);
            auto stage = view ? view->get_displayObject()->stage() : nullptr;
            if (stage) stage->openContextMenuAt(start.x, start.y);
        });
        iLongTouchTimer->start();
        return;
    }
    if (touch->touchPointID != iLongTouchId) return;
    // Distance is measured from the start, not from the last move: from (100, 100), a move to
    // (105, 106) is about 7.8 away and keeps the timer running, while (106, 106) is about 8.5 and
    // stops it.
    if (touch->type() == aeris::TouchEvent::TOUCH_END ||
        std::hypot(at.x - iLongTouchStart.x, at.y - iLongTouchStart.y) > LONG_TOUCH_SLOP) {
        stop();
    }
}

// ---- the menu ----

void NEBContextMenu::handleContextMenu(const std::shared_ptr<aeris::ContextMenuEvent>&) {
    // Both lists are emptied before any early return, so a round that no view accepts leaves no
    // entries from the previous one.
    iContextMenu->customItems.clear();
    iItemInfoList.clear();
    iContextMenu->clipboardMenu = false;
    hideBuiltInItems();
    auto workspace = contextWorkspace();
    auto display = workspace->get_displayObject();
    const aeris::Point g = display->localToGlobal(NEBCoreUtils::getMousePos(*display));
    NEBViewPtr v = workspace->findViewForGlobalPoint(g);
    // Under a modal dialog a view of any other window counts as no view at all, which leaves the
    // menu without entries.
    if (v && NEBApplication::get_isModal() && v->getWindow() != workspace->get_activeDialogWindow()) v = nullptr;
    auto self = sharedAs<NEBContextMenu>();
    const NEBViewPtr workspaceView = workspace;
    while (v && v != workspaceView) {
        // Set before the test so the view asked can already read the pointer in its own
        // coordinates; the value for the accepting view stays in place for its setup message.
        iCurMousePoint = v->get_displayObject()->globalToLocal(g);
        if (NEBControlMessage::test(v, CONTEXTMENU_TEST_SELECTOR, self)) break;
        v = v->get_superview();
    }
    // Reached with v null or at the workspace when nobody accepted; focus then stays where it was.
    if (!v || v == workspaceView) return;
    // Focus moves before setup is sent, so the view adds its entries as the focused one.
    if (auto window = v->getWindow(); window && window->get_focusView() != v) window->setFocusView(v);
    NEBControlMessage::send(v, CONTEXTMENU_SETUP_SELECTOR, self);
}

bool NEBContextMenu::addAContextMenuItem(const std::string& title, const std::string& selector,
                                         const NEBObjectPtr& delegate, bool testEnabled, bool separatorBefore,
                                         const Value& refObject) {
    auto item = std::make_shared<aeris::ContextMenuItem>(title, separatorBefore);
    // A refused test only disables the entry; it is still added, and the result is true either
    // way.
    if (testEnabled && !NEBControlMessage::test(delegate, selector, sharedAs<NEBContextMenu>())) item->enabled = false;
    item->addEventListener(aeris::ContextMenuEvent::MENU_ITEM_SELECT, sharedAs<NEBContextMenu>(),
                           &NEBContextMenu::handleContextMenuItem);
    iContextMenu->customItems.push_back(item);
    // Same position as the item just pushed: the third entry has index 2 in both lists.
    iItemInfoList.push_back({selector, delegate, refObject});
    return true;
}

void NEBContextMenu::handleContextMenuItem(const std::shared_ptr<aeris::ContextMenuEvent>& event) {
    const auto& items = iContextMenu->customItems;
    auto it =
        std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.get() == event->target().get(); });
    if (it == items.end()) return;
    // A copy, so selector, delegate and refObject stay valid even if the receiver causes the list
    // to be refilled.
    const ItemInfo info = iItemInfoList[static_cast<std::size_t>(it - items.begin())];
    auto message = std::make_shared<NEBControlMessage>(info.selector, sharedAs<NEBContextMenu>(), false,
                                                       NEBControlMessage::STATE_NONE);
    message->get_data().set("refObject", info.refObject);
    NEBObjectPtr receiver = info.delegate ? info.delegate : NEBChainDispatcher::get_instance();
    if (receiver) receiver->takeMessage(message);
}

}  // namespace neb

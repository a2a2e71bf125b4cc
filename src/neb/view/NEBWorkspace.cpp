/*
 * Adds, opens, activates, closes and removes the windows in the workspace's content view, and
 * tracks the active document window and the active tool window separately. The overloads taking a
 * plain object check and cast it, then call the typed overloads that do the work. Opening and
 * closing leave a window in the content view; only removal takes it out. Docked tool windows and
 * tabbed documents share layout state, so openWindow and closeWindow run calculateDocking or
 * calculateTabs after changing which windows are shown.
 */
#include "neb/view/NEBWorkspace.h"

#include <algorithm>

#include "aeris/core/ClassState.h"
#include "aeris/display/Sprite.h"
#include "neb/application/NEBApplication.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBWorksetManager.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBMenuItemInterface.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NEBTimerMessage.h"
#include "neb/core/NullReference.h"
#include "neb/cursor/NEBCursor.h"
#include "neb/theme/NEBWindowTheme.h"
#include "neb/view/NEBWindowMenuInterface.h"

namespace neb {

namespace {

void requireWindow(const NEBWindowPtr& window, const char* operation) {
    if (!window) throwNullReference(std::string("window of NEBWorkspace.") + operation);
}

void updateWindowMenu() {
    if (auto menu = NEBWindowMenuInterface::get_instance()) menu->updateWindowMenu();
}

// The plain tool window in the docked-tool layer behind docked windows.
constexpr const char* kDockBackgroundXML =
    "<window x=\"0\" y=\"0\" width=\"1\" height=\"1\" minWidth=\"10\" minHeight=\"10\" mouseEnabled=\"false\""
    " addToWindowMenu=\"false\" acceptsMouse=\"false\" canMove=\"false\" canSize=\"false\" canClose=\"false\""
    " style=\"plain\" type=\"tool\" layer=\"2\"/>";

}  // namespace

NEBWorkspace::NEBWorkspace() = default;
NEBWorkspace::~NEBWorkspace() = default;

// Puts the class-wide state back to its start values: not transparent, and no window menu.
const aeris::ClassState::Entry kNEBWorkspaceState([] {
    NEBWorkspace::set_isTransparent(false);
    NEBWindowMenuInterface::set_instance(nullptr);
});

void NEBWorkspace::construct(const aeris::XML& xml) {
    NEBWindow::construct(xml);
    iDockLines = Value::array();
    iIsActive = true;
    iKeyDispatching = false;
    iIsWorkspace = true;
    // Set after the base construct, so the workspace keeps its own type, bottom layer and fixed
    // frame whatever its element declares.
    iCanMove = iCanSize = iCanClose = false;
    iType = TYPE_WORKSPACE;
    iLayer = LAYER_WORKSPACE;
    iWantsOverEvents = true;

    iTopLayer = std::make_shared<aeris::Sprite>();
    // The layer lies above the windows' display objects and carries the cursor, so it must not
    // catch the mouse itself.
    iTopLayer->setMouseEnabled(false);
    iDisplayObject->addChild(iTopLayer);

    iTabbedWindows = false;
    iTabLayer = std::make_shared<aeris::Sprite>();
    iTabLayer->setMouseEnabled(false);
    // The tab layer sits in the content view's draw container, which exists only after the base
    // construct. It stays hidden because the workspace starts untabbed.
    if (iContentView) iContentView->get_drawContainer()->addChild(iTabLayer);
    iTabLayer->setVisible(false);

    // In the editor the cursor layer and the cursor registrations are left alone.
    if (!NEBApplication::get_isEditor()) {
        NEBCursor::set_cursorLayer(iTopLayer);
        for (const char* id : {NEBCursor::CURSOR_WAIT, NEBCursor::CURSOR_SPLITSIZEH, NEBCursor::CURSOR_SPLITSIZEV,
                               NEBCursor::CURSOR_CROSS, NEBCursor::CURSOR_BEAM, NEBCursor::CURSOR_DRAG,
                               NEBCursor::CURSOR_DRAG_NONE, NEBCursor::CURSOR_DRAG_COPY, NEBCursor::CURSOR_DRAG_LINK}) {
            NEBCursor::registerCursor(id, id);
        }
    }
}

void NEBWorkspace::readXML() { NEBWindow::readXML(); }

void NEBWorkspace::postCreate() {
    NEBWindow::postCreate();
    // Built after the base postCreate has placed the content view, since addWindow needs that
    // view. Its element declares no dock state, so addWindow does not dock it.
    iDockBackground =
        std::dynamic_pointer_cast<NEBWindow>(NEBCoreUtils::createObjectTree(aeris::XML::parse(kDockBackgroundXML)));
    if (iDockBackground) addWindow(iDockBackground);
    auto framework = NEBFramework::get_instance();
    // Without a framework the workspace is drawn at scale 1.
    const double zoom = framework ? framework->get_zoomFactor() : 1;
    iDisplayObject->setScaleX(zoom);
    iDisplayObject->setScaleY(zoom);
}

void NEBWorkspace::setRootContainer(const std::shared_ptr<aeris::DisplayObjectContainer>& container) {
    if (!container) throwNullReference("root container of the workspace");
    container->addChild(iDisplayObject);
}

void NEBWorkspace::start() {
    // The windows are set up or docked first, so the search below sees the resulting visibility
    // and stacking.
    if (auto worksets = NEBWorksetManager::get_instance()) {
        worksets->setupWorksets();
    } else {
        calculateDocking();
    }
    iActiveDocWindow = findFrontWindow(sharedAs<NEBView>(), TYPE_DOCUMENT);
    if (iActiveDocWindow) {
        // The flags are set directly instead of through activate, so no focus change and no
        // activation notice is sent at start.
        iActiveDocWindow->set_active(true);
        iActiveDocWindow->set_hilited(true);
        iActiveDocWindow->refreshGraphics(REFRESH_ALL);
    }
    setupToolTip();
    iDisplayObject->setMouseEnabled(true);
    if (cContextMenuMaker) cContextMenuMaker();
}

// ---- windows ----

void NEBWorkspace::addWindow(const NEBObjectPtr& window) {
    if (!window) throwNullReference("window of NEBWorkspace.addWindow");
    // An object that is not a window is silently ignored; only null is an error. The other object
    // overloads work the same way.
    if (auto typed = std::dynamic_pointer_cast<NEBWindow>(window)) addWindow(typed);
}

void NEBWorkspace::bringWindowObjectToFront(const NEBObjectPtr& window) {
    // Unlike its neighbours this one accepts null, which the cast turns into doing nothing.
    if (auto typed = std::dynamic_pointer_cast<NEBWindow>(window)) bringWindowToFront(typed);
}

void NEBWorkspace::removeWindow(const NEBObjectPtr& window) {
    if (!window) throwNullReference("window of NEBWorkspace.removeWindow");
    if (auto typed = std::dynamic_pointer_cast<NEBWindow>(window)) removeWindow(typed);
}

void NEBWorkspace::openWindow(const NEBObjectPtr& window) {
    if (!window) throwNullReference("window of NEBWorkspace.openWindow");
    if (auto typed = std::dynamic_pointer_cast<NEBWindow>(window)) openWindow(typed);
}

void NEBWorkspace::closeWindow(const NEBObjectPtr& window) {
    if (!window) throwNullReference("window of NEBWorkspace.closeWindow");
    if (auto typed = std::dynamic_pointer_cast<NEBWindow>(window)) closeWindow(typed);
}

void NEBWorkspace::addWindow(const NEBWindowPtr& window) {
    requireWindow(window, "addWindow");
    auto content = requireContentView("addWindow");
    // Docking and the tab record are done before the window joins the content view. windowWasAdded
    // comes last, when the window is in place. Adding neither shows nor activates it.
    if (window->get_dockState() != DOCK_NONE) dockWindow(window, window->get_dockState(), -1);
    createWindowTabInfo(window);
    content->addSubview(window);
    window->windowWasAdded();
}

void NEBWorkspace::removeWindow(const NEBWindowPtr& window) {
    requireWindow(window, "removeWindow");
    // Dropped so that the workspace does not keep the removed window alive.
    if (window == iLastCloseWindow) iLastCloseWindow = nullptr;
    const std::string type = window->get_type();
    // Undocking is followed by a new docking layout, so the other docked windows are arranged
    // without this one.
    if ((type == TYPE_TOOL || type == TYPE_MENU) && window->get_dockState() != DOCK_NONE) {
        undockWindow(window);
        calculateDocking();
    }
    deleteWindowTabInfo(window);
    window->removeFromSuperview();
}

void NEBWorkspace::openWindow(const NEBWindowPtr& window) {
    requireWindow(window, "openWindow");
    // Shown before it is activated and before any layout runs, so calculateDocking and
    // calculateTabs work with the window already opening.
    window->showWindow(true);
    window->bringToFront();
    const std::string type = window->get_type();
    if (type == TYPE_DOCUMENT) {
        activateWindow(window);
        if (iTabbedWindows) {
            iTabWindowList.push_back(window);
            // Position and size are kept in the window's own data as they stand before the tab
            // layout runs.
            Value rect = Value::map();
            rect.set("x", window->get_x());
            rect.set("y", window->get_y());
            rect.set("width", window->get_width());
            rect.set("height", window->get_height());
            window->get_data().set("oldTabRect", rect);
            window->updateContentRect();
            if (auto theme = NEBWindowTheme::get_instance()) theme->refreshWindowTab(window->get_tabInfo());
            calculateTabs();
        } else {
            // The free area is the workspace less its dock margins. With a width of 1000 and
            // margins of 150 and 50, 800 remain: a window 900 wide is cut to 800, one 600 wide
            // keeps its width. The position is not changed.
            const double freeWidth = iWidth - iLeftDockMargin - iRightDockMargin;
            const double freeHeight = iHeight - iTopDockMargin - iBottomDockMargin;
            if (window->get_width() > freeWidth || window->get_height() > freeHeight) {
                window->sizeTo(std::min(window->get_width(), freeWidth), std::min(window->get_height(), freeHeight));
            }
        }
        updateWindowMenu();
    }
    // A docked tool window takes up room once it is open, so the docking layout is computed again.
    if (type == TYPE_TOOL && window->get_dockState() != DOCK_NONE) calculateDocking();
}

void NEBWorkspace::closeWindow(const NEBWindowPtr& window) {
    requireWindow(window, "closeWindow");
    // These references are cleared first, so the closing window is no longer recorded as active
    // when a successor is chosen.
    if (window == iLastCloseWindow) iLastCloseWindow = nullptr;
    if (window == iActiveDocWindow) iActiveDocWindow = nullptr;
    if (window == iActiveToolWindow) iActiveToolWindow = nullptr;
    window->activate(false);
    window->showWindow(false);
    const std::string type = window->get_type();
    if (type == TYPE_DOCUMENT) {
        if (iTabbedWindows) {
            const std::int32_t found = getTabIdxForWindow(window);
            if (found >= 0) {
                auto index = static_cast<std::size_t>(found);
                // The remembered tab record is dropped when it belongs to the closing window.
                if (!iLastCloseTab.isNullOrUndefined() && iLastCloseTab == window->get_tabInfo()) {
                    iLastCloseTab = Value(nullptr);
                }
                iTabWindowList.erase(iTabWindowList.begin() + found);
                // The tab that moves into the freed place becomes active, or the new last one when
                // the end was closed. From A, B, C, closing B (index 1) activates C; closing C
                // (index 2) moves the index to 1 and activates B. Closing the only tab leaves no
                // successor.
                if (index >= iTabWindowList.size() && !iTabWindowList.empty()) index = iTabWindowList.size() - 1;
                if (!iTabWindowList.empty()) {
                    // Assigned here and not through activateWindow, so an active tool window stays
                    // active.
                    iActiveDocWindow = iTabWindowList[index];
                    iActiveDocWindow->bringToFront();
                    iActiveDocWindow->activate(true);
                }
            }
            calculateTabs();
        } else if (auto front = findFrontWindow(sharedAs<NEBView>(), TYPE_DOCUMENT)) {
            // Without tabs the successor is the frontmost document window that is visible and not
            // locked.
            iActiveDocWindow = front;
            front->activate(true);
        }
        updateWindowMenu();
    }
    // The room of a closed docked tool window is given back to the layout.
    if (type == TYPE_TOOL && window->get_dockState() != DOCK_NONE) calculateDocking();
}

void NEBWorkspace::bringWindowToFront(const NEBWindowPtr& window) {
    requireWindow(window, "bringWindowToFront");
    window->bringToFront();
    // Other types are only restacked; activation, tabs and the window menu concern documents
    // alone.
    if (window->get_type() != TYPE_DOCUMENT) return;
    activateWindow(window);
    if (iTabbedWindows) calculateTabs();
    updateWindowMenu();
}

void NEBWorkspace::activateWindow(const NEBWindowPtr& window) {
    if (window) {
        const std::string type = window->get_type();
        if (type == TYPE_DOCUMENT) {
            // Activating the current document again sends it no second activation.
            if (window != iActiveDocWindow) {
                if (iActiveDocWindow) iActiveDocWindow->activate(false);
                iActiveDocWindow = window;
                iActiveDocWindow->activate(true);
            }
            // Coming back from a tool window returns the focus to the document's focus view, and
            // only then is the tool window deactivated.
            if (iActiveToolWindow) {
                if (auto focus = iActiveDocWindow->get_focusView()) focus->changeFocus(true);
                iActiveToolWindow->activate(false);
                iActiveToolWindow = nullptr;
            }
        } else if (type == TYPE_TOOL && window != iActiveToolWindow) {
            // The document stays active while a tool window is used and only lends its focus.
            // Going from document D to tool T1 takes the focus from D once; going on to T2
            // deactivates T1 and leaves D alone, because a tool window was already active.
            if (iActiveDocWindow && !iActiveToolWindow) {
                if (auto focus = iActiveDocWindow->get_focusView()) focus->changeFocus(false);
            }
            if (iActiveToolWindow) iActiveToolWindow->activate(false);
            iActiveToolWindow = window;
            iActiveToolWindow->activate(true);
        }
    }
    // Runs in every case, so a null window, a dialog or a menu changes no active window but still
    // refreshes the cursor.
    updateCursor();
}

NEBWindowPtr NEBWorkspace::findFrontWindow(const NEBViewPtr& view, const std::string& type) {
    // A hidden or locked view ends the search in its branch. The wipe transition locks its view
    // while it runs, so a window still being wiped away is not taken for the front one.
    if (!view || !view->get_visible() || view->get_isLocked()) return nullptr;
    auto window = view->get_isWindow() ? std::dynamic_pointer_cast<NEBWindow>(view) : nullptr;
    const bool isWorkspace = window && window->get_isWorkspace();
    // The search passes through the workspace but stops at any other window: one of the wrong type
    // gives null, and its own subviews are not searched.
    if (window && !isWorkspace) return window->get_type() == type ? window : nullptr;
    const auto subviews = view->get_subviews();
    // Later subviews lie in front, so the list is walked from its end.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (auto found = findFrontWindow(*it, type)) return found;
    }
    return nullptr;
}

NEBWindowPtr NEBWorkspace::findWindowForGlobalPoint(const aeris::Point& point, const NEBViewPtr& skip) {
    auto view = findViewForGlobalPoint(point, skip);
    auto window = view ? view->getWindow() : nullptr;
    // A point that hits only the workspace itself counts as hitting no window.
    return window.get() == this ? nullptr : window;
}

void NEBWorkspace::windowTitleChanged(const NEBWindowPtr& window) {
    requireWindow(window, "windowTitleChanged");
    const Value tab = window->get_tabInfo();
    // A tabbed window has its title redrawn on the tab, followed by a new tab layout; otherwise
    // the frame is redrawn.
    if (iTabbedWindows && !tab.isNullOrUndefined()) {
        if (auto theme = NEBWindowTheme::get_instance()) theme->refreshWindowTab(tab);
        calculateTabs();
        return;
    }
    window->refreshGraphics(REFRESH_ALL);
}

void NEBWorkspace::setActive(bool active) {
    iIsActive = active;
    updateDockBackground();
    if (iToolTipTimerMsg) {
        // The timer is touched only when its state has to change, so a repeated call does not
        // start a running timer again.
        const bool running = iToolTipTimerMsg->get_running();
        if (active && !running) {
            iToolTipTimerMsg->start();
        } else if (!active && running) {
            iToolTipTimerMsg->stop();
        }
    }
    if (iContentView) {
        // Works on a copy of the list, so changes to the subviews during the loop cannot disturb
        // it.
        const auto windows = iContentView->get_subviews();
        for (const auto& view : windows) {
            auto window = std::dynamic_pointer_cast<NEBWindow>(view);
            if (!window) continue;
            const std::string type = window->get_type();
            if (type != TYPE_TOOL && type != TYPE_MENU) continue;
            // The containers are switched directly instead of through showWindow, so the theme is
            // not asked to run a transition for each tool window or menu.
            window->get_viewContainer()->setVisible(active);
            window->get_drawContainer()->setVisible(active);
        }
    }
    // The active document stays recorded while the workspace is inactive, so the same window is
    // activated again on return.
    if (iActiveDocWindow) {
        iActiveDocWindow->activate(active);
        iActiveDocWindow->set_hilited(active);
        iActiveDocWindow->refreshGraphics(REFRESH_ALL);
    }
}

void NEBWorkspace::updateCursor() {
    const aeris::Point local = NEBCoreUtils::getMousePos(*iDisplayObject);
    // The hit test wants global coordinates, while the workspace's own cursor lookup below uses
    // local ones.
    const aeris::Point global = iDisplayObject->localToGlobal(local);
    auto view = findViewForGlobalPoint(global);
    auto window = view ? view->getWindow() : nullptr;
    std::string id = NEBCursor::CURSOR_NONE;
    // While a modal dialog is up, only the active dialog window may set a cursor.
    const bool blockedByDialog = get_isModal() && window != iActiveDialogWindow;
    if (window && iIsActive && !blockedByDialog) {
        // The workspace's own cursor wins. If it has none for this point, the view under the mouse
        // is asked, in that view's coordinates.
        id = getCursorForPoint(local);
        if (id.empty()) id = view->getCursorForPoint(view->get_displayObject()->globalToLocal(global));
    }
    NEBCursor::setCursor(id, false);
    NEBCursor::updateCursor();
}

// ---- messages and drawing ----

bool NEBWorkspace::stateMessage(const std::shared_ptr<NEBStateMessage>& message) {
    // The tabs are laid out again once the switch has ended; other state messages are reported as
    // not handled.
    if (message->get_selector() == "tabSwitchTransitionEnd" && message->get_state() == "endTransition") {
        calculateTabs();
        return true;
    }
    return false;
}

bool NEBWorkspace::controlMessage(const std::shared_ptr<NEBControlMessage>& message) {
    if (message->get_selector() != COMBINE_AS_TABS_SELECTOR) return NEBWindow::controlMessage(message);
    // A test message only sets the menu item's check mark; the command itself switches the mode
    // and marks the window preferences as changed.
    if (message->get_isTestMessage()) {
        auto item = std::dynamic_pointer_cast<NEBMenuItemInterface>(message->get_sender());
        if (!item) throwNullReference("menu item of the tabbed mode");
        item->set_checked(iTabbedWindows);
    } else {
        toggleTabWindows(true);
        iWindowPrefsDirty = true;
    }
    return true;
}

void NEBWorkspace::initGraphics() { NEBWindow::initGraphics(); }

void NEBWorkspace::deleteGraphics() { NEBWindow::deleteGraphics(); }

void NEBWorkspace::refreshGraphics(const std::string& kind) {
    NEBWindow::refreshGraphics(kind);
    // Only a resize affects the dock background, and it follows after the workspace's own
    // graphics.
    if (kind == REFRESH_RESIZE) updateDockBackground();
}

}  // namespace neb

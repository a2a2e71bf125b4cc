// Presses on window chrome: the workspace is asked first (captureMouse) and tracks the
// press itself on size, move and close regions, sizable dock lines, tabs, tab close
// boxes and the tab-menu button. Without a press it sets the cursor and hilites close
// boxes under the pointer. Other views drag and size windows through the operations at
// the end.

#include <algorithm>
#include <cmath>

#include "aeris/display/BlendMode.h"
#include "aeris/display/ColorMatrixFilter.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/cursor/NEBCursor.h"
#include "neb/theme/NEBWindowTheme.h"
#include "neb/transition/NEBAnimationManager.h"
#include "neb/transition/NEBTransition.h"
#include "neb/view/NEBDialog.h"
#include "neb/view/NEBMenuInterface.h"
#include "neb/core/NEBMenuItemInterface.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

namespace {

// startMouseTracking picks one iTrackMode for a press, and currentMouseTracking and
// endMouseTracking switch on that mode. iTrackedWindow, iTrackedTab and iTrackedDockLine carry the
// target between the calls, while the window's data record keeps its starting place or size as
// oldX, oldY, oldW and oldH. Drag steps work from these starting values and not from the previous
// step, so rounding does not add up. The dragging and sizing operations for other views use the
// same fields, but take global points and convert them first.
constexpr const char* TAB_SWITCH_TRANSITION = "tabswitchtransition";
constexpr const char* TAB_SWITCH_END = "tabSwitchTransitionEnd";
constexpr double kDockSizeRoom = 100;

double number(const Value& map, const char* key) { return map.get(key).asNumber(); }

// Null and undefined count as the same "no record"; a record never equals either of them.
bool sameRecord(const Value& a, const Value& b) {
    if (a.isNullOrUndefined() || b.isNullOrUndefined()) return a.isNullOrUndefined() && b.isNullOrUndefined();
    return a == b;
}

NEBWindowPtr tabWindow(const Value& tab) { return tab.get("window").asObject<NEBWindow>(); }

// Whether a press at `global` falls on a region of the window's frame that the workspace
// tracks itself (size, move, close), as far as the window allows each.
bool inChromeRegion(NEBWindowTheme& theme, const NEBWindowPtr& window, const aeris::Point& global) {
    const aeris::Point local = window->get_displayObject()->globalToLocal(global);
    // A docked window is not sized by its own frame, since its dock line does that. These three
    // tests must match the hit tests in startMouseTracking, or a press would be captured and then
    // track nothing.
    return (theme.pointInSizeRegion(window, local) && window->get_canSize() &&
            window->get_dockState() == NEBWindow::DOCK_NONE) ||
           (theme.pointInMoveRegion(window, local) && window->get_canMove()) ||
           (theme.pointInCloseRegion(window, local) && window->get_canClose());
}

// Over a dock line that sizes: the workspace takes the press for the line.
bool onSizingDockLine(NEBWorkspace& workspace, const aeris::Point& point) {
    const Value line = workspace.getDockLine(point, true, true);
    return line.isMap() && line.get("canSize").asBool();
}

}  // namespace

// The shared button state is updated before checkToolTip reads it, so a press hides the tip at
// once and not at the next poll. The null argument is fine because checkToolTip ignores its
// parameter.
bool NEBWorkspace::mouseEvent(const std::shared_ptr<NEBEventMessage>& message) {
    if (auto mouse = std::dynamic_pointer_cast<aeris::MouseEvent>(message->get_event())) {
        NEBEventMessage::set_cButtonDown(mouse->buttonDown);
    }
    checkToolTip(nullptr);
    return NEBWindow::mouseEvent(message);
}

// Returns true when the workspace will track the press itself. A false result can still have had
// effects: the window under the point may have been raised and activated, or a modal dialog ended.
bool NEBWorkspace::captureMouse(const aeris::Point& point) {
    auto theme = NEBWindowTheme::get_instance();
    const bool modal = get_isModal();
    // The dock line is tested before any window lookup, so a press on it neither raises nor
    // activates a window. In a modal state dock lines are ignored.
    if (!modal && onSizingDockLine(*this, point)) return true;
    const aeris::Point global = iDisplayObject->localToGlobal(point);
    const NEBWindowPtr window = findWindowForGlobalPoint(global, nullptr);
    // Menu windows count as inside the dialog, so a menu opened from a modal dialog still takes
    // presses. A point over no window counts as outside.
    const auto outsideDialog = [&] {
        return window != iActiveDialogWindow && (!window || window->get_type() != TYPE_MENU);
    };
    if (modal && outsideDialog()) {
        // A press outside ends a click-modal dialog with RESPONSE_OK, but the press itself is
        // still not captured.
        if (auto dialog = std::dynamic_pointer_cast<NEBDialog>(iActiveDialogWindow);
            dialog && dialog->get_clickModal()) {
            dialog->stopModal(NEBDialog::RESPONSE_OK);
        }
        return false;
    }
    if (!window) return false;
    if (!modal) {
        window->bringToFront();
        if (window->get_type() == TYPE_TOOL) {
            // A click activates a tool window only where a view could take the focus.
            auto view = findViewForGlobalPoint(global);
            if (view && !view->get_isLocked() && view->focusEnabled()) activateWindow(window);
        } else {
            activateWindow(window);
        }
    }
    if (!theme) return false;
    return inChromeRegion(*theme, window, global);
}

// Gives the answer of captureMouse without its effects: nothing is raised, activated or ended. A
// change to the conditions in one function has to be made in the other as well.
bool NEBWorkspace::wouldCaptureMouse(const aeris::Point& point) {
    auto theme = NEBWindowTheme::get_instance();
    const bool modal = get_isModal();
    if (!modal && onSizingDockLine(*this, point)) return true;
    const aeris::Point global = iDisplayObject->localToGlobal(point);
    const NEBWindowPtr window = findWindowForGlobalPoint(global, nullptr);
    if (!window || !theme) return false;
    if (modal && window != iActiveDialogWindow && window->get_type() != TYPE_MENU) return false;
    return inChromeRegion(*theme, window, global);
}

// Tests the targets in a fixed order, and the first hit wins: tab-menu button, tab, dock line,
// then the frame of the window under the point. With no hit the mode stays TRACK_NONE, and the
// later tracking calls have nothing to act on.
void NEBWorkspace::startMouseTracking(const aeris::Point& point, const std::shared_ptr<NEBEventMessage>&) {
    iTrackedWindow = nullptr;
    iTrackedDockLine = Value(nullptr);
    iTrackMode = TRACK_NONE;
    iTrackFirstMove = true;
    iTrackedTab = Value(nullptr);

    auto theme = NEBWindowTheme::get_instance();
    const bool modal = get_isModal();
    const aeris::Point global = iDisplayObject->localToGlobal(point);
    const NEBWindowPtr window = findWindowForGlobalPoint(global, nullptr);
    const double W = iWidth, H = iHeight;
    const double L = iLeftDockMargin, T = iTopDockMargin, R = iRightDockMargin, B = iBottomDockMargin;

    // A window at LAYER_TOOLDOCKED or above covers the tabs and dock lines and keeps the press for
    // itself; lower windows do not block them.
    if (!modal && (!window || window->get_layer() < LAYER_TOOLDOCKED)) {
        if (iTabbedWindows && theme) {
            // The theme gets the area left free by the docks: with W 1000, L 150 and R 200 it is
            // 650 wide and starts at x 150.
            if (iTabWindowMenuEnabled && theme->pointInTabMenuRegion(L, T, W - L - R, H - T - B, point)) {
                iTrackMode = TRACK_TABMENU;
                // The menu is built on first use and kept for later presses. It is stored only if
                // the created object really is a menu.
                if (!iTabWindowMenu) {
                    auto menu = NEBCoreUtils::createObjectTree(aeris::XML::parse("<menu />"));
                    if (dynamic_cast<NEBMenuInterface*>(menu.get())) iTabWindowMenu = menu;
                }
                if (auto* menu = dynamic_cast<NEBMenuInterface*>(iTabWindowMenu.get())) {
                    for (const auto& tabbed : iTabWindowList) {
                        const Value tab = tabbed->get_tabInfo();
                        // Only tabs whose record is marked as not visible are listed.
                        if (tab.get("visible").asBool()) continue;
                        auto item = NEBCoreUtils::createObjectTree(aeris::XML::parse("<menuItem />"));
                        if (!item) continue;
                        if (auto* entry = dynamic_cast<NEBMenuItemInterface*>(item.get())) {
                            entry->set_title(tabbed->get_title());
                            entry->set_checked(tabbed->get_active());
                        }
                        // The tab record travels with the item, so that endMouseTracking can get
                        // from the chosen item back to its window.
                        item->get_data().set("tabInfo", tab);
                        menu->addItem(item);
                    }
                    // endMouseTracking takes the menu window out again once a choice or a drag is
                    // finished.
                    if (auto menuWindow = std::dynamic_pointer_cast<NEBWindow>(iTabWindowMenu)) addWindow(menuWindow);
                    menu->showMenu(true, theme->getGlobalTabMenuPos(L, T, W - L - R, H - T - B, iTabWindowMenu));
                }
            } else if (const std::int32_t index = getTabIdxForPoint(point); index >= 0) {
                const NEBWindowPtr tabbed = iTabWindowList[static_cast<std::size_t>(index)];
                iTrackedTab = tabbed->get_tabInfo();
                iTrackedTabIdx = index;
                // The close box counts only on the active tab. On another tab a press at the same
                // spot selects the tab.
                if (tabbed->get_active() && tabbed->get_canClose() &&
                    theme->pointInTabCloseRegion(iTrackedTab, point)) {
                    iTrackMode = TRACK_TABCLOSE;
                    iTrackedTab.set("closeSelected", true);
                    theme->refreshWindowTab(iTrackedTab);
                } else {
                    iTrackMode = TRACK_TAB;
                    // The x from before the new layout is the base of the drag, so it has to be
                    // stored ahead of calculateTabs.
                    iTrackedTab.set("oldXPos", number(iTrackedTab.get("tabRect"), "x"));
                    // Has to be read before activateWindow, which can change the active document
                    // window.
                    const NEBViewPtr remembered = iActiveDocWindow ? iActiveDocWindow->get_contentView() : nullptr;
                    tabbed->bringToFront();
                    activateWindow(tabbed);
                    calculateTabs();
                    // Pressing the tab whose content is already shown starts no transition.
                    if (tabbed->get_contentView() != remembered) startTabSwitchTransition(tabbed, remembered);
                }
            }
        }
        if (iTrackMode == TRACK_NONE) {
            const Value line = getDockLine(point, true, true);
            if (line.isMap() && line.get("canSize").asBool()) {
                const WindowList* list = getDockListForState(line.get("type").asString());
                // The line's idx is an insert position, so the window that the line sizes is the
                // one before it: idx 2 sizes the window at 1. With idx 0 there is no such window
                // and the press is not tracked as a dock size.
                const std::int32_t before = line.get("idx").asInt() - 1;
                if (list && before >= 0 && static_cast<std::size_t>(before) < list->size()) {
                    iTrackMode = TRACK_DOCKSIZE;
                    iTrackedWindow = (*list)[static_cast<std::size_t>(before)];
                    Value data = iTrackedWindow->get_data();
                    // The size at the press is what each drag step adds its distance to.
                    data.set("oldW", iTrackedWindow->get_width());
                    data.set("oldH", iTrackedWindow->get_height());
                    iTrackedDockLine = line;
                    // The window's children get no mouse events during the sizing.
                    // endMouseTracking must switch them on again, or the content would stay deaf
                    // to the mouse.
                    iTrackedWindow->get_displayObject()->setMouseChildren(false);
                }
            }
        }
    }
    if (iTrackMode != TRACK_NONE) return;
    // The same modal rule as in captureMouse: only the active dialog and menu windows can be
    // tracked.
    if (modal && window != iActiveDialogWindow && (!window || window->get_type() != TYPE_MENU)) return;
    if (!window || !theme) return;
    const aeris::Point local = window->get_displayObject()->globalToLocal(global);
    const bool sizeHit =
        theme->pointInSizeRegion(window, local) && window->get_canSize() && window->get_dockState() == DOCK_NONE;
    const bool moveHit = theme->pointInMoveRegion(window, local) && window->get_canMove();
    const bool closeHit = theme->pointInCloseRegion(window, local) && window->get_canClose();
    if (!sizeHit && !moveHit && !closeHit) return;
    iTrackedWindow = window;
    window->bringToFront();
    Value data = window->get_data();
    // Where regions overlap, close wins over size, and size wins over move.
    if (closeHit) {
        iTrackMode = TRACK_CLOSE;
        window->set_closeSelected(true);
        window->refreshGraphics(REFRESH_ALL);
    } else if (sizeHit) {
        iTrackMode = TRACK_SIZE;
        // The starting size is read back by the TRACK_SIZE step.
        data.set("oldW", window->get_width());
        data.set("oldH", window->get_height());
        window->get_displayObject()->setMouseChildren(false);
    } else {
        iTrackMode = TRACK_MOVE;
        // The starting position is stored even for a docked window; undockForDrag may replace oldX
        // on the first move.
        data.set("oldX", window->get_x());
        data.set("oldY", window->get_y());
    }
}

// Runs after the new tab has been activated and laid out, so without a registered transition the
// switch simply happens at once.
void NEBWorkspace::startTabSwitchTransition(const NEBWindowPtr& tabbed, const NEBViewPtr& remembered) {
    auto manager = NEBAnimationManager::get_instance();
    auto registered = manager->getTransitionObject(TAB_SWITCH_TRANSITION);
    if (!registered) return;
    // The old content stays on screen under the new one until the fade ends; the end
    // message lays the tabs out again, which hides it.
    if (remembered) {
        remembered->set_visible(true);
        if (auto window = remembered->getWindow()) {
            window->set_hilited(true);
            window->refreshGraphics(REFRESH_ALL);
        }
        auto container = remembered->get_viewContainer();
        container->setCacheAsBitmap(true);
        container->setBlendMode(aeris::BlendMode::LAYER);
        container->setFilters({std::make_shared<aeris::ColorMatrixFilter>()});
    }
    // The settings below go on a copy, so the registered transition stays unchanged for the next
    // switch.
    auto transition = registered->copyTransition();
    transition->set_mode(NEBTransition::MODE_FADEIN);
    transition->set_group(NEBTransition::GROUP_ALL);
    transition->set_trigger(tabbed->get_contentView());
    // When the fade ends, this message is addressed to the workspace itself.
    transition->set_stateMsg(std::make_shared<NEBStateMessage>(TAB_SWITCH_END, sharedAs<NEBObject>(), "None"));
    manager->addTransition(transition);
}

// Calls without movement return before iTrackFirstMove is cleared, so endMouseTracking can tell a
// plain click from a drag.
void NEBWorkspace::currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point&,
                                        bool moved, const std::shared_ptr<NEBEventMessage>&) {
    if (!moved) return;
    auto theme = NEBWindowTheme::get_instance();
    const double dx = current.x - start.x;
    const double dy = current.y - start.y;
    const double W = iWidth, H = iHeight;
    const double L = iLeftDockMargin, T = iTopDockMargin, R = iRightDockMargin, B = iBottomDockMargin;
    const NEBWindowPtr window = iTrackedWindow;

    switch (iTrackMode) {
        case TRACK_TABMENU:
            if (auto* menu = dynamic_cast<NEBMenuInterface*>(iTabWindowMenu.get())) {
                menu->trackMenu(iDisplayObject->localToGlobal(current));
            }
            break;
        case TRACK_TAB: {
            if (!iTrackedTab.isMap()) break;
            Value rect = iTrackedTab.get("tabRect");
            const double width = number(rect, "width");
            // With oldXPos 200, a press at 250 and the pointer at 320, the tab goes to 270. The
            // left bound is applied first and the right one last, so the right bound wins when the
            // tab is wider than the room between them.
            double x = number(iTrackedTab, "oldXPos") + current.x - start.x;
            x = std::max(x, L + (theme ? theme->getTabLeftOffset() : 0));
            x = std::min(x, W - R - width - (theme ? theme->getTabRightOffset() : 0));
            rect.set("x", x);
            if (theme) theme->refreshWindowTab(iTrackedTab);
            const auto count = static_cast<std::int32_t>(iTabWindowList.size());
            for (std::int32_t i = 0; i < count; ++i) {
                if (i == iTrackedTabIdx) continue;
                const Value other = iTabWindowList[static_cast<std::size_t>(i)]->get_tabInfo().get("tabRect");
                // A tab on the left changes places once the dragged left edge reaches its left
                // edge, and one on the right once the dragged right edge reaches its right edge.
                // With a dragged width of 100 and a right neighbour at 200 that is 80 wide, the
                // change comes at x 180.
                const bool reached = i < iTrackedTabIdx ? number(other, "x") >= x
                                                        : x + width >= number(other, "x") + number(other, "width");
                if (!reached) continue;
                const NEBWindowPtr tracked = iTabWindowList[static_cast<std::size_t>(iTrackedTabIdx)];
                // Index i also holds for a move to the right, because the erase shifts the later
                // tabs down by one: moving A to 1 in A, B, C gives B, C and then B, A, C.
                iTabWindowList.erase(iTabWindowList.begin() + iTrackedTabIdx);
                iTabWindowList.insert(iTabWindowList.begin() + i, tracked);
                iTrackedTabIdx = i;
                // The neighbours take their new places now. The loop must stop here, because the
                // list, the tracked index and the tab positions have just changed.
                calculateTabs();
                break;
            }
            break;
        }
        case TRACK_TABCLOSE:
            if (iTrackedTab.isMap() && theme) {
                // The box follows the pointer in and out while the button is held, so moving off
                // it before the release cancels the close.
                const bool inside = theme->pointInTabCloseRegion(iTrackedTab, current);
                // The tab is redrawn only when the pointer crosses the edge of the box.
                if (inside != iTrackedTab.get("closeSelected").asBool()) {
                    iTrackedTab.set("closeSelected", inside);
                    theme->refreshWindowTab(iTrackedTab);
                }
            }
            break;
        case TRACK_DOCKSIZE: {
            if (!window) break;
            const Value data = window->get_data();
            const std::string type = iTrackedDockLine.get("type").asString();
            const double oldW = number(data, "oldW");
            const double oldH = number(data, "oldH");
            const double minW = window->get_minWidth(), maxW = window->get_maxWidth();
            const double minH = window->get_minHeight(), maxH = window->get_maxHeight();
            if (type == DOCK_LEFT) {
                // The cap keeps at least 100 units between this window and the opposite dock, and
                // it wins even over the minimum width. With W 1000 and R 200 the cap is 700; an
                // old width of 250 and a drag of 40.6 give 290.
                window->sizeTo(std::min(W - R - kDockSizeRoom, std::min(maxW, std::max(minW, std::floor(oldW + dx)))),
                               window->get_height());
            } else if (type == DOCK_RIGHT) {
                // On the right the distance is subtracted, because dragging left widens the
                // window: 250 with dx -40 gives 290.
                window->sizeTo(std::min(W - L - kDockSizeRoom, std::min(maxW, std::max(minW, std::floor(oldW - dx)))),
                               window->get_height());
            } else if (type == DOCK_TOP) {
                window->sizeTo(window->get_width(),
                               std::min(H - B - kDockSizeRoom, std::min(maxH, std::max(minH, std::floor(oldH + dy)))));
            } else if (type == DOCK_BOTTOM) {
                window->sizeTo(window->get_width(),
                               std::min(H - T - kDockSizeRoom, std::min(maxH, std::max(minH, std::floor(oldH - dy)))));
            }
            // The dock layout depends on the size just set, so it is worked out again at each
            // step.
            calculateDocking();
            break;
        }
        case TRACK_MOVE: {
            if (!window) break;
            // Undocking and the theme's drag start wait for the first real movement, so a click on
            // a docked window's move region leaves it docked.
            if (iTrackFirstMove) {
                undockForDrag(window, current);
                if (theme) theme->startWindowDrag(window);
            }
            // Only tool windows look for a dock line; other windows just move.
            if (window->get_type() == TYPE_TOOL) previewDockLine(window, current);
            // Read after undockForDrag, which may have written a new oldX.
            const Value data = window->get_data();
            // The pointer, not the window, is held inside the workspace and between the top and
            // bottom docks, so the grabbed spot stays reachable. The max keeps the range valid, as
            // std::clamp needs: with T 60, H 100 and B 80 the upper bound would be 20, below the
            // lower one, so both become 60.
            const double hx = std::clamp(current.x, 0.0, W);
            const double hy = std::clamp(current.y, T, std::max(T, H - B));
            // With oldX 100, a press at x 150 and the pointer at 1100 in a workspace 1000 wide, hx
            // is 1000 and the window goes to 950.
            window->moveTo(std::floor(number(data, "oldX") + hx - start.x),
                           std::floor(number(data, "oldY") + hy - start.y));
            break;
        }
        case TRACK_CLOSE:
            if (window && theme) {
                const aeris::Point local =
                    window->get_displayObject()->globalToLocal(iDisplayObject->localToGlobal(current));
                const bool inside = theme->pointInCloseRegion(window, local);
                // The window is redrawn only when the pointer enters or leaves the close region.
                if (inside != window->get_closeSelected()) {
                    window->set_closeSelected(inside);
                    window->refreshGraphics(REFRESH_ALL);
                }
            }
            break;
        case TRACK_SIZE: {
            if (!window) break;
            const Value data = window->get_data();
            // The outer floor matters when a limit with a fraction wins: a maximum of 300.5 gives
            // 300. The maximum is applied last, so it also wins over a larger minimum.
            const double width = std::floor(std::min(
                window->get_maxWidth(), std::max(window->get_minWidth(), std::floor(number(data, "oldW") + dx))));
            const double height = std::floor(std::min(
                window->get_maxHeight(), std::max(window->get_minHeight(), std::floor(number(data, "oldH") + dy))));
            window->sizeTo(width, height);
            break;
        }
        default: break;
    }
    // From here on the drag counts as begun, which endMouseTracking checks before it ends the
    // theme's window drag.
    iTrackFirstMove = false;
}

// Does nothing for a window that is not docked, so it can be called at each drag step. It may
// replace oldX in the window's data, so callers have to read that data afterwards.
void NEBWorkspace::undockForDrag(const NEBWindowPtr& window, const aeris::Point& current) {
    const std::string state = window->get_dockState();
    if (state == DOCK_NONE) return;
    if (state == DOCK_TOP || state == DOCK_BOTTOM) {
        // Out of a full-width band the window comes back at its floating width, centred
        // under the pointer.
        window->get_data().set("oldX", current.x - window->get_data().get("undockedWidth").asNumber() / 2);
    }
    // The docks are laid out again only after the window has left them, so that the remaining
    // windows can take up its space.
    undockWindow(window);
    window->bringToFront();
    window->refreshGraphics(REFRESH_ALL);
    calculateDocking();
}

// Keeps in iTrackedDockLine the line where a release would dock the window, or no record when
// there is none nearby. The window's own settings limit the search to horizontal or vertical
// docks.
void NEBWorkspace::previewDockLine(const NEBWindowPtr& window, const aeris::Point& current) {
    const Value line = getDockLine(current, window->get_canDockHoriz(), window->get_canDockVert());
    // The pointer is still at the same line, so the drawing on the top layer remains valid.
    if (sameRecord(line, iTrackedDockLine)) return;
    iTrackedDockLine = line;
    // Clearing comes before the test for a line, so the old preview also goes when the pointer has
    // left the docks.
    iTopLayer->graphics().clear();
    if (line.isMap()) {
        if (auto theme = NEBWindowTheme::get_instance()) {
            theme->drawDockLine(iTopLayer, number(line, "x1"), number(line, "y1"), number(line, "x2"),
                                number(line, "y2"));
        }
    }
}

// Callers must first check that iTrackedDockLine is a map, since its type and idx are used here
// without a test.
void NEBWorkspace::dockAtTrackedLine(const NEBWindowPtr& window) {
    iTopLayer->graphics().clear();
    dockWindow(window, iTrackedDockLine.get("type").asString(), iTrackedDockLine.get("idx").asInt());
    window->bringToFront();
    window->refreshGraphics(REFRESH_ALL);
    calculateDocking();
}

// Finishes the tracked action and lets go of the window. iTrackMode stays as it is until the next
// start, which lets a tab menu left open by a first click be finished by a later call.
void NEBWorkspace::endMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point&,
                                    const std::shared_ptr<NEBEventMessage>&) {
    auto theme = NEBWindowTheme::get_instance();
    const NEBWindowPtr window = iTrackedWindow;
    switch (iTrackMode) {
        case TRACK_TABMENU: {
            auto* menu = dynamic_cast<NEBMenuInterface*>(iTabWindowMenu.get());
            // Applies only to the first release. On the second one keepTracking is already on, so
            // the code goes on to the choice even if the pointer has not moved.
            if (!NEBView::get_keepTracking() && current == start) {
                // A click without a drag leaves the menu open for a second click.
                NEBView::set_keepTracking(true);
                break;
            }
            if (!menu) break;
            if (auto item = menu->getTrackedItem()) {
                if (auto chosen = tabWindow(item->get_data().get("tabInfo"))) {
                    // The chosen window moves to the start of the tab list, so calculateTabs lays
                    // it out first. The end test is needed because erasing at end() is undefined.
                    auto it = std::find(iTabWindowList.begin(), iTabWindowList.end(), chosen);
                    if (it != iTabWindowList.end()) iTabWindowList.erase(it);
                    iTabWindowList.insert(iTabWindowList.begin(), chosen);
                    chosen->bringToFront();
                    activateWindow(chosen);
                    calculateTabs();
                }
            }
            menu->showMenu(false, std::nullopt);
            // The menu object is kept for the next press, which fills it anew from the tabs of
            // that moment.
            menu->removeAllItems();
            if (auto menuWindow = std::dynamic_pointer_cast<NEBWindow>(iTabWindowMenu)) removeWindow(menuWindow);
            break;
        }
        // Takes the dragged tab from its free position back into the slot for its index.
        case TRACK_TAB: calculateTabs(); break;
        case TRACK_TABCLOSE: {
            if (!iTrackedTab.isMap()) break;
            const bool selected = iTrackedTab.get("closeSelected").asBool();
            // A release on the box clears the pressed look; a release elsewhere clears the hilite,
            // because the pointer is no longer on the box.
            iTrackedTab.set(selected ? "closeSelected" : "closeHilited", false);
            if (theme) theme->refreshWindowTab(iTrackedTab);
            // The close request comes last, after the work on the tab record is done.
            if (selected) {
                if (auto closing = tabWindow(iTrackedTab)) closing->windowShouldClose();
            }
            break;
        }
        case TRACK_DOCKSIZE:
            if (window) window->get_displayObject()->setMouseChildren(true);
            iWindowPrefsDirty = true;
            break;
        case TRACK_SIZE:
            if (window) {
                window->get_displayObject()->setMouseChildren(true);
                // Only tool windows mark the window preferences as changed.
                if (window->get_type() == TYPE_TOOL) iWindowPrefsDirty = true;
            }
            break;
        case TRACK_MOVE:
            if (!window) break;
            // startMouseTracking clears the line, so a record here means that the drag itself
            // ended at a dock line.
            if (iTrackedDockLine.isMap()) dockAtTrackedLine(window);
            // Pairs with startWindowDrag, which runs only on the first movement.
            if (!iTrackFirstMove && theme) theme->endWindowDrag(window);
            if (window->get_type() == TYPE_TOOL) iWindowPrefsDirty = true;
            break;
        case TRACK_CLOSE: {
            if (!window) break;
            // Kept in a local, because the flag is cleared before the close test below needs it.
            const bool selected = window->get_closeSelected();
            if (selected) {
                window->set_closeSelected(false);
            } else {
                window->set_closeHilited(false);
            }
            window->refreshGraphics(REFRESH_ALL);
            if (selected) window->windowShouldClose();
            break;
        }
        default: break;
    }
    iTrackedWindow = nullptr;
}

void NEBWorkspace::mouseEnter() {}

void NEBWorkspace::mouseExit() {}

// Works out the cursor first, then the hilite of window close boxes, then that of tab close boxes.
// iLastCloseWindow and iLastCloseTab remember what is lit, so a redraw happens only on a change.
void NEBWorkspace::mouseMove(const aeris::Point& point) {
    auto theme = NEBWindowTheme::get_instance();
    const aeris::Point global = iDisplayObject->localToGlobal(point);
    const NEBViewPtr view = findViewForGlobalPoint(global);
    NEBWindowPtr window = view ? view->getWindow() : nullptr;
    // Dropping the window under a modal dialog leaves it with no special cursor and no lit close
    // box.
    if (get_isModal() && window != iActiveDialogWindow) window = nullptr;

    std::string cursor = NEBCursor::CURSOR_NONE;
    if (window && iIsActive) {
        // The workspace's own cursor, such as that of a dock line, goes before the one of the view
        // below.
        cursor = getCursorForPoint(point);
        if (cursor == NEBCursor::CURSOR_NONE && view) {
            cursor = view->getCursorForPoint(view->get_displayObject()->globalToLocal(global));
        }
    }
    NEBCursor::setCursor(cursor, false);
    NEBCursor::updateCursor();

    // The workspace itself can be the window found here, and it must not get a close hilite.
    NEBWindowPtr candidate = window && !window->get_isWorkspace() ? window : nullptr;
    if (candidate && !(candidate->get_canClose() && theme &&
                       theme->pointInCloseRegion(candidate, candidate->get_displayObject()->globalToLocal(global)))) {
        candidate = nullptr;
    }
    // The old window loses its hilite before the new one gets it, so at most one close box is lit.
    // A null candidate only clears.
    if (candidate != iLastCloseWindow) {
        if (iLastCloseWindow) {
            iLastCloseWindow->set_closeHilited(false);
            iLastCloseWindow->refreshGraphics(REFRESH_ALL);
        }
        iLastCloseWindow = candidate;
        if (candidate) {
            candidate->set_closeHilited(true);
            candidate->refreshGraphics(REFRESH_ALL);
        }
    }

    if (!iTabbedWindows) {
        iLastCloseTab = Value(nullptr);
        return;
    }
    Value tab(nullptr);
    if (const std::int32_t index = getTabIdxForPoint(point); index >= 0) {
        const NEBWindowPtr tabbed = iTabWindowList[static_cast<std::size_t>(index)];
        // The same conditions as for a press in startMouseTracking, so a tab's box lights up only
        // where a press would take hold of it.
        if (tabbed->get_active() && tabbed->get_canClose() && theme &&
            theme->pointInTabCloseRegion(tabbed->get_tabInfo(), point)) {
            tab = tabbed->get_tabInfo();
        }
    }
    // Two missing records count as equal, so moving about away from the close boxes redraws
    // nothing.
    if (!sameRecord(tab, iLastCloseTab)) {
        if (iLastCloseTab.isMap()) {
            iLastCloseTab.set("closeHilited", false);
            if (theme) theme->refreshWindowTab(iLastCloseTab);
        }
        iLastCloseTab = tab;
        if (tab.isMap()) {
            tab.set("closeHilited", true);
            if (theme) theme->refreshWindowTab(tab);
        }
    }
}

std::string NEBWorkspace::getCursorForPoint(const aeris::Point& point) {
    auto theme = NEBWindowTheme::get_instance();
    const double W = iWidth, H = iHeight;
    const double L = iLeftDockMargin, T = iTopDockMargin, R = iRightDockMargin, B = iBottomDockMargin;
    // The tab-menu button is tested before the dock lines, as in startMouseTracking, so a line
    // running under the button does not change the cursor there.
    if (iTabWindowMenuEnabled && theme && theme->pointInTabMenuRegion(L, T, W - L - R, H - T - B, point)) {
        return NEBView::getCursorForPoint(point);
    }
    const Value line = getDockLine(point, true, true);
    if (line.isMap() && line.get("canSize").asBool()) {
        const NEBWindowPtr window = findWindowForGlobalPoint(iDisplayObject->localToGlobal(point), nullptr);
        // The same layer rule as for a press: a window that covers the line also hides its cursor.
        if (!window || window->get_layer() < LAYER_TOOLDOCKED) {
            const std::string type = line.get("type").asString();
            // Lines of the top and bottom docks are dragged up and down, those at the sides left
            // and right.
            return type == DOCK_TOP || type == DOCK_BOTTOM ? NEBCursor::CURSOR_SPLITSIZEV
                                                           : NEBCursor::CURSOR_SPLITSIZEH;
        }
    }
    return NEBView::getCursorForPoint(point);
}

// ---- dragging and sizing windows for other views ----

void NEBWorkspace::startWindowDragging(const NEBWindowPtr& window, const aeris::Point&,
                                       const std::shared_ptr<NEBEventMessage>&) {
    iTrackMode = TRACK_MOVE;
    // A line left from an earlier drag would otherwise make endWindowDragging dock the window
    // there.
    iTrackedDockLine = Value(nullptr);
    iTrackedWindow = window;
    if (!window) return;
    window->bringToFront();
    Value data = window->get_data();
    data.set("oldX", window->get_x());
    data.set("oldY", window->get_y());
    if (auto theme = NEBWindowTheme::get_instance()) theme->startWindowDrag(window);
}

// Returns whether a release now would dock the window. Without movement it repeats the last answer
// and leaves the window where it is.
bool NEBWorkspace::currentWindowDragging(const aeris::Point& start, const aeris::Point& current, const aeris::Point&,
                                         bool moved, const std::shared_ptr<NEBEventMessage>&) {
    const NEBWindowPtr window = iTrackedWindow;
    if (!moved || !window) return iTrackedDockLine.isMap();
    const aeris::Point from = iDisplayObject->globalToLocal(start);
    const aeris::Point to = iDisplayObject->globalToLocal(current);
    // Called at each step, but it acts only while the window is still docked.
    undockForDrag(window, to);
    if (window->get_type() == TYPE_TOOL) previewDockLine(window, to);
    const Value data = window->get_data();
    const double hx = std::clamp(to.x, 0.0, iWidth);
    const double hy = std::clamp(to.y, iTopDockMargin, std::max(iTopDockMargin, iHeight - iBottomDockMargin));
    // Positions keep their fractions here, while the TRACK_MOVE step rounds them down.
    window->moveTo(number(data, "oldX") + hx - from.x, number(data, "oldY") + hy - from.y);
    return iTrackedDockLine.isMap();
}

// Returns true if the window was docked. Otherwise it stays where the last step put it.
bool NEBWorkspace::endWindowDragging(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                     const std::shared_ptr<NEBEventMessage>&) {
    const NEBWindowPtr window = iTrackedWindow;
    const bool docked = iTrackedDockLine.isMap();
    if (window) {
        if (docked) dockAtTrackedLine(window);
        if (auto theme = NEBWindowTheme::get_instance()) theme->endWindowDrag(window);
        if (window->get_type() == TYPE_TOOL) iWindowPrefsDirty = true;
    }
    iTrackedWindow = nullptr;
    return docked;
}

// Has to be matched by endWindowSizing, which gives the window's children their mouse events back.
void NEBWorkspace::startWindowSizing(const NEBWindowPtr& window, const aeris::Point&,
                                     const std::shared_ptr<NEBEventMessage>&) {
    iTrackMode = TRACK_SIZE;
    iTrackedWindow = window;
    if (!window) return;
    Value data = window->get_data();
    data.set("oldW", window->get_width());
    data.set("oldH", window->get_height());
    window->get_displayObject()->setMouseChildren(false);
}

void NEBWorkspace::currentWindowSizing(const aeris::Point& start, const aeris::Point& current, const aeris::Point&,
                                       bool moved, const std::shared_ptr<NEBEventMessage>&) {
    const NEBWindowPtr window = iTrackedWindow;
    if (!moved || !window) return;
    const aeris::Point from = iDisplayObject->globalToLocal(start);
    const aeris::Point to = iDisplayObject->globalToLocal(current);
    const Value data = window->get_data();
    // With oldW 300 and a drag from x 400 to 455.7 the width becomes 355. The maximum is applied
    // last, so it wins if the limits contradict each other.
    window->sizeTo(std::min(window->get_maxWidth(),
                            std::max(window->get_minWidth(), std::floor(number(data, "oldW") + to.x - from.x))),
                   std::min(window->get_maxHeight(),
                            std::max(window->get_minHeight(), std::floor(number(data, "oldH") + to.y - from.y))));
}

void NEBWorkspace::endWindowSizing(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                   const std::shared_ptr<NEBEventMessage>&) {
    const NEBWindowPtr window = iTrackedWindow;
    if (window) {
        window->get_displayObject()->setMouseChildren(true);
        if (window->get_type() == TYPE_TOOL) iWindowPrefsDirty = true;
    }
    // Later drag or sizing calls without a new start find no window and change nothing.
    iTrackedWindow = nullptr;
}

}  // namespace neb

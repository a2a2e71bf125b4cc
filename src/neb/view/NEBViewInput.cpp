// Mouse and key routing in the view tree: a press goes down to the frontmost view that
// takes it, which then tracks the mouse class-wide until the release (with a repeat 600
// ms after the press and every 100 ms after); registered views get over calls; the wheel
// scrolls the view under the pointer; Tab moves the focus along the workspace's tab list.

#include <algorithm>

#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/KeyboardEvent.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/Sprite.h"
#include "neb/application/NEBApplication.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/cursor/NEBCursor.h"
#include "neb/view/NEBScrollBarInterface.h"
#include "neb/view/NEBView.h"
#include "neb/view/NEBViewInputSupport.h"
#include "neb/view/NEBWindow.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

namespace {

constexpr double kTrackFirstRepeat = 600;
constexpr double kTrackRepeat = 100;

// Why the pass runs. Out sends exits only, Up skips the modal filter, and Move alone reports
// movement within a view that was already entered.
enum class OverPass { Move, Out, Up };

// Enter, move and exit calls for the registered views. Hooks may register or remove
// views, so the walk goes over a copy.
void mouseOverPass(NEBView& receiver, const std::shared_ptr<NEBEventMessage>& message, OverPass pass) {
    const aeris::Point global = viewinput::stagePoint(message->get_event());
    const NEBViewPtr hit = receiver.findViewForGlobalPoint(global);
    const NEBView::ViewList views = NEBView::get_mouseOverArray();
    for (const auto& view : views) {
        // A skipped view keeps its stored over flag unchanged until a later pass reaches it.
        if (!view->get_visible() || !view->isInWorkspace()) continue;
        if (pass != OverPass::Up && !viewinput::passesModalFilter(*view)) continue;
        const NEBViewPtr superview = view->get_superview();
        // The hit is tested against the superview, so a sibling found at the point does not by
        // itself end the over state; the point must still lie inside the view. A view without a
        // superview is tested against itself.
        const NEBViewPtr box = superview ? superview : view;
        const aeris::Point local = view->get_displayObject()->globalToLocal(global);
        const bool over = hit && box->contains(hit) && view->pointInView(local);
        if (pass == OverPass::Out) {
            if (!over && view->get_mouseOverView()) {
                view->set_mouseOverView(false);
                view->mouseExit();
            }
            continue;
        }
        // Comparing with the stored flag sends one enter or exit per change. The flag is set
        // before the hook, so the hook already sees the new state.
        if (over != view->get_mouseOverView()) {
            view->set_mouseOverView(over);
            if (over) {
                view->mouseEnter();
            } else {
                view->mouseExit();
            }
        } else if (over && pass == OverPass::Move) {
            view->mouseMove(local);
        }
    }
}

}  // namespace

// Entry point for mouse messages: the selector picks the dispatcher, and the result tells whether
// a view took the event. While the application is busy nothing is dispatched and the result is
// false, even for a release that is kept.
bool NEBView::mouseEvent(const std::shared_ptr<NEBEventMessage>& message) {
    if (NEBApplication::get_isBusy()) {
        // A release while busy is kept so that the tracking can be ended afterwards.
        auto application = NEBApplication::get_instance();
        // Only the first release is kept, and only if a view is being tracked, as otherwise there
        // is nothing to end.
        if (application && !application->get_busyMouseMsg() && cMouseTrackView &&
            message->get_selector() == aeris::MouseEvent::MOUSE_UP) {
            application->set_busyMouseMsg(message);
        }
        NEBCursor::updateCursor();
        return false;
    }
    const std::string& selector = message->get_selector();
    if (selector == aeris::MouseEvent::MOUSE_DOWN) return dispatchMouseDownMessage(message);
    if (selector == aeris::MouseEvent::MOUSE_MOVE) return dispatchMouseMoveMessage(message);
    if (selector == aeris::MouseEvent::MOUSE_UP) {
        const bool taken = dispatchMouseUpMessage(message);
        // Counted after the dispatch, so hooks run by this release still read the old count.
        // Releases that no view took count too.
        viewinput::countRelease();
        return taken;
    }
    if (selector == aeris::MouseEvent::MOUSE_OUT) return dispatchMouseOutMessage(message);
    if (selector == aeris::MouseEvent::MOUSE_WHEEL) return dispatchMouseWheelMessage(message);
    return false;
}

// Makes this view the tracked one. Start and current point begin equal, so a timer repeat before
// the first move reports no distance. Both are in this view's own coordinates.
void NEBView::setupMouseView(const aeris::Point& globalPoint) {
    auto self = sharedAs<NEBView>();
    cMouseTrackView = self;
    cLastPress = inputRecord();
    cMouseTrackStart = iDisplayObject->globalToLocal(globalPoint);
    cMouseTrackCurrent = cMouseTrackStart;
    if (focusEnabled()) {
        if (auto window = getWindow()) window->setFocusView(self);
    }
}

// Returning true keeps a press or wheel event at this view: its subviews are not asked.
bool NEBView::captureMouse(const aeris::Point&) { return false; }

// The lookup asks this in place of captureMouse, so an override of one needs a matching override
// of the other, or the lookup names a different view than the press reaches.
bool NEBView::wouldCaptureMouse(const aeris::Point&) { return false; }

NEBView::InputRecord NEBView::cLastPress, NEBView::cLastRelease;

NEBView::InputRecord NEBView::inputRecord() {
    // The superview is noted as a bare pointer, null if there is none, so the record does not keep
    // it alive.
    return InputRecord{sharedAs<NEBView>(), this, iSuperview.lock().get(), get_id(), className()};
}

// Finds the view a press at this point would reach, using the tests of dispatchMouseDownMessage
// but starting no tracking and moving no focus. Null means that neither this view nor its subviews
// would take it.
NEBView::ViewPtr NEBView::findPressTargetForGlobalPoint(const aeris::Point& global) {
    if (!iMouseEnabled || iIsLocked || viewinput::windowRefusesInput(*this)) return nullptr;
    const aeris::Point local = iDisplayObject->globalToLocal(global);
    if (!get_visible() || !pointInView(local)) return nullptr;
    if (!wouldCaptureMouse(local)) {
        const ViewList subviews = iSubviews;
        for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
            if (auto found = (*it)->findPressTargetForGlobalPoint(global)) return found;
        }
    }
    return iAcceptsMouse ? sharedAs<NEBView>() : nullptr;
}

bool NEBView::dispatchMouseDownMessage(const std::shared_ptr<NEBEventMessage>& message) {
    if (!iMouseEnabled || iIsLocked) return false;
    // A release that finds this flag set leaves tracking and timer running. The next press only
    // clears the flag and is swallowed here; the release after it then ends the tracking.
    if (cMouseTrackStick) {
        cMouseTrackStick = false;
        return true;
    }
    if (viewinput::windowRefusesInput(*this)) return false;
    const aeris::Point global = viewinput::stagePoint(message->get_event());
    const aeris::Point local = iDisplayObject->globalToLocal(global);
    if (!get_visible() || !pointInView(local)) return false;
    if (!captureMouse(local)) {
        // Hooks may change the subviews during the walk, so it runs over a copy. Later subviews
        // lie in front, hence the reverse order.
        const ViewList subviews = iSubviews;
        for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
            if ((*it)->dispatchMouseDownMessage(message)) return true;
        }
    }
    // False lets the caller try the next subview further back.
    if (!iAcceptsMouse) return false;
    setupMouseView(global);
    // The local pointer keeps the view alive through the hook, even if the hook resets the static
    // one.
    if (auto view = cMouseTrackView) view->startMouseTracking(cMouseTrackStart, message);
    // A tracking that was never released (its release went elsewhere) must not leave its
    // timer running.
    if (cMouseTrackTimer) cMouseTrackTimer->stop();
    auto timer = std::make_shared<aeris::Timer>(kTrackFirstRepeat, 0);
    // The timer holds this listener; a shared pointer captured in it would form a cycle and the
    // timer would not be freed.
    std::weak_ptr<aeris::Timer> weakTimer = timer;
    timer->addEventListener(aeris::TimerEvent::TIMER, [weakTimer](const aeris::EventPtr& event) {
        auto view = cMouseTrackView;
        if (!view) return;
        auto repeat = std::make_shared<NEBEventMessage>(nullptr, event);
        // The same point goes in as current and previous, and the flag is false, so the view can
        // tell a repeat from a real move.
        view->currentMouseTracking(cMouseTrackStart, cMouseTrackCurrent, cMouseTrackCurrent, false, repeat);
        viewinput::updateAfterEvent(event);
        // The first tick shortens the delay, giving ticks at about 600, 700 and 800 ms after the
        // press.
        if (auto running = weakTimer.lock()) running->setDelay(kTrackRepeat);
    });
    cMouseTrackTimer = timer;
    timer->start();
    viewinput::updateAfterEvent(message->get_event());
    return true;
}

bool NEBView::dispatchMouseMoveMessage(const std::shared_ptr<NEBEventMessage>& message) {
    // During tracking each move goes to the tracked view, wherever the pointer is, and no over
    // calls are made.
    if (auto view = cMouseTrackView) {
        const aeris::Point point =
            view->get_displayObject()->globalToLocal(viewinput::stagePoint(message->get_event()));
        // The stored point is still the previous one during this call and is replaced only
        // afterwards. With a press at x = 10 and moves to 12 and then 15, the second call gets 10,
        // 15 and 12.
        view->currentMouseTracking(cMouseTrackStart, point, cMouseTrackCurrent, true, message);
        cMouseTrackCurrent = point;
        NEBCursor::updateCursor();
        viewinput::updateAfterEvent(message->get_event());
        return true;
    }
    mouseOverPass(*this, message, OverPass::Move);
    viewinput::updateAfterEvent(message->get_event());
    return false;
}

bool NEBView::dispatchMouseUpMessage(const std::shared_ptr<NEBEventMessage>& message) {
    auto view = cMouseTrackView;
    if (!view) return false;
    cLastRelease = view->inputRecord();
    const aeris::Point point = view->get_displayObject()->globalToLocal(viewinput::stagePoint(message->get_event()));
    view->endMouseTracking(cMouseTrackStart, point, cMouseTrackCurrent, message);
    viewinput::updateAfterEvent(message->get_event());
    // The tracked view and the timer stay in place, so moves and repeats go on with the button up.
    if (cMouseTrackStick) return true;
    if (cMouseTrackTimer) {
        cMouseTrackTimer->stop();
        cMouseTrackTimer = nullptr;
    }
    // Cleared before the over pass, so its hooks no longer find a tracked view. That pass brings
    // the over flags up to date, as none ran during the tracking.
    cMouseTrackView = nullptr;
    mouseOverPass(*this, message, OverPass::Up);
    if (auto workspace = viewinput::applicationWorkspace()) workspace->updateCursor();
    return true;
}

bool NEBView::dispatchMouseOutMessage(const std::shared_ptr<NEBEventMessage>& message) {
    // Leaving the stage does not interrupt a tracking; it ends with the release.
    if (cMouseTrackView) return true;
    mouseOverPass(*this, message, OverPass::Out);
    viewinput::updateAfterEvent(message->get_event());
    return false;
}

// Goes down the tree like a press, but moves no focus and starts no tracking. A view that accepts
// the mouse takes the event even if no bar scrolls.
bool NEBView::dispatchMouseWheelMessage(const std::shared_ptr<NEBEventMessage>& message) {
    if (!iMouseEnabled || iIsLocked) return false;
    const aeris::Point local = iDisplayObject->globalToLocal(viewinput::stagePoint(message->get_event()));
    if (!get_visible() || !pointInView(local)) return false;
    if (!captureMouse(local)) {
        const ViewList subviews = iSubviews;
        for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
            if ((*it)->dispatchMouseWheelMessage(message)) return true;
        }
    }
    if (!iAcceptsMouse) return false;
    auto mouse = std::dynamic_pointer_cast<aeris::MouseEvent>(message->get_event());
    const double delta = mouse ? mouse->delta : 0;
    // Shift turns the wheel sideways: a delta of 3 arrives as (3, 0) instead of (0, 3).
    if (mouse && mouse->shiftKey) {
        mouseWheel(local, delta, 0);
    } else {
        mouseWheel(local, 0, delta);
    }
    return true;
}

// Tracking hooks, empty here for subclasses to fill: one start, then current calls from moves and
// the timer, then the end.
void NEBView::startMouseTracking(const aeris::Point&, const std::shared_ptr<NEBEventMessage>&) {}

// The points are the press, the present position and the previous one; the flag is true for a
// mouse move and false for a timer repeat.
void NEBView::currentMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                                   const std::shared_ptr<NEBEventMessage>&) {}

void NEBView::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                               const std::shared_ptr<NEBEventMessage>&) {}

void NEBView::mouseEnter() {}

void NEBView::mouseMove(const aeris::Point&) {}

void NEBView::mouseExit() {}

void NEBView::mouseWheel(const aeris::Point& point, double horizontal, double vertical) {
    // One bar of either direction stops the climb: a view with only a horizontal bar drops
    // vertical movement instead of passing it up.
    if (!iHScrollBar && !iVScrollBar) {
        // Up to the nearest ancestor with bars, but never into a window.
        auto superview = iSuperview.lock();
        if (superview && !superview->get_isWindow()) superview->mouseWheel(point, horizontal, vertical);
    }
    if (horizontal != 0) {
        // The cast gives null for a missing bar as well as for one without the interface, and both
        // are skipped.
        if (auto* bar = dynamic_cast<NEBScrollBarInterface*>(iHScrollBar.get()))
            bar->mouseWheel(point, horizontal, vertical);
    }
    if (vertical != 0) {
        if (auto* bar = dynamic_cast<NEBScrollBarInterface*>(iVScrollBar.get()))
            bar->mouseWheel(point, horizontal, vertical);
    }
}

// Handles only a Tab press on a view that can have the focus; other keys return false.
bool NEBView::keyEvent(const std::shared_ptr<NEBEventMessage>& message) {
    if (!focusEnabled()) return false;
    auto event = message->get_event();
    if (!event || event->type() != aeris::KeyboardEvent::KEY_DOWN ||
        message->get_keyCode() != NEBEventMessage::KEY_TAB) {
        return false;
    }
    auto workspace = viewinput::applicationWorkspace();
    if (!workspace) workspace = getWorkspace();
    if (!workspace) return false;
    const ViewList list = workspace->createTabList(nullptr);
    // Nothing to move the focus to: the Tab is left to others.
    if (list.empty()) return false;
    const auto self = sharedAs<NEBView>();
    const auto found = std::find(list.begin(), list.end(), self);
    // With -1 for a view outside the list, Tab goes to the first entry, and Shift+Tab reaches -2,
    // which wraps to the last.
    const long position = found == list.end() ? -1 : static_cast<long>(found - list.begin());
    const long size = static_cast<long>(list.size());
    long index = position + (message->get_shiftKey() ? -1 : 1);
    // In a list of four, Shift+Tab from 0 gives -1 and wraps to 3; Tab from 3 gives 4 and wraps to
    // 0.
    if (index < 0) index = size - 1;
    if (index >= size) index = 0;
    const NEBViewPtr chosen = list[static_cast<std::size_t>(index)];
    if (auto window = chosen->getWindow()) {
        window->setFocusView(chosen);
        // The default action is stopped only if the focus was handed to a window; the key counts
        // as taken either way.
        event->preventDefault();
    }
    return true;
}

bool NEBView::focusEnabled() { return iCanHaveFocus; }

void NEBView::changeFocus(bool focus) {
    // A view that cannot have the focus ignores both gaining and losing it.
    if (focusEnabled()) iHasFocus = focus;
}

// The base version only passes the news down, so an override has to call it for the subviews to
// hear.
void NEBView::windowActivationChanged(bool active) {
    const ViewList subviews = iSubviews;
    for (const auto& subview : subviews) subview->windowActivationChanged(active);
}

std::string NEBView::getCursorForPoint(const aeris::Point& point) {
    auto superview = iSuperview.lock();
    // Only a direct child of a window passes the question up; a deeper view answers with no cursor
    // of its own.
    if (!superview || !superview->get_isWindow()) return NEBCursor::CURSOR_NONE;
    const aeris::Point global = iDisplayObject->localToGlobal(point);
    return superview->getCursorForPoint(superview->get_displayObject()->globalToLocal(global));
}

std::string NEBView::getToolTipForPoint(const aeris::Point&) { return iToolTipText; }

}  // namespace neb

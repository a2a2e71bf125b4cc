// Touch routing in the view tree and the touch records of the views that own touches. A
// begin goes down by hit test to the deepest view that accepts it, which then owns the
// touch (found again by its touch point id) until it ends or is cancelled; proximity
// moves become touch-over calls for the views that asked for them.

#include <algorithm>

#include "aeris/core/TimeFunctions.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/TouchEvent.h"
#include "neb/application/NEBApplication.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/view/NEBTouchRecord.h"
#include "neb/view/NEBView.h"
#include "neb/view/NEBViewInputSupport.h"

namespace neb {

namespace {

// Null when the message carries some other kind of event; the callers check for that.
std::shared_ptr<aeris::TouchEvent> touchEventOf(const std::shared_ptr<NEBEventMessage>& message) {
    return std::dynamic_pointer_cast<aeris::TouchEvent>(message->get_event());
}

// Removes the first equal entry only. A value that is no array is left alone, so the call also
// works before the list has been created.
void removeTouchFrom(Value& array, const Value& item) {
    if (!array.isArray()) return;
    const auto items = array.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == item) {
            array.removeAt(i);
            return;
        }
    }
}

bool arrayHolds(const Value& array, const Value& item) {
    const auto items = array.items();
    return std::find(items.begin(), items.end(), item) != items.end();
}

// Each begin accepted by dispatchTouchBeginMessage asks for the high frame rate once;
// dispatchTouchEndMessage or cancelTouches gives it back. The calls have to stay paired when a
// path is changed.
void setHighestFramerate() {
    if (auto framework = NEBFramework::get_instance()) framework->setHighestFramerate();
}

void removeHighestFramerate() {
    if (auto framework = NEBFramework::get_instance()) framework->removeHighestFramerate();
}

// Ends every live touch of the message's touch point. The records leave the list while
// the walk runs, so it goes over a copy.
void cancelTouches(const std::shared_ptr<NEBEventMessage>& message) {
    const Value all = NEBView::get_allTouchList();
    auto touch = touchEventOf(message);
    if (!touch || !all.isArray() || all.empty()) return;
    const std::vector<Value> records(all.items().begin(), all.items().end());
    for (const Value& record : records) {
        // The touch point id is the only link between an event and its record, so other fingers'
        // records are passed over.
        if (record.get("id").asNumber() != touch->touchPointID) continue;
        removeHighestFramerate();
        if (auto owner = record.get("target").asObject<NEBView>()) {
            owner->handleTouch(NEBView::TOUCH_CANCEL, record, message);
        }
    }
}

// Whether a live record that is not ignored exists: anywhere, or (of) among one view's.
// A resting palm (an ignored contact) then does not keep other views from touches.
bool holdsRealTouch(const Value& records) {
    for (const Value& record : records.items()) {
        if (!record.get("ignore").asBool()) return true;
    }
    return false;
}

}  // namespace

// Registers the view in the list shared by all views. Repeating a call with the same value changes
// nothing. The list holds shared pointers, so a registered view stays alive at least until it is
// taken out.
void NEBView::setWantsTouchOverEvents(bool wants) {
    auto self = sharedAs<NEBView>();
    auto it = std::find(cTouchOverArray.begin(), cTouchOverArray.end(), self);
    if (wants && it == cTouchOverArray.end()) cTouchOverArray.push_back(self);
    if (!wants && it != cTouchOverArray.end()) cTouchOverArray.erase(it);
}

bool NEBView::touchEvent(const std::shared_ptr<NEBEventMessage>& message) {
    // While the application is busy no touch is delivered, and a live touch with this event's id
    // is cancelled, so its owner gets an end to its tracking rather than waiting for a release
    // that would not reach it.
    if (NEBApplication::get_isBusy()) {
        cancelTouches(message);
        return false;
    }
    const std::string& selector = message->get_selector();
    if (selector == aeris::TouchEvent::TOUCH_BEGIN) return dispatchTouchBeginMessage(message);
    if (selector == aeris::TouchEvent::TOUCH_MOVE) return dispatchTouchUpdateMessage(message);
    if (selector == aeris::TouchEvent::TOUCH_END) return dispatchTouchEndMessage(message);
    if (selector == aeris::TouchEvent::PROXIMITY_MOVE) {
        dispatchTouchOverMoveMessage(message);
    } else if (selector == aeris::TouchEvent::PROXIMITY_END) {
        dispatchTouchOverEndMessage(message);
    }
    return false;
}

// Keeps the touch records. A begin ignores the touch argument and builds a new record; the other
// types update the record passed in, which is the same map that the view's list and the class-wide
// list hold. Points are stored in the view's local coordinates. Ignored touches are recorded like
// others, but the tracking hooks are not called for them.
void NEBView::handleTouch(std::int32_t type, Value touch, const std::shared_ptr<NEBEventMessage>& msg) {
    if (!iTouches.isArray()) iTouches = Value::array();
    auto event = touchEventOf(msg);
    const aeris::Point global = viewinput::stagePoint(msg->get_event());
    if (type == TOUCH_BEGIN) {
        const aeris::Point start = iDisplayObject->globalToLocal(global);
        Value record = Value::map();
        record.set("id", event ? event->touchPointID : 0);
        record.set("type", TOUCH_BEGIN);
        record.set("target", Value(sharedAs<NEBView>()));
        record.set("time", aeris::getTimer());
        record.set("startPoint", NEBTouchRecord::makePoint(start));
        record.set("currentPoint", NEBTouchRecord::makePoint(start));
        record.set("previousPoint", NEBTouchRecord::makePoint(start));
        record.set("msg", Value(msg));
        const auto live = iTouches.items();
        // Numbers the view's touches by the last live one: if 0 and 1 are down and 0 lifts, the
        // next gets 2. Once none is left, counting starts at 0 again.
        record.set("count", live.empty() ? 0 : live.back().get("count").asInt() + 1);
        // A contact larger than 50 in either direction is ignored: 60 by 20 is, 50 by 50 is not.
        record.set("ignore", event && (event->sizeX > 50 || event->sizeY > 50));
        record.set("intent", event ? event->touchIntent : std::string(aeris::TouchEvent::INTENT_UNKNOWN));
        record.set("buttonDown", event && event->isToolButtonDown(0));
        iTouches.push(record);
        // Both class-wide lists are created together at the first begin, so checking one is enough
        // for both.
        if (!cTouchTrackList.isArray()) {
            cTouchTrackList = Value::array();
            cAllTouchList = Value::array();
        }
        const Value self(sharedAs<NEBView>());
        // A view is listed once however many touches it holds; findViewForTouch then searches the
        // view's own records.
        if (!arrayHolds(cTouchTrackList, self)) cTouchTrackList.push(self);
        cAllTouchList.push(record);
        // The hook runs after the record is in all lists, so an override can already find it
        // there.
        if (!record.get("ignore").asBool()) startTouchTracking(record, msg);
        return;
    }
    if (type != TOUCH_MOVE && type != TOUCH_END && type != TOUCH_CANCEL) return;
    if (!touch.isMap()) return;
    touch.set("type", type);
    touch.set("time", aeris::getTimer());
    // The old current point has to be saved before the next line overwrites it. If it was (10, 10)
    // and the event is at (14, 10), previous becomes (10, 10) and current (14, 10).
    touch.set("previousPoint", NEBTouchRecord::makePoint(NEBTouchRecord::point(touch, "currentPoint")));
    touch.set("currentPoint", NEBTouchRecord::makePoint(iDisplayObject->globalToLocal(global)));
    touch.set("msg", Value(msg));
    if (event) {
        touch.set("buttonDown", event->isToolButtonDown(0));
    } else {
        touch.set("intent", aeris::TouchEvent::INTENT_UNKNOWN);
        touch.set("buttonDown", false);
    }
    const bool ignored = touch.get("ignore").asBool();
    if (type == TOUCH_MOVE) {
        if (!ignored) currentTouchTracking(touch, msg);
        return;
    }
    // End and cancel share this path, and an override tells them apart by the record's "type". The
    // hook runs before the removal, so the touch still counts among the view's touches during the
    // call.
    if (!ignored) endTouchTracking(touch, msg);
    removeTouchFrom(iTouches, touch);
    // The view stays in the tracking list while another of its touches is live.
    if (iTouches.empty()) removeTouchFrom(cTouchTrackList, Value(sharedAs<NEBView>()));
    removeTouchFrom(cAllTouchList, touch);
}

// An override that returns true keeps the touch from the subviews, so that the view itself is next
// in line for it.
bool NEBView::captureTouch(const aeris::Point&) { return false; }

// Recursive search for the owner. True means that a view took the touch and stops the walk at
// every level above; false lets the next sibling, and after them the superview, try.
bool NEBView::dispatchTouchBeginMessage(const std::shared_ptr<NEBEventMessage>& msg) {
    if (!iMouseEnabled || iIsLocked) return false;
    if (viewinput::windowRefusesInput(*this)) return false;
    // A record still live under this id is ended before the new touch is placed, even if the new
    // one then hits nothing. Otherwise two records would share an id and findViewForTouch would
    // return just the first.
    cancelTouches(msg);
    const aeris::Point local = iDisplayObject->globalToLocal(viewinput::stagePoint(msg->get_event()));
    if (!get_visible() || !pointInView(local)) return false;
    if (!captureTouch(local)) {
        const ViewList subviews = iSubviews;
        // Later subviews are asked first. The walk uses a copy, because a handler may change the
        // subview list.
        for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
            if ((*it)->dispatchTouchBeginMessage(msg)) return true;
        }
    }
    if (!iAcceptsMouse) return false;
    // While a view holds a real touch, only that view takes further ones.
    if (cAllTouchList.isArray() && holdsRealTouch(cAllTouchList) && !(iTouches.isArray() && holdsRealTouch(iTouches))) {
        return false;
    }
    setHighestFramerate();
    handleTouch(TOUCH_BEGIN, Value(nullptr), msg);
    viewinput::updateAfterEvent(msg->get_event());
    return true;
}

// The owner is found by touch id, not by position, so it goes on receiving moves after the finger
// has left its area. The result is true even when no view owns the touch.
bool NEBView::dispatchTouchUpdateMessage(const std::shared_ptr<NEBEventMessage>& msg) {
    const Value found = findViewForTouch(msg);
    if (auto owner = found.get("view").asObject<NEBView>()) owner->handleTouch(TOUCH_MOVE, found.get("touch"), msg);
    viewinput::updateAfterEvent(msg->get_event());
    return true;
}

bool NEBView::dispatchTouchEndMessage(const std::shared_ptr<NEBEventMessage>& msg) {
    const Value found = findViewForTouch(msg);
    if (auto owner = found.get("view").asObject<NEBView>()) {
        owner->handleTouch(TOUCH_END, found.get("touch"), msg);
        // Lowered only when an owner was found, since a begin that no view accepted never raised
        // it.
        removeHighestFramerate();
    }
    viewinput::updateAfterEvent(msg->get_event());
    return false;
}

void NEBView::startTouchTracking(Value, const std::shared_ptr<NEBEventMessage>&) {}

void NEBView::currentTouchTracking(Value, const std::shared_ptr<NEBEventMessage>&) {}

void NEBView::endTouchTracking(Value, const std::shared_ptr<NEBEventMessage>&) {}

bool NEBView::dispatchTouchOverBeginMessage(const std::shared_ptr<NEBEventMessage>&) { return false; }

bool NEBView::dispatchTouchOverMoveMessage(const std::shared_ptr<NEBEventMessage>& msg) {
    // While a view is tracking the mouse, touch-over states stay as they are.
    if (cMouseTrackView) return false;
    const aeris::Point global = viewinput::stagePoint(msg->get_event());
    const NEBViewPtr hit = findViewForGlobalPoint(global);
    // Goes over a copy, as a view may register or withdraw in its callback.
    const ViewList views = cTouchOverArray;
    for (const auto& view : views) {
        if (!view->get_visible() || !view->isInWorkspace() || !viewinput::passesModalFilter(*view)) continue;
        const aeris::Point local = view->get_displayObject()->globalToLocal(global);
        const NEBViewPtr superview = view->get_superview();
        const NEBViewPtr box = superview ? superview : view;
        // The hit may be anywhere within the superview, so a sibling lying over the view does not
        // end the touch-over. The point must also be within the view's bounds, where the far edges
        // are outside: at width 100, x 0 counts and x 100 does not.
        const bool inside = hit && box->contains(hit) && local.x >= 0 && local.x < view->get_width() && local.y >= 0 &&
                            local.y < view->get_height();
        if (inside != view->iTouchOver) {
            // The state is stored before the callback runs. The event that enters a view gives
            // touchEnter only; touchMove starts with the next one inside.
            view->iTouchOver = inside;
            if (inside) {
                view->touchEnter();
            } else {
                view->touchExit();
            }
        } else if (inside) {
            view->touchMove(local, msg);
        }
    }
    viewinput::updateAfterEvent(msg->get_event());
    return false;
}

bool NEBView::dispatchTouchOverEndMessage(const std::shared_ptr<NEBEventMessage>& msg) {
    if (cMouseTrackView) return false;
    const ViewList views = cTouchOverArray;
    // Every view still marked gets its exit, without the visibility and dialog checks of the move,
    // so one hidden in the meantime is released too.
    for (const auto& view : views) {
        if (!view->iTouchOver) continue;
        view->iTouchOver = false;
        view->touchExit();
    }
    viewinput::updateAfterEvent(msg->get_event());
    return false;
}

void NEBView::touchEnter() {}

void NEBView::touchMove(const aeris::Point&, const std::shared_ptr<NEBEventMessage>&) {}

void NEBView::touchExit() {}

// Returns a map with the owning view and its record, or with both null when the event is no touch
// event or its id is unknown. Callers test "view" before they use "touch".
Value NEBView::findViewForTouch(const std::shared_ptr<NEBEventMessage>& msg) {
    Value found = Value::map({{"view", Value(nullptr)}, {"touch", Value(nullptr)}});
    auto event = touchEventOf(msg);
    if (!event || !cTouchTrackList.isArray()) return found;
    for (const Value& entry : cTouchTrackList.items()) {
        auto view = entry.asObject<NEBView>();
        if (!view || !view->iTouches.isArray()) continue;
        for (const Value& record : view->iTouches.items()) {
            if (record.get("id").asNumber() == event->touchPointID) {
                found.set("view", entry);
                found.set("touch", record);
                return found;
            }
        }
    }
    return found;
}

}  // namespace neb

// Mouse, key and touch routing in the view tree. Besides the focus and cursor hooks,
// these are the simplest forms the rest of the view core relies on: no view takes a
// press, a key or a touch.

#include <algorithm>

#include "aeris/display/Sprite.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/cursor/NEBCursor.h"
#include "neb/view/NEBView.h"

namespace neb {

void NEBView::setWantsTouchOverEvents(bool wants) {
    auto self = sharedAs<NEBView>();
    auto it = std::find(cTouchOverArray.begin(), cTouchOverArray.end(), self);
    if (wants && it == cTouchOverArray.end()) cTouchOverArray.push_back(self);
    if (!wants && it != cTouchOverArray.end()) cTouchOverArray.erase(it);
}

// ---- touches ----

void NEBView::handleTouch(std::int32_t, Value, const std::shared_ptr<NEBEventMessage>&) {}

bool NEBView::captureTouch(const aeris::Point&) { return false; }

bool NEBView::dispatchTouchBeginMessage(const std::shared_ptr<NEBEventMessage>&) { return false; }

bool NEBView::dispatchTouchUpdateMessage(const std::shared_ptr<NEBEventMessage>&) { return true; }

bool NEBView::dispatchTouchEndMessage(const std::shared_ptr<NEBEventMessage>&) { return false; }

void NEBView::startTouchTracking(Value, const std::shared_ptr<NEBEventMessage>&) {}

void NEBView::currentTouchTracking(Value, const std::shared_ptr<NEBEventMessage>&) {}

void NEBView::endTouchTracking(Value, const std::shared_ptr<NEBEventMessage>&) {}

bool NEBView::dispatchTouchOverBeginMessage(const std::shared_ptr<NEBEventMessage>&) { return false; }

bool NEBView::dispatchTouchOverMoveMessage(const std::shared_ptr<NEBEventMessage>&) { return false; }

bool NEBView::dispatchTouchOverEndMessage(const std::shared_ptr<NEBEventMessage>&) { return false; }

void NEBView::touchEnter() {}

void NEBView::touchMove(const aeris::Point&, const std::shared_ptr<NEBEventMessage>&) {}

void NEBView::touchExit() {}

Value NEBView::findViewForTouch(const std::shared_ptr<NEBEventMessage>&) {
    Value found = Value::map();
    found.set("view", Value(nullptr));
    found.set("touch", Value(nullptr));
    return found;
}

bool NEBView::touchEvent(const std::shared_ptr<NEBEventMessage>&) { return false; }

// ---- mouse and keys ----

void NEBView::setupMouseView(const aeris::Point&) {}

bool NEBView::captureMouse(const aeris::Point&) { return false; }

bool NEBView::dispatchMouseDownMessage(const std::shared_ptr<NEBEventMessage>&) { return false; }

bool NEBView::dispatchMouseMoveMessage(const std::shared_ptr<NEBEventMessage>&) { return false; }

bool NEBView::dispatchMouseUpMessage(const std::shared_ptr<NEBEventMessage>&) { return false; }

bool NEBView::dispatchMouseOutMessage(const std::shared_ptr<NEBEventMessage>&) { return false; }

bool NEBView::dispatchMouseWheelMessage(const std::shared_ptr<NEBEventMessage>&) { return false; }

void NEBView::startMouseTracking(const aeris::Point&, const std::shared_ptr<NEBEventMessage>&) {}

void NEBView::currentMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                                   const std::shared_ptr<NEBEventMessage>&) {}

void NEBView::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                               const std::shared_ptr<NEBEventMessage>&) {}

void NEBView::mouseEnter() {}

void NEBView::mouseMove(const aeris::Point&) {}

void NEBView::mouseExit() {}

void NEBView::mouseWheel(const aeris::Point&, double, double) {}

bool NEBView::mouseEvent(const std::shared_ptr<NEBEventMessage>&) { return false; }

bool NEBView::keyEvent(const std::shared_ptr<NEBEventMessage>&) { return false; }

bool NEBView::focusEnabled() { return iCanHaveFocus; }

void NEBView::changeFocus(bool focus) {
    if (focusEnabled()) iHasFocus = focus;
}

void NEBView::windowActivationChanged(bool active) {
    const ViewList subviews = iSubviews;
    for (const auto& subview : subviews) subview->windowActivationChanged(active);
}

std::string NEBView::getCursorForPoint(const aeris::Point& point) {
    auto superview = iSuperview.lock();
    if (!superview || !superview->get_isWindow()) return NEBCursor::CURSOR_NONE;
    const aeris::Point global = iDisplayObject->localToGlobal(point);
    return superview->getCursorForPoint(superview->get_displayObject()->globalToLocal(global));
}

std::string NEBView::getToolTipForPoint(const aeris::Point&) { return iToolTipText; }

}  // namespace neb

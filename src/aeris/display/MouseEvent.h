#pragma once

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "aeris/core/Event.h"

namespace aeris {

class InteractiveObject;

// Pointer events. stageX/stageY are where the pointer was on the stage; localX/localY the
// same point in the target's coordinates.
class MouseEvent : public Event {
public:
    static constexpr const char* CLICK = "click";
    static constexpr const char* CONTEXT_MENU = "contextMenu";
    static constexpr const char* DOUBLE_CLICK = "doubleClick";
    static constexpr const char* MIDDLE_CLICK = "middleClick";
    static constexpr const char* MIDDLE_MOUSE_DOWN = "middleMouseDown";
    static constexpr const char* MIDDLE_MOUSE_UP = "middleMouseUp";
    static constexpr const char* MOUSE_DOWN = "mouseDown";
    static constexpr const char* MOUSE_MOVE = "mouseMove";
    static constexpr const char* MOUSE_OUT = "mouseOut";
    static constexpr const char* MOUSE_OVER = "mouseOver";
    static constexpr const char* MOUSE_UP = "mouseUp";
    static constexpr const char* MOUSE_WHEEL = "mouseWheel";
    static constexpr const char* RELEASE_OUTSIDE = "releaseOutside";
    static constexpr const char* RIGHT_CLICK = "rightClick";
    static constexpr const char* RIGHT_MOUSE_DOWN = "rightMouseDown";
    static constexpr const char* RIGHT_MOUSE_UP = "rightMouseUp";
    static constexpr const char* ROLL_OUT = "rollOut";
    static constexpr const char* ROLL_OVER = "rollOver";

    explicit MouseEvent(std::string type, bool bubbles = true, bool cancelable = false,
                        double localX = std::numeric_limits<double>::quiet_NaN(),
                        double localY = std::numeric_limits<double>::quiet_NaN(),
                        std::shared_ptr<InteractiveObject> relatedObject = nullptr, bool ctrlKey = false,
                        bool altKey = false, bool shiftKey = false, bool buttonDown = false, int delta = 0);
    MouseEvent(const MouseEvent&) = default;

    double localX = 0;
    double localY = 0;
    double stageX = 0;
    double stageY = 0;
    bool ctrlKey = false;
    bool altKey = false;
    bool shiftKey = false;
    bool commandKey = false;
    bool buttonDown = false;
    int delta = 0;      // wheel lines, positive away from the user
    double deltaX = 0;  // horizontal wheel
    int clickCount = 0;
    // Made by the stage from a touch (the primary touch point also moves the pointer).
    bool fromTouch = false;

    std::shared_ptr<InteractiveObject> relatedObject() const { return related_.lock(); }
    void setRelatedObject(const std::shared_ptr<InteractiveObject>& o) { related_ = o; }

    // Redraw the screen as soon as the handler returns.
    void updateAfterEvent();

    std::shared_ptr<Event> clone() const override;
    std::string className() const override { return "MouseEvent"; }
    std::string toString() const override;

private:
    std::weak_ptr<InteractiveObject> related_;
};

}  // namespace aeris

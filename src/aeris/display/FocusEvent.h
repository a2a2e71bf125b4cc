#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "aeris/core/Event.h"

namespace aeris {

class InteractiveObject;

// Keyboard focus moving: FOCUS_OUT to the object losing it and FOCUS_IN to the one
// gaining it, each naming the other as relatedObject; MOUSE_FOCUS_CHANGE and
// KEY_FOCUS_CHANGE before a change, cancelable.
class FocusEvent : public Event {
public:
    static constexpr const char* FOCUS_IN = "focusIn";
    static constexpr const char* FOCUS_OUT = "focusOut";
    static constexpr const char* KEY_FOCUS_CHANGE = "keyFocusChange";
    static constexpr const char* MOUSE_FOCUS_CHANGE = "mouseFocusChange";

    explicit FocusEvent(std::string type, bool bubbles = true, bool cancelable = false,
                        std::shared_ptr<InteractiveObject> relatedObject = nullptr, bool shiftKey = false,
                        uint32_t keyCode = 0, std::string direction = "none");
    FocusEvent(const FocusEvent&) = default;

    bool shiftKey = false;
    uint32_t keyCode = 0;
    std::string direction = "none";

    std::shared_ptr<InteractiveObject> relatedObject() const { return related_.lock(); }
    void setRelatedObject(const std::shared_ptr<InteractiveObject>& o) { related_ = o; }

    std::shared_ptr<Event> clone() const override;
    std::string className() const override { return "FocusEvent"; }

private:
    std::weak_ptr<InteractiveObject> related_;
};

}  // namespace aeris

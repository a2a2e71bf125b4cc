#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Event.h"

namespace aeris {

class ByteArray;
class InteractiveObject;

// One finger or pen contact. Points are stage and target coordinates as for MouseEvent;
// sizeX/sizeY the contact size (0 for a stylus), pressure 0..1.
class TouchEvent : public Event {
public:
    static constexpr const char* TOUCH_BEGIN = "touchBegin";
    static constexpr const char* TOUCH_END = "touchEnd";
    static constexpr const char* TOUCH_MOVE = "touchMove";
    static constexpr const char* TOUCH_OUT = "touchOut";
    static constexpr const char* TOUCH_OVER = "touchOver";
    static constexpr const char* TOUCH_ROLL_OUT = "touchRollOut";
    static constexpr const char* TOUCH_ROLL_OVER = "touchRollOver";
    static constexpr const char* TOUCH_TAP = "touchTap";
    static constexpr const char* PROXIMITY_BEGIN = "proximityBegin";
    static constexpr const char* PROXIMITY_END = "proximityEnd";
    static constexpr const char* PROXIMITY_MOVE = "proximityMove";
    static constexpr const char* PROXIMITY_OUT = "proximityOut";
    static constexpr const char* PROXIMITY_OVER = "proximityOver";
    static constexpr const char* PROXIMITY_ROLL_OUT = "proximityRollOut";
    static constexpr const char* PROXIMITY_ROLL_OVER = "proximityRollOver";

    // What is touching.
    static constexpr const char* INTENT_UNKNOWN = "unknown";
    static constexpr const char* INTENT_PEN = "pen";
    static constexpr const char* INTENT_ERASER = "eraser";

    // A point the platform sampled between two events, in stage coordinates.
    struct Sample {
        float x, y, pressure;
    };

    explicit TouchEvent(std::string type, bool bubbles = true, bool cancelable = false, int touchPointID = 0,
                        bool isPrimaryTouchPoint = false, double localX = 0, double localY = 0, double sizeX = 0,
                        double sizeY = 0, double pressure = 0);
    TouchEvent(const TouchEvent&) = default;

    int touchPointID = 0;
    bool isPrimaryTouchPoint = false;
    double localX = 0;
    double localY = 0;
    double stageX = 0;
    double stageY = 0;
    double sizeX = 0;
    double sizeY = 0;
    double pressure = 0;
    bool ctrlKey = false;
    bool altKey = false;
    bool shiftKey = false;
    double timestamp = 0;  // ms on the runtime's clock
    std::string touchIntent = INTENT_UNKNOWN;
    uint32_t toolButtons = 0;  // bit n: tool button n held
    std::vector<Sample> samples;

    std::shared_ptr<InteractiveObject> relatedObject() const { return related_.lock(); }
    void setRelatedObject(const std::shared_ptr<InteractiveObject>& o) { related_ = o; }

    bool isToolButtonDown(int index) const { return index >= 0 && index < 32 && (toolButtons >> index) & 1u; }
    // Appends (or, append false, writes from the start) the samples as x, y, pressure
    // 32-bit floats; returns how many samples were written.
    size_t getSamples(std::vector<float>& buffer, bool append = false) const;
    // The same into a byte array, as floats in the array's byte order: appended at its end,
    // or (append false) replacing its content.
    size_t getSamples(ByteArray& buffer, bool append = false) const;
    void updateAfterEvent();

    std::shared_ptr<Event> clone() const override;
    std::string className() const override { return "TouchEvent"; }

private:
    std::weak_ptr<InteractiveObject> related_;
};

}  // namespace aeris

#pragma once

#include <memory>
#include <string>

#include "aeris/core/Event.h"

namespace aeris {

// The stage's orientations, and the aspect ratios setAspectRatio takes.
struct StageOrientation {
    static constexpr const char* DEFAULT = "default";
    static constexpr const char* ROTATED_LEFT = "rotatedLeft";
    static constexpr const char* ROTATED_RIGHT = "rotatedRight";
    static constexpr const char* UPSIDE_DOWN = "upsideDown";
    static constexpr const char* UNKNOWN = "unknown";
};

struct StageAspectRatio {
    static constexpr const char* PORTRAIT = "portrait";
    static constexpr const char* LANDSCAPE = "landscape";
    static constexpr const char* ANY = "any";
};

// ORIENTATION_CHANGE after the stage turned; ORIENTATION_CHANGING (cancelable) before a
// turn the device asks for. Both name the orientations before and after.
class StageOrientationEvent : public Event {
public:
    static constexpr const char* ORIENTATION_CHANGE = "orientationChange";
    static constexpr const char* ORIENTATION_CHANGING = "orientationChanging";

    StageOrientationEvent(std::string type, bool bubbles, bool cancelable, std::string before, std::string after)
        : Event(std::move(type), bubbles, cancelable),
          beforeOrientation(std::move(before)),
          afterOrientation(std::move(after)) {}

    std::string beforeOrientation;
    std::string afterOrientation;

    std::shared_ptr<Event> clone() const override { return std::make_shared<StageOrientationEvent>(*this); }
    std::string className() const override { return "StageOrientationEvent"; }
};

}  // namespace aeris

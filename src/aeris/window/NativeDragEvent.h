#pragma once

#include <memory>
#include <string>

#include "aeris/core/Event.h"

namespace aeris {

class Clipboard;

// The drag actions a drag's source allows.
struct NativeDragOptions {
    bool allowCopy = true;
    bool allowMove = true;
    bool allowLink = true;
};

// Names of the actions a drop target can report (NativeDragManager::dropAction).
struct NativeDragActions {
    static constexpr const char* NONE = "none";
    static constexpr const char* COPY = "copy";
    static constexpr const char* MOVE = "move";
    static constexpr const char* LINK = "link";
};

// A drag run by the operating system over the window: its data (clipboard), the
// actions its source allows and the pointer's stage position. Sent to the stage; a drop
// is cancelable (preventDefault when nothing took it).
class NativeDragEvent : public Event {
public:
    static constexpr const char* NATIVE_DRAG_ENTER = "nativeDragEnter";
    static constexpr const char* NATIVE_DRAG_OVER = "nativeDragOver";
    static constexpr const char* NATIVE_DRAG_EXIT = "nativeDragExit";
    static constexpr const char* NATIVE_DRAG_DROP = "nativeDragDrop";

    NativeDragEvent(std::string type, std::shared_ptr<Clipboard> clipboard,
                    std::shared_ptr<NativeDragOptions> allowedActions, double stageX, double stageY);
    NativeDragEvent(const NativeDragEvent&) = default;

    std::shared_ptr<Clipboard> clipboard;
    // Null for a drag that reports none.
    std::shared_ptr<NativeDragOptions> allowedActions;
    double stageX = 0;
    double stageY = 0;
    // The action the drop target chose, as the manager held it when the event was sent.
    std::string dropAction = NativeDragActions::NONE;

    std::shared_ptr<Event> clone() const override;
    std::string className() const override { return "NativeDragEvent"; }
};

}  // namespace aeris

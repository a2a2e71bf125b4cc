#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBDragMessage.h"

namespace aeris {
class NativeDragEvent;
}

namespace neb {

// Drags run by the operating system (data dragged from another program onto the
// window) reach the framework's drop targets with the same probe, enter, continue,
// exit and drop sequence as internal drags. The system draws the images; the message's
// clipboard (a NEBAerisClipboard) is the native drag's, and the chosen operation goes
// back to the runtime as the drop action.
//
// The operation: copy is the only candidate, when the source allows it; when the
// allowed set (dragOperations) contains copy the final operation is copy, so a drop
// always reports a real action. A target that takes only something else narrows
// dragOperations while it handles the accept or enter.
//
// One message serves every native drag of the process.
class NEBAerisDragMessage : public NEBDragMessage {
public:
    explicit NEBAerisDragMessage(const NEBObjectPtr& sender);

    // Enter and over answer whether a target wants the drag; exit and drop answer
    // endEventDragging's answer; other events false.
    static bool handleNativeDragEvent(const std::shared_ptr<aeris::NativeDragEvent>& event);
    // The process's native drag message, null before the first native drag.
    static std::shared_ptr<NEBAerisDragMessage> get_currentMessage() { return cCurrentMsg; }
    static void resetForTesting();

    // Sets the candidates from the allowed actions (null-reference error without them),
    // chooses the final operation and sets the runtime's drop action.
    virtual void updateOperations(const std::shared_ptr<aeris::NativeDragEvent>& event);
    virtual void startEventDragging(const std::shared_ptr<aeris::NativeDragEvent>& event);
    virtual void currentEventDragging(const std::shared_ptr<aeris::NativeDragEvent>& event);
    // A drop answers the target's answer; an exit, or no target, false.
    virtual bool endEventDragging(const std::shared_ptr<aeris::NativeDragEvent>& event);

    std::string className() const override { return "NEBAerisDragMessage"; }

protected:
    // Takes the event's clipboard and answers its stage point.
    aeris::Point takeEvent(const std::shared_ptr<aeris::NativeDragEvent>& event);

    static inline std::shared_ptr<NEBAerisDragMessage> cCurrentMsg;
};

}  // namespace neb

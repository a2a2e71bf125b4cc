/*
 * Passes the base class bubbling as on and cancelable as true for a drop alone; clone() copies the
 * event, sharing its clipboard and options with the original.
 */
#include "aeris/window/NativeDragEvent.h"

#include <utility>

namespace aeris {

NativeDragEvent::NativeDragEvent(std::string type, std::shared_ptr<Clipboard> clipboard_,
                                 std::shared_ptr<NativeDragOptions> allowedActions_, double stageX_, double stageY_)
    : Event(type, true, type == NATIVE_DRAG_DROP),
      clipboard(std::move(clipboard_)),
      allowedActions(std::move(allowedActions_)),
      stageX(stageX_),
      stageY(stageY_) {}

std::shared_ptr<Event> NativeDragEvent::clone() const { return std::make_shared<NativeDragEvent>(*this); }

}  // namespace aeris

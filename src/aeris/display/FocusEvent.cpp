/*
 * Builds focus events and copies them whole in clone(); the related object is held weakly, so a
 * stored event or its clone does not keep it alive.
 */
#include "aeris/display/FocusEvent.h"

#include "aeris/display/InteractiveObject.h"

namespace aeris {

FocusEvent::FocusEvent(std::string type, bool bubbles, bool cancelable, std::shared_ptr<InteractiveObject> related,
                       bool shift, uint32_t kc, std::string dir)
    : Event(std::move(type), bubbles, cancelable),
      shiftKey(shift),
      keyCode(kc),
      direction(std::move(dir)),
      related_(related) {}

std::shared_ptr<Event> FocusEvent::clone() const { return std::make_shared<FocusEvent>(*this); }

}  // namespace aeris

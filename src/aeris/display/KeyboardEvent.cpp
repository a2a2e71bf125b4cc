/*
 * Builds, copies and prints a key event, and lets a listener ask the main loop for a render.
 */
#include "aeris/display/KeyboardEvent.h"

#include "aeris/core/MainLoop.h"

namespace aeris {

// commandKey and controlKey have no parameter: they start false and are set afterwards.
KeyboardEvent::KeyboardEvent(std::string type, bool bubbles, bool cancelable, uint32_t cc, uint32_t kc, uint32_t loc,
                             bool ctrl, bool alt, bool shift)
    : Event(std::move(type), bubbles, cancelable),
      charCode(cc),
      keyCode(kc),
      keyLocation(loc),
      ctrlKey(ctrl),
      altKey(alt),
      shiftKey(shift) {}

void KeyboardEvent::updateAfterEvent() { MainLoop::instance()->requestRender(); }

// Copies every field, commandKey and controlKey included. A derived class must override this, or
// its clone is cut down to a KeyboardEvent.
std::shared_ptr<Event> KeyboardEvent::clone() const { return std::make_shared<KeyboardEvent>(*this); }

std::string KeyboardEvent::toString() const {
    return formatToString(className(), {{"charCode", std::to_string(charCode)},
                                        {"keyCode", std::to_string(keyCode)},
                                        {"keyLocation", std::to_string(keyLocation)},
                                        {"ctrlKey", ctrlKey ? "true" : "false"},
                                        {"altKey", altKey ? "true" : "false"},
                                        {"shiftKey", shiftKey ? "true" : "false"}});
}

}  // namespace aeris

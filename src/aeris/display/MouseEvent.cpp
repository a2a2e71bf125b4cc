/*
 * Builds, copies and prints pointer events, and lets a handler ask the main loop for a render.
 */
#include "aeris/display/MouseEvent.h"

#include "aeris/core/MainLoop.h"
#include "aeris/display/InteractiveObject.h"
#include "aeris/display/NumberText.h"

namespace aeris {

// The stage position, commandKey, deltaX, clickCount and fromTouch keep their header defaults
// until someone sets them. related is held weakly, so the event does not keep that object alive
// and relatedObject() may return null later.
MouseEvent::MouseEvent(std::string type, bool bubbles, bool cancelable, double lx, double ly,
                       std::shared_ptr<InteractiveObject> related, bool ctrl, bool alt, bool shift, bool down, int d)
    : Event(std::move(type), bubbles, cancelable),
      localX(lx),
      localY(ly),
      ctrlKey(ctrl),
      altKey(alt),
      shiftKey(shift),
      buttonDown(down),
      delta(d),
      related_(related) {}

void MouseEvent::updateAfterEvent() { MainLoop::instance()->requestRender(); }

// The copy takes over all fields, including those the constructor has no parameter for. A subclass
// needs its own override, or its clone would be a plain MouseEvent.
std::shared_ptr<Event> MouseEvent::clone() const { return std::make_shared<MouseEvent>(*this); }

std::string MouseEvent::toString() const {
    return formatToString(className(), {{"localX", numberText(localX)},
                                        {"localY", numberText(localY)},
                                        {"stageX", numberText(stageX)},
                                        {"stageY", numberText(stageY)},
                                        {"ctrlKey", ctrlKey ? "true" : "false"},
                                        {"altKey", altKey ? "true" : "false"},
                                        {"shiftKey", shiftKey ? "true" : "false"},
                                        {"buttonDown", buttonDown ? "true" : "false"},
                                        {"delta", std::to_string(delta)}});
}

}  // namespace aeris

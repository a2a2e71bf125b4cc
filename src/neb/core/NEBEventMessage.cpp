/*
 * Wraps one input event as a message and answers questions about it by casting the event on each
 * call, so nothing is copied out of it. The constructor takes the selector from the event's type.
 * Replacing the event later changes the flags and codes reported here but not the selector by
 * which the message is routed.
 */
#include "neb/core/NEBEventMessage.h"

#include "aeris/core/ClassState.h"
#include "aeris/display/KeyboardEvent.h"
#include "aeris/display/MouseEvent.h"
#include "neb/core/NullReference.h"

namespace neb {

namespace {

// Runs inside the base-class initializer, so a null event raises the error before any part of the
// message is built.
const std::string& typeOf(const aeris::EventPtr& event) {
    if (!event) throwNullReference("event");
    return event->type();
}

// The flag of a mouse event, else of a keyboard event, else false.
template <class Flag>
bool modifier(const aeris::EventPtr& event, Flag flag) {
    if (auto mouse = std::dynamic_pointer_cast<aeris::MouseEvent>(event)) return flag(*mouse);
    if (auto key = std::dynamic_pointer_cast<aeris::KeyboardEvent>(event)) return flag(*key);
    return false;
}

}  // namespace

// Clears the class-wide flags, so a key held when one run ends is not still reported as down in
// the next.
const aeris::ClassState::Entry kNEBEventMessageState([] {
    NEBEventMessage::set_cShiftKey(false);
    NEBEventMessage::set_cAltKey(false);
    NEBEventMessage::set_cControlKey(false);
    NEBEventMessage::set_cCommandKey(false);
    NEBEventMessage::set_cButtonDown(false);
});

NEBEventMessage::NEBEventMessage(const NEBObjectPtr& sender, const aeris::EventPtr& event)
    : NEBMessage(typeOf(event), sender), iEvent(event) {
    // The base constructor has already set TYPE_CORE; NEBMessageHandler::takeMessage picks its
    // branch by this string.
    iType = TYPE_EVENT;
}

bool NEBEventMessage::get_shiftKey() const {
    return modifier(iEvent, [](const auto& e) { return e.shiftKey; });
}

bool NEBEventMessage::get_altKey() const {
    return modifier(iEvent, [](const auto& e) { return e.altKey; });
}

bool NEBEventMessage::get_ctrlKey() const {
    return modifier(iEvent, [](const auto& e) { return e.ctrlKey; });
}

std::uint32_t NEBEventMessage::get_keyCode() const {
    auto key = std::dynamic_pointer_cast<aeris::KeyboardEvent>(iEvent);
    // The cast also yields null for a null event, which set_event permits.
    return key ? key->keyCode : 0;
}

std::uint32_t NEBEventMessage::get_charCode() const {
    auto key = std::dynamic_pointer_cast<aeris::KeyboardEvent>(iEvent);
    return key ? key->charCode : 0;
}

bool NEBEventMessage::get_isKeyDown() const {
    auto key = std::dynamic_pointer_cast<aeris::KeyboardEvent>(iEvent);
    return key && key->type() == aeris::KeyboardEvent::KEY_DOWN;
}

bool NEBEventMessage::get_isKeyUp() const {
    auto key = std::dynamic_pointer_cast<aeris::KeyboardEvent>(iEvent);
    return key && key->type() == aeris::KeyboardEvent::KEY_UP;
}

}  // namespace neb

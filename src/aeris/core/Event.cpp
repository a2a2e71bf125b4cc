/*
 * Holds an event's type and flags along with the dispatch state, which EventDispatcher writes
 * directly as a friend while the listener-facing methods here only set flags for it to read.
 */
#include "aeris/core/Event.h"

namespace aeris {

Event::Event(std::string type, bool bubbles, bool cancelable)
    : type_(std::move(type)), bubbles_(bubbles), cancelable_(cancelable) {}

// Dispatch fields are left to their in-class defaults, so a copy starts at phase 0 with no target
// and counts as not yet dispatched.
Event::Event(const Event& other)
    : Object(), type_(other.type_), bubbles_(other.bubbles_), cancelable_(other.cancelable_) {}

void Event::preventDefault() {
    if (cancelable_) defaultPrevented_ = true;
}

void Event::stopPropagation() { propagationStopped_ = true; }

void Event::stopImmediatePropagation() {
    // Both flags are needed: dispatchEvent tests this one between objects, invokeListeners the
    // other between listeners.
    propagationStopped_ = true;
    immediatePropagationStopped_ = true;
}

// A subclass that doesn't override this is cut down to a plain Event.
std::shared_ptr<Event> Event::clone() const { return std::make_shared<Event>(*this); }

std::string Event::toString() const { return formatToString(className()); }

std::string Event::formatToString(const std::string& name,
                                  const std::vector<std::pair<std::string, std::string>>& extra) const {
    std::string text = "[" + name + " type=\"" + type_ + "\"";
    text += bubbles_ ? " bubbles=true" : " bubbles=false";
    text += cancelable_ ? " cancelable=true" : " cancelable=false";
    text += " eventPhase=" + std::to_string(eventPhase_);
    for (const auto& [key, value] : extra) text += " " + key + "=" + value;
    return text + "]";
}

}  // namespace aeris

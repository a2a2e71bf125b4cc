#pragma once

#include <cstdint>
#include <memory>

#include "aeris/core/Event.h"
#include "neb/core/NEBMessage.h"

namespace neb {

// Carries one platform input event through the message system; its selector is the
// event's type ("mouseDown", "keyUp", "touchBegin" ...). The class also keeps named key
// codes and the last known state of the modifier keys and the mouse button, written by
// the workspace, for code that has no event in hand.
class NEBEventMessage : public NEBMessage {
public:
    static constexpr const char* TYPE_EVENT = "NEBEventMessage";
    static constexpr std::uint32_t KEY_LEFT = 37;
    static constexpr std::uint32_t KEY_RIGHT = 39;
    static constexpr std::uint32_t KEY_UP = 38;
    static constexpr std::uint32_t KEY_DOWN = 40;
    static constexpr std::uint32_t KEY_RETURN = 13;
    static constexpr std::uint32_t KEY_BACKSPACE = 8;
    static constexpr std::uint32_t KEY_SPACE = 32;
    static constexpr std::uint32_t KEY_TAB = 9;
    static constexpr std::uint32_t KEY_ESC = 27;
    static constexpr std::uint32_t KEY_COMMAND = 15;

    // Raises the null-reference error for a null event.
    NEBEventMessage(const NEBObjectPtr& sender, const aeris::EventPtr& event);

    virtual aeris::EventPtr get_event() const { return iEvent; }
    // Replaces the event; type and selector stay.
    virtual void set_event(const aeris::EventPtr& event) { iEvent = event; }
    // The modifier flags of a mouse or keyboard event; false for every other event.
    virtual bool get_shiftKey() const;
    virtual bool get_altKey() const;
    virtual bool get_ctrlKey() const;
    // The key and character codes of a keyboard event; 0 otherwise.
    virtual std::uint32_t get_keyCode() const;
    virtual std::uint32_t get_charCode() const;
    virtual bool get_isKeyDown() const;
    virtual bool get_isKeyUp() const;

    // The class-wide state after the last key and mouse events the workspace saw (the
    // class properties shiftKey, altKey, controlKey, commandKey and buttonDown). Named
    // after their class variables, because C++ cannot give a static and an instance
    // accessor the same name.
    static bool get_cShiftKey() { return cShiftKey; }
    static void set_cShiftKey(bool down) { cShiftKey = down; }
    static bool get_cAltKey() { return cAltKey; }
    static void set_cAltKey(bool down) { cAltKey = down; }
    static bool get_cControlKey() { return cControlKey; }
    static void set_cControlKey(bool down) { cControlKey = down; }
    static bool get_cCommandKey() { return cCommandKey; }
    static void set_cCommandKey(bool down) { cCommandKey = down; }
    static bool get_cButtonDown() { return cButtonDown; }
    static void set_cButtonDown(bool down) { cButtonDown = down; }

    std::string className() const override { return "NEBEventMessage"; }

protected:
    aeris::EventPtr iEvent;

private:
    static inline bool cShiftKey = false;
    static inline bool cAltKey = false;
    static inline bool cControlKey = false;
    static inline bool cCommandKey = false;
    static inline bool cButtonDown = false;
};

using NEBEventMessagePtr = std::shared_ptr<NEBEventMessage>;

}  // namespace neb

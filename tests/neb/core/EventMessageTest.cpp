/*
 * Checks how NEBEventMessage presents a wrapped event through one set of getters, whatever the
 * class of that event. Mouse and keyboard events supply modifier keys, keyboard events also supply
 * codes, and for other classes the getters fall back to false and 0. The selector is copied from
 * the event's type at construction, whereas the getters read the event held at the moment of the
 * call.
 */
#include <gtest/gtest.h>

#include <memory>

#include "aeris/core/Errors.h"
#include "aeris/display/KeyboardEvent.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/TouchEvent.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/core/NEBObject.h"

namespace neb {
namespace {

std::shared_ptr<aeris::MouseEvent> mouse(const char* type, bool ctrl, bool alt, bool shift) {
    auto event = std::make_shared<aeris::MouseEvent>(type);
    event->ctrlKey = ctrl;
    event->altKey = alt;
    event->shiftKey = shift;
    return event;
}

std::shared_ptr<aeris::KeyboardEvent> key(const char* type, std::uint32_t keyCode, std::uint32_t charCode, bool ctrl,
                                          bool alt, bool shift) {
    auto event = std::make_shared<aeris::KeyboardEvent>(type);
    event->keyCode = keyCode;
    event->charCode = charCode;
    event->ctrlKey = ctrl;
    event->altKey = alt;
    event->shiftKey = shift;
    return event;
}

TEST(EventMessageTest, ReadsTheWrappedEventByItsClass) {
    auto touch = std::make_shared<aeris::TouchEvent>("touchBegin");
    struct Case {
        aeris::EventPtr event;
        bool shift, alt, ctrl;
        std::uint32_t keyCode, charCode;
        bool isKeyDown, isKeyUp;
    };
    // The "keyPressed" row shows that the codes come from the event's class, while isKeyDown and
    // isKeyUp also need the matching type: its codes 1 and 2 are read, yet both flags stay false.
    const Case cases[] = {
        {mouse("mouseDown", true, false, true), true, false, true, 0, 0, false, false},
        {mouse("mouseUp", false, true, false), false, true, false, 0, 0, false, false},
        {key("keyDown", 65, 97, false, false, true), true, false, false, 65, 97, true, false},
        {key("keyUp", 13, 13, true, true, false), false, true, true, 13, 13, false, true},
        {key("keyPressed", 1, 2, false, false, false), false, false, false, 1, 2, false, false},
        {touch, false, false, false, 0, 0, false, false},
        {std::make_shared<aeris::Event>("update"), false, false, false, 0, 0, false, false},
    };
    auto sender = NEBObject::create<NEBObject>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event->toString());
        auto message = std::make_shared<NEBEventMessage>(sender, c.event);
        EXPECT_EQ(message->get_type(), "NEBEventMessage");
        EXPECT_EQ(message->get_selector(), c.event->type());
        EXPECT_EQ(message->get_sender(), sender);
        EXPECT_EQ(message->get_shiftKey(), c.shift);
        EXPECT_EQ(message->get_altKey(), c.alt);
        EXPECT_EQ(message->get_ctrlKey(), c.ctrl);
        EXPECT_EQ(message->get_keyCode(), c.keyCode);
        EXPECT_EQ(message->get_charCode(), c.charCode);
        EXPECT_EQ(message->get_isKeyDown(), c.isKeyDown);
        EXPECT_EQ(message->get_isKeyUp(), c.isKeyUp);
    }
}

TEST(EventMessageTest, ReplacedEventIsReadWhileTheSelectorStays) {
    auto message = std::make_shared<NEBEventMessage>(nullptr, mouse("mouseDown", false, false, false));
    // Swaps a mouse event for a keyboard event. The key getters follow the new event at once, but
    // the selector still names the first one.
    message->set_event(key("keyDown", 37, 0, false, false, false));
    EXPECT_EQ(message->get_selector(), "mouseDown");
    EXPECT_EQ(message->get_keyCode(), NEBEventMessage::KEY_LEFT);
    EXPECT_TRUE(message->get_isKeyDown());

    // Dropping the event later is allowed, and the getters then answer with their defaults instead
    // of failing.
    message->set_event(nullptr);
    EXPECT_FALSE(message->get_shiftKey());
    EXPECT_EQ(message->get_keyCode(), 0u);
    EXPECT_FALSE(message->get_isKeyUp());

    // Construction is stricter than set_event, since the selector has to be taken from an event.
    EXPECT_THROW(NEBEventMessage(nullptr, nullptr), aeris::TypeError);
}

}  // namespace
}  // namespace neb

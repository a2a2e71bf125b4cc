/*
 * Follows a message through NEBMessageHandler::takeMessage, which picks a hook by the message's
 * type and its selector or action. If the hook declines, a function registered for the same type
 * and selector is asked next. HookRecorder logs the hook that was reached, and Dispatcher goes one
 * step further by letting a hook look up a method by name in a dispatch table. That table is
 * chained to the one of the base class, so a derived handler also answers to inherited names. The
 * tests check both the route and the returned bool, which tells whether the message was taken.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "aeris/core/Errors.h"
#include "aeris/core/Event.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBDragMessage.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/core/NEBLinkMessage.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NEBTimerMessage.h"
#include "neb/core/NEBUndoMessage.h"

namespace neb {
namespace {

// Records which hook a message reached; every hook answers `answer`.
class HookRecorder : public NEBMessageHandler {
public:
    std::vector<std::string> hooks;
    bool answer = false;

// Stringizes the hook's name for the log, so the text compared in the tables cannot drift from the
// method that was overridden. The second argument is the message class in the hook's signature,
// and override makes a mismatch fail to compile.
#define NEB_RECORD_HOOK(Hook, Kind)                    \
    bool Hook(const std::shared_ptr<Kind>&) override { \
        hooks.push_back(#Hook);                        \
        return answer;                                 \
    }
    NEB_RECORD_HOOK(doIdle, NEBMessage)
    NEB_RECORD_HOOK(coreMessage, NEBMessage)
    NEB_RECORD_HOOK(keyEvent, NEBEventMessage)
    NEB_RECORD_HOOK(textEvent, NEBEventMessage)
    NEB_RECORD_HOOK(mouseEvent, NEBEventMessage)
    NEB_RECORD_HOOK(touchEvent, NEBEventMessage)
    NEB_RECORD_HOOK(accelerometerEvent, NEBEventMessage)
    NEB_RECORD_HOOK(eventMessage, NEBEventMessage)
    NEB_RECORD_HOOK(msgOpen, NEBControlMessage)
    NEB_RECORD_HOOK(msgSave, NEBControlMessage)
    NEB_RECORD_HOOK(msgSaveAs, NEBControlMessage)
    NEB_RECORD_HOOK(msgClose, NEBControlMessage)
    NEB_RECORD_HOOK(msgQuit, NEBControlMessage)
    NEB_RECORD_HOOK(msgCut, NEBControlMessage)
    NEB_RECORD_HOOK(msgCopy, NEBControlMessage)
    NEB_RECORD_HOOK(msgPaste, NEBControlMessage)
    NEB_RECORD_HOOK(msgSelectAll, NEBControlMessage)
    NEB_RECORD_HOOK(msgDelete, NEBControlMessage)
    NEB_RECORD_HOOK(controlMessage, NEBControlMessage)
    NEB_RECORD_HOOK(undoMessage, NEBUndoMessage)
    NEB_RECORD_HOOK(stateMessage, NEBStateMessage)
    NEB_RECORD_HOOK(timerMessage, NEBTimerMessage)
    NEB_RECORD_HOOK(dragMessageAccept, NEBDragMessage)
    NEB_RECORD_HOOK(dragMessageEnter, NEBDragMessage)
    NEB_RECORD_HOOK(dragMessageContinue, NEBDragMessage)
    NEB_RECORD_HOOK(dragMessageExit, NEBDragMessage)
    NEB_RECORD_HOOK(dragMessageDrop, NEBDragMessage)
    NEB_RECORD_HOOK(linkMessage, NEBLinkMessage)
#undef NEB_RECORD_HOOK

    bool undoDelete(const std::shared_ptr<NEBUndoMessage>&, bool forward) override {
        // Written by hand because the macro fits hooks with a single parameter; the direction goes
        // into the log entry so that both delete actions can be told apart.
        hooks.push_back(forward ? "undoDelete forward" : "undoDelete backward");
        return answer;
    }
};

NEBMessagePtr control(const std::string& selector) {
    return std::make_shared<NEBControlMessage>(selector, nullptr, false);
}
NEBMessagePtr event(const std::string& type) {
    // Wraps a plain Event whatever the type string says, so routing in these cases can depend on
    // the type name alone and not on the event's class.
    return std::make_shared<NEBEventMessage>(nullptr, std::make_shared<aeris::Event>(type));
}
NEBMessagePtr undo(const std::string& action) {
    // The varying part is the action and not the selector, which stays "change"; undo messages are
    // routed by that action.
    return std::make_shared<NEBUndoMessage>("change", action, nullptr, nullptr);
}
NEBMessagePtr drag(const std::string& selector) {
    auto message = std::make_shared<NEBDragMessage>(nullptr);
    // The constructor takes no selector, so it is set afterwards, before the message reaches a
    // handler.
    message->set_selector(selector);
    return message;
}

TEST(MessageHandlerTest, EachKindAndSelectorReachesItsHook) {
    struct Case {
        // A factory and not a finished message, so that both rounds of the answer loop get a fresh
        // object with no flags left from the first.
        std::function<NEBMessagePtr()> make;
        const char* hook;  // "" when no hook is called
    };
    // Selectors are compared whole and by case, so "copyLayer" and "Copy" miss msgCopy and end in
    // the general controlMessage. Event types outside the known groups, such as "rightClick", fall
    // through to eventMessage in the same way. The action "forget" and the drag selectors for
    // enter, continue and exit reach no hook at all, although HookRecorder overrides the three
    // drag hooks.
    const Case cases[] = {
        {[] { return std::make_shared<NEBMessage>("idle", nullptr); }, "doIdle"},
        {[] { return std::make_shared<NEBMessage>("other", nullptr); }, "coreMessage"},
        {[] { return control("open"); }, "msgOpen"},
        {[] { return control("save"); }, "msgSave"},
        {[] { return control("saveas"); }, "msgSaveAs"},
        {[] { return control("close"); }, "msgClose"},
        {[] { return control("quit"); }, "msgQuit"},
        {[] { return control("cut"); }, "msgCut"},
        {[] { return control("copy"); }, "msgCopy"},
        {[] { return control("paste"); }, "msgPaste"},
        {[] { return control("selectall"); }, "msgSelectAll"},
        {[] { return control("delete"); }, "msgDelete"},
        {[] { return control("copyLayer"); }, "controlMessage"},
        {[] { return control("Copy"); }, "controlMessage"},
        {[] { return event("keyDown"); }, "keyEvent"},
        {[] { return event("keyUp"); }, "keyEvent"},
        {[] { return event("mouseWheel"); }, "mouseEvent"},
        {[] { return event("rollOver"); }, "mouseEvent"},
        {[] { return event("gestureZoom"); }, "touchEvent"},
        {[] { return event("proximityMove"); }, "touchEvent"},
        {[] { return event("textInput"); }, "textEvent"},
        {[] { return event("update"); }, "accelerometerEvent"},
        {[] { return event("releaseOutside"); }, "eventMessage"},
        {[] { return event("rightClick"); }, "eventMessage"},
        {[] { return undo("do"); }, "undoMessage"},
        {[] { return undo("undo"); }, "undoMessage"},
        {[] { return undo("redo"); }, "undoMessage"},
        {[] { return undo("deleteForward"); }, "undoDelete forward"},
        {[] { return undo("deleteBackward"); }, "undoDelete backward"},
        {[] { return undo("forget"); }, ""},
        {[] { return std::make_shared<NEBStateMessage>("reply", nullptr); }, "stateMessage"},
        {[] { return std::make_shared<NEBTimerMessage>("tick", nullptr); }, "timerMessage"},
        {[] { return drag("NEBDragAccept"); }, "dragMessageAccept"},
        {[] { return drag("NEBDragDrop"); }, "dragMessageDrop"},
        {[] { return drag("NEBDragEnter"); }, ""},
        {[] { return drag("NEBDragContinue"); }, ""},
        {[] { return drag("NEBDragExit"); }, ""},
        {[] { return std::make_shared<NEBLinkMessage>("link", nullptr); }, "linkMessage"},
    };
    // Running the table with both answers shows that takeMessage hands back what the hook returned
    // and not a constant.
    for (bool answer : {false, true}) {
        for (const auto& c : cases) {
            auto message = c.make();
            SCOPED_TRACE(message->get_type() + " " + message->get_selector());
            auto handler = NEBObject::create<HookRecorder>();
            handler->answer = answer;
            bool taken = handler->takeMessage(message);
            if (*c.hook) {
                // Comparing the whole list also proves that no second hook ran, for instance
                // controlMessage after msgOpen had declined.
                EXPECT_EQ(handler->hooks, std::vector<std::string>{c.hook});
                EXPECT_EQ(taken, answer);
            } else {
                // With no hook to ask, the result is false even in the round where hooks would
                // answer true.
                EXPECT_TRUE(handler->hooks.empty());
                EXPECT_FALSE(taken);
            }
        }
    }
}

TEST(MessageHandlerTest, SelectorMapIsAskedOnlyWhenTheHookDeclines) {
    struct Case {
        bool hookAnswer;
        bool mapped;
        bool functionAnswer;
        bool expected;
        bool functionCalled;
    };
    // In the third row the hook answers true, so the mapped function is not called and its false
    // cannot change the result. In the second row it is called and its false becomes the answer.
    const Case cases[] = {
        {false, true, true, true, true},
        {false, true, false, false, true},
        {true, true, false, true, false},
        {false, false, false, false, false},
    };
    for (const auto& c : cases) {
        auto handler = NEBObject::create<HookRecorder>();
        handler->answer = c.hookAnswer;
        bool called = false;
        if (c.mapped) {
            // The type constant and the selector together form the key, and control("open") below
            // matches both parts.
            handler->mapMessageToFunction(NEBControlMessage::TYPE_CONTROL, "open", [&](const NEBMessagePtr&) {
                called = true;
                return c.functionAnswer;
            });
        }
        EXPECT_EQ(handler->takeMessage(control("open")), c.expected);
        EXPECT_EQ(called, c.functionCalled);
    }
}

TEST(MessageHandlerTest, SelectorMapKeysAreTypeAndSelector) {
    auto handler = NEBObject::create<NEBMessageHandler>();
    std::vector<std::string> calls;
    handler->mapMessageToFunction("NEBControlMessage", "go", [&](const NEBMessagePtr&) {
        calls.push_back("first");
        return true;
    });
    // Same key as above, so this replaces the earlier function and does not add to it; "first" is
    // absent from the final list.
    handler->mapMessageToFunction("NEBControlMessage", "go", [&](const NEBMessagePtr&) {
        calls.push_back("second");
        return true;
    });
    handler->mapMessageToFunction("customKind", "go", [&](const NEBMessagePtr&) {
        calls.push_back("custom");
        return true;
    });
    // A null function may be registered. The lookup for "empty" then ends in false and does not
    // try to call it.
    handler->mapMessageToFunction("NEBControlMessage", "empty", nullptr);

    EXPECT_TRUE(handler->takeMessage(control("go")));
    // Same selector but another type, so the functions registered for "go" are not found.
    EXPECT_FALSE(handler->takeMessage(std::make_shared<NEBStateMessage>("go", nullptr)));
    EXPECT_FALSE(handler->takeMessage(control("empty")));

    // A kind no handler knows is answered through the map alone.
    class CustomMessage : public NEBMessage {
    public:
        // Overwrites the type after the base constructor has run, which is what makes this message
        // a kind of its own.
        CustomMessage() : NEBMessage("go", nullptr) { iType = "customKind"; }
    };
    EXPECT_TRUE(handler->takeMessage(std::make_shared<CustomMessage>()));
    EXPECT_EQ(calls, (std::vector<std::string>{"second", "custom"}));
}

TEST(MessageHandlerTest, MessageOfTheWrongClassForItsTypeIsRefused) {
    class Impostor : public NEBMessage {
    public:
        // Claims the control type while the object is a plain NEBMessage, so it takes the control
        // route without being the class the hooks expect.
        Impostor() : NEBMessage("open", nullptr) { iType = NEBControlMessage::TYPE_CONTROL; }
    };
    auto handler = NEBObject::create<NEBMessageHandler>();
    // The class is checked before a hook runs, and a mismatch is reported by an exception rather
    // than by false.
    EXPECT_THROW(handler->takeMessage(std::make_shared<Impostor>()), aeris::TypeError);
}

// Name-based dispatch from controlMessage / stateMessage.
class Dispatcher : public NEBMessageHandler {
public:
    std::vector<std::string> calls;

    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override {
        // Looks up "msg_" plus the selector, so "rename" leads to msg_rename. The result of that
        // method becomes the hook's answer.
        return autoDispatchControlMessage(message);
    }
    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override {
        // Works in the same way with the prefix "state_".
        return autoDispatchStateMessage(message);
    }
    bool msg_rename(const std::shared_ptr<NEBControlMessage>& message) {
        calls.push_back("msg_rename " + message->get_controlState());
        return true;
    }
    // Throws so that the test can show that an exception from a dispatched method reaches the
    // caller of takeMessage.
    bool msg_fail(const std::shared_ptr<NEBControlMessage>&) { throw aeris::RangeError("out of range"); }
    bool state_saved(const std::shared_ptr<NEBStateMessage>& message) {
        calls.push_back("state_saved " + message->get_state());
        // Declines on purpose: the test sees false although the method ran, and the log entry is
        // the proof that it did.
        return false;
    }
    // Takes the base message pointer, which shows that a table entry may name a method with a
    // wider parameter than the control class.
    bool msg_any(const NEBMessagePtr& message) {
        calls.push_back("msg_any " + message->get_type());
        return true;
    }

    const NEBDispatchTable& dispatchTable() const override {
        // Built on the first call and shared by all objects of the class. The parent table comes
        // from a call qualified with the base class, which bypasses virtual dispatch; an
        // unqualified call would enter this function again while its static is still being
        // initialized.
        static const NEBDispatchTable table(&NEBMessageHandler::dispatchTable(),
                                            {
                                                NEBDispatchTable::entry("msg_rename", &Dispatcher::msg_rename),
                                                NEBDispatchTable::entry("msg_fail", &Dispatcher::msg_fail),
                                                NEBDispatchTable::entry("state_saved", &Dispatcher::state_saved),
                                                NEBDispatchTable::entry("msg_any", &Dispatcher::msg_any),
                                            });
        return table;
    }
};

class DerivedDispatcher : public Dispatcher {
public:
    bool msg_extra(const std::shared_ptr<NEBControlMessage>&) {
        calls.push_back("msg_extra");
        return true;
    }
    const NEBDispatchTable& dispatchTable() const override {
        // Lists just the method added here. Names such as msg_rename are found by following the
        // parent pointer to the table of Dispatcher, so linking to NEBMessageHandler directly
        // would lose them.
        static const NEBDispatchTable table(&Dispatcher::dispatchTable(),
                                            {
                                                NEBDispatchTable::entry("msg_extra", &DerivedDispatcher::msg_extra),
                                            });
        return table;
    }
};

TEST(MessageHandlerTest, NameBasedDispatchFindsExactNamesThroughTheClassChain) {
    auto handler = NEBObject::create<DerivedDispatcher>();
    EXPECT_TRUE(handler->takeMessage(
        std::make_shared<NEBControlMessage>("rename", nullptr, false, NEBControlMessage::STATE_COMMIT)));
    // msg_extra is in the derived table, while msg_rename above and msg_any below come from the
    // parent one.
    EXPECT_TRUE(handler->takeMessage(control("extra")));
    EXPECT_TRUE(handler->takeMessage(control("any")));
    EXPECT_FALSE(handler->takeMessage(control("Rename"))) << "names are exact";
    EXPECT_FALSE(handler->takeMessage(control("missing")));
    // The state variant is named after the selector too.
    EXPECT_FALSE(handler->takeMessage(std::make_shared<NEBStateMessage>("saved", nullptr, "done")));
    // Selector and state are swapped compared with the previous message. The lookup is for
    // "state_done", which does not exist, so the state value "saved" leads nowhere.
    EXPECT_FALSE(handler->takeMessage(std::make_shared<NEBStateMessage>("done", nullptr, "saved")));
    // Four entries for seven messages: "Rename", "missing" and the swapped state message left no
    // trace.
    EXPECT_EQ(handler->calls, (std::vector<std::string>{"msg_rename controlStateCommit", "msg_extra",
                                                        "msg_any NEBControlMessage", "state_saved done"}));
    EXPECT_THROW(handler->takeMessage(control("fail")), aeris::RangeError);

    auto plain = NEBObject::create<NEBMessageHandler>();
    // The base table has no entry of this name, and calling the dispatcher directly gives false
    // instead of an error.
    EXPECT_FALSE(plain->autoDispatchControlMessage(std::make_shared<NEBControlMessage>("rename", nullptr, false)));
}

}  // namespace
}  // namespace neb

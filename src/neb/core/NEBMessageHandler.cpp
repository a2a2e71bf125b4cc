/*
 * Routes a message to a hook in two stages: the type string selects a handler for that kind, which
 * then selects a hook by selector or action. Hooks answer true when they have dealt with the
 * message. If none does, a function mapped to the pair of type and selector gets its turn, and its
 * answer is the result. A separate path, autoDispatchMessage, finds a method by a name built from
 * a prefix and the selector. Nothing in the routing calls it, so an override has to do so.
 */
#include "neb/core/NEBMessageHandler.h"

#include <array>
#include <string_view>

#include "aeris/core/Errors.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBDragMessage.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/core/NEBLinkMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NEBTimerMessage.h"
#include "neb/core/NEBUndoMessage.h"

namespace neb {

namespace {

// The type string is only a claim about the class. When the two disagree this throws, so a handler
// never receives a null pointer from the cast.
template <class K>
std::shared_ptr<K> asKind(const NEBMessagePtr& message) {
    auto typed = std::dynamic_pointer_cast<K>(message);
    if (!typed) {
        throw aeris::TypeError(
            "Error #1034: Wrong message type: a " + message->className() + " says its type is " + message->get_type(),
            aeris::errorIds::TYPE_COERCION_FAILED);
    }
    return typed;
}

// Compares whole strings, with case: "keydown" does not match "keyDown".
bool isOneOf(const std::string& value, std::initializer_list<std::string_view> names) {
    for (auto name : names) {
        if (value == name) return true;
    }
    return false;
}

}  // namespace

NEBMessageHandler::NEBMessageHandler() = default;

NEBMessageHandler::~NEBMessageHandler() = default;

// The message must not be null, as its type is read at once. The branch follows the type string
// rather than the C++ class: a subclass that keeps its parent's string is handled as the parent,
// and one with a string not listed here goes straight to the mapped functions.
bool NEBMessageHandler::takeMessage(const NEBMessagePtr& message) {
    const std::string& type = message->get_type();
    bool handled = false;
    if (type == NEBMessage::TYPE_CORE) {
        handled = handleCoreMessage(message);
    } else if (type == NEBEventMessage::TYPE_EVENT) {
        handled = handleEventMessage(asKind<NEBEventMessage>(message));
    } else if (type == NEBControlMessage::TYPE_CONTROL) {
        handled = handleControlMessage(asKind<NEBControlMessage>(message));
    } else if (type == NEBUndoMessage::TYPE_UNDO) {
        handled = handleUndoMessage(asKind<NEBUndoMessage>(message));
    } else if (type == NEBStateMessage::TYPE_STATE) {
        handled = handleStateMessage(asKind<NEBStateMessage>(message));
    } else if (type == NEBTimerMessage::TYPE_TIMER) {
        handled = handleTimerMessage(asKind<NEBTimerMessage>(message));
    } else if (type == NEBDragMessage::TYPE_DRAG) {
        handled = handleDragMessage(asKind<NEBDragMessage>(message));
    } else if (type == NEBLinkMessage::TYPE_LINK) {
        handled = handleLinkMessage(asKind<NEBLinkMessage>(message));
    }
    // A mapped function is a fallback: it does not run for a message that a hook has already
    // accepted.
    if (handled) return true;
    if (!iSelectorMap) return false;
    // The selector is read again here, so a change made by a hook that answered false counts. A
    // key press message is looked up as "NEBEventMessage:keyDown".
    auto it = iSelectorMap->find(type + ":" + message->get_selector());
    // An empty function counts as unmapped; calling it would throw std::bad_function_call.
    if (it == iSelectorMap->end() || !it->second) return false;
    // Copied so that a function that remaps its own key stays alive while it runs.
    MessageFunction function = it->second;
    return function(message);
}

void NEBMessageHandler::mapMessageToFunction(const std::string& type, const std::string& selector,
                                             MessageFunction function) {
    // The map exists only from the first mapping on, which is why takeMessage tests it for null.
    // Mapping the same pair again replaces the earlier function, and mapping an empty one turns
    // the pair off.
    if (!iSelectorMap) iSelectorMap = std::make_unique<std::unordered_map<std::string, MessageFunction>>();
    (*iSelectorMap)[type + ":" + selector] = std::move(function);
}

bool NEBMessageHandler::handleCoreMessage(const NEBMessagePtr& message) {
    // An idle message goes to doIdle alone; if that answers false, coreMessage is not tried.
    if (message->get_selector() == NEBMessage::SELECTOR_IDLE) return doIdle(message);
    return coreMessage(message);
}

// The default hooks here and below answer false, which lets takeMessage go on to the mapped
// functions. An override should answer true only if the message needs no further handling.
bool NEBMessageHandler::doIdle(const NEBMessagePtr&) { return false; }
bool NEBMessageHandler::coreMessage(const NEBMessagePtr&) { return false; }

// Sorts by selector, not by the class of the wrapped event, so an event replaced through set_event
// does not change the hook. Each group of names shares one hook, and an override has to read the
// selector to tell, for example, "mouseDown" from "mouseUp". Names outside the groups, such as
// "focusIn", reach eventMessage.
bool NEBMessageHandler::handleEventMessage(const std::shared_ptr<NEBEventMessage>& message) {
    const std::string& selector = message->get_selector();
    if (isOneOf(selector, {"keyDown", "keyUp"})) return keyEvent(message);
    if (isOneOf(selector, {"click", "doubleClick", "mouseDown", "mouseMove", "mouseUp", "mouseOut", "mouseOver",
                           "mouseWheel", "rollOut", "rollOver"})) {
        return mouseEvent(message);
    }
    if (isOneOf(selector, {"gesturePan", "gestureRotate", "gestureSwipe", "gestureZoom", "touchBegin", "touchEnd",
                           "touchMove", "proximityBegin", "proximityEnd", "proximityMove"})) {
        return touchEvent(message);
    }
    if (selector == "textInput") return textEvent(message);
    // Any event message with the selector "update" ends here, whatever event it carries.
    if (selector == "update") return accelerometerEvent(message);
    return eventMessage(message);
}

bool NEBMessageHandler::keyEvent(const std::shared_ptr<NEBEventMessage>&) { return false; }
bool NEBMessageHandler::textEvent(const std::shared_ptr<NEBEventMessage>&) { return false; }
bool NEBMessageHandler::mouseEvent(const std::shared_ptr<NEBEventMessage>&) { return false; }
bool NEBMessageHandler::touchEvent(const std::shared_ptr<NEBEventMessage>&) { return false; }
bool NEBMessageHandler::accelerometerEvent(const std::shared_ptr<NEBEventMessage>&) { return false; }
bool NEBMessageHandler::eventMessage(const std::shared_ptr<NEBEventMessage>&) { return false; }

// Each standard command has its own hook, and controlMessage sees only the remaining selectors. A
// command whose hook answers false does not fall through to controlMessage, so an override of that
// method alone will not see it; a mapped function still can.
bool NEBMessageHandler::handleControlMessage(const std::shared_ptr<NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == NEBControlMessage::SELECTOR_OPEN) return msgOpen(message);
    if (selector == NEBControlMessage::SELECTOR_SAVE) return msgSave(message);
    if (selector == NEBControlMessage::SELECTOR_SAVEAS) return msgSaveAs(message);
    if (selector == NEBControlMessage::SELECTOR_CLOSE) return msgClose(message);
    if (selector == NEBControlMessage::SELECTOR_QUIT) return msgQuit(message);
    if (selector == NEBControlMessage::SELECTOR_CUT) return msgCut(message);
    if (selector == NEBControlMessage::SELECTOR_COPY) return msgCopy(message);
    if (selector == NEBControlMessage::SELECTOR_PASTE) return msgPaste(message);
    if (selector == NEBControlMessage::SELECTOR_SELECTALL) return msgSelectAll(message);
    if (selector == NEBControlMessage::SELECTOR_DELETE) return msgDelete(message);
    return controlMessage(message);
}

bool NEBMessageHandler::msgOpen(const std::shared_ptr<NEBControlMessage>&) { return false; }
bool NEBMessageHandler::msgSave(const std::shared_ptr<NEBControlMessage>&) { return false; }
bool NEBMessageHandler::msgSaveAs(const std::shared_ptr<NEBControlMessage>&) { return false; }
bool NEBMessageHandler::msgClose(const std::shared_ptr<NEBControlMessage>&) { return false; }
bool NEBMessageHandler::msgQuit(const std::shared_ptr<NEBControlMessage>&) { return false; }
bool NEBMessageHandler::msgCut(const std::shared_ptr<NEBControlMessage>&) { return false; }
bool NEBMessageHandler::msgCopy(const std::shared_ptr<NEBControlMessage>&) { return false; }
bool NEBMessageHandler::msgPaste(const std::shared_ptr<NEBControlMessage>&) { return false; }
bool NEBMessageHandler::msgSelectAll(const std::shared_ptr<NEBControlMessage>&) { return false; }
bool NEBMessageHandler::msgDelete(const std::shared_ptr<NEBControlMessage>&) { return false; }
bool NEBMessageHandler::controlMessage(const std::shared_ptr<NEBControlMessage>&) { return false; }

// Chooses by action, while the fallback in takeMessage still uses the selector. Do, undo and redo
// share one hook, so an override has to read the action to know which way to go. An unknown action
// answers false.
bool NEBMessageHandler::handleUndoMessage(const std::shared_ptr<NEBUndoMessage>& message) {
    const std::string& action = message->get_action();
    if (action == NEBUndoMessage::ACTION_DO || action == NEBUndoMessage::ACTION_UNDO ||
        action == NEBUndoMessage::ACTION_REDO) {
        return undoMessage(message);
    }
    // The flag tells the two deletions apart: true for ACTION_DELETEFWD, false for
    // ACTION_DELETEBWD.
    if (action == NEBUndoMessage::ACTION_DELETEFWD) return undoDelete(message, true);
    if (action == NEBUndoMessage::ACTION_DELETEBWD) return undoDelete(message, false);
    return false;
}

bool NEBMessageHandler::undoMessage(const std::shared_ptr<NEBUndoMessage>&) { return false; }
bool NEBMessageHandler::undoDelete(const std::shared_ptr<NEBUndoMessage>&, bool) { return false; }

// State, timer and link messages have a single hook each. Overriding the handle method replaces
// the routing step, overriding the hook only the reaction.
bool NEBMessageHandler::handleStateMessage(const std::shared_ptr<NEBStateMessage>& message) {
    return stateMessage(message);
}

bool NEBMessageHandler::stateMessage(const std::shared_ptr<NEBStateMessage>&) { return false; }

bool NEBMessageHandler::handleTimerMessage(const std::shared_ptr<NEBTimerMessage>& message) {
    return timerMessage(message);
}

bool NEBMessageHandler::timerMessage(const std::shared_ptr<NEBTimerMessage>&) { return false; }

// Only accept and drop are routed by selector; a drag message with another selector answers false
// and is left to the mapped functions.
bool NEBMessageHandler::handleDragMessage(const std::shared_ptr<NEBDragMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == NEBDragMessage::SELECTOR_DRAG_ACCEPT) return dragMessageAccept(message);
    if (selector == NEBDragMessage::SELECTOR_DRAG_DROP) return dragMessageDrop(message);
    return false;
}

bool NEBMessageHandler::dragMessageAccept(const std::shared_ptr<NEBDragMessage>&) { return false; }
bool NEBMessageHandler::dragMessageEnter(const std::shared_ptr<NEBDragMessage>&) { return false; }
bool NEBMessageHandler::dragMessageContinue(const std::shared_ptr<NEBDragMessage>&) { return false; }
bool NEBMessageHandler::dragMessageExit(const std::shared_ptr<NEBDragMessage>&) { return false; }
bool NEBMessageHandler::dragMessageDrop(const std::shared_ptr<NEBDragMessage>&) { return false; }

// During a linking gesture, answering true ends the probe, but the gesture's result is read from
// the link target. An override that accepts must therefore also set the target and its global
// rectangle on the message.
bool NEBMessageHandler::handleLinkMessage(const std::shared_ptr<NEBLinkMessage>& message) {
    return linkMessage(message);
}

bool NEBMessageHandler::linkMessage(const std::shared_ptr<NEBLinkMessage>&) { return false; }

bool NEBMessageHandler::autoDispatchMessage(const NEBMessagePtr& message, const std::string& prefix) {
    // Prefix and selector are joined as they stand: "msg_" with the selector "idle" looks for
    // "msg_idle". A name without an entry is no error but answers false, so the caller can try
    // something else.
    const NEBDispatchTable::Method* method = dispatchTable().find(prefix + message->get_selector());
    if (!method) return false;
    // The table entry is not bound to an object, so the handler is passed along with the message.
    return (*method)(*this, message);
}

bool NEBMessageHandler::autoDispatchControlMessage(const std::shared_ptr<NEBControlMessage>& message) {
    return autoDispatchMessage(message, "msg_");
}

bool NEBMessageHandler::autoDispatchStateMessage(const std::shared_ptr<NEBStateMessage>& message) {
    return autoDispatchMessage(message, "state_");
}

// Built once, on the first call, and shared afterwards, so the returned reference stays valid. The
// table has no entries: a lookup in it finds nothing, and autoDispatchMessage then answers false.
const NEBDispatchTable& NEBMessageHandler::dispatchTable() const {
    static const NEBDispatchTable table(nullptr, {});
    return table;
}

}  // namespace neb

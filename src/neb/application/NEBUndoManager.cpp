/*
 * Keeps an undo history as a stack of groups split by a counter, and moves through it by sending
 * each group's messages to their targets with a do, undo, redo or delete action. A group gathers
 * messages and hands itself over in submit; addGroup clears the redo tail, trims the oldest
 * groups, pushes the new one and performs it through doGroup. The targets hold the real changes,
 * so an exception from one is the only sign of failure, and sendInTurn answers it by reversing
 * what was applied. In doGroup, undoGroup and redoGroup the counter moves after the group's
 * messages have gone through.
 */
#include "neb/application/NEBUndoManager.h"

#include <algorithm>

#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMenuItemInterface.h"
#include "neb/core/NullReference.h"
#include "neb/resource/NEBLocale.h"

namespace neb {

// Manager and notify target are held weakly: the manager owns its groups through the stack, and a
// strong pointer back would keep both alive for good. Once the notify target is gone, its
// notification is skipped.
NEBUndoGroup::NEBUndoGroup(const std::string& uiString, const std::string& notifySelector,
                           const NEBObjectPtr& notifyTarget, const std::shared_ptr<NEBUndoManager>& undoManager)
    : iUndoManager(undoManager), iUIString(uiString), iNotifyTarget(notifyTarget), iNotifySelector(notifySelector) {}

std::shared_ptr<NEBUndoMessage> NEBUndoGroup::createMessage(const std::string& selector, const NEBObjectPtr& target) {
    auto message =
        std::make_shared<NEBUndoMessage>(selector, NEBUndoMessage::ACTION_DO, target, sharedAs<NEBUndoGroup>());
    iMessageArray.push_back(message);
    return message;
}

void NEBUndoGroup::submit() {
    auto manager = get_undoManager();
    if (!manager) throwNullReference("undo group without manager");
    manager->addGroup(sharedAs<NEBUndoGroup>());
}

void NEBUndoGroup::sendAction(const std::shared_ptr<NEBUndoMessage>& message, const char* action) {
    if (!message) throwNullReference("undo message");
    message->set_action(action);
    auto target = message->get_target();
    if (!target) throwNullReference("undo message without target");
    // The answer is dropped, so a target that ignores the message counts as served; an exception
    // is what sendInTurn reacts to.
    target->takeMessage(message);
}

void NEBUndoGroup::preSubmit() {
    // Works on a copy, since a target that appends a message to the group while handling one would
    // invalidate the iterators.
    auto messages = iMessageArray;
    for (const auto& message : messages) {
        if (message->get_preSubmit()) continue;
        message->set_action(NEBUndoMessage::ACTION_DO);
        message->set_preSubmit(true);
        sendAction(message, NEBUndoMessage::ACTION_DO);
    }
}

void NEBUndoGroup::sendInTurn(std::vector<std::shared_ptr<NEBUndoMessage>> messages, const char* action,
                              const char* reverse, bool skipPreSubmitted) {
    const auto preSubmitted = [&](std::size_t i) {
        return skipPreSubmitted && messages[i] && messages[i]->get_preSubmit();
    };
    std::size_t sent = 0;
    try {
        for (; sent < messages.size(); ++sent)
            if (!preSubmitted(sent)) sendAction(messages[sent], action);
    } catch (...) {
        // Half a change is worse than none: what was already applied (pre-submitted
        // messages anywhere in the group included) is taken back, last first, so the group
        // stays where it was and a later undo or redo applies it whole. A target that also
        // refuses to take back has the first error reported.
        for (std::size_t i = messages.size(); i-- > 0;) {
            // With messages 0 to 3, of which 1 and 3 are pre-submitted, and 2 raising, sent is 2:
            // the loop reverses 3, passes over 2, which was not applied, then reverses 1 and 0.
            if (i >= sent && !preSubmitted(i)) continue;
            try {
                sendAction(messages[i], reverse);
            } catch (...) {}
        }
        throw;
    }
}

void NEBUndoGroup::doAction() {
    sendInTurn(iMessageArray, NEBUndoMessage::ACTION_DO, NEBUndoMessage::ACTION_UNDO, true);
}

void NEBUndoGroup::redoAction() {
    sendInTurn(iMessageArray, NEBUndoMessage::ACTION_REDO, NEBUndoMessage::ACTION_UNDO, false);
}

void NEBUndoGroup::undoAction() {
    // The list is passed already reversed, so a rollback, which runs from its end, redoes in
    // creation order. If A of A, B, C raises, C and B were undone, and B and then C are redone.
    sendInTurn({iMessageArray.rbegin(), iMessageArray.rend()}, NEBUndoMessage::ACTION_UNDO, NEBUndoMessage::ACTION_REDO,
               false);
}

void NEBUndoGroup::deleteAction(bool forward) {
    // Deletion has no rollback: an exception ends the loop and goes to the caller.
    auto messages = iMessageArray;
    if (forward) {
        for (const auto& message : messages) sendAction(message, NEBUndoMessage::ACTION_DELETEFWD);
    } else {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
            sendAction(*it, NEBUndoMessage::ACTION_DELETEBWD);
        }
    }
}

// addGroup casts the limit to an unsigned type, where -1 would become a huge number and stop all
// trimming.
void NEBUndoManager::set_maxUndos(int maxUndos) { iMaxUndos = std::max(maxUndos, 1); }

NEBUndoGroupPtr NEBUndoManager::createGroup(const std::string& uiString, const std::string& notifySelector,
                                            const NEBObjectPtr& notifyTarget) {
    return NEBObject::create<NEBUndoGroup>(uiString, notifySelector, notifyTarget, sharedAs<NEBUndoManager>());
}

NEBUndoGroupPtr NEBUndoManager::groupAt(int index) const {
    // Out of range gives null, so doGroup may ask before it has checked canRedo.
    if (index < 0 || static_cast<std::size_t>(index) >= iGroupStack.size()) return nullptr;
    return iGroupStack[static_cast<std::size_t>(index)];
}

void NEBUndoManager::setSaveState() {
    iSaveGroup = nullptr;
    iHasReachedMaxUndos = false;
    // With nothing done the mark stays null, which isSaveState reads as "saved at the bottom of
    // the stack".
    if (iStackCounter > 0) iSaveGroup = groupAt(iStackCounter - 1);
}

bool NEBUndoManager::isSaveState() const {
    // Saved with A and B done, the mark is B: after an undo A is on top and the answer is false,
    // after a redo it is true again. The mark is a strong pointer, so a dropped group's address
    // cannot be reused by a new group and match by accident.
    if (iStackCounter > 0) return groupAt(iStackCounter - 1) == iSaveGroup;
    // A trimmed group may have been the saved state.
    if (iHasReachedMaxUndos) return false;
    return iSaveGroup == nullptr;
}

bool NEBUndoManager::canUndo() const { return iStackCounter > 0; }

bool NEBUndoManager::canRedo() const { return static_cast<std::size_t>(iStackCounter) < iGroupStack.size(); }

std::string NEBUndoManager::getUndoString() const {
    if (iStackCounter < 1) return "";
    // The key's text ends in a space, so the group's title follows without a separator.
    auto title = NEBLocale::getStringForKey("$$$/NEBUndoManager/Undo =Undo ");
    title += groupAt(iStackCounter - 1)->get_uiString();
    return title;
}

std::string NEBUndoManager::getRedoString() const {
    if (!canRedo()) return "";
    auto title = NEBLocale::getStringForKey("$$$/NEBUndoManager/Redo =Redo ");
    title += groupAt(iStackCounter)->get_uiString();
    return title;
}

void NEBUndoManager::dropGroupAt(std::size_t index, bool forward) {
    // The local pointer keeps the group alive even if its target removes it from the stack during
    // the delete action.
    auto group = iGroupStack[index];
    if (!group) throwNullReference("undo group on the stack");
    group->deleteAction(forward);
    // The target may have changed the stack while it released its values.
    auto at = std::find(iGroupStack.begin(), iGroupStack.end(), group);
    if (at != iGroupStack.end()) iGroupStack.erase(at);
}

void NEBUndoManager::addGroup(const NEBUndoGroupPtr& group) {
    if (!group) throwNullReference("undo group");
    // The redo tail goes newest first, so every group left is a done one and the trim below can
    // delete forward.
    for (auto i = iGroupStack.size(); i > static_cast<std::size_t>(iStackCounter); --i) dropGroupAt(i - 1, false);
    // Trims before the push, to one below the limit: with 20 done groups and a limit of 20, one is
    // dropped, the new group takes index 19, and doGroup raises the counter from 19 to 20.
    while (!iGroupStack.empty() && iGroupStack.size() >= static_cast<std::size_t>(iMaxUndos)) {
        dropGroupAt(0, true);
        iHasReachedMaxUndos = true;
    }
    iGroupStack.push_back(group);
    // The counter points at the new group, which makes it the one doGroup performs.
    iStackCounter = static_cast<int>(iGroupStack.size()) - 1;
    try {
        doGroup();
    } catch (...) {
        // The group took itself back: it never happened, so it is not offered for redo.
        if (canRedo() && iGroupStack.back() == group) {
            try {
                dropGroupAt(iGroupStack.size() - 1, false);
            } catch (...) {}
        }
        throw;
    }
}

void NEBUndoManager::deleteGroup(const NEBUndoGroupPtr& group, bool forward) {
    auto at = std::find(iGroupStack.begin(), iGroupStack.end(), group);
    if (at != iGroupStack.end()) dropGroupAt(static_cast<std::size_t>(at - iGroupStack.begin()), forward);
    iStackCounter = std::min(iStackCounter, static_cast<int>(iGroupStack.size()));
}

void NEBUndoManager::reset() {
    for (auto i = iGroupStack.size(); i > static_cast<std::size_t>(iStackCounter); --i) dropGroupAt(i - 1, false);
    // Delete targets may have shortened the stack, so the counter is clamped before it serves as
    // the number of done groups.
    iStackCounter = std::min(iStackCounter, static_cast<int>(iGroupStack.size()));
    // With A, B, C, D and a counter of 2, D and C have gone above; A and B go here, each from
    // index 0 as the stack moves down.
    for (int done = iStackCounter; done > 0 && !iGroupStack.empty(); --done) dropGroupAt(0, true);
    iSaveGroup = nullptr;
    iStackCounter = 0;
}

void NEBUndoManager::notifyTarget(const NEBUndoGroupPtr& group) {
    auto target = group->get_notifyTarget();
    if (!target) return;
    auto message = NEBControlMessage::createMessage(group->get_notifySelector(), group, false);
    target->takeMessage(message);
    NEBControlMessage::releaseMessage(message);
}

void NEBUndoManager::broadcastChange(const NEBUndoGroupPtr& group, const char* type) {
    auto message = NEBControlMessage::createMessage(SELECTOR_UNDOCHANGED, sharedAs<NEBUndoManager>(), false);
    auto data = message->get_data();
    data["undoGroup"] = Value(group);
    data["type"] = type;
    NEBMessage::broadcast(message);
    NEBControlMessage::releaseMessage(message);
}

void NEBUndoManager::doGroup() {
    auto group = groupAt(iStackCounter);
    if (!canRedo()) return;
    if (!group) throwNullReference("undo group on the stack");
    group->doAction();
    // The notify target still sees the counter without this group, as it does in undoGroup, where
    // the counter drops first; the broadcast sees the final counter in all three.
    notifyTarget(group);
    ++iStackCounter;
    broadcastChange(group, "doGroup");
}

void NEBUndoManager::undoGroup() {
    if (iStackCounter < 1) return;
    auto group = groupAt(iStackCounter - 1);
    if (!group) throwNullReference("undo group on the stack");
    group->undoAction();  // all or nothing: a failed undo leaves the group done
    --iStackCounter;
    notifyTarget(group);
    broadcastChange(group, "undoGroup");
}

void NEBUndoManager::redoGroup() {
    if (!canRedo()) return;
    auto group = groupAt(iStackCounter);
    if (!group) throwNullReference("undo group on the stack");
    group->redoAction();
    notifyTarget(group);
    ++iStackCounter;
    broadcastChange(group, "redoGroup");
}

bool NEBUndoManager::controlMessage(const std::shared_ptr<NEBControlMessage>& message) {
    const auto& selector = message->get_selector();
    bool undo = selector == SELECTOR_UNDO;
    if (!undo && selector != SELECTOR_REDO) return false;
    // Set even when the answer turns out false: with nothing to undo or redo the message is still
    // claimed here.
    message->set_stopPropagate(true);
    auto item = std::dynamic_pointer_cast<NEBMenuItemInterface>(message->get_sender());
    if (!(undo ? canUndo() : canRedo())) {
        if (item) {
            item->set_title(NEBLocale::getStringForKey(undo ? "$$$/NEBUndoManager/Can't Undo=Can't Undo"
                                                            : "$$$/NEBUndoManager/Can't Redo=Can't Redo"));
        }
        return false;
    }
    if (message->get_isTestMessage()) {
        if (item) item->set_title(undo ? getUndoString() : getRedoString());
    } else if (undo) {
        undoGroup();
    } else {
        redoGroup();
    }
    return true;
}

}  // namespace neb

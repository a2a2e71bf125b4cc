#pragma once

#include <memory>
#include <string>
#include <vector>

#include "neb/core/NEBMessageHandler.h"
#include "neb/core/NEBUndoMessage.h"

namespace neb {

class NEBUndoManager;

// One undoable operation: its undo messages in creation order, the title the Undo and
// Redo menu items show, and an optional target notified after each do, undo and redo.
// Made by NEBUndoManager::createGroup; owned by its manager once added.
class NEBUndoGroup : public NEBMessageHandler {
public:
    NEBUndoGroup(const std::string& uiString, const std::string& notifySelector, const NEBObjectPtr& notifyTarget,
                 const std::shared_ptr<NEBUndoManager>& undoManager);

    virtual const std::vector<std::shared_ptr<NEBUndoMessage>>& get_messageArray() const { return iMessageArray; }
    virtual NEBObjectPtr get_notifyTarget() const { return iNotifyTarget.lock(); }
    virtual void set_notifyTarget(const NEBObjectPtr& target) { iNotifyTarget = target; }
    virtual const std::string& get_notifySelector() const { return iNotifySelector; }
    virtual void set_notifySelector(const std::string& selector) { iNotifySelector = selector; }
    virtual const std::string& get_uiString() const { return iUIString; }
    virtual void set_uiString(const std::string& uiString) { iUIString = uiString; }
    virtual std::shared_ptr<NEBUndoManager> get_undoManager() const { return iUndoManager.lock(); }

    // Appends a message for the target with the action "do"; the caller stores its values.
    virtual std::shared_ptr<NEBUndoMessage> createMessage(const std::string& selector, const NEBObjectPtr& target);
    // Adds the group to its manager, which performs it.
    virtual void submit();
    // Performs the messages not yet performed, before the group is added; each is marked
    // before its target sees it, and is skipped by the later "do".
    virtual void preSubmit();
    // Creation order, skipping pre-submitted messages.
    virtual void doAction();
    // Creation order, every message.
    virtual void redoAction();
    // Reverse creation order.
    virtual void undoAction();
    // Do, redo and undo are all or nothing: when a target raises, the messages already
    // sent (pre-submitted ones included, for a do) are sent the opposite action, last
    // first, and the error goes on to the caller with the group as it was before.
    // Forward: "deleteForward" in creation order (the change stays done); otherwise
    // "deleteBackward" in reverse order (it stays undone).
    virtual void deleteAction(bool forward);

    std::string className() const override { return "NEBUndoGroup"; }

protected:
    // Sets the action and hands the message to its target (null-reference error without
    // one).
    static void sendAction(const std::shared_ptr<NEBUndoMessage>& message, const char* action);
    // Sends `action` to each message in turn; on an error, `reverse` to those already
    // applied, last first, then the error goes on.
    static void sendInTurn(std::vector<std::shared_ptr<NEBUndoMessage>> messages, const char* action,
                           const char* reverse, bool skipPreSubmitted);

    std::weak_ptr<NEBUndoManager> iUndoManager;
    std::vector<std::shared_ptr<NEBUndoMessage>> iMessageArray;
    std::string iUIString;
    std::weak_ptr<NEBObject> iNotifyTarget;
    std::string iNotifySelector;
};

using NEBUndoGroupPtr = std::shared_ptr<NEBUndoGroup>;

// One undo history: a stack of groups, oldest first, and a counter of the done ones
// (groups below the counter are done, the rest can be redone). Adding a group discards
// the redo tail, drops the oldest groups beyond the limit and performs the group.
// "NEBUndoChanged" is broadcast after every do, undo and redo (data "undoGroup" and
// "type": "doGroup", "undoGroup" or "redoGroup"), never after a reset, a deletion or a
// trim.
//
// The limit belongs to each manager (20 by default) and the stack never holds more
// groups than it, so a short history of a tool does not trim the document's. canUndo
// answers whether a group can be undone; the save mark is only for isSaveState.
class NEBUndoManager : public NEBMessageHandler {
public:
    static constexpr const char* SELECTOR_UNDO = "NEBUndo";
    static constexpr const char* SELECTOR_REDO = "NEBRedo";
    static constexpr const char* SELECTOR_UNDOCHANGED = "NEBUndoChanged";
    static constexpr int DEFAULT_MAX_UNDOS = 20;

    virtual const std::vector<NEBUndoGroupPtr>& get_groupStack() const { return iGroupStack; }
    virtual int get_stackCounter() const { return iStackCounter; }
    virtual int get_maxUndos() const { return iMaxUndos; }
    // At least 1: the group just added always stays undoable. A lower limit than the
    // stack's length trims at the next addGroup.
    virtual void set_maxUndos(int maxUndos);

    // A group of this manager, not on the stack until addGroup.
    virtual NEBUndoGroupPtr createGroup(const std::string& uiString, const std::string& notifySelector = "",
                                        const NEBObjectPtr& notifyTarget = nullptr);
    // The owner saved: the newest done group becomes the save mark.
    virtual void setSaveState();
    virtual bool isSaveState() const;
    virtual bool canUndo() const;
    virtual bool canRedo() const;
    // "Undo " plus the title of the group an undo would revert; empty when none.
    virtual std::string getUndoString() const;
    virtual std::string getRedoString() const;
    // A group whose do raises is taken back (see NEBUndoGroup) and dropped from the stack
    // with "deleteBackward"; the error goes on.
    virtual void addGroup(const NEBUndoGroupPtr& group);
    // Removes the group when it is on the stack and clamps the counter; nothing is
    // broadcast.
    virtual void deleteGroup(const NEBUndoGroupPtr& group, bool forward);
    // Deletes the whole history (redo tail newest first, then done groups oldest first)
    // and the save mark; nothing is broadcast.
    virtual void reset();
    // At the ends of the stack these do nothing and broadcast nothing. One whose group
    // raises leaves the counter, the document and the stack as they were (no notification,
    // no broadcast) and passes the error on.
    virtual void doGroup();
    virtual void redoGroup();
    virtual void undoGroup();

    // "NEBUndo" and "NEBRedo": a test titles the sending menu item and answers whether
    // the command can run; otherwise the command runs. Other selectors answer false.
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override;

    std::string className() const override { return "NEBUndoManager"; }

protected:
    void notifyTarget(const NEBUndoGroupPtr& group);
    void broadcastChange(const NEBUndoGroupPtr& group, const char* type);
    // Removes the group at the index after its delete action.
    void dropGroupAt(std::size_t index, bool forward);
    NEBUndoGroupPtr groupAt(int index) const;

    std::vector<NEBUndoGroupPtr> iGroupStack;
    int iStackCounter = 0;
    NEBUndoGroupPtr iSaveGroup;
    bool iHasReachedMaxUndos = false;
    int iMaxUndos = DEFAULT_MAX_UNDOS;
};

using NEBUndoManagerPtr = std::shared_ptr<NEBUndoManager>;

}  // namespace neb

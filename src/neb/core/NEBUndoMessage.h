#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBMessage.h"

namespace neb {

class NEBUndoGroup;

// One change of an undo group, addressed to the object that owns the changed state; it
// carries the old and the new values and the action the target is to perform.
// The group and the manager that drive it come with the undo manager.
class NEBUndoMessage : public NEBMessage {
public:
    static constexpr const char* TYPE_UNDO = "NEBUndoMessage";
    static constexpr const char* ACTION_DO = "do";
    static constexpr const char* ACTION_REDO = "redo";
    static constexpr const char* ACTION_UNDO = "undo";
    static constexpr const char* ACTION_DELETEFWD = "deleteForward";
    static constexpr const char* ACTION_DELETEBWD = "deleteBackward";

    NEBUndoMessage(const std::string& selector, const std::string& action, const NEBObjectPtr& target,
                   const std::shared_ptr<NEBUndoGroup>& undoGroup);

    virtual std::shared_ptr<NEBUndoGroup> get_undoGroup() const { return iUndoGroup.lock(); }
    virtual bool get_isDo() const { return iAction == ACTION_DO; }
    virtual bool get_isUndo() const { return iAction == ACTION_UNDO; }
    virtual bool get_isRedo() const { return iAction == ACTION_REDO; }
    virtual const std::string& get_action() const { return iAction; }
    virtual void set_action(const std::string& action) { iAction = action; }
    virtual NEBObjectPtr get_target() const { return iTarget.lock(); }
    virtual void set_target(const NEBObjectPtr& target) { iTarget = target; }
    virtual bool get_preSubmit() const { return iPreSubmit; }
    virtual void set_preSubmit(bool preSubmit) { iPreSubmit = preSubmit; }
    // Stores the old value under "old" + key and the new one under "new" + key.
    virtual void setValue(const std::string& key, const Value& oldValue, const Value& newValue);
    // The value to apply now: the old one while undoing, the new one otherwise.
    virtual Value getValue(const std::string& key) const;

    std::string className() const override { return "NEBUndoMessage"; }

protected:
    std::weak_ptr<NEBUndoGroup> iUndoGroup;
    std::string iAction;
    std::weak_ptr<NEBObject> iTarget;
    bool iPreSubmit = false;
};

}  // namespace neb

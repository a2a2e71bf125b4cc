/*
 * Keeps both sides of a change in the message's data and picks one by the current action.
 */
#include "neb/core/NEBUndoMessage.h"

namespace neb {

NEBUndoMessage::NEBUndoMessage(const std::string& selector, const std::string& action, const NEBObjectPtr& target,
                               const std::shared_ptr<NEBUndoGroup>& undoGroup)
    : NEBMessage(selector, nullptr), iUndoGroup(undoGroup), iAction(action), iTarget(target) {
    iType = TYPE_UNDO;
}

void NEBUndoMessage::setValue(const std::string& key, const Value& oldValue, const Value& newValue) {
    iData.set("old" + key, oldValue);
    iData.set("new" + key, newValue);
}

Value NEBUndoMessage::getValue(const std::string& key) const {
    // After setValue("Width", 10, 20), undo reads "oldWidth" and gets 10; every other action gets
    // 20.
    return iData[(iAction == ACTION_UNDO ? "old" : "new") + key];
}

}  // namespace neb

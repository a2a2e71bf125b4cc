#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"

namespace neb {

// An object of the UI XML ("referenceDispatcher") that takes control and state
// messages in place of its delegate (the object named by the "delegate" attribute)
// and forwards them marked with itself (the data's "referenceDispatcher"), so that the
// delegate reaches the objects the XML names for it: by name through `objects`, by
// position through getReference. Each "objRef" child with a "refId" declares one
// reference (optionally named by "refName"). Ids are resolved once, in postCreate.
//
// Without a delegate every control and state message is answered false. Other kinds
// of messages keep the base handling and are not forwarded.
class NEBReferenceDispatcher : public NEBMessageHandler {
public:
    virtual NEBObjectPtr get_delegate() const { return iDelegate.lock(); }
    virtual void set_delegate(const NEBObjectPtr& delegate) { iDelegate = delegate; }
    // Records {"ref": object or null, "refName": name or ""}, in order.
    virtual Value get_references() const { return iReferences; }
    // Name to object.
    virtual Value get_objects() const { return iNameArray; }
    // A text key looks up a name; a whole non-negative number an index; anything else,
    // and a key that finds nothing, gives null.
    virtual NEBObjectPtr getReference(const Value& key) const;
    virtual void addReference(const NEBObjectPtr& object, const std::string& name = "");
    virtual void insertReference(const NEBObjectPtr& object, std::size_t index, const std::string& name = "");
    virtual void insertReferenceInfo(const Value& record, std::size_t index);
    // The index must be that of an existing record (RangeError otherwise).
    virtual Value removeReferenceInfo(std::size_t index);

    void postCreate() override;
    bool handleControlMessage(const std::shared_ptr<NEBControlMessage>& message) override;
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override;
    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override;

    std::string className() const override { return "NEBReferenceDispatcher"; }

protected:
    bool forward(const NEBMessagePtr& message);

    // The delegate is an object of the same tree, held weakly like every back reference.
    std::weak_ptr<NEBObject> iDelegate;
    Value iReferences = Value::array();
    Value iNameArray = Value::map();
};

}  // namespace neb

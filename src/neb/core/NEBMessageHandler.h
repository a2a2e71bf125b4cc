#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "neb/core/NEBDispatchTable.h"
#include "neb/core/NEBObject.h"

namespace neb {

class NEBControlMessage;
class NEBDragMessage;
class NEBEventMessage;
class NEBLinkMessage;
class NEBStateMessage;
class NEBTimerMessage;
class NEBUndoMessage;

// An object that receives messages: takeMessage sorts a message by its kind, hands it to
// the kind's handler, which splits it further into small hooks by selector, and falls
// back to functions mapped by type and selector. Every hook answers false unless a
// subclass overrides it; true means handled.
//
// Name-based dispatch (autoDispatchControlMessage / autoDispatchStateMessage) calls the
// method named "msg_" + selector or "state_" + selector from the class's dispatch table
// (NEBDispatchTable); a subclass starts it from its own controlMessage or stateMessage.
class NEBMessageHandler : public NEBObject {
public:
    using MessageFunction = std::function<bool(const NEBMessagePtr&)>;

    NEBMessageHandler();
    ~NEBMessageHandler() override;

    bool takeMessage(const NEBMessagePtr& message) override;

    // Stores the function under "type:selector"; a second mapping of the key replaces the
    // first. An empty function is kept but never answers true.
    virtual void mapMessageToFunction(const std::string& type, const std::string& selector, MessageFunction function);

    virtual bool handleCoreMessage(const NEBMessagePtr& message);
    virtual bool doIdle(const NEBMessagePtr& message);
    virtual bool coreMessage(const NEBMessagePtr& message);

    virtual bool handleEventMessage(const std::shared_ptr<NEBEventMessage>& message);
    virtual bool keyEvent(const std::shared_ptr<NEBEventMessage>& message);
    virtual bool textEvent(const std::shared_ptr<NEBEventMessage>& message);
    virtual bool mouseEvent(const std::shared_ptr<NEBEventMessage>& message);
    virtual bool touchEvent(const std::shared_ptr<NEBEventMessage>& message);
    virtual bool accelerometerEvent(const std::shared_ptr<NEBEventMessage>& message);
    virtual bool eventMessage(const std::shared_ptr<NEBEventMessage>& message);

    virtual bool handleControlMessage(const std::shared_ptr<NEBControlMessage>& message);
    virtual bool msgOpen(const std::shared_ptr<NEBControlMessage>& message);
    virtual bool msgSave(const std::shared_ptr<NEBControlMessage>& message);
    virtual bool msgSaveAs(const std::shared_ptr<NEBControlMessage>& message);
    virtual bool msgClose(const std::shared_ptr<NEBControlMessage>& message);
    virtual bool msgQuit(const std::shared_ptr<NEBControlMessage>& message);
    virtual bool msgCut(const std::shared_ptr<NEBControlMessage>& message);
    virtual bool msgCopy(const std::shared_ptr<NEBControlMessage>& message);
    virtual bool msgPaste(const std::shared_ptr<NEBControlMessage>& message);
    virtual bool msgSelectAll(const std::shared_ptr<NEBControlMessage>& message);
    virtual bool msgDelete(const std::shared_ptr<NEBControlMessage>& message);
    virtual bool controlMessage(const std::shared_ptr<NEBControlMessage>& message);

    virtual bool handleUndoMessage(const std::shared_ptr<NEBUndoMessage>& message);
    virtual bool undoMessage(const std::shared_ptr<NEBUndoMessage>& message);
    virtual bool undoDelete(const std::shared_ptr<NEBUndoMessage>& message, bool forward);

    virtual bool handleStateMessage(const std::shared_ptr<NEBStateMessage>& message);
    virtual bool stateMessage(const std::shared_ptr<NEBStateMessage>& message);

    virtual bool handleTimerMessage(const std::shared_ptr<NEBTimerMessage>& message);
    virtual bool timerMessage(const std::shared_ptr<NEBTimerMessage>& message);

    // Accept and drop reach their hooks; enter, continue and exit answer false.
    virtual bool handleDragMessage(const std::shared_ptr<NEBDragMessage>& message);
    virtual bool dragMessageAccept(const std::shared_ptr<NEBDragMessage>& message);
    virtual bool dragMessageEnter(const std::shared_ptr<NEBDragMessage>& message);
    virtual bool dragMessageContinue(const std::shared_ptr<NEBDragMessage>& message);
    virtual bool dragMessageExit(const std::shared_ptr<NEBDragMessage>& message);
    virtual bool dragMessageDrop(const std::shared_ptr<NEBDragMessage>& message);

    virtual bool handleLinkMessage(const std::shared_ptr<NEBLinkMessage>& message);
    virtual bool linkMessage(const std::shared_ptr<NEBLinkMessage>& message);

    // Calls the method named prefix + selector from the dispatch table; false when the
    // class has none. Errors the method raises reach the caller.
    virtual bool autoDispatchMessage(const NEBMessagePtr& message, const std::string& prefix);
    virtual bool autoDispatchControlMessage(const std::shared_ptr<NEBControlMessage>& message);
    virtual bool autoDispatchStateMessage(const std::shared_ptr<NEBStateMessage>& message);

    // The class's methods for name-based dispatch; empty here. See NEBDispatchTable.
    virtual const NEBDispatchTable& dispatchTable() const;

protected:
    // iSelectorMap: null until the first mapping.
    std::unique_ptr<std::unordered_map<std::string, MessageFunction>> iSelectorMap;
};

using NEBMessageHandlerPtr = std::shared_ptr<NEBMessageHandler>;

}  // namespace neb

#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBMessage.h"

namespace neb {

// A command: a selector, the phase of the sending control's interaction and a flag that
// turns it into the question whether a receiver would carry it out. It goes to a target
// or, without one, along the responder chain of the application's workspace.
class NEBControlMessage : public NEBMessage {
public:
    static constexpr const char* TYPE_CONTROL = "NEBControlMessage";
    static constexpr const char* SELECTOR_OPEN = "open";
    static constexpr const char* SELECTOR_SAVE = "save";
    static constexpr const char* SELECTOR_SAVEAS = "saveas";
    static constexpr const char* SELECTOR_CLOSE = "close";
    static constexpr const char* SELECTOR_QUIT = "quit";
    static constexpr const char* SELECTOR_CUT = "cut";
    static constexpr const char* SELECTOR_COPY = "copy";
    static constexpr const char* SELECTOR_PASTE = "paste";
    static constexpr const char* SELECTOR_SELECTALL = "selectall";
    static constexpr const char* SELECTOR_DELETE = "delete";
    // A one-shot command.
    static constexpr const char* STATE_NONE = "controlStateNone";
    static constexpr const char* STATE_START = "controlStateStart";
    static constexpr const char* STATE_CURRENT = "controlStateCurrent";
    static constexpr const char* STATE_END = "controlStateEnd";
    static constexpr const char* STATE_COMMIT = "controlStateCommit";

    NEBControlMessage(const std::string& selector, const NEBObjectPtr& sender, bool isTestMessage,
                      const std::string& controlState = STATE_NONE);

    virtual bool get_isTestMessage() const { return iIsTestMessage; }
    virtual void set_isTestMessage(bool isTest) { iIsTestMessage = isTest; }
    virtual const std::string& get_controlState() const { return iControlState; }
    virtual void set_controlState(const std::string& state) { iControlState = state; }

    // Builds a new message and gives it to the target's takeMessage, or without a target
    // to the workspace's responder chain; answers what they answer. Without a target the
    // application and its workspace must exist (null-reference error otherwise).
    static bool send(const NEBObjectPtr& target, const std::string& selector, const NEBObjectPtr& sender,
                     const std::string& controlState = STATE_NONE);
    // The same as a test message: receivers answer whether the command is available.
    static bool test(const NEBObjectPtr& target, const std::string& selector, const NEBObjectPtr& sender,
                     const std::string& controlState = STATE_NONE);
    // Hands out the one pooled message when it is free (reset from the arguments), else a
    // new one. The pooled message stays in use until releaseMessage is called with it.
    static std::shared_ptr<NEBControlMessage> createMessage(const std::string& selector, const NEBObjectPtr& sender,
                                                            bool isTestMessage,
                                                            const std::string& controlState = STATE_NONE);
    // Frees the pool when given the pooled message; does nothing for any other.
    static void releaseMessage(const std::shared_ptr<NEBControlMessage>& message);

    std::string className() const override { return "NEBControlMessage"; }

protected:
    bool iIsTestMessage;
    std::string iControlState;

private:
    static bool deliver(const NEBObjectPtr& target, const std::shared_ptr<NEBControlMessage>& message);

    static inline std::shared_ptr<NEBControlMessage> cCurrentMessage;
    static inline bool cMessageIsUsed = false;
};

using NEBControlMessagePtr = std::shared_ptr<NEBControlMessage>;

}  // namespace neb

#pragma once

#include <memory>
#include <string>

#include "neb/view/NEBView.h"

namespace neb {

class NEBControlMessage;

// The base of every interactive control: a view that reports what the user did as
// control messages with its selector to one target. The target comes from the element's
// "target" attribute (an object id of the same tree, or "targetChain" for the responder
// chain), resolved in postCreate after the graphics exist; without a target a control
// sends nothing. Sends take the control message pool, so one message in flight at a time
// allocates nothing. Controls never draw: subclasses hand drawing to their theme family.
//
// The accessors only store; callers that change what is shown call refreshGraphics.
class NEBControl : public NEBView {
public:
    using ControlMessagePtr = std::shared_ptr<NEBControlMessage>;

    virtual NEBObjectPtr get_target() const { return iTarget; }
    virtual void set_target(const NEBObjectPtr& target) { iTarget = target; }
    virtual const std::string& get_selector() const { return iSelector; }
    virtual void set_selector(const std::string& selector) { iSelector = selector; }
    virtual bool get_enabled() const { return iEnabled; }
    virtual void set_enabled(bool enabled) { iEnabled = enabled; }

    // "selector"; "enabled" (true only for the text "true").
    void readXML() override;
    // Graphics first, then the target: a target set by code is replaced.
    void postCreate() override;
    // A control is a leaf for the layout.
    bool get_isContainer() const override { return false; }
    bool focusEnabled() override;
    // Also lets go of the target: a target that owns the control (its panel, its
    // dispatcher) would otherwise keep both alive after the view is gone.
    void deleteView() override;

    // Data "value" = 0 and "selector".
    virtual void setupMessage(const ControlMessagePtr& message);
    virtual bool sendMessage(bool isTest = false, const std::string& state = "controlStateNone");
    // Start, current and end are sent as tests, commit is not.
    virtual bool sendStartMessage();
    virtual bool sendCurrentMessage();
    virtual bool sendEndMessage();
    virtual bool sendCommitMessage();
    // The target's answer; false without a target (then setupMessage is not called).
    virtual bool internalSendMessage(bool isTest, const std::string& state = "controlStateNone");

    std::string className() const override { return "NEBControl"; }

protected:
    // The family's live theme; without one the control cannot draw, which fails naming
    // the family and the control.
    template <class Theme>
    std::shared_ptr<Theme> requireTheme(const char* family) const {
        auto theme = Theme::get_instance();
        if (!theme) throwNoTheme(family);
        return theme;
    }
    [[noreturn]] void throwNoTheme(const char* family) const;

    NEBObjectPtr iTarget;
    std::string iSelector;
    bool iEnabled = true;
};

}  // namespace neb

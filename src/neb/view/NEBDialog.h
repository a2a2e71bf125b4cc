#pragma once

#include <memory>
#include <string>

#include "neb/view/NEBWindow.h"

namespace neb {

class NEBStateMessage;

// A modal window that answers whoever opened it with one state message. The workspace
// stacks open dialogs, ends the responder chain at the top one and keeps presses from the
// windows below. Its element may set "centerPosition" (centred horizontally, at a third
// of the free height), "clickModal" (the windows below stay active, a press outside ends
// it with the OK response) and name its "okButton", "cancelButton" and "otherButton".
//
// A run never blocks: startModal and runModal open the dialog and return; stopModal
// (from a button whose selector is a response name, a key, or the close box) closes it,
// sets the answer's state to the state name of the response and sends the answer.
//
// Keys: Return presses the OK button, Escape the Cancel button and Ctrl+D the other
// button, each only when it is enabled; these keys are consumed in any case. A bare "d"
// is an ordinary key, so text typed into a dialog's fields never ends the run.
class NEBDialog : public NEBWindow {
public:
    static constexpr const char* RESPONSE_OK = "responseOk";
    static constexpr const char* RESPONSE_CANCEL = "responseCancel";
    static constexpr const char* RESPONSE_OTHER = "responseOther";

    NEBDialog();
    ~NEBDialog() override;

    // The buttons are held, not owned: they are views of the dialog like any other.
    // Null for an absent id or an object that is no button.
    virtual NEBViewPtr get_okButton() const { return iOkButton; }
    virtual void set_okButton(const NEBViewPtr& button) { iOkButton = button; }
    virtual NEBViewPtr get_cancelButton() const { return iCancelButton; }
    virtual void set_cancelButton(const NEBViewPtr& button) { iCancelButton = button; }
    virtual NEBViewPtr get_otherButton() const { return iOtherButton; }
    virtual void set_otherButton(const NEBViewPtr& button) { iOtherButton = button; }
    virtual const std::string& get_okState() const { return iOKState; }
    virtual void set_okState(const std::string& state) { iOKState = state; }
    virtual const std::string& get_cancelState() const { return iCancelState; }
    virtual void set_cancelState(const std::string& state) { iCancelState = state; }
    virtual const std::string& get_otherState() const { return iOtherState; }
    virtual void set_otherState(const std::string& state) { iOtherState = state; }
    virtual bool get_centerPosition() const { return iCenterPosition; }
    virtual void set_centerPosition(bool center) { iCenterPosition = center; }
    virtual bool get_clickModal() const { return iClickModal; }
    virtual void set_clickModal(bool clickModal) { iClickModal = clickModal; }
    // The answer of the current or last run (never null).
    virtual std::shared_ptr<NEBStateMessage> get_stateMessage() const { return iStateMessage; }
    // The response given to the last stopModal; empty while the dialog runs.
    virtual const std::string& get_response() const { return iResponse; }

    // Stores the answer (a new one without target when null) and the state names, opens
    // the dialog and asks the application to draw the user's attention to it.
    virtual void startModal(const std::shared_ptr<NEBStateMessage>& stateMessage = nullptr,
                            const std::string& okState = RESPONSE_OK, const std::string& cancelState = RESPONSE_CANCEL,
                            const std::string& otherState = RESPONSE_OTHER);
    // startModal with a new answer: this selector and target, state "None".
    virtual void runModal(const NEBObjectPtr& target, const std::string& selector,
                          const std::string& okState = RESPONSE_OK, const std::string& cancelState = RESPONSE_CANCEL,
                          const std::string& otherState = RESPONSE_OTHER);
    // Closes the dialog, sets the answer's state for the three response names (any other
    // name leaves it) and sends the answer. A run answers once: a dialog that is not
    // running only closes.
    virtual void stopModal(const std::string& response);
    // Through the application's workspace (null-reference error without one).
    virtual void openDialog();
    virtual void closeDialog();
    virtual bool get_isRunning() const { return iRunning; }

    void readXML() override;
    void postCreate() override;
    bool keyEvent(const std::shared_ptr<NEBEventMessage>& message) override;
    // A hidden dialog takes "open" and, unless it is a test, runs without target.
    bool msgOpen(const std::shared_ptr<NEBControlMessage>& message) override;
    // The three response names end the run; every other selector goes to the window.
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override;
    // The close box and "close" answer as Cancel.
    void windowShouldClose() override;

    std::string className() const override { return "NEBDialog"; }

protected:
    void construct(const aeris::XML& xml) override;
    // Clicks the button when it exists and is enabled.
    static void pressButton(const NEBViewPtr& button);

    NEBViewPtr iOkButton;
    NEBViewPtr iCancelButton;
    NEBViewPtr iOtherButton;
    std::string iOKState = RESPONSE_OK;
    std::string iCancelState = RESPONSE_CANCEL;
    std::string iOtherState = RESPONSE_OTHER;
    bool iCenterPosition = false;
    bool iClickModal = false;
    std::shared_ptr<NEBStateMessage> iStateMessage;
    std::string iResponse;
    bool iRunning = false;
};

using NEBDialogPtr = std::shared_ptr<NEBDialog>;

}  // namespace neb

#pragma once

#include <memory>
#include <string>

#include "neb/view/NEBDialog.h"

namespace neb {

class NEBModule;
class NEBStateMessage;
class NEBText;
class NEBTextField;

// The sign-in dialog ("authDialog"), built from the module "nebAuthDialog" for one run:
// a title, an optional message (text), a user field (userTextField) and a masked password
// field (passwordTextField). OK answers with the entries "login" and "password" in the
// answer's data; any other end answers without them. The entries travel in the answer
// only: nothing here logs or keeps them, and the module (with its fields) is deleted once
// the dialog has answered.
class NEBAuthDialog : public NEBDialog {
public:
    static constexpr const char* MODULE_NAME = "nebAuthDialog";

    virtual std::shared_ptr<NEBTextField> get_userTextField() const { return iUserTextField; }
    virtual void set_userTextField(const std::shared_ptr<NEBTextField>& field) { iUserTextField = field; }
    virtual std::shared_ptr<NEBTextField> get_passwordTextField() const { return iPasswordTextField; }
    virtual void set_passwordTextField(const std::shared_ptr<NEBTextField>& field) { iPasswordTextField = field; }
    virtual std::shared_ptr<NEBText> get_text() const { return iText; }
    virtual void set_text(const std::shared_ptr<NEBText>& text) { iText = text; }
    virtual std::shared_ptr<NEBModule> get_module() const { return iModule; }
    virtual void set_module(const std::shared_ptr<NEBModule>& module) { iModule = module; }

    void postCreate() override;
    void stopModal(const std::string& response) override;

    // Opens the dialog and returns at once. An empty message hides the message view and
    // makes the dialog 160 high. The null-reference error when the module or its parts
    // are missing (nothing is then shown).
    static void run(const std::shared_ptr<NEBStateMessage>& stateMessage, const std::string& title = "",
                    const std::string& message = "", const std::string& userName = "",
                    const std::string& password = "");

    // Lets go of the module, which holds this dialog among its windows.
    void deleteView() override;

    std::string className() const override { return "NEBAuthDialog"; }

protected:
    std::shared_ptr<NEBTextField> iUserTextField;
    std::shared_ptr<NEBTextField> iPasswordTextField;
    std::shared_ptr<NEBText> iText;
    std::shared_ptr<NEBModule> iModule;
};

// Edits a text in place ("inplaceEdit"): a small dialog with one text field (textField)
// placed over a rectangle of the workspace. The requester's answer is sent with the state
// "setup" before the run, "textChanged" at each change of the text, and the response
// state at the end; its sender is the editor, whose content is the text.
//
// Return and Escape end the run at once with OK and Cancel. Any other end (a button or a
// selector of the field) waits until the current input event is processed, so that the
// event cannot reach a deleted editor; the response it carries is kept (Cancel answers
// Cancel). A run ends once; a pending end after another end does nothing.
class NEBInplaceEdit : public NEBDialog {
public:
    static constexpr const char* DEFAULT_MODULE_NAME = "inplaceEdit";
    static constexpr const char* STATE_SETUP = "setup";
    static constexpr const char* STATE_TEXTCHANGED = "textChanged";

    virtual std::shared_ptr<NEBTextField> get_textField() const { return iTextField; }
    virtual void set_textField(const std::shared_ptr<NEBTextField>& field) { iTextField = field; }
    virtual std::shared_ptr<NEBModule> get_module() const { return iModule; }
    virtual void set_module(const std::shared_ptr<NEBModule>& module) { iModule = module; }
    virtual std::string get_content() const;
    virtual void set_content(const std::string& text);
    // Rectangle in workspace coordinates: the editor keeps its own height.
    virtual void run(const std::shared_ptr<NEBStateMessage>& stateMessage, const aeris::Rectangle& rect,
                     const std::string& text);

    void postCreate() override;
    void stopModal(const std::string& response) override;
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override;
    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override;
    bool keyEvent(const std::shared_ptr<NEBEventMessage>& message) override;

    // The editor of the module, or null (nothing shown) when the module or its editor is missing.
    static std::shared_ptr<NEBInplaceEdit> load(const std::string& moduleId = DEFAULT_MODULE_NAME);
    static std::shared_ptr<NEBInplaceEdit> edit(const NEBObjectPtr& target, const std::string& selector,
                                                const std::string& text, const aeris::Rectangle& rect,
                                                const std::shared_ptr<NEBStateMessage>& stateMessage = nullptr);

    // Lets go of the module, which holds this dialog among its windows.
    void deleteView() override;

    std::string className() const override { return "NEBInplaceEdit"; }

protected:
    void endNow(const std::string& response);

    std::shared_ptr<NEBTextField> iTextField;
    std::shared_ptr<NEBModule> iModule;
    bool iDelayStopModal = true;
    std::string iPendingResponse;
};

}  // namespace neb

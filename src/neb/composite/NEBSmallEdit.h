#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"

namespace neb {

class NEBButton;
class NEBDialog;
class NEBModule;
class NEBStateMessage;
class NEBText;
class NEBTextField;

// The one-line text prompt ("smallEdit"): builds a dialog from the module "nebSmallEdit"
// (views "text", "textField", "buttonCancel", "buttonOk"), runs it modally and passes its
// end on to the target as a state message with the caller's selector, the response as
// state and the field's text under "resultString" (for every response), then deletes the
// module. Titles and texts are shown as given.
class NEBSmallEdit : public NEBMessageHandler {
public:
    static constexpr const char* MODULE_NAME = "nebSmallEdit";
    static constexpr const char* RESULT_STRING = "resultString";

    // Opens the prompt and returns at once. The null-reference error when the module, its
    // dialog or one of the four views is missing (nothing is then shown).
    static void runSmallEdit(const NEBObjectPtr& target, const std::string& selector, const std::string& title,
                             const std::string& prompt, const std::string& text = "", const std::string& okTitle = "",
                             const std::string& cancelTitle = "");
    virtual void run(const NEBObjectPtr& target, const std::string& selector, const std::string& title,
                     const std::string& prompt, const std::string& text, const std::string& okTitle,
                     const std::string& cancelTitle);

    // The end of the modal run: answers the target, then deletes the module.
    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override;

    std::shared_ptr<NEBDialog> get_dialog() const { return iDialog; }

    std::string className() const override { return "NEBSmallEdit"; }

protected:
    std::shared_ptr<NEBModule> iModule;
    std::shared_ptr<NEBDialog> iDialog;
    std::shared_ptr<NEBText> iText;
    std::shared_ptr<NEBTextField> iTextField;
    std::shared_ptr<NEBButton> iCancelButton;
    std::shared_ptr<NEBButton> iOkButton;
    NEBObjectPtr iTarget;
};

}  // namespace neb

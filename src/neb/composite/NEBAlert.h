#pragma once

#include <memory>
#include <string>

#include "neb/view/NEBDialog.h"

namespace neb {

class NEBButton;
class NEBImageView;
class NEBModule;
class NEBStateMessage;
class NEBText;

// The message box: a dialog with a main text, a sub text, an icon and up to three buttons
// (OK, Cancel, other), built anew from the module "nebAlert" for each message, sized to
// its texts, run modally and deleted with its module once it has answered. error, info
// and warning do all of it in one call and answer by state message ("responseOk",
// "responseCancel" or "responseOther").
//
// The layout must hold the three buttons (okButton, cancelButton, otherButton), the main
// text (mainText) and the sub text (subText); the icon view (icon) is optional. A Cancel
// or other button titled with the empty text is hidden and answers no key.
class NEBAlert : public NEBDialog {
public:
    static constexpr const char* NEB_ALERT = "nebAlert";
    static constexpr const char* WARNING_ICON = "warningIcon";
    static constexpr const char* INFO_ICON = "infoIcon";
    static constexpr const char* ERROR_ICON = "errorIcon";
    static constexpr const char* OK_TITLE = "OK_TITLE";
    static constexpr const char* CANCEL_TITLE = "CANCEL_TITLE";
    static constexpr const char* DONT_SHOW = "";
    static constexpr double PADDING = 24;

    virtual std::shared_ptr<NEBText> get_mainText() const { return iMainText; }
    virtual void set_mainText(const std::shared_ptr<NEBText>& text) { iMainText = text; }
    virtual std::shared_ptr<NEBText> get_subText() const { return iSubText; }
    virtual void set_subText(const std::shared_ptr<NEBText>& text) { iSubText = text; }
    virtual std::shared_ptr<NEBImageView> get_icon() const { return iIcon; }
    virtual void set_icon(const std::shared_ptr<NEBImageView>& icon) { iIcon = icon; }
    virtual std::shared_ptr<NEBModule> get_module() const { return iModule; }
    virtual void set_module(const std::shared_ptr<NEBModule>& module) { iModule = module; }
    // The icon's image resource id; setting loads and shows it (nothing without an icon view).
    virtual std::string get_image() const;
    virtual void set_image(const std::string& id);

    // Moves the OK button, or a visible Cancel button, to its place at the right edge.
    virtual std::shared_ptr<NEBButton> setButtonPosition(const std::shared_ptr<NEBButton>& button,
                                                         const std::shared_ptr<NEBAlert>& alert);
    virtual void refreshControlSize();
    virtual void refreshDialogSize();
    virtual void refreshDialogPosition();
    // The markers OK_TITLE and CANCEL_TITLE stand for the localised default titles.
    virtual void setButtonTitle(const std::string& otherTitle, const std::string& cancelTitle,
                                const std::string& okTitle);
    // Fills, sizes, places and runs the alert.
    virtual void runAlert(const std::shared_ptr<NEBStateMessage>& stateMessage, const std::string& mainText,
                          const std::string& subText = "");
    // Answers, then deletes the module (and this alert with it).
    void stopModal(const std::string& response) override;

    void postCreate() override;

    // The alert of the module; the null-reference error when the module or its alert is missing.
    static std::shared_ptr<NEBAlert> createAlert(const std::string& moduleId = NEB_ALERT);
    // A given state message is used unchanged; otherwise one with the selector and target.
    static void warning(const NEBObjectPtr& target, const std::string& selector, const std::string& mainText,
                        const std::string& subText = "", const std::string& otherTitle = "",
                        const std::string& cancelTitle = CANCEL_TITLE, const std::string& okTitle = OK_TITLE,
                        const std::shared_ptr<NEBStateMessage>& stateMessage = nullptr);
    static void info(const NEBObjectPtr& target, const std::string& selector, const std::string& mainText,
                     const std::string& subText = "", const std::string& otherTitle = "",
                     const std::string& cancelTitle = "", const std::string& okTitle = OK_TITLE,
                     const std::shared_ptr<NEBStateMessage>& stateMessage = nullptr);
    static void error(const NEBObjectPtr& target, const std::string& selector, const std::string& mainText,
                      const std::string& subText = "", const std::string& otherTitle = "",
                      const std::string& cancelTitle = "", const std::string& okTitle = OK_TITLE,
                      const std::shared_ptr<NEBStateMessage>& stateMessage = nullptr);

    // Lets go of the module, which holds this dialog among its windows.
    void deleteView() override;

    std::string className() const override { return "NEBAlert"; }

protected:
    static void show(const char* icon, const NEBObjectPtr& target, const std::string& selector,
                     const std::string& mainText, const std::string& subText, const std::string& otherTitle,
                     const std::string& cancelTitle, const std::string& okTitle,
                     const std::shared_ptr<NEBStateMessage>& stateMessage);
    std::shared_ptr<NEBButton> button(const NEBViewPtr& view) const;
    // The null-reference error naming the missing part of the layout.
    [[noreturn]] void throwMissing(const char* part) const;

    std::shared_ptr<NEBText> iMainText;
    std::shared_ptr<NEBText> iSubText;
    std::shared_ptr<NEBImageView> iIcon;
    std::shared_ptr<NEBModule> iModule;
};

}  // namespace neb

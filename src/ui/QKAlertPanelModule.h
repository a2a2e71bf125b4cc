#pragma once

#include <memory>
#include <string>

#include "ui/QKBasePanelModule.h"

namespace neb {
class NEBStateMessage;
}

namespace ui {

class QKBaseContainerView;

// The standard alert: a centred dontClose panel from the layout "alertPanelModule"
// (reference dispatcher names "titleText", "descriptionText", "okButton", "cancelButton")
// with a title, an optional message and one or two buttons. While it is open the
// workspace (a QKWorkspace) holds all input for its view. "OKAlert" answers
// RESPONSE_OK; "CancelAlert" and a request to close (the back key) answer
// RESPONSE_CANCEL: the alert closes with every panel above its parent, modality passes
// to the newest alert still open (or ends when none is), then the reply is sent.
class QKAlertPanelModule : public QKBasePanelModule {
public:
    static constexpr const char* RESPONSE_OK = "responseOk";
    static constexpr const char* RESPONSE_CANCEL = "responseCancel";
    static constexpr const char* OK_TITLE = "OK_TITLE";
    static constexpr const char* CANCEL_TITLE = "CANCEL_TITLE";
    static constexpr const char* LAYOUT_ID = "alertPanelModule";

    QKAlertPanelModule();
    ~QKAlertPanelModule() override;

    // An empty Cancel title gives one OK button over both places; CANCEL_TITLE and
    // OK_TITLE are replaced by their localised texts; an empty message hides the
    // message field and shortens the panel by its height. Returns the alert, or null
    // when the layout could not be created (then nothing opens and nothing turns modal).
    static std::shared_ptr<QKAlertPanelModule> showAlert(const neb::NEBObjectPtr& target,
                                                         const std::shared_ptr<QKBaseContainerView>& container,
                                                         const std::shared_ptr<QKBasePanelModule>& parent,
                                                         const std::string& title, const std::string& message = "",
                                                         const std::string& cancelTitle = "",
                                                         const std::string& okTitle = OK_TITLE,
                                                         const std::shared_ptr<neb::NEBStateMessage>& reply = nullptr);

    virtual void layoutAlert(const std::string& title, const std::string& message, std::string okTitle,
                             std::string cancelTitle, const std::shared_ptr<neb::NEBStateMessage>& reply);
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    std::string className() const override { return "QKAlertPanelModule"; }

    virtual std::shared_ptr<neb::NEBStateMessage> get_stateMessage() const { return iStateMessage; }
    virtual std::shared_ptr<QKBasePanelModule> get_parentModule() const { return iParentModule.lock(); }

    static void resetForTesting();

private:
    bool answer(const std::shared_ptr<neb::NEBControlMessage>& message, const char* state);
    neb::NEBObjectPtr part(const char* name) const;

    std::shared_ptr<neb::NEBStateMessage> iStateMessage;
    std::weak_ptr<QKBasePanelModule> iParentModule;
    bool iAnswered = false;
};

}  // namespace ui

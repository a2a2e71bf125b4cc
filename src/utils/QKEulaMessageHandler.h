#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"

namespace neb {
class NEBStateMessage;
}

namespace utils {

class QKDialogPanelHost;

// The end-user agreement dialog shown at start while no acceptance is stored. Declining
// takes two presses: the first grows the dialog to show a notice and turns the decline
// button into "Quit App"; only the second answers STATE_DECLINED. Accepting closes the
// dialog and answers STATE_ACCEPTED. The answer goes to the state message given to
// showDialog (none: nothing is reported). Main thread only.
class QKEulaMessageHandler : public neb::NEBMessageHandler {
public:
    static constexpr const char* MODULE_ID = "eulaPanelModule";
    static constexpr const char* SELECTOR_EULA = "selectorEula";
    static constexpr const char* SELECTOR_OPP = "selectorOpp";
    static constexpr const char* SELECTOR_DECLINE = "selectorDecline";
    static constexpr const char* SELECTOR_ACCEPT = "selectorAccept";
    static constexpr const char* SELECTOR_EXPAND = "expandPanel";
    static constexpr const char* STATE_ACCEPTED = "QKEulaMessageHandler_accepted";
    static constexpr const char* STATE_DECLINED = "QKEulaMessageHandler_declined";
    static constexpr double EXPAND_HEIGHT = 50;
    static constexpr double TRANSITION_DURATION = 200;

    static std::shared_ptr<QKEulaMessageHandler> instance();
    static void resetForTesting() { cInstance.reset(); }

    void showDialog(const std::shared_ptr<QKDialogPanelHost>& host,
                    const std::shared_ptr<neb::NEBStateMessage>& stateMessage = nullptr);
    void hideDialog();
    void dispatchState(const std::string& state);
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    std::string getDetailText() const;
    bool isExpanded() const { return iExpanded; }

    std::string className() const override { return "QKEulaMessageHandler"; }

private:
    std::shared_ptr<QKDialogPanelHost> iContainerView;
    std::shared_ptr<neb::NEBStateMessage> iStateMessage;
    bool iExpanded = false;

    static inline std::shared_ptr<QKEulaMessageHandler> cInstance;
};

}  // namespace utils

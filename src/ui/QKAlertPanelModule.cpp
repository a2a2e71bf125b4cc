/*
 * Shows a modal alert with one or two buttons and sends the caller's message back with the chosen
 * response. showAlert opens the panel through the container, fills it in, records it in a list
 * shared by all alerts and makes its view modal. A button or close request arrives through
 * controlMessage and ends in answer, which closes the panel, passes modality on and sends the
 * reply last. The shared list holds weak references, so it keeps no panel alive.
 */
#include "ui/QKAlertPanelModule.h"

#include <algorithm>
#include <vector>

#include "aeris/core/ClassState.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBText.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKPanelView.h"
#include "ui/QKWorkspace.h"

namespace ui {

namespace {

// Alerts shown and not yet answered, oldest first: an answer hands modality down to
// the newest one left instead of ending it under a still open alert.
std::vector<std::weak_ptr<QKAlertPanelModule>>& openAlerts() {
    static std::vector<std::weak_ptr<QKAlertPanelModule>> alerts;
    return alerts;
}

// The list is static and outlives the panels in it, so it is registered to be emptied between
// tests.
const aeris::ClassState::Entry kQKAlertPanelModuleState(&QKAlertPanelModule::resetForTesting);

void setModalView(const neb::NEBViewPtr& view) {
    if (auto workspace = QKWorkspace::instance()) workspace->set_modalView(view);
}

}  // namespace

QKAlertPanelModule::QKAlertPanelModule() = default;
QKAlertPanelModule::~QKAlertPanelModule() = default;

void QKAlertPanelModule::resetForTesting() { openAlerts().clear(); }

// Looks up a named part of this panel's layout, or gives null without a dispatcher. Callers cast
// the result and test it, so a layout may leave out a title, button or description.
neb::NEBObjectPtr QKAlertPanelModule::part(const char* name) const {
    return iRefDispatcher ? iRefDispatcher->getReference(aeris::Value(std::string(name))) : nullptr;
}

// Returns null if there is no container or the layout does not yield an alert, and in those cases
// the reply is not sent. The parent is remembered because closing works by closing the parent's
// children.
std::shared_ptr<QKAlertPanelModule> QKAlertPanelModule::showAlert(
    const neb::NEBObjectPtr& target, const std::shared_ptr<QKBaseContainerView>& container,
    const std::shared_ptr<QKBasePanelModule>& parent, const std::string& title, const std::string& message,
    const std::string& cancelTitle, const std::string& okTitle, const std::shared_ptr<neb::NEBStateMessage>& reply) {
    if (!container) return nullptr;
    aeris::Point origin;
    auto opened = container->openPanel(parent, LAYOUT_ID, target, POSITION_MODE_CENTER, &origin, true, "", 0, 200);
    auto alert = std::dynamic_pointer_cast<QKAlertPanelModule>(opened);
    if (!alert) {
        // A layout of another class would open a panel that never answers: take it down.
        if (opened) container->closeChildren(parent);
        return nullptr;
    }
    // Texts and size are settled before the alert is listed and made modal. The newest alert goes
    // to the end of the list, where answer looks for its successor.
    alert->layoutAlert(title, message, okTitle, cancelTitle, reply);
    alert->iParentModule = parent;
    openAlerts().push_back(alert);
    setModalView(alert->get_view());
    return alert;
}

void QKAlertPanelModule::layoutAlert(const std::string& title, const std::string& message, std::string okTitle,
                                     std::string cancelTitle, const std::shared_ptr<neb::NEBStateMessage>& reply) {
    iStateMessage = reply;
    if (auto text = std::dynamic_pointer_cast<neb::NEBText>(part("titleText"))) {
        text->set_text(title);
        text->refreshGraphics();
    }
    auto ok = std::dynamic_pointer_cast<neb::NEBButton>(part("okButton"));
    auto cancel = std::dynamic_pointer_cast<neb::NEBButton>(part("cancelButton"));
    // CANCEL_TITLE and OK_TITLE act as markers for the localized default; other titles are shown
    // as given. An empty cancel title instead asks for an alert with a single button.
    if (cancelTitle == CANCEL_TITLE)
        cancelTitle = neb::NEBLocale::getStringForKey("$$$/QKAlertPanelModule/button/title/Cancel=Cancel");
    if (cancelTitle.empty()) {
        if (ok && cancel) {
            // The right edge is read before OK moves, so the button fills the space of both. With
            // Cancel at 20 and OK at 110, each 80 wide, the edge is 190 and OK ends up at 20 with
            // a width of 170.
            const double right = ok->get_x() + ok->get_width();
            ok->set_x(cancel->get_x());
            ok->sizeTo(right - ok->get_x(), ok->get_height());
        }
        if (cancel) cancel->set_visible(false);
    } else if (cancel) {
        cancel->set_title(cancelTitle);
        cancel->refreshGraphics();
    }
    if (okTitle == OK_TITLE) okTitle = neb::NEBLocale::getStringForKey("$$$/QKAlertPanelModule/button/title/OK=OK");
    if (ok) {
        ok->set_title(okTitle);
        ok->refreshGraphics();
    }
    auto description = std::dynamic_pointer_cast<neb::NEBText>(part("descriptionText"));
    // Without a message the description is hidden and the panel gets shorter by its height,
    // leaving no gap.
    if (message.empty()) {
        if (description) {
            const double height = description->get_height();
            description->set_visible(false);
            if (iView) iView->sizeTo(iView->get_width(), iView->get_height() - height);
        }
    } else if (description) {
        description->set_text(message);
        description->refreshGraphics();
        // A long message (several damaged settings, say) grows the alert about its middle,
        // as far as the smallest screen has room for, rather than being cut after a few lines.
        constexpr double kMostDescriptionHeight = 300;
        const double height = description->get_height();
        // Grows only when the text needs more than the present height, and to at most 300. At
        // height 60, text of 200 grows the panel by 140, text of 500 by 240, and text of 40 leaves
        // it alone.
        const double grow = std::min(description->getTextHeight(), kMostDescriptionHeight) - height;
        if (grow > 0 && iView) {
            description->sizeTo(description->get_width(), height + grow);
            iView->sizeTo(iView->get_width(), iView->get_height() + grow);
            // Moving up by half the growth keeps the middle in place, but not past the top: with a
            // growth of 240, y 150 becomes 30 and y 100 becomes 0.
            iView->set_y(std::max(0.0, iView->get_y() - grow / 2));
        }
    }
}

bool QKAlertPanelModule::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == "OKAlert") return answer(message, RESPONSE_OK);
    // A request to close counts as Cancel, so the caller gets a reply then too. Other selectors go
    // to the base class.
    if (selector == "CancelAlert" || selector == SELECTOR_REQUEST_CLOSE) return answer(message, RESPONSE_CANCEL);
    return QKBasePanelModule::controlMessage(message);
}

bool QKAlertPanelModule::answer(const std::shared_ptr<neb::NEBControlMessage>& message, const char* state) {
    // A test message is reported as handled without closing the panel or using up the single
    // answer.
    if (message->get_isTestMessage()) return true;
    // A second tap during the closing transition must not send the reply twice.
    if (iAnswered) return true;
    iAnswered = true;
    // Holds a reference to this object, because closing may release the container's own while
    // members are still needed below.
    auto self = std::static_pointer_cast<QKAlertPanelModule>(shared_from_this());
    if (auto container = get_containerView()) container->closeChildren(iParentModule.lock());

    // Alerts closed with this one (opened above its parent) are answered by nobody.
    auto& alerts = openAlerts();
    // Runs after closeChildren so that the panel stack already lacks the closed panels. It drops
    // this alert, expired ones and those no longer in their container's stack, and what remains is
    // still open.
    alerts.erase(std::remove_if(alerts.begin(), alerts.end(),
                                [&](const std::weak_ptr<QKAlertPanelModule>& weak) {
                                    auto alert = weak.lock();
                                    if (!alert || alert == self) return true;
                                    auto container = alert->get_containerView();
                                    if (!container) return true;
                                    const auto& stack = container->get_panelStack();
                                    return std::find(stack.begin(), stack.end(), alert) == stack.end();
                                }),
                 alerts.end());
    auto below = alerts.empty() ? nullptr : alerts.back().lock();
    // The last entry is the newest alert still open. If none is left, null ends modality.
    setModalView(below ? below->get_view() : nullptr);

    if (!iStateMessage) return true;
    // Sent last, when the panel is closed and modality settled, so an alert opened in response
    // keeps the modality it sets. An alert given no reply message just closes.
    iStateMessage->set_state(state);
    iStateMessage->send();
    return true;
}

}  // namespace ui

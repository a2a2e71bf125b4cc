/*
 * Puts alerts and file dialogs behind function slots that the whole process shares, so callers
 * need not know whether a user interface is installed. Each of the three wrappers tests its slot
 * first. A filled slot takes over the call together with the duty to answer the reply; with an
 * empty one answerNow settles the reply before the wrapper returns.
 */
#include "neb/application/NEBInterfaceHooks.h"

#include "aeris/core/ClassState.h"
#include "neb/core/NEBStateMessage.h"

namespace neb {

namespace {

const aeris::ClassState::Entry kNEBInterfaceHooksState(&NEBInterfaceHooks::resetForTesting);

// A null reply means that nobody waits for the outcome, so the fallback then does nothing.
void answerNow(const std::shared_ptr<NEBStateMessage>& reply, const char* state) {
    if (!reply) return;
    reply->set_state(state);
    reply->send();
}

}  // namespace

void NEBInterfaceHooks::showAlert(AlertKind kind, const NEBObjectPtr& target, const std::string& selector,
                                  const std::string& mainText, const std::string& subText,
                                  const std::string& otherTitle, const std::string& cancelTitle,
                                  const std::string& okTitle, const std::shared_ptr<NEBStateMessage>& reply) {
    // Without alerts a question must not end in a destructive answer; a notice is lost.
    if (!alert) return answerNow(reply, "responseCancel");
    // The slot is promised a message it can answer unconditionally, so a caller without a reply
    // gets one built from the selector and target.
    auto answer = reply ? reply : std::make_shared<NEBStateMessage>(selector, target, "None");
    alert(kind, target, selector, mainText, subText, otherTitle, cancelTitle, okTitle, answer);
}

void NEBInterfaceHooks::runOpenDialog(bool multiple, const std::vector<aeris::FileFilter>& filters,
                                      const std::shared_ptr<NEBStateMessage>& reply) {
    // Unlike showAlert, the reply is passed on as it came, so the slot may receive null.
    if (!browseForOpen) return answerNow(reply, "fileCanceled");
    browseForOpen(multiple, filters, reply);
}

void NEBInterfaceHooks::runSaveDialog(const std::string& proposedName, const std::shared_ptr<NEBFile>& existing,
                                      const std::shared_ptr<NEBStateMessage>& reply) {
    if (!browseForSave) return answerNow(reply, "fileCanceled");
    browseForSave(proposedName, existing, reply);
}

// Assigning nullptr empties a std::function, which brings the fallbacks back. A slot added to the
// struct has to be cleared here too, or it survives into the next test.
void NEBInterfaceHooks::resetForTesting() {
    alert = nullptr;
    startModal = nullptr;
    setText = nullptr;
    setImage = nullptr;
    viewWidth = nullptr;
    browseForOpen = nullptr;
    browseForSave = nullptr;
    setMenuItems = nullptr;
    findView = nullptr;
    focusView = nullptr;
    getText = nullptr;
    setChoices = nullptr;
    chosenIndex = nullptr;
}

}  // namespace neb

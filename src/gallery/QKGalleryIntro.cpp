// The gallery's introduction: the top bar's Intro and the welcome panel's answers.

#include "gallery/QKCommandModel.h"
#include "gallery/QKGallery.h"
#include "ui/QKBaseContainerView.h"

namespace gallery {

QKGallery::IntroHooks& QKGallery::introHooks() {
    static IntroHooks hooks;
    return hooks;
}

bool QKGallery::introMessage(const std::string& selector) {
    if (selector == SELECTOR_INTRO) {
        if (introHooks().showWelcome) introHooks().showWelcome();
        return true;
    }
    if (selector == SELECTOR_GO_TO_TUTORIALS) {
        // The hosted tutorials command closes the open panels itself.
        if (auto commands = QKDocumentModel::get_instance()) commands->showTutorials();
        return true;
    }
    if (selector == SELECTOR_NEW_MEDIA_FROM_WELCOME) {
        if (auto container = get_containerView()) container->forceCloseChildren(nullptr);
        startNewDocument();
        return true;
    }
    return false;
}

}  // namespace gallery

#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBControlMessage.h"
#include "ui/QKBasePanelModule.h"

namespace ui {

// Hands a panel module's set-up message to `setup` and its `closeSelector` message to
// `close`, each with the module that sent it (null when the sender is none); false, and
// nothing called, for any other message.
template <class Setup, class Close>
bool routePanelMessage(const std::shared_ptr<neb::NEBControlMessage>& message, Setup&& setup, Close&& close,
                       const char* closeSelector = QKBasePanelModule::SELECTOR_CLOSE) {
    const std::string& selector = message->get_selector();
    const bool isSetup = selector == QKBasePanelModule::SELECTOR_SETUP;
    if (!isSetup && selector != closeSelector) return false;
    auto module = std::dynamic_pointer_cast<QKBasePanelModule>(message->get_sender());
    if (isSetup)
        setup(module);
    else
        close(module);
    return true;
}

}  // namespace ui

#include "ui/QKWorkspace.h"

#include "neb/core/NEBApplicationInterface.h"

namespace ui {

bool QKWorkspace::dispatchTouchBeginMessage(const std::shared_ptr<neb::NEBEventMessage>& msg) {
    auto modal = get_modalView();
    if (!modal) return neb::NEBWorkspace::dispatchTouchBeginMessage(msg);
    modal->dispatchTouchBeginMessage(msg);
    return true;
}

bool QKWorkspace::dispatchMouseDownMessage(const std::shared_ptr<neb::NEBEventMessage>& msg) {
    auto modal = get_modalView();
    if (!modal) return neb::NEBWorkspace::dispatchMouseDownMessage(msg);
    modal->dispatchMouseDownMessage(msg);
    return true;
}

std::shared_ptr<QKWorkspace> QKWorkspace::instance() {
    auto app = neb::NEBApplicationInterface::get_instance();
    return app ? std::dynamic_pointer_cast<QKWorkspace>(app->get_workspace()) : nullptr;
}

}  // namespace ui

#include "editor/app/QKBaseTumulusHandler.h"

namespace editor::app {

std::shared_ptr<QKBaseTumulusHandler> QKBaseTumulusHandler::get_instance() {
    if (!cInstance) cInstance = neb::NEBObject::create<QKBaseTumulusHandler>();
    return cInstance;
}

}  // namespace editor::app

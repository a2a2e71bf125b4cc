#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "neb/application/NEBModule.h"
#include "neb/resource/NEBModuleResource.h"

namespace editor::app {

void QKModel::createToolManager() {
    if (!neb::NEBModuleResource::getModuleResource("toolManager")) return;
    iToolManager = std::dynamic_pointer_cast<QKModelToolManager>(neb::NEBModule::createFromResource("toolManager"));
}

}  // namespace editor::app

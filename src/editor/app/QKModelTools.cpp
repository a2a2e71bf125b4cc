/*
 * Ties the document model to the controls its XML names: the tool button gets the tool manager as
 * target, the layer manager its list view, both found through the lookup here.
 */
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKLayerView.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "neb/application/NEBModule.h"
#include "neb/controls/NEBControl.h"
#include "neb/resource/NEBModuleResource.h"
#include "neb/view/NEBView.h"

namespace editor::app {

void QKModel::createToolManager() {
    // Without this resource iToolManager keeps its value and the button its target.
    if (!neb::NEBModuleResource::getModuleResource("toolManager")) return;
    iToolManager = std::dynamic_pointer_cast<QKModelToolManager>(neb::NEBModule::createFromResource("toolManager"));
    // The tool button reports the user's choice to the manager.
    const std::string id = iXML ? iXML.attribute("toolPanelButton") : std::string();
    auto button = id.empty() ? nullptr : std::dynamic_pointer_cast<neb::NEBControl>(findObjectByID(id));
    if (button) button->set_target(std::dynamic_pointer_cast<neb::NEBObject>(iToolManager));
}

neb::NEBObjectPtr QKModel::findObjectByID(const std::string& id) {
    // The module's own objects win over a container view with the same id; an empty id never
    // reaches the container.
    if (auto found = neb::NEBModule::findObjectByID(id)) return found;
    return iContainerView && !id.empty() ? iContainerView->findViewByID(id) : nullptr;
}

void QKModel::bindLayerList() {
    // A list already bound stays, so repeated calls change nothing; a failed lookup binds nothing,
    // and a later call can try again.
    if (!iLayerManager || iLayerManager->layerView()) return;
    const std::string id = iXML ? iXML.attribute("layerListView") : std::string();
    if (auto list = std::dynamic_pointer_cast<QKLayerView>(findObjectByID(id))) iLayerManager->setLayerView(list);
}

}  // namespace editor::app

/*
 * Builds modules from the XML of their resources and ties their windows to the container's life
 * cycle. postCreate finds the main object, containerDidInit runs the start hook and then opens
 * windows, and containerWillTerminate runs the end hook, closes what is visible and deletes the
 * windows. In the editor the hooks still run, but no window is opened or closed here.
 */
#include "neb/application/NEBModule.h"

#include "aeris/core/ClassState.h"
#include "neb/application/NEBApplication.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBWindowInterface.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/core/NullReference.h"
#include "neb/resource/NEBModuleResource.h"

namespace neb {

namespace {

// The cast gives null when the XML builds a container that is no module. The list builders below
// store that null as it is, so whoever walks their lists must test each entry.
std::shared_ptr<NEBModule> buildModule(const std::shared_ptr<NEBModuleResource>& resource) {
    return std::dynamic_pointer_cast<NEBModule>(NEBContainer::createFromXML(resource->get_xmlData()));
}

}  // namespace

NEBModule::NEBModule() = default;
NEBModule::~NEBModule() = default;

void NEBModule::postCreate() {
    NEBContainer::postCreate();
    // Runs when the creation scope closes, so the main object may be declared anywhere.
    iMainObject = NEBCoreUtils::getObjectForID(iXML.isNull() ? std::string() : iXML.attribute("mainObject"));
}

void NEBModule::containerDidInit() {
    NEBContainer::containerDidInit();
    moduleDidInit();
    if (NEBApplication::get_isEditor()) return;
    // The loop runs over a copy, because code that reacts to an opening window may change
    // iWindowList and would otherwise invalidate the iteration.
    ObjectList windows = iWindowList;
    for (const auto& window : windows) {
        auto view = std::dynamic_pointer_cast<NEBWindowInterface>(window);
        if (view && view->get_initialVisible() && view->get_type() != "dialog") {
            requireWorkspace()->openWindow(window);
        }
    }
}

// The hook comes first, while the windows are still open. What gets closed depends on the present
// visibility, not the initial one, so a window shown later is closed as well and one already
// hidden is left alone.
void NEBModule::containerWillTerminate() {
    moduleWillTerminate();
    if (!NEBApplication::get_isEditor()) {
        ObjectList windows = iWindowList;
        for (const auto& window : windows) {
            auto view = std::dynamic_pointer_cast<NEBWindowInterface>(window);
            if (view && view->get_visible() && view->get_type() != "dialog") {
                requireWorkspace()->closeWindow(window);
            }
        }
    }
    // Outside the editor check, so the windows are deleted there too.
    deleteWindows();
}

void NEBModule::deleteModule() { deleteContainer(); }

void NEBModule::moduleDidInit() {}

void NEBModule::moduleWillTerminate() {}

std::shared_ptr<NEBModule> NEBModule::createFromResource(const std::string& name) {
    auto resource = NEBModuleResource::getModuleResource(name);
    return resource ? buildModule(resource) : nullptr;
}

const aeris::ClassState::Entry kNEBModuleState(&NEBModule::resetForTesting);

NEBModule::ModuleList NEBModule::createModuleListForType(const std::string& type) {
    ModuleList modules;
    for (const auto& resource : NEBModuleResource::getModuleResourceList(type))
        modules.push_back(buildModule(resource));
    return modules;
}

void NEBModule::autoLoadModules() {
    // Each call appends, so a second call without a reset would add a second set. A module enters
    // the list only after it is fully built and cannot find itself there while it is being
    // created.
    for (const auto& resource : NEBModuleResource::getAutoLoadList()) cAutoLoadList.push_back(buildModule(resource));
}

}  // namespace neb

/*
 * Builds a container's windows, menus and plain objects from its XML and ties the windows to the
 * workspace for as long as the container lives. createFromXML makes the whole tree first and only
 * then calls containerDidInit, which adds the windows; deleteContainer runs the way back through
 * containerWillTerminate to deleteWindows. In editor mode both directions leave the workspace
 * alone, so a container can be built and ended there without one.
 */
#include "neb/application/NEBContainer.h"

#include "neb/application/NEBApplication.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBWindowInterface.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/core/NullReference.h"

namespace neb {

std::shared_ptr<NEBWorkspaceInterface> NEBContainer::requireWorkspace() {
    return NEBApplicationInterface::requireWorkspace();
}

NEBContainer::NEBContainer() = default;
NEBContainer::~NEBContainer() = default;

void NEBContainer::readXML() {
    NEBMessageHandler::readXML();
    // The element name is tested before anything is built, so a foreign child under "windows" is
    // skipped without ever being created. Under "menus" the child is built first and tested
    // afterwards.
    const NEBClass* windowClass = NEBClass::find("neb::NEBWindow");
    for (const aeris::XML& group : iXML.elements("windows")) {
        for (const aeris::XML& child : group.elements()) {
            if (!NEBClasses::xmlNameIsClass(child.localName(), windowClass)) continue;
            if (auto window = NEBCoreUtils::createObjectFromXML(child)) iWindowList.push_back(window);
        }
    }
    const NEBClass* menuClass = NEBClass::find("neb::NEBMenu");
    for (const aeris::XML& group : iXML.elements("menus")) {
        for (const aeris::XML& child : group.elements()) {
            auto menu = NEBCoreUtils::createObjectFromXML(child);
            // Only menus are listed; anything else the element built stays out.
            if (menu && NEBClasses::xmlNameIsClass(child.localName(), menuClass)) iMenuList.push_back(menu);
        }
    }
    for (const aeris::XML& group : iXML.elements("objects")) {
        for (const aeris::XML& child : group.elements()) {
            if (auto object = NEBCoreUtils::createObjectFromXML(child)) iObjectList.push_back(object);
        }
    }
}

std::shared_ptr<NEBContainer> NEBContainer::createFromXML(const aeris::XML& xml) {
    if (xml.isNull()) throwNullReference("container element");
    auto container = std::dynamic_pointer_cast<NEBContainer>(NEBCoreUtils::createObjectTree(xml));
    if (!container) throwNullReference("container built from <" + xml.localName() + ">");
    container->containerDidInit();
    return container;
}

void NEBContainer::deleteContainer() { containerWillTerminate(); }

void NEBContainer::containerDidInit() {
    if (NEBApplication::get_isEditor()) return;
    auto workspace = requireWorkspace();
    // A copy: adding a window may run code that changes the list.
    ObjectList windows = iWindowList;
    for (const auto& window : windows) workspace->addWindow(window);
}

void NEBContainer::containerWillTerminate() { deleteWindows(); }

void NEBContainer::deleteWindows() {
    // The list is read anew in each round because removeWindow and deleteView may change it. The
    // local pointer keeps the window alive until its round ends. With A, B, C the order is C, B,
    // A; if C removes itself on the way, the last entry is then B, so nothing is popped and the
    // next round takes B.
    while (!iWindowList.empty()) {
        NEBObjectPtr window = iWindowList.back();
        if (!NEBApplication::get_isEditor()) requireWorkspace()->removeWindow(window);
        if (auto view = std::dynamic_pointer_cast<NEBWindowInterface>(window)) view->deleteView();
        // The window may have taken itself out meanwhile.
        if (!iWindowList.empty() && iWindowList.back() == window) iWindowList.pop_back();
    }
}

// The first match wins: a view in an earlier window hides a menu or object with the same id.
NEBObjectPtr NEBContainer::findObjectByID(const std::string& id) {
    for (const auto& window : iWindowList) {
        if (auto view = std::dynamic_pointer_cast<NEBWindowInterface>(window)) {
            if (auto found = view->findViewByID(id)) return found;
        }
    }
    for (const auto& menu : iMenuList) {
        if (menu->get_id() == id) return menu;
    }
    for (const auto& object : iObjectList) {
        if (object->get_id() == id) return object;
    }
    return nullptr;
}

}  // namespace neb

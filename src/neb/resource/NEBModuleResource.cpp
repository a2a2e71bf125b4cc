/*
 * Reads a module's type and start-up flag from its XML and finds module items among the loaded
 * resources. Both list queries walk the resource stack through one template and differ just in the
 * filter they hand it.
 */
#include "neb/resource/NEBModuleResource.h"

#include "neb/resource/NEBResource.h"

namespace neb {

void NEBModuleResource::readXML() {
    NEBXMLResource::readXML();
    if (auto type = iXML.attributeIfPresent("moduleType")) iModuleType = *type;
    // Just the exact text "true" switches it on; without the attribute the member keeps its value.
    if (auto autoLoad = iXML.attributeIfPresent("autoLoad")) iAutoLoad = *autoLoad == "true";
}

std::shared_ptr<NEBModuleResource> NEBModuleResource::getModuleResource(const std::string& id) {
    // An id that belongs to another kind of item fails the cast and gives null, as an unknown id
    // does.
    return std::dynamic_pointer_cast<NEBModuleResource>(NEBResource::getResourceForID(id));
}

namespace {

template <class Keep>
std::vector<std::shared_ptr<NEBModuleResource>> collectModules(Keep keep) {
    std::vector<std::shared_ptr<NEBModuleResource>> list;
    for (const auto& resource : NEBResource::get_resourceStack()) {
        for (const auto& item : resource->get_resourceList()) {
            auto module = std::dynamic_pointer_cast<NEBModuleResource>(item);
            if (module && keep(*module)) list.push_back(module);
        }
    }
    return list;
}

}  // namespace

std::vector<std::shared_ptr<NEBModuleResource>> NEBModuleResource::getModuleResourceList(const std::string& type) {
    return collectModules([&](const NEBModuleResource& m) { return type.empty() || m.get_moduleType() == type; });
}

std::vector<std::shared_ptr<NEBModuleResource>> NEBModuleResource::getAutoLoadList() {
    return collectModules([](const NEBModuleResource& m) { return m.get_autoLoad(); });
}

}  // namespace neb

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "neb/resource/NEBXMLResource.h"

namespace neb {

// The XML of a module, with its "moduleType" and whether it loads when the application
// starts ("autoLoad").
class NEBModuleResource : public NEBXMLResource {
public:
    NEBModuleResource() = default;

    virtual const std::string& get_moduleType() const { return iModuleType; }
    virtual bool get_autoLoad() const { return iAutoLoad; }

    static std::shared_ptr<NEBModuleResource> getModuleResource(const std::string& id);
    // Module items of every loaded resource, in stack order then document order: those of
    // the type (all for the empty type), and those marked autoLoad.
    static std::vector<std::shared_ptr<NEBModuleResource>> getModuleResourceList(const std::string& type);
    static std::vector<std::shared_ptr<NEBModuleResource>> getAutoLoadList();

    void readXML() override;

protected:
    std::string iModuleType;
    bool iAutoLoad = false;
};

using NEBModuleResourcePtr = std::shared_ptr<NEBModuleResource>;

}  // namespace neb

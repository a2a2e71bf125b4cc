#pragma once

#include <memory>
#include <string>
#include <vector>

#include "neb/application/NEBContainer.h"

namespace neb {

// A loadable unit of user interface and behaviour: a container built from a module
// resource, with one main object (the object whose id the attribute "mainObject" names)
// that does the module's work. Modules are made by name, as a group by type, or once when
// the application starts when their resource is marked "autoLoad". A finished module
// opens its initially visible windows (dialogs excepted); a deleted one closes them and
// takes all its windows out of the workspace.
class NEBModule : public NEBContainer {
public:
    using ModuleList = std::vector<std::shared_ptr<NEBModule>>;

    NEBModule();
    ~NEBModule() override;

    virtual NEBObjectPtr get_mainObject() const { return iMainObject; }
    virtual void set_mainObject(const NEBObjectPtr& object) { iMainObject = object; }
    virtual void deleteModule();
    // Hooks: after the windows joined the workspace and before they open; before
    // anything closes.
    virtual void moduleDidInit();
    virtual void moduleWillTerminate();

    void postCreate() override;
    void containerDidInit() override;
    void containerWillTerminate() override;

    // cAutoLoadList: the modules made by autoLoadModules, kept for the whole run.
    static const ModuleList& get_autoLoadList() { return cAutoLoadList; }
    // The module of the module resource with the id; null when there is none (or its
    // element builds another kind of container).
    static std::shared_ptr<NEBModule> createFromResource(const std::string& name);
    // One module per module resource of the type, in resource order (null entries for
    // resources whose element is no module).
    static ModuleList createModuleListForType(const std::string& type);
    // Makes every module resource marked "autoLoad", each completely before the next.
    static void autoLoadModules();

    static void resetForTesting() { cAutoLoadList.clear(); }

protected:
    NEBObjectPtr iMainObject;

private:
    static inline ModuleList cAutoLoadList;
};

using NEBModulePtr = std::shared_ptr<NEBModule>;

}  // namespace neb

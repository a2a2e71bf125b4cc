#pragma once

#include <cstdint>
#include <memory>

#include "neb/core/NullReference.h"

namespace neb {

class NEBWorkspaceInterface;

// What the kernel needs of the application object: the object itself, reached through
// the class-wide instance, and its workspace. The application class implements it and
// sets itself as the instance while it is constructed.
class NEBApplicationInterface {
public:
    virtual ~NEBApplicationInterface() = default;

    // The one workspace; null before the application has built it.
    virtual std::shared_ptr<NEBWorkspaceInterface> get_workspace() const = 0;
    // Busy phases (they nest); an application without them is never busy.
    virtual std::int32_t get_busyCount() const { return 0; }
    virtual void startBusy() {}
    virtual void endBusy() {}

    // cInstance: the application, null before one exists. Held like the runtime's
    // class variable, so the application lives until another replaces it.
    static std::shared_ptr<NEBApplicationInterface> get_instance() { return cInstance; }
    static void set_instance(std::shared_ptr<NEBApplicationInterface> application) {
        cInstance = std::move(application);
    }
    // The application's workspace; the null-reference error without an application or
    // before it has built its workspace.
    static std::shared_ptr<NEBWorkspaceInterface> requireWorkspace() {
        if (!cInstance) throwNullReference("NEBApplication.instance");
        auto workspace = cInstance->get_workspace();
        if (!workspace) throwNullReference("NEBApplication.workspace");
        return workspace;
    }

private:
    static inline std::shared_ptr<NEBApplicationInterface> cInstance;
};

}  // namespace neb

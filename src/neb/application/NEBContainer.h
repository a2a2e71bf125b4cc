#pragma once

#include <memory>
#include <string>
#include <vector>

#include "neb/core/NEBMessageHandler.h"

namespace neb {

class NEBWorkspaceInterface;

// One XML resource made live: an object that owns the windows, menus and plain objects
// declared under its "windows", "menus" and "objects" elements. The application, every
// module and every document is a container.
//
// Windows are framework objects whose element is registered for NEBWindow or a subclass
// and which implement NEBWindowInterface; they are shared with the workspace while the
// container lives. Containers are made with createFromXML, which builds the whole tree in
// one creation scope and then calls containerDidInit.
class NEBContainer : public NEBMessageHandler {
public:
    using ObjectList = std::vector<NEBObjectPtr>;

    NEBContainer();
    ~NEBContainer() override;

    // The lists themselves, in document order.
    virtual const ObjectList& get_windowList() const { return iWindowList; }
    virtual const ObjectList& get_menuList() const { return iMenuList; }
    virtual const ObjectList& get_objectList() const { return iObjectList; }

    // Ends the container: containerWillTerminate.
    virtual void deleteContainer();
    // The whole tree exists: unless in editor mode, every window joins the workspace.
    virtual void containerDidInit();
    // The container ends: deleteWindows.
    virtual void containerWillTerminate();
    // Takes every window out of the workspace (unless in editor mode) and deletes it,
    // the last first; the window list is empty afterwards.
    virtual void deleteWindows();
    // Views inside the windows first, then menus, then plain objects; null when none.
    virtual NEBObjectPtr findObjectByID(const std::string& id);

    // Builds windows, then menus, then objects, whatever their order in the element.
    void readXML() override;

    // Builds the container and its tree in one creation scope, then containerDidInit.
    // The null-reference error for a null element or an element that builds no container.
    static std::shared_ptr<NEBContainer> createFromXML(const aeris::XML& xml);

protected:
    // The application's workspace, where windows go; raises a null-reference error when
    // there is none yet.
    static std::shared_ptr<NEBWorkspaceInterface> requireWorkspace();
    ObjectList iWindowList;
    ObjectList iMenuList;
    ObjectList iObjectList;
};

using NEBContainerPtr = std::shared_ptr<NEBContainer>;

}  // namespace neb

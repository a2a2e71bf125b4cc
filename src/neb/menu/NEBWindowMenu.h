#pragma once

#include <memory>
#include <string>
#include <vector>

#include "neb/menu/NEBMenu.h"
#include "neb/view/NEBWindowMenuInterface.h"

namespace neb {

// The application's window menu: the items of its element stay first; after them every
// rebuild lists [a "Workspace" item (the manager's menu, rebuilt) and a separator when a
// workset manager exists], the registered windows by title [and a separator when there
// are any], "Tabbed Mode", and [a separator and the visible document windows in the
// content view's order]. Window
// entries send "windowMenu" to their window, "Tabbed Mode" sends "NEBCombineAsTabs" to
// the workspace; all are auto-enabled, so each opening asks the receivers, which may
// check the entry while they answer. Titles sort by character code (capitals first);
// equal titles keep their registration order. It rebuilds on "appPostInit" and when the
// workspace or a registered window asks. The last one made is the instance (not in
// editor mode).
class NEBWindowMenu : public NEBMenu, public NEBWindowMenuInterface {
public:
    struct WindowInfo {
        NEBObjectPtr window;
        std::string title;
    };

    static std::shared_ptr<NEBWindowMenu> get_instance() { return cInstance.lock(); }

    virtual const std::vector<WindowInfo>& get_windowInfoList() const { return iWindowInfoList; }
    virtual void set_windowInfoList(const std::vector<WindowInfo>& list) { iWindowInfoList = list; }

    // An empty title registers nothing; the same window may be registered twice. No rebuild.
    virtual void addWindow(const NEBObjectPtr& window, const std::string& title);
    void addWindow(const std::shared_ptr<NEBWindow>& window, const std::string& title) override;
    // Renames the window's first record, sorts and rebuilds (also when none matched).
    virtual void changeWindowTitle(const NEBObjectPtr& window, const std::string& title);
    void changeWindowTitle(const std::shared_ptr<NEBWindow>& window, const std::string& title) override;
    void updateWindowMenu() override;

    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override;

    std::string className() const override { return "NEBWindowMenu"; }

protected:
    void construct(const aeris::XML& xml) override;
    void addSeparator();

    std::vector<WindowInfo> iWindowInfoList;
    std::int32_t iStaticItemCount = 0;

    static inline std::weak_ptr<NEBWindowMenu> cInstance;
};

}  // namespace neb

#pragma once

#include <memory>
#include <string>

namespace neb {

class NEBWindow;

// What windows and the workspace need of the window menu: the list of windows by title
// and a rebuild. The controls' window menu implements it and sets itself as the instance
// when it is created; windows never create it.
class NEBWindowMenuInterface {
public:
    static constexpr const char* WINDOW_MENU_SELECTOR = "windowMenu";

    virtual ~NEBWindowMenuInterface() = default;

    // Lists the window under the title (an empty title lists nothing).
    virtual void addWindow(const std::shared_ptr<NEBWindow>& window, const std::string& title) = 0;
    virtual void changeWindowTitle(const std::shared_ptr<NEBWindow>& window, const std::string& title) = 0;
    virtual void updateWindowMenu() = 0;

    // The window menu; null until the menu system made one.
    static std::shared_ptr<NEBWindowMenuInterface> get_instance() { return cInstance; }
    static void set_instance(const std::shared_ptr<NEBWindowMenuInterface>& menu) { cInstance = menu; }

private:
    static inline std::shared_ptr<NEBWindowMenuInterface> cInstance;
};

}  // namespace neb

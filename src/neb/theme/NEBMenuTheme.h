#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"

namespace neb {

class NEBMenu;
class NEBMenuBar;
struct NEBMenuEntry;
struct NEBMenuBarEntry;

// The family of menu themes: menus and menu bars neither draw nor measure themselves.
// The interface measures 0 and draws nothing, so menus then have no display objects.
// The menu theme constructed last is the family's instance.
class NEBMenuTheme : public NEBMessageHandler {
public:
    using MenuPtr = std::shared_ptr<NEBMenu>;
    using BarPtr = std::shared_ptr<NEBMenuBar>;
    using EntryPtr = std::shared_ptr<NEBMenuEntry>;
    using BarEntryPtr = std::shared_ptr<NEBMenuBarEntry>;

    static std::shared_ptr<NEBMenuTheme> get_instance() { return cInstance; }

    virtual double menuBarGetLeftOffset(const BarPtr&) { return 0; }
    virtual double menuBarGetMenuTitleWidth(const BarPtr&, const BarEntryPtr&) { return 0; }
    virtual void menuBarCreateItem(const BarPtr&, const BarEntryPtr&) {}
    virtual void menuBarDeleteItem(const BarPtr&, const BarEntryPtr&) {}
    virtual void menuBarInitGraphics(const BarPtr&) {}
    virtual void menuBarDeleteGraphics(const BarPtr&) {}
    virtual void menuBarRefreshGraphics(const BarPtr&, const std::string&) {}
    // The empty band above the first and below the last row.
    virtual double menuGetVertOffset(const MenuPtr&) { return 0; }
    virtual double menuGetItemHeight(const MenuPtr&, const EntryPtr&) { return 0; }
    virtual double menuGetItemWidth(const MenuPtr&, const EntryPtr&) { return 0; }
    virtual double menuGetItemLeftOffset(const MenuPtr&, const EntryPtr&) { return 0; }
    virtual void menuCreateItem(const MenuPtr&, const EntryPtr&) {}
    virtual void menuDeleteItem(const MenuPtr&, const EntryPtr&) {}
    // "itemSelect" or "itemDeselect".
    virtual void menuStateChanged(const std::string&, const MenuPtr&, const EntryPtr&) {}
    virtual void menuInitGraphics(const MenuPtr&) {}
    virtual void menuDeleteGraphics(const MenuPtr&) {}
    virtual void menuRefreshGraphics(const MenuPtr&, const std::string&) {}

    static void resetClassState() { cInstance = nullptr; }

protected:
    void construct(const aeris::XML& xml) override {
        cInstance = sharedAs<NEBMenuTheme>();
        NEBMessageHandler::construct(xml);
    }

private:
    static inline std::shared_ptr<NEBMenuTheme> cInstance;
};

}  // namespace neb

#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"

namespace neb {

class NEBConsoleInterface;

// Routes debugging text to a console view on screen: the UI XML declares one
// "debugHandler" whose "console" attribute names the console by id; debugStr then
// writes a line there from anywhere, clear empties it. The latest handler constructed
// is the one in use; without one both calls do nothing, and so they do while the
// handler's console is missing.
class NEBDebugHandler : public NEBMessageHandler {
public:
    ~NEBDebugHandler() override;

    virtual std::shared_ptr<NEBObject> get_console() const { return iConsole.lock(); }
    virtual void set_console(const std::shared_ptr<NEBObject>& console) { iConsole = console; }

    // The console becomes the object registered under "console" when it is a console.
    void postCreate() override;

    static std::shared_ptr<NEBDebugHandler> get_instance() { return cInstance.lock(); }
    // Appends the text and a carriage return; opens the console's window when asked.
    static void debugStr(const std::string& text, bool openWindow = false);
    static void clear();

    std::string className() const override { return "NEBDebugHandler"; }

protected:
    void construct(const aeris::XML& xml) override;
    std::shared_ptr<NEBConsoleInterface> console() const;

    // The console is a view of the window tree, which owns it.
    std::weak_ptr<NEBObject> iConsole;

private:
    // Held weakly: the handler belongs to the object tree that declared it.
    static inline std::weak_ptr<NEBDebugHandler> cInstance;
};

}  // namespace neb

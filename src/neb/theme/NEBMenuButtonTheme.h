#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"

namespace neb {

class NEBMenuButton;

// The family of menu-button themes. The interface draws nothing and measures the
// button's default minimum width; the theme constructed last is the family's instance.
class NEBMenuButtonTheme : public NEBMessageHandler {
public:
    using ButtonPtr = std::shared_ptr<NEBMenuButton>;

    static std::shared_ptr<NEBMenuButtonTheme> get_instance() { return cInstance; }

    virtual void initGraphics(const ButtonPtr&) {}
    virtual void deleteGraphics(const ButtonPtr&) {}
    virtual void refreshGraphics(const ButtonPtr&, const std::string&) {}
    // The default is the button's defMinWidth, given by the caller.
    virtual double calcMinWidth(const ButtonPtr&, double defMinWidth) { return defMinWidth; }

    static void resetClassState() { cInstance = nullptr; }

protected:
    void construct(const aeris::XML& xml) override {
        cInstance = sharedAs<NEBMenuButtonTheme>();
        NEBMessageHandler::construct(xml);
    }

private:
    static inline std::shared_ptr<NEBMenuButtonTheme> cInstance;
};

}  // namespace neb

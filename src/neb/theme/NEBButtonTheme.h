#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"

namespace neb {

class NEBButton;

// The family of button themes: creates, redraws and deletes a button's graphics and
// measures its minimum width. The interface draws nothing; the button theme constructed
// last is the family's instance.
class NEBButtonTheme : public NEBMessageHandler {
public:
    using ButtonPtr = std::shared_ptr<NEBButton>;

    static std::shared_ptr<NEBButtonTheme> get_instance() { return cInstance; }

    virtual void initGraphics(const ButtonPtr&) {}
    virtual void deleteGraphics(const ButtonPtr&) {}
    virtual void refreshGraphics(const ButtonPtr&, const std::string&) {}
    // The button passes its current minWidth, which the interface answers unchanged.
    virtual double calcMinWidth(const ButtonPtr&, double currentMinWidth) { return currentMinWidth; }

    static void resetClassState() { cInstance = nullptr; }

protected:
    void construct(const aeris::XML& xml) override {
        cInstance = sharedAs<NEBButtonTheme>();
        NEBMessageHandler::construct(xml);
    }

private:
    static inline std::shared_ptr<NEBButtonTheme> cInstance;
};

}  // namespace neb

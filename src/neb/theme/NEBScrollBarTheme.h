#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"

namespace neb {

class NEBScrollBar;

// The family of scroll-bar themes: a bar's graphics and the lengths along its axis that
// its hit tests and value arithmetic use. The interface draws nothing, has no arrow
// buttons and gives the thumb the whole bar; the theme constructed last is the family's
// instance.
class NEBScrollBarTheme : public NEBMessageHandler {
public:
    using BarPtr = std::shared_ptr<NEBScrollBar>;

    static std::shared_ptr<NEBScrollBarTheme> get_instance() { return cInstance; }

    virtual double getButtonSize(const BarPtr&) { return 0; }
    virtual double getThumbMargin(const BarPtr&) { return 0; }
    virtual double getThumbOffset(const BarPtr&) { return 0; }
    // The bar passes its length along its axis, which the interface answers.
    virtual double getThumbSpace(const BarPtr&, double barLength) { return barLength; }
    virtual void initGraphics(const BarPtr&) {}
    virtual void deleteGraphics(const BarPtr&) {}
    virtual void refreshGraphics(const BarPtr&, const std::string&) {}

    static void resetClassState() { cInstance = nullptr; }

protected:
    void construct(const aeris::XML& xml) override {
        cInstance = sharedAs<NEBScrollBarTheme>();
        NEBMessageHandler::construct(xml);
    }

private:
    static inline std::shared_ptr<NEBScrollBarTheme> cInstance;
};

}  // namespace neb

#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"

namespace neb {

class NEBTimeBar;

// The family of time-bar themes. The interface draws nothing; the theme constructed last
// is the family's instance.
class NEBTimeBarTheme : public NEBMessageHandler {
public:
    using BarPtr = std::shared_ptr<NEBTimeBar>;

    static std::shared_ptr<NEBTimeBarTheme> get_instance() { return cInstance; }

    // The inset at each end that the filled length does not use.
    virtual double getTimeBarMargin(const BarPtr&) { return 0; }
    virtual void initGraphics(const BarPtr&) {}
    virtual void deleteGraphics(const BarPtr&) {}
    // "barsize" when only the value changed.
    virtual void refreshGraphics(const BarPtr&, const std::string&) {}

    static void resetClassState() { cInstance = nullptr; }

protected:
    void construct(const aeris::XML& xml) override {
        cInstance = sharedAs<NEBTimeBarTheme>();
        NEBMessageHandler::construct(xml);
    }

private:
    static inline std::shared_ptr<NEBTimeBarTheme> cInstance;
};

}  // namespace neb

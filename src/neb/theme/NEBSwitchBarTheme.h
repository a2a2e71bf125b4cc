#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"

namespace neb {

class NEBSwitchBar;
class NEBSwitchBarPart;

// The family of switch-bar themes: the bar and each of its parts. The interface draws
// nothing; the theme constructed last is the family's instance. The change codes are
// the bar's ("clickIn", "clickOut", "enter", "exit", "external", or "").
class NEBSwitchBarTheme : public NEBMessageHandler {
public:
    using BarPtr = std::shared_ptr<NEBSwitchBar>;
    using PartPtr = std::shared_ptr<NEBSwitchBarPart>;

    static std::shared_ptr<NEBSwitchBarTheme> get_instance() { return cInstance; }

    virtual void initGraphics(const BarPtr&) {}
    virtual void deleteGraphics(const BarPtr&) {}
    virtual void refreshGraphics(const BarPtr&, const std::string&) {}
    virtual void partInitGraphics(const PartPtr&) {}
    virtual void partDeleteGraphics(const PartPtr&) {}
    virtual void partRefreshGraphics(const PartPtr&, const std::string&) {}

    static void resetClassState() { cInstance = nullptr; }

protected:
    void construct(const aeris::XML& xml) override {
        cInstance = sharedAs<NEBSwitchBarTheme>();
        NEBMessageHandler::construct(xml);
    }

private:
    static inline std::shared_ptr<NEBSwitchBarTheme> cInstance;
};

}  // namespace neb

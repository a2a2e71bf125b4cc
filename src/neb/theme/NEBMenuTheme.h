#pragma once

#include <memory>

#include "neb/core/NEBMessageHandler.h"

namespace neb {

// The family of menu themes; its drawing operations come with the menus. The menu theme
// constructed last is the family's instance.
class NEBMenuTheme : public NEBMessageHandler {
public:
    static std::shared_ptr<NEBMenuTheme> get_instance() { return cInstance; }

protected:
    void construct(const aeris::XML& xml) override {
        cInstance = sharedAs<NEBMenuTheme>();
        NEBMessageHandler::construct(xml);
    }

private:
    static inline std::shared_ptr<NEBMenuTheme> cInstance;
};

}  // namespace neb

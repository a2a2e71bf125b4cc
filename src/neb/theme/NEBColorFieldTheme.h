#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"

namespace neb {

class NEBColorField;

// The family of colour-field themes. The interface draws nothing; the theme constructed
// last is the family's instance.
class NEBColorFieldTheme : public NEBMessageHandler {
public:
    using FieldPtr = std::shared_ptr<NEBColorField>;

    static std::shared_ptr<NEBColorFieldTheme> get_instance() { return cInstance; }

    virtual void initGraphics(const FieldPtr&) {}
    virtual void deleteGraphics(const FieldPtr&) {}
    virtual void refreshGraphics(const FieldPtr&, const std::string&) {}

    static void resetClassState() { cInstance = nullptr; }

protected:
    void construct(const aeris::XML& xml) override {
        cInstance = sharedAs<NEBColorFieldTheme>();
        NEBMessageHandler::construct(xml);
    }

private:
    static inline std::shared_ptr<NEBColorFieldTheme> cInstance;
};

}  // namespace neb

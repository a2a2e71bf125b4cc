#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"

namespace neb {

class NEBPopup;

// The family of popup themes. The interface draws nothing; the popup theme constructed
// last is the family's instance.
class NEBPopupTheme : public NEBMessageHandler {
public:
    using PopupPtr = std::shared_ptr<NEBPopup>;

    static std::shared_ptr<NEBPopupTheme> get_instance() { return cInstance; }

    virtual void initGraphics(const PopupPtr&) {}
    virtual void deleteGraphics(const PopupPtr&) {}
    // The view core's refresh kinds ("", "resize", "dataChange").
    virtual void refreshGraphics(const PopupPtr&, const std::string&) {}

    static void resetClassState() { cInstance = nullptr; }

protected:
    void construct(const aeris::XML& xml) override {
        cInstance = sharedAs<NEBPopupTheme>();
        NEBMessageHandler::construct(xml);
    }

private:
    static inline std::shared_ptr<NEBPopupTheme> cInstance;
};

}  // namespace neb

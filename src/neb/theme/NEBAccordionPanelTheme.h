#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"

namespace neb {

class NEBAccordionPanel;

// The family of accordion-panel themes: draws each panel and answers its title height
// and minimum sizes. The interface draws nothing, has no title strip and answers the
// panel's stored minimum sizes; the theme constructed last is the family's instance.
class NEBAccordionPanelTheme : public NEBMessageHandler {
public:
    using PanelPtr = std::shared_ptr<NEBAccordionPanel>;

    static std::shared_ptr<NEBAccordionPanelTheme> get_instance() { return cInstance; }

    virtual double getTitleHeight(const PanelPtr&) { return 0; }
    virtual void initGraphics(const PanelPtr&) {}
    virtual void deleteGraphics(const PanelPtr&) {}
    virtual void refreshGraphics(const PanelPtr&, const std::string&) {}
    // The panel passes its stored minimum, which the interface answers unchanged.
    virtual double calcMinWidth(const PanelPtr&, double storedMinWidth) { return storedMinWidth; }
    virtual double calcMinHeight(const PanelPtr&, double storedMinHeight) { return storedMinHeight; }

    static void resetClassState() { cInstance = nullptr; }

protected:
    void construct(const aeris::XML& xml) override {
        cInstance = sharedAs<NEBAccordionPanelTheme>();
        NEBMessageHandler::construct(xml);
    }

private:
    static inline std::shared_ptr<NEBAccordionPanelTheme> cInstance;
};

}  // namespace neb

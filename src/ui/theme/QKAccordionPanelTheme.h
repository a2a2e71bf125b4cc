#pragma once

#include <string>

#include "neb/theme/default/NEBDefaultAccordionPanelTheme.h"

namespace ui {

// The application's accordion-panel look: the framework's title bar ("accordionPanel":
// "back", "title", "arrow"), with the title in capitals by the locale's rules
// ("Größe" shows "GRÖSSE"). A missing clip or child fails naming this family, the clip,
// the child and the panel, and leaves the panel without themeData.
class QKAccordionPanelTheme : public neb::NEBDefaultAccordionPanelTheme {
public:
    static void defineClass();

    void initGraphics(const PanelPtr& panel) override;

    std::string className() const override { return "QKAccordionPanelTheme"; }

protected:
    std::string titleInCapitals(const std::string& title) const override;
};

}  // namespace ui

#pragma once

#include <memory>
#include <string>

#include "neb/theme/NEBAccordionPanelTheme.h"

namespace neb {

// The framework's accordion-panel look, from the artwork clip "accordionPanel": "back"
// stretched to the panel (at least 30 high), the title "title" in capitals and the mark
// "arrow" turned 90 degrees while the panel is open; both at the selected alpha, or the
// disabled one. The title strip is "titleHeight" high (19). The clip lives in themeData
// ("clip"); a missing clip or child fails initGraphics naming it.
class NEBDefaultAccordionPanelTheme : public NEBAccordionPanelTheme {
public:
    static constexpr const char* CLIP_ID = "accordionPanel";

    // "titleHeight"; text that is no number keeps the height.
    void readXML() override;
    double getTitleHeight(const PanelPtr& panel) override;
    void initGraphics(const PanelPtr& panel) override;
    void deleteGraphics(const PanelPtr& panel) override;
    void refreshGraphics(const PanelPtr& panel, const std::string& reason) override;
    double calcMinWidth(const PanelPtr& panel, double storedMinWidth) override;
    double calcMinHeight(const PanelPtr& panel, double storedMinHeight) override;

    std::string className() const override { return "NEBDefaultAccordionPanelTheme"; }

protected:
    // The title as the panel shows it, in capitals.
    virtual std::string titleInCapitals(const std::string& title) const;

    double iTitleHeight = 19;
};

}  // namespace neb

#pragma once

#include <memory>
#include <string>

#include "neb/theme/NEBDragPaletteTheme.h"

namespace aeris {
class MovieClip;
}

namespace neb {

// The framework's drag-palette look from three artwork clips: "dragPalette" (the
// container's "back", shown while it floats), "dragPaletteSection" per section (tab strip
// "tabBackground", drop frame "tabBackgroundH" 4 pixels around the section while it is
// the drop target, "paneBackground", the "sizeBox" of a floating container's last open
// section, the first section's "closeBox" with its faces "hilite", "over" and "selected",
// the "menuBox" while the current palette has a menu) and "dragPaletteTab" per tab (faces
// "hilite" for the current tab and "disabled", each with "title", "shadow" and "back").
// Titles are in capitals at the small font size. The boxes' hit regions are fixed, from
// a section's top-right corner: size u > w - 12, v > h - 12; close w - 12 < u < w,
// 2 <= v < 12; menu w - 26 < u < w, 18 <= v < 28. Each owner keeps its clip in
// themeData ("clip"); a missing clip or child fails its create operation naming it.
// Metrics are attributes of the element (defaults in brackets): "vertSectionOffset" (2),
// "sectionContainerTopOffset" (28), "sectionContainerBottomOffset" (4),
// "tabExtraHorizSpace" (40), "tabLeftOffset" (6), "tabExtraWidth" (20), "tabHeight" (16),
// "tabVertOffset" (12), "tabHorizOffset" (2); text that is no number keeps the default.
class NEBDefaultDragPaletteTheme : public NEBDragPaletteTheme {
public:
    static constexpr const char* CONTAINER_CLIP = "dragPalette";
    static constexpr const char* SECTION_CLIP = "dragPaletteSection";
    static constexpr const char* TAB_CLIP = "dragPaletteTab";

    void readXML() override;
    double getVertSectionOffset() override { return iVertSectionOffset; }
    double getSectionContainerTopOffset() override { return iSectionContainerTopOffset; }
    double getSectionContainerBottomOffset() override { return iSectionContainerBottomOffset; }
    bool pointInSizeRegion(const ContainerPtr& container, const SectionPtr& section, const aeris::Point& p) override;
    bool pointInCloseRegion(const ContainerPtr& container, const SectionPtr& section, const aeris::Point& p) override;
    bool pointInMenuRegion(const ContainerPtr& container, const SectionPtr& section, const aeris::Point& p) override;
    std::optional<aeris::Point> getGlobalMenuPos(const ContainerPtr& container, const SectionPtr& section,
                                                 const std::shared_ptr<NEBMenu>& menu) override;
    void createSection(const ContainerPtr& container, const SectionPtr& section) override;
    void deleteSection(const ContainerPtr& container, const SectionPtr& section) override;
    void addSection(const ContainerPtr& container, const SectionPtr& section) override;
    void removeSection(const ContainerPtr& container, const SectionPtr& section) override;
    void refreshSection(const ContainerPtr& container, const SectionPtr& section) override;
    // The container's width less the left offset and the extra space (254 of 300).
    double getTabHorizSpace(const ContainerPtr& container, const SectionPtr& section) override;
    double getTabLeftOffset() override { return iTabLeftOffset; }
    // floor(title text width + extra width); needs createTab first.
    double getTabWidth(const ContainerPtr& container, const SectionPtr& section, const TabPtr& tab) override;
    double getTabHeight() override { return iTabHeight; }
    double getTabVertOffset() override { return iTabVertOffset; }
    double getTabHorizOffset() override { return iTabHorizOffset; }
    void createTab(const ContainerPtr& container, const SectionPtr& section, const TabPtr& tab) override;
    void deleteTab(const ContainerPtr& container, const SectionPtr& section, const TabPtr& tab) override;
    void addTab(const ContainerPtr& container, const SectionPtr& section, const TabPtr& tab) override;
    void removeTab(const ContainerPtr& container, const SectionPtr& section, const TabPtr& tab) override;
    // The tab clip goes to child index depth + 3 of its section's clip, above the strip,
    // the drop frame and the pane.
    void refreshTab(const ContainerPtr& container, const SectionPtr& section, const TabPtr& tab, int depth) override;
    void initGraphics(const ContainerPtr& container) override;
    void deleteGraphics(const ContainerPtr& container) override;
    void refreshGraphics(const ContainerPtr& container, const std::string& change) override;

    std::string className() const override { return "NEBDefaultDragPaletteTheme"; }

protected:
    double iVertSectionOffset = 2;
    double iSectionContainerTopOffset = 28;
    double iSectionContainerBottomOffset = 4;
    double iTabExtraHorizSpace = 40;
    double iTabLeftOffset = 6;
    double iTabExtraWidth = 20;
    double iTabHeight = 16;
    double iTabVertOffset = 12;
    double iTabHorizOffset = 2;
};

}  // namespace neb

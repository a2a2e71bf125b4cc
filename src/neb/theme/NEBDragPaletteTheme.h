#pragma once

#include <memory>
#include <optional>
#include <string>

#include "aeris/display/Point.h"
#include "neb/core/NEBMessageHandler.h"

namespace neb {

class NEBDragPaletteContainer;
class NEBMenu;
struct NEBDragPaletteSection;
struct NEBDragPaletteTab;

// The family of drag-palette themes: draws a palette container's background, its
// sections (tab strip, pane, size, close and menu boxes, the drop hilite) and their
// tabs, answers the metrics of the container's layout and the hit tests of its boxes.
// The interface draws nothing and answers 0, false or no point; the theme constructed
// last is the family's instance. Points are in the container's coordinates.
class NEBDragPaletteTheme : public NEBMessageHandler {
public:
    using ContainerPtr = std::shared_ptr<NEBDragPaletteContainer>;
    using SectionPtr = std::shared_ptr<NEBDragPaletteSection>;
    using TabPtr = std::shared_ptr<NEBDragPaletteTab>;

    static std::shared_ptr<NEBDragPaletteTheme> get_instance() { return cInstance; }

    virtual double getVertSectionOffset() { return 0; }
    virtual double getSectionContainerTopOffset() { return 0; }
    virtual double getSectionContainerBottomOffset() { return 0; }
    virtual bool pointInSizeRegion(const ContainerPtr&, const SectionPtr&, const aeris::Point&) { return false; }
    virtual bool pointInCloseRegion(const ContainerPtr&, const SectionPtr&, const aeris::Point&) { return false; }
    virtual bool pointInMenuRegion(const ContainerPtr&, const SectionPtr&, const aeris::Point&) { return false; }
    // The stage point where the section's palette menu opens; none from the interface.
    virtual std::optional<aeris::Point> getGlobalMenuPos(const ContainerPtr&, const SectionPtr&,
                                                         const std::shared_ptr<NEBMenu>&) {
        return std::nullopt;
    }
    virtual void createSection(const ContainerPtr&, const SectionPtr&) {}
    virtual void deleteSection(const ContainerPtr&, const SectionPtr&) {}
    virtual void addSection(const ContainerPtr&, const SectionPtr&) {}
    virtual void removeSection(const ContainerPtr&, const SectionPtr&) {}
    virtual void refreshSection(const ContainerPtr&, const SectionPtr&) {}
    virtual double getTabHorizSpace(const ContainerPtr&, const SectionPtr&) { return 0; }
    virtual double getTabLeftOffset() { return 0; }
    virtual double getTabWidth(const ContainerPtr&, const SectionPtr&, const TabPtr&) { return 0; }
    virtual double getTabHeight() { return 0; }
    virtual double getTabVertOffset() { return 0; }
    virtual double getTabHorizOffset() { return 0; }
    virtual void createTab(const ContainerPtr&, const SectionPtr&, const TabPtr&) {}
    virtual void deleteTab(const ContainerPtr&, const SectionPtr&, const TabPtr&) {}
    virtual void addTab(const ContainerPtr&, const SectionPtr&, const TabPtr&) {}
    virtual void removeTab(const ContainerPtr&, const SectionPtr&, const TabPtr&) {}
    // `depth` is the tab's stacking position in its section, 0 at the bottom.
    virtual void refreshTab(const ContainerPtr&, const SectionPtr&, const TabPtr&, int /*depth*/) {}
    virtual void initGraphics(const ContainerPtr&) {}
    virtual void deleteGraphics(const ContainerPtr&) {}
    virtual void refreshGraphics(const ContainerPtr&, const std::string& /*change*/) {}

    static void resetClassState() { cInstance = nullptr; }

protected:
    void construct(const aeris::XML& xml) override {
        cInstance = sharedAs<NEBDragPaletteTheme>();
        NEBMessageHandler::construct(xml);
    }

private:
    static inline std::shared_ptr<NEBDragPaletteTheme> cInstance;
};

}  // namespace neb

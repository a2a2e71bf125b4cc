#pragma once

// Palette containers on a started workspace with the real stage and the framework's
// drag-palette look (artwork of resource/artwork): presses, moves and releases go through
// the framework's listeners, on the virtual clock.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../controls/ControlTestSupport.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "neb/composite2/NEBComposite2Classes.h"
#include "neb/composite2/NEBDefaultDragPaletteTheme.h"
#include "neb/composite2/NEBDragPalette.h"
#include "neb/composite2/NEBDragPaletteContainer.h"
#include "neb/resource/NEBResource.h"
#include "support/TempDir.h"

namespace neb::test {

// The default look with tab widths by title (60 unless listed), so that tab geometry
// does not hang on the font.
class SizedTabTheme : public NEBDefaultDragPaletteTheme {
public:
    std::map<std::string, double> widths;

    double getTabWidth(const ContainerPtr&, const SectionPtr&, const TabPtr& tab) override {
        auto found = widths.find(tab->palette->get_title());
        return found == widths.end() ? 60 : found->second;
    }
};

// The test window theme without its frame regions on palette containers: their boxes
// are the drag-palette theme's.
class PaletteWindowTheme : public TestWindowTheme {
public:
    static bool isContainer(const WindowPtr& window) {
        return std::dynamic_pointer_cast<NEBDragPaletteContainer>(window) != nullptr;
    }
    bool pointInCloseRegion(const WindowPtr& window, const aeris::Point& p) override {
        return !isContainer(window) && TestWindowTheme::pointInCloseRegion(window, p);
    }
    bool pointInMoveRegion(const WindowPtr& window, const aeris::Point& p) override {
        return !isContainer(window) && TestWindowTheme::pointInMoveRegion(window, p);
    }
    bool pointInSizeRegion(const WindowPtr& window, const aeris::Point& p) override {
        return !isContainer(window) && TestWindowTheme::pointInSizeRegion(window, p);
    }
};

class PaletteWorld : public ControlWorld {
protected:
    using Container = NEBDragPaletteContainer;
    using ContainerPtr = std::shared_ptr<NEBDragPaletteContainer>;

    // Default metrics: sections gap 2, tab strip 28 (tabs at y 12 to 28), bottom border 4.
    explicit PaletteWorld(const std::string& themeAttributes = "") {
        NEBComposite2Classes::define();
        theme = NEBObject::create<PaletteWindowTheme>();
        aeris::ArtworkLibrary::setInstance(
            std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
        NEBResource::loadResource(
            aeris::XML::parse("<resource><imageResource id=\"dragPalette\" className=\"dragPalette\"/>"
                              "<imageResource id=\"dragPaletteSection\" className=\"dragPaletteSection\"/>"
                              "<imageResource id=\"dragPaletteTab\" className=\"dragPaletteTab\"/></resource>"));
        paletteTheme = NEBObject::createWithXML<SizedTabTheme>(
            aeris::XML::parse("<dragPaletteThemeDefault " + themeAttributes + "/>"));
    }
    ~PaletteWorld() override { aeris::ArtworkLibrary::setInstance(nullptr); }

    // The workspace with the containers (and other windows), started on the stage.
    void startPalettes(const std::string& windows) {
        application = buildApplication("<inspectedWorkspace/>" + windows);
        workspace = std::dynamic_pointer_cast<InspectedWorkspace>(workspaceOf(application));
        workspaces.push_back(workspace);
        framework->installDefaultEventListeners(stage);
        application->start(stage, 1024, 768);
        inputLog().clear();
    }

    ContainerPtr container(const std::string& id) { return object<Container>(id); }
    std::shared_ptr<NEBDragPalette> palette(const std::string& id) {
        for (const auto& palette : NEBDragPalette::dragPalettes())
            if (palette->get_id() == id) return palette;
        ADD_FAILURE() << "no palette '" << id << "'";
        return nullptr;
    }
    // The container that holds the palette now, from the palette's window.
    ContainerPtr holder(const std::string& paletteId) {
        return std::dynamic_pointer_cast<Container>(palette(paletteId)->getWindow());
    }
    // "A B | C": the palette ids of every section, current tabs marked with "*", sections
    // collapsed with "_".
    static std::string sections(const ContainerPtr& container) {
        std::string text;
        for (const auto& section : container->get_sectionList()) {
            if (!text.empty()) text += " | ";
            if (section->collapsed) text += "_";
            for (std::size_t i = 0; i < section->paletteList.size(); ++i) {
                if (i) text += " ";
                text += section->paletteList[i]->palette->get_id();
                if (static_cast<std::int32_t>(i) == section->currentPalette) text += "*";
            }
        }
        return text;
    }
    // Every container in the class list, as sections() each.
    static std::vector<std::string> allContainers() {
        std::vector<std::string> out;
        for (const auto& container : Container::dragPaletteContainers()) out.push_back(sections(container));
        return out;
    }
    // A stage point of a container point.
    static aeris::Point at(const ContainerPtr& container, double x, double y) {
        return container->get_displayObject()->localToGlobal(aeris::Point(x, y));
    }
    void press(const aeris::Point& p) { stage->mouseDown(p.x, p.y); }
    void drag(const aeris::Point& p) { stage->mouseMove(p.x, p.y); }
    void release(const aeris::Point& p) { stage->mouseUp(p.x, p.y); }
    void tap(const aeris::Point& p) {
        press(p);
        release(p);
    }
    // Press, move in steps of at most 4 units, release.
    void dragFromTo(const aeris::Point& from, const aeris::Point& to) {
        press(from);
        const double dx = to.x - from.x, dy = to.y - from.y;
        const int steps = std::max(1, static_cast<int>(std::ceil(std::max(std::abs(dx), std::abs(dy)) / 4)));
        for (int i = 1; i <= steps; ++i) drag(aeris::Point(from.x + dx * i / steps, from.y + dy * i / steps));
        release(to);
    }

    std::shared_ptr<SizedTabTheme> paletteTheme;
};

// Containers "one" at (100, 100) with sections (A B) and (C), and "two" at (500, 100)
// with (D); palettes 200 wide, A 100 high (at least 40), B 60, C 80, D 90. With the default
// metrics section (A B) spans y 0 to 132 of "one" (tabs A at x 6, B at 68, y 12 to 28) and
// (C) y 134 to 246; (D) spans y 0 to 122 of "two".
inline const char* kTwoContainers =
    "<dragPaletteContainer id=\"one\" x=\"100\" y=\"100\" width=\"300\">"
    "<section><dragPalette id=\"A\" title=\"Alpha\" width=\"200\" height=\"100\" minHeight=\"40\"/>"
    "<dragPalette id=\"B\" title=\"Beta\" width=\"200\" height=\"60\"/></section>"
    "<section><dragPalette id=\"C\" title=\"Gamma\" width=\"200\" height=\"80\"/></section>"
    "</dragPaletteContainer>"
    "<dragPaletteContainer id=\"two\" x=\"500\" y=\"100\" width=\"300\">"
    "<section><dragPalette id=\"D\" title=\"Delta\" width=\"200\" height=\"90\"/></section>"
    "</dragPaletteContainer>";

}  // namespace neb::test

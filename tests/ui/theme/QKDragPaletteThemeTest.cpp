// The application's drag-palette look on started containers: metrics from the element,
// tab widths from the titles in capitals, the box regions, which boxes a section shows,
// the drop frame, tab faces and stacking, where a palette's menu opens, and a missing
// clip or child.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

#include "QKTextWidths.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Errors.h"
#include "neb/composite2/PaletteTestSupport.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/theme/default/NEBThemeClips.h"
#include "support/TempDir.h"
#include "ui/theme/QKDragPaletteTheme.h"
#include "ui/theme/QKTheme.h"
#include "ui/theme/QKThemeClasses.h"

namespace ui::test {
namespace {

using neb::NEBDragPaletteContainer;
using SectionPtr = NEBDragPaletteContainer::SectionPtr;

// Runs the theme inside real palette containers. The tests start a container from XML, change its
// sections or state, let it recalculate, and then look into the clips that the theme keeps in the
// theme data of sections and tabs.
class QKDragPaletteThemeTest : public neb::test::PaletteWorld {
protected:
    QKDragPaletteThemeTest() {
        QKThemeClasses::define();
        // The pool is static state shared by the tests in this process, so it is emptied before
        // the theme is created and again in the destructor.
        QKTheme::resetPoolForTesting();
        neb::NEBObject::create<QKTheme>();
        // Creating it makes it the current drag-palette theme, which the container tests need
        // before they start a container.
        look = neb::NEBObject::create<QKDragPaletteTheme>();
    }
    ~QKDragPaletteThemeTest() override { QKTheme::resetPoolForTesting(); }

    // The theme data of a section or tab holds its artwork under "clip"; the checks on faces and
    // boxes go through this entry.
    static std::shared_ptr<aeris::MovieClip> clipOf(const neb::Value& themeData) {
        return themeData.get("clip").asObject<aeris::MovieClip>();
    }
    // The path may be dotted to reach nested children, as in "closeBox.over" or "hilite.title".
    static std::shared_ptr<aeris::DisplayObject> piece(const neb::Value& themeData, const std::string& path) {
        return neb::themeclips::child(clipOf(themeData), path);
    }
    // Reads the child's own visible flag, not that of its parents: a face inside a hidden box can
    // still report true.
    static bool shows(const SectionPtr& section, const char* child) {
        return piece(section->themeData, child)->visible();
    }

    // Container "c" at (100, 100), 300 wide, with three sections; the first palette has a
    // menu.
    std::shared_ptr<NEBDragPaletteContainer> threeSections() {
        // Only palette A has a menu, so the menu box can show in the first section alone. The
        // first section has two palettes, which the tab tests need, and the other two have one
        // each.
        startPalettes(
            "<dragPaletteContainer id=\"c\" x=\"100\" y=\"100\" width=\"300\">"
            "<section><dragPalette id=\"A\" title=\"Layers\" height=\"60\"><menu id=\"am\"/></dragPalette>"
            "<dragPalette id=\"B\" title=\"Channels\" height=\"60\"/></section>"
            "<section><dragPalette id=\"C\" title=\"History\" height=\"60\"/></section>"
            "<section><dragPalette id=\"D\" title=\"Brushes\" height=\"60\"/></section></dragPaletteContainer>");
        return container("c");
    }

    std::shared_ptr<QKDragPaletteTheme> look;
};

TEST_F(QKDragPaletteThemeTest, MetricsComeFromTheElement) {
    EXPECT_EQ(neb::NEBDragPaletteTheme::get_instance(), look);
    // Each row pairs an attribute name with a reader. Lambdas without captures convert to plain
    // function pointers, so the same reader serves the default theme and the one built from XML.
    const struct {
        const char* name;
        double (*read)(QKDragPaletteTheme&);
        double byDefault;
    } metrics[] = {
        {"vertSectionOffset", [](QKDragPaletteTheme& t) { return t.getVertSectionOffset(); }, 2},
        {"sectionContainerTopOffset", [](QKDragPaletteTheme& t) { return t.getSectionContainerTopOffset(); }, 28},
        {"sectionContainerBottomOffset", [](QKDragPaletteTheme& t) { return t.getSectionContainerBottomOffset(); }, 4},
        {"tabLeftOffset", [](QKDragPaletteTheme& t) { return t.getTabLeftOffset(); }, 6},
        {"tabHeight", [](QKDragPaletteTheme& t) { return t.getTabHeight(); }, 16},
        {"tabVertOffset", [](QKDragPaletteTheme& t) { return t.getTabVertOffset(); }, 12},
        {"tabHorizOffset", [](QKDragPaletteTheme& t) { return t.getTabHorizOffset(); }, 2},
    };
    neb::NEBClasses::consolidateClasses();  // as the framework does when it starts
    auto fromXML = std::dynamic_pointer_cast<QKDragPaletteTheme>(
        neb::NEBCoreUtils::createObjectTree(aeris::XML::parse("<qkdragpalettetheme tabHeight='20'/>")));
    ASSERT_TRUE(fromXML) << "the element builds the application's drag-palette theme";
    // The theme from XML is now the current one, while look stays usable through its own pointer;
    // the loop compares the two.
    EXPECT_EQ(neb::NEBDragPaletteTheme::get_instance(), fromXML);
    for (const auto& metric : metrics) {
        EXPECT_EQ(metric.read(*look), metric.byDefault) << metric.name;
        // Only tabHeight is given in the element, so it alone becomes 20. The other six have to
        // keep their defaults, which shows that one attribute does not disturb the rest.
        EXPECT_EQ(metric.read(*fromXML), std::string(metric.name) == "tabHeight" ? 20 : metric.byDefault)
            << metric.name;
    }
    // A container 300 wide offers 300 - 6 - 40 to its tabs.
    auto c = threeSections();
    EXPECT_EQ(look->getTabHorizSpace(c, c->get_sectionList()[0]), 254);
}

TEST_F(QKDragPaletteThemeTest, TabsMeasureTheirTitleInCapitals) {
    auto c = threeSections();
    const auto& section = c->get_sectionList()[0];
    const auto& tab = section->paletteList[0];
    // The title is a text field inside the "hilite" face; "disabled" has its own, and both have to
    // carry the capitals, since either may be shown.
    auto title = std::dynamic_pointer_cast<aeris::TextField>(piece(tab->themeData, "hilite.title"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "LAYERS");
    EXPECT_EQ(std::dynamic_pointer_cast<aeris::TextField>(piece(tab->themeData, "disabled.title"))->text(), "LAYERS");
    // The rectangle laid out by the container and the width reported by the theme have to agree,
    // or clicks and drawing would use different tab edges.
    EXPECT_EQ(tab->titleRect.width, look->getTabWidth(c, section, tab)) << "the container lays out with it";
    // Capitals by the locale's rules, on both faces.
    auto size = std::make_shared<neb::NEBDragPaletteTab>();
    size->palette = neb::NEBObject::create<neb::NEBDragPalette>();
    // The ß becomes SS, so five letters turn into six. A conversion letter by letter could not
    // give this result.
    size->palette->set_title("Größe");
    look->createTab(c, section, size);
    for (const char* face : {"hilite.title", "disabled.title"})
        EXPECT_EQ(std::dynamic_pointer_cast<aeris::TextField>(piece(size->themeData, face))->text(), "GRÖSSE");
    look->deleteTab(c, section, size);
    // Taking a tab down clears its theme data, so nothing keeps pointing at the removed clip.
    EXPECT_TRUE(size->themeData.isNull());
    // A title 57.6 wide makes a tab of 77.
    ASSERT_FALSE(textOfWidth(*title, 57.01, 58, 'M', 'E', 'I').empty()) << "no title 57.x wide in this font";
    // The title field now holds a text between 57.01 and 58 wide, and the tab is measured from
    // that field. Whatever the fraction is, the result is the whole number 77.
    EXPECT_EQ(look->getTabWidth(c, section, tab), 77);
}

TEST_F(QKDragPaletteThemeTest, BoxRegionsOfASection) {
    const double W = 300;
    // The section is bare and the container null: the regions are worked out from the content
    // rectangle and the point alone.
    auto section = std::make_shared<neb::NEBDragPaletteSection>();
    // The close region is a small corner at the top right: (295, 5) hits, while 12 in from the
    // right, 12 down, or x = 300 on the edge itself all miss. The menu region lies lower: with the
    // top at 100, y = 118 hits and 128 misses. The size region is at the bottom right and reaches
    // beyond the section, so (320, 320) still counts.
    const struct {
        double top, height, x, y;
        bool close, menu, size;
    } cases[] = {
        {0, 100, W - 5, 5, true, false, false},       {0, 100, W - 12, 5, false, false, false},
        {0, 100, W - 5, 12, false, false, false},     {0, 100, W, 5, false, false, false},
        {100, 200, W - 10, 118, false, true, false},  {100, 200, W - 10, 128, false, false, false},
        {100, 200, W - 26, 120, false, false, false}, {100, 200, W - 6, 295, false, false, true},
        {100, 200, W - 6, 250, false, false, false},  {100, 200, W + 20, 320, false, false, true},
    };
    for (const auto& c : cases) {
        // With top 100 and height 200 the bottom is at 300, so y = 295 is 5 above it. Rows with a
        // top other than 0 show that the regions move with the section.
        section->contentRect = aeris::Rectangle(0, c.top, W, c.height);
        const aeris::Point p(c.x, c.y);
        const std::string at = std::to_string(c.x) + "," + std::to_string(c.y) + " top " + std::to_string(c.top);
        // Every point is put to all three regions, so a hit in one also has to be a miss in the
        // other two.
        EXPECT_EQ(look->pointInCloseRegion(nullptr, section, p), c.close) << at;
        EXPECT_EQ(look->pointInMenuRegion(nullptr, section, p), c.menu) << at;
        EXPECT_EQ(look->pointInSizeRegion(nullptr, section, p), c.size) << at;
    }
}

TEST_F(QKDragPaletteThemeTest, SectionsShowTheBoxesThatApply) {
    auto c = threeSections();
    const auto sections = c->get_sectionList();
    // Fatal, because the checks below index up to the third section.
    ASSERT_EQ(sections.size(), 3u);
    // The close box belongs to the first section and the size box to the last. The menu box is
    // there for the first section because its current palette, A, has a menu.
    const struct {
        const char* box;
        bool first, middle, last;
    } boxes[] = {{"closeBox", true, false, false}, {"sizeBox", false, false, true}, {"menuBox", true, false, false}};
    for (const auto& b : boxes) {
        EXPECT_EQ(shows(sections[0], b.box), b.first) << b.box;
        EXPECT_EQ(shows(sections[1], b.box), b.middle) << b.box;
        EXPECT_EQ(shows(sections[2], b.box), b.last) << b.box;
    }
    // Collapsing the last section or docking the container hides the size box.
    sections[2]->collapsed = true;
    // Setting the flag alone changes nothing on screen; the boxes are updated when the container
    // recalculates its sections.
    c->calculateSections();
    EXPECT_FALSE(shows(sections[2], "sizeBox")) << "collapsed";
    // Opened again before docking, so that the docked state is the only reason left for the box to
    // be hidden.
    sections[2]->collapsed = false;
    c->set_dockState(neb::NEBWindow::DOCK_LEFT);
    c->calculateSections();
    EXPECT_FALSE(shows(sections[2], "sizeBox")) << "docked";
    c->set_dockState(neb::NEBWindow::DOCK_NONE);
    c->calculateSections();
    // Back in the open, undocked state the box returns, so neither condition hides it for good.
    EXPECT_TRUE(shows(sections[2], "sizeBox"));
    const auto& r = sections[2]->contentRect;
    auto sizeBox = piece(sections[2]->themeData, "sizeBox");
    // The box keeps 2 from the right and bottom edges, in the section clip's own coordinates. A
    // box 10 wide in a section of 300 would stand at 288.
    EXPECT_EQ(sizeBox->x(), r.width - sizeBox->width() - 2);
    EXPECT_EQ(sizeBox->y(), r.height - sizeBox->height() - 2);

    // The drop frame: 4 outside the section on every side, hidden when the hilite ends.
    sections[1]->hilited = true;
    c->calculateSections();
    auto frame = piece(sections[1]->themeData, "tabBackgroundH");
    EXPECT_TRUE(frame->visible());
    EXPECT_EQ(frame->x(), -4);
    EXPECT_EQ(frame->y(), -4);
    // Starting at -4 and being 8 larger puts 4 on each side: for a width of 300 the frame runs
    // from -4 to 304. The tolerance takes up floating-point rounding.
    EXPECT_NEAR(frame->width(), sections[1]->contentRect.width + 8, 1e-9);
    EXPECT_NEAR(frame->height(), sections[1]->contentRect.height + 8, 1e-9);
    sections[1]->hilited = false;
    c->calculateSections();
    EXPECT_FALSE(frame->visible());

    // The close box's faces follow the container's close button.
    for (auto [hilited, selected, face] :
         {std::tuple{false, false, "hilite"}, std::tuple{true, false, "over"}, std::tuple{true, true, "selected"}}) {
        // The third row sets both flags and expects "selected", so a pressed button wins over a
        // hovered one.
        c->set_closeHilited(hilited);
        c->set_closeSelected(selected);
        c->refreshGraphics();
        // All three faces are checked each time: exactly one may be visible, and the face of the
        // previous row has to be hidden again.
        for (const char* each : {"hilite", "over", "selected"})
            EXPECT_EQ(shows(sections[0], (std::string("closeBox.") + each).c_str()), std::string(each) == face) << face;
    }
}

TEST_F(QKDragPaletteThemeTest, TabFacesStackingAndTheMenuPosition) {
    auto c = threeSections();
    const auto& section = c->get_sectionList()[0];
    const auto& layers = section->paletteList[0];
    const auto& channels = section->paletteList[1];
    // Joins the names of the visible faces. Both at once would read "hilitedisabled" and none
    // would be empty, so either mistake fails the comparison.
    auto faces = [](const auto& tab) {
        return std::string(piece(tab->themeData, "hilite")->visible() ? "hilite" : "") +
               (piece(tab->themeData, "disabled")->visible() ? "disabled" : "");
    };
    EXPECT_EQ(faces(layers), "hilite");
    EXPECT_EQ(faces(channels), "disabled");
    EXPECT_NEAR(piece(channels->themeData, "disabled.back")->width(), channels->titleRect.width, 1e-9);
    // The index of the current palette, so 1 selects Channels. The recalculation then swaps the
    // faces of both tabs.
    section->currentPalette = 1;
    c->calculateSections();
    EXPECT_EQ(faces(layers), "disabled");
    EXPECT_EQ(faces(channels), "hilite");
    // The current tab on top; stacking index 0 right above the strip, frame and pane.
    auto sectionClip = clipOf(section->themeData);
    // The tab clips are children of the section's clip, where a higher child index is drawn later
    // and so lies on top.
    EXPECT_GT(sectionClip->getChildIndex(clipOf(channels->themeData)),
              sectionClip->getChildIndex(clipOf(layers->themeData)));
    look->refreshTab(c, section, layers, 0);
    // Three layers lie beneath the tabs at child indices 0 to 2, so stacking index 0 becomes child
    // index 0 + 3 = 3.
    EXPECT_EQ(sectionClip->getChildIndex(clipOf(layers->themeData)), 3);

    // A palette menu opens at the section's right edge, 13 below its top, on the stage.
    const auto& second = c->get_sectionList()[1];
    const auto& r = second->contentRect;
    // No palette is passed: the position comes from the section's rectangle alone, and at() turns
    // the container's coordinates into stage coordinates.
    EXPECT_EQ(*look->getGlobalMenuPos(c, second, nullptr), at(c, r.x + r.width, r.y + 13));
    // Checks the helper itself against the container's place at (100, 100). A section 300 wide at
    // y = 50 would open its menu at (400, 163).
    EXPECT_EQ(at(c, r.x + r.width, r.y + 13), aeris::Point(100 + r.width, 100 + r.y + 13));
}

TEST_F(QKDragPaletteThemeTest, AMissingClipOrChildNamesFamilyClipChildAndContainer) {
    // The container is started while the full artwork is still in place; only the calls made after
    // the library is replaced can fail.
    auto c = threeSections();
    lumora::test::TempDir art;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a library reads it. The drawing has the other children of a section clip and lacks
    // only "menuBox", so that is the name the message has to give.
    std::ofstream(art.path() / "dragPaletteSection.svg")
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\"><g><g id=\"tabBackground\"/>"
           "<g id=\"tabBackgroundH\"/><g id=\"paneBackground\"/><g id=\"sizeBox\"/><g id=\"closeBox\"><g "
           "id=\"hilite\"/>"
           "<g id=\"over\"/><g id=\"selected\"/></g></g></svg>";
    aeris::ArtworkLibrary::setInstance(std::make_shared<aeris::ArtworkLibrary>(art.path()));
    auto section = std::make_shared<neb::NEBDragPaletteSection>();
    try {
        look->createSection(c, section);
        // Reached only when nothing was thrown. It records the failure without ending the test, so
        // the tab half still runs.
        ADD_FAILURE() << "no error";
    } catch (const aeris::TypeError& error) {
        const std::string what = error.what();
        for (const char* named : {"QKDragPaletteTheme", "\"dragPaletteSection\"", "\"menuBox\"", "'c'"})
            EXPECT_NE(what.find(named), std::string::npos) << named << " in " << what;
    }
    // A section whose clip was found but turned out incomplete must not keep theme data, or later
    // calls would take it for a finished one.
    EXPECT_TRUE(section->themeData.isNullOrUndefined());
    auto tab = std::make_shared<neb::NEBDragPaletteTab>();
    // Borrows the palette of a running tab, so the new tab has a title and only its clip can be
    // the cause of the failure.
    tab->palette = c->get_sectionList()[0]->paletteList[0]->palette;
    try {
        // The folder holds no file for the tab clip, so here the clip as a whole is missing and
        // the message names no child.
        look->createTab(c, c->get_sectionList()[0], tab);
        ADD_FAILURE() << "no error";
    } catch (const aeris::TypeError& error) {
        const std::string what = error.what();
        for (const char* named : {"QKDragPaletteTheme", "\"dragPaletteTab\"", "'c'"})
            EXPECT_NE(what.find(named), std::string::npos) << named << " in " << what;
    }
    EXPECT_TRUE(tab->themeData.isNullOrUndefined());
}

}  // namespace
}  // namespace ui::test

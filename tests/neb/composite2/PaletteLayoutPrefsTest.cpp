// The palette layout in the window preferences: written (and judged by xmllint), read
// back in a second start, and rebuilt from damaged or tampered preferences with every
// palette in exactly one tab.

#include <gtest/gtest.h>

#include <set>

#include "PaletteTestSupport.h"
#include "neb/application/NEBApplication.h"
#include "support/VirtualScreen.h"

namespace neb::test {
namespace {

using lumora::test::findProgram;

// Palettes A to E, all in one container "all" to begin with (the layout read decides).
constexpr const char* kAllPalettes =
    "<dragPaletteContainer id=\"all\" x=\"10\" y=\"10\" width=\"300\"><section>"
    "<dragPalette id=\"A\" title=\"Alpha\" height=\"100\"/><dragPalette id=\"B\" title=\"Beta\" height=\"60\"/>"
    "<dragPalette id=\"C\" title=\"Gamma\" height=\"80\"/><dragPalette id=\"D\" title=\"Delta\" height=\"90\"/>"
    "<dragPalette id=\"E\" title=\"Epsilon\" height=\"70\"/></section></dragPaletteContainer>";

// Each test simulates program starts: restart() tears down the previous one, builds five palettes
// in one container, and lets the workspace rearrange them from a preferences text. The tests then
// compare the resulting containers with strings such as "A B* | _C*", where * marks the current
// tab, _ a collapsed section and | the border between sections. Writing the preferences and
// restarting from that text closes the loop.
class PaletteLayoutPrefsTest : public PaletteWorld {
protected:
    // A new start: the application and everything it built go, the layout is read anew.
    void restart(const aeris::XML& prefs) {
        // Input and workspaces go before the application, and the views last. Without this
        // teardown, palettes of the previous start would stay in the class-wide lists and be
        // counted again.
        for (const auto& started : workspaces) InputWorld::release(started);
        workspaces.clear();
        if (application) application->deleteContainer();
        // What the last start built ends with it, as with the program.
        const auto containers = Container::dragPaletteContainers();
        // Both loops run over copies of the class lists, because deleting a view takes it off the
        // live list while the loop is still going.
        for (const auto& c : containers) c->deleteView();
        const auto palettes = NEBDragPalette::dragPalettes();
        for (const auto& p : palettes) p->deleteView();
        // The palettes must exist before the preferences are read: the layout refers to them by id
        // and creates none, so an unknown id is skipped.
        startPalettes(kAllPalettes);
        created.clear();
        workspace->readWindowPrefXML(prefs);
    }
    // The empty windows element stands for a program without ordinary window records, so only the
    // containers part differs between tests.
    static aeris::XML prefsWith(const std::string& containers) {
        return aeris::XML::parse("<windowPrefs><windows/>" + containers + "</windowPrefs>");
    }
    // Every palette exactly once over all containers.
    static void expectEachPaletteOnce() {
        // A multiset rather than a set, so that a palette sitting in two tabs shows up as a
        // duplicate instead of vanishing in the comparison.
        std::multiset<std::string> seen;
        for (const auto& c : Container::dragPaletteContainers())
            for (const auto& section : c->get_sectionList())
                for (const auto& tab : section->paletteList) seen.insert(tab->palette->get_id());
        EXPECT_EQ(seen, (std::multiset<std::string>{"A", "B", "C", "D", "E"}));
        // The tab records alone could be right while the view hangs elsewhere, so this also checks
        // that the view tree leads from the palette up to a container.
        for (const auto& palette : NEBDragPalette::dragPalettes())
            EXPECT_TRUE(std::dynamic_pointer_cast<Container>(palette->getWindow())) << palette->get_id();
    }
    // Evaluates one expression against prefs.xml in dir and returns the printed result. The caller
    // must have written that file and made sure that xmllint exists, since the lookup result is
    // dereferenced here.
    std::string xpath(const lumora::test::TempDir& dir, const std::string& expression) {
        const auto xmllint = findProgram("xmllint");
        EXPECT_TRUE(lumora::test::runPumping({*xmllint, "--xpath", expression, (dir / "prefs.xml").string()},
                                             "/dev/null", (dir / "out.txt").string(), [] {}))
            << expression;
        // xmllint ends its output with a newline, which would spoil comparisons with bare values
        // such as "140.5".
        std::string out = dir.read("out.txt");
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    NEBWorkspace::WindowList created;
};

// currentPalette counts from 0, so 1 makes B current in the first section. Together the two
// containers cover a collapsed section, a hidden container and a fractional height.
constexpr const char* kSavedLayout =
    "<containers>"
    "<container visible=\"true\" x=\"40\" y=\"50\" width=\"300\" height=\"10\" dockState=\"dockNone\" dockIdx=\"-1\">"
    "<section collapsed=\"false\" currentPalette=\"1\">"
    "<palette id=\"A\" width=\"300\" height=\"140.5\"/><palette id=\"B\" width=\"300\" height=\"60\"/></section>"
    "<section collapsed=\"true\" currentPalette=\"0\"><palette id=\"C\" width=\"300\" height=\"80\"/></section>"
    "</container>"
    "<container visible=\"false\" x=\"600\" y=\"60\" width=\"260\" height=\"10\" dockState=\"dockNone\" "
    "dockIdx=\"-1\"><section collapsed=\"false\" currentPalette=\"0\">"
    "<palette id=\"D\" width=\"260\" height=\"90\"/><palette id=\"E\" width=\"260\" height=\"70\"/></section>"
    "</container></containers>";

TEST_F(PaletteLayoutPrefsTest, ALayoutWrittenIsReadBackIdenticalInASecondStart) {
    restart(prefsWith(kSavedLayout));
    // Stops the test on a mismatch, because the lines below index the first two containers.
    ASSERT_EQ(allContainers(), (std::vector<std::string>{"A B* | _C*", "D* E"}));
    auto first = Container::dragPaletteContainers()[0];
    EXPECT_EQ(first->get_x(), 40) << "the workspace places what the reader left in data";
    EXPECT_EQ(first->get_y(), 50);
    EXPECT_FALSE(Container::dragPaletteContainers()[1]->get_visible());
    EXPECT_EQ(palette("A")->get_height(), 140.5);
    const std::string written = workspace->writeWindowPrefXML().toXMLString();

    lumora::test::TempDir dir;
    dir.write("prefs.xml", written);
    const auto xmllint = findProgram("xmllint");
    ASSERT_TRUE(xmllint) << "xmllint is not installed (scripts/setup installs libxml2-utils)";
    EXPECT_TRUE(lumora::test::runAndWait({*xmllint, "--noout", (dir / "prefs.xml").string()})) << written;
    std::string names;
    // Asks for the attribute names by position, 1 to 7, so a changed order in the written text
    // fails as well as a missing name.
    for (int i = 1; i <= 7; ++i)
        names += xpath(dir, "name(/windowPrefs/containers/container[1]/@*[" + std::to_string(i) + "])") + " ";
    names.pop_back();
    EXPECT_EQ(names, "visible x y width height dockState dockIdx");
    EXPECT_EQ(xpath(dir, "string(/windowPrefs/containers/container[1]/section[1]/palette[1]/@height)"), "140.5");
    EXPECT_EQ(xpath(dir, "string(/windowPrefs/containers/container[2]/@width)"), "260") << "whole numbers bare";
    EXPECT_EQ(xpath(dir, "string(/windowPrefs/containers/container[1]/section[2]/@collapsed)"), "true");
    EXPECT_EQ(xpath(dir, "count(/windowPrefs/containers/container/section/palette)"), "5");

    // The second start reads what the first one wrote. Comparing the two written texts, rather
    // than the second with kSavedLayout, leaves room for values that the first start adjusts,
    // while demanding that a further round changes nothing.
    restart(aeris::XML::parse(written));
    EXPECT_EQ(allContainers(), (std::vector<std::string>{"A B* | _C*", "D* E"}));
    EXPECT_EQ(workspace->writeWindowPrefXML().toXMLString(), written);
}

TEST_F(PaletteLayoutPrefsTest, TheReaderHandsItsContainersToTheWorkspaceInOrder) {
    restart(prefsWith("<containers/>"));
    NEBWorkspace::WindowList list;
    Container::ContainerList containers;
    // Calls the reader directly, without the workspace step that places containers. The saved
    // position, size and dock state are therefore looked up as pref entries in each container's
    // data, not on the view.
    Container::readContainerXML(aeris::XML::parse(kSavedLayout), &containers);
    ASSERT_EQ(containers.size(), 2u);
    EXPECT_EQ(sections(containers[0]), "A B* | _C*");
    EXPECT_EQ(sections(containers[1]), "D* E");
    EXPECT_EQ(containers[0]->get_data().get("prefX").asNumber(), 40);
    EXPECT_EQ(containers[1]->get_data().get("prefWidth").asNumber(), 260);
    EXPECT_EQ(containers[1]->get_data().get("prefDockState").asString(), "dockNone");
}

TEST_F(PaletteLayoutPrefsTest, PalettesTheLayoutMissesGatherInACatchAllContainer) {
    // "gone" names no palette, so the section ends up with A and B at 0 and 1. The saved index 2
    // then lies past the end and is cut to 1, which is B. C, D and E are not mentioned and go to a
    // second container.
    restart(prefsWith(
        "<containers><container visible=\"true\" x=\"5\" y=\"5\" width=\"300\" height=\"1\" dockState=\"dockNone\" "
        "dockIdx=\"-1\"><section currentPalette=\"2\"><palette id=\"A\" width=\"300\" height=\"50\"/>"
        "<palette id=\"gone\" width=\"1\" height=\"1\"/><palette id=\"B\" width=\"300\" height=\"50\"/></section>"
        "</container></containers>"));
    ASSERT_EQ(allContainers(), (std::vector<std::string>{"A B*", "C* D E"}))
        << "a current tab past the palettes found becomes the last one";
    auto catchAll = Container::dragPaletteContainers()[1];
    EXPECT_TRUE(catchAll->get_visible());
    // The catch-all gets its default place through the same data entries as a saved container, so
    // the workspace positions it by the same route; get_x() below shows the result.
    const Value data = catchAll->get_data();
    EXPECT_EQ(data.get("prefX").asNumber(), 80);
    EXPECT_EQ(data.get("prefY").asNumber(), 80);
    EXPECT_EQ(data.get("prefWidth").asNumber(), 250);
    EXPECT_EQ(data.get("prefHeight").asNumber(), 400);
    EXPECT_EQ(data.get("prefDockState").asString(), "dockNone");
    EXPECT_EQ(data.get("prefDockIdx").asString(), "-1");
    EXPECT_EQ(catchAll->get_x(), 80);

    restart(aeris::XML::parse("<windowPrefs><windows/></windowPrefs>"));
    EXPECT_EQ(allContainers(), (std::vector<std::string>{"A* B C D E"})) << "no layout at all";
}

TEST_F(PaletteLayoutPrefsTest, DamagedOrTamperedLayoutsStillPlaceEveryPaletteOnce) {
    // The first mention of a palette wins, so a repeated A leaves the second section empty. An
    // index of -3 becomes 0 and 1e12 becomes the last tab. Palettes count only directly inside a
    // section of a container, so of the unknown elements case just C is placed by the layout, and
    // A keeps its built height of 100.
    const struct {
        const char* name;
        const char* containers;
        std::vector<std::string> expected;
        double aHeight;  // missing sizes read as 0 (4, A's minimum); text that is no number keeps the size
    } cases[] = {
        {"a palette named twice",
         "<containers><container visible=\"true\"><section><palette id=\"A\"/><palette id=\"A\"/></section>"
         "<section><palette id=\"A\"/></section></container></containers>",
         {"A* | ", "B* C D E"},
         4},
        {"a negative current tab",
         "<containers><container visible=\"true\"><section currentPalette=\"-3\"><palette id=\"A\"/>"
         "<palette id=\"B\"/></section></container></containers>",
         {"A* B", "C* D E"},
         4},
        {"a current tab far too large",
         "<containers><container visible=\"true\"><section currentPalette=\"1e12\"><palette id=\"A\"/>"
         "<palette id=\"B\"/></section></container></containers>",
         {"A B*", "C* D E"},
         4},
        {"unknown elements",
         "<containers><script><section><palette id=\"A\"/></section></script><container visible=\"true\">"
         "<junk><palette id=\"B\"/></junk><section><palette id=\"C\"/><other id=\"D\"/></section></container>"
         "</containers>",
         {"C*", "A* B D E"},
         100},
        {"numbers that are no numbers",
         "<containers><container visible=\"true\" x=\"left\" width=\"wide\"><section currentPalette=\"x\">"
         "<palette id=\"A\" width=\"big\" height=\"NaN\"/></section></container></containers>",
         {"A*", "B* C D E"},
         100},
        {"a dock state that names no edge",
         "<containers><container visible=\"true\" dockState=\"dockSideways\" dockIdx=\"0\"><section>"
         "<palette id=\"A\"/></section></container></containers>",
         {"A*", "B* C D E"},
         4},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // A fresh start for each row matters: the row before "unknown elements" leaves A 4 high,
        // while that row expects the built height of 100.
        restart(prefsWith(tc.containers));
        EXPECT_EQ(allContainers(), tc.expected);
        expectEachPaletteOnce();
        EXPECT_EQ(palette("A")->get_height(), tc.aHeight);
        // Without a known edge a container stays floating (in no dock list, sized by hand).
        for (const auto& c : Container::dragPaletteContainers())
            EXPECT_EQ(c->get_dockState(), NEBWindow::DOCK_NONE) << sections(c);
    }
}

TEST_F(PaletteLayoutPrefsTest, ContainersOfTheEditorAreNeitherWrittenNorReplaced) {
    restart(prefsWith("<containers/>"));
    ASSERT_EQ(Container::dragPaletteContainers().size(), 1u);
    // The flag is global and matters while the container is built, so it is switched back at once;
    // the reads and writes below then run as in the normal program.
    NEBApplication::set_isEditor(true);
    auto editorContainer = build<Container>("<dragPaletteContainer id=\"ed\"/>");
    NEBApplication::set_isEditor(false);
    EXPECT_EQ(Container::dragPaletteContainers().size(), 1u);
    EXPECT_EQ(Container::writeContainerXML().elements().length(), 1u);
    // Empty XML still rebuilds the layout and gathers the five palettes in one container, without
    // touching the editor's.
    Container::readContainerXML(aeris::XML());
    EXPECT_EQ(allContainers(), (std::vector<std::string>{"A* B C D E"}));
    // The editor's container is missing from the class list that restart() walks, so it has to be
    // deleted by hand.
    editorContainer->deleteView();
}

}  // namespace
}  // namespace neb::test

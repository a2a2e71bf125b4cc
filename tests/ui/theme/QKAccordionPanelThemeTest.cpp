// The application's accordion title bars on the application's artwork: the title height
// from the element, the back's size, titles in capitals by the locale's rules, the text
// alphas, the arrow and the minimum sizes, and a missing clip or child.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

#include "QKTextWidths.h"
#include "QKThemeWorld.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/core/Errors.h"
#include "aeris/text/LocaleText.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/view/NEBAccordionView.h"
#include "support/TempDir.h"
#include "ui/theme/QKAccordionPanelTheme.h"

namespace ui::test {
namespace {

// Checks one accordion theme by drawing a real panel and reading its parts back. The constructor
// makes the theme, which also becomes the family's instance, and panel() gives a panel with no
// graphics on it. A test that looks at drawn parts calls initGraphics once and refreshGraphics
// after each change to the panel, then finds "title", "back" and "arrow" by name. Tests that set
// another theme instance or artwork library change state shared by the process, so the order of
// their steps matters.
class QKAccordionPanelThemeTest : public QKThemeWorld {
protected:
    QKAccordionPanelThemeTest() : QKThemeWorld({"accordionPanel"}) {
        theme = neb::NEBObject::create<QKAccordionPanelTheme>();
    }

    // The panel comes back bare, so what a test later finds in its draw container or theme data
    // was put there by the theme under test. The id matters too, because the error test looks for
    // "layersPanel" in the message.
    static std::shared_ptr<neb::NEBAccordionPanel> panel(const std::string& title, double w = 200, double h = 100) {
        auto made = neb::NEBObject::create<neb::NEBAccordionPanel>();
        made->deleteGraphics();  // those of its construction
        made->set_id("layersPanel");
        made->set_title(title);
        made->set_width(w);
        made->set_height(h);
        return made;
    }
    // Null if the part is not a text field. The callers use the result unchecked, so initGraphics
    // must have run on the panel first.
    static std::shared_ptr<aeris::TextField> titleOf(const std::shared_ptr<neb::NEBAccordionPanel>& p) {
        return std::dynamic_pointer_cast<aeris::TextField>(part(p, "title"));
    }

    std::shared_ptr<QKAccordionPanelTheme> theme;
};

TEST_F(QKAccordionPanelThemeTest, TheTitleHeightComesFromTheElement) {
    EXPECT_EQ(neb::NEBAccordionPanelTheme::get_instance(), theme);
    EXPECT_EQ(theme->getTitleHeight(panel("a")), 19);
    neb::NEBClasses::consolidateClasses();  // as the framework does when it starts
    auto fromXML = std::dynamic_pointer_cast<QKAccordionPanelTheme>(
        neb::NEBCoreUtils::createObjectTree(aeris::XML::parse("<qkaccordionpaneltheme titleHeight='24'/>")));
    ASSERT_TRUE(fromXML) << "the element builds the application's accordion theme";
    // Building the element replaces the instance that the constructor's theme had set. That theme
    // still exists, but the family now answers with the new one, whose height is 24 instead of 19.
    EXPECT_EQ(neb::NEBAccordionPanelTheme::get_instance(), fromXML);
    for (const char* title : {"a", "b"}) EXPECT_EQ(fromXML->getTitleHeight(panel(title)), 24);
}

// Capitals by the locale's rules: whole letters, "ß" as "SS".
TEST_F(QKAccordionPanelThemeTest, TitlesShowInCapitals) {
    const struct {
        const char* title;
        const char* shown;
    } cases[] = {
        {"Layers", "LAYERS"}, {"Größe", "GRÖSSE"}, {"déjà vu", "DÉJÀ VU"}, {"LAYERS", "LAYERS"}, {"", ""},
    };
    // One panel serves all the cases, so each refresh has to replace the text of the case before
    // it. The last case shows that an empty title clears "LAYERS" rather than leaving it.
    auto p = panel("");
    theme->initGraphics(p);
    for (const auto& c : cases) {
        p->set_title(c.title);
        theme->refreshGraphics(p, "");
        EXPECT_EQ(titleOf(p)->text(), c.shown) << c.title;
    }
}

TEST_F(QKAccordionPanelThemeTest, BackAlphasArrowAndMinimumSizes) {
    // In this table alpha is a choice and not a value: 0 stands for the theme's selected font
    // alpha, 1 for its disabled one. The back is 30 high for a panel of 12 but follows the panel
    // at 40 and 200. The minimum height is the title's 19 when collapsed and 10 more when open.
    const struct {
        double height;
        bool enabled, open;
        const char* kind;
        double backHeight, alpha, rotation, minHeight;
    } cases[] = {
        {12, true, false, "resize", 30, 0, 0, 19},
        {200, true, true, "", 200, 0, 90, 29},
        {200, false, true, "all", 200, 1, 90, 29},
        {40, false, false, "data", 40, 1, 0, 19},
    };
    auto p = panel("Layers");
    theme->initGraphics(p);
    // The font size is in place after initGraphics alone, before a refresh. A format without a
    // size gives -1 and fails.
    EXPECT_EQ(titleOf(p)->defaultTextFormat().size.value_or(-1), theme_->get_smallFontSize());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + (c.enabled ? " enabled" : " disabled") + (c.open ? " open" : ""));
        p->set_height(c.height);
        p->set_enabled(c.enabled);
        p->set_collapsed(!c.open);
        // The kind differs from row to row, and the full set of expectations holds for each of
        // them, the empty one included.
        theme->refreshGraphics(p, c.kind);
        EXPECT_NEAR(part(p, "back")->width(), 200, 1e-9);
        EXPECT_NEAR(part(p, "back")->height(), c.backHeight, 1e-9);
        const double alpha = c.alpha == 0 ? theme_->get_selectedFontAlpha() : theme_->get_disabledFontAlpha();
        EXPECT_EQ(titleOf(p)->alpha(), alpha);
        EXPECT_EQ(part(p, "arrow")->alpha(), alpha);
        EXPECT_EQ(part(p, "arrow")->rotation(), c.rotation);
        EXPECT_EQ(theme->calcMinHeight(p, 0), c.minHeight);
    }
}

TEST_F(QKAccordionPanelThemeTest, TheMinimumWidthIsRoundedUp) {
    auto p = panel("");
    theme->initGraphics(p);
    // A title 40.2 wide in capitals and an arrow 9.5 wide: ceil(73.7) = 74.
    const std::string title = textOfWidth(*titleOf(p), 40.01, 40.5, 'M', 'E', 'I');
    ASSERT_FALSE(title.empty()) << "no title 40.x wide in this font";
    // The panel gets the lower-case form, so the width comes out right only if it is measured on
    // the capitals shown. With the arrow at 9.5 and 24 added, any text from 40.01 to 40.5 wide
    // gives 73.51 to 74, which rounds up to 74.
    p->set_title(aeris::toLocaleLowerCase(title));
    theme->refreshGraphics(p, "");
    // Set after the refresh and straight on the part, so the sum does not depend on the artwork's
    // own arrow. The same 9.5 is still expected after the next refresh.
    part(p, "arrow")->setWidth(9.5);
    EXPECT_EQ(titleOf(p)->text(), title);
    EXPECT_EQ(theme->calcMinWidth(p, 0), 74);
    // The width follows the title of the last refresh.
    p->set_title("");
    theme->refreshGraphics(p, "");
    EXPECT_EQ(theme->calcMinWidth(p, 0), std::ceil(9.5 + titleOf(p)->textWidth() + 24));
    theme->deleteGraphics(p);
    EXPECT_TRUE(p->get_themeData().isNull());
    EXPECT_EQ(p->get_drawContainer()->numChildren(), 0);
}

TEST_F(QKAccordionPanelThemeTest, AMissingClipOrChildNamesFamilyClipChildAndPanel) {
    lumora::test::TempDir art;
    // This artwork has a back and a title but no arrow. The stream is a temporary that closes at
    // the end of the statement, so the file is complete before a library reads it.
    std::ofstream(art.path() / "accordionPanel.svg")
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\"><g><g id=\"back\"><rect width=\"9\" "
           "height=\"9\"/></g><text id=\"title\">T</text></g></svg>";
    // The first round finds the clip but not its arrow. The second points the library at a folder
    // that was not made, so the clip itself is missing.
    for (const bool clipThere : {true, false}) {
        auto p = panel("Layers");
        aeris::ArtworkLibrary::setInstance(
            std::make_shared<aeris::ArtworkLibrary>(clipThere ? art.path() : art.path() / "none"));
        try {
            theme->initGraphics(p);
            ADD_FAILURE() << "no error";
        } catch (const aeris::TypeError& error) {
            const std::string what = error.what();
            for (const char* named : {"QKAccordionPanelTheme", "\"accordionPanel\"", "layersPanel"})
                EXPECT_NE(what.find(named), std::string::npos) << named << " in " << what;
            if (clipThere) {
                EXPECT_NE(what.find("\"arrow\""), std::string::npos) << what;
            }
        }
        // A failed initGraphics must leave the panel as it was, with neither theme data nor half
        // of its parts attached.
        EXPECT_TRUE(p->get_themeData().isNull());
        EXPECT_EQ(p->get_drawContainer()->numChildren(), 0);
        // The library is shared by the process, so each round puts the application's artwork back.
        aeris::ArtworkLibrary::setInstance(
            std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
    }
}

}  // namespace
}  // namespace ui::test

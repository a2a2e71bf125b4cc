// The application's theme resource, resource/ui/theme.xml: well-formed for xmllint, the
// theme element with one child per family, and the font keys and faces that make Linux
// embed the DejaVu Sans pair.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QKThemeWorld.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/Font.h"
#include "aeris/text/FontStyle.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/NEBStringTableResource.h"
#include "neb/resource/NEBXMLResource.h"

namespace ui::test {
namespace {

class QKThemeResourceTest : public QKThemeWorld {
protected:
    // No clip ids, as these tests only need XML and fonts. The base constructor has already
    // defined the QK theme classes when consolidateClasses runs.
    QKThemeResourceTest() : QKThemeWorld({}) { neb::NEBClasses::consolidateClasses(); }

    static std::filesystem::path file() { return lumora::test::sourceDir() / "resource" / "ui" / "theme.xml"; }
    // Reads the whole file into a string for the parser. A file that can't be opened gives an
    // empty text and no error at this point.
    static aeris::XML load() {
        std::ifstream in(file());
        std::stringstream text;
        text << in.rdbuf();
        return aeris::XML::parse(text.str());
    }
};

TEST_F(QKThemeResourceTest, TheFileIsWellFormedForXmllint) {
    // The quotes keep a source path with spaces in one argument. xmllint has to be installed: the
    // shell's "command not found" status is not 0 either, so the test fails without it.
    const std::string command = "xmllint --noout '" + file().string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(QKThemeResourceTest, TheThemeHasOneChildPerFamily) {
    neb::NEBResource::loadResource(load());
    const aeris::XML theme = neb::NEBXMLResource::getXML("theme");
    ASSERT_FALSE(theme.isNull());
    EXPECT_EQ(theme.localName(), "qktheme");
    std::vector<std::string> families;
    for (const aeris::XML& child : theme.elements()) families.push_back(child.localName());
    // The vectors are compared element by element, so the order counts too: a family added,
    // dropped or moved in the resource has to be changed here as well.
    const std::vector<std::string> want = {
        "qkbuttontheme",      "qkwindowtheme",   "qklistcontroltheme", "qkmenutheme",        "qkmenubuttontheme",
        "qkdragpalettetheme", "qkaccordionpaneltheme", "qkdecortheme", "qkdecorviewtheme",   "qksplitviewtheme",
        "qkslidertheme",      "qklevelslidertheme", "qktimebartheme",  "qkswitchbartheme",   "qktextfieldtheme",
        "qkcolorfieldtheme",  "qkpopuptheme",    "qkscrollbartheme",
    };
    EXPECT_EQ(families, want);
}

// On Linux the "Win" keys embed "Lumora Sans": both DejaVu Sans faces registered under
// that name once the theme is built, the bold one chosen by the format's bold flag.
TEST_F(QKThemeResourceTest, LinuxEmbedsTheDejaVuPairAsTheThemeFont) {
    // The order matters: the resource makes the string table available under its id, the table
    // goes into the locale, and only then is the theme built, because it takes its font keys from
    // there. The bare element adds no settings of its own.
    neb::NEBResource::loadResource(load());
    auto table = neb::NEBStringTableResource::getStringData("themeFontStrings");
    ASSERT_TRUE(table);
    neb::NEBLocale::get_instance()->addStringTable(*table);
    auto theme =
        std::dynamic_pointer_cast<QKTheme>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse("<qktheme/>")));
    ASSERT_TRUE(theme);
    EXPECT_EQ(theme->getStandardFontName(), "Lumora Sans");
    EXPECT_EQ(theme->getStandardBoldFontName(), "Lumora Sans");
    EXPECT_TRUE(theme->get_standardFontIsEmbedded());
    std::vector<std::string> styles;
    for (const auto& font : aeris::Font::enumerateFonts(false)) {
        if (font->fontName() != "Lumora Sans") continue;
        EXPECT_EQ(font->familyName(), "DejaVu Sans");
        styles.push_back(font->fontStyle());
    }
    // Sorted so that the order of registration plays no part. A face registered twice under the
    // name would give a third entry and fail.
    std::sort(styles.begin(), styles.end());
    EXPECT_EQ(styles, (std::vector<std::string>{aeris::FontStyle::BOLD, aeris::FontStyle::REGULAR}));

    // Indexed by the bold flag: 0 holds the regular width, 1 the bold one.
    double widths[2] = {0, 0};
    for (bool bold : {false, true}) {
        auto clip = std::make_shared<aeris::Sprite>();
        auto field = std::make_shared<aeris::TextField>();
        field->setName("title");
        clip->addChild(field);
        theme->setFontToTextField(*field, 12, 0.5, bold);
        // Looked up again by name, because the font call puts a copy in the place of an unmarked
        // field, and `field` is then no longer the one in the clip.
        auto copy = std::dynamic_pointer_cast<aeris::TextField>(clip->getChildByName("title"));
        EXPECT_TRUE(copy->embedFonts());
        EXPECT_EQ(copy->alpha(), 0.5);
        copy->setText("Layers and Brushes");
        widths[bold] = copy->textWidth();
    }
    // Rules out a field that measured nothing, which would make the comparison below say little
    // about the regular face.
    EXPECT_GT(widths[0], 0);
    EXPECT_GT(widths[1], widths[0]) << "the bold face is wider";
}

}  // namespace
}  // namespace ui::test

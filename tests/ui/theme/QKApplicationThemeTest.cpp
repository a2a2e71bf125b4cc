// The whole application theme as start-up builds it from its resources: each of the
// eighteen families made by the resource's element is its family's instance, the text
// is set in the embedded faces, and every image id of the skins, and every clip the
// families draw, resolves to its artwork through the symbol classes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "QKApplicationTheme.h"
#include "QKThemeWorld.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/Font.h"
#include "aeris/text/TextField.h"
#include "neb/menu/NEBMenuClasses.h"
#include "neb/theme/NEBAccordionPanelTheme.h"
#include "neb/theme/NEBButtonTheme.h"
#include "neb/theme/NEBColorFieldTheme.h"
#include "neb/theme/NEBDecorTheme.h"
#include "neb/theme/NEBDecorViewTheme.h"
#include "neb/theme/NEBDragPaletteTheme.h"
#include "neb/theme/NEBListControlTheme.h"
#include "neb/theme/NEBMenuButtonTheme.h"
#include "neb/theme/NEBMenuTheme.h"
#include "neb/theme/NEBPopupTheme.h"
#include "neb/theme/NEBScrollBarTheme.h"
#include "neb/theme/NEBSliderTheme.h"
#include "neb/theme/NEBSplitViewTheme.h"
#include "neb/theme/NEBSwitchBarTheme.h"
#include "neb/theme/NEBTextFieldTheme.h"
#include "neb/theme/NEBTimeBarTheme.h"
#include "neb/theme/NEBWindowTheme.h"
#include "ui/theme/QKAccordionPanelTheme.h"
#include "ui/theme/QKButtonTheme.h"
#include "ui/theme/QKColorFieldTheme.h"
#include "ui/theme/QKDecorTheme.h"
#include "ui/theme/QKDecorViewTheme.h"
#include "ui/theme/QKDragPaletteTheme.h"
#include "ui/theme/QKLevelSliderTheme.h"
#include "ui/theme/QKListControlTheme.h"
#include "ui/theme/QKMenuButtonTheme.h"
#include "ui/theme/QKMenuTheme.h"
#include "ui/theme/QKPopupTheme.h"
#include "ui/theme/QKScrollBarTheme.h"
#include "ui/theme/QKSliderTheme.h"
#include "ui/theme/QKSplitViewTheme.h"
#include "ui/theme/QKSwitchBarTheme.h"
#include "ui/theme/QKTextFieldTheme.h"
#include "ui/theme/QKTimeBarTheme.h"
#include "ui/theme/QKWindowTheme.h"

namespace ui::test {
namespace {

class QKApplicationThemeTest : public QKThemeWorld {
protected:
    QKApplicationThemeTest() : QKThemeWorld({}) {
        neb::NEBMenuClasses::define();
        theme_ = nullptr;  // the resource makes the running theme
    }
};

template <class Application, class Family>
std::function<bool()> is() {
    return [] { return std::dynamic_pointer_cast<Application>(Family::get_instance()) != nullptr; };
}

TEST_F(QKApplicationThemeTest, EachFamilyOfTheResourceIsTheApplications) {
    buildApplicationTheme();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(std::dynamic_pointer_cast<QKTheme>(neb::NEBTheme::get_instance()));
    struct Family {
        const char* element;
        std::function<bool()> isApplications;
    };
    const Family families[] = {
        {"qkbuttontheme", is<QKButtonTheme, neb::NEBButtonTheme>()},
        {"qkwindowtheme", is<QKWindowTheme, neb::NEBWindowTheme>()},
        {"qklistcontroltheme", is<QKListControlTheme, neb::NEBListControlTheme>()},
        {"qkmenutheme", is<QKMenuTheme, neb::NEBMenuTheme>()},
        {"qkmenubuttontheme", is<QKMenuButtonTheme, neb::NEBMenuButtonTheme>()},
        {"qkdragpalettetheme", is<QKDragPaletteTheme, neb::NEBDragPaletteTheme>()},
        {"qkaccordionpaneltheme", is<QKAccordionPanelTheme, neb::NEBAccordionPanelTheme>()},
        {"qkdecortheme", is<QKDecorTheme, neb::NEBDecorTheme>()},
        {"qkdecorviewtheme", is<QKDecorViewTheme, neb::NEBDecorViewTheme>()},
        {"qksplitviewtheme", is<QKSplitViewTheme, neb::NEBSplitViewTheme>()},
        {"qkslidertheme", is<QKSliderTheme, neb::NEBSliderTheme>()},
        {"qklevelslidertheme", [] { return QKLevelSliderTheme::instance() != nullptr; }},
        {"qktimebartheme", is<QKTimeBarTheme, neb::NEBTimeBarTheme>()},
        {"qkswitchbartheme", is<QKSwitchBarTheme, neb::NEBSwitchBarTheme>()},
        {"qktextfieldtheme", is<QKTextFieldTheme, neb::NEBTextFieldTheme>()},
        {"qkcolorfieldtheme", is<QKColorFieldTheme, neb::NEBColorFieldTheme>()},
        {"qkpopuptheme", is<QKPopupTheme, neb::NEBPopupTheme>()},
        {"qkscrollbartheme", is<QKScrollBarTheme, neb::NEBScrollBarTheme>()},
    };
    std::vector<std::string> listed;
    for (const Family& family : families) {
        EXPECT_TRUE(family.isApplications()) << family.element << " is not the family's instance";
        listed.push_back(family.element);
    }
    // The table above is the resource's: a family added there is added here.
    std::vector<std::string> inResource;
    for (const aeris::XML& child : neb::NEBXMLResource::getXML("theme").elements())
        inResource.push_back(child.localName());
    EXPECT_EQ(inResource, listed);
}

// The theme's text in the embedded "Lumora Sans" pair: regular and bold registered from
// the resource's faces, a field the theme sets embedding them.
TEST_F(QKApplicationThemeTest, TextIsSetInTheEmbeddedFaces) {
    buildApplicationTheme();
    ASSERT_FALSE(HasFatalFailure());
    auto theme = QKTheme::instance();
    EXPECT_EQ(theme->getStandardFontName(), "Lumora Sans");
    EXPECT_EQ(theme->getStandardBoldFontName(), "Lumora Sans");
    EXPECT_TRUE(theme->get_standardFontIsEmbedded());
    std::set<std::string> families;
    int faces = 0;
    for (const auto& font : aeris::Font::enumerateFonts(false)) {
        if (font->fontName() != "Lumora Sans") continue;
        families.insert(font->familyName());
        ++faces;
    }
    EXPECT_EQ(families, std::set<std::string>{"DejaVu Sans"});
    EXPECT_EQ(faces, 2);
    for (bool bold : {false, true}) {
        auto holder = std::make_shared<aeris::Sprite>();
        auto field = std::make_shared<aeris::TextField>();
        field->setName("t");
        holder->addChild(field);
        theme->setFontToTextField(*field, theme->get_normalFontSize(), 1, bold);
        auto set = std::dynamic_pointer_cast<aeris::TextField>(holder->getChildByName("t"));
        ASSERT_TRUE(set);
        EXPECT_TRUE(set->embedFonts()) << bold;
        EXPECT_EQ(set->defaultTextFormat().font, "Lumora Sans") << bold;
    }
}

// Every image id of the skins gives a clip of its symbol's artwork through the theme's
// pool, and every clip that the application's families or the framework families they
// build on say they draw (AERIS_ARTWORK_USES) has an image id there: a family never
// reaches for a skin that start-up does not bind (skins.xml, or the artwork families'
// files beside it). The workspace's clip is exempt: the application's window theme draws
// none.
TEST_F(QKApplicationThemeTest, EverySkinIdResolves) {
    buildApplicationTheme();
    ASSERT_FALSE(HasFatalFailure());
    std::set<std::string> ids;
    for (const aeris::XML& item : readResourceFile(uiResource("skins.xml")).elements()) {
        const std::string id = item.attribute("id");
        ids.insert(id);
        const cmf::QKCMFSymbol* symbol = cmf::QKCMFSymbols::find(item.attribute("className"));
        ASSERT_TRUE(symbol) << id;
        auto clip = QKTheme::loadClip(id);
        ASSERT_TRUE(clip) << id;
        EXPECT_EQ(clip->artworkId(), symbol->clipId) << id;
        EXPECT_GT(clip->numChildren(), 0) << id;
    }
    for (const auto& entry : std::filesystem::directory_iterator(lumora::test::sourceDir() / "resource" / "ui")) {
        if (entry.path().filename().string().rfind("artwork-", 0) != 0) continue;
        for (const aeris::XML& item : readResourceFile(entry.path()).elements())
            ids.insert(item.attribute("id"));
    }
    const std::regex uses(R"re(AERIS_ARTWORK_USES\(\s*"([A-Za-z]+)")re");
    std::set<std::string> drawn;
    for (const char* folder : {"src/ui/theme", "src/neb/theme/default"}) {
        for (const auto& entry : std::filesystem::directory_iterator(lumora::test::sourceDir() / folder)) {
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string source = text.str();
            for (std::sregex_iterator it(source.begin(), source.end(), uses), end; it != end; ++it)
                drawn.insert((*it)[1]);
        }
    }
    EXPECT_GE(drawn.size(), 30u) << "the families' declarations were not found";
    drawn.erase("workspace");
    for (const std::string& clip : drawn) EXPECT_TRUE(ids.count(clip)) << clip << " has no image id at start-up";
}

}  // namespace
}  // namespace ui::test

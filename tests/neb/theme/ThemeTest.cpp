#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "aeris/core/XML.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/theme/NEBMenuTheme.h"
#include "neb/theme/NEBTheme.h"
#include "neb/theme/NEBWindowTheme.h"

namespace neb {
namespace {

// A program's own theme and window theme, named in its theme resource.
class AppTheme : public NEBTheme {};
class AppWindowTheme : public NEBWindowTheme {};

class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        static bool defined = [] {
            NEBTheme::defineClasses();
            NEBClasses::addClass("appTheme", NEBClass::define<AppTheme, NEBTheme>("lumora_test::AppTheme"), "theme");
            NEBClasses::addClass("appWindowTheme",
                                 NEBClass::define<AppWindowTheme, NEBWindowTheme>("lumora_test::AppWindowTheme"),
                                 "windowTheme");
            return true;
        }();
        (void)defined;
    }
};

TEST_F(ThemeTest, HiliteColourIsReadAsHexadecimal) {
    struct Case {
        std::string text;
        std::int32_t colour;
    };
    const std::vector<Case> cases = {
        {"7780CC", 0x7780CC},
        {"0x7780cc", 0x7780CC},
        {"7780CCzz", 0x7780CC},
        {"0X10", 0x10},
        {"zz7780", 0},
        {"", 0},
        {"0x", 0},
        {"FFFFFFFF", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NEBTheme::parseHexColor(c.text), c.colour) << c.text;
        NEBTheme::createTheme(aeris::XML::parse("<theme hiliteColor='" + c.text + "'/>"));
        EXPECT_EQ(NEBTheme::get_instance()->get_hiliteColor(), c.colour) << c.text;
    }
}

TEST_F(ThemeTest, DarkOnlyForTheExactTextTrue) {
    struct Case {
        std::string markup;
        bool dark;
        std::int32_t colour;
    };
    const std::vector<Case> cases = {
        {"<theme darkTheme='true'/>", true, 0x7780CC},
        {"<theme darkTheme='TRUE'/>", false, 0x7780CC},
        {"<theme darkTheme='1'/>", false, 0x7780CC},
        {"<theme/>", false, 0x7780CC},
    };
    for (const Case& c : cases) {
        NEBTheme::createTheme(aeris::XML::parse(c.markup));
        EXPECT_EQ(NEBTheme::get_instance()->get_isDarkTheme(), c.dark) << c.markup;
        EXPECT_EQ(NEBTheme::get_instance()->get_hiliteColor(), c.colour) << c.markup;
    }
}

TEST_F(ThemeTest, TheElementNamesChooseTheClassesAndTheLastOfAFamilyWins) {
    NEBTheme::createTheme(aeris::XML::parse(
        "<appTheme><windowTheme id='first'/><noSuchFamily/><appWindowTheme id='second'/><menuTheme id='menus'/>"
        "</appTheme>"));
    EXPECT_TRUE(std::dynamic_pointer_cast<AppTheme>(NEBTheme::get_instance()));
    auto window = NEBWindowTheme::get_instance();
    EXPECT_TRUE(std::dynamic_pointer_cast<AppWindowTheme>(window));
    EXPECT_EQ(window->get_id(), "second");
    EXPECT_EQ(NEBMenuTheme::get_instance()->get_id(), "menus");
    // The theme's base values where the class changes nothing.
    auto theme = NEBTheme::get_instance();
    EXPECT_EQ(theme->get_normalFontSize(), 10);
    EXPECT_EQ(theme->getStandardFontName(), "Times");
}

}  // namespace
}  // namespace neb

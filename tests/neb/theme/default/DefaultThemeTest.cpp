#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/io/Capabilities.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFormat.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBObject.h"
#include "neb/resource/NEBLocale.h"
#include "neb/theme/NEBMenuTheme.h"
#include "neb/theme/NEBTheme.h"
#include "neb/theme/NEBWindowTheme.h"
#include "neb/theme/default/NEBDefaultTheme.h"
#include "neb/theme/default/NEBDefaultWindowTheme.h"

namespace neb {
namespace {

class DefaultThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        NEBDefaultTheme::defineClasses();
        locale = NEBObject::create<NEBLocale>();
    }
    void TearDown() override { aeris::Capabilities::clearOverrides(); }
    std::shared_ptr<NEBLocale> locale;
    aeris::ClassState::Scope classState;
};

TEST_F(DefaultThemeTest, WithoutAThemeResourceTheBuiltInFamiliesAreMade) {
    NEBTheme::createTheme(aeris::XML());
    EXPECT_TRUE(std::dynamic_pointer_cast<NEBDefaultTheme>(NEBTheme::get_instance()));
    EXPECT_TRUE(std::dynamic_pointer_cast<NEBDefaultWindowTheme>(NEBWindowTheme::get_instance()));
    auto menus = NEBMenuTheme::get_instance();
    ASSERT_TRUE(menus);
    EXPECT_EQ(NEBClasses::nameForObject(*menus), "NEBMenuTheme");
}

TEST_F(DefaultThemeTest, TheStringTableChoosesTheStandardFont) {
    struct Case {
        std::string os;
        std::string table;
        std::string font;
        bool embedded;
        double sizeDelta;
    };
    const std::vector<Case> cases = {
        {"Linux 6.1", "", "Lucida Sans", true, 0},
        {"Mac OS 14.1", "", "Lucida Sans", true, 0},
        {"Linux 6.1",
         "\"$$$/NEBThemeFontWin/FontName=DejaVu Sans\"\n\"$$$/NEBThemeFontWin/Embedded=false\"\n"
         "\"$$$/NEBThemeFontWin/SizeDelta=1.5\"\n\"$$$/NEBThemeFontMac/FontName=Helvetica\"\n",
         "DejaVu Sans", false, 1.5},
        {"Mac OS 14.1", "\"$$$/NEBThemeFontWin/FontName=DejaVu Sans\"\n\"$$$/NEBThemeFontMac/FontName=Helvetica\"\n",
         "Helvetica", true, 0},
    };
    for (const Case& c : cases) {
        aeris::Capabilities::Overrides overrides;
        overrides.os = c.os;
        aeris::Capabilities::setOverrides(overrides);
        NEBLocale::resetForTesting();
        locale = NEBObject::create<NEBLocale>();
        locale->addStringTable(c.table);
        // The element cannot change the font: the table is read after it.
        NEBTheme::createTheme(aeris::XML::parse("<themeDefault darkTheme='true'/>"));
        auto theme = std::dynamic_pointer_cast<NEBDefaultTheme>(NEBTheme::get_instance());
        ASSERT_TRUE(theme);
        EXPECT_TRUE(theme->get_isDarkTheme());
        EXPECT_EQ(theme->getStandardFontName(), c.font) << c.os;
        EXPECT_EQ(theme->get_standardFontIsEmbedded(), c.embedded) << c.os;
        EXPECT_EQ(theme->get_themeFontSizeDelta(), c.sizeDelta) << c.os;
        EXPECT_EQ(theme->get_smallFontSize(), 9);
    }
}

TEST_F(DefaultThemeTest, TheStandardFontFakesAlphaWithGreysOnDeviceFonts) {
    locale->addStringTable("\"$$$/NEBThemeFontWin/SizeDelta=1.5\"\n\"$$$/NEBThemeFontWin/YDelta=2\"\n");
    NEBTheme::createTheme(aeris::XML());
    auto theme = NEBTheme::get_instance();
    const struct {
        double alpha;
        std::uint32_t color;
    } cases[] = {{0.3, 0xB2B2B2}, {0.8, 0x323232}, {0.9, 0x191919}, {-1, 0}};
    for (const auto& c : cases) {
        auto made = std::make_shared<aeris::TextField>();
        aeris::TextField& field = *made;
        field.setY(10);
        // "Lucida Sans" is asked for as embedded, but no such font is registered: the
        // device font stands in and the alpha becomes a grey.
        theme->setStandardFont(field, 10, c.alpha);
        EXPECT_FALSE(field.embedFonts()) << c.alpha;
        EXPECT_EQ(field.textColor(), c.color) << c.alpha;
        EXPECT_EQ(field.alpha(), 1) << c.alpha;
        EXPECT_EQ(field.y(), 12);
        EXPECT_EQ(field.defaultTextFormat().size.value_or(0), 11.5);
    }
    auto redField = std::make_shared<aeris::TextField>();
    aeris::TextField& red = *redField;
    red.setTextColor(0xFF0000);
    theme->setStandardFont(red, 10, 0.3);
    EXPECT_EQ(red.textColor(), 0xFF0000u) << "only black turns grey";
}

}  // namespace
}  // namespace neb

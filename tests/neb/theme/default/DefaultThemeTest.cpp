/*
 * The default theme is built here from elements, string tables and a font resource, and its sizes,
 * alphas and standard font are read back. Each test first defines the default classes, then makes
 * a theme, which replaces the current instance that the theme families are looked up through. The
 * string table picks the font and its deltas, the element sets the sizes and alphas, and
 * setStandardFont brings the two together on a text field. A field without a parent is changed in
 * place, whereas a field in a clip is replaced by a copy, so callers have to look it up again
 * afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Sprite.h"
#include "aeris/io/Capabilities.h"
#include "aeris/text/Font.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFormat.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBObject.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/NEBResourceClasses.h"
#include "neb/theme/NEBButtonTheme.h"
#include "neb/theme/NEBDecorTheme.h"
#include "neb/theme/NEBDecorViewTheme.h"
#include "neb/theme/NEBMenuTheme.h"
#include "neb/theme/NEBTextFieldTheme.h"
#include "neb/theme/NEBTheme.h"
#include "neb/theme/NEBWindowTheme.h"
#include "neb/theme/default/NEBDefaultTheme.h"
#include "neb/theme/default/NEBDefaultWindowTheme.h"
#include "neb/view/NEBView.h"
#include "neb/view/NEBViewClasses.h"

namespace neb {
namespace {

// The class state scope is a member, so it is already open when SetUp defines the classes, and it
// closes with the fixture. That keeps one test's themes and definitions from reaching the next.
class DefaultThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        NEBDefaultTheme::defineClasses();
        locale = NEBObject::create<NEBLocale>();
    }
    // The overrides are set through static calls and would outlive the fixture, so an operating
    // system faked by one test is removed here even when that test failed early.
    void TearDown() override { aeris::Capabilities::clearOverrides(); }
    std::shared_ptr<NEBLocale> locale;
    aeris::ClassState::Scope classState;
};

TEST_F(DefaultThemeTest, WithoutAThemeResourceTheBuiltInFamiliesAreMade) {
    NEBTheme::createTheme(aeris::XML());
    EXPECT_TRUE(std::dynamic_pointer_cast<NEBDefaultTheme>(NEBTheme::get_instance()));
    EXPECT_TRUE(std::dynamic_pointer_cast<NEBDefaultWindowTheme>(NEBWindowTheme::get_instance()));
    // The families have unrelated static types, so each is converted to the common object pointer
    // to go through one loop.
    for (const NEBObjectPtr& family :
         {NEBObjectPtr(NEBButtonTheme::get_instance()), NEBObjectPtr(NEBTextFieldTheme::get_instance()),
          NEBObjectPtr(NEBDecorTheme::get_instance()), NEBObjectPtr(NEBDecorViewTheme::get_instance())}) {
        ASSERT_TRUE(family);
        // With a start position of 0, rfind can match at the beginning alone, which makes this a
        // test for the prefix "NEBDefault". Any other name gives npos, which is not 0.
        EXPECT_EQ(NEBClasses::nameForObject(*family).rfind("NEBDefault", 0), 0u) << NEBClasses::nameForObject(*family);
    }
    auto theme = NEBTheme::get_instance();
    EXPECT_EQ(theme->getStandardFontName(), "Lucida Sans");
    EXPECT_TRUE(theme->get_standardFontIsEmbedded());
    EXPECT_EQ(theme->get_smallFontSize(), 9);
    EXPECT_EQ(theme->get_normalFontSize(), 10);
    EXPECT_EQ(theme->get_largeFontSize(), 12);
    EXPECT_EQ(theme->get_disabledFontAlpha(), 0.3);
    EXPECT_EQ(theme->get_hiliteFontAlpha(), 0.8);
    EXPECT_EQ(theme->get_selectedFontAlpha(), 0.9);
    EXPECT_FALSE(theme->get_isDarkTheme());
    EXPECT_EQ(theme->get_hiliteColor(), 7831756);
    auto menus = NEBMenuTheme::get_instance();
    ASSERT_TRUE(menus);
    // Menus are the exception among the families checked here: the instance is of the plain menu
    // theme class, without a default variant.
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
    // The "Win" keys serve every system here that is not a Mac, Linux included, and the "Mac" keys
    // serve Mac OS. A missing key keeps the built-in value: the last case names a Mac font alone,
    // so it stays embedded with a size delta of 0 and ignores the "Win" entry beside it.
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
        // The locale is started afresh for each case. Otherwise the font entries of the third case
        // could still answer in the fourth.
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
        // The size delta is not folded into the named sizes: even with a delta of 1.5 the small
        // size reads 9. It is added when the font is put on a field.
        EXPECT_EQ(theme->get_smallFontSize(), 9);
    }
}

TEST_F(DefaultThemeTest, TheStandardFontFakesAlphaWithGreysOnDeviceFonts) {
    // The two deltas apply when the font is set: size 10 becomes 10 + 1.5 = 11.5, and a field at y
    // 10 moves to 12.
    locale->addStringTable("\"$$$/NEBThemeFontWin/SizeDelta=1.5\"\n\"$$$/NEBThemeFontWin/YDelta=2\"\n");
    NEBTheme::createTheme(aeris::XML());
    auto theme = NEBTheme::get_instance();
    // The greys fit (1 - alpha) * 255 with the fraction dropped. For 0.3 that is 178.5, so 178 or
    // 0xB2; for 0.8 the floating point result lies just below 51, so 50 or 0x32; for 0.9 it is 25
    // or 0x19. An alpha of -1 leaves the field black.
    const struct {
        double alpha;
        std::uint32_t color;
    } cases[] = {{0.3, 0xB2B2B2}, {0.8, 0x323232}, {0.9, 0x191919}, {-1, 0}};
    for (const auto& c : cases) {
        // Every case gets a new field, because the call shifts y and may change the colour, and a
        // second call would start from the first one's result. The field has no parent, so it is
        // altered in place and can be read directly.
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
    // A colour other than black is taken as chosen on purpose and survives, so the alpha of 0.3
    // has no effect on it here.
    red.setTextColor(0xFF0000);
    theme->setStandardFont(red, 10, 0.3);
    EXPECT_EQ(red.textColor(), 0xFF0000u) << "only black turns grey";
}

TEST_F(DefaultThemeTest, TheElementSetsSizesAndAlphas) {
    struct Case {
        const char* element;
        double small, normal, large, disabled, hilite, selected;
    };
    // Each element leaves the values it does not name at their defaults. The second case expects a
    // normal size of 10, not the 14 of the first, so nothing may carry over from the theme that
    // was replaced.
    const Case cases[] = {
        {"<themeDefault normalFontSize='14'/>", 9, 14, 12, 0.3, 0.8, 0.9},
        {"<themeDefault smallFontSize='8' largeFontSize='16' disabledFontAlpha='0.4' hiliteFontAlpha='0.7' "
         "selectedFontAlpha='1'/>",
         8, 10, 16, 0.4, 0.7, 1},
    };
    for (const Case& c : cases) {
        NEBTheme::createTheme(aeris::XML::parse(c.element));
        auto theme = NEBTheme::get_instance();
        EXPECT_EQ(theme->get_smallFontSize(), c.small) << c.element;
        EXPECT_EQ(theme->get_normalFontSize(), c.normal) << c.element;
        EXPECT_EQ(theme->get_largeFontSize(), c.large) << c.element;
        EXPECT_EQ(theme->get_disabledFontAlpha(), c.disabled) << c.element;
        EXPECT_EQ(theme->get_hiliteFontAlpha(), c.hilite) << c.element;
        EXPECT_EQ(theme->get_selectedFontAlpha(), c.selected) << c.element;
    }
    // A size that is no number is stored as NaN rather than falling back to 10. NaN is unequal
    // even to itself, hence the check with isnan.
    NEBTheme::createTheme(aeris::XML::parse("<themeDefault normalFontSize='big'/>"));
    EXPECT_TRUE(std::isnan(NEBTheme::get_instance()->get_normalFontSize()));
}

// In an artwork clip the field is replaced by a copy at its index and under its name; the
// copy carries the format, the options and the alpha's grey, the old field is untouched.
TEST_F(DefaultThemeTest, TheStandardFontReplacesTheFieldOfAClipByACopy) {
    NEBTheme::createTheme(aeris::XML());
    auto clip = std::make_shared<aeris::Sprite>();
    // A sprite on each side puts the field at index 1 of 3. A copy appended at the end or inserted
    // at the front would show up as a wrong index.
    clip->addChild(std::make_shared<aeris::Sprite>());
    auto old = std::make_shared<aeris::TextField>();
    old->setName("title");
    old->setX(4);
    old->setY(3);
    old->setWidth(80);
    old->setMultiline(true);
    old->setType("input");
    old->setDisplayAsPassword(true);
    old->setText("Save");
    clip->addChild(old);
    clip->addChild(std::make_shared<aeris::Sprite>());

    // The call takes a reference and removes that very field from the clip. The test's own pointer
    // keeps the old field alive, so it can still be inspected afterwards.
    NEBTheme::get_instance()->setStandardFont(*old, 10, 0.3);
    auto copy = std::dynamic_pointer_cast<aeris::TextField>(clip->getChildByName("title"));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, old);
    EXPECT_EQ(clip->getChildIndex(copy), 1);
    EXPECT_EQ(clip->numChildren(), 3);
    EXPECT_FALSE(old->parent());
    EXPECT_EQ(copy->x(), 4);
    EXPECT_EQ(copy->y(), 3);
    EXPECT_EQ(copy->width(), 80);
    EXPECT_TRUE(copy->multiline());
    EXPECT_EQ(copy->type(), "input");
    EXPECT_TRUE(copy->displayAsPassword());
    EXPECT_EQ(copy->text(), "Save");
    EXPECT_EQ(copy->defaultTextFormat().font.value_or(""), "Lucida Sans");
    EXPECT_EQ(copy->defaultTextFormat().size.value_or(0), 10);
    EXPECT_EQ(copy->textColor(), 0xB2B2B2u);
    EXPECT_EQ(old->textColor(), 0u) << "the alpha goes to the copy only";

    // Alpha -1 changes neither alpha nor colour; 0 gives white and 1 leaves black.
    const struct {
        double alpha;
        std::uint32_t color;
    } greys[] = {{-1, 0}, {0, 0xFFFFFF}, {1, 0}};
    for (const auto& g : greys) {
        auto field = std::make_shared<aeris::TextField>();
        field->setName("f");
        clip->addChild(field);
        NEBTheme::get_instance()->setStandardFont(*field, 10, g.alpha);
        auto now = std::dynamic_pointer_cast<aeris::TextField>(clip->getChildByName("f"));
        EXPECT_EQ(now->textColor(), g.color) << g.alpha;
        EXPECT_EQ(now->alpha(), 1) << g.alpha;
        // Taking the copy out again leaves the name "f" free, so the lookup in the next round
        // cannot find the field of this one.
        clip->removeChild(now);
    }
}

// The font resource "nebUIFont" served by the class "NEBUIFont": once the theme is built
// from its element the face is registered under the standard font's name, so fields embed
// it and take the alpha as alpha. (Registrations last for the process: the test names its
// own font so the other tests keep the device font.)
TEST_F(DefaultThemeTest, TheUIFontResourceIsRegisteredAsTheEmbeddedFont) {
    // The font name has to be in the string table before the theme is built, because the face is
    // registered under the name the theme has by then.
    locale->addStringTable("\"$$$/NEBThemeFontWin/FontName=Lumora UI Test\"\n");
    NEBResourceClasses::define();
    NEBViewClasses::define();
    // The resource is loaded under a virtual main loop, which this scope keeps in place until the
    // test ends.
    aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
    NEBResource::loadResource(
        aeris::XML::parse(R"(<resource><fontResource id="nebUIFont" className="NEBUIFont"/></resource>)"));
    // The theme is made through the general object tree this time, as it would be from a resource,
    // and not by calling createTheme.
    NEBCoreUtils::createObjectTree(aeris::XML::parse("<themeDefault/>"));
    auto theme = NEBTheme::get_instance();
    bool registered = false;
    for (const auto& font : aeris::Font::enumerateFonts(false)) {
        // The face answers to two names: the theme's name as its font name, and its own family
        // name. Matching both proves that the resource's face was registered and not some
        // installed font of a similar name.
        if (font->fontName() == "Lumora UI Test" && font->familyName() == "DejaVu Sans") registered = true;
    }
    ASSERT_TRUE(registered);
    auto clip = std::make_shared<aeris::Sprite>();
    auto field = std::make_shared<aeris::TextField>();
    field->setName("title");
    clip->addChild(field);
    theme->setStandardFont(*field, 10, 0.3);
    auto copy = std::dynamic_pointer_cast<aeris::TextField>(clip->getChildByName("title"));
    // This is the counterpart of the grey on device fonts: an embedded face takes 0.3 as real
    // alpha, and the text colour stays black.
    EXPECT_TRUE(copy->embedFonts());
    EXPECT_EQ(copy->alpha(), 0.3);
    EXPECT_EQ(copy->textColor(), 0u);
    copy->setText("Mg");
    EXPECT_GT(copy->textWidth(), 0) << "the embedded face draws";
}

}  // namespace
}  // namespace neb

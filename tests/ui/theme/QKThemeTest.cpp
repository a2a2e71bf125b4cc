/*
 * Builds a QKTheme from small XML elements and checks the fonts, sizes, deltas and alphas it
 * reports, how it restyles text fields, and the frame lines it draws for a view. make() first puts
 * a system description, a language, a framework os and a string table in place, because the theme
 * takes its settings from them as it is built. Field tests put a caption in a clip, apply a font
 * and then look the caption up again by name, since the first font call replaces the field by a
 * copy.
 */
#include <cmath>
#include <string>
#include <vector>

#include "QKThemeWorld.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "aeris/io/Capabilities.h"
#include "aeris/text/Font.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFormat.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBView.h"
#include "utils/QKRuntime.h"

namespace ui::test {
namespace {

// What the theme reads of the system: its description, its language, the framework's os.
struct Platform {
    // This text picks the key set: "Mac OS 14.1" reads the Mac keys, "Linux ..." and "Windows 10"
    // the Win keys. nebOS is independent of it and decides the Android and iOS cases.
    std::string os = "Linux 6.1.0";
    std::string language = "en";
    std::string nebOS = neb::NEBFramework::OS_LINUX;
};

// The theme object made from an element under a string table, a system description, a
// language and the framework's os, as the application would make it at start-up.
class QKThemeTest : public QKThemeWorld {
protected:
    QKThemeTest() : QKThemeWorld({}) { neb::NEBClasses::consolidateClasses(); }
    // The overrides are static and would otherwise still hold in the next test.
    ~QKThemeTest() override { aeris::Capabilities::clearOverrides(); }

    // Replaces the whole environment at each call, so a test can make one theme after another in a
    // loop. The steps before createObjectTree have to stay before it, or the theme would be built
    // from the previous call's settings.
    std::shared_ptr<QKTheme> make(const std::string& element, const std::string& table = "",
                                  const Platform& platform = Platform()) {
        aeris::Capabilities::Overrides overrides;
        overrides.os = platform.os;
        overrides.language = platform.language;
        aeris::Capabilities::setOverrides(overrides);
        // The hook owns its copy of the string: `platform` can be a temporary, such as the default
        // argument, and is gone when the hook is called after make() has returned.
        utils::QKRuntime::hooks().os = [nebOS = platform.nebOS] { return nebOS; };
        // Starts from an empty locale, so that keys of an earlier table don't survive: an empty
        // table after kBothKeySets must lead back to "_sans".
        neb::NEBLocale::resetForTesting();
        neb::NEBObject::create<neb::NEBLocale>()->addStringTable(table);
        auto made = std::dynamic_pointer_cast<QKTheme>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(element)));
        EXPECT_TRUE(made);
        // Creating the object also makes it the running theme, in place of the one the base
        // constructor made.
        EXPECT_EQ(QKTheme::instance(), made);
        return made;
    }

    // A field in a clip between two siblings, as artwork holds a caption.
    static std::shared_ptr<aeris::TextField> captionIn(const std::shared_ptr<aeris::Sprite>& clip, double height = 12) {
        // One sibling below and one above put the caption at index 1 of 3, so a copy added at the
        // end or the start would be noticed.
        clip->addChild(std::make_shared<aeris::Sprite>());
        auto field = std::make_shared<aeris::TextField>();
        field->setName("title");
        // The starting point for the y delta tests: a delta of 2 moves the field to 5.
        field->setY(3);
        field->setHeight(height);
        clip->addChild(field);
        clip->addChild(std::make_shared<aeris::Sprite>());
        return field;
    }
    // Gives whatever field is in the clip now: the original before the first font call, its marked
    // copy afterwards. Call it again after a font call instead of keeping the old pointer.
    static std::shared_ptr<aeris::TextField> title(const std::shared_ptr<aeris::Sprite>& clip) {
        return std::dynamic_pointer_cast<aeris::TextField>(clip->getChildByName("title"));
    }
};

// The two sets differ in each value, so a result shows which one was read.
const char* const kBothKeySets =
    "\"$$$/private/QKThemeFontWin/FontName=Win Sans\"\n"
    "\"$$$/private/QKThemeFontWin/FontBoldName=Win Sans Bold\"\n"
    "\"$$$/private/QKThemeFontWin/Embedded=true\"\n"
    "\"$$$/private/QKThemeFontWin/SizeDelta=1.5\"\n"
    "\"$$$/private/QKThemeFontWin/YDelta=2\"\n"
    "\"$$$/private/QKThemeFontMac/FontName=Mac Sans\"\n"
    "\"$$$/private/QKThemeFontMac/FontBoldName=Mac Sans Bold\"\n"
    "\"$$$/private/QKThemeFontMac/Embedded=TRUE\"\n"
    "\"$$$/private/QKThemeFontMac/SizeDelta=-1\"\n"
    "\"$$$/private/QKThemeFontMac/YDelta=\"\n";

TEST_F(QKThemeTest, TheSystemChoosesTheFontKeysAndAndroidGrowsTheFont) {
    struct Case {
        std::string os, nebOS, element, table;
        // From here on, what the theme must report. A table without font names leaves both at
        // "_sans", not embedded.
        std::string font, boldFont;
        bool embedded;
        double sizeDelta, yDelta, height;
    };
    const std::string linux = neb::NEBFramework::OS_LINUX, android = neb::NEBFramework::OS_ANDROID;
    const std::vector<Case> cases = {
        {"Linux 6.1.0", linux, "<qktheme/>", "", "_sans", "_sans", false, 0, 0, 22},
        {"Linux 6.1.0", linux, "<qktheme/>", kBothKeySets, "Win Sans", "Win Sans Bold", true, 1.5, 2, 22},
        {"Windows 10", linux, "<qktheme/>", kBothKeySets, "Win Sans", "Win Sans Bold", true, 1.5, 2, 22},
        // "TRUE" is not "true"; an empty y delta is 0.
        {"Mac OS 14.1", linux, "<qktheme/>", kBothKeySets, "Mac Sans", "Mac Sans Bold", false, -1, 0, 22},
        // Android adds its point after the element and the table are read.
        {"Linux 5.4", android, "<qktheme/>", kBothKeySets, "Win Sans", "Win Sans Bold", true, 2.5, 2, 23},
        {"Linux 5.4", android, "<qktheme fontHeight='30'/>", "", "_sans", "_sans", false, 1, 0, 31},
        // Deltas that are no number keep 0 instead of spreading NaN into every field.
        {"Linux 6.1.0", linux, "<qktheme/>",
         "\"$$$/private/QKThemeFontWin/SizeDelta=big\"\n\"$$$/private/QKThemeFontWin/YDelta=up\"\n", "_sans", "_sans",
         false, 0, 0, 22},
    };
    // Android's point goes on the size delta and on the font height alike: the table's 1.5 becomes
    // 2.5 and the default 22 becomes 23, while fontHeight='30' without a table gives 1 and 31. The
    // y delta stays as it was.
    for (const Case& c : cases) {
        auto theme = make(c.element, c.table, {c.os, "en", c.nebOS});
        const std::string label = c.os + " " + c.nebOS + " " + c.element;
        EXPECT_EQ(theme->getStandardFontName(), c.font) << label;
        EXPECT_EQ(theme->getStandardBoldFontName(), c.boldFont) << label;
        EXPECT_EQ(theme->get_standardFontIsEmbedded(), c.embedded) << label;
        EXPECT_EQ(theme->get_fontSizeDelta(), c.sizeDelta) << label;
        EXPECT_EQ(theme->get_fontYDelta(), c.yDelta) << label;
        EXPECT_EQ(theme->get_fontHeight(), c.height) << label;
        // The height can be read through two accessors, which must agree.
        EXPECT_EQ(theme->fontHeight(), c.height) << label;
    }
}

TEST_F(QKThemeTest, AttributesReplaceTheDefaultsOnlyWithNumbers) {
    struct Case {
        const char* element;
        double small, normal, large, disabled, hilite, selected, height;
    };
    // An empty attribute counts as the number 0, so smallFontSize='' gives 0, while 'big' is no
    // number and keeps the default 9. An attribute that is absent keeps its default too.
    const Case cases[] = {
        {"<qktheme/>", 9, 10, 12, 0.3, 0.8, 0.9, 22},
        {"<qktheme smallFontSize='14' normalFontSize='11' largeFontSize='16' disabledFontAlpha='0.4' "
         "hiliteFontAlpha='0.7' selectedFontAlpha='1' fontHeight='30'/>",
         14, 11, 16, 0.4, 0.7, 1, 30},
        {"<qktheme smallFontSize='' fontHeight=''/>", 0, 10, 12, 0.3, 0.8, 0.9, 0},
        {"<qktheme smallFontSize='big' hiliteFontAlpha='half' fontHeight='tall'/>", 9, 10, 12, 0.3, 0.8, 0.9, 22},
    };
    for (const Case& c : cases) {
        auto theme = make(c.element);
        EXPECT_EQ(theme->get_smallFontSize(), c.small) << c.element;
        EXPECT_EQ(theme->get_normalFontSize(), c.normal) << c.element;
        EXPECT_EQ(theme->normalFontSize(), c.normal) << c.element;
        EXPECT_EQ(theme->get_largeFontSize(), c.large) << c.element;
        EXPECT_EQ(theme->get_disabledFontAlpha(), c.disabled) << c.element;
        EXPECT_EQ(theme->get_hiliteFontAlpha(), c.hilite) << c.element;
        EXPECT_EQ(theme->get_selectedFontAlpha(), c.selected) << c.element;
        EXPECT_EQ(theme->get_fontHeight(), c.height) << c.element;
    }
    auto theme = make("<qktheme darkTheme='true' hiliteColor='0x336699'/>");
    EXPECT_TRUE(theme->get_isDarkTheme());
    // The 0x prefix is understood, so the colour is read as hexadecimal.
    EXPECT_EQ(theme->get_hiliteColor(), 0x336699);
}

// Device fonts: black text takes the alpha as a grey, other colours stay; the copy is at
// least fontHeight high.
TEST_F(QKThemeTest, DeviceFontsTurnAlphaIntoGreyAndFieldsGrowToTheFontHeight) {
    auto theme = make("<qktheme/>", "\"$$$/private/QKThemeFontWin/SizeDelta=1\"\n");
    struct Case {
        double height, alpha;
        std::uint32_t color, wantColor;
        double wantHeight;
    };
    // Each channel of the grey is (1 - alpha) * 255 with the fraction dropped: 0.9 gives 25.5 and
    // so 25, 0x19; 0.3 gives 178.5 and so 178, 0xB2. With 0.8 the product falls just short of 51
    // in floating point, hence 0x32 and not 0x33. An alpha of -1 means none is given and leaves
    // the text black. Heights below 22 grow to 22, and 30 stays.
    const Case cases[] = {
        {12, 0.8, 0x000000, 0x323232, 22}, {30, 0.9, 0x000000, 0x191919, 30}, {12, 0.3, 0x000000, 0xB2B2B2, 22},
        {12, 1, 0x000000, 0x000000, 22},   {12, 0.3, 0xFF0000, 0xFF0000, 22}, {12, -1, 0x000000, 0x000000, 22},
    };
    for (const Case& c : cases) {
        auto clip = std::make_shared<aeris::Sprite>();
        // The colour is set on the original, so the copy has to take it over before the alpha is
        // worked in.
        captionIn(clip, c.height)->setTextColor(c.color);
        theme->setStandardFont(*title(clip), 10, c.alpha);
        auto copy = title(clip);
        EXPECT_EQ(copy->textColor(), c.wantColor) << c.alpha;
        EXPECT_EQ(copy->alpha(), 1) << c.alpha;
        EXPECT_EQ(copy->height(), c.wantHeight) << c.height;
        EXPECT_FALSE(copy->embedFonts());
        EXPECT_EQ(copy->defaultTextFormat().font.value_or(""), "_sans");
        // The size asked for plus the table's delta: 10 + 1.
        EXPECT_EQ(copy->defaultTextFormat().size.value_or(0), 11);
        // The fallback is true, so a format that leaves bold unset fails as well: the theme has to
        // switch it off explicitly.
        EXPECT_FALSE(copy->defaultTextFormat().bold.value_or(true));
    }
}

TEST_F(QKThemeTest, EmbeddedFontsTakeTheAlphaAsAlphaAndBoldIsTheFormatsFlag) {
    auto theme = make("<qktheme/>",
                      "\"$$$/private/QKThemeFontWin/FontName=Test Face\"\n"
                      "\"$$$/private/QKThemeFontWin/FontBoldName=Test Face Bold\"\n"
                      "\"$$$/private/QKThemeFontWin/Embedded=true\"\n");
    auto clip = std::make_shared<aeris::Sprite>();
    captionIn(clip);
    // On a device font this 0.8 would turn the black into 0x323232. Here the text stays black and
    // the field itself becomes translucent.
    theme->setStandardBoldFont(*title(clip), 12, 0.8);
    auto copy = title(clip);
    EXPECT_TRUE(copy->embedFonts());
    EXPECT_EQ(copy->alpha(), 0.8);
    EXPECT_EQ(copy->textColor(), 0u);
    // One name for both weights: the bold name is only reported.
    EXPECT_EQ(copy->defaultTextFormat().font.value_or(""), "Test Face");
    EXPECT_TRUE(copy->defaultTextFormat().bold.value_or(false));
    EXPECT_EQ(theme->getStandardBoldFontName(), "Test Face Bold");
}

// The first call puts a marked copy in the field's place; later calls change the copy.
TEST_F(QKThemeTest, TheFirstCallReplacesTheFieldByAMarkedCopyAtItsIndex) {
    auto theme = make("<qktheme/>");
    auto clip = std::make_shared<aeris::Sprite>();
    auto original = captionIn(clip);
    original->setText("Save");
    original->setWidth(70);
    // The mark of a copy is kept in backgroundColor, so the original gets a visible background of
    // another colour. The copy must switch the background off, or the marker would be painted
    // behind the text.
    original->setBackground(true);
    original->setBackgroundColor(0xEEEEEE);
    theme->setStandardFont(*original, 10, 0.8);
    auto copy = title(clip);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, original);
    // The original has left the clip, so a caller that still holds it changes a field nobody sees.
    EXPECT_FALSE(original->parent());
    EXPECT_EQ(clip->getChildIndex(copy), 1);
    EXPECT_EQ(clip->numChildren(), 3);
    EXPECT_EQ(copy->text(), "Save");
    EXPECT_EQ(copy->width(), 70);
    EXPECT_FALSE(copy->background()) << "a copy shows no background";
    EXPECT_EQ(copy->backgroundColor(), QKTheme::CLONE_MARKER);

    // Called on the copy this time. Its marker tells the theme that it has been replaced already,
    // so no second copy is made and the object stays the same.
    theme->setStandardBoldFont(*copy, 12, 0.9);
    EXPECT_EQ(title(clip), copy) << "a marked field is changed in place";
    EXPECT_EQ(clip->getChildIndex(copy), 1);
    EXPECT_TRUE(copy->defaultTextFormat().bold.value_or(false));
    EXPECT_EQ(copy->defaultTextFormat().size.value_or(0), 12);
    // The grey of the first call is no longer black, so the second alpha leaves it.
    EXPECT_EQ(copy->textColor(), 0x323232u);

    // Cloning alone needs no parent, as `original` has none by now. It marks the new field but
    // adds it nowhere; placing it is left to the caller.
    auto clone = QKTheme::cloneTextField(*original);
    EXPECT_EQ(clone->backgroundColor(), QKTheme::CLONE_MARKER);
    EXPECT_FALSE(clone->parent());
}

TEST_F(QKThemeTest, TheYDeltaMovesAFieldOnceNotAtEachRefresh) {
    auto theme = make("<qktheme/>", "\"$$$/private/QKThemeFontWin/YDelta=2\"\n");
    auto clip = std::make_shared<aeris::Sprite>();
    captionIn(clip);
    // The first round replaces the field and moves it from 3 to 5. The later rounds meet the
    // marked copy and must leave it there; a delta added each time would lead to 7 and 9.
    for (int refresh = 0; refresh < 3; ++refresh) {
        theme->setStandardFont(*title(clip), 10, 0.8);
        EXPECT_EQ(title(clip)->y(), 5) << "refresh " << refresh;
    }
}

TEST_F(QKThemeTest, AFieldWithoutParentGetsTheFontThenFails) {
    auto theme = make("<qktheme/>", "\"$$$/private/QKThemeFontWin/YDelta=2\"\n");
    auto field = std::make_shared<aeris::TextField>();
    field->setY(3);
    // Shows the order of the steps: the font is set and the y delta added (3 + 2 = 5) before the
    // missing parent raises the error. The grey comes later, so the black is not yet turned into
    // the 0xB2B2B2 that 0.3 stands for.
    EXPECT_THROW(theme->setStandardFont(*field, 10, 0.3), aeris::Error);
    EXPECT_EQ(field->defaultTextFormat().font.value_or(""), "_sans");
    EXPECT_EQ(field->y(), 5);
    EXPECT_EQ(field->textColor(), 0u) << "nothing after the parent is looked for";
}

// Japanese on iOS takes the system's Japanese face for fields; the names the theme reports
// stay its own, and other systems keep the theme font.
TEST_F(QKThemeTest, JapaneseOnIOSUsesTheJapaneseFace) {
    const std::string ios = neb::NEBFramework::OS_IOS, android = neb::NEBFramework::OS_ANDROID;
    struct Case {
        std::string language, nebOS, face;
    };
    // Both conditions are needed: the second case changes only the os, the third only the
    // language, and each falls back to the table's font.
    const Case cases[] = {
        {"ja", ios, QKTheme::JAPANESE_SYSTEM_FONT_NAME},
        {"ja", android, "Win Sans"},
        {"en", ios, "Win Sans"},
    };
    for (const Case& c : cases) {
        auto theme = make("<qktheme/>", kBothKeySets, {"Linux 5.4", c.language, c.nebOS});
        for (bool bold : {false, true}) {
            auto clip = std::make_shared<aeris::Sprite>();
            captionIn(clip);
            // An alpha of -1 leaves colour and alpha alone, so only the face is at stake. Both
            // weights must get the same name, as bold is only a flag of the format.
            theme->setFontToTextField(*title(clip), 10, -1, bold);
            EXPECT_EQ(title(clip)->defaultTextFormat().font.value_or(""), c.face) << c.language << c.nebOS << bold;
        }
        EXPECT_EQ(theme->getStandardFontName(), "Win Sans");
        EXPECT_EQ(theme->getStandardBoldFontName(), "Win Sans Bold");
    }
    // The Japanese face is not on this system: fontconfig must still find glyphs for the
    // text (scripts/setup installs a Japanese face).
    bool japaneseGlyphs = false;
    // One font with all three characters is enough.
    for (const auto& font : aeris::Font::enumerateFonts(true)) japaneseGlyphs |= font->hasGlyphs("日本語");
    EXPECT_TRUE(japaneseGlyphs);
}

TEST_F(QKThemeTest, FrameLinesFollowTheViewsFrameBits) {
    auto theme = make("<qktheme/>");
    auto view = neb::NEBObject::create<neb::NEBView>();
    view->sizeTo(100, 40);
    view->set_drawFrame(neb::NEBView::FRAME_LEFT | neb::NEBView::FRAME_BOTTOM);
    // The frame bits and the size are set before the graphics are built, and the refresh then
    // draws the lines. The front layer they are drawn on is checked to exist before it is read.
    view->initGraphics();
    view->refreshGraphics();
    ASSERT_TRUE(view->get_frontLayer());
    std::vector<std::vector<double>> lines;
    for (const auto& primitive : view->get_frontLayer()->graphics().primitives()) {
        // Asserted, not just expected, since the checks below read the line style and path of a
        // stroke.
        ASSERT_EQ(primitive.kind, aeris::gfx::Primitive::StrokePath);
        EXPECT_EQ(primitive.line.thickness, 1);
        EXPECT_EQ(primitive.line.color, 0u);
        EXPECT_DOUBLE_EQ(primitive.line.alpha, 0.2);
        EXPECT_FALSE(primitive.line.pixelHinting);
        EXPECT_EQ(primitive.line.miterLimit, 3);
        // The path is read as pairs of points, the start and the end of a line, hence the step of
        // 2. The bound i + 1 keeps an odd last point from being paired with one past the end.
        for (std::size_t i = 0; i + 1 < primitive.path.size(); i += 2) {
            const auto& from = primitive.path[i];
            const auto& to = primitive.path[i + 1];
            lines.push_back({from.p[0], from.p[1], to.p[0], to.p[1]});
        }
    }
    // Each entry is x and y of the start, then of the end. In the 100 x 40 view the left line runs
    // down x = 0, and the bottom one lies at y = 39, one less than the height, so that it stays
    // inside. The two sides not asked for must add no line.
    const std::vector<std::vector<double>> want = {{0, 0, 0, 40}, {0, 39, 100, 39}};
    EXPECT_EQ(lines, want);
}

}  // namespace
}  // namespace ui::test

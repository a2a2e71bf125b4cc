#include <gtest/gtest.h>

#include <algorithm>

#include "TextTestSupport.h"
#include "aeris/core/Errors.h"
#include "aeris/text/FontStyle.h"
#include "aeris/text/FontType.h"
#include "support/TempDir.h"

using namespace aeris;
using aeris::test::field;
using aeris::test::installedFontFile;
using aeris::test::pangoMeasure;

TEST(Font, ReadsNameAndStyleFromTheFile) {
    struct Case {
        bool bold;
        const char* style;
    };
    for (Case c : {Case{false, FontStyle::REGULAR}, Case{true, FontStyle::BOLD}}) {
        auto f = Font::fromFile(installedFontFile("DejaVu Sans", c.bold));
        EXPECT_EQ(f->fontName(), "DejaVu Sans");
        EXPECT_EQ(f->fontStyle(), c.style);
        EXPECT_EQ(f->fontType(), FontType::EMBEDDED);
        EXPECT_TRUE(f->hasGlyphs("Mär ß €"));
        EXPECT_FALSE(f->hasGlyphs("\xE4\xB8\xAD"));  // no CJK in this face
    }
    EXPECT_EQ(Font::deviceFontFile("No Such Family Anywhere"), "");
    auto renamed = Font::fromFile(installedFontFile("DejaVu Sans"), "nebUIFont");
    EXPECT_EQ(renamed->fontName(), "nebUIFont");
    EXPECT_EQ(renamed->familyName(), "DejaVu Sans");
}

TEST(Font, FilesThatAreNoFontsAreRefused) {
    lumora::test::TempDir dir;
    auto junk = dir.write("junk.ttf", "this is not a font");
    EXPECT_THROW(Font::fromFile(junk.string()), ArgumentError);
    EXPECT_THROW(Font::fromFile((dir / "missing.ttf").string()), ArgumentError);
    EXPECT_THROW(Font::registerFont(nullptr), ArgumentError);
}

TEST(Font, RegisteredNamesReachEmbeddedTextAndEnumeration) {
    auto font = Font::fromFile(installedFontFile("DejaVu Sans"), "Shipped UI Face");
    Font::registerFont(font);
    Font::registerFont(font);  // again: no second entry
    auto embedded = Font::enumerateFonts(false);
    EXPECT_EQ(std::count_if(embedded.begin(), embedded.end(),
                            [](const FontPtr& f) { return f->fontName() == "Shipped UI Face"; }),
              1);
    for (const auto& f : embedded) EXPECT_EQ(f->fontType(), FontType::EMBEDDED);
    auto all = Font::enumerateFonts(true);
    EXPECT_GT(all.size(), embedded.size());
    bool deviceSans = std::any_of(all.begin(), all.end(), [](const FontPtr& f) {
        return f->fontType() == FontType::DEVICE && f->fontName() == "DejaVu Sans Mono";
    });
    EXPECT_TRUE(deviceSans);

    // A field asking for the registered name lays out with the shipped face.
    auto tf = field("", 20);
    TextFormat f;
    f.font = "Shipped UI Face";
    tf->setDefaultTextFormat(f);
    tf->setText("Registered");
    EXPECT_NEAR(tf->textWidth(), pangoMeasure("Registered", 20).width, 0.01);
}

TEST(Font, EmbeddedTextWithoutItsFontStillShows) {
    // An embedded field whose font was never registered falls back to a device face
    // rather than drawing nothing.
    auto tf = field("", 20);
    TextFormat f;
    f.font = "Never Registered Face";
    tf->setDefaultTextFormat(f);
    tf->setText("visible");
    EXPECT_GT(tf->textWidth(), 20);
}

TEST(Font, DeviceNamesResolve) {
    for (const char* name : {"_sans", "_serif", "_typewriter", "Times", "Courier", "Lucida Sans"}) {
        SCOPED_TRACE(name);
        auto tf = std::make_shared<TextField>();
        tf->setDefaultTextFormat(TextFormat(std::string(name), 12));
        tf->setText("iiiiWWWW");
        EXPECT_GT(tf->textWidth(), 20);
    }
    // The monospaced face gives "i" and "W" the same advance.
    auto mono = std::make_shared<TextField>();
    mono->setDefaultTextFormat(TextFormat(std::string("_typewriter"), 12));
    mono->setText("iiii");
    double narrow = mono->textWidth();
    mono->setText("WWWW");
    EXPECT_NEAR(mono->textWidth(), narrow, 0.01);
}

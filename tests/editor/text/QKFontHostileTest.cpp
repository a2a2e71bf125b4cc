// Damaged fonts: every prefix and every flipped byte of a small OpenType CFF font, and
// of a small SVG font, gives a font that draws or a clear error, never a fault.
#include <gtest/gtest.h>

#include "FontTestSupport.h"
#include "aeris/core/Errors.h"
#include "aeris/core/XML.h"
#include "editor/text/QKFontUtils.h"

namespace {

using editor::text::FontPtr;
using editor::text::QKFontUtils;

// Reads the file and, when it reads, measures and draws a line with it.
template <typename Read>
void readAndDraw(Read read, int& fonts, int& errors) {
    FontPtr font;
    try {
        font = read();
    } catch (const aeris::Error&) {
        ++errors;
        return;
    }
    ++fonts;
    fonttest::RecordingTarget target;
    aeris::Point pen(0, 0);
    try {
        QKFontUtils::drawString(u"ABCD\u00C4x", *font, 20, pen, target, 1, 0, 1);
        QKFontUtils::stringWidth(u"ABCD", 0, 4, *font, 20);
        QKFontUtils::getOffsetForXPos(u"ABCD", 30, *font, 20);
    } catch (const aeris::Error&) {
        // a curve without its quadratic form or a look-up without a glyph: still no fault
    }
}

TEST(QKFontHostile, EveryPrefixAndFlippedByteOfAnOpenTypeFont) {
    const auto& tiny = fonttest::tinyFont();
    ASSERT_FALSE(tiny.otf.empty());
    int fonts = 0, errors = 0;
    for (std::size_t length = 0; length < tiny.otf.size(); ++length) {
        std::vector<std::uint8_t> cut(tiny.otf.begin(), tiny.otf.begin() + length);
        const auto file = fonttest::byteArray(tiny.cmf(cut));
        readAndDraw([&] { return QKFontUtils::parseOTFFont(tiny.entry.offsets, *file); }, fonts, errors);
    }
    for (std::size_t at = 0; at < tiny.otf.size(); ++at) {
        for (std::uint8_t flip : {0xFF, 0x80}) {
            auto changed = tiny.otf;
            changed[at] ^= flip;
            const auto file = fonttest::byteArray(tiny.cmf(changed));
            readAndDraw([&] { return QKFontUtils::parseOTFFont(tiny.entry.offsets, *file); }, fonts, errors);
        }
    }
    EXPECT_GT(fonts, 0);
    EXPECT_GT(errors, 0);
}

TEST(QKFontHostile, EveryPrefixAndFlippedByteOfAnSVGFont) {
    const std::string svg = R"(<font horiz-adv-x="500"><font-face font-family="S" units-per-em="1000"/>)"
                            R"(<missing-glyph horiz-adv-x="500" d="M0 0L0 700L400 700Z"/>)"
                            R"(<glyph unicode="A" horiz-adv-x="600" d="M0 0C10 700 20 700 600 0S1 2 3 4Q5 6 7 8T9 10"/>)"
                            R"(<glyph unicode="&amp;#66;" horiz-adv-x="600" d="m10-10h5v5l.5.5.5A1 2 3 4 5 6 7z"/>)"
                            R"(<kern a="65" b="66" k="50"/><kern a="66" b="65" k="-50"/></font>)";
    int fonts = 0, errors = 0;
    auto read = [&](const std::string& text) {
        readAndDraw([&] { return QKFontUtils::parseSVGFont(aeris::XML::parse(text)); }, fonts, errors);
    };
    for (std::size_t length = 0; length <= svg.size(); ++length) read(svg.substr(0, length));
    for (std::size_t at = 0; at < svg.size(); ++at) {
        for (char c : {'"', '<', '0', '-', '.', 'M', '\x01', '\xFF'}) {
            std::string changed = svg;
            changed[at] = c;
            read(changed);
        }
    }
    EXPECT_GT(fonts, 0);
    EXPECT_GT(errors, 0);
}

}  // namespace

// The text engine's lines: breaking at the width and at paragraph breaks, their metrics
// and what a released line still is.
#include <gtest/gtest.h>

#include "aeris/display/BitmapData.h"
#include "aeris/text/TextBlock.h"
#include "aeris/text/TextElement.h"
#include "aeris/text/TextLine.h"

using namespace aeris;

namespace {

std::shared_ptr<TextBlock> blockOf(const std::string& text, double size = 20, std::uint32_t color = 0x000000) {
    auto block = std::make_shared<TextBlock>();
    auto description = std::make_shared<FontDescription>("DejaVu Sans");
    block->content = std::make_shared<TextElement>(text, std::make_shared<ElementFormat>(description, size, color));
    return block;
}

// Lines form a chain: nullptr asks for the first one, and each line is handed back to get the line
// after it. The loop ends at the null that follows the last line, so empty text gives an empty
// vector.
std::vector<std::shared_ptr<TextLine>> allLines(TextBlock& block, double width) {
    std::vector<std::shared_ptr<TextLine>> out;
    for (auto line = block.createTextLine(nullptr, width); line; line = block.createTextLine(line, width))
        out.push_back(line);
    return out;
}

}  // namespace

TEST(TextBlock, LinesBreakAtWordsThatFitAndAtParagraphBreaksAndCoverTheText) {
    const struct {
        const char* text;
        double width;
        std::vector<int> lengths;  // bytes per line, the break after a line included
    } cases[] = {
        {"one two three", 1000, {13}},
        {"one two three", 60, {4, 4, 5}},
        {"ab\ncd\n\nef", 1000, {3, 3, 1, 2}},
        {"Wwwwwwwwwwwwww", 40, {2, 2, 2, 2, 2, 2, 2}},
        {"", 100, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + std::string(" / ") + std::to_string(c.width));
        auto block = blockOf(c.text);
        const auto lines = allLines(*block, c.width);
        std::vector<int> lengths;
        int next = 0;
        for (const auto& line : lines) {
            // Each line must begin at the byte where the previous one ended, so there is neither
            // gap nor overlap. For "ab\ncd\n\nef" the starts are 0, 3, 6 and 7.
            EXPECT_EQ(line->textBlockBeginIndex(), next);
            next += line->rawTextLength();
            lengths.push_back(line->rawTextLength());
            EXPECT_LE(line->textWidth(), c.width + 1);
            EXPECT_GT(line->ascent(), 0);
            EXPECT_GT(line->descent(), 0);
        }
        // A single word wider than the block has to break inside itself. Its exact split is not
        // compared, only that the pieces follow on, fit the width and add up to the whole text.
        if (std::string(c.text) != "Wwwwwwwwwwwwww") {
            EXPECT_EQ(lengths, c.lengths);
        }
        EXPECT_EQ(next, int(std::string(c.text).size()));
        EXPECT_EQ(block->firstLine(), lines.empty() ? nullptr : lines.front());
    }
}

TEST(TextBlock, ALineDrawsItsColourFromItsBaselineAndAReleasedOneIsNoLongerContinued) {
    auto block = blockOf("Hg", 40, 0x3366CC);
    auto line = block->createTextLine();
    ASSERT_TRUE(line);
    // The bounds hold the logical line around the baseline.
    const Rectangle b = line->getBounds(line);
    EXPECT_LE(b.y, -line->ascent() + 1e-9);
    EXPECT_GE(b.bottom(), line->descent() - 1e-9);
    auto bitmap = std::make_shared<BitmapData>(100, 80, true, 0);
    // The matrix only translates, which puts the line's origin, and so its baseline, at y = 50.
    // The ink limits below are therefore 50 minus the ascent and 50 plus the descent, with one
    // pixel for antialiasing.
    bitmap->draw(line, Matrix(1, 0, 0, 1, 10, 50));
    // With the last argument false this bounds the pixels whose alpha is not 0, which is all the
    // ink on the transparent bitmap.
    const Rectangle ink = bitmap->getColorBoundsRect(0xFF000000, 0, false);
    EXPECT_GE(ink.y, 50 - line->ascent() - 1);
    EXPECT_LE(ink.bottom(), 50 + line->descent() + 1);
    int opaque = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x)
            if (bitmap->getPixel32(x, y) >> 24 == 0xFF) {
                // Only fully opaque pixels have their colour compared; partly covered edge pixels
                // are left out.
                ++opaque;
                EXPECT_EQ(bitmap->getPixel32(x, y) & 0xFFFFFF, 0x3366CCu);
            }
    EXPECT_GT(opaque, 40) << "the stems are solid";
    // First and last are the same line here, so the range released is the block's only line. The
    // test's own pointer keeps the object alive for the checks that follow.
    block->releaseLines(line, line);
    EXPECT_EQ(block->firstLine(), nullptr);
    EXPECT_EQ(block->createTextLine(line), nullptr) << "a released line has no next one";
    EXPECT_TRUE(line->textBlock() == nullptr);
}

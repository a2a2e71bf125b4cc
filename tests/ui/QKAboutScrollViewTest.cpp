// The About credits: parsing the text into rows and scrolling one device pixel per 30 ms
// tick on the virtual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "aeris/display/BitmapData.h"
#include "neb/core/NEBCoreUtils.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKAboutScrollView.h"
#include "ui/theme/QKTheme.h"

namespace ui::test {
namespace {

using ::testing::ElementsAreArray;

class AboutScrollViewTest : public PanelWorld {
protected:
    AboutScrollViewTest() {
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><imageResource id='qkScrollTextClip' className='qkScrollTextClip'/></resource>"));
        neb::NEBObject::create<QKTheme>();
    }
    // A view 100 units high on a stage of the given zoom, with the text parsed in.
    std::shared_ptr<QKAboutScrollView> aboutView(double zoom, const std::string& text) {
        utils::QKRuntime::hooks().zoomFactor = [zoom] { return zoom; };
        auto view = std::dynamic_pointer_cast<QKAboutScrollView>(
            neb::NEBCoreUtils::createObjectTree(aeris::XML::parse("<qkaboutscrollview width='400' height='100'/>")));
        view->parseAbout(text);
        mainView->addSubview(view);
        return view;
    }
    // Rows of the bitmap that show anything.
    static int inkedRows(const aeris::BitmapData& bitmap) {
        int rows = 0;
        for (int y = 0; y < bitmap.height(); ++y) {
            const auto* row = bitmap.row(y);
            for (int x = 0; x < bitmap.width(); ++x) {
                if (row[x] >> 24) {
                    ++rows;
                    break;
                }
            }
        }
        return rows;
    }
};

TEST_F(AboutScrollViewTest, EachLineIsOneRow) {
    struct Case {
        const char* what;
        const char* text;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"name, empty line, other", "Name:Value\n\nOther:Thing\n", {"Name", "Value", " ", " ", "Other", "Thing"}},
        {"a colon first", ":Alone\n", {" ", "Alone"}},
        {"no final line end", "A:B\nC:D", {"A", "B"}},
        {"carriage returns end lines too", "A:B\r\nC:D\r", {"A", "B", " ", " ", "C", "D"}},
        {"a line without a colon", "Heading\nA:B\n", {"Heading", " ", "A", "B"}},
        {"more colons stay on the right", "Time:12:30\nA:B\n", {"Time", "12:30", "A", "B"}},
        {"nothing after the colon", "A:\n", {"A", " "}},
        {"no complete line", "text", {}},
        {"empty", "", {}},
    };
    auto view = neb::NEBObject::create<QKAboutScrollView>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view->parseAbout(c.text);
        EXPECT_THAT(view->aboutArray(), ElementsAreArray(c.rows));
        EXPECT_EQ(view->lineCount(), static_cast<int>(c.rows.size() / 2));
    }
}

TEST_F(AboutScrollViewTest, ScrollsOneDevicePixelPerTickAndWraps) {
    auto view = aboutView(2, "Name:Value\n\nOther:Thing\n");
    ASSERT_EQ(view->lineHeight(), 20);
    ASSERT_TRUE(view->offscreen());
    EXPECT_EQ(view->offscreen()->height(), 200) << "five lines cover the view, in device pixels";
    EXPECT_EQ(inkedRows(*view->offscreen()), 0);

    view->startScroll();
    loop->advance(30 * 40);
    EXPECT_EQ(view->scrollY(), 40) << "a line passes in 40 ticks at zoom 2";
    EXPECT_GT(inkedRows(*view->offscreen()), 0);
    loop->advance(30 * 80);
    EXPECT_EQ(view->scrollY(), 0) << "after the last line the first follows";

    // Restarting keeps the place; stopping stops.
    loop->advance(30 * 5);
    view->startScroll();
    loop->advance(30 * 2);
    EXPECT_EQ(view->scrollY(), 7);
    view->stopScroll();
    loop->advance(300);
    EXPECT_EQ(view->scrollY(), 7);
    view->stopScroll();
}

// The window resized while the credits scroll: the bitmap is drawn anew at the new zoom,
// showing what a view started at it shows at the same place in the text (the part not yet
// reached still blank), not the old picture scaled.
TEST_F(AboutScrollViewTest, AZoomChangedWhileItScrollsShowsWhatAViewStartedAtItShows) {
    struct Case {
        double from, to;
        int ticksBefore, ticksAfter, freshTicks;  // the fresh view's, at `to`
    } cases[] = {
        {1, 2, 30, 1, 61},
        {2, 1.6, 30, 1, 25},
        {1, 2, 150, 3, 303},  // once the text went round and filled the view
        {1.6, 1, 40, 5, 30},
    };
    const std::string text = "Name:Value\n\nOther:Thing\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(num(c.from) + " to " + num(c.to) + " after " + num(c.ticksBefore));
        double zoom = c.from;
        auto resized = aboutView(zoom, text);
        utils::QKRuntime::hooks().zoomFactor = [&zoom] { return zoom; };
        resized->startScroll();
        loop->advance(30 * c.ticksBefore);
        zoom = c.to;
        loop->advance(30 * c.ticksAfter);
        resized->stopScroll();
        auto fresh = aboutView(c.to, text);
        fresh->startScroll();
        loop->advance(30 * c.freshTicks);
        fresh->stopScroll();

        EXPECT_EQ(resized->scrollY(), fresh->scrollY());
        EXPECT_DOUBLE_EQ(resized->get_drawContainer()->scaleX(), 1 / c.to);
        const auto &a = *resized->offscreen(), &b = *fresh->offscreen();
        ASSERT_EQ(a.width(), b.width());
        ASSERT_EQ(a.height(), b.height());
        int differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) differing += a.row(y)[x] != b.row(y)[x];
        EXPECT_EQ(differing, 0);
        EXPECT_GT(inkedRows(a), 0);
        resized->removeFromSuperview();
        fresh->removeFromSuperview();
    }
}

TEST_F(AboutScrollViewTest, WithoutACompleteLineNothingMoves) {
    auto view = aboutView(1, "no line end");
    view->startScroll();
    loop->advance(300);
    EXPECT_EQ(view->scrollY(), 0);
    EXPECT_EQ(inkedRows(*view->offscreen()), 0);
    view->deleteGraphics();
    EXPECT_FALSE(view->scrolling());
}

}  // namespace
}  // namespace ui::test

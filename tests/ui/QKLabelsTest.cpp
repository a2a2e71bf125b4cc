// Labels and small controls: truncation modes, the link label, the coloured view, the
// colour and numbered buttons, and the paged swipe view with its arrows and dots.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "aeris/artwork/MovieClip.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBCoreUtils.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKLabels.h"
#include "utils/QKScrollObject.h"

namespace ui::test {
namespace {

using ::testing::ElementsAre;

class LabelsTest : public PanelWorld {
protected:
    LabelsTest() {
        // The application is started before the image resources for the controls' clips are
        // loaded. The scroll state is static and shared between tests, so it is reset here and
        // again at the end.
        app = WorkspaceApplication::start();
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><imageResource id='searchColorButton' className='searchColorButton'/>"
            "<imageResource id='galleryNumberedButtonClip' className='galleryNumberedButtonClip'/>"
            "<imageResource id='swipeScrollClip' className='swipeScrollClip'/></resource>"));
        utils::QKScrollObject::resetForTesting();
    }
    ~LabelsTest() override {
        // The views go first, while the application member is still alive and before the scroll
        // state is reset.
        for (auto& v : views) v->deleteView();
        utils::QKScrollObject::resetForTesting();
    }
    // Builds a view from markup, puts it under mainView and draws it at once, so that its fields
    // and clips can be read. The view is kept for deletion at the end. The markup must name a
    // class that is a T, because the result of the cast is used directly.
    template <class T>
    std::shared_ptr<T> make(const std::string& markup) {
        auto v = std::dynamic_pointer_cast<T>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(markup)));
        mainView->addSubview(v);
        v->refreshGraphics();
        views.push_back(v);
        return v;
    }
    std::shared_ptr<WorkspaceApplication> app;
    std::vector<std::shared_ptr<neb::NEBView>> views;
    std::shared_ptr<LogTarget> to = target("target");
};

TEST_F(LabelsTest, LabelsShortenByTheirMode) {
    const std::string text = "Background layer copy 12";
    struct Case {
        const char* mode;
        bool shortened;
    } cases[] = {{"end", true}, {"", true}, {"middle", true}, {"none", false}};
    for (const auto& c : cases) {
        auto label = make<QKText>(std::string("<qktext width='60' height='20' truncate='") + c.mode + "' text='" +
                                  text + "'/>");
        // An empty truncate attribute must read back as "end", the default.
        EXPECT_EQ(label->get_truncate(), *c.mode ? c.mode : "end");
        const std::string shown = label->shownField()->text();
        EXPECT_EQ(label->get_text(), text) << "the view keeps the whole text";
        if (!c.shortened) {
            EXPECT_EQ(shown, text);
            continue;
        }
        // The front and back letters checked below are also those of the whole text, so they mean
        // something only once the shown text is known to differ.
        ASSERT_NE(shown, text) << c.mode;
        if (std::string(c.mode) == "middle") {
            EXPECT_EQ(shown.front(), 'B');
            EXPECT_EQ(shown.back(), '2');
            EXPECT_NE(shown.find("..."), std::string::npos);
        } else {
            EXPECT_EQ(shown.substr(shown.size() - 3), "...");
        }
    }
}

TEST_F(LabelsTest, ALinkLabelSendsWhenATouchEndsAndTheColouredViewFills) {
    auto link = make<QKActionText>("<qkactiontext width='200' height='20' selector='openSync' text='2 GB'/>");
    EXPECT_EQ(link->get_color(), QKActionText::DEFAULT_COLOR);
    EXPECT_EQ(link->shownField()->textColor(), 0x197BCEu);
    link->set_target(to);
    // The touch ends at (500, 500), far outside the view of 200 by 20.
    link->endMouseTracking({5, 5}, {500, 500}, {5, 5}, nullptr);
    EXPECT_THAT(log, ElementsAre("target:openSync")) << "also when lifted outside";
    auto red = make<QKActionText>("<qkactiontext width='200' height='20' color='0xFF0000' enabled='false'/>");
    EXPECT_EQ(red->shownField()->textColor(), 0xFF0000u);
    red->set_target(to);
    // This touch begins and ends inside, so it is the enabled flag that stops the message. The one
    // line in the log is still that of the first link.
    red->endMouseTracking({5, 5}, {5, 5}, {5, 5}, nullptr);
    EXPECT_EQ(log.size(), 1u) << "disabled: nothing";

    auto fill = make<QKColoredView>("<qkcoloredview width='100' height='20' color='0x323232'/>");
    // Measured in the container's own coordinates, so the place of the view does not enter into
    // it.
    const auto bounds = fill->get_drawContainer()->getBounds(fill->get_drawContainer());
    EXPECT_EQ(bounds.width, 100);
    EXPECT_EQ(bounds.height, 20);
    EXPECT_EQ(make<QKColoredView>("<qkcoloredview width='10' height='10'/>")->get_color(), 0u);
}

TEST_F(LabelsTest, ButtonGeometry) {
    auto swatch = make<QKColorButton>("<qkcolorbutton width='44' height='44' color='0x2f6fb8'/>");
    auto patch = swatch->clip()->getChildByName("color");
    // The patch is inset by 4 on each side, which leaves 44 - 2 * 4 = 36.
    EXPECT_EQ(patch->x(), 4);
    const auto oval = patch->getBounds(patch);
    EXPECT_EQ(oval.width, 36);
    EXPECT_EQ(oval.height, 36);
    EXPECT_FALSE(swatch->clip()->getChildByName("selected")->visible());
    swatch->set_selected(true);
    swatch->refreshGraphics();
    auto mark = swatch->clip()->getChildByName("selected");
    EXPECT_TRUE(mark->visible());
    EXPECT_EQ(mark->x(), (44 - mark->width()) / 2);

    auto counted = make<QKNumberedButton>("<qknumberedbutton width='200' height='40' title='Delete'/>");
    auto title = std::dynamic_pointer_cast<aeris::TextField>(counted->face()->getChildByName("title"));
    // Read before a number is set, because drawing with a number moves the title and
    // deleteGraphics() has to bring it back here.
    const double original = title->x();
    counted->set_numberValue(3);
    counted->refreshGraphics();
    auto number = counted->numberedClip();
    ASSERT_TRUE(number->visible());
    EXPECT_EQ(std::dynamic_pointer_cast<aeris::TextField>(number->getChildByName("itemText"))->text(), "3");
    // Title field and number are centred as a pair, rounded down: widths of 100 and 30 would put
    // the title at (200 - 130) / 2 = 35.
    EXPECT_EQ(title->x(), std::floor((200 - (title->width() + number->width())) / 2));
    // Placed by the width of the text and not of its field: from the middle at 100, a text 60 wide
    // would put the number at 100 + 30 + 2 = 132.
    EXPECT_EQ(number->x(), 100 + title->textWidth() / 2 + 2);
    // A count of 0 hides the number instead of showing "0".
    counted->set_numberValue(0);
    counted->refreshGraphics();
    EXPECT_FALSE(number->visible());
    counted->deleteGraphics();
    EXPECT_EQ(title->x(), original) << "the title goes back";
}

TEST_F(LabelsTest, SwipePagesFollowTheContentAndTheArrows) {
    // Pages are content size over view size, rounded to the nearest: 1000 / 300 gives 3, 1050 /
    // 300 = 3.5 gives 4 and 360 / 300 gives 1. Content that is too large both ways scrolls
    // vertically, and content that fits does not scroll but still counts as one page.
    struct Case {
        double w, h;
        int type, pages;
    } cases[] = {{150, 1000, QKSwipeView::SCROLL_TYPE_VERTICAL, 3},
                 {150, 1050, QKSwipeView::SCROLL_TYPE_VERTICAL, 4},
                 {150, 360, QKSwipeView::SCROLL_TYPE_VERTICAL, 1},
                 {900, 1000, QKSwipeView::SCROLL_TYPE_VERTICAL, 3},
                 {600, 200, QKSwipeView::SCROLL_TYPE_HORIZONTAL, 3},
                 {150, 200, QKSwipeView::SCROLL_TYPE_NONE, 1}};
    for (const auto& c : cases) {
        auto v = make<QKSwipeView>("<qkswipeview width='200' height='300'><view width='" + num(c.w) + "' height='" +
                                   num(c.h) + "'/></qkswipeview>");
        EXPECT_EQ(v->get_scrollType(), c.type) << c.w << "x" << c.h;
        EXPECT_EQ(v->get_pageCount(), c.pages) << c.w << "x" << c.h;
    }

    auto v = make<QKSwipeView>("<qkswipeview width='200' height='300'><view width='150' height='1000'/></qkswipeview>");
    auto body = v->get_subviews().front();
    auto dot = [&](int k) { return std::dynamic_pointer_cast<aeris::MovieClip>(v->clip()->getChildByName("dot" + std::to_string(k))); };
    // Dots are numbered from 1 while get_pageIdx() counts from 0, so page 0 selects dot1. The
    // content of 1000 makes three pages, and the fourth dot stays hidden.
    EXPECT_TRUE(dot(3)->visible());
    EXPECT_FALSE(dot(4)->visible());
    EXPECT_TRUE(dot(1)->getChildByName("select")->visible());
    // The third argument of a move is the previous point, here still the press.
    auto tap = [&](aeris::Point p, aeris::Point end) {
        v->startMouseTracking(p, nullptr);
        v->currentMouseTracking(p, end, p, true, nullptr);
        v->endMouseTracking(p, end, end, nullptr);
    };
    tap({190, 10}, {190, 10});  // up: nothing above
    EXPECT_FALSE(v->get_scrolls());
    tap({190, 290}, {194, 296});  // within 8 units: still a tap on the down arrow
    EXPECT_TRUE(v->get_scrolls());
    // If this tap counted, the body would end below at -600 and not at -300.
    tap({190, 290}, {190, 290});  // ignored while it animates
    // The page turn covers 300 units in 200 ms. At half time smoothstep gives 3 * 0.25 - 2 * 0.125
    // = 0.5, so the body is at -150; the next 120 ms run past the end.
    loop->advance(100);
    EXPECT_EQ(v->get_pageIdx(), 0) << "the index changes at the end";
    EXPECT_NEAR(body->get_y(), -150, 1) << "smoothstep is half way at half time";
    loop->advance(120);
    EXPECT_EQ(v->get_pageIdx(), 1);
    EXPECT_EQ(body->get_y(), -300);
    EXPECT_TRUE(dot(2)->getChildByName("select")->visible());
    EXPECT_FALSE(dot(1)->getChildByName("select")->visible());

    // A drag past 8 units pages kinetically.
    v->startMouseTracking({100, 250}, nullptr);
    // Ten moves of 10 ms each take the finger from 250 up to 60; dragging up leads to the next
    // page.
    for (double y = 240; y >= 60; y -= 20) {
        loop->advance(10);
        v->currentMouseTracking({100, 250}, {100, y}, {100, y + 20}, true, nullptr);
    }
    v->endMouseTracking({100, 250}, {100, 60}, {100, 80}, nullptr);
    // The limit of 300 rounds, 3 seconds on the virtual clock, makes a scroll that never ends fail
    // the checks below instead of hanging the test.
    for (int i = 0; i < 300 && utils::QKScrollObject::isScrolling(QKSwipeView::SCROLL_ID); ++i) loop->advance(10);
    EXPECT_EQ(v->get_pageIdx(), 2);
    EXPECT_NEAR(body->get_y(), -600, 0.01);
}

}  // namespace
}  // namespace ui::test

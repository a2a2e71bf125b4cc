// Minimum sizes, resizing by size behaviour, scrolling and scroll bars.

#include <string>

#include "ViewTestSupport.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/view/NEBLayoutManager.h"
#include "neb/view/NEBScrollBarInterface.h"
#include "neb/view/NEBScrollView.h"
#include "neb/view/NEBWindow.h"

namespace neb {
namespace {

using test::ViewWorld;
// Short names for the axis argument of calculateMinSize.
constexpr const char* kHorizontal = NEBLayoutManager::LAYOUT_HORIZONTAL;
constexpr const char* kVertical = NEBLayoutManager::LAYOUT_VERTICAL;

// A scroll bar as a view sees it: it keeps what it is told.
class FakeScrollBar : public NEBView, public NEBScrollBarInterface {
public:
    // The setters store their argument and notify nobody, so a test sees exactly what the scrolled
    // view last wrote. The bar does not work out visibility or range by itself.
    void set_selector(const std::string& selector) override { this->selector = selector; }
    void set_target(const std::shared_ptr<NEBObject>& target) override { this->target = target; }
    double get_contentSize() const override { return contentSize; }
    void set_contentSize(double size) override { contentSize = size; }
    double get_viewSize() const override { return viewSize; }
    void set_viewSize(double size) override { viewSize = size; }
    double get_scrollValue() const override { return scrollValue; }
    void set_scrollValue(double value) override { scrollValue = value; }
    void mouseWheel(const aeris::Point&, double, double) override {}

    std::string selector;
    // Weak, so the bar does not keep the view it scrolls alive. A test has to lock it before
    // comparing.
    std::weak_ptr<NEBObject> target;
    double contentSize = 0;
    double viewSize = 0;
    // Also set by hand in a test, to stand for a user who has moved the bar before its message is
    // sent.
    double scrollValue = 0;
};

// Content of a fixed size.
class ContentView : public NEBView {
public:
    // Reports the two plain fields, so a test can change the content size between updates without
    // building subviews.
    void getContentSize(Value& size) override {
        size.set("width", contentWidth);
        size.set("height", contentHeight);
    }
    // Counts the request and moves nothing, which lets a test tell an update that scrolled from
    // one that did not.
    void scrollContent() override { ++scrolls; }
    double contentWidth = 0;
    double contentHeight = 0;
    int scrolls = 0;
};

// Makes the two fakes above available to markup as testScrollBar and testContent.
class SizingTest : public ViewWorld {
protected:
    SizingTest() {
        // The fixture is constructed anew for each test, but the class table needs the names once.
        // A static local runs its initialiser a single time per process.
        static const bool registered = [] {
            NEBClasses::addClass("testScrollBar", NEBClass::define<FakeScrollBar, NEBView>("neb::test::FakeScrollBar"),
                                 "view");
            NEBClasses::addClass("testContent", NEBClass::define<ContentView, NEBView>("neb::test::ContentView"),
                                 "view");
            return true;
        }();
        (void)registered;
    }
};

// Each expected width follows from a parent 100 wide. Left needs 10 + 50 = 60, right needs the 40
// from x 60 to the far edge, and the larger wins. Scale keeps both margins and adds its own
// minimum: 10 + 20 + 10 = 40. Center needs its plain width, 70. A vertical behaviour given for the
// horizontal axis adds nothing, which leaves the default of 4.
TEST_F(SizingTest, MinimumWidthFollowsTheSubviewsBehaviours) {
    struct Case {
        const char* name;
        const char* subviews;
        double minWidth;
    };
    const Case cases[] = {
        {"left and right", "<view x='10' width='50'/><view x='60' width='30' sizeX='right'/>", 60},
        {"scale with a minimum", "<view x='10' width='80' minWidth='20' sizeX='scale'/>", 40},
        {"center", "<view x='10' width='70' sizeX='center'/>", 70},
        {"vertical behaviour on the horizontal axis", "<view x='10' width='50' sizeX='top'/>", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = build<NEBView>(std::string("<view width='100' height='100'>") + c.subviews + "</view>");
        EXPECT_EQ(v->calculateMinSize(kHorizontal), c.minWidth);
        // The property has to agree with the value just calculated.
        EXPECT_EQ(v->get_minWidth(), c.minWidth);
    }
}

TEST_F(SizingTest, ContentCountsUnlessMaskedInsideAView) {
    auto inView = build<NEBView>(
        "<view width='400' height='100'><view id='m' mask='true' width='100' height='100'>"
        "<view width='300' height='10'/></view></view>");
    // The mask clips the subview 300 wide, so it does not hold the view open and the default of 4
    // remains.
    EXPECT_EQ(find(inView, "m")->calculateMinSize(kHorizontal), 4);
    // A window's content view clips too, and its content still counts.
    auto window = build<NEBWindow>("<window width='400' height='100'><view width='300' height='10'/></window>");
    // Without a mask here the next check would prove nothing about masked content views.
    ASSERT_TRUE(window->get_contentView()->get_hasMask());
    EXPECT_EQ(window->get_contentView()->calculateMinSize(kHorizontal), 300);

    auto plain = build<NEBView>("<view width='100' height='100'><view width='300'/></view>");
    // The switch is static and so shared by all views. It has to be switched off again below, or
    // views in later checks would ignore their content as well.
    NEBView::set_ignoreAutoLayout(true);
    EXPECT_EQ(plain->calculateMinSize(kHorizontal), 4);
    EXPECT_EQ(plain->calculateMinSize(kVertical), 4);
    NEBView::set_ignoreAutoLayout(false);
    // The same view now gives 300, so the 4 calculated a moment ago was not kept.
    EXPECT_EQ(plain->calculateMinSize(kHorizontal), 300);
}

// The parent grows by 50 from 100 to 150. Right moves by the whole 50 (20 to 70), scale adds it to
// the width (30 to 80), and center moves by half (20 to 45). Growing by 51 gives 45.5, so a half
// pixel is kept and not rounded. An unknown behaviour acts like left.
TEST_F(SizingTest, GrowingMovesAndStretchesByBehaviour) {
    struct Case {
        const char* behaviour;
        double growTo;
        double x;
        double width;
    };
    const Case cases[] = {
        {"left", 150, 20, 30},   {"right", 150, 70, 30},    {"scale", 150, 20, 80},
        {"center", 150, 45, 30}, {"center", 151, 45.5, 30}, {"other", 150, 20, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.behaviour) + " to " + std::to_string(c.growTo));
        auto v = build<NEBView>(std::string("<view width='100' height='100'><view id='s' x='20' width='30' sizeX='") +
                                c.behaviour + "'/></view>");
        v->sizeTo(c.growTo, 100);
        auto s = find(v, "s");
        EXPECT_EQ(s->get_x(), c.x);
        EXPECT_EQ(s->get_width(), c.width);
    }
}

// The view has no content and no minimum of its own, so the default of 4 is the limit on both
// axes.
TEST_F(SizingTest, AViewNeverShrinksBelowItsMinimum) {
    auto v = build<NEBView>("<view width='100' height='100'/>");
    v->sizeTo(2, 2);
    EXPECT_EQ(v->get_width(), 4);
    EXPECT_EQ(v->get_height(), 4);
}

// The subview starts at x 100 with width 50. Right keeps its right edge at 150, so growing by 10
// moves x to 90. Center grows by 5 and would start at 97.5, which is rounded to 98. Left keeps x.
TEST_F(SizingTest, CheckingMinimumsGrowsTowardsTheAnchoredSide) {
    struct Case {
        const char* behaviour;
        double minWidth;
        double x;
    };
    for (const Case& c : {Case{"right", 60, 90}, Case{"center", 55, 98}, Case{"left", 60, 100}}) {
        SCOPED_TRACE(c.behaviour);
        auto parent = build<NEBView>(std::string("<view width='300' height='100'><view id='s' x='100' width='50' "
                                                 "height='10' sizeX='") +
                                     c.behaviour + "' minWidth='" + std::to_string(c.minWidth) + "'/></view>");
        auto s = find(parent, "s");
        // Building does not settle this by itself in the test; the call is what applies the
        // minimum that is larger than the width.
        s->checkMinimalSizes();
        EXPECT_EQ(s->get_width(), c.minWidth);
        EXPECT_EQ(s->get_x(), c.x);
    }
}

// The numbers rest on a newly created view being 100 wide. Content of 300 then allows offsets from
// 0 to 300 - 100 = 200. Content of 60 that is centred gets (60 - 100) / 2 = -20, a negative offset
// that pushes it inwards.
TEST_F(SizingTest, ScrollOffsetsAreClampedOrCentred) {
    struct Case {
        const char* name;
        double content;
        double offset;
        bool center;
        double expected;
    };
    const Case cases[] = {
        {"past the end", 300, 250, false, 200},
        {"before the start", 300, -5, false, 0},
        {"inside", 300, 120, false, 120},
        {"small content centred", 60, 0, true, -20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = NEBObject::create<ContentView>();
        v->contentWidth = c.content;
        v->contentHeight = 100;
        v->set_scrollCenter(c.center);
        // The offset is set out of range on purpose; it is read back after updateScroll, which
        // brings it into range.
        v->set_scrollOffset(aeris::Point(c.offset, 0));
        v->updateScroll();
        EXPECT_EQ(v->get_scrollOffset().x, c.expected);
    }
    // Centring scrolls on every update, even when nothing had to move.
    auto v = NEBObject::create<ContentView>();
    v->contentWidth = 300;
    v->contentHeight = 300;
    v->set_scrollCenter(true);
    v->updateScroll();
    v->updateScroll();
    EXPECT_EQ(v->scrolls, 2);
}

// The content view and its bars are tied together by id in the markup. Only the horizontal bar is
// expected to hide here, and the vertical bar has to follow the height of the content view.
TEST_F(SizingTest, AutomaticBarsShowWhenNeededAndGiveBackTheirRoom) {
    auto root = build<NEBView>(
        "<view width='300' height='300'>"
        "<testContent id='c' width='100' height='100' hScrollBar='hbar_autoVisible' vScrollBar='vbar'/>"
        "<testScrollBar id='hbar_autoVisible' width='100' height='18'/>"
        "<testScrollBar id='vbar' width='18' height='100'/>"
        "</view>");
    auto content = find<ContentView>(root, "c");
    auto hbar = find<FakeScrollBar>(root, "hbar_autoVisible");
    auto vbar = find<FakeScrollBar>(root, "vbar");
    // Selector and target are already set after the build, before any scroll update has been asked
    // for.
    EXPECT_EQ(hbar->selector, NEBView::SELECTOR_HSCROLL);
    EXPECT_EQ(hbar->target.lock(), content);
    EXPECT_EQ(vbar->selector, NEBView::SELECTOR_VSCROLL);

    content->contentWidth = 50;  // fits: the bar goes and the view takes its room
    content->contentHeight = 50;
    content->updateScroll();
    EXPECT_FALSE(hbar->get_visible());
    // The view's 100 plus the 18 of the hidden bar.
    EXPECT_EQ(content->get_height(), 118);
    EXPECT_EQ(vbar->get_height(), 118);

    content->contentWidth = 500;  // too wide: the bar comes back
    // Showing the bar takes the 18 away again, so a full round trip ends at the starting sizes and
    // no room is lost or gained.
    content->updateScroll();
    EXPECT_TRUE(hbar->get_visible());
    EXPECT_EQ(content->get_height(), 100);
    EXPECT_EQ(vbar->get_height(), 100);
    // The bar is told both the content width and the visible width.
    EXPECT_EQ(hbar->contentSize, 500);
    EXPECT_EQ(hbar->viewSize, 100);
}

TEST_F(SizingTest, BarMessagesScrollTheContent) {
    auto root = build<NEBView>(
        "<view width='300' height='300'>"
        "<testContent id='c' width='100' height='100' hScrollBar='hbar'/>"
        "<testScrollBar id='hbar' width='100' height='18'/></view>");
    auto content = find<ContentView>(root, "c");
    auto hbar = find<FakeScrollBar>(root, "hbar");
    // Set before the message goes out: the message names the selector and the bar but carries no
    // number, so the view has to read the 42 from the bar.
    hbar->scrollValue = 42;
    EXPECT_TRUE(content->takeMessage(std::make_shared<NEBControlMessage>(NEBView::SELECTOR_HSCROLL, hbar, false)));
    EXPECT_EQ(content->get_scrollOffset().x, 42);
    // A message for a bar the view does not have is swallowed.
    EXPECT_TRUE(content->takeMessage(std::make_shared<NEBControlMessage>(NEBView::SELECTOR_VSCROLL, hbar, false)));
    // No vertical offset may come from the horizontal bar's 42.
    EXPECT_EQ(content->get_scrollOffset().y, 0);
    // An unknown selector is refused, in contrast to the swallowed one above.
    EXPECT_FALSE(content->takeMessage(std::make_shared<NEBControlMessage>("other", hbar, false)));
}

TEST_F(SizingTest, AScrollViewMovesItsFirstSubview) {
    auto root = build<NEBView>(
        "<view width='300' height='300'>"
        "<scrollView id='s' width='100' height='100' hScrollBar='bar'>"
        "<view id='content' width='400' height='100'><view id='deep' width='10' height='10'/></view>"
        "</scrollView><testScrollBar id='bar' width='100' height='18'/></view>");
    auto scroll = find(root, "s");
    auto content = find(root, "content");
    EXPECT_TRUE(scroll->get_hasMask());
    scroll->set_scrollOffset(aeris::Point(150, 0));
    // Setting the offset and moving the content are separate steps here. An offset of 150 places
    // the first subview at x -150.
    scroll->scrollContent();
    EXPECT_EQ(content->get_x(), -150);
    // A narrower content view clamps the offset at once; a deeper view does not.
    content->sizeTo(200, 100);
    // The largest offset is now 200 - 100 = 100, and the subview moves along without another call
    // to scrollContent.
    EXPECT_EQ(scroll->get_scrollOffset().x, 100);
    EXPECT_EQ(content->get_x(), -100);
    // 150 is beyond the new limit of 100, so an update would pull it back. That it stays at 150
    // after the deeper view is resized shows that no update ran.
    scroll->set_scrollOffset(aeris::Point(150, 0));
    find(root, "deep")->sizeTo(20, 20);
    EXPECT_EQ(scroll->get_scrollOffset().x, 150);
}

}  // namespace
}  // namespace neb

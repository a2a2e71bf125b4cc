// The gallery's scroll view: content sizes, a drag from the first move, a glide that a
// still press leaves alone, and the items under the press following the whole gesture.
#include <gtest/gtest.h>

#include "aeris/core/MainLoop.h"
#include "aeris/display/Stage.h"
#include "aeris/core/XML.h"
#include "gallery/ui/QKGalleryScrollView.h"
#include "gallery/ui/QKGalleryUIClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "ui/PanelTestSupport.h"

namespace {

using ui::QKGalleryScrollView;

// An item that logs the tracking calls it takes with the points as it sees them.
class TrackedItem : public neb::NEBView {
public:
    void startMouseTracking(const aeris::Point& p, const std::shared_ptr<neb::NEBEventMessage>&) override {
        log->push_back(name + " start " + ui::test::num(p.x) + "," + ui::test::num(p.y));
    }
    void currentMouseTracking(const aeris::Point&, const aeris::Point& c, const aeris::Point&, bool,
                              const std::shared_ptr<neb::NEBEventMessage>&) override {
        log->push_back(name + " move " + ui::test::num(c.x) + "," + ui::test::num(c.y));
    }
    void endMouseTracking(const aeris::Point&, const aeris::Point& e, const aeris::Point&,
                          const std::shared_ptr<neb::NEBEventMessage>&) override {
        log->push_back(name + " end " + ui::test::num(e.x) + "," + ui::test::num(e.y));
    }
    std::string name;
    std::vector<std::string>* log = nullptr;
};

class GalleryScrollViewTest : public ui::test::PanelWorld {
protected:
    GalleryScrollViewTest() {
        ui::QKGalleryUIClasses::define();
        neb::NEBClasses::consolidateClasses();
        stage->setFrameRate(60);  // the glide runs on the stage's frames
    }
    // A 200 x 100 view at (0, 0) of the main view, its content `contentHeight` high.
    std::shared_ptr<QKGalleryScrollView> make(double contentHeight, const std::string& attributes = "") {
        auto view = std::dynamic_pointer_cast<QKGalleryScrollView>(neb::NEBCoreUtils::createObjectTree(
            aeris::XML::parse("<qkgalleryscrollview width='200' height='100' " + attributes + "/>")));
        EXPECT_TRUE(view);
        mainView->addSubview(view);
        content = neb::NEBObject::create<neb::NEBView>();
        content->sizeTo(200, contentHeight);
        view->addSubview(content);
        return view;
    }
    std::shared_ptr<TrackedItem> item(const std::string& name, double x, double y, double w, double h) {
        auto i = neb::NEBObject::create<TrackedItem>();
        i->name = name;
        i->log = &calls;
        i->moveTo(x, y);
        i->sizeTo(w, h);
        content->addSubview(i);
        return i;
    }
    std::shared_ptr<neb::NEBView> content;
    std::vector<std::string> calls;
};

TEST_F(GalleryScrollViewTest, ContentSizesCountTheLowestItemAndThePadding) {
    auto empty = std::dynamic_pointer_cast<QKGalleryScrollView>(
        neb::NEBCoreUtils::createObjectTree(aeris::XML::parse("<qkgalleryscrollview width='200' height='100'/>")));
    EXPECT_EQ(empty->contentExtent().height, 0);
    EXPECT_EQ(empty->contentExtent().width, 0);
    auto view = make(80);
    EXPECT_EQ(view->get_bottomPadding(), 25);
    EXPECT_EQ(view->contentExtent().height, 105);
    item("low", 0, 250, 50, 40);
    EXPECT_EQ(view->contentExtent().height, 315);
    EXPECT_EQ(view->contentExtent().width, 200);
    auto flush = make(80, "bottomPadding='0'");
    EXPECT_EQ(flush->contentExtent().height, 80);
}

TEST_F(GalleryScrollViewTest, TheFirstMoveScrollsAndTheReleaseGlides) {
    auto view = make(400);
    view->startMouseTracking({50, 80}, nullptr);
    EXPECT_FALSE(view->get_isScrolling());
    view->currentMouseTracking({50, 80}, {50, 70}, {50, 80}, true, nullptr);
    EXPECT_TRUE(view->get_isScrolling());
    EXPECT_EQ(view->get_scrollOffset().y, 10);
    EXPECT_EQ(content->get_y(), -10);
    for (int y = 60; y >= 20; y -= 10) {
        loop->advance(10);
        view->currentMouseTracking({50, 80}, {50, static_cast<double>(y)}, {50, y + 10.0}, true, nullptr);
    }
    view->endMouseTracking({50, 80}, {50, 20}, {50, 30}, nullptr);
    EXPECT_FALSE(view->get_isScrolling());
    ASSERT_TRUE(view->scrollObject().timerActive()) << "no glide";
    const double released = view->get_scrollOffset().y;

    // A press that never moves leaves the glide going; the first move of the next takes over.
    view->startMouseTracking({50, 50}, nullptr);
    view->endMouseTracking({50, 50}, {50, 50}, {50, 50}, nullptr);
    loop->advance(100);
    EXPECT_TRUE(view->scrollObject().timerActive());
    EXPECT_GT(view->get_scrollOffset().y, released);
    view->startMouseTracking({50, 50}, nullptr);
    view->currentMouseTracking({50, 50}, {50, 51}, {50, 50}, true, nullptr);
    EXPECT_FALSE(view->scrollObject().timerActive());
    view->endMouseTracking({50, 50}, {50, 51}, {50, 51}, nullptr);
    view->scrollObject().stopTimer();
}

TEST_F(GalleryScrollViewTest, ItemsUnderThePressFollowTheGesture) {
    auto view = make(90);  // shorter than the view with its padding: never scrolls
    item("a", 0, 0, 100, 50);
    item("b", 50, 0, 100, 50);  // overlaps a from x 50
    item("c", 0, 50, 100, 40);
    view->startMouseTracking({60, 10}, nullptr);
    view->currentMouseTracking({60, 10}, {60, 60}, {60, 10}, true, nullptr);  // over c now
    view->endMouseTracking({60, 10}, {60, 60}, {60, 60}, nullptr);
    EXPECT_FALSE(view->get_isScrolling());
    EXPECT_EQ(view->get_scrollOffset().y, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"a start 60,10", "b start 10,10", "a move 60,60", "b move 10,60",
                                               "a end 60,60", "b end 10,60"}));
    // A press on an item's right edge misses it.
    calls.clear();
    view->startMouseTracking({100, 20}, nullptr);
    EXPECT_EQ(calls, std::vector<std::string>{"b start 50,20"});
}

}  // namespace

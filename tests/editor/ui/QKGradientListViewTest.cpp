// The gradient preset strip in a test layout of the running editor: swatches drawn from
// the presets, the row scrolled by the finger within its bounds, the ten-pixel tap rule,
// the lift after 1000 ms of an editable strip, the shuffle, and the drops (a cell: one
// "Insert Gradient" step; past the row, above or below: one "Remove Gradient" step).

#include "EditorScreen.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "editor/processor/QKGradientProcessor.h"
#include "editor/ui/QKGradientListView.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/core/NEBCoreUtils.h"

namespace editor::ui::test {
namespace {

using aeris::Point;
using processor::QKGradientObject;
using processor::QKGradientProcessor;

// A strip 320 wide and 60 high shows cells 50 pixels wide, so the centre of cell n is at n * 50 +
// 25 while the row is not scrolled. The tests send touches on the virtual clock and compare the
// strip's own item list with the processor's preset list.
class GradientListViewTest : public EditorScreen {
protected:
    void SetUp() override {
        ASSERT_TRUE(start(480, 640));
        openEditor();
        ASSERT_TRUE(model_);
        gradient_ = neb::NEBObject::create<QKGradientProcessor>();
        gradient_->set_xml(aeris::XML::parse("<qkgradientprocessor/>"));
        gradient_->readXML();
        gradient_->set_startRect(aeris::Rectangle(0, 0, 100, 50));
        strip_ = std::dynamic_pointer_cast<QKGradientListView>(neb::NEBCoreUtils::createObjectTree(
            aeris::XML::parse("<qkgradientlistview id='testStrip' x='0' y='0' width='320' height='60'/>")));
        ASSERT_TRUE(strip_) << "the class is registered";
        model_->containerView()->addSubview(strip_);
    }
    // n presets, the i-th red to a blue of i.
    void presets(int n) {
        // The blue value i of the last stop tells the presets apart. They are inserted from index
        // 0, so a second call puts its presets in front of those already there. setup() comes
        // last, so the strip is handled with the full list in place.
        for (int i = 0; i < n; ++i) {
            auto g = std::make_shared<QKGradientObject>();
            g->startPoint = Point(0, 0.5);
            g->endPoint = Point(1, 0.5);
            g->stops = {QKGradientProcessor::createStop(0xFF0000, 1, 0),
                        QKGradientProcessor::createStop(std::uint32_t(i), 1, 1)};
            gradient_->insertGradientUser(g, i);
        }
        strip_->setup(gradient_);
    }
    // Stores the start point that move() and release() pass on, so a press has to come before
    // either of them.
    void press(Point p) {
        start_ = p;
        strip_->startMouseTracking(p, nullptr);
    }
    // The clock advances before the move is sent, so the strip sees afterMs as time already held.
    void move(Point p, double afterMs = 20) {
        loop()->advance(afterMs);
        strip_->currentMouseTracking(start_, p, p, true, nullptr);
    }
    void release(Point p) {
        loop()->advance(20);
        strip_->endMouseTracking(start_, p, p, nullptr);
    }
    // Needs an editable strip and an unscrolled row. The finger stays at the centre of the cell,
    // and 1001 ms is the first whole millisecond past the limit.
    void lift(int cell) {
        press(Point(cell * 50 + 25, 30));
        move(Point(cell * 50 + 25, 30), 1001);
        ASSERT_TRUE(strip_->isDragMode());
    }
    std::vector<std::shared_ptr<QKGradientObject>> list() const { return gradient_->get_gradientList(); }
    std::string lastStep() const { return gradient_->get_undoManager()->getUndoString(); }

    std::shared_ptr<QKGradientProcessor> gradient_;
    std::shared_ptr<QKGradientListView> strip_;
    Point start_;
};

TEST_F(GradientListViewTest, SwatchesShowTheirPresetsOverTheChecker) {
    auto radial = std::make_shared<QKGradientObject>();
    radial->type = QKGradientProcessor::TYPE_RADIAL;
    radial->startPoint = Point(0.5, 0.5);
    radial->endPoint = Point(0.9, 0.5);
    radial->stops = {QKGradientProcessor::createStop(0x00FF00, 1, 0), QKGradientProcessor::createStop(0x000000, 0, 1)};
    // This preset runs from red to 0x000000, which is why the probes in the first cell fall from
    // 0xFD to 0x05 in red.
    presets(1);
    gradient_->insertGradientUser(radial, 1);
    strip_->updateItems();
    ASSERT_EQ(strip_->get_itemList().size(), 2u);
    auto shot = std::make_shared<aeris::BitmapData>(100, 50, true, 0);
    shot->draw(strip_->get_itemSprite());
    const struct {
        int x, y;
        std::uint32_t want;
    } probes[] = {{2, 25, 0xFFFD0000}, {48, 25, 0xFF050000}, {75, 25, 0xFF00FF00}};
    for (const auto& p : probes) {
        const std::uint32_t got = shot->getPixel32(p.x, p.y);
        // Compares blue, green, red and alpha in turn, each within 12, which leaves room for small
        // drawing differences.
        for (int s = 0; s < 32; s += 8)
            EXPECT_NEAR(int((got >> s) & 255), int((p.want >> s) & 255), 12) << p.x << " " << std::hex << got;
    }
    EXPECT_EQ(shot->getPixel32(0, 25), 0u) << "the margin";
    // The radius is 0.4 of the swatch, at most 20 pixels in a 50 pixel cell, so x 95 is at or past
    // the rim around the centre at 75.
    const std::uint32_t rim = shot->getPixel32(95, 25);
    EXPECT_EQ(rim >> 24, 0xFFu) << "the checker under the clear rim";
    // Compares the green byte with the blue one; any green left from the gradient would make them
    // differ.
    EXPECT_EQ(rim & 0xFF00, (rim & 0xFF) << 8) << "grey: no green past the radius";
}

TEST_F(GradientListViewTest, TheRowFollowsTheFingerWithinItsBounds) {
    presets(3);
    press(Point(100, 30));
    move(Point(20, 30));
    // Three cells take 150 of the 320 pixels, so there is nothing to scroll.
    EXPECT_EQ(strip_->get_scrollOffset().x, 0) << "a short row stays at the left edge";
    release(Point(20, 30));
    presets(7);  // ten in all
    ASSERT_EQ(list().size(), 10u);
    // Each drag starts from where the last one left the row.
    for (const auto& [by, want] : {std::pair{-400.0, -180.0}, {60.0, -120.0}, {400.0, 0.0}}) {
        press(Point(100, 30));
        move(Point(100 + by, 30));
        // Ten cells are 500 wide, so the offset runs from 320 - 500 = -180 to 0. The drags give
        // -400, held at -180, then -180 + 60 = -120, then -120 + 400 = 280, held at 0.
        EXPECT_EQ(strip_->get_scrollOffset().x, want) << by;
        EXPECT_EQ(strip_->get_itemSprite()->x(), want);
        release(Point(100 + by, 30));
    }
    strip_->scrollToGradient(list()[9]);
    EXPECT_EQ(strip_->get_scrollOffset().x, -180) << "the last one, clamped";
    // A preset that is not in the list leaves the offset as it was.
    strip_->scrollToGradient(std::make_shared<QKGradientObject>());
    EXPECT_EQ(strip_->get_scrollOffset().x, -180);
}

// A tap (largest move under 10 px) makes the preset current as one step; 10 px is a scroll.
TEST_F(GradientListViewTest, TapsAndTheTenPixelRule) {
    presets(4);
    const std::string before = lastStep();
    press(Point(110, 30));
    move(Point(119, 30));
    release(Point(119, 30));
    EXPECT_EQ(lastStep(), "Undo Set Gradient");
    // x 110 falls in cell 2, from 100 to 150, whose last stop has colour 2.
    EXPECT_EQ(gradient_->get_stopList().back()->color, 2u) << "the third preset";
    gradient_->get_undoManager()->undoGroup();
    press(Point(110, 30));
    move(Point(120, 30));
    // The finger is back at its start, yet the earlier 10 pixels still rule out a tap.
    release(Point(110, 30));
    EXPECT_EQ(lastStep(), before) << "ten pixels is no tap";
}

TEST_F(GradientListViewTest, AnEditableStripLiftsAfterASecondAndTheOthersShuffle) {
    presets(4);
    press(Point(75, 30));
    move(Point(75, 30), 1000);
    EXPECT_FALSE(strip_->isDragMode()) << "not at 1000 ms";
    release(Point(75, 30));
    EXPECT_EQ(lastStep(), "Undo Set Gradient") << "a still press of a strip that is not editable taps";
    gradient_->get_undoManager()->undoGroup();

    strip_->set_editable(true);
    lift(1);
    auto lifted = strip_->get_dragItem();
    EXPECT_EQ(lifted->gradient, list()[1]);
    EXPECT_EQ(lifted->sprite->scaleX(), QKGradientListView::LIFT_SCALE);
    EXPECT_NE(lifted->sprite->parent(), strip_->get_itemSprite()) << "above every window";
    EXPECT_EQ(strip_->get_itemList()[1], lifted) << "back over its own cell";
    // x 175 is in cell 3, so the presets from cells 2 and 3 each move one cell to the left.
    move(Point(175, 30));
    EXPECT_EQ(strip_->get_itemList()[3], lifted);
    // This is the preset that was in cell 3; its sprite slides from x 150 to 100, so after 50 ms
    // it is in between.
    auto shifted = strip_->get_itemList()[2];
    EXPECT_TRUE(strip_->animating());
    loop()->advance(50);
    EXPECT_GT(shifted->sprite->x(), 100);
    EXPECT_LT(shifted->sprite->x(), 150);
    loop()->advance(200);
    EXPECT_EQ(shifted->sprite->x(), 100);
    EXPECT_FALSE(strip_->animating()) << "a shuffle lasts 200 ms";
    // y 80 is below the 60 pixel strip, so the lifted item leaves the item list before the
    // release; the preset itself is removed on release.
    move(Point(175, 80));
    EXPECT_EQ(strip_->get_itemList().size(), 3u) << "below the strip the others close the gap";
    release(Point(175, 80));
    EXPECT_EQ(lastStep(), "Undo Remove Gradient");
    EXPECT_EQ(list().size(), 3u);
}

// Drops: the own cell and the first free cell after the row move (one "Insert Gradient"
// step each); a cell further on deletes.
TEST_F(GradientListViewTest, DropsMoveToACellOrDelete) {
    presets(4);
    strip_->set_editable(true);
    const auto original = list();
    // Cell 5 is at x 275, still over the strip but past the first free cell, 4, so that drop
    // deletes. A drop on the own cell keeps the order and still records a step.
    const struct {
        int from, dropCell;
        const char* step;
        std::vector<int> order;  // the original indexes after the drop
    } cases[] = {
        {1, 1, "Undo Insert Gradient", {0, 1, 2, 3}},
        {0, 3, "Undo Insert Gradient", {1, 2, 3, 0}},
        {2, 0, "Undo Insert Gradient", {2, 0, 1, 3}},
        {1, 5, "Undo Remove Gradient", {0, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.dropCell));
        // Rebuilds the row from the list that the previous case's undo restored, so that c.from is
        // again an index into the original order.
        strip_->updateItems();
        lift(c.from);
        move(Point(c.dropCell * 50 + 25, 30));
        release(Point(c.dropCell * 50 + 25, 30));
        EXPECT_EQ(lastStep(), c.step);
        ASSERT_EQ(list().size(), c.order.size());
        // Compares pointers, so a drop has to move the same preset object rather than a copy.
        for (std::size_t i = 0; i < c.order.size(); ++i) EXPECT_EQ(list()[i], original[std::size_t(c.order[i])]) << i;
        gradient_->get_undoManager()->undoGroup();
        EXPECT_EQ(list(), original) << "one step";
    }
}

}  // namespace
}  // namespace editor::ui::test

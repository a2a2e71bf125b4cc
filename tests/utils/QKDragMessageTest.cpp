/*
 * Takes drag images from snapshot to end on virtual time, so no test waits for a real clock. A
 * test hands a workspace cell to addDragImage, goes on through startDragImages, updateDragImages
 * and endDragImages, and reads the clip's size, position and opacity between the steps. The stage,
 * workspace and top layer reach the drag code through the runtime hooks, not as arguments. The
 * last test puts its own window theme in place to record which images are framed and at what size.
 */
#include <gtest/gtest.h>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "neb/core/NEBObject.h"
#include "neb/theme/NEBWindowTheme.h"
#include "utils/QKDragMessage.h"
#include "utils/QKRuntime.h"

using utils::QKDragMessage;

namespace {

struct DragFixture : ::testing::Test {
    // The loop and the state are declared first, so they exist before any display object is made
    // and are destroyed after them.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope state;
    std::shared_ptr<aeris::Stage> stage = aeris::Stage::create(800, 600);
    std::shared_ptr<aeris::Sprite> workspace = std::make_shared<aeris::Sprite>();
    std::shared_ptr<aeris::Sprite> topLayer = std::make_shared<aeris::Sprite>();

    DragFixture() {
        stage->addChild(workspace);
        stage->addChild(topLayer);
        // The hooks capture this, so they may be called only while the fixture lives.
        utils::QKRuntime::hooks().stage = [this] { return stage; };
        utils::QKRuntime::hooks().workspaceSprite = [this] { return workspace; };
        utils::QKRuntime::hooks().topLayer = [this] { return topLayer; };
    }
    // A filled cell of the given size at (x, y) in the workspace.
    std::shared_ptr<aeris::Shape> cell(double x, double y, double w, double h) {
        auto shape = std::make_shared<aeris::Shape>();
        shape->graphics().beginFill(0x3366CC);
        shape->graphics().drawRect(0, 0, w, h);
        shape->graphics().endFill();
        shape->setX(x);
        shape->setY(y);
        workspace->addChild(shape);
        return shape;
    }
};

}  // namespace

TEST_F(DragFixture, TheImageGrowsCentredOnTheFingerAndStops) {
    auto drag = std::make_shared<QKDragMessage>(nullptr);
    // The finger at (150, 120) is the centre of the 100 by 40 cell at (100, 100), which puts the
    // clip's left edge at 150 - 50 = 100 on start.
    drag->addDragImage(cell(100, 100, 100, 40), 100, 40, false, aeris::Point(150, 120));
    ASSERT_EQ(drag->dragImages().size(), 1u);
    const auto& sprite = drag->dragImages()[0].clip;
    drag->startDragImages({150, 120});
    EXPECT_EQ(sprite->alpha(), QKDragMessage::DRAG_ALPHA);
    EXPECT_EQ(sprite->x(), 100);
    loop->advance(20);
    drag->updateDragImages({160, 130});
    loop->advance(30);  // the tick at 50 ms
    // Full size is 1.7 times the clip: 100 becomes 170 and 40 becomes 68. Centred on the finger at
    // 160, the left edge is now 160 - 85 = 75.
    EXPECT_NEAR(sprite->width(), 170, 1e-9);
    EXPECT_NEAR(sprite->height(), 68, 1e-9);
    EXPECT_NEAR(sprite->x() + sprite->width() / 2, 160, 1e-9);
    EXPECT_NEAR(sprite->y() + sprite->height() / 2, 130, 1e-9);
    EXPECT_TRUE(drag->isGrowing());
    loop->advance(10);
    EXPECT_FALSE(drag->isGrowing());
    EXPECT_NEAR(sprite->width(), 170, 1e-9);
    drag->endDragImages({160, 130});
    EXPECT_EQ(topLayer->numChildren(), 0);
    EXPECT_EQ(drag->bitmapData(), nullptr);
}

TEST_F(DragFixture, WithoutScalingTheImageKeepsItsSize) {
    auto drag = std::make_shared<QKDragMessage>(nullptr);
    drag->set_wantsScale(false);
    drag->addDragImage(cell(0, 0, 100, 40), 100, 40);
    EXPECT_FALSE(drag->isGrowing());
    drag->startDragImages({50, 20});
    // By 200 ms a scaled image would long have finished growing, as the test above sees that at 60
    // ms.
    loop->advance(200);
    EXPECT_EQ(drag->dragImages()[0].clip->width(), 100);
    EXPECT_EQ(drag->dragImages()[0].clip->x(), -50);  // centred on the clip's origin
}

TEST_F(DragFixture, OpacityFollowsTheDropTarget) {
    auto drag = std::make_shared<QKDragMessage>(nullptr);
    drag->addDragImage(cell(0, 0, 10, 10), 10, 10);
    drag->startDragImages({5, 5});
    auto target = std::make_shared<neb::NEBObject>();
    // The closing false shows that the opacity drops back once the target is gone, not just that
    // it rises.
    for (const bool over : {false, true, false}) {
        drag->set_dragTarget(over ? target : nullptr);
        drag->updateDragImages({8, 8});
        EXPECT_EQ(drag->dragImages()[0].clip->alpha(), over ? 1.0 : QKDragMessage::DRAG_ALPHA) << over;
    }
    drag->endDragImages({8, 8});
}

TEST_F(DragFixture, ASnapshotAtScreenResolution) {
    workspace->setScaleX(2);
    workspace->setScaleY(2);
    auto drag = std::make_shared<QKDragMessage>(nullptr);
    drag->set_wantsScale(false);
    drag->addDragImage(cell(10, 10, 50, 20), 50, 20);
    ASSERT_TRUE(drag->bitmapData());
    // At scale 2 the 50 by 20 cell covers 100 by 40 screen pixels and its place (10, 10) becomes
    // (20, 20). Pixel (50, 20) is the middle of the snapshot.
    EXPECT_EQ(drag->bitmapData()->width(), 100);
    EXPECT_EQ(drag->bitmapData()->height(), 40);
    EXPECT_EQ(drag->bitmapData()->getPixel32(50, 20), 0xFF3366CCu);
    EXPECT_NEAR(drag->dragImages()[0].clip->width(), 50, 1e-9);  // shown at the clip's size
    EXPECT_EQ(drag->dragImages()[0].pos, aeris::Point(20, 20));
}

TEST_F(DragFixture, EndingDuringTheGrowthStopsIt) {
    auto drag = std::make_shared<QKDragMessage>(nullptr);
    drag->addDragImage(cell(0, 0, 100, 40), 100, 40);
    drag->startDragImages({50, 20});
    loop->advance(20);
    drag->endDragImages({50, 20});
    EXPECT_FALSE(drag->isGrowing());
    EXPECT_EQ(topLayer->numChildren(), 0);
    // Ending takes the clip off the top layer but leaves it in dragImages, so its width can still
    // be compared after more time has passed.
    const double width = drag->dragImages()[0].clip->width();
    loop->advance(100);
    EXPECT_EQ(drag->dragImages()[0].clip->width(), width);
}

namespace {

// Notes where the window theme is asked to frame a drag image.
class FramingWindowTheme : public neb::NEBWindowTheme {
public:
    void drawDragFrame(const std::shared_ptr<aeris::Sprite>& sprite, const aeris::Rectangle& rect) override {
        // The raw pointer serves only to compare identity; the drag's own list keeps the sprite
        // alive.
        framed.push_back({sprite.get(), rect});
    }
    std::vector<std::pair<aeris::Sprite*, aeris::Rectangle>> framed;
};

}  // namespace

TEST_F(DragFixture, AFramedImageGetsTheWindowThemesFrameAtTheClipsSize) {
    // The theme is never passed to the drag. Creating it is enough for addDragImage to reach it,
    // so this has to come first.
    auto theme = neb::NEBObject::create<FramingWindowTheme>();
    workspace->setScaleX(2);
    workspace->setScaleY(2);
    auto drag = std::make_shared<QKDragMessage>(nullptr);
    drag->set_wantsScale(false);
    drag->addDragImage(cell(10, 10, 50, 20), 50, 20, true);
    drag->addDragImage(cell(10, 10, 30, 30), 30, 30, false);
    ASSERT_EQ(theme->framed.size(), 1u);
    EXPECT_EQ(theme->framed[0].first, drag->dragImages()[0].clip.get());
    // The frame gets the clip's 50 by 20, not the 100 by 40 of the doubled workspace.
    EXPECT_NEAR(theme->framed[0].second.width, 50, 1e-9);
    EXPECT_NEAR(theme->framed[0].second.height, 20, 1e-9);
}

/*
 * Checks what lies under a stage point in three ways: a direct hitTestPoint on one object, the
 * stage's choice of pointer target, and its listing of the objects there. Each test builds a small
 * tree of named shapes and compares the name of the target found, the stage itself standing for a
 * miss. No frame is rendered first, so the answers come from the tree as the last setter left it.
 * Flags set in one step last into the next, so the order of steps matters.
 */
#include <gtest/gtest.h>

#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"

using namespace aeris;

namespace {

SpritePtr circleSprite(const std::string& name, double cx, double cy, double r) {
    auto s = std::make_shared<Sprite>();
    s->setName(name);
    s->graphics().beginFill(0);
    s->graphics().drawCircle(cx, cy, r);
    return s;
}

SpritePtr rectSprite(const std::string& name, double x, double y, double w, double h) {
    auto s = std::make_shared<Sprite>();
    s->setName(name);
    s->graphics().beginFill(0);
    s->graphics().drawRect(x, y, w, h);
    return s;
}

// The stage is told by its address and needs no name. Anything else is read through name(), so
// targetAt must give an object even where nothing is hit.
std::string targetName(Stage& stage, double x, double y) {
    auto t = stage.targetAt(x, y);
    return t.get() == &stage ? "stage" : t->name();
}

}  // namespace

TEST(HitTest, BoundsOrShapeThroughTransforms) {
    auto stage = Stage::create(200, 200);
    auto holder = std::make_shared<Sprite>();
    holder->setX(100);
    holder->setY(100);
    holder->setScaleX(2);
    holder->setScaleY(2);
    auto c = circleSprite("c", 0, 0, 10);  // a circle of radius 20 on the stage at (100, 100)
    holder->addChild(c);
    stage->addChild(holder);
    // The circle's box spans 80 to 120 both ways. (117, 117) is 17 off the centre on each axis,
    // about 24 away and so beyond the radius of 20, while (118, 100) is only 18 away.
    struct Case {
        double x, y;
        bool bounds, shape;
    } cases[] = {
        {100, 100, true, true},   {118, 100, true, true},
        {117, 117, true, false},  // inside the box, outside the circle
        {121, 100, false, false}, {79, 100, false, false},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(c->hitTestPoint(k.x, k.y, false), k.bounds) << k.x << "," << k.y;
        EXPECT_EQ(c->hitTestPoint(k.x, k.y, true), k.shape) << k.x << "," << k.y;
    }
    // Rotated: a long thin bar turned upright.
    auto bar = rectSprite("bar", 0, 0, 40, 4);
    // A quarter turn sends (x, y) to (-y, x), so with x at 50 the bar covers x 46 to 50 and y 0 to
    // 40. (60, 2) would hit only if the rotation were ignored.
    bar->setRotation(90);
    bar->setX(50);
    stage->addChild(bar);
    EXPECT_TRUE(bar->hitTestPoint(48, 30, true));
    EXPECT_FALSE(bar->hitTestPoint(60, 2, true));
}

TEST(HitTest, MasksAndScrollRectsClipHits) {
    auto stage = Stage::create(100, 100);
    auto big = rectSprite("big", 0, 0, 50, 50);
    auto mask = rectSprite("mask", 0, 0, 10, 10);
    stage->addChild(big);
    stage->addChild(mask);
    big->setMask(mask);
    EXPECT_TRUE(big->hitTestPoint(5, 5, true));
    EXPECT_FALSE(big->hitTestPoint(30, 30, true));
    EXPECT_EQ(targetName(*stage, 30, 30), "stage");
    EXPECT_EQ(targetName(*stage, 5, 5), "big");  // the mask itself takes no input

    auto scroller = std::make_shared<Sprite>();
    scroller->setName("scroller");
    scroller->addChild(rectSprite("content", 0, 0, 100, 10));
    // With y at 60 the window covers x 0 to 20 and y 60 to 70 on the stage. x 50 is within the
    // content's own width of 100 but cut off by the window.
    scroller->setScrollRect(Rectangle(0, 0, 20, 10));
    scroller->setY(60);
    stage->addChild(scroller);
    EXPECT_EQ(targetName(*stage, 10, 65), "content");
    EXPECT_EQ(targetName(*stage, 50, 65), "stage");
}

TEST(HitTest, WhichObjectTakesPointerEvents) {
    auto stage = Stage::create(100, 100);
    auto back = rectSprite("back", 0, 0, 100, 100);
    auto button = std::make_shared<Sprite>();
    button->setName("button");
    auto face = std::make_shared<Shape>();  // plain drawing: its container takes the event
    face->graphics().beginFill(0);
    face->graphics().drawRect(10, 10, 20, 20);
    button->addChild(face);
    // Covers 12 to 17 over face's 10 to 30, so (14, 14) is in both and (20, 20) in face alone.
    auto label = rectSprite("label", 12, 12, 5, 5);
    button->addChild(label);
    stage->addChild(back);
    stage->addChild(button);

    EXPECT_EQ(targetName(*stage, 20, 20), "button");
    EXPECT_EQ(targetName(*stage, 14, 14), "label");
    label->setMouseEnabled(false);  // lets the press through to what lies beneath
    EXPECT_EQ(targetName(*stage, 14, 14), "button");
    label->setMouseEnabled(true);
    button->setMouseChildren(false);  // the button answers for all of its inside
    EXPECT_EQ(targetName(*stage, 14, 14), "button");
    button->setMouseEnabled(false);
    EXPECT_EQ(targetName(*stage, 20, 20), "back");
    // Enabled again so that the next miss can come only from the button being hidden.
    button->setMouseEnabled(true);
    button->setVisible(false);
    EXPECT_EQ(targetName(*stage, 20, 20), "back");
    EXPECT_EQ(targetName(*stage, 50, 50), "back");

    // A bitmap counts by its rectangle, and its container takes the event.
    auto frame = std::make_shared<Sprite>();
    frame->setName("frame");
    // Every pixel is fully transparent, so the hit at (92, 92) cannot come from colour.
    frame->addChild(std::make_shared<Bitmap>(std::make_shared<BitmapData>(5, 5, true, 0)));
    frame->setX(90);
    frame->setY(90);
    stage->addChild(frame);
    EXPECT_EQ(targetName(*stage, 92, 92), "frame");

    button->setVisible(true);
    // mouseChildren is still false on the button, yet face and label are listed. The button is
    // not, as it has no drawing of its own.
    auto under = stage->getObjectsUnderPoint(Point(14, 14));
    ASSERT_EQ(under.size(), 3u);  // bottom to top
    EXPECT_EQ(under[0], back);
    EXPECT_EQ(under[1], face);
    EXPECT_EQ(under[2], label);
}

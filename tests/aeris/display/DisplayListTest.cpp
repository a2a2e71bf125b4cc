/*
 * Exercises the display tree: child order and its errors, events on adding and removing,
 * transforms, sizes, coordinates through nested parents, frame events, blend modes and masks.
 * Small trees are built in memory, changed, and then asked for names, event logs or numbers worked
 * out by hand. The order and event tests compare object names, so those objects are named first.
 * Several coordinate tests release shared pointers on purpose, and there it matters which variable
 * still owns an object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/display/Transform.h"
#include "support/ErrorId.h"

using namespace aeris;

namespace {

SpritePtr named(const std::string& n) {
    auto s = std::make_shared<Sprite>();
    s->setName(n);
    return s;
}

std::vector<std::string> names(const DisplayObjectContainer& c) {
    std::vector<std::string> out;
    for (const auto& ch : c.children()) out.push_back(ch->name());
    return out;
}

using Log = std::vector<std::string>;

// Logs each event as type:listener<target, so "added:parent<child" means that the parent heard of
// its child being added. The log is held by reference and must outlive any event sent to the
// object.
void record(const DisplayObjectPtr& o, Log& log, std::initializer_list<const char*> types) {
    for (const char* t : types) {
        std::string type = t;
        // The object keeps its listeners, so a shared pointer captured in one would make the
        // object own itself and never be freed.
        std::weak_ptr<DisplayObject> weak = o;
        o->addEventListener(type, [&log, type, weak](const EventPtr& e) {
            auto self = weak.lock();
            auto target = e->targetAs<DisplayObject>();
            log.push_back(type + ":" + (self ? self->name() : "?") + "<" + (target ? target->name() : "?"));
        });
    }
}

}  // namespace

TEST(DisplayObjectContainer, ChildOrderAndMoves) {
    auto p = named("p");
    auto a = named("a"), b = named("b"), c = named("c");
    p->addChild(a);
    p->addChild(b);
    p->addChildAt(c, 0);
    EXPECT_EQ(names(*p), (std::vector<std::string>{"c", "a", "b"}));
    p->addChild(c);  // re-adding moves to the top
    EXPECT_EQ(names(*p), (std::vector<std::string>{"a", "b", "c"}));
    p->addChildAt(c, 0);
    EXPECT_EQ(names(*p), (std::vector<std::string>{"c", "a", "b"}));
    // The index is the place after the move: c, a, b becomes a, b, c. The swap below then
    // exchanges the two ends and leaves b where it is.
    p->setChildIndex(c, 2);
    EXPECT_EQ(p->getChildIndex(c), 2);
    p->swapChildren(a, c);
    EXPECT_EQ(names(*p), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(p->getChildByName("b"), b);
    EXPECT_EQ(p->getChildByName("zz"), nullptr);
    // A container counts as containing itself, not just its children.
    EXPECT_TRUE(p->contains(p));
    EXPECT_TRUE(p->contains(b));

    // Adding to another container takes it from the first.
    auto q = named("q");
    q->addChild(b);
    EXPECT_EQ(names(*p), (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(b->parent(), q);
    p->removeChildren();
    EXPECT_EQ(p->numChildren(), 0);
    EXPECT_EQ(a->parent(), nullptr);
}

TEST(DisplayObjectContainer, ErrorsAsTheRuntimeRaisesThem) {
    // The stranger never joins the tree; with the one child in p, index 2 is already past the end.
    auto p = named("p"), child = named("child"), stranger = named("stranger");
    p->addChild(child);
    struct Case {
        const char* what;
        std::function<void()> call;
        int errorID;
    } cases[] = {
        {"null child", [&] { p->addChild(nullptr); }, errorIds::NULL_PARAMETER},
        {"itself", [&] { p->addChild(p); }, errorIds::CHILD_OF_ITSELF},
        {"an ancestor", [&] { child->addChild(p); }, errorIds::CHILD_OF_DESCENDANT},
        {"index past the end", [&] { p->addChildAt(stranger, 2); }, errorIds::OUT_OF_BOUNDS},
        {"negative index", [&] { p->getChildAt(-1); }, errorIds::OUT_OF_BOUNDS},
        {"not a child", [&] { p->removeChild(stranger); }, errorIds::NOT_A_CHILD},
        {"index of a stranger", [&] { p->getChildIndex(stranger); }, errorIds::NOT_A_CHILD},
        {"remove out of range", [&] { p->removeChildAt(5); }, errorIds::OUT_OF_BOUNDS},
    };
    for (const Case& c : cases) {
        EXPECT_THROWS_ERROR_ID(c.call(), Error, c.errorID) << c.what;
    }
    // The refused calls must leave the child list as it was, with neither the stranger added nor
    // the child lost.
    EXPECT_EQ(p->numChildren(), 1);
}

TEST(DisplayObjectContainer, AddedAndStageEvents) {
    auto stage = Stage::create(100, 100);
    stage->setName("stage");
    auto parent = named("parent"), child = named("child"), grandchild = named("grandchild");
    // Joined before the listeners are attached, so this step leaves nothing in the log.
    child->addChild(grandchild);
    Log log;
    for (const auto& o : std::vector<DisplayObjectPtr>{parent, child, grandchild})
        record(o, log, {Event::ADDED, Event::ADDED_TO_STAGE, Event::REMOVED, Event::REMOVED_FROM_STAGE});

    parent->addChild(child);  // off the stage: only "added", which bubbles
    EXPECT_EQ(log, (Log{"added:child<child", "added:parent<child"}));
    log.clear();

    // The stage event goes to each object of the subtree, parents before children, and does not
    // bubble: the parent logs only its own. The stage has no recorder, so an "added" event
    // reaching it would not show.
    stage->addChild(parent);
    EXPECT_EQ(log, (Log{"added:parent<parent", "addedToStage:parent<parent", "addedToStage:child<child",
                        "addedToStage:grandchild<grandchild"}));
    EXPECT_EQ(grandchild->stage(), stage);
    log.clear();

    // "removed" still bubbles to the parent, so it is sent before the child is detached. The stage
    // events follow for the child and everything below it.
    parent->removeChild(child);
    EXPECT_EQ(log, (Log{"removed:child<child", "removed:parent<child", "removedFromStage:child<child",
                        "removedFromStage:grandchild<grandchild"}));
    EXPECT_EQ(grandchild->stage(), nullptr);
}

TEST(DisplayObjectContainer, ListenerMayMoveTheChildDuringRemoval) {
    auto a = named("a"), b = named("b"), child = named("child");
    a->addChild(child);
    child->addEventListener(Event::REMOVED, [&](const EventPtr&) {
        // The child still has its old parent while the event is sent, and the check limits the
        // move to that moment.
        if (child->parent() == a) b->addChild(child);
    });
    // After the listener returns, the removal must notice that the child has moved on; carrying on
    // blindly would detach it from b.
    a->removeChild(child);
    EXPECT_EQ(child->parent(), b);
    EXPECT_EQ(a->numChildren(), 0);
}

TEST(DisplayObject, TransformProperties) {
    auto s = std::make_shared<Sprite>();
    // Angles are reported in the half turn either side of zero, so 270 reads back as 270 - 360 =
    // -90.
    s->setRotation(270);
    EXPECT_DOUBLE_EQ(s->rotation(), -90);
    s->setRotation(0);
    s->setScaleX(-2);
    EXPECT_DOUBLE_EQ(s->scaleX(), -2);
    EXPECT_DOUBLE_EQ(s->matrix().a, -2);
    s->setScaleX(3);  // from a mirrored state back to a plain one
    EXPECT_DOUBLE_EQ(s->matrix().a, 3);
    s->setRotation(30);
    // The mirrored y scale must not be mistaken for a turn: a becomes 2·cos 30° = 1.732, d becomes
    // -cos 30° = -0.866, and the rotation still reads 30.
    s->setScaleY(-1);
    s->setScaleX(2);
    EXPECT_NEAR(s->matrix().a, 2 * std::cos(M_PI / 6), 1e-12);
    EXPECT_NEAR(s->matrix().d, -std::cos(M_PI / 6), 1e-12);
    EXPECT_NEAR(s->rotation(), 30, 1e-12);
    // Back to a plain state, so that the skew below is the only distortion.
    s->setScaleY(1);
    s->setRotation(0);
    s->setScaleX(1);

    // A matrix with skew keeps it when the rotation changes.
    Matrix skew(1, 0, 0.5, 1, 3, 4);
    s->transform().setMatrix(skew);
    EXPECT_DOUBLE_EQ(s->x(), 3);
    double c0 = s->matrix().c;
    // A turn away and back has to restore c to 0.5. Rebuilding the matrix from rotation and scale
    // alone would bring it back as 0.
    s->setRotation(90);
    s->setRotation(0);
    EXPECT_NEAR(s->matrix().c, c0, 1e-12);
}

TEST(DisplayObject, WidthAndHeightScaleTheObject) {
    auto s = std::make_shared<Shape>();
    s->graphics().beginFill(0);
    s->graphics().drawRect(0, 0, 50, 20);
    EXPECT_DOUBLE_EQ(s->width(), 50);
    // The scale is the wanted size over the unscaled one: 100 / 50 = 2 here, and 10 / 20 = 0.5 for
    // the height below.
    s->setWidth(100);
    EXPECT_DOUBLE_EQ(s->scaleX(), 2);
    EXPECT_DOUBLE_EQ(s->width(), 100);
    s->setHeight(10);
    EXPECT_DOUBLE_EQ(s->scaleY(), 0.5);
    // Strokes count: a 2-pixel line adds one pixel on each side.
    auto framed = std::make_shared<Shape>();
    framed->graphics().lineStyle(2, 0);
    framed->graphics().drawRect(0, 0, 10, 10);
    EXPECT_DOUBLE_EQ(framed->width(), 12);
    // getRect leaves the stroke out, while getBounds counts it: from -1 to 11 is 12 wide.
    EXPECT_EQ(framed->getRect(framed), Rectangle(0, 0, 10, 10));
    EXPECT_EQ(framed->getBounds(framed), Rectangle(-1, -1, 12, 12));
    // An empty object has no size to scale.
    auto empty = std::make_shared<Sprite>();
    // With a width of 0 there is nothing to divide 30 by, so the scale keeps its value.
    empty->setWidth(30);
    EXPECT_DOUBLE_EQ(empty->scaleX(), 1);
}

TEST(DisplayObject, CoordinatesThroughNestedTransforms) {
    auto stage = Stage::create(200, 200);
    auto outer = std::make_shared<Sprite>();
    auto inner = std::make_shared<Sprite>();
    stage->addChild(outer);
    outer->addChild(inner);
    outer->setX(100);
    outer->setScaleX(2);
    outer->setScaleY(2);
    inner->setRotation(90);
    inner->setX(10);
    Point g = inner->localToGlobal(Point(5, 0));
    EXPECT_NEAR(g.x, 120, 1e-9);  // (10 + 0)·2 + 100
    EXPECT_NEAR(g.y, 10, 1e-9);   // rotated: (0, 5)·2
    Point back = inner->globalToLocal(g);
    EXPECT_NEAR(back.x, 5, 1e-9);
    EXPECT_NEAR(back.y, 0, 1e-9);
    // The quarter turn gives b = sin 90° = 1, which the outer scale doubles.
    Matrix cm = inner->transform().concatenatedMatrix();
    EXPECT_NEAR(cm.b, 2, 1e-9);

    inner->graphics().beginFill(0);
    inner->graphics().drawRect(0, 0, 10, 5);
    // Seen from the stage, the outer sprite's doubling and shift apply as well: x 5..10 becomes
    // 110..120 and y 0..10 becomes 0..20.
    Rectangle b = inner->getBounds(stage);
    // Rotated, the 10×5 rectangle spans x 5..10, y 0..10 in the outer sprite.
    EXPECT_NEAR(b.x, 110, 1e-9);
    EXPECT_NEAR(b.y, 0, 1e-9);
    EXPECT_NEAR(b.width, 10, 1e-9);
    EXPECT_NEAR(b.height, 20, 1e-9);
    Rectangle inOuter = inner->getBounds(outer);
    EXPECT_EQ(inOuter, Rectangle(5, 0, 5, 10));

    // A scroll rectangle moves the content, and local coordinates follow it.
    outer->setScrollRect(Rectangle(10, 0, 50, 50));
    // The content moves left by 10 before the outer scale: (10 - 10)·2 + 100 = 100, where it was
    // 120.
    Point shifted = inner->localToGlobal(Point(5, 0));
    EXPECT_NEAR(shifted.x, 100, 1e-9);

    // Taken out, and held on past its last parent, an object's coordinates are its own.
    auto held = std::make_shared<Sprite>();
    held->setX(7);
    inner->addChild(held);
    EXPECT_NEAR(held->localToGlobal(Point()).x, 100, 1e-9);  // (10 - 10)·2 + 100
    EXPECT_NEAR(held->localToGlobal(Point()).y, 14, 1e-9);   // rotated: (0, 7)·2
    inner->removeChild(held);
    EXPECT_NEAR(held->localToGlobal(Point()).x, 7, 1e-9);
    inner->addChild(held);
    // The stage has to let go first, or it would keep the outer sprite alive, and that in turn the
    // inner one. After both resets only the held sprite is left, and its link to the parent must
    // read as null.
    stage->removeChild(outer);
    outer.reset();
    inner.reset();
    EXPECT_EQ(held->parentObject(), nullptr);
    EXPECT_NEAR(held->localToGlobal(Point()).x, 7, 1e-9);
}

// Where an object is when its parent changes under it: moved, moved by a listener of its
// removal, or its parent or grandparent gone while a script or a tween keeps it.
TEST(DisplayObject, CoordinatesAsTheParentChanges) {
    // A stage with two parents to choose from: a shifts by 100, b shifts by 200 and doubles x. The
    // inner sprite and the child start unattached, and each case joins them as it needs.
    struct Tree {
        std::shared_ptr<Stage> stage = Stage::create(400, 300);
        std::shared_ptr<Sprite> a = std::make_shared<Sprite>(), b = std::make_shared<Sprite>();
        std::shared_ptr<Sprite> inner = std::make_shared<Sprite>(), child = std::make_shared<Sprite>();
        // What a tween holds on to.
        std::function<void()> tween;
        Tree() {
            a->setX(100);
            b->setX(200);
            b->setScaleX(2);
            inner->setX(10);
            child->setX(5);
            stage->addChild(a);
            stage->addChild(b);
        }
    };
    struct Case {
        const char* name;
        std::function<void(Tree&)> change;
        // Worked from the offsets in Tree: under b the child is at 200 + 5·2 = 210, and through
        // the inner sprite in b at 200 + (10 + 5)·2 = 230. With no stage above it, only the
        // offsets that remain count, 5 or 10 + 5 = 15.
        double x;  // the child's (0, 0) on the stage
    };
    const Case cases[] = {
        {"moved to another parent",
         [](Tree& t) {
             t.a->addChild(t.child);
             t.b->addChild(t.child);
         },
         210},
        {"moved by a listener of its removal",
         [](Tree& t) {
             t.a->addChild(t.child);
             Tree* tree = &t;
             t.child->addEventListener(Event::REMOVED, [tree](const std::shared_ptr<Event>&) {
                 // Runs while a is still the parent, so the child changes hands in the middle of
                 // its own removal.
                 if (tree->child->parent() == tree->a) tree->b->addChild(tree->child);
             });
             t.a->removeChild(t.child);
         },
         210},
        {"moved out before its old parent went",
         [](Tree& t) {
             t.a->addChild(t.child);
             t.b->addChild(t.child);
             t.stage->removeChild(t.a);
             // With the stage's hold gone, this releases the old parent; the child must by then
             // depend on b alone.
             t.a.reset();
         },
         210},
        {"parent gone while a tween keeps it",
         [](Tree& t) {
             t.a->addChild(t.child);
             // Captured by value, so the closure is an owner of the child in its own right.
             t.tween = [c = t.child] { c->setY(1); };
             t.stage->removeChild(t.a);
             t.a.reset();
             // Changes the child's transform after the parent has gone, so its position has to be
             // worked out again without one. Only y is touched, and x stays at 5.
             t.tween();
         },
         5},
        {"grandparent gone while a script keeps the parent",
         [](Tree& t) {
             t.a->addChild(t.inner);
             t.inner->addChild(t.child);
             t.stage->removeChild(t.a);
             // The inner sprite loses its parent but lives on through the tree's own pointer, so
             // its 10 still adds to the child's 5.
             t.a.reset();
         },
         15},
        {"put back on the stage after its grandparent went",
         [](Tree& t) {
             t.a->addChild(t.inner);
             t.inner->addChild(t.child);
             t.stage->removeChild(t.a);
             t.a.reset();
             // The child was not moved itself, yet its position has to follow the new chain above
             // it.
             t.b->addChild(t.inner);
         },
         230},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because the changes reset pointers and leave listeners behind.
        Tree tree;
        c.change(tree);
        EXPECT_NEAR(tree.child->localToGlobal(Point()).x, c.x, 1e-9);
        // The point (0, 0) maps to the matrix's translation, so both ways of asking must agree.
        EXPECT_NEAR(tree.child->transform().concatenatedMatrix().tx, c.x, 1e-9);
    }
}

TEST(DisplayObject, EnterFrameReachesObjectsOffTheStage) {
    // Virtual time moves only through advance, so the test does not wait. The scope comes before
    // the sprite and so outlasts it.
    MainLoop::Scope scope(MainLoop::createVirtual());
    scope->setFrameRate(10);
    auto s = std::make_shared<Sprite>();
    int frames = 0;
    auto id = s->addEventListener(Event::ENTER_FRAME, [&](const EventPtr&) { ++frames; });
    // At 10 frames a second a frame takes 100 ms, so 250 ms holds at least two. The sprite is on
    // no stage at any time.
    scope->advance(250);
    EXPECT_GE(frames, 2);
    int seen = frames;
    s->removeEventListener(id);
    // Time for about three more frames, none of which may reach the removed listener.
    scope->advance(300);
    EXPECT_EQ(frames, seen);
}

TEST(DisplayObject, BlendModeNamesAreChecked) {
    auto s = std::make_shared<Sprite>();
    s->setBlendMode("multiply");
    EXPECT_EQ(s->blendMode(), "multiply");
    // An unknown name is refused before anything is stored, so the earlier mode stays.
    EXPECT_THROW(s->setBlendMode("darker"), ArgumentError);
    EXPECT_EQ(s->blendMode(), "multiply");
}

TEST(DisplayObject, MaskServesOneObject) {
    auto a = std::make_shared<Sprite>(), b = std::make_shared<Sprite>();
    auto m = std::make_shared<Shape>();
    a->setMask(m);
    EXPECT_TRUE(m->isMaskOf());
    // Giving the mask to b takes it from a; otherwise two objects would claim it, and clearing one
    // would leave its state unclear.
    b->setMask(m);
    EXPECT_EQ(a->mask(), nullptr);
    EXPECT_EQ(b->mask(), m);
    b->setMask(nullptr);
    EXPECT_FALSE(m->isMaskOf());
    // An object cannot be its own mask.
    EXPECT_THROW(a->setMask(a), ArgumentError);
}

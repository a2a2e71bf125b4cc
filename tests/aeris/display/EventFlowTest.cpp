/*
 * Feeds mouse, touch and key input into a stage and checks which events come out, on which objects
 * and in what order. A small scene of stage, parent and child is built afresh for each run, so no
 * press, focus or pointer position carries over. Listeners append short strings to a list, and
 * comparing the whole list catches missing, extra and misplaced events alike. Time moves only when
 * a test advances the scene's virtual loop, which makes the double click timing repeatable.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/core/EventPhase.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/FocusEvent.h"
#include "aeris/display/KeyboardEvent.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/display/TouchEvent.h"

using namespace aeris;

namespace {

using Log = std::vector<std::string>;

const char* phaseName(int p) {
    switch (p) {
        case EventPhase::CAPTURING_PHASE: return "capture";
        case EventPhase::AT_TARGET: return "target";
        case EventPhase::BUBBLING_PHASE: return "bubble";
    }
    return "?";
}

// An object that is null or not a display object gives "?", so a log entry shows the mismatch
// instead of the test crashing.
std::string nameOf(const std::shared_ptr<Object>& o) {
    auto d = std::dynamic_pointer_cast<DisplayObject>(o);
    return d ? d->name() : "?";
}

// Listens in both phases and records "type phase currentTarget".
void watch(const DisplayObjectPtr& o, Log& log, const std::string& type) {
    // Both registrations are needed to see the whole path: the capturing one reports the way down,
    // the other the target and the way up. At the target only one of the two runs, which is why
    // the expected lists hold a single "target" entry per object.
    for (bool capture : {true, false}) {
        // The listener holds the log by reference, so the log has to outlive every dispatch to
        // this object.
        o->addEventListener(
            type,
            [&log](const EventPtr& e) {
                log.push_back(e->type() + " " + phaseName(e->eventPhase()) + " " + nameOf(e->currentTarget()));
            },
            capture);
    }
}

// The offsets add up: the child's 20 by 20 square starts at 10 + 10 = 20, so it covers stage x
// from 20 to 40 and y from 0 to 20. The coordinates in the tests depend on this; (25, 5) hits the
// child and (90, 90) only the stage.
struct Scene {
    // Declared first so that the loop is in place before the stage is created and goes away after
    // it.
    MainLoop::Scope loop{MainLoop::createVirtual()};
    StagePtr stage = Stage::create(100, 100);
    SpritePtr parent = std::make_shared<Sprite>();
    SpritePtr child = std::make_shared<Sprite>();

    Scene() {
        stage->setName("stage");
        parent->setName("parent");
        child->setName("child");
        parent->setX(10);
        child->graphics().beginFill(0);
        child->graphics().drawRect(0, 0, 20, 20);
        child->setX(10);
        parent->addChild(child);
        stage->addChild(parent);
    }
};

}  // namespace

TEST(EventFlow, PointerEventsCaptureTargetAndBubble) {
    Scene s;
    Log log;
    for (const DisplayObjectPtr& o : std::vector<DisplayObjectPtr>{s.stage, s.parent, s.child})
        watch(o, log, MouseEvent::MOUSE_DOWN);
    MouseEvent* seen = nullptr;
    // Holds the event beyond its dispatch, so that the raw pointer can still be read in the checks
    // below.
    std::shared_ptr<MouseEvent> keep;
    s.parent->addEventListener(MouseEvent::MOUSE_DOWN, [&](const EventPtr& e) {
        keep = std::dynamic_pointer_cast<MouseEvent>(e);
        seen = keep.get();
    });
    s.stage->mouseDown(25, 5);
    EXPECT_EQ(log, (Log{"mouseDown capture stage", "mouseDown capture parent", "mouseDown target child",
                        "mouseDown bubble parent", "mouseDown bubble stage"}));
    ASSERT_TRUE(seen);
    // The listener sits on the parent, where the same point would be x = 15; 25 - 10 - 10 = 5
    // shows that the child's space is used.
    EXPECT_DOUBLE_EQ(seen->localX, 5);  // relative to the target
    EXPECT_DOUBLE_EQ(seen->stageX, 25);
    EXPECT_TRUE(seen->buttonDown);
}

TEST(EventFlow, StoppingInTheCapturePhase) {
    Scene s;
    Log log;
    watch(s.child, log, MouseEvent::MOUSE_UP);
    // The last argument registers for the capture phase, which reaches the parent before the
    // child. Neither of the child's two listeners may then run.
    s.parent->addEventListener(
        MouseEvent::MOUSE_UP, [](const EventPtr& e) { e->stopPropagation(); }, true);
    s.stage->mouseUp(25, 5);
    EXPECT_TRUE(log.empty());
}

TEST(EventFlow, ClickDoubleClickAndReleaseOutside) {
    Scene s;
    Log log;
    for (const char* t : {MouseEvent::CLICK, MouseEvent::DOUBLE_CLICK, MouseEvent::RELEASE_OUTSIDE}) {
        std::string type = t;
        s.child->addEventListener(type, [&log, type](const EventPtr&) { log.push_back(type); });
    }
    s.stage->mouseDown(25, 5);
    s.stage->mouseUp(25, 5);
    // Enabled only after the first press and release, which therefore counts as a plain click. The
    // next pair, 100 later, logs "doubleClick" in place of a second "click".
    s.child->setDoubleClickEnabled(true);
    s.loop->advance(100);
    s.stage->mouseDown(25, 5);
    // Released one pixel away from the press, but still on the child, so it counts as a click on
    // it.
    s.stage->mouseUp(26, 6);
    s.loop->advance(1000);
    s.stage->mouseDown(25, 5);
    s.stage->mouseUp(25, 5);  // too late for a double click
    s.stage->mouseDown(25, 5);
    s.stage->mouseUp(90, 90);  // released elsewhere
    EXPECT_EQ(log, (Log{"click", "doubleClick", "click", "releaseOutside"}));
}

TEST(EventFlow, RollAndOverOutAsThePointerMoves) {
    Scene s;
    auto other = std::make_shared<Sprite>();
    other->setName("other");
    other->graphics().beginFill(0);
    // Covers stage x from 60 to 80, clear of the child, so one move can go straight from one
    // object to the other.
    other->graphics().drawRect(60, 0, 20, 20);
    s.stage->addChild(other);
    Log log;
    for (const DisplayObjectPtr& o : std::vector<DisplayObjectPtr>{s.parent, s.child, other})
        for (const char* t :
             {MouseEvent::MOUSE_OVER, MouseEvent::MOUSE_OUT, MouseEvent::ROLL_OVER, MouseEvent::ROLL_OUT}) {
            std::string type = t;
            // The object owns its listener; a strong pointer back to the object inside it would
            // form a cycle and keep both alive.
            std::weak_ptr<DisplayObject> w = o;
            o->addEventListener(type, [&log, type, w](const EventPtr& e) {
                // Drops events merely passing through, so the parent logs only what is aimed at
                // the parent itself.
                if (e->eventPhase() != EventPhase::AT_TARGET) return;
                log.push_back(type + " " + w.lock()->name());
            });
        }
    // Entering runs from the outside in: the parent is rolled over before the child, and mouseOver
    // comes last.
    s.stage->mouseMove(25, 5);
    EXPECT_EQ(log, (Log{"rollOver parent", "rollOver child", "mouseOver child"}));
    log.clear();
    // Leaving is the mirror image: mouseOut first, then rollOut from the child up to the parent,
    // all before the new object hears anything.
    s.stage->mouseMove(65, 5);
    EXPECT_EQ(log, (Log{"mouseOut child", "rollOut child", "rollOut parent", "rollOver other", "mouseOver other"}));
}

TEST(EventFlow, TouchesFlowAndAlsoMoveThePointer) {
    Scene s;
    Log log;
    watch(s.child, log, TouchEvent::TOUCH_BEGIN);
    watch(s.stage, log, TouchEvent::TOUCH_BEGIN);
    // These are heard on the child alone, so the log says nothing about mouse events that reach
    // only the stage.
    for (const char* t : {TouchEvent::TOUCH_END, TouchEvent::TOUCH_TAP, MouseEvent::MOUSE_DOWN, MouseEvent::CLICK}) {
        std::string type = t;
        s.child->addEventListener(type, [&log, type](const EventPtr&) { log.push_back(type); });
    }
    std::shared_ptr<TouchEvent> first;
    s.child->addEventListener(TouchEvent::TOUCH_BEGIN, [&](const EventPtr& e) {
        if (!first) first = std::dynamic_pointer_cast<TouchEvent>(e);
    });
    TouchDetails pen;
    pen.intent = TouchEvent::INTENT_PEN;
    pen.pressure = 0.25;
    pen.sizeX = 0;
    s.stage->touchBegin(7, 25, 5, pen);
    s.stage->touchBegin(8, 90, 90);  // a second finger is not primary and lands on the stage
    s.stage->touchEnd(8, 90, 90);
    // The touch's own events come first, then the click derived from it. The end point is one
    // pixel from the start and still makes a tap.
    s.stage->touchEnd(7, 26, 5, pen);
    EXPECT_EQ(log, (Log{"touchBegin capture stage", "touchBegin target child", "touchBegin bubble stage", "mouseDown",
                        "touchBegin target stage", "touchEnd", "touchTap", "click"}));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isPrimaryTouchPoint);
    EXPECT_EQ(first->touchPointID, 7);
    EXPECT_EQ(first->touchIntent, "pen");
    EXPECT_DOUBLE_EQ(first->pressure, 0.25);
}

// The presses still down when the run ends are lifted where they last were, those begun on
// what the caller names only (a button's press is not made a click); once lifted, none is
// lifted again.
TEST(EventFlow, PressesStillDownAreLiftedWhereTheyAre) {
    // Each case gives the input to play and the exact entries expected from lifting, written as
    // type, target and stage position.
    const struct {
        const char* what;
        std::function<void(Stage&)> press;
        Log lifted;
    } cases[] = {
        {"a finger drawn across the child",
         [](Stage& st) {
             st.touchBegin(3, 22, 5);
             st.touchMove(3, 26, 6);
             st.touchMove(3, 28, 7);
         },
         {"touchEnd child 28,7", "mouseUp child 28,7"}},
        {"the mouse pressed and moved on the child",
         [](Stage& st) {
             st.mouseDown(21, 5);
             st.mouseMove(27, 9);
         },
         {"mouseUp child 27,9"}},
        {"the mouse pressed on the child, moved off it",
         [](Stage& st) {
             st.mouseDown(21, 5);
             // The press began on the child, which selects it for lifting, but the event goes to
             // what lies under the pointer now, the stage.
             st.mouseMove(60, 60);
         },
         {"mouseUp stage 60,60"}},
        {"a finger on the child and one beside it",
         [](Stage& st) {
             // This finger is down first and began on the stage, so it is left alone. The later
             // one on the child is not the finger driving the mouse, hence a touchEnd without a
             // mouseUp.
             st.touchBegin(4, 90, 90);
             st.touchBegin(5, 25, 5);
             st.touchMove(5, 24, 8);
         },
         {"touchEnd child 24,8"}},
        {"a press beside the child", [](Stage& st) { st.mouseDown(80, 80); }, {}},
        {"a finger that was lifted",
         [](Stage& st) {
             st.touchBegin(6, 25, 5);
             st.touchEnd(6, 25, 5);
         },
         {}},
        {"nothing down", [](Stage&) {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        // Played before the listeners are added, so a release within the script itself stays out
        // of the log.
        c.press(*s.stage);
        Log log;
        // Listening on the stage catches events aimed at it as well as those bubbling up from the
        // child.
        for (const char* t : {TouchEvent::TOUCH_END, MouseEvent::MOUSE_UP})
            s.stage->addEventListener(std::string(t), [&log](const EventPtr& e) {
                double x = 0, y = 0;
                if (auto m = std::dynamic_pointer_cast<MouseEvent>(e)) x = m->stageX, y = m->stageY;
                if (auto f = std::dynamic_pointer_cast<TouchEvent>(e)) x = f->stageX, y = f->stageY;
                log.push_back(e->type() + " " + nameOf(e->target()) + " " + std::to_string(int(x)) + "," +
                              std::to_string(int(y)));
            });
        const auto onChild = [&](const std::shared_ptr<InteractiveObject>& target) { return target == s.child; };
        s.stage->liftPresses(onChild);
        // The repeated call must add nothing, since the first has already ended the presses it
        // selected.
        s.stage->liftPresses(onChild);
        EXPECT_EQ(log, c.lifted);
    }
}

// Mouse events that a touch made say so; the mouse's own do not.
TEST(EventFlow, MouseEventsMadeFromTouchesAreMarked) {
    Scene s;
    std::vector<std::string> seen;
    for (const char* type : {MouseEvent::MOUSE_DOWN, MouseEvent::MOUSE_MOVE, MouseEvent::MOUSE_UP})
        s.stage->addEventListener(type, [&seen](const EventPtr& e) {
            auto m = std::dynamic_pointer_cast<MouseEvent>(e);
            seen.push_back(m->type() + (m->fromTouch ? " touch" : " mouse"));
        });
    s.stage->touchBegin(1, 20, 2);
    s.stage->touchMove(1, 23, 5);
    s.stage->touchEnd(1, 23, 5);
    s.stage->mouseDown(30, 30);
    s.stage->mouseMove(31, 30);
    s.stage->mouseUp(31, 30);
    EXPECT_EQ(seen, (std::vector<std::string>{"mouseDown touch", "mouseMove touch", "mouseUp touch", "mouseDown mouse",
                                              "mouseMove mouse", "mouseUp mouse"}));
}

TEST(EventFlow, TouchSamplesAsFloats) {
    Scene s;
    size_t count = 0;
    auto bytes = std::make_shared<ByteArray>();
    bytes->setEndian(Endian::LITTLE);
    bytes->writeInt(99);  // replaced, not appended to
    s.child->addEventListener(TouchEvent::TOUCH_MOVE, [&](const EventPtr& e) {
        count = std::dynamic_pointer_cast<TouchEvent>(e)->getSamples(*bytes, false);
    });
    TouchDetails d;
    // Two samples of three values each. All six are exact in a float, so they can be compared for
    // equality after the round trip.
    d.samples = {21, 3, 0.5f, 22, 4, 0.75f};
    s.stage->touchBegin(1, 20, 2);
    s.stage->touchMove(1, 23, 5, d);
    ASSERT_EQ(count, 2u);
    // 2 samples × 3 floats × 4 bytes = 24; had the integer written earlier stayed in front, it
    // would be 28.
    ASSERT_EQ(bytes->length(), 24u);
    bytes->setPosition(0);
    std::vector<double> got;
    for (int i = 0; i < 6; ++i) got.push_back(bytes->readFloat());
    EXPECT_EQ(got, (std::vector<double>{21, 3, 0.5, 22, 4, 0.75}));
}

TEST(EventFlow, KeysGoToTheFocusAndFocusMoves) {
    Scene s;
    Log log;
    watch(s.stage, log, KeyboardEvent::KEY_DOWN);
    watch(s.child, log, KeyboardEvent::KEY_DOWN);
    for (const DisplayObjectPtr& o : std::vector<DisplayObjectPtr>{s.parent, s.child})
        for (const char* t : {FocusEvent::FOCUS_IN, FocusEvent::FOCUS_OUT}) {
            std::string type = t;
            std::weak_ptr<DisplayObject> w = o;
            o->addEventListener(type, [&log, type, w](const EventPtr& e) {
                if (e->eventPhase() != EventPhase::AT_TARGET) return;
                auto fe = std::dynamic_pointer_cast<FocusEvent>(e);
                auto rel = fe->relatedObject();
                // The related object is the other side of the change: the one losing focus for
                // focusIn, the one gaining it for focusOut.
                log.push_back(type + " " + w.lock()->name() + " from/to " + (rel ? rel->name() : "none"));
            });
        }

    // With no focus set, the stage itself is the target, so there is no capture or bubble entry.
    s.stage->keyDown(13, 13);
    EXPECT_EQ(log, (Log{"keyDown target stage"}));
    log.clear();

    s.stage->setFocus(s.child);
    s.stage->keyDown(13, 13);
    EXPECT_EQ(log, (Log{"focusIn child from/to none", "keyDown capture stage", "keyDown target child",
                        "keyDown bubble stage"}));
    log.clear();

    // A press on a tab-enabled object takes the focus, unless the change is prevented.
    s.parent->setTabEnabled(true);
    s.parent->graphics().beginFill(0);
    // Lands at stage x 50 to 60 and y 40 to 50, so a press at (55, 45) hits the parent and not the
    // child.
    s.parent->graphics().drawRect(40, 40, 10, 10);
    // The veto is placed on the child because the object that holds the focus is the one asked
    // before a press moves it.
    auto veto =
        s.child->addEventListener(FocusEvent::MOUSE_FOCUS_CHANGE, [](const EventPtr& e) { e->preventDefault(); });
    s.stage->mouseDown(55, 45);
    EXPECT_EQ(s.stage->focus(), s.child);
    s.child->removeEventListener(veto);
    s.stage->mouseDown(55, 45);
    EXPECT_EQ(s.stage->focus(), s.parent);
    // Only the second press shows up: the prevented one sent no focus events at all.
    EXPECT_EQ(log, (Log{"focusOut child from/to parent", "focusIn parent from/to child"}));

    // Preventing a key's default is reported back to the window layer.
    s.parent->addEventListener(KeyboardEvent::KEY_DOWN, [](const EventPtr& e) { e->preventDefault(); });
    EXPECT_FALSE(s.stage->keyDown(27, 27));

    // Taking the focused object off the stage drops the focus.
    s.stage->removeChild(s.parent);
    // The scene still holds the parent, so the focus is dropped because the object left the stage,
    // not because it was destroyed.
    EXPECT_EQ(s.stage->focus(), nullptr);
}

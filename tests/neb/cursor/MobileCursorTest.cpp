// The touch cursor driven by touches on a headless stage: where its clones land, its
// ring states, edit mode, turning, and the pass-through of its own clones.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/window/InputInjector.h"
#include "aeris/window/Window.h"
#include "neb/cursor/NEBCursor.h"
#include "neb/cursor/NEBMobileCursor.h"
#include "support/Picture.h"
#include "support/TempDir.h"

namespace neb {
namespace {

std::string pointText(double x, double y) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %.1f", x + 0.0, y + 0.0);
    return text;
}

class MobileCursorTest : public ::testing::Test {
protected:
    MobileCursorTest() : loop_(aeris::MainLoop::createVirtual()) {
        aeris::ArtworkLibrary::setInstance(
            std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
        stage_ = aeris::Stage::create(800, 600);
        root_ = std::make_shared<aeris::Sprite>();
        stage_->addChild(root_);
        // The framework's pointer handler: to the cursor while it shows, else processed.
        for (const char* type :
             {aeris::MouseEvent::MOUSE_DOWN, aeris::MouseEvent::MOUSE_MOVE, aeris::MouseEvent::MOUSE_UP}) {
            stage_->addEventListener(type, [this](const aeris::EventPtr& event) {
                if (cursor_ && !cursor_->get_isHidden()) {
                    cursor_->processCursorEvent(event);
                } else {
                    processed(event);
                }
            });
        }
        NEBMobileCursor::set_framework([this] { return running_; },
                                       [this](const aeris::EventPtr& event) { return processed(event); });
        aeris::WindowOptions options;
        options.headless = true;
        window_ = aeris::Window::open(stage_, options);
        cursor_ = NEBMobileCursor::createCursor(root_, 800, 600);
        // Far from the cursor's creation, so that the first tap is no double tap.
        loop_->advance(1000);
    }
    ~MobileCursorTest() override {
        window_->close();
        aeris::ArtworkLibrary::setInstance(nullptr);
    }

    bool processed(const aeris::EventPtr& event) {
        auto mouse = std::dynamic_pointer_cast<aeris::MouseEvent>(event);
        log_.push_back(event->type() + " " + pointText(mouse->stageX, mouse->stageY));
        return false;
    }
    std::vector<std::string> takeLog() { return std::exchange(log_, {}); }

    void touch(double x, double y) { window_->injector().touchBegin(1, x, y); }
    void drag(double x, double y) { window_->injector().touchMove(1, x, y); }
    void lift(double x, double y) { window_->injector().touchEnd(1, x, y); }
    void tap(double x, double y) {
        touch(x, y);
        lift(x, y);
    }
    std::string cursorPos() const { return pointText(cursor_->get_cursorPos().x, cursor_->get_cursorPos().y); }
    std::string hotSpot() const { return pointText(cursor_->get_touchCursorPos().x, cursor_->get_touchCursorPos().y); }

    aeris::MainLoop::Scope loop_;
    aeris::ClassState::Scope classState_;
    std::shared_ptr<aeris::Stage> stage_;
    std::shared_ptr<aeris::Sprite> root_;
    std::shared_ptr<aeris::Window> window_;
    std::shared_ptr<NEBMobileCursor> cursor_;
    std::vector<std::string> log_;
    bool running_ = true;
};

TEST_F(MobileCursorTest, TouchesBecomeMouseEventsAtTheHotSpot) {
    ASSERT_EQ(cursorPos(), "400.0 300.0");
    ASSERT_EQ(hotSpot(), "384.4 170.0");

    // The ring drags the cursor: moves without a button at the hot spot.
    touch(410, 320);
    EXPECT_EQ(cursor_->get_coreFrame(), 2);
    drag(460, 320);
    EXPECT_EQ(cursorPos(), "450.0 300.0");
    lift(460, 320);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"mouseMove 434.4 170.0", "mouseMove 434.4 170.0"}));
    EXPECT_EQ(cursor_->get_coreFrame(), 1);

    // The click button presses the mouse at the hot spot.
    cursor_->sizeChanged(800, 600);
    loop_->advance(1000);
    touch(478, 262.3);
    EXPECT_EQ(cursor_->get_coreFrame(), 3);
    EXPECT_EQ(takeLog(), std::vector<std::string>{"mouseDown 384.4 170.0"});
    lift(478, 262.3);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"mouseMove 384.4 170.0", "mouseUp 384.4 170.0"}));

    // Elsewhere the touch acts at the finger and the cursor hides meanwhile.
    touch(100, 100);
    EXPECT_EQ(cursorPos(), "115.6 230.0");
    EXPECT_FALSE(cursor_->get_cursorSprite()->visible());
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"mouseMove 100.0 100.0", "mouseDown 100.0 100.0"}));
    lift(100, 100);
    EXPECT_TRUE(cursor_->get_cursorSprite()->visible());
    EXPECT_EQ(cursor_->get_coreFrame(), 7);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"mouseMove 100.0 100.0", "mouseUp 100.0 100.0"}));
}

TEST_F(MobileCursorTest, OnlyAQuickDoubleTapOnTheRingArmsEditMode) {
    struct Case {
        double apart;
        int frame;
    };
    // Within 300 ms arms; 300 or more does not.
    for (const Case c : {Case{200, 4}, Case{250, 4}, Case{300, 1}, Case{400, 1}}) {
        tap(400, 300);
        loop_->advance(c.apart);
        tap(400, 300);
        EXPECT_EQ(cursor_->get_coreFrame(), c.frame) << c.apart << " ms apart";
        // A touch elsewhere disarms.
        tap(700, 500);
        cursor_->sizeChanged(800, 600);
        loop_->advance(1000);
    }
    EXPECT_EQ(cursor_->get_coreFrame(), 7);
}

// A touch outside the ring and the button puts the hot spot under the finger: the cursor
// point is the finger less the (unturned) touch offset.
TEST_F(MobileCursorTest, ATouchElsewhereMovesTheCursorByTheTouchOffset) {
    touch(200, 300);
    EXPECT_EQ(cursorPos(), "215.6 430.0");
    EXPECT_FALSE(cursor_->get_cursorSprite()->visible());
    lift(200, 300);
    EXPECT_EQ(cursor_->get_coreFrame(), 7);
    EXPECT_EQ(hotSpot(), "200.0 300.0");
}

TEST_F(MobileCursorTest, EditModeTurnsTheCursorAroundItsHotSpotOrMovesTheRing) {
    tap(400, 300);
    loop_->advance(200);
    tap(400, 300);
    takeLog();
    // A quarter turn on the click button around the hot spot (384.4, 170).
    touch(478, 262.3);
    EXPECT_EQ(cursor_->get_coreFrame(), 6);
    drag(384.4 - 92.3, 170 + 93.6);
    lift(384.4 - 92.3, 170 + 93.6);
    EXPECT_NEAR(cursor_->get_cursorAngle(), std::numbers::pi / 2, 1e-3);
    EXPECT_EQ(hotSpot(), "384.4 170.0");
    EXPECT_EQ(pointText(NEBMobileCursor::get_touchCursorOffset().x, NEBMobileCursor::get_touchCursorOffset().y),
              "130.0 -15.6");
    EXPECT_EQ(cursorPos(), "254.4 185.6");
    EXPECT_EQ(
        pointText(NEBMobileCursor::get_touchCursorClickOffset().x, NEBMobileCursor::get_touchCursorClickOffset().y),
        "37.7 78.0");
    EXPECT_TRUE(takeLog().empty()) << "turning sends nothing";

    // Armed again, a drag on the ring moves the ring and leaves the hot spot.
    loop_->advance(1000);
    tap(254.4, 185.6);
    loop_->advance(100);
    tap(254.4, 185.6);
    touch(254.4, 185.6);
    EXPECT_EQ(cursor_->get_coreFrame(), 5);
    drag(284.4, 185.6);
    lift(284.4, 185.6);
    EXPECT_EQ(cursorPos(), "284.4 185.6");
    EXPECT_EQ(hotSpot(), "384.4 170.0");
    EXPECT_EQ(cursor_->get_coreFrame(), 1);
}

TEST_F(MobileCursorTest, EventsPassThroughWhenNotRunningForeignOrHidden) {
    running_ = false;
    touch(100, 100);
    lift(100, 100);
    EXPECT_TRUE(takeLog().empty()) << "nothing before the application runs";
    EXPECT_EQ(cursorPos(), "400.0 300.0");
    running_ = true;

    // The cursor's own clones come back through the handler and are processed once.
    touch(478, 262.3);
    lift(478, 262.3);
    EXPECT_EQ(takeLog(),
              (std::vector<std::string>{"mouseDown 384.4 170.0", "mouseMove 384.4 170.0", "mouseUp 384.4 170.0"}));

    cursor_->showTouchCursor(false);
    EXPECT_TRUE(cursor_->get_isHidden());
    EXPECT_FALSE(cursor_->get_cursorSprite()->visible());
    touch(100, 100);
    lift(100, 100);
    auto log = takeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().substr(log.front().find(' ') + 1), "100.0 100.0") << "acts at the finger";
    EXPECT_EQ(cursorPos(), "400.0 300.0");
}

TEST_F(MobileCursorTest, ACustomCursorReplacesTheArrowOnScreen) {
    auto arrowShown = [this] {
        window_->renderNow();
        lumora::test::TempDir dir;
        window_->writePNG(dir / "stage.png");
        auto picture = lumora::test::readPNG((dir / "stage.png").string());
        EXPECT_TRUE(picture);
        // Inside the arrow just below its tip; the ring leaves this spot empty.
        return picture && picture->at(388, 180) == 0x000000;
    };
    EXPECT_TRUE(arrowShown());
    NEBCursor::setCursor(NEBCursor::CURSOR_WAIT);
    EXPECT_FALSE(arrowShown());
    NEBCursor::setCursor(NEBCursor::CURSOR_NONE);
    EXPECT_TRUE(arrowShown());
}

}  // namespace
}  // namespace neb

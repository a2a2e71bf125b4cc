// The touch cursor in a started application: made at the start when forced, given the
// stage's pointer events, sent back to the centre on resizes, and stepped around while
// hidden.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "DriverTestSupport.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/window/InputInjector.h"
#include "aeris/window/Window.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/cursor/NEBMobileCursor.h"

namespace neb::test {
namespace {

class TouchCursorStartTest : public StartupRun {
protected:
    void SetUp() override {
        StartupRun::SetUp();
        aeris::ArtworkLibrary::setInstance(
            std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
        beforeStart = [this] {
            aeris::WindowOptions options;
            options.headless = true;
            window = aeris::Window::open(stage, options);
        };
    }
    void TearDown() override {
        if (window) window->close();
        aeris::ArtworkLibrary::setInstance(nullptr);
        StartupRun::TearDown();
    }

    // The last event the framework processed: its type and stage position.
    static std::string lastProcessed() {
        auto message = NEBFramework::get_currentEventMsg();
        auto mouse = message ? std::dynamic_pointer_cast<aeris::MouseEvent>(message->get_event()) : nullptr;
        if (!mouse) return "";
        char text[96];
        std::snprintf(text, sizeof text, "%s %.1f %.1f", mouse->type().c_str(), mouse->stageX + 0.0,
                      mouse->stageY + 0.0);
        return text;
    }

    std::shared_ptr<aeris::Window> window;
};

TEST_F(TouchCursorStartTest, OnlyAForcedModeMakesTheCursor) {
    start();
    ASSERT_EQ(startupError, "");
    EXPECT_FALSE(NEBMobileCursor::get_mobileInstance()) << "no touch cursor unless asked";
}

TEST_F(TouchCursorStartTest, AForcedCursorTakesThePointerOfTheRunningApplication) {
    NEBFramework::set_touchCursorMode(NEBFramework::TOUCH_CURSOR_MODE_FORCE);
    start();
    ASSERT_EQ(startupError, "");
    auto cursor = NEBMobileCursor::get_mobileInstance();
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->get_cursorSprite()->stage(), stage);
    loop->advance(1000);

    // The click button: the framework processes the clone at the hot spot, not the touch.
    auto in = window->injector();
    in.touchBegin(1, 478, 262.3);
    EXPECT_EQ(lastProcessed(), "mouseDown 384.4 170.0");
    in.touchEnd(1, 478, 262.3);
    EXPECT_EQ(lastProcessed(), "mouseUp 384.4 170.0");

    in.resize(1000, 700);
    EXPECT_DOUBLE_EQ(cursor->get_cursorPos().x, 500);
    EXPECT_DOUBLE_EQ(cursor->get_cursorPos().y, 350);

    // Hidden, the cursor stays put and the touch acts where it is.
    cursor->showTouchCursor(false);
    in.touchBegin(1, 100, 100);
    EXPECT_EQ(lastProcessed(), "mouseDown 100.0 100.0");
    in.touchEnd(1, 100, 100);
    EXPECT_DOUBLE_EQ(cursor->get_cursorPos().x, 500);
}

}  // namespace
}  // namespace neb::test

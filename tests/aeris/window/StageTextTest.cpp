// The native text entry over a headless window: typing through the injector, its events,
// the view port, staying above the display list, and a password drawn as bullets only.

#include <SDL.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/Event.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/FocusEvent.h"
#include "aeris/display/KeyboardEvent.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/text/TextField.h"
#include "aeris/window/InputInjector.h"
#include "aeris/window/StageText.h"
#include "aeris/window/Window.h"
#include "support/ErrorId.h"

namespace aeris {
namespace {

// Each test starts with an entry that has a font size and a view port but no stage yet, and calls
// setStage itself. Listeners are in place by then, so `seen` holds the types of the recorded
// events in order from the first focus on.
class StageTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        stage = Stage::create(200, 120);
        WindowOptions options;
        options.headless = true;
        window = Window::open(stage, options);
        text = StageText::create();
        text->setFontSize(14);
        text->setViewPort(Rectangle(10, 20, 150, 24));
        for (const char* type : {Event::CHANGE, KeyboardEvent::KEY_DOWN, FocusEvent::FOCUS_IN, FocusEvent::FOCUS_OUT,
                                 SoftKeyboardEvent::SOFT_KEYBOARD_ACTIVATE, SoftKeyboardEvent::SOFT_KEYBOARD_DEACTIVATE})
            text->addEventListener(type, [this](const EventPtr& e) { seen.push_back(e->type()); });
    }
    void TearDown() override { window->close(); }

    // Pixels of the stage as drawn, 0xRRGGBB, row by row.
    std::vector<uint32_t> picture() {
        // Draws now, so that changes made just before the call are in the picture; the flush then
        // lets cairo finish before its pixels are read directly.
        stage->renderFrame();
        cairo_surface_t* s = stage->surface();
        cairo_surface_flush(s);
        std::vector<uint32_t> out;
        int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        // The stride counts bytes and may be larger than 4 * w, so each row is found from the byte
        // pointer and only then read as 32-bit pixels.
        int stride = cairo_image_surface_get_stride(s);
        // The mask drops the top byte, which holds no colour, so that pictures compare by colour
        // alone.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out.push_back(reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + y * stride)[x] &
                              0xFFFFFF);
        return out;
    }

    // Members are destroyed in reverse order, so the loop and class scopes outlive the stage,
    // window and entry made within them.
    MainLoop::Scope loop{MainLoop::createVirtual()};
    ClassState::Scope classes;
    std::shared_ptr<Stage> stage;
    std::shared_ptr<Window> window;
    std::shared_ptr<StageText> text;
    std::vector<std::string> seen;
};

TEST_F(StageTextTest, TypedTextReachesTheFocusedEntryWithItsEvents) {
    text->setStage(stage);
    auto in = window->injector();
    // Inside the view port, which covers x 10 to 160 and y 20 to 44.
    in.click(50, 30);
    EXPECT_TRUE(text->hasFocus());
    in.typeText("hi");
    EXPECT_EQ(text->text(), "hi");
    in.pressKey(SDLK_BACKSPACE);
    EXPECT_EQ(text->text(), "h");
    in.pressKey(SDLK_ESCAPE);  // the keyboard goes away
    EXPECT_FALSE(text->hasFocus());
    // Typing "hi" gives one change for both letters and no keyDown. Backspace gives keyDown before
    // its change, which leaves a listener time to prevent it. Escape gives keyDown, then the loss
    // of focus.
    EXPECT_EQ(seen, (std::vector<std::string>{"focusIn", "softKeyboardActivate", "change", "keyDown",
                                              "change", "keyDown", "focusOut", "softKeyboardDeactivate"}));

    // Code changes send nothing; restrict limits what the user enters.
    seen.clear();
    text->setText("");
    text->setRestrict("0-9");
    text->assignFocus();
    // Only the digits pass the restriction: "a1b2" leaves "12".
    in.typeText("a1b2");
    EXPECT_EQ(text->text(), "12");
    text->selectRange(0, 1);
    EXPECT_EQ(text->selectionAnchorIndex(), 0);
    EXPECT_EQ(text->selectionActiveIndex(), 1);
}

TEST_F(StageTextTest, AKeyPreventedByAListenerLeavesTheTextAlone) {
    text->setStage(stage);
    text->setText("ab");
    text->assignFocus();
    // The caret stands after the "b", so an unprevented Backspace would leave "a".
    text->selectRange(2, 2);
    text->addEventListener(KeyboardEvent::KEY_DOWN, [](const EventPtr& e) { e->preventDefault(); });
    window->injector().pressKey(SDLK_BACKSPACE);
    EXPECT_EQ(text->text(), "ab");
}

TEST_F(StageTextTest, TheEntryStaysAboveWhatTheDisplayListAddsAndLeavesWithItsStage) {
    text->setStage(stage);
    auto cover = std::make_shared<Sprite>();
    cover->graphics().beginFill(0x00FF00);
    cover->graphics().drawRect(0, 0, 200, 120);
    stage->addChild(cover);
    // The last child is drawn on top: the entry's field has to be there although `cover` was added
    // after it.
    EXPECT_EQ(stage->getChildAt(stage->numChildren() - 1), text->field());
    text->setText("WWWW");
    const auto shown = picture();
    text->setVisible(false);
    const auto hidden = picture();
    // The cover fills the whole stage, so the two pictures can differ only if the entry is drawn
    // above it.
    EXPECT_NE(shown, hidden);
    text->setVisible(true);
    // Focused first, so that leaving the stage has a focus to end; the last recorded event shows
    // that it did.
    text->assignFocus();
    text->setStage(nullptr);
    EXPECT_EQ(text->field()->parent(), nullptr);
    EXPECT_EQ(picture(), hidden);
    EXPECT_EQ(seen.back(), "softKeyboardDeactivate");
    EXPECT_THROWS_ERROR_ID(text->setViewPort(Rectangle(0, 0, -1, 4)), RangeError, 2006);
    // A disposed entry takes no stage again: the setStage after it leaves stage() null.
    text->dispose();
    text->setStage(stage);
    EXPECT_EQ(text->stage(), nullptr);
}

TEST_F(StageTextTest, APasswordIsDrawnAsBulletsAlsoWhenSetAfterShowing) {
    text->setStage(stage);
    text->setText("WWWW");
    const auto clear = picture();
    text->setDisplayAsPassword(true);
    const auto wide = picture();
    EXPECT_NE(wide, clear);
    // Four narrow letters for four wide ones: drawn as letters they would differ in width, and
    // only the equal count keeps the picture the same.
    text->setText("iiii");
    EXPECT_EQ(picture(), wide);  // the same bullets, whatever the letters
}

}  // namespace
}  // namespace aeris

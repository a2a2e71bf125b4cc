/*
 * Feeds synthetic input to a headless window and checks what reaches the stage, the focused text
 * field, the application object and a PNG file. Input enters through the window's injector in
 * points, the window turns it into runtime events in stage pixels, and listeners on the stage
 * collect them in the order they are dispatched. The main loop is virtual, so the frame test moves
 * time on itself. The input mode and the environment variables belong to the whole process, so the
 * code that changes them puts them back. The last two tests need no fixture: they check how
 * headless running is chosen and what happens when no display is available.
 */
#include <SDL.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/Event.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/CairoPtr.h"
#include "aeris/display/KeyboardEvent.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/display/TouchEvent.h"
#include "aeris/io/NativeApplication.h"
#include "aeris/text/TextEvent.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFieldType.h"
#include "aeris/window/InputInjector.h"
#include "aeris/window/Multitouch.h"
#include "aeris/window/Window.h"
#include "support/TempDir.h"

namespace aeris {
namespace {

// A headless window at twice the pixel density: 100 x 60 points, 200 x 120 stage pixels,
// with a sprite covering stage pixels 40..80 on both axes.
class WindowInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        Multitouch::setInputMode(MultitouchInputMode::TOUCH_POINT);
        stage = Stage::create(200, 120);
        box = std::make_shared<Sprite>();
        box->graphics().beginFill(0xFF0000);
        box->graphics().drawRect(0, 0, 40, 40);
        box->setX(40);
        box->setY(40);
        stage->addChild(box);
        WindowOptions options;
        options.headless = true;
        // With a scale of 2, injected positions are half the stage position: point 25, 30 is stage
        // pixel 50, 60.
        options.headlessScale = 2;
        window = Window::open(stage, options);
    }

    // The input mode is static and one test sets it to NONE, so it is put back here for whatever
    // runs next.
    void TearDown() override {
        window->close();
        Multitouch::setInputMode(MultitouchInputMode::TOUCH_POINT);
    }

    // Every event of the given types that reaches the stage (bubbling or at it).
    std::vector<EventPtr>& record(const std::vector<std::string>& types) {
        // Listening on the stage catches events aimed at the box as they bubble, and their target
        // is still the box. The order of the types does not matter, because seen fills in dispatch
        // order.
        for (const auto& t : types) stage->addEventListener(t, [this](const EventPtr& e) { seen.push_back(e); });
        return seen;
    }

    // Declared first, so the loop exists before SetUp builds the stage and window, and is
    // destroyed after all the other members.
    MainLoop::Scope loop{MainLoop::createVirtual()};
    std::shared_ptr<Stage> stage;
    std::shared_ptr<Sprite> box;
    std::shared_ptr<Window> window;
    std::vector<EventPtr> seen;
    ClassState::Scope classState;
};

TEST_F(WindowInputTest, PointerEventsArriveInStagePixels) {
    record({MouseEvent::MOUSE_DOWN, MouseEvent::MOUSE_UP, MouseEvent::CLICK, MouseEvent::MOUSE_WHEEL});
    auto in = window->injector();
    in.click(25, 30);  // stage pixels 50, 60: on the box
    // A wheel turn is given no position. It reports the place of the last pointer event, which is
    // why stageX is still 50 below.
    in.wheel(2);
    in.mouseDown(5, 5, 3);  // the right button is not the runtime's pointer

    // Fatal on purpose, since the checks below index seen. The click gives three events and the
    // wheel one; a fifth would mean the right button got through.
    ASSERT_EQ(seen.size(), 4u);
    auto down = std::dynamic_pointer_cast<MouseEvent>(seen[0]);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->type(), MouseEvent::MOUSE_DOWN);
    EXPECT_EQ(down->target(), box);
    EXPECT_DOUBLE_EQ(down->stageX, 50);
    EXPECT_DOUBLE_EQ(down->stageY, 60);
    // Local to the box: stage x 50 less the box's own x of 40.
    EXPECT_DOUBLE_EQ(down->localX, 10);
    EXPECT_EQ(seen[1]->type(), MouseEvent::MOUSE_UP);
    EXPECT_EQ(seen[2]->type(), MouseEvent::CLICK);
    auto wheel = std::dynamic_pointer_cast<MouseEvent>(seen[3]);
    EXPECT_EQ(wheel->delta, 2);
    EXPECT_DOUBLE_EQ(wheel->stageX, 50);
}

TEST_F(WindowInputTest, KeysCarryRuntimeCodesAndHeldModifiers) {
    record({KeyboardEvent::KEY_DOWN, KeyboardEvent::KEY_UP, MouseEvent::MOUSE_DOWN});
    auto in = window->injector();
    // Shift counts as held in its own keyDown and as released in its own keyUp, so the two events
    // differ in shiftKey.
    in.keyDown(SDLK_LSHIFT);
    in.pressKey(SDLK_d);
    in.mouseDown(25, 25);
    in.keyUp(SDLK_LSHIFT);
    in.pressKey(SDLK_DELETE);

    std::vector<std::tuple<std::string, uint32_t, uint32_t, bool>> got;
    bool mouseShift = false;
    // Key and pointer events share one list. The casts sort them, so the mouse press made between
    // the keys leaves no gap in got.
    for (const auto& e : seen) {
        if (auto k = std::dynamic_pointer_cast<KeyboardEvent>(e))
            got.emplace_back(k->type(), k->keyCode, k->charCode, k->shiftKey);
        if (auto m = std::dynamic_pointer_cast<MouseEvent>(e)) mouseShift = m->shiftKey;
    }
    // Each row is type, key code, character code and shift. Shift has no character and gives 0, d
    // gives 'D' while shift is held, and Delete gives character 127 beside key code 46.
    std::vector<std::tuple<std::string, uint32_t, uint32_t, bool>> want = {
        {"keyDown", 16, 0, true}, {"keyDown", 68, 'D', true},  {"keyUp", 68, 'D', true},
        {"keyUp", 16, 0, false},  {"keyDown", 46, 127, false}, {"keyUp", 46, 127, false},
    };
    EXPECT_EQ(got, want);
    EXPECT_TRUE(mouseShift) << "a held shift key shows on pointer events";
}

TEST_F(WindowInputTest, TypedTextGoesToTheFocusedField) {
    auto field = std::make_shared<TextField>();
    field->setType(TextFieldType::INPUT);
    stage->addChild(field);
    // Injected text names no receiver; the stage's focus decides where it goes.
    stage->setFocus(field);
    auto in = window->injector();

    // The two escapes are the UTF-8 bytes of one accented letter. The second ends at the l only
    // because l is no hex digit; a letter from a to f there would be read as part of the escape.
    in.typeText("h\xC3\xA9llo");
    EXPECT_EQ(field->text(), "h\xC3\xA9llo");

    // More than one window-system event holds, cut between whole characters.
    std::string accents;
    // Twenty letters of two bytes make 40 bytes, while an SDL2 text event holds 32 including the
    // closing zero. Filling all 31 usable bytes would split a letter, so a piece can carry 30 at
    // most.
    for (int i = 0; i < 20; ++i) accents += "\xC3\xA9";
    field->setText("");
    in.typeText(accents);
    EXPECT_EQ(field->text(), accents);

    field->setText("");
    // The id is kept because the listener is removed by it at the end.
    auto id = field->addEventListener(TextEvent::TEXT_INPUT, [](const EventPtr& e) { e->preventDefault(); });
    in.typeText("x");
    EXPECT_EQ(field->text(), "") << "a prevented text input is not inserted";
    field->removeEventListener(id);
}

TEST_F(WindowInputTest, TouchesKeepFingerIdsAndDriveTheMouseWithThePrimaryOnly) {
    record({TouchEvent::TOUCH_BEGIN, TouchEvent::TOUCH_MOVE, TouchEvent::TOUCH_END, MouseEvent::MOUSE_DOWN,
            MouseEvent::MOUSE_UP});
    auto in = window->injector();
    // Only the first contact gets these extras. The second is sent without them and must report
    // the unknown intent.
    Window::ContactExtras pen;
    pen.intent = TouchEvent::INTENT_PEN;
    pen.sizeX = pen.sizeY = 0;
    in.touchBegin(700, 25, 25, 0.25, pen);
    in.touchBegin(900, 5, 5, 0.75);
    in.touchMove(900, 6, 7, 0.5);
    // The primary contact lifts first, while the other is still down. The mouseUp must come now,
    // and the second contact must not take over the pointer when it lifts later.
    in.touchEnd(700, 25, 25);
    in.touchEnd(900, 6, 7);
    // The window system's own mouse copy of a touch is not a second pointer.
    SDL_Event copy{};
    // SDL marks mouse events it makes from touches with this mouse id. If the window handled one,
    // a second mouseDown would end the list below.
    copy.type = SDL_MOUSEBUTTONDOWN;
    copy.button.which = SDL_TOUCH_MOUSEID;
    copy.button.button = SDL_BUTTON_LEFT;
    window->handleEvent(copy);

    std::vector<std::string> types;
    for (const auto& e : seen) types.push_back(e->type());
    // For the primary contact each touch event comes before its mouse counterpart.
    EXPECT_EQ(types, (std::vector<std::string>{"touchBegin", "mouseDown", "touchBegin", "touchMove", "touchEnd",
                                               "mouseUp", "touchEnd"}));

    auto first = std::dynamic_pointer_cast<TouchEvent>(seen[0]);
    auto second = std::dynamic_pointer_cast<TouchEvent>(seen[2]);
    auto move = std::dynamic_pointer_cast<TouchEvent>(seen[3]);
    ASSERT_TRUE(first && second && move);
    // The ids are compared with each other, not with 700 and 900: what counts is that they differ
    // between contacts and stay the same for one contact.
    EXPECT_NE(first->touchPointID, second->touchPointID);
    EXPECT_EQ(move->touchPointID, second->touchPointID);
    EXPECT_TRUE(first->isPrimaryTouchPoint);
    EXPECT_FALSE(second->isPrimaryTouchPoint);
    EXPECT_EQ(first->touchIntent, TouchEvent::INTENT_PEN);
    EXPECT_DOUBLE_EQ(first->sizeX, 0);
    EXPECT_NEAR(first->pressure, 0.25, 1e-6);
    EXPECT_NEAR(move->pressure, 0.5, 1e-6);
    // Point 6, 7 doubled by the scale, compared with a small tolerance.
    EXPECT_NEAR(move->stageX, 12, 1e-3);
    EXPECT_NEAR(move->stageY, 14, 1e-3);
    EXPECT_EQ(second->touchIntent, TouchEvent::INTENT_UNKNOWN);
    EXPECT_TRUE(Multitouch::supportsTouchEvents());
}

TEST_F(WindowInputTest, WithInputModeNoneTouchesAreOnlyMouseEvents) {
    Multitouch::setInputMode(MultitouchInputMode::NONE);
    record({TouchEvent::TOUCH_BEGIN, TouchEvent::TOUCH_END, MouseEvent::MOUSE_DOWN, MouseEvent::MOUSE_MOVE,
            MouseEvent::MOUSE_UP});
    auto in = window->injector();
    in.touchBegin(1, 25, 25);
    in.touchBegin(2, 5, 5);
    in.touchMove(2, 6, 6);
    // Contact 1 lifts one point away from where it began, with no move sent before. That adds no
    // mouseMove, and nothing contact 2 does shows up at all.
    in.touchEnd(1, 26, 26);
    in.touchEnd(2, 6, 6);

    std::vector<std::string> types;
    for (const auto& e : seen) types.push_back(e->type());
    EXPECT_EQ(types, (std::vector<std::string>{"mouseDown", "mouseUp"}));
}

TEST_F(WindowInputTest, ResizeFocusAndQuitReachStageAndApplication) {
    int resizes = 0;
    stage->addEventListener(Event::RESIZE, [&](const EventPtr&) { ++resizes; });
    std::vector<std::string> app;
    auto na = NativeApplication::nativeApplication();
    for (const char* t : {Event::ACTIVATE, Event::DEACTIVATE, Event::EXITING})
        na->addEventListener(t, [&](const EventPtr& e) { app.push_back(e->type()); });
    // Captured by reference, so clearing it later turns the same listener from refusing to
    // allowing.
    bool refuse = true;
    na->addEventListener(Event::EXITING, [&](const EventPtr& e) {
        if (refuse) e->preventDefault();
    });
    auto in = window->injector();

    // The size is in points: 150 x 90 becomes a stage of 300 x 180, announced by a single resize
    // event.
    in.resize(150, 90);
    EXPECT_EQ(stage->stageWidth(), 300);
    EXPECT_EQ(stage->stageHeight(), 180);
    EXPECT_EQ(resizes, 1);
    EXPECT_EQ(window->pointWidth(), 150);

    // Only the window going to the background and coming back change the application's
    // state; the first showing and a loss of focus do not.
    in.shown(true);
    in.focus(true);
    in.focus(false);
    in.minimized(true);
    // Already in the background through being minimized, so hiding adds no second deactivate.
    in.shown(false);
    in.minimized(false);
    in.focus(false);
    in.shown(false);
    in.shown(true);
    in.quit();
    EXPECT_FALSE(na->exitRequested()) << "a listener kept the application open";
    refuse = false;
    // Both quits dispatch exiting, so it is listed twice below, but only the one nobody prevents
    // sets exitRequested.
    in.quit();
    EXPECT_TRUE(na->exitRequested());
    EXPECT_EQ(app, (std::vector<std::string>{"activate", "deactivate", "activate", "deactivate", "activate", "exiting",
                                             "exiting"}));
}

TEST_F(WindowInputTest, HeadlessRunsTheFrameLoopAndWritesTheStageAsPNG) {
    // Frames run with the box at its first place, so the move that follows has to be picked up as
    // a change.
    loop->advance(100);
    box->setX(0);
    box->setY(0);
    loop->advance(50);
    EXPECT_FALSE(stage->lastRedraw().empty()) << "the loop renders the stage without a window";
    EXPECT_FALSE(stage->renderFrame()) << "nothing was left to draw";

    lumora::test::TempDir dir;
    auto path = dir / "stage.png";
    window->writePNG(path);

    // The owner keeps the surface alive for the raw pointer and the pixel lambda. Cairo reports a
    // failed read through the surface's status, not a null pointer, so the status is checked
    // before any pixel is read.
    CairoSurfacePtr owner(cairo_image_surface_create_from_png(path.c_str()));
    cairo_surface_t* png = owner.get();
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png), 200);
    EXPECT_EQ(cairo_image_surface_get_height(png), 120);
    auto pixel = [&](int x, int y) {
        // The stride is in bytes, so the row is found on the byte pointer before the cast to
        // 32-bit pixels.
        auto* row = cairo_image_surface_get_data(png) + y * cairo_image_surface_get_stride(png);
        return reinterpret_cast<uint32_t*>(row)[x];
    };
    EXPECT_EQ(pixel(10, 10), 0xFFFF0000u) << "the box, drawn where it is now";
    // This point was inside the box at its old place, 40..80, so it also shows that the old place
    // was repainted.
    EXPECT_EQ(pixel(60, 60), 0xFFFFFFFFu) << "the stage colour";

    EXPECT_THROW(window->writePNG(dir / "missing" / "stage.png"), IOError);
}

TEST(WindowHeadlessTest, EnvironmentAndOptionsChooseHeadlessRunning) {
    const char* before = std::getenv("LUMORA_HEADLESS");
    // Copied, because changing the environment can invalidate the pointer from getenv. Later,
    // before only tells whether the variable was set.
    std::string saved = before ? before : "";
    struct Case {
        const char* env;  // nullptr: unset
        bool option;
        bool headless;
    } cases[] = {
        {nullptr, false, false}, {nullptr, true, true}, {"1", false, true}, {"0", false, false}, {"", false, false},
    };
    for (const Case& c : cases) {
        if (c.env)
            setenv("LUMORA_HEADLESS", c.env, 1);
        else
            unsetenv("LUMORA_HEADLESS");
        WindowOptions o;
        o.headless = c.option;
        EXPECT_EQ(Window::headlessRequested(o), c.headless)
            << "env " << (c.env ? c.env : "(unset)") << " option " << c.option;
    }
    if (before)
        setenv("LUMORA_HEADLESS", saved.c_str(), 1);
    else
        unsetenv("LUMORA_HEADLESS");
}

TEST(WindowHeadlessTest, WithoutADisplayOpeningAWindowSaysWhy) {
    struct SavedEnv {
        std::string name;
        std::optional<std::string> value;
    };
    std::vector<SavedEnv> saved;
    // Each of these could let a window open: a display to connect to, a request for headless
    // running, or a chosen SDL driver.
    for (const char* n : {"DISPLAY", "WAYLAND_DISPLAY", "LUMORA_HEADLESS", "SDL_VIDEODRIVER"}) {
        const char* v = std::getenv(n);
        saved.push_back({n, v ? std::optional<std::string>(v) : std::nullopt});
        unsetenv(n);
    }
    MainLoop::Scope loop(MainLoop::createVirtual());
    EXPECT_NE(Window::displayProblem().find("DISPLAY"), std::string::npos);
    try {
        Window::open(Stage::create(10, 10));
        // Reached only when open did not throw. It does not end the test, so the environment is
        // still restored below.
        ADD_FAILURE() << "a window opened with no display";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("no display"), std::string::npos) << e.what();
    }
    // Variables that had no value were unset before and stay that way.
    for (const auto& s : saved)
        if (s.value) setenv(s.name.c_str(), s.value->c_str(), 1);
}

}  // namespace
}  // namespace aeris

/*
 * Checks context menus end to end by feeding synthetic mouse, touch, key, focus and resize input
 * to a headless window and looking at the events, popup state and drawn pixels that result. The
 * fixture builds a small scene with one menu and records each selection of its four items in a
 * shared list, which the tests read back by position. GoogleTest makes a new fixture for each
 * test, so changes to the menu or the scene do not leak between them. Input goes in as window
 * points while popup bounds come out as stage pixels, two to a point, so positions are converted
 * on the way.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/Event.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/ContextMenu.h"
#include "aeris/display/ContextMenuEvent.h"
#include "aeris/display/KeyboardEvent.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/window/ContextMenuPopup.h"
#include "aeris/window/InputInjector.h"
#include "aeris/window/Window.h"
#include "support/Picture.h"
#include "support/TempDir.h"

namespace aeris {
namespace {

// A headless window of 300 x 200 points at twice the density, a red box at points
// 20..60 holding a blue child at 30..40; the menu belongs to the box.
class ContextMenuTest : public ::testing::Test {
protected:
    // Builds the scene in stage pixels: the 600 x 400 stage is 300 x 200 points at scale 2, and
    // the box at pixels 40..120 is points 20..60. The window is opened last because it takes the
    // finished stage and the options.
    void SetUp() override {
        stage = Stage::create(600, 400);
        box = std::make_shared<Sprite>();
        box->graphics().beginFill(0xFF0000);
        box->graphics().drawRect(0, 0, 80, 80);
        box->setX(40);
        box->setY(40);
        child = std::make_shared<Sprite>();
        child->graphics().beginFill(0x0000FF);
        child->graphics().drawRect(0, 0, 20, 20);
        child->setX(20);
        child->setY(20);
        box->addChild(child);
        stage->addChild(box);
        menu = std::make_shared<ContextMenu>();
        // Positions here are not popup positions. The hidden item gets no row, so the popup shows
        // Open at 0, Rename at 1 and Delete at 2, although Delete is items[3].
        for (const char* caption : {"Open", "Rename", "Hidden", "Delete"})
            items.push_back(std::make_shared<ContextMenuItem>(caption));
        items[1]->enabled = false;
        items[2]->visible = false;
        items[3]->separatorBefore = true;
        menu->customItems = items;
        box->setContextMenu(menu);
        // Only these four items record into chosen; an item that a test adds later has no listener
        // and leaves no trace there when picked.
        for (const auto& item : items)
            item->addEventListener(ContextMenuEvent::MENU_ITEM_SELECT,
                                   [this](const EventPtr& e) { chosen.push_back(e); });
        WindowOptions options;
        options.headless = true;
        options.headlessScale = 2;
        window = Window::open(stage, options);
    }

    void TearDown() override { window->close(); }

    // Asks the window afresh on each call, and gives null once a menu has gone. Tests therefore
    // use ASSERT_TRUE(popup()) before they dereference it, which ends the test instead of
    // crashing.
    std::shared_ptr<ContextMenuPopup> popup() const { return window->contextMenuPopup(); }
    // The middle of entry i, in window points.
    std::pair<double, double> entryPoint(size_t i) const {
        Rectangle r = popup()->entryBounds(i);
        return {(r.x + r.width / 2) / 2, (r.y + r.height / 2) / 2};
    }
    // Reads the item from the event's target. An i past the end makes at() throw, so callers first
    // assert the size of chosen; a target that is not a menu item gives an empty string.
    std::string chosenCaption(size_t i) const {
        auto item = std::dynamic_pointer_cast<ContextMenuItem>(chosen.at(i)->target());
        return item ? item->caption : "";
    }

    // Members are built in this order and destroyed in reverse, so the virtual loop and the class
    // state are in place before SetUp creates anything and outlast the stage and window.
    MainLoop::Scope loop{MainLoop::createVirtual()};
    ClassState::Scope classState;
    std::shared_ptr<Stage> stage;
    std::shared_ptr<Sprite> box;
    std::shared_ptr<Sprite> child;
    std::shared_ptr<ContextMenu> menu;
    std::vector<std::shared_ptr<ContextMenuItem>> items;
    std::vector<EventPtr> chosen;
    std::shared_ptr<Window> window;
};

TEST_F(ContextMenuTest, MiddleAndRightButtonsSendTheirOwnEvents) {
    // Without this, a right press on the box would open the popup, which would then take the
    // release that the right button cases wait for.
    box->setContextMenu(nullptr);
    std::vector<std::string> seen;
    for (const char* t : {MouseEvent::MOUSE_DOWN, MouseEvent::MOUSE_UP, MouseEvent::CLICK, MouseEvent::RIGHT_MOUSE_DOWN,
                          MouseEvent::RIGHT_MOUSE_UP, MouseEvent::RIGHT_CLICK, MouseEvent::MIDDLE_MOUSE_DOWN,
                          MouseEvent::MIDDLE_MOUSE_UP, MouseEvent::MIDDLE_CLICK})
        box->addEventListener(t, [&seen](const EventPtr& e) { seen.push_back(e->type()); });
    struct Case {
        int button;
        // When set, the release goes to point 150,150, well outside the box at 20..60. The box
        // then sees the press alone: no up event and no click.
        bool releasedOutside;
        std::vector<std::string> want;
    } cases[] = {
        {SDL_BUTTON_RIGHT, false, {"rightMouseDown", "rightMouseUp", "rightClick"}},
        {SDL_BUTTON_MIDDLE, false, {"middleMouseDown", "middleMouseUp", "middleClick"}},
        {SDL_BUTTON_RIGHT, true, {"rightMouseDown"}},
        {SDL_BUTTON_LEFT, false, {"mouseDown", "mouseUp", "click"}},
    };
    auto in = window->injector();
    for (const Case& c : cases) {
        seen.clear();
        in.mouseDown(30, 30, c.button);
        in.mouseUp(c.releasedOutside ? 150 : 31, c.releasedOutside ? 150 : 31, c.button);
        EXPECT_EQ(seen, c.want) << "button " << c.button;
    }
    EXPECT_FALSE(popup()) << "no menu without a ContextMenu";
}

// Follows one menu from the opening press to a choice. The press lands on the child but the menu
// belongs to its parent, so the events must carry both: the child as mouse target and the box as
// owner.
TEST_F(ContextMenuTest, RightPressOpensTheMenuAndAClickChoosesAnEntry) {
    std::vector<std::shared_ptr<ContextMenuEvent>> selects;
    menu->addEventListener(ContextMenuEvent::MENU_SELECT, [&](const EventPtr& e) {
        selects.push_back(std::dynamic_pointer_cast<ContextMenuEvent>(e));
        // Entries may still change while the menu is being opened.
        menu->customItems.push_back(std::make_shared<ContextMenuItem>("Late"));
    });
    int boxDowns = 0;
    box->addEventListener(MouseEvent::MOUSE_DOWN, [&](const EventPtr&) { ++boxDowns; });
    auto in = window->injector();
    in.mouseDown(35, 35, SDL_BUTTON_RIGHT);  // on the child
    in.mouseUp(35, 35, SDL_BUTTON_RIGHT);

    ASSERT_EQ(selects.size(), 1u);
    EXPECT_EQ(selects[0]->mouseTarget(), child);
    EXPECT_EQ(selects[0]->contextMenuOwner(), box);
    ASSERT_TRUE(popup());
    std::vector<std::string> shown;
    // "Late" was added by the MENU_SELECT listener, so its presence proves that the rows are
    // gathered after that event has been dispatched. "Hidden" is left out, while the disabled
    // "Rename" is still listed.
    for (size_t i = 0; i < popup()->entryCount(); ++i) shown.push_back(popup()->entryCaption(i));
    EXPECT_EQ(shown, (std::vector<std::string>{"Open", "Rename", "Delete", "Late"}));
    EXPECT_TRUE(chosen.empty()) << "releasing the opening press chooses nothing";
    Rectangle first = popup()->entryBounds(0);
    // The press at point 35 is stage pixel 70, so the first row must start to the right of the
    // pointer and below it. That keeps the opening release off the rows.
    EXPECT_GT(first.x, 70);
    EXPECT_GT(first.y, 70);

    auto [rx, ry] = entryPoint(1);
    in.click(rx, ry);
    EXPECT_TRUE(popup()) << "a disabled entry cannot be chosen";
    EXPECT_TRUE(chosen.empty());

    // Row 2 is Delete. The refused click on Rename left the popup open, which entryPoint relies on
    // here.
    auto [dx, dy] = entryPoint(2);
    in.click(dx, dy);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosenCaption(0), "Delete");
    auto e = std::dynamic_pointer_cast<ContextMenuEvent>(chosen[0]);
    EXPECT_EQ(e->mouseTarget(), child);
    EXPECT_EQ(e->contextMenuOwner(), box);
    EXPECT_FALSE(popup());
    EXPECT_EQ(boxDowns, 0) << "presses while the menu was open went to the menu";

    in.click(30, 30);
    EXPECT_EQ(boxDowns, 1) << "the display list has the pointer back";
}

// A menu taller than the room above and below the pointer: it keeps clear of the
// pointer beside it where there is room across, and where there is none (it covers
// the pointer) the release of the opening press still chooses nothing.
TEST_F(ContextMenuTest, AMenuTooLargeForTheRoomIsNotChosenByItsOpeningRelease) {
    // Sixteen more entries beside the three visible ones make 19 rows, enough to exceed the 400
    // pixel height of the stage.
    for (int i = 0; i < 16; ++i) menu->customItems.push_back(std::make_shared<ContextMenuItem>("Entry"));
    auto in = window->injector();
    struct Case {
        const char* what;
        int x, y;  // window points
        bool roomAcross;
    };
    box->graphics().beginFill(0xFF0000);
    // The box sits at 40,40, so starting at -40 makes this rectangle cover stage pixels 0..600 by
    // 0..400, and a press at any of the points below finds the menu's owner.
    box->graphics().drawRect(-40, -40, 600, 400);  // the menu's owner fills the stage
    for (const Case& c :
         {Case{"left part", 50, 100, true}, Case{"right part", 290, 150, true}, Case{"bottom edge", 100, 199, true}}) {
        SCOPED_TRACE(c.what);
        in.mouseDown(c.x, c.y, SDL_BUTTON_RIGHT);
        ASSERT_TRUE(popup());
        // The menu's area is put together from the popup's position, the width of one row and the
        // bottom of the last row. It is in stage pixels, which is why the pointer is doubled for
        // the contains check.
        const Rectangle shown(popup()->x(), popup()->y(), popup()->entryBounds(0).width,
                              popup()->entryBounds(popup()->entryCount() - 1).bottom() - popup()->y());
        EXPECT_GT(shown.height, 400) << "taller than the stage";
        EXPECT_EQ(shown.y, 0);
        EXPECT_FALSE(shown.contains(c.x * 2, c.y * 2)) << "the pointer is beside the menu";
        in.mouseUp(c.x, c.y, SDL_BUTTON_RIGHT);
        EXPECT_TRUE(chosen.empty());
        ASSERT_TRUE(popup());
        // Closed by hand because the release chose nothing and left it open; an open menu would
        // take the next case's press for itself.
        popup()->close();
    }
    // A stage too narrow for the menu on either side of the pointer.
    in.resize(100, 200);
    // The window is now 200 pixels wide and the press is at pixel 120, leaving 120 pixels on the
    // left and 80 on the right. The release comes at the same spot without any move, unlike a drag
    // onto a row.
    in.mouseDown(60, 100, SDL_BUTTON_RIGHT);
    ASSERT_TRUE(popup());
    in.mouseUp(60, 100, SDL_BUTTON_RIGHT);
    EXPECT_TRUE(chosen.empty()) << "the opening release over an entry chooses nothing";
    ASSERT_TRUE(popup());
    auto [ex, ey] = entryPoint(0);
    in.click(ex, ey);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosenCaption(0), "Open");
}

TEST_F(ContextMenuTest, AMenuAskedForAtAPointOpensAsARightPressWouldOnceOnly) {
    int selects = 0;
    menu->addEventListener(ContextMenuEvent::MENU_SELECT, [&](const EventPtr&) { ++selects; });
    // Pixel 70 is point 35, the same spot as the right press in the earlier test. This call takes
    // stage pixels, so nothing is halved.
    stage->openContextMenuAt(70, 70);  // stage pixels: on the child
    ASSERT_TRUE(popup());
    EXPECT_EQ(selects, 1);
    stage->openContextMenuAt(70, 70);
    EXPECT_EQ(selects, 1) << "the open menu holds the input";
    popup()->close();
    stage->openContextMenuAt(10, 10);  // beside the box
    EXPECT_EQ(selects, 1);
    // Accepts either no popup at all or one that is already closed.
    EXPECT_FALSE(popup() && popup()->isOpen());
}

TEST_F(ContextMenuTest, KeysMoveChooseAndEscapeCloses) {
    std::vector<uint32_t> keysSeen;
    stage->addEventListener(KeyboardEvent::KEY_DOWN, [&](const EventPtr& e) {
        keysSeen.push_back(std::dynamic_pointer_cast<KeyboardEvent>(e)->keyCode);
    });
    auto in = window->injector();
    in.click(30, 30, SDL_BUTTON_RIGHT);
    ASSERT_TRUE(popup());
    // -1 means that no row is highlighted yet; the first Down then goes to row 0. With Rename at
    // row 1 disabled, the keys move between rows 0 and 2 only.
    EXPECT_EQ(popup()->highlighted(), -1);
    in.pressKey(SDLK_DOWN);
    EXPECT_EQ(popup()->highlighted(), 0);
    in.pressKey(SDLK_DOWN);
    EXPECT_EQ(popup()->highlighted(), 2) << "the disabled entry is skipped";
    in.pressKey(SDLK_DOWN);
    EXPECT_EQ(popup()->highlighted(), 0) << "wraps around";
    in.pressKey(SDLK_UP);
    EXPECT_EQ(popup()->highlighted(), 2);
    in.pressKey(SDLK_RETURN);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosenCaption(0), "Delete");
    EXPECT_FALSE(popup());

    in.click(30, 30, SDL_BUTTON_RIGHT);
    ASSERT_TRUE(popup());
    in.pressKey(SDLK_DOWN);
    in.pressKey(SDLK_ESCAPE);
    EXPECT_FALSE(popup());
    EXPECT_EQ(chosen.size(), 1u) << "Escape chooses nothing";
    EXPECT_TRUE(keysSeen.empty()) << "the open menu took every key";
    in.pressKey(SDLK_a);
    // The listener gets key code 65, the code of capital A, although SDLK_a is 97. Seeing exactly
    // this one key also shows that the stage listener was working while the menu kept the earlier
    // keys from it.
    EXPECT_EQ(keysSeen, (std::vector<uint32_t>{65}));
}

TEST_F(ContextMenuTest, TouchAndDragReleaseChooseAndAPressOutsideCloses) {
    int boxDowns = 0;
    box->addEventListener(MouseEvent::MOUSE_DOWN, [&](const EventPtr&) { ++boxDowns; });
    auto in = window->injector();
    in.click(30, 30, SDL_BUTTON_RIGHT);
    ASSERT_TRUE(popup());
    auto [ox, oy] = entryPoint(0);
    in.touchBegin(5, ox, oy);
    in.touchEnd(5, ox, oy);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosenCaption(0), "Open");

    // Press, drag onto an entry, release there.
    in.mouseDown(30, 30, SDL_BUTTON_RIGHT);
    ASSERT_TRUE(popup());
    auto [dx, dy] = entryPoint(2);
    in.mouseMove(dx, dy);
    EXPECT_EQ(popup()->highlighted(), 2);
    in.mouseUp(dx, dy, SDL_BUTTON_RIGHT);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosenCaption(1), "Delete");

    in.click(30, 30, SDL_BUTTON_RIGHT);
    // Point 25 is pixel 50: inside the box, left of the child that starts at 60, and left of the
    // menu opened from pixel 60.
    in.click(25, 25);  // on the box, outside the menu
    EXPECT_FALSE(popup());
    EXPECT_EQ(boxDowns, 0) << "the press that closed the menu reached nothing else";

    for (bool resize : {false, true}) {
        in.click(30, 30, SDL_BUTTON_RIGHT);
        ASSERT_TRUE(popup());
        if (resize)
            in.resize(310, 210);
        else
            in.focus(false);
        EXPECT_FALSE(popup()) << (resize ? "resized" : "focus lost");
    }
    in.click(30, 30, SDL_BUTTON_RIGHT);
    ASSERT_TRUE(popup());
    stage->removeChild(popup());
    EXPECT_FALSE(popup());
    in.click(25, 25);
    // The count is 1 because only this last left press reached the box. The right presses that
    // opened the menus send rightMouseDown, which this listener does not hear.
    EXPECT_EQ(boxDowns, 1) << "a menu taken off the stage gives the input back";
    EXPECT_EQ(chosen.size(), 2u);
}

TEST_F(ContextMenuTest, ClipboardEntriesSendEditingEventsToTheFocus) {
    menu->clipboardMenu = true;
    // Only copy is switched on. The other clipboard rows are still listed but stay disabled, so
    // Cut can be used to test a refused click.
    menu->clipboardItems.copy = true;
    std::vector<std::string> edits;
    for (const char* t : {Event::COPY, Event::CUT, Event::SELECT_ALL})
        child->addEventListener(t, [&](const EventPtr& e) { edits.push_back(e->type()); });
    stage->setFocus(child);
    auto in = window->injector();
    // The press is on the box beside the child, while the focus is on the child. The copy event
    // arriving at the child shows that editing events follow the focus and not the pointer.
    in.click(25, 25, SDL_BUTTON_RIGHT);
    ASSERT_TRUE(popup());
    std::vector<std::string> shown;
    for (size_t i = 0; i < popup()->entryCount(); ++i) shown.push_back(popup()->entryCaption(i));
    EXPECT_EQ(shown,
              (std::vector<std::string>{"Cut", "Copy", "Paste", "Delete", "Select All", "Open", "Rename", "Delete"}));
    // The five clipboard rows come before the custom ones, so row 0 is Cut and row 1 is Copy.
    // "Delete" appears twice, at row 3 for the clipboard and at row 7 for the custom item.
    auto [cx, cy] = entryPoint(0);
    in.click(cx, cy);  // Cut is off
    auto [px, py] = entryPoint(1);
    in.click(px, py);
    EXPECT_EQ(edits, (std::vector<std::string>{"copy"}));
    EXPECT_TRUE(chosen.empty());
}

TEST_F(ContextMenuTest, TheDrawnMenuShowsInTheStagePicture) {
    lumora::test::TempDir dir;
    window->writePNG(dir / "before.png");
    auto before = lumora::test::readPNG((dir / "before.png").string());
    ASSERT_TRUE(before);
    auto in = window->injector();
    in.click(30, 30, SDL_BUTTON_RIGHT);
    ASSERT_TRUE(popup());
    // Highlights row 0, so that one picture holds both a lit row and a plain one, row 2, to
    // compare.
    in.pressKey(SDLK_DOWN);
    Rectangle lit = popup()->entryBounds(0);
    Rectangle other = popup()->entryBounds(2);
    window->writePNG(dir / "open.png");
    auto open = lumora::test::readPNG((dir / "open.png").string());
    ASSERT_TRUE(open);
    // Just inside the left edge of each entry: no text there.
    const int litX = static_cast<int>(lit.x) + 4, litY = static_cast<int>(lit.y + lit.height / 2);
    const int otherX = static_cast<int>(other.x) + 4, otherY = static_cast<int>(other.y + other.height / 2);
    EXPECT_EQ(open->at(litX, litY), ContextMenuPopup::kHighlight);
    EXPECT_EQ(open->at(otherX, otherY), ContextMenuPopup::kBackground);
    // Some darker text pixels on the plain entry.
    int dark = 0;
    // Counts pixels whose low byte is under 0x80 across the whole row. Asking for more than 10
    // shows that a caption is there without depending on the exact shapes of its letters.
    for (int x = static_cast<int>(other.x); x < static_cast<int>(other.right()); ++x)
        for (int y = static_cast<int>(other.y); y < static_cast<int>(other.bottom()); ++y)
            if ((open->at(x, y) & 0xFF) < 0x80) ++dark;
    EXPECT_GT(dark, 10) << "the caption is drawn";

    in.pressKey(SDLK_ESCAPE);
    window->writePNG(dir / "closed.png");
    auto closed = lumora::test::readPNG((dir / "closed.png").string());
    ASSERT_TRUE(closed);
    // Shows that the menu really changed this pixel. Otherwise the comparison of the closed and
    // first pictures would also pass if nothing had been drawn.
    EXPECT_EQ(open->at(litX, litY) == before->at(litX, litY), false);
    EXPECT_EQ(closed->rgb, before->rgb) << "the stage is drawn again where the menu was";
}

}  // namespace
}  // namespace aeris

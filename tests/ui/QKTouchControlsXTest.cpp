// The table and the angle dial in a real window on a private X server, in the
// application's theme: presses, drags and releases come from xdotool through the window
// system (the test hands the stage's pointer events to the control under them, as the
// view core does), and xwd captures the window before, during and after; probes read
// the expected colours from the artwork. The captures are kept as test artifacts.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/window/Window.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/theme/default/ArtworkColour.h"
#include "support/Picture.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKAngleControl.h"
#include "ui/QKLabels.h"
#include "ui/QKProgressView.h"
#include "ui/QKTableControl.h"
#include "ui/SharedScreen.h"
#include "ui/theme/QKTheme.h"
#include "utils/QKScrollObject.h"

namespace ui::test {
namespace {

// Places controls on a stage shown in a real window, moves the pointer with xdotool and compares
// captured pixels with colours taken from the artwork. Listeners on the stage turn its pointer
// events into tracking calls: the press picks the control, later moves and the release go to that
// one, and pressed tells a test whether a press is under way. Two clocks are in play: pumpUntil()
// waits for real events from the X server, while animations and timers move on when the test
// advances its loop. show() has to succeed before a pointer command or a capture.
constexpr int kTouchWidth = 480, kTouchHeight = 320;
// Also passed as the ground when a colour is read from artwork that lies directly on the stage, so
// the expected and the captured mix agree.
constexpr std::uint32_t kTouchScreen = 0x191919;
// Without spaces, as it is put unquoted into a shell command in show().
constexpr const char* kTouchTitle = "lumora-touch-controls";

// Paper cells, as the browsers' cells are drawn.
class PaperCells : public QKTableControlDelegate {
public:
    // Far more cells than a table of 320 by 268 can show, so that a drag has something to scroll.
    int tableControlNumberOfCells(QKTableControl&) override { return 40; }
    void tableControlCellForRowAtIndex(QKTableControl&, int index, int, const QKTableControlCellPtr& cell) override {
        cell->set_refObject(aeris::Value(static_cast<double>(index)));
        // Drawn from the cell's own origin. The probes count from this: the paper covers 100 by
        // 100 inside the cell.
        auto& g = cell->get_displayObject()->graphics();
        g.beginFill(paper, 1);
        g.drawRect(0, 0, 100, 100);
        g.endFill();
    }
    void tableControlClearCellAtIndex(QKTableControl&, int, int, const QKTableControlCellPtr&) override {}
    // Needs its real colour before the table asks for cells, which is why the fixture sets it
    // ahead of updateData().
    std::uint32_t paper = 0;
};

class TouchControlsXTest : public PanelWorld {
protected:
    TouchControlsXTest() {
        app = WorkspaceApplication::start();
        // The theme and the resources below come before the markup that builds the controls, so
        // these are created with their artwork at hand.
        theme = neb::NEBObject::create<QKTheme>();
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><imageResource id='tableControlScrollBarClip' className='tableControlScrollBarClip'/>"
            "<imageResource id='angleControl' className='angleControl'/>"
            "<imageResource id='angleControlTicks' className='angleControlTicks'/>"
            "<imageResource id='progressViewClip' className='progressViewClip'/>"
            "<imageResource id='searchColorButton' className='searchColorButton'/>"
            "<imageResource id='swipeScrollClip' className='swipeScrollClip'/></resource>"));
        // Scroll state is shared by the whole program, so whatever an earlier test left behind is
        // dropped first.
        utils::QKScrollObject::resetForTesting();
        stage->removeChild(container->get_displayObject());
        stage = aeris::Stage::create(kTouchWidth, kTouchHeight);
        stage->setColor(kTouchScreen);
        mainView->sizeTo(kTouchWidth, kTouchHeight);
        container->sizeTo(kTouchWidth, kTouchHeight);
        stage->addChild(container->get_displayObject());
        cells->paper = neb::test::artworkColour("tableControlClip", "back", 40, 40, kTouchScreen);
        table = std::dynamic_pointer_cast<QKTableControl>(neb::NEBCoreUtils::createObjectTree(
            aeris::XML::parse("<qktablecontrol width='320' height='268' selector='tap'/>")));
        mainView->addSubview(table);
        table->moveTo(10, 20);
        table->set_target(to);
        // The delegate goes in before updateData(), which has the table ask it for the cells.
        table->set_delegate(cells);
        table->updateData();
        dial = std::dynamic_pointer_cast<QKAngleControl>(neb::NEBCoreUtils::createObjectTree(
            aeris::XML::parse("<qkanglecontrol width='60' height='60' selector='angle'/>")));
        mainView->addSubview(dial);
        dial->moveTo(390, 120);
        dial->set_target(to);
        dial->refreshGraphics();
        // The table and the dial hold places 0 and 1. Controls that a test makes are added behind
        // them, and the destructor relies on that order.
        controls = {table, dial};
        // The stage's pointer to the control under it, in its own coordinates.
        stage->addEventListener(aeris::MouseEvent::MOUSE_DOWN, [this](const std::shared_ptr<aeris::Event>& e) {
            auto m = std::static_pointer_cast<aeris::MouseEvent>(e);
            for (const auto& view : controls) {
                // Hidden controls get no press, so a test can put others in the same place.
                if (!view->get_visible()) continue;
                const auto local = view->get_displayObject()->globalToLocal({m->stageX, m->stageY});
                // Left and top edges belong to the control, right and bottom do not. The loop does
                // not stop at a hit, so the controls shown together must not overlap: the table
                // ends at x 330 and the dial starts at 390.
                if (local.x >= 0 && local.y >= 0 && local.x < view->get_width() && local.y < view->get_height()) {
                    pressed = view;
                    // Both points start at the press, so that the first move already has a
                    // previous point to be compared with.
                    start = previous = local;
                    view->startMouseTracking(local, nullptr);
                }
            }
        });
        stage->addEventListener(aeris::MouseEvent::MOUSE_MOVE, [this](const std::shared_ptr<aeris::Event>& e) {
            if (!pressed) return;
            auto m = std::static_pointer_cast<aeris::MouseEvent>(e);
            // No bounds are checked here: a drag stays with the control it began on even outside
            // it, as when the dial is pulled far below its edge.
            const auto local = pressed->get_displayObject()->globalToLocal({m->stageX, m->stageY});
            pressed->currentMouseTracking(start, local, previous, true, nullptr);
            previous = local;
        });
        stage->addEventListener(aeris::MouseEvent::MOUSE_UP, [this](const std::shared_ptr<aeris::Event>& e) {
            if (!pressed) return;
            auto m = std::static_pointer_cast<aeris::MouseEvent>(e);
            const auto local = pressed->get_displayObject()->globalToLocal({m->stageX, m->stageY});
            // The local copy keeps the control for the last call, while pressed is cleared first,
            // so the press already counts as over when the control's own handling runs.
            auto view = pressed;
            pressed = nullptr;
            view->endMouseTracking(start, local, previous, nullptr);
        });
    }
    ~TouchControlsXTest() override {
        // Starts at 2 because the table and the dial are deleted by name below.
        for (std::size_t i = 2; i < controls.size(); ++i) controls[i]->deleteView();
        table->deleteView();
        dial->deleteView();
        // Stops scrolls that still run in the shared state, so that they do not outlive the
        // controls they move.
        utils::QKScrollObject::cancelScrollAll();
        if (shown) shown->close();
        app->workspace->deleteView();
    }

    void show();
    std::optional<lumora::test::Picture> capture(const std::string& name) {
        return captureWindow(*shown, *xwd, display, kTouchTitle, name);
    }
    // Gives the exit status, 0 for success. The call blocks and no events are pumped meanwhile:
    // they queue up until the next pumpUntil(), which therefore has to follow.
    int xdo(const std::string& arguments) {
        return std::system(("DISPLAY=" + display + " " + *xdotool + " " + arguments + " >/dev/null").c_str());
    }
    // Takes a point in the control's own coordinates and cuts the stage position to whole pixels.
    // It fits the window because highDpi is off: 30, 80 in the dial at 390, 120 becomes 420, 200.
    int pointTo(const std::shared_ptr<neb::NEBView>& view, double x, double y) {
        const aeris::Point p = view->get_displayObject()->localToGlobal({x, y});
        return xdo("mousemove --sync --window " + windowId + " " + std::to_string(static_cast<int>(p.x)) + " " +
                   std::to_string(static_cast<int>(p.y)));
    }
    bool pumpUntil(const std::function<bool()>& done) {
        // Limited by turns and not by time. The condition is tested before each pump, so nothing
        // is pumped if it already holds.
        for (int turn = 0; turn < 20000 && !done(); ++turn) shown->pumpEvents();
        return done();
    }
    // The largest difference in one colour channel, so one wrong channel is not averaged away.
    // 0x191919 against 0x2F6FB8 differs by 22, 86 and 159 and gives 159.
    static int gap(std::uint32_t a, std::uint32_t b) {
        int worst = 0;
        for (int shift : {16, 8, 0})
            worst = std::max(worst,
                             std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
        return worst;
    }
    // The colour at a point in the view's own coordinates, without the top byte, so that it
    // compares with plain colour values.
    std::uint32_t at(const lumora::test::Picture& shot, const std::shared_ptr<neb::NEBView>& view, double x, double y) {
        const aeris::Point p = view->get_displayObject()->localToGlobal({x, y});
        return shot.at(static_cast<int>(p.x), static_cast<int>(p.y)) & 0xFFFFFF;
    }

    std::shared_ptr<WorkspaceApplication> app;
    std::shared_ptr<QKTheme> theme;
    std::shared_ptr<PaperCells> cells = std::make_shared<PaperCells>();
    std::shared_ptr<LogTarget> to = target("target");
    std::shared_ptr<QKTableControl> table;
    std::shared_ptr<QKAngleControl> dial;
    std::vector<std::shared_ptr<neb::NEBView>> controls;
    // Null means that no press is under way. The tests wait on this to know that a button event
    // has come through.
    std::shared_ptr<neb::NEBView> pressed;
    aeris::Point start, previous;
    std::optional<std::string> xvfb = lumora::test::findProgram("Xvfb");
    std::optional<std::string> xdotool = lumora::test::findProgram("xdotool");
    std::optional<std::string> xwd = lumora::test::findProgram("xwd");
    std::string display, windowId;
    // A member, because the environment is set in show() and has to last after that returns, for
    // the rest of the test.
    lumora::test::EnvGuard env;
    std::shared_ptr<aeris::Window> shown;
};

// A failed assertion in here merely returns from this function. Callers wrap it in
// ASSERT_NO_FATAL_FAILURE so that the test stops as well.
void TouchControlsXTest::show() {
    const auto& screen = sharedScreen(*xvfb);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    display = screen.display();
    lumora::test::showOn(env, screen);
    aeris::WindowOptions options;
    options.title = kTouchTitle;
    options.softwareRenderer = true;
    options.resizable = false;
    options.highDpi = false;
    shown = aeris::Window::open(stage, options);
    ASSERT_FALSE(shown->isHeadless());
    shown->pumpEvents();
    shown->renderNow();
    // The search waits for a window of this title and blocks meanwhile, so the window is opened,
    // pumped and drawn before it.
    if (FILE* pipe = popen(("DISPLAY=" + display + " " + *xdotool + " search --sync --name " + kTouchTitle + " 2>/dev/null").c_str(), "r")) {
        char line[64] = {};
        // Reading the line as a number and writing it back removes the line break, which would
        // otherwise split the shell commands built with the id.
        if (std::fgets(line, sizeof line, pipe)) windowId = std::to_string(std::stol(line));
        pclose(pipe);
    }
    ASSERT_FALSE(windowId.empty()) << "xdotool does not see the window";
}

TEST_F(TouchControlsXTest, ProgressSwipePagesAndAColourButtonOnScreen) {
    if (!xvfb || !xdotool || !xwd) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    // Both leave the picture and, being hidden, the routing of presses. The progress view takes
    // the table's place at 10, 20.
    table->set_visible(false);
    dial->set_visible(false);
    auto make = [&](const std::string& markup, double x, double y) {
        auto v = std::dynamic_pointer_cast<neb::NEBView>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(markup)));
        mainView->addSubview(v);
        v->moveTo(x, y);
        v->refreshGraphics();
        // Joining the list makes the control reachable for the pointer and has the destructor
        // delete its view.
        controls.push_back(v);
        return v;
    };
    auto progress = std::dynamic_pointer_cast<QKProgressView>(make("<qkprogressview width='240' height='60'/>", 10, 20));
    auto swatch = std::dynamic_pointer_cast<QKColorButton>(make("<qkcolorbutton width='44' height='44' color='0x2f6fb8'/>", 10, 120));
    auto pages = std::dynamic_pointer_cast<QKSwipeView>(
        make("<qkswipeview width='130' height='200'><view width='80' height='600'/></qkswipeview>", 300, 20));
    ASSERT_TRUE(progress && swatch && pages);
    ASSERT_NO_FATAL_FAILURE(show());

    progress->setBusyState("Saving");
    progress->startBusy();
    // 50 of 100 is half, so the bar becomes 200 * 50 / 100 = 100 wide. The two probes below lie at
    // 50 inside it and at 150 past its end.
    progress->progressBusy(50, 100);
    auto shot = capture("touch-controls-x-progress");
    ASSERT_TRUE(shot);
    const std::uint32_t backColour = neb::test::artworkColour("progressViewClip", "back", 120, 10, kTouchScreen);
    // Read over the back's colour and not the stage's, as the bar lies on top of the back.
    const std::uint32_t barColour = neb::test::artworkColour("progressViewClip", "progress", 50, 2, backColour);
    auto bar = progress->clip()->getChildByName("progress");
    EXPECT_EQ(bar->width(), 100) << "half of the 200 wide state text";
    EXPECT_LE(gap(at(*shot, progress, bar->x() + 50, bar->y() + 2), barColour), 8) << "the bar";
    EXPECT_LE(gap(at(*shot, progress, bar->x() + 150, bar->y() + 2), backColour), 8) << "past the bar's end";
    const auto spinnerCentre = progress->progressSprite()->spinner()->localToGlobal({0, 0});
    EXPECT_LE(gap(shot->at(static_cast<int>(spinnerCentre.x) - 20, static_cast<int>(spinnerCentre.y) - 20) & 0xFFFFFF,
                  0x008CDA), 8)
        << "the blue square on its first place";
    EXPECT_LE(gap(at(*shot, swatch, 22, 22), 0x2F6FB8), 3) << "the swatch's colour";
    // Dots count from 1 and page indices from 0, so page index 1 marks dot 2. The lambda refers to
    // shot, so after the second capture it reads the new picture.
    auto dotCentre = [&](int k) {
        auto dot = pages->clip()->getChildByName("dot" + std::to_string(k));
        const auto p = dot->localToGlobal({4, 4});
        return shot->at(static_cast<int>(p.x), static_cast<int>(p.y)) & 0xFFFFFF;
    };
    const std::uint32_t selectColour = neb::test::artworkColour("swipeScrollClip", "dot1.select", 4, 4, kTouchScreen);
    EXPECT_LE(gap(dotCentre(1), selectColour), 8) << "page 1 marked";
    // The other dot must be clearly different. Without this, dots that all look selected would
    // pass.
    EXPECT_GT(gap(dotCentre(2), selectColour), 40);

    // A click on the down arrow pages on.
    ASSERT_EQ(pointTo(pages, 120, 190), 0);
    ASSERT_EQ(xdo("click 1"), 0);
    ASSERT_TRUE(pumpUntil([&] { return pages->get_scrolls(); })) << "the click did not reach the arrow";
    // The click comes in real time, but the paging runs on the test's loop: up to 30 steps of 10
    // ms, ending early once it has stopped.
    for (int i = 0; i < 30 && pages->get_scrolls(); ++i) loop->advance(10);
    EXPECT_EQ(pages->get_pageIdx(), 1);
    shot = capture("touch-controls-x-paged");
    ASSERT_TRUE(shot);
    EXPECT_LE(gap(dotCentre(2), selectColour), 8) << "page 2 marked";
    EXPECT_GT(gap(dotCentre(1), selectColour), 40);
    // Ends the busy state begun above before the views are deleted.
    progress->endBusy();
}

TEST_F(TouchControlsXTest, TableAndDialUnderRealInput) {
    if (!xvfb || !xdotool || !xwd) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    ASSERT_NO_FATAL_FAILURE(show());

    const std::uint32_t ground = QKTableControl::BACKGROUND;
    // Read over the table's ground, on which the thumb is drawn, so that a see-through edge or
    // fill gives the same mix.
    const std::uint32_t thumb = neb::test::artworkColour("tableControlScrollBarClip", "", 15, 20, ground);
    const std::uint32_t knob = neb::test::artworkColour("angleControl", "backknob", 30, 4, kTouchScreen);
    auto before = capture("touch-controls-x-before");
    ASSERT_TRUE(before) << "xwd could not capture the window";
    // The first paper covers 43 to 143 across and the second begins at 26 + 134 + 17 = 177, so 153
    // falls between them.
    EXPECT_LE(gap(at(*before, table, 26 + 17 + 100 + 10, 100), ground), 3) << "the table's ground between cells";
    EXPECT_LE(gap(at(*before, table, 26 + 17 + 50, 50 + 50), cells->paper), 3) << "the first cell";
    auto bar = std::dynamic_pointer_cast<QKTableControlScrollBar>(table->get_vScrollBar());
    ASSERT_TRUE(bar && bar->thumb());
    // The same point must be unlike the thumb now. The bar's look before the scroll is compared
    // again at the end.
    EXPECT_GT(gap(at(*before, bar, 16, 13), thumb), 20) << "no thumb before a scroll";
    EXPECT_LE(gap(at(*before, dial, 30, 4), knob), 8) << "the dial's ring";

    // A tap on the second cell.
    ASSERT_EQ(pointTo(table, 26 + 134 + 17 + 50, 100), 0);
    ASSERT_EQ(xdo("click 1"), 0);
    ASSERT_TRUE(pumpUntil([&] { return !log.empty(); })) << "the tap did not reach the table";
    EXPECT_EQ(log.back(), "target:tap");
    // Indices count from 0, so the second cell reports 1.
    EXPECT_EQ(to->last->get_data().get("cellIndex").asInt(), 1);

    // A drag up scrolls; the thumb shows at a tenth of the view.
    ASSERT_EQ(pointTo(table, 150, 240), 0);
    ASSERT_EQ(xdo("mousedown 1"), 0);
    // The press has to arrive before the first move, since moves without a pressed control are
    // dropped.
    ASSERT_TRUE(pumpUntil([&] { return pressed != nullptr; }));
    for (int step = 1; step <= 6; ++step) {
        ASSERT_EQ(pointTo(table, 150, 240 - 30 * step), 0);
        // Lets the table catch up with each step, with 6 units of slack: at step 3 the pointer is
        // 90 up and an offset of 84 is enough. A wait that runs out is not an error here; the
        // checks after the loop decide.
        pumpUntil([&] { return table->get_scrollOffset().y >= 30 * step - 6; });
        loop->advance(10);
    }
    EXPECT_EQ(table->get_trackMode(), QKTableControl::TRACK_MODE_SCROLL);
    // A tenth of the 268 high table is 26.8, which becomes 26.
    EXPECT_EQ(bar->thumb()->height(), 26);
    auto during = capture("touch-controls-x-scrolling");
    ASSERT_TRUE(during);
    // The middle of the 26 high thumb, kept as a number so that the same spot can be probed after
    // the thumb has gone.
    const double thumbY = bar->thumb()->y() + 13;
    EXPECT_LE(gap(at(*during, bar, 16, thumbY), thumb), 8) << "the thumb while scrolling";
    ASSERT_EQ(xdo("mouseup 1"), 0);
    ASSERT_TRUE(pumpUntil([&] { return pressed == nullptr; }));
    // The table may scroll on after the release. The thumb's time counts from the last step, so
    // that movement has to end first, within at most 2 seconds of loop time.
    for (int i = 0; i < 200 && utils::QKScrollObject::isScrolling(QKTableControl::SCROLL_ID); ++i) loop->advance(10);
    // 100 ms more than the 1200 after which the thumb is gone.
    loop->advance(1300);
    auto after = capture("touch-controls-x-after");
    ASSERT_TRUE(after);
    // Compared with the first capture and not with a fixed colour: the bar has to look as it did
    // before the scroll.
    EXPECT_LE(gap(at(*after, bar, 16, thumbY), at(*before, bar, 16, thumbY)), 3)
        << "the thumb is gone 1200 ms after the last step";

    // The dial: pressed at its centre, dragged straight down: 90, ticks over the interface.
    log.clear();
    ASSERT_EQ(pointTo(dial, 30, 30), 0);
    ASSERT_EQ(xdo("mousedown 1"), 0);
    ASSERT_TRUE(pumpUntil([&] { return pressed == dial; }));
    // Straight down from the centre, where y grows, is 90 degrees. The second move ends at 130,
    // well outside the 60 high dial, and still reaches it because the press began there.
    ASSERT_EQ(pointTo(dial, 30, 80), 0);
    ASSERT_EQ(pointTo(dial, 30, 130), 0);
    ASSERT_TRUE(pumpUntil([&] { return dial->get_angle() == 90; })) << dial->get_angle();
    auto turning = capture("touch-controls-x-dial");
    ASSERT_TRUE(turning);
    EXPECT_TRUE(dial->ticks()->parent()) << "ticks shown while pressed";
    // Moves the loop on by 200 ms with the button still down, then looks for the live message sent
    // during the drag.
    loop->advance(200);
    EXPECT_EQ(log.back(), "target:live");
    ASSERT_EQ(xdo("mouseup 1"), 0);
    ASSERT_TRUE(pumpUntil([&] { return pressed == nullptr; }));
    // The ticks belong to the press: having a parent means they are on display, and the release
    // takes them off.
    EXPECT_FALSE(dial->ticks()->parent());
}

}  // namespace
}  // namespace ui::test

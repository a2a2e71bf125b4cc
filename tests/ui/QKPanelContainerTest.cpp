// The panel container: placement in the position modes, the life cycle of a panel, the
// panel stack and the press outside the panels, on a 1024 x 768 container at the stage's
// origin (local points are stage points).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <optional>
#include <utility>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Sprite.h"
#include "aeris/window/Multitouch.h"
#include "neb/core/NEBCoreUtils.h"
#include "ui/PanelTestSupport.h"
#include "utils/QKOrientationLock.h"

namespace ui::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using CV = QKBaseContainerView;
using M = QKBasePanelModule;

// Position and size go into one string, so a failed comparison shows all four numbers at once.
std::string frameOf(const neb::NEBViewPtr& v) {
    return num(v->get_x()) + "," + num(v->get_y()) + " " + num(v->get_width()) + "x" + num(v->get_height());
}

// "f<frame> x,y" of a shown arrow, "hidden" otherwise.
std::string arrowOf(const std::shared_ptr<QKPanelView>& v) {
    // A panel without an arrow and one whose arrow is invisible read the same, so "hidden" does
    // not tell them apart.
    auto arrow = v->arrow();
    if (!arrow || !arrow->visible()) return "hidden";
    // The coordinates are relative to the panel's view. In the placement table frame 1 sits on the
    // panel's left edge, 2 on its right, 3 on top and 4 at the bottom, each facing the anchor
    // point.
    return "f" + std::to_string(arrow->currentFrame()) + " " + num(arrow->x()) + "," + num(arrow->y());
}

// Turns the placement corrections off while the panel sets up.
class NoAdjust : public neb::NEBMessageHandler {
public:
    // The setup message is sent before the panel is placed, so switching the flag here still
    // affects its first placement. The cast guards against senders that are not panel modules.
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        auto module = std::dynamic_pointer_cast<M>(message->get_sender());
        if (module && message->get_selector() == M::SELECTOR_SETUP) module->set_adjustPosition(false);
        return true;
    }
};

// Lets tests stand in for a finger that is already down.
struct TouchLists : neb::NEBView {
    // Deriving from the view class gives access to its static list of tracked touches. The list
    // outlives a test, so whoever sets it has to put it back to null.
    static void setTracked(const aeris::Value& list) { cTouchTrackList = list; }
};

// Adds a listener for the container's broadcasts that writes into the same log as the panels'
// targets, so the order between direct messages and broadcasts can be checked.
class PanelContainerTest : public PanelWorld {
protected:
    // The listener is a member with an initializer, so it exists by the time this body registers
    // it for the four selectors.
    PanelContainerTest() {
        for (const char* selector : {CV::SELECTOR_PANEL_OPENED, CV::SELECTOR_PANEL_CLOSED, CV::PANEL_CHILDREN_CLOSE,
                                     CV::SELECTOR_TOUCH_STARTS})
            neb::NEBMessage::registerForBroadcast(selector, broadcasts);
        broadcasts->name = "bc";
        broadcasts->log = &log;
    }
    // The lock reports the index of its topmost entry, -1 when nothing is locked, so adding one
    // gives the number of locks held.
    int lockDepth() { return utils::QKOrientationLock::instance()->lockedIndex() + 1; }
    // Lists the ids from the lowest panel to the topmost, which is the order they were opened in.
    std::vector<std::string> stackIds() {
        std::vector<std::string> ids;
        for (const auto& panel : container->get_panelStack()) ids.push_back(panel->get_id());
        return ids;
    }
    std::shared_ptr<LogTarget> broadcasts = target("bc");
};

TEST_F(PanelContainerTest, PlacementInThePositionModes) {
    // Each row opens one panel of the given content size at a stage point. The adjust flag
    // switches the corrections that push a panel back inside; some modes clamp regardless of it,
    // as the "float right clamping" row shows.
    struct Case {
        const char* what;
        int mode;
        double w, h;
        aeris::Point at;
        double offset;
        bool adjust;
        // Floating panels keep 15 from their anchor and are centred on it. Float bottom at 150,185
        // with 100 x 80 gives x = 150 - 50 = 100 and y = 185 + 15 = 200. The diagonal modes shift
        // by 20 instead of centring: up-left at 500,300 gives y = 300 - 20 = 280, down-left gives
        // 300 - 120 + 20 = 200.
        std::string frame;  // after the opening transition
        // The arrow follows the anchor, not the panel. Its coordinate along the edge is the anchor
        // minus the panel's position minus 10: at 150 on a panel at 100 that is 40. When clamping
        // or centring moves the panel away, the arrow may lie outside it, as with 100 - 412 - 10 =
        // -322 for float bottom centre.
        std::string arrow;  // "" not checked
    };
    // Corrected absolute and left panels end 5 above the container's bottom: 768 - 100 - 5 = 663
    // replaces 700. Float top at x = 10 would start at -90 and is held at 15. Mode top puts a
    // panel left of a point in the right half (900 - 200 = 700), keeps 5 from the sides, and
    // centres one wider than 60 % of the container: (1024 - 700) / 2 = 162.
    const std::vector<Case> cases = {
        {"absolute, pushed up from the bottom",
         M::POSITION_MODE_ABSOLUT,
         200,
         100,
         {50, 700},
         0,
         true,
         "50,663 200x100",
         "hidden"},
        {"absolute without corrections", M::POSITION_MODE_ABSOLUT, 200, 100, {50, 700}, 0, false, "50,700 200x100", ""},
        {"left, pushed up", M::POSITION_MODE_LEFT, 200, 100, {30, 700}, 0, true, "30,663 200x100", ""},
        {"left without corrections", M::POSITION_MODE_LEFT, 200, 100, {30, 700}, 0, false, "30,700 200x100", ""},
        {"bottom, full width", M::POSITION_MODE_BOTTOM, 300, 80, {}, 0, true, "0,688 1024x80", "hidden"},
        {"bottom with an offset", M::POSITION_MODE_BOTTOM, 300, 80, {}, 12, true, "0,676 1024x80", ""},
        {"float top, clamped left",
         M::POSITION_MODE_FLOAT_TOP,
         200,
         100,
         {10, 300},
         0,
         true,
         "15,185 200x100",
         "f4 -15,100"},
        {"float bottom", M::POSITION_MODE_FLOAT_BOTTOM, 100, 80, {150, 185}, 0, true, "100,200 100x80", "f3 40,-10"},
        {"float bottom with an offset",
         M::POSITION_MODE_FLOAT_BOTTOM,
         100,
         80,
         {150, 185},
         20,
         true,
         "100,220 100x80",
         "f3 40,-10"},
        {"float bottom near the bottom edge",
         M::POSITION_MODE_FLOAT_BOTTOM,
         100,
         100,
         {500, 700},
         0,
         true,
         "450,663 100x100",
         ""},
        {"float left", M::POSITION_MODE_FLOAT_LEFT, 200, 100, {500, 300}, 0, true, "285,250 200x100", "f2 200,40"},
        {"float right taller than the container",
         M::POSITION_MODE_FLOAT_RIGHT,
         200,
         900,
         {100, 400},
         0,
         true,
         "115,15 200x900",
         "f1 -10,375"},
        {"float right clamping stays without corrections",
         M::POSITION_MODE_FLOAT_RIGHT,
         200,
         900,
         {100, 400},
         0,
         false,
         "115,15 200x900",
         ""},
        {"centre", M::POSITION_MODE_CENTER, 300, 200, {1, 1}, 0, true, "362,284 300x200", "hidden"},
        {"float up-left", M::POSITION_MODE_FLOAT_UPLEFT, 200, 120, {500, 300}, 0, true, "285,280 200x120", "f2 200,10"},
        {"float up-right",
         M::POSITION_MODE_FLOAT_UPRIGHT,
         200,
         120,
         {500, 300},
         0,
         true,
         "515,280 200x120",
         "f1 -10,10"},
        {"float down-left",
         M::POSITION_MODE_FLOAT_DOWNLEFT,
         200,
         120,
         {500, 300},
         0,
         true,
         "285,200 200x120",
         "f2 200,90"},
        {"float down-right",
         M::POSITION_MODE_FLOAT_DOWNRIGHT,
         200,
         120,
         {500, 300},
         0,
         true,
         "515,200 200x120",
         "f1 -10,90"},
        {"full screen", M::POSITION_MODE_FULLSCREEN, 200, 100, {300, 300}, 0, true, "0,0 1024x768", "hidden"},
        {"plain", M::POSITION_MODE_PLAIN, 200, 100, {40, 50}, 0, true, "40,50 200x100", "hidden"},
        {"bottom down, centred", M::POSITION_MODE_BOTTOM_DOWN, 300, 60, {}, 0, true, "362,708 300x60", ""},
        {"right, lower half", M::POSITION_MODE_RIGHT, 200, 100, {600, 500}, 0, true, "400,400 200x100", ""},
        {"right without corrections", M::POSITION_MODE_RIGHT, 200, 100, {600, 500}, 0, false, "400,500 200x100", ""},
        {"top, right half", M::POSITION_MODE_TOP, 200, 100, {900, 40}, 0, true, "700,40 200x100", ""},
        {"top, kept 5 from the right", M::POSITION_MODE_TOP, 200, 100, {1022, 40}, 0, true, "819,40 200x100", ""},
        {"top, kept 5 from the left", M::POSITION_MODE_TOP, 200, 100, {2, 40}, 0, true, "5,40 200x100", ""},
        {"top wider than 60 %", M::POSITION_MODE_TOP, 700, 100, {100, 40}, 0, true, "162,40 700x100", ""},
        {"top without corrections", M::POSITION_MODE_TOP, 200, 100, {900, 40}, 0, false, "900,40 200x100", ""},
        {"full-screen move right", M::POSITION_MODE_FULLSCREEN_MOVE_RIGHT, 200, 100, {}, 0, true, "0,0 1024x768", ""},
        {"top left", M::POSITION_MODE_TOPLEFT, 200, 100, {30, 40}, 0, true, "30,40 200x100", ""},
        {"top right", M::POSITION_MODE_TOPRIGHT, 200, 100, {500, 40}, 0, true, "300,40 200x100", ""},
        {"absolute, moved up from below",
         M::POSITION_MODE_ABSOLUT_MOVE_BOTTOM,
         200,
         100,
         {100, 300},
         0,
         true,
         "100,300 200x100",
         ""},
        {"float bottom centre",
         M::POSITION_MODE_FLOAT_BOTTOM_CENTER,
         200,
         100,
         {100, 300},
         0,
         true,
         "412,315 200x100",
         "f3 -322,-10"},
        {"float top centre",
         M::POSITION_MODE_FLOAT_TOP_CENTER,
         200,
         100,
         {100, 300},
         0,
         true,
         "412,185 200x100",
         "f4 -322,100"},
        {"a mode outside the table places nothing", 30, 200, 100, {100, 300}, 0, true, "0,0 200x100", "hidden"},
    };
    // One handler serves all rows without corrections; it keeps no state of its own.
    auto noAdjust = neb::NEBObject::create<NoAdjust>();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh id for each row, because each row defines a panel resource with its own size.
        const std::string id = "p" + std::to_string(n++);
        definePanel(id, c.w, c.h);
        // Opening with no parent closes the panel of the row before. That is why the second bottom
        // row lands at 768 - 80 - 12 = 676 and is not stacked on the first.
        auto panel = open(id, c.mode, c.at, nullptr, c.offset, c.adjust ? nullptr : noAdjust);
        ASSERT_TRUE(panel);
        // Frames are compared after the transition, since a panel may still be moving or fading
        // while it opens.
        settle();
        EXPECT_EQ(frameOf(panel->get_view()), c.frame);
        if (!c.arrow.empty()) {
            EXPECT_EQ(arrowOf(panel->get_view()), c.arrow);
        }
        // The opening fade has to end fully opaque, also for modes that have no fade.
        EXPECT_EQ(panel->get_view()->get_alpha(), 1);
    }
}

// A panel opened to fill the container keeps filling it when the container is resized (the
// window turned), also made smaller than the panel's content; a floating one keeps its size.
TEST_F(PanelContainerTest, PanelsThatFillTheContainerFollowItsSize) {
    definePanel("full", 200, 100);
    definePanel("moved", 200, 100);
    definePanel("floating", 200, 100);
    // Each panel is opened as the child of the one before; without that parent the next opening
    // would close it.
    auto full = open("full", M::POSITION_MODE_FULLSCREEN);
    auto moved = open("moved", M::POSITION_MODE_FULLSCREEN_MOVE_RIGHT, {}, full);
    auto floating = open("floating", M::POSITION_MODE_CENTER, {}, moved);
    ASSERT_TRUE(full && moved && floating);
    settle();
    ASSERT_EQ(container->get_panelStack().size(), 3u);
    // The main view follows the container, as a screen's does.
    mainView->set_sizeBehaveX(neb::NEBView::SIZE_BEHAVIOUR_SCALE);
    mainView->set_sizeBehaveY(neb::NEBView::SIZE_BEHAVIOUR_SCALE);
    // Turned, then small, then back to the starting size, so both shrinking and growing are
    // covered and the frames must return to where they began.
    for (const auto& [w, h] : {std::pair{768.0, 1024.0}, std::pair{640.0, 480.0}, std::pair{W, H}}) {
        SCOPED_TRACE(num(w) + " x " + num(h));
        container->sizeTo(w, h);
        EXPECT_EQ(container->get_width(), w);
        EXPECT_EQ(container->get_height(), h);
        EXPECT_EQ(frameOf(full->get_view()), "0,0 " + num(w) + "x" + num(h));
        EXPECT_EQ(frameOf(moved->get_view()), "0,0 " + num(w) + "x" + num(h));
        // For the floating panel the test fixes the size alone; where it ends up after a resize is
        // left open.
        EXPECT_EQ(floating->get_view()->get_width(), 200);
        EXPECT_EQ(floating->get_view()->get_height(), 100);
    }
}

TEST_F(PanelContainerTest, CentreWritesTheLocalCentreIntoTheCallersPoint) {
    // With the container off the stage's origin, local and stage coordinates differ, which lets
    // the test tell the two results apart.
    container->moveTo(100, 50);
    definePanel("c", 300, 200);
    aeris::Point at(7, 7);
    // The point is passed by address and overwritten: 7,7 becomes the panel's local corner, (1024
    // - 300) / 2 = 362 and (768 - 200) / 2 = 284. The module's own position is in stage
    // coordinates, so it has the container's 100,50 added.
    auto panel = container->openPanel(nullptr, "c", nullptr, M::POSITION_MODE_CENTER, &at);
    EXPECT_EQ(at.x, 362);
    EXPECT_EQ(at.y, 284);
    ASSERT_TRUE(panel->get_position());
    EXPECT_EQ(panel->get_position()->x, 462);
    EXPECT_EQ(panel->get_position()->y, 334);
}

TEST_F(PanelContainerTest, StackedBottomPanels) {
    definePanel("a", 300, 80);
    definePanel("b", 300, 60);
    definePanel("down", 300, 60);
    auto a = open("a", M::POSITION_MODE_BOTTOM);
    // Opening with the lower panel as parent keeps that panel open, so the two stack.
    auto b = open("b", M::POSITION_MODE_BOTTOM, {}, a);
    settle();
    // The first sits at 768 - 80 = 688, the second on top of it at 688 - 60 = 628. The stack
    // position is the sum of both heights, 140, and tells where the next one docks.
    EXPECT_EQ(a->get_view()->get_y(), 688);
    EXPECT_EQ(b->get_view()->get_y(), 628);
    EXPECT_EQ(container->get_bottomStackPos(), 140);

    // Closing the upper one leaves the lower one in place.
    container->closePanel(b);
    settle();
    EXPECT_EQ(container->get_bottomStackPos(), 80);
    EXPECT_EQ(a->get_view()->get_y(), 688);

    // A bottom-down panel sits lowest and pushes the one before it up; closing it
    // brings that one back down.
    auto down = open("down", M::POSITION_MODE_BOTTOM_DOWN, {}, a);
    settle();
    // The new panel takes the lowest place at 768 - 60 = 708, and the 80 high one moves from 688
    // to 628 to make room.
    EXPECT_EQ(down->get_view()->get_y(), 708);
    EXPECT_EQ(a->get_view()->get_y(), 628);
    container->closePanel(down);
    settle();
    EXPECT_EQ(a->get_view()->get_y(), 688);
    EXPECT_EQ(container->get_bottomStackPos(), 80);
}

// The window's zoom scales the container. A panel opened at the stage point of another's top
// edge (a slider over its effect's bar) sat a rounding's hair above it, and the window showed
// a row of the picture between the two.
TEST_F(PanelContainerTest, APanelOpenedOnAnothersEdgeThroughTheZoomAbutsIt) {
    definePanel("bar", 300, 140);
    definePanel("slider", 300, 100);
    // The containers of a 1024 x 768, a 1280 x 800 and a 1023 x 767 window at the zoom of 1.6.
    constexpr double zoom = 1.6;
    // These sizes are the window sizes divided by the zoom, for instance 1023 / 1.6 = 639.375. The
    // fractional pair makes rounding in the conversion more likely to show.
    for (const auto& [w, h] : {std::pair{640.0, 480.0}, {800.0, 500.0}, {639.375, 479.375}}) {
        SCOPED_TRACE(num(w) + " x " + num(h));
        mainView->sizeTo(w, h);
        container->sizeTo(w, h);
        // The zoom is set on the display object, so the container's own width and height, and the
        // layout based on them, stay in unscaled units.
        container->get_displayObject()->setScaleX(zoom);
        container->get_displayObject()->setScaleY(zoom);
        auto bar = open("bar", M::POSITION_MODE_BOTTOM);
        settle();
        const auto barView = bar->get_view();
        // The point lies 100 above the bar's top edge, which is the slider's height, so the
        // slider's bottom should meet the bar. It goes to stage coordinates through the zoom and
        // comes back when the panel is placed: 240 in the first container becomes 384 and must be
        // 240 again.
        auto slider = open("slider", M::POSITION_MODE_ABSOLUT,
                           barView->get_displayObject()->localToGlobal(aeris::Point(0, -100)), bar);
        settle();
        // Compared exactly on purpose: a tolerance would accept the tiny gap this test is about.
        // The 17 digits make such a difference visible in the message.
        EXPECT_EQ(slider->get_view()->get_y(), barView->get_y() - 100)
            << "at " << std::setprecision(17) << slider->get_view()->get_y();
        container->forceCloseChildren(nullptr);
    }
}

TEST_F(PanelContainerTest, ClosingALowerBottomPanelBringsThoseAboveItDown) {
    definePanel("a", 300, 80);
    definePanel("b", 300, 60);
    definePanel("c", 300, 50);
    // The lower panel is closed once with its transition and once without; both ways have to end
    // in the same layout.
    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "without transition" : "with transition");
        auto a = open("a", M::POSITION_MODE_BOTTOM);
        auto b = open("b", M::POSITION_MODE_BOTTOM, {}, a);
        settle();
        if (plain) {
            container->forceClosePanel(a);
        } else {
            container->closePanel(a);
        }
        settle();
        // The second panel drops from 628 to the container's bottom, 768 - 60 = 708, and the stack
        // position shrinks to its height alone.
        EXPECT_EQ(b->get_view()->get_y(), 708);
        EXPECT_EQ(container->get_bottomStackPos(), 60);
        // The next one docks on top without overlapping.
        auto c = open("c", M::POSITION_MODE_BOTTOM, {}, b);
        settle();
        // Docks at 708 - 50 = 658. A stack position that still counted the closed panel would
        // leave a gap here.
        EXPECT_EQ(c->get_view()->get_y(), 658);
        // Empties the container between the two rounds; the position must fall back to 0, or the
        // second round would start too high.
        container->forceCloseChildren(nullptr);
        EXPECT_EQ(container->get_bottomStackPos(), 0);
    }
}

TEST_F(PanelContainerTest, LifeCycleMessageOrder) {
    struct Case {
        const char* what;
        int mode;
        // Four snapshots of the log: right after the opening call, after the loop has run, right
        // after the close request, and after the loop has run again. Together they separate what
        // happens inside the call from what waits for the transition.
        std::vector<std::string> opening, afterOpening, closing, afterClosing;
    };
    // With a transition the opened broadcast goes out before the panel reports that it did set up,
    // because that report waits for the fade. In the plain and full-screen modes all messages come
    // within the call, and the broadcast is last. In each pair the target hears before the
    // delegate.
    const std::vector<Case> cases = {
        // The frame passes the transition notices through the module to the target.
        {"animated",
         M::POSITION_MODE_FLOAT_BOTTOM,
         {"target:QKPanelModuleSetup", "delegate:QKPanelModuleSetup",
          "target:QKBaseContainerViewSelectorTransitionStarts", "bc:QKBaseContainerViewSelectorPanelOpened"},
         {"target:QKBaseContainerViewSelectorTransitionEnded", "target:QKPanelModuleDidSetup",
          "delegate:QKPanelModuleDidSetup"},
         {"target:QKPanelModuleWillClose", "delegate:QKPanelModuleWillClose",
          "target:QKBaseContainerViewSelectorTransitionStarts", "bc:QKBaseContainerViewSelectorPanelClosed"},
         {"target:QKBaseContainerViewSelectorTransitionEnded", "target:QKPanelModuleClose",
          "delegate:QKPanelModuleClose"}},
        {"plain",
         M::POSITION_MODE_PLAIN,
         {"target:QKPanelModuleSetup", "delegate:QKPanelModuleSetup", "target:QKPanelModuleDidSetup",
          "delegate:QKPanelModuleDidSetup", "bc:QKBaseContainerViewSelectorPanelOpened"},
         {},
         {"target:QKPanelModuleWillClose", "delegate:QKPanelModuleWillClose", "target:QKPanelModuleClose",
          "delegate:QKPanelModuleClose", "bc:QKBaseContainerViewSelectorPanelClosed"},
         {}},
        {"full screen",
         M::POSITION_MODE_FULLSCREEN,
         {"target:QKPanelModuleSetup", "delegate:QKPanelModuleSetup", "target:QKPanelModuleDidSetup",
          "delegate:QKPanelModuleDidSetup", "bc:QKBaseContainerViewSelectorPanelOpened"},
         {},
         {"target:QKPanelModuleWillClose", "delegate:QKPanelModuleWillClose", "target:QKPanelModuleClose",
          "delegate:QKPanelModuleClose", "bc:QKBaseContainerViewSelectorPanelClosed"},
         {}},
    };
    definePanel("p", 200, 100);
    auto delegate = target("delegate");
    // The delegate joins as soon as the panel tells its target that it sets up.
    struct Joiner : LogTarget {
        // Held by the target so that it can be attached from inside the setup message, when the
        // module first becomes reachable.
        neb::NEBObjectPtr delegate;
        bool takeMessage(const neb::NEBMessagePtr& message) override {
            auto module = std::dynamic_pointer_cast<M>(message->get_sender());
            // The delegate appears in the log for this same setup message, so the module has to
            // look up its delegate after the target has been served.
            if (module && message->get_selector() == M::SELECTOR_SETUP) module->set_delegate(delegate);
            return LogTarget::takeMessage(message);
        }
    };
    auto joiner = neb::NEBObject::create<Joiner>();
    joiner->name = "target";
    joiner->log = &log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        joiner->delegate = delegate;
        aeris::Point at(300, 300);
        // Called on the container directly and not followed by a settle, so the log holds exactly
        // what the opening call itself sent.
        auto panel = container->openPanel(nullptr, "p", joiner, c.mode, &at);
        ASSERT_TRUE(panel);
        EXPECT_THAT(log, ElementsAreArray(c.opening));
        log.clear();
        settle();
        EXPECT_THAT(log, ElementsAreArray(c.afterOpening));
        log.clear();
        // Closes through the panel itself, which has to lead to the same container messages as
        // closing it there.
        EXPECT_TRUE(panel->requestClose());
        EXPECT_THAT(log, ElementsAreArray(c.closing));
        log.clear();
        settle();
        EXPECT_THAT(log, ElementsAreArray(c.afterClosing));
        // Checked after the loop has run, since an animated panel keeps its view in the container
        // until the fade is over.
        EXPECT_FALSE(panel->get_view()->get_superview()) << "the view left the container";
        EXPECT_TRUE(container->get_panelStack().empty());
    }
}

TEST_F(PanelContainerTest, ClosingChildrenTopmostFirst) {
    for (const char* id : {"A", "B", "C"}) definePanel(id, 200, 100);
    auto a = open("A", M::POSITION_MODE_PLAIN);
    auto b = open("B", M::POSITION_MODE_PLAIN, {}, a);
    auto c = open("C", M::POSITION_MODE_PLAIN, {}, b);
    EXPECT_THAT(stackIds(), ElementsAre("A", "B", "C"));
    log.clear();
    // Nothing lies above the topmost panel, so the call reports false and sends no message.
    EXPECT_FALSE(container->closeChildren(c));
    EXPECT_TRUE(log.empty());

    EXPECT_TRUE(container->closeChildren(a));
    // Two panels close, and each gives its closed broadcast followed by the children notice. The
    // panels were opened without a target, so the broadcasts are all the log holds.
    EXPECT_THAT(log, ElementsAre("bc:QKBaseContainerViewSelectorPanelClosed", "bc:panelChildrenClose",
                                 "bc:QKBaseContainerViewSelectorPanelClosed", "bc:panelChildrenClose"));
    EXPECT_THAT(stackIds(), ElementsAre("A"));

    b = open("B", M::POSITION_MODE_FLOAT_BOTTOM, {100, 100}, a);
    settle();
    // Without transitions the views leave at once; with them, after the fade.
    EXPECT_TRUE(container->forceCloseChildren(a));
    EXPECT_FALSE(b->get_view()->get_superview());
    b = open("B", M::POSITION_MODE_FLOAT_BOTTOM, {100, 100}, a);
    settle();
    // A null parent means the whole stack. The stack is empty as soon as the call returns,
    // although the floating panel's view is still fading out.
    EXPECT_TRUE(container->closeChildren(nullptr));
    EXPECT_TRUE(container->get_panelStack().empty());
    EXPECT_TRUE(b->get_view()->get_superview());
    EXPECT_TRUE(a->get_view()->get_superview() == nullptr) << "a plain panel closes at once";
    settle();
    EXPECT_FALSE(b->get_view()->get_superview());
    // With an empty stack there is nothing to close, and the result is false again.
    EXPECT_FALSE(container->closeChildren(nullptr));
}

TEST_F(PanelContainerTest, OpeningWithAParentClosesItsChildrenFirst) {
    for (const char* id : {"A", "B", "C"}) definePanel(id, 200, 100);
    auto a = open("A", M::POSITION_MODE_PLAIN);
    auto b = open("B", M::POSITION_MODE_FLOAT_BOTTOM, {100, 100}, a);
    // The third panel names the first as its parent, not the second, so the second has to go. No
    // loop runs before the checks, so its view must leave within this call.
    auto c = open("C", M::POSITION_MODE_PLAIN, {}, a);
    EXPECT_THAT(stackIds(), ElementsAre("A", "C"));
    EXPECT_FALSE(b->get_view()->get_superview()) << "closed without its fade";
}

TEST_F(PanelContainerTest, APressOnTheMainViewClosesThePanelsAboveTheTopmostDontClosePanel) {
    for (const char* id : {"A", "B", "C"}) definePanel(id, 200, 100);
    // The panels cover x from 0 to 200, 300 to 500 and 600 to 800, down to y = 100. The first
    // point therefore hits the main view, the second the topmost panel.
    const aeris::Point onMain(900, 700), onPanel(650, 50);
    // Stacks three plain panels, each the child of the one before. The flag marks the lowest one
    // as a panel that a press outside leaves open.
    auto openThree = [&](bool firstStays) {
        aeris::Point origin(0, 0);
        auto a = container->openPanel(nullptr, "A", nullptr, M::POSITION_MODE_PLAIN, &origin, firstStays);
        auto b = open("B", M::POSITION_MODE_PLAIN, {300, 0}, a);
        open("C", M::POSITION_MODE_PLAIN, {600, 0}, b);
    };
    // `taken`: the container keeps the press (it closed panels), so it never reaches the
    // main view under it (a canvas would paint there).
    struct Case {
        const char* what;
        bool firstStays;
        std::function<bool()> press;
        std::vector<std::string> left;
        // Whether the touch notice must be the first message of the press.
        bool touchStarts;
        bool taken;
    };
    // A press on the main view closes everything down to the topmost panel marked to stay, here
    // the first one or none. A press on a panel closes nothing but still sends the touch notice.
    const std::vector<Case> cases = {
        {"touch on the main view", true, [&] { return container->captureTouch(onMain); }, {"A"}, true, true},
        {"touch without a dontClose panel", false, [&] { return container->captureTouch(onMain); }, {}, true, true},
        {"touch on a panel", false, [&] { return container->captureTouch(onPanel); }, {"A", "B", "C"}, true, false},
        {"a second finger",
         false,
         [&] {
             // With the main view already in the list of tracked touches the new press counts as a
             // further finger: it is announced, but no panel closes.
             TouchLists::setTracked(aeris::Value::array({aeris::Value(mainView)}));
             const bool taken = container->captureTouch(onMain);
             // Restored before the checks run, or the later rows would be taken for second fingers
             // as well.
             TouchLists::setTracked(nullptr);
             return taken;
         },
         {"A", "B", "C"},
         true,
         false},
        {"mouse without a touch screen", true, [&] { return container->captureMouse(onMain); }, {"A"}, true, true},
        {"mouse on a touch device",
         false,
         [&] {
             // On a device with a touch screen the mouse path does nothing at all, not even the
             // notice, so a touch that also arrives as a mouse press is not handled twice.
             aeris::Multitouch::setTouchScreenPresent(true);
             const bool taken = container->captureMouse(onMain);
             aeris::Multitouch::setTouchScreenPresent(false);
             return taken;
         },
         {"A", "B", "C"},
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        container->forceCloseChildren(nullptr);
        openThree(c.firstStays);
        // Cleared after the panels have opened, so the first entry belongs to the press.
        log.clear();
        EXPECT_EQ(c.press(), c.taken);
        EXPECT_THAT(stackIds(), ElementsAreArray(c.left));
        // The empty check comes first because front() must not be called on an empty log. Looking
        // at the first entry also requires the touch notice to come before any closed broadcast.
        EXPECT_EQ(!log.empty() && log.front() == "bc:QKBaseContainerViewSelectorTouchStarts", c.touchStarts);
    }
    // With only a dontClose panel open a press closes nothing and goes on to the main view.
    container->forceCloseChildren(nullptr);
    aeris::Point origin(0, 0);
    container->openPanel(nullptr, "A", nullptr, M::POSITION_MODE_PLAIN, &origin, true);
    EXPECT_FALSE(container->captureMouse(onMain));
    EXPECT_THAT(stackIds(), ElementsAre("A"));
    container->forceCloseChildren(nullptr);
    openThree(false);
    // Without a main view a press closes nothing.
    container->set_mainView(nullptr);
    EXPECT_FALSE(container->captureTouch(onMain));
    EXPECT_EQ(stackIds().size(), 3u);
}

TEST_F(PanelContainerTest, ClosingDuringTheOpeningFadeDropsTheOpening) {
    definePanel("p", 200, 100);
    auto to = target("target");
    aeris::Point at(300, 300);
    auto panel = container->openPanel(nullptr, "p", to, M::POSITION_MODE_FLOAT_BOTTOM, &at, false, "", 0, 100);
    // Stops the loop inside the opening fade; the alpha above 0 shows that the fade has started.
    loop->advance(50);
    const double shown = panel->get_view()->get_alpha();
    EXPECT_GT(shown, 0);
    log.clear();
    container->closePanel(panel);
    // The panel leaves the stack with the close call, while its view still has the closing fade
    // ahead.
    EXPECT_TRUE(container->get_panelStack().empty());
    settle();
    // The log was cleared before the close, so it would show any late message of the opening.
    // There is one transition end, that of the closing, and no report that the panel did set up.
    EXPECT_THAT(log, ElementsAre("target:QKPanelModuleWillClose", "target:QKBaseContainerViewSelectorTransitionStarts",
                                 "bc:QKBaseContainerViewSelectorPanelClosed",
                                 "target:QKBaseContainerViewSelectorTransitionEnded", "target:QKPanelModuleClose"));
}

TEST_F(PanelContainerTest, EachOpenPanelHoldsOneOrientationLock) {
    definePanel("p", 200, 100);
    // Same kind of panel, but defined with an argument that exempts it from the orientation lock.
    definePanel("free", 200, 100, "qkbasepanelmodule", "freeqknoorientationlock");
    auto p = open("p", M::POSITION_MODE_FLOAT_BOTTOM, {100, 100});
    // The fade takes a lock of its own and gives it back at its end, which brings the count from 2
    // to 1.
    EXPECT_EQ(lockDepth(), 2) << "the panel's and the running fade's";
    settle();
    EXPECT_EQ(lockDepth(), 1);
    auto free = open("free", M::POSITION_MODE_PLAIN, {}, p);
    EXPECT_EQ(lockDepth(), 1);
    container->forceClosePanel(free);
    // Closing the exempt panel must not release a lock, since it took none; otherwise the first
    // panel's would be gone.
    EXPECT_EQ(lockDepth(), 1);
    container->forceClosePanel(p);
    EXPECT_EQ(lockDepth(), 0);
    // Releasing again would take away a lock that belongs to someone else.
    container->forceClosePanel(p);  // a second close of the same panel does nothing
    EXPECT_EQ(lockDepth(), 0);
}

TEST_F(PanelContainerTest, AResourceWithoutAPanelOpensNothing) {
    definePanel("p", 200, 100);
    // Besides an id that is not defined at all, there is a panel module whose view does not exist
    // and a module that is no panel module.
    neb::NEBResource::loadResource(aeris::XML::parse(
        "<resource><moduleResource id='viewless'><qkbasepanelmodule id='viewless' view='absent'/></moduleResource>"
        "<moduleResource id='plain'><module id='plain'/></moduleResource></resource>"));
    auto parent = open("p", M::POSITION_MODE_PLAIN);
    auto child = open("p", M::POSITION_MODE_PLAIN, {}, parent);
    // Two plain panels are open here and hold one lock each.
    const int depth = lockDepth();
    for (const char* id : {"missing", "viewless", "plain"}) {
        SCOPED_TRACE(id);
        log.clear();
        EXPECT_EQ(open(id, M::POSITION_MODE_CENTER, {10, 10}, parent), nullptr);
        EXPECT_EQ(container->get_panelStack().size(), 1u) << "the parent's children still close first";
        // The child's lock goes when the first id closes it, and the later ids find nothing left
        // to close. A lock kept by a failed opening would make the count rise.
        EXPECT_EQ(lockDepth(), depth - 1);
        EXPECT_THAT(log, ::testing::Not(::testing::Contains("bc:QKBaseContainerViewSelectorPanelOpened")));
    }
    EXPECT_FALSE(child->get_view()->get_superview());
}

TEST_F(PanelContainerTest, APanelWithABarKeepsItsArrow) {
    definePanel("bar", 200, 100, "qkbasepanelmodule", "", "barType='1'");
    auto panel = open("bar", M::POSITION_MODE_FLOAT_BOTTOM, {300, 300});
    EXPECT_EQ(panel->get_view()->get_barType(), QKPanelView::BAR_TYPE_FULL);
    // The same mode shows an arrow on panels without a bar. With this bar type the helper reads
    // "hidden", which holds for a missing arrow as well as for an invisible one.
    EXPECT_EQ(arrowOf(panel->get_view()), "hidden");
}

TEST_F(PanelContainerTest, AContainerFromMarkupFindsItsMainView) {
    // The mainView attribute holds the id of a child in the same markup, so it can be resolved
    // only once the children have been built.
    auto built = std::dynamic_pointer_cast<QKBaseContainerView>(neb::NEBCoreUtils::createObjectTree(
        aeris::XML::parse("<qkbasecontainerview id='c' mainView='content' width='300' height='200'><view id='content'/>"
                          "</qkbasecontainerview>")));
    ASSERT_TRUE(built);
    ASSERT_TRUE(built->get_mainView());
    EXPECT_EQ(built->get_mainView()->get_id(), "content");
    EXPECT_EQ(built->getContentRect().width, 300);
    auto without = std::dynamic_pointer_cast<QKBaseContainerView>(
        neb::NEBCoreUtils::createObjectTree(aeris::XML::parse("<qkbasecontainerview id='d' mainView='nothing'/>")));
    // An id that matches no child leaves the main view empty, and the container is built all the
    // same.
    EXPECT_FALSE(without->get_mainView());
}

TEST_F(PanelContainerTest, TheBackgroundPictureStandsInUntilAPanelHasOpened) {
    definePanel("p", 200, 100);
    container->flattenBackground();
    // The main view is hidden and one object in the draw container takes its place.
    EXPECT_FALSE(mainView->get_visible());
    EXPECT_EQ(container->get_drawContainer()->numChildren(), 1);
    auto panel = open("p", M::POSITION_MODE_FLOAT_BOTTOM, {300, 300});
    // The picture has to stay through the opening transition; the switch back comes when that is
    // over, and the draw container is emptied with it.
    EXPECT_FALSE(mainView->get_visible());
    settle();
    EXPECT_TRUE(mainView->get_visible());
    EXPECT_EQ(container->get_drawContainer()->numChildren(), 0);
    EXPECT_TRUE(panel->get_view()->get_visible());
}

TEST_F(PanelContainerTest, APopoverOnScreen) {
    definePanel("popover", 200, 120);
    const aeris::Point opener(300, 200);
    auto panel = open("popover", M::POSITION_MODE_FLOAT_BOTTOM, opener);
    settle();
    // The probes below are worked out from this frame: x = 300 - 100 = 200 and y = 200 + 15 = 215.
    // If it were different they would test the wrong places, so the test stops here.
    ASSERT_EQ(frameOf(panel->get_view()), "200,215 200x120");

    constexpr std::uint32_t kScreen = 0xE0E0E0, kPanel = 0x2B2F36;
    const auto picture = screenshot("panel-popover.png", kScreen);

    // The arrow fills part of the gap between the opener at 200 and the panel's top at 215, so
    // 300,208 has the panel's colour and 285,208, 15 to the side, shows the screen. The outer
    // probes lie just past the right edge at 400 and the bottom edge at 335.
    const PixelProbe probes[] = {
        {"panel body", 300, 275, kPanel},          {"arrow just under its tip", 300, 208, kPanel},
        {"beside the arrow", 285, 208, kScreen},   {"above the arrow's tip", 300, 200, kScreen},
        {"right of the panel", 410, 275, kScreen}, {"below the panel", 300, 340, kScreen},
    };
    expectPixels(picture, probes);
}

}  // namespace
}  // namespace ui::test

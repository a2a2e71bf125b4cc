/*
 * Builds an application from XML, starts its workspace and feeds it made-up mouse, touch and key
 * events, so that tests can check what the views and the theme were asked to do. A test derives
 * from the fixture, calls start first and then the event helpers, each of which wraps its event in
 * a message and passes it to the workspace. The recording classes and the theme append text to one
 * shared log, which the fixture clears before each test. When the fixture is destroyed it takes
 * each started workspace apart, because touch records, tool tips and windows hold references that
 * would otherwise keep views alive.
 */
#pragma once

// Input, docking, tab and tool-tip tests on top of the view world: a window theme with
// known regions and measurements, views that write down the calls they get, and
// helpers that hand platform events to the workspace as the framework does.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ViewTestSupport.h"
#include "aeris/core/Conversions.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/KeyboardEvent.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/TouchEvent.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/core/NEBTimerMessage.h"
#include "neb/theme/NEBWindowTheme.h"
#include "neb/transition/NEBAnimationManager.h"
#include "neb/transition/NEBTransitionClasses.h"
#include "neb/view/NEBDialog.h"
#include "neb/view/NEBMobileKeyboardInterface.h"
#include "neb/view/NEBScrollBarInterface.h"
#include "neb/view/NEBTouchRecord.h"
#include "neb/view/NEBViewStack.h"
#include "neb/view/NEBWindow.h"

namespace neb::test {

// Everything the recording views and the theme were asked, in order.
inline std::vector<std::string>& inputLog() {
    // A static local in an inline function is one object for the whole program, so each source
    // file that includes this header writes to the same log.
    static std::vector<std::string> log;
    return log;
}

inline std::string pointText(const aeris::Point& p) {
    return "(" + aeris::numberToString(p.x) + "," + aeris::numberToString(p.y) + ")";
}

// A view that writes down its tracking, over, wheel and touch calls as "<id> <call>".
class RecordingView : public NEBView {
public:
    // The one answer to both captureMouse and captureTouch. It is public, so a test can also
    // change it after the view was built.
    bool captures = false;
    // Keeps the touch records themselves, not copies of single fields, for later checks. The
    // records name their views, so the fixture empties this list at the end.
    std::vector<Value> touchesSeen;

    void note(const std::string& text) { inputLog().push_back(iID + " " + text); }

    // "over" registers for over calls, "focus" lets the view take the focus.
    void readXML() override {
        NEBView::readXML();
        // The attributes can only switch a setting on; without them the value from the base class
        // stays.
        if (iXML.attribute("over") == "true") iWantsOverEvents = true;
        if (iXML.attribute("focus") == "true") iCanHaveFocus = true;
        if (iXML.attribute("captures") == "true") captures = true;
    }

    bool captureMouse(const aeris::Point&) override { return captures; }
    bool captureTouch(const aeris::Point&) override { return captures; }
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<NEBEventMessage>&) override {
        note("start " + pointText(start));
    }
    void currentMouseTracking(const aeris::Point&, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<NEBEventMessage>&) override {
        // Tells a real move from a call repeated at the same place, and logs the current point
        // before the previous one.
        note(std::string(moved ? "move " : "repeat ") + pointText(current) + " from " + pointText(previous));
    }
    void endMouseTracking(const aeris::Point&, const aeris::Point& end, const aeris::Point&,
                          const std::shared_ptr<NEBEventMessage>&) override {
        note("end " + pointText(end));
    }
    void mouseEnter() override { note("enter"); }
    void mouseExit() override { note("exit"); }
    void mouseMove(const aeris::Point& point) override { note("over " + pointText(point)); }
    void mouseWheel(const aeris::Point& point, double horizontal, double vertical) override {
        // Only the amounts are logged, not the point. The base class is still called, so its
        // normal wheel handling runs after the entry.
        note("wheel " + aeris::numberToString(horizontal) + "," + aeris::numberToString(vertical));
        NEBView::mouseWheel(point, horizontal, vertical);
    }
    void startTouchTracking(Value touch, const std::shared_ptr<NEBEventMessage>&) override {
        touchesSeen.push_back(touch);
        note("touch start " + touch.get("id").asString());
    }
    void currentTouchTracking(Value touch, const std::shared_ptr<NEBEventMessage>&) override {
        note("touch move " + touch.get("id").asString());
    }
    void endTouchTracking(Value touch, const std::shared_ptr<NEBEventMessage>&) override {
        // A cancelled touch arrives through the same call as a lifted one, and only the record's
        // type tells them apart.
        note(std::string(touch.get("type").asInt() == TOUCH_CANCEL ? "touch cancel " : "touch end ") +
             touch.get("id").asString());
    }
    void touchEnter() override { note("touch enter"); }
    void touchMove(const aeris::Point& point, const std::shared_ptr<NEBEventMessage>&) override {
        note("touch over " + pointText(point));
    }
    void touchExit() override { note("touch exit"); }
    // Control messages it is sent directly: "<id> control <selector> value <value> from <sender id>".
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override {
        auto sender = message->get_sender();
        // The sender may be missing and is then logged as "nobody".
        note("control " + message->get_selector() + " value " + message->get_data().get("value").asString() + " from " +
             (sender ? sender->get_id() : std::string("nobody")));
        // Answers true whatever the selector is, so the view counts as having handled each control
        // message sent to it.
        return true;
    }
};

// A scroll bar stand-in that writes down the wheel amounts it is given.
class RecordingScrollBar : public NEBView, public NEBScrollBarInterface {
public:
    // The bar ignores all that is set on it and reports 0 for its sizes and its value, so a test
    // can check only the wheel amounts that reach it.
    void set_selector(const std::string&) override {}
    void set_target(const std::shared_ptr<NEBObject>&) override {}
    double get_contentSize() const override { return 0; }
    void set_contentSize(double) override {}
    double get_viewSize() const override { return 0; }
    void set_viewSize(double) override {}
    double get_scrollValue() const override { return 0; }
    void set_scrollValue(double) override {}
    void mouseWheel(const aeris::Point&, double horizontal, double vertical) override {
        // Does not go on to the base class, in contrast to the recording view, so the wheel call
        // ends here.
        inputLog().push_back(iID + " bar " + aeris::numberToString(horizontal) + "," + aeris::numberToString(vertical));
    }
};

// A window theme with plain, known geometry: content over the whole window; in window
// coordinates the close box is the 10 x 10 square at the top left, the move region the
// rest of the top 10 rows and the size grip the 10 x 10 square at the bottom right.
// Dock margins 2 with final margins 4; tabs 150 wide, 20 high, 10 apart; the tab menu
// button is the 20 units right of the central area's left edge, in the tab row; a tab's
// close box is its first 10 units. Tool tips are 100 x 20.
class TestWindowTheme : public NEBWindowTheme {
public:
    // The measurements are public, so a test can change one before the step that reads it.
    double dockMargin = 2;
    double finalMargin = 4;
    double tabWidth = 150;

    std::optional<aeris::Rectangle> getContentRect(const WindowPtr& window) override {
        // Starting at (0, 0) makes content coordinates equal to window coordinates: a view at (10,
        // 20) in a window at (100, 100) has its corner at (110, 120) on the stage.
        return aeris::Rectangle(0, 0, window->get_width(), window->get_height());
    }
    // Switches the visibility at once, with no transition to wait for.
    void showWindow(const WindowPtr& window, bool show) override { window->set_visible(show); }
    bool pointInCloseRegion(const WindowPtr&, const aeris::Point& p) override {
        // The ranges are half open: 0 to just below 10 is inside and 10 itself is outside, so
        // neighbouring regions do not share an edge.
        return p.x >= 0 && p.x < 10 && p.y >= 0 && p.y < 10;
    }
    bool pointInMoveRegion(const WindowPtr& window, const aeris::Point& p) override {
        // Also true over the close box: (5, 5) lies in both regions, so the result depends on
        // which one the caller asks for first.
        return p.x >= 0 && p.x < window->get_width() && p.y >= 0 && p.y < 10;
    }
    bool pointInSizeRegion(const WindowPtr& window, const aeris::Point& p) override {
        // In a 500 x 300 window the grip reaches from (490, 290) up to, but not including, (500,
        // 300).
        return p.x >= window->get_width() - 10 && p.x < window->get_width() && p.y >= window->get_height() - 10 &&
               p.y < window->get_height();
    }
    void startWindowDrag(const WindowPtr& window) override {
        inputLog().push_back("theme startDrag " + window->get_id());
    }
    void endWindowDrag(const WindowPtr& window) override { inputLog().push_back("theme endDrag " + window->get_id()); }
    double getDockHorizMargin(const WindowPtr&) override { return dockMargin; }
    double getDockVertMargin(const WindowPtr&) override { return dockMargin; }
    double getDockHorizFinalMargin() override { return finalMargin; }
    double getDockVertFinalMargin() override { return finalMargin; }
    void drawDockLine(const std::shared_ptr<aeris::Sprite>& sprite, double x1, double y1, double x2,
                      double y2) override {
        sprite->graphics().beginFill(0xff0000, 0.6);
        // The bar extends 3 units around the line on each side, which gives even a line of no
        // thickness an area. From (0, 50) to (100, 50) it is 106 x 6 at (-3, 47). The ends must be
        // given in ascending order.
        sprite->graphics().drawRect(x1 - 3, y1 - 3, x2 - x1 + 6, y2 - y1 + 6);
        sprite->graphics().endFill();
    }
    double getTabHeight() override { return 20; }
    double getTabHorizOffset() override { return 10; }
    // The same for each tab whatever its title, so tests can work out tab positions by adding.
    double getTabWidth(const Value&) override { return tabWidth; }
    bool pointInTabCloseRegion(const Value& tab, const aeris::Point& p) override {
        // The tab's place comes from its own record, so "tabRect" must have been filled in before.
        // For a tab at x 100 the close box is x 100 up to 110, over the tab's full height.
        const Value rect = tab.get("tabRect");
        const double x = rect.get("x").asNumber(), y = rect.get("y").asNumber();
        return p.x >= x && p.x < x + 10 && p.y >= y && p.y < y + rect.get("height").asNumber();
    }
    bool pointInTabMenuRegion(double x, double y, double, double, const aeris::Point& p) override {
        // The width and height passed in are ignored; the button is a fixed 20 x 20 square at the
        // given corner.
        return p.x >= x && p.x < x + 20 && p.y >= y && p.y < y + 20;
    }
    void refreshWindowTab(const Value&) override {}
    void refreshWindowTabBackground(double x, double y, double w, double h, bool menuShown) override {
        // " menu" is added only when the menu button is shown, so one entry records both the area
        // and the button.
        inputLog().push_back("theme tabBackground " + aeris::numberToString(x) + "," + aeris::numberToString(y) + "," +
                             aeris::numberToString(w) + "," + aeris::numberToString(h) + (menuShown ? " menu" : ""));
    }
    void initToolTip(const Value&) override {}
    void showToolTip(const Value& tip) override { inputLog().push_back("theme showTip " + tip.get("text").asString()); }
    void hideToolTip(const Value&) override { inputLog().push_back("theme hideTip"); }
    void refreshToolTip(const Value& tip) override {
        auto sprite = tip.get("displayObject").asObject<aeris::Sprite>();
        // Cleared first, so that a second refresh does not draw over the shapes of the first. The
        // box keeps its size however long the text is.
        sprite->graphics().clear();
        sprite->graphics().beginFill(0xffffcc);
        sprite->graphics().drawRect(0, 0, 100, 20);
        sprite->graphics().endFill();
    }
};

// A workspace that lets tests read the state its operations keep for themselves.
class InspectedWorkspace : public NEBWorkspace {
public:
    // These readers return references to the workspace's own members, so a reference kept by a
    // test shows later changes and is not a snapshot.
    const Value& dockLines() const { return iDockLines; }
    const NEBWindowPtr& dockBackground() const { return iDockBackground; }
    bool tabMenuEnabled() const { return iTabWindowMenuEnabled; }
    std::int32_t trackMode() const { return iTrackMode; }
    bool windowPrefsDirty() const { return iWindowPrefsDirty; }
    // Lets a test reset the flag after the set-up and then see whether the step under test raises
    // it.
    void clearWindowPrefsDirty() { iWindowPrefsDirty = false; }
    const NEBWindowPtr& lastCloseWindow() const { return iLastCloseWindow; }
    const std::shared_ptr<NEBTimerMessage>& toolTipTimer() const { return iToolTipTimerMsg; }
};

// The view world with the input classes, the transitions and the test theme; a workspace
// of 1024 x 768 is built by `start`.
class InputWorld : public ViewWorld {
protected:
    InputWorld() {
        NEBTransitionClasses::define();
        NEBClass::define<NEBViewStack, NEBView>("neb::NEBViewStack");
        defineTestClass<RecordingView>("recordingView", "neb::test::RecordingView");
        defineTestClass<RecordingScrollBar>("recordingScrollBar", "neb::test::RecordingScrollBar");
        // Class names stay registered from one test to the next, so the class is added only the
        // first time.
        if (!NEBClasses::classInfoForName("inspectedWorkspace")) {
            NEBClasses::addClass("inspectedWorkspace",
                                 NEBClass::define<InspectedWorkspace, NEBWorkspace>("neb::test::InspectedWorkspace"),
                                 "workspace");
        }
        theme = NEBObject::create<TestWindowTheme>();
        // The log is shared by all tests in the program, so entries of the test before must go
        // before this one starts.
        inputLog().clear();
    }
    ~InputWorld() override {
        // Goes through each workspace the test started, not just the current one, since a test may
        // call start more than once.
        for (const auto& started : workspaces) release(started);
    }

    // Touch records, tab records and the tool tip name the views that hold them; a run
    // ends them as the application would, so that nothing keeps itself alive.
    static void release(const std::shared_ptr<InspectedWorkspace>& started) {
        const Value live = NEBView::get_allTouchList();
        if (live.isArray()) {
            // A copy, because cancelling a touch can change the live list while the loop is
            // running over it.
            const std::vector<Value> records(live.items().begin(), live.items().end());
            // The event only fills the message. The views learn that this is a cancel from
            // TOUCH_CANCEL, passed below.
            auto cancel = std::make_shared<NEBEventMessage>(
                nullptr, std::make_shared<aeris::TouchEvent>(aeris::TouchEvent::TOUCH_END));
            for (const Value& record : records) {
                // A record without a target view has nobody to notify and is skipped.
                if (auto owner = record.get("target").asObject<NEBView>())
                    owner->handleTouch(NEBView::TOUCH_CANCEL, record, cancel);
            }
        }
        forEachView(started, [](const NEBViewPtr& view) {
            // A view holding records that name the view itself would form a ring of shared
            // pointers that never frees itself.
            if (auto recording = std::dynamic_pointer_cast<RecordingView>(view)) recording->touchesSeen.clear();
        });
        Value tip = started->get_toolTip();
        if (tip.isMap()) tip.set("view", Value(nullptr));
        // Copied because removeWindow takes entries out of the list the loop would otherwise be
        // reading.
        const NEBView::ViewList windows = started->get_contentView()->get_subviews();
        for (const auto& view : windows) {
            if (auto window = std::dynamic_pointer_cast<NEBWindow>(view)) started->removeWindow(window);
        }
    }
    template <class F>
    static void forEachView(const NEBViewPtr& view, const F& visit) {
        // Visits the parent before its children. The list of subviews is copied, so the visitor
        // may add or remove views.
        visit(view);
        const NEBView::ViewList subviews = view->get_subviews();
        for (const auto& subview : subviews) forEachView(subview, visit);
    }

    template <class T>
    static void defineTestClass(const std::string& xmlName, const std::string& className) {
        // The first registration of a name wins, so two test classes must not use the same XML
        // name for different types.
        if (NEBClasses::classInfoForName(xmlName)) return;
        NEBClasses::addClass(xmlName, NEBClass::define<T, NEBView>(className), "view");
    }

    // An application with the windows, started, at 1024 x 768.
    std::shared_ptr<InspectedWorkspace> start(const std::string& windows, double width = 1024, double height = 768) {
        // The workspace element comes first and the windows follow it as siblings. Naming the
        // inspected class here is what makes the cast in the next line succeed.
        application = buildApplication("<inspectedWorkspace/>" + windows);
        workspace = std::dynamic_pointer_cast<InspectedWorkspace>(workspaceOf(application));
        workspace->set_id("workspace");
        // Noted before the workspace is sized and started, so it is released at the end even if a
        // later step of the test fails.
        workspaces.push_back(workspace);
        // The size is set before the start, so the workspace already has its final area when it
        // begins to run.
        workspace->sizeTo(width, height);
        workspace->start();
        return workspace;
    }

    bool send(const std::shared_ptr<aeris::Event>& event) {
        // Returns what the workspace answers, and the helpers below pass that on.
        return workspace->takeMessage(std::make_shared<NEBEventMessage>(nullptr, event));
    }
    bool mouse(const char* type, double x, double y, bool shift = false, int delta = 0) {
        auto event = std::make_shared<aeris::MouseEvent>(type);
        event->stageX = x;
        event->stageY = y;
        event->shiftKey = shift;
        event->delta = delta;
        // A move reports the button as it was left by the last press or release, so down, move, up
        // looks like a real drag and a move without a press looks like hovering. Types other than
        // press and move are sent with the button up.
        event->buttonDown = std::string(type) == aeris::MouseEvent::MOUSE_DOWN ||
                            (std::string(type) == aeris::MouseEvent::MOUSE_MOVE && buttonHeld);
        if (std::string(type) == aeris::MouseEvent::MOUSE_DOWN) buttonHeld = true;
        if (std::string(type) == aeris::MouseEvent::MOUSE_UP) buttonHeld = false;
        return send(event);
    }
    bool down(double x, double y) { return mouse(aeris::MouseEvent::MOUSE_DOWN, x, y); }
    bool move(double x, double y) { return mouse(aeris::MouseEvent::MOUSE_MOVE, x, y); }
    bool up(double x, double y) { return mouse(aeris::MouseEvent::MOUSE_UP, x, y); }
    bool touch(const char* type, int id, double x, double y, double size = 0) {
        auto event = std::make_shared<aeris::TouchEvent>(type);
        event->touchPointID = id;
        event->stageX = x;
        event->stageY = y;
        // One size is used for both directions, so the touch area is as wide as it is high.
        event->sizeX = event->sizeY = size;
        return send(event);
    }
    std::shared_ptr<aeris::KeyboardEvent> key(const char* type, std::uint32_t code, bool shift = false) {
        auto event = std::make_shared<aeris::KeyboardEvent>(type, true, true, 0, code);
        event->shiftKey = shift;
        send(event);
        // The event comes back after it was handled, so a test can look at what the handlers did
        // to it.
        return event;
    }

    template <class T = RecordingView>
    std::shared_ptr<T> view(const std::string& id) {
        // Searches the current workspace only, which is the one started last. A view of another
        // class needs its type named, as the default is the recording view.
        return find<T>(workspace, id);
    }

    std::shared_ptr<TestWindowTheme> theme;
    std::shared_ptr<NEBApplication> application;
    std::shared_ptr<InspectedWorkspace> workspace;
    std::vector<std::shared_ptr<InspectedWorkspace>> workspaces;
    // Changed only by press and release sent through mouse(); events built elsewhere do not affect
    // it.
    bool buttonHeld = false;
};

}  // namespace neb::test

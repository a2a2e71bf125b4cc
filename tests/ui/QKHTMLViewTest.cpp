// The web view over the runtime's StageWebView: loads, the states of its events, cancel,
// placement and disposal. Pages go to a recording opener instead of a browser.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "aeris/core/ErrorEvent.h"
#include "aeris/net/URLOpener.h"
#include "aeris/window/LocationChangeEvent.h"
#include "aeris/window/StageWebView.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBStateMessage.h"
#include "support/PagelessWebEngine.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKHTMLView.h"

namespace ui::test {
namespace {

using ::testing::ElementsAre;

// Logs "state location|error" of every state message it takes.
class StateLog : public neb::NEBMessageHandler {
public:
    // A message that carries no state is refused with false and leaves no line. Keys are written
    // in the fixed order location, error, and a key that is missing or not a string is skipped, so
    // a plain completion reads "state location=address".
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        auto state = std::dynamic_pointer_cast<neb::NEBStateMessage>(message);
        if (!state) return false;
        const aeris::Value data = state->get_data();
        std::string line = state->get_state();
        for (const char* key : {"location", "error"})
            if (data.get(key).isString()) line += std::string(" ") + key + "=" + data.get(key).asString();
        lines.push_back(line);
        sender = state->get_sender();
        return true;
    }
    std::vector<std::string> lines;
    // Weak, so that the log does not keep a deleted view alive. Lock it while the view still
    // exists.
    std::weak_ptr<neb::NEBObject> sender;
};

// Each test gets one web view in the container, with a fractional size and position on purpose,
// and a log that takes its state messages. The native view appears with the first loadURL, so
// viewPort and send, which dereference it, can be used only after a load and before deleteView.
class HTMLViewTest : public PanelWorld {
protected:
    HTMLViewTest() {
        aeris::URLOpener::setHandler([this](const std::string& url) { opened.push_back(url); });
        view = std::dynamic_pointer_cast<QKHTMLView>(
            neb::NEBCoreUtils::createObjectTree(aeris::XML::parse("<qkhtmlview width='200.5' height='100.5'/>")));
        container->addSubview(view);
        view->moveTo(10.5, 20.25);
    }
    ~HTMLViewTest() override {
        // The view goes first, while the base fixture's container and stage still stand. In the
        // deletion test this is a second call on the same view, so deleteView has to bear being
        // repeated. The pointer is null after the time limit test, hence the check.
        if (view) view->deleteView();
        // The handler writes into this fixture's list, so it is taken out before that list is
        // destroyed.
        aeris::URLOpener::setHandler({});
    }
    std::shared_ptr<neb::NEBStateMessage> request() { return std::make_shared<neb::NEBStateMessage>("page", log); }
    std::string viewPort() {
        const auto& r = view->stageWebView()->viewPort();
        return num(r.x) + "," + num(r.y) + " " + num(r.width) + "x" + num(r.height);
    }
    void send(const std::shared_ptr<aeris::Event>& event) { view->stageWebView()->dispatchEvent(event); }

    std::shared_ptr<QKHTMLView> view;
    // Hides the base fixture's member of the same name: in these tests "log" is the state log, not
    // the list of target messages that the panel tests read.
    std::shared_ptr<StateLog> log = neb::NEBObject::create<StateLog>();
    std::vector<std::string> opened;
};

TEST_F(HTMLViewTest, LoadsThroughOneNativeViewAndReportsTheEnd) {
    aeris::Value size = aeris::Value::map();
    view->getContentSize(size);
    EXPECT_EQ(size.get("width").asNumber(), 0);
    view->loadURL("https://example.org/first", request());
    auto native = view->stageWebView();
    ASSERT_TRUE(native);
    EXPECT_EQ(native->stage(), stage);
    EXPECT_EQ(viewPort(), "1,1 1x1") << "nothing shows before the page is placed";
    // Started before the first load has ended. Both addresses reach the opener, but only the
    // second is reported complete, so a newer load takes the place of the one before it in the
    // same native view.
    view->loadURL("https://example.org/sign-in", request());
    EXPECT_EQ(view->stageWebView(), native);
    loop->advance(1);
    EXPECT_THAT(opened, ElementsAre("https://example.org/first", "https://example.org/sign-in"));
    EXPECT_THAT(log->lines, ElementsAre("QKHTMLViewStateComplete location=https://example.org/sign-in"));
    EXPECT_EQ(log->sender.lock(), view);
    EXPECT_EQ(viewPort(), "10,20 200x100") << "placed over the view, rounded down";
    view->getContentSize(size);
    EXPECT_EQ(size.get("width").asNumber(), 200);
}

TEST_F(HTMLViewTest, EachEventSetsItsState) {
    view->loadURL("https://example.org/a", request());
    loop->advance(1);
    // Drops the completion of the load itself, so that each case below sees only the lines of its
    // own event.
    log->lines.clear();
    struct Case {
        std::shared_ptr<aeris::Event> event;
        std::vector<std::string> lines;
    };
    // All cases run on one view that shows /a, so a location of /next can only have come from the
    // event. Of the errors, the one with both the domain NSURLErrorDomain and the code -999 is
    // silent; -1001 in the same domain and "code -999" without the domain are both reported, so
    // neither part may be tested alone.
    const std::vector<Case> cases = {
        // A location event names the address it is about, which the view does not show yet.
        {std::make_shared<aeris::LocationChangeEvent>(aeris::LocationChangeEvent::LOCATION_CHANGING, false, true,
                                                      "https://example.org/next"),
         {"QKHTMLViewStateLocationChanging location=https://example.org/next"}},
        {std::make_shared<aeris::LocationChangeEvent>(aeris::LocationChangeEvent::LOCATION_CHANGE, false, false,
                                                      "https://example.org/next"),
         {"QKHTMLViewStateLocationChange location=https://example.org/next"}},
        // One without an address (made by hand) reports the view's.
        {std::make_shared<aeris::Event>(aeris::Event::LOCATION_CHANGE),
         {"QKHTMLViewStateLocationChange location=https://example.org/a"}},
        {std::make_shared<aeris::ErrorEvent>(aeris::ErrorEvent::ERROR, false, false, "NSURLErrorDomain -999"), {}},
        {std::make_shared<aeris::ErrorEvent>(aeris::ErrorEvent::ERROR, false, false, "NSURLErrorDomain -1001"),
         {"QKHTMLViewStateError location=https://example.org/a error=NSURLErrorDomain -1001"}},
        {std::make_shared<aeris::ErrorEvent>(aeris::ErrorEvent::ERROR, false, false, "code -999"),
         {"QKHTMLViewStateError location=https://example.org/a error=code -999"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event->type());
        log->lines.clear();
        send(c.event);
        EXPECT_EQ(log->lines, c.lines);
    }
}

TEST_F(HTMLViewTest, CancelSilencesLaterEventsAndLoads) {
    view->loadURL("https://example.org/a", request());
    view->cancel();
    // Cancel takes the native view off the stage but does not dispose of it: it still exists and
    // can still receive the event sent below.
    EXPECT_FALSE(view->stageWebView()->stage());
    loop->advance(1);
    send(std::make_shared<aeris::Event>(aeris::Event::COMPLETE));
    // Cancel is final for this view. The later load does not even reach the opener, so the list
    // holds only the address handed over before the cancel.
    view->loadURL("https://example.org/b", request());
    loop->advance(1);
    EXPECT_TRUE(log->lines.empty());
    EXPECT_THAT(opened, ElementsAre("https://example.org/a"));
}

TEST_F(HTMLViewTest, TheViewPortFollowsTheView) {
    view->loadURL("https://example.org/a", request());
    // No time has passed since the load, so the page is not complete, yet moving the view already
    // replaces the 1 by 1 placeholder with the real rectangle.
    view->moveTo(30, 40);
    EXPECT_EQ(viewPort(), "30,40 200x100");
    view->resizeView(300.7, 150.2);
    EXPECT_EQ(viewPort(), "30,40 300x150");
    view->set_visible(false);
    EXPECT_FALSE(view->stageWebView()->stage());
    // Moved while the page is hidden, when there is nothing on the stage to follow it. Showing has
    // to work out the position afresh from the whole chain of parents: 30 + 5 = 35 and 40 + 5 =
    // 45.
    container->moveTo(5, 5);
    view->set_visible(true);
    EXPECT_EQ(view->stageWebView()->stage(), stage);
    EXPECT_EQ(viewPort(), "35,45 300x150") << "placed anew when shown";
    // A container transition moving the view ends with the page in place.
    QKBaseContainerView::transitionView("slide", view, nullptr, QKBaseContainerView::TRANSITION_ALPHA, 0.5, nullptr,
                                        50);
    // Set on the display object itself, past the container's own moveTo. The page must therefore
    // read its place again when the transition ends: x goes from 35 back to 30, while y keeps the
    // container's 5 and stays 45.
    container->get_displayObject()->setX(0);
    settle();
    EXPECT_EQ(viewPort(), "30,45 300x150");
}

TEST_F(HTMLViewTest, DeletingDisposesTheNativeView) {
    view->loadURL("https://example.org/a", request());
    // A second owner held by the test, so that the native view can still be examined after the web
    // view has let go of it.
    auto native = view->stageWebView();
    view->deleteView();
    EXPECT_FALSE(view->stageWebView());
    EXPECT_FALSE(native->stage());
    // A listener left behind would let the native view call into a view that has been deleted. A
    // new event the view listens to belongs in this list too.
    for (const char* type : {aeris::Event::COMPLETE, aeris::Event::LOCATION_CHANGE, aeris::ErrorEvent::ERROR,
                             QKHTMLView::LOCATION_CHANGING, aeris::StageWebView::ANSWERED, aeris::StageWebView::STAYED})
        EXPECT_FALSE(native->hasEventListener(type)) << type;
    loop->advance(1);
    EXPECT_TRUE(log->lines.empty());
}

// A load is bounded as a whole, not only up to its first answer: a host that answers and
// then sends nothing more is stopped at the limit as one that never answered, each said in
// its own words, and so is a move the page makes once shown.
TEST_F(HTMLViewTest, ALoadThatDoesNotEndWithinTheLimitIsStoppedAndSaid) {
    view->deleteView();
    aeris::StageWebView::setEngine(
        {[] { return true; },
         [](aeris::WebEngine::Client& client) { return std::make_unique<lumora::test::PagelessWebEngine>(client); }});
    using LCE = aeris::LocationChangeEvent;
    const auto change = [](const char* type) {
        return std::make_shared<LCE>(type, false, true, "https://example.org/b");
    };
    // A null error means that the limit must pass without a report. Which text is expected depends
    // on how far the load came: nothing heard since the request is "no answer", while headers or a
    // committed location make it "stopped answering". A move on a loaded page starts the same
    // reckoning again.
    const struct Case {
        const char* name;
        std::vector<std::shared_ptr<aeris::Event>> events;  // what the engine reports, at once
        const char* error;                                  // how the error begins, or none
        int askedAfterMs = 0;  // when the engine sends its request (its processes started), if it says
    } cases[] = {
        {"no answer", {}, QKHTMLView::ERROR_NO_ANSWER},
        {"its headers, then silent",
         {std::make_shared<aeris::Event>(aeris::StageWebView::ANSWERED)},
         QKHTMLView::ERROR_STOPPED_ANSWERING},
        {"committed, then silent", {change(LCE::LOCATION_CHANGE)}, QKHTMLView::ERROR_STOPPED_ANSWERING},
        {"loaded", {change(LCE::LOCATION_CHANGE), std::make_shared<aeris::Event>(aeris::Event::COMPLETE)}, nullptr},
        {"a move once loaded, then silent",
         {std::make_shared<aeris::Event>(aeris::Event::COMPLETE), change(LCE::LOCATION_CHANGING)},
         QKHTMLView::ERROR_NO_ANSWER},
        {"a move once loaded, committed, then silent",
         {std::make_shared<aeris::Event>(aeris::Event::COMPLETE), change(LCE::LOCATION_CHANGING),
          change(LCE::LOCATION_CHANGE)},
         QKHTMLView::ERROR_STOPPED_ANSWERING},
        {"failed", {std::make_shared<aeris::ErrorEvent>(aeris::ErrorEvent::ERROR, false, false, "refused")}, nullptr},
        {"a move once loaded that stays (a part of the page, a file refused)",
         {std::make_shared<aeris::Event>(aeris::Event::COMPLETE), change(LCE::LOCATION_CHANGING),
          std::make_shared<aeris::Event>(aeris::StageWebView::STAYED)},
         nullptr},
        // The limit is the host's, from the request: an engine slow to start is not its host.
        {"asked late, then silent", {}, QKHTMLView::ERROR_NO_ANSWER, 15000},
        {"asked late, its headers, then silent",
         {std::make_shared<aeris::Event>(aeris::StageWebView::ANSWERED)},
         QKHTMLView::ERROR_STOPPED_ANSWERING,
         15000},
        {"asked late, loaded",
         {change(LCE::LOCATION_CHANGE), std::make_shared<aeris::Event>(aeris::Event::COMPLETE)},
         nullptr,
         15000},
        {"answered, then a late word of the request",
         {std::make_shared<aeris::Event>(aeris::StageWebView::ANSWERED),
          std::make_shared<aeris::Event>(aeris::StageWebView::ASKED)},
         QKHTMLView::ERROR_STOPPED_ANSWERING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new view for each case, so that no running limit or loaded state is carried from one
        // case to the next.
        view = std::dynamic_pointer_cast<QKHTMLView>(
            neb::NEBCoreUtils::createObjectTree(aeris::XML::parse("<qkhtmlview width='200' height='100'/>")));
        container->addSubview(view);
        view->loadURL("https://example.org/a", request());
        log->lines.clear();
        if (c.askedAfterMs) {
            loop->advance(c.askedAfterMs);
            EXPECT_TRUE(log->lines.empty()) << "before the engine asked";
            // The limit counts from this event when it comes. With 15,000 ms already gone, nothing
            // may be reported up to 34,990 ms after the load, and the error is due by 35,010.
            send(std::make_shared<aeris::Event>(aeris::StageWebView::ASKED));
        }
        for (const auto& event : c.events) send(event);
        // The events leave lines of their own, among them the error of the "failed" case. They are
        // cleared here, so that from now on only a report made by the limit can appear.
        log->lines.clear();
        // Checks both sides of the limit: with 20 seconds this stops at 19,990 ms, where silence
        // is required, and the 20 ms step below goes to 20,010, past the end.
        loop->advance(QKHTMLView::DEFAULT_ANSWER_SECONDS * 1000 - 10);
        EXPECT_TRUE(log->lines.empty()) << "within the limit";
        loop->advance(20);
        if (c.error) {
            ASSERT_EQ(log->lines.size(), 1u);
            // A search backwards from position 0 can match only at the start, so this is a prefix
            // test. The location and error text follow on the same line.
            EXPECT_EQ(log->lines[0].rfind("QKHTMLViewStateError", 0), 0u) << log->lines[0];
            EXPECT_NE(log->lines[0].find(std::string("error=") + c.error + " in 20 s"), std::string::npos)
                << log->lines[0];
        } else {
            EXPECT_TRUE(log->lines.empty()) << ::testing::PrintToString(log->lines);
        }
        view->deleteView();
    }
    // Tells the fixture's destructor that there is nothing left to delete. The engine setting is
    // shared by all web views, so it is put back for the tests that follow.
    view = nullptr;
    aeris::StageWebView::setEngine({});
}

}  // namespace
}  // namespace ui::test

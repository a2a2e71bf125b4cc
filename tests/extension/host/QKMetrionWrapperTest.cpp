/*
 * Runs the analytics wrapper and the agreement handler against a recording client and a fake
 * dialog host. setup() obtains the client through a hook, and from then on the wrapper goes by the
 * opt-in value the client holds, so a test can open or close the gate by writing that value.
 * Dialogs work the other way round: showing one hands the host a message handler, the test presses
 * selectors on it, and the answer comes out as a client value, a host action or a state sent to
 * the shell. Time and screen size are set by the tests, which makes the reported texts exact.
 */
#include <gtest/gtest.h>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Stage.h"
#include "aeris/io/Capabilities.h"
#include "aeris/net/URLOpener.h"
#include "extension/QKExtensionWrapper.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBObject.h"
#include "neb/core/NEBStateMessage.h"
#include "utils/QKDialogPanelHost.h"
#include "utils/QKEulaMessageHandler.h"
#include "utils/QKMetrionWrapper.h"
#include "utils/QKRuntime.h"
#include "utils/StateRecorder.h"
#include "utils/TallyscopeClient.h"

using aeris::Value;
using utils::QKEulaMessageHandler;
using utils::QKMetrionWrapper;

namespace {

// The analytics client: what reached it, and the opt-in value it holds.
class RecordingClient : public utils::TallyscopeClient {
public:
    // Client calls and the creation hook write to one list, so a test can check their order as
    // well as their presence.
    void setupMetrion() override { calls.push_back("setupMetrion"); }
    void optInWorkflowStart() override { calls.push_back("optInWorkflowStart"); }
    // Counts the reads so that a test can show the id was not even fetched, rather than fetched
    // and thrown away. The counter is mutable because the method is const.
    std::string visitorId() const override {
        ++visitorIdReads;
        return "visitor-7";
    }
    int optIn() const override { return value; }
    void track(const std::string& eventName, const Value& props, bool) override {
        events.emplace_back(eventName, props);
    }
    void trackApp(const Value& props) override { pages.push_back(props); }
    // Keeps the new value as the answer for optIn(), so a choice made through the wrapper takes
    // effect on the next tracking call.
    void restartOptInWorkflowWithValue(int v, bool force, int) override {
        value = v;
        calls.push_back(force ? "restart forced" : "restart");
    }

    // Starts at a value for which nothing may be tracked; a test that expects events has to change
    // it first.
    int value = -1;
    mutable int visitorIdReads = 0;
    std::vector<std::string> calls;
    std::vector<std::pair<std::string, Value>> events;
    std::vector<Value> pages;
};

// A device that reports a model name and a screen density.
class DeviceFacade : public extension::QKExtensionWrapper {
public:
    explicit DeviceFacade(Value dpi) : dpi_(std::move(dpi)) {}
    std::string getDeviceName() override { return "Tablet7,2"; }
    // Just id 36 is answered, with a Value rather than a number, so a test can report text or null
    // as the density.
    Value getSystemInfo(int id) override { return id == 36 ? dpi_ : Value(); }

private:
    Value dpi_;
};

// The panel system's side of the dialogs.
class FakeHost : public utils::QKDialogPanelHost {
public:
    // Keeps the handler that later presses are delivered to, so a dialog must be opened before
    // press is called.
    void openDialog(const std::string& id, const std::shared_ptr<neb::NEBMessageHandler>& t) override {
        log.push_back("open " + id);
        target = t;
    }
    void closeDialog(const std::string& id) override { log.push_back("close " + id); }
    // The growth does not finish by itself: the selector is parked until finishGrowth, which lets
    // a test look at the state in between. The amounts are cut to whole numbers to give a fixed
    // log text such as "+50 200ms".
    void growDialog(const std::string& id, double extra, double ms, const std::string& selector) override {
        log.push_back("grow " + id + " +" + std::to_string(int(extra)) + " " + std::to_string(int(ms)) + "ms");
        pendingSelector = selector;
    }
    // Texts are stored by object name without the dialog's id, so a second dialog using the same
    // names replaces them.
    void setObjectText(const std::string&, const std::string& object, const std::string& text) override {
        texts[object] = text;
    }
    void setObjectVisible(const std::string&, const std::string& object, bool visible) override {
        log.push_back(object + (visible ? " shown" : " hidden"));
    }
    // The end of the growing transition.
    void finishGrowth() { press(pendingSelector); }
    // Passes on the handler's own answer: true for a selector it knows, false for one it leaves
    // alone.
    bool press(const std::string& selector) {
        return target->controlMessage(
            std::make_shared<neb::NEBControlMessage>(selector, nullptr, false, "controlStateNone"));
    }

    std::vector<std::string> log;
    std::map<std::string, std::string> texts;
    std::shared_ptr<neb::NEBMessageHandler> target;
    std::string pendingSelector;
};

struct AnalyticsFixture : ::testing::Test {
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope state;
    std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
    std::shared_ptr<aeris::Stage> stage = aeris::Stage::create(768, 1024);
    std::vector<std::string> opened;

    AnalyticsFixture() {
        // Returns the fixture's client rather than a new one, so whatever the wrapper sends can be
        // inspected by the test. The creation is logged ahead of the calls the wrapper then makes
        // on it.
        utils::TallyscopeClient::hooks().create = [this](const std::string& app, const std::string&,
                                                         const std::string& mode, bool) {
            client->calls.push_back("create " + app + " " + mode);
            return client;
        };
        utils::QKRuntime::hooks().stage = [this] { return stage; };
        aeris::URLOpener::setHandler([this](const std::string& url) { opened.push_back(url); });
    }
    // The handler captures this fixture, so it is taken out before the fixture goes away.
    ~AnalyticsFixture() override { aeris::URLOpener::setHandler({}); }
};

}  // namespace

TEST_F(AnalyticsFixture, NothingReachesTheClientBeforeOptIn) {
    auto wrapper = QKMetrionWrapper::instance();
    wrapper->trackLaunch();  // no client yet
    EXPECT_EQ(wrapper->getOptin(), QKMetrionWrapper::OPT_UNKNOWN);
    wrapper->setup();
    EXPECT_EQ(client->calls, (std::vector<std::string>{"create Nuvro prod", "setupMetrion", "optInWorkflowStart"}));
    // Neither -1 nor 0 opens the gate. Events, pages and visitor id reads are checked together
    // after both rounds, so one leaking call in either round fails the test.
    for (const int answer : {-1, 0}) {
        client->value = answer;
        wrapper->trackLaunch();
        wrapper->trackShareService("mail");
        wrapper->trackAppSpecific("Project: Save");
        wrapper->trackGlobal("Custom");
        wrapper->trackBackground();
    }
    EXPECT_TRUE(client->events.empty());
    EXPECT_TRUE(client->pages.empty());
    EXPECT_EQ(client->visitorIdReads, 0);

    // The fake stores the value at once, so the next calls go through. Exactly two events must
    // follow: the ones held back earlier are dropped, not queued and sent after consent.
    wrapper->setOptin(QKMetrionWrapper::OPT_IN);
    EXPECT_EQ(client->calls.back(), "restart forced");
    wrapper->trackShareService("mail");
    wrapper->trackAssetUpload();
    ASSERT_EQ(client->events.size(), 2u);
    EXPECT_EQ(client->events[0].first, "Asset Shared: Service");
    EXPECT_EQ(client->events[0].second["prop24"].asString(), "mail");
    EXPECT_EQ(client->events[1].second["prop26"].asString(), "SV");
}

TEST_F(AnalyticsFixture, PagesCarryTheCommonProperties) {
    extension::QKExtensionWrapper::InstanceScope device(std::make_shared<DeviceFacade>(132));
    aeris::Capabilities::setScreenResolution(1024, 768);
    auto wrapper = QKMetrionWrapper::instance();
    wrapper->setup();
    client->value = QKMetrionWrapper::OPT_IN;
    // The caller's "prop1" collides with a common property and loses to it, while "extra" has no
    // counterpart and is kept. A caller therefore cannot override the common values by passing the
    // same key.
    wrapper->trackAppSpecific("Effects: Glow", Value::map({{"prop1", "mine"}, {"extra", "kept"}}));
    ASSERT_EQ(client->pages.size(), 1u);
    const Value page = client->pages[0];
    EXPECT_EQ(page["pageName"].asString(), "Effects: Glow");
    EXPECT_EQ(page["channel"].asString(), "Nuvro");
    EXPECT_EQ(page["prop1"].asString(), "linux");
    EXPECT_EQ(page["prop2"].asString(), "Tablet7,2");
    EXPECT_EQ(page["prop6"].asString(), "1024 x 768");
    EXPECT_EQ(page["prop10"].asString(), "132");
    // The screen diagonal is the root of 1024² + 768², which is 1280 pixels; 1280 / 132 is about
    // 9.7 and is reported as 10.
    EXPECT_EQ(page["prop11"].asString(), "10");
    EXPECT_EQ(page["prop12"].asString(), "normal");
    EXPECT_EQ(page["prop14"].asString(), "Phone");
    // The stage is 768 × 1024 although the screen resolution is set to 1024 × 768, so the
    // orientation follows the stage.
    EXPECT_EQ(page["prop15"].asString(), "portrait");
    EXPECT_EQ(page["eVar9"].asString(), "D=c9");
    EXPECT_EQ(page["visitorID"].asString(), "visitor-7");
    EXPECT_EQ(page["extra"].asString(), "kept");
    EXPECT_TRUE(page["prop3"].asString().ends_with("-KOVEL"));
    // Goes through all the keys, so a property added later is checked for path-like text too.
    for (const auto& key : page.keys()) {
        const std::string value = page[key].asString();
        EXPECT_EQ(value.find('/'), std::string::npos) << key << " holds a path: " << value;
    }

    stage->setSize(1000, 1000);  // square counts as portrait
    wrapper->trackAppSpecific("Sync: On");
    EXPECT_EQ(client->pages.back()["prop15"].asString(), "portrait");
    stage->setSize(1000, 900);
    wrapper->trackAppSpecific("Sync: On");
    EXPECT_EQ(client->pages.back()["prop15"].asString(), "landscape");
}

TEST_F(AnalyticsFixture, DensityInchesAndTabletType) {
    struct Case {
        Value dpi;
        int width, height;
        const char *density, *inches, *tablet;
    };
    // At 163 dots per inch, 640 × 960 has a diagonal of about 1154 pixels, 7.08 inches, given as
    // "7". A density of zero, text or null yields "N/A" for the inches as well, since there is
    // nothing to divide by.
    const Case cases[] = {
        {132, 1024, 768, "132", "10", "normal"},  {163, 640, 960, "163", "7", "small"},
        {0, 640, 960, "N/A", "N/A", "N/A"},       {"high", 640, 960, "N/A", "N/A", "N/A"},
        {nullptr, 640, 960, "N/A", "N/A", "N/A"},
    };
    for (const auto& c : cases) {
        extension::QKExtensionWrapper::InstanceScope device(std::make_shared<DeviceFacade>(c.dpi));
        aeris::Capabilities::setScreenResolution(c.width, c.height);
        // A new wrapper for each case instead of the shared instance, so nothing worked out for
        // the previous density can carry over.
        auto wrapper = std::make_shared<QKMetrionWrapper>();
        wrapper->setup();
        EXPECT_EQ(wrapper->density(), c.density) << c.dpi.asString();
        EXPECT_EQ(wrapper->inches(), c.inches) << c.dpi.asString();
    }
}

TEST_F(AnalyticsFixture, ForegroundTimeCategories) {
    // Below ten minutes the text is the count of full minutes, so 59999 ms is still "0" and 540000
    // ms is "9". From ten minutes on it is a range whose upper end is excluded: 1199999 ms, one
    // short of 20 minutes, is "15 - 20", and exactly 240 minutes is already "> 240". A negative
    // time, as from a clock set back, counts as zero.
    const std::pair<double, const char*> cases[] = {
        {0, "0"},
        {59999, "0"},
        {-5000, "0"},
        {540000, "9"},
        {600000, "10 - 15"},
        {1199999, "15 - 20"},
        {1799999, "20 - 30"},
        {3599999, "45 - 60"},
        {14399999, "120 - 240"},
        {14400000, "> 240"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(QKMetrionWrapper::getTimeCategory(ms), text) << ms;

    auto wrapper = QKMetrionWrapper::instance();
    wrapper->setup();
    client->value = QKMetrionWrapper::OPT_IN;
    wrapper->trackForeground();
    // Moves the virtual clock by ten minutes without waiting. trackBackground measures from the
    // trackForeground call, so the order of the two matters, and the result lands exactly on the
    // lower edge of "10 - 15".
    loop->advance(600000);
    wrapper->trackBackground();
    EXPECT_EQ(client->events.back().first, "Enter Background");
    EXPECT_EQ(client->pages.back()["pageName"].asString(), "Foreground Time: 10 - 15 min");
}

TEST_F(AnalyticsFixture, OptInDialogAnswers) {
    auto wrapper = QKMetrionWrapper::instance();
    wrapper->setup();
    auto host = std::make_shared<FakeHost>();
    auto shell = std::make_shared<utils_test::StateRecorder>();
    // The state message carries the shell as the party to be told once the dialog is answered.
    wrapper->showOptinDialog(host, std::make_shared<neb::NEBStateMessage>("startup", shell));
    EXPECT_EQ(host->log, std::vector<std::string>{"open metrionPanelModule"});
    EXPECT_EQ(host->texts["titleText"], "Help us improve our products");
    EXPECT_NE(host->texts["messageText"].find("Pictorix Go,"), std::string::npos);
    // Opens a page but does not answer the question: no state is sent, and the dialog still takes
    // a "yes" or "no".
    EXPECT_TRUE(host->press("learnMore"));
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(shell->states.empty());
    EXPECT_FALSE(host->press("other"));
    // An answer does three things: it stores the choice in the client, closes the panel and tells
    // the shell that this step is complete. The state is the same for either answer, so the shell
    // has to ask the wrapper for the choice.
    EXPECT_TRUE(host->press("no"));
    EXPECT_EQ(client->value, QKMetrionWrapper::OPT_OUT);
    EXPECT_EQ(host->log.back(), "close metrionPanelModule");
    EXPECT_EQ(shell->states, std::vector<std::string>{"QKMetrionWrapper_complete"});

    wrapper->showOptinDialog(host);
    EXPECT_TRUE(host->press("yes"));  // no message: nothing is sent
    EXPECT_EQ(client->value, QKMetrionWrapper::OPT_IN);
    EXPECT_EQ(shell->states.size(), 1u);
    // The hook has to be in place before the text is requested, as it decides which wording is
    // composed.
    utils::QKRuntime::hooks().shouldUseUnified = [] { return true; };
    EXPECT_NE(wrapper->getDialogText().find("Tapline"), std::string::npos);
}

TEST_F(AnalyticsFixture, AgreementDeclinesInTwoSteps) {
    auto host = std::make_shared<FakeHost>();
    auto shell = std::make_shared<utils_test::StateRecorder>();
    auto eula = QKEulaMessageHandler::instance();
    eula->showDialog(host, std::make_shared<neb::NEBStateMessage>("startup", shell));
    // A position of 0 means that the text begins with this sentence, not merely that it contains
    // it.
    EXPECT_EQ(host->texts["textDetail"].find("I have read and agree to the Orvane Pictorix Go"), 0u);
    EXPECT_TRUE(host->press("selectorEula"));
    EXPECT_TRUE(host->press("selectorOpp"));
    EXPECT_EQ(opened.size(), 2u);

    // The first decline just asks the host to grow the panel by 50 over 200 ms. Nothing is sent to
    // the shell yet, so a single press cannot end in a refusal.
    EXPECT_TRUE(host->press("selectorDecline"));
    EXPECT_EQ(host->log.back(), "grow eulaPanelModule +50 200ms");
    EXPECT_TRUE(shell->states.empty());
    // The host sends the parked selector back to the handler, which then counts as expanded,
    // renames the button and shows the extra text. From here on the same decline selector has its
    // second meaning.
    host->finishGrowth();
    EXPECT_TRUE(eula->isExpanded());
    EXPECT_EQ(host->texts["buttonDecline"], "Quit App");
    EXPECT_EQ(host->log.back(), "actionTextRequired shown");
    EXPECT_TRUE(host->press("selectorDecline"));
    EXPECT_EQ(shell->states, std::vector<std::string>{"QKEulaMessageHandler_declined"});
    EXPECT_NE(host->log.back(), "close eulaPanelModule");  // it stays open

    // Accepting still works after a refusal because the panel was left open, and this time the
    // panel is closed.
    EXPECT_TRUE(host->press("selectorAccept"));
    EXPECT_EQ(host->log.back(), "close eulaPanelModule");
    EXPECT_EQ(shell->states.back(), "QKEulaMessageHandler_accepted");
    EXPECT_FALSE(host->press("other"));
    utils::QKRuntime::hooks().shouldUseUnified = [] { return true; };
    EXPECT_NE(eula->getDetailText().find("Tapline"), std::string::npos);
}

TEST_F(AnalyticsFixture, StoredAgreementAndOptInGoThroughTheClient) {
    Value saved;
    // Stands in for the stored state: with the agreement enabled, the result is whether it was
    // accepted. It captures locals by reference, so it may be called only while this test runs.
    utils::TallyscopeClient::hooks().saveEulaAndOptInState = [&](const Value& s, const Value& answers,
                                                                 const std::shared_ptr<utils::TallyscopeClient>& c) {
        saved = answers;
        EXPECT_EQ(c, client);
        return s["eulaEnabled"].asBool() ? answers["wasEulaAccepted"].asBool() : true;
    };
    // Has to come first, since the hook expects to be given the client that setup creates.
    QKMetrionWrapper::instance()->setup();
    const Value state = QKMetrionWrapper::getEulaAndOptInState();
    EXPECT_TRUE(state["eulaEnabled"].asBool());
    // The two calls mirror each other: opting in does not make up for a refused agreement, and
    // refusing the opt-in does not spoil an accepted one.
    EXPECT_FALSE(QKMetrionWrapper::saveEulaAndOptInState(
        state, Value::map({{"wasEulaAccepted", false}, {"wasOptInAccepted", true}})));
    EXPECT_TRUE(QKMetrionWrapper::saveEulaAndOptInState(
        state, Value::map({{"wasEulaAccepted", true}, {"wasOptInAccepted", false}})));
    EXPECT_TRUE(saved["wasEulaAccepted"].asBool());
}

/*
 * Drives trackers on a virtual clock and checks the requests they hand to their sender: which
 * variables pass the filters, when a request is held back and what lasts for one call only.
 * Recorder collects the URLs, and the tests advance its clock to let waiting requests go. Only the
 * last test uses the collector, to make calls wait for a configuration that is really downloaded.
 * The ExternalInterface host and the Capabilities overrides are shared by the process, so the
 * tests that set them clear them again.
 */
#include <gtest/gtest.h>

#include "ClientFixture.h"
#include "aeris/display/Sprite.h"
#include "aeris/ext/ExternalInterface.h"
#include "aeris/io/Capabilities.h"
#include "metrion/Tallyscope.h"
#include "metrion/TallyscopeXML.h"

namespace metrion {
namespace {

using aeris::Value;

// A tracker on the virtual clock that records what it sends.
struct Recorder {
    // Members are built in this order and destroyed in reverse, so the clock and its scope are
    // there for the tracker's whole life.
    std::shared_ptr<aeris::MainLoop> clock = aeris::MainLoop::createVirtual(1766140000000);
    aeris::MainLoop::Scope scope{clock};
    Tallyscope t;
    std::vector<std::string> sent;
    Recorder() {
        // This function and the sender capture this, so a Recorder must stay where it was built;
        // those of a copy would still use the first one's clock and list.
        t.wallClock = [this] { return clock->now(); };
        t.set("trackingServer", "t.example");
        t.set("account", "suite");
        t.setSender([this](const std::string& url) { sent.push_back(url); });
    }
    std::string query(std::size_t i) const {
        const std::string& url = sent.at(i);
        return url.substr(url.find("&t=") == std::string::npos ? url.find("t=") : url.find("&t="));
    }
    std::string get(std::size_t i, const char* key) const { return test::Hit::parse(sent.at(i)).get(key); }
};

TEST(TallyscopeCore, FiltersKeepMediaAndLinkRequestsToWhatTheyName) {
    Recorder r;
    r.t.set("pageName", "Home");
    r.t.set("prop1", "p1");
    r.t.set("eVar2", "v2");
    r.t.set("events", "event1,event2=3,event3:x");
    r.t.set("contextData", Value::map({{"a", "1"}, {"b", "2"}}));
    // The pe value makes this a media request, to which the link filters apply. None holds back
    // props, events and context keys, but not the request's own pev3.
    r.t.track(Value::map({{"pe", "m_s"}, {"pev3", "x"}, {"linkTrackVars", "None"}, {"linkTrackEvents", "None"}}));
    EXPECT_EQ(r.get(0, "pageName"), "Home") << "required variables always go";
    EXPECT_EQ(r.get(0, "c1"), "<none>");
    EXPECT_EQ(r.get(0, "events"), "<none>");
    EXPECT_EQ(r.get(0, "pev3"), "x");
    EXPECT_EQ(r.sent[0].find("&c."), std::string::npos) << "no context key passes";

    // A context key is named with its contextData. prefix. Events are matched by name and pass
    // with their value, so event2 lets event2=3 through and event3 lets event3:x through.
    r.t.trackLink("https://h.example/d.zip", "d", "Zip",
                  Value::map({{"linkTrackVars", "prop1,events,contextData.b"}, {"linkTrackEvents", "event2,event3"}}));
    EXPECT_EQ(r.get(1, "c1"), "p1");
    EXPECT_EQ(r.get(1, "v2"), "<none>");
    EXPECT_EQ(r.get(1, "events"), "event2=3,event3:x");
    EXPECT_NE(r.sent[1].find("&c.&b=2&.c"), std::string::npos) << r.sent[1];

    // The filters were overrides of the two calls before and ended with them.
    r.t.track();
    EXPECT_EQ(r.get(2, "v2"), "v2") << "a page view is not filtered";
}

TEST(TallyscopeCore, LightCallsAndTheOnceOnlyReferrer) {
    Recorder r;
    std::vector<std::string> asked;
    aeris::ExternalInterface::setHost([&](const std::string& script, std::span<const Value>) {
        // 23 characters are just enough for "function s_Tallyscope_r", which tells the referrer
        // script from the others.
        asked.push_back(script.substr(0, 23));
        return Value("https://from.example/");
    });
    r.t.set("prop1", "p");
    r.t.set("lightTrackVars", "prop1");
    r.t.set("pageName", "Home");
    r.t.trackLight("profile", 60, 2);
    EXPECT_EQ(r.get(0, "mtp"), "profile");
    EXPECT_EQ(r.get(0, "mtss"), "60");
    EXPECT_EQ(r.get(0, "c1"), "p");
    EXPECT_EQ(r.get(0, "pageName"), "<none>") << "light requests carry light variables only";
    // The profile id is gone after its call, while the storage time stays set.
    EXPECT_TRUE(r.t.get("lightProfileID").isNull());
    EXPECT_EQ(r.t.get("lightStoreForSeconds").asNumber(), 60);

    r.t.track();
    // Two requests have gone by now, and the count must be one whichever of them asked.
    const auto referrerAsks = std::count(asked.begin(), asked.end(), "function s_Tallyscope_r");
    EXPECT_EQ(referrerAsks, 1) << "the referrer is asked once in the tracker's life";
    EXPECT_FALSE(r.t.vars().has("referrer"));
    aeris::ExternalInterface::setHost({});
}

TEST(TallyscopeCore, DelayOnLoadAndTheSendGate) {
    Recorder r;
    r.t.set("delayTracking", 5000);
    r.t.track();
    r.clock->advance(1000);
    r.t.track();
    EXPECT_TRUE(r.sent.empty());
    // The clock now stands at 5000 and both requests leave. The second, made at 1000, shares the
    // first one's delay and does not wait until 6000.
    r.clock->advance(4000);
    EXPECT_EQ(r.sent.size(), 2u);
    r.t.track();
    EXPECT_EQ(r.sent.size(), 3u) << "after the delay every request goes at once";

    Recorder onLoad;
    onLoad.t.set("trackOnLoad", true);
    onLoad.t.set("trackOnLoad", true);
    onLoad.clock->advance(500);
    EXPECT_TRUE(onLoad.sent.empty()) << "no movie yet";
    onLoad.t.setMovie(Value::map({{"_url", "https://h.example/m.cmf"}}));
    // The page view does not leave inside setMovie() as far as this test asks; it has to be out
    // after a further second.
    onLoad.clock->advance(1000);
    EXPECT_EQ(onLoad.sent.size(), 1u) << "one page view, however often it was asked for";

    aeris::Capabilities::Overrides version;
    version.version = "LNX 11,2,202,228";
    aeris::Capabilities::setOverrides(version);
    // Of "LNX 11,2,202,228" only the major number 11 is taken. The override stays in force for the
    // tracker below until the end of the test.
    EXPECT_EQ(Tallyscope::flarionVersion(), 11);
    Recorder gate;
    gate.t.set("trackLocal", false);
    gate.t.setMovie(Value::map({{"_url", "file:///home/m.cmf"}}));
    gate.t.track();
    EXPECT_TRUE(gate.sent.empty()) << "a local movie sends nothing unless allowed";
    gate.t.setMovie(Value::map({{"_url", "HTTP://h.example/m.cmf"}}));
    gate.t.track();
    EXPECT_EQ(gate.sent.size(), 1u);
    EXPECT_EQ(gate.sent[0].rfind("https://", 0), 0u);
    aeris::Capabilities::setOverrides({});
}

TEST(TallyscopeCore, DebugOutputOnlyInDevelopmentBuilds) {
    Recorder r;
    std::vector<std::string> traced;
    r.t.debugTrace = [&](const std::string& m) { traced.push_back(m); };
    r.t.set("debugTracking", true);
    r.t.set("pageName", "a b");
    r.t.track();
    EXPECT_TRUE(traced.empty());
    // debugTracking alone traced nothing above; both switches must be on, and this one works from
    // the next request on.
    r.t.developmentBuild = true;
    r.t.track();
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_EQ(traced[0].rfind("Tallyscope Debug: https://t.example/b/ss/suite/", 0), 0u);
    // The trace lists the parameters decoded, one to a line, so the space shows as a space.
    EXPECT_NE(traced[0].find("\n\tpageName=a b"), std::string::npos);
}

TEST(TallyscopeCore, ClickMapIdsGoWithThePage) {
    Recorder r;
    r.t.set("pageName", "Home");
    r.t.set("trackClickMap", true);
    r.t.set("objectID", std::string(120, 'o'));
    r.t.track();
    EXPECT_EQ(r.get(0, "pid"), "Home");
    EXPECT_EQ(r.get(0, "pidt"), "1");
    // The id of 120 characters is cut to 100.
    EXPECT_EQ(r.get(0, "oid"), std::string(100, 'o'));
    EXPECT_EQ(r.get(0, "ot"), "FLARION");
    r.t.track();
    EXPECT_EQ(r.get(1, "oid"), "<none>") << "the object id lives for one call";
}

class TallyscopeBuffer : public test::ClientFixture {};

TEST_F(TallyscopeBuffer, CallsWaitForTheConfigurationEachWithItsVariables) {
    collector().setConfig("<config><prop9>from the configuration</prop9></config>");
    Tallyscope t;
    t.wallClock = [] { return 1766140000000.0; };
    t.set("trackingServer", "t.example");
    t.set("account", "suite");
    std::vector<std::string> sent;
    t.setSender([&](const std::string& url) { sent.push_back(url); });
    t.set("configURL", collector().host() + "/config");
    t.set("configURL", collector().host() + "/config");  // the same address: nothing new
    t.set("pageName", "First");
    // The call is stored with the variables as they stand now, so the change to Second below does
    // not reach it.
    t.track();
    t.set("pageName", "Second");
    t.track(Value::map({{"prop1", "own"}}));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(t.bufferedCalls(), 2u);
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return t.configXML()->loaded; }, 20000));
    // The stored calls are given a little loop time after the download to go out.
    loop.loop()->advance(100);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(test::Hit::parse(sent[0]).get("pageName"), "First");
    EXPECT_EQ(test::Hit::parse(sent[1]).get("pageName"), "Second");
    EXPECT_EQ(test::Hit::parse(sent[1]).get("c1"), "own");
    // The second call was made before prop9 existed, yet it carries it: the configuration is added
    // to the stored variables, and the call's own prop1 stays.
    EXPECT_EQ(test::Hit::parse(sent[1]).get("c9"), "from the configuration");
}

}  // namespace
}  // namespace metrion

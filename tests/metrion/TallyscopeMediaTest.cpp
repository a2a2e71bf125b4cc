#include <gtest/gtest.h>

#include "MetrionSupport.h"
#include "aeris/core/MainLoop.h"
#include "metrion/Tallyscope.h"
#include "metrion/TallyscopeMedia.h"

namespace metrion {
namespace {

using aeris::Value;

// A tracker on the virtual clock (its wall clock is the loop's), recording each request and
// each event the module's hook sees.
class MediaFixture : public ::testing::Test {
protected:
    static constexpr double kStart = 1766140000000;  // whole seconds
    void SetUp() override {
        t.set("trackingServer", "t.example");
        t.set("account", "suite");
        t.wallClock = [this] { return clock->now(); };
        t.setSender([this](const std::string& url) { requests.push_back(test::Hit::parse(url)); });
        m().monitor = [this](Tallyscope&, const Value& data) { events.push_back(data.shallowClone()); };
    }
    Tallyscope_Module_Media& m() { return t.media(); }
    std::shared_ptr<MediaRecord> r(const std::string& name) { return m().item(name); }
    std::string eventName(std::size_t i) const { return events.at(i).get("event").asString(); }
    std::string history(std::size_t i) const {
        const std::string pev3 = requests.at(i).get("pev3");
        return pev3.substr(pev3.rfind(Tallyscope_Module_Media::SEPARATOR) + 6);
    }

    std::shared_ptr<aeris::MainLoop> clock = aeris::MainLoop::createVirtual(kStart);
    aeris::MainLoop::Scope scope{clock};
    Tallyscope t;
    std::vector<test::Hit> requests;
    std::vector<Value> events;
};

TEST_F(MediaFixture, OpenPlayMonitorStopClose) {
    m().open("clip", 100, "p");
    m().play("clip", 0);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].get("pe"), "m_s");
    EXPECT_EQ(history(0), "S0L0");
    EXPECT_EQ(eventName(0), "OPEN");
    EXPECT_EQ(r("clip")->session, "");
    EXPECT_EQ(r("clip")->lastTrackOffset, 0);

    clock->advance(3000);  // the item's monitor: three MONITOR events, no milestones, no request
    EXPECT_EQ(r("clip")->offset, 3);
    EXPECT_EQ(requests.size(), 1u);
    m().stop("clip", 30);
    EXPECT_EQ(r("clip")->session, "E30");
    EXPECT_EQ(requests.size(), 1u);
    m().close("clip");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].get("pe"), "m_o");
    EXPECT_EQ(history(1), "L0E30");
    EXPECT_EQ(events.back().get("event").asString(), "CLOSE");
    EXPECT_EQ(r("clip"), nullptr);
    m().stop("clip", 40);
    EXPECT_EQ(requests.size(), 2u) << "a closed item takes no events";
    clock->advance(2000);
    EXPECT_EQ(requests.size(), 2u) << "its monitor stopped";
}

TEST_F(MediaFixture, MilestonesOnceEachWayAndNotAtTheLastOffset) {
    m().trackMilestones = "25,50,75";
    m().open("clip", 100, "p");
    m().play("clip", 0);
    m().playerEvent("clip", 3, 30, 0, "", -1, nullptr);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(eventName(events.size() - 1), "MILESTONE");
    EXPECT_EQ(events.back().get("milestone").asNumber(), 25);
    EXPECT_TRUE(events.back().get("eventFirstTime").asBool());
    EXPECT_EQ(r("clip")->lastTrackOffset, 30);

    m().playerEvent("clip", 3, 30, 0, "", -1, nullptr);
    m().stop("clip", 30);
    EXPECT_EQ(requests.size(), 2u) << "nothing at the offset of the last request";

    m().stop("clip", 10);
    m().play("clip", 10);
    m().playerEvent("clip", 3, 24, 0, "", -1, nullptr);
    EXPECT_EQ(requests.size(), 2u);
    m().playerEvent("clip", 3, 25, 0, "", -1, nullptr);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(events.back().get("milestone").asNumber(), 25);
    EXPECT_FALSE(events.back().get("eventFirstTime").asBool());
}

TEST_F(MediaFixture, SegmentsFromMilestonesAndAFlushBeforeTheChange) {
    m().segmentByMilestones = true;
    m().trackMilestones = "25,50";
    m().open("clip", 100, "p");
    m().play("clip", 30);
    EXPECT_EQ(r("clip")->segment, "M:25-50");
    EXPECT_EQ(r("clip")->segmentNum, 2);
    const std::size_t before = requests.size();
    m().playerEvent("clip", 3, 60, 0, "", -1, nullptr);
    ASSERT_EQ(requests.size(), before + 1) << "only the flush goes out";
    bool flushed = false;
    for (const Value& e : events)
        if (e.get("event").asString() == "FLUSH") {
            flushed = true;
            EXPECT_EQ(e.get("segment").asString(), "M:25-50");
        }
    EXPECT_TRUE(flushed);
    EXPECT_EQ(r("clip")->segment, "M:50-100");
    EXPECT_EQ(r("clip")->segmentNum, 3);

    Tallyscope u;
    u.wallClock = [this] { return clock->now(); };
    u.media().segmentByOffsetMilestones = true;
    u.media().trackOffsetMilestones = "10,20";
    u.media().open("live", -1, "p");
    u.media().play("live", 25);
    EXPECT_EQ(u.media().item("live")->segment, "O:20-E");
    EXPECT_EQ(u.media().item("live")->segmentNum, 3);
}

TEST_F(MediaFixture, TheEndStopsAndRemovesWithOneRequestAtMost) {
    m().open("clip", 60, "p");
    m().play("clip", 0);
    const std::size_t before = requests.size();
    m().play("clip", 60);  // ignored while playing: a PLAY only after a stop counts
    m().stop("clip", 20);
    m().play("clip", 60);
    EXPECT_EQ(r("clip"), nullptr);
    EXPECT_EQ(requests.size(), before) << "no milestone, no seconds rule: no request";

    m().trackSeconds = 10;
    m().open("second", 60, "p");
    m().play("second", 0);
    const std::size_t opened = requests.size();
    m().stop("second", 15);
    ASSERT_EQ(requests.size(), opened + 1);
    EXPECT_EQ(eventName(events.size() - 1), "SECONDS");

    // TRACK estimates the offset, carries the module's lists and skips the hook.
    m().trackVars = "prop1";
    m().play("second", 15);
    const std::size_t hooked = events.size();
    clock->advance(500);
    m().track("second");
    EXPECT_EQ(requests.back().get("pe"), "m_i");
    EXPECT_DOUBLE_EQ(r("second")->offset, 15.5);
    EXPECT_EQ(events.size(), hooked);
}

TEST_F(MediaFixture, ItemsByCleanNameAndPlayer) {
    const struct {
        const char* name;
        const char* opens;
    } names[] = {{"a\nb", "ab"}, {"--*\n*--", nullptr}, {"x--**--y\r", "xy"}};
    for (const auto& c : names) {
        m().open(c.name, 10, "p");
        if (c.opens) EXPECT_NE(r(c.opens), nullptr) << c.opens;
        else EXPECT_EQ(r(""), nullptr);
    }
    m().open("zero", 0, "p");
    EXPECT_EQ(r("zero")->length, -1);
    m().open("none", 10, "");
    EXPECT_EQ(r("none"), nullptr);

    m().open("one", 10, "p", 7);
    m().play("one", 0);
    m().open("two", 10, "p", "7");
    EXPECT_EQ(r("one"), nullptr) << "the same player closes its previous item";
    EXPECT_NE(r("two"), nullptr);

    m().setPlayerName("Own");
    m().open("three", 10, "given");
    EXPECT_EQ(r("three")->playerName, "Own");
}

TEST_F(MediaFixture, SettingsByNameAreNormalised) {
    Value given = Value::map({{"segmentByMilestones", "TRUE"},
                              {"trackSeconds", "30s"},
                              {"trackVars", 5},
                              {"autoTrack", Value::map()},
                              {"monitor", "not settable"},
                              {"contextDataMapping", Value::map({{"a.media.name", "eVar1"}})}});
    t.variableOverridesApply(Value::map({{"Media", given}}));
    EXPECT_TRUE(m().segmentByMilestones);
    EXPECT_EQ(m().trackSeconds, 30);
    EXPECT_EQ(m().trackVars, "5");
    EXPECT_FALSE(m().autoTrack());
    EXPECT_TRUE(given.get("autoTrack") == Value(false)) << "written into the caller's object";
    EXPECT_TRUE(m().monitor) << "the hook stays";
    EXPECT_TRUE(m().contextDataMapping.isMap());
}

TEST_F(MediaFixture, PackedValueAndContextData) {
    MediaRecord record;
    record.name = "clip";
    record.length = 120.7;
    record.playerName = "p";
    record.timePlayed = 15.9;
    record.timestamp = 1766140000;
    record.lastTrackOffset = 0;
    record.session = "E30";
    record.viewTracked = true;
    Value overrides = Value::map();
    m().buildPageEvent(overrides, record, 0, 30);
    EXPECT_EQ(overrides.get("pe").asString(), "m_o");
    EXPECT_EQ(overrides.get("pev3").asString(), "clip--**--120--**--p--**--15--**--1766140000--**--L0E30");

    record.segment = "M:25-50";
    record.segmentNum = 2;
    record.timePlayedSinseTrack = 15.9;
    record.segmentChanged = true;
    record.lastMilestone = 25;
    record.viewTracked = false;
    m().contextDataMapping = Value::map({{"a.contentType", "eVar9"},
                                         {"a.media.name", "eVar1"},
                                         {"a.media.segment", "eVar2"},
                                         {"a.media.view", "event1"},
                                         {"a.media.timePlayed", "event3"},
                                         {"a.media.milestones", Value::map({{"25", "event25"}})},
                                         {"other", "eVar7"}});
    Value context = Value::map({{"contextData", Value::map()}, {"linkTrackVars", "prop1"}, {"linkTrackEvents", "x"}});
    m().buildContextData(context, record);
    EXPECT_EQ(context.get("pe").asString(), "m_s");
    EXPECT_EQ(context.get("pev3").asString(), "video");
    EXPECT_EQ(context.get("eVar9").asString(), "video");
    EXPECT_EQ(context.get("eVar1").asString(), "clip");
    EXPECT_EQ(context.get("eVar2").asString(), "2:M:25-50");
    EXPECT_FALSE(context.has("eVar7"));
    EXPECT_EQ(context.get("events2").asString(), "event1,event3=15,event25");
    EXPECT_TRUE(context.get("contextData").isNull());
    EXPECT_EQ(context.get("linkTrackEvents").asString(), "x,event1,event3,event25");
    EXPECT_EQ(context.get("linkTrackVars").asString().rfind("prop1,contextData.a.contentType,contextData.a.media.name,", 0),
              0u);
    EXPECT_TRUE(record.viewTracked);
}

TEST_F(MediaFixture, AutoTrackedValuesFallBackByRule) {
    m().autoEvent("clip", -1, "player", 1, 0, 0, "", -1, nullptr, "p1");
    EXPECT_EQ(r("clip"), nullptr) << "no length while one is required";
    m().autoTrackMediaLengthRequired = false;
    m().autoEvent("clip", -1, "player", 2, 0, 0, "", -1, nullptr, "p1");
    EXPECT_EQ(r("clip"), nullptr) << "a stop for an item not open";
    m().autoEvent("clip", -1, "player", 1, 0, 0, "", -1, nullptr, "p1");
    ASSERT_NE(r("clip"), nullptr);
    EXPECT_EQ(r("clip")->length, -1);

    const Value none;
    const struct {
        const char* what;
        Value setting;
        Value hookAnswer;  // undefined: no hook
        double given;
        double expected;
    } lengths[] = {
        {"text setting", "95.5", none, 60, 95.5},
        {"unreadable setting", "abc", none, 60, 60},
        {"hook 0, setting decides", 30, 0, 60, 30},
        {"hook wins", 30, 120, 60, 120},
        {"given kept even when 0", none, none, 0, 0},
    };
    for (const auto& c : lengths) {
        m().autoTrackMediaLength = c.setting;
        m().getAutoTrackMediaLength = nullptr;
        if (!c.hookAnswer.isUndefined())
            m().getAutoTrackMediaLength = [answer = c.hookAnswer](std::span<const Value>) { return answer; };
        EXPECT_EQ(m()._getAutoTrackMediaLength("clip", c.given, nullptr), c.expected) << c.what;
    }
    m().autoTrackMediaOffset = 0;
    EXPECT_EQ(m()._getAutoTrackMediaOffset("clip", 12, nullptr), 12);
    for (const auto& [setting, expected] : {std::pair<const char*, double>{"0x10", 16}, {"7.9", 7}}) {
        m().autoTrackMediaSegmentNum = setting;
        EXPECT_EQ(m()._getAutoTrackMediaSegmentNum("clip", 1, "", 10, 0, nullptr), expected) << setting;
    }

    const Value player = Value::map({{"title", "From the player"}});
    m().getAutoTrackMediaName = [](std::span<const Value>) { return Value(nullptr); };
    m().autoTrackMediaName = "{media.player.title}";
    EXPECT_EQ(m()._getAutoTrackMediaName("raw", player), "From the player");
    m().autoTrackMediaName = nullptr;
    EXPECT_EQ(m()._getAutoTrackMediaName("plain", player), "plain");
    EXPECT_EQ(m()._getAutoTrackMediaName("{media.player.missing}", player), "{media.player.missing}");
    m().autoEvent("\n--**--\n", 10, "player", 1, 0, 0, "", -1, nullptr, "p1");
    EXPECT_EQ(r(""), nullptr);
}

TEST_F(MediaFixture, PlayerMonitorsOnePerNode) {
    int ticks = 0;
    const int node = 0;
    m().startMonitor(&node, nullptr, [&] { ++ticks; });
    m().startMonitor(&node, nullptr, [&] { ticks += 100; });
    EXPECT_EQ(ticks, 1) << "the second one for the same node is refused";
    clock->advance(2000);
    EXPECT_EQ(ticks, 3);
    bool gone = false;
    m().startMonitor(nullptr, nullptr, [] {});
    EXPECT_EQ(m().monitorCount(), 1u) << "a monitor without a node ends at once";
    const int other = 0;
    m().startMonitor(&other, [&] { return !gone; }, [] {});
    EXPECT_EQ(m().monitorCount(), 2u);
    gone = true;
    clock->advance(1000);
    EXPECT_EQ(m().monitorCount(), 1u);
}

TEST_F(MediaFixture, BindingsReadValuesNeverCall) {
    t.set("pageName", "Home");
    t.set("eventList", Value::array({"first"}));
    const struct {
        const char* binding;
        Value expected;
    } cases[] = {
        {"{s.pageName}", "Home"},  {"{pageName}", "Home"},        {"{account}", "suite"},
        {"{s.list[x]}", nullptr},  {"{s.eventList[0]}", "first"}, {"{s.f(a,b)}", nullptr},
        {"{}", "{}"},              {"{a", "{a"},
    };
    for (const auto& c : cases) EXPECT_TRUE(t.getBoundValue(c.binding, nullptr) == c.expected) << c.binding;
}

}  // namespace
}  // namespace metrion

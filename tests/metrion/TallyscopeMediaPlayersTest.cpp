#include <gtest/gtest.h>

#include <map>

#include "aeris/core/ClassLookup.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Sprite.h"
#include "metrion/Tallyscope.h"
#include "metrion/TallyscopeMedia.h"
#include "metrion/TallyscopeMediaPlayers.h"

namespace metrion {
namespace {

using aeris::Value;

// Stand-ins for the players the module recognises.
struct Listeners {
    std::map<std::string, std::vector<TallyscopePlayerListener>> byType;
    void add(const std::string& type, TallyscopePlayerListener l) { byType[type].push_back(std::move(l)); }
    void fire(const std::string& type, const Value& event) {
        for (auto& l : byType[type]) l(event);
    }
};

class VideoPlayer : public aeris::Object, public TallyscopeVideoPlayer {
public:
    Listeners listeners;
    Value video = Value::map({{"id", 42}, {"length", 90000}});
    double position = 7;
    bool playing = true;
    void addEventListener(const std::string& type, TallyscopePlayerListener l) override { listeners.add(type, std::move(l)); }
    Value getCurrentVideo() override { return video; }
    Value getVideoPosition() override { return position; }
    bool isPlaying() override { return playing; }
};

class PlayerBox : public aeris::Sprite, public TallyscopePlayerContainer {
public:
    std::shared_ptr<VideoPlayer> player = std::make_shared<VideoPlayer>();
    bool ready = true;
    std::shared_ptr<aeris::Object> readyVideoPlayer() override { return ready ? player : nullptr; }
};

class Component : public aeris::Sprite, public TallyscopePlaybackComponent {
public:
    Listeners listeners;
    std::string playState = "stopped";
    void addEventListener(const std::string& type, TallyscopePlayerListener l) override { listeners.add(type, std::move(l)); }
    Value source() override { return "movies/intro.flv"; }
    double totalTime() override { return 120; }
    double playheadTime() override { return 3; }
    std::string state() override { return playState; }
};

class Stream : public aeris::Object, public TallyscopeNetStream {
public:
    Listeners listeners;
    double now = 0;
    Value information = Value::map({{"uri", "media/app"}, {"resourceName", "clip"}});
    std::string className() const override { return "NetStream"; }
    void addEventListener(const std::string& type, TallyscopePlayerListener l) override { listeners.add(type, std::move(l)); }
    double time() override { return now; }
    Value info() override { return information; }
    void status(const char* code) { listeners.fire("netStatus", Value::map({{"info", Value::map({{"code", code}})}})); }
};

class PlayersFixture : public ::testing::Test {
protected:
    void SetUp() override {
        t.wallClock = [this] { return clock->now(); };
        t.set("trackingServer", "t.example");
        t.set("account", "suite");
        m().monitor = [this](Tallyscope&, const Value& data) {
            seen.push_back(data.get("name").asString() + " " + data.get("mediaEvent").asString() + " " +
                           aeris::numberToString(data.get("offset").asNumber()));
        };
    }
    Tallyscope_Module_Media& m() { return t.media(); }
    static Value v(const std::shared_ptr<aeris::Object>& o) { return Value(o); }

    std::shared_ptr<aeris::MainLoop> clock = aeris::MainLoop::createVirtual(1766140000000);
    aeris::MainLoop::Scope scope{clock};
    Tallyscope t;
    std::vector<std::string> seen;
};

TEST_F(PlayersFixture, TheWalkAttachesEveryPlayerOnceThePlayersAreReady) {
    auto root = std::make_shared<aeris::Sprite>();
    auto waiting = std::make_shared<PlayerBox>();
    waiting->ready = false;
    auto inner = std::make_shared<Component>();
    waiting->addChild(inner);  // an experience not ready: the walk goes into it
    auto box = std::make_shared<PlayerBox>();
    root->addChild(std::make_shared<aeris::Sprite>());
    root->addChild(waiting);
    root->addChild(box);
    t.setMovie(v(root));
    box->player->playing = false;  // its monitor's first look reports nothing

    m().setAutoTrack(true);
    m().setAutoTrack(true);
    clock->advance(100);
    EXPECT_TRUE(m().autoTrackDone);
    EXPECT_EQ(inner->listeners.byType.count("stateChange"), 1u);
    EXPECT_EQ(box->player->listeners.byType["videoStart"].size(), 1u) << "one interval: attached once";
    EXPECT_EQ(m().monitorCount(), 2u);

    box->player->playing = true;
    box->player->listeners.fire("videoProgress", Value::map({{"position", 12.5}}));
    inner->listeners.fire("stateChange", Value::map({{"state", "playing"}, {"playheadTime", 1}}));
    inner->listeners.fire("stateChange", Value::map({{"state", "rewinding"}, {"playheadTime", 9}}));
    inner->listeners.fire("stateChange", Value::map({{"state", "connectionError"}, {"playheadTime", 9}}));
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], "Brightcove 3:42 OPEN 12.5");
    EXPECT_EQ(m().item("Brightcove 3:42")->length, 90);
    EXPECT_NE(std::find(seen.begin(), seen.end(), "movies/intro.flv OPEN 1"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "movies/intro.flv STOP 9"), seen.end());

    clock->advance(5000);
    EXPECT_EQ(box->player->listeners.byType["videoStart"].size(), 1u) << "no walk after a success";
    EXPECT_EQ(seen.back(), "Brightcove 3:42 MONITOR 7") << "the player's monitor reports its position";

    box->player->playing = false;
    const std::size_t before = seen.size();
    box->player->listeners.fire("videoProgress", Value::map({{"position", 20}}));
    EXPECT_EQ(seen.size(), before) << "a player that does not play reports no play";
    box->player->listeners.fire("videoComplete", Value::map());
    EXPECT_EQ(m().item("Brightcove 3:42"), nullptr);
}

TEST_F(PlayersFixture, NodesWaitForTheTrackerAndHandlersComeLast) {
    Tallyscope bare;
    bare.wallClock = [this] { return clock->now(); };
    auto& media = bare.media();
    auto early = std::make_shared<Component>();
    EXPECT_FALSE(media.attach(v(early)));
    EXPECT_TRUE(early->listeners.byType.empty());
    bare.set("account", "suite");
    auto later = std::make_shared<aeris::Sprite>();
    std::vector<const void*> asked;
    EXPECT_FALSE(media.addAutoTrackHandler(nullptr));
    EXPECT_TRUE(media.addAutoTrackHandler([&](const Value& node) {
        asked.push_back(node.asObject<aeris::Object>().get());
        return true;
    }));
    EXPECT_TRUE(media.addAutoTrackHandler([&](const Value&) {
        ADD_FAILURE() << "asked after the first said yes";
        return true;
    }));
    EXPECT_TRUE(media.attach(v(later)));
    EXPECT_EQ(early->listeners.byType.count("complete"), 1u) << "the kept node came first";
    EXPECT_EQ(asked, std::vector<const void*>{later.get()}) << "adapters take components before handlers";

    // Attached by hand while auto-tracking is off: its reports are ignored.
    early->listeners.fire("stateChange", Value::map({{"state", "playing"}, {"playheadTime", 1}}));
    EXPECT_EQ(media.item("movies/intro.flv"), nullptr);
}

TEST_F(PlayersFixture, StreamsAreNamedTimedAndSought) {
    m().setAutoTrack(true);
    auto stream = std::make_shared<Stream>();
    ASSERT_TRUE(m().attach(v(stream)));
    stream->status("NetStream.Play.Start");
    EXPECT_EQ(seen.size(), 0u) << "no duration yet: dropped while a length is required";
    stream->information.set("metaData", Value::map({{"duration", 60}, {"audiodelay", 0.2}}));
    stream->now = 10.2;
    stream->status("NetStream.Play.Start");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "media/app/clip OPEN 10");

    stream->status("NetStream.SeekStart.Notify");
    stream->status("NetStream.SeekStart.Notify");
    stream->status("NetStream.Seek.Notify");
    stream->status("NetStream.Seek.Notify");
    const std::size_t beforeMove = seen.size();
    clock->advance(30);
    EXPECT_EQ(seen.size(), beforeMove) << "the poll waits for the position to move";
    stream->now = 30.2;
    clock->advance(10);
    EXPECT_EQ(seen.back(), "media/app/clip PLAY 30");

    // A stop at the end closes; before it, it stops. Each stream its own item.
    const struct {
        const char* resource;
        double time;
        const char* expected;
    } stops[] = {{"a", 59.9, "media/app/a STOP 59.9"}, {"b", 60.2, "media/app/b CLOSE 60"}};
    for (const auto& c : stops) {
        auto s = std::make_shared<Stream>();
        s->information = Value::map({{"uri", "media/app"}, {"resourceName", c.resource},
                                     {"metaData", Value::map({{"duration", 60}, {"audiodelay", 0.2}})}});
        ASSERT_TRUE(m().attach(v(s)));
        s->now = 10.2;
        s->status("NetStream.Play.Start");
        s->now = c.time + 0.2;
        s->status("NetStream.Play.Stop");
        EXPECT_EQ(seen.back(), c.expected);
    }

    const struct {
        Value uri, resource;
        const char* name;  // null: never reported
    } names[] = {{"media/app", "c1", "media/app/c1"}, {"null", "c2", "c2"}, {Value(), Value(), nullptr}};
    for (const auto& c : names) {
        auto other = std::make_shared<Stream>();
        other->information = Value::map({{"uri", c.uri}, {"resourceName", c.resource}, {"metaData", Value::map({{"duration", 9}})}});
        ASSERT_TRUE(m().attach(v(other)));
        const std::size_t before = seen.size();
        other->status("NetStream.Play.Start");
        if (c.name) {
            EXPECT_EQ(seen.back(), std::string(c.name) + " OPEN 0");
        } else {
            EXPECT_EQ(seen.size(), before);
        }
    }
}

TEST_F(PlayersFixture, AStreamAlreadyPlayingAndTheRuntimesMonitor) {
    m().setAutoTrack(true);
    auto playing = std::make_shared<Stream>();
    playing->information.set("metaData", Value::map({{"duration", 60}}));
    ASSERT_TRUE(m().attach(v(playing)));
    playing->now = 0.4;
    clock->advance(500);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "media/app/clip OPEN 0.4");

    class Monitor : public TallyscopeNetMonitor {
    public:
        std::vector<Value> streams;
        std::function<void(const Value&)> created;
        std::vector<Value> listStreams() override { return streams; }
        void onStreamCreate(std::function<void(const Value&)> c) override { created = std::move(c); }
    };
    class MonitorClass : public TallyscopeNetMonitorClass {
    public:
        std::shared_ptr<Monitor> instance = std::make_shared<Monitor>();
        std::shared_ptr<TallyscopeNetMonitor> construct() override { return instance; }
    };
    Tallyscope u;
    u.set("account", "suite");
    u.media().autoTrackNetStreams = true;
    auto root = std::make_shared<aeris::Sprite>();
    auto component = std::make_shared<Component>();
    root->addChild(component);
    u.setMovie(v(root));
    u.media().setAutoTrack(true);
    clock->advance(100);
    EXPECT_EQ(component->listeners.byType.count("complete"), 1u) << "no monitor class: the movie is walked";

    auto monitorClass = std::make_shared<MonitorClass>();
    aeris::registerDefinition("flarion.net.NetMonitor", Value(std::static_pointer_cast<aeris::Object>(monitorClass)));
    auto first = std::make_shared<Stream>(), made = std::make_shared<Stream>();
    monitorClass->instance->streams = {v(first)};
    Tallyscope w;
    w.set("account", "suite");
    w.media().autoTrackNetStreams = true;
    w.media().setAutoTrack(true);
    clock->advance(100);
    EXPECT_EQ(first->listeners.byType.count("netStatus"), 1u);
    ASSERT_TRUE(monitorClass->instance->created);
    monitorClass->instance->created(v(made));
    EXPECT_EQ(made->listeners.byType.count("netStatus"), 1u);
    aeris::unregisterDefinition("flarion.net.NetMonitor");
}

}  // namespace
}  // namespace metrion

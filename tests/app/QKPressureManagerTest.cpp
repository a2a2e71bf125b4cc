/*
 * Drives the pressure manager with fake providers and pens, and finally with the real Pogo
 * provider over a fake Bluetooth kit. Fakes and tests share one log, so a test can check which
 * calls the manager made and in what order. The usual path is to store a preferred provider, call
 * initialize() to start it, announce a pen through the provider's event, then ask the manager
 * about pressure, buttons or use. Choosing a provider has no effect on the running one until
 * initialize() is called again. The fixture resets the manager and installs the fake registry
 * before each test.
 */
#include "app/QKPressureManager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/TouchEvent.h"
#include "aeris/io/File.h"
#include "aeris/io/NativeApplication.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/PogoConnect.h"
#include "extension/native/PressureSource.h"
#include "extension/pressure/QKPressureProviderManager.h"
#include "extension/pressure/QKPressureProviderPogo.h"
#include "neb/resource/NEBPrefs.h"
#include "support/TempDir.h"

namespace {

using app::QKPressureManager;
using app::QKPressureProvider;
using extension::pressure::QKPressureProviderManager;
using app::QKPressureSource;
using app::QKPressureSourceEvent;
using Log = std::vector<std::string>;

// A pen that writes the calls it gets to the log and answers with fixed values. disconnect() and
// dispose() log without changing the state, so a test that wants another state has to call
// report().
class FakeSource : public QKPressureSource {
public:
    FakeSource(std::string id, unsigned type, Log& log) : QKPressureSource(std::move(id), type, 2), log_(log) {}
    // Reports the connected state within the call, so a pen announced as "discovered" is already
    // in use when announce() returns.
    void connect() override {
        log_.push_back(id() + " connect");
        changeState(STATE_CONNECTED);
    }
    void disconnect() override { log_.push_back(id() + " disconnect"); }
    void dispose() override { log_.push_back(id() + " dispose"); }
    void onWillEnterBackground() override { log_.push_back(id() + " background"); }
    void onDidEnterForeground() override { log_.push_back(id() + " foreground"); }
    double getPressure(double) override { return 0.5; }
    unsigned getButtonStateBitmask(double time) override {
        log_.push_back(id() + " buttons at " + std::to_string(static_cast<int>(time)));
        // Bit 1 alone is set: button 1 is down and button 0 is up, the reverse of the touch's own
        // bits in the button test.
        return 0b10;
    }
    void report(const std::string& state) { changeState(state); }

private:
    Log& log_;
};

// A provider whose start and stop are merely logged. It announces pens when a test tells it to,
// even while stopped, which lets tests check whom the manager listens to.
class FakeProvider : public QKPressureProvider {
public:
    FakeProvider(std::string id, unsigned platforms, bool supported, Log& log)
        : id_(std::move(id)), platforms_(platforms), supported_(supported), log_(log) {}
    std::string getId() const override { return id_; }
    std::string getDisplayName() const override { return id_ + " Pen"; }
    unsigned getSupportedPlatforms() const override { return platforms_; }
    bool supportedOnDevice() override { return supported_; }
    void start() override { log_.push_back(id_ + " start"); }
    void stop() override { log_.push_back(id_ + " stop"); }

    // A pen of this provider in `state`, announced through `via` (this provider by default).
    std::shared_ptr<FakeSource> announce(const std::string& id, unsigned type, const std::string& state,
                                         QKPressureProvider* via = nullptr) {
        auto s = std::make_shared<FakeSource>(id, type, log_);
        // The pen's owner is this provider even when `via` sends the event, so a pen can arrive
        // through a provider that does not own it.
        s->setProvider(sharedAs<QKPressureProvider>());
        // Set before the event goes out, so the listener finds the pen already in this state.
        s->report(state);
        (via ? via : this)->dispatchEvent(std::make_shared<QKPressureSourceEvent>(QKPressureSourceEvent::NOTIFY, s));
        return s;
    }

private:
    std::string id_;
    unsigned platforms_;
    bool supported_;
    Log& log_;
};

class PressureManager : public ::testing::Test {
protected:
    void SetUp() override {
        aeris::File::setApplicationStoragePath(storage.path());
        neb::NEBPrefs::resetForTesting();
        QKPressureManager::resetForTesting();
        // Registry order: A, an Android pen, one this device lacks, then B.
        a = std::make_shared<FakeProvider>("A", QKPressureProviderManager::PLATFORM_IOS, true, log);
        android = std::make_shared<FakeProvider>("Android", QKPressureProviderManager::PLATFORM_ANDROID, true, log);
        auto absent = std::make_shared<FakeProvider>("Absent", QKPressureProviderManager::PLATFORM_ALL, false, log);
        b = std::make_shared<FakeProvider>("B", QKPressureProviderManager::PLATFORM_ALL, true, log);
        // The registry gets its fakes before a test first calls manager(). "Absent" needs no
        // member, as the tests check just that it is left out.
        QKPressureProviderManager::instance()->setProvidersForTesting({a, android, absent, b});
    }
    void TearDown() override { QKPressureManager::resetForTesting(); }

    QKPressureManager& manager() { return QKPressureManager::instance(); }
    std::string currentId() { return manager().pressureSource() ? manager().pressureSource()->id() : "none"; }
    // Reads the raw preference rather than asking the manager, so a test sees the stored id
    // itself, or undefined when nothing is preferred.
    aeris::Value storedId() { return neb::NEBPrefs::prefs().get(QKPressureManager::PREFS_KEY); }

    // The loop and class state come first among the members, so they are destroyed last and
    // outlast the providers and the log.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classState;
    lumora::test::TempDir storage;
    Log log;
    std::shared_ptr<FakeProvider> a, android, b;
};

// Runs each row against a fresh manager with A running. A discovered source is taken if it is a
// pen, a connected one whatever its type, and in both cases its owner must be the running
// provider: q2 comes through A but belongs to B, so it is refused.
TEST_F(PressureManager, AdoptsOnlyTheRunningProvidersPens) {
    constexpr unsigned PEN = QKPressureSource::TYPE_PEN, FINGER = QKPressureSource::TYPE_FINGER,
                  ERASER = QKPressureSource::TYPE_ERASER;
    struct Step {
        char provider;  // whose pen: 'A' runs, 'B' does not
        char via;       // who passes the news on
        const char* id;
        unsigned type;
        const char* state;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        const char* current;
        bool inUse;
        // The exact calls expected, in order. When p2 replaces p1 the list is p1 connect, p1
        // dispose, p2 connect: a replaced pen is not sent a disconnect, unlike one dropped by a
        // provider switch or shutdown.
        Log log;
    };
    const std::vector<Case> cases = {
        {"a discovered pen is adopted and connected", {{'A', 'A', "p1", PEN, "discovered"}}, "p1", true, {"p1 connect"}},
        {"a discovered finger is not", {{'A', 'A', "f1", FINGER, "discovered"}}, "none", false, {}},
        {"nor a discovered eraser", {{'A', 'A', "e1", ERASER, "discovered"}}, "none", false, {}},
        {"a connected source is adopted whatever its type", {{'A', 'A', "f1", FINGER, "connected"}}, "f1", true, {}},
        {"other states are ignored", {{'A', 'A', "p1", PEN, "connecting"}}, "none", false, {}},
        {"a pen of a provider that does not run is not adopted",
         {{'B', 'B', "q1", PEN, "discovered"}, {'B', 'A', "q2", PEN, "connected"}},
         "none",
         false,
         {}},
        {"a newer pen replaces the old one, which is disposed",
         {{'A', 'A', "p1", PEN, "discovered"}, {'A', 'A', "p2", PEN, "discovered"}},
         "p2",
         true,
         {"p1 connect", "p1 dispose", "p2 connect"}},
        {"the same pen again changes nothing",
         {{'A', 'A', "p1", PEN, "discovered"}, {'A', 'A', "p1", PEN, "connected"}, {'A', 'A', "p1", PEN, "discovered"}},
         "p1",
         true,
         {"p1 connect"}},
        {"a disconnected pen stays but is not in use",
         {{'A', 'A', "p1", PEN, "discovered"}, {'A', 'A', "p1", PEN, "disconnected"}},
         "p1",
         false,
         {"p1 connect"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QKPressureManager::resetForTesting();
        manager().setPrefedPressureProvider(a);
        manager().initialize();
        // Drops "A start" from initialize() and anything the reset logged, leaving just what the
        // row's steps cause.
        log.clear();
        // Keeps every announced object alive, so the pointer comparison below cannot be fooled by
        // a later pen reusing a freed address.
        std::vector<std::shared_ptr<FakeSource>> keep;
        for (const auto& s : c.steps) {
            auto& owner = s.provider == 'A' ? a : b;
            auto& via = s.via == 'A' ? a : b;
            keep.push_back(owner->announce(s.id, s.type, s.state, via.get()));
            // announce() makes a new object each time, even for a known id. The manager still
            // holds the first p1, so the state has to be reported on that object for isInUse() to
            // turn false.
            if (s.state == std::string("disconnected") && manager().pressureSource())
                std::static_pointer_cast<FakeSource>(manager().pressureSource())->report("disconnected");
        }
        EXPECT_EQ(currentId(), c.current);
        EXPECT_EQ(manager().isInUse(), c.inUse);
        EXPECT_EQ(log, c.log);
        // Picks the one row with three steps, where p1 is announced three times as three objects.
        if (std::string(c.current) == "p1" && c.steps.size() == 3)
            EXPECT_EQ(manager().pressureSource(), keep.front()) << "the first object stays";
    }
}

TEST_F(PressureManager, ThePreferredProviderIsKeptByIdAmongThisDevicesProviders) {
    // On the desktop every provider this device supports, in registry order.
    const auto& providers = manager().pressureProviders();
    // Four are registered; "Absent" drops out because supportedOnDevice() is false. The Android
    // pen stays, since the desktop does not filter by platform.
    ASSERT_EQ(providers.size(), 3u);
    EXPECT_EQ(providers[0], a);
    EXPECT_EQ(providers[1], android);
    EXPECT_EQ(providers[2], b);

    // A fresh installation prefers nothing and starts nothing.
    EXPECT_EQ(manager().getPrefedPressureProviderIndex(), -1);
    manager().initialize();
    EXPECT_EQ(manager().pressureProvider(), nullptr);
    EXPECT_FALSE(manager().isInUse());
    EXPECT_TRUE(log.empty());

    // The index counts in the filtered list: B is at 2 there but at 3 in the registry, and the
    // stored value is its id, not a number.
    manager().setPrefedPressureProviderIndex(2);
    EXPECT_EQ(storedId(), aeris::Value("B"));
    EXPECT_EQ(manager().getPrefedPressureProviderIndex(), 2);
    EXPECT_EQ(manager().getPrefedPressureProvider(), b);
    EXPECT_TRUE(log.empty()) << "storing the choice does not switch";
    manager().setPrefedPressureProviderIndex(-1);
    EXPECT_TRUE(storedId().isUndefined());

    // An id this device has no provider for is as if none were preferred.
    for (const char* id : {"Absent", "Gone"}) {
        // "Absent" is registered but unsupported here, while "Gone" is not registered at all. Both
        // must give index -1 and start nothing.
        neb::NEBPrefs::prefs().set(QKPressureManager::PREFS_KEY, aeris::Value(id));
        EXPECT_EQ(manager().getPrefedPressureProviderIndex(), -1) << id;
        manager().initialize();
        EXPECT_EQ(manager().pressureProvider(), nullptr) << id;
    }
    EXPECT_TRUE(log.empty());

    // A mobile system's manager lists its platform's only; an unknown system's none.
    const struct {
        const char* os;
        std::vector<std::shared_ptr<FakeProvider>> listed;
    } systems[] = {{"NEBOSIOS", {a, b}}, {"NEBOSAndroid", {android, b}}, {"NEBOSWindows", {}}};
    for (const auto& system : systems) {
        // The system is set between the reset and the first manager() call, so the new manager
        // builds its list for it. On "NEBOSWindows" even B is missing, although its mask is
        // PLATFORM_ALL.
        QKPressureManager::resetForTesting();
        QKPressureManager::setOS(system.os);
        const auto& listed = manager().pressureProviders();
        EXPECT_EQ(std::vector<std::shared_ptr<QKPressureProvider>>(listed.begin(), listed.end()),
                  std::vector<std::shared_ptr<QKPressureProvider>>(system.listed.begin(), system.listed.end()))
            << system.os;
    }
}

TEST_F(PressureManager, SwitchingPensShutsTheOldOnesDownFirst) {
    manager().setPrefedPressureProvider(a);
    manager().initialize();
    auto p1 = a->announce("p1", QKPressureSource::TYPE_PEN, "discovered");
    manager().setPrefedPressureProvider(b);
    log.clear();
    // A keeps running until this call. Its pen is disconnected and disposed before A stops, and B
    // starts last.
    manager().initialize();
    EXPECT_EQ(log, (Log{"p1 disconnect", "p1 dispose", "A stop", "B start"}));
    EXPECT_EQ(manager().pressureProvider(), b);

    log.clear();
    // The stopped provider still sends its event, and the disposed p1 still changes state. Neither
    // may bring a pen back or cause a call.
    a->announce("late", QKPressureSource::TYPE_PEN, "discovered");
    p1->report("connected");
    EXPECT_EQ(currentId(), "none") << "the old provider's pens are no longer heard";
    EXPECT_TRUE(log.empty());

    b->announce("q1", QKPressureSource::TYPE_PEN, "discovered");
    log.clear();
    manager().shutdown();
    EXPECT_EQ(log, (Log{"q1 disconnect", "q1 dispose", "B stop"}));
    EXPECT_EQ(manager().pressureProvider(), nullptr);
}

// The touch has button 0 down and the pen button 1, so each answer shows which of the two was
// asked.
TEST_F(PressureManager, ToolButtonsComeFromThePenAtTheTouchsTime) {
    aeris::TouchEvent touch("touchBegin");
    touch.timestamp = 250;
    touch.toolButtons = 0b01;
    // Without a pen in use: the touch's own buttons.
    EXPECT_TRUE(manager().isToolButtonDown(touch, 0));
    EXPECT_FALSE(manager().isToolButtonDown(touch, 1));

    QKPressureManager::setStartupTime(1000000);
    manager().setPrefedPressureProvider(a);
    manager().initialize();
    a->announce("p1", QKPressureSource::TYPE_PEN, "discovered");
    log.clear();
    EXPECT_FALSE(manager().isToolButtonDown(touch, 0));
    EXPECT_TRUE(manager().isToolButtonDown(touch, 1));
    EXPECT_FALSE(manager().isToolButtonDown(touch, 7)) << "an illegal button answers false";
    // Touch times count from the startup time: 1000000 + 250 = 1000250. Three questions leave two
    // entries, because button 7 is turned down before the pen is asked.
    EXPECT_EQ(log, (Log{"p1 buttons at 1000250", "p1 buttons at 1000250"}));
}

TEST_F(PressureManager, ActivationReachesThePenUntilDisposed) {
    auto app = aeris::NativeApplication::nativeApplication();
    manager().setPrefedPressureProvider(a);
    manager().initialize();
    app->setActive(true);  // no pen yet: nothing to tell
    a->announce("p1", QKPressureSource::TYPE_PEN, "discovered");
    log.clear();
    app->setActive(false);
    app->setActive(true);
    EXPECT_EQ(log, (Log{"p1 background", "p1 foreground"}));
    EXPECT_EQ(&QKPressureManager::instance(), &manager()) << "one instance";

    manager().dispose();
    // Clears what dispose() logged, so a "p1 background" from the next line would show that the
    // manager was still listening.
    log.clear();
    app->setActive(false);
    EXPECT_TRUE(log.empty());
}

TEST_F(PressureManager, OnTheDesktopTheRegistryOffersItsThreePens) {
    // Drops the fakes from SetUp, so the registry offers its own providers when the manager lists
    // them.
    QKPressureProviderManager::resetForTesting();
    std::vector<std::string> ids;
    for (const auto& p : manager().pressureProviders()) ids.push_back(p->getId());
    EXPECT_EQ(ids, (std::vector<std::string>{"JaJa", "PogoConnect", "JotTouch"}));
    EXPECT_EQ(manager().pressureProvider(), nullptr) << "none runs until one is preferred";
}

struct KitPen : extension::native::PogoPen {
    int type() const override { return 3; }
    // Two buttons, but the provider counts one until didUpdatePen() is called, which the button
    // checks below rely on.
    unsigned numberOfButtons() const override { return 2; }
};

// A Bluetooth kit that connects whatever it is asked to.
struct ConnectingKit : extension::native::PogoManager {
    // Not owned. The factory sets it after construction, and it must be set before a connect or
    // disconnect, as both answer through it within the call.
    extension::native::PogoManagerDelegate* delegate = nullptr;
    std::shared_ptr<extension::native::PogoPen> pen = std::make_shared<KitPen>();
    void connectPogoPen(const std::shared_ptr<extension::native::PogoPen>& p) override { delegate->didConnectPen(p); }
    void disconnectPogoPen(const std::shared_ptr<extension::native::PogoPen>& p) override { delegate->didDisconnectPen(p); }
    void removeAllDelegates() override { delegate = nullptr; }
};

// The preferred Bluetooth provider through its real context: the pen it finds is taken,
// connected, and answers for its pressure and buttons at a touch's time.
TEST_F(PressureManager, ABluetoothPenFoundIsConnectedAndReadAtTouchTimes) {
    extension::native::registerLumoraExtension();
    // A copy of the factory, put back at the end. The replacement captures the local `kit` by
    // reference and must not stay installed after the test returns.
    auto saved = extension::native::pogoManagerFactory();
    std::shared_ptr<ConnectingKit> kit;
    extension::native::pogoManagerFactory() = [&](extension::native::PogoManagerDelegate* delegate) {
        kit = std::make_shared<ConnectingKit>();
        kit->delegate = delegate;
        return std::static_pointer_cast<extension::native::PogoManager>(kit);
    };
    QKPressureProviderManager::resetForTesting();
    const auto pogo = extension::pressure::QKPressureProviderPogo::instance();
    manager().setPrefedPressureProvider(pogo);
    manager().initialize();
    // The provider reaches "started" through work queued on the loop, so the loop has to run
    // before its state or the kit is checked.
    loop.loop()->runUntilIdle();
    EXPECT_EQ(pogo->state(), "started");
    ASSERT_TRUE(kit && kit->delegate);

    // Taken from the extension's clock, while the loop's time is virtual. Asking a minute later or
    // earlier leaves ample margin on either side of the events sent below.
    const double startup = static_cast<double>(extension::native::timestampMs());
    QKPressureManager::setStartupTime(startup);
    kit->delegate->didDiscoverNewPen(kit->pen, "Studio Pen");
    loop.loop()->runUntilIdle();
    ASSERT_TRUE(manager().isInUse());
    EXPECT_EQ(manager().pressureSource()->getDisplayNameSafe(), "Studio Pen");

    // The pen's pressure reaches the touches on its curve, p^1.5.
    kit->delegate->didChangePressure({0, 0.25f}, kit->pen);
    // 0.25^1.5 = 0.125, whereas a straight line would give 0.25. Full pressure stays 1.
    EXPECT_NEAR(manager().pressureAt(startup + 60000), 0.125, 1e-6);
    kit->delegate->didChangePressure({0, 1.0f}, kit->pen);
    EXPECT_NEAR(manager().pressureAt(startup + 60000), 1, 1e-6);

    aeris::TouchEvent touch("touchBegin");
    touch.timestamp = 60000;
    touch.toolButtons = 0b01;  // the touch's own, not asked while the pen is in use
    kit->delegate->didDetectButtonDown({1, 0}, kit->pen);
    EXPECT_FALSE(manager().isToolButtonDown(touch, 1)) << "one button until the pen describes itself";
    EXPECT_EQ(manager().buttonsAt(startup + 60000), 0u) << "no button past its count reaches the touches";
    kit->delegate->didUpdatePen(kit->pen);
    loop.loop()->runUntilIdle();
    // The press is not sent again: the one recorded earlier shows up once the count covers button
    // 1. Button 0 stays up although the touch's own bits have it down.
    EXPECT_TRUE(manager().isToolButtonDown(touch, 1));
    EXPECT_FALSE(manager().isToolButtonDown(touch, 0));
    EXPECT_EQ(manager().buttonsAt(startup + 60000), 0b10u);
    touch.timestamp = -60000;
    EXPECT_FALSE(manager().isToolButtonDown(touch, 1)) << "before the press";

    manager().shutdown();
    // Stopping also finishes on the loop; before it runs, the state need not be "stopped" yet.
    loop.loop()->runUntilIdle();
    EXPECT_EQ(pogo->state(), "stopped");
    EXPECT_EQ(manager().pressureAt(startup + 60000), 0) << "no pen";
    EXPECT_EQ(manager().buttonsAt(startup + 60000), 0u);
    // Class state is reset while `kit` and the replaced factory still exist, and the saved factory
    // goes back after that.
    aeris::ClassState::resetAll();
    extension::native::pogoManagerFactory() = saved;
}

}  // namespace

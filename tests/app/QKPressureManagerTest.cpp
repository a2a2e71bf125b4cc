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
#include "aeris/window/PenInput.h"
#include "app/QKRuntimePenProvider.h"
#include "neb/resource/NEBPrefs.h"
#include "support/TempDir.h"

namespace {

using app::QKPressureManager;
using app::QKPressureProvider;
using app::QKPressureProviderManager;
using app::QKPressureSource;
using app::QKPressureSourceEvent;
using Log = std::vector<std::string>;

class FakeSource : public QKPressureSource {
public:
    FakeSource(std::string id, int type, std::weak_ptr<QKPressureProvider> provider, Log& log)
        : QKPressureSource(std::move(id), type, std::move(provider)), log_(log) {}
    void connect() override {
        log_.push_back(id() + " connect");
        changeState(STATE_CONNECTED);
    }
    void disconnect() override { log_.push_back(id() + " disconnect"); }
    void dispose() override { log_.push_back(id() + " dispose"); }
    void onWillEnterBackground() override { log_.push_back(id() + " background"); }
    void onDidEnterForeground() override { log_.push_back(id() + " foreground"); }
    double getPressure(double) override { return 0.5; }
    bool getButtonState(unsigned button, double time) override {
        if (button >= 2) throw aeris::ArgumentError("illegal button");
        log_.push_back(id() + " button " + std::to_string(button) + " at " + std::to_string(static_cast<int>(time)));
        return button == 1;
    }
    void report(const std::string& state) { changeState(state); }

private:
    Log& log_;
};

class FakeProvider : public QKPressureProvider {
public:
    FakeProvider(std::string id, int platforms, bool supported, Log& log)
        : id_(std::move(id)), platforms_(platforms), supported_(supported), log_(log) {}
    std::string getId() const override { return id_; }
    std::string getDisplayName() const override { return id_ + " Pen"; }
    int getSupportedPlatforms() const override { return platforms_; }
    bool supportedOnDevice() override { return supported_; }
    void start() override { log_.push_back(id_ + " start"); }
    void stop() override { log_.push_back(id_ + " stop"); }

    // A pen of this provider in `state`, announced through `via` (this provider by default).
    std::shared_ptr<FakeSource> announce(const std::string& id, int type, const std::string& state,
                                         QKPressureProvider* via = nullptr) {
        auto s = std::make_shared<FakeSource>(id, type, sharedAs<QKPressureProvider>(), log_);
        s->report(state);
        (via ? via : this)->dispatchEvent(std::make_shared<QKPressureSourceEvent>(s));
        return s;
    }

private:
    std::string id_;
    int platforms_;
    bool supported_;
    Log& log_;
};

class PressureManager : public ::testing::Test {
protected:
    void SetUp() override {
        aeris::File::setApplicationStoragePath(storage.path());
        neb::NEBPrefs::resetForTesting();
        QKPressureManager::resetForTesting();
        QKPressureProviderManager::resetForTesting(false);
        // Registry order: A, an iOS-only pen, one this device lacks, then B.
        a = std::make_shared<FakeProvider>("A", QKPressureProvider::PLATFORM_LINUX, true, log);
        auto ios = std::make_shared<FakeProvider>("JaJa", QKPressureProvider::PLATFORM_IOS, true, log);
        auto absent = std::make_shared<FakeProvider>("Absent", QKPressureProvider::PLATFORM_ALL, false, log);
        b = std::make_shared<FakeProvider>("B", QKPressureProvider::PLATFORM_ALL, true, log);
        for (auto p : {std::static_pointer_cast<QKPressureProvider>(a), std::static_pointer_cast<QKPressureProvider>(ios),
                       std::static_pointer_cast<QKPressureProvider>(absent), std::static_pointer_cast<QKPressureProvider>(b)})
            QKPressureProviderManager::get_instance().registerProvider(p);
    }
    void TearDown() override {
        QKPressureManager::resetForTesting();
        QKPressureProviderManager::resetForTesting(true);
    }

    QKPressureManager& manager() { return QKPressureManager::instance(); }
    std::string currentId() { return manager().pressureSource() ? manager().pressureSource()->id() : "none"; }
    aeris::Value storedId() { return neb::NEBPrefs::prefs().get(QKPressureManager::PREFS_KEY); }

    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classState;
    lumora::test::TempDir storage;
    Log log;
    std::shared_ptr<FakeProvider> a, b;
};

TEST_F(PressureManager, AdoptsOnlyTheRunningProvidersPens) {
    constexpr int PEN = QKPressureSource::TYPE_PEN, FINGER = QKPressureSource::TYPE_FINGER,
                  ERASER = QKPressureSource::TYPE_ERASER;
    struct Step {
        char provider;  // whose pen: 'A' runs, 'B' does not
        char via;       // who passes the news on
        const char* id;
        int type;
        const char* state;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        const char* current;
        bool inUse;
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
        log.clear();
        std::vector<std::shared_ptr<FakeSource>> keep;
        for (const auto& s : c.steps) {
            auto& owner = s.provider == 'A' ? a : b;
            auto& via = s.via == 'A' ? a : b;
            keep.push_back(owner->announce(s.id, s.type, s.state, via.get()));
            if (s.state == std::string("disconnected") && manager().pressureSource())
                std::static_pointer_cast<FakeSource>(manager().pressureSource())->report("disconnected");
        }
        EXPECT_EQ(currentId(), c.current);
        EXPECT_EQ(manager().isInUse(), c.inUse);
        EXPECT_EQ(log, c.log);
        if (std::string(c.current) == "p1" && c.steps.size() == 3)
            EXPECT_EQ(manager().pressureSource(), keep.front()) << "the first object stays";
    }
}

TEST_F(PressureManager, ThePreferredProviderIsKeptByIdAmongThisDevicesProviders) {
    // Only the providers of this platform that this device supports, in registry order.
    const auto& providers = manager().pressureProviders();
    ASSERT_EQ(providers.size(), 2u);
    EXPECT_EQ(providers[0], a);
    EXPECT_EQ(providers[1], b);

    // A fresh installation prefers nothing and starts nothing.
    EXPECT_EQ(manager().getPrefedPressureProviderIndex(), -1);
    manager().initialize();
    EXPECT_EQ(manager().pressureProvider(), nullptr);
    EXPECT_FALSE(manager().isInUse());
    EXPECT_TRUE(log.empty());

    manager().setPrefedPressureProviderIndex(1);
    EXPECT_EQ(storedId(), aeris::Value("B"));
    EXPECT_EQ(manager().getPrefedPressureProviderIndex(), 1);
    EXPECT_EQ(manager().getPrefedPressureProvider(), b);
    EXPECT_TRUE(log.empty()) << "storing the choice does not switch";
    manager().setPrefedPressureProviderIndex(-1);
    EXPECT_TRUE(storedId().isUndefined());

    // An id this device has no provider for is as if none were preferred.
    for (const char* id : {"JaJa", "Absent", "Gone"}) {
        neb::NEBPrefs::prefs().set(QKPressureManager::PREFS_KEY, aeris::Value(id));
        EXPECT_EQ(manager().getPrefedPressureProviderIndex(), -1) << id;
        manager().initialize();
        EXPECT_EQ(manager().pressureProvider(), nullptr) << id;
    }
    EXPECT_TRUE(log.empty());

    // Another platform's manager lists none of them.
    QKPressureManager::resetForTesting();
    QKPressureManager::setOS("NEBOSWindows");
    EXPECT_TRUE(manager().pressureProviders().empty());
}

TEST_F(PressureManager, SwitchingPensShutsTheOldOnesDownFirst) {
    manager().setPrefedPressureProvider(a);
    manager().initialize();
    auto p1 = a->announce("p1", QKPressureSource::TYPE_PEN, "discovered");
    manager().setPrefedPressureProvider(b);
    log.clear();
    manager().initialize();
    EXPECT_EQ(log, (Log{"p1 disconnect", "p1 dispose", "A stop", "B start"}));
    EXPECT_EQ(manager().pressureProvider(), b);

    log.clear();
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
    EXPECT_EQ(log, (Log{"p1 button 0 at 1000250", "p1 button 1 at 1000250"}));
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
    log.clear();
    app->setActive(false);
    EXPECT_TRUE(log.empty());
}

TEST_F(PressureManager, TheRuntimePenIsAProviderOfItsOwn) {
    auto pen = std::make_shared<app::QKRuntimePenProvider>();
    EXPECT_EQ(pen->getSupportedPlatforms() & QKPressureProvider::PLATFORM_LINUX, QKPressureProvider::PLATFORM_LINUX);
    manager().setPressureProvider(pen);

    aeris::PenSample eraser;
    eraser.device = 12;
    eraser.pen = true;
    eraser.eraser = true;
    eraser.phase = aeris::PenSample::Phase::DOWN;
    pen->takeSample(eraser, 10);
    EXPECT_EQ(currentId(), "none") << "an eraser end is not adopted";

    aeris::PenSample tip;
    tip.device = 11;
    tip.pen = true;
    tip.phase = aeris::PenSample::Phase::HOVER;
    pen->takeSample(tip, 100);
    ASSERT_EQ(currentId(), "xinput-11");
    EXPECT_TRUE(manager().isInUse());
    tip.phase = aeris::PenSample::Phase::DOWN;
    tip.pressure = 0.25;
    pen->takeSample(tip, 200);
    tip.phase = aeris::PenSample::Phase::MOVE;
    tip.pressure = 0.75;
    tip.toolButtons = 0b10;
    pen->takeSample(tip, 300);

    auto source = manager().pressureSource();
    struct Probe {
        double time;
        double pressure;
        bool button1;
    };
    for (const Probe& p : {Probe{50, 0, false}, Probe{150, 0, false}, Probe{200, 0.25, false}, Probe{299, 0.25, false},
                           Probe{300, 0.75, true}, Probe{900, 0.75, true}}) {
        SCOPED_TRACE(p.time);
        EXPECT_DOUBLE_EQ(source->getPressure(p.time), p.pressure);
        EXPECT_EQ(source->getButtonState(1, p.time), p.button1);
    }
    EXPECT_THROW(source->getButtonState(2, 300), aeris::ArgumentError);

    aeris::PenSample mouse;
    mouse.device = 2;
    pen->takeSample(mouse, 400);
    EXPECT_EQ(currentId(), "xinput-11") << "a mouse is no pen";
    manager().shutdown();
    EXPECT_EQ(source->state(), QKPressureSource::STATE_DISCONNECTED);
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/PogoConnect.h"
#include "extension/native/PressureSource.h"
#include "extension/pressure/QKPressureProviderJaja.h"
#include "extension/pressure/QKPressureProviderJotTouch.h"
#include "extension/pressure/QKPressureProviderPogo.h"
#include "support/LoopPump.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace extension::pressure {
namespace {

using Heard = std::vector<std::string>;

// What a provider and the sources it announces report, in order; the sources kept.
struct Listener {
    Heard heard;
    std::vector<std::shared_ptr<QKPressureSource>> sources;

    // Records provider states as "provider X" and new sources as "new id state", then listens to
    // the new source as well. A source's later entries carry its position in sources instead of
    // its id, because a pen that reconnects is announced as a second object with the same id. The
    // handlers capture this, so the Listener must stay at one address while the provider can still
    // dispatch.
    void follow(const std::shared_ptr<QKPressureProvider>& provider) {
        provider->addEventListener(QKPressureProviderEvent::NOTIFY, [this](const aeris::EventPtr& e) {
            heard.push_back("provider " + std::dynamic_pointer_cast<QKPressureProviderEvent>(e)->pressureProvider()->state());
        });
        provider->addEventListener(QKPressureSourceEvent::NOTIFY, [this](const aeris::EventPtr& e) {
            const auto source = std::dynamic_pointer_cast<QKPressureSourceEvent>(e)->pressureSource();
            heard.push_back("new " + source->id() + " " + source->state());
            const std::size_t index = sources.size();
            sources.push_back(source);
            source->addEventListener(QKPressureSourceEvent::NOTIFY, [this, index](const aeris::EventPtr& e) {
                const auto s = std::dynamic_pointer_cast<QKPressureSourceEvent>(e)->pressureSource();
                heard.push_back(std::to_string(index) + " " + s->state());
            });
        });
    }
    // Leaves heard empty, so the next comparison sees new entries alone. The sources stay, which
    // keeps their index prefixes valid for the whole test.
    Heard take() { return std::exchange(heard, {}); }
};

class DeviceProviders : public ::testing::Test {
protected:
    void SetUp() override { native::registerLumoraExtension(); }
    // Runs queued work before draining, for calls whose events arrive through the loop. Events
    // sent with status() need no such run: the router test reads the listener directly after them.
    Heard take() {
        loop.loop()->runUntilIdle();
        return listener.take();
    }
    // An empty code addresses the provider itself and level becomes its state; a source id as code
    // addresses that source.
    static void status(const std::shared_ptr<QKDevicePressureProvider>& provider, const std::string& code,
                       const std::string& level) {
        provider->extensionContext()->dispatchEvent(
            std::make_shared<aeris::StatusEvent>(aeris::StatusEvent::STATUS, false, false, code, level));
    }
    // One millisecond ahead of the native clock, so a reading stamped in the current millisecond
    // already counts as past.
    static double now() { return static_cast<double>(native::timestampMs()) + 1; }

    // Destruction runs in reverse: the listener goes first, then the class state, and the loop
    // last.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classState;
    Listener listener;
};

TEST_F(DeviceProviders, TheRouterMakesSourcesThatFollowTheirId) {
    const auto jaja = QKPressureProviderJaja::instance();
    listener.follow(jaja);
    ASSERT_TRUE(jaja->extensionContext());
    EXPECT_EQ(jaja->extensionContext(), jaja->extensionContext()) << "one context";

    status(jaja, "", "starting");
    status(jaja, "pressureSource-7", "connected");
    status(jaja, "", "started");
    ASSERT_EQ(listener.sources.size(), 1u);
    EXPECT_EQ(listener.take(), (Heard{"provider starting", "new pressureSource-7 connected", "provider started"}))
        << "a source does not hear the event that made it";
    const auto first = listener.sources[0];
    EXPECT_EQ(first->provider(), jaja);
    EXPECT_EQ(first->type(), QKPressureSource::TYPE_PEN);
    EXPECT_EQ(first->buttonCount(), 2u);
    EXPECT_EQ(first->getDisplayNameSafe(), "JaJa Stylus");

    status(jaja, "pressureSource-7", "disconnected");
    // No source was announced under this id, and a failure does not create one, so the expected
    // list has no entry for it. The "updated" that follows adds none either.
    status(jaja, "pressureSource-8", "sourceFailure");
    status(jaja, "pressureSource-7", "updated");
    status(jaja, "pressureSource-7", "connected");  // back: a new object, the old one follows
    // The new object is announced before the old one hears "connected", and it does not repeat the
    // event that made it.
    EXPECT_EQ(listener.take(), (Heard{"0 disconnected", "new pressureSource-7 connected", "0 connected"}));
    EXPECT_EQ(jaja->state(), "started");

    first->setProvider(jaja);  // the same again: still one listener
    status(jaja, "pressureSource-7", "sourceFailure");
    EXPECT_EQ(listener.take(), (Heard{"0 sourceFailure", "1 sourceFailure"}));

    // Under another kind's provider: full pressure, no buttons, deaf to this context.
    first->setProvider(QKPressureProviderJotTouch::instance());
    // The mismatched provider is what yields 1 here; the source still under its own provider is
    // asked below and gives 0.
    EXPECT_EQ(first->getPressure(now()), 1);
    EXPECT_EQ(first->getButtonStateBitmask(now()), 0u);
    // With the first source moved away and the second disposed, the next status for their shared
    // id has nobody left to report it.
    listener.sources[1]->dispose();
    status(jaja, "pressureSource-7", "disconnected");
    EXPECT_EQ(listener.take(), Heard{});

    // While stopped the context answers 0 for every source of this kind.
    EXPECT_EQ(listener.sources[1]->getPressure(now()), 0);
    EXPECT_EQ(listener.sources[1]->getButtonStateBitmask(now()), 0u);
    // The native side starts only what reads "stopped" and stops only what reads "started".
    status(jaja, "", "stopped");
    // Throws away the "provider stopped" entry, so the next check shows what stop() itself causes.
    take();
    jaja->stop();
    EXPECT_EQ(take(), Heard{});
}

// The audio-signal pen through its real context, the tones read from a file by SDL's disk
// driver: announced once it decodes, its pressure the tone's, lost when the file ends.
TEST_F(DeviceProviders, TheAudioSignalPenFromAToneFile) {
    lumora::test::TempDir dir;
    const auto file = dir.path() / "tones.raw";
    {
        // The inner block closes the stream, and so flushes it, before the driver opens the file.
        std::ofstream out(file, std::ios::binary);
        // One cycle takes 60 samples, so 44100 samples hold 735 whole cycles. The 0.3 shift keeps
        // samples off the sine's zeros, which would otherwise fall on every 30th one.
        std::vector<float> samples(44100);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<float>(0.1 * std::sin(2 * M_PI * (static_cast<double>(i) + 0.3) / 60));
        out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
    }
    // These must be set before start() opens the audio device, and stay set to the end of the test
    // because returning to the foreground plays the file again.
    lumora::test::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    lumora::test::ScopedEnv input("SDL_DISKAUDIOFILEIN", file.string());
    lumora::test::ScopedEnv delay("SDL_DISKAUDIODELAY", "1");
    const auto jaja = QKPressureProviderJaja::instance();
    listener.follow(jaja);
    // The capture runs on SDL's own thread; its events reach the loop as they come.
    const auto waitUntil = [&](const std::function<bool()>& done) { return lumora::test::pumpUntil(*loop.loop(), done); };
    // The returned check copies entry, so it does not depend on the temporary string built from
    // the caller's literal.
    const auto heardOf = [&](const std::string& entry) {
        return [&, entry] { return std::find(listener.heard.begin(), listener.heard.end(), entry) != listener.heard.end(); };
    };
    jaja->start();
    ASSERT_TRUE(waitUntil([&] { return !listener.sources.empty(); }));
    ASSERT_EQ(listener.sources.size(), 1u);
    const auto pen = listener.sources[0];
    // Later entries depend on the capture thread's timing and on the pen's id, so the comparison
    // stops after two.
    EXPECT_EQ(std::vector<std::string>(listener.heard.begin(), listener.heard.begin() + 2),
              (Heard{"provider starting", "provider started"}));
    EXPECT_EQ(pen->state(), "connected");
    EXPECT_NEAR(pen->getPressure(now()), 174.0 / 255, 1e-6);
    // The unbiased value is the reading to the power 1.5: 174/255 is about 0.682 and gives about
    // 0.564.
    EXPECT_NEAR(pen->getUnbiasedPressure(pen->getPressure(now())), std::pow(174.0 / 255, 1.5), 1e-6);
    EXPECT_EQ(pen->getButtonStateBitmask(now()), 0u);
    EXPECT_EQ(pen->getPressure(0), 0) << "before its first reading";

    ASSERT_TRUE(waitUntil(heardOf("0 disconnected"))) << "silence after the file";
    EXPECT_EQ(std::count(listener.heard.begin(), listener.heard.end(), "0 disconnected"), 1);
    listener.heard.clear();
    // Losing the pen did not stop the provider, so this start changes nothing.
    jaja->start();
    EXPECT_EQ(take(), Heard{}) << "already started";
    // Called on the pen, yet it is the provider that reports stopping.
    pen->onWillEnterBackground();
    EXPECT_EQ(take(), (Heard{"provider stopping", "provider stopped"}));
    EXPECT_EQ(pen->getPressure(now()), 0) << "no native pen while stopped";

    // Back in the foreground the file plays again: the same pen under a new id.
    pen->onDidEnterForeground();
    ASSERT_TRUE(waitUntil([&] { return listener.sources.size() == 2; }));
    EXPECT_EQ(std::vector<std::string>(listener.heard.begin(), listener.heard.begin() + 2),
              (Heard{"provider starting", "provider started"}));
    EXPECT_NE(listener.sources[1]->id(), pen->id());
    EXPECT_NEAR(pen->getPressure(now()), 174.0 / 255, 1e-6) << "every object answers for the current pen";
    jaja->stop();
    // Compares the last entry alone, since the file may or may not have run out before the stop.
    EXPECT_EQ(take().back(), "provider stopped");
}

// Without a headset on the audio route the polled pen's provider runs with no pen.
TEST_F(DeviceProviders, ThePolledPenStartsAndStopsWithoutAPen) {
    const auto jot = QKPressureProviderJotTouch::instance();
    listener.follow(jot);
    jot->start();
    // A pen would add a "new" entry between or after these two.
    EXPECT_EQ(take(), (Heard{"provider starting", "provider started"}));
    jot->stop();
    EXPECT_EQ(take(), (Heard{"provider stopping", "provider stopped"}));
}

// Both answers are plain fields, so a test can change a pen already handed over and then report
// the change through didUpdatePen.
struct Pen : native::PogoPen {
    int kind = 3;
    unsigned buttons = 1;
    int type() const override { return kind; }
    unsigned numberOfButtons() const override { return buttons; }
};

// Records requests without answering them; the test plays the hardware's part by calling the
// delegate itself.
struct ScriptedKit : native::PogoManager {
    // Not owned. Set by the fixture's factory and cleared by removeAllDelegates, hence the check
    // before the test uses it.
    native::PogoManagerDelegate* delegate = nullptr;
    Heard calls;
    void connectPogoPen(const std::shared_ptr<native::PogoPen>&) override { calls.push_back("connect"); }
    void disconnectPogoPen(const std::shared_ptr<native::PogoPen>&) override { calls.push_back("disconnect"); }
    void removeAllDelegates() override { delegate = nullptr; }
};

class PogoProvider : public DeviceProviders {
protected:
    void SetUp() override {
        DeviceProviders::SetUp();
        // The factory is a global shared with other tests, so the old one is kept for TearDown.
        saved_ = native::pogoManagerFactory();
        native::pogoManagerFactory() = [this](native::PogoManagerDelegate* delegate) -> std::shared_ptr<native::PogoManager> {
            // Read at call time, so a test can still clear adapter after SetUp, provided it does
            // so before start().
            if (!adapter) return nullptr;
            kit = std::make_shared<ScriptedKit>();
            kit->delegate = delegate;
            return kit;
        };
        // Restarts numbering so that "pressureSource-0" holds whatever tests ran earlier.
        native::QKPressureSource::resetIdsForTesting();
        native::QKPogoConnectController::scanningSheet() = [this](float x, float y, float w, float h) {
            sheets.push_back({x, y, w, h});
            return true;
        };
        listener.follow(pogo);
    }
    // The hooks capture this fixture and must be gone before it is destroyed. Class state is reset
    // while the test factory is still installed, and the saved factory returns last.
    void TearDown() override {
        native::QKPogoConnectController::scanningSheet() = nullptr;
        aeris::ClassState::resetAll();
        native::pogoManagerFactory() = saved_;
    }

    native::PogoManagerFactory saved_;
    bool adapter = true;
    std::shared_ptr<ScriptedKit> kit;
    std::vector<std::vector<float>> sheets;
    // Initialised with the fixture, so the instance exists before SetUp registers the extension
    // and installs the factory.
    std::shared_ptr<QKPressureProviderPogo> pogo = QKPressureProviderPogo::instance();
};

TEST_F(PogoProvider, PensAreFoundConnectedReadAndForgotten) {
    pogo->invokeConfigureUI(aeris::Rectangle(1, 2, 30, 40));
    EXPECT_TRUE(sheets.empty()) << "no sheet before the start";
    pogo->start();
    EXPECT_EQ(take(), (Heard{"provider starting", "provider started"}));
    pogo->invokeConfigureUI(aeris::Rectangle(1, 2, 30, 40));
    EXPECT_EQ(sheets, (std::vector<std::vector<float>>{{1, 2, 30, 40}}));

    auto pen = std::make_shared<Pen>();
    ASSERT_TRUE(kit && kit->delegate);
    kit->delegate->didDiscoverNewPen(pen, "Studio Pen");
    EXPECT_EQ(take(), Heard{"new pressureSource-0 discovered"});
    const auto found = listener.sources.at(0);
    EXPECT_EQ(found->getDisplayNameSafe(), "Studio Pen");
    EXPECT_EQ(found->buttonCount(), 1u);
    EXPECT_EQ(found->provider(), pogo);

    found->connect();
    // The request reaches the kit at once, while the "connecting" entry is read after the loop has
    // run.
    EXPECT_EQ(kit->calls, Heard{"connect"});
    kit->delegate->didConnectPen(pen);
    EXPECT_EQ(take(), (Heard{"0 connecting", "new pressureSource-0 connected", "0 connected"}));

    kit->delegate->didChangePressure({0, 0.25f}, pen);
    kit->delegate->didDetectButtonDown({0, 0}, pen);
    const auto pressed = listener.sources.at(1);
    EXPECT_NEAR(pressed->getPressure(now()), 0.25, 1e-6);
    // 0.25 to the power 1.5 is 0.125.
    EXPECT_NEAR(pressed->getUnbiasedPressure(pressed->getPressure(now())), 0.125, 1e-6);
    EXPECT_TRUE(pressed->getButtonState(0, now()));
    EXPECT_THROW(pressed->getButtonState(1, now()), aeris::IllegalOperationError) << "one button until updated";

    pen->kind = 7;
    pen->buttons = 2;
    kit->delegate->didUpdatePen(pen);
    EXPECT_EQ(take(), Heard{}) << "an update changes no state";
    for (const auto& s : listener.sources) {
        EXPECT_EQ(s->type(), QKPressureSource::TYPE_PEN) << "type 7 read as 3";
        EXPECT_EQ(s->buttonCount(), 2u);
    }
    // Button 1 threw above; with the count now 2 it is a valid index and reads as not pressed.
    EXPECT_FALSE(pressed->getButtonState(1, now()));

    // A stranger's pen connects without being found first: no name of its own.
    kit->delegate->didConnectPen(std::make_shared<Pen>());
    EXPECT_EQ(take(), Heard{"new pressureSource-1 connected"});
    EXPECT_EQ(listener.sources.at(2)->getDisplayNameSafe(), "Pogo Connect Stylus");

    kit->delegate->didDetectHardwareErrorForPen(pen);
    pressed->disconnect();
    kit->delegate->didDisconnectPen(pen);
    // Both objects share id pressureSource-0, so each step is heard twice, even the disconnect
    // asked of one. The stranger at index 2 has another id and stays silent.
    EXPECT_EQ(take(), (Heard{"0 sourceFailure", "1 sourceFailure", "0 disconnecting", "1 disconnecting",
                             "0 disconnected", "1 disconnected"}));
    EXPECT_EQ(kit->calls, (Heard{"connect", "disconnect"}));

    pogo->stop();
    EXPECT_EQ(take(), (Heard{"provider stopping", "provider stopped"}));
    EXPECT_EQ(pressed->getPressure(now()), 0) << "a stop forgets the pens";
    EXPECT_EQ(pressed->getButtonStateBitmask(now()), 0u);
    pressed->connect();
    EXPECT_EQ(take(), (Heard{"0 connecting", "1 connecting"})) << "asked for still, though no pen is known";
    pressed->setProvider(nullptr);
    // Without a provider the source falls back to full pressure and no buttons, as under another
    // kind's provider.
    EXPECT_EQ(pressed->getPressure(now()), 1);
    EXPECT_EQ(pressed->getButtonStateBitmask(now()), 0u);
}

TEST_F(PogoProvider, WithoutAnAdapterTheProviderFails) {
    adapter = false;
    pogo->start();
    EXPECT_EQ(take(), (Heard{"provider starting", "provider providerFailure"}));
    pogo->start();
    pogo->stop();
    EXPECT_EQ(take(), Heard{}) << "no way out of a failure";
}

}  // namespace
}  // namespace extension::pressure

/*
 * Drives the Bluetooth pen code and the audio-route watcher against a mocked BlueZ on a private
 * bus, and checks that the mock's pipes do not leak into later programs. Each BlueZ test starts a
 * mock, points DBUS_SYSTEM_BUS_ADDRESS at it, then sends it text commands and waits for what they
 * cause. Status events are awaited by pumping the main loop; pressure readings and audio routes
 * come without it and are polled with real sleeps. The mock must be up and the variable set before
 * the code under test is created.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "aeris/core/MainLoop.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "extension/native/BluezPens.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/StylusAudioInput.h"
#include "support/BusMock.h"
#include "support/LoopPump.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace extension::native {
namespace {

using aeris::Value;

// BlueZ from dbusmock on a private system bus.
struct BluezMock : lumora::test::BusMock {
    explicit BluezMock(bool adapter)
        : BusMock("tests/extension/native/bluez_mock.py",
                  adapter ? std::vector<std::string>{} : std::vector<std::string>{"--no-adapter"}) {}
};

TEST(BluezPens, NoPoweredAdapterNoKit) {
    BluezMock mock(false);
    ASSERT_FALSE(mock.address.empty());
    lumora::test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", mock.address);
    // The address check above rules out a missing bus, so null here comes from the absent adapter.
    EXPECT_EQ(makeBluezPogoManager(nullptr), nullptr);
}

TEST(BluezPens, PensThroughTheBluetoothService) {
    BluezMock mock(true);
    ASSERT_FALSE(mock.address.empty());
    lumora::test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", mock.address);
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    registerLumoraExtension();
    auto context = aeris::ExtensionContext::createExtensionContext(kExtensionID, "pressure.pogoconnect");
    ASSERT_TRUE(context);
    std::vector<std::string> events, ids;
    // The code of a "discovered" event is the pen's id, so ids gains one entry for each pen found.
    context->addEventListener(aeris::StatusEvent::STATUS, [&](const aeris::EventPtr& e) {
        const auto s = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
        events.push_back(s->level());
        if (s->level() == "discovered") ids.push_back(s->code());
    });
    Value provider = Value::map({{"state", "stopped"}});
    context->setScriptData(provider);
    // Searches the whole list, so a level heard earlier answers at once. Clear events before
    // waiting for a level that may already be in it.
    auto awaitLevel = [&](const std::string& level) {
        return lumora::test::pumpUntil(*loop.loop(), [&] {
            return std::find(events.begin(), events.end(), level) != events.end();
        }, 10000);
    };

    context->call("provider_start");
    ASSERT_TRUE(awaitLevel("started")) << (events.empty() ? "" : events.back());
    provider.set("state", "started");
    ASSERT_TRUE(mock.command("pen AA:BB:CC:DD:EE:01 StudioPen 7 2"));
    ASSERT_TRUE(awaitLevel("discovered"));
    ASSERT_EQ(ids.size(), 1u);
    const std::string id = ids[0];

    // Without this, front() below would still be an event from the start of the provider.
    events.clear();
    EXPECT_TRUE(context->call("provider_connect", id).asBool());
    ASSERT_TRUE(awaitLevel("connected"));
    EXPECT_EQ(events.front(), "connecting");

    ASSERT_TRUE(mock.command("value AA:BB:CC:DD:EE:01 500 2"));
    // Readings reach the source on the kit's thread, with nothing posted to the loop.
    const auto pressureIs = [&](double expected) {
        for (int wait = 0; wait < 5000; ++wait) {
            // One millisecond ahead, so a reading stamped within the current millisecond is not
            // later than the time asked for.
            const double now = static_cast<double>(timestampMs()) + 1;
            if (std::abs(context->call("provider_getPressure", id, now).asNumber() - expected) < 1e-6) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };
    ASSERT_TRUE(pressureIs(0.5));
    const double now = static_cast<double>(timestampMs()) + 1;
    // Needs no wait of its own: the mock was given 500 and 2 in one command, and the 0.5 has
    // already arrived.
    EXPECT_EQ(context->call("provider_getButtonState", id, now).asNumber(), 2);
    ASSERT_TRUE(mock.command("value AA:BB:CC:DD:EE:01 1500 0"));  // past full pressure: not read
    ASSERT_TRUE(mock.command("value AA:BB:CC:DD:EE:01 250 0"));
    ASSERT_TRUE(pressureIs(0.25));
    EXPECT_EQ(context->call("provider_getButtonState", id, static_cast<double>(timestampMs()) + 1).asNumber(), 0);

    ASSERT_TRUE(mock.command("alias AA:BB:CC:DD:EE:01 RenamedPen"));
    ASSERT_TRUE(awaitLevel("updated"));
    // The call fills in the object it is given: only the id goes in, and type and buttonCount are
    // read back from the same Value.
    Value script = Value::map({{"id", id}});
    context->call("provider_updatePressureSource", script);
    EXPECT_EQ(script.get("type").asNumber(), 3) << "type 7 read as 3";
    EXPECT_EQ(script.get("buttonCount").asNumber(), 2);

    ASSERT_TRUE(mock.command("disconnect AA:BB:CC:DD:EE:01"));
    ASSERT_TRUE(awaitLevel("disconnected"));

    // A pen whose characteristic refuses: connected, then its failure.
    ASSERT_TRUE(mock.command("pen AA:BB:CC:DD:EE:02 Faulty 3 1 fail"));
    // ids is not emptied with events, so a count of two means the second pen was found and its id
    // is ids[1].
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return ids.size() == 2; }, 10000));
    events.clear();
    EXPECT_TRUE(context->call("provider_connect", ids[1]).asBool());
    ASSERT_TRUE(awaitLevel("sourceFailure"));

    context->call("provider_stop");
    ASSERT_TRUE(awaitLevel("stopped"));
    EXPECT_EQ(context->call("provider_getPressure", id, static_cast<double>(timestampMs())).asNumber(), 0)
        << "stop forgets the pens";
    // The listener refers to events and ids, which are destroyed before context, so the context is
    // disposed while both still exist.
    context->dispose();
}

// The audio route follows a hands-free headset's connection, as the tone pen needs.
TEST(BluezPens, TheAudioRouteFollowsAHeadset) {
    BluezMock mock(true);
    ASSERT_FALSE(mock.address.empty());
    lumora::test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", mock.address);
    std::mutex mutex;
    std::vector<std::string> routes;
    BlueToothStylusInput input(nullptr);
    // Mutex, routes and input are declared before the watcher because its callback uses all three
    // and they must outlive it.
    auto watcher = BluezAudioRoute::watch([&](const std::string& route) {
        std::lock_guard lock(mutex);
        routes.push_back(route);
        input.routeChanged(route);
    });
    ASSERT_TRUE(watcher);
    const auto heard = [&](std::size_t n) {
        for (int wait = 0; wait < 5000; ++wait) {
            {
                std::lock_guard lock(mutex);
                if (routes.size() >= n) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };
    // The current route is reported without any change, which gives the first "Speaker" in the
    // list below.
    ASSERT_TRUE(heard(1));
    ASSERT_TRUE(mock.command("headset 11:22:33:44:55:66 Headset"));
    ASSERT_TRUE(mock.command("connect 11:22:33:44:55:66"));
    ASSERT_TRUE(heard(2));
    // The callback records the route and tells input under one lock, so once heard() has counted
    // the entry, routeChanged has returned.
    EXPECT_TRUE(input.isConnected());
    ASSERT_TRUE(mock.command("disconnect 11:22:33:44:55:66"));
    ASSERT_TRUE(heard(3));
    watcher.reset();
    EXPECT_EQ(routes, (std::vector<std::string>{"Speaker", "HeadsetBT", "Speaker"}));
    EXPECT_FALSE(input.isConnected());
}

std::string linkOf(const std::filesystem::path& path) {
    std::error_code error;
    // The overload with an error code does not throw: a link that cannot be read gives an empty
    // string.
    return std::filesystem::read_symlink(path, error).string();
}

// A program started after the mock holds neither of its pipes: holding its input, it would
// keep the mock from seeing that input close, and the test's wait for its end from ending.
TEST(BusMock, AProgramStartedAfterItHoldsNoneOfItsPipes) {
    BluezMock mock(true);
    ASSERT_FALSE(mock.address.empty());
    const std::string mockFds = "/proc/" + std::to_string(mock.pid()) + "/fd/";
    // Descriptors 0 and 1 are the mock's input and output. Linux shows a pipe as "pipe:" and its
    // inode number, the same text at both ends, so equal links mean the same pipe.
    const std::string input = linkOf(mockFds + "0"), output = linkOf(mockFds + "1");
    ASSERT_EQ(input.rfind("pipe:", 0), 0u) << input;
    ASSERT_EQ(output.rfind("pipe:", 0), 0u) << output;
    pid_t sleeper = 0;
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
    // With no file actions the child inherits whatever is not marked close-on-exec, which is what
    // this test looks at.
    ASSERT_EQ(posix_spawn(&sleeper, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    std::vector<std::string> held;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(sleeper) + "/fd"))
        held.push_back(linkOf(fd.path()));
    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
    // An empty list would let the loop below pass without comparing anything.
    EXPECT_FALSE(held.empty());
    for (const auto& link : held) {
        EXPECT_NE(link, input);
        EXPECT_NE(link, output);
    }
}

}  // namespace
}  // namespace extension::native

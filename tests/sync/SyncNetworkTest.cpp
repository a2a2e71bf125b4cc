// The network state from NetworkManager over D-Bus, against python3-dbusmock's template on
// a private system bus, and the client's rules on it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "aeris/core/Event.h"
#include "aeris/io/NativeApplication.h"
#include "aeris/net/NetworkMonitor.h"
#include "support/BusMock.h"
#include "support/ScopedEnv.h"
#include "SyncWorld.h"

using aeris::net::NetworkKind;
using sv::sync::NetworkState;

namespace {


class SyncNetwork : public lumora::test::SyncWorld {
protected:
    // Started once for the group.
    static lumora::test::BusMock& mock() {
        static lumora::test::BusMock m("tests/sync/nm_mock.py");
        return m;
    }
    void SetUp() override {
        SyncWorld::SetUp();
        ASSERT_FALSE(mock().address.empty());
        ASSERT_TRUE(mock().command("connectivity 4"));
        ASSERT_TRUE(mock().command("metered 2"));
        ASSERT_TRUE(mock().command("state 70"));
    }
    lumora::test::ScopedEnv bus{"DBUS_SYSTEM_BUS_ADDRESS", mock().address};
};

TEST_F(SyncNetwork, NetworkManagersStateTable) {
    const struct {
        const char* command;
        NetworkKind kind;
    } table[] = {
        {"metered 2", NetworkKind::Unmetered}, {"metered 1", NetworkKind::Metered},
        {"metered 3", NetworkKind::Metered},   {"metered 4", NetworkKind::Unmetered},
        {"connectivity 1", NetworkKind::Offline}, {"connectivity 4", NetworkKind::Unmetered},
        {"state 20", NetworkKind::Offline},    {"state 70", NetworkKind::Unmetered},
    };
    for (const auto& row : table) {
        ASSERT_TRUE(mock().command(row.command));
        EXPECT_EQ(aeris::net::currentNetworkKind(), row.kind) << row.command;
    }
    lumora::test::ScopedEnv none("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    EXPECT_EQ(aeris::net::currentNetworkKind(), NetworkKind::Unknown) << "no state source at all";
}

TEST_F(SyncNetwork, GoingMeteredAbortsAWifiOnlyRun) {
    engine->setNetworkStateSource(sv::sync::SyncEngine::networkManagerSource());
    initialize();
    engine->setAccessToken("t");
    engine->setUserId("u");
    engine->setMinimumNetworkStateForSynchronizing(&NetworkState::WIFI);
    engine->start();
    EXPECT_EQ(engine->networkState(), &NetworkState::WIFI);
    ASSERT_TRUE(engine->isSynchronizing());
    ASSERT_TRUE(mock().command("metered 1"));
    engine->onNetworkChange();
    EXPECT_EQ(engine->networkState(), &NetworkState::MOBILE);
    EXPECT_FALSE(engine->isSynchronizing()) << "aborted";
    engine->setNeedsSynchronizing(true);
    EXPECT_FALSE(engine->isSynchronizing()) << "not on a metered link";
    ASSERT_TRUE(mock().command("metered 2"));
    engine->onNetworkChange();
    EXPECT_TRUE(engine->isSynchronizing()) << "Wi-Fi again";
    ASSERT_TRUE(mock().command("connectivity 1"));
    engine->setMinimumNetworkStateForSynchronizing(&NetworkState::MOBILE);
    engine->onNetworkChange();
    EXPECT_EQ(engine->networkState(), &NetworkState::OFFLINE);
    engine->stop();
}

std::size_t threadCount() {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) n += entry.exists() ? 1 : 0;
    return n;
}

// NetworkManager's notices become the application's NETWORK_CHANGE while someone listens:
// the same link marked metered or unmetered, its connectivity or state changed, each
// without any routing change.
TEST_F(SyncNetwork, NetworkManagersChangesReachTheApplication) {
    auto app = aeris::NativeApplication::nativeApplication();
    int changes = 0;
    auto id = app->addEventListener(aeris::Event::NETWORK_CHANGE, [&](const auto&) { ++changes; });
    ASSERT_TRUE(pump([&] { return app->isWatchingNetworkManager(); }));
    for (const char* command : {"metered 1", "metered 2", "state 20", "state 70", "connectivity 1", "connectivity 4"}) {
        const int before = changes;
        ASSERT_TRUE(mock().command(command));
        EXPECT_TRUE(pump([&] { return changes > before; })) << command;
    }
    app->removeEventListener(id);
    EXPECT_FALSE(app->isWatchingNetworkManager());
    const int seen = changes;
    ASSERT_TRUE(mock().command("metered 1"));
    // The next change heard again proves the one before was not held back somewhere.
    id = app->addEventListener(aeris::Event::NETWORK_CHANGE, [&](const auto&) { ++changes; });
    ASSERT_TRUE(pump([&] { return app->isWatchingNetworkManager(); }));
    EXPECT_EQ(changes, seen) << "nothing heard while no one listened";
    ASSERT_TRUE(mock().command("metered 2"));
    EXPECT_TRUE(pump([&] { return changes > seen; }));
    app->removeEventListener(id);
}

// Stopping leaves no thread of the watch behind, whether it was listening or still
// reaching for a bus, and a missing bus is no error.
TEST_F(SyncNetwork, TheWatchStopsCleanly) {
    auto app = aeris::NativeApplication::nativeApplication();
    auto listen = [&] { return app->addEventListener(aeris::Event::NETWORK_CHANGE, [](const auto&) {}); };
    // Once, so that the bus library's own threads (kept for the process) exist.
    auto id = listen();
    ASSERT_TRUE(pump([&] { return app->isWatchingNetworkManager(); }));
    app->removeEventListener(id);
    const std::size_t threads = threadCount();
    id = listen();
    ASSERT_TRUE(pump([&] { return app->isWatchingNetworkManager(); }));
    app->removeEventListener(id);
    EXPECT_EQ(threadCount(), threads) << "after a running watch";
    app->removeEventListener(listen());
    EXPECT_EQ(threadCount(), threads) << "stopped at once";
    lumora::test::ScopedEnv none("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    id = listen();
    EXPECT_FALSE(app->isWatchingNetworkManager());
    app->removeEventListener(id);
    EXPECT_EQ(threadCount(), threads) << "without a bus";
}

}  // namespace

// The network state from NetworkManager over D-Bus, against python3-dbusmock's template on
// a private system bus, and the client's rules on it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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

}  // namespace

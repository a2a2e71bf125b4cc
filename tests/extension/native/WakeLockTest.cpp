// The wake lock against python3-dbusmock's logind on a private system bus.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "aeris/core/JSON.h"
#include "aeris/core/MainLoop.h"
#include "aeris/ext/ExtensionContext.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/ServiceNatives.h"
#include "support/BusMock.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace extension::native::test {
namespace {

// logind from dbusmock: "list" answers with the inhibitors as JSON (what, who, why, mode).
class LogindMock : public lumora::test::BusMock {
public:
    LogindMock() : BusMock("tests/extension/native/logind_mock.py") {}
    aeris::Value inhibitors() { return aeris::JSON::parse(reply("list")); }
};

TEST(WakeLockTest, HoldsOneIdleAndSleepInhibitorWhileTheLevelIsNotZero) {
    LogindMock logind;
    ASSERT_FALSE(logind.address.empty());
    lumora::test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", logind.address);
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    registerLumoraExtension();
    auto utils = aeris::ExtensionContext::createExtensionContext(kExtensionID, "utils");
    ASSERT_TRUE(utils);
    EXPECT_EQ(logind.inhibitors().size(), 0u);
    EXPECT_TRUE(utils->call("setWakeLock", 1).asBool());
    const aeris::Value held = logind.inhibitors();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0][0].asString(), "idle:sleep");
    EXPECT_EQ(held[0][1].asString(), "Lumora");
    EXPECT_EQ(held[0][3].asString(), "block");
    EXPECT_TRUE(utils->call("setWakeLock", 2).asBool());
    EXPECT_EQ(logind.inhibitors().size(), 1u) << "one inhibitor for any level";
    EXPECT_TRUE(utils->call("setWakeLock", 0).asBool());
    // logind drops it when it sees the descriptor closed, which a loaded machine's mock may
    // see only later: looked for until a bound of time, not a count of round trips.
    std::size_t left = 1;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((left = logind.inhibitors().size()) != 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(left, 0u);
    EXPECT_FALSE(utils->call("setWakeLock", "high").asBool());
}

}  // namespace
}  // namespace extension::native::test

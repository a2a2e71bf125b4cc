// The wake lock against python3-dbusmock's logind on a private system bus.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "aeris/core/JSON.h"
#include "aeris/core/MainLoop.h"
#include "aeris/ext/ExtensionContext.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/ServiceNatives.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace extension::native::test {
namespace {

class LogindMock {
public:
    LogindMock() {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            const std::string script = (lumora::test::sourceDir() / "tests/extension/native/logind_mock.py").string();
            execl("/usr/bin/python3", "python3", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
        address_ = line();
    }
    ~LogindMock() {
        if (to_) std::fclose(to_);
        if (from_) std::fclose(from_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    const std::string& address() const { return address_; }
    // The inhibitors logind holds: what, who, why, mode.
    aeris::Value inhibitors() {
        std::fprintf(to_, "list\n");
        std::fflush(to_);
        return aeris::JSON::parse(line());
    }

private:
    std::string line() {
        char buffer[4096];
        std::string s = std::fgets(buffer, sizeof buffer, from_) ? buffer : "";
        while (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
    std::string address_;
};

TEST(WakeLockTest, HoldsOneIdleAndSleepInhibitorWhileTheLevelIsNotZero) {
    LogindMock logind;
    ASSERT_FALSE(logind.address().empty());
    lumora::test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", logind.address());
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
    // logind drops it when it sees the descriptor closed; each look is a round trip.
    std::size_t left = 1;
    for (int look = 0; look < 50 && left; ++look) left = logind.inhibitors().size();
    EXPECT_EQ(left, 0u);
    EXPECT_FALSE(utils->call("setWakeLock", "high").asBool());
}

}  // namespace
}  // namespace extension::native::test

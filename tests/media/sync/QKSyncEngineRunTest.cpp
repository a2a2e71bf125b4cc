// The wrapper over real runs of the engine against the loopback cloud stand-in, signed in
// through the cloud client: a token expired during a run is refreshed once and the run
// finishes, a refused refresh stops sync and tells the targets once, another client's
// change reaches the device through the long poll, and no token, password or secret is
// left in any file of the home or in an address the stand-in saw.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "aeris/net/NetworkSettings.h"
#include "engine/api/ApiTestUtil.h"
#include "engine/fs/OrvaneServer.h"
#include "engine/synclib/SyncTestUtil.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "neb/core/NEBConfiguration.h"
#include "StandInCloud.h"
#include "SyncWrapperWorld.h"
#include "support/ScopedEnv.h"
#include "sync/SyncBridge.h"
#include "sync/SyncEngine.h"

namespace media::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

ts::test::OrvaneServer& standin() {
    static ts::test::OrvaneServer s;
    return s;
}

// The control messages the targets hear, engine-level ones only, in order.
class Heard : public neb::NEBObject {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        const std::string& s = message->get_selector();
        if (s != QKSyncEngine::SELECTOR_PROGRESS && s != QKSyncEngine::SELECTOR_FILE_PROGRESS &&
            s.rfind("QKSyncEngineFile", 0) != 0)
            seen.push_back(s.substr(std::string("QKSyncEngine").size()));
        return true;
    }
    int count(const std::string& what) const { return int(std::count(seen.begin(), seen.end(), what)); }
    std::vector<std::string> seen;
};

class SyncWrapperRuns : public SyncWrapperWorld {
protected:
    ts::test::NotSystemGroupScope group;
    lumora::test::ScopedEnv extraCa{"LUMORA_SYNC_EXTRA_CA", ts::test::Pki().caPem.string()};
    std::shared_ptr<Heard> heard = neb::NEBObject::create<Heard>();
    std::shared_ptr<QKSkyvaultFilesystem> client;

    static void SetUpTestSuite() { ASSERT_TRUE(ts::test::InitDriversOnce()); }
    void SetUp() override {
        SyncWrapperWorld::SetUp();
        ASSERT_TRUE(standin().ok) << standin().ServerLog();
        useStandInAsCloud(standin());
        client = neb::NEBObject::create<QKSkyvaultFilesystem>();
    }
    void TearDown() override {
        if (auto w = QKSyncEngine::get_instance(); w->get_isStarted()) w->stop();
        sv::sync::bridge::waitForIdleForTesting();
        sv::sync::bridge::setLogSinkForTesting(nullptr);
        aeris::NetworkSettings::setCertificateAuthorityFile("");
        QKServiceClientManager::removeAll();
        ts::test::ForgetCache();
        SyncWrapperWorld::TearDown();
    }
    bool until(const std::function<bool()>& done) {
        for (int turn = 0; turn < 3000 && !done(); ++turn) {
            lumora::test::pumpUntil(*loop.loop(), done, 20);
            loop->advance(10);
        }
        return done();
    }
    void signIn() {
        client->loginWithCredentials(ts::test::kUser, ts::test::kPassword, answers->ask("signIn"));
        // Progress may be told before the answer (a slow sign-in shows it).
        const auto answered = [&] {
            return std::any_of(answers->lines.begin(), answers->lines.end(),
                               [](const std::string& line) { return line.find("_progress") == std::string::npos; });
        };
        ASSERT_TRUE(until(answered));
        ASSERT_TRUE(client->isLoggedIn()) << answers->lines.back();
    }
};

TEST_F(SyncWrapperRuns, ARefusedTokenIsRefreshedOnceAndAnotherClientsChangeArrivesByTheLongPoll) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    put("first.kldx", std::string(300000, 'f'));
    auto w = wrapper();
    EXPECT_EQ(sv::sync::SyncEngine::instance()->serverEndpoint(), client->getEndpointServer());
    // The device on Wi-Fi, as the wrapper's default asks.
    sv::sync::SyncEngine::instance()->setNetworkStateSource([] { return &sv::sync::NetworkState::WIFI; });
    w->addTarget(heard);
    w->start();
    ASSERT_TRUE(until([&] { return heard->count("SyncCompleted") == 1; })) << testing::PrintToString(heard->seen);
    EXPECT_EQ(standin().Requests().empty(), false);
    ASSERT_TRUE(fs::exists(standin().tree() / "first.kldx"));

    // The service forgets the token; the next run is refused, the token refreshed once,
    // the engine started again, and the run finishes.
    heard->seen.clear();
    standin().Control("{\"expire_tokens\": 1}");
    const auto before = client->getAccessToken();
    w->saveSyncFile(std::make_shared<QKSyncFile>("/second.kldx"), {reinterpret_cast<const std::uint8_t*>("22"), 2},
                    answers->ask("saveFile"));
    ASSERT_TRUE(until([&] { return heard->count("SyncCompleted") == 1; })) << testing::PrintToString(heard->seen);
    EXPECT_NE(client->getAccessToken(), before);
    EXPECT_EQ(heard->count("Authentication"), 1);
    const auto& s = heard->seen;
    const auto at = [&](const std::string& what) { return std::find(s.begin(), s.end(), what) - s.begin(); };
    EXPECT_LT(at("Authentication"), at("Started"));
    EXPECT_LT(at("Started"), at("SyncCompleted"));
    EXPECT_TRUE(fs::exists(standin().tree() / "second.kldx"));

    // Another client's project: the long poll hears of it and a run brings it down.
    heard->seen.clear();
    standin().Control(R"({"other": [["new", "/remote.kldx", "from elsewhere"]], "hold": 0})");
    loop->advance(600 * 1000.0);
    ASSERT_TRUE(until([&] { return fs::exists(files() / "remote.kldx") && heard->count("SyncCompleted") >= 1; }))
        << testing::PrintToString(heard->seen);
    EXPECT_EQ(slurp(files() / "remote.kldx"), "from elsewhere");

    // The refreshed token refused as well: no second refresh, sync stops, told once more.
    const auto refreshes = [&] {
        std::istringstream log(slurp(standin().state() / "identity.log"));
        int n = 0;
        for (std::string line; std::getline(log, line);) n += line.size() > 8 && line.substr(line.size() - 8) == "|refresh";
        return n;
    };
    const int refreshedBefore = refreshes();
    heard->seen.clear();
    standin().Control("{\"expire_tokens\": 2}");
    w->saveSyncFile(std::make_shared<QKSyncFile>("/again.kldx"), {reinterpret_cast<const std::uint8_t*>("a"), 1},
                    answers->ask("saveFile"));
    ASSERT_TRUE(until([&] { return heard->count("Authentication") == 2 && !w->get_isStarted(); }))
        << testing::PrintToString(heard->seen);
    // A second refresh would have dropped the token first.
    EXPECT_TRUE(client->getAccessToken().has_value());
    sv::sync::bridge::waitForIdleForTesting();
    loop->advance(5000);
    loop->runUntilIdle();
    EXPECT_EQ(refreshes(), refreshedBefore + 1);
    EXPECT_EQ(heard->count("Authentication"), 2);
    EXPECT_FALSE(w->get_isStarted());

    // A refusal that the refresh cannot mend: sync stops and the targets hear it once.
    w->start();
    ASSERT_TRUE(until([&] { return heard->count("SyncCompleted") >= 1; })) << testing::PrintToString(heard->seen);
    heard->seen.clear();
    standin().Control("{\"expire_tokens\": 1, \"refuse_refresh\": 1}");
    w->saveSyncFile(std::make_shared<QKSyncFile>("/third.kldx"), {reinterpret_cast<const std::uint8_t*>("3"), 1},
                    answers->ask("saveFile"));
    ASSERT_TRUE(until([&] { return heard->count("Authentication") == 1 && !w->get_isStarted() && heard->count("Stopped"); }))
        << testing::PrintToString(heard->seen);
    // Nothing goes round again: no run is left, and the clock moving on starts none.
    sv::sync::bridge::waitForIdleForTesting();
    loop->advance(5000);
    loop->runUntilIdle();
    EXPECT_EQ(heard->count("Authentication"), 1);
    EXPECT_FALSE(w->get_isStarted());

    // No secret anywhere in the home, nor in an address the stand-in was sent.
    std::vector<std::string> secrets{ts::test::kPassword, ts::test::kClientSecret};
    if (before) secrets.push_back(*before);
    for (const auto& entry : fs::recursive_directory_iterator(home()))
        if (entry.is_regular_file())
            for (const auto& secret : secrets)
                EXPECT_THAT(slurp(entry.path()), Not(HasSubstr(secret))) << entry.path();
    for (const auto& request : standin().Requests())
        for (const auto& secret : secrets) EXPECT_THAT(request, Not(HasSubstr(secret)));
}

}  // namespace
}  // namespace media::test

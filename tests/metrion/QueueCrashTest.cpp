#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "aeris/io/File.h"
#include "metrion/Tallyscope.h"

namespace metrion::test {
namespace {

constexpr double kBaseMs = 1766140000000;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Counts the deliveries of the client it wraps on stdout, one line each.
class ReportingTransport : public TallyscopeTransport {
public:
    void send(const std::string& url, std::function<void(bool)> done) override {
        inner_->send(url, [done](bool ok) {
            done(ok);
            if (ok) std::printf("sent\n"), std::fflush(stdout);
        });
    }

private:
    std::shared_ptr<TallyscopeTransport> inner_ = makeURLLoaderTransport();
};

// The child's side: records pages offline, or replays what is stored, printing a line per
// page recorded or hit delivered, until its parent kills it.
TEST(MetrionChild, Run) {
    const std::string role = env("METRION_CHILD");
    if (role.empty()) GTEST_SKIP() << "run by the crash tests only";
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    TallyscopeSettings::setFolderForTesting(env("METRION_DIR"));
    aeris::NetworkSettings::setCertificateAuthorityFile(env("METRION_CA"));
    TallyscopeWrapper::Config c;
    c.trackingServer = env("METRION_HOST");
    c.visitorNamespace = "lumora";
    c.globalRsid = c.anonymousRsid = c.appRsid = "app-suite";
    c.appVersion = "2.1";
    c.transport = std::make_shared<ReportingTransport>();
    c.onlineMonitor = false;
    double now = 0;
    c.wallClock = [&] { return now; };
    auto wrapper = std::make_shared<TallyscopeWrapper>("Lumora", "prod", c);
    wrapper->setupMetrion();
    wrapper->optInWorkflowStart();
    if (role == "record") {
        wrapper->queue().isOnline = false;
        wrapper->restartOptInWorkflowWithValue(1, false, 0);
        const int from = std::atoi(env("METRION_FROM").c_str());
        for (int i = from; i < from + 10; ++i) {
            now = kBaseMs + i * 1000 + 999;
            wrapper->trackApp(aeris::Value::map({{"pageName", "p" + std::to_string(i)}}));
            std::printf("%d\n", i);
            std::fflush(stdout);
        }
    } else {
        wrapper->restartOptInWorkflowWithValue(1, false, 0);
        wrapper->queue().flushEvents(false);
        lumora::test::pumpUntil(*loop.loop(), [&] {
            return !wrapper->queue().isSending() && !wrapper->queue().haveOfflineData();
        });
        std::printf("done\n");
        std::fflush(stdout);
    }
    // Leaves the way a killed program does.
    std::_Exit(0);
}

class QueueCrash : public ClientFixture {
protected:
    // Runs the child and kills it after `lines` lines (all of them when it ends first);
    // answers every line it printed, also those printed before the kill reached it (a
    // loaded machine lets the child run on for pages after the line that called the kill).
    std::vector<std::string> runChild(const std::string& role, int from, int lines) {
        int out[2];
        if (pipe(out) != 0) return {};
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            setenv("METRION_CHILD", role.c_str(), 1);
            setenv("METRION_DIR", storage().c_str(), 1);
            setenv("METRION_HOST", collector().host().c_str(), 1);
            setenv("METRION_CA", gTrusted->cert.c_str(), 1);
            setenv("METRION_FROM", std::to_string(from).c_str(), 1);
            execl("/proc/self/exe", "metrion_tests", "--gtest_filter=MetrionChild.Run", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::vector<std::string> seen;
        std::string line;
        char ch;
        auto readLine = [&] {
            while (read(out[0], &ch, 1) == 1) {
                if (ch != '\n') {
                    line += ch;
                } else if (line.rfind("sent", 0) == 0 || std::isdigit(static_cast<unsigned char>(line[0])) || line == "done") {
                    seen.push_back(std::exchange(line, {}));
                    return true;
                } else {
                    line.clear();  // the test framework's own lines
                }
            }
            return false;
        };
        while (static_cast<int>(seen.size()) < lines && readLine()) {
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        while (readLine()) {
        }
        close(out[0]);
        return seen;
    }

    // Rounds of recording killed at random points, then replays killed at random points,
    // then a replay to the end: every recorded page arrives once (the one in flight at a
    // replay kill at most twice, one after the other), oldest first, with its time.
    void crashAndReplay(unsigned seed, int recordRounds, int replayKills) {
        std::mt19937 random(seed);
        std::vector<int> surely;   // printed after their page was stored
        std::vector<int> maybe;    // killed while being stored
        int from = 0;
        for (int round = 0; round < recordRounds; ++round) {
            const int lines = std::uniform_int_distribution<int>(0, 10)(random);
            const auto seen = runChild("record", from, lines);
            for (const auto& s : seen) surely.push_back(std::atoi(s.c_str()));
            const int next = from + static_cast<int>(seen.size());
            if (seen.size() < 10) maybe.push_back(next);
            from = next + 1;
        }
        for (int kill = 0; kill < replayKills; ++kill)
            runChild("replay", 0, std::uniform_int_distribution<int>(1, 6)(random));
        const auto end = runChild("replay", 0, 1000);
        ASSERT_FALSE(end.empty());
        EXPECT_EQ(end.back(), "done");

        std::vector<int> arrived;
        for (const auto& hit : parsed(collector().hits())) {
            const int i = std::atoi(hit.get("pageName").substr(1).c_str());
            EXPECT_EQ(hit.get("ts"), std::to_string(static_cast<long long>(kBaseMs / 1000) + i)) << "its own time";
            arrived.push_back(i);
        }
        int repeats = 0;
        for (std::size_t k = 1; k < arrived.size(); ++k) {
            if (arrived[k] == arrived[k - 1]) ++repeats;
            else EXPECT_GT(arrived[k], arrived[k - 1]) << "oldest first, at " << k;
        }
        EXPECT_LE(repeats, replayKills) << "only the hit in flight repeats";
        std::map<int, int> counts;
        for (int i : arrived) ++counts[i];
        for (int i : surely) EXPECT_GE(counts[i], 1) << "page " << i << " was recorded";
        for (const auto& [i, n] : counts) {
            const bool known = std::find(surely.begin(), surely.end(), i) != surely.end() ||
                               std::find(maybe.begin(), maybe.end(), i) != maybe.end();
            EXPECT_TRUE(known) << "page " << i << " was never recorded";
        }
        EXPECT_EQ(filesOnDisk(), 0u);
    }
};

TEST_F(QueueCrash, KilledWhileRecordingAndWhileReplayingEachHitArrivesOnceOldestFirst) {
    for (unsigned seed : {7u, 1234u}) {
        SCOPED_TRACE(seed);
        std::filesystem::remove(gPeers->path() / "collector" / "hits");
        std::filesystem::remove_all(storage());
        crashAndReplay(seed, 3, 2);
    }
}

// Many more kills; outside CI: --gtest_also_run_disabled_tests.
TEST_F(QueueCrash, DISABLED_ManyKills) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::filesystem::remove(gPeers->path() / "collector" / "hits");
        std::filesystem::remove_all(storage());
        crashAndReplay(seed, 8, 6);
    }
}

}  // namespace
}  // namespace metrion::test

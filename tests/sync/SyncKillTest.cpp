// A child running the sync client is killed outright at seeded points of a run: "config"
// still parses, nothing is lost or cut on either side, and the next start finishes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "SyncWorld.h"
#include "aeris/ext/StatusEvent.h"
#include "engine/api/ApiTestUtil.h"
#include "engine/fs/OrvaneServer.h"
#include "engine/synclib/SyncTestUtil.h"
#include "sync/JSON.h"
#include "sync/SyncBridge.h"
#include "sync/SyncBridgeCodes.h"
#include "sync/SyncExtension.h"

namespace fs = std::filesystem;

namespace {

ts::test::OrvaneServer& killServer() {
    static ts::test::OrvaneServer s;
    return s;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The child: one client run on the root named by the environment, each status event
// reported as a line on stdout. Skipped unless started by the parent below.
class SyncChild : public lumora::test::SyncWorld {};

TEST_F(SyncChild, Run) {
    const char* rootEnv = std::getenv("LUMORA_SYNC_CHILD_ROOT");
    if (!rootEnv) GTEST_SKIP() << "run by SyncKill";
    ts::test::NotSystemGroupScope group;
    // The group change makes the parent's exec a secure one, which drops TMPDIR.
    if (const char* temp = std::getenv("LUMORA_SYNC_CHILD_TMPDIR")) setenv("TMPDIR", temp, 1);
    // The engine's profile is the root's "tmp", as in the application: the id its locks
    // carry stays from one process to the next.
    sv::sync::bridge::registerSyncBridge();
    engine->setUseNativeExtensions(true);
    engine->initialize(std::make_shared<aeris::File>(rootEnv));
    sv::sync::SyncExtension::instance()->addEventListener(aeris::StatusEvent::STATUS, [](const auto& e) {
        auto s = std::static_pointer_cast<aeris::StatusEvent>(e);
        std::printf("event %s\n", s->code().c_str());
        if (s->code() == std::to_string(sv::sync::SyncBridgeCodes::EVENT_ERROR))
            std::printf("error %s\n", s->level().c_str());
        if (std::getenv("LUMORA_SYNC_KILL_TRACE")) std::printf("level %s\n", s->level().c_str());
        std::fflush(stdout);
    });
    engine->setServerEndpoint(std::getenv("LUMORA_SYNC_CHILD_HOST"));
    engine->setAccessToken(ts::test::kPlainToken);
    engine->setUserId(ts::test::kUser);
    bool done = false, ok = false;
    engine->addEventListener(sv::sync::SyncEngineEvent::SYNC_COMPLETED, [&](const auto&) { done = ok = true; });
    engine->addEventListener(sv::sync::SyncEngineEvent::SYNC_ABORTED, [&](const auto&) { done = true; });
    engine->addEventListener(sv::sync::SyncEngineErrorEvent::SYNC_ERROR, [](const auto& e) {
        const auto error = std::static_pointer_cast<sv::sync::SyncEngineErrorEvent>(e);
        std::printf("code %d %s\n", error->code(), error->message().c_str());
        std::fflush(stdout);
    });
    engine->start();
    ASSERT_TRUE(pump([&] { return done; }));
    sv::sync::bridge::waitForIdleForTesting();
    std::printf("result %s\n", ok ? "completed" : "aborted");
    std::printf("started %d synchronizing %d\n", int(engine->isStarted()), int(engine->isSynchronizing()));
    std::fflush(stdout);
}

class SyncKill : public ::testing::Test {
protected:
    ts::test::NotSystemGroupScope group;
    lumora::test::TempDir tmp;

    void SetUp() override { ASSERT_TRUE(killServer().ok) << killServer().ServerLog(); }

    // Runs the child; kills it after `killAfter` events (0: never). Answers its last line.
    // With `tmpfsSize` the child runs in a user and mount namespace of its own, its root
    // on a tmpfs of that size; every line it wrote is kept in `childLines`.
    // With `stopAt` the child stops itself at that step of the engine and is killed there
    // (killAfter then unused); it answers "not reached" when the run ends first.
    std::string runChild(int killAfter, const std::string& tmpfsSize = "", const std::string& stopAt = "") {
        childLines.clear();
        char self[4096] = {};
        if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return "no executable";
        int out[2];
        if (pipe(out) != 0) return "no pipe";
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            setenv("LUMORA_SYNC_CHILD_ROOT", (tmp / "sync").c_str(), 1);
            setenv("LUMORA_SYNC_CHILD_HOST", ("localhost:" + std::to_string(killServer().port)).c_str(), 1);
            setenv("LUMORA_SYNC_EXTRA_CA", ts::test::Pki().caPem.c_str(), 1);
            setenv("LUMORA_SYNC_CHILD_TMPDIR", (tmp / "tmp").c_str(), 1);
            if (!stopAt.empty()) setenv("TANDEMSYNC_STOP_AT", stopAt.c_str(), 1);
            if (!tmpfsSize.empty()) {
                const std::string script = "mount -t tmpfs -o size=" + tmpfsSize +
                                           " lumora-full \"$0\" && exec \"$1\" --gtest_filter=SyncChild.Run --gtest_brief=1";
                execl("/usr/bin/unshare", "unshare", "-rm", "/bin/sh", "-c", script.c_str(), (tmp / "sync").c_str(), self,
                      static_cast<char*>(nullptr));
                _exit(127);
            }
            execl(self, "sync_tests", "--gtest_filter=SyncChild.Run", "--gtest_brief=1", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        if (!stopAt.empty()) {
            int status = 0;
            waitpid(pid, &status, WUNTRACED);
            close(out[0]);
            if (!WIFSTOPPED(status)) return "not reached";
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return "killed";
        }
        FILE* in = fdopen(out[0], "r");
        char line[256];
        std::string last;
        int events = 0;
        while (std::fgets(line, sizeof line, in)) {
            const std::string got = line;
            childLines.push_back(got);
            if (std::getenv("LUMORA_SYNC_KILL_TRACE")) std::fputs(line, stderr);
            if (got.rfind("result ", 0) == 0 || got.rfind("error ", 0) == 0) last += got;
            if (got.rfind("event ", 0) == 0 && ++events == killAfter) {
                kill(pid, SIGKILL);
                last = "killed";
                break;
            }
        }
        std::fclose(in);
        int status = 0;
        waitpid(pid, &status, 0);
        return last;
    }

    std::vector<std::string> childLines;

    void putLocal(const std::string& rel, const std::string& text) {
        tmp.write("sync/files/" + rel, text);
        const time_t t = ::time(nullptr) - 86400;
        utimbuf tb{t, t};
        ::utime((tmp / "sync/files" / rel).c_str(), &tb);
    }

    // Every original, whole, on the device; on the cloud each either absent or whole.
    void checkNothingLostOrCut(const std::map<std::string, std::string>& local,
                               const std::map<std::string, std::string>& remote, bool settled) {
        for (const auto& [name, text] : local) {
            EXPECT_TRUE(slurp(tmp / "sync/files" / name) == text) << name << " on the device";
            const fs::path c = killServer().tree() / name;
            if (fs::exists(c) || settled) {
                EXPECT_TRUE(slurp(c) == text) << name << " on the cloud";
            }
        }
        for (const auto& [name, text] : remote) {
            EXPECT_TRUE(slurp(killServer().tree() / name) == text) << name << " on the cloud";
            const fs::path d = tmp / "sync/files" / name;
            if (fs::exists(d) || settled) {
                EXPECT_TRUE(slurp(d) == text)
                    << name << " on the device: " << (fs::exists(d) ? std::to_string(slurp(d).size()) : "absent");
            }
        }
        if (fs::exists(tmp / "sync/config")) {
            EXPECT_NO_THROW(sv::sync::JSON::decode(slurp(tmp / "sync/config")));
        }
    }

    void killedAt(std::uint32_t seed) {
        fs::remove_all(tmp / "sync");
        fs::create_directories(tmp / "tmp");
        std::mt19937 random(seed);
        std::map<std::string, std::string> local, remote;
        for (int i = 0; i < 4; ++i) local["l" + std::to_string(i) + ".kldx"] = std::string(24 * 1024 + i, char('a' + i));
        for (int i = 0; i < 3; ++i) remote["r" + std::to_string(i) + ".kldx"] = std::string(24 * 1024 + i, char('k' + i));
        for (const auto& [name, text] : local) putLocal(name, text);
        std::string other = "{\"wipe\": 1, \"other\": [";
        for (const auto& [name, text] : remote)
            other += std::string(other.back() == '[' ? "" : ",") + "[\"new\", \"/" + name + "\", \"" + text + "\"]";
        killServer().Control(other + "]}");
        // A run here makes about 30 events; any of them may be the last one.
        const int killAfter = 1 + int(random() % 30);
        const std::string last = runChild(killAfter);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", killed after event " + std::to_string(killAfter) + " (" + last + ")");
        checkNothingLostOrCut(local, remote, false);
        EXPECT_EQ(runChild(0), "result completed\n");
        checkNothingLostOrCut(local, remote, true);
        // The project list shows what the store holds besides the engine's own folder: no
        // temporary is left there, and every badge is settled (no status but synchronised).
        std::set<std::string> listed, expected;
        for (const auto& e : fs::directory_iterator(tmp / "sync/files"))
            if (e.path().filename() != "_tsdata_") listed.insert(e.path().filename().string());
        for (const auto* side : {&local, &remote})
            for (const auto& [name, text] : *side) expected.insert(name);
        EXPECT_EQ(listed, expected);
        const auto config = sv::sync::JSON::decode(slurp(tmp / "sync/config"));
        if (config["fileStatus"].isMap())
            for (const auto& [path, status] : config["fileStatus"].entries())
                EXPECT_EQ(status.asString(), "synchronized") << path;
    }
};

TEST_F(SyncKill, AtFiveSeededPoints) {
    for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) killedAt(seed);
}

// Runs killed while a lock's text is in the temporary folder (the copy written for the
// upload, the copy of a lock fetched to read it, this job's or another device's): the next
// run that takes the lock removes them, and the temporary folder is as empty as before.
TEST_F(SyncKill, CopiesOfTheLockKilledRunsLeftInTheTemporaryFolderGoWithTheNextRun) {
    // Another device's lock, its folder's address long enough to take it past a lock's
    // usual size.
    const std::string theirs =
        "By: their-phone.ann [c0ffee] at: 2026.12.28 10:00:00 +0000 (process 7, run 1)\\n"
        "https://store.example/" +
        std::string(600, 'd');
    const struct {
        const char* what;
        std::string storeLock;
        std::vector<std::string> steps;
    } rows[] = {
        {"this job's lock uploaded", "", {"lock-uploaded"}},
        {"this job's killed run's lock fetched", "", {"lock-uploaded", "lock-fetched"}},
        {"another device's lock fetched, then taken down", theirs, {"lock-fetched"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(tmp / "sync");
        fs::remove_all(tmp / "tmp");
        fs::create_directories(tmp / "tmp");
        putLocal("l0.kldx", std::string(24 * 1024, 'a'));
        if (row.storeLock.empty())
            killServer().Control("{\"wipe\": 1}");
        else
            killServer().Control("{\"wipe\": 1, \"other\": [[\"new\", \"/_tsdata_/lock.tsl\", \"" + row.storeLock +
                                 "\"]]}");
        auto left = [&] {
            std::set<std::string> names;
            for (const auto& e : fs::directory_iterator(tmp / "tmp")) names.insert(e.path().filename().string());
            return names;
        };
        for (const auto& step : row.steps) {
            ASSERT_EQ(runChild(0, "", step), "killed") << step;
            EXPECT_FALSE(left().empty()) << "the run killed at " << step << " left no copy of the lock";
        }
        if (!row.storeLock.empty()) killServer().Control("{\"other\": [[\"delete\", \"/_tsdata_/lock.tsl\"]]}");
        // Beside them, names of that form that are not a killed run's copies stay: one a
        // live process made, another account's, a link and a folder of a gone maker's
        // name; and a gone maker's file of any content goes.
        auto named = [](pid_t maker, int n) {
            char name[64];
            std::snprintf(name, sizeof name, "tslk_%d-%08x5e3605b4", n, unsigned(maker));
            return std::string(name);
        };
        const pid_t gone = fork();
        if (gone == 0) _exit(0);
        waitpid(gone, nullptr, 0);
        const fs::path outside = tmp / "outside";
        tmp.write("outside", "kept");
        tmp.write("tmp/" + named(getpid(), 1), "live");
        tmp.write("tmp/" + named(gone, 2), std::string(2048, '\xff'));
        fs::create_symlink(outside, tmp / "tmp" / named(gone, 3));
        fs::create_directory(tmp / "tmp" / named(gone, 4));
        std::set<std::string> kept = {named(getpid(), 1), named(gone, 3), named(gone, 4)};
        tmp.write("tmp/" + named(gone, 5), "theirs");
        if (chown((tmp / "tmp" / named(gone, 5)).c_str(), 65534, 65534) == 0)
            kept.insert(named(gone, 5));
        else
            fs::remove(tmp / "tmp" / named(gone, 5));
        EXPECT_EQ(runChild(0), "result completed\n");
        EXPECT_EQ(left(), kept);
        EXPECT_EQ(slurp(outside), "kept");
    }
}

// A download that does not fit on the device: the engine's own "no space" failure is 304,
// the run fails and is not started again at once, and the cloud keeps its file. The child
// has a tmpfs of its own (a user namespace); without them the case cannot run here.
TEST_F(SyncKill, AFullDeviceFailsTheRun) {
    fs::create_directories(tmp / "sync");
    const std::string probe = "unshare -rm sh -c 'mount -t tmpfs -o size=64k lumora-probe \"$0\"' '" +
                              (tmp / "sync").string() + "' 2>/dev/null";
    if (std::system(probe.c_str()) != 0) GTEST_SKIP() << "no user and mount namespaces for a private tmpfs";
    const std::string big(512 * 1024, 'z');
    killServer().Control("{\"wipe\": 1, \"other\": [[\"new\", \"/big.kldx\", \"" + big + "\"]]}");
    const std::string last = runChild(0, "256k");
    std::string lines;
    for (const auto& line : childLines) lines += line;
    EXPECT_NE(last.find("result aborted\n"), std::string::npos) << lines;
    bool full = false;
    for (const auto& line : childLines) full = full || line.rfind("code 304 ", 0) == 0;
    EXPECT_TRUE(full) << lines;
    EXPECT_NE(lines.find("started 1 synchronizing 0"), std::string::npos) << "failed, not restarted at once: " << lines;
    EXPECT_EQ(slurp(killServer().tree() / "big.kldx"), big) << "the cloud keeps its file";
}

// The long hunt (bench/SyncKillBench.cpp runs it): LUMORA_SYNC_KILL_POINTS seeds from
// LUMORA_SYNC_KILL_FIRST_SEED on.
TEST_F(SyncKill, ManySeededPoints) {
    const char* points = std::getenv("LUMORA_SYNC_KILL_POINTS");
    if (!points) GTEST_SKIP() << "set LUMORA_SYNC_KILL_POINTS";
    const char* first = std::getenv("LUMORA_SYNC_KILL_FIRST_SEED");
    const std::uint32_t from = first ? std::uint32_t(std::strtoul(first, nullptr, 10)) : 100;
    for (std::uint32_t seed = from; seed < from + std::uint32_t(std::atoi(points)); ++seed) {
        killedAt(seed);
        if (HasFailure()) break;
    }
}

}  // namespace

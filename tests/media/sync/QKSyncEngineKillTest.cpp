// Saves killed outright at seeded points, many times: the project is always the old one
// or the new one whole, and the next start clears what a cut save left in "tmp".
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "SyncWrapperWorld.h"

namespace media::test {
namespace {

namespace fs = std::filesystem;

// Generation g of the project: its first line names it, so a reader can tell a whole one.
std::string generation(int g) {
    return "gen " + std::to_string(g) + "\n" + std::string(4000 + 37 * g, char('a' + g % 26));
}

bool isWhole(const std::string& text) {
    if (text.rfind("gen ", 0) != 0) return false;
    return text == generation(std::atoi(text.c_str() + 4));
}

// The child: streamed saves of three blocks one after another, a line after each step.
class SyncWrapperChild : public SyncWrapperWorld {};

TEST_F(SyncWrapperChild, Saves) {
    const char* homeEnv = std::getenv("LUMORA_SAVE_CHILD_HOME");
    if (!homeEnv) GTEST_SKIP() << "run by SyncWrapperKill";
    aeris::File::setApplicationStoragePath(homeEnv);
    auto w = wrapper();
    for (int g = 1; g < 400; ++g) {
        const std::string text = generation(g);
        const std::size_t third = text.size() / 3;
        auto handle = w->startSaveSyncFileStream(std::make_shared<QKSyncFile>("/p.kldx"), answers->ask("saveFile"));
        std::printf("start\n");
        std::fflush(stdout);
        for (std::size_t at = 0; at < text.size(); at += third) {
            const std::string block = text.substr(at, third);
            w->progressSaveSyncFileStream({reinterpret_cast<const std::uint8_t*>(block.data()), block.size()}, handle,
                                          answers->ask("saveFile"));
            std::printf("block\n");
            std::fflush(stdout);
        }
        w->completeSaveSyncFileStream(handle, answers->ask("saveFile"));
        std::printf("saved %d\n", g);
        std::fflush(stdout);
    }
}

class SyncWrapperKill : public SyncWrapperWorld {};

TEST_F(SyncWrapperKill, AKilledSaveLeavesTheOldOrTheNewProject) {
    put("p.kldx", generation(0));
    std::mt19937 seeds(77);
    for (int round = 0; round < 8; ++round) {
        const int killAfter = std::uniform_int_distribution<int>(1, 30)(seeds);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            setenv("LUMORA_SAVE_CHILD_HOME", home().c_str(), 1);
            execl("/proc/self/exe", "media_sync_tests", "--gtest_filter=SyncWrapperChild.Saves", "--gtest_brief=1",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        FILE* in = fdopen(out[0], "r");
        char line[128];
        int lines = 0;
        while (std::fgets(line, sizeof line, in))
            if (++lines == killAfter) {
                kill(pid, SIGKILL);
                break;
            }
        std::fclose(in);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_EQ(lines, killAfter) << "the child ended before its kill";
        const std::string project = slurp(files() / "p.kldx");
        EXPECT_TRUE(isWhole(project)) << "round " << round << " after " << killAfter << " lines: "
                                      << project.size() << " bytes";
    }
    // The next start clears the temporaries of the cut saves, and the project is whole.
    wrapper();
    for (const auto& entry : fs::directory_iterator(home() / "sync" / "tmp"))
        EXPECT_NE(entry.path().filename().string().rfind(".save-", 0), 0u) << entry.path();
    EXPECT_TRUE(isWhole(slurp(files() / "p.kldx")));
}

}  // namespace
}  // namespace media::test

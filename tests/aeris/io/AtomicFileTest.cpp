#include "aeris/io/AtomicFile.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "aeris/core/Errors.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// What the copy answered: "made", "not made" (copyNew found the target there), or the
// error's id.
std::string answerOf(const std::function<bool()>& copy) {
    try {
        return copy() ? "made" : "not made";
    } catch (const aeris::Error& error) {
        return "error " + std::to_string(error.errorID());
    }
}

// The same in a child process running as an ordinary user (CI runs the tests as root,
// whom a folder's mode does not stop); the answer comes back by the exit code.
std::string answerAsOrdinaryUser(const std::function<bool()>& copy) {
    if (::geteuid() != 0) return answerOf(copy);
    const std::vector<std::string> answers = {"made", "not made",
                                              "error " + std::to_string(aeris::errorIds::ACCESS_DENIED)};
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
        const auto at = std::find(answers.begin(), answers.end(), answerOf(copy));
        ::_exit(int(at - answers.begin()));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > int(answers.size())) return "the child failed";
    return WEXITSTATUS(status) == int(answers.size()) ? "another answer" : answers[WEXITSTATUS(status)];
}

// The folder's names, temporaries included.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Larger than the copy's buffer, so that a limit between the two stops it halfway.
std::string bigBytes() {
    std::string bytes(std::size_t(3) << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 131 + (i >> 12));
    return bytes;
}

}  // namespace

// copyNew and copyOver, each case for both: the answer, the target's bytes after it (the
// old ones unless the copy was made), and no temporary left in the target's folder.
TEST(AtomicFileCopy, ACopyIsWholeInPlaceOrNotThereAndTheOldBytesStay) {
    lumora::test::TempDir dir;
    // Passable by the ordinary user of the unwritable folder's case.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const std::string big = bigBytes();
    const std::string tooLarge = "error " + std::to_string(aeris::errorIds::FILE_TOO_LARGE);
    const struct {
        const char* what;
        std::string source;  // the source's bytes; none: no source
        bool targetThere;    // the target holds "the old bytes" first
        bool unwritable;     // the target's folder refuses an ordinary user
        rlim_t limit;        // a file-size limit while copying, 0 for none
        std::string copyNew, copyOver;
    } cases[] = {
        {"a new target", "the new bytes", false, false, 0, "made", "made"},
        {"over a target", big, true, false, 0, "not made", "made"},
        {"no source", "", true, false, 0, "error " + std::to_string(aeris::errorIds::FILE_NOT_FOUND),
         "error " + std::to_string(aeris::errorIds::FILE_NOT_FOUND)},
        {"a folder that refuses the user", "the new bytes", true, true, 0,
         "error " + std::to_string(aeris::errorIds::ACCESS_DENIED),
         "error " + std::to_string(aeris::errorIds::ACCESS_DENIED)},
        {"a file-size limit halfway", big, true, false, rlim_t(1) << 21, tooLarge, tooLarge},
        {"a file-size limit, no target", big, false, false, rlim_t(1) << 21, tooLarge, tooLarge},
    };
    for (const auto& c : cases) {
        for (const bool over : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (over ? ", copyOver" : ", copyNew"));
            const fs::path folder = dir / "folder";
            fs::remove_all(folder);
            fs::create_directories(folder);
            const fs::path source = dir / "source", target = folder / "target";
            fs::remove(source);
            if (!c.source.empty()) dir.write("source", c.source);
            if (c.targetThere) dir.write("folder/target", "the old bytes");
            fs::permissions(folder, c.unwritable
                                        ? fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec
                                        : fs::perms::owner_all);
            const std::function<bool()> copy = [&] {
                if (!over) return aeris::atomicFile::copyNew(source, target);
                aeris::atomicFile::copyOver(source, target, 0644);
                return true;
            };
            std::string answer;
            if (c.unwritable) {
                fs::permissions(source, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
                answer = answerAsOrdinaryUser(copy);
            } else if (c.limit) {
                lumora::test::FileSizeLimit limit(c.limit);
                answer = answerOf(copy);
            } else {
                answer = answerOf(copy);
            }
            EXPECT_EQ(answer, over ? c.copyOver : c.copyNew);
            fs::permissions(folder, fs::perms::owner_all);
            const bool made = answer == "made";
            std::vector<std::string> names;
            if (made || c.targetThere) names.push_back("target");
            EXPECT_EQ(namesIn(folder), names) << "a temporary was left, or the target went";
            if (made)
                EXPECT_EQ(lumora::test::readWholeFile(target), c.source);
            else if (c.targetThere)
                EXPECT_EQ(lumora::test::readWholeFile(target), "the old bytes");
        }
    }
}

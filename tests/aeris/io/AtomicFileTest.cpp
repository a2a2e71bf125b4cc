#include "aeris/io/AtomicFile.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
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

namespace {

// A folder holding one file "data" of `bytes`.
void folderWith(const fs::path& folder, const std::string& bytes) {
    fs::create_directories(folder);
    std::ofstream(folder / "data") << bytes;
}

// What stands at `path`: "folder <data>", "file <bytes>" or "none".
std::string whatIsAt(const fs::path& path) {
    if (fs::is_directory(fs::symlink_status(path))) return "folder " + lumora::test::readWholeFile(path / "data");
    if (fs::exists(fs::symlink_status(path))) return "file " + lumora::test::readWholeFile(path);
    return "none";
}

struct WithoutExchange {
    explicit WithoutExchange(bool without) { aeris::atomicFile::withoutExchangeForTesting(without); }
    ~WithoutExchange() { aeris::atomicFile::withoutExchangeForTesting(false); }
};

}  // namespace

// replaceEntry for each kind over each kind, with and without an exchange of names: the new
// entry under the name, the old one gone, nothing hidden left; a replacement that cannot be
// made (a folder that may not change) keeps the old one.
TEST(AtomicFileReplaceEntry, TheNewEntryTakesTheNameAndTheOldGoesOnlyThen) {
    lumora::test::TempDir dir;
    const struct {
        const char* what;
        std::function<void(const fs::path&)> source, target;
        std::string after;
    } cases[] = {
        {"a folder over a folder", [](const fs::path& p) { folderWith(p, "new"); },
         [](const fs::path& p) { folderWith(p, "old"); }, "folder new"},
        {"a folder over a file", [](const fs::path& p) { folderWith(p, "new"); },
         [](const fs::path& p) { std::ofstream(p) << "old"; }, "folder new"},
        {"a file over a folder", [](const fs::path& p) { std::ofstream(p) << "new"; },
         [](const fs::path& p) { folderWith(p, "old"); }, "file new"},
        {"a folder where nothing is", [](const fs::path& p) { folderWith(p, "new"); }, [](const fs::path&) {},
         "folder new"},
    };
    for (const bool without : {false, true}) {
        const WithoutExchange exchange(without);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (without ? ", without an exchange" : ""));
            const fs::path folder = dir / "folder";
            fs::remove_all(folder);
            fs::create_directories(folder);
            c.source(folder / ".incoming");
            c.target(folder / "Trips");
            aeris::atomicFile::replaceEntry(folder / ".incoming", folder / "Trips");
            EXPECT_EQ(whatIsAt(folder / "Trips"), c.after);
            EXPECT_EQ(namesIn(folder), std::vector<std::string>{"Trips"});
        }
    }
}

// What a replacement killed part way leaves, swept at the next start: the old entry put
// aside comes back where its name is empty and goes where the new one took it; work
// folders and temporaries go; what a live writer holds (locked) stays.
TEST(AtomicFileSweep, TheNextStartFinishesWhatAKilledReplacementLeft) {
    lumora::test::TempDir dir;
    const fs::path folder = dir / "folder";
    const struct {
        const char* what;
        std::function<void()> leave;
        std::vector<std::string> names;
        std::string trips;
    } cases[] = {
        {"the old aside, no new one in",
         [&] { folderWith(folder / ".Trips.replaced-0a1b2c", "old"); },
         {"Trips"},
         "folder old"},
        {"the old aside, the new one in",
         [&] {
             folderWith(folder / ".Trips.replaced-0a1b2c", "old");
             folderWith(folder / "Trips", "new");
         },
         {"Trips"},
         "folder new"},
        {"a file put aside", [&] { std::ofstream(folder / ".Trips.replaced-0a1b2c") << "old"; }, {"Trips"}, "file old"},
        {"a work folder and a temporary",
         [&] {
             folderWith(folder / ".writing-Ab12Cd", "half");
             std::ofstream(folder / ".Trips.tmp-Xy12Zw") << "half";
             folderWith(folder / "Trips", "old");
         },
         {"Trips"},
         "folder old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        c.leave();
        aeris::atomicFile::sweep(folder);
        EXPECT_EQ(namesIn(folder), c.names);
        EXPECT_EQ(whatIsAt(folder / "Trips"), c.trips);
    }
    // A writer at work holds its folder locked: the sweep passes it by.
    fs::remove_all(folder);
    folderWith(folder / ".writing-Ab12Cd", "half");
    const int held = ::open((folder / ".writing-Ab12Cd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    aeris::atomicFile::sweep(folder);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{".writing-Ab12Cd"});
    ::close(held);
    // In a folder the user chose only one target's temporaries go: others' hidden files stay.
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const char* name : {".Big.bin.tmp-Ab12Cd", ".notes.tmp-Ab12Cd", ".Big.bin.tmp-longer-name", "Big.bin"})
        std::ofstream(folder / name) << "bytes";
    aeris::atomicFile::sweepTemporariesOf(folder / "Big.bin");
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{".Big.bin.tmp-longer-name", ".notes.tmp-Ab12Cd", "Big.bin"}));
}

// createFirstFree takes the first free name; writers at once each keep one of their own,
// whole.
TEST(AtomicFileCreateFirstFree, EachWriterKeepsANameOfItsOwn) {
    lumora::test::TempDir dir;
    const auto nameFor = [](int n) { return "Picture " + std::to_string(n + 1) + ".png"; };
    dir.write("Picture 1.png", "taken");
    EXPECT_EQ(aeris::atomicFile::createFirstFree(dir.path(), nameFor, 10, "mine").filename(), "Picture 2.png");
    EXPECT_EQ(lumora::test::readWholeFile(dir / "Picture 1.png"), "taken");
    std::vector<std::thread> writers;
    const std::string big = bigBytes();
    for (int w = 0; w < 8; ++w)
        writers.emplace_back(
            [&, w] { aeris::atomicFile::createFirstFree(dir.path(), nameFor, 100, big + std::to_string(w)); });
    for (auto& writer : writers) writer.join();
    std::set<std::string> kept;
    for (const auto& name : namesIn(dir.path())) {
        EXPECT_NE(name.front(), '.') << name << " was left";
        const std::string bytes = lumora::test::readWholeFile(dir / name);
        if (bytes.size() > big.size()) kept.insert(bytes.substr(big.size()));
    }
    EXPECT_EQ(kept.size(), 8u) << "a writer's picture went";
    try {
        aeris::atomicFile::createFirstFree(dir.path(), nameFor, 2, "no room");
        ADD_FAILURE() << "every name was taken";
    } catch (const aeris::Error&) {}
    EXPECT_EQ(namesIn(dir.path()).size(), 10u);
}

// removeEntry takes a folder tree or a file out of its name at once and leaves nothing
// hidden; a name already gone is no error.
TEST(AtomicFileRemoveEntry, TheEntryLeavesItsNameWholeAndNothingStays) {
    lumora::test::TempDir dir;
    const fs::path folder = dir / "folder";
    folderWith(folder / "Plugin" / "inner", "deep");
    std::ofstream(folder / "Notes") << "a file";
    for (const char* name : {"Plugin", "Notes", "Gone"}) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(aeris::atomicFile::removeEntry(folder / name));
    }
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{});
}

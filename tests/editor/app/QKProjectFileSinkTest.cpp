/*
 * Drives QKProjectFileSink with real files in a temporary folder: blocks go to a temporary file
 * after open, and commit puts it in the target's place. The first tests check which files and
 * modes are left when a save commits, is dropped or fails part-way. Forked children then stand in
 * for savers that died, one of them killed over and over in mid-save. The last two tests give the
 * sink the identity of the file as opened and change the target before commit, so the save has to
 * go to a second name.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "ProjectFixture.h"
#include "editor/app/QKProjectFileSink.h"
#include "projectfile/QKProjectFile.h"
#include "support/TempDir.h"

using namespace editor::app;
using namespace projectfile;
using namespace editor::app::test;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A file that is missing or cannot be opened gives an empty result, not an error, as the iterators
// end at once.
Bytes fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Saves through a sink; `onBlock` runs before each block goes out.
bool saveProject(const QKProjectData& data, const std::string& path, const std::function<void()>& onBlock = {}) {
    QKProjectFileSink sink;
    if (!sink.open(path)) return false;
    std::string error;
    bool written = QKProjectFile::write(
        data,
        [&](std::span<const std::uint8_t> block) {
            if (onBlock) onBlock();
            return sink.append(block);
        },
        error);
    // Commit is reached only when every block was written. Otherwise the sink is destroyed
    // uncommitted at the return and the target keeps its content.
    return written && sink.commit();
}

std::vector<std::string> folderNames(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to compare with a literal
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(QKProjectFileSink, OnlyACommitReplacesTheOldFile) {
    lumora::test::TempDir dir;
    const std::string target = (dir / "doc.kldx").string();
    dir.write("doc.kldx", "old");

    {
        QKProjectFileSink sink;
        ASSERT_TRUE(sink.open(target));
        EXPECT_TRUE(std::filesystem::exists(sink.temporaryPath()));
        ASSERT_TRUE(sink.append(Bytes{1, 2, 3}));
    }  // dropped without a commit
    EXPECT_EQ(dir.read("doc.kldx"), "old");
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"doc.kldx"});

    // A writer whose later block fails leaves the old file and no temporary.
    QKProjectFileSink failing;
    ASSERT_TRUE(failing.open(target));
    std::string error;
    int blocks = 0;
    // The first block makes the counter 1 and is appended; the second makes it 2 and is refused
    // before it reaches the sink. The sample project therefore has to come out in at least two
    // blocks, or the write would succeed.
    EXPECT_FALSE(QKProjectFile::write(
        sampleProject(20, 10, 3),
        [&](std::span<const std::uint8_t> block) { return ++blocks < 2 && failing.append(block); }, error));
    // This sink stays in scope to the end of the test, so its destructor would run too late for
    // the folder check below.
    failing.abort();
    EXPECT_EQ(dir.read("doc.kldx"), "old");
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"doc.kldx"});

    QKProjectFileSink sink;
    ASSERT_TRUE(sink.open(target));
    ASSERT_TRUE(sink.append(Bytes{'n', 'e'}));
    ASSERT_TRUE(sink.append(Bytes{'w'}));
    ASSERT_TRUE(sink.commit());
    EXPECT_EQ(dir.read("doc.kldx"), "new");
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"doc.kldx"});
    EXPECT_FALSE(sink.append(Bytes{1}));  // spent

    QKProjectFileSink nowhere;
    EXPECT_FALSE(nowhere.open((dir / "missing/doc.kldx").string()));
    EXPECT_NE(nowhere.error(), "");
}

TEST(QKProjectFileSink, ASaveKeepsTheModeAndWritesThroughLinks) {
    lumora::test::TempDir dir;
    // The chain stops at the first step that fails, so commit runs only after a full append.
    const auto save = [](const std::filesystem::path& target, const char* text) {
        QKProjectFileSink sink;
        const std::string bytes = text;
        return sink.open(target.string()) &&
               sink.append(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())) &&
               sink.commit();
    };
    // lstat does not follow a link, so this gives the mode of the path itself. A missing path
    // gives 0, which equals none of the modes expected here.
    const auto mode = [](const std::filesystem::path& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    // With 0444 the old file cannot be opened for writing by an ordinary user, yet the save has to
    // succeed and leave the new file read-only too.
    for (const mode_t kept : {0600u, 0640u, 0444u}) {
        SCOPED_TRACE(kept);
        const auto target = dir.write("private.kldx", "old");
        ASSERT_EQ(::chmod(target.c_str(), kept), 0);
        ASSERT_TRUE(save(target, "new"));
        EXPECT_EQ(dir.read("private.kldx"), "new");
        EXPECT_EQ(mode(target), kept);
        std::filesystem::remove(target);
    }

    // Opened through a link (relative, through a second link): the file behind the links
    // gets the content, the links stay, and the temporary was made beside that file.
    const auto real = dir.write("store/real.kldx", "old");
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    std::filesystem::create_directories(dir / "view");
    // A relative link is resolved from the folder holding it: from view/ this leads to
    // store/real.kldx, whatever the working directory is.
    std::filesystem::create_symlink("../store/real.kldx", dir / "view/inner.kldx");
    std::filesystem::create_symlink((dir / "view/inner.kldx"), dir / "outer.kldx");
    ASSERT_TRUE(save(dir / "outer.kldx", "through"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "outer.kldx"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "view/inner.kldx"));
    EXPECT_EQ(dir.read("store/real.kldx"), "through");
    EXPECT_EQ(mode(real), 0600u);
    EXPECT_EQ(folderNames(dir / "store"), std::vector<std::string>{"real.kldx"});
    EXPECT_EQ(folderNames(dir / "view"), std::vector<std::string>{"inner.kldx"});

    // A link to a file not there yet: the save makes that file and the link holds.
    std::filesystem::create_symlink("store/later.kldx", dir / "pending.kldx");
    ASSERT_TRUE(save(dir / "pending.kldx", "first"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "pending.kldx"));
    EXPECT_EQ(dir.read("store/later.kldx"), "first");
}

TEST(QKProjectFileSink, LeftoversOfDeadSaversGoAtTheNextSave) {
    lumora::test::TempDir dir;
    pid_t dead = fork();
    // _exit leaves out the exit handlers and stream flushing that the child inherited from the
    // test program.
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    // Until it is reaped, an exited child remains a zombie whose pid still exists, so it would not
    // yet count as gone.
    waitpid(dead, nullptr, 0);
    // Of the three leftovers only this one has both the saved project's name and a dead pid; the
    // other two each miss one condition and have to stay.
    dir.write("doc.kldx.saving-" + std::to_string(dead) + "-7", "stale");
    dir.write("doc.kldx.saving-1-3", "a live process's save");  // pid 1 lives
    dir.write("other.kldx.saving-" + std::to_string(dead) + "-1", "another project's");
    ASSERT_TRUE(saveProject(sampleProject(20, 10, 2), (dir / "doc.kldx").string()));
    EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"doc.kldx", "doc.kldx.saving-1-3",
                                                                 "other.kldx.saving-" + std::to_string(dead) + "-1"}));
}

TEST(QKProjectFileSink, ASaverKilledAnywhereLeavesTheOldOrTheNewProject) {
    lumora::test::TempDir dir;
    const std::string target = (dir / "doc.kldx").string();
    const QKProjectData first = sampleProject(64, 48, 6);
    const QKProjectData second = sampleProject(48, 64, 9);
    std::string error;
    // The rounds compare whole files with these bytes, which relies on the writer giving the same
    // bytes for the same data each time.
    const Bytes firstBytes = QKProjectFile::writeToBytes(first, error);
    const Bytes secondBytes = QKProjectFile::writeToBytes(second, error);
    ASSERT_TRUE(saveProject(first, target));

    // The fixed seed repeats the tick counts from run to run; where exactly the kill lands still
    // depends on scheduling.
    std::mt19937 random(27);
    int sawSecond = 0;
    for (int round = 0; round < 40; ++round) {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // With no read end left in the child, its next tick after the parent closes its own
            // end cannot succeed, so the endless loop cannot outlive the parent.
            close(pipeFds[0]);
            for (int n = 0;; ++n) {
                // A tick goes out before each block and once after the save, so the kill can also
                // fall between a finished save and the next one.
                auto tick = [&] {
                    char c = 1;
                    if (write(pipeFds[1], &c, 1) != 1) _exit(1);
                };
                saveProject(n % 2 == 0 ? second : first, target, tick);
                tick();
            }
        }
        // If the parent kept this write end, its read would never see the end of the pipe and
        // would hang should the child exit early.
        close(pipeFds[1]);
        // The child reports every block; it dies after a random number of them.
        int ticks = static_cast<int>(random() % 40);
        char c;
        // With 0 ticks the child may die before it starts saving. The pipe buffers ticks, so the
        // child can be further on than the count read here.
        for (int i = 0; i < ticks && read(pipeFds[0], &c, 1) == 1; ++i) {}
        kill(child, SIGKILL);
        // Once the child is reaped nothing of it can still change the target, and its pid is dead
        // when later saves look for leftovers.
        waitpid(child, nullptr, 0);
        close(pipeFds[0]);

        // The target is not reset between rounds, so either project may be the one that was there
        // when this round began.
        Bytes now = fileBytes(target);
        bool isFirst = now == firstBytes;
        bool isSecond = now == secondBytes;
        ASSERT_TRUE(isFirst || isSecond) << "round " << round << ": " << now.size() << " bytes";
        sawSecond += isSecond;
        ASSERT_TRUE(QKProjectFile::read(now).ok);
    }
    // Without a round that ended on the second project, no child would be shown to have replaced
    // the file at all.
    EXPECT_GT(sawSecond, 0);
    // A last save that is not interrupted has to clear the temporaries of the killed children.
    ASSERT_TRUE(saveProject(first, target));
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"doc.kldx"});
}

// A guarded save whose target another writer replaced or rewrote during the save keeps that
// file and takes the free name it is given; an unchanged or vanished target is saved in
// place.
TEST(QKProjectFileSink, AGuardedSaveGoesBesideAFileChangedMeanwhile) {
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> meanwhile;
        bool diverted;
    } cases[] = {
        {"nothing", [](const std::filesystem::path&) {}, false},
        {"replaced",
         [](const std::filesystem::path& p) {
             // The rename puts a different file at the same path. The next case keeps the file and
             // lengthens it from "opened" to "opened+theirs", so both kinds of change have to be
             // noticed.
             std::ofstream(p.string() + ".other") << "theirs";
             std::filesystem::rename(p.string() + ".other", p);
         },
         true},
        {"rewritten in place", [](const std::filesystem::path& p) { std::ofstream(p, std::ios::app) << "+theirs"; },
         true},
        {"deleted", [](const std::filesystem::path& p) { std::filesystem::remove(p); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lumora::test::TempDir dir;
        const std::filesystem::path target = dir / "doc.kldx", beside = dir / "doc1.kldx";
        dir.write("doc.kldx", "opened");
        const auto opened = QKFileIdentity::of(target.string());
        ASSERT_TRUE(opened);
        QKProjectFileSink sink;
        ASSERT_TRUE(sink.open(target.string()));
        sink.guard(*opened, [&] { return beside.string(); });
        ASSERT_TRUE(sink.append(Bytes{1, 2, 3}));
        c.meanwhile(target);
        // Read after the other writer's change, so it holds that writer's content. For the deleted
        // target it is empty and is not compared.
        const Bytes before = fileBytes(target);
        ASSERT_TRUE(sink.commit()) << sink.error();
        // The committed path is empty for a save in place and names the file only when the save
        // went beside.
        EXPECT_EQ(sink.committedPath(), c.diverted ? beside.string() : std::string());
        EXPECT_EQ(fileBytes(c.diverted ? beside : target), (Bytes{1, 2, 3}));
        if (c.diverted) EXPECT_EQ(fileBytes(target), before);
        EXPECT_EQ(sink.committedIdentity(), QKFileIdentity::of(c.diverted ? beside.string() : target.string()));
    }
}

// Two programs saving one project at the same moment, both opened from the same version,
// or both saving a new project under a name that was free when they began (no file has the
// empty identity): held together just before their check, one puts its file in place and
// the other finds that file there and goes beside it. Neither version is lost, in any round.
TEST(QKProjectFileSink, TwoGuardedSavesMeetingAtTheCheckKeepBoth) {
    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "the project as opened" : "a free name");
        lumora::test::TempDir dir;
        const std::filesystem::path target = dir / "doc.kldx";
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(round);
            std::filesystem::remove(target);
            if (existing) dir.write("doc.kldx", "opened");
            std::filesystem::remove(dir / "doc-a.kldx");
            std::filesystem::remove(dir / "doc-b.kldx");
            // The identity is read anew in each round, as the file was removed and written again.
            // The empty identity is wrapped in an optional so both branches have one type.
            const auto opened = existing ? QKFileIdentity::of(target.string()) : std::optional(QKFileIdentity{});
            ASSERT_TRUE(opened);
            // Each save has to arrive exactly once; if one never reached its check, the other
            // would wait here for good.
            std::barrier meet(2);
            struct Save {
                std::string name;
                QKProjectFileSink sink;
                bool committed = false;
            } saves[2];
            saves[0].name = "a";
            saves[1].name = "b";
            for (auto& save : saves) {
                ASSERT_TRUE(save.sink.open(target.string()));
                save.sink.guard(*opened,
                                [&dir, name = save.name] { return (dir / ("doc-" + name + ".kldx")).string(); });
                save.sink.beforeCheck([&meet] { meet.arrive_and_wait(); });
                ASSERT_TRUE(save.sink.append(Bytes(save.name.begin(), save.name.end())));
            }
            // The commits need two threads, since one thread would block at the barrier before it
            // could start the second.
            std::thread other([&] { saves[1].committed = saves[1].sink.commit(); });
            // The result is stored and asserted only after the join: a failed assertion returns at
            // once, and destroying a thread not yet joined ends the program.
            saves[0].committed = saves[0].sink.commit();
            other.join();
            ASSERT_TRUE(saves[0].committed && saves[1].committed) << saves[0].sink.error() << saves[1].sink.error();
            // An empty path for save 0 makes save 1 the one aside. If both went beside, aside is 0
            // and the first assertion fails; if both went in place, aside is 1 and the second
            // fails.
            const int aside = saves[0].sink.committedPath().empty() ? 1 : 0;
            ASSERT_TRUE(saves[1 - aside].sink.committedPath().empty()) << "both went beside the project";
            ASSERT_FALSE(saves[aside].sink.committedPath().empty()) << "both replaced the project";
            const std::string inPlace = saves[1 - aside].name, beside = saves[aside].name;
            // Each save wrote its own name as content, so the text in a file tells which save made
            // it.
            EXPECT_EQ(dir.read("doc.kldx"), inPlace);
            EXPECT_EQ(dir.read("doc-" + beside + ".kldx"), beside);
            EXPECT_EQ(saves[aside].sink.committedPath(), (dir / ("doc-" + beside + ".kldx")).string());
        }
    }
}

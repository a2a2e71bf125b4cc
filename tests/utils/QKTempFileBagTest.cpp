/*
 * Tests a bag that hands out temporary files and folders under one private root and removes them
 * together. The first tests use a bag on a given parent; the later ones start the application's
 * bag, which makes a run folder inside a shared cache folder, remembers that folder in a
 * preference store and clears what dead runs left. The fixture replaces the store, the cache home
 * and the platform's temporary area, so several runs can be played in one test. A forked child
 * stands for a run that was killed. The last test covers removal when the application exits.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/core/Event.h"
#include "aeris/core/MainLoop.h"
#include "aeris/io/File.h"
#include "aeris/io/NativeApplication.h"
#include "support/ErrorId.h"
#include "support/LoopPump.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "utils/QKTempFileBag.h"

using utils::QKTempFileBag;
namespace fs = std::filesystem;

TEST(QKTempFileBag, HandsOutFreshNamesInAPrivateFolder) {
    lumora::test::TempDir parent;
    auto bag = QKTempFileBag::create(parent.path().string());
    struct stat st {};
    ASSERT_EQ(::stat(bag->rootPath().c_str(), &st), 0);
    // Masked to the permission bits: the owner has full access and nobody else any. This bag makes
    // its folder on creation.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto a = bag->createTempFile();
    auto b = bag->createTempDirectory();
    auto c = bag->createTempFile();
    const auto name = [](const aeris::File& f) { return fs::path(f.nativePath()).filename().string(); };
    // The number is read from the first name instead of being assumed, so the test depends on the
    // counting and not on where it starts.
    const int first = std::stoi(name(*a).substr(3));
    EXPECT_EQ(name(*a).substr(0, 3), "tmp");
    // Files and directories draw from one counter, so their names cannot clash.
    EXPECT_EQ(name(*b), "tmp" + std::to_string(first + 1));
    EXPECT_EQ(name(*c), "tmp" + std::to_string(first + 2));
    EXPECT_TRUE(fs::is_regular_file(a->nativePath()));
    EXPECT_EQ(fs::file_size(a->nativePath()), 0u);
    EXPECT_TRUE(fs::is_directory(b->nativePath()));
    // A name only: the next one, nothing made there (its writer makes it).
    auto d = bag->nameTempFile();
    EXPECT_EQ(name(*d), "tmp" + std::to_string(first + 3));
    // Uses symlink_status so that even a dangling link at that path would count as something made
    // there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(d->nativePath())));

    bag->deleteContents();
    // The root goes as well, not just what it holds, and the next request makes it again.
    EXPECT_FALSE(fs::exists(bag->rootPath()));
    EXPECT_TRUE(fs::exists(bag->createTempFile()->nativePath()));  // the folder comes back
    bag->deleteContents();
}

TEST(QKTempFileBag, AFolderThatCannotBeMadeRaisesAndAMissingBagIsNull) {
    lumora::test::TempDir parent;
    auto bag = QKTempFileBag::create(parent.path().string());
    bag->deleteContents();
    // A plain file now has the root's name, so the folder cannot be made again.
    parent.write(fs::path(bag->rootPath()).filename().string(), "a file in the way");
    EXPECT_THROW(bag->createTempFile(), aeris::IOError);
    // Asking for a name creates no file but still needs the folder, so it fails in the same way.
    EXPECT_THROW(bag->nameTempFile(), aeris::IOError);
    {
        QKTempFileBag::InstanceScope none(nullptr);
        // With no bag set the getter answers null and does not make one.
        EXPECT_FALSE(QKTempFileBag::get_instance());
    }
    {
        QKTempFileBag::InstanceScope mine(bag);
        EXPECT_EQ(QKTempFileBag::get_instance(), bag);
    }
}

namespace {

// One run of the application's bag over a cache home, a platform temporary area and a
// preference store that outlive it, as the next run (or a second instance) finds them.
class ApplicationBagRun : public ::testing::Test {
protected:
    // The remembered shared folder; no value means nothing is remembered.
    std::optional<std::string> stored;
    // Counts the writes to the store, including those that forget the path.
    int writes = 0;
    lumora::test::TempDir platform;
    lumora::test::TempDir cache;
    // Must be declared after cache, whose path it reads when it is constructed.
    lumora::test::ScopedEnv cacheHome_{"XDG_CACHE_HOME", cache.path().string()};

    fs::path shared() const { return cache / QKTempFileBag::cHiddenFolder; }
    // A reader and a writer over the fixture's fields, so the memory outlasts the single bags as a
    // preference file would.
    QKTempFileBag::RootMemory memory() {
        return {[this] { return stored; },
                [this](const std::optional<std::string>& path) {
                    stored = path;
                    ++writes;
                }};
    }
    QKTempFileBag::NewPlatformTemp freshTemp() {
        return [this] {
            // mkdtemp replaces the six X in place, so the string has to be writable and afterwards
            // holds the real path. Each call makes a new directory.
            std::string pattern = (platform.path() / "tmp-XXXXXX").string();
            if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
            return pattern;
        };
    }
    // A new run of the application, beside any that still live.
    std::shared_ptr<QKTempFileBag> start() {
        // Starting twice without this reset raises an error. Bags from earlier starts stay alive
        // for as long as a test holds them.
        QKTempFileBag::resetForTesting();
        return QKTempFileBag::startApplicationBag(memory(), freshTemp());
    }
    // A run in another process that parks a file and ends without its exit event, as
    // when it is killed; the parked file's path.
    fs::path deadRun() {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0) return {};
        const pid_t child = ::fork();
        // The child works on a copy of the fixture, so its changes to stored and writes never
        // reach the parent. What does is the folders on disk and the path sent through the pipe.
        if (child == 0) {
            ::close(pipeEnds[0]);
            // The child leaves through _exit, which runs no destructors or exit handlers, so its
            // run folder and lock file stay behind.
            const std::string path = start()->createTempFile()->nativePath();
            const bool sent = ::write(pipeEnds[1], path.data(), path.size()) == static_cast<ssize_t>(path.size());
            ::_exit(sent ? 0 : 1);
        }
        ::close(pipeEnds[1]);
        // The parent has closed its own writing end. Otherwise the pipe would never report its end
        // and the loop below would wait forever.
        std::string path;
        char buffer[256];
        for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            path.append(buffer, static_cast<std::size_t>(n));
        ::close(pipeEnds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Status 0 means that the whole path was written; a crash or an exception in the child
        // shows up here.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return path;
    }
    static std::string nameOf(const std::shared_ptr<aeris::File>& f) {
        return fs::path(f->nativePath()).filename().string();
    }

    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes_;
    // Hides any bag from outside the test; being declared last, it is undone first.
    QKTempFileBag::InstanceScope instance_{nullptr};
};

// A missing path gives 0, which no expected mode equals, so it fails the comparison.
mode_t modeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST_F(ApplicationBagRun, EachRunHasItsOwnFolderInThePrivateSharedOne) {
    fs::create_directories(shared());
    fs::permissions(shared(), fs::perms(0755));  // as an older run may have left it
    auto bag = start();
    EXPECT_EQ(fs::path(bag->rootPath()).parent_path(), shared());
    // Starting narrows the permissions of a folder that already exists; it does not rely on having
    // made it.
    EXPECT_EQ(modeOf(shared()), 0700u);
    EXPECT_EQ(stored, shared().string());
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(QKTempFileBag::get_instance(), bag);
    EXPECT_TRUE(fs::is_empty(platform.path()));  // no platform directory was needed
    EXPECT_FALSE(fs::exists(bag->rootPath()));   // until the first item
    auto file = bag->createTempFile();
    auto folder = bag->createTempDirectory();
    EXPECT_EQ(fs::path(file->nativePath()).parent_path(), bag->rootPath());
    EXPECT_EQ(modeOf(bag->rootPath()), 0700u);
    EXPECT_EQ(std::stoi(nameOf(folder).substr(3)), std::stoi(nameOf(file).substr(3)) + 1);
    // This call goes around start() and its reset, so it meets the bag already running.
    EXPECT_THROWS_ERROR_ID(QKTempFileBag::startApplicationBag(memory(), freshTemp()), aeris::IllegalOperationError,
                           aeris::errorIds::NONE);

    // Another run ends without its exit event (killed): the next start finds the folder
    // remembered, writes nothing, clears what the dead run left and keeps what the live
    // one holds.
    const fs::path parked = deadRun();
    // Makes sure there is something to clear; without it the checks for absence below could pass
    // for nothing.
    ASSERT_TRUE(fs::exists(parked));
    auto next = start();
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(fs::exists(parked.parent_path()));
    // The lock file stands beside the run folder, under the same name with .lock added, and has to
    // go too.
    EXPECT_FALSE(fs::exists(parked.parent_path().string() + ".lock"));
    // The local pointer keeps the first bag alive, so its run counts as live and its files stay.
    EXPECT_TRUE(fs::exists(file->nativePath()));
    EXPECT_NE(next->rootPath(), bag->rootPath());
}

TEST_F(ApplicationBagRun, TwoInstancesAtOnceKeepTheirFiles) {
    auto first = start();
    auto parked = first->createTempFile();
    { std::ofstream(parked->nativePath()) << "first run's pixels"; }
    // Started while the first bag is still held, as when the application is opened twice.
    auto second = start();
    auto own = second->createTempFile();
    { std::ofstream(own->nativePath()) << "second run's pixels"; }
    EXPECT_NE(first->rootPath(), second->rootPath());
    EXPECT_NE(parked->nativePath(), own->nativePath());
    const auto content = [](const std::shared_ptr<aeris::File>& f) {
        std::ifstream in(f->nativePath());
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(content(parked), "first run's pixels");
    EXPECT_EQ(content(own), "second run's pixels");

    // The first instance goes: a third start clears its folder and a run folder left
    // without its lock file, and nothing of the live instance or not of the bag's naming.
    const std::string gone = first->rootPath();
    first.reset();
    // A nested folder, so clearing has to be recursive.
    fs::create_directories(shared() / "run-stray" / "deep");
    { std::ofstream(shared() / "notes.txt") << "not the bag's"; }
    auto third = start();
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_FALSE(fs::exists(shared() / "run-stray"));
    EXPECT_TRUE(fs::exists(shared() / "notes.txt"));
    EXPECT_EQ(content(own), "second run's pixels");
    // The lock of the live run must survive the clearing, or a later start would take its folder
    // for abandoned.
    EXPECT_TRUE(fs::exists(second->rootPath() + ".lock"));
}

TEST_F(ApplicationBagRun, ASharedFolderThatCannotServeIsGivenUpForThisRunAndForgotten) {
    lumora::test::TempDir elsewhere;
    // Stands for data that no start may delete, whichever way the cache folder leads to it.
    const auto user = elsewhere.write("mine/photo.png", "the user's own file");
    struct Case {
        const char* name;
        std::function<void()> prepare;
        // True if the shared folder can be used and is remembered; false if this run moves to the
        // platform's area and the store is emptied.
        bool keepsRemembering;
    };
    const Case cases[] = {
        {"a file where the cache home should be",
         [&] {
             // The cache home is now a regular file, so no folder can be made beneath it.
             elsewhere.write("blocked", "x");
             ::setenv("XDG_CACHE_HOME", (elsewhere / "blocked").c_str(), 1);
         },
         false},
        {"a link to another folder in the shared folder's place",
         [&] { fs::create_directory_symlink(elsewhere / "mine", shared()); }, false},
        {"a remembered folder is never emptied", [&] { stored = (elsewhere / "mine").string(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // Takes away what the case before left in this place. On a link, remove deletes the link
        // and not its target, and the error for a missing entry is ignored.
        fs::remove(shared(), ignored);
        ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
        c.prepare();
        auto bag = start();
        EXPECT_TRUE(fs::exists(user));
        if (c.keepsRemembering) {
            // The foreign path in the store is replaced by the shared folder.
            EXPECT_EQ(fs::path(bag->rootPath()).parent_path(), shared());
            EXPECT_EQ(stored, shared().string());
        } else {
            EXPECT_EQ(fs::path(bag->rootPath()).parent_path(), platform.path());
            // Forgetting is an explicit write of no value, so the next run does not come back to
            // the unusable folder.
            EXPECT_EQ(stored, std::nullopt);
        }
        // The bag must work in either place, and using it must not touch the user's file.
        EXPECT_TRUE(fs::exists(bag->createTempFile()->nativePath()));
        EXPECT_TRUE(fs::exists(user));
        bag->deleteContents();
    }
}

TEST(QKTempFileBagCacheHome, FollowsTheUsersCacheSetting) {
    struct Case {
        const char* xdg;
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {"/data/cache", "/home/u", "/data/cache"},
        {"relative/cache", "/home/u", "/home/u/.cache"},  // only an absolute setting counts
        {"", "/home/u", "/home/u/.cache"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg);
        // Both variables are set anew for each case and restored at the end of the round.
        lumora::test::ScopedEnv xdg("XDG_CACHE_HOME", c.xdg);
        lumora::test::ScopedEnv home("HOME", c.home);
        EXPECT_EQ(QKTempFileBag::userCacheHome(), c.expected);
    }
}

TEST_F(ApplicationBagRun, TheFolderGoesInTheBackgroundWhenTheApplicationExits) {
    auto bag = start();
    auto file = bag->createTempFile();
    auto app = aeris::NativeApplication::nativeApplication();
    // An exit that a later listener cancels keeps the folder and the run's files.
    const auto cancel =
        app->addEventListener(aeris::Event::EXITING, [](const aeris::EventPtr& event) { event->preventDefault(); });
    EXPECT_FALSE(app->requestExit());
    // Runs whatever the bag has put off, so a deletion wrongly left pending would show in the
    // checks below.
    loop_->runUntilIdle();
    app->removeEventListener(cancel);
    EXPECT_TRUE(app->hasEventListener(aeris::Event::EXITING));  // the bag still waits for the exit
    EXPECT_TRUE(fs::exists(file->nativePath()));

    app->dispatchEvent(std::make_shared<aeris::Event>(aeris::Event::EXITING, false, true));
    // The folder is removed in the background, so the loop is pumped until it has gone instead of
    // checking once.
    EXPECT_TRUE(lumora::test::pumpUntil(*loop_.loop(), [&] { return !fs::exists(bag->rootPath()); }));
    // Only once: a second exit request finds no listener left.
    bag->createTempFile();
    app->dispatchEvent(std::make_shared<aeris::Event>(aeris::Event::EXITING, false, true));
    loop_->runUntilIdle();
    EXPECT_TRUE(fs::exists(bag->rootPath()));
    bag->deleteContents();
}

}  // namespace

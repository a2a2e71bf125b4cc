#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/core/Event.h"
#include "aeris/core/MainLoop.h"
#include "aeris/io/File.h"
#include "aeris/io/NativeApplication.h"
#include "support/ErrorId.h"
#include "support/LoopPump.h"
#include "support/TempDir.h"
#include "utils/QKTempFileBag.h"

using utils::QKTempFileBag;
namespace fs = std::filesystem;

TEST(QKTempFileBag, HandsOutFreshNamesInAPrivateFolder) {
    lumora::test::TempDir parent;
    auto bag = QKTempFileBag::create(parent.path().string());
    struct stat st {};
    ASSERT_EQ(::stat(bag->rootPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto a = bag->createTempFile();
    auto b = bag->createTempDirectory();
    auto c = bag->createTempFile();
    const auto name = [](const aeris::File& f) { return fs::path(f.nativePath()).filename().string(); };
    const int first = std::stoi(name(*a).substr(3));
    EXPECT_EQ(name(*a).substr(0, 3), "tmp");
    EXPECT_EQ(name(*b), "tmp" + std::to_string(first + 1));
    EXPECT_EQ(name(*c), "tmp" + std::to_string(first + 2));
    EXPECT_TRUE(fs::is_regular_file(a->nativePath()));
    EXPECT_EQ(fs::file_size(a->nativePath()), 0u);
    EXPECT_TRUE(fs::is_directory(b->nativePath()));

    bag->deleteContents();
    EXPECT_FALSE(fs::exists(bag->rootPath()));
    EXPECT_TRUE(fs::exists(bag->createTempFile()->nativePath()));  // the folder comes back
    bag->deleteContents();
}

TEST(QKTempFileBag, AFolderThatCannotBeMadeRaisesAndAMissingBagIsNull) {
    lumora::test::TempDir parent;
    auto bag = QKTempFileBag::create(parent.path().string());
    bag->deleteContents();
    parent.write(fs::path(bag->rootPath()).filename().string(), "a file in the way");
    EXPECT_THROW(bag->createTempFile(), aeris::IOError);
    {
        QKTempFileBag::InstanceScope none(nullptr);
        EXPECT_FALSE(QKTempFileBag::get_instance());
    }
    {
        QKTempFileBag::InstanceScope mine(bag);
        EXPECT_EQ(QKTempFileBag::get_instance(), bag);
    }
}

namespace {

// One run of the application's bag over a platform temporary area and a preference
// store that outlive it, as the next run finds them.
class ApplicationBagRun : public ::testing::Test {
protected:
    std::optional<std::string> stored;
    int writes = 0;
    lumora::test::TempDir platform;

    QKTempFileBag::RootMemory memory() {
        return {[this] { return stored; },
                [this](const std::optional<std::string>& path) {
                    stored = path;
                    ++writes;
                }};
    }
    QKTempFileBag::NewPlatformTemp freshTemp() {
        return [this] {
            std::string pattern = (platform.path() / "tmp-XXXXXX").string();
            if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
            return pattern;
        };
    }
    std::shared_ptr<QKTempFileBag> start() {
        QKTempFileBag::resetForTesting();
        return QKTempFileBag::startApplicationBag(memory(), freshTemp());
    }
    // Platform temporary directories left behind (a fallback root counts as one).
    std::size_t platformEntries() const {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(platform.path()))
            if (entry.path().filename() != QKTempFileBag::cHiddenFolder) ++n;
        return n;
    }

    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes_;
    QKTempFileBag::InstanceScope instance_{nullptr};
};

TEST_F(ApplicationBagRun, TheFolderIsRememberedAndEmptiedAtEveryStart) {
    const std::string hidden = (platform.path() / ".pictogo").string();
    auto bag = start();
    EXPECT_EQ(bag->rootPath(), hidden);
    EXPECT_EQ(stored, hidden);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(QKTempFileBag::get_instance(), bag);
    EXPECT_EQ(platformEntries(), 0u);  // the probe directory went again
    EXPECT_FALSE(fs::exists(hidden));  // until the first item
    const auto name = [](const std::shared_ptr<aeris::File>& f) { return fs::path(f->nativePath()).filename(); };
    auto file = bag->createTempFile();
    auto folder = bag->createTempDirectory();
    EXPECT_EQ(fs::path(file->nativePath()).parent_path(), hidden);
    EXPECT_EQ(std::stoi(name(folder).string().substr(3)), std::stoi(name(file).string().substr(3)) + 1);
    EXPECT_THROWS_ERROR_ID(QKTempFileBag::startApplicationBag(memory(), freshTemp()), aeris::IllegalOperationError,
                           aeris::errorIds::NONE);

    // The next run (the last one ended without its exit event) finds the remembered
    // folder, writes nothing and starts empty.
    auto next = start();
    EXPECT_EQ(next->rootPath(), hidden);
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(fs::exists(file->nativePath()));
    EXPECT_FALSE(fs::exists(hidden));
}

TEST_F(ApplicationBagRun, AFolderThatCannotServeIsGivenUpForThisRunAndForgotten) {
    lumora::test::TempDir elsewhere;
    const auto user = elsewhere.write("mine/photo.png", "the user's own file");
    struct Case {
        const char* name;
        std::function<std::optional<std::string>()> prepare;
        bool keepsRemembering;
    };
    const Case cases[] = {
        {"a file where the folder's parent should be",
         [&]() -> std::optional<std::string> {
             elsewhere.write("blocked", "x");
             return (elsewhere / "blocked" / ".pictogo").string();
         },
         false},
        {"a link to another folder in the folder's place",
         [&]() -> std::optional<std::string> {
             fs::create_directory_symlink(elsewhere / "mine", platform / ".pictogo");
             return std::nullopt;
         },
         false},
        {"a remembered folder of another name is never emptied",
         [&]() -> std::optional<std::string> { return (elsewhere / "mine").string(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove(platform / ".pictogo", ignored);
        stored = c.prepare();
        auto bag = start();
        EXPECT_TRUE(fs::exists(user));
        if (c.keepsRemembering) {
            EXPECT_EQ(bag->rootPath(), (platform / ".pictogo").string());
            EXPECT_EQ(stored, bag->rootPath());
        } else {
            EXPECT_EQ(fs::path(bag->rootPath()).parent_path(), platform.path());
            EXPECT_NE(fs::path(bag->rootPath()).filename(), ".pictogo");
            EXPECT_EQ(stored, std::nullopt);
        }
        EXPECT_TRUE(fs::exists(bag->createTempFile()->nativePath()));
        EXPECT_TRUE(fs::exists(user));
        bag->deleteContents();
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
    loop_->runUntilIdle();
    app->removeEventListener(cancel);
    EXPECT_TRUE(app->hasEventListener(aeris::Event::EXITING));  // the bag still waits for the exit
    EXPECT_TRUE(fs::exists(file->nativePath()));

    app->dispatchEvent(std::make_shared<aeris::Event>(aeris::Event::EXITING, false, true));
    EXPECT_TRUE(lumora::test::pumpUntil(*loop_.loop(), [&] { return !fs::exists(bag->rootPath()); }));
    // Only once: a second exit request finds no listener left.
    bag->createTempFile();
    app->dispatchEvent(std::make_shared<aeris::Event>(aeris::Event::EXITING, false, true));
    loop_->runUntilIdle();
    EXPECT_TRUE(fs::exists(bag->rootPath()));
    bag->deleteContents();
}

}  // namespace

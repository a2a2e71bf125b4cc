// The lumora executable on a private X server with a temporary home: the project screen,
// a new 800 x 600 canvas typed in and sliding in (a frame in the middle of the slide shows
// both screens), a photo handed over by a second `lumora FILE` becoming a layer, a project
// handed over meanwhile refused with an alert, and a photo given at start opening as a new
// document. Input comes from xdotool, pictures from xwd; every picture is kept as an
// artifact.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/Picture.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"

namespace {

namespace fs = std::filesystem;
using lumora::test::Picture;

constexpr std::uint32_t kScreenBack = 0x323232;
constexpr std::uint32_t kBlankCanvas = 0xFFFFFF;
constexpr std::uint32_t kPhotoBlue = 0x2060C0;

class LumoraProjectsXTest : public ::testing::Test {
protected:
    void SetUp() override {
        xvfb_ = lumora::test::findProgram("Xvfb");
        xwd_ = lumora::test::findProgram("xwd");
        xdotool_ = lumora::test::findProgram("xdotool");
        if (!xvfb_ || !xwd_ || !xdotool_) GTEST_SKIP() << "Xvfb, xwd or xdotool is not installed (scripts/setup)";
        ::chmod(runtime_.path().c_str(), 0700);
        env_.set("HOME", home_.path().c_str());
        env_.set("XDG_CONFIG_HOME", nullptr);
        env_.set("XDG_DATA_HOME", nullptr);
        env_.set("XDG_CACHE_HOME", nullptr);
        env_.set("XDG_RUNTIME_DIR", runtime_.path().c_str());
        env_.set("ASAN_OPTIONS", "detect_leaks=0");
        screen_.emplace(*xvfb_, "1024x768x24");
        ASSERT_FALSE(screen_->display().empty()) << "Xvfb did not start";
        lumora::test::showOn(env_, *screen_);
        photo_ = files_.path() / "photo.png";
        Picture p;
        p.width = 200;
        p.height = 150;
        p.rgb.assign(200 * 150, kPhotoBlue);
        ASSERT_TRUE(lumora::test::writePNG(p, photo_));
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

    void start(const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> args{LUMORA_BINARY};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&pid_, args[0].c_str(), nullptr, nullptr, argv.data(), environ), 0);
    }

    std::optional<Picture> dump() {
        const std::string file = (home_.path() / "window.xwd").string();
        if (!lumora::test::runAndWait({*xwd_, "-silent", "-display", screen_->display(), "-name", "Lumora", "-out", file}))
            return std::nullopt;
        std::string why;
        return lumora::test::readWindowDump(file, why);
    }

    // Dumps until the picture satisfies `seen` (bounded by tries); the last one is kept.
    std::optional<Picture> waitFor(const std::string& artifact, const std::function<bool(const Picture&)>& seen,
                                   int tries = 150, int pauseMs = 100) {
        std::optional<Picture> shot;
        for (int attempt = 0; attempt < tries; ++attempt) {
            shot = dump();
            if (shot && shot->width >= 780 && seen(*shot)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
        if (shot) lumora::test::writePNG(*shot, lumora::test::artifactDir() / artifact);
        return shot && seen(*shot) ? shot : std::nullopt;
    }

    void xdo(const std::string& arguments) {
        const std::string command =
            "DISPLAY=" + screen_->display() + " " + *xdotool_ + " " + arguments + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << arguments;
    }

    void clickAt(int x, int y) {
        xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }

    // The project screen's New button has been drawn: its face, lighter than the back.
    static bool projectScreen(const Picture& p) {
        int face = 0;
        for (int y = 24; y < 56; ++y)
            for (int x = 450; x < 560; ++x) face += p.at(x, y) != kScreenBack && p.at(x, y) != 0;
        return face > 200;
    }

    // A second `lumora FILE` hands its file over and ends at once.
    void handOver(const fs::path& file) {
        ASSERT_TRUE(lumora::test::runAndWait({LUMORA_BINARY, file.string()})) << file;
    }

    std::optional<std::string> xvfb_, xwd_, xdotool_;
    lumora::test::TempDir home_, runtime_, files_;
    lumora::test::EnvGuard env_;
    std::optional<lumora::test::VirtualScreen> screen_;
    fs::path photo_;
    pid_t pid_ = 0;
};

// The screen is 1024 x 768, which the application shows at zoom 1.6 (640 x 480 units).
constexpr double kZoom = 1.6;
int px(double units) { return static_cast<int>(units * kZoom); }

TEST_F(LumoraProjectsXTest, ANewCanvasSlidesInAndHandedOverFilesMeetTheEditor) {
    start();
    ASSERT_TRUE(waitFor("lumora-projects-screen.png", projectScreen)) << "no project screen";

    // 800 x 600 typed into the size fields, then New.
    for (const auto& [x, text] : {std::pair{166, "800"}, std::pair{240, "600"}}) {
        clickAt(px(x), px(25));
        xdo("key --clearmodifiers End BackSpace BackSpace BackSpace BackSpace BackSpace");
        xdo("type --delay 20 " + std::string(text));
    }
    clickAt(px(316), px(25));

    // The canvas (fitted: 640 x 480, the whole screen) slides in from the right: some
    // frame shows it on the right with the project screen still on the left.
    auto middle = waitFor(
        "lumora-projects-mid-slide.png",
        [](const Picture& p) { return p.at(1000, 500) == kBlankCanvas && p.at(20, 500) == kScreenBack; }, 60, 0);
    EXPECT_TRUE(middle) << "no frame of the slide showed both screens";
    auto editor = waitFor("lumora-projects-editor.png", [](const Picture& p) {
        return p.at(20, 500) == kBlankCanvas && p.at(1000, 500) == kBlankCanvas && p.at(20, 20) == kBlankCanvas;
    });
    ASSERT_TRUE(editor) << "the canvas did not settle";

    // A photo handed over now becomes a layer at the canvas's top left (200 x 150 at 0.8).
    handOver(photo_);
    auto layered = waitFor("lumora-projects-photo-layer.png", [](const Picture& p) {
        return p.at(100, 100) == kPhotoBlue && p.at(300, 100) == kBlankCanvas && p.at(600, 500) == kBlankCanvas;
    });
    EXPECT_TRUE(layered) << "the handed-over photo did not become a layer";

    // A project is refused while a document is open: an alert over the canvas.
    const fs::path project = files_.path() / "other.kldx";
    { std::ofstream(project) << "not opened"; }
    handOver(project);
    auto refused = waitFor("lumora-projects-refused.png", [](const Picture& p) { return p.at(512, 384) != kBlankCanvas; });
    EXPECT_TRUE(refused) << "no alert over the editor";
}

TEST_F(LumoraProjectsXTest, APhotoGivenAtStartOpensAsANewDocument) {
    start({photo_.string()});
    // Never enlarged: 200 x 150 units in the middle of the screen.
    auto shot = waitFor("lumora-projects-photo-start.png", [](const Picture& p) {
        return p.at(512, 384) == kPhotoBlue && p.at(360, 270) == kPhotoBlue && p.at(340, 384) == kScreenBack;
    });
    EXPECT_TRUE(shot) << "the photo did not open";
}

}  // namespace

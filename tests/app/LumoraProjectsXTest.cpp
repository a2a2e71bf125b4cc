// The lumora executable on a private X server with a temporary home: the project screen,
// a new 800 x 600 canvas typed in and sliding in (a frame in the middle of the slide shows
// both screens), a photo handed over by a second `lumora FILE` becoming a layer, a project
// handed over meanwhile refused with an alert, and a photo given at start opening as a new
// document. Input comes from xdotool, pictures from xwd; every picture is kept as an
// artifact.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Before Xlib, whose Bool macro would break the value type.
#include "../media/dropbox/DropboxStandIn.h"

#include "../media/facebook/FacebookStandIn.h"
#include "GalleryProjects.h"
#include "GalleryScreen.h"
#include "StartupAnswers.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/JSON.h"
#include "aeris/image/ImageDecoder.h"
#include "aeris/io/EncryptedLocalStore.h"
#include "aeris/io/File.h"
#include "aeris/io/NativeApplication.h"
#include "aeris/io/SharedObject.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFormat.h"
#include "editor/app/QKEditorView.h"
#include "extension/native/SystemInfo.h"
#include "extension/native/sheets/ServiceSheets.h"
#include "gallery/QKGalleryHttpdPanelModule.h"
#include "media/QKMediaListControl.h"
#include "media/facebook/QKFacebookClient.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "metrion/MetrionSupport.h"
#include "neb/theme/default/ArtworkColour.h"
#include "support/engine/NetTestServers.h"
#include "utils/QKUtils.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "support/FrameCatch.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "extension/native/ServiceFixtures.h"
#include "projectfile/QKProjectFile.h"
#include "support/CameraBars.h"
#include "support/ControlFile.h"
#include "support/CupsHarness.h"
#include "support/FileSizeLimit.h"
#include "support/ImmutableFolder.h"
#include "support/Picture.h"
#include "support/PictureScan.h"
#include "support/ProgramOutput.h"
#include "support/ProgramWindow.h"
#include "support/PsdReaders.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "support/WebShareLoad.h"
#include "support/WindowSizes.h"
#include "support/WindowWords.h"

namespace {

namespace fs = std::filesystem;
using lumora::test::Picture;

// A project of one opaque layer of one colour (0xRRGGBB), its thumbnail the same.
void writeFlatProject(const fs::path& file, int width, int height, std::uint32_t rgb) {
    fs::create_directories(file.parent_path());
    const auto bytes = app::test::flatProjectBytes(width, height, rgb, width, height);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A 640 x 480 project of one layer of noise, which packs to no less than its 1.2 MB. Packed
// once: the ending table writes it afresh before each of its starts, and packing it under
// the sanitizer cost more than the copy.
void writeNoiseProject(const fs::path& file) {
    static std::string error;
    static const std::vector<std::uint8_t> bytes = [] {
        projectfile::QKProjectData data;
        data.width = 640;
        data.height = 480;
        data.selectedLayerIndex = 0;
        std::uint32_t seed = 2463534242u;
        projectfile::QKProjectLayer layer;
        layer.name = "Noise";
        layer.width = 640;
        layer.height = 480;
        layer.pixels.resize(std::size_t(640) * 480 * 4);
        for (std::size_t i = 0; i < layer.pixels.size(); i += 4) {
            seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
            layer.pixels[i] = 0xFF;
            layer.pixels[i + 1] = std::uint8_t(seed >> 16);
            layer.pixels[i + 2] = std::uint8_t(seed >> 8);
            layer.pixels[i + 3] = std::uint8_t(seed);
        }
        data.layers.push_back(std::move(layer));
        projectfile::QKProjectFile::thumbnailSize(640, 480, data.thumbnailWidth, data.thumbnailHeight);
        for (int i = 0; i < data.thumbnailWidth * data.thumbnailHeight; ++i)
            data.thumbnail.insert(data.thumbnail.end(), {0xFF, 0x80, 0x40, 0xC0});
        return projectfile::QKProjectFile::writeToBytes(data, error);
    }();
    ASSERT_TRUE(error.empty()) << error;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A 64 x 48 project of one red layer (0xC03020).
void writeRedProject(const fs::path& file) { writeFlatProject(file, 64, 48, 0xC03020); }

constexpr std::uint32_t kScreenBack = 0x323232;
constexpr std::uint32_t kBlankCanvas = 0xFFFFFF;
constexpr std::uint32_t kPhotoBlue = 0x2060C0;
constexpr std::uint32_t kCanvasBack = editor::app::QKEditorView::DEFAULT_BACK_COLOR;

class ProjectsScreenTest : public lumora::test::ProgramScreenTest {
protected:
    void SetUp() override {
        if (!openScreen(width_, height_)) return;
        // The start-up dialogs were answered: these runs go straight to the project screen.
        app::test::storeStartupAnswers(home_.path(), optIn_, seenCoachMarks_);
        watch(LUMORA_BINARY, screen_->display(), width_, height_);
        photo_ = files_.path() / "photo.png";
        Picture p = lumora::test::solidPicture(200, 150, kPhotoBlue);
        ASSERT_TRUE(lumora::test::writePNG(p, photo_));
        aeris::ArtworkLibrary::setInstance(
            std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
        barGround_ = neb::test::artworkColour("controlBarTopBackground", "", 60, 20, 0);
    }
    void TearDown() override {
        aeris::ArtworkLibrary::setInstance(nullptr);
        ProgramScreenTest::TearDown();
    }

    // The ways the program is ended from outside: the signals it takes for the system's
    // termination, each also sent twice as an impatient user does (the second while the end
    // waits for its work), its window closed as a window manager asks (0), and the X display
    // going away, as at a logout (-1).
    struct ProgramEnd {
        std::string name;
        int signal;
        bool twice = false;
    };
    static std::vector<ProgramEnd> programEnds() {
        std::vector<ProgramEnd> ends;
        for (int signal : aeris::NativeApplication::terminationSignals()) {
            ends.push_back({std::string("SIG") + sigabbrev_np(signal), signal});
            ends.push_back({std::string("SIG") + sigabbrev_np(signal) + " twice", signal, true});
        }
        ends.push_back({"the window closed", 0});
        ends.push_back({"the display gone", -1});
        return ends;
    }
    // Ends the running program that way; it must end by itself, with status 0 and no
    // sanitizer's report in what it said (the file `said`, emptied, its text into `saidText`). A
    // display gone is opened again for the next start.
    void endProgram(const ProgramEnd& end, const fs::path& said, std::string* saidText = nullptr) {
        ASSERT_GT(pid(), 0);
        if (end.signal > 0) {
            ASSERT_EQ(::kill(pid(), end.signal), 0);
            if (end.twice) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                if (running()) ::kill(pid(), end.signal);
            }
        } else if (end.signal == 0) {
            const std::string window = lumora::test::runProgram({*xdotool_, "search", "--name", "^Lumora$"}).out;
            ASSERT_FALSE(window.empty()) << "no window to close";
            Display* display = XOpenDisplay(screen_->display().c_str());
            ASSERT_TRUE(display);
            XEvent close{};
            close.xclient.type = ClientMessage;
            close.xclient.window = std::stoul(window.substr(0, window.find('\n')));
            close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
            close.xclient.format = 32;
            close.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
            close.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, close.xclient.window, False, NoEventMask, &close);
            XCloseDisplay(display);
        } else {
            screen_.reset();
        }
        for (int i = 0; i < 1200 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string text = lumora::test::readWholeFile(said);
        EXPECT_EQ(ended(), "status 0") << text;
        EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
        fs::remove(said);
        if (saidText) *saidText = text;
        if (end.signal < 0) {
            ASSERT_TRUE(openScreen(width_, height_));
            watch(LUMORA_BINARY, screen_->display(), width_, height_);
        }
    }

    // The new-document panel (320 x 200 units, centred over the 640 x 480 screen), its OK
    // and Cancel, and the keypads its fields open to their left.
    struct Spot {
        int x, y;
    };
    static constexpr Spot kPanel{160, 140};
    static constexpr Spot kPanelOk{kPanel.x + 235, kPanel.y + 167};
    static constexpr int kKeypadLeft = 57;

    // Dumps until the spot (units) differs from `before` and, from `unlike` when given, and
    // shows the same colour twice running (a panel faded fully in or out).
    std::function<bool(const Picture&)> steadyDifferent(std::uint32_t before, int x, int y, std::uint32_t like = ~0u) {
        return steadyDifferentAt(before, {px(x), px(y)}, like);
    }
    // The same at a place in window pixels.
    std::function<bool(const Picture&)> steadyDifferentAt(std::uint32_t before, app::test::GalleryScreen::Point at,
                                                          std::uint32_t like = ~0u) {
        auto last = std::make_shared<std::uint32_t>(~0u);
        return [before, at, like, last](const Picture& p) {
            const std::uint32_t now = p.at(at.x, at.y);
            const bool steady = now == *last;
            *last = now;
            return steady && now != before && (like == ~0u || now == like);
        };
    }

    // The panel drawn over the screen, faded fully in (the same twice running): its ground
    // at its corners, the screen's beside them.
    std::optional<Picture> newDocumentPanel(const std::string& artifact) {
        auto last = std::make_shared<std::vector<std::uint32_t>>();
        return waitFor(artifact, [this, last](const Picture& p) {
            std::vector<std::uint32_t> now;
            for (int y = kPanel.y; y < kPanel.y + 200; y += 4)
                for (int x = kPanel.x; x < kPanel.x + 320; x += 4) now.push_back(p.at(px(x), px(y)));
            const bool steady = now == *last;
            *last = std::move(now);
            const std::uint32_t ground = p.at(px(kPanel.x + 12), px(kPanel.y + 192));
            return steady && ground != kScreenBack && p.at(px(kPanel.x + 308), px(kPanel.y + 192)) == ground &&
                   p.at(px(kPanel.x + 12), px(kPanel.y + 48)) == ground && p.at(px(kPanel.x - 4), px(kPanel.y + 100)) != ground &&
                   p.at(px(kPanel.x + 324), px(kPanel.y + 100)) != ground && projectScreenBar(p);
        });
    }

    // The coach marks' bubbles on the picture (their ground's pixels, sampled).
    int coachBubbles(const Picture& p) const {
        return int(
            lumora::test::scan(p, lumora::test::Colours::exactly(0xF2F2F2), {0, 0, width_ - 1, height_ - 1}, 4).count);
    }

    // Cancel and OK drawn whole inside the panel: the panel's ground all round each, and
    // each title's ink clear of the button's edges and about its middle.
    void expectWholeButtons(const Picture& p) {
        const std::uint32_t ground = p.at(px(kPanel.x + 12), px(kPanel.y + 192));
        for (const auto& [name, left] : {std::pair{"Cancel", kPanel.x + 20}, std::pair{"OK", kPanel.x + 170}}) {
            SCOPED_TRACE(name);
            const int top = kPanel.y + 150, width = 130, height = 34;
            EXPECT_EQ(p.at(px(left - 3), px(top + height / 2)), ground) << "left of the button";
            EXPECT_EQ(p.at(px(left + width + 3), px(top + height / 2)), ground) << "right of the button";
            EXPECT_EQ(p.at(px(left + width / 2), px(top + height + 3)), ground) << "below the button";
            const std::uint32_t face = p.at(px(left + 6), px(top + height / 2));
            EXPECT_NE(face, ground) << "no button face";
            auto ink = [](std::uint32_t a, std::uint32_t b) {
                int d = 0;
                for (int shift : {0, 8, 16}) d += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
                return d > 150;
            };
            int first = -1, last = -1;
            for (int x = px(left + 2); x < px(left + width - 2); ++x)
                for (int y = px(top + 8); y < px(top + height - 8); ++y)
                    if (ink(p.at(x, y), face)) {
                        if (first < 0) first = x;
                        last = x;
                    }
            ASSERT_GE(first, 0) << "no title on the button";
            EXPECT_GT(first, px(left + 6));
            EXPECT_LT(last, px(left + width - 6));
            EXPECT_NEAR((first + last) / 2.0, px(left + width / 2.0), 6 * zoom()) << "the title is off the middle";
        }
    }

    // The project screen's top bar: New's face beside the screen's back.
    bool projectScreenBar(const Picture& p) const {
        int face = 0;
        for (int y = px(15); y < px(35); ++y)
            for (int x = px(148); x < px(186); ++x) face += p.at(x, y) != kScreenBack && p.at(x, y) != 0;
        return face > 100;
    }

    // The project screen (its back, not the splash's) with its New button drawn: the
    // button's face differs from the back.
    bool projectScreen(const Picture& p) const {
        // The bottom left corner, left of and below the bars' buttons at every size (a coach
        // mark's bubble may lie under the top bar).
        if (p.at(px(2), height_ - px(2)) != kScreenBack) return false;
        // The top bar's second button's face, wherever the bar spreads its buttons.
        const auto buttons = lumora::test::runsAlong(p, px(25), kScreenBack, 1);
        if (buttons.size() < 2) return false;
        int face = 0;
        for (int y = px(15); y < px(35); ++y)
            for (int x = buttons[1].first; x <= buttons[1].second; ++x)
                face += p.at(x, y) != kScreenBack && p.at(x, y) != 0;
        return face > 200;
    }

    // The welcome page's title in its strip across the top: the span of its light pixels
    // against the width Pango gives "Welcome" in the artwork's font at the screen's zoom
    // (the strip is drawn at the zoom), and its middle against the screen's.
    void expectWholeTitle(const Picture& p) {
        aeris::TextField measure;
        measure.setDefaultTextFormat(aeris::TextFormat("DejaVu Sans", 34));
        measure.setText("Welcome");
        const double expected = measure.textWidth() * zoom();
        int left = width_, right = -1;
        for (int y = 0; y < px(90); ++y)
            for (int x = static_cast<int>(width_ / 2 - expected); x < width_ / 2 + expected; ++x) {
                const std::uint32_t rgb = p.at(x, y);
                if ((rgb & 0xFF) > 0xB0 && ((rgb >> 8) & 0xFF) > 0xB0 && ((rgb >> 16) & 0xFF) > 0xB0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        ASSERT_GE(right, left) << "no title text";
        EXPECT_GT(right - left + 1, 0.85 * expected) << "the title is cut (" << left << " to " << right << ")";
        EXPECT_LT(right - left + 1, 1.05 * expected);
        EXPECT_NEAR((left + right + 1) / 2.0, width_ / 2.0, 3 * zoom()) << "the title is off the middle";
    }

    // The editor's top bar and its tool-options bar, where no button covers their ground.
    bool editorBars(const Picture& p) const {
        // Wherever the bars spread their buttons at the window's size: a stretch of ground.
        auto ground = [&](int y) {
            int run = 0;
            for (int x = 0; x < p.width; ++x)
                if ((run = p.at(x, y) == barGround_ ? run + 1 : 0) >= px(30)) return true;
            return false;
        };
        return ground(px(22)) && ground(height_ - px(90));
    }

    // A second `lumora FILE` hands its file over and ends at once.
    void handOver(const fs::path& file) {
        ASSERT_TRUE(lumora::test::runAndWait({LUMORA_BINARY, file.string()})) << file;
    }

    // The program's walk channel, which tells where each control is drawn (before start()).
    void openWalk() {
        const std::string socket = (runtime_.path() / "walk.sock").string();
        environment({"LUMORA_WALK=" + socket});
        walk_.emplace(socket);
    }
    // SetUp for a fixture that finds its controls through the walk channel.
    void setUpWithWalk() {
        ProjectsScreenTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        openWalk();
    }
    // A view by its id, or a text by its words after a quote mark, once the walk channel
    // lists it at rest.
    std::optional<lumora::test::ShownBox> shown(const std::string& name, int tries = 200) {
        if (name.rfind('"', 0) != 0) return walk_->waitForView(name, tries);
        return walk_->waitForShown(
            [&](const aeris::Value& tree) { return lumora::test::shownText(tree, name.substr(1)); }, tries);
    }
    // A click in the middle of where it is drawn.
    void tap(const std::string& name) {
        const auto box = shown(name);
        ASSERT_TRUE(box) << "no " << name << " shown";
        clickAt(box->midX(), box->midY());
    }
    // Reads the words in `box` of the window (scaled up to a readable size) until they hold
    // `words`; `said` keeps the last reading for the failure message.
    bool wordsShow(const std::string& artifact, const lumora::test::ShownBox& box, const std::string& words,
                   const std::string& wordsArtifact, std::string& said) {
        return bool(waitFor(artifact, [&](const Picture& p) {
            said = lumora::test::wordsIn(p, box.x, box.y, box.w, box.h, std::max(1, int(std::lround(3 / zoom()))),
                                         wordsArtifact);
            return said.find(words) != std::string::npos;
        }));
    }
    // An alert that says `words`, read from the window; its OK then takes it down.
    void expectAlertSays(const std::string& artifact, const std::string& words) {
        const auto message = shown("alertDescriptionText");
        ASSERT_TRUE(message) << "no alert";
        const std::string stem = artifact.substr(0, artifact.rfind('.'));
        std::string said;
        EXPECT_TRUE(wordsShow(artifact, *message, words, stem + "-words.png", said)) << "the alert says: " << said;
        ASSERT_NO_FATAL_FAILURE(tap("alertOkButton"));
        ASSERT_TRUE(until([&] { return !walk_->waitForView("alertOkButton", 1); })) << "the alert stays";
    }
    // The name panel `open` brings, once it has slid in over the screen: its ground (unlike
    // the screen's) from side to side, and its field.
    void namePanel(const std::string& artifact, const std::function<void()>& open) {
        const int y = height_ / 2 + px(60);
        const auto panel = [&](const Picture& p) {
            const auto ground = p.at(px(20), y);
            return ground != kScreenBack && p.at(width_ / 2, y) == ground && p.at(width_ - px(20), y) == ground &&
                   p.at(width_ / 2, px(76)) != ground;
        };
        // An earlier panel still closing would pass for the new one (and take its taps).
        ASSERT_TRUE(waitFor("before-" + artifact, [&](const Picture& p) { return p.at(px(20), y) == kScreenBack; }))
            << "the gallery is not back";
        open();
        ASSERT_TRUE(waitFor(artifact, panel)) << "no name panel";
    }
    void typeName(const std::string& name) {
        // Keys sent before the program took the tap go where the focus was (one run lost a
        // name that way under load): typed once the field has the press's release.
        const auto before = walk_->releases();
        tap("galleryEditTextField");
        if (before) walk_->waitForRelease(*before);
        walk_->waitForIdle();
        std::string keys = "key --clearmodifiers End";
        for (int i = 0; i < 12; ++i) keys += " BackSpace";
        xdo(keys);
        xdo("type --delay 20 '" + name + "'");
    }
    // The project grid as the window's size lays it out.
    app::test::GalleryScreen grid(bool inFolder = false) const { return {width_, height_, inFolder}; }
    // Where a panel or an alert centred over the window puts what lies at (x, y) units of
    // the 640 x 480 screen.
    app::test::GalleryScreen::Point centred(double x, double y) const {
        return {width_ / 2 + px(x - 320), height_ / 2 + px(y - 240)};
    }
    // The middle of the editor's canvas, between the top bar and the tool-options bar.
    app::test::GalleryScreen::Point canvasMiddle() const { return {width_ / 2, (px(50) + height_ - px(140)) / 2}; }
    // A stroke of the current tool across the middle of the canvas, 160 units long.
    void strokeAcrossTheCanvas() {
        const auto middle = canvasMiddle();
        std::string moves =
            "mousemove --sync " + std::to_string(middle.x - px(80)) + " " + std::to_string(middle.y) + " mousedown 1";
        for (int step = 1; step <= 8; ++step)
            moves += " mousemove --sync " + std::to_string(middle.x - px(80) + px(20) * step) + " " +
                     std::to_string(middle.y);
        xdo(moves + " mouseup 1");
    }
    // A place written for the first cell of the 640 x 480 screen's grid (units; its
    // picture's middle at 154, 121), moved onto cell c of this window's grid.
    app::test::GalleryScreen::Point onCell(int c, double x, double y, bool inFolder = false) const {
        const auto middle = grid(inFolder).thumbMiddle(c);
        return {middle.x + px(x - 154), middle.y + px(y - 121) + gridShift_};
    }
    // A bar that takes two rows in a narrow window (a selection mode's) moves the grid down
    // by what the walk channel shows; back to browsing, it is under the top bar again.
    void followGrid() {
        const auto canvas = shown("galleryCanvas");
        ASSERT_TRUE(canvas) << "no project grid";
        gridShift_ = canvas->y - px(50);
    }
    void gridUnderTheTopBar() { gridShift_ = 0; }
    // A place of the editor's canvas in the 1024 x 768 window (pixels; the canvas's middle
    // at 512, 312), moved with the middle: a document that fits is shown pixel for pixel.
    app::test::GalleryScreen::Point onCanvas(int x, int y) const {
        const auto middle = canvasMiddle();
        return {middle.x + x - 512, middle.y + y - 312};
    }
    // A place written for the 640 x 480 screen's grid of three columns (units, a folder's
    // as if at the top level), moved to the same place of the same cell in this window's grid.
    app::test::GalleryScreen::Point inGrid(double x, double y, bool inFolder = false) const {
        const int column = int(std::lround((x - 154) / 166)), row = int(std::lround((y - 121) / 166));
        return onCell(row * 3 + column, x - 166 * column, y - 166 * row, inFolder);
    }
    static std::uint32_t colourAt(const Picture& p, app::test::GalleryScreen::Point at) { return p.at(at.x, at.y); }
    void clickOn(app::test::GalleryScreen::Point at) { clickAt(at.x, at.y); }
    // Export, Share..., the first cell chosen and OK: where the program goes with a picture.
    void shareTheFirstProject() {
        ASSERT_NO_FATAL_FAILURE(tap("galleryExportButton"));
        ASSERT_NO_FATAL_FAILURE(tap("\"Share..."));
        ASSERT_TRUE(shown("galleryPublishCancel")) << "no publish bar";
        followGrid();
        clickOn(inGrid(154, 121));
        ASSERT_NO_FATAL_FAILURE(tap("galleryPublishOK"));
        gridUnderTheTopBar();
    }

    lumora::test::TempDir files_;
    fs::path photo_;
    int gridShift_ = 0;  // window pixels, see followGrid
    // The ground of the editor's bars as the artwork draws it.
    std::uint32_t barGround_ = 0;
    // The screen, which the window fills; the application shows it at the shorter side
    // over 480 (1.6 here: 640 x 480 units).
    int width_ = 1024;
    int height_ = 768;
    std::vector<std::string> seenCoachMarks_ = app::test::kSeenCoachMarks;
    int optIn_ = 0;
    double zoom() const { return std::min(width_, height_) / 480.0; }
    int px(double units) const { return static_cast<int>(units * zoom()); }
};

// The project screen at the window sizes a user has: one in CI, all four from the benches
// (bench/screen_tests_all_sizes.sh).
class LumoraProjectsXTest : public ProjectsScreenTest, public testing::WithParamInterface<lumora::test::WindowSize> {
protected:
    LumoraProjectsXTest() {
        width_ = GetParam().width;
        height_ = GetParam().height;
    }
    void SetUp() override { setUpWithWalk(); }
    void twoSessionsSave(bool together);

    // The walk channel's tree once a tip is up and nothing moves; null when none comes.
    std::optional<aeris::Value> tipShownAtRest() {
        for (int i = 0; i < 200; ++i) {
            auto tree = walk_->ask("tree");
            if (tree && tree->get("coachMarks").isArray() && tree->get("coachMarks").size() > 0 &&
                walk_->ask("idle").value_or(aeris::Value()).get("idle").asBool())
                return walk_->ask("tree");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }
    // With the tip up: none of the navigation bar's parts lies beneath it, and the window
    // shows the bar's title whole.
    void expectTheNavigationBarBesideTheTip(const std::string& artifact, const std::string& title) {
        const auto tree = tipShownAtRest();
        waitFor(
            artifact + "-tip.png", [](const Picture&) { return true; }, 1);
        ASSERT_TRUE(tree) << "no tip";
        int barParts = 0;
        std::optional<lumora::test::ShownBox> bar;
        for (const auto& o : tree->get("objects").items()) {
            const std::string name = o.get("name").stringOr(), cls = o.get("class").stringOr();
            if (cls != "QKANavigationBar" && name.rfind("galleryNavigation", 0) != 0) continue;
            ++barParts;
            if (cls == "QKANavigationBar") bar = lumora::test::windowBoxOf(o);
            EXPECT_FALSE(o.get("underCoachMark").asBool()) << name << " (" << cls << ") lies beneath the tip";
        }
        EXPECT_GT(barParts, 0) << "the walk channel lists no navigation bar";
        ASSERT_TRUE(bar) << "no navigation bar";
        // Nothing of the bar beneath the bubble: its back arrow at its left end included.
        const auto tip = lumora::test::windowBoxOf(tree->get("coachMarks").at(0));
        EXPECT_TRUE(tip.y >= bar->y + bar->h || tip.y + tip.h <= bar->y || tip.x >= bar->x + bar->w ||
                    tip.x + tip.w <= bar->x)
            << "the tip (" << tip.x << ", " << tip.y << ", " << tip.w << " x " << tip.h << ") lies over the bar";
        ASSERT_TRUE(lumora::test::findProgram("tesseract")) << "tesseract is not installed (scripts/setup)";
        std::string said;
        EXPECT_TRUE(wordsShow(artifact + "-bar.png", *bar, title, artifact + "-bar-words.png", said))
            << "the navigation bar's title does not show: " << said;
    }

    // The info panel (400 x 150 units, centred across, its bottom 117 above the screen's),
    // its places as on the 640 x 480 screen.
    static constexpr int kInfoX = 120, kInfoY = 480 - 150 - 117;
    static constexpr std::uint32_t kInfoGround = 0x232323;
    app::test::GalleryScreen::Point info(int x, int y) const {
        return app::test::GalleryScreen::Point{width_ / 2 + px(x - 320), height_ - px(480 - y)};
    }
    // The info panel on its error page, the same on two shots running: its ground, no spinner
    // where the progress page turns one, the OK button's face.
    std::optional<Picture> infoErrorPage(const std::string& artifact) {
        auto seen = std::make_shared<int>(0);
        return waitFor(artifact, [this, seen](const Picture& p) {
            bool plain = colourAt(p, info(kInfoX + 10, kInfoY + 140)) == kInfoGround &&
                         colourAt(p, info(kInfoX + 150, kInfoY + 123)) != kInfoGround;
            for (int y = kInfoY + 64; plain && y < kInfoY + 100; y += 3)
                for (int x = kInfoX + 150; plain && x < kInfoX + 250; x += 3)
                    plain = colourAt(p, info(x, y)) == kInfoGround;
            *seen = plain ? *seen + 1 : 0;
            return *seen >= 2;
        });
    }
};
std::string sizeName(const testing::TestParamInfo<lumora::test::WindowSize>& info) {
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

// A screen at zoom 1: fewer pixels a frame, so the slide shows frames on the way.
class LumoraProjectsSmallXTest : public ProjectsScreenTest {
protected:
    LumoraProjectsSmallXTest() {
        width_ = 640;
        height_ = 480;
    }
};

// The boxes around the regions of one colour (4-connected) of at least `least` pixels.
struct Region {
    int left, top, right, bottom;
};
std::vector<Region> regionsOf(const Picture& p, std::uint32_t colour, int least) {
    std::vector<Region> out;
    for (const auto& r : lumora::test::regions(p, lumora::test::Colours::exactly(colour)))
        if (r.count >= least) out.push_back({r.box.left, r.box.top, r.box.right, r.box.bottom});
    return out;
}

// At zoom 1, by a user who has seen no coach marks yet.
class LumoraCoachMarksSmallXTest : public LumoraProjectsSmallXTest {
protected:
    LumoraCoachMarksSmallXTest() { seenCoachMarks_.clear(); }
};

// The welcome page's title is whole at zoom 1 too; the first document opened shows the
// editor's coach marks over a darkened screen, a bubble a press, until the last is gone.
TEST_F(LumoraCoachMarksSmallXTest, TheWelcomeTitleIsWholeAndTheEditorsCoachMarksComeOverTheFirstDocument) {
    start();
    ASSERT_TRUE(waitFor("lumora-coach-projects.png", [this](const Picture& p) { return projectScreen(p); }))
        << "no project screen";
    auto blueish = [](std::uint32_t rgb) { return int(rgb & 0xFF) > int((rgb >> 16) & 0xFF) + 20; };
    clickAt(px(48), px(420));  // Intro
    auto welcome = waitFor("lumora-coach-welcome.png", [&](const Picture& p) {
        return blueish(p.at(width_ / 2, 225)) && p.at(width_ / 2 - 40, 225) != p.at(width_ / 2, 225);
    });
    ASSERT_TRUE(welcome) << "the welcome page did not come";
    expectWholeTitle(*welcome);
    clickAt(px(593), px(23));  // Close: the gallery's coach marks, which the next tap takes down
    constexpr std::uint32_t kBubble = 0xF2F2F2;
    auto bubbles = [&](const Picture& p) {
        return lumora::test::scan(p, lumora::test::Colours::exactly(kBubble), {0, 0, width_ - 1, height_ - 1}, 4).count;
    };
    auto gallery = waitFor("lumora-coach-gallery.png", [&](const Picture& p) { return bubbles(p) > 50; });
    ASSERT_TRUE(gallery);
    // Its two bubbles, a press each.
    clickAt(px(590), px(300));
    ASSERT_TRUE(waitFor("lumora-coach-gallery-2.png",
                        [&](const Picture& p) { return bubbles(p) > 50 && p.rgb != gallery->rgb; }));
    clickAt(px(600), px(300));
    ASSERT_TRUE(waitFor("lumora-coach-gallery-gone.png", [&](const Picture& p) { return bubbles(p) == 0 && projectScreen(p); }));

    // New, at the size offered: the editor's marks over the darkened editor.
    auto halved = [](std::uint32_t shown, std::uint32_t under) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((shown >> shift) & 0xFF) - int((under >> shift) & 0xFF) / 2) > 3) return false;
        return true;
    };
    clickAt(px(167), px(25));  // New
    ASSERT_TRUE(newDocumentPanel("lumora-coach-new-document.png")) << "no new-document panel";
    clickAt(px(kPanelOk.x), px(kPanelOk.y));
    auto marked = waitFor("lumora-coach-editor.png", [&](const Picture& p) {
        return bubbles(p) > 50 && halved(p.at(px(425), px(22)), barGround_) && halved(p.at(5, px(210)), kCanvasBack);
    });
    ASSERT_TRUE(marked) << "no coach marks over the first document";
    // Its first bubble alone, inside the screen (its three come one a tap; the editor's
    // screen test follows them at the window's sizes).
    const auto bubbleFills = regionsOf(*marked, kBubble, 400);
    ASSERT_FALSE(bubbleFills.empty());
    for (std::size_t i = 0; i < bubbleFills.size(); ++i) {
        const Region& a = bubbleFills[i];
        EXPECT_TRUE(a.left >= 4 && a.top >= 4 && a.right < width_ - 4 && a.bottom < height_ - 4) << "bubble " << i;
    }
    for (int next = 1; next < 3; ++next) {
        clickAt(px(600 - 10 * next), px(300));
        ASSERT_TRUE(waitFor("lumora-coach-editor-" + std::to_string(next) + ".png", [&](const Picture& p) {
            return bubbles(p) > 50 && p.rgb != marked->rgb;
        })) << "no next bubble";
    }
    clickAt(px(600), px(300));
    auto editor = waitFor("lumora-coach-editor-clear.png", [&](const Picture& p) {
        return bubbles(p) == 0 && editorBars(p) && p.at(5, px(210)) == kCanvasBack;
    });
    ASSERT_TRUE(editor) << "the coach marks stayed";
}

TEST_F(LumoraProjectsSmallXTest, ANewCanvasSlidesInAndHandedOverFilesMeetTheEditor) {
    openWalk();  // its slide hold
    start();
    ASSERT_TRUE(waitFor("lumora-projects-screen.png", [this](const Picture& p) { return projectScreen(p); }))
        << "no project screen";

    // Settings, beside the managing bar: the list of pages (its rows unlike the panel's
    // ground beside them), Help sliding in over it, Done back to the projects.
    const auto listed = [this](const Picture& p) {
        return p.at(px(600), px(300)) != kScreenBack && p.at(px(60), px(300)) != p.at(px(600), px(300));
    };
    clickAt(px(178), px(460));
    EXPECT_TRUE(waitFor("lumora-settings-list.png", listed)) << "no settings list";
    clickAt(px(150), px(373));
    // Arrived: the page itself, not its snapshot on the gallery's canvas, covers the top bar.
    EXPECT_TRUE(waitFor("lumora-settings-help.png", [this](const Picture& p) {
        const auto ground = p.at(px(600), px(300));
        return ground != kScreenBack && p.at(px(60), px(300)) == ground && p.at(px(300), px(25)) == ground;
    })) << "no help page";
    clickAt(px(570), px(25));
    ASSERT_TRUE(waitFor("lumora-settings-closed.png", [this](const Picture& p) { return projectScreen(p); }))
        << "the settings did not close";

    // The gallery's coach marks (not seen yet by this user) come over the screen: a tap
    // brings the second bubble, the next takes them down.
    if (auto marked = waitFor("lumora-projects-coach-marks.png", [this](const Picture& p) { return coachBubbles(p) > 50; }, 30)) {
        clickAt(px(590), px(300));
        ASSERT_TRUE(waitFor("lumora-projects-coach-marks-2.png",
                            [&](const Picture& p) { return coachBubbles(p) > 50 && p.rgb != marked->rgb; }));
        clickAt(px(600), px(300));
        ASSERT_TRUE(waitFor("lumora-projects-coach-marks-gone.png",
                            [this](const Picture& p) { return coachBubbles(p) == 0 && projectScreen(p); }));
    }

    // New: the panel centred over the screen, its buttons whole in the panel; 800 x 600
    // typed on the keypads the fields open, then OK.
    clickAt(px(167), px(25));  // New
    auto panel = newDocumentPanel("lumora-new-document-panel.png");
    ASSERT_TRUE(panel) << "no new-document panel";
    expectWholeButtons(*panel);
    for (const auto& [keypadTop, digit] : {std::pair{98, "8"}, std::pair{142, "6"}}) {
        clickAt(px(kPanel.x + 245), px(keypadTop + 115));  // the field
        // The keypad left of the field: its keys, where the screen showed before.
        const int keyX = kKeypadLeft + 40, keyY = keypadTop + 196;
        ASSERT_TRUE(waitFor("lumora-new-document-keypad.png", steadyDifferent(panel->at(px(keyX), px(keyY)), keyX, keyY)))
            << "no keypad";
        const std::map<std::string, std::pair<int, int>> keys{
            {"8", {kKeypadLeft + 106, keypadTop + 34}}, {"6", {kKeypadLeft + 172, keypadTop + 88}},
            {"0", {keyX, keyY}}, {"OK", {kKeypadLeft + 205, keyY}}};
        // Each digit is seen in the field before the next (two quick presses of one key are
        // a double click).
        const int fieldTop = keypadTop + 100;
        auto field = [&](const Picture& p) {
            std::vector<std::uint32_t> pixels;
            for (int y = fieldTop; y < fieldTop + 30; ++y)
                for (int x = kPanel.x + 190; x < kPanel.x + 300; ++x) pixels.push_back(p.at(px(x), px(y)));
            return pixels;
        };
        auto shown = dump();
        ASSERT_TRUE(shown);
        for (const char* key : {digit, "0", "0"}) {
            const auto before = field(*shown);
            clickAt(px(keys.at(key).first), px(keys.at(key).second));
            shown = waitFor("lumora-new-document-digit.png", [&](const Picture& p) { return field(p) != before; });
            ASSERT_TRUE(shown) << "the key " << key << " typed nothing";
        }
        clickAt(px(keys.at("OK").first), px(keys.at("OK").second));
        ASSERT_TRUE(waitFor("lumora-new-document-typed.png", steadyDifferent(~0u, keyX, keyY, panel->at(px(keyX), px(keyY)))))
            << "the keypad stayed";
    }
    // The canvas (fitted between the top bar and the tool-options bar) slides in from the
    // right: held at its middle by the walk channel, it shows on the right with the project
    // screen still on the left, at the screen's whole height (the project screen's ground
    // under its bottom bar, not black).
    ASSERT_TRUE(walk_->ask("slide hold 0.5"));
    struct Release {
        std::optional<lumora::test::WalkChannel>& walk;
        ~Release() { walk->ask("slide release"); }
    } release{walk_};
    clickAt(px(kPanelOk.x), px(kPanelOk.y));
    bool held = false;
    for (int i = 0; i < 600 && !held; ++i) {
        auto answer = walk_->ask("slide");
        held = answer && answer->get("held").asBool();
        if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(held) << "the slide to the new canvas did not reach its middle";
    auto middle = waitFor("lumora-projects-mid-slide.png", [](const Picture& p) {
        return p.width >= 640 && p.height > 300 && p.at(620, 300) == kBlankCanvas && p.at(20, 300) == kScreenBack;
    });
    walk_->ask("slide release");
    ASSERT_TRUE(middle) << "the slide held at its middle does not show both screens";
    EXPECT_EQ(middle->at(20, 476), kScreenBack) << "the slide is squeezed";
    // Settled: the canvas centred across the screen (the slide moves it sideways).
    auto editor = waitFor("lumora-projects-editor.png", [this](const Picture& p) {
        int from = 0, to = 639;
        while (from < 320 && p.at(from, 210) != kBlankCanvas) ++from;
        while (to > 320 && p.at(to, 210) != kBlankCanvas) --to;
        return p.at(20, 210) == kCanvasBack && p.at(320, 210) == kBlankCanvas && p.at(620, 210) == kCanvasBack &&
               std::abs(from - (639 - to)) <= 3 && editorBars(p);
    });
    ASSERT_TRUE(editor) << "the canvas did not settle";
    // Where the 800 x 600 canvas lies, read off the picture.
    int left = 0, top = 0, right = 639;
    while (left < 320 && editor->at(left, 210) != kBlankCanvas) ++left;
    while (top < 210 && editor->at(320, top) != kBlankCanvas) ++top;
    while (right > 320 && editor->at(right, 210) != kBlankCanvas) --right;
    const double scale = (right - left + 1) / 800.0;
    ASSERT_GT(scale, 0.3) << "a canvas too small to probe";
    auto on = [&](double x, double y) {
        return std::pair{left + static_cast<int>(x * scale), top + static_cast<int>(y * scale)};
    };

    // A photo handed over now becomes a layer at the canvas's top left (200 x 150).
    handOver(photo_);
    auto layered = waitFor("lumora-projects-photo-layer.png", [&](const Picture& p) {
        const auto [inX, inY] = on(100, 75);
        const auto [besideX, besideY] = on(300, 75);
        const auto [belowX, belowY] = on(100, 300);
        // 200 of the canvas's 800: a canvas of another width puts the photo's edge elsewhere.
        const auto [inEdgeX, inEdgeY] = on(190, 75);
        const auto [pastEdgeX, pastEdgeY] = on(212, 75);
        return p.at(inX, inY) == kPhotoBlue && p.at(besideX, besideY) == kBlankCanvas &&
               p.at(belowX, belowY) == kBlankCanvas && p.at(inEdgeX, inEdgeY) == kPhotoBlue &&
               p.at(pastEdgeX, pastEdgeY) == kBlankCanvas;
    });
    EXPECT_TRUE(layered) << "the handed-over photo did not become a layer";

    // A project is refused while a document is open: an alert over the canvas.
    const fs::path project = files_.path() / "other.kldx";
    { std::ofstream(project) << "not opened"; }
    handOver(project);
    auto refused = waitFor("lumora-projects-refused.png", [&](const Picture& p) {
        const auto [x, y] = on(400, 300);
        return p.at(x, y) != kBlankCanvas;
    });
    ASSERT_TRUE(refused) << "no alert over the editor";

    // The alert's OK, then Done and the close panel's Save: back on the project screen the
    // new project's cell shows the document as saved, the photo at its thumbnail's top left.
    clickAt(px(320), px(295));
    ASSERT_TRUE(waitFor("lumora-projects-alert-gone.png", [&](const Picture& p) {
        const auto [x, y] = on(400, 300);
        return p.at(x, y) == kBlankCanvas;
    })) << "the alert stayed";
    clickAt(px(77), px(23));
    // The close panel (420 x 150, centred): its Save, clicked once the panel has faded in.
    ASSERT_TRUE(waitFor("lumora-projects-close-panel.png", steadyDifferent(kBlankCanvas, 450, 286))) << "no close panel";
    clickAt(px(450), px(286));
    // The thumbnail 110 units across in the first cell (from 99, its middle at 154, 121):
    // white, the photo's quarter of its width at the top left.
    auto saved = waitFor("lumora-projects-saved.png", [&](const Picture& p) {
        return projectScreen(p) && p.at(px(154), px(121)) == kBlankCanvas && p.at(px(106), px(96)) == kPhotoBlue &&
               p.at(px(140), px(96)) == kBlankCanvas && p.at(px(106), px(140)) == kBlankCanvas &&
               p.at(px(95), px(121)) == kScreenBack && p.at(px(213), px(121)) == kScreenBack;
    });
    EXPECT_TRUE(saved) << "the saved project's cell does not show its thumbnail";
    // Its shape: 800 x 600 fitted into 110 units is 110 x 83, whatever the editor left the
    // GPU's back buffer at.
    if (saved) {
        int left = width_, right = -1, top = height_, bottom = -1;
        for (int y = px(60); y < px(190); ++y)
            for (int x = px(80); x < px(228); ++x)
                if (const auto c = saved->at(x, y); c == kBlankCanvas || c == kPhotoBlue) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        EXPECT_NEAR(right - left + 1, px(110), 2) << "the thumbnail's width";
        EXPECT_NEAR(bottom - top + 1, px(83), 2) << "the thumbnail's height";
    }
}

TEST_P(LumoraProjectsXTest, APhotoGivenAtStartOpensAsANewDocument) {
    start({photo_.string()});
    // Never enlarged: 200 x 150 pixels in the middle of the canvas between the top bar and
    // the tool-options bar, on its grey.
    const int x = canvasMiddle().x, y = canvasMiddle().y;
    auto shot = waitFor("lumora-projects-photo-start.png", [&](const Picture& p) {
        return p.at(x, y) == kPhotoBlue && p.at(x - 97, y - 72) == kPhotoBlue && p.at(x + 96, y + 71) == kPhotoBlue &&
               p.at(x - 112, y) == kCanvasBack && p.at(x + 112, y) == kCanvasBack && editorBars(p);
    });
    EXPECT_TRUE(shot) << "the photo did not open";
}

// `lumora photo.png` typed in the photo's folder while the program runs: the name is taken
// from that folder, not the running program's, and the photo opens as a new document.
TEST_P(LumoraProjectsXTest, APhotoHandedOverByARelativeNameOpens) {
    start();
    ASSERT_TRUE(waitFor("lumora-relative-projects.png", [this](const Picture& p) { return projectScreen(p); }));
    ASSERT_TRUE(lumora::test::runAndWait({"/bin/sh", "-c",
                                          "cd '" + photo_.parent_path().string() + "' && exec '" +
                                              std::string(LUMORA_BINARY) + "' '" + photo_.filename().string() + "'"}));
    const int x = canvasMiddle().x, y = canvasMiddle().y;
    EXPECT_TRUE(waitFor("lumora-relative-opened.png", [&](const Picture& p) {
        return p.at(x, y) == kPhotoBlue && p.at(x - 112, y) == kCanvasBack && editorBars(p);
    })) << "the photo named from its folder did not open";
}

// `lumora FOLDER` while the program runs: an alert says it is a folder; its OK pressed where
// it is drawn, a `lumora photo.png` after it opens the photo. The folder's read failed out of
// the hand-over and left it waiting, so no later file opened until a restart.
TEST_P(LumoraProjectsXTest, AFolderHandedOverIsRefusedAndTheNextFileOpens) {
    start();
    ASSERT_TRUE(waitFor("lumora-folder-projects.png", [this](const Picture& p) { return projectScreen(p); }));
    ASSERT_NO_FATAL_FAILURE(handOver(files_.path()));
    const auto ok = shown("\"OK");
    ASSERT_TRUE(ok) << "no alert for the folder";
    EXPECT_TRUE(shown("\"is a folder", 20)) << "the alert does not say it is a folder";
    // Gone once no text of it shows (any object of the tree stands for the answer).
    auto gone = [](const aeris::Value& tree) -> std::optional<aeris::Value> {
        if (lumora::test::shownText(tree, "is a folder") || tree["objects"].size() == 0) return std::nullopt;
        return tree["objects"].at(0);
    };
    clickAt(ok->midX(), ok->midY());
    const bool closed = walk_->waitForShown(gone, 100).has_value();
    ASSERT_TRUE(closed) << "the alert stayed";
    ASSERT_NO_FATAL_FAILURE(handOver(photo_));
    const int x = canvasMiddle().x, y = canvasMiddle().y;
    EXPECT_TRUE(waitFor("lumora-folder-then-photo.png", [&](const Picture& p) {
        return p.at(x, y) == kPhotoBlue && p.at(x - 112, y) == kCanvasBack && editorBars(p);
    })) << "the photo handed over after the folder did not open";
}

// What is handed over and is no picture file to read: a named pipe (as a picture and as a
// project), the process's own memory, an endless device and a file that is not there. Each
// is refused within a second of its hand-over by an alert that names the file and why (the
// window's words read back), its OK takes it down, and the photo handed over last opens;
// once it is open, a device handed over as a new layer is refused the same way. The pipe
// held the program until something wrote to it, /proc/self/mem was dropped with a log line
// and /dev/zero would have been read until memory ran out.
TEST_P(LumoraProjectsXTest, HandOversThatAreNoPictureFileAreNamedWithTheirCause) {
    const fs::path pipe = files_.path() / "pipe.png", projectPipe = files_.path() / "pipe.kldx";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(projectPipe.c_str(), 0600), 0);
    struct Case {
        fs::path path;
        std::string name, cause;
    };
    const std::vector<Case> cases{{pipe, "pipe.png", "A named pipe, not a file"},
                                  {projectPipe, "pipe.kldx", "A named pipe, not a file"},
                                  {"/proc/self/mem", "mem", "Reading or writing the file failed"},
                                  {"/dev/zero", "zero", "A device, not a file"},
                                  {files_.path() / "gone.png", "gone.png", "No file or folder of that name"}};
    start();
    ASSERT_TRUE(waitFor("lumora-not-files-projects.png", [this](const Picture& p) { return projectScreen(p); }));
    auto refused = [&](const Case& c, const std::string& artifact) {
        ASSERT_NO_FATAL_FAILURE(handOver(c.path));
        // A second of the walk channel's asks at 50 ms.
        EXPECT_TRUE(shown("\"\"" + c.name + "\": " + c.cause, 20)) << c.path << ": no alert within a second";
        ASSERT_NO_FATAL_FAILURE(expectAlertSays(artifact, c.cause)) << c.path;
    };
    for (const Case& c : cases)
        ASSERT_NO_FATAL_FAILURE(refused(c, "lumora-not-file-" + c.path.filename().string() + ".png"));
    ASSERT_NO_FATAL_FAILURE(handOver(photo_));
    const int x = canvasMiddle().x, y = canvasMiddle().y;
    ASSERT_TRUE(waitFor("lumora-not-files-then-photo.png", [&](const Picture& p) {
        return p.at(x, y) == kPhotoBlue && p.at(x - 112, y) == kCanvasBack && editorBars(p);
    })) << "the photo handed over after them did not open";
    ASSERT_NO_FATAL_FAILURE(refused(cases[3], "lumora-not-file-layer.png"));
}

// A user who has not seen the editor's tips opens a photo; while its first tip is up, a
// folder is handed over. The alert that says so shows whole (its words read from the
// window) and its OK, pressed where it is drawn, takes it down; a picture handed over next
// joins the photo as a layer. The tip was drawn over the alert and took the press meant for
// its OK, and the next hand-over was refused ("You cannot open a project at this point in
// time").
class LumoraTipOverAlertXTest : public LumoraProjectsXTest {
protected:
    LumoraTipOverAlertXTest() { seenCoachMarks_.clear(); }
};

TEST_P(LumoraTipOverAlertXTest, AnAlertAHandOverBringsComesOverTheTipAndAnswers) {
    constexpr std::uint32_t kGreen = 0x30A050;
    const fs::path green = files_.path() / "green.png";
    ASSERT_TRUE(lumora::test::writePNG(lumora::test::solidPicture(200, 150, kGreen), green));
    start({photo_.string()});
    const int x = canvasMiddle().x, y = canvasMiddle().y;
    // The editor's first tip darkens the whole window by half once it is up.
    auto photo = [](std::uint32_t c) {
        auto near = [&](int shift) {
            const int got = int(c >> shift & 0xFF), blue = int(kPhotoBlue >> shift & 0xFF);
            return std::abs(got - blue) <= 2 || std::abs(got - blue / 2) <= 2;
        };
        return c == kPhotoBlue || (near(16) && near(8) && near(0));
    };
    ASSERT_TRUE(waitFor("lumora-tip-alert-photo.png", [&](const Picture& p) { return photo(p.at(x, y)); }))
        << "the photo did not open";
    ASSERT_TRUE(tipShownAtRest()) << "no tip over the editor";
    ASSERT_NO_FATAL_FAILURE(handOver(files_.path()));
    ASSERT_NO_FATAL_FAILURE(expectAlertSays("lumora-tip-alert.png", "is a folder"));
    ASSERT_NO_FATAL_FAILURE(handOver(green));
    EXPECT_TRUE(waitFor("lumora-tip-alert-layer.png", [&](const Picture& p) { return p.at(x, y) == kGreen; }))
        << "the picture handed over after the alert did not join as a layer";
}

INSTANTIATE_TEST_SUITE_P(Sizes, LumoraTipOverAlertXTest, testing::ValuesIn(lumora::test::sizesFor({{768, 1024}})),
                         sizeName);

// Every bar that takes the top bar's place (the cloud bar, Export's channels, the
// selection bars of Delete, Duplicate and Move), opened by each of the screen's buttons the
// walk channel lists: Escape closes it and the screen is as it was. With the cloud bar up,
// each of the others opened: the cloud bar goes, and what the walk channel lists then takes
// a press where it is drawn. Escape closed none of them, and Move under the cloud bar drew
// its bar over it, the cloud bar's presses landing on Move's.
TEST_P(LumoraProjectsXTest, EscapeClosesEveryBarAndOneBarShowsAtATime) {
    writeFlatProject(home_.path() / ".local/share/lumora/sync/files/Red.kldx", 192, 144, 0xC03020);
    start();
    ASSERT_TRUE(waitFor("lumora-bars-projects.png", [this](const Picture& p) { return projectScreen(p); }));
    auto names = [&](const aeris::Value& tree) {
        std::set<std::string> out;
        for (const auto& o : tree["objects"].items())
            if (o["kind"].asString() == "view" && !o["outsideModal"].asBool() && !o["outsidePanel"].asBool() &&
                !lumora::test::parked(o) && !o["name"].asString().empty())
                out.insert(o["name"].asString());
        return out;
    };
    auto atRest = [&]() -> std::optional<aeris::Value> {
        if (!walk_->waitForIdle()) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        walk_->waitForIdle();
        return walk_->ask("tree");
    };
    const auto rest = atRest();
    ASSERT_TRUE(rest) << "the project screen did not come to rest";
    const std::set<std::string> restNames = names(*rest);
    const bool topBar = restNames.count("galleryExportButton") > 0;
    ASSERT_TRUE(topBar) << "no top bar";
    std::vector<std::string> buttons;
    for (const std::string& n : restNames)
        if (n.rfind("gallery", 0) == 0 && n.size() > 6 && n.compare(n.size() - 6, 6, "Button") == 0)
            buttons.push_back(n);
    // A bar in the top bar's place: no panel, no dialog, and the top bar's Export gone.
    auto barUp = [&](const aeris::Value& tree) {
        return tree["panel"].isNull() && tree["modal"].isNull() && !names(tree).count("galleryExportButton");
    };
    std::vector<std::string> bars;
    for (const std::string& button : buttons) {
        SCOPED_TRACE(button);
        ASSERT_NO_FATAL_FAILURE(tap(button));
        auto now = atRest();
        ASSERT_TRUE(now);
        if (!barUp(*now)) {
            // Not a bar (a panel, a dialog, a page): taken back as a user would, or a new start.
            xdo("key Escape");
            now = atRest();
            if (!now || names(*now) != restNames) {
                stop();
                start();
                ASSERT_TRUE(waitFor("lumora-bars-again.png", [this](const Picture& p) { return projectScreen(p); }));
            }
            continue;
        }
        bars.push_back(button);
        xdo("key Escape");
        now = atRest();
        EXPECT_TRUE(now && names(*now) == restNames) << "Escape did not close the bar " << button << " opened";
        if (now && names(*now) != restNames) {
            stop();
            start();
            ASSERT_TRUE(waitFor("lumora-bars-again.png", [this](const Picture& p) { return projectScreen(p); }));
        }
    }
    std::printf("bars: %zu of %zu buttons open one\n", bars.size(), buttons.size());
    EXPECT_GE(bars.size(), 4u) << "the cloud bar, Export's and the selection bars";
    // The cloud bar, then each other bar.
    int underCloud = 0;
    for (const std::string& other : bars) {
        if (other == "galleryFromCloudButton" || other == "galleryCloudButton") continue;
        SCOPED_TRACE("the cloud bar, then " + other);
        ASSERT_NO_FATAL_FAILURE(tap("galleryFromCloudButton"));
        ASSERT_TRUE(shown("galleryCloudStatus")) << "no cloud bar";
        // The top bar's own buttons lie under the cloud bar: those of the bars below it.
        if (!shown(other, 10)) {
            xdo("key Escape");
            ASSERT_TRUE(atRest());
            continue;
        }
        ++underCloud;
        ASSERT_NO_FATAL_FAILURE(tap(other));
        auto now = atRest();
        ASSERT_TRUE(now);
        EXPECT_FALSE(lumora::test::shownView(*now, "galleryCloudStatus")) << "the cloud bar stayed under " << other;
        // What shows takes a press where it is drawn.
        for (const auto& o : (*now)["objects"].items()) {
            if (o["kind"].asString() != "view" || o["outsideModal"].asBool() || o["outsidePanel"].asBool() ||
                lumora::test::parked(o) || o["name"].asString().rfind("gallery", 0) != 0 ||
                o["name"].asString().find("Button") == std::string::npos)
                continue;
            const auto b = lumora::test::windowBoxOf(o);
            auto hit = walk_->ask("hit " + std::to_string(o["x"].asNumber() + o["w"].asNumber() / 2) + " " +
                                  std::to_string(o["y"].asNumber() + o["h"].asNumber() / 2));
            bool reached = false;
            if (hit)
                for (const auto& id : (*hit)["chain"].items()) reached = reached || id.asString() == o["id"].asString();
            EXPECT_TRUE(reached) << o["name"].asString() << " at " << b.x << "," << b.y << " is covered by "
                                 << (hit ? (*hit)["hit"]["name"].asString() : "nothing");
        }
        xdo("key Escape");
        now = atRest();
        ASSERT_TRUE(now && names(*now) == restNames) << "Escape did not close " << other << "'s bar";
    }
    EXPECT_GE(underCloud, 1) << "no bar opened with the cloud bar up (Move among them)";
}

// The cloud bar stands in the top bar's place: the top bar's buttons (Export and Open Image
// among them) are not drawn under it, and every button the walk channel lists while it is up
// answers a press where it is drawn with a change in the window's picture that stays after
// the release, and Escape takes back what it opened. Before, Export and Open Image drawn under
// the bar did nothing visible, and Escape left the sign-in page of Browser Sign-In up.
// The bar's row of buttons is laid out for the window's shape: a landscape and a portrait one.
class LumoraCloudBarXTest : public LumoraProjectsXTest {};

TEST_P(LumoraCloudBarXTest, UnderTheCloudBarEveryButtonDrawnAnswers) {
    writeFlatProject(home_.path() / ".local/share/lumora/sync/files/Red.kldx", 192, 144, 0xC03020);
    start();
    ASSERT_TRUE(waitFor("lumora-cloud-projects.png", [this](const Picture& p) { return projectScreen(p); }));
    const auto atRest = [&]() -> std::optional<aeris::Value> {
        if (!walk_->waitForIdle()) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        walk_->waitForIdle();
        return walk_->ask("tree");
    };
    // What a press can reach: listed, not beyond a modal view or the panel on top.
    const auto reachable = [](const aeris::Value& o) {
        return o["kind"].asString() == "view" && !o["outsideModal"].asBool() && !o["outsidePanel"].asBool() &&
               !lumora::test::parked(o);
    };
    // Listed so and found by a hit test at its middle (a page laid over the screen, the
    // sign-in's, covers what the channel lists beneath it).
    const auto find = [&](const aeris::Value& tree, const std::string& name) -> std::optional<aeris::Value> {
        for (const auto& o : tree["objects"].items()) {
            if (o["name"].asString() != name || !reachable(o)) continue;
            auto hit = walk_->ask("hit " + std::to_string(o["x"].asNumber() + o["w"].asNumber() / 2) + " " +
                                  std::to_string(o["y"].asNumber() + o["h"].asNumber() / 2));
            if (hit)
                for (const auto& id : (*hit)["chain"].items())
                    if (id.asString() == o["id"].asString()) return o;
        }
        return std::nullopt;
    };
    const auto openBar = [&]() -> std::optional<aeris::Value> {
        auto tree = atRest();
        const auto opener = tree ? find(*tree, "galleryFromCloudButton") : std::nullopt;
        if (!opener) return std::nullopt;
        const auto b = lumora::test::windowBoxOf(*opener);
        clickAt(b.midX(), b.midY());
        if (!shown("galleryCloudStatus")) return std::nullopt;
        tree = atRest();
        return tree && find(*tree, "galleryCloudClose") ? tree : std::nullopt;
    };
    const auto restart = [&]() -> std::optional<aeris::Value> {
        stop();
        start();
        if (!waitFor("lumora-cloud-again.png", [this](const Picture& p) { return projectScreen(p); }))
            return std::nullopt;
        return openBar();
    };
    auto up = openBar();
    ASSERT_TRUE(up) << "no cloud bar";
    for (const char* under : {"galleryExportButton", "galleryOpenImageButton"})
        EXPECT_FALSE(lumora::test::shownView(*up, under)) << under << " is drawn under the cloud bar";
    // The buttons: a list's ground (the project grid's empty room) takes a press to no end.
    std::vector<std::string> names;
    for (const auto& o : (*up)["objects"].items())
        if (reachable(o) && o["control"].asBool() && o["class"].asString().find("Button") != std::string::npos &&
            !o["name"].asString().empty())
            names.push_back(o["name"].asString());
    ASSERT_FALSE(names.empty()) << "the walk channel lists no button with the cloud bar up";
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        if (!up) up = restart();
        ASSERT_TRUE(up) << "the cloud bar did not open again";
        const auto button = find(*up, name);
        EXPECT_TRUE(button) << name << " is not drawn with the cloud bar up after a new opening";
        if (!button) continue;
        auto before = waitFor("lumora-cloud-before-" + name + ".png", [](const Picture&) { return true; });
        ASSERT_TRUE(before);
        const auto b = lumora::test::windowBoxOf(*button);
        clickAt(b.midX(), b.midY());
        ASSERT_TRUE(atRest()) << "the screen did not come to rest after " << name;
        // A button's own face lights for the press alone: the change lies beyond it.
        const auto changed = [&](const Picture& p) {
            const long beyond = lumora::test::differing(*before, p) -
                                lumora::test::differing(*before, p, {b.x, b.y, b.x + b.w - 1, b.y + b.h - 1});
            return beyond > long(b.w) * b.h / 4;
        };
        EXPECT_TRUE(waitFor("lumora-cloud-pressed-" + name + ".png", changed, 60))
            << name << " is drawn with the cloud bar up and a press on it shows nothing";
        // Back as a user goes, Escape, to the bar or the screen beneath it: what a button
        // opened (the sign-in page that covers the screen) closes so.
        up = std::nullopt;
        for (int i = 0; i < 3 && !up; ++i) {
            auto now = atRest();
            if (now && find(*now, "galleryCloudStatus"))
                up = now;
            else if (now && find(*now, "galleryFromCloudButton"))
                up = openBar();
            else
                xdo("key Escape");
        }
        EXPECT_TRUE(up) << "Escape did not take back what " << name << " opened";
    }
}

// Two sessions of this account on two displays have the project open; each adds a picture
// and saves, one after the other or both at once. The save that comes second, even by
// less than the writing takes, finds the other's file in place: it goes beside it as "Red1"
// and an alert comes over its project screen. Both files read back as their sessions saved
// them.
void LumoraProjectsXTest::twoSessionsSave(bool together) {
    constexpr std::uint32_t kRed = 0xC03020, kGreen = 0x30A050;
    const fs::path store = home_.path() / ".local/share/lumora/sync/files";
    const fs::path red = store / "Red.kldx";
    writeFlatProject(red, 300, 200, kRed);
    const fs::path greenPhoto = files_.path() / "green.png";
    Picture green = lumora::test::solidPicture(200, 150, kGreen);
    ASSERT_TRUE(lumora::test::writePNG(green, greenPhoto));
    auto layersRead = [&](const fs::path& project) {
        const std::string script = (lumora::test::sourceDir() / "tests/editor/app/kldx_check.py").string();
        const auto out = lumora::test::runProgram({"/usr/bin/python3", script, project.string(),
                                                   (files_.path() / "thumb.png").string(),
                                                   (files_.path() / "info.xml").string()},
                                                  true);
        if (out.status != 0) return "refused: " + out.out;
        std::string firsts;
        for (std::size_t at = 0; at < out.out.size();) {
            const auto end = out.out.find('\n', at);
            const std::string line = out.out.substr(at, end - at);
            firsts += line.substr(line.rfind('|') + 1) + ";";
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return firsts;
    };

    // The second session: the same home, a display and a runtime folder of its own (so its
    // own hand-over channel).
    lumora::test::TempDir otherRuntime;
    ::chmod(otherRuntime.path().c_str(), 0700);
    lumora::test::VirtualScreen otherScreen(*xvfb_, std::to_string(width_) + "x" + std::to_string(height_) + "x24");
    ASSERT_FALSE(otherScreen.display().empty()) << "Xvfb did not start";
    lumora::test::ProgramWindow other;
    other.watch(LUMORA_BINARY, otherScreen.display(), width_, height_);
    const std::string otherWalkSocket = (otherRuntime.path() / "walk.sock").string();
    // Together, both on a disk slow to sync (a second before each sync of a save's temporary
    // file): two saves pressed at once are both between their writing and their rename for
    // that long, where only a check and rename in one step keeps them apart.
    std::vector<std::string> slowDisk;
    if (together) slowDisk = {"LD_PRELOAD=" LUMORA_SLOW_SYNC_LIBRARY, "LUMORA_TEST_SLOW_SYNC=1000:/.save-"};
    std::vector<std::string> firstEnvironment{"LUMORA_WALK=" + (runtime_.path() / "walk.sock").string()},
        otherEnvironment{"DISPLAY=" + otherScreen.display(), "XDG_RUNTIME_DIR=" + otherRuntime.path().string(),
                         "LUMORA_WALK=" + otherWalkSocket};
    firstEnvironment.insert(firstEnvironment.end(), slowDisk.begin(), slowDisk.end());
    otherEnvironment.insert(otherEnvironment.end(), slowDisk.begin(), slowDisk.end());
    environment(firstEnvironment);
    other.environment(otherEnvironment);
    lumora::test::WalkChannel otherWalk(otherWalkSocket);
    lumora::test::ProgramWindow& first = *this;
    start();
    other.start();
    using Session = std::pair<lumora::test::ProgramWindow*, const char*>;
    const auto cell = grid().thumbMiddle(0);
    const int x = canvasMiddle().x, y = canvasMiddle().y;
    for (const auto& [session, name] : {Session{&first, "first"}, Session{&other, "second"}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(session->waitFor(std::string("lumora-sessions-listed-") + name + ".png", [&](const Picture& p) {
            return projectScreen(p) && p.at(cell.x, cell.y) == kRed;
        })) << "the project is not listed";
        session->clickAt(cell.x, cell.y);
        ASSERT_TRUE(session->waitFor(std::string("lumora-sessions-opened-") + name + ".png", [&](const Picture& p) {
            return p.at(x, y + 72) == kRed && editorBars(p);
        })) << "the project did not open";
    }
    // Each session gets its picture through its own hand-over, then Done: its close panel,
    // whose Save the walk channel places.
    auto addAndClose = [&](lumora::test::ProgramWindow& session, lumora::test::WalkChannel& walk,
                           const std::string& name, const std::vector<std::string>& handOverEnvironment,
                           const fs::path& photo, std::uint32_t rgb) -> std::optional<lumora::test::ShownBox> {
        std::vector<std::string> command{"/usr/bin/env"};
        command.insert(command.end(), handOverEnvironment.begin(), handOverEnvironment.end());
        command.insert(command.end(), {LUMORA_BINARY, photo.string()});
        EXPECT_TRUE(lumora::test::runAndWait(command)) << photo;
        // The picture at the document's top left (from 150, 100 left of and above its middle).
        EXPECT_TRUE(session.waitFor("lumora-sessions-layer-" + name + ".png", [&](const Picture& p) {
            return p.at(x - 112, y + 8) == rgb && p.at(x + 88, y + 8) == kRed;
        })) << "the picture did not join";
        const auto done = walk.waitForView("editorDoneButtonqkbar");
        if (!done) return std::nullopt;
        session.clickAt(done->midX(), done->midY());
        const auto save = walk.waitForView("closeModelSaveButton");
        if (!save) return std::nullopt;
        const app::test::GalleryScreen::Point at{save->midX(), save->midY()};
        if (!session.waitFor("lumora-sessions-panel-" + name + ".png", steadyDifferentAt(kCanvasBack, at)))
            return std::nullopt;
        return save;
    };
    const auto firstSave = addAndClose(first, *walk_, "first", {}, photo_, kPhotoBlue);
    ASSERT_TRUE(firstSave) << "no close panel in the first session";
    const std::vector<std::string> otherHandOver{"DISPLAY=" + otherScreen.display(),
                                                 "XDG_RUNTIME_DIR=" + otherRuntime.path().string()};
    std::optional<lumora::test::ShownBox> otherSave;
    if (!together) {
        first.clickAt(firstSave->midX(), firstSave->midY());
        ASSERT_TRUE(until([&] { return layersRead(red) == "ffc03020;ff2060c0;"; }, 30)) << layersRead(red);
        otherSave = addAndClose(other, otherWalk, "second", otherHandOver, greenPhoto, kGreen);
        ASSERT_TRUE(otherSave) << "no close panel in the second session";
        other.clickAt(otherSave->midX(), otherSave->midY());
    } else {
        otherSave = addAndClose(other, otherWalk, "second", otherHandOver, greenPhoto, kGreen);
        ASSERT_TRUE(otherSave) << "no close panel in the second session";
        // Both Saves pressed at the same moment.
        std::thread press([&] { other.clickAt(otherSave->midX(), otherSave->midY()); });
        first.clickAt(firstSave->midX(), firstSave->midY());
        press.join();
    }
    ASSERT_TRUE(until([&] { return fs::exists(store / "Red1.kldx"); })) << "no copy beside the project";
    const std::string firsts = "ffc03020;ff2060c0;", seconds = "ffc03020;ff30a050;";
    // Apart, the second session's save is the one beside; together, either may be.
    const bool otherAside = !together || layersRead(store / "Red1.kldx") == seconds;
    EXPECT_EQ(layersRead(red), otherAside ? firsts : seconds) << "the save in place";
    EXPECT_EQ(layersRead(store / "Red1.kldx"), otherAside ? seconds : firsts) << "the save beside it";
    // The alert (400 units wide, centred) over the project screen of the session whose save
    // went beside, faded in: its ground left of its text and at its right edge, the
    // screen's beyond it.
    auto last = std::make_shared<std::uint32_t>(~0u);
    lumora::test::ProgramWindow& aside = otherAside ? other : first;
    lumora::test::ProgramWindow& inPlace = otherAside ? first : other;
    const auto alert = aside.waitFor("lumora-sessions-alert.png", [&, last](const Picture& p) {
        const auto left = centred(130, 250), right = centred(510, 250), beside = centred(100, 250);
        const std::uint32_t ground = p.at(left.x, left.y);
        const bool steady = ground == *last;
        *last = ground;
        return projectScreen(p) && steady && ground != kScreenBack && p.at(right.x, right.y) == ground &&
               p.at(beside.x, beside.y) == kScreenBack;
    });
    ASSERT_TRUE(alert) << "no alert says where the save went";
    // Its title and text (from 130, 170 to 510, 240 units), read from the window; the
    // session whose save stayed in place shows none.
    const auto words = [&](const Picture& p, const std::string& artifact) {
        const auto from = centred(130, 170), to = centred(510, 240);
        return lumora::test::wordsIn(p, from.x, from.y, to.x - from.x, to.y - from.y,
                                     std::max(1, int(std::lround(3 / zoom()))), artifact);
    };
    ASSERT_TRUE(lumora::test::findProgram("tesseract")) << "tesseract is not installed (scripts/setup)";
    const std::string said = words(*alert, "lumora-sessions-alert-text.png");
    EXPECT_NE(said.find("Saved as a Copy"), std::string::npos) << said;
    EXPECT_NE(said.find("saved in another window"), std::string::npos) << said;
    EXPECT_NE(said.find("Red1"), std::string::npos) << said;
    const auto stayed =
        inPlace.waitFor("lumora-sessions-in-place.png", [&](const Picture& p) { return projectScreen(p); });
    ASSERT_TRUE(stayed) << "the session whose save stayed in place shows no project screen";
    const std::string otherSaid = words(*stayed, "lumora-sessions-in-place-text.png");
    EXPECT_EQ(otherSaid.find("Saved as a Copy"), std::string::npos) << otherSaid;
}

TEST_P(LumoraProjectsXTest, ASaveAfterAnotherSessionSavedTheProjectGoesBesideIt) { twoSessionsSave(false); }

TEST_P(LumoraProjectsXTest, TwoSessionsSavingTheProjectAtOnceKeepBoth) { twoSessionsSave(true); }

// Projects written into the store: the first screen lists them newest first, then the
// folder, each project with its thumbnail and the damaged one with the picture of a file
// that cannot be read, under a top bar without holes; the folder opens (its project with an
// XML-special, non-ASCII name and its thumbnail) and Back leaves it; a tap on a picture
// slides the editor in with the project. A save killed while writing has left its temporary
// beside a project: it is not listed, and the project opens as it was. Saves of the open
// project overwrite it (its cell shows each, python3 reads the layers), Save a Copy puts
// "Red1" beside it, and a save SIGKILLed while the sync store writes leaves the project whole.
TEST_P(LumoraProjectsXTest, StoredProjectsAndFoldersAreListedWithThumbnailsAndOpen) {
    constexpr std::uint32_t kRed = 0xC03020, kGreen = 0x30A050, kInvalid = 0x232323, kFolder = 0x3D3D3D, kPurple = 0x8040C0;
    auto write = [](const fs::path& path, std::uint32_t rgb) { writeFlatProject(path, 300, 200, rgb); };
    const fs::path store = home_.path() / ".local/share/lumora/sync/files";
    fs::create_directories(store / "Trips");
    write(store / "Trips" / "\xC3\x9C" "ber <R&D>.kldx", kGreen);
    { std::ofstream(store / "Broken.kldx") << "PRVL damaged"; }
    write(store / "Red.kldx", kRed);
    // What a save killed while writing Red leaves beside it: the start of another project.
    write(store / "Green.tmp", kGreen);
    {
        std::ifstream in(store / "Green.tmp", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(store / "Red.kldx.saving-4242-1", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
        fs::remove(store / "Green.tmp");
    }

    const fs::path big = store / "Trips" / "Big.kldx";
    {
        projectfile::QKProjectData data;
        data.width = 1600;
        data.height = 1200;
        data.selectedLayerIndex = 1;
        std::uint32_t seed = 2463534242u;
        for (int l = 0; l < 2; ++l) {
            projectfile::QKProjectLayer layer;
            layer.name = l == 0 ? "Noise" : "Top";
            layer.width = 1600;
            layer.height = 1200;
            layer.pixels.resize(std::size_t(1600) * 1200 * 4);
            for (std::size_t i = 0; i < layer.pixels.size(); i += 4) {
                seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
                const std::uint32_t rgb = l == 0 ? seed : kPurple;
                layer.pixels[i] = 0xFF;
                layer.pixels[i + 1] = std::uint8_t(rgb >> 16);
                layer.pixels[i + 2] = std::uint8_t(rgb >> 8);
                layer.pixels[i + 3] = std::uint8_t(rgb);
            }
            data.layers.push_back(std::move(layer));
        }
        data.thumbnailWidth = 266;
        data.thumbnailHeight = 200;
        for (int i = 0; i < 266 * 200; ++i) data.thumbnail.insert(data.thumbnail.end(), {0xFF, 0x80, 0x40, 0xC0});
        std::string error;
        const auto bytes = projectfile::QKProjectFile::writeToBytes(data, error);
        ASSERT_TRUE(error.empty()) << error;
        std::ofstream(big, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    start();
    // The GPU grid's cells of 150 units, 16 apart, three to a row centred under the bar (the
    // first at 79, 66): Red, Broken, Trips; thumbnails fitted into 110 units, the names below.
    auto listed = waitFor("lumora-projects-listed.png",
                          [&](const Picture& p) { return projectScreen(p) && colourAt(p, inGrid(154, 121)) == kRed; });
    ASSERT_TRUE(listed) << "the project is not listed with its thumbnail";
    // The other cells' pictures may come a frame later (a loaded run saw the first alone).
    if (auto all = waitFor("lumora-projects-listed.png", [&](const Picture& p) {
            return projectScreen(p) && colourAt(p, inGrid(154, 121)) == kRed &&
                   colourAt(p, inGrid(281, 121)) == kInvalid && colourAt(p, inGrid(436, 121)) == kFolder;
        }))
        listed = all;
    EXPECT_EQ(colourAt(*listed, inGrid(154, 60)), kScreenBack);
    // A lost GPU context (the development key, the pointer over the window): the grid and
    // its textures made again, the screen as it was.
    {
        auto grid = [&](const Picture& p) {
            std::vector<std::uint32_t> pixels;
            for (int y = px(50); y < px(400); y += 3)
                for (int x = 0; x < width_; x += 3) pixels.push_back(p.at(x, y));
            return pixels;
        };
        const auto before = grid(*listed);
        xdo("mousemove --sync " + std::to_string(px(600)) + " " + std::to_string(px(300)));
        xdo("key --clearmodifiers ctrl+alt+shift+l");
        EXPECT_TRUE(waitFor("lumora-projects-context-lost.png", [&](const Picture& p) { return grid(p) == before; }))
            << "the grid is not as it was after a lost context";
    }
    // The application's artwork: the card of the invalid-file picture, the folder's card.
    EXPECT_EQ(colourAt(*listed, inGrid(281, 121)), kInvalid) << "the damaged project's picture";
    EXPECT_EQ(colourAt(*listed, inGrid(436, 121)), kFolder) << "the folder's picture";
    // The killed save's leftover is no project of the list: nothing after the folder.
    EXPECT_EQ(colourAt(*listed, inGrid(154, 287)), kScreenBack) << "a fourth cell";

    // The bar's buttons spread across it: no stretch of the screen's back between two of
    // them is much wider than the others (the bar once kept a hole of 180 units; a wider
    // window spreads them further apart).
    {
        std::vector<int> runs;
        int run = 0;
        for (int x = px(8); x < width_ - px(8); ++x) {
            if (listed->at(x, px(25)) == kScreenBack) {
                ++run;
            } else if (run > 0) {
                runs.push_back(run);
                run = 0;
            }
        }
        // The gaps between the buttons, not a pixel of a button's rim.
        std::erase_if(runs, [&](int r) { return r < px(4); });
        ASSERT_GE(runs.size(), 4u) << "the bar's buttons";
        const int narrowest = *std::min_element(runs.begin(), runs.end());
        for (int r : runs) EXPECT_LT(r, narrowest + px(40)) << "a hole in the top bar";
    }

    // Into the folder: mid-slide, the top level's page (under the navigation bar at once)
    // leaves to the left with its pictures, its cards all moved by one offset (it slid away
    // bare once). A row's run of a colour: its first pixel and its length.
    auto runOf = [](const std::vector<std::uint32_t>& row, std::uint32_t rgb) {
        return lumora::test::runWhere(row, [rgb](std::uint32_t c) { return c == rgb; });
    };
    auto rowOf = lumora::test::pictureRow;
    const app::test::GalleryScreen screen{width_, height_};
    const double bar = app::test::GalleryScreen::kNavigationBar;
    auto isInside = [&](const Picture& p) {
        return colourAt(p, inGrid(486, 121, true)) == kGreen && colourAt(p, inGrid(320, 121, true)) == kPurple &&
               colourAt(p, inGrid(154, 121, true)) == kScreenBack && screen.barBackPixels(p, kScreenBack) > px(60);
    };
    auto isTop = [&](const Picture& p) {
        return colourAt(p, inGrid(154, 121)) == kRed && colourAt(p, inGrid(436, 121)) == kFolder &&
               screen.barBackPixels(p, kScreenBack) == 0;
    };
    auto intoFolder = [&] { clickOn(inGrid(486, 121)); };
    auto outOfFolder = [&] { clickAt(screen.barBack().x, screen.barBack().y); };
    {
        // The first row of the top level: its folder's card shares it where three fit.
        const int row = inGrid(154, 121 + bar).y, redRight = inGrid(209, 121).x;
        const bool folderBeside = grid().columns() >= 3;
        auto pushed = heldSlide("lumora-projects-folder-mid-push.png", intoFolder, [&](const Picture& p) {
            const auto line = rowOf(p, row);
            const auto [first, last] = runOf(line, kRed);
            return last - first > px(20) && last < redRight - px(10);
        });
        ASSERT_TRUE(pushed) << "the slide into the folder, held, does not show the top level's pictures";
        const int shift = redRight - runOf(rowOf(*pushed, row), kRed).second;
        EXPECT_EQ(pushed->at(inGrid(281, 121).x - shift, row), kInvalid)
            << "the damaged project's card, " << shift << " left";
        if (folderBeside)
            EXPECT_EQ(pushed->at(inGrid(436, 121).x - shift, row), kFolder)
                << "the folder's card, " << shift << " left";
    }
    // Inside: the navigation bar with its back button over the folder's page, on which Back
    // comes first, then the folder's projects (the big one written last); the bar's back
    // button leaves, the folder's page sliding out to the right with its pictures.
    auto inside = waitFor("lumora-projects-folder.png", isInside);
    EXPECT_TRUE(inside) << "the folder did not open under the navigation bar";
    {
        // The page at the canvas's top at once, the bar gone: the big project's picture
        // crosses this row only while it slides.
        const int row = inGrid(154, 100).y, purpleLeft = inGrid(265, 121).x;
        auto popped = heldSlide("lumora-projects-folder-mid-pop.png", outOfFolder, [&](const Picture& p) {
            const auto line = rowOf(p, row);
            const auto [first, last] = runOf(line, kPurple);
            return last - first > px(20) && first > purpleLeft + px(10);
        });
        ASSERT_TRUE(popped) << "the slide out of the folder, held, does not show its pictures";
        const int shift = runOf(rowOf(*popped, row), kPurple).first - purpleLeft;
        const int pictures = inGrid(154, 121).y;
        EXPECT_EQ(popped->at(purpleLeft + shift + px(10), pictures), kPurple)
            << "the big project's picture, " << shift << " right";
        // The other project's, while it is on the screen beside it.
        const int other = inGrid(486, 121).x + shift;
        if (grid().columns() >= 3 && other < width_)
            EXPECT_EQ(popped->at(other, pictures), kGreen) << "the other project's picture, " << shift << " right";
    }
    auto back = waitFor("lumora-projects-back.png", isTop);
    ASSERT_TRUE(back) << "the bar's back button did not return to the top level";

    // The damaged project, tapped: the slide to the editor begins with the tap, and the
    // open's failure brings the project screen back at once with the reader's reason.
    clickOn(inGrid(281, 121));
    ASSERT_NO_FATAL_FAILURE(expectAlertSays("lumora-projects-broken.png", "header is damaged"));
    EXPECT_TRUE(waitFor("lumora-projects-broken-back.png", isTop)) << "not back on the project screen";

    // A tap on the picture: the editor slides in from the right over the gallery, its
    // middle showing the gallery's ground on the left and the editor's on the right, split
    // at one column from the top bar down. The walk channel holds the slide there: a loaded
    // machine's captures may miss the whole of a half-second slide.
    ASSERT_TRUE(walk_->ask("slide hold 0.5"));
    struct Release {
        std::optional<lumora::test::WalkChannel>& walk;
        ~Release() { walk->ask("slide release"); }
    } release{walk_};
    clickOn(inGrid(154, 121));
    bool held = false;
    for (int i = 0; i < 600 && !held; ++i) {
        auto answer = walk_->ask("slide");
        held = answer && answer->get("held").asBool();
        if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(held) << "the slide to the editor did not reach its middle";
    auto editorPixel = [](std::uint32_t c) { return c == kCanvasBack || c == kRed; };
    const int slideRow = onCanvas(0, 384).y;
    const std::size_t wide = width_;
    auto middle = waitFor("lumora-projects-open-mid-slide.png", [&](const Picture& p) {
        const auto row = rowOf(p, slideRow);
        // The gallery's part wider than its left margin.
        if (row.size() < wide || row[20] != kScreenBack || row[41] != kScreenBack) return false;
        int editorSide = 0;
        for (std::size_t x = 60; x < row.size(); ++x) editorSide += editorPixel(row[x]);
        return editorSide > 40;
    });
    walk_->ask("slide release");
    ASSERT_TRUE(middle) << "the slide held at its middle does not show both screens";
    {
        // Where the gallery's ground meets the editor's: in a tall window the row also crosses
        // a tile of the grid.
        auto editorFrom = [&](int x) {
            for (int i = 0; i < 8; ++i)
                if (x + i >= width_ || !editorPixel(middle->at(x + i, slideRow))) return false;
            return middle->at(x - 1, slideRow) == kScreenBack;
        };
        int split = 21;
        while (split < width_ - 1 && !editorFrom(split)) ++split;
        EXPECT_GT(split, 40);
        EXPECT_LT(split, width_ - 20);
        EXPECT_TRUE(editorPixel(middle->at(std::min(split + 8, width_ - 1), slideRow)))
            << "the editor right of " << split;
        // The gallery's ground above its grid and under its bottom bar, left of the split:
        // the whole screen's height (a frame drawn into the grid's back buffer showed the
        // screens squeezed into its height, black below).
        for (int y : {px(58), height_ - 3}) EXPECT_EQ(middle->at(split / 2, y), kScreenBack) << y;
    }
    // 300 x 200 pixels in the middle of the canvas between the bars.
    auto opened = waitFor("lumora-projects-opened.png", [this](const Picture& p) {
        return colourAt(p, onCanvas(512, 312)) == kRed && colourAt(p, onCanvas(365, 215)) == kRed &&
               colourAt(p, onCanvas(659, 409)) == kRed && colourAt(p, onCanvas(355, 312)) == kCanvasBack &&
               colourAt(p, onCanvas(512, 208)) == kCanvasBack && editorBars(p);
    });
    ASSERT_TRUE(opened) << "the project did not open";

    // Each save below: a picture handed over joins as a layer at the document's top left
    // (on screen from 362, 212), then Done and a button of the close panel.
    constexpr std::uint32_t kTeal = 0x40B0B0, kYellow = 0xE0C020;
    auto pictureFile = [this](const std::string& name, int width, int height, std::uint32_t rgb) {
        Picture p = lumora::test::solidPicture(width, height, rgb);
        const fs::path file = files_.path() / name;
        EXPECT_TRUE(lumora::test::writePNG(p, file));
        return file;
    };
    auto addAndClose = [&](const std::function<bool(const Picture&)>& shown, const fs::path& picture,
                           const std::function<bool(const Picture&)>& joined, int button, const std::string& step) {
        ASSERT_TRUE(waitFor("lumora-save-" + step + "-opened.png", [&](const Picture& p) { return shown(p) && editorBars(p); }))
            << "the project did not open (" << step << ")";
        handOver(picture);
        ASSERT_TRUE(waitFor("lumora-save-" + step + "-layer.png", joined)) << "the picture did not join (" << step << ")";
        tap("editorDoneButtonqkbar");  // Done
        ASSERT_TRUE(waitFor("lumora-save-" + step + "-panel.png", steadyDifferentAt(kCanvasBack, centred(450, 286))))
            << "no close panel (" << step << ")";
        clickOn(centred(button, 286));
    };
    constexpr int kSave = 450, kSaveACopy = 320;
    const fs::path red = store / "Red.kldx";
    auto storeNames = [&](const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            // The sync client's folder, and the leftover of the old sink's killed save.
            const std::string name = entry.path().filename().string();
            if (name != "_tsdata_" && name.find(".saving-") == std::string::npos) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        std::string joined;
        for (const auto& n : names) joined += n + ";";
        return joined;
    };
    // The independent reader's view of a project: each layer's first pixel (ARGB), in order;
    // "refused" when it does not take the file.
    auto layersRead = [&](const fs::path& project) {
        const std::string script = (lumora::test::sourceDir() / "tests/editor/app/kldx_check.py").string();
        const auto out = lumora::test::runProgram({"/usr/bin/python3", script, project.string(),
                                                   (files_.path() / "thumb.png").string(),
                                                   (files_.path() / "info.xml").string()},
                                                  true);
        if (out.status != 0) return "refused: " + out.out;
        std::string firsts;
        std::size_t at = 0;
        while (at < out.out.size()) {
            const auto end = out.out.find('\n', at);
            const std::string line = out.out.substr(at, end - at);
            firsts += line.substr(line.rfind('|') + 1) + ";";
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return firsts;
    };

    // Save: back in the gallery the cell shows the new thumbnail (the picture's share of
    // its top left, from 99, 84).
    auto redShown = [&](const Picture& p) {
        return colourAt(p, onCanvas(600, 248)) == kRed && colourAt(p, onCanvas(400, 388)) == kRed;
    };
    addAndClose(
        redShown, photo_,
        [&](const Picture& p) {
            return colourAt(p, onCanvas(400, 248)) == kPhotoBlue && colourAt(p, onCanvas(600, 248)) == kRed &&
                   colourAt(p, onCanvas(400, 388)) == kRed;
        },
        kSave, "first");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(waitFor("lumora-save-first.png", [&](const Picture& p) {
        return projectScreen(p) && colourAt(p, inGrid(110, 95)) == kPhotoBlue && colourAt(p, inGrid(195, 95)) == kRed &&
               colourAt(p, inGrid(154, 150)) == kRed && colourAt(p, inGrid(281, 121)) == kInvalid;
    })) << "the cell does not show the saved project";
    EXPECT_EQ(layersRead(red), "ffc03020;ff2060c0;");

    // Opened again and saved again: the same project overwritten, no "Untitled" beside it.
    clickOn(inGrid(154, 121));
    addAndClose([&](const Picture& p) { return redShown(p) && colourAt(p, onCanvas(400, 248)) == kPhotoBlue; },
                pictureFile("teal.png", 100, 50, kTeal),
                [&](const Picture& p) {
                    return colourAt(p, onCanvas(380, 228)) == kTeal && colourAt(p, onCanvas(500, 228)) == kPhotoBlue &&
                           colourAt(p, onCanvas(600, 228)) == kRed;
                },
                kSave, "second");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(waitFor("lumora-save-second.png", [&](const Picture& p) {
        return projectScreen(p) && colourAt(p, inGrid(105, 90)) == kTeal &&
               colourAt(p, inGrid(150, 110)) == kPhotoBlue && colourAt(p, inGrid(195, 95)) == kRed &&
               colourAt(p, inGrid(281, 121)) == kInvalid && colourAt(p, inGrid(436, 121)) == kFolder;
    })) << "the cell does not show the second save";
    EXPECT_EQ(storeNames(store), "Broken.kldx;Red.kldx;Trips;") << "one file for the project";
    EXPECT_EQ(layersRead(red), "ffc03020;ff2060c0;ff40b0b0;");
    if (const auto thumb = lumora::test::readPNG((files_.path() / "thumb.png").string())) {
        EXPECT_EQ(thumb->at(2, 2), kTeal) << "the file's thumbnail";
        EXPECT_EQ(thumb->at(thumb->width - 3, thumb->height - 3), kRed);
    }
    const std::string secondSave = lumora::test::readWholeFile(red);

    // Save a Copy: "Red1" beside "Red", newest first; Red as it was.
    clickOn(inGrid(154, 121));
    addAndClose([&](const Picture& p) { return redShown(p) && colourAt(p, onCanvas(380, 228)) == kTeal; },
                pictureFile("yellow.png", 300, 200, kYellow),
                [&](const Picture& p) {
                    return colourAt(p, onCanvas(512, 312)) == kYellow && colourAt(p, onCanvas(380, 228)) == kYellow;
                },
                kSaveACopy, "copy");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(waitFor("lumora-save-copy.png", [&](const Picture& p) {
        return projectScreen(p) && colourAt(p, inGrid(154, 121)) == kYellow && colourAt(p, inGrid(271, 90)) == kTeal &&
               colourAt(p, inGrid(361, 95)) == kRed && colourAt(p, inGrid(447, 121)) == kInvalid;
    })) << "the copy and its project are not both shown";
    EXPECT_EQ(storeNames(store), "Broken.kldx;Red.kldx;Red1.kldx;Trips;");
    EXPECT_EQ(lumora::test::readWholeFile(red), secondSave) << "the project itself changed";
    EXPECT_EQ(layersRead(store / "Red1.kldx"), "ffc03020;ff2060c0;ff40b0b0;ffe0c020;");

    // A save killed while it writes (the sync store's temporary caught, then SIGKILL): a
    // project of 1600 x 1200 pixels, noise under purple, so that writing it takes a while.
    const std::string bigBefore = lumora::test::readWholeFile(big);
    // A save killed while it writes (the sync store's temporary caught, then SIGKILL). The
    // document fills the editor's middle with purple.
    auto bigOpened = [&](const Picture& p) {
        return colourAt(p, onCanvas(512, 384)) == kPurple && colourAt(p, onCanvas(300, 384)) == kPurple;
    };
    auto openBig = [&](const std::string& step) {
        // Trips, now the fourth cell; in it (under the navigation bar) Back, this project, then
        // the other.
        ASSERT_TRUE(waitFor("lumora-kill-" + step + "-listed.png", [&](const Picture& p) {
            return projectScreen(p) && colourAt(p, inGrid(104, 287)) == kFolder;
        })) << "Trips is not listed";
        clickOn(inGrid(154, 287));
        ASSERT_TRUE(waitFor("lumora-kill-" + step + "-folder.png", [&](const Picture& p) {
            return colourAt(p, inGrid(486, 121, true)) == kGreen && colourAt(p, inGrid(320, 121, true)) == kPurple;
        })) << "the big project is not listed";
        clickOn(inGrid(320, 121, true));
        ASSERT_TRUE(waitFor("lumora-kill-" + step + "-opened.png", [&](const Picture& p) { return bigOpened(p) && editorBars(p); }))
            << "the big project did not open whole";
    };
    ASSERT_NO_FATAL_FAILURE(openBig("before"));
    const fs::path temporaries = home_.path() / ".local/share/lumora/sync/tmp";
    auto temporary = [&] {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(temporaries, ignored))
            if (entry.path().filename().string().rfind(".save-", 0) == 0) return true;
        return false;
    };
    addAndClose(
        bigOpened, photo_,
        [&](const Picture& p) {
            const auto blue =
                lumora::test::scan(p, lumora::test::Colours::exactly(kPhotoBlue), {0, 0, width_ - 1, height_ - 1}, 4)
                    .count;
            return blue > 100 && colourAt(p, onCanvas(512, 384)) == kPurple;
        },
        kSave, "kill");
    ASSERT_FALSE(HasFatalFailure());
    bool caught = false;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !caught && std::chrono::steady_clock::now() < until && running();)
        caught = temporary();
    ASSERT_TRUE(caught) << "no save was seen writing";
    killNow();
    // Never a cut file: the old project, or the new one whole (its three layers).
    const std::string read = layersRead(big);
    EXPECT_EQ(read.rfind("refused", 0), std::string::npos) << "the project is cut: " << read;
    if (lumora::test::readWholeFile(big) != bigBefore) {
        std::cerr << "note: the kill came after the save was in place\n";
        EXPECT_EQ(std::count(read.begin(), read.end(), ';'), 3) << read;
    }

    start();
    ASSERT_NO_FATAL_FAILURE(openBig("after"));
    EXPECT_FALSE(temporary()) << "the killed save's temporary is left";
    EXPECT_EQ(storeNames(store), "Broken.kldx;Red.kldx;Red1.kldx;Trips;");
    EXPECT_EQ(storeNames(store / "Trips"), "Big.kldx;\xC3\x9C" "ber <R&D>.kldx;");
}

// The store as python3 sees it on disk: each entry's path and, for a file, its MD5.
std::string storeOnDisk(const fs::path& store) {
    const std::string script =
        "import hashlib, os, sys\n"
        "root = sys.argv[1]\n"
        "out = []\n"
        "for d, dirs, files in os.walk(root):\n"
        "    for n in dirs: out.append(os.path.relpath(os.path.join(d, n), root) + '/')\n"
        "    for n in files:\n"
        "        p = os.path.join(d, n)\n"
        "        out.append(os.path.relpath(p, root) + ' ' + hashlib.md5(open(p, 'rb').read()).hexdigest()[:8])\n"
        "print(';'.join(sorted(out)))\n";
    const fs::path file = store.parent_path() / "list-store.py";
    std::ofstream(file) << script;
    std::string text;
    if (FILE* pipe = popen(("/usr/bin/python3 " + file.string() + " '" + store.string() + "'").c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
        pclose(pipe);
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Managing projects by touch on one run: ticks and dimmed cells while duplicating, a rename
// typed into the name bar, a new folder, a move that asks about the clash, and a delete
// that asks about the folder; python3 reads the store after each step.
TEST_P(LumoraProjectsXTest, ProjectsAreDuplicatedRenamedMovedAndDeletedByTouch) {
    constexpr std::uint32_t kRed = 0xC03020, kBlue = 0x2060C0, kGreen = 0x30A050, kChosen = 0x3A8EE6, kFolder = 0x3D3D3D;
    auto write = [](const fs::path& path, std::uint32_t rgb) { writeFlatProject(path, 30, 20, rgb); };
    const fs::path store = home_.path() / ".local/share/lumora/sync/files";
    fs::create_directories(store / "Trips");
    write(store / "Trips" / "Sunset.kldx", kGreen);
    write(store / "Sunset.kldx", kRed);
    write(store / "Sunset1.kldx", kBlue);
    // The files' hashes as python3 gives them.
    std::map<std::string, std::string> hash;
    {
        const std::string first = storeOnDisk(store);
        for (std::size_t at = 0; at < first.size();) {
            const auto end = std::min(first.find(';', at), first.size());
            const std::string entry = first.substr(at, end - at);
            if (const auto space = entry.find(' '); space != std::string::npos) hash[entry.substr(0, space)] = entry.substr(space + 1);
            at = end + 1;
        }
    }
    ASSERT_EQ(hash.size(), 3u) << storeOnDisk(store);
    const std::string red = hash["Sunset.kldx"], blue = hash["Sunset1.kldx"], green = hash["Trips/Sunset.kldx"];
    auto waitForStore = [&](const std::string& wanted) {
        std::string seen;
        if (until([&] { return (seen = storeOnDisk(store)) == wanted; }, 30)) return true;
        ADD_FAILURE() << "the store holds " << seen << "\nwanted " << wanted;
        return false;
    };
    // Cell c's picture and title.
    auto picture = [this](int c) { clickOn(onCell(c, 154, 121)); };
    auto title = [this](int c) { clickOn(onCell(c, 154, 195)); };

    start();
    auto listed = waitFor("lumora-manage-listed.png", [&](const Picture& p) {
        return projectScreen(p) && colourAt(p, inGrid(486, 121)) == kFolder &&
               ((colourAt(p, inGrid(154, 121)) == kBlue && colourAt(p, inGrid(320, 121)) == kRed) ||
                (colourAt(p, inGrid(154, 121)) == kRed && colourAt(p, inGrid(320, 121)) == kBlue));
    });
    ASSERT_TRUE(listed) << "the two projects and the folder are not listed";
    // Written within one tick of the file system's clock, the two are in name order.
    const bool blueFirst = colourAt(*listed, inGrid(154, 121)) == kBlue;
    auto pairShown = [&](const Picture& p, int first) {
        return colourAt(p, grid().thumbMiddle(first)) == (blueFirst ? kBlue : kRed) &&
               colourAt(p, grid().thumbMiddle(first + 1)) == (blueFirst ? kRed : kBlue);
    };

    // Duplicate: both projects ticked, the folder dimmed; one taken back; OK.
    tap("galleryDuplicateButton");
    ASSERT_NO_FATAL_FAILURE(followGrid());
    picture(0);
    picture(1);
    // A picked cell shows the chosen frame: its left edge, halfway down the cell.
    auto framed = [&](const Picture& p, int c) {
        const auto cell = onCell(c, 79, 141);
        for (int x = cell.x - px(1); x <= cell.x + px(5); ++x)
            if (p.at(x, cell.y) == kChosen) return true;
        return false;
    };
    auto ticked = waitFor("lumora-manage-ticked.png", [&](const Picture& p) { return framed(p, 0) && framed(p, 1); });
    EXPECT_TRUE(ticked) << "the picked projects are not ticked";
    if (ticked) {
        const std::uint32_t folder = colourAt(*ticked, inGrid(486, 121));
        EXPECT_NE(folder, kFolder) << "the folder is not dimmed";
        EXPECT_NE(folder, kScreenBack);
        EXPECT_FALSE(framed(*ticked, 2));
    }
    picture(blueFirst ? 0 : 1);
    // The copy (the newest) comes first: the cells make room, its place empty and the pair
    // moved on, before it grows in; seen on a row of the pictures' middles, held there by
    // the walk channel (a loaded machine's captures may miss the moment between the two).
    gridUnderTheTopBar();
    const auto project = [](std::uint32_t c) { return c == kRed || c == kBlue; };
    // The first cell's and the second's.
    const std::size_t first = inGrid(154, 121).x, second = inGrid(320, 121).x;
    const int pictureRow = inGrid(154, 121).y;
    EXPECT_TRUE(heldSlide(
        "lumora-manage-making-room.png", [&] { tap("gallerySelectOK"); },
        [&](const Picture& p) {
            const auto line = lumora::test::pictureRow(p, pictureRow);
            return line.size() > second && line[first] == kScreenBack && project(line[second]);
        }))
        << "the cells did not make room for the copy";
    ASSERT_TRUE(waitForStore("Sunset.kldx " + red + ";Sunset1.kldx " + blue + ";Sunset2.kldx " + red + ";Trips/;Trips/Sunset.kldx " + green));

    // Rename by a tap on the title: Sunset2 (now the newest, first) becomes Dawn.
    ASSERT_TRUE(waitFor("lumora-manage-copied.png",
                        [&](const Picture& p) { return colourAt(p, inGrid(154, 121)) == kRed && pairShown(p, 1); }));
    namePanel("lumora-manage-rename.png", [&] { title(0); });
    typeName("Dawn");
    tap("galleryEditTextDone");
    ASSERT_TRUE(waitForStore("Dawn.kldx " + red + ";Sunset.kldx " + red + ";Sunset1.kldx " + blue + ";Trips/;Trips/Sunset.kldx " + green));

    // The sync engine's state folder's name is refused: an alert over the panel (its OK
    // button's face where the panel has ground), nothing made; after OK the panel is still
    // there, and Cancel closes it.
    namePanel("lumora-manage-reserved.png", [&] { tap("galleryNewFolderButton"); });
    typeName("_tsdata_");
    tap("galleryEditTextDone");
    const auto alertUp = [&](const Picture& p) {
        const auto ground = p.at(px(20), height_ / 2 + px(60));
        return ground != kScreenBack && colourAt(p, centred(150, 300)) != ground;
    };
    ASSERT_TRUE(waitFor("lumora-manage-reserved-alert.png", alertUp)) << "no alert for the reserved name";
    clickOn(centred(320, 295));
    ASSERT_TRUE(waitFor("lumora-manage-reserved-answered.png", [&](const Picture& p) {
        return !alertUp(p) && p.at(px(20), height_ / 2 + px(60)) != kScreenBack;
    })) << "the name panel went with the alert";
    tap("galleryEditTextCancel");
    ASSERT_TRUE(waitForStore("Dawn.kldx " + red + ";Sunset.kldx " + red + ";Sunset1.kldx " + blue +
                             ";Trips/;Trips/Sunset.kldx " + green));

    // A new folder from the toolbar, with the name it offers.
    namePanel("lumora-manage-new-folder.png", [&] { tap("galleryNewFolderButton"); });
    tap("galleryEditTextDone");
    ASSERT_TRUE(waitForStore("Dawn.kldx " + red + ";New Folder/;Sunset.kldx " + red + ";Sunset1.kldx " + blue + ";Trips/;Trips/Sunset.kldx " + green));

    // Move Sunset1 and Sunset into Trips, which holds a Sunset: the clash asks; "don't"
    // moves Sunset1 only. Cells: Dawn, the two, New Folder, Trips.
    ASSERT_TRUE(waitFor("lumora-manage-folder.png",
                        [&](const Picture& p) { return pairShown(p, 1) && colourAt(p, inGrid(104, 287)) == kFolder; }));
    tap("galleryMoveButton");
    ASSERT_NO_FATAL_FAILURE(followGrid());
    picture(1);
    picture(2);
    tap("gallerySelectOK");
    // The destination's level under the move bar (Move Here taken only in another folder).
    ASSERT_TRUE(shown("galleryMoveCancel"));
    ASSERT_NO_FATAL_FAILURE(followGrid());
    picture(4);
    tap("galleryMoveOK");  // Move Here
    const auto questionUp = [&](const Picture& p) {
        return colourAt(p, centred(225, 295)) != kScreenBack && colourAt(p, centred(320, 170)) != kScreenBack;
    };
    auto asked = waitFor("lumora-manage-clash.png", questionUp);
    EXPECT_TRUE(asked) << "no replace question";
    clickOn(centred(225, 295));
    gridUnderTheTopBar();
    ASSERT_TRUE(waitForStore("Dawn.kldx " + red + ";New Folder/;Sunset.kldx " + red + ";Trips/;Trips/Sunset.kldx " + green + ";Trips/Sunset1.kldx " + blue));

    // Delete Sunset and the new folder: the folder question first; "Projects Only".
    // Cells: Dawn, Sunset, New Folder, Trips.
    ASSERT_TRUE(waitFor("lumora-manage-moved.png", [&](const Picture& p) {
        return colourAt(p, inGrid(320, 121)) == kRed && colourAt(p, inGrid(154, 121)) == kRed;
    }));
    tap("galleryDeleteButton");
    ASSERT_NO_FATAL_FAILURE(followGrid());
    picture(1);
    picture(2);
    tap("gallerySelectOK");
    gridUnderTheTopBar();
    auto question = waitFor("lumora-manage-delete-question.png", questionUp);
    EXPECT_TRUE(question) << "no delete-folder question";
    clickOn(centred(225, 295));
    ASSERT_TRUE(waitForStore("Dawn.kldx " + red + ";New Folder/;Trips/;Trips/Sunset.kldx " + green + ";Trips/Sunset1.kldx " + blue));
    // Sunset's cell faded away: Dawn, New Folder, Trips.
    EXPECT_TRUE(waitFor("lumora-manage-deleted.png", [&](const Picture& p) {
        return colourAt(p, inGrid(154, 121)) == kRed && colourAt(p, inGrid(270, 121)) == kFolder &&
               colourAt(p, inGrid(104, 287)) == kScreenBack;
    })) << "the level was not listed again";
}

// A notch of the wheel over the project list scrolls it a third of a row (166 units apart):
// the rows' pictures stand that much higher.
TEST_P(LumoraProjectsXTest, ANotchOfTheWheelScrollsTheProjectsAThirdOfARow) {
    constexpr std::uint32_t kRed = 0xC03020;
    const fs::path store = home_.path() / ".local/share/lumora/sync/files";
    for (int i = 0; i < 24; ++i) writeFlatProject(store / ("P" + std::to_string(i) + ".kldx"), 30, 20, kRed);
    // Where the pictures of the first column begin, top to bottom.
    const int column = grid().thumbMiddle(0).x;
    auto tops = [&](const Picture& p) {
        std::vector<int> out;
        for (int y = 1; y < height_; ++y)
            if (p.at(column, y) == kRed && p.at(column, y - 1) != kRed) out.push_back(y);
        return out;
    };
    start();
    auto last = std::make_shared<std::vector<int>>();
    const auto steady = [&](const Picture& p) {
        auto now = tops(p);
        const bool same = now == *last;
        *last = now;
        return projectScreen(p) && now.size() >= 2 && same;
    };
    auto before = waitFor("lumora-wheel-before.png", steady);
    ASSERT_TRUE(before) << "the projects are not listed";
    const auto rows = tops(*before);
    const auto over = grid().cellAt(0);
    xdo("mousemove --sync " + std::to_string(over.x) + " " + std::to_string(over.y) + " click 5");
    last->clear();
    auto after = waitFor("lumora-wheel-after.png", [&](const Picture& p) { return steady(p) && tops(p) != rows; });
    ASSERT_TRUE(after) << "the wheel did not scroll the list";
    const auto moved = tops(*after);
    // The second row's picture, now the one that begins highest below the grid's top.
    const auto second = std::find_if(moved.begin(), moved.end(), [&](int y) { return y > rows[1] - px(166) / 2; });
    ASSERT_NE(second, moved.end());
    EXPECT_NEAR(rows[1] - *second, 166 * zoom() / 3, 3) << "a notch scrolled " << rows[1] - *second << " pixels";
}

// The file dialog's path menu open, Escape closes the dialog with it; the next click is the
// user's again (Open Image opens the dialog anew), and nothing reports a null reference.
TEST_P(LumoraProjectsXTest, EscapeWithTheFileDialogsPathMenuOpenThenAClick) {
    const fs::path log = files_.path() / "lumora.log";
    output(log.string());
    start();
    ASSERT_TRUE(waitFor("lumora-path-menu-projects.png", [this](const Picture& p) { return projectScreen(p); }));
    ASSERT_NO_FATAL_FAILURE(tap("galleryOpenImageButton"));
    const auto list = shown("filedialog.filelist.listcontrol");
    ASSERT_TRUE(list) << "no file dialog";
    // The dialog over the screen: its list's ground where the screen has its own.
    const auto dialog = [&](const Picture& p) {
        return p.at(list->midX(), list->midY()) != kScreenBack && p.at(list->midX(), list->midY()) != 0;
    };
    const auto closed = waitFor("lumora-path-menu-dialog.png", dialog);
    ASSERT_TRUE(closed) << "no file dialog";
    ASSERT_NO_FATAL_FAILURE(tap("filedialog.path"));
    auto opened = waitFor("lumora-path-menu-open.png", [&](const Picture& p) { return p.rgb != closed->rgb; });
    ASSERT_TRUE(opened) << "the path menu did not open";
    xdo("key Escape");
    ASSERT_TRUE(waitFor("lumora-path-menu-escaped.png", [&](const Picture& p) {
        return projectScreen(p) && p.at(list->midX(), list->midY()) == kScreenBack;
    })) << "Escape did not close the dialog";
    const auto openImage = shown("galleryOpenImageButton");
    ASSERT_TRUE(openImage);
    clickAt(openImage->midX(), openImage->midY());
    EXPECT_TRUE(waitFor("lumora-path-menu-again.png", dialog)) << "the click after Escape did not reach Open Image";
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("Error #"), std::string::npos) << text.str();
}

// About names the program's version, as `lumora --version` gives it: its line reads two
// words, "version" and the number, in the proportions the two have in the theme's face.
TEST_P(LumoraProjectsXTest, AboutShowsTheProgramsVersion) {
    const auto said = lumora::test::runProgram({LUMORA_BINARY, "--version"});
    ASSERT_EQ(said.status, 0);
    const std::string prefix = "Lumora ";
    ASSERT_EQ(said.out.rfind(prefix, 0), 0u) << said.out;
    std::string version = said.out.substr(prefix.size());
    while (!version.empty() && std::isspace(static_cast<unsigned char>(version.back()))) version.pop_back();
    ASSERT_FALSE(version.empty());

    start();
    ASSERT_TRUE(waitFor("lumora-about-projects.png", [this](const Picture& p) { return projectScreen(p); }));
    ASSERT_NO_FATAL_FAILURE(tap("gallerySettingsButton"));
    // The panel's ground at its right, a row of the list at its left.
    const int y = height_ / 2 + px(60), groundX = width_ - px(40);
    ASSERT_TRUE(waitFor("lumora-about-list.png", [&](const Picture& p) {
        return p.at(groundX, y) != kScreenBack && p.at(px(60), y) != p.at(groundX, y);
    })) << "no settings list";
    ASSERT_NO_FATAL_FAILURE(tap("\"About"));  // the last row
    // The page's line of text: the runs of columns with ink, and the gaps between them.
    const int top = px(60), bottom = px(86), left = px(20), right = width_ - px(60);
    auto runs = [&](const Picture& p) {
        const std::uint32_t ground = p.at(right - 2, (top + bottom) / 2);
        std::vector<std::pair<int, int>> out;
        for (int x = left; x < right; ++x) {
            bool ink = false;
            for (int y = top; y < bottom && !ink; ++y) {
                int d = 0;
                for (int shift : {0, 8, 16}) d += std::abs(int((p.at(x, y) >> shift) & 0xFF) - int((ground >> shift) & 0xFF));
                ink = d > 120;
            }
            if (!ink) continue;
            if (!out.empty() && out.back().second == x - 1) out.back().second = x;
            else out.emplace_back(x, x);
        }
        return out;
    };
    auto page = waitFor("lumora-about.png", [&](const Picture& p) {
        const auto ground = p.at(groundX, y);
        return ground != kScreenBack && p.at(px(60), y) == ground && p.at(width_ / 2, px(25)) == ground &&
               !runs(p).empty();
    });
    ASSERT_TRUE(page) << "no About page";
    // The widest gap is the space between the words: wider than any between letters (at most
    // 2.5 units).
    const auto found = runs(*page);
    std::size_t space = 0;
    int widest = 0;
    for (std::size_t i = 1; i < found.size(); ++i)
        if (const int gap = found[i].first - found[i - 1].second; gap > widest) {
            widest = gap;
            space = i;
        }
    ASSERT_GT(space, 0u) << "one run of ink";
    EXPECT_GT(widest, px(4)) << "one word: no version after \"version\"";
    const double word = found[space - 1].second - found[0].first + 1, line = found.back().second - found[0].first + 1;
    aeris::TextField measure;
    measure.setDefaultTextFormat(aeris::TextFormat("DejaVu Sans", 20));
    measure.setText("version");
    const double alone = measure.textWidth();
    measure.setText("version " + version);
    EXPECT_NEAR(line / word, measure.textWidth() / alone, 0.12 * measure.textWidth() / alone)
        << "the line is not \"version " << version << "\"";
}

// From Sky Vault on a device where the service is not set up: the tap says so where the
// screen's own sign-in says it, in the cloud bar, read from the window.
TEST_P(LumoraProjectsXTest, FromSkyVaultWithoutTheServiceSaysItIsNotSetUp) {
    start();
    ASSERT_TRUE(waitFor("lumora-fromcloud-projects.png", [this](const Picture& p) { return projectScreen(p); }));
    ASSERT_TRUE(lumora::test::findProgram("tesseract")) << "tesseract is not installed (scripts/setup)";
    ASSERT_NO_FATAL_FAILURE(tap("galleryFromCloudButton"));
    const auto status = shown("galleryCloudStatus");
    ASSERT_TRUE(status) << "no cloud bar after the tap";
    const int scale = std::max(1, int(std::lround(3 / grid().zoom())));
    std::string said;
    ASSERT_TRUE(waitFor("lumora-fromcloud-said.png",
                        [&](const Picture& p) {
                            said = lumora::test::wordsIn(p, status->x, status->y, status->w, status->h, scale,
                                                         "lumora-fromcloud-words.png");
                            return said.find("not set up on this device") != std::string::npos;
                        }))
        << "the tap says nothing of the missing service: " << said;
    EXPECT_NE(said.find("Sky Vault"), std::string::npos) << said;
}

// A damaged settings file, the installation's or the user's, or bad values in well-formed
// ones, do not stop the start: the project screen comes with an alert over it naming each
// file and what is wrong there (the place of a parse error; an entry's value; a misspelt
// element or attribute; a static entry given another value; a folder in the file's place; the
// sync engine's own damaged config),
// read from the window, and the program runs with the shipped values (its project screen laid
// out as always).
TEST_P(LumoraProjectsXTest, ADamagedSettingsFileIsNamedInTheWindow) {
    ASSERT_TRUE(lumora::test::findProgram("tesseract")) << "tesseract is not installed (scripts/setup)";
    const fs::path system = home_.path() / "system-settings/NEBConfig.xml",
                   user = home_.path() / ".config/lumora/NEBConfig.xml";
    const struct {
        const char* name;                                     // also the artifacts'
        std::vector<std::pair<fs::path, std::string>> files;  // "" for a folder
        std::vector<std::string> words;
    } cases[] = {
        {"system-no-xml",
         {{system, "<config>\n<entry name=\"theme\" value=\"night\"\n</config>\n"}},
         {"system-settings", "NEBConfig.", "line 3", "expected"}},
        {"user-no-xml",
         {{user, "<config>\n<entry name=\"theme\" value=\"night\"\n</config>\n"}},
         {"config", "NEBConfig.", "line 3", "expected"}},
        // The values of the report: a zoom that blanked the stage, a language Lumora has
        // not, a static entry; beside them the misspelt element and attribute.
        {"bad-values",
         {{system, R"(<config><entry name="zoom" value="abc"/><entry name="useResourcePackage" value="true"/>)"
                   R"(<entyr name="theme" value="night"/></config>)"},
          {user, R"(<config><entry name="language" value="de_DE"/><entry nmae="zoom" value="2"/></config>)"}},
         {"system-settings", "zoom", "abc", "number from 0.5 to 4", "useResourcePackage", "fixed", "entyr", "language",
          "de_DE", "nmae"}},
        {"folder-as-file", {{system, ""}}, {"system-settings", "folder, not a file"}},
        // The sync engine's own settings: set aside, and sync starts from its defaults.
        {"sync-config",
         {{home_.path() / ".local/share/lumora/sync/config", "{\"damaged"}},
         {"sync/config", "sync settings could not be read", "config.damaged"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [file, text] : c.files) {
            fs::create_directories(text.empty() ? file : file.parent_path());
            if (!text.empty()) std::ofstream(file) << text;
        }
        start();
        const auto from = centred(100, 90), to = centred(540, 390);
        std::string said;
        EXPECT_TRUE(waitFor(std::string("lumora-settings-") + c.name + ".png",
                            [&](const Picture& p) {
                                if (!projectScreen(p)) return false;
                                said = lumora::test::wordsIn(p, from.x, from.y, to.x - from.x, to.y - from.y,
                                                             std::max(1, int(std::lround(3 / zoom()))),
                                                             std::string("lumora-settings-") + c.name + "-words.png");
                                return said.find("Damaged") != std::string::npos;
                            }))
            << "no alert over the project screen: " << said;
        // A long path wraps wherever its letters' widths put the edge, and the line's end reads as a
        // space: a word is found with the spaces of both left out.
        const auto squeezed = [](std::string s) {
            s.erase(std::remove_if(s.begin(), s.end(), [](unsigned char ch) { return std::isspace(ch); }), s.end());
            return s;
        };
        const std::string saidSqueezed = squeezed(said);
        for (const auto& word : c.words)
            EXPECT_NE(saidSqueezed.find(squeezed(word)), std::string::npos) << word << " in " << said;
        EXPECT_NE(said.find("started without"), std::string::npos) << said;
        stop();
        for (const auto& [file, text] : c.files) fs::remove_all(file);
    }
    // Set aside, not lost; the next start has nothing to say of it.
    EXPECT_TRUE(fs::exists(home_.path() / ".local/share/lumora/sync/config.damaged"));
}

// Every way the program is ended from outside, wherever the user is: at the project screen,
// while a project opens, in the editor with a changed project (a stroke under way, a
// transform, a crop or an adjustment started and not applied) and during its save. Each
// ends it cleanly (ASan: no error, exit status 0), and the stored project, read back, holds
// the stroke: the change is saved at the end, a save under way finished first; nothing
// partial beside it (a second signal may give the save up: the old project, whole). Where
// the store refuses that save, the old project keeps its bytes and the end says on stderr
// why. (During a share: LumoraWifiSharingXTest.)
TEST_P(LumoraProjectsXTest, EveryWayOfEndingTheProgramKeepsTheOpenProject) {
    const fs::path store = home_.path() / ".local/share/lumora/sync/files";
    fs::create_directories(store);
    const fs::path noise = store / "Noise.kldx";
    ASSERT_NO_FATAL_FAILURE(writeNoiseProject(noise));
    const std::string before = lumora::test::readWholeFile(noise);
    const auto stored = [&] {
        const std::string bytes = lumora::test::readWholeFile(noise);
        return projectfile::QKProjectFile::read(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    };
    const auto noisePixels = stored().data.layers.at(0).pixels;
    const fs::path said = home_.path() / "said.txt";
    output(said.string());
    std::optional<lumora::test::ImmutableFolder> frozen;
    const auto startOpen = [&](const std::string& where) {
        ASSERT_TRUE(waitFor("lumora-term-projects.png", [this](const Picture& p) { return projectScreen(p); }))
            << where;
        const auto cell = grid().thumbMiddle(0);
        clickAt(cell.x, cell.y);
    };
    const auto open = [&](const std::string& where) {
        ASSERT_NO_FATAL_FAILURE(startOpen(where));
        ASSERT_TRUE(waitFor(
            "lumora-term-opened.png", [&](const Picture& p) { return editorBars(p); }, 200))
            << where << ": the project did not open";
        ASSERT_TRUE(walk_->waitForIdle());
    };
    // The end comes once the program has taken the stroke's release: idle alone does not say
    // that the stroke's events were read (at load 37 an end then found no stroke to keep).
    const auto openAndChange = [&](const std::string& where) {
        ASSERT_NO_FATAL_FAILURE(open(where));
        const auto released = walk_->releases();
        ASSERT_TRUE(released) << "the walk channel does not answer";
        strokeAcrossTheCanvas();
        ASSERT_TRUE(walk_->waitForRelease(*released)) << "the stroke's release was not taken";
        ASSERT_TRUE(walk_->waitForIdle());
    };
    // The pen still down when the end comes.
    bool penDown = false;
    const struct {
        const char* where;
        std::function<void(const std::string&)> reach;
        bool changed;          // the stored project holds the stroke afterwards
        bool refused = false;  // the store takes no write from the moment reached
    } moments[] = {
        {"at the project screen",
         [&](const std::string& where) {
             ASSERT_TRUE(waitFor("lumora-term-projects.png", [this](const Picture& p) { return projectScreen(p); }))
                 << where;
         },
         false},
        {"while the project opens", startOpen, false},
        {"in the editor with a changed project", openAndChange, true},
        {"in the editor in the middle of a stroke",
         [&](const std::string& where) {
             ASSERT_NO_FATAL_FAILURE(open(where));
             const auto middle = canvasMiddle();
             std::string moves = "mousemove --sync " + std::to_string(middle.x - px(80)) + " " +
                                 std::to_string(middle.y) + " mousedown 1";
             for (int step = 1; step <= 4; ++step)
                 moves += " mousemove --sync " + std::to_string(middle.x - px(80) + px(20) * step) + " " +
                          std::to_string(middle.y);
             // The end comes once the stroke shows: before that the program has not yet
             // taken the press, and there is no stroke to keep.
             const int x = middle.x - px(80) + px(40);
             const auto before = dump();
             ASSERT_TRUE(before) << "no picture before the stroke";
             penDown = true;
             xdo(moves);
             ASSERT_TRUE(walk_->waitForIdle());
             ASSERT_TRUE(waitFor("lumora-end-mid-stroke.png", [&](const Picture& p) {
                 return p.at(x, middle.y) != before->at(x, middle.y);
             })) << "the stroke does not show";
         },
         true},
        {"during the save",
         [&](const std::string& where) {
             ASSERT_NO_FATAL_FAILURE(openAndChange(where));
             ASSERT_NO_FATAL_FAILURE(tap("editorDoneButtonqkbar"));
             const auto save = centred(450, 286);
             ASSERT_TRUE(waitFor("lumora-term-panel.png", steadyDifferentAt(kCanvasBack, save))) << "no close panel";
             clickAt(save.x, save.y);
         },
         true},
        {"in the editor with a changed project and a transform not applied",
         [&](const std::string& where) {
             ASSERT_NO_FATAL_FAILURE(openAndChange(where));
             ASSERT_NO_FATAL_FAILURE(tap("editorTransformButton"));
             ASSERT_TRUE(shown("\"Apply")) << "the transform did not start";
             const auto middle = canvasMiddle();
             std::string moves = "mousemove --sync " + std::to_string(middle.x) + " " +
                                 std::to_string(middle.y - px(20)) + " mousedown 1";
             for (int step = 1; step <= 6; ++step)
                 moves += " mousemove --sync " + std::to_string(middle.x) + " " +
                          std::to_string(middle.y - px(20) + px(10) * step);
             xdo(moves + " mouseup 1");
             ASSERT_TRUE(walk_->waitForIdle());
         },
         true},
        {"in the editor with a changed project and a crop not applied",
         [&](const std::string& where) {
             ASSERT_NO_FATAL_FAILURE(openAndChange(where));
             ASSERT_NO_FATAL_FAILURE(tap("editorMoreButton"));
             const auto tile = walk_->waitForItem("Crop Image");
             ASSERT_TRUE(tile) << "And More shows no Crop Image";
             clickAt(tile->midX(), tile->midY());
             ASSERT_NO_FATAL_FAILURE(tap("cropFieldsButton"));
             ASSERT_NO_FATAL_FAILURE(tap("crop_widthField"));
             for (const char* key : {"Key2", "Key0", "Key0", "KeyCloseqkblue"}) ASSERT_NO_FATAL_FAILURE(tap(key));
             ASSERT_TRUE(walk_->waitForIdle());
         },
         true},
        {"in the editor with a changed project and an adjustment's panel open",
         [&](const std::string& where) {
             ASSERT_NO_FATAL_FAILURE(openAndChange(where));
             ASSERT_NO_FATAL_FAILURE(tap("editorAdjustmentsButton"));
             const auto tile = walk_->waitForItem("Saturation");
             ASSERT_TRUE(tile) << "the adjustments show no Saturation";
             clickAt(tile->midX(), tile->midY());
             ASSERT_TRUE(shown("\"Apply")) << "the adjustment's panel did not open";
             ASSERT_TRUE(walk_->waitForIdle());
         },
         true},
        {"in the editor with a changed project, the store refusing its write",
         [&](const std::string& where) {
             ASSERT_NO_FATAL_FAILURE(openAndChange(where));
             frozen.emplace(store);
             ASSERT_TRUE(frozen->set()) << "the store cannot be made to refuse a write";
         },
         false, true},
    };
    for (const auto& moment : moments) {
        for (const auto& end : programEnds()) {
            const std::string where = end.name + " " + moment.where;
            SCOPED_TRACE(where);
            for (const auto& e : fs::directory_iterator(store)) fs::remove_all(e.path());
            ASSERT_NO_FATAL_FAILURE(writeNoiseProject(noise));
            start();
            ASSERT_NO_FATAL_FAILURE(moment.reach(where));
            std::string text;
            ASSERT_NO_FATAL_FAILURE(endProgram(end, said, &text));
            if (std::exchange(penDown, false) && end.signal >= 0) xdo("mouseup 1");
            frozen.reset();
            if (moment.refused)
                EXPECT_NE(text.find("No permission for this file or folder"), std::string::npos)
                    << "the end does not say why the change was not kept: " << text;
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(store)) names.push_back(e.path().filename().string());
            EXPECT_EQ(names, std::vector<std::string>{"Noise.kldx"}) << "something beside the project";
            if (!moment.changed) {
                EXPECT_EQ(lumora::test::readWholeFile(noise), before) << "the stored project changed";
                continue;
            }
            // A second signal gives up the save: the old project then, whole.
            if (end.twice && lumora::test::readWholeFile(noise) == before) continue;
            const auto project = stored();
            ASSERT_TRUE(project.ok) << project.error;
            ASSERT_EQ(project.data.layers.size(), 1u);
            const auto& pixels = project.data.layers[0].pixels;
            ASSERT_EQ(pixels.size(), noisePixels.size());
            std::size_t stroked = 0;
            for (std::size_t i = 0; i < pixels.size(); i += 4)
                stroked += std::memcmp(&pixels[i], &noisePixels[i], 4) != 0;
            EXPECT_GT(stroked, 0u) << "the stroke was not kept";
        }
    }
}

// Delete, Duplicate and Move have nothing to pick in an empty store: dimmed, and a click on
// them starts no selection (New Folder, which a selection would disable, still opens its
// name panel). A folder brings Delete; a project brings all three, and Duplicate copies it.
TEST_P(LumoraProjectsXTest, DeleteDuplicateAndMoveWaitForSomethingToPick) {
    constexpr std::uint32_t kRed = 0xC03020;
    const fs::path store = home_.path() / ".local/share/lumora/sync/files";
    // The manage bar's buttons where the walk channel lists them, which it does while they
    // take a press: learnt on a start with a project, the same window's size after it.
    struct Button {
        const char* name;
        const char* view;
        lumora::test::ShownBox box;
    };
    Button del{"Delete", "galleryDeleteButton", {}}, duplicate{"Duplicate", "galleryDuplicateButton", {}},
        move{"Move", "galleryMoveButton", {}}, newFolder{"New Folder", "galleryNewFolderButton", {}};
    auto place = [&] {
        for (Button* b : {&del, &duplicate, &move, &newFolder}) {
            const auto box = shown(b->view);
            ASSERT_TRUE(box) << "no " << b->name;
            b->box = *box;
        }
    };
    // How far the title's ink stands out of the face: a dimmed button's is fainter.
    auto contrast = [&](const Picture& p, const Button& b) {
        const std::uint32_t face = p.at(b.box.x + px(3), b.box.midY());
        int most = 0;
        for (int y = b.box.y + px(4); y < b.box.y + b.box.h - px(4); ++y)
            for (int x = b.box.x + px(4); x < b.box.x + b.box.w - px(4); ++x) {
                int d = 0;
                for (int shift : {0, 8, 16})
                    d += std::abs(int((p.at(x, y) >> shift) & 0xFF) - int((face >> shift) & 0xFF));
                most = std::max(most, d);
            }
        return most;
    };
    auto expectLit = [&](const Picture& p, const Button& b, bool lit) {
        const int full = contrast(p, newFolder), own = contrast(p, b);
        EXPECT_GT(full, 150) << "New Folder's title is not drawn";
        if (lit) EXPECT_GE(own, full * 9 / 10) << b.name << " is dimmed";
        else EXPECT_LT(own, full * 7 / 10) << b.name << " is not dimmed";
    };
    auto click = [&](const Button& b) { clickAt(b.box.midX(), b.box.midY()); };
    const int y = height_ / 2 + px(60);
    const auto back = [&](const Picture& p) { return projectScreen(p) && p.at(px(20), y) == kScreenBack; };
    const auto namePanel = [&](const Picture& p) {
        const auto ground = p.at(px(20), y);
        return ground != kScreenBack && p.at(width_ - px(20), y) == ground;
    };

    writeFlatProject(store / "Sunset.kldx", 30, 20, kRed);
    start();
    ASSERT_NO_FATAL_FAILURE(place());
    stop();
    fs::remove(store / "Sunset.kldx");
    start();
    // The bar's GPU buttons come with its canvas's first frame, a frame after the screen.
    auto empty = waitFor("lumora-nothing-to-pick.png",
                         [&](const Picture& p) { return back(p) && contrast(p, newFolder) > 150; });
    ASSERT_TRUE(empty) << "no project screen";
    for (const auto& b : {del, duplicate, move}) expectLit(*empty, b, false);
    for (const auto& b : {del, duplicate, move}) click(b);
    click(newFolder);
    ASSERT_TRUE(waitFor("lumora-nothing-to-pick-new-folder.png", namePanel))
        << "no name panel: a click on a dimmed command started a selection";
    ASSERT_NO_FATAL_FAILURE(tap("galleryEditTextDone"));
    ASSERT_TRUE(until([&] { return fs::is_directory(store / "New Folder"); }, 30)) << "no folder made";
    auto folder = waitFor("lumora-a-folder-to-pick.png", [&](const Picture& p) { return back(p) && contrast(p, del) > 150; });
    ASSERT_TRUE(folder) << "Delete is not offered for the folder";
    for (const auto& b : {duplicate, move}) expectLit(*folder, b, false);

    stop();
    writeFlatProject(store / "Sunset.kldx", 30, 20, kRed);
    start();
    auto listed = waitFor("lumora-a-project-to-pick.png", [&](const Picture& p) {
        return back(p) && colourAt(p, inGrid(154, 121)) == kRed && contrast(p, newFolder) > 150;
    });
    ASSERT_TRUE(listed) << "the project is not listed";
    for (const auto& b : {del, duplicate, move}) expectLit(*listed, b, true);
    // The selection bar's OK carries the count picked on its badge (the artwork's blue);
    // unpicked again, the badge goes.
    std::optional<lumora::test::ShownBox> ok;
    auto badge = [&](const Picture& p) {
        int ink = 0;
        for (int y = ok->y; y < ok->y + ok->h; ++y)
            for (int x = ok->x; x < ok->x + ok->w; ++x) {
                const std::uint32_t c = p.at(x, y);
                const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
                ink += std::abs(r - 0x2F) < 12 && std::abs(g - 0x6F) < 12 && std::abs(b - 0xB8) < 12;
            }
        return ink;
    };
    const auto counted = [&](const Picture& p) { return badge(p) > px(10) * px(10); };
    // Newest first: the project, then the folder.
    click(duplicate);
    ASSERT_TRUE(shown("gallerySelectCancel")) << "no selection bar";
    ASSERT_NO_FATAL_FAILURE(followGrid());
    clickOn(inGrid(154, 121));
    // OK takes a press (and so is listed) once something is picked.
    ok = shown("gallerySelectOK");
    ASSERT_TRUE(ok) << "OK does not take the pick";
    ASSERT_TRUE(waitFor("lumora-duplicate-one-picked.png", counted)) << "the selection bar's OK shows no count";
    clickOn(inGrid(154, 121));
    EXPECT_TRUE(waitFor("lumora-duplicate-none-picked.png", [&](const Picture& p) { return badge(p) == 0; }))
        << "the count stays with nothing picked";
    clickOn(inGrid(154, 121));
    ASSERT_TRUE(waitFor("lumora-duplicate-picked-again.png", counted));
    clickAt(ok->midX(), ok->midY());
    EXPECT_TRUE(until([&] { return fs::exists(store / "Sunset1.kldx"); }, 30)) << "Duplicate made no copy";
}

}  // namespace

// Local Photos opens the framework's dialog in the pictures folder; the photo chosen
// there (3000 x 2000 stored, tagged 6: red on the left, green on the right) opens upright
// as a 1365 x 2048 document, red above green. The editor's photo button then offers the
// photo sources, whose Local Photos adds a picture of the folder as a layer, placed for
// its transform.
TEST_P(LumoraProjectsXTest, APhotoOfThePicturesFolderOpensUprightWithinTheImportSizeAndJoinsAsALayer) {
    constexpr std::uint32_t kRed = 0xE01010, kGreen = 0x10C020;
    const fs::path pictures = home_.path() / "Pictures";
    fs::create_directories(pictures);
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"import sys\nfrom PIL import Image\n"
                           "i = Image.new('RGB', (3000, 2000), (0xE0, 0x10, 0x10))\n"
                           "i.paste((0x10, 0xC0, 0x20), (1500, 0, 3000, 2000))\n"
                           "e = Image.Exif(); e[0x0112] = 6\n"
                           "i.save(sys.argv[1], quality=95, exif=e.tobytes())\" '" +
                           (pictures / "b-photo.jpg").string() + "'")
                              .c_str()),
              0);
    Picture blue = lumora::test::solidPicture(200, 150, kPhotoBlue);
    ASSERT_TRUE(lumora::test::writePNG(blue, pictures / "a-layer.png"));
    // The picker lists the newest first: the photo, then the picture.
    fs::last_write_time(pictures / "a-layer.png", fs::last_write_time(pictures / "b-photo.jpg") - std::chrono::hours(1));
    env_.set("XDG_PICTURES_DIR", pictures.c_str());
    start();
    ASSERT_TRUE(waitFor("lumora-photos-projects.png", [this](const Picture& p) { return projectScreen(p); }))
        << "no project screen";
    ASSERT_NO_FATAL_FAILURE(tap("galleryFromPhotosButton"));
    auto near = [](std::uint32_t a, std::uint32_t b) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 12) return false;
        return true;
    };
    // The picker lists the folder's photos newest first as thumbnails over the dimmed
    // screen; a tap on one opens it.
    auto pick = [&](std::uint32_t colour, const std::string& artifact) {
        long sumX = 0, sumY = 0, seen = 0;
        auto listed = waitFor(artifact, [&](const Picture& p) {
            const auto found =
                lumora::test::scan(p, lumora::test::Colours::near(colour, 12), lumora::test::kEverywhere, 2);
            sumX = found.sumX, sumY = found.sumY, seen = found.count;
            return seen > 400;
        });
        ASSERT_TRUE(listed) << "the picker does not show the photo";
        clickAt(int(sumX / seen), int(sumY / seen));
    };
    pick(kRed, "lumora-photos-picker.png");
    // Settled in the middle: red above green down the middle column.
    const int middle = width_ / 2, redY = canvasMiddle().y - 62, greenY = canvasMiddle().y + 188;
    auto opened = waitFor("lumora-photos-opened.png", [&](const Picture& p) {
        return editorBars(p) && p.at(20, 300) == kCanvasBack && near(p.at(middle, redY), kRed) &&
               near(p.at(middle, greenY), kGreen);
    });
    ASSERT_TRUE(opened) << "the photo did not open upright";
    // Where the document lies (its lower part may lie under the bars): the red half read
    // off the picture is 1365 x 1024 of the document.
    int top = 0, left = 0, right = width_ - 1;
    while (top < height_ / 2 && !near(opened->at(middle, top), kRed)) ++top;
    int boundary = top;
    while (boundary < height_ - 1 && near(opened->at(middle, boundary), kRed)) ++boundary;
    EXPECT_TRUE(near(opened->at(middle, boundary + 2), kGreen)) << "green below red";
    while (left < middle && !near(opened->at(left, top + 20), kRed)) ++left;
    while (right > middle && !near(opened->at(right, top + 20), kRed)) --right;
    const double scale = (boundary - top) / 1024.0;
    EXPECT_NEAR((right - left + 1) / scale, 1365, 12);

    // The photo button of the editor's bottom bar (right, beside the layers button): the
    // panel of photo sources (300 x 200 units, centred), its Local Photos the picker.
    clickAt(width_ - px(66), height_ - px(22));
    ASSERT_TRUE(waitFor("lumora-photos-sources.png",
                        steadyDifferentAt(colourAt(*opened, centred(178, 218)), centred(178, 218))))
        << "no panel of photo sources";
    clickOn(centred(320, 218));
    pick(kPhotoBlue, "lumora-photos-layer-picker.png");
    // Placed in the middle of the document for its transform (handles over it): blue
    // around the document's centre, the photo still around it. The transform's panel fits
    // the document beside it: where it lies then is the walk channel's.
    auto layered = waitFor("lumora-photos-layer.png", [&](const Picture& p) {
        const auto tree = walk_->ask("tree");
        if (!tree || !(*tree)["document"].isMap()) return false;
        const aeris::Value& d = (*tree)["document"];
        const int docTop = int(d["winy"].asNumber()), centreX = int(d["winx"].asNumber() + d["winw"].asNumber() / 2),
                  centreY = int(d["winy"].asNumber() + d["winh"].asNumber() / 2);
        int blueSeen = 0;
        for (int y = centreY - 30; y <= centreY + 30; ++y)
            for (int x = centreX - 30; x <= centreX + 30; ++x) blueSeen += near(p.at(x, y), kPhotoBlue);
        return blueSeen > 200 && near(p.at(centreX, docTop + 10), kRed);
    });
    EXPECT_TRUE(layered) << "the picture did not join as a layer";
}

// Local Photos opens its picker by its button, which the walk channel lists where it is
// drawn; a tap outside it, on Intro, closes it and does nothing else: the screen as before.
TEST_P(LumoraProjectsXTest, LocalPhotosOpensItsPickerByItsButtonAndATapOutsideOnlyClosesIt) {
    const fs::path pictures = home_.path() / "Pictures";
    fs::create_directories(pictures);
    Picture blue = lumora::test::solidPicture(200, 150, kPhotoBlue);
    ASSERT_TRUE(lumora::test::writePNG(blue, pictures / "blue.png"));
    env_.set("XDG_PICTURES_DIR", pictures.c_str());
    start();
    const auto before = waitFor("lumora-picker-projects.png", [this](const Picture& p) { return projectScreen(p); });
    ASSERT_TRUE(before) << "no project screen";
    const auto button = shown("galleryFromPhotosButton"), intro = shown("galleryIntroButton");
    ASSERT_TRUE(button && intro);
    clickAt(button->midX(), button->midY());
    std::optional<lumora::test::ShownBox> picker;
    for (int i = 0; i < 200 && !picker; ++i) {
        const auto tree = walk_->ask("tree");
        if (tree && tree->get("pickers").isArray() && tree->get("pickers").size() > 0)
            picker = lumora::test::windowBoxOf(tree->get("pickers")[0]);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(picker) << "the walk channel lists no picker";
    // Beside its button: over its columns, its edge a margin from the button's top or bottom.
    EXPECT_LT(picker->x, button->x + button->w) << "the picker lies right of its button";
    EXPECT_GT(picker->x + picker->w, button->x) << "the picker lies left of its button";
    const int gapAbove = button->y - (picker->y + picker->h), gapBelow = picker->y - (button->y + button->h);
    EXPECT_TRUE((gapAbove >= 0 && gapAbove <= px(24)) || (gapBelow >= 0 && gapBelow <= px(24)))
        << "the picker is not next to its button: " << gapAbove << " above, " << gapBelow << " below";
    // The window shows it there: its thumbnail of the picture inside the box.
    const lumora::test::PixelBox inside{picker->x, picker->y, picker->x + picker->w - 1, picker->y + picker->h - 1};
    ASSERT_TRUE(waitFor("lumora-picker-open.png", [&](const Picture& p) {
        return lumora::test::scan(p, lumora::test::Colours::near(kPhotoBlue, 12), inside, 2).count > 100;
    })) << "the picker's box shows no thumbnail";

    // A tap on Intro, outside the picker: it closes, and Intro does not open.
    clickAt(intro->midX(), intro->midY());
    bool closed = false;
    for (int i = 0; i < 200 && !closed; ++i) {
        const auto tree = walk_->ask("tree");
        closed = tree && tree->get("pickers").isArray() && tree->get("pickers").size() == 0;
        if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(closed) << "the picker stays up after a tap outside it";
    ASSERT_TRUE(walk_->waitForIdle());
    auto after = waitFor("lumora-picker-closed.png", [&](const Picture& p) {
        return projectScreen(p) && lumora::test::differing(p, *before) * 100 < long(p.rgb.size());
    });
    EXPECT_TRUE(after) << "the screen after the tap outside is not the one before (Intro acted?)";
}

// A project copied into the store by another program while the project screen shows joins
// the grid by itself, and one taken away leaves it (only a later change of the program's
// own showed either).
TEST_P(LumoraProjectsXTest, AProjectCopiedIntoTheStoreShowsWithoutAnotherChange) {
    const fs::path store = home_.path() / ".local/share/lumora/sync/files";
    fs::create_directories(store);
    constexpr std::uint32_t kRed = 0xC03020, kBlue = 0x2050C0;
    writeFlatProject(store / "Red.kldx", 300, 200, kRed);
    start();
    const auto first = grid().thumbMiddle(0), second = grid().thumbMiddle(1);
    ASSERT_TRUE(waitFor("lumora-copied-projects.png", [&](const Picture& p) {
        return projectScreen(p) && colourAt(p, first) == kRed && colourAt(p, second) != kRed;
    })) << "no project screen with its one project";
    // Made beside the store and copied in, as a file manager does.
    const fs::path made = home_.path() / "Blue.kldx";
    writeFlatProject(made, 300, 200, kBlue);
    fs::copy_file(made, store / "Blue.kldx");
    const auto both = [&](const Picture& p) {
        const std::uint32_t a = colourAt(p, first), b = colourAt(p, second);
        return projectScreen(p) && ((a == kRed && b == kBlue) || (a == kBlue && b == kRed));
    };
    EXPECT_TRUE(waitFor("lumora-copied-shown.png", both)) << "the copied project does not show";
    fs::remove(store / "Blue.kldx");
    EXPECT_TRUE(waitFor("lumora-copied-removed.png", [&](const Picture& p) {
        return projectScreen(p) && colourAt(p, first) == kRed && colourAt(p, second) != kBlue;
    })) << "the project taken away still shows";
}

// Settings, General: the Usage Tracking switch, on (tapped on where it was off): its on
// mark's white stroke is centred on the switch's middle row (it sat 10 px low), and the
// knob stays within the blue track (it ran past its right end).
TEST_P(LumoraProjectsXTest, TheUsageSwitchsMarkAndKnobLieInItsTrack) {
    start();
    ASSERT_TRUE(waitFor("lumora-switch-projects.png", [this](const Picture& p) { return projectScreen(p); }));
    ASSERT_NO_FATAL_FAILURE(tap("gallerySettingsButton"));
    ASSERT_NO_FATAL_FAILURE(tap("\"General"));
    const auto box = shown("gallerySettingsUsageBox");
    ASSERT_TRUE(box) << "no Usage Tracking switch";
    constexpr std::uint32_t kTrackOn = 0x2F6FB8;
    const int middle = box->y + int(std::lround(px(14)));  // the track is 28 units high
    const auto on = [&](const Picture& p) { return p.at(box->x + box->w / 2, middle) == kTrackOn; };
    if (!on(*dump())) clickAt(box->midX(), box->midY());
    const auto shot = waitFor("lumora-switch-on.png", on);
    ASSERT_TRUE(shot) << "the switch does not turn on";
    walk_->waitForIdle();
    const auto rested = waitFor("lumora-switch-on.png", on);
    ASSERT_TRUE(rested);
    // The track's middle row as drawn: between its blue's first and last rows.
    int trackTop = -1, trackBottom = -1;
    for (int y = box->y - px(4); y < box->y + box->h + px(4); ++y)
        if (rested->at(box->x + box->w / 2, y) == kTrackOn) {
            if (trackTop < 0) trackTop = y;
            trackBottom = y;
        }
    const double trackMiddle = (trackTop + trackBottom) / 2.0;
    // The on mark: the white in the track's left third.
    int top = -1, bottom = -1;
    for (int y = box->y; y < box->y + box->h; ++y)
        for (int x = box->x + px(10); x < box->x + px(30); ++x)
            if (rested->at(x, y) == 0xFFFFFF) {
                if (top < 0) top = y;
                bottom = y;
            }
    ASSERT_GE(top, 0) << "no on mark";
    EXPECT_NEAR((top + bottom) / 2.0, trackMiddle, px(1.5))
        << "the on mark runs from y " << top << " to " << bottom << " in the track from " << trackTop << " to "
        << trackBottom;
    // Right of the track's end, the ground of the page, not the knob.
    const std::uint32_t ground = rested->at(box->x + box->w + px(6), middle);
    for (int x = box->x + box->w; x < box->x + box->w + px(3); ++x)
        EXPECT_EQ(rested->at(x, middle), ground) << "the knob runs past the track's end at x " << x;
}

// Local Photos over an empty pictures folder: the picker says it has no photos, read from
// the window; Escape closes it, and the project screen is as before.
TEST_P(LumoraProjectsXTest, AnEmptyPickerSaysSoAndEscapeClosesIt) {
    const fs::path pictures = home_.path() / "Pictures";
    fs::create_directories(pictures);
    env_.set("XDG_PICTURES_DIR", pictures.c_str());
    ASSERT_TRUE(lumora::test::findProgram("tesseract")) << "tesseract is not installed (scripts/setup)";
    start();
    const auto before =
        waitFor("lumora-picker-empty-projects.png", [this](const Picture& p) { return projectScreen(p); });
    ASSERT_TRUE(before) << "no project screen";
    ASSERT_NO_FATAL_FAILURE(tap("galleryFromPhotosButton"));
    const auto pickers = [&] {
        const auto tree = walk_->ask("tree");
        return tree && tree->get("pickers").isArray() ? tree->get("pickers") : aeris::Value::array();
    };
    std::optional<lumora::test::ShownBox> picker;
    for (int i = 0; i < 200 && !picker; ++i) {
        if (const auto shownPickers = pickers(); shownPickers.size() > 0)
            picker = lumora::test::windowBoxOf(shownPickers[0]);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(picker) << "the walk channel lists no picker";
    std::string said;
    EXPECT_TRUE(waitFor("lumora-picker-empty.png",
                        [&](const Picture& p) {
                            said = lumora::test::wordsIn(p, picker->x, picker->y, picker->w, picker->h, 2,
                                                         "lumora-picker-empty-words.png");
                            return said.find("No photos") != std::string::npos;
                        }))
        << "the empty picker says: " << said;
    // Escape with the pointer over the picker.
    xdo("mousemove --sync " + std::to_string(picker->midX()) + " " + std::to_string(picker->midY()) + " key Escape");
    bool closed = false;
    for (int i = 0; i < 200 && !closed; ++i) {
        closed = pickers().size() == 0;
        if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(closed) << "Escape leaves the picker up";
    ASSERT_TRUE(walk_->waitForIdle());
    EXPECT_TRUE(waitFor("lumora-picker-empty-closed.png", [&](const Picture& p) {
        return projectScreen(p) && lumora::test::differing(p, *before) * 100 < long(p.rgb.size());
    })) << "the screen after Escape is not the one before";
}

// An empty folder entered: its tip points at New and leaves the navigation bar it does not
// point at uncovered, its back arrow and title seen, and nothing of the bar beneath the tip
// as the walk channel tells it.
TEST_P(LumoraProjectsXTest, AnEmptyFoldersTipLeavesTheNavigationBarUncovered) {
    fs::create_directories(home_.path() / ".local/share/lumora/sync/files" / "Empty");
    start();
    ASSERT_TRUE(waitFor("lumora-emptytip-projects.png", [this](const Picture& p) { return projectScreen(p); }));
    const auto cell = grid().thumbMiddle(0);
    clickAt(cell.x, cell.y);
    expectTheNavigationBarBesideTheTip("lumora-emptytip", "Empty");
}

// A tip up on the project screen, then Open Image's file dialog opened by a tap where the
// walk channel shows the button: the tip goes with the dialog's opening, the window shows
// the dialog without a bubble, and the next tap, on the dialog's Cancel, reaches the dialog.
// The Move chooser entered, and a folder entered in it, with its tip up every time: the
// navigation bar's back arrow and title stay in view.
class LumoraTipsXTest : public LumoraProjectsXTest {};

TEST_P(LumoraTipsXTest, ATipGoesForTheFileDialogAndTheDialogTakesTheNextTap) {
    start();
    ASSERT_TRUE(waitFor("lumora-tipdialog-projects.png", [this](const Picture& p) { return projectScreen(p); }));
    // The welcome page closed brings the gallery's tips (not seen yet by this user).
    ASSERT_NO_FATAL_FAILURE(tap("galleryIntroButton"));
    ASSERT_TRUE(shown("welcomeCloseButton")) << "the welcome page did not come";
    ASSERT_NO_FATAL_FAILURE(tap("welcomeCloseButton"));
    ASSERT_TRUE(tipShownAtRest()) << "no tip after the welcome page";
    ASSERT_NO_FATAL_FAILURE(tap("galleryOpenImageButton"));
    ASSERT_TRUE(shown("\"Cancel")) << "Open Image opened no dialog";
    const auto tree = walk_->ask("tree");
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->get("coachMarks").size(), 0u) << "a tip is up with the file dialog";
    EXPECT_TRUE(waitFor(
        "lumora-tipdialog-dialog.png", [this](const Picture& p) { return coachBubbles(p) == 0; }, 40))
        << "a bubble shows with the file dialog";
    const std::optional<double> released = walk_->releases();
    ASSERT_TRUE(released);
    ASSERT_NO_FATAL_FAILURE(tap("\"Cancel"));
    ASSERT_TRUE(walk_->waitForRelease(*released)) << "the tap on the dialog was not handled";
    EXPECT_TRUE(walk_->waitForView("galleryOpenImageButton")) << "the dialog's Cancel did not close it";
}

TEST_P(LumoraTipsXTest, TheMoveChoosersTipLeavesTheNavigationBarUncovered) {
    const fs::path store = home_.path() / ".local/share/lumora/sync/files";
    fs::create_directories(store / "Trips");
    writeRedProject(store / "Trips" / "Dawn.kldx");
    writeRedProject(store / "Sunset.kldx");
    start();
    ASSERT_TRUE(waitFor("lumora-movetip-projects.png", [this](const Picture& p) { return projectScreen(p); }));
    // Cells: Sunset, then the folder.
    ASSERT_NO_FATAL_FAILURE(tap("galleryMoveButton"));
    ASSERT_NO_FATAL_FAILURE(followGrid());
    clickOn(onCell(0, 154, 121));
    ASSERT_NO_FATAL_FAILURE(tap("gallerySelectOK"));
    ASSERT_TRUE(tipShownAtRest()) << "no tip in the move chooser";
    ASSERT_NO_FATAL_FAILURE(followGrid());
    clickOn(onCell(1, 154, 121));
    expectTheNavigationBarBesideTheTip("lumora-movetip", "Trips");
}

// Export's every channel the channel bar lists opened: each format button it shows lies
// whole inside the window beside the others, a press at its middle reaches it, and its label
// read from the window is whole. "Picto Go (KLDX)" was cut at the button's drawn 64 units.
TEST_P(LumoraProjectsXTest, EveryExportFormatLabelIsWhole) {
    writeRedProject(home_.path() / ".local/share/lumora/sync/files/Sunset.kldx");
    start();
    ASSERT_TRUE(waitFor("lumora-formats-projects.png", [this](const Picture& p) { return projectScreen(p); }));
    const std::set<std::string> names{"JPEG", "PNG", "PSD", "Picto Go (KLDX)"};
    int formats = 0;
    for (int channel = 0;; ++channel) {
        ASSERT_NO_FATAL_FAILURE(tap("galleryExportButton"));
        const std::string id = "galleryChannel" + std::to_string(channel);
        ASSERT_TRUE(shown("galleryChannelCancel")) << "no channel bar";
        if (!shown(id, 10)) break;
        ASSERT_NO_FATAL_FAILURE(tap(id));
        ASSERT_TRUE(shown("galleryPublishCancel")) << id << " opened no export bar";
        ASSERT_TRUE(walk_->waitForIdle());
        const auto tree = walk_->ask("tree");
        ASSERT_TRUE(tree);
        for (int f = 0; f < 4; ++f) {
            const std::string button = "galleryPublishType" + std::to_string(f);
            std::optional<lumora::test::ShownBox> box;
            for (const auto& o : tree->get("objects").items())
                if (o.get("name").stringOr() == button && !lumora::test::parked(o)) box = lumora::test::windowBoxOf(o);
            if (!box) continue;
            SCOPED_TRACE(id + " " + button);
            ++formats;
            EXPECT_TRUE(box->x >= 0 && box->y >= 0 && box->x + box->w <= width_ && box->y + box->h <= height_)
                << "at " << box->x << "," << box->y << " " << box->w << "x" << box->h;
            auto hit = walk_->ask("hit " + std::to_string(box->midX()) + " " + std::to_string(box->midY()));
            EXPECT_TRUE(hit && hit->get("hit").get("name").stringOr() == button)
                << "a press at its middle reaches " << (hit ? hit->get("hit").get("name").stringOr() : "nothing");
            std::string said;
            const std::string stem = "lumora-format-" + std::to_string(channel) + "-" + std::to_string(f);
            EXPECT_TRUE(waitFor(
                stem + ".png",
                [&](const Picture& p) {
                    said = lumora::test::wordsIn(p, box->x, box->y, box->w, box->h,
                                                 std::max(1, int(std::lround(3 / zoom()))), stem + "-words.png",
                                                 lumora::test::Layout::Line);
                    while (!said.empty() && std::isspace(static_cast<unsigned char>(said.back()))) said.pop_back();
                    return names.count(said) > 0;
                },
                10))
                << "the label reads \"" << said << "\"";
        }
        ASSERT_NO_FATAL_FAILURE(tap("galleryPublishCancel"));
        ASSERT_TRUE(shown("galleryExportButton")) << "Cancel did not close the export bar";
    }
    EXPECT_GT(formats, 0) << "no channel showed a format";
}

// The project screen's tips up (the welcome page closed), a mode that picks projects is
// entered as a user does (Export's channel, Move, Delete, Duplicate): no tip stays or comes
// over the grid, and the first tap on a project, where it is drawn, picks it (the mode's OK
// answers). The grid's tip ("Tap one to open it") came over Export's and Move's grids and
// took that tap.
TEST_P(LumoraTipsXTest, NoTipTakesTheTapThatPicksAProjectInAMode) {
    writeRedProject(home_.path() / ".local/share/lumora/sync/files/Sunset.kldx");
    struct Row {
        const char* mode;
        std::vector<std::string> presses;
        const char* ok;
    };
    const std::vector<Row> rows{{"export", {"galleryExportButton", "\"Copy to Documents"}, "galleryPublishOK"},
                                {"move", {"galleryMoveButton"}, "gallerySelectOK"},
                                {"delete", {"galleryDeleteButton"}, "gallerySelectOK"},
                                {"duplicate", {"galleryDuplicateButton"}, "gallerySelectOK"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        // The tips not seen yet at each start.
        app::test::storeStartupAnswers(home_.path(), optIn_, seenCoachMarks_);
        start();
        ASSERT_TRUE(waitFor(std::string("lumora-modetip-") + row.mode + ".png",
                            [this](const Picture& p) { return projectScreen(p); }));
        ASSERT_NO_FATAL_FAILURE(tap("galleryIntroButton"));
        ASSERT_TRUE(shown("welcomeCloseButton")) << "the welcome page did not come";
        ASSERT_NO_FATAL_FAILURE(tap("welcomeCloseButton"));
        ASSERT_TRUE(tipShownAtRest()) << "no tip after the welcome page";
        for (const std::string& press : row.presses) ASSERT_NO_FATAL_FAILURE(tap(press));
        ASSERT_TRUE(walk_->waitForIdle());
        ASSERT_NO_FATAL_FAILURE(followGrid());
        // A tip that comes with the mode comes within its slide.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        auto tree = walk_->ask("tree");
        ASSERT_TRUE(tree);
        EXPECT_EQ(tree->get("coachMarks").size(), 0u) << "a tip is up in the mode";
        EXPECT_FALSE(walk_->waitForView(row.ok, 1)) << "OK answers before a project is picked";
        clickOn(onCell(0, 154, 121));
        EXPECT_TRUE(shown(row.ok, 40)) << "the tap on the project did not pick it";
        EXPECT_TRUE(waitFor(
            std::string("lumora-modetip-") + row.mode + "-picked.png",
            [this](const Picture& p) { return coachBubbles(p) == 0; }, 20))
            << "a bubble shows in the mode";
        stop();
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LumoraTipsXTest, testing::ValuesIn(lumora::test::sizesFor({{1024, 768}, {768, 1024}})),
                         sizeName);

// A write of the settings that fails (the program's file-size limit below the store's size,
// as a full disk refuses it) is said in the window, and the stored settings keep their bytes.
TEST_P(LumoraProjectsXTest, ASettingsWriteThatFailsIsSaidInTheWindow) {
    ASSERT_TRUE(lumora::test::findProgram("tesseract")) << "tesseract is not installed (scripts/setup)";
    const fs::path storage = home_.path() / ".local/share/lumora";
    std::vector<std::pair<fs::path, std::string>> before;
    for (const auto& e : fs::recursive_directory_iterator(storage))
        if (e.is_regular_file() && e.path().string().find("mainPrefs") != std::string::npos)
            before.emplace_back(e.path(), lumora::test::readWholeFile(e.path()));
    {
        lumora::test::FileSizeLimit limit(64);
        start();
    }
    const auto from = centred(100, 90), to = centred(540, 390);
    std::string said;
    EXPECT_TRUE(waitFor("lumora-prefs-failed.png",
                        [&](const Picture& p) {
                            said = lumora::test::wordsIn(p, from.x, from.y, to.x - from.x, to.y - from.y,
                                                         std::max(1, int(std::lround(3 / zoom()))),
                                                         "lumora-prefs-failed-words.png");
                            return said.find("Settings Not Saved") != std::string::npos;
                        }))
        << "the failed write is not said: " << said;
    EXPECT_NE(said.find("could not be saved"), std::string::npos) << said;
    EXPECT_NE(said.find("larger than this process may write"), std::string::npos) << "the cause: " << said;
    EXPECT_NE(said.find("saved before are kept"), std::string::npos) << said;
    for (const auto& [file, bytes] : before) EXPECT_EQ(lumora::test::readWholeFile(file), bytes) << file;
    // The termination signal still ends it, though the writes of its end fail too.
    ASSERT_EQ(::kill(pid(), SIGTERM), 0);
    for (int i = 0; i < 600 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ended(), "status 0") << "the program did not end on SIGTERM";
}

// The project screen's ways out and in: a save past the file-size limit, share, export,
// print and mail through their sheets, the camera's and the clipboard's pictures. A suite
// of its own, run beside the rest of the screen's (together they were one of a run's
// longest screen tests).
class LumoraProjectsServicesXTest : public LumoraProjectsXTest {};

// The program started under a file-size limit smaller than its project (ulimit -f): a
// changed project's Save says, in the alert read from the window, that the project is larger
// than the program may write, not that the disk is full; the stored project stays whole.
TEST_P(LumoraProjectsServicesXTest, ASaveOverTheFileSizeLimitSaysSo) {
    const fs::path store = home_.path() / ".local/share/lumora/sync/files";
    fs::create_directories(store);
    const fs::path noise = store / "Noise.kldx";
    ASSERT_NO_FATAL_FAILURE(writeNoiseProject(noise));
    const std::string before = lumora::test::readWholeFile(noise);
    ASSERT_GT(before.size(), 600u * 1024);
    ASSERT_TRUE(lumora::test::findProgram("tesseract")) << "tesseract is not installed (scripts/setup)";
    {
        // The program's limit, as `ulimit -f 400` gives it: the test's own comes back.
        lumora::test::FileSizeLimit limit(400 * 1024);
        start();
    }
    ASSERT_TRUE(waitFor("lumora-fsize-projects.png", [this](const Picture& p) { return projectScreen(p); }));
    // A start the window system refused is made again outside the limit: the running one
    // gets it too.
    rlimit limit{};
    ASSERT_EQ(::prlimit(pid(), RLIMIT_FSIZE, nullptr, &limit), 0);
    limit.rlim_cur = 400 * 1024;
    ASSERT_EQ(::prlimit(pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
    const auto cell = grid().thumbMiddle(0);
    clickAt(cell.x, cell.y);
    ASSERT_TRUE(waitFor(
        "lumora-fsize-opened.png", [&](const Picture& p) { return editorBars(p); }, 200))
        << "the project did not open";
    ASSERT_TRUE(walk_->waitForIdle());
    // A stroke across the canvas changes it.
    strokeAcrossTheCanvas();
    ASSERT_NO_FATAL_FAILURE(tap("editorDoneButtonqkbar"));
    const auto save = centred(450, 286);
    ASSERT_TRUE(waitFor("lumora-fsize-panel.png", steadyDifferentAt(kCanvasBack, save))) << "no close panel";
    clickAt(save.x, save.y);
    const auto from = centred(110, 120), to = centred(530, 360);
    std::string said;
    EXPECT_TRUE(waitFor("lumora-fsize-alert.png",
                        [&](const Picture& p) {
                            said = lumora::test::wordsIn(p, from.x, from.y, to.x - from.x, to.y - from.y,
                                                         std::max(1, int(std::lround(3 / zoom()))),
                                                         "lumora-fsize-alert-words.png");
                            return said.find("larger than this program may write") != std::string::npos;
                        }))
        << "the alert does not name the file-size limit: " << said;
    EXPECT_EQ(said.find("disk is full"), std::string::npos) << said;
    EXPECT_EQ(said.find("Not enough space"), std::string::npos) << said;
    EXPECT_EQ(lumora::test::readWholeFile(noise), before) << "the stored project changed";
}

// Folders of their own for the program this thread starts while it is entered: the thread
// enters a private mount namespace and mounts a small file system over each; the program
// spawned from it keeps them, and the thread goes back at leave(), in the working folder it
// had (entering a namespace moves it to the root, where the next test would find no artwork).
// The test reaches them through the program's /proc/<pid>/root. Not ok where the process may
// not mount.
class ProgramMounts {
public:
    ProgramMounts() {
        home_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        workingFolder_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (home_ < 0 || ::unshare(CLONE_NEWNS) != 0) return;
        entered_ = true;
        ok_ = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }
    ~ProgramMounts() {
        leave();
        if (home_ >= 0) ::close(home_);
        if (workingFolder_ >= 0) ::close(workingFolder_);
    }
    ProgramMounts(const ProgramMounts&) = delete;
    ProgramMounts& operator=(const ProgramMounts&) = delete;
    bool mountOver(const fs::path& folder, const char* options = "size=8m") {
        fs::create_directories(folder);
        ok_ = ok_ && ::mount("lumora-writes", folder.c_str(), "tmpfs", 0, options) == 0;
        return ok_;
    }
    void leave() {
        if (entered_) {
            EXPECT_EQ(::setns(home_, CLONE_NEWNS), 0) << "back in the test's own mounts";
            EXPECT_EQ(::fchdir(workingFolder_), 0) << "back in the test's working folder";
        }
        entered_ = false;
    }
    bool ok() const { return ok_; }

private:
    int home_ = -1, workingFolder_ = -1;
    bool entered_ = false, ok_ = false;
};

// Fills the file system of `file` to its last byte and, when told, to its last file
// (file-1, file-2 ...: a new folder takes no byte, only a file's place).
bool fillDisk(const fs::path& file, bool places = false) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::vector<char> block(65536, 'f');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {}
    bool full = fd >= 0 && errno == ENOSPC;
    if (fd >= 0) ::close(fd);
    for (int n = 1; full && places; ++n) {
        const int more =
            ::open((file.string() + "-" + std::to_string(n)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (more >= 0) ::close(more);
        if (more < 0 || n > 100000) {
            full = more < 0 && errno == ENOSPC;
            break;
        }
    }
    return full;
}
// The file and its places again.
bool emptyDisk(const fs::path& file) {
    bool gone = fs::remove(file);
    for (int n = 1; fs::remove(file.string() + "-" + std::to_string(n)); ++n) {}
    return gone;
}

// Writes that fail, in the running program, each a row: a Duplicate over the file-size limit,
// onto a full disk and into a folder that may not be changed, a new folder, a rename and a
// move in such a folder and on a full disk (where a rename and a move go through), exports
// to the documents folder and the gallery (PNG, JPEG and PSD onto a full disk), then in the
// editor a stroke, a transform and a crop whose undo data cannot be written, Save As Picture
// over a picture of the documents folder, and a Save into a store on another file system
// than the temporaries (with the folder's save lock held by another process first). For each
// the alert read from the window names the cause, the files there before keep their bytes,
// and nothing partial lies in the folder; the edits stay, are said to be not undoable, and
// Done saves them; the held lock gives an alert while the window stays live, not a frozen
// save.
class LumoraFailedWritesXTest : public LumoraProjectsXTest {};

TEST_P(LumoraFailedWritesXTest, EachFailedWriteKeepsTheOldBytesAndSaysWhy) {
    ASSERT_TRUE(lumora::test::findProgram("tesseract")) << "tesseract is not installed (scripts/setup)";
    const fs::path store = home_.path() / ".local/share/lumora/sync/files";
    const fs::path cache = home_.path() / "cache";
    {
        // The store on a file system of its own: the temporaries' folder ("tmp" beside it) is not on it.
        ProgramMounts mounts;
        // The store's places few, that a full disk refuses a new folder too; the documents and
        // the pictures folders on file systems of their own, to be filled.
        if (!mounts.ok() || !mounts.mountOver(store, "size=8m,nr_inodes=64") || !mounts.mountOver(cache) ||
            !mounts.mountOver(home_.path() / "Documents") || !mounts.mountOver(home_.path() / "Pictures"))
            GTEST_SKIP() << "no file system can be mounted here";
        ASSERT_NO_FATAL_FAILURE(writeNoiseProject(store / "Noise.kldx"));
        writeFlatProject(store / "Small.kldx", 300, 200, 0xC03020);
        fs::create_directories(store / "Trips");  // the third cell, after the projects
        env_.set("XDG_CACHE_HOME", cache.c_str());
        start();
        // Waited for within the mounts: a start the window system refused is made again
        // while the screen is awaited, and must get them too.
        ASSERT_TRUE(waitFor("lumora-writes-projects.png", [this](const Picture& p) { return projectScreen(p); }));
    }
    const auto inside = [this](const fs::path& path) {
        return fs::path("/proc/" + std::to_string(pid()) + "/root") / path.relative_path();
    };
    // A start made again (the window system refused the first) would be outside the mounts.
    ASSERT_NE(fs::read_symlink("/proc/" + std::to_string(pid()) + "/ns/mnt"),
              fs::read_symlink("/proc/thread-self/ns/mnt"))
        << "the program runs without its own file systems";
    // The running program's limit, as `ulimit -f 400` gives it: the noise is larger, the
    // small project is not.
    rlimit limit{};
    ASSERT_EQ(::prlimit(pid(), RLIMIT_FSIZE, nullptr, &limit), 0);
    limit.rlim_cur = 400 * 1024;
    ASSERT_EQ(::prlimit(pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
    const auto listing = [&] {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(inside(store), error))
            names.push_back(entry.path().lexically_relative(inside(store)).string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::string noise = lumora::test::readWholeFile(inside(store / "Noise.kldx")),
                      small = lumora::test::readWholeFile(inside(store / "Small.kldx"));
    ASSERT_GT(noise.size(), 400u * 1024);
    ASSERT_LT(small.size(), 400u * 1024);
    const auto listed = listing();
    const auto alertSays = [&](const std::string& artifact, const std::string& words) {
        const auto from = centred(110, 120), to = centred(530, 360);
        std::string said;
        const bool seen =
            wordsShow(artifact, {from.x, from.y, to.x - from.x, to.y - from.y}, words, "words-" + artifact, said);
        EXPECT_TRUE(seen) << "the alert does not say \"" << words << "\": " << said;
        return seen;
    };
    // Told by the small project's red thumbnail, once one of the two cells shows it: the
    // grid may be drawing its thumbnails again after a change it noticed in the folder.
    const auto redCell = [&](const Picture& p) {
        for (int c : {0, 1})
            if (colourAt(p, grid().thumbMiddle(c)) == 0xC03020) return c;
        return -1;
    };
    const auto smallCell = [&] {
        int cell = 1;
        waitFor("lumora-writes-cells.png", [&](const Picture& p) { return (cell = redCell(p)) >= 0; });
        return cell < 0 ? 1 : cell;
    };

    std::optional<lumora::test::ImmutableFolder> unchangeable;
    const struct {
        const char* what;
        bool noise;  // the project duplicated: the noise, or the small one
        std::function<bool()> fail, undo;
        const char* said;
    } rows[] = {
        {"file-size limit", true, [] { return true; }, [] { return true; }, "larger than this process may write"},
        {"full disk", false, [&] { return fillDisk(inside(store / "filler")); },
         [&] { return fs::remove(inside(store / "filler")); }, "Not enough space on the disk"},
        {"no permission", false,
         [&] {
             unchangeable.emplace(inside(store));
             return unchangeable->set();
         },
         [&] {
             unchangeable.reset();
             return true;
         },
         "No permission for this file or folder"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const int cell = row.noise ? 1 - smallCell() : smallCell();
        ASSERT_TRUE(row.fail()) << "the write cannot be made to fail";
        ASSERT_NO_FATAL_FAILURE(tap("galleryDuplicateButton"));
        ASSERT_NO_FATAL_FAILURE(followGrid());
        clickOn(onCell(cell, 154, 121));
        ASSERT_NO_FATAL_FAILURE(tap("gallerySelectOK"));
        gridUnderTheTopBar();
        const std::string artifact = std::string("lumora-writes-") + (row.noise ? "noise" : "small") + "-" +
                                     std::to_string(&row - rows) + ".png";
        alertSays(artifact, "Error copying file");
        alertSays(artifact, row.said);
        ASSERT_NO_FATAL_FAILURE(tap("alertOkButton"));
        EXPECT_TRUE(row.undo());
        EXPECT_EQ(listing(), listed) << "a copy or a part of one was left";
        EXPECT_EQ(lumora::test::readWholeFile(inside(store / "Noise.kldx")), noise);
        EXPECT_EQ(lumora::test::readWholeFile(inside(store / "Small.kldx")), small);
    }

    // A new folder, a rename and a move, in a folder that may not change and on a full disk:
    // the alert names the cause, and nothing is made, renamed or moved. A rename and a move
    // within the store write no byte: on a full disk they go through, the project whole under
    // its new name or in its new folder, without an alert.
    const auto listedAs = [&](const std::string& from, const std::string& to) {
        auto names = listed;
        std::replace(names.begin(), names.end(), from, to);
        std::sort(names.begin(), names.end());
        return names;
    };
    // A cell's title read from the window. The small project's cell is told in the same frame
    // as its title: a rename sorts the grid again, and a cell found a frame earlier may since
    // hold the other project.
    const auto titleSays = [&](const std::string& artifact, const std::function<int(const Picture&)>& cellIn,
                               const std::string& words) {
        std::string said;
        const bool seen = bool(waitFor(artifact, [&](const Picture& p) {
            const int cell = cellIn(p);
            if (cell < 0) return false;
            const auto middle = grid().titleMiddle(cell);
            said = lumora::test::wordsIn(p, middle.x - px(75), middle.y - px(13), px(150), px(26),
                                         std::max(1, int(std::lround(3 / zoom()))), "words-" + artifact);
            return said.find(words) != std::string::npos;
        }));
        EXPECT_TRUE(seen) << "the cell's title does not say \"" << words << "\": " << said;
        return seen;
    };
    // A change that went through, the disk emptied again: the store lists the small project
    // at its new place, whole, and no alert came; the file system puts it back.
    const auto wentThrough = [&](const fs::path& to) {
        const auto moved = listedAs("Small.kldx", to.string());
        EXPECT_TRUE(until([&] { return listing() == moved; }, 30)) << "the project is not at " << to;
        EXPECT_EQ(lumora::test::readWholeFile(inside(store / to)), small) << "the project changed on its way";
        // Shown by now if the change had given one: the grid was read after it.
        EXPECT_FALSE(walk_->waitForView("alertOkButton", 4)) << "an alert came for a change that went through";
        fs::rename(inside(store / to), inside(store / "Small.kldx"));
    };
    const struct {
        const char* what;
        std::function<bool(const fs::path&)> fail;  // in the folder changed
        std::function<void()> undo;
        const char* said;
        bool renames;  // a rename and a move go through
    } kinds[] = {
        {"no permission",
         [&](const fs::path& folder) {
             unchangeable.emplace(inside(folder));
             return unchangeable->set();
         },
         [&] { unchangeable.reset(); }, "No permission for this file or folder", false},
        {"full disk", [&](const fs::path&) { return fillDisk(inside(store / "filler"), true); },
         [&] { emptyDisk(inside(store / "filler")); }, "Not enough space on the disk", true},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        const struct {
            const char* what;
            std::function<void()> open;
            const char* name;  // typed, or "" for the one offered
            const char* said;
        } named[] = {
            {"new-folder", [&] { tap("galleryNewFolderButton"); }, "", "Cannot create directory"},
            {"rename", [&] { clickOn(onCell(smallCell(), 154, 195)); }, "Dawn", "Error moving file"},
        };
        for (const auto& row : named) {
            SCOPED_TRACE(row.what);
            ASSERT_TRUE(kind.fail(store)) << "the write cannot be made to fail";
            const std::string artifact = std::string("lumora-writes-") + row.what + "-" + kind.what + ".png";
            ASSERT_NO_FATAL_FAILURE(namePanel("panel-" + artifact, row.open));
            if (*row.name) ASSERT_NO_FATAL_FAILURE(typeName(row.name));
            ASSERT_NO_FATAL_FAILURE(tap("galleryEditTextDone"));
            if (kind.renames && *row.name) {
                titleSays(artifact, redCell, row.name);
                kind.undo();
                wentThrough(std::string(row.name) + ".kldx");
                titleSays("back-" + artifact, redCell, "Small");
                continue;
            }
            alertSays(artifact, row.said);
            alertSays(artifact, kind.said);
            ASSERT_NO_FATAL_FAILURE(tap("alertOkButton"));
            kind.undo();
            EXPECT_EQ(listing(), listed) << "a folder or a renamed project was left";
            EXPECT_EQ(lumora::test::readWholeFile(inside(store / "Small.kldx")), small);
        }

        // A move of the small project into Trips: refused where Trips may not change, the
        // project staying where it was, whole.
        ASSERT_TRUE(kind.fail(store / "Trips")) << "the write cannot be made to fail";
        const int cell = smallCell();
        ASSERT_NO_FATAL_FAILURE(tap("galleryMoveButton"));
        ASSERT_NO_FATAL_FAILURE(followGrid());
        clickOn(onCell(cell, 154, 121));
        ASSERT_NO_FATAL_FAILURE(tap("gallerySelectOK"));
        ASSERT_TRUE(shown("galleryMoveCancel")) << "no move bar";
        ASSERT_NO_FATAL_FAILURE(followGrid());
        clickOn(onCell(2, 154, 121));  // into Trips
        ASSERT_NO_FATAL_FAILURE(tap("galleryMoveOK"));
        gridUnderTheTopBar();
        const std::string artifact = std::string("lumora-writes-move-") + kind.what + ".png";
        if (kind.renames) {
            // The grid's cells are the noise and Trips.
            titleSays(
                artifact, [](const Picture&) { return 1; }, "Trips");
            kind.undo();
            wentThrough("Trips/Small.kldx");
            continue;
        }
        alertSays(artifact, "Error moving file");
        alertSays(artifact, kind.said);
        ASSERT_NO_FATAL_FAILURE(tap("alertOkButton"));
        kind.undo();
        EXPECT_EQ(listing(), listed) << "the project left its place, or a part of it";
        EXPECT_EQ(lumora::test::readWholeFile(inside(store / "Small.kldx")), small);
    }

    // The noise to the documents folder and to the gallery (Save to Gallery): as PNG over the
    // file-size limit, as PNG, JPEG and PSD onto a full disk, and into a folder that may not
    // change: the file there before keeps its bytes, nothing else is left, and the info
    // panel's error page names the cause. The gallery's pictures on another file system than
    // the temporaries: saved whole.
    const fs::path documents = inside(home_.path() / "Documents"),
                   gallery = inside(home_.path() / "Pictures" / "Lumora");
    // Each file of the folder, by its name and its bytes.
    const auto in = [&](const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string() + " " + lumora::test::readWholeFile(entry.path()));
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto fill = [&](const fs::path& folder) { return [&, folder] { return fillDisk(folder / "filler"); }; };
    const auto empty = [&](const fs::path& folder) { return [&, folder] { return emptyDisk(folder / "filler"); }; };
    const auto unchangeableFolder = [&](const fs::path& folder) {
        return [&, folder] {
            unchangeable.emplace(folder);
            return unchangeable->set();
        };
    };
    const auto changeable = [&] {
        unchangeable.reset();
        return true;
    };
    {
        fs::create_directories(gallery);
        for (const char* name : {"Noise.png", "Noise.jpg", "Noise.psd"})
            std::ofstream(documents / name) << "the picture exported before";
        std::ofstream(gallery / "Image 20120101-000000.png") << "the picture saved before";
        const auto big = [] { return true; };
        // The formats on the publish bar.
        constexpr int kJpeg = 0, kPng = 1, kPsd = 2;
        const struct {
            const char* what;
            const char* channel;
            const fs::path& folder;
            int format;
            std::function<bool()> fail, undo;
            const char* said;  // none: the picture is saved
        } exports[] = {
            {"documents-limit", "\"Copy to Documents", documents, kPng, big, big, "larger than this process may write"},
            {"documents-full", "\"Copy to Documents", documents, kPng, fill(documents), empty(documents),
             "Not enough space on the disk"},
            {"documents-full-jpeg", "\"Copy to Documents", documents, kJpeg, fill(documents), empty(documents),
             "Not enough space on the disk"},
            {"documents-full-psd", "\"Copy to Documents", documents, kPsd, fill(documents), empty(documents),
             "Not enough space on the disk"},
            {"gallery-limit", "\"Save to Gallery", gallery, kPng, big, big, "larger than this process may write"},
            {"gallery-full", "\"Save to Gallery", gallery, kPng, fill(gallery), empty(gallery),
             "Not enough space on the disk"},
            {"gallery-permission", "\"Save to Gallery", gallery, kPng, unchangeableFolder(gallery), changeable,
             "No permission for this file or folder"},
            {"gallery-other-file-system", "\"Save to Gallery", gallery, kPng, big, big, nullptr},
        };
        for (const auto& row : exports) {
            SCOPED_TRACE(row.what);
            const auto before = in(row.folder);
            rlimit unlimited = limit;
            if (!row.said) {
                unlimited.rlim_cur = RLIM_INFINITY;
                ASSERT_EQ(::prlimit(pid(), RLIMIT_FSIZE, &unlimited, nullptr), 0);
            }
            ASSERT_TRUE(row.fail()) << "the write cannot be made to fail";
            const int cell = 1 - smallCell();
            ASSERT_NO_FATAL_FAILURE(tap("galleryExportButton"));
            ASSERT_NO_FATAL_FAILURE(tap(row.channel));
            ASSERT_NO_FATAL_FAILURE(tap("galleryPublishType" + std::to_string(row.format)));
            ASSERT_TRUE(shown("galleryPublishCancel")) << "no publish bar";
            ASSERT_NO_FATAL_FAILURE(followGrid());
            clickOn(onCell(cell, 154, 121));
            ASSERT_NO_FATAL_FAILURE(tap("galleryPublishOK"));
            gridUnderTheTopBar();
            const std::string artifact = std::string("lumora-writes-export-") + row.what + ".png";
            if (!row.said) {
                std::vector<std::string> now;
                EXPECT_TRUE(until(
                    [&] {
                        now = in(row.folder);
                        return now.size() == before.size() + 1 &&
                               std::none_of(now.begin(), now.end(), [](const auto& n) { return n[0] == '.'; });
                    },
                    30))
                    << "the picture was not saved";
                ASSERT_EQ(::prlimit(pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
                for (const auto& entry : fs::directory_iterator(row.folder)) {
                    const std::string bytes = lumora::test::readWholeFile(entry.path());
                    if (entry.path().filename().string().rfind("Image 2012", 0) == 0) continue;
                    EXPECT_EQ(entry.path().extension(), ".png") << entry.path() << ": a part was left";
                    auto decoded = aeris::ImageDecoder::decode(std::span<const std::uint8_t>(
                        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
                    ASSERT_TRUE(decoded) << entry.path() << " is not a whole picture";
                    EXPECT_EQ(decoded->width(), 640);
                    fs::remove(entry.path());
                }
                // The note that the gallery has the picture: OK takes it down.
                expectAlertSays(artifact, "Lumora");
            } else {
                const auto page = infoErrorPage(artifact);
                ASSERT_TRUE(page) << "no error page for the export";
                const auto from = info(kInfoX + 4, kInfoY + 4), to = info(kInfoX + 396, kInfoY + 108);
                const std::string said =
                    lumora::test::wordsIn(*page, from.x, from.y, to.x - from.x, to.y - from.y,
                                          std::max(1, int(std::lround(3 / zoom()))), "words-" + artifact);
                EXPECT_NE(said.find(row.said), std::string::npos) << said;
                clickOn(info(kInfoX + 200, kInfoY + 123));
                ASSERT_TRUE(waitFor("dismissed-" + artifact, [&](const Picture& p) {
                    return colourAt(p, info(kInfoX + 10, kInfoY + 140)) != kInfoGround;
                }));
            }
            EXPECT_TRUE(row.undo());
            EXPECT_EQ(in(row.folder), before) << "the file there went, or a part of the copy was left";
            EXPECT_EQ(listing(), listed);
        }
    }

    // The small project opened. Steps whose undo data cannot be written, each a row: a stroke
    // and a crop (to 200 wide) with the temporary folder full, a transform (the layer moved
    // down) over the file-size limit. Each stays, and the window says it cannot be undone
    // and why.
    const auto cell = grid().thumbMiddle(smallCell());
    clickAt(cell.x, cell.y);
    ASSERT_TRUE(waitFor(
        "lumora-writes-opened.png", [&](const Picture& p) { return editorBars(p); }, 200))
        << "the project did not open";
    // The project screen's bars pass for the editor's at some sizes.
    ASSERT_TRUE(shown("editorDoneButtonqkbar")) << "the project did not open";
    // The running program's limit lowered to `bytes`, and back.
    const auto limitTo = [&](rlim_t bytes) {
        return [&, bytes] {
            rlimit lower = limit;
            lower.rlim_cur = bytes;
            return ::prlimit(pid(), RLIMIT_FSIZE, &lower, nullptr) == 0;
        };
    };
    const auto limitAsBefore = [&] { return ::prlimit(pid(), RLIMIT_FSIZE, &limit, nullptr) == 0; };
    const auto fromMore = [&](const std::string& title) {
        ASSERT_NO_FATAL_FAILURE(tap("editorMoreButton"));
        const auto tile = walk_->waitForItem(title);
        ASSERT_TRUE(tile) << "And More shows no " << title;
        clickAt(tile->midX(), tile->midY());
    };
    const struct {
        const char* what;
        std::function<void()> ready, done;  // the step made ready, then done
        std::function<bool()> fail, undo;
        const char* said;
    } steps[] = {
        {"stroke", [] {}, [&] { strokeAcrossTheCanvas(); }, fill(inside(cache)), empty(inside(cache)),
         "Not enough space on the disk"},
        // A whole layer's undo data, 240 KB: over 64 KB.
        {"transform",
         [&] {
             ASSERT_NO_FATAL_FAILURE(tap("editorTransformButton"));
             ASSERT_TRUE(shown("\"Apply")) << "the transform did not start";
             const auto middle = canvasMiddle();
             std::string moves = "mousemove --sync " + std::to_string(middle.x) + " " +
                                 std::to_string(middle.y - px(20)) + " mousedown 1";
             for (int step = 1; step <= 6; ++step)
                 moves += " mousemove --sync " + std::to_string(middle.x) + " " +
                          std::to_string(middle.y - px(20) + px(10) * step);
             xdo(moves + " mouseup 1");
         },
         [&] { tap("\"Apply"); }, limitTo(64 * 1024), limitAsBefore, "larger than this process may write"},
        {"crop",
         [&] {
             ASSERT_NO_FATAL_FAILURE(fromMore("Crop Image"));
             ASSERT_NO_FATAL_FAILURE(tap("cropFieldsButton"));
             ASSERT_NO_FATAL_FAILURE(tap("crop_widthField"));
             for (const char* key : {"Key2", "Key0", "Key0", "KeyCloseqkblue"}) ASSERT_NO_FATAL_FAILURE(tap(key));
         },
         [&] { tap("\"Apply"); }, fill(inside(cache)), empty(inside(cache)), "Not enough space on the disk"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_NO_FATAL_FAILURE(step.ready());
        ASSERT_TRUE(step.fail()) << "the write cannot be made to fail";
        ASSERT_NO_FATAL_FAILURE(step.done());
        const std::string artifact = std::string("lumora-writes-undo-") + step.what + ".png";
        alertSays(artifact, "cannot be undone");
        alertSays(artifact, step.said);
        ASSERT_NO_FATAL_FAILURE(tap("\"OK"));
        EXPECT_TRUE(step.undo());
    }

    // Save As Picture over a picture of the documents folder, chosen in the save dialog:
    // onto a full disk, over the file-size limit and into a folder that may not change. The
    // alert names the cause; the picture there keeps its bytes and nothing else is left.
    std::ofstream(documents / "Small.png") << "the picture saved before";
    const struct {
        const char* what;
        std::function<bool()> fail, undo;
        const char* said;
    } pictures[] = {
        {"full", fill(documents), empty(documents), "Not enough space on the disk"},
        // The picture is some kilobytes.
        {"limit", limitTo(256), limitAsBefore, "larger than this process may write"},
        {"permission", unchangeableFolder(documents), changeable, "No permission for this file or folder"},
    };
    for (const auto& row : pictures) {
        SCOPED_TRACE(row.what);
        const auto before = in(documents);
        ASSERT_TRUE(row.fail()) << "the write cannot be made to fail";
        ASSERT_NO_FATAL_FAILURE(fromMore("Save As Picture"));
        const auto list = shown("filedialog.filelist.listcontrol");
        ASSERT_TRUE(list) << "no save dialog";
        // A row of the dialog's file list, by its name.
        const auto listRow = [&](const std::string& name, int tries) {
            return walk_->waitForShown(
                [&](const aeris::Value& tree) -> std::optional<aeris::Value> {
                    for (const auto& o : tree.get("objects").items()) {
                        const auto box = lumora::test::windowBoxOf(o);
                        if (o.get("kind").stringOr() == "text" && o.get("text").stringOr() == name &&
                            !o.get("outsideModal").asBool() && box.midX() > list->x && box.midX() < list->x + list->w &&
                            box.midY() > list->y && box.midY() < list->y + list->h)
                            return o;
                    }
                    return std::nullopt;
                },
                tries);
        };
        // The dialog opens at home the first time (OK with a folder chosen opens it), then
        // where it was last.
        std::optional<lumora::test::ShownBox> picture, folder;
        ASSERT_TRUE(
            until([&] { return (picture = listRow("Small.png", 1)) || (folder = listRow("Documents", 1)); }, 30))
            << "the save dialog lists neither home nor the documents folder";
        if (!picture) {
            clickAt(folder->midX(), folder->midY());
            ASSERT_NO_FATAL_FAILURE(tap("filedialog.ok"));
            picture = listRow("Small.png", 200);
        }
        ASSERT_TRUE(picture) << "the save dialog does not list the documents folder";
        clickAt(picture->midX(), picture->midY());
        ASSERT_NO_FATAL_FAILURE(tap("filedialog.ok"));
        ASSERT_TRUE(shown("\"already exists")) << "no question whether to replace the picture";
        ASSERT_NO_FATAL_FAILURE(tap("\"OK"));
        const std::string artifact = std::string("lumora-writes-picture-") + row.what + ".png";
        alertSays(artifact, "Cannot Save Picture");
        alertSays(artifact, row.said);
        ASSERT_NO_FATAL_FAILURE(tap("alertOkButton"));
        EXPECT_TRUE(row.undo());
        EXPECT_EQ(in(documents), before) << "the picture there went, or a part of the new one was left";
    }

    // Done asks to save the edits. Another process holds the folder's save lock: the save
    // gives up with a word while the window answers.
    const int folder = ::open(inside(store).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);
    const auto save = centred(450, 286);
    ASSERT_NO_FATAL_FAILURE(tap("editorDoneButtonqkbar"));
    ASSERT_TRUE(waitFor("lumora-writes-question.png", steadyDifferentAt(kCanvasBack, save)))
        << "Done does not ask to save the edits";
    clickAt(save.x, save.y);
    alertSays("lumora-writes-locked.png", "Another program is saving");
    EXPECT_TRUE(walk_->ask("idle")) << "the window does not answer";
    ::close(folder);
    EXPECT_EQ(listing(), listed);
    EXPECT_EQ(lumora::test::readWholeFile(inside(store / "Small.kldx")), small);
    ASSERT_NO_FATAL_FAILURE(tap("alertOkButton"));

    // Saved now, across file systems: the edits are in the stored project, nothing left beside it.
    ASSERT_NO_FATAL_FAILURE(tap("editorDoneButtonqkbar"));
    ASSERT_TRUE(waitFor("lumora-writes-question-again.png", steadyDifferentAt(kCanvasBack, save)));
    clickAt(save.x, save.y);
    ASSERT_TRUE(waitFor("lumora-writes-saved.png", [this](const Picture& p) { return projectScreen(p); }))
        << "the save did not end on the project screen";
    std::string saved;
    EXPECT_TRUE(until([&] { return (saved = lumora::test::readWholeFile(inside(store / "Small.kldx"))) != small; }, 30))
        << "the edits were not saved";
    const auto read = projectfile::QKProjectFile::read(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size()));
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.data.layers.size(), 1u);
    // The crop's width; in the layer (ARGB, stored within its bounds) the stroke's pixels,
    // opaque and not the red ground, and fewer opaque pixels than the canvas has: the place
    // the transform's move left.
    EXPECT_EQ(read.data.width, 200) << "the crop was not saved";
    const auto& layer = read.data.layers[0];
    int stroked = 0, opaque = 0;
    for (std::size_t i = 0; i + 3 < layer.pixels.size(); i += 4) {
        const std::uint8_t* at = layer.pixels.data() + i;
        opaque += at[0] == 0xFF;
        stroked += at[0] == 0xFF && (std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 | at[3]) != 0xC03020;
    }
    EXPECT_GT(stroked, 0) << "the stroke was not saved";
    EXPECT_LT(opaque, read.data.width * read.data.height) << "the transform was not saved";
    EXPECT_EQ(listing(), listed);

    // The open project's place gone while it is open (another window, a deletion sync brought,
    // a file manager): its folder removed or a file in its name, its file removed or a folder
    // in its name. Done's save stores it where it can go, the alert names where, and the
    // project there is whole. The folder rows open the project inside Trips (the third cell
    // at the top level, after the two projects); each row after the first finds it where
    // the one before saved it.
    constexpr std::uint32_t kDawn = 0x2060C0;
    const auto wholeProjectAt = [&](const fs::path& at) {
        const std::string bytes = lumora::test::readWholeFile(inside(store / at));
        const auto project = projectfile::QKProjectFile::read(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        EXPECT_TRUE(project.ok) << at << ": " << project.error;
    };
    const struct {
        const char* what;
        bool inTrips;                  // the project in Trips, else at the top level
        std::function<void()> remove;  // while it is open
        const char* savedAt;           // in the store
        std::vector<const char*> said;
    } gone[] = {
        {"folder-removed",
         true,
         [&] { fs::remove_all(inside(store / "Trips")); },
         "Trips/Dawn.kldx",
         {"Trips", "It is made again", "Dawn"}},
        {"folder-replaced-by-file",
         true,
         [&] {
             fs::remove_all(inside(store / "Trips"));
             std::ofstream(inside(store / "Trips")) << "a file in the folder's name";
         },
         "Dawn.kldx",
         {"Trips", "at the top level", "Dawn"}},
        {"file-removed",
         false,
         [&] { fs::remove(inside(store / "Dawn.kldx")); },
         "Dawn.kldx",
         {"was removed or replaced", "Dawn", "in its folder"}},
        {"file-replaced-by-folder",
         false,
         [&] {
             fs::remove(inside(store / "Dawn.kldx"));
             fs::create_directory(inside(store / "Dawn.kldx"));
         },
         "Dawn1.kldx",
         {"was removed or replaced", "Dawn1", "in its folder"}},
    };
    writeFlatProject(inside(store / "Trips/Dawn.kldx"), 300, 200, kDawn);
    bool inTrips = false;
    for (const auto& row : gone) {
        SCOPED_TRACE(row.what);
        const std::string artifact = std::string("lumora-writes-gone-") + row.what + ".png";
        if (row.inTrips != inTrips) {
            // The cells are judged once the page the tap brings has slid in.
            const auto released = walk_->releases();
            if (row.inTrips) {
                clickOn(onCell(2, 154, 121));
            } else {
                const auto back = grid(true).barBack();
                clickAt(back.x, back.y);
            }
            if (released) walk_->waitForRelease(*released);
            inTrips = row.inTrips;
        }
        int cell = -1;
        ASSERT_TRUE(waitForAtRest("cells-" + artifact, [&](const Picture& p) {
            // Above the middle, which the last row's stroke crossed.
            for (int c = 0; c < 3 && cell < 0; ++c) {
                const auto thumb = grid(inTrips).thumbMiddle(c);
                if (colourAt(p, {thumb.x, thumb.y - px(22)}) == kDawn) cell = c;
            }
            return cell >= 0;
        })) << "no cell shows the project";
        const auto middle = grid(inTrips).thumbMiddle(cell);
        clickAt(middle.x, middle.y);
        ASSERT_TRUE(waitFor(
            "opened-" + artifact, [&](const Picture& p) { return editorBars(p); }, 200))
            << "the project did not open";
        ASSERT_TRUE(shown("editorDoneButtonqkbar")) << "the project did not open";
        strokeAcrossTheCanvas();
        row.remove();
        ASSERT_NO_FATAL_FAILURE(tap("editorDoneButtonqkbar"));
        ASSERT_TRUE(waitFor("question-" + artifact, steadyDifferentAt(kCanvasBack, save)))
            << "Done does not ask to save the edits";
        clickAt(save.x, save.y);
        alertSays(artifact, "Saved in a New Place");
        for (const char* words : row.said) alertSays(artifact, words);
        ASSERT_NO_FATAL_FAILURE(tap("alertOkButton"));
        wholeProjectAt(row.savedAt);
        // The grid shows the level the project went to.
        inTrips = fs::path(row.savedAt).has_parent_path();
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LumoraFailedWritesXTest,
                         testing::ValuesIn(lumora::test::sizesFor({{1024, 768}, {768, 1024}})), sizeName);

// Share... where no desktop program takes a picture (none of the system's or the user's
// lists its kind): OK says so, read from the window, instead of ending without a word.
TEST_P(LumoraProjectsServicesXTest, ShareWithNoProgramForTheFileSaysSo) {
    const fs::path store = home_.path() / ".local/share/lumora/sync/files";
    fs::create_directories(store);
    writeFlatProject(store / "Red.kldx", 300, 200, 0xC03020);
    // No program of the system's or the user's takes a picture.
    const fs::path none = home_.path() / "no-applications";
    fs::create_directories(none);
    env_.set("XDG_DATA_DIRS", none.c_str());
    ASSERT_TRUE(lumora::test::findProgram("tesseract")) << "tesseract is not installed (scripts/setup)";
    start();
    ASSERT_TRUE(waitFor("lumora-share-projects.png", [&](const Picture& p) { return projectScreen(p); }));
    ASSERT_NO_FATAL_FAILURE(shareTheFirstProject());
    std::string said;
    EXPECT_TRUE(waitFor("lumora-share-none.png",
                        [&](const Picture& p) {
                            said = lumora::test::wordsIn(p, 0, 0, p.width, p.height, 1, "lumora-share-none-words.png");
                            return said.find("No applications found") != std::string::npos;
                        }))
        << "Share says nothing: " << said;
}

// The first screens a new user meets, at a landscape and a portrait size, judged in the
// window's picture.
class LumoraFirstScreensXTest : public LumoraProjectsXTest {
protected:
    std::string shot(const std::string& what) const {
        return "lumora-first-" + std::to_string(width_) + "x" + std::to_string(height_) + "-" + what + ".png";
    }
    // Dumps until `box` finds something, the same on two pictures running; that box.
    std::optional<lumora::test::PixelBox> steadyBox(
        const std::string& what, const std::function<std::optional<lumora::test::PixelBox>(const Picture&)>& box) {
        std::optional<lumora::test::PixelBox> last, found;
        waitFor(shot(what), [&](const Picture& p) {
            const auto now = box(p);
            if (now && last && now->left == last->left && now->top == last->top && now->right == last->right &&
                now->bottom == last->bottom)
                found = now;
            last = now;
            return found.has_value();
        });
        return found;
    }
};

// Begin a Project opens the media browser on the photo library, the last of its sources and
// the one chosen: its highlighted row shows whole inside the source list, as high as a
// fitted row at the least, and its title reads in the window (at 1280 x 800 it was a strip
// of 23 px at the list's foot, cut by the list's edge).
TEST_P(LumoraFirstScreensXTest, BeginAProjectShowsTheChosenSourcesRowWhole) {
    constexpr std::uint32_t kChosenRow = 0x2F6FB8;
    ASSERT_TRUE(lumora::test::findProgram("tesseract")) << "tesseract is not installed (scripts/setup)";
    start();
    ASSERT_NO_FATAL_FAILURE(tap("galleryIntroButton"));
    ASSERT_NO_FATAL_FAILURE(tap("\"Begin a Project"));
    const auto list = shown("mediaBrowserSources");
    ASSERT_TRUE(list) << "no media browser";
    const lumora::test::PixelBox inList{list->x, list->y, list->x + list->w - 1, list->y + list->h - 1};
    // The highlight across the list (the cloud sources' icons are of its colour too).
    const auto row = steadyBox("sources", [&](const Picture& p) -> std::optional<lumora::test::PixelBox> {
        for (const auto& region : lumora::test::regions(p, lumora::test::Colours::exactly(kChosenRow))) {
            const auto& b = region.box;
            if (b.left >= inList.left && b.right <= inList.right && b.top >= inList.top && b.bottom <= inList.bottom &&
                b.right - b.left + 1 >= list->w * 9 / 10)
                return b;
        }
        return std::nullopt;
    });
    ASSERT_TRUE(row) << "no chosen row in the source list";
    const int rowHeight = row->bottom - row->top + 1;
    EXPECT_GE(rowHeight, px(media::QKMediaListControl::MIN_FIT_PITCH - 4))
        << "the chosen row is cut to " << rowHeight << " px (" << row->top << " to " << row->bottom << ")";
    EXPECT_LT(row->bottom, inList.bottom) << "the chosen row runs into the list's foot";
    EXPECT_GT(row->top, inList.top) << "the chosen row runs into the list's head";
    EXPECT_TRUE(row->left >= 0 && row->top >= 0 && row->right < width_ && row->bottom < height_)
        << "the chosen row lies beyond the window";
    std::string said;
    EXPECT_TRUE(wordsShow(shot("chosen"), {row->left, row->top, row->right - row->left + 1, rowHeight}, "Local Photos",
                          shot("chosen-words"), said))
        << "the chosen row reads: " << said;
}

// Get Started (My Account) opens the sign-in form over the whole window, its ground at every
// edge, and the form (its title, fields and buttons as drawn) in the middle across and down
// (at 800 x 1280 it was drawn in a 733 x 700 box at the top left).
TEST_P(LumoraFirstScreensXTest, GetStartedsSignInFormLiesInTheMiddleOfTheWindow) {
    start();
    ASSERT_NO_FATAL_FAILURE(tap("gallerySettingsButton"));
    ASSERT_NO_FATAL_FAILURE(tap("\"My Account"));
    ASSERT_NO_FATAL_FAILURE(tap("gallerySettingsGetStarted"));
    ASSERT_TRUE(shown("mediaLoginSignIn")) << "no sign-in form";
    const auto form = steadyBox("sign-in", [&](const Picture& p) -> std::optional<lumora::test::PixelBox> {
        const std::uint32_t ground = p.at(0, 0);
        for (const auto& [x, y] : {std::pair{width_ - 1, 0},
                                   {0, height_ - 1},
                                   {width_ - 1, height_ - 1},
                                   {width_ / 2, 0},
                                   {width_ / 2, height_ - 1},
                                   {0, height_ / 2},
                                   {width_ - 1, height_ / 2}})
            if (p.at(x, y) != ground) return std::nullopt;
        const auto drawn = lumora::test::scan(p, lumora::test::Colours::allBut(ground));
        if (drawn.count == 0) return std::nullopt;
        return drawn.box;
    });
    ASSERT_TRUE(form) << "no sign-in form over a ground filling the window";
    EXPECT_NEAR((form->left + form->right) / 2.0, width_ / 2.0, px(12))
        << "the form lies off the middle across (" << form->left << " to " << form->right << ")";
    EXPECT_NEAR((form->top + form->bottom) / 2.0, height_ / 2.0, px(12))
        << "the form lies off the middle down (" << form->top << " to " << form->bottom << ")";
}
INSTANTIATE_TEST_SUITE_P(Sizes, LumoraFirstScreensXTest,
                         testing::ValuesIn(lumora::test::sizesFor({{1280, 800}, {800, 1280}})), sizeName);

class LumoraOpenInSheetXTest : public LumoraFirstScreensXTest {};

// Share... on a project opens the open-in sheet over the window with the desktop's programs
// for a JPEG, the default first; the walk channel lists the sheet's rows, and a press on the
// second where it says starts that program with the picture, not the default.
TEST_P(LumoraOpenInSheetXTest, ARowPressedWhereTheWalkChannelSaysStartsItsProgram) {
    const auto updateDatabase = lumora::test::findProgram("update-desktop-database");
    ASSERT_TRUE(updateDatabase) << "update-desktop-database is not installed (scripts/setup)";
    const fs::path store = home_.path() / ".local/share/lumora/sync/files";
    fs::create_directories(store);
    writeFlatProject(store / "Red.kldx", 64, 48, 0xC03020);
    const fs::path applications = home_.path() / ".local/share/applications";
    fs::create_directories(applications);
    // Two stand-in viewers, each writing the file it was handed where its name says.
    for (const std::string& viewer : {std::string("first"), std::string("second")}) {
        const fs::path script = home_.path() / (viewer + ".sh"), ran = home_.path() / (viewer + "-ran");
        std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << ran.string() << ".part' && mv '" << ran.string()
                              << ".part' '" << ran.string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        std::ofstream(applications / ("lumora-" + viewer + "-viewer.desktop"))
            << "[Desktop Entry]\nType=Application\nName=Viewer " << viewer << "\nExec=" << script.string()
            << " %u\nMimeType=image/jpeg;\n";
    }
    ASSERT_EQ(lumora::test::runProgram({*updateDatabase, applications.string()}).status, 0);
    fs::create_directories(home_.path() / ".config");
    std::ofstream(home_.path() / ".config" / "mimeapps.list")
        << "[Default Applications]\nimage/jpeg=lumora-first-viewer.desktop\n";
    start();
    ASSERT_NO_FATAL_FAILURE(shareTheFirstProject());
    // The sheet up: its rows by their titles, and every view of the window outside it.
    std::vector<std::pair<std::string, lumora::test::ShownBox>> rows;
    std::string stillPressable;
    const auto sheet = walk_->waitForShown([&](const aeris::Value& tree) -> std::optional<aeris::Value> {
        std::optional<aeris::Value> found;
        rows.clear();
        stillPressable.clear();
        for (const auto& o : tree["objects"].items()) {
            if (o["name"].asString() == "openInSheet") found = o;
            if (o["class"].asString() == "ServiceSheet tile")
                rows.emplace_back(o["name"].asString(), lumora::test::windowBoxOf(o));
            else if (o["kind"].asString() == "view" && o["class"].asString().rfind("ServiceSheet", 0) != 0 &&
                     !o["outsideModal"].asBool())
                stillPressable += " " + o["name"].asString();
        }
        return found && rows.size() >= 2 ? found : std::nullopt;
    });
    ASSERT_TRUE(sheet) << "the walk channel lists no open-in sheet with two rows";
    EXPECT_EQ(stillPressable, "") << "views listed as pressable under the sheet";
    EXPECT_EQ(rows[0].first, "Viewer first") << "the default does not come first";
    ASSERT_EQ(rows[1].first, "Viewer second");
    // The rows drawn where the channel says: the sheet's list ground there, the title's ink on it.
    const auto& second = rows[1].second;
    auto drawn = waitFor(shot("open-in"), [&](const Picture& p) {
        const std::uint32_t ground = p.at(second.x + 2, second.midY());
        if (ground != 0xFFFFFF && ground != 0x1C1C1E) return false;
        long inked = lumora::test::scan(p, lumora::test::Colours::allBut(ground),
                                        {second.x, second.y, second.x + second.w - 1, second.y + second.h - 1})
                         .count;
        return inked >= 12;
    });
    ASSERT_TRUE(drawn) << "no row drawn where the walk channel puts the second";
    // A press there is the sheet's, on that row (stage pixels are window pixels times the scale).
    const double scale = walk_->ask("tree").value_or(aeris::Value())["scale"].asNumber();
    const auto hit =
        walk_->ask("hit " + std::to_string(second.midX() * scale) + " " + std::to_string(second.midY() * scale));
    ASSERT_TRUE(hit) << "the walk channel does not answer";
    EXPECT_EQ((*hit)["hit"]["name"].asString(), "openInSheet");
    EXPECT_EQ((*hit)["item"].asNumber(), 1);
    clickAt(second.midX(), second.midY());
    const fs::path ran = home_.path() / "second-ran";
    ASSERT_TRUE(until([&] { return fs::exists(ran); }, 60)) << "the second program was not started";
    EXPECT_FALSE(fs::exists(home_.path() / "first-ran")) << "the default program was started as well";
    std::ifstream in(ran);
    std::string handed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (handed.rfind("file://", 0) == 0) handed = handed.substr(7);
    EXPECT_EQ(fs::path(handed).filename(), "Red.jpg") << handed;
    EXPECT_TRUE(walk_->waitForView("galleryExportButton")) << "the window takes no presses once the sheet is gone";
}
INSTANTIATE_TEST_SUITE_P(Sizes, LumoraOpenInSheetXTest,
                         testing::ValuesIn(lumora::test::sizesFor({{1024, 768}, {768, 1024}})), sizeName);

// A PNG another program offers on the clipboard (xclip) opens as a new document from
// From Clipboard; an empty clipboard opens nothing.
// With a camera, Camera on the project screen shows the camera screen over the project
// screen: its live picture, then the shutter opens the picture as a new document.
TEST_P(LumoraProjectsServicesXTest, ACameraPictureOpensAsANewDocument) {
    env_.set("LUMORA_TEST_CAMERAS", "videotestsrc:smpte:320x240@15");
    start();
    ASSERT_TRUE(waitFor("lumora-camera-projects.png", [this](const Picture& p) { return projectScreen(p); }))
        << "no project screen";
    ASSERT_NO_FATAL_FAILURE(tap("galleryFromCameraButton"));
    // The camera screen: the live bars beside the strip with the shutter (window pixels);
    // the picture fills the screen, so a tall window shows its middle bars only.
    const int strip = std::min(width_ / 2, 112);
    ASSERT_TRUE(waitFor("lumora-camera-sheet.png", [&](const Picture& p) {
        return lumora::test::cameraMiddleBarsShown(p, 0, height_ / 2) &&
               (p.at(width_ - strip / 2, height_ / 2) & 0xFF) > 0xE0;
    })) << "no camera screen";
    clickAt(width_ - strip / 2, height_ / 2);
    EXPECT_TRUE(waitFor("lumora-camera-opened.png", [&](const Picture& p) {
        return editorBars(p) && lumora::test::cameraBarsShown(p, px(60), height_ - px(100));
    })) << "the picture did not open as a document";
}

// Before that, 40 projects in the store or a few more (one past whole rows of the window's
// columns): the wheel scrolls the grid to its end, where the last row's one cell shows whole
// above the bottom bars and the first cell is gone.
TEST_P(LumoraProjectsServicesXTest, TheClipboardsPictureOpensAsANewDocument) {
    auto xclip = lumora::test::findProgram("xclip");
    if (!xclip) GTEST_SKIP() << "xclip is not installed (scripts/setup)";
    auto colourOf = [](int i) { return std::uint32_t(0xC04020 + 0x000300 * i); };
    const fs::path store = home_.path() / ".local/share/lumora/sync/files";
    fs::create_directories(store);
    const int columns = grid().columns(), count = (40 + columns - 2) / columns * columns + 1;
    for (int i = 0; i < count; ++i)
        writeFlatProject(store / ("P" + std::to_string(100 + i) + ".kldx"), 30, 20, colourOf(i));
    // Written within a few milliseconds, their order among themselves is not checked here.
    auto project = [&](std::uint32_t c) {
        for (int i = 0; i < count; ++i)
            if (c == colourOf(i)) return true;
        return false;
    };
    start();
    // The grid's columns' pictures, the first row's and the second's.
    const auto firstRow = grid().thumbMiddle(0), secondRow = grid().thumbMiddle(columns);
    auto first = waitFor("lumora-clipboard-projects.png", [&](const Picture& p) {
        return projectScreen(p) && project(colourAt(p, firstRow)) && project(colourAt(p, secondRow));
    });
    ASSERT_TRUE(first) << "no project screen with the projects";
    const std::uint32_t firstCell = colourAt(*first, firstRow);
    // The grid's bottom: the import bar's top.
    const auto importBar = shown("galleryImportBar");
    ASSERT_TRUE(importBar) << "no import bar";
    const int gridBottom = importBar->y;
    // The lowest row of the grid's first column (between the top bar and the import bar)
    // showing a project's thumbnail, -1 for none.
    auto lowest = [&](const Picture& p) {
        for (int y = gridBottom - 1; y >= px(50); --y)
            if (project(p.at(firstRow.x, y))) return y;
        return -1;
    };
    auto seen = [&](const Picture& p, std::uint32_t colour) {
        for (int y = px(50); y < gridBottom; y += 4)
            for (int x = 0; x < width_; x += 4)
                if (p.at(x, y) == colour) return true;
        return false;
    };
    // Whether a cell's name shows under the thumbnail row ending at y, in the column about x.
    auto named = [&](const Picture& p, int y, int x) {
        for (int yy = y + px(30); yy <= std::min(y + px(48), p.height - 1); ++yy)
            for (int xx = x - px(20); xx <= x + px(20); ++xx)
                if (p.at(xx, yy) != kScreenBack) return true;
        return false;
    };
    // The last row (one cell, in the first column) on show. The other columns' names count
    // too: on a loaded machine a row's thumbnails come after its names, and a full row whose
    // second and third thumbnails were not drawn yet passed for the last.
    auto lastRow = [&](const Picture& p) {
        const int y = lowest(p);
        if (y <= 0 || p.at(firstRow.x, y + 8) != kScreenBack) return false;
        for (int c = 1; c < columns; ++c) {
            const int x = grid().thumbMiddle(c).x;
            if (project(p.at(x, y)) || named(p, y, x)) return false;
        }
        return true;
    };
    // Drags up the grid until the last row shows: from above the import bar, right of the
    // first column's pictures.
    auto drag = [&] {
        const int x = width_ - px(40), from = gridBottom - px(20);
        std::string moves = "mousemove --sync " + std::to_string(x) + " " + std::to_string(from) + " mousedown 1";
        for (int step = 1; step <= 6; ++step)
            moves += " mousemove --sync " + std::to_string(x) + " " + std::to_string(from - px(45 * step));
        xdo(moves + " mouseup 1");
    };
    std::optional<Picture> end;
    for (int turn = 0; turn < 20 && !end; ++turn) {
        drag();
        end = waitFor("lumora-clipboard-scrolled.png", lastRow, 3);
    }
    ASSERT_TRUE(end) << "the last row never came into view";
    // A further drag leaves it where it is: the end, its thumbnail (30 x 20 fitted: 110 x 73
    // units) whole above the import bar.
    drag();
    auto steady = std::make_shared<int>(-2);
    end = waitFor("lumora-clipboard-end.png", [&](const Picture& p) {
        const int at = lowest(p);
        const bool same = at == *steady;
        *steady = at;
        return same && lastRow(p);
    });
    ASSERT_TRUE(end) << "the grid did not come to rest at its end";
    EXPECT_FALSE(seen(*end, firstCell)) << "the first cell is still on show";
    const int bottom = lowest(*end);
    const std::uint32_t last = end->at(firstRow.x, bottom);
    int top = bottom;
    while (top > px(50) && end->at(firstRow.x, top - 1) == last) --top;
    EXPECT_NEAR(bottom - top + 1, px(73), 8) << "the last cell's thumbnail is cut";
    EXPECT_LT(bottom, gridBottom);
    // Nothing on the clipboard: the alert says so, and the project screen stays.
    const auto fromClipboard = shown("galleryFromClipboardButton");
    ASSERT_TRUE(fromClipboard) << "no From Clipboard";
    clickAt(fromClipboard->midX(), fromClipboard->midY());
    ASSERT_NO_FATAL_FAILURE(expectAlertSays("lumora-clipboard-empty.png", "holds no picture"));
    EXPECT_TRUE(waitFor(
        "lumora-clipboard-empty-after.png", [this](const Picture& p) { return projectScreen(p); }, 5));
    pid_t offer = 0;
    std::string program = *xclip;
    std::string display = screen_->display();
    std::vector<std::string> args{program, "-display", display, "-selection", "clipboard", "-t", "image/png", "-i",
                                  photo_.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&offer, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    // Offered once xclip owns the selection (polled, bounded).
    const std::string offered = program + " -display " + display + " -selection clipboard -t TARGETS -o 2>/dev/null | grep -q image/png";
    until([&] { return std::system(offered.c_str()) == 0; }, 10);
    clickAt(fromClipboard->midX(), fromClipboard->midY());
    auto shot = waitFor("lumora-clipboard-opened.png", [this](const Picture& p) {
        return colourAt(p, onCanvas(512, 384)) == kPhotoBlue && colourAt(p, onCanvas(400, 384)) == kCanvasBack &&
               editorBars(p);
    });
    kill(offer, SIGTERM);
    int status = 0;
    waitpid(offer, &status, 0);
    EXPECT_TRUE(shot) << "the clipboard's picture did not open";
}

namespace {

// The social network set up on the stand-in (its hosts as the framework's saved settings)
// and signed in (the session in the encrypted store), as a user who signed in before.
void storeSocialSession(const fs::path& storage, const std::string& host, const std::string& token) {
    aeris::SharedObject::resetForTesting();
    aeris::File::setApplicationStoragePath(storage);
    app::test::storeFrameworkSettingsHere({{media::QKFacebookClient::SETTING_APP_ID, "lumora-test-app"},
                                           {media::QKFacebookClient::SETTING_GRAPH_HOST, host},
                                           {media::QKFacebookClient::SETTING_WEB_HOST, host},
                                           {media::QKFacebookClient::SETTING_DESKTOP_HOST, host}});
    utils::QKUtils::saveToEncryptedStorage(
        media::QKFacebookClient::PREFERENCE_STORAGE_KEY,
        aeris::Value::map({{"id", "1001"}, {"name", "Ann Example"}, {"accessToken", token}, {"expires", false},
                           {"expiration", 0.0}}));
    aeris::SharedObject::resetForTesting();
    aeris::File::setApplicationStoragePath({});
}

// The cloud set up on its stand-in (the framework's saved settings, the secret in the
// encrypted store); nobody signed in, sync off.
void storeCloudSetup(const fs::path& storage, const std::string& host) {
    using SV = media::QKSkyvaultFilesystem;
    aeris::SharedObject::resetForTesting();
    aeris::File::setApplicationStoragePath(storage);
    app::test::storeFrameworkSettingsHere(
        {{SV::SETTING_CLIENT_ID, "lumoratestclient01"}, {SV::SETTING_IDENTITY_HOST, host}, {SV::SETTING_STORAGE_HOST, host}});
    // A secret setting's saved value: its version, then the text, in the encrypted store.
    aeris::ByteArray secret;
    secret.writeDouble(1);
    secret.writeUTFBytes("s3cret-of-the-test");
    aeris::EncryptedLocalStore::setItem(std::string("NEBConfig/") + SV::SETTING_SECRET, secret);
    aeris::SharedObject::resetForTesting();
    aeris::File::setApplicationStoragePath({});
}

// Export through the publish list by touch: the album's channel (the first, without a cloud
// set up) saves the chosen project among the saved photos as a PNG titled with its name,
// and where the saved photos cannot be written the run ends on its error page; Share (the
// second) hands it to the desktop's application for JPEG (a stand-in the desktop's
// database names) as "Beach 1.jpg"; the social network's (the third, on its stand-in)
// shows the preview over white, posts the typed caption and each audience's value with the
// transparent areas white, and its links open the network's pages in the browser; the
// documents folder's (always the list's last) writes it as a JPEG, replaces it on a second
// run, puts the PNG beside it, keeps it when a write fails (the error page), and mirrors
// the store's folder Trips/2012.
TEST_P(LumoraProjectsServicesXTest, ExportGoesThroughThePublishListToTheAlbumAnApplicationAndTheDocumentsFolder) {
    constexpr std::uint32_t kRed = 0xC03020;
    const fs::path store = home_.path() / ".local/share/lumora/sync/files";
    fs::create_directories(store / "Trips" / "2012");
    media::test::FacebookStandIn social("lumora-test-app", "social-token");
    ASSERT_TRUE(social.started) << "the social network's stand-in did not start";
    storeSocialSession(home_.path() / ".local/share/lumora", social.host(), "social-token");
    env_.set("LUMORA_EXTRA_CA", ts::test::Pki().caPem.c_str());
    // The cloud's stand-in, its root holding a Clear.png already.
    lumora::test::TempDir cloudState;
    std::ofstream(cloudState.path() / "config.json")
        << R"({"client_id": "lumoratestclient01", "client_secret": "s3cret-of-the-test", "accounts": {"ann": "pw"},
              "plain_tokens": ["cloud-token"]})";
    lumora::test::writeControlFile(cloudState.path() / "control.json",
                                   R"({"other": [["new", "/Clear.png", "old picture"]]})");
    ts::test::ChildProcess cloud;
    const int cloudPort = ts::test::FreePort();
    ASSERT_TRUE(
        cloud.Start({"/usr/bin/python3", (lumora::test::sourceDir() / "tests/engine/fs/orvane_server.py").string(),
                     std::to_string(cloudPort), cloudState.path().string(), ts::test::Pki().Crt("good").string(),
                     ts::test::Pki().Key("good").string()},
                    cloudState.path() / "server.log") &&
        ts::test::WaitForPort(cloud, cloudPort))
        << "the cloud's stand-in did not start";
    storeCloudSetup(home_.path() / ".local/share/lumora", "localhost:" + std::to_string(cloudPort));
    // Signing in to the cloud would show its sync coach mark over the screen: seen already.
    app::test::storeStartupAnswers(home_.path(), 0, {"coachMarksModel", "coachMarksUploadToCloud"});
    {
        projectfile::QKProjectData data;
        data.width = 64;
        data.height = 48;
        data.selectedLayerIndex = 0;
        projectfile::QKProjectLayer layer;
        layer.name = "Ground";
        layer.width = 64;
        layer.height = 48;
        for (int i = 0; i < 64 * 48; ++i) layer.pixels.insert(layer.pixels.end(), {0xFF, 0xC0, 0x30, 0x20});
        data.layers.push_back(layer);
        data.thumbnailWidth = 64;
        data.thumbnailHeight = 48;
        data.thumbnail = layer.pixels;
        std::string error;
        const auto bytes = projectfile::QKProjectFile::writeToBytes(data, error);
        ASSERT_TRUE(error.empty()) << error;
        // "Clear": its left half transparent; written first, so the second cell (newest first).
        auto clearData = data;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 32; ++x) std::fill_n(clearData.layers[0].pixels.begin() + 4 * (y * 64 + x), 4, 0);
        clearData.thumbnail = clearData.layers[0].pixels;
        const auto clear = projectfile::QKProjectFile::writeToBytes(clearData, error);
        ASSERT_TRUE(error.empty()) << error;
        std::ofstream(store / "Clear.kldx", std::ios::binary)
            .write(reinterpret_cast<const char*>(clear.data()), static_cast<std::streamsize>(clear.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (const fs::path& file : {store / "Beach 1.kldx", store / "Trips" / "2012" / "Beach 2.kldx"})
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const fs::path applications = home_.path() / ".local/share/applications";
    const fs::path ran = home_.path() / "viewer-ran";
    const auto updateDatabase = lumora::test::findProgram("update-desktop-database");
    if (updateDatabase) {
        fs::create_directories(applications);
        const fs::path script = home_.path() / "viewer.sh";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << ran.string() << ".part' && mv '" << ran.string()
                              << ".part' '" << ran.string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        std::ofstream(applications / "lumora-stand-in-viewer.desktop")
            << "[Desktop Entry]\nType=Application\nName=Stand-in Viewer\nExec=" << script.string()
            << " %u\nMimeType=image/jpeg;x-scheme-handler/https;\n";
        ASSERT_EQ(lumora::test::runProgram({*updateDatabase, applications.string()}).status, 0);
        fs::create_directories(home_.path() / ".config");
        std::ofstream(home_.path() / ".config" / "mimeapps.list")
            << "[Default Applications]\nimage/jpeg=lumora-stand-in-viewer.desktop\n"
            << "x-scheme-handler/https=lumora-stand-in-viewer.desktop\n";
    }
    start();
    ASSERT_TRUE(waitFor("lumora-publish-projects.png", [&](const Picture& p) {
        return projectScreen(p) && colourAt(p, inGrid(154, 121)) == kRed;
    })) << "no project screen";
    // The publish list's channels here, by their labels: the cloud upload, the album, Share,
    // the social network and the documents folder (the bar wraps them onto two rows).
    struct Place {
        const char* label;
    };
    constexpr Place kCloud{"\"Upload to Sky Vault"}, kAlbum{"\"Save to Gallery"}, kShare{"\"Share..."},
        kSocial{"\"Social Network"}, kDocuments{"\"Copy to Documents"};
    // The formats on the publish bar: JPEG, PNG, PSD and the second PSD.
    constexpr int kJpeg = 0, kPng = 1, kPsd = 2, kNoFormat = -1;
    // The window at rest after a press: a picture unlike `from` (the one before the press)
    // the same `times` dumps running after the first; it is the next press's `from`. The list
    // goes before the bar comes: the bar's wait asks for a longer rest.
    auto restedAfter = [&](const std::string& artifact, const std::optional<Picture>& from, int times = 1) {
        auto last = std::make_shared<std::optional<Picture>>();
        auto same = std::make_shared<int>(0);
        return waitFor(artifact, [from, last, same, times](const Picture& p) {
            *same = *last && (*last)->rgb == p.rgb && (!from || from->rgb != p.rgb) ? *same + 1 : 0;
            *last = p;
            return *same >= times;
        });
    };
    // Export, then the channel: the publish bar at rest.
    // Each press where the walk channel shows what it presses.
    auto openChannel = [&](Place channel, const std::string& artifact) {
        const auto screen = dump();
        tap("galleryExportButton");  // the publish list
        const auto list = restedAfter("lumora-publish-list.png", screen);
        tap(channel.label);
        restedAfter(artifact, list, 2);
    };
    // A run by touch: Export, the channel, the format, the project (the level's first cell
    // unless told), OK.
    auto startExport = [&](Place channel, int format, double projectX = 154, bool inFolder = false) {
        openChannel(channel, "lumora-publish-bar.png");
        if (format != kNoFormat) tap("galleryPublishType" + std::to_string(format));
        if (!shown("galleryPublishCancel")) ADD_FAILURE() << "no publish bar";
        followGrid();
        clickOn(inGrid(projectX, 121, inFolder));  // the project
        tap("galleryPublishOK");                   // taken once a project is picked
        gridUnderTheTopBar();
    };
    auto exportTo = [&](Place channel, int format, const fs::path& folder, const std::string& name,
                        double projectX = 154, bool inFolder = false) {
        startExport(channel, format, projectX, inFolder);
        return until([&] { return fs::exists(folder / name); });
    };
    // OK on the error page: the panel goes.
    auto dismissError = [&](const std::string& artifact) {
        clickOn(info(kInfoX + 200, kInfoY + 123));
        return waitFor(artifact,
                       [&](const Picture& p) { return colourAt(p, info(kInfoX + 10, kInfoY + 140)) != kInfoGround; });
    };
    // The project screen's note that the documents folder has the files: OK takes it down.
    auto dismissSavedNote = [&](const std::string& artifact) {
        const auto edge = centred(510, 200);
        if (!waitFor(artifact, [&](const Picture& p) { return colourAt(p, edge) != kScreenBack; })) return false;
        clickOn(centred(320, 297));
        return waitFor(artifact, [&](const Picture& p) { return colourAt(p, edge) == kScreenBack; }).has_value();
    };
    auto fileText = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    auto isJPEG = [&](const fs::path& path) {
        const std::string bytes = fileText(path);
        return bytes.size() > 4 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xD8;
    };
    const fs::path saved = home_.path() / "Pictures" / "Lumora";
    auto savedPicture = [&](const char* extension = ".png") -> std::optional<fs::path> {
        std::error_code ignored;
        if (!fs::is_directory(saved, ignored)) return std::nullopt;
        for (const auto& entry : fs::directory_iterator(saved))
            if (entry.path().extension() == extension) return entry.path();
        return std::nullopt;
    };
    // The saved picture's pixels: the flattened project, all its red.
    auto expectProjectPixels = [&](const fs::path& file, int tolerance) {
        const std::string bytes = fileText(file);
        auto decoded = aeris::ImageDecoder::decode(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_TRUE(decoded) << file;
        ASSERT_EQ(decoded->width(), 64);
        ASSERT_EQ(decoded->height(), 48);
        int off = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const std::uint32_t pixel = decoded->getPixel32(x, y);
                for (int shift : {0, 8, 16})
                    off += std::abs(int((pixel >> shift) & 0xFF) - int((kRed >> shift) & 0xFF)) > tolerance;
                off += (pixel >> 24) != 0xFF;
            }
        EXPECT_EQ(off, 0) << file;
    };
    // Each save says where the picture went: read up to the folder's last two names, since
    // the test home's random name (E5 1 l O 0) is no word a reader of the window tells apart.
    const auto expectSavedNote = [&](const std::string& artifact) {
        expectAlertSays(artifact, (saved.parent_path().filename() / saved.filename()).string());
    };
    startExport(kAlbum, kPng);
    until([&] { return savedPicture().has_value(); });
    const auto picture = savedPicture();
    ASSERT_TRUE(picture) << "nothing among the saved photos";
    ASSERT_NO_FATAL_FAILURE(expectSavedNote("lumora-publish-album-saved.png"));
    if (const auto exiftool = lumora::test::findProgram("exiftool")) {
        const auto title = lumora::test::runProgram({*exiftool, "-s3", "-Title", picture->string()});
        EXPECT_EQ(title.out, "Beach 1\n");
    }
    expectProjectPixels(*picture, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));

    // The JPEG beside it, titled the same.
    startExport(kAlbum, kJpeg);
    ASSERT_TRUE(until([&] { return savedPicture(".jpg").has_value(); })) << "no JPEG among the saved photos";
    ASSERT_NO_FATAL_FAILURE(expectSavedNote("lumora-publish-album-saved-jpeg.png"));
    if (const auto exiftool = lumora::test::findProgram("exiftool")) {
        // A JPEG carries its title in the EXIF block's XPTitle.
        const auto title = lumora::test::runProgram({*exiftool, "-s3", "-XPTitle", savedPicture(".jpg")->string()});
        EXPECT_EQ(title.out, "Beach 1\n");
    }
    expectProjectPixels(*savedPicture(".jpg"), 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));

    {
        // The saved photos' folder cannot be made (a file holds its name): the error page.
        const fs::path kept = home_.path() / "Pictures" / "Lumora-kept";
        fs::rename(saved, kept);
        std::ofstream(saved) << "not a folder";
        startExport(kAlbum, kPng);
        EXPECT_TRUE(infoErrorPage("lumora-publish-album-error.png"))
            << "no error page for an album that cannot be written";
        EXPECT_TRUE(dismissError("lumora-publish-album-error-dismissed.png"));
        EXPECT_FALSE(walk_->waitForView("alertOkButton", 20)) << "a failed save says it saved";
        EXPECT_EQ(fileText(saved), "not a folder");
        fs::remove(saved);
        fs::rename(kept, saved);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }

    if (updateDatabase) {
        startExport(kShare, kNoFormat);
        // The open-in sheet lists the applications for JPEG, the desktop's default first:
        // its row pressed where the walk channel says, once the window shows its name drawn
        // on the sheet's ground there (a loaded machine may show the empty panel a while
        // before its list).
        const auto row = walk_->waitForItem("Stand-in Viewer");
        ASSERT_TRUE(row) << "no open-in sheet listing the stand-in viewer";
        const auto rowShown = [&](const Picture& p) {
            const std::uint32_t ground = p.at(row->x + 2, row->midY());
            if (ground != 0xFFFFFF && ground != 0x1C1C1E) return false;
            return lumora::test::scan(p, lumora::test::Colours::allBut(ground),
                                      {row->x, row->y, row->x + row->w - 1, row->y + row->h - 1})
                       .count >= 12;
        };
        ASSERT_TRUE(waitFor("lumora-publish-open-in.png", rowShown)) << "no open-in sheet";
        clickAt(row->midX(), row->midY());
        ASSERT_TRUE(until([&] { return fs::exists(ran); })) << "the application was not started";
        std::ifstream in(ran);
        std::string handed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The desktop hands a local file over as its path (a URL with %20 before that).
        if (handed.rfind("file://", 0) == 0) handed = handed.substr(7);
        EXPECT_EQ(fs::path(handed).filename(), "Beach 1.jpg") << handed;
        std::ifstream copy(handed, std::ios::binary);
        EXPECT_EQ(copy.get(), 0xFF) << "a JPEG";
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }

    // The social network: the share page over the screen (preview 280 x 210 at 20, 46;
    // the audiences' buttons; Share), one run per audience on "Clear".
    {
        struct Audience {
            int button;
            const char* value;
            const char* friends;
        };
        const Audience audiences[] = {
            {0, "CUSTOM", "SELF"},
            {1, "ALL_FRIENDS", nullptr},
            {2, "FRIENDS_OF_FRIENDS", nullptr},
            {3, "CUSTOM", "NETWORKS_FRIENDS"},
            {4, "EVERYONE", nullptr},
        };
        int upload = 123;
        for (const auto& a : audiences) {
            SCOPED_TRACE(a.value + std::string(a.friends ? a.friends : ""));
            startExport(kSocial, kNoFormat, 295);
            ASSERT_TRUE(waitFor("lumora-publish-social-page.png", [&](const Picture& p) {
                return p.at(px(230), px(151)) == kRed && p.at(px(90), px(151)) == 0xFFFFFF;
            })) << "no preview over white on the share page";
            const bool typed = &a == &audiences[1];
            if (typed) {
                tap("shareCaption");
                xdo("key --clearmodifiers End");
                xdo("key --clearmodifiers --repeat 60 BackSpace");
                xdo("type --clearmodifiers --delay 20 'At night'");
            }
            tap("sharePrivacy" + std::to_string(a.button));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            tap("shareButton");
            const fs::path fields = social.dir.path() / "uploads" / (std::to_string(upload) + ".json");
            ASSERT_TRUE(until([&] { return fs::exists(fields); })) << "nothing posted";
            const aeris::Value posted = aeris::JSON::parse(fileText(fields));
            EXPECT_EQ(posted["message"].asString(),
                      typed ? "At night" : "Created using Orvane\u00ae Pictorix\u00ae Go");
            const aeris::Value privacy = aeris::JSON::parse(posted["privacy"].asString());
            EXPECT_EQ(privacy["value"].asString(), a.value);
            EXPECT_EQ(privacy["friends"].isString(), a.friends != nullptr);
            if (a.friends) EXPECT_EQ(privacy["friends"].asString(), a.friends);
            const std::string jpeg = fileText(social.dir.path() / "uploads" / (std::to_string(upload) + ".jpg"));
            auto picture = aeris::ImageDecoder::decode(
                std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size()));
            ASSERT_TRUE(picture) << "the post is no picture";
            auto near = [](std::uint32_t pixel, std::uint32_t rgb) {
                for (int shift : {0, 8, 16})
                    if (std::abs(int((pixel >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > 8) return false;
                return true;
            };
            EXPECT_TRUE(near(picture->getPixel32(8, 24), 0xFFFFFF)) << "the transparent half is not white";
            EXPECT_TRUE(near(picture->getPixel32(56, 24), kRed));
            ++upload;
            ASSERT_TRUE(waitFor("lumora-publish-social-done.png",
                                [&](const Picture& p) { return p.at(px(230), px(151)) == kScreenBack; }))
                << "the share page stayed";
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
        }
        if (updateDatabase) {
            // The terms link: the network's page in the browser; Cancel ends the run.
            fs::remove(ran);
            startExport(kSocial, kNoFormat, 295);
            ASSERT_TRUE(waitFor("lumora-publish-social-links.png",
                                [&](const Picture& p) { return p.at(px(230), px(151)) == kRed; }));
            tap("shareTerms");
            EXPECT_TRUE(until([&] { return fs::exists(ran); })) << "no browser";
            EXPECT_EQ(fileText(ran), "https://" + social.host() + "/terms.php");
            tap("shareCancel");
            EXPECT_TRUE(waitFor("lumora-publish-social-cancelled.png",
                                [&](const Picture& p) { return p.at(px(230), px(151)) == kScreenBack; }));
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
        }
    }

    // The cloud upload: the folder chosen in the media browser (its root, which holds a
    // Clear.png), each clash asked on the info panel's question page; the stand-in's tree
    // (mirrored in its state folder) shows what was uploaded.
    {
        const fs::path tree = cloudState.path() / "tree";
        // The browser over the whole screen: its source list's ground on the left, Cancel
        // (401..511 units) and Upload (521..631) at the bottom right with its ground between
        // them (where the project screen's bottom bar has its own buttons).
        auto browser = [&](const std::string& artifact) {
            const auto upload = shown("mediaBrowserOK"), cancel = shown("mediaBrowserCancel");
            if (!upload || !cancel) return false;
            const int y = upload->midY(), between = (cancel->x + cancel->w + upload->x) / 2;
            return waitFor(artifact,
                           [&](const Picture& p) {
                               // Upload's face against the bar between the buttons (the sign-in panel's
                               // ground, over the same places, is one colour), and the root listed: its
                               // picture's tile on the grid (Upload waits for the listing).
                               return p.at(px(60), height_ / 2 + px(60)) != kScreenBack &&
                                      p.at(between, y) != kScreenBack && p.at(upload->midX(), y) != kScreenBack &&
                                      p.at(upload->midX(), y) != p.at(between, y) &&
                                      p.at(px(240), px(117)) != p.at(width_ / 2 + px(80), height_ / 2 + px(60));
                           })
                .has_value();
        };
        // The question page: Skip (196..316 in the panel's row) and Replace (324..444) with
        // the panel's ground between them.
        auto question = [&](const std::string& artifact) {
            auto seen = std::make_shared<int>(0);
            return waitFor(artifact, [&, seen](const Picture& p) {
                const bool shown = colourAt(p, info(256, 336)) != kInfoGround &&
                                   colourAt(p, info(384, 336)) != kInfoGround &&
                                   colourAt(p, info(320, 336)) == kInfoGround &&
                                   colourAt(p, info(kInfoX + 10, kInfoY + 140)) == kInfoGround;
                *seen = shown ? *seen + 1 : 0;
                return *seen >= 2;
            });
        };
        auto cloudRun = [&](int format, std::vector<int> projects) {
            openChannel(kCloud, "lumora-publish-cloud-bar.png");
            tap("galleryPublishType" + std::to_string(format));
            if (!shown("galleryPublishCancel")) ADD_FAILURE() << "no publish bar";
            followGrid();
            for (int x : projects) clickOn(inGrid(x, 121));
            tap("galleryPublishOK");
            gridUnderTheTopBar();
        };
        auto back = [&](const std::string& artifact) {
            return waitFor(artifact, [&](const Picture& p) {
                return p.at(width_ - px(20), height_ / 2 + px(60)) == kScreenBack &&
                       colourAt(p, info(kInfoX + 10, kInfoY + 140)) != kInfoGround && projectScreen(p);
            });
        };
        // Beach 1 and Clear as PNG, signing in first (name and password typed on its panel):
        // Clear.png is there, Replace.
        cloudRun(kPsd, {154, 295});
        // The sign-in panel in place: its Sign In button drawn, the same on two shots running.
        const auto signIn = shown("mediaLoginSignIn");
        ASSERT_TRUE(signIn) << "no sign-in panel";
        ASSERT_TRUE(waitFor("lumora-publish-cloud-signin.png",
                            steadyDifferentAt(kScreenBack, {signIn->midX(), signIn->midY()})));
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        tap("mediaLoginUser");
        xdo("type --clearmodifiers --delay 20 ann");
        tap("mediaLoginPassword");
        xdo("type --clearmodifiers --delay 20 pw");
        clickAt(signIn->midX(), signIn->midY());
        ASSERT_TRUE(browser("lumora-publish-cloud-browser.png")) << "no folder choice";
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        tap("mediaBrowserOK");  // Upload (into the root)
        ASSERT_TRUE(question("lumora-publish-cloud-clash.png")) << "no question for the clash";
        clickOn(info(384, 336));  // Replace
        EXPECT_TRUE(until([&] { return fileText(tree / "Clear.png").rfind("\x89PNG", 0) == 0; }))
            << "not replaced\n" << fileText(cloudState.path() / "requests.log");
        EXPECT_TRUE(until([&] { return fileText(tree / "Beach 1.png").rfind("\x89PNG", 0) == 0; })) << "not uploaded";
        ASSERT_TRUE(back("lumora-publish-cloud-done.png"));
        std::this_thread::sleep_for(std::chrono::milliseconds(600));

        // Clear again: Skip leaves the cloud's file and ends the run with nothing uploaded.
        const std::string replaced = fileText(tree / "Clear.png");
        const auto uploads = [&] {
            std::ifstream in(cloudState.path() / "requests.log");
            int count = 0;
            for (std::string line; std::getline(in, line);)
                count += line.rfind("PUT ", 0) == 0 ||
                         (line.rfind("POST ", 0) == 0 && line.find("/api/search") == std::string::npos);
            return count;
        };
        const int before = uploads();
        cloudRun(kPsd, {295});
        ASSERT_TRUE(browser("lumora-publish-cloud-browser-2.png"));
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        tap("mediaBrowserOK");
        ASSERT_TRUE(question("lumora-publish-cloud-clash-2.png"));
        clickOn(info(256, 336));  // Skip
        ASSERT_TRUE(back("lumora-publish-cloud-skipped.png"));
        EXPECT_EQ(fileText(tree / "Clear.png"), replaced);
        EXPECT_EQ(uploads(), before) << "skipped, yet uploaded";
        std::this_thread::sleep_for(std::chrono::milliseconds(600));

        // The folder choice cancelled: the run ends, nothing uploaded.
        cloudRun(kPng, {154});
        ASSERT_TRUE(browser("lumora-publish-cloud-browser-3.png"));
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        tap("mediaBrowserCancel");
        ASSERT_TRUE(back("lumora-publish-cloud-cancelled.png"));
        EXPECT_EQ(uploads(), before);
        EXPECT_FALSE(fs::exists(tree / "Beach 1.jpg"));
        std::this_thread::sleep_for(std::chrono::milliseconds(600));

        // Beach 1 and Clear as JPEG, the second upload refused (the storage full): the first
        // is there, then the error page.
        lumora::test::writeControlFile(cloudState.path() / "control.json", R"({"quota_full_from": 2})");
        cloudRun(kPng, {154, 295});
        ASSERT_TRUE(browser("lumora-publish-cloud-browser-4.png"));
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        tap("mediaBrowserOK");
        EXPECT_TRUE(infoErrorPage("lumora-publish-cloud-error.png")) << "no error page for the refused upload";
        EXPECT_TRUE(fileText(tree / "Beach 1.jpg").rfind("\xFF\xD8", 0) == 0) << "the first upload is missing";
        EXPECT_FALSE(fs::exists(tree / "Clear.jpg"));
        EXPECT_TRUE(dismissError("lumora-publish-cloud-error-dismissed.png"));
        ASSERT_TRUE(back("lumora-publish-cloud-after-error.png"));
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }

    const fs::path documents = home_.path() / "Documents";
    ASSERT_TRUE(exportTo(kDocuments, kJpeg, documents, "Beach 1.jpg")) << "nothing in the documents folder";
    EXPECT_TRUE(until([&] { return isJPEG(documents / "Beach 1.jpg"); }));
    ASSERT_TRUE(dismissSavedNote("lumora-publish-documents-saved.png"));

    // A second run replaces the file.
    std::ofstream(documents / "Beach 1.jpg") << "old";
    startExport(kDocuments, kJpeg);
    EXPECT_TRUE(until([&] { return isJPEG(documents / "Beach 1.jpg"); })) << "not replaced";
    ASSERT_TRUE(dismissSavedNote("lumora-publish-documents-replaced.png"));

    // The PNG beside the JPEG.
    ASSERT_TRUE(exportTo(kDocuments, kPng, documents, "Beach 1.png")) << "no PNG";
    EXPECT_TRUE(until([&] { return fileText(documents / "Beach 1.png").rfind("\x89PNG", 0) == 0; }));
    EXPECT_TRUE(isJPEG(documents / "Beach 1.jpg"));
    ASSERT_TRUE(dismissSavedNote("lumora-publish-documents-png.png"));

    // A write that fails (a folder that may not change) keeps the old file.
    {
        const std::string before = fileText(documents / "Beach 1.jpg");
        std::optional<lumora::test::ImmutableFolder> frozen;
        frozen.emplace(documents);
        ASSERT_TRUE(frozen->set()) << "the documents folder cannot be made unchangeable here";
        startExport(kDocuments, kJpeg);
        EXPECT_TRUE(infoErrorPage("lumora-publish-documents-error.png")) << "no error page for a failed write";
        EXPECT_EQ(fileText(documents / "Beach 1.jpg"), before) << "the old file went";
        EXPECT_TRUE(dismissError("lumora-publish-documents-error-dismissed.png"));
        frozen.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }

    // Inside the store's Trips/2012 (folders follow the projects: Trips is the third cell,
    // then 2012 the second after Back; a folder's cells under the navigation bar), the
    // project lands in Documents/Trips/2012.
    clickOn(inGrid(436, 121));
    ASSERT_TRUE(waitFor("lumora-publish-trips.png", [&](const Picture& p) {
        return colourAt(p, inGrid(154, 121, true)) != kRed;
    })) << "Trips did not open";
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    clickOn(inGrid(295, 121, true));
    ASSERT_TRUE(waitFor("lumora-publish-2012.png", [&](const Picture& p) {
        return colourAt(p, inGrid(295, 121, true)) == kRed;
    })) << "2012 did not open";
    ASSERT_TRUE(exportTo(kDocuments, kJpeg, documents / "Trips" / "2012", "Beach 2.jpg", 295, true)) << "not mirrored";
    EXPECT_TRUE(until([&] { return isJPEG(documents / "Trips" / "2012" / "Beach 2.jpg"); }));
    EXPECT_FALSE(fs::exists(documents / "Beach 2.jpg"));
}

// Send to Printer through the publish list with the private print server: the print sheet
// comes up over the project screen; Print sends one job whose page shows the red project
// in its aspect; a second time, Cancel prints nothing.
TEST_P(LumoraProjectsServicesXTest, SendToPrinterGoesThroughThePrintSheetToOneJob) {
    const fs::path out = files_.path() / "printed";
    fs::create_directories(out);
    lumora::test::CupsHarness cups(out);
    if (!cups.running()) GTEST_SKIP() << cups.why();
    writeRedProject(home_.path() / ".local/share/lumora/sync/files" / "Beach 1.kldx");
    start();
    ASSERT_TRUE(waitFor("lumora-print-projects.png", [&](const Picture& p) {
        return projectScreen(p) && colourAt(p, inGrid(154, 121)) == 0xC03020;
    })) << "no project screen";
    // The sheet's Print where the walk channel says, drawn there in the hilite colour.
    std::optional<lumora::test::ShownBox> print;
    auto printSheetShown = [&](const Picture& p) {
        if (!print) print = walk_->waitForView("printSheetAction", 1);
        return print &&
               (p.at(print->midX(), print->y + 3) == 0x7780CC || p.at(print->x + 8, print->midY()) == 0x7780CC);
    };
    // Export, the channel, the project and OK, each pressed where the walk channel shows it.
    auto throughExport = [&](const std::string& artifact) {
        tap("galleryExportButton");
        tap("\"Send to Printer");
        if (!shown("galleryPublishCancel")) return false;
        followGrid();
        clickOn(inGrid(154, 121));  // the project
        tap("galleryPublishOK");    // taken once a project is picked
        gridUnderTheTopBar();
        print.reset();
        return waitFor(artifact, printSheetShown).has_value();
    };
    ASSERT_TRUE(throughExport("lumora-print-sheet.png")) << "no print sheet";
    clickAt(print->midX(), print->midY());
    const auto pdf = extension::native::test::awaitPdf(out);
    ASSERT_TRUE(pdf) << "the printer wrote no page";
    const fs::path page = files_.path() / "page";
    ASSERT_EQ(lumora::test::runProgram({"pdftoppm", "-r", "20", "-png", "-singlefile", pdf->string(), page.string()}).status, 0);
    const auto printed = lumora::test::readPNG(page.string() + ".png");
    ASSERT_TRUE(printed);
    lumora::test::writePNG(*printed, lumora::test::artifactDir() / "lumora-printed-page.png");
    int left = printed->width, right = -1, top = printed->height, bottom = -1;
    for (int y = 0; y < printed->height; ++y)
        for (int x = 0; x < printed->width; ++x)
            if ((printed->at(x, y) & 0xFFFFFF) != 0xFFFFFF && ((printed->at(x, y) >> 8) & 0xFF) < 0xE0)
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    ASSERT_GT(right, left) << "a blank page";
    const double aspect = double(right - left + 1) / double(bottom - top + 1);
    EXPECT_NEAR(aspect < 1 ? 1 / aspect : aspect, 64.0 / 48.0, 0.12) << "the project keeps its aspect";
    const std::uint32_t middle = printed->at((left + right) / 2, (top + bottom) / 2);
    EXPECT_TRUE(((middle >> 16) & 0xFF) > 0xA0 && (middle & 0xFF) < 0x70) << std::hex << middle;

    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_TRUE(throughExport("lumora-print-sheet-again.png")) << "no print sheet the second time";
    const auto cancel = walk_->waitForView("printSheetCancel");
    ASSERT_TRUE(cancel) << "the print sheet shows no Cancel";
    clickAt(cancel->midX(), cancel->midY());
    ASSERT_TRUE(waitFor("lumora-print-sheet-gone.png", [&](const Picture& p) { return !printSheetShown(p); }));
    const std::string jobs = lumora::test::runProgram({"lpstat", "-W", "all", "-o", "PDF"}).out;
    EXPECT_EQ(std::count(jobs.begin(), jobs.end(), '\n'), 1) << "one job: " << jobs;
}

// A project listed with its thumbnail whose layer's stored pixels do not inflate, exported
// as PSD to the documents folder by touch: the info panel's error page names the layer and
// why, read from the window, and no file is left in the folder.
TEST_P(LumoraProjectsServicesXTest, AnExportOfAProjectWhosePixelsDoNotInflateSaysWhy) {
    const fs::path store = home_.path() / ".local/share/lumora/sync/files";
    fs::create_directories(store);
    auto bytes = app::test::flatProjectBytes(64, 48, 0xC03020, 64, 48);
    const std::string tag = "LAYR";
    const auto layer = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
    ASSERT_NE(layer, bytes.end());
    const std::size_t at = std::size_t(layer - bytes.begin()) + 8;
    const std::size_t length =
        std::size_t(layer[4]) << 24 | std::size_t(layer[5]) << 16 | std::size_t(layer[6]) << 8 | layer[7];
    // A stored block of a reserved type right after the stream's header.
    std::fill_n(bytes.begin() + std::ptrdiff_t(at + 2), length - 2, 0xFF);
    std::ofstream(store / "Broken.kldx", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    start();
    ASSERT_TRUE(waitFor("lumora-export-damaged-projects.png", [&](const Picture& p) {
        return projectScreen(p) && colourAt(p, inGrid(154, 121)) == 0xC03020;
    })) << "the project is not listed with its thumbnail";
    ASSERT_NO_FATAL_FAILURE(tap("galleryExportButton"));
    ASSERT_NO_FATAL_FAILURE(tap("\"Copy to Documents"));
    ASSERT_NO_FATAL_FAILURE(tap("galleryPublishType2"));  // PSD
    ASSERT_TRUE(shown("galleryPublishCancel")) << "no publish bar";
    ASSERT_NO_FATAL_FAILURE(followGrid());
    clickOn(inGrid(154, 121));
    ASSERT_NO_FATAL_FAILURE(tap("galleryPublishOK"));
    gridUnderTheTopBar();
    const auto page = infoErrorPage("lumora-export-damaged-error.png");
    ASSERT_TRUE(page) << "no error page";
    ASSERT_TRUE(lumora::test::findProgram("tesseract")) << "tesseract is not installed (scripts/setup)";
    const auto from = info(kInfoX + 4, kInfoY + 4), to = info(kInfoX + 396, kInfoY + 108);
    const std::string said =
        lumora::test::wordsIn(*page, from.x, from.y, to.x - from.x, to.y - from.y,
                              std::max(1, int(std::lround(3 / zoom()))), "lumora-export-damaged-error-text.png");
    EXPECT_NE(said.find("Encoding failed"), std::string::npos) << said;
    EXPECT_NE(said.find("Layer 0"), std::string::npos) << said;
    EXPECT_NE(said.find("do not decompress"), std::string::npos) << said;
    std::error_code none;
    EXPECT_TRUE(fs::is_empty(home_.path() / "Documents", none) || !fs::exists(home_.path() / "Documents"))
        << "a file was left in the documents folder";
}

// E-mail through the publish list with a mail server set (aiosmtpd on loopback, STARTTLS
// verified against its own authority): three projects as PSD, the composer sheet over the
// project screen, a recipient typed and Send; the server's message, read by Python's email
// package, carries the three PSDs under the Pictorix type, each read by psd-tools and
// ag-psd as the red project's one layer.
TEST_P(LumoraProjectsServicesXTest, EMailGoesThroughTheComposerSheetToTheMailServer) {
    const fs::path smtp = files_.path() / "smtp";
    fs::create_directories(smtp);
    extension::native::test::SmtpServer server(smtp, "alice", "secret");
    ASSERT_GT(server.port(), 0);
    env_.set("LUMORA_EXTRA_CA", server.caFile().c_str());
    const fs::path storage = home_.path() / ".local/share/lumora";
    fs::create_directories(storage);
    std::ofstream(storage / "mail-server.json")
        << "{\"host\": \"127.0.0.1\", \"port\": " << server.port() << ", \"tls\": true, \"sender\": \"alice@example.org\"}";
    const fs::path store = home_.path() / ".local/share/lumora/sync/files";
    for (const char* name : {"Beach 1", "Beach 2", "Beach 3"}) writeRedProject(store / (std::string(name) + ".kldx"));
    start();
    ASSERT_TRUE(waitFor("lumora-mail-projects.png", [&](const Picture& p) {
        return projectScreen(p) && colourAt(p, inGrid(154, 121)) == 0xC03020 &&
               colourAt(p, inGrid(436, 121)) == 0xC03020;
    })) << "no project screen";
    // Export, the channel, PSD, the three projects and OK, each pressed where the walk
    // channel shows it.
    ASSERT_NO_FATAL_FAILURE(tap("galleryExportButton"));
    ASSERT_NO_FATAL_FAILURE(tap("\"E-mail"));
    ASSERT_NO_FATAL_FAILURE(tap("galleryPublishType3"));  // PSD
    ASSERT_TRUE(shown("galleryPublishCancel")) << "no publish bar";
    ASSERT_NO_FATAL_FAILURE(followGrid());
    for (int x : {154, 281, 436}) clickOn(inGrid(x, 121));
    ASSERT_NO_FATAL_FAILURE(tap("galleryPublishOK"));  // taken once a project is picked
    gridUnderTheTopBar();
    // The composer's Send and To where the walk channel says, Send drawn there in the hilite
    // colour.
    const auto send = walk_->waitForView("mailSheetAction");
    const auto to = walk_->waitForItem("To");
    ASSERT_TRUE(send && to) << "the walk channel lists no composer with Send and To";
    ASSERT_TRUE(waitFor("lumora-mail-composer.png", [&](const Picture& p) {
        return p.at(send->x + 8, send->midY()) == 0x7780CC;
    })) << "no composer drawn where the walk channel says";
    clickAt(to->midX(), to->midY());
    xdo("type --delay 15 'bob@example.org'");
    waitFor("lumora-mail-typed.png", [](const Picture&) { return true; }, 1);
    clickAt(send->midX(), send->midY());
    ASSERT_TRUE(until([&] { return fs::exists(smtp / "1.eml"); })) << "no mail reached the server";
    const auto read = lumora::test::runProgram(
        {"/usr/bin/python3", "-c",
         "import email, email.policy, sys\n"
         "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
         "print(m['To'])\n"
         "for a in sorted(m.iter_attachments(), key=lambda a: a.get_filename()):\n"
         "    print(a.get_filename(), a.get_content_type())\n"
         "    open(sys.argv[2] + '/' + a.get_filename(), 'wb').write(a.get_content())\n",
         (smtp / "1.eml").string(), files_.path().string()});
    EXPECT_EQ(read.out,
              "bob@example.org\n"
              "Beach 1.psd image/x-pictorix\n"
              "Beach 2.psd image/x-pictorix\n"
              "Beach 3.psd image/x-pictorix\n");
    lumora::test::PsdExpectation red;
    red.width = 64;
    red.height = 48;
    red.layers.push_back({"Ground", "norm", 255, true, 0, 0, 64, 48,
                          lumora::test::rgbaOfArgb(app::test::solid(64, 48, 0xFFC03020)), std::nullopt});
    for (const char* name : {"Beach 1.psd", "Beach 2.psd", "Beach 3.psd"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(lumora::test::checkPsdWithBothReaders(files_.path() / name, red, files_.path()), "");
    }
}

// The project screen's Intro in the running program: the welcome page slides in (its
// glow shows between its two buttons), Close slides it out and the gallery's coach marks
// come up (their light bubbles), and the next tap anywhere takes them down.
TEST_P(LumoraProjectsXTest, TheIntroShowsTheWelcomePageAndClosingItShowsTheGallerysCoachMarks) {
    start();
    ASSERT_TRUE(waitFor("lumora-intro-projects.png", [this](const Picture& p) { return projectScreen(p); }))
        << "no project screen";
    auto blueish = [](std::uint32_t rgb) { return int(rgb & 0xFF) > int((rgb >> 16) & 0xFF) + 20; };
    const int row = centred(320, 225).y;
    EXPECT_FALSE(blueish(dump()->at(width_ / 2, row)));
    ASSERT_NO_FATAL_FAILURE(tap("galleryIntroButton"));  // on the import bar
    auto welcome = waitFor("lumora-intro-welcome.png", [&](const Picture& p) {
        // Between "Begin a Tutorial" and "Begin a Project", at the page's middle.
        return blueish(p.at(width_ / 2, row)) && p.at(width_ / 2 - 60, row) != p.at(width_ / 2, row);
    });
    ASSERT_TRUE(welcome) << "the welcome page did not come";
    expectWholeTitle(*welcome);

    ASSERT_NO_FATAL_FAILURE(tap("welcomeCloseButton"));  // at the top right
    constexpr std::uint32_t kBubble = 0xF2F2F2;
    auto coach = waitFor("lumora-intro-coach-marks.png", [&](const Picture& p) {
        const auto light =
            lumora::test::scan(p, lumora::test::Colours::exactly(kBubble), {0, 0, width_ - 1, height_ - 1}, 4).count;
        return light > 100 && !blueish(p.at(width_ / 2, row));
    });
    ASSERT_TRUE(coach) << "no coach marks after the welcome page";
    // Their two bubbles, a tap each.
    clickAt(width_ / 2 - px(10), height_ / 2);
    ASSERT_TRUE(waitFor("lumora-intro-coach-marks-2.png", [&](const Picture& p) {
        const auto light =
            lumora::test::scan(p, lumora::test::Colours::exactly(kBubble), {0, 0, width_ - 1, height_ - 1}, 4).count;
        return light > 100 && p.rgb != coach->rgb;
    })) << "no second bubble";
    clickAt(width_ / 2, height_ / 2);
    auto gone = waitFor("lumora-intro-coach-marks-gone.png", [&](const Picture& p) {
        return lumora::test::scan(p, lumora::test::Colours::exactly(kBubble), {0, 0, width_ - 1, height_ - 1}, 4)
                   .count == 0;
    });
    EXPECT_TRUE(gone) << "the coach marks stayed after a tap";
}

// Two shipped tutorials run by taps on their step bar, at zoom 1 on a screen 1024 wide,
// with analytics agreed to and a collector of its own on loopback: the painting tutorial
// to its picture and closed without keeping its project, then the layers tutorial closed
// at step 3 of 5 with its project kept.
class LumoraTutorialXTest : public ProjectsScreenTest {
protected:
    LumoraTutorialXTest() {
        width_ = 1024;
        height_ = 480;
        optIn_ = 1;
    }
    void SetUp() override {
        ProjectsScreenTest::SetUp();
        if (IsSkipped()) return;
        certificate_.emplace(metrion::test::Certificate::create(peers_.path(), "collector"));
        collector_.emplace(peers_.path() / "collector", *certificate_);
        env_.set("LUMORA_EXTRA_CA", certificate_->cert.c_str());
        env_.set("LUMORA_TEST_TUTORIALS", "painting,layers");
        // The analytics client's deployment, as the framework's saved settings.
        aeris::SharedObject::resetForTesting();
        aeris::File::setApplicationStoragePath(home_.path() / ".local" / "share" / "lumora");
        app::test::storeAnalyticsDeploymentHere(collector_->host());
        aeris::SharedObject::resetForTesting();
        aeris::File::setApplicationStoragePath({});
    }
    void TearDown() override {
        env_.set("LUMORA_EXTRA_CA", nullptr);
        env_.set("LUMORA_TEST_TUTORIALS", nullptr);
        ProjectsScreenTest::TearDown();
    }

    lumora::test::TempDir peers_;
    std::optional<metrion::test::Certificate> certificate_;
    std::optional<metrion::test::Collector> collector_;
};

// The lowest pixel of a colour in a region (the tip of an arrow pointing down), or
// (-1, -1).
std::pair<int, int> lowest(const Picture& p, std::uint32_t colour, int left, int top, int right, int bottom) {
    for (int y = bottom; y >= top; --y)
        for (int x = left; x <= right; ++x)
            if (p.at(x, y) == colour) return {x, y};
    return {-1, -1};
}

// Decodes %XX and %uXXXX (as the client escapes page names) enough to find plain text.
std::string unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && text[i + 1] != 'u') {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

TEST_F(LumoraTutorialXTest, ShippedTutorialsRunByTapsOnTheirStepBar) {
    start();
    constexpr std::uint32_t kBlue = 0x5B9BE0;  // the bar's progress, the tips' arrows
    constexpr std::uint32_t kBubble = 0xF2F2F2;
    // The step bar: 60 high at the bottom, its buttons from bx (previous bx + 20, tip + 70,
    // next + 120, close + 170); the editor above it, 420 high.
    const int bx = 819, by = height_ - 30, content = height_ - 60;
    auto progress = [&](const Picture& p) {
        int x = 0;
        while (x < p.width && p.at(x, height_ - 2) == kBlue) ++x;
        return x;
    };
    auto bubble = [&](const Picture& p) {
        return lumora::test::scan(p, lumora::test::Colours::exactly(kBubble), {0, 0, width_ - 1, content - 1}, 2)
                   .count > 100;
    };
    // Next, a pixel off the last tap's place (a pointer already there keeps xdotool's
    // synced move waiting).
    int nexts = 0;
    auto next = [&] { clickAt(bx + 120 + (nexts++ % 2), by); };
    // The step with that progress, once its tip or picture has opened.
    auto step = [&](const std::string& name, int wide, bool tip = true) {
        return waitFor("lumora-tutorial-" + name + ".png",
                       [&](const Picture& p) { return progress(p) == wide && (!tip || bubble(p)); }, 300);
    };

    // Painting, 8 steps. Step 1: its tip's arrow ends on the tool button, the bottom bar's
    // second button (45..87 wide, its top at 378), above the step bar.
    auto first = step("painting-1", 128);
    ASSERT_TRUE(first) << "no painting tutorial";
    const auto toolTip = lowest(*first, kBlue, 0, 200, 300, 377);
    EXPECT_TRUE(toolTip.first >= 45 && toolTip.first <= 87) << toolTip.first;
    EXPECT_GE(toolTip.second, 340) << "the arrow ends short of the tool button";
    // The editor made room for the step bar: the bottom bar shows between the two, not
    // under the tip.
    int covered = 0;
    for (int y = 378; y < content; ++y)
        for (int x = 0; x < 300; ++x) covered += first->at(x, y) == kBubble;
    EXPECT_EQ(covered, 0) << "the tip over the bottom bar";
    // Previous on step 1 does nothing: next then gives step 2.
    clickAt(bx + 20, by);
    next();
    ASSERT_TRUE(step("painting-2", 256)) << "previous moved off step 1";
    next();
    // 3 of 8 on a bar 1024 wide; the tip's arrow on the control bar's first item (Brush,
    // around x 391, the bar's top at 286).
    auto third = step("painting-3", 384);
    ASSERT_TRUE(third);
    const auto itemTip = lowest(*third, kBlue, 200, 150, 700, 285);
    EXPECT_TRUE(itemTip.first >= 351 && itemTip.first <= 431) << itemTip.first;
    EXPECT_GE(itemTip.second, 260) << "the arrow ends short of the bar item";
    next();
    ASSERT_TRUE(step("painting-4", 512));
    next();
    // Step 5's picture (200 x 100, captioned) framed in the middle of the editor: the
    // frame's left at (1024 - 230) / 2.
    auto fifth = step("painting-5", 640);
    ASSERT_TRUE(fifth);
    int frameLeft = 0, frameTop = 0, frameBottom = content;
    while (frameLeft < width_ && fifth->at(frameLeft, 200) != kBubble) ++frameLeft;
    while (frameTop < content && fifth->at(500, frameTop) != kBubble) ++frameTop;
    while (frameBottom > 0 && fifth->at(500, frameBottom - 1) != kBubble) --frameBottom;
    EXPECT_EQ(frameLeft, 397);
    EXPECT_NEAR(frameTop + frameBottom, content, 3) << "not centred over the editor";
    EXPECT_NE(fifth->at(frameLeft + 110, frameTop + 60), kBubble) << "no picture in the frame";
    // Close, its project not kept: the project screen, then the next tutorial.
    clickAt(bx + 170, by);
    auto panelUp = [&](const Picture& p) { return p.at(607, 277) != p.at(607, 100) && !bubble(p); };
    ASSERT_TRUE(waitFor("lumora-tutorial-painting-close.png", panelUp, 100)) << "no close panel";
    clickAt(607, 277);  // OK

    // Layers, 5 steps: step 2 points at the layers button, which a tap opens; step 3 at
    // the current layer's row in the panel.
    ASSERT_TRUE(step("layers-1", 204, false)) << "no layers tutorial after the first";
    next();
    ASSERT_TRUE(step("layers-2", 409));
    clickAt(1001, 398);  // the layers button
    next();
    auto row = step("layers-3", 614);
    ASSERT_TRUE(row);
    // The arrow points right, its tip on the row (the layers panel from x 808 and y 52,
    // ending 8 above the bottom bar's 134 where that is short of its 320; the layer list
    // ends 50 above the panel's bottom, the current layer's row its lowest 80).
    const int panelBottom = std::min(52 + 320, content - 134 - 8), rowBottom = panelBottom - 50;
    std::pair<int, int> rowTip{-1, -1};
    for (int x = 830; x >= 600 && rowTip.first < 0; --x)
        for (int y = 52; y < content; ++y)
            if (row->at(x, y) == kBlue) {
                rowTip = {x, y};
                break;
            }
    EXPECT_TRUE(rowTip.first >= 795 && rowTip.first <= 830) << rowTip.first;
    EXPECT_TRUE(rowTip.second >= rowBottom - 80 && rowTip.second <= rowBottom) << rowTip.second;
    // Close at step 3 of 5 with the box ticked.
    clickAt(bx + 170, by);
    ASSERT_TRUE(waitFor("lumora-tutorial-layers-close.png", panelUp, 100)) << "no close panel";
    clickAt(339, 226);  // Keep this tutorial's project
    clickAt(607, 277);
    // The step bar's ground is the project screen's: the bar's progress and the document's
    // white canvas gone too.
    std::vector<std::uint32_t> before;
    auto back = [&](const Picture& p) {
        const bool still = p.rgb == before;  // the slide over: two shots alike
        before = p.rgb;
        return still && projectScreen(p) && progress(p) == 0 && p.at(512, 200) != kBlankCanvas;
    };
    ASSERT_TRUE(waitFor("lumora-tutorial-done.png", back, 300))
        << "not back on the project screen";

    // One project kept, which the independent reader opens at the tutorial's size.
    const fs::path store = home_.path() / ".local/share/lumora/sync/files";
    std::vector<fs::path> kept;
    until([&] {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(store, error))
            if (entry.path().extension() == ".kldx") kept.push_back(entry.path());
        return !kept.empty();
    });
    ASSERT_EQ(kept.size(), 1u) << storeOnDisk(store);
    const std::string script = (lumora::test::sourceDir() / "tests/editor/app/kldx_check.py").string();
    const auto said = lumora::test::runProgram({"/usr/bin/python3", script, kept[0].string(),
                                                (files_.path() / "thumb.png").string(),
                                                (files_.path() / "info.xml").string()},
                                               true);
    EXPECT_EQ(said.status, 0) << said.out;
    EXPECT_TRUE(std::regex_match(said.out, std::regex("Layer [0-9]+\\|1024\\|768\\|[0-9a-f]+\n"))) << said.out;

    // Both page names of the close, sent to the collector with the user's consent.
    auto heard = [&](const std::string& page) {
        for (const auto& line : collector_->hits())
            if (unescaped(line).find(page) != std::string::npos) return true;
        return false;
    };
    until([&] { return heard("End Tutorial: tutorial-layers: at step 3 of 5"); });
    EXPECT_TRUE(heard("Close Tutorial: layers: at step 3 of 5"));
    EXPECT_TRUE(heard("End Tutorial: tutorial-layers: at step 3 of 5"));

    // Chosen on screen: Intro, Begin a Tutorial, then the list of the three shipped
    // tutorials in the middle (rows 60 high: layers, painting, selections, Cancel); a tap
    // on painting's row gives its first step.
    clickAt(48, 420);  // Intro
    auto blueish = [](std::uint32_t rgb) { return int(rgb & 0xFF) > int((rgb >> 16) & 0xFF) + 20; };
    ASSERT_TRUE(waitFor("lumora-tutorial-welcome.png", [&](const Picture& p) {
        return blueish(p.at(width_ / 2, height_ / 2)) && p.at(width_ / 2 - 60, height_ / 2) != p.at(width_ / 2, height_ / 2);
    })) << "the welcome page did not come";
    clickAt(width_ / 2 - 60, height_ / 2);  // Begin a Tutorial
    auto listUp = [&](const Picture& p) { return !blueish(p.at(width_ / 2, height_ / 2)) && p.at(width_ / 2, 210) != p.at(40, 210); };
    ASSERT_TRUE(waitFor("lumora-tutorial-list.png", listUp, 100)) << "no list of tutorials";
    clickAt(width_ / 2, 210);
    ASSERT_TRUE(step("painting-chosen-1", 128)) << "the chosen tutorial did not start at step 1";
    // Its page names a second time (the first run was opened by its id).
    auto times = [&](const std::string& page) {
        int n = 0;
        for (const auto& line : collector_->hits()) n += unescaped(line).find(page) != std::string::npos;
        return n;
    };
    until([&] { return times("Start Tutorial: tutorial-painting") >= 2; });
    EXPECT_GE(times("Open Tutorial: painting"), 2);
    EXPECT_GE(times("Start Tutorial: tutorial-painting"), 2);
}

// Stands in for a window manager's part in minimising (this screen has none): takes the
// requests to iconify that `xdotool windowminimize` sends to the root, and marks the
// window hidden and unmaps it, as a window manager does.
class Iconifier {
public:
    explicit Iconifier(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
        if (!display_) return;
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(display_, False);
    }
    ~Iconifier() {
        if (display_) XCloseDisplay(display_);
    }
    Iconifier(const Iconifier&) = delete;
    Iconifier& operator=(const Iconifier&) = delete;
    // Serves requests until one window was iconified (true) or `seconds` passed.
    bool iconifyNext(int seconds) {
        if (!display_) return false;
        const Atom changeState = XInternAtom(display_, "WM_CHANGE_STATE", False);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < limit) {
            if (!XPending(display_)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type == MapRequest) XMapWindow(display_, e.xmaprequest.window);
            if (e.type != ClientMessage || e.xclient.message_type != changeState || e.xclient.data.l[0] != IconicState)
                continue;
            const Window window = e.xclient.window;
            const Atom wmState = XInternAtom(display_, "WM_STATE", False);
            const Atom netState = XInternAtom(display_, "_NET_WM_STATE", False);
            Atom hidden = XInternAtom(display_, "_NET_WM_STATE_HIDDEN", False);
            long state[2] = {IconicState, 0};
            XChangeProperty(display_, window, netState, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&hidden), 1);
            XChangeProperty(display_, window, wmState, wmState, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(state), 2);
            XUnmapWindow(display_, window);
            XSync(display_, False);
            return true;
        }
        return false;
    }

private:
    Display* display_;
};

// Wi-Fi Sharing on a machine with a card on the default route and a bridge: the server
// answers at the card's address while the user turns to another program, and stops when
// the window is minimised.
class LumoraWifiSharingXTest : public ProjectsScreenTest {};

// The panel's password: the six digits whose digest the password file under `home` holds
// (empty: none).
std::string panelPassword(const fs::path& home) {
    std::string digestLine;
    for (const auto& entry : fs::recursive_directory_iterator(home))
        if (entry.path().filename() == ".htpasswd") std::getline(std::ifstream(entry.path()), digestLine);
    if (digestLine.empty()) return {};
    const std::string digest = digestLine.substr(digestLine.rfind(':') + 1);
    for (int n = 0; n < 1000000; ++n) {
        char candidate[12];
        std::snprintf(candidate, sizeof candidate, "%06d", n);
        if (extension::native::md5Hex(std::string("Pictogo:Pictogo:") + candidate) == digest) return candidate;
    }
    return {};
}

TEST_F(LumoraWifiSharingXTest, SharingOutlivesALossOfFocusAndEndsWhenTheWindowIsMinimised) {
    // The program runs in a network of the test's own: the card eth1 and a bridge.
    ts::test::NetNamespace net(true);
    if (!net.ok) GTEST_SKIP() << "no right to make a network namespace";
    ASSERT_EQ(net.MakeHostWithBridge(), "");
    const std::string root = "http://10.77.0.2:8080/";
    auto answer = [&](const std::vector<std::string>& credentials) {
        std::vector<std::string> args = {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "10"};
        args.insert(args.end(), credentials.begin(), credentials.end());
        args.push_back(root);
        return lumora::test::runProgram(args).out;
    };

    start();
    ASSERT_TRUE(waitFor("lumora-sharing-projects.png", [this](const Picture& p) { return projectScreen(p); }))
        << "no project screen";
    const std::string window = lumora::test::runProgram({*xdotool_, "search", "--name", "^Lumora$"}).out;
    ASSERT_FALSE(window.empty());
    const std::string id = window.substr(0, window.find('\n'));
    xdo("windowfocus --sync " + id);
    const auto before = dump();
    ASSERT_TRUE(before);
    // The panel (420 x 250 units) over the middle of the screen: most of its area changed,
    // the same twice running.
    auto panelShown = [this, &before](const std::shared_ptr<std::vector<std::uint32_t>>& last) {
        return [this, &before, last](const Picture& p) {
            std::vector<std::uint32_t> now;
            int changed = 0;
            for (int y = 140; y < 340; y += 8)
                for (int x = 130; x < 510; x += 8) {
                    now.push_back(p.at(px(x), px(y)));
                    changed += p.at(px(x), px(y)) != before->at(px(x), px(y));
                }
            const bool steady = now == *last;
            *last = std::move(now);
            return steady && changed * 2 > int(last->size());
        };
    };
    clickAt(px(124), px(420));  // Wi-Fi Sharing
    ASSERT_TRUE(waitFor("lumora-sharing-open.png", panelShown(std::make_shared<std::vector<std::uint32_t>>())))
        << "no sharing panel";
    ASSERT_TRUE(until([&] { return answer({}) == "401"; }, 60)) << "nothing answers at the card's address";
    EXPECT_EQ(lumora::test::runProgram({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "5",
                                        "http://10.88.0.1:8080/"}).out,
              "000")
        << "the bridge's address is served";

    const std::string password = panelPassword(home_.path());
    ASSERT_FALSE(password.empty()) << "no password file, or no six digits give its digest";
    const std::vector<std::string> signIn = {"--digest", "-u", "Pictogo:" + password};
    EXPECT_EQ(answer(signIn), "200");

    // Another program's window takes the focus. It lies off the screen: over the window
    // its other visual would spoil the window's dumps.
    Display* other = XOpenDisplay(screen_->display().c_str());
    ASSERT_TRUE(other);
    const Window elsewhere =
        XCreateSimpleWindow(other, DefaultRootWindow(other), -400, -300, 200, 150, 0, 0, 0xFFFFFF);
    XSelectInput(other, elsewhere, StructureNotifyMask);
    XMapRaised(other, elsewhere);
    XEvent mapped;
    do XWindowEvent(other, elsewhere, StructureNotifyMask, &mapped);
    while (mapped.type != MapNotify);
    XSetInputFocus(other, elsewhere, RevertToParent, CurrentTime);
    XSync(other, False);
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(other, &focused, &revert);
    EXPECT_EQ(focused, elsewhere);
    // A deactivation would close the panel within a few frames; it stays, serving.
    std::string served = "200";
    for (int i = 0; i < 12 && served == "200"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        served = answer(signIn);
    }
    EXPECT_EQ(served, "200") << "sharing ended with the focus";
    EXPECT_TRUE(waitFor("lumora-sharing-unfocused.png", panelShown(std::make_shared<std::vector<std::uint32_t>>())))
        << "the panel closed with the focus";

    // Minimised: the sharing ends.
    {
        Iconifier iconifier(screen_->display());
        xdo("windowminimize " + id);
        EXPECT_TRUE(iconifier.iconifyNext(30)) << "no request to minimise";
        std::string last;
        EXPECT_TRUE(until([&] { return (last = answer(signIn)) == "000"; }, 60))
            << "still serving while minimised: " << last;
    }
    XDestroyWindow(other, elsewhere);
    XCloseDisplay(other);
}

// The running program's share as a client on the network meets it, for
// bench/web_share_program.sh (LUMORA_SHARE_BENCH=1; LUMORA_SHARE_BENCH_BINARY names the
// program to measure, a release build's): the Wi-Fi Sharing panel opened by a tap serves
// at the card's address, and wrk downloads from a network namespace of its own over the
// card's veth, 16 and 256 connections on a 100 KB and a 10 MB file, in rounds alternating
// with Debian's nginx as shipped serving the same folder at the same address (the first
// pair dropped, the medians of the rest). Prints a line a pair and one a case with the load.
TEST_F(LumoraWifiSharingXTest, DownloadsFromAnotherHostBesideNginx) {
    const char* asked = std::getenv("LUMORA_SHARE_BENCH");
    if (!asked || std::string(asked) != "1") GTEST_SKIP() << "a benchmark: bench/web_share_program.sh";
    if (const char* program = std::getenv("LUMORA_SHARE_BENCH_BINARY"))
        watch(program, screen_->display(), width_, height_);
    ts::test::NetNamespace net(true);
    if (!net.ok) GTEST_SKIP() << "no right to make a network namespace";
    // The client's namespace, held by a process of its own, at the card's other end.
    ts::test::ChildProcess client;
    ASSERT_TRUE(client.Start({"unshare", "--net", "sleep", "3600"}, files_.path() / "client.log"));
    const std::string pid = std::to_string(client.Pid());
    const std::vector<std::string> there = {"nsenter", "-t", pid, "-n"};
    bool entered = false;
    for (int i = 0; i < 100 && !entered; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        entered = fs::read_symlink("/proc/" + pid + "/ns/net") != fs::read_symlink("/proc/thread-self/ns/net");
    }
    ASSERT_TRUE(entered) << "the client's namespace";
    for (const char* step :
         {"link set lo up", "link add eth1 type veth peer name veth1", "addr add 10.77.0.2/24 dev eth1",
          "link set eth1 up", "route add default via 10.77.0.1 dev eth1"})
        ASSERT_TRUE(net.Ip(step)) << step;
    ASSERT_TRUE(net.Ip("link set veth1 netns " + pid));
    for (const std::string step : {"link set lo up", "addr add 10.77.0.1/24 dev veth1", "link set veth1 up"}) {
        std::vector<std::string> args = there;
        args.insert(args.end(), {"ip"});
        for (std::size_t at = 0, next; at < step.size(); at = next + 1) {
            next = std::min(step.find(' ', at), step.size());
            args.push_back(step.substr(at, next - at));
        }
        ASSERT_EQ(lumora::test::runProgram(args).status, 0) << step;
    }
    const std::string ours = "http://10.77.0.2:8080", theirs = "http://10.77.0.2:8081";

    // The button is tapped once the walk lists it at rest: a loaded machine drew the screen
    // before the button answered, and a tap at its place then opened nothing.
    openWalk();
    start();
    ASSERT_TRUE(waitFor("lumora-share-bench-projects.png", [this](const Picture& p) { return projectScreen(p); }))
        << "no project screen";
    ASSERT_NO_FATAL_FAILURE(tap("galleryWifiSharingButton"));
    const auto status = [&](const std::vector<std::string>& credentials) {
        std::vector<std::string> args = there;
        args.insert(args.end(), {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "10"});
        args.insert(args.end(), credentials.begin(), credentials.end());
        args.push_back(ours + "/");
        return lumora::test::runProgram(args).out;
    };
    ASSERT_TRUE(until([&] { return status({}) == "401"; }, 60)) << "nothing answers at the card's address";
    const std::string password = panelPassword(home_.path());
    ASSERT_FALSE(password.empty()) << "no password file";
    // Signed in, as a client is before it opens its many connections.
    ASSERT_EQ(status({"--digest", "-u", "Pictogo:" + password}), "200");

    // The share's folder, beside its password file's.
    fs::path root;
    for (const auto& entry : fs::recursive_directory_iterator(home_.path()))
        if (entry.path().filename() == ".htpasswd")
            root = entry.path().parent_path().parent_path().parent_path() / "sync" / "files";
    ASSERT_TRUE(fs::is_directory(root)) << root;
    const std::pair<const char*, std::size_t> files[] = {{"Bench 100k.bin", 100 << 10}, {"Bench 10m.bin", 10 << 20}};
    for (const auto& [name, size] : files) {
        std::string bytes(size, '\0');
        std::uint32_t x = 7;
        for (auto& c : bytes) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
        std::ofstream(root / name, std::ios::binary) << bytes;
    }
    const fs::path conf = files_.path() / "nginx";
    fs::create_directories(conf);
    const std::string nginxConf = lumora::test::shippedNginx(conf, root, "10.77.0.2:8081");
    if (nginxConf.empty()) GTEST_SKIP() << "nginx is not installed (scripts/setup)";
    std::ofstream(conf / "nginx.conf") << nginxConf;
    ts::test::ChildProcess nginx;
    ASSERT_TRUE(nginx.Start(lumora::test::nginxCommand(conf), conf / "stderr.log"));
    ASSERT_TRUE(until(
        [&] {
            std::vector<std::string> args = there;
            args.insert(args.end(),
                        {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", theirs + "/Bench%20100k.bin"});
            return lumora::test::runProgram(args).out == "200";
        },
        30))
        << "nginx does not answer";

    const char* seconds = std::getenv("LUMORA_BENCH_WEB_ROUND_SECONDS");
    const std::string round = std::string(seconds ? seconds : "3") + "s";
    const auto script = lumora::test::sourceDir() / "tests/extension/native/wrk_digest.lua";
    struct Case {
        int connections;
        const char* path;
        int kb;
    };
    // LUMORA_BENCH_WEB_CASES ("16x100,256x10240", connections x kb) runs only those.
    const char* only = std::getenv("LUMORA_BENCH_WEB_CASES");
    for (const Case c : {Case{16, "/Bench%20100k.bin", 100}, Case{256, "/Bench%20100k.bin", 100},
                         Case{16, "/Bench%2010m.bin", 10240}, Case{256, "/Bench%2010m.bin", 10240}}) {
        const std::string name = std::to_string(c.connections) + "x" + std::to_string(c.kb);
        if (only && ("," + std::string(only) + ",").find("," + name + ",") == std::string::npos) continue;
        const double loadBefore = lumora::test::loadAverage();
        std::vector<double> oursRates, theirRates;
        double errors = 0;
        const int threads = lumora::test::wrkThreads(c.connections);
        for (int pair = 0; pair < 6; ++pair) {
            const auto a = lumora::test::runWrk(there, script, ours, c.path, c.connections, round,
                                                lumora::test::shareNonces(there, ours, threads), password);
            const auto b = lumora::test::runWrk(there, script, theirs, c.path, c.connections, round,
                                                lumora::test::fakeNonces(threads), password);
            ASSERT_TRUE(a.ok && b.ok) << "wrk gave no counts";
            errors += a.socketErrors + a.timeouts + a.non2xx + b.socketErrors + b.timeouts + b.non2xx;
            if (pair == 0) continue;
            oursRates.push_back(a.passedPerSecond());
            theirRates.push_back(b.passedPerSecond());
            std::printf(
                "share through the program: connections=%d kb=%d pair=%d ours_rps=%.1f nginx_rps=%.1f "
                "ours_over_nginx=%.3f load=%.2f\n",
                c.connections, c.kb, pair, oursRates.back(), theirRates.back(),
                theirRates.back() > 0 ? oursRates.back() / theirRates.back() : 0, lumora::test::loadAverage());
            std::fflush(stdout);
        }
        const double a = lumora::test::median(oursRates), b = lumora::test::median(theirRates);
        // The bound: at least 0.9 of nginx's rate, without an error.
        const double over = b > 0 ? a / b : 0;
        std::printf(
            "share through the program: connections=%d kb=%d ours_rps=%.1f nginx_rps=%.1f ours_over_nginx=%.3f "
            "errors=%.0f (bound 0.9, 0 errors: %s) load_before=%.2f load_after=%.2f\n",
            c.connections, c.kb, a, b, over, errors, over >= 0.9 && errors == 0 ? "met" : "missed", loadBefore,
            lumora::test::loadAverage());
        std::fflush(stdout);
        EXPECT_GT(a, 0) << "no download passed";
    }
}

// Every way of ending the program around a share of the project screen ends it cleanly
// (ASan: no error, exit status 0), the server with it: as soon as the share answers, while a
// client is downloading a file, and right after the share was closed with that download
// under way.
TEST_F(LumoraWifiSharingXTest, EveryWayOfEndingTheProgramAroundAShareEndsItCleanly) {
    ts::test::NetNamespace net(true);
    if (!net.ok) GTEST_SKIP() << "no right to make a network namespace";
    ASSERT_EQ(net.MakeHostWithBridge(), "");
    const std::string root = "http://10.77.0.2:8080/";
    const auto answer = [&] {
        return lumora::test::runProgram(
                   {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "10", root})
            .out;
    };
    const fs::path store = home_.path() / ".local/share/lumora/sync/files";
    fs::create_directories(store);
    {
        std::string bytes(std::size_t(8) << 20, '\0');
        std::uint32_t x = 7;
        for (auto& c : bytes) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
        std::ofstream(store / "Big.bin", std::ios::binary) << bytes;
    }
    const fs::path said = home_.path() / "said.txt", got = files_.path() / "got.bin";
    output(said.string());
    openWalk();
    enum class Moment { STARTED, DOWNLOADING, CLOSED };
    const std::pair<Moment, const char*> moments[] = {{Moment::STARTED, "as soon as the share answers"},
                                                      {Moment::DOWNLOADING, "while a client downloads"},
                                                      {Moment::CLOSED, "right after the share was closed"}};
    for (const auto& [moment, name] : moments) {
        for (const auto& end : programEnds()) {
            SCOPED_TRACE(end.name + " " + name);
            start();
            ASSERT_TRUE(
                waitFor("lumora-term-share-projects.png", [this](const Picture& p) { return projectScreen(p); }));
            clickAt(px(124), px(420));  // Wi-Fi Sharing
            ASSERT_TRUE(until([&] { return answer() == "401"; }, 60)) << "nothing answers at the card's address";
            ts::test::ChildProcess client;
            if (moment != Moment::STARTED) {
                const std::string password = panelPassword(home_.path());
                ASSERT_FALSE(password.empty()) << "no password file";
                // A client that takes its file slowly.
                fs::remove(got);
                ASSERT_TRUE(client.Start({"curl", "-s", "--digest", "-u", "Pictogo:" + password, "--limit-rate", "256k",
                                          "-o", got.string(), root + "Big.bin"},
                                         files_.path() / "client.log"));
                std::error_code error;
                ASSERT_TRUE(until([&] { return fs::file_size(got, error) > 0 && !error; }, 60))
                    << "the download did not start";
            }
            if (moment == Moment::CLOSED) {
                // Closed as a user closes the panel shown: a transition still running (its
                // slide in) takes Escape first.
                ASSERT_TRUE(walk_->waitForIdle()) << "the panel does not come to rest";
                xdo("key Escape");
                ASSERT_TRUE(until([&] { return answer() == "000"; }, 60)) << "the share did not close";
            }
            ASSERT_NO_FATAL_FAILURE(endProgram(end, said));
            EXPECT_EQ(answer(), "000") << "the server outlives the program";
            client.Stop();
        }
    }
}

class LumoraWifiSharingPortXTest : public ProjectsScreenTest,
                                   public testing::WithParamInterface<lumora::test::WindowSize> {
protected:
    LumoraWifiSharingPortXTest() {
        width_ = GetParam().width;
        height_ = GetParam().height;
    }
    void SetUp() override { setUpWithWalk(); }
};

// Wi-Fi Sharing with another program on its port: the next port serves, and the panel's
// address, read from the window, says which; a browser reaches the store there.
TEST_P(LumoraWifiSharingPortXTest, APortTakenIsPassedForTheNextWhichTheAddressShows) {
    ts::test::NetNamespace net(true);
    if (!net.ok) GTEST_SKIP() << "no right to make a network namespace";
    ASSERT_EQ(net.MakeHostWithBridge(), "");
    ASSERT_TRUE(lumora::test::findProgram("tesseract")) << "tesseract is not installed (scripts/setup)";
    // Another program holds the card's port 8080.
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(8080);
    inet_pton(AF_INET, "10.77.0.2", &a.sin_addr);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    listen(taken, 1);

    start();
    ASSERT_TRUE(waitFor("lumora-sharing-port-projects.png", [this](const Picture& p) { return projectScreen(p); }));
    ASSERT_NO_FATAL_FAILURE(tap("galleryWifiSharingButton"));
    const auto address = shown("textUrl");
    ASSERT_TRUE(address) << "no address line on the sharing panel";
    const int scale = std::max(1, int(std::lround(3 / grid().zoom())));
    std::string said;
    const std::regex url(R"(http://10\.77\.0\.2:(\d+))");
    std::smatch m;
    ASSERT_TRUE(waitFor("lumora-sharing-port-open.png",
                        [&](const Picture& p) {
                            said = lumora::test::wordsIn(p, address->x, address->y, address->w, address->h, scale,
                                                         "lumora-sharing-port-words.png");
                            return std::regex_search(said, m, url);
                        }))
        << "the panel shows no address: " << said;
    const int port = std::stoi(m[1].str());
    EXPECT_GT(port, 8080) << said;
    EXPECT_LT(port, 8080 + gallery::QKGalleryHttpdPanelModule::PORTS_TRIED) << said;
    const std::string root = "http://10.77.0.2:" + std::to_string(port) + "/";
    EXPECT_TRUE(until(
        [&] {
            return lumora::test::runProgram(
                       {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "5", root})
                       .out == "401";
        },
        60))
        << "nothing answers at the address shown";
    close(taken);
}

// Screen tips reset and shown again when Settings close: the press on Wi-Fi Sharing takes the
// tip away with it instead of bringing the next one over the dialog, whose address and
// password show whole; the walk channel lists no coach mark, and nothing of the dialog lies
// beneath one.
TEST_P(LumoraWifiSharingPortXTest, ATipNeverCoversTheSharingDialog) {
    ts::test::NetNamespace net(true);
    if (!net.ok) GTEST_SKIP() << "no right to make a network namespace";
    ASSERT_EQ(net.MakeHostWithBridge(), "");
    ASSERT_TRUE(lumora::test::findProgram("tesseract")) << "tesseract is not installed (scripts/setup)";
    start();
    ASSERT_TRUE(waitFor("lumora-tips-projects.png", [this](const Picture& p) { return projectScreen(p); }));
    ASSERT_NO_FATAL_FAILURE(tap("gallerySettingsButton"));
    ASSERT_NO_FATAL_FAILURE(tap("\"General"));
    ASSERT_NO_FATAL_FAILURE(tap("gallerySettingsResetTips"));
    // Out of Settings (a page's Done, then the list's where it stays).
    ASSERT_NO_FATAL_FAILURE(tap("gallerySettingsBack"));
    if (const auto list = shown("gallerySettingsListBack", 40)) clickAt(list->midX(), list->midY());
    const auto coachMarks = [&](const aeris::Value& tree) { return tree.get("coachMarks"); };
    bool tipShown = false;
    for (int i = 0; i < 200 && !tipShown; ++i) {
        const auto tree = walk_->ask("tree");
        tipShown = tree && coachMarks(*tree).isArray() && coachMarks(*tree).size() > 0;
        if (!tipShown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(tipShown) << "no screen tip after Settings closed";
    waitFor(
        "lumora-tips-shown.png", [](const Picture&) { return true; }, 1);

    ASSERT_NO_FATAL_FAILURE(tap("galleryWifiSharingButton"));
    const auto address = shown("textUrl"), password = shown("textPassword");
    ASSERT_TRUE(address && password) << "no sharing panel";
    ASSERT_TRUE(walk_->waitForIdle());
    const auto tree = walk_->ask("tree");
    ASSERT_TRUE(tree);
    EXPECT_EQ(coachMarks(*tree).size(), 0u) << "a screen tip is up over the sharing panel";
    for (const auto& o : tree->get("objects").items())
        EXPECT_FALSE(o.get("underCoachMark").asBool()) << o.get("name").stringOr() << " lies beneath a screen tip";
    const int scale = std::max(1, int(std::lround(3 / grid().zoom())));
    std::string said, digits;
    EXPECT_TRUE(waitFor("lumora-tips-sharing.png",
                        [&](const Picture& p) {
                            said = lumora::test::wordsIn(p, address->x, address->y, address->w, address->h, scale,
                                                         "lumora-tips-address-words.png");
                            digits = lumora::test::wordsIn(p, password->x, password->y, password->w, password->h, scale,
                                                           "lumora-tips-password-words.png");
                            return said.find("http://10.77.0.2:") != std::string::npos &&
                                   std::count_if(digits.begin(), digits.end(),
                                                 [](char c) { return c >= '0' && c <= '9'; }) == 6;
                        }))
        << "the address or the password does not show whole: " << said << " / " << digits;
}

INSTANTIATE_TEST_SUITE_P(Sizes, LumoraWifiSharingPortXTest, testing::ValuesIn(lumora::test::sizesFor({{768, 1024}})),
                         sizeName);

// The layers view's add panel in the editor, at a landscape and a portrait size: its From
// Clipboard places the PNG another program (xclip) offers as a new layer over the
// document, and its Photo Layer opens the panel of photo sources, whose Local Photos
// places a picture of the pictures folder chosen in the picker, and whose clipboard button
// is disabled while the clipboard holds no picture and places the picture once it does.
// Each picture joins as a row of its own in the layers view, the current one.
class LumoraLayersXTest : public ProjectsScreenTest, public testing::WithParamInterface<std::pair<int, int>> {
protected:
    LumoraLayersXTest() {
        width_ = GetParam().first;
        height_ = GetParam().second;
    }
    void SetUp() override {
        ProjectsScreenTest::SetUp();
        if (IsSkipped()) return;
        xclip_ = lumora::test::findProgram("xclip");
        if (!xclip_) GTEST_SKIP() << "xclip is not installed (scripts/setup)";
        Picture red = lumora::test::solidPicture(300, 200, kDocumentRed);
        document_ = files_.path() / "document.png";
        ASSERT_TRUE(lumora::test::writePNG(red, document_));
        Picture blue = lumora::test::solidPicture(100, 80, kPhotoBlue);
        clipped_ = files_.path() / "clipped.png";
        ASSERT_TRUE(lumora::test::writePNG(blue, clipped_));
        // The one picture of the pictures folder, for Local Photos.
        const fs::path pictures = home_.path() / "Pictures";
        fs::create_directories(pictures);
        Picture green = lumora::test::solidPicture(100, 80, kLibraryGreen);
        ASSERT_TRUE(lumora::test::writePNG(green, pictures / "layer.png"));
        env_.set("XDG_PICTURES_DIR", pictures.c_str());
        openWalk();
    }
    void TearDown() override {
        if (offer_ > 0) {
            kill(offer_, SIGTERM);
            waitpid(offer_, nullptr, 0);
        }
        ProjectsScreenTest::TearDown();
    }

    // Units of the 480-unit short side.
    int unitsWide() const { return static_cast<int>(width_ / zoom()); }
    int unitsHigh() const { return static_cast<int>(height_ / zoom()); }
    // The document's middle: between the top bar and the tool-options bar.
    int middleX() const { return width_ / 2; }
    int middleY() const { return (px(44) + height_ - px(134)) / 2; }

    // The document given at start, shown 1:1 in the middle of the canvas.
    void openDocument() {
        start({document_.string()});
        ASSERT_TRUE(waitFor("lumora-layers-document.png", [this](const Picture& p) {
            return p.at(middleX(), middleY()) == kDocumentRed && p.at(middleX() - 140, middleY()) == kDocumentRed &&
                   p.at(middleX() - 160, middleY()) == kCanvasBack && editorBars(p);
        })) << "the document did not open";
    }
    // The PNG offered on the clipboard by xclip, once it owns the selection.
    void offerPicture() {
        std::vector<std::string> args{*xclip_,     "-display", screen_->display(), "-selection", "clipboard", "-t",
                                      "image/png", "-i",       clipped_.string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&offer_, xclip_->c_str(), nullptr, nullptr, argv.data(), environ), 0);
        const std::string offered = *xclip_ + " -display " + screen_->display() +
                                    " -selection clipboard -t TARGETS -o 2>/dev/null | grep -q image/png";
        ASSERT_TRUE(until([&] { return std::system(offered.c_str()) == 0; }, 10)) << "xclip does not offer the PNG";
    }
    // A panel 300 units wide centred over the screen, faded fully in: its ground at its
    // left and right inner edges at `row` units from its top, twice running.
    std::optional<Picture> centredPanel(const std::string& artifact, int panelHeight) {
        auto last = std::make_shared<std::vector<std::uint32_t>>();
        return waitFor(artifact, [this, panelHeight, last](const Picture& p) {
            const int left = (unitsWide() - 300) / 2, top = (unitsHigh() - panelHeight) / 2;
            std::vector<std::uint32_t> now;
            for (int y = top; y < top + panelHeight; y += 6)
                for (int x = left; x < left + 300; x += 6) now.push_back(p.at(px(x), px(y)));
            const bool steady = now == *last;
            *last = std::move(now);
            const std::uint32_t ground = p.at(px(left + 8), px(top + panelHeight - 8));
            return steady && ground == p.at(px(left + 292), px(top + panelHeight - 8)) &&
                   ground == p.at(px(left + 8), px(top + 8)) && ground != p.at(px(left - 6), px(top + panelHeight / 2));
        });
    }
    // The centre of a button of a panel so placed: its top `y` units into the panel.
    void tapPanelButton(int panelHeight, int y) {
        clickAt(px(unitsWide() / 2), px((unitsHigh() - panelHeight) / 2 + y + 16));
    }
    // The layers view (320 units from 52 down, Add 48 above its bottom) ends 8 above the
    // bottom bar and its tool options (134 units) where the window is too short for it.
    int layerViewHeight() const { return std::min(320, unitsHigh() - 134 - 8 - 52); }
    int layerViewLeft() const { return unitsWide() - 768 + 548; }
    // The layers view's rows from the top: true for the current layer's. Read down a column
    // right of the thumbnails: each row (80 units) is its ground of one colour, the current
    // one's blue, the others' grey, each ending in a line of its own darker shade.
    std::vector<bool> layerRows(const Picture& p) const {
        constexpr std::uint32_t kRowCurrent = 0x2F6FB8, kRowOther = 0x323232;
        std::vector<bool> rows;
        const int x = px(layerViewLeft() + 6 + 190);
        std::uint32_t run = 0;
        int length = 0;
        for (int y = px(52 + 6); y <= px(52 + layerViewHeight() - 50); ++y) {
            const std::uint32_t c = p.at(x, y);
            if (c == run) {
                if (++length == px(60)) rows.push_back(run == kRowCurrent);
                continue;
            }
            run = c == kRowCurrent || c == kRowOther ? c : 0;
            length = run ? 1 : 0;
        }
        return rows;
    }
    // One more row than `before`, the new one on top and current, the others not.
    void expectNewCurrentRow(const std::vector<bool>& before, const Picture& p) const {
        const std::vector<bool> rows = layerRows(p);
        ASSERT_EQ(rows.size(), before.size() + 1) << "no new row in the layers view";
        EXPECT_TRUE(rows.front()) << "the new row on top is not the current layer";
        EXPECT_EQ(std::count(rows.begin(), rows.end(), true), 1) << "more than one current row";
    }
    // The transform's Apply where it is drawn: the placed picture becomes the layer.
    void applyPlacement() {
        const auto apply = walk_->waitForView("transformApplyButton");
        ASSERT_TRUE(apply) << "no Apply of the placement";
        clickAt(apply->midX(), apply->midY());
        bool ended = false;
        for (int i = 0; i < 200 && !ended; ++i) {
            auto idle = walk_->ask("idle");
            auto tree = idle && idle->get("idle").asBool() ? walk_->ask("tree") : std::nullopt;
            ended = tree && !lumora::test::shownView(*tree, "transformApplyButton");
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(ended) << "the placement did not end";
    }
    // The layers view's add button (the layers view shown first where it is hidden); the
    // rows the view showed before the press.
    std::vector<bool> openAddPanel(const std::string& artifact) {
        const int viewHeight = layerViewHeight();
        const int addX = layerViewLeft() + 60 + 22, addY = 52 + viewHeight - 48 + 22;
        // The editor opens with the view hidden: the canvas where its Add would be. A press
        // there would only be waited on in vain.
        const auto hidden = dump();
        if (hidden && hidden->at(px(addX), px(addY)) == kCanvasBack) {
            clickAt(width_ - px(22), height_ - px(22));  // Layers
            auto last = std::make_shared<std::vector<std::uint32_t>>();
            waitFor(artifact.substr(0, artifact.rfind('.')) + "-view.png",
                    [this, addX, addY, viewHeight, last](const Picture& p) {
                        std::vector<std::uint32_t> now;
                        for (int y = 52; y < 52 + viewHeight; y += 8) now.push_back(p.at(px(addX), px(y)));
                        const bool steady = now == *last;
                        *last = std::move(now);
                        return steady && p.at(px(addX), px(addY)) != kCanvasBack;
                    });
        }
        const auto before = dump();
        clickAt(px(addX), px(addY));
        auto shown = centredPanel(artifact, kAddPanelHeight);
        if (!shown) {
            clickAt(width_ - px(22), height_ - px(22));  // Layers
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            clickAt(px(addX), px(addY));
            shown = centredPanel(artifact, kAddPanelHeight);
        }
        EXPECT_TRUE(shown) << "the add panel did not open";
        return before ? layerRows(*before) : std::vector<bool>{};
    }
    // The clipboard's picture placed over the middle of the document, the document still
    // around it. Where the document lies is the walk channel's: the placement's panel fits it
    // beside itself and the layers panel (which lay over its right third in a tall window).
    bool placed(const Picture& p, std::uint32_t colour = kPhotoBlue) {
        const auto tree = walk_->ask("tree");
        if (!tree || !(*tree)["document"].isMap()) return false;
        const aeris::Value& d = (*tree)["document"];
        const int midX = int(d["winx"].asNumber() + d["winw"].asNumber() / 2);
        const int midY = int(d["winy"].asNumber() + d["winh"].asNumber() / 2);
        // 140 of the document's 300 pixels left of its middle.
        const int redX = midX - int(d["winw"].asNumber() * 140 / 300);
        int seen = 0;
        for (int y = midY - 30; y <= midY + 30; ++y)
            for (int x = midX - 40; x <= midX + 40; ++x) seen += p.at(x, y) == colour;
        return seen > 2000 && p.at(redX, midY) == kDocumentRed;
    }

    static constexpr std::uint32_t kDocumentRed = 0xC03020;
    static constexpr std::uint32_t kLibraryGreen = 0x10C020;
    static constexpr int kAddPanelHeight = 284;
    static constexpr int kPhotoPanelHeight = 200;
    std::optional<std::string> xclip_;
    fs::path document_, clipped_;
    pid_t offer_ = 0;
};

TEST_P(LumoraLayersXTest, FromClipboardAddsTheClipboardsPictureAsALayer) {
    openDocument();
    // Nothing on the clipboard yet: the alert says so, and no layer joins.
    const auto empty = openAddPanel("lumora-layers-add-panel-empty.png");
    tapPanelButton(kAddPanelHeight, 146);  // From Clipboard
    ASSERT_NO_FATAL_FAILURE(expectAlertSays("lumora-layers-from-empty-clipboard.png", "holds no picture"));
    offerPicture();
    const auto before = openAddPanel("lumora-layers-add-panel.png");
    ASSERT_EQ(before, empty) << "a layer joined from the empty clipboard";
    ASSERT_EQ(before, std::vector<bool>{true}) << "the document's one layer, current";
    tapPanelButton(kAddPanelHeight, 146);  // From Clipboard
    ASSERT_TRUE(waitFor("lumora-layers-from-clipboard.png", [this](const Picture& p) { return placed(p); }))
        << "the clipboard's picture did not join as a layer";
    applyPlacement();
    auto layered = waitFor("lumora-layers-from-clipboard-applied.png",
                           [&](const Picture& p) { return placed(p) && layerRows(p).size() == before.size() + 1; });
    ASSERT_TRUE(layered) << "the placed picture is no layer of its own";
    expectNewCurrentRow(before, *layered);
}

// The text tool's panel (And More, Text): what is typed in its field reads in the window,
// light on the field's dark ground (it was black on it).
// The text's tip says "Tap the canvas to type": a tap on the canvas with the text panel open
// gives the text the keyboard, and what is typed then replaces the text ("Text" at first).
// Typing after the tap reached nothing and "Text" stayed.
TEST_P(LumoraLayersXTest, ATapOnTheCanvasTakesTheTextsTyping) {
    openDocument();
    ASSERT_NO_FATAL_FAILURE(tap("editorMoreButton"));
    const auto text = walk_->waitForItem("Text");
    ASSERT_TRUE(text) << "And More shows no Text";
    clickAt(text->midX(), text->midY());
    const auto field = walk_->waitForView("textPanel_textEditField");
    ASSERT_TRUE(field) << "the text panel shows no field";
    const auto canvas = walk_->waitForView("editorCanvas");
    ASSERT_TRUE(canvas) << "no canvas";
    clickAt(canvas->midX(), canvas->y + canvas->h / 4);
    xdo("type --clearmodifiers --delay 30 'Harbour'");
    // The panel's field shows the text: its words read from the window, left of its clear button.
    ASSERT_TRUE(lumora::test::findProgram("tesseract")) << "tesseract is not installed (scripts/setup)";
    std::string said;
    EXPECT_TRUE(waitFor("lumora-text-tap-typed.png",
                        [&](const Picture& p) {
                            said = lumora::test::wordsIn(p, field->x + px(4), field->y + px(4), field->w - px(44),
                                                         field->h - px(8), 1, "lumora-text-tap-words.png",
                                                         lumora::test::Layout::Line);
                            return said.find("Harbour") != std::string::npos;
                        }))
        << "what was typed after the tap reached no text: the field reads \"" << said << "\"";
}

TEST_P(LumoraLayersXTest, TheTextPanelsFieldShowsWhatIsTyped) {
    ASSERT_TRUE(lumora::test::findProgram("tesseract")) << "tesseract is not installed (scripts/setup)";
    openDocument();
    ASSERT_NO_FATAL_FAILURE(tap("editorMoreButton"));
    const auto text = walk_->waitForItem("Text");
    ASSERT_TRUE(text) << "And More shows no Text";
    clickAt(text->midX(), text->midY());
    const auto field = walk_->waitForView("textPanel_textEditField");
    ASSERT_TRUE(field) << "the text panel shows no field";
    clickAt(field->midX(), field->midY());
    xdo("key --clearmodifiers ctrl+a BackSpace");
    xdo("type --clearmodifiers --delay 30 'Harbour'");
    // Inside the frame, left of the clear button.
    const int left = field->x + px(4), top = field->y + px(4), right = field->x + field->w - px(40),
              bottom = field->y + field->h - px(4);
    const auto luma = [](std::uint32_t c) {
        return (299 * int((c >> 16) & 0xFF) + 587 * int((c >> 8) & 0xFF) + 114 * int(c & 0xFF)) / 1000;
    };
    // The letters' pixels: those standing out from the field's ground (its most common
    // colour) by at least a third of the range, as a reader needs them to.
    const auto legible = [&](const Picture& p) {
        std::map<std::uint32_t, int> counts;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) ++counts[p.at(x, y)];
        const auto ground = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                return a.second < b.second;
                            })->first;
        long standing = 0;
        for (const auto& [colour, n] : counts) standing += std::abs(luma(colour) - luma(ground)) >= 85 ? n : 0;
        return standing;
    };
    std::string said;
    long letters = 0;
    EXPECT_TRUE(waitFor("lumora-text-field-typed.png",
                        [&](const Picture& p) {
                            said = lumora::test::wordsIn(p, left, top, right - left, bottom - top, 1,
                                                         "lumora-text-field-words.png", lumora::test::Layout::Line);
                            letters = legible(p);
                            return said.find("Harbour") != std::string::npos && letters > px(8) * px(8);
                        }))
        << "the field shows \"" << said << "\" with " << letters << " pixels apart from its ground";
}

TEST_P(LumoraLayersXTest, PhotoLayerOpensThePanelOfPhotoSources) {
    openDocument();
    const auto before = openAddPanel("lumora-layers-add-panel-photo.png");
    ASSERT_EQ(before, std::vector<bool>{true}) << "the document's one layer, current";
    tapPanelButton(kAddPanelHeight, 188);  // Photo Layer
    auto empty = centredPanel("lumora-layers-photo-panel-empty.png", kPhotoPanelHeight);
    ASSERT_TRUE(empty) << "the panel of photo sources did not open";
    // Its clipboard button beside the library's: drawn disabled (unlike it) while nothing
    // is on the clipboard.
    const int left = (unitsWide() - 300) / 2 + 40, top = (unitsHigh() - kPhotoPanelHeight) / 2;
    auto face = [&](const Picture& p, int y) {
        std::vector<std::uint32_t> row;
        for (int x = left; x < left + 220; x += 2) row.push_back(p.at(px(x), px(top + y + 16)));
        return row;
    };
    EXPECT_NE(face(*empty, 104), face(*empty, 62)) << "the clipboard button looks enabled with nothing to paste";
    tapPanelButton(kPhotoPanelHeight, 104);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(waitFor(
        "lumora-layers-photo-panel-disabled.png",
        [&](const Picture& p) { return !placed(p) && face(p, 104) == face(*empty, 104); }, 5))
        << "the disabled button did something";
    // Local Photos: the picker lists the pictures folder as thumbnails over the dimmed
    // editor; the one tapped joins as a layer.
    tapPanelButton(kPhotoPanelHeight, 62);
    const auto greenish = lumora::test::Colours::near(kLibraryGreen, 12);
    long sumX = 0, sumY = 0, seen = 0;
    const auto green = [&](const Picture& p) {
        const auto found = lumora::test::scan(p, greenish, lumora::test::kEverywhere, 2);
        sumX = found.sumX, sumY = found.sumY, seen = found.count;
        return seen > 200;
    };
    ASSERT_TRUE(waitFor("lumora-layers-photo-picker.png", green))
        << "the picker does not show the pictures folder's picture";
    // Its place once the picker is at rest, not in a frame of its opening.
    walk_->waitForIdle();
    ASSERT_TRUE(waitFor("lumora-layers-photo-picker.png", green));
    clickAt(int(sumX / seen), int(sumY / seen));
    ASSERT_TRUE(waitFor("lumora-layers-photo-local.png", [this](const Picture& p) { return placed(p, kLibraryGreen); }))
        << "the picture of the pictures folder did not join as a layer";
    applyPlacement();
    auto local = waitFor("lumora-layers-photo-local-applied.png", [&](const Picture& p) {
        return placed(p, kLibraryGreen) && layerRows(p).size() == before.size() + 1;
    });
    ASSERT_TRUE(local) << "the picture of the pictures folder is no layer of its own";
    expectNewCurrentRow(before, *local);

    offerPicture();
    const auto again = openAddPanel("lumora-layers-add-panel-photo-again.png");
    tapPanelButton(kAddPanelHeight, 188);
    auto offered = centredPanel("lumora-layers-photo-panel.png", kPhotoPanelHeight);
    ASSERT_TRUE(offered) << "the panel of photo sources did not open again";
    EXPECT_NE(face(*offered, 104), face(*empty, 104)) << "the clipboard button did not follow the clipboard";
    tapPanelButton(kPhotoPanelHeight, 104);  // From Clipboard
    ASSERT_TRUE(waitFor("lumora-layers-photo-from-clipboard.png", [this](const Picture& p) { return placed(p); }))
        << "the clipboard's picture did not join as a layer";
    applyPlacement();
    auto clipped = waitFor("lumora-layers-photo-from-clipboard-applied.png",
                           [&](const Picture& p) { return placed(p) && layerRows(p).size() == again.size() + 1; });
    ASSERT_TRUE(clipped) << "the clipboard's picture is no layer of its own";
    expectNewCurrentRow(again, *clipped);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LumoraLayersXTest, testing::Values(std::pair{1024, 768}, std::pair{768, 1024}),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

// Flatten Image tapped in the merge panel of a document wider than the program keeps in
// memory, its layers' files gone: the alert in the window says the layers could not be
// flattened, and both layers stay. With the panel shut when such an alert comes, one tap on
// Layers once it is answered shows the layers.
class LumoraFlattenFailXTest : public LumoraLayersXTest {
protected:
    // Two layers, wider than the program keeps in memory, the upper one current: each lives
    // in a file of its own. Opened, the layers view shown and the files the program keeps
    // the layers in (beside its run's lock) removed: all, or the ground's alone (the one
    // whose first pixel is not clear).
    void openWithTheLayersFilesGone(bool groundShown, bool groundsAlone = false) {
        ASSERT_TRUE(lumora::test::findProgram("tesseract")) << "tesseract is not installed (scripts/setup)";
        constexpr int kWide = 2100, kHigh = 300;
        projectfile::QKProjectData data;
        data.width = kWide;
        data.height = kHigh;
        data.selectedLayerIndex = 1;
        data.layers = {projectfile::QKProjectLayer{"Ground", groundShown, 1, 0, false, 0, 0, kWide, kHigh,
                                                   app::test::solid(kWide, kHigh, 0xFF000000u | kDocumentRed)},
                       projectfile::QKProjectLayer{"Square", true, 0.5, 0, false, 600, 50, 200, 200,
                                                   app::test::solid(200, 200, 0xFF000000u | kPhotoBlue)}};
        projectfile::QKProjectFile::thumbnailSize(kWide, kHigh, data.thumbnailWidth, data.thumbnailHeight);
        data.thumbnail = app::test::solid(data.thumbnailWidth, data.thumbnailHeight, 0xFF000000u | kDocumentRed);
        std::string error;
        const auto bytes = projectfile::QKProjectFile::writeToBytes(data, error);
        ASSERT_EQ(error, "");
        const fs::path project = files_.path() / "wide.kldx";
        std::ofstream(project, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        start({project.string()});
        ASSERT_TRUE(waitFor("lumora-flatten-fail-document.png", [this](const Picture& p) { return editorBars(p); }))
            << "the document did not open";
        ASSERT_NO_FATAL_FAILURE(tap("editorLayersButton"));
        ASSERT_TRUE(waitFor("lumora-flatten-fail-layers.png", [this](const Picture& p) {
            return layerRows(p).size() == 2;
        })) << "the layers view does not show the two layers";
        walk_->waitForIdle();
        std::vector<fs::path> layerFiles;
        for (const auto& entry : fs::recursive_directory_iterator(home_.path() / ".cache" / ".pictogo")) {
            std::error_code failed;
            if (!entry.is_regular_file(failed) || entry.path().extension() == ".lock") continue;
            std::uint32_t first = 0;
            std::ifstream(entry.path(), std::ios::binary).seekg(8).read(reinterpret_cast<char*>(&first), 4);
            if (!groundsAlone || first != 0) layerFiles.push_back(entry.path());
        }
        ASSERT_FALSE(layerFiles.empty()) << "no layer's file under the program's cache";
        if (groundsAlone) ASSERT_EQ(layerFiles.size(), 1u) << "not one file holds the ground";
        for (const auto& file : layerFiles) fs::remove(file);
    }
};

TEST_P(LumoraFlattenFailXTest, FlattenImageWithTheLayersFilesGoneSaysSoAndKeepsTheLayers) {
    ASSERT_NO_FATAL_FAILURE(openWithTheLayersFilesGone(true));
    ASSERT_NO_FATAL_FAILURE(tap("editorLayerInfoButton"));
    ASSERT_NO_FATAL_FAILURE(tap("layerInfoMerge"));
    ASSERT_NO_FATAL_FAILURE(tap("layerMergeFlatten"));
    ASSERT_NO_FATAL_FAILURE(expectAlertSays("lumora-flatten-fail-alert.png", "could not be flattened"));
    // The tap closed the panels over the layers view, not the view: once the alert is
    // answered it shows both rows, no tap needed.
    walk_->waitForIdle();
    const auto kept =
        waitFor("lumora-flatten-fail-kept.png", [this](const Picture& p) { return layerRows(p).size() == 2; });
    EXPECT_TRUE(kept) << "the layers did not stay";
    // The panel shut when an alert comes (Copy Merged from the Edit menu fails alike): once
    // it is answered, one tap on Layers shows both rows.
    ASSERT_NO_FATAL_FAILURE(tap("editorLayersButton"));
    ASSERT_TRUE(waitFor("lumora-flatten-fail-shut.png", [this](const Picture& p) { return layerRows(p).empty(); }))
        << "the Layers button did not shut the panel";
    ASSERT_NO_FATAL_FAILURE(tap("editorEditButton"));
    const auto copyMerged = walk_->waitForItem("Copy Merged");
    ASSERT_TRUE(copyMerged) << "the Edit menu shows no Copy Merged";
    clickAt(copyMerged->midX(), copyMerged->midY());
    ASSERT_NO_FATAL_FAILURE(expectAlertSays("lumora-copy-merged-fail-alert.png", "could not be copied"));
    walk_->waitForIdle();
    ASSERT_NO_FATAL_FAILURE(tap("editorLayersButton"));
    EXPECT_TRUE(waitFor("lumora-copy-merged-fail-tapped.png", [this](const Picture& p) {
        return layerRows(p).size() == 2;
    })) << "one tap on Layers after the alert did not show the layers";
}

// The flatten tests' window sizes as their parameters, each named as "WxH".
std::vector<std::pair<int, int>> flattenSizes(const std::vector<lumora::test::WindowSize>& sizes) {
    std::vector<std::pair<int, int>> pairs;
    for (const auto& size : sizes) pairs.emplace_back(size.width, size.height);
    return pairs;
}
std::string flattenSizeName(const testing::TestParamInfo<std::pair<int, int>>& info) {
    return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LumoraFlattenFailXTest,
                         testing::ValuesIn(flattenSizes(lumora::test::sizesFor({{1024, 768}, {768, 1024}}))),
                         flattenSizeName);

// The same with the ground hidden: Flatten Image would take it out undrawn, so its file gone
// stops the flatten as well, told in the window at every size a user has.
class LumoraFlattenHiddenFailXTest : public LumoraFlattenFailXTest {};

TEST_P(LumoraFlattenHiddenFailXTest, FlattenImageWithAHiddenLayersFileGoneSaysSoAndKeepsTheLayers) {
    ASSERT_NO_FATAL_FAILURE(openWithTheLayersFilesGone(false, true));
    ASSERT_NO_FATAL_FAILURE(tap("editorLayerInfoButton"));
    ASSERT_NO_FATAL_FAILURE(tap("layerInfoMerge"));
    ASSERT_NO_FATAL_FAILURE(tap("layerMergeFlatten"));
    ASSERT_NO_FATAL_FAILURE(expectAlertSays("lumora-flatten-hidden-fail-alert.png", "could not be flattened"));
    walk_->waitForIdle();
    EXPECT_TRUE(waitFor("lumora-flatten-hidden-fail-kept.png", [this](const Picture& p) {
        return layerRows(p).size() == 2;
    })) << "the hidden layer did not stay";
}

INSTANTIATE_TEST_SUITE_P(Sizes, LumoraFlattenHiddenFailXTest,
                         testing::ValuesIn(flattenSizes(lumora::test::kWindowSizes)), flattenSizeName);

// One step beside Flatten Image, the ground hidden and its file gone: Merge Down from the
// Square onto it stops with the merge's alert and keeps both layers; the Square deleted and
// the document saved by Done, the save either says it failed or keeps the ground's pixels,
// never a project whose ground is written empty while the save ends as done.
class LumoraSpoiltHiddenLayerXTest : public LumoraFlattenFailXTest {
protected:
    // Every project file under the test's folders: its path and bytes.
    std::map<fs::path, std::string> projects() const {
        std::map<fs::path, std::string> found;
        for (const fs::path& root : {files_.path(), home_.path()}) {
            std::error_code failed;
            for (auto it = fs::recursive_directory_iterator(root, failed); !failed && it != fs::end(it);
                 it.increment(failed))
                if (it->path().extension() == ".kldx" && it->is_regular_file(failed))
                    found[it->path()] = lumora::test::readWholeFile(it->path());
        }
        return found;
    }
};

TEST_P(LumoraSpoiltHiddenLayerXTest, MergeDownOntoAHiddenLayersFileGoneSaysSoAndKeepsTheLayers) {
    ASSERT_NO_FATAL_FAILURE(openWithTheLayersFilesGone(false, true));
    ASSERT_NO_FATAL_FAILURE(tap("editorLayerInfoButton"));
    ASSERT_NO_FATAL_FAILURE(tap("layerInfoMerge"));
    ASSERT_NO_FATAL_FAILURE(tap("layerMergeDown"));
    ASSERT_NO_FATAL_FAILURE(expectAlertSays("lumora-merge-down-hidden-fail-alert.png", "could not be merged"));
    walk_->waitForIdle();
    EXPECT_TRUE(waitFor("lumora-merge-down-hidden-fail-kept.png", [this](const Picture& p) {
        return layerRows(p).size() == 2;
    })) << "the layers did not stay";
}

TEST_P(LumoraSpoiltHiddenLayerXTest, DoneSavesNoHiddenLayerEmptyWhoseFileIsGone) {
    ASSERT_NO_FATAL_FAILURE(openWithTheLayersFilesGone(false, true));
    const auto before = projects();
    ASSERT_NO_FATAL_FAILURE(tap("editorLayerInfoButton"));
    ASSERT_NO_FATAL_FAILURE(tap("layerInfoDelete"));
    walk_->waitForIdle();
    ASSERT_TRUE(waitFor("lumora-spoilt-save-deleted.png", [this](const Picture& p) {
        return layerRows(p).size() == 1;
    })) << "the Square was not deleted";
    const auto save = centred(450, 286);
    ASSERT_NO_FATAL_FAILURE(tap("editorDoneButtonqkbar"));
    ASSERT_TRUE(waitFor("lumora-spoilt-save-question.png", steadyDifferentAt(kCanvasBack, save)))
        << "Done does not ask to save the edits";
    clickAt(save.x, save.y);
    // Either an alert or the project screen ends the save.
    bool alerted = false, ended = false;
    EXPECT_TRUE(until([&] {
        alerted = walk_->waitForView("alertOkButton", 1).has_value();
        ended = !alerted && waitFor(
                                "lumora-spoilt-save-end.png", [this](const Picture& p) { return projectScreen(p); }, 1);
        return alerted || ended;
    })) << "the save ended neither in an alert nor on the project screen";
    if (alerted) {
        // Failed: it says what failed, and every project keeps the bytes it had.
        ASSERT_NO_FATAL_FAILURE(expectAlertSays("lumora-spoilt-save-alert.png", "could not be read"));
        walk_->waitForIdle();
        EXPECT_TRUE(projects() == before) << "the failed save changed a project file";
        return;
    }
    // Saved: every project written holds the ground's red, not an empty layer.
    walk_->waitForIdle();
    std::map<fs::path, std::string> written;
    until(
        [&] {
            written.clear();
            for (const auto& [path, bytes] : projects())
                if (!before.count(path) || before.at(path) != bytes) written[path] = bytes;
            return !written.empty();
        },
        30);
    ASSERT_FALSE(written.empty()) << "the save said it was done and wrote no project";
    for (const auto& [path, bytes] : written) {
        const auto read = projectfile::QKProjectFile::read(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_TRUE(read.ok) << path << ": " << read.error;
        ASSERT_EQ(read.data.layers.size(), 1u) << path;
        const auto& pixels = read.data.layers[0].pixels;
        EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b != 0; }))
            << path << ": the hidden ground whose file was gone was saved empty, the save ending as done";
    }
}

// The ground shown and current, its file gone: a stroke of the paint brush across the canvas
// says once that nothing can be drawn, however far it goes, and writes no project.
TEST_P(LumoraSpoiltHiddenLayerXTest, AStrokeOnALayerWhoseFileIsGoneSaysSoOnce) {
    ASSERT_NO_FATAL_FAILURE(openWithTheLayersFilesGone(true, true));
    const auto before = projects();
    // The ground's row, the lower one, pressed in its middle where the layers view draws it.
    const auto rows = waitFor("lumora-spoilt-stroke-rows.png", [this](const Picture& p) {
        return layerRows(p) == std::vector<bool>{true, false};
    });
    ASSERT_TRUE(rows) << "the layers view does not show the Square current over the ground";
    const int x = px(layerViewLeft() + 6 + 190);
    int top = -1, bottom = -1;
    for (int y = px(52 + 6); y <= px(52 + layerViewHeight() - 50); ++y)
        if (rows->at(x, y) == 0x323232u) {
            if (top < 0) top = y;
            bottom = y;
        }
    ASSERT_GT(bottom, top) << "no row of the ground";
    clickAt(x, (top + bottom) / 2);
    ASSERT_TRUE(waitFor("lumora-spoilt-stroke-ground.png", [this](const Picture& p) {
        return layerRows(p) == std::vector<bool>{false, true};
    })) << "the ground did not become the current layer";
    walk_->waitForIdle();
    strokeAcrossTheCanvas();
    ASSERT_NO_FATAL_FAILURE(expectAlertSays("lumora-spoilt-stroke-alert.png", "Nothing can be drawn"));
    walk_->waitForIdle();
    EXPECT_FALSE(walk_->waitForView("alertOkButton", 1)) << "the stroke was told more than once";
    EXPECT_TRUE(projects() == before) << "the refused stroke changed a project file";
}

// The ground shown, its file gone: a quarter turn of the whole picture, And More's Rotate
// pressed where it is drawn, says that the ground could not be read (the window stays wide)
// and writes no project; never a turn that goes on without the ground.
TEST_P(LumoraSpoiltHiddenLayerXTest, ATurnOfThePictureOverALayerWhoseFileIsGoneSaysSo) {
    ASSERT_NO_FATAL_FAILURE(openWithTheLayersFilesGone(true, true));
    const auto before = projects();
    ASSERT_NO_FATAL_FAILURE(tap("editorMoreButton"));
    const auto rotate = walk_->waitForItem("Rotate");
    ASSERT_TRUE(rotate) << "And More shows no Rotate";
    clickAt(rotate->midX(), rotate->midY());
    const auto cw = walk_->waitForView("rotateDocumentCW");
    ASSERT_TRUE(cw) << "the rotate panel shows no quarter turn";
    walk_->waitForIdle();
    const auto shownBefore = waitFor("lumora-spoilt-turn-before.png", [](const Picture&) { return true; });
    ASSERT_TRUE(shownBefore);
    clickAt(cw->midX(), cw->midY());
    walk_->waitForIdle();
    // The press reached the panel: the window changed.
    EXPECT_TRUE(waitFor("lumora-spoilt-turn-after.png", [&](const Picture& p) { return p.rgb != shownBefore->rgb; }))
        << "the press on the quarter turn changed nothing drawn";
    const bool alerted = walk_->waitForView("alertOkButton").has_value();
    EXPECT_TRUE(alerted) << "the turn over the ground whose file is gone said nothing";
    if (!alerted) {
        // Turned without a word: the ground's red is still on the canvas, left of the layers view.
        const auto turned = waitFor("lumora-spoilt-turn-turned.png", [](const Picture&) { return true; });
        ASSERT_TRUE(turned);
        bool red = false;
        for (int y = px(80); y < height_ - px(240) && !red; y += 2)
            for (int x = 0; x < px(layerViewLeft()) && !red; x += 2) red = turned->at(x, y) == kDocumentRed;
        EXPECT_TRUE(red) << "the turned picture has lost the ground";
    }
    if (alerted) {
        ASSERT_NO_FATAL_FAILURE(tap("alertOkButton"));
        walk_->waitForIdle();
        EXPECT_FALSE(walk_->waitForView("alertOkButton", 1)) << "the turn was told more than once";
    }
    EXPECT_TRUE(projects() == before) << "the turn changed a project file";
}

INSTANTIATE_TEST_SUITE_P(Sizes, LumoraSpoiltHiddenLayerXTest,
                         testing::ValuesIn(flattenSizes(lumora::test::kWindowSizes)), flattenSizeName);

// The GPU buttons of the manage bar, the top bar and the cloud bar at a landscape and a
// portrait size, each pressed where the walk channel says it is drawn: mid-press its face
// changes (and nothing beside it does), and the release starts its command (the selection
// bar at the top; the name panel for New Folder; the channels, the new-document panel, the
// open dialog, the cloud bar), which its Cancel or Close leaves.
class LumoraManageBarXTest : public ProjectsScreenTest, public testing::WithParamInterface<lumora::test::WindowSize> {
protected:
    LumoraManageBarXTest() {
        width_ = GetParam().width;
        height_ = GetParam().height;
    }
    void SetUp() override { setUpWithWalk(); }
    // Pixels of `box` (grown by `margin`) that differ between two pictures.
    static int changed(const Picture& a, const Picture& b, const lumora::test::ShownBox& box, int margin = 0) {
        int n = 0;
        for (int y = std::max(0, box.y - margin); y < std::min(a.height, box.y + box.h + margin); ++y)
            for (int x = std::max(0, box.x - margin); x < std::min(a.width, box.x + box.w + margin); ++x)
                n += a.at(x, y) != b.at(x, y);
        return n;
    }
};

TEST_P(LumoraManageBarXTest, ItsGpuButtonsShowTheirPressedFaceWhereDrawnAndStartTheirCommands) {
    writeFlatProject(home_.path() / ".local/share/lumora/sync/files/Sunset.kldx", 30, 20, 0xC03020);
    start();
    const std::string size = std::to_string(width_) + "x" + std::to_string(height_);
    // Presses the GPU button where the walk channel lists it and judges its pressed face;
    // the picture at rest before, for what follows the release.
    const auto press = [&](const std::string& button, const char* kind = "QKAButton") -> std::optional<Picture> {
        const auto box = walk_->waitForView(button);
        EXPECT_TRUE(box) << "the walk channel lists no " << button;
        if (!box) return std::nullopt;
        const auto tree = walk_->ask("tree");
        const auto listed = tree ? lumora::test::shownView(*tree, button) : std::nullopt;
        EXPECT_TRUE(listed && (*listed)["class"].asString() == kind && (*listed)["control"].asBool())
            << button << " is not listed as a GPU button";
        const std::string name = "lumora-manage-" + size + "-" + button;
        // At rest: the button's face on the bar's ground (the same at the bar's left end).
        auto rest = waitFor(name + "-rest.png", [&](const Picture& p) {
            const std::uint32_t ground = p.at(px(2), box->y - px(3));
            return p.at(box->midX(), box->y - px(3)) == ground && p.at(box->midX(), box->midY()) != ground;
        });
        EXPECT_TRUE(rest) << button << " is not drawn where the walk channel lists it";
        if (!rest) return std::nullopt;
        xdo("mousemove --sync " + std::to_string(box->midX()) + " " + std::to_string(box->midY()) + " mousedown 1");
        auto pressed = waitFor(name + "-pressed.png",
                               [&](const Picture& p) { return changed(*rest, p, *box) > box->w * box->h / 4; });
        EXPECT_TRUE(pressed) << button << " shows no pressed face mid-press";
        // The face's rim may light a few pixels past the box; nothing further changes.
        if (pressed)
            EXPECT_EQ(changed(*rest, *pressed, *box, px(12)), changed(*rest, *pressed, *box, px(3)))
                << "the press of " << button << " changed the screen beside it";
        xdo("mouseup 1");
        return rest;
    };
    struct Step {
        const char* button;
        const char* opens;  // shown once the command started
        const char* leave;  // its Cancel
        const char* kind = "QKAButton";
    };
    for (const Step& step :
         {Step{"galleryDeleteButton", "gallerySelectCancel", "gallerySelectCancel"},
          Step{"galleryDuplicateButton", "gallerySelectCancel", "gallerySelectCancel"},
          Step{"galleryMoveButton", "gallerySelectCancel", "gallerySelectCancel"},
          Step{"galleryNewFolderButton", "galleryEditTextField", "galleryEditTextCancel"},
          Step{"galleryExportButton", "galleryChannelCancel", "galleryChannelCancel"},
          Step{"galleryNewButton", "galleryNewDocumentCancel", "galleryNewDocumentCancel", "QKABasePanelButton"},
          Step{"galleryOpenImageButton", "\"Cancel", "\"Cancel"},
          Step{"galleryOpenProjectButton", "\"Cancel", "\"Cancel"},
          Step{"galleryCloudButton", "galleryCloudClose", "galleryCloudClose"}}) {
        SCOPED_TRACE(step.button);
        const auto rest = press(step.button, step.kind);
        ASSERT_TRUE(rest);
        ASSERT_TRUE(shown(step.opens)) << "the release did not start the command";
        // The top bar gives way to the command's bar, or a panel or dialog covers the screen.
        const std::string name = "lumora-manage-" + size + "-" + step.button;
        EXPECT_TRUE(waitFor(name + "-opened.png", [&](const Picture& p) {
            return changed(*rest, p, lumora::test::ShownBox{0, 0, p.width, p.height}) > p.width * px(10);
        })) << "the screen did not change for the command";
        ASSERT_NO_FATAL_FAILURE(tap(step.leave));
        const auto box = walk_->waitForView(step.button);
        ASSERT_TRUE(box) << "the button is not offered again";
        EXPECT_TRUE(waitFor(name + "-left.png", [&](const Picture& p) { return changed(*rest, p, *box) == 0; }))
            << "the button did not come back as it was";
    }
    // The move's folder bar: Move, the project, OK; then its own Cancel, a GPU button too.
    ASSERT_NO_FATAL_FAILURE(tap("galleryMoveButton"));
    // The project's picture: the middle of its red.
    long sumX = 0, sumY = 0, count = 0;
    auto listed = waitFor("lumora-manage-" + size + "-move-picking.png", [&](const Picture& p) {
        const auto found = lumora::test::scan(p, lumora::test::Colours::exactly(0xC03020));
        sumX = found.sumX, sumY = found.sumY, count = found.count;
        return count > px(20) * px(20);
    });
    ASSERT_TRUE(listed) << "the project's picture is not shown";
    clickAt(int(sumX / count), int(sumY / count));
    ASSERT_NO_FATAL_FAILURE(tap("gallerySelectOK"));
    ASSERT_TRUE(press("galleryMoveCancel"));
    EXPECT_TRUE(walk_->waitForView("galleryMoveButton")) << "Cancel did not leave the move";
    EXPECT_FALSE(walk_->waitForView("galleryMoveCancel", 1)) << "the folder bar stays";
    // The cloud bar's own: its status text shown over its canvas, and Close pressed there.
    ASSERT_NO_FATAL_FAILURE(tap("galleryCloudButton"));
    const auto status = shown("\"Not signed in");
    ASSERT_TRUE(status) << "the cloud bar shows no status";
    for (const char* button : {"galleryCloudBrowser", "galleryCloudSignIn"}) {
        const auto box = walk_->waitForView(button);
        ASSERT_TRUE(box) << button;
        const bool apart = box->x >= status->x + status->w || box->x + box->w <= status->x ||
                           box->y >= status->y + status->h || box->y + box->h <= status->y;
        EXPECT_TRUE(apart) << "the status lies under " << button;
    }
    // Sign In asks for the account in a dialog of its own, which Cancel leaves.
    const auto signIn = press("galleryCloudSignIn");
    ASSERT_TRUE(signIn);
    ASSERT_TRUE(shown("\"Cancel")) << "Sign In opened no dialog";
    EXPECT_TRUE(waitFor("lumora-manage-" + size + "-signin.png", [&](const Picture& p) {
        return changed(*signIn, p, lumora::test::ShownBox{0, 0, p.width, p.height}) > p.width * px(10);
    })) << "the dialog does not show";
    ASSERT_NO_FATAL_FAILURE(tap("\"Cancel"));
    ASSERT_TRUE(press("galleryCloudClose"));
    EXPECT_TRUE(walk_->waitForView("galleryCloudButton")) << "Close did not bring the top bar back";
}

INSTANTIATE_TEST_SUITE_P(Sizes, LumoraManageBarXTest,
                         testing::ValuesIn(lumora::test::sizesFor({{1024, 768}, {768, 1024}})), [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// The file-storage service set up on its stand-in (the framework's saved settings) and
// signed in (the token pair in the encrypted store), as a user who signed in before.
void storeDropboxSession(const fs::path& storage, int port) {
    using DB = media::QKDropboxFilesystem;
    aeris::SharedObject::resetForTesting();
    aeris::File::setApplicationStoragePath(storage);
    const std::string host = "localhost:" + std::to_string(port);
    app::test::storeFrameworkSettingsHere({{DB::SETTING_CONSUMER_KEY, media::test::kKey},
                                           {DB::SETTING_API_HOST, host},
                                           {DB::SETTING_CONTENT_HOST, host}});
    // A secret setting's saved value: its version, then the text, in the encrypted store.
    aeris::ByteArray secret;
    secret.writeDouble(1);
    secret.writeUTFBytes(media::test::kSecret);
    aeris::EncryptedLocalStore::setItem(std::string("NEBConfig/") + DB::SETTING_CONSUMER_SECRET, secret);
    utils::QKUtils::saveToEncryptedStorage(
        DB::PREFS_KEY, aeris::Value::map({{"token", media::test::kToken}, {"secret", media::test::kTokenSecret}}));
    aeris::SharedObject::resetForTesting();
    aeris::File::setApplicationStoragePath({});
}

// The token pair the program left in the encrypted store ("" for none).
std::string storedDropboxToken(const fs::path& storage) {
    aeris::SharedObject::resetForTesting();
    aeris::File::setApplicationStoragePath(storage);
    const aeris::Value record = utils::QKUtils::readFromEncryptedStorage(media::QKDropboxFilesystem::PREFS_KEY);
    aeris::SharedObject::resetForTesting();
    aeris::File::setApplicationStoragePath({});
    const aeris::Value token = record.get("token");
    return token.isString() ? token.asString() : "";
}

// The stand-in's account signed in before, at a landscape and a portrait size (all four
// with bench/screen_tests_all_sizes.sh): a picture of one of its folders opened from the
// media browser's Dropbox source (the welcome page's Begin a Project), a stroke painted
// across it, and Save As Picture offering it back: the stand-in keeps the stroke in the
// file at its own path (read back here as a PNG). Then Sign Out of Dropbox on the
// settings' general page: the button goes and the token pair leaves the encrypted store.
// Controls are pressed where the program's walk channel says they are drawn.
class LumoraDropboxXTest : public ProjectsScreenTest, public testing::WithParamInterface<lumora::test::WindowSize> {
protected:
    LumoraDropboxXTest() {
        width_ = GetParam().width;
        height_ = GetParam().height;
    }
    void SetUp() override { setUpWithWalk(); }
    std::string shot(const std::string& what) const {
        return "lumora-dropbox-" + std::to_string(width_) + "x" + std::to_string(height_) + "-" + what + ".png";
    }
    // Dumps until `seen` holds for the same picture twice running (an animation over).
    std::optional<Picture> atRest(const std::string& what, const std::function<bool(const Picture&)>& seen) {
        auto last = std::make_shared<std::vector<std::uint32_t>>();
        return waitFor(shot(what), [last, seen](const Picture& p) {
            const bool steady = p.rgb == *last;
            *last = p.rgb;
            return steady && seen(p);
        });
    }
    template <typename Find>
    std::optional<lumora::test::ShownBox> tapShown(Find&& find) {
        const auto box = walk_->waitForShown(find);
        if (box) clickAt(box->midX(), box->midY());
        return box;
    }
    std::optional<lumora::test::ShownBox> tapView(const std::string& name) {
        return tapShown([&](const aeris::Value& tree) { return lumora::test::shownView(tree, name); });
    }
    std::optional<lumora::test::ShownBox> tapText(const std::string& text) {
        return tapShown([&](const aeris::Value& tree) { return lumora::test::shownText(tree, text); });
    }
    // The box of the pixels of one colour (empty: right < left).
    static Region boxOf(const Picture& p, std::uint32_t colour) {
        const auto b = lumora::test::scan(p, lumora::test::Colours::exactly(colour)).box;
        return {b.left, b.top, b.right, b.bottom};
    }
    static int count(const Picture& p, std::uint32_t colour, const Region& r) {
        return int(
            lumora::test::scan(p, lumora::test::Colours::exactly(colour), {r.left, r.top, r.right, r.bottom}).count);
    }
    static constexpr std::uint32_t kDropPicture = 0x28A08C;
    static constexpr std::uint32_t kFolderMark = 0x4C82C1;
    static constexpr std::uint32_t kPaint = 0x197BCE;
    static constexpr int kPictureWidth = 240, kPictureHeight = 160;
};

TEST_P(LumoraDropboxXTest, EditedPictureSavedBackToDropboxThenSignedOut) {
    media::test::DropboxStandIn standIn{R"(, "pictures": {"Shots": [1, [40, 160, 140], [40, 160, 140], 240, 160]})"};
    ASSERT_TRUE(standIn.started) << "the stand-in did not start";
    const fs::path storage = home_.path() / ".local/share/lumora";
    storeDropboxSession(storage, standIn.port);
    ASSERT_EQ(storedDropboxToken(storage), media::test::kToken);
    env_.set("LUMORA_EXTRA_CA", ts::test::Pki().caPem.c_str());
    start();
    ASSERT_TRUE(walk_->waitForView("galleryIntroButton")) << "no project screen";
    auto logged = [&](const std::string& start) {
        for (const auto& line : standIn.requests())
            if (line.rfind(start, 0) == 0) return true;
        return false;
    };
    // The welcome page's Begin a Project: the media browser, its Dropbox source the root's
    // folders (Shots the third), Shots its picture.
    ASSERT_TRUE(tapView("galleryIntroButton"));
    ASSERT_TRUE(tapText("Begin a Project")) << "no welcome page";
    ASSERT_TRUE(walk_->waitForView("mediaBrowserSources")) << "no media browser";
    // The source list dragged up as far as it goes: Dropbox is its last row.
    if (const auto sources = walk_->waitForView("mediaBrowserSources")) {
        const int x = sources->midX();
        xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(sources->y + sources->h - px(20)) +
            " mousedown 1 mousemove --sync " + std::to_string(x) + " " + std::to_string(sources->midY()) +
            " mousemove --sync " + std::to_string(x) + " " + std::to_string(sources->y + px(10)) + " mouseup 1");
    }
    ASSERT_TRUE(tapText("Dropbox")) << "no Dropbox source";
    ASSERT_TRUE(until(
        [&] { return logged("GET /0/metadata/dropbox oauth=ok") || logged("GET /0/metadata/dropbox/ oauth=ok"); }, 30))
        << "the root was not listed";
    // The folders' cells by their mark, in reading order.
    auto folders = [&](const Picture& p) {
        auto found = regionsOf(p, kFolderMark, px(10) * px(10));
        std::erase_if(found, [&](const Region& r) { return r.left < px(150); });
        std::sort(found.begin(), found.end(), [](const Region& a, const Region& b) {
            return a.top / 20 != b.top / 20 ? a.top < b.top : a.left < b.left;
        });
        return found;
    };
    auto root = atRest("root", [&](const Picture& p) { return folders(p).size() == 3; });
    ASSERT_TRUE(root) << "not the root's three folders";
    const Region shots = folders(*root)[2];
    clickAt((shots.left + shots.right) / 2, (shots.top + shots.bottom) / 2);
    ASSERT_TRUE(until([&] { return logged("GET /0/metadata/dropbox/Shots oauth=ok"); }, 30)) << "Shots was not listed";
    auto listed = atRest("shots", [](const Picture& p) { return boxOf(p, kDropPicture).right > 0; });
    ASSERT_TRUE(listed) << "no picture in Shots";
    const Region cell = boxOf(*listed, kDropPicture);
    clickAt((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
    ASSERT_TRUE(tapView("mediaBrowserOK"));
    // The editor at rest first: until it slides in, the project screen shows the picture's
    // cell (as big as the picture, and alike in two dumps on a loaded machine), and the
    // stroke went where the cell had been.
    ASSERT_TRUE(walk_->waitForView("editorMoreButton")) << "the editor did not open";
    auto opened = atRest("opened", [](const Picture& p) {
        const Region r = boxOf(p, kDropPicture);
        return r.right - r.left > 100 && r.bottom - r.top > 60;
    });
    ASSERT_TRUE(opened) << "the picture did not open";
    // A stroke across the middle of the picture, its press taken by the canvas.
    const Region doc = boxOf(*opened, kDropPicture);
    const int y = (doc.top + doc.bottom) / 2, width = doc.right - doc.left;
    ASSERT_TRUE(walk_->waitForView("editorMoreButton")) << "the editor is busy";
    xdo("mousemove --sync " + std::to_string(doc.left + width / 5) + " " + std::to_string(y) + " mousedown 1");
    for (int step = 1; step <= 6; ++step)
        xdo("mousemove --sync " + std::to_string(doc.left + width / 5 + step * width / 10) + " " + std::to_string(y));
    xdo("mouseup 1");
    std::optional<aeris::Value> last;
    ASSERT_TRUE(until(
        [&] {
            last = walk_->ask("last");
            return last && (*last)["down"]["class"].asString() == "QKEditorView";
        },
        10))
        << "the press went to " << (last ? aeris::JSON::stringify((*last)["down"]) : std::string("nothing"));
    // The picture's pixels along the stroke's row as the window shows them ('#' the paint's).
    auto shownRow = [&](const Picture& p) {
        std::string row;
        for (int x = 0; x < kPictureWidth; ++x)
            row += p.at(doc.left + x * (width + 1) / kPictureWidth, y) == kPaint ? '#' : '.';
        return row;
    };
    auto across = [](const std::string& row) { return std::count(row.begin(), row.end(), '#') > kPictureWidth / 4; };
    auto painted = atRest("painted", [&](const Picture& p) { return across(shownRow(p)); });
    ASSERT_TRUE(painted) << "the stroke did not paint across the picture";

    // And More, Save As Picture: the dialog offers the picture back; its OK.
    ASSERT_TRUE(tapView("editorMoreButton"));
    ASSERT_TRUE(tapShown([](const aeris::Value& tree) -> std::optional<aeris::Value> {
        const aeris::Value& objects = tree["objects"];
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const aeris::Value& o = objects.at(i);
            if (o["kind"].asString() == "item" && o["name"].asString() == "Save As Picture" &&
                !o["outsidePanel"].asBool() && !o["outsideModal"].asBool())
                return o;
        }
        return std::nullopt;
    })) << "no Save As Picture tile";
    standIn.clearRequests();
    ASSERT_TRUE(tapView("filedialog.ok")) << "no save dialog";
    // Asked whether the picture is to be replaced: OK.
    ASSERT_TRUE(walk_->waitForShown([](const aeris::Value& tree) {
        return lumora::test::shownText(tree, "already exists");
    })) << "no question before replacing the picture";
    ASSERT_TRUE(tapText("OK"));
    ASSERT_TRUE(until([&] { return logged("stored Shots/p00.png"); }, 30)) << "nothing was saved back";
    EXPECT_TRUE(logged("POST /0/files/dropbox/Shots/?file=p00.png oauth=ok"));
    // The peer's copy: the picture with the stroke across its middle.
    const fs::path stored = standIn.dir.path() / "stored" / "p00.png";
    auto decoded = lumora::test::readPNG(stored.string());
    ASSERT_TRUE(decoded) << lumora::test::readWholeFile(stored).size() << " bytes that are no PNG";
    ASSERT_EQ(decoded->width, kPictureWidth);
    ASSERT_EQ(decoded->height, kPictureHeight);
    EXPECT_EQ(decoded->at(5, 5), kDropPicture);
    writePNG(*decoded, lumora::test::artifactDir() / shot("stored"));
    // The stroke's row as saved is the row the window showed.
    const int savedY = (y - doc.top) * kPictureHeight / (doc.bottom - doc.top + 1);
    std::string saved;
    for (int x = 0; x < kPictureWidth; ++x) saved += decoded->at(x, savedY) == kPaint ? '#' : '.';
    EXPECT_TRUE(across(saved)) << "the stroke is not in the saved file";
    EXPECT_EQ(saved, shownRow(*painted)) << "the saved row differs from the one shown";

    // Done: the projects (the picture not kept as a project); Settings, its general page,
    // Sign Out of Dropbox.
    ASSERT_TRUE(tapView("editorDoneButtonqkbar"));
    ASSERT_TRUE(tapText("Don't Save")) << "no question on leaving";
    ASSERT_TRUE(tapView("gallerySettingsButton")) << "not back on the project screen";
    ASSERT_TRUE(tapText("General"));
    const auto signOut = walk_->waitForView("gallerySettingsDropboxSignOut");
    ASSERT_TRUE(signOut) << "no Sign Out of Dropbox";
    const Region button{signOut->x + 2, signOut->y + 2, signOut->x + signOut->w - 3, signOut->y + signOut->h - 3};
    auto plain = [&](const Picture& p) {
        const std::uint32_t ground = p.at(signOut->x + signOut->w + px(4), signOut->midY());
        return count(p, ground, button) == (button.right - button.left + 1) * (button.bottom - button.top + 1);
    };
    auto general = atRest("general", [&](const Picture& p) { return !plain(p); });
    ASSERT_TRUE(general) << "the button is not drawn";
    clickAt(signOut->midX(), signOut->midY());
    EXPECT_TRUE(atRest("signed-out", plain)) << "the button stayed";
    EXPECT_TRUE(until([&] { return storedDropboxToken(storage).empty(); }, 10)) << "the token pair is still stored";
}

INSTANTIATE_TEST_SUITE_P(Sizes, LumoraDropboxXTest,
                         testing::ValuesIn(lumora::test::sizesFor({{1024, 768}, {768, 1024}})), [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

INSTANTIATE_TEST_SUITE_P(Sizes, LumoraProjectsXTest, testing::ValuesIn(lumora::test::sizesFor({{1024, 768}})),
                         sizeName);
INSTANTIATE_TEST_SUITE_P(Sizes, LumoraProjectsServicesXTest, testing::ValuesIn(lumora::test::sizesFor({{1024, 768}})),
                         sizeName);
INSTANTIATE_TEST_SUITE_P(Sizes, LumoraCloudBarXTest,
                         testing::ValuesIn(lumora::test::sizesFor({{1024, 768}, {768, 1024}})), sizeName);

// A modal dialog dims all of the screen beneath it, the project grid too, which the GPU
// draws under the window's views: under Sky Vault's Sign In the first project's picture,
// where the dialog leaves it in view, keeps the share of its distance from the screen's
// ground that the bottom bar's Settings title keeps, and none of it shows undimmed; Cancel
// brings it back whole. Before, the bars dimmed and the picture stayed as bright as ever.
class LumoraModalDimXTest : public LumoraProjectsXTest {
protected:
    // A colour far from the ground in each channel, so that each tells the share.
    static constexpr std::uint32_t kPeach = 0xF0A080;
    // The share of its distance from the ground that `now` keeps of `was`'s when the three
    // channels keep one (within 0.04); none when they differ (another colour shows there).
    static std::optional<double> share(std::uint32_t was, std::uint32_t now) {
        double least = 2, most = -2;
        for (int shift : {0, 8, 16}) {
            const int ground = int((kScreenBack >> shift) & 0xFF), from = int((was >> shift) & 0xFF) - ground;
            if (std::abs(from) < 40) return std::nullopt;
            const double kept = double(int((now >> shift) & 0xFF) - ground) / from;
            least = std::min(least, kept), most = std::max(most, kept);
        }
        if (most - least > 0.04) return std::nullopt;
        return (least + most) / 2;
    }
};

TEST_P(LumoraModalDimXTest, TheGridDimsAsTheBarsDoUnderAModalDialog) {
    writeFlatProject(home_.path() / ".local/share/lumora/sync/files/Sunset.kldx", 30, 20, kPeach);
    start();
    const std::string size = std::to_string(width_) + "x" + std::to_string(height_);
    const auto settings = shown("gallerySettingsButton");
    ASSERT_TRUE(settings) << "no Settings button";
    auto before = waitFor("lumora-dim-" + size + "-projects.png", [&](const Picture& p) {
        return lumora::test::scan(p, lumora::test::Colours::exactly(kPeach)).count > px(20) * px(20);
    });
    ASSERT_TRUE(before) << "the project's picture is not shown";
    // The title's brightest pixel, which the dim moves the most.
    int titleX = settings->midX(), titleY = settings->midY(), brightest = -1;
    for (int y = settings->y; y < settings->y + settings->h; ++y)
        for (int x = settings->x; x < settings->x + settings->w; ++x)
            if (const int g = int((before->at(x, y) >> 8) & 0xFF); g > brightest) {
                brightest = g;
                titleX = x, titleY = y;
            }
    ASSERT_TRUE(share(before->at(titleX, titleY), before->at(titleX, titleY))) << "no title on Settings";

    ASSERT_NO_FATAL_FAILURE(tap("galleryCloudButton"));
    ASSERT_NO_FATAL_FAILURE(tap("galleryCloudSignIn"));
    ASSERT_TRUE(shown("\"Cancel")) << "Sign In opened no dialog";
    std::optional<Picture> last;
    int same = 0;
    auto dimmed = waitFor("lumora-dim-" + size + "-dialog.png", [&](const Picture& p) {
        same = last && last->rgb == p.rgb && p.at(titleX, titleY) != before->at(titleX, titleY) ? same + 1 : 0;
        last = p;
        return same >= 2;
    });
    ASSERT_TRUE(dimmed) << "the bars did not dim under the dialog";
    const std::optional<double> bars = share(before->at(titleX, titleY), dimmed->at(titleX, titleY));
    ASSERT_TRUE(bars && *bars > 0.2 && *bars < 0.8) << "the Settings title kept " << bars.value_or(-1);
    // The picture in view beside the dialog (its colour at the bars' share; the bar of the
    // cloud may have moved the grid), and none of it at its full strength.
    int full = 0, asTheBars = 0;
    for (const std::uint32_t rgb : dimmed->rgb) {
        full += rgb == kPeach;
        if (const auto kept = share(kPeach, rgb)) asTheBars += std::abs(*kept - *bars) < 0.03;
    }
    EXPECT_EQ(full, 0) << "pixels of the project's picture undimmed under the dialog";
    EXPECT_GT(asTheBars, px(10) * px(10)) << "the picture is not dimmed as the bars are (their share " << *bars << ")";
    // Cancel: the picture at its full strength again.
    ASSERT_NO_FATAL_FAILURE(tap("\"Cancel"));
    EXPECT_TRUE(waitFor("lumora-dim-" + size + "-closed.png", [&](const Picture& p) {
        return lumora::test::scan(p, lumora::test::Colours::exactly(kPeach)).count > px(20) * px(20);
    })) << "the picture stays dimmed after the dialog";
}

// The settings list shows its six rows whole inside the window, each its title read from
// the window (a landscape window is 480 units tall: six rows of 74 and the top margin under
// the title ran past its bottom, and in a portrait one the list stopped at the same height
// and cut About there); a tap on About's row near its top edge, below where the walk
// channel says its title is drawn, shows the About page, its title read from the window
// too (the list's hit test gave the top of each row to the one above).
class LumoraSettingsListXTest : public LumoraProjectsXTest {};

TEST_P(LumoraSettingsListXTest, EveryRowIsWholeInTheWindowAndAboutOpensItsPage) {
    ASSERT_TRUE(lumora::test::findProgram("tesseract")) << "tesseract is not installed (scripts/setup)";
    start();
    const std::string size = std::to_string(width_) + "x" + std::to_string(height_);
    ASSERT_NO_FATAL_FAILURE(tap("gallerySettingsButton"));
    const auto list = shown("gallerySettingsCategories");
    ASSERT_TRUE(list) << "no settings list";
    const auto first = shown("\"My Account");
    ASSERT_TRUE(first) << "no first row";
    // Down a column of the rows right of their titles: each row's face (the first row's
    // colour beside its title), the list's ground between them.
    const int column = list->x + list->w - px(20);
    const int tall = px(40);
    std::vector<std::pair<int, int>> rows;
    auto shot = waitFor("lumora-settings-" + size + "-list.png", [&](const Picture& p) {
        rows.clear();
        const std::uint32_t faceColour = p.at(column, first->midY());
        for (int y = 0, top = -1; y <= p.height; ++y) {
            const bool face = y < p.height && p.at(column, y) == faceColour;
            if (face && top < 0) top = y;
            if (!face && top >= 0) {
                if (y - top >= tall) rows.emplace_back(top, y - 1);
                top = -1;
            }
        }
        return rows.size() >= 6;
    });
    ASSERT_TRUE(shot) << "fewer than six rows in the list: " << rows.size();
    ASSERT_EQ(rows.size(), 6u);
    const char* titles[] = {"My Account", "General", "Image Import", "Privacy Policy", "Help", "About"};
    const int scale = std::max(1, int(std::lround(3 / zoom())));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(titles[i]);
        const auto [top, bottom] = rows[i];
        EXPECT_NEAR(bottom - top, rows[0].second - rows[0].first, 2) << "the row is cut";
        EXPECT_LT(bottom, height_ - 1) << "the row runs to the window's edge";
        // Right of the icon, from where the walk channel says the title starts.
        const auto text = shown(std::string("\"") + titles[i], 20);
        ASSERT_TRUE(text) << "the walk channel lists no title";
        const int left = text->x - px(4);
        const std::string said = lumora::test::wordsIn(
            *shot, left, top, list->x + list->w - left, bottom - top + 1, scale,
            "lumora-settings-" + size + "-row" + std::to_string(i) + ".png", lumora::test::Layout::Line);
        EXPECT_NE(said.find(titles[i]), std::string::npos) << "the row reads \"" << said << "\"";
    }
    const auto about = shown("\"About", 20);
    ASSERT_TRUE(about) << "the walk channel lists no About";
    clickAt(about->midX(), rows.back().first + px(3));
    std::string title;
    EXPECT_TRUE(waitFor("lumora-settings-" + size + "-about.png",
                        [&](const Picture& p) {
                            title = lumora::test::wordsIn(p, 0, 0, width_ / 2, px(44), scale,
                                                          "lumora-settings-" + size + "-title.png",
                                                          lumora::test::Layout::Line);
                            return title.find("About") != std::string::npos;
                        }))
        << "the tap on About shows no About page: its title reads \"" << title << "\"";
}

INSTANTIATE_TEST_SUITE_P(Sizes, LumoraSettingsListXTest,
                         testing::ValuesIn(lumora::test::sizesFor({{1280, 800}, {768, 1024}})), sizeName);

INSTANTIATE_TEST_SUITE_P(Sizes, LumoraModalDimXTest,
                         testing::ValuesIn(lumora::test::sizesFor({{1024, 768}, {800, 1280}})), sizeName);

}  // namespace

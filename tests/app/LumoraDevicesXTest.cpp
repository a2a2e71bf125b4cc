// Two devices of one account: two lumora executables, each with its home, its storage
// folder and its private X server, both signed in to the loopback cloud stand-in with sync
// on. Device A deletes a project, renames one and moves one into a folder by taps on its
// gallery; device B's gallery and store follow, the folder opened there holding the moved
// one. B then runs alone (started again while A is down, and again on a change of the
// account), and A, started again, runs: nothing comes back on either device or on the
// stand-in. Then the same project changes on both while B is down (painted and saved in A's
// editor, saved on B): both versions kept on every side and shown in both galleries, one
// under the copy's name. A run refused while the other device's run holds the cloud's lock is
// run again by the program after a pause. The probes stand where the grid lays its cells
// out in the window's size, the controls tapped where the program's walk channel says they are
// drawn; every picture is kept as an artifact. CI runs a landscape size, the benches all four.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "CloudSignIn.h"
#include "GalleryProjects.h"
#include "GalleryScreen.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/display/BitmapData.h"
#include "editor/app/QKEditorView.h"
#include "editor/tool/QKTool.h"
#include "engine/api/ApiTestUtil.h"
#include "engine/fs/OrvaneServer.h"
#include "projectfile/QKProjectFile.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/Picture.h"
#include "support/PictureScan.h"
#include "support/ProgramWindow.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "support/WindowSizes.h"

namespace {

namespace fs = std::filesystem;
using app::test::GalleryScreen;
using lumora::test::Picture;
using lumora::test::WindowSize;
using Cell = GalleryScreen::Point;

constexpr std::uint32_t kScreenBack = 0x323232;
constexpr std::uint32_t kRed = 0xC03020, kBlue = 0x2060C0, kGreen = 0x30A040, kYellow = 0xE0C020;
constexpr std::uint32_t kPurple = 0x8040C0;
// A folder's card (the application's artwork), in the middle of its cell's picture.
constexpr std::uint32_t kFolder = 0x3D3D3D;
constexpr std::uint32_t kCanvasBack = editor::app::QKEditorView::DEFAULT_BACK_COLOR;
constexpr std::uint32_t kPaint = editor::tool::QKTool::DEFAULT_GLOBAL_COLOR;

using app::test::flatProject;
using lumora::test::readWholeFile;

// Written as the application writes a project: whole beside it, then renamed over it.
void save(const fs::path& p, const std::string& bytes) {
    const fs::path part = p.string() + ".part";
    std::ofstream(part, std::ios::binary) << bytes;
    fs::rename(part, p);
}

// The files of a tree and their bytes (folders with a trailing "/" and no bytes), the
// engine's own folder left out.
std::map<std::string, std::string> treeOf(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().lexically_relative(root).generic_string();
        if (name.rfind("_tsdata_", 0) == 0) continue;
        if (it->is_directory())
            out[name + "/"];
        else
            out[name] = readWholeFile(it->path());
    }
    return out;
}
std::string namesOf(const std::map<std::string, std::string>& tree) {
    std::string out;
    for (const auto& [name, bytes] : tree) out += name + " (" + std::to_string(bytes.size()) + "); ";
    return out;
}

// What the first six cells show in their picture's middle: a project's colour where it is
// near one (a saved thumbnail is drawn again), else the pixel.
std::vector<std::uint32_t> cellsOf(const GalleryScreen& g, const Picture& p) {
    const auto near = [](std::uint32_t a, std::uint32_t b) {
        for (int shift : {16, 8, 0})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 24) return false;
        return true;
    };
    std::vector<std::uint32_t> out;
    for (int i = 0; i < 6; ++i) {
        std::uint32_t rgb = p.at(g.thumbMiddle(i).x, g.thumbMiddle(i).y);
        for (std::uint32_t project : {kRed, kBlue, kGreen, kYellow, kPurple})
            if (near(rgb, project)) rgb = project;
        out.push_back(rgb);
    }
    return out;
}
// The cell showing a colour, or -1.
int cellOf(const GalleryScreen& g, const Picture& p, std::uint32_t rgb) {
    const auto cells = cellsOf(g, p);
    const auto found = std::find(cells.begin(), cells.end(), rgb);
    return found == cells.end() ? -1 : int(found - cells.begin());
}
// The cells show these, in any order, and nothing after them.
bool showsExactly(const GalleryScreen& g, const Picture& p, std::multiset<std::uint32_t> wanted) {
    const auto cells = cellsOf(g, p);
    const std::size_t count = wanted.size();
    if (count >= cells.size()) return false;
    if (std::multiset<std::uint32_t>(cells.begin(), cells.begin() + long(count)) != wanted) return false;
    return std::all_of(cells.begin() + long(count), cells.end(), [](std::uint32_t c) { return c == kScreenBack; });
}
// A cell showing the synced badge whole and opaque, drawn at the screen's zoom 4 from the
// cell's left, centred on the title's row (or a pixel aside: the zoomed layout rounds).
bool syncedBadge(const GalleryScreen& g, const Picture& p, int index) {
    auto picture = g.badge(gallery::QKGalleryBadges::STATE_SYNCED);
    if (!picture) return false;
    const Cell at = g.badgeAt(index, *picture);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            int opaque = 0, matching = 0;
            for (int y = 0; y < picture->height(); ++y)
                for (int x = 0; x < picture->width(); ++x) {
                    const std::uint32_t argb = picture->getPixel32(x, y);
                    if ((argb >> 24) != 0xFF) continue;
                    ++opaque;
                    const std::uint32_t got = p.at(at.x + dx + x, at.y + dy + y);
                    bool near = true;
                    for (int shift : {16, 8, 0})
                        near = near && std::abs(int((argb >> shift) & 0xFF) - int((got >> shift) & 0xFF)) <= 12;
                    matching += near;
                }
            if (opaque > 0 && matching > opaque * 4 / 5) return true;
        }
    return false;
}

// Where the editor shows a document of one colour: the box of that colour's pixels over the
// canvas's grey, when the grey frames it on the left and the right.
struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool operator==(const Box&) const = default;
};
std::optional<Box> documentOf(const Picture& p, std::uint32_t rgb) {
    const auto shown = lumora::test::scan(p, lumora::test::Colours::exactly(rgb)).box;
    Box box{shown.left, shown.top, shown.right, shown.bottom};
    if (box.right - box.left < 40 || box.bottom - box.top < 30) return std::nullopt;
    const int middle = (box.top + box.bottom) / 2;
    if (box.left < 1 || box.right + 1 >= p.width || p.at(box.left - 1, middle) != kCanvasBack ||
        p.at(box.right + 1, middle) != kCanvasBack)
        return std::nullopt;
    return box;
}
bool bluish(std::uint32_t rgb) { return int(rgb & 0xFF) > int((rgb >> 16) & 0xFF) + 40; }

class LumoraDevicesXTest : public ::testing::TestWithParam<WindowSize> {
protected:
    struct Device {
        lumora::test::TempDir home, runtime;
        std::optional<lumora::test::VirtualScreen> screen;
        // Its walk channel is the window's (walk_): a press it sends waits until the program
        // takes presses, as a single program's does.
        lumora::test::ProgramWindow window;
        std::string name;
        // A tap at the middle of the named control once the program shows it at rest.
        void tap(const std::string& control) {
            const auto box = window.walk_->waitForView(control);
            ASSERT_TRUE(box) << name << " shows no " << control;
            window.clickAt(box->midX(), box->midY());
        }
        // What the program said (its output), and how much of it before its last start.
        fs::path said() const { return runtime.path() / "output.txt"; }
        std::size_t heard = 0;
        fs::path store() const { return home.path() / ".local/share/lumora/sync/files"; }
        void start() {
            heard = readWholeFile(said()).size();
            window.start();
        }
        // The failed runs the program told of since its last start.
        std::string failures() const {
            const std::string all = readWholeFile(said()), text = all.substr(std::min(heard, all.size()));
            std::string out;
            for (std::size_t at = text.find("Sync Error"); at != std::string::npos;
                 at = text.find("Sync Error", at + 1))
                out += name + ": " + text.substr(at, text.find('\n', at) - at) + "\n";
            return out;
        }
    };

    void SetUp() override {
        grid_.width = GetParam().width;
        grid_.height = GetParam().height;
        if (!a_.window.xvfb_ || !a_.window.xwd_ || !a_.window.xdotool_)
            GTEST_SKIP() << "Xvfb, xwd or xdotool is not installed (scripts/setup)";
        ASSERT_TRUE(cloud_.ok) << cloud_.ServerLog();
        cloud_.Control("{\"wipe\": 1}");
        lumora::test::usePrivateHome(env_, a_.home.path().string(), a_.runtime.path().c_str());
        // The stand-in's certificates: trusted by the cloud client and by the engine.
        env_.set("LUMORA_EXTRA_CA", ts::test::Pki().caPem.c_str());
        env_.set("LUMORA_SYNC_EXTRA_CA", ts::test::Pki().caPem.c_str());
        for (Device* d : {&a_, &b_}) {
            app::test::storeSignedInWithSyncOn(d->home.path() / ".local/share/lumora", cloud_.port,
                                               d == &a_ ? ts::test::kRefreshToken : ts::test::kOtherRefreshToken);
            fs::create_directories(d->store());
            d->screen.emplace(*d->window.xvfb_,
                              std::to_string(grid_.width) + "x" + std::to_string(grid_.height) + "x24");
            ASSERT_FALSE(d->screen->display().empty()) << "Xvfb did not start";
            ::chmod(d->runtime.path().c_str(), 0700);
            d->window.watch(LUMORA_BINARY, d->screen->display(), grid_.width, grid_.height, 600, 50);
            d->window.output(d->said().string());
            d->name = d == &a_ ? "A" : "B";
            const std::string socket = (d->runtime.path() / "walk.sock").string();
            d->window.walk_.emplace(socket);
            d->window.environment({"HOME=" + d->home.path().string(), "XDG_RUNTIME_DIR=" + d->runtime.path().string(),
                                   "DISPLAY=" + d->screen->display(), "LUMORA_WALK=" + socket});
        }
        lumora::test::showOn(env_, *a_.screen);
        aeris::ArtworkLibrary::setInstance(
            std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
    }
    void TearDown() override {
        aeris::ArtworkLibrary::setInstance(nullptr);
        a_.window.stop();
        b_.window.stop();
    }

    // On a device: the project of a cell opened with a tap on its picture, once the editor
    // shows it at rest (the same box over three shots, each followed by the program saying
    // it is idle: pictures alone stay the same while a loaded program draws no frame); a stroke
    // along the top of it, taken by the canvas; Done, and the close panel's Save once it is
    // up and at rest.
    void paintOn(Device& d, int index, std::uint32_t rgb) {
        d.window.clickAt(grid_.thumbMiddle(index).x, grid_.thumbMiddle(index).y);
        std::optional<Box> last;
        int same = 0;
        ASSERT_TRUE(d.window.waitFor(shot("editor"), [&](const Picture& p) {
            const auto now = documentOf(p, rgb);
            same = now && last && *now == *last && d.window.walk_->waitForIdle(1) ? same + 1 : 0;
            last = now;
            return same >= 2;
        })) << "the project did not open in the editor";
        const Box box = *last;
        const int y = box.top + (box.bottom - box.top) / 8, from = box.left + (box.right - box.left) / 10,
                  to = box.right - (box.right - box.left) / 10;
        std::string moves = "mousemove --sync " + std::to_string(from) + " " + std::to_string(y) + " mousedown 1";
        for (int step = 1; step <= 8; ++step)
            moves += " mousemove --sync " + std::to_string(from + (to - from) * step / 8) + " " + std::to_string(y);
        const std::optional<double> released = d.window.walk_->releases();
        ASSERT_TRUE(released) << d.name << "'s walk channel does not answer";
        ASSERT_NO_FATAL_FAILURE(d.window.xdo(moves + " mouseup 1"));
        std::string why;
        ASSERT_TRUE(d.window.walk_->handledBy("QKEditorView", *released, why))
            << d.name << "'s canvas did not take the stroke: " << why;
        ASSERT_TRUE(d.window.waitFor(shot("stroke"), [&](const Picture& p) {
            return bluish(p.at((box.left + box.right) / 2, y));
        })) << "the stroke did not paint";
        const auto before = d.window.dump();
        ASSERT_TRUE(before);
        ASSERT_NO_FATAL_FAILURE(d.tap("editorDoneButtonqkbar"));
        const auto save = d.window.walk_->waitForView("closeModelSaveButton");
        ASSERT_TRUE(save) << "no close panel";
        const std::uint32_t under = before->at(save->midX(), save->midY());
        auto steady = std::make_shared<std::uint32_t>(~0u);
        ASSERT_TRUE(d.window.waitFor(shot("close-panel"), [steady, under, save](const Picture& p) {
            const std::uint32_t now = p.at(save->midX(), save->midY());
            const bool still = now == *steady;
            *steady = now;
            return still && now != under;
        })) << "the close panel is not drawn";
        d.window.clickAt(save->midX(), save->midY());
    }

    // A picture of the device's grid the same twice running that satisfies `like`.
    std::optional<Picture> settled(Device& d, const std::string& artifact,
                                   const std::function<bool(const Picture&)>& like) {
        auto last = std::make_shared<std::vector<std::uint32_t>>();
        return d.window.waitFor(artifact, [&, last](const Picture& p) {
            std::vector<std::uint32_t> now(p.rgb.begin() + grid_.px(50) * p.width, p.rgb.end());
            const bool same = now == *last;
            *last = std::move(now);
            return same && like(p);
        });
    }
    // The cells show these, each synced.
    bool allSynced(const Picture& p, const std::multiset<std::uint32_t>& wanted) const {
        if (!showsExactly(p, wanted)) return false;
        const auto cells = cellsOf(p);
        for (std::size_t i = 0; i < wanted.size(); ++i)
            if (cells[i] != kFolder && !syncedBadge(p, int(i))) return false;
        return true;
    }
    // Whether the tree is `wanted` on every device and on the stand-in.
    bool everywhere(const std::map<std::string, std::string>& wanted) {
        return treeOf(a_.store()) == wanted && treeOf(b_.store()) == wanted && treeOf(cloud_.tree()) == wanted;
    }
    // Waits until `done`: a run refused for the other device's run (the cloud's lock held)
    // is run again by the program after a pause.
    bool follows(const std::function<bool()>& done) { return a_.window.until(done, 120); }
    std::string trees() {
        return "\nA: " + namesOf(treeOf(a_.store())) + "\nB: " + namesOf(treeOf(b_.store())) +
               "\nstand-in: " + namesOf(treeOf(cloud_.tree())) + "\n" + a_.failures() + b_.failures();
    }

    // The grid's cells in the window, for the probes.
    std::vector<std::uint32_t> cellsOf(const Picture& p) const { return ::cellsOf(grid_, p); }
    int cellOf(const Picture& p, std::uint32_t rgb) const { return ::cellOf(grid_, p, rgb); }
    bool showsExactly(const Picture& p, const std::multiset<std::uint32_t>& wanted) const {
        return ::showsExactly(grid_, p, wanted);
    }
    bool syncedBadge(const Picture& p, int index) const { return ::syncedBadge(grid_, p, index); }
    Cell thumbMiddle(int index) const { return grid_.thumbMiddle(index); }
    Cell titleMiddle(int index) const { return grid_.titleMiddle(index); }
    std::vector<std::uint32_t> titleOf(const Picture& p, int index) const { return grid_.titleOf(p, index); }
    // An artifact's name, with the window's size.
    std::string shot(const std::string& what) const {
        return "lumora-devices-" + std::to_string(grid_.width) + "x" + std::to_string(grid_.height) + "-" + what +
               ".png";
    }
    // A point of the stage in window pixels, from its place in units.
    int px(double units) const { return grid_.px(units); }

    GalleryScreen grid_;
    ts::test::NotSystemGroupScope group_;
    ts::test::OrvaneServer cloud_;
    lumora::test::EnvGuard env_;
    // After the stand-in: the programs end before it does.
    Device a_, b_;
};

TEST_P(LumoraDevicesXTest, DeletionsRenamesAndMovesOfOneDeviceStayDoneOnTheOtherAndBothEditsAreKept) {
    const std::string keep = flatProject(192, 144, kRed), gone = flatProject(160, 120, kBlue),
                      old = flatProject(128, 96, kGreen), trip = flatProject(96, 72, kYellow);
    std::map<std::string, std::string> tree{
        {"Album/", ""}, {"Keep.kldx", keep}, {"Gone.kldx", gone}, {"Old.kldx", old}, {"Trip.kldx", trip}};
    fs::create_directories(a_.store() / "Album");
    for (const auto& [name, bytes] : tree)
        if (name.back() != '/') save(a_.store() / name, bytes);
    const std::multiset<std::uint32_t> all{kRed, kBlue, kGreen, kYellow, kFolder};

    // A puts them up; B, started after, brings them down.
    a_.start();
    ASSERT_TRUE(a_.window.until([&] { return treeOf(cloud_.tree()) == tree; })) << trees() << cloud_.ServerLog();
    b_.start();
    ASSERT_TRUE(b_.window.until([&] { return everywhere(tree); })) << trees();
    const auto listedA = settled(a_, shot("a-listed"), [&](const Picture& p) { return allSynced(p, all); });
    ASSERT_TRUE(listedA) << "A does not show the projects synced";
    const auto listedB = settled(b_, shot("b-listed"), [&](const Picture& p) { return allSynced(p, all); });
    ASSERT_TRUE(listedB) << "B does not show the projects synced";
    const auto greenTitle = titleOf(*listedB, cellOf(*listedB, kGreen));

    // On A, by taps where the gallery draws its controls: Delete, Gone's picture, OK.
    ASSERT_NO_FATAL_FAILURE(a_.tap("galleryDeleteButton"));
    const Cell goneCell = thumbMiddle(cellOf(*listedA, kBlue));
    a_.window.clickAt(goneCell.x, goneCell.y);
    ASSERT_NO_FATAL_FAILURE(a_.tap("gallerySelectOK"));
    ASSERT_TRUE(a_.window.until([&] { return !fs::exists(a_.store() / "Gone.kldx"); }, 30)) << "A did not delete Gone";
    tree.erase("Gone.kldx");

    // A tap on Old's title, the name panel (its ground from side to side) and Done.
    const auto threeLeft = settled(a_, shot("a-deleted"), [&](const Picture& p) {
        return showsExactly(p, {kRed, kGreen, kYellow, kFolder}) && p.at(px(20), px(300)) == kScreenBack;
    });
    ASSERT_TRUE(threeLeft) << "A still shows the deleted project";
    const Cell oldTitle = titleMiddle(cellOf(*threeLeft, kGreen));
    a_.window.clickAt(oldTitle.x, oldTitle.y);
    const auto field = a_.window.walk_->waitForView("galleryEditTextField");
    ASSERT_TRUE(field) << "no name panel";
    // Its ground probed below the project's picture (in its middle, lower in a tall window).
    ASSERT_TRUE(a_.window.waitFor(shot("a-rename"), [&](const Picture& p) {
        const int below = p.height - px(20);
        const auto ground = p.at(px(20), below);
        return ground != kScreenBack && p.at(p.width / 2, below) == ground && p.at(p.width - px(20), below) == ground &&
               p.at(field->midX(), field->midY()) != ground;
    })) << "the name panel is not drawn";
    a_.window.clickAt(field->midX(), field->midY());
    a_.window.xdo("key --clearmodifiers End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace");
    a_.window.xdo("type --delay 20 'Fresh'");
    ASSERT_NO_FATAL_FAILURE(a_.tap("galleryEditTextDone"));
    ASSERT_TRUE(a_.window.until(
        [&] { return fs::exists(a_.store() / "Fresh.kldx") && !fs::exists(a_.store() / "Old.kldx"); }, 30))
        << "A did not rename Old";
    tree.erase("Old.kldx");
    tree["Fresh.kldx"] = old;

    // Move, Trip's picture, OK; Album's picture in the browser, Move Here.
    const auto renamed = settled(a_, shot("a-renamed"), [&](const Picture& p) {
        return showsExactly(p, {kRed, kGreen, kYellow, kFolder}) && p.at(px(20), px(300)) == kScreenBack;
    });
    ASSERT_TRUE(renamed) << "A's gallery is not back after the rename";
    ASSERT_NO_FATAL_FAILURE(a_.tap("galleryMoveButton"));
    const Cell tripCell = thumbMiddle(cellOf(*renamed, kYellow)), albumCell = thumbMiddle(cellOf(*renamed, kFolder));
    a_.window.clickAt(tripCell.x, tripCell.y);
    ASSERT_NO_FATAL_FAILURE(a_.tap("gallerySelectOK"));
    ASSERT_TRUE(a_.window.waitFor(shot("a-move-browser"),
                                  [&](const Picture& p) { return p.at(albumCell.x, albumCell.y) == kFolder; }));
    a_.window.clickAt(albumCell.x, albumCell.y);
    ASSERT_NO_FATAL_FAILURE(a_.tap("galleryMoveOK"));
    ASSERT_TRUE(a_.window.until(
        [&] { return fs::exists(a_.store() / "Album/Trip.kldx") && !fs::exists(a_.store() / "Trip.kldx"); }, 30))
        << "A did not move Trip";
    tree.erase("Trip.kldx");
    tree["Album/Trip.kldx"] = trip;

    // B follows, its store and its window: Gone gone, Old shown with its new title, Trip's
    // cell given way.
    ASSERT_TRUE(follows([&] { return everywhere(tree); })) << trees();
    const std::multiset<std::uint32_t> after{kRed, kGreen, kFolder};
    EXPECT_TRUE(settled(a_, shot("a-done"), [&](const Picture& p) { return allSynced(p, after); }))
        << "A does not show what is left, synced";
    const auto followed = settled(b_, shot("b-followed"), [&](const Picture& p) {
        return allSynced(p, after) && titleOf(p, cellOf(p, kGreen)) != greenTitle;
    });
    ASSERT_TRUE(followed) << "B's gallery did not follow A";
    // Album opened on B by a tap: under the navigation bar Back first, then Trip; a tap on
    // Back's title leaves.
    const Cell albumOnB = thumbMiddle(cellOf(*followed, kFolder));
    b_.window.clickAt(albumOnB.x, albumOnB.y);
    grid_.inFolder = true;
    EXPECT_TRUE(b_.window.waitFor(shot("b-album"), [&](const Picture& p) {
        const auto cells = cellsOf(p);
        return cells[0] == kScreenBack && cells[1] == kYellow && cells[2] == kScreenBack && syncedBadge(p, 1);
    })) << "B's Album does not show Trip";
    b_.window.clickAt(titleMiddle(0).x, titleMiddle(0).y);
    grid_.inFolder = false;
    EXPECT_TRUE(settled(b_, shot("b-back"), [&](const Picture& p) { return allSynced(p, after); }))
        << "B did not come back from Album";

    // B's own rounds, A down: restarted, then a change of the account's (a folder made
    // elsewhere) runs it again. Then A, started again, runs. Nothing comes back anywhere.
    a_.window.stop();
    b_.window.stop();
    b_.start();
    EXPECT_TRUE(settled(b_, shot("b-restarted"), [&](const Picture& p) { return allSynced(p, after); }))
        << "B after its restart";
    cloud_.Control(R"({"other": [["mkdir", "/Nudge"]]})");
    tree["Nudge/"];
    EXPECT_TRUE(b_.window.until([&] { return treeOf(b_.store()) == tree && treeOf(cloud_.tree()) == tree; }))
        << trees();
    a_.start();
    EXPECT_TRUE(follows([&] { return everywhere(tree); })) << trees();
    const std::multiset<std::uint32_t> nudged{kRed, kGreen, kFolder, kFolder};
    EXPECT_TRUE(settled(a_, shot("a-after-rounds"), [&](const Picture& p) { return allSynced(p, nudged); }))
        << "A after B's rounds";
    EXPECT_TRUE(settled(b_, shot("b-after-rounds"), [&](const Picture& p) { return allSynced(p, nudged); }))
        << "B after its rounds";
    ASSERT_FALSE(HasFailure());

    // Keep changed on both while B is down: painted on and saved in A's editor, its new
    // version goes up; B's, once it runs again, is kept beside it under the copy's name;
    // every side holds both, every gallery shows both.
    b_.window.stop();
    const std::string mine = flatProject(120, 90, kPurple);
    save(b_.store() / "Keep.kldx", mine);
    const auto beforeEdit = settled(a_, shot("a-before-edit"), [&](const Picture& p) { return allSynced(p, nudged); });
    ASSERT_TRUE(beforeEdit);
    ASSERT_NO_FATAL_FAILURE(paintOn(a_, cellOf(*beforeEdit, kRed), kRed));
    std::string theirs;
    ASSERT_TRUE(a_.window.until([&] {
        theirs = readWholeFile(a_.store() / "Keep.kldx");
        return theirs != keep && readWholeFile(cloud_.tree() / "Keep.kldx") == theirs;
    })) << "A's save did not go up"
        << trees();
    b_.start();
    std::string copy;
    const bool kept = follows([&] {
        const auto here = treeOf(b_.store());
        copy.clear();
        for (const auto& [name, bytes] : here)
            if (name.rfind("Keep (", 0) == 0) copy = name;
        // Mid-run the copy can be in before the cloud's version is.
        if (copy.empty() || !here.count("Keep.kldx")) return false;
        auto wanted = tree;
        wanted.erase("Keep.kldx");
        wanted["Keep.kldx"] = here.at("Keep.kldx");
        wanted[copy] = here.at(copy);
        return std::set<std::string>{wanted["Keep.kldx"], wanted[copy]} == std::set<std::string>{mine, theirs} &&
               treeOf(a_.store()) == wanted && here == wanted && treeOf(cloud_.tree()) == wanted;
    });
    EXPECT_TRUE(kept) << "both versions are not kept everywhere" << trees();
    EXPECT_TRUE(std::regex_match(copy, std::regex(R"(Keep \(Conflicted copy from [^%]+ on \d{4}-\d{2}-\d{2}\)\.kldx)")))
        << copy;
    // A's painted version shows red in its cell's middle.
    const std::multiset<std::uint32_t> both{kPurple, kRed, kGreen, kFolder, kFolder};
    EXPECT_TRUE(settled(a_, shot("a-both"), [&](const Picture& p) { return allSynced(p, both); }))
        << "A does not show both versions";
    EXPECT_TRUE(settled(b_, shot("b-both"), [&](const Picture& p) { return allSynced(p, both); }))
        << "B does not show both versions";
}

INSTANTIATE_TEST_SUITE_P(Sizes, LumoraDevicesXTest, ::testing::ValuesIn(lumora::test::sizesFor({{1024, 768}})),
                         [](const ::testing::TestParamInfo<WindowSize>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace

// The lumora executable signed in to the loopback cloud stand-in with sync on, on a private
// X server: a stored project goes queued, then synced, and reaches the stand-in as it is
// here; opened from the gallery, painted on and saved, it goes queued and synced again, the
// stand-in holding the saved file. Another client's project comes in dimmed with the
// download badge and a bar part way, then enabled with its thumbnail; its deletion takes
// the cell away; its rename gives the cell its new title at its sorted place, and its move
// into a new folder leaves the folder's cell. Then the program is killed outright at a
// seeded point while downloads run and started again: nothing lost or cut on either side,
// no temporary in the store or on the screen, every badge synced; a project changed on
// both sides while it was down is kept twice, each side's bytes under its own name, the
// copy's suffix filled in, both at their sorted places. The probes stand where the grid
// lays its cells out in the window's size, the controls tapped where the program's walk channel
// says they are drawn; every picture is kept as an artifact. CI runs a portrait size (each
// test its own), the benches all four.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CloudSignIn.h"
#include "GalleryProjects.h"
#include "GalleryScreen.h"
#include "StartupAnswers.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BitmapData.h"
#include "editor/app/QKEditorView.h"
#include "editor/tool/QKTool.h"
#include "engine/api/ApiTestUtil.h"
#include "engine/api/SyncApi.h"
#include "engine/fs/OrvaneServer.h"
#include "projectfile/QKProjectFile.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/Picture.h"
#include "support/PictureScan.h"
#include "support/ProgramWindow.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "support/WindowSizes.h"
#include "support/WindowWords.h"
// Last: Xlib's macros reach nothing after it.
#include "support/FrameCatch.h"

namespace {

namespace fs = std::filesystem;
using gallery::QKGalleryGrid;
using lumora::test::Picture;
using lumora::test::WindowSize;

constexpr std::uint32_t kScreenBack = 0x323232;
constexpr std::uint32_t kRed = 0xC03020, kBlue = 0x2060C0, kGreen = 0x30A040, kYellow = 0xE0C020;
constexpr std::uint32_t kPurple = 0x8040C0, kTeal = 0x40B0B0;
// A folder's card (the application's artwork), in the middle of its cell's picture.
constexpr std::uint32_t kFolder = 0x3D3D3D;
constexpr std::uint32_t kCanvasBack = editor::app::QKEditorView::DEFAULT_BACK_COLOR;
constexpr std::uint32_t kPaint = editor::tool::QKTool::DEFAULT_GLOBAL_COLOR;

using app::test::flatProject;
using lumora::test::readWholeFile;

std::string base64(const std::string& bytes) {
    static const char* const table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = std::uint8_t(bytes[i]) << 16 | std::uint8_t(bytes[i + 1]) << 8 | std::uint8_t(bytes[i + 2]);
        for (int s : {18, 12, 6, 0}) out += table[(v >> s) & 63];
    }
    if (i < bytes.size()) {
        std::uint32_t v = std::uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= std::uint8_t(bytes[i + 1]) << 8;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// When a file came to be here (its birth time where the file system keeps one, else its
// modification time), in milliseconds.
double birthOf(const fs::path& p) {
    struct statx info {};
    if (::statx(AT_FDCWD, p.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) return 0;
    const auto& t = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// The files of a tree (folders with a trailing "/"), the engine's own folder left out.
std::set<std::string> treeOf(const fs::path& root) {
    std::set<std::string> out;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().lexically_relative(root).generic_string();
        if (name.rfind("_tsdata_", 0) == 0) continue;
        out.insert(name + (it->is_directory() ? "/" : ""));
    }
    return out;
}

class LumoraSyncXTest : public lumora::test::ProgramScreenTest, public ::testing::WithParamInterface<WindowSize> {
protected:
    void SetUp() override {
        grid_.width = GetParam().width;
        grid_.height = GetParam().height;
        if (!openScreen(grid_.width, grid_.height)) return;
        ASSERT_TRUE(cloud_.ok) << cloud_.ServerLog();
        cloud_.Control("{\"wipe\": 1}");
        // The stand-in's certificates: trusted by the cloud client and by the engine.
        env_.set("LUMORA_EXTRA_CA", ts::test::Pki().caPem.c_str());
        env_.set("LUMORA_SYNC_EXTRA_CA", ts::test::Pki().caPem.c_str());
        app::test::storeSignedInWithSyncOn(home_.path() / ".local" / "share" / "lumora", cloud_.port,
                                           ts::test::kRefreshToken, wifiOnlyByDefault_);
        watch(LUMORA_BINARY, screen_->display(), grid_.width, grid_.height, 600, 50);
        const std::string socket = (runtime_.path() / "walk.sock").string();
        environment({"LUMORA_WALK=" + socket});
        walk_.emplace(socket);
        aeris::ArtworkLibrary::setInstance(
            std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
    }
    void TearDown() override {
        aeris::ArtworkLibrary::setInstance(nullptr);
        ProgramScreenTest::TearDown();
    }

    fs::path store() const { return home_.path() / ".local/share/lumora/sync/files"; }

    using Cell = app::test::GalleryScreen::Point;
    Cell cellAt(int index) const { return grid_.cellAt(index); }
    Cell thumbMiddle(int index) const { return grid_.thumbMiddle(index); }
    int px(double units) const { return grid_.px(units); }
    // An artifact's name, with the window's size.
    std::string shot(const std::string& what) const {
        return "lumora-" + std::to_string(grid_.width) + "x" + std::to_string(grid_.height) + "-" + what + ".png";
    }
    // A tap at the middle of the named control once the program shows it at rest.
    void tap(const std::string& control) {
        const auto box = walk_->waitForView(control);
        ASSERT_TRUE(box) << "no " << control << " shown";
        clickAt(box->midX(), box->midY());
    }

    // How a cell shows a badge: the share of the badge picture's opaque pixels that the
    // screen shows as the picture blended at one opacity over the screen's back; and
    // that opacity. The badge, drawn at the screen's zoom, stands 4 from the cell's left,
    // centred on the title's row (or a pixel aside: the zoomed layout rounds).
    struct BadgeSeen {
        double match = 0;
        double alpha = 0;
    };
    BadgeSeen badgeAt(const Picture& p, int index, const char* state) {
        auto picture = grid_.badge(state);
        if (!picture) return {};
        const Cell at = grid_.badgeAt(index, *picture);
        BadgeSeen best;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const BadgeSeen seen = badgeAt(p, *picture, at.x + dx, at.y + dy);
                if (seen.match > best.match) best = seen;
            }
        return best;
    }
    BadgeSeen badgeAt(const Picture& p, const aeris::BitmapData& badge, int left, int top) {
        const aeris::BitmapData* picture = &badge;
        std::vector<double> alphas;
        struct Sample {
            std::uint32_t want, got;
        };
        std::vector<Sample> samples;
        for (int y = 0; y < picture->height(); ++y)
            for (int x = 0; x < picture->width(); ++x) {
                const std::uint32_t argb = picture->getPixel32(x, y);
                if ((argb >> 24) != 0xFF) continue;
                samples.push_back({argb & 0xFFFFFF, p.at(left + x, top + y)});
            }
        if (samples.empty()) return {};
        // The opacity from the channel farthest from the back.
        for (const auto& s : samples)
            for (int shift : {16, 8, 0}) {
                const double want = (s.want >> shift) & 0xFF, got = (s.got >> shift) & 0xFF,
                             back = (kScreenBack >> shift) & 0xFF;
                if (std::abs(want - back) > 80) alphas.push_back((got - back) / (want - back));
            }
        if (alphas.empty()) return {};
        std::sort(alphas.begin(), alphas.end());
        const double alpha = alphas[alphas.size() / 2];
        int matching = 0;
        for (const auto& s : samples) {
            bool near = true;
            for (int shift : {16, 8, 0}) {
                const double want = (s.want >> shift) & 0xFF, got = (s.got >> shift) & 0xFF,
                             back = (kScreenBack >> shift) & 0xFF;
                near = near && std::abs(want * alpha + back * (1 - alpha) - got) <= 12;
            }
            matching += near;
        }
        return {double(matching) / samples.size(), alpha};
    }
    bool badgeShown(const Picture& p, int index, const char* state, bool dimmed = false) {
        const auto seen = badgeAt(p, index, state);
        return seen.match > 0.8 && (dimmed ? seen.alpha > 0.15 && seen.alpha < 0.8 : seen.alpha > 0.9);
    }
    // What the cells of a kept picture show of the synced badge (match, opacity), for a
    // failure's message.
    std::string badgesOn(const std::string& artifact, int cells,
                         const char* state = gallery::QKGalleryBadges::STATE_SYNCED) {
        const auto p = lumora::test::readPNG((lumora::test::artifactDir() / artifact).string());
        if (!p) return "(no picture)";
        std::string out;
        for (int i = 0; i < cells; ++i) {
            const auto seen = badgeAt(*p, i, state);
            out += std::to_string(i) + ": " + std::to_string(seen.match) + " " + std::to_string(seen.alpha) + "; ";
        }
        return out;
    }
    // The cloud button's pixels, where the program draws it.
    std::vector<std::uint32_t> buttonLook(const Picture& p) const {
        std::vector<std::uint32_t> look;
        for (int y = cloudButton_.y; y < cloudButton_.y + cloudButton_.h; ++y)
            for (int x = cloudButton_.x; x < cloudButton_.x + cloudButton_.w; ++x) look.push_back(p.at(x, y));
        return look;
    }
    static bool near(std::uint32_t a, std::uint32_t b) {
        for (int shift : {16, 8, 0})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 24) return false;
        return true;
    }
    // A cell's title row right of its badge.
    std::vector<std::uint32_t> titleOf(const Picture& p, int index) const { return grid_.titleOf(p, index); }
    static bool bluish(std::uint32_t rgb) { return int(rgb & 0xFF) > int((rgb >> 16) & 0xFF) + 40; }
    // A cell's thumbnail showing a colour somewhere (near it: the thumbnail is scaled).
    bool thumbnailHas(const Picture& p, int index, std::uint32_t rgb) const {
        const Cell c = cellAt(index);
        const int side = px(QKGalleryGrid::THUMB_SIDE),
                  left = c.x + px((QKGalleryGrid::ITEM_WIDTH - QKGalleryGrid::THUMB_SIDE) / 2);
        for (int y = c.y; y < c.y + side; ++y)
            for (int x = left; x < left + side; ++x)
                if (near(p.at(x, y), rgb)) return true;
        return false;
    }
    // A project's bar along the foot of its thumbnail: the length of the bluish run from
    // the cell's left (0: none).
    int barLength(const Picture& p, int index) const {
        const Cell c = cellAt(index);
        const int y = c.y + px(QKGalleryGrid::THUMB_SIDE - QKGalleryGrid::PROGRESS_HEIGHT / 2 - 2);
        const auto bluish = [&](int x) {
            const std::uint32_t rgb = p.at(x, y);
            return int(rgb & 0xFF) > int((rgb >> 16) & 0xFF) + 20;
        };
        int x = c.x + 1;
        while (x < c.x + px(4) && !bluish(x)) ++x;
        const int first = x;
        while (x < c.x + px(QKGalleryGrid::ITEM_WIDTH) && bluish(x)) ++x;
        return x - first;
    }

    // Where the editor shows a document of one colour: the box of that colour's pixels
    // over the canvas's grey, when the grey frames it on the left and the right.
    struct Box {
        int left = 0, top = 0, right = -1, bottom = -1;
        bool operator==(const Box&) const = default;
    };
    static std::optional<Box> documentOf(const Picture& p, std::uint32_t rgb) {
        const auto shown = lumora::test::scan(p, lumora::test::Colours::exactly(rgb)).box;
        Box box{shown.left, shown.top, shown.right, shown.bottom};
        if (box.right - box.left < 40 || box.bottom - box.top < 30) return std::nullopt;
        const int middle = (box.top + box.bottom) / 2;
        if (box.left < 1 || box.right + 1 >= p.width || p.at(box.left - 1, middle) != kCanvasBack ||
            p.at(box.right + 1, middle) != kCanvasBack)
            return std::nullopt;
        return box;
    }
    // Opens the project of a cell with a tap on its thumbnail and waits for the document
    // in the editor, at rest: the same box over three shots (it slides in), each followed by
    // the program saying it is idle (pictures alone stay the same while a loaded program
    // draws no frame).
    std::optional<Box> openInEditor(int index, std::uint32_t rgb, const std::string& artifact) {
        clickAt(thumbMiddle(index).x, thumbMiddle(index).y);
        std::optional<Box> last;
        int same = 0;
        if (!waitFor(artifact, [&](const Picture& p) {
                const auto now = documentOf(p, rgb);
                same = now && last && *now == *last && walk_->waitForIdle(1) ? same + 1 : 0;
                last = now;
                return same >= 2;
            }))
            return std::nullopt;
        return last;
    }
    // A stroke with the mouse along a row of the box, from a tenth in to a tenth before its
    // right edge; its press and release handled by the editor's canvas. A stroke lost there
    // would only show as no paint.
    void strokeAcross(const Box& box, int y) {
        const int from = box.left + (box.right - box.left) / 10, to = box.right - (box.right - box.left) / 10;
        std::string moves = "mousemove --sync " + std::to_string(from) + " " + std::to_string(y) + " mousedown 1";
        for (int step = 1; step <= 8; ++step)
            moves += " mousemove --sync " + std::to_string(from + (to - from) * step / 8) + " " + std::to_string(y);
        const std::optional<double> before = walk_->releases();
        ASSERT_TRUE(before) << "the walk channel does not answer";
        ASSERT_NO_FATAL_FAILURE(xdo(moves + " mouseup 1"));
        std::string why;
        ASSERT_TRUE(walk_->handledBy("QKEditorView", *before, why)) << "the canvas did not take the stroke: " << why;
    }
    // Done, then the close panel's Save once the panel is up and at rest (its button's
    // spot changed and the same twice running).
    void doneAndSave(const std::string& artifact) {
        const auto before = dump();
        ASSERT_TRUE(before);
        ASSERT_NO_FATAL_FAILURE(tap("editorDoneButtonqkbar"));
        const auto save = walk_->waitForView("closeModelSaveButton");
        ASSERT_TRUE(save) << "no close panel";
        const std::uint32_t under = before->at(save->midX(), save->midY());
        auto last = std::make_shared<std::uint32_t>(~0u);
        ASSERT_TRUE(waitFor(artifact, [last, under, save](const Picture& p) {
            const std::uint32_t now = p.at(save->midX(), save->midY());
            const bool steady = now == *last;
            *last = now;
            return steady && now != under;
        })) << "the close panel is not drawn";
        clickAt(save->midX(), save->midY());
    }

    app::test::GalleryScreen grid_;
    lumora::test::ShownBox cloudButton_;
    bool wifiOnlyByDefault_ = false;
    ts::test::NotSystemGroupScope group_;
    ts::test::OrvaneServer cloud_;
};

TEST_P(LumoraSyncXTest, TheGalleryFollowsTheCloudAndAKillMidSyncLosesNothing) {
    const std::string trip = flatProject(192, 144, kRed);
    fs::create_directories(store());
    std::ofstream(store() / "Trip.kldx", std::ios::binary) << trip;
    // The first upload held a while: the queued badge has time to show.
    cloud_.Control(R"({"upload_wait": 4.0})");
    start();

    // Queued while its upload is held, then synced, the same bytes over there.
    ASSERT_TRUE(waitFor(shot("sync-queued"),
                        [&](const Picture& p) {
                            return p.at(thumbMiddle(0).x, thumbMiddle(0).y) == kRed &&
                                   badgeShown(p, 0, gallery::QKGalleryBadges::STATE_PROGRESS);
                        }))
        << "no queued badge on the project: "
        << badgesOn(shot("sync-queued"), 1, gallery::QKGalleryBadges::STATE_PROGRESS);
    ASSERT_TRUE(until([&] { return readWholeFile(cloud_.tree() / "Trip.kldx") == trip; })) << cloud_.ServerLog();
    ASSERT_TRUE(waitFor(shot("sync-synced"), [&](const Picture& p) {
        return badgeShown(p, 0, gallery::QKGalleryBadges::STATE_SYNCED);
    })) << "no synced badge on the project";
    // The stand-in's tokens hold "-._~+/=": the program's requests, the push channel's
    // among them, carry them byte for byte (the stand-in refuses any other form).
    {
        std::set<std::string> carried;
        bool push = false;
        for (const auto& line : cloud_.Log(true)) {
            const auto at = line.find("|auth=");
            if (at == std::string::npos || line.compare(at + 6, std::string::npos, "-") == 0) continue;
            carried.insert(line.substr(at + 6));
            push = push || line.find(" /api/notification") != std::string::npos;
        }
        EXPECT_TRUE(push) << "no request of the push channel\n" << testing::PrintToString(cloud_.Log(true));
        for (const auto& token : carried)
            EXPECT_TRUE(std::regex_match(token, std::regex("(tok[0-9]+|plain-token-1)-\\._~\\+/=="))) << token;
    }
    // Where the cloud button is drawn, for its looks later on.
    const auto cloudButton = walk_->waitForView("galleryCloudButton");
    ASSERT_TRUE(cloudButton) << "no cloud button";
    cloudButton_ = *cloudButton;

    // Opened from the gallery, a stroke along its top, Done and Save: back in the gallery
    // the cell shows the stroke and goes queued while the upload is held, then synced, the
    // stand-in holding the file as saved here.
    // Held until the queued look is seen: a loaded program took longer than any fixed hold
    // to save and come back to the gallery.
    cloud_.Control(R"({"upload_hold_of": "Trip.kldx"})");
    const auto document = openInEditor(0, kRed, shot("sync-editor"));
    ASSERT_TRUE(document) << "the project did not open in the editor";
    // The project as saved: its red and the stroke's paint on its thumbnail.
    const auto painted = [&](const Picture& p, int index) { return thumbnailHas(p, index, kPaint) && thumbnailHas(p, index, kRed); };
    const int row = document->top + (document->bottom - document->top) / 8;
    ASSERT_NO_FATAL_FAILURE(strokeAcross(*document, row));
    ASSERT_TRUE(waitFor(shot("sync-stroke"), [&](const Picture& p) {
        return bluish(p.at((document->left + document->right) / 2, row));
    })) << "the stroke did not paint";
    ASSERT_NO_FATAL_FAILURE(doneAndSave(shot("sync-close-panel")));
    ASSERT_TRUE(waitFor(
        shot("sync-saved-queued"),
        [&](const Picture& p) { return painted(p, 0) && badgeShown(p, 0, gallery::QKGalleryBadges::STATE_PROGRESS); }))
        << "the saved project is not shown queued with its stroke\n"
        << testing::PrintToString(cloud_.Requests());
    cloud_.Control("{}");
    std::string saved;
    ASSERT_TRUE(until([&] {
        saved = readWholeFile(store() / "Trip.kldx");
        return saved != trip && readWholeFile(cloud_.tree() / "Trip.kldx") == saved;
    })) << "the save did not reach the stand-in\n" << testing::PrintToString(cloud_.Requests());
    ASSERT_TRUE(waitFor(shot("sync-saved-synced"), [&](const Picture& p) {
        return thumbnailHas(p, 0, kPaint) && badgeShown(p, 0, gallery::QKGalleryBadges::STATE_SYNCED);
    })) << "no synced badge on the saved project";

    // Another client's project, sent slowly: dimmed with the download badge and a bar part
    // way, then enabled with its thumbnail. The newest comes first. Sent over about 24 s: a
    // loaded program outlasted an 8-second download before showing it.
    const std::string remote = flatProject(320, 240, kBlue);
    cloud_.Control(R"({"slow_download_of": "Remote.kldx", "slow_step": 1.2, "other": [["new", "/Remote.kldx", ")" +
                   base64(remote) + R"(", "base64"]]})");
    ASSERT_TRUE(waitFor(shot("sync-arriving"),
                        [&](const Picture& p) {
                            return badgeShown(p, 0, gallery::QKGalleryBadges::STATE_PROGRESS, true) && painted(p, 1);
                        }))
        << "no dimmed cell with the download badge\n"
        << testing::PrintToString(cloud_.Requests());
    auto bar = waitFor(shot("sync-bar"), [&](const Picture& p) {
        const int length = barLength(p, 0);
        return length > px(2) && length < px(QKGalleryGrid::THUMB_SIDE - 4);
    });
    ASSERT_TRUE(bar) << "no bar part way";
    // The cloud button while a run goes on.
    const auto syncing = buttonLook(*bar);
    ASSERT_TRUE(waitFor(shot("sync-arrived"), [&](const Picture& p) {
        return p.at(thumbMiddle(0).x, thumbMiddle(0).y) == kBlue &&
               badgeShown(p, 0, gallery::QKGalleryBadges::STATE_SYNCED) && barLength(p, 0) == 0;
    })) << "the arrived project is not shown enabled with its thumbnail";
    EXPECT_EQ(readWholeFile(store() / "Remote.kldx"), remote);

    // Its deletion over there takes the cell away: the project before it moves up.
    cloud_.Control(R"({"other": [["delete", "/Remote.kldx"]]})");
    ASSERT_TRUE(waitFor(shot("sync-deleted"), [&](const Picture& p) {
        return painted(p, 0) && p.at(thumbMiddle(1).x, thumbMiddle(1).y) == kScreenBack;
    })) << "the deleted project is still shown";
    EXPECT_FALSE(fs::exists(store() / "Remote.kldx"));

    // The storage full: a project of this device refused, the cloud button shows its
    // warning (unlike its idle and its busy look, and steady); the next run's start takes it
    // away, and the project goes up.
    const auto steadyLook = [&](const std::string& artifact, const std::function<bool(const std::vector<std::uint32_t>&)>& like) {
        auto last = std::make_shared<std::vector<std::uint32_t>>();
        auto shot = waitFor(artifact, [&, last](const Picture& p) {
            const auto look = buttonLook(p);
            const bool same = look == *last;
            *last = look;
            return same && like(look);
        });
        return shot ? buttonLook(*shot) : std::vector<std::uint32_t>();
    };
    const auto idle = steadyLook(shot("sync-idle"), [&](const auto& look) { return look != syncing; });
    ASSERT_FALSE(idle.empty()) << "the cloud button did not settle";
    const std::string full = flatProject(64, 48, kGreen);
    std::ofstream(store() / "Full.kldx", std::ios::binary) << full;
    cloud_.ClearLog();
    // Another client's new folder starts the run.
    cloud_.Control(R"({"quota_full_of": "Full.kldx", "other": [["mkdir", "/Nudge"]]})");
    EXPECT_FALSE(
        steadyLook(shot("sync-full"), [&](const auto& look) { return look != idle && look != syncing; }).empty())
        << "no warning on the cloud button\n"
        << testing::PrintToString(cloud_.Requests());
    cloud_.Control(R"({"other": [["delete", "/Nudge"]]})");
    EXPECT_TRUE(until([&] { return readWholeFile(cloud_.tree() / "Full.kldx") == full && !fs::exists(store() / "Nudge"); }));
    EXPECT_FALSE(steadyLook(shot("sync-full-cleared"), [&](const auto& look) { return look == idle; }).empty())
        << "the warning stayed";

    // Another client renames the saved project: its cell takes its sorted place (newest
    // first, so after Full) with the new title. Then Full moves into a new folder: its cell
    // goes, the project moves up and the folder follows it.
    const auto settledGrid = [&](const std::string& artifact, const std::function<bool(const Picture&)>& like) {
        auto last = std::make_shared<std::vector<std::uint32_t>>();
        return waitFor(artifact, [&, last](const Picture& p) {
            std::vector<std::uint32_t> now(p.rgb.begin() + px(50) * p.width, p.rgb.end());
            const bool same = now == *last;
            *last = std::move(now);
            return same && like(p);
        });
    };
    const auto twoProjects = [&](const Picture& p) {
        return p.at(thumbMiddle(0).x, thumbMiddle(0).y) == kGreen && painted(p, 1) &&
               badgeShown(p, 0, gallery::QKGalleryBadges::STATE_SYNCED) &&
               badgeShown(p, 1, gallery::QKGalleryBadges::STATE_SYNCED);
    };
    const auto before = settledGrid(shot("sync-before-rename"), twoProjects);
    ASSERT_TRUE(before) << "Full and the saved project are not shown, synced";
    cloud_.Control(R"({"other": [["rename", "/Trip.kldx", "Aurora.kldx"]]})");
    ASSERT_TRUE(until([&] { return fs::exists(store() / "Aurora.kldx") && !fs::exists(store() / "Trip.kldx"); }))
        << "the rename did not reach the store";
    EXPECT_EQ(readWholeFile(store() / "Aurora.kldx"), saved);
    EXPECT_TRUE(settledGrid(shot("sync-renamed"), [&](const Picture& p) {
        return twoProjects(p) && titleOf(p, 1) != titleOf(*before, 1) && titleOf(p, 0) == titleOf(*before, 0);
    })) << "the renamed project is not shown at its place with its new title";
    cloud_.Control(R"({"other": [["mkdir", "/Album"], ["move", "/Full.kldx", "/Album"]]})");
    ASSERT_TRUE(until([&] { return fs::exists(store() / "Album/Full.kldx") && !fs::exists(store() / "Full.kldx"); }))
        << "the move did not reach the store";
    EXPECT_TRUE(settledGrid(shot("sync-moved"), [&](const Picture& p) {
        return painted(p, 0) && badgeShown(p, 0, gallery::QKGalleryBadges::STATE_SYNCED) &&
               p.at(thumbMiddle(1).x, thumbMiddle(1).y) == kFolder &&
               p.at(thumbMiddle(2).x, thumbMiddle(2).y) == kScreenBack;
    })) << "the moved project's cell did not give way to the folder";

    // Killed at a seeded point while two projects come down slowly and one goes up, then
    // started again (more seeds with LUMORA_APP_SYNC_KILL_SEEDS).
    const char* seedsEnv = std::getenv("LUMORA_APP_SYNC_KILL_SEEDS");
    const int seeds = std::max(1, seedsEnv ? std::atoi(seedsEnv) : 1);
    std::map<std::string, std::string> expected{{"Aurora.kldx", saved}, {"Album/Full.kldx", full}};
    // While the first kill has the program down, the renamed project changes here (a save)
    // and over there.
    const std::string mine = flatProject(96, 72, kPurple), theirs = flatProject(96, 72, kTeal);
    // The thumbnail colour of each project of the top level besides those two.
    std::map<std::string, std::uint32_t> colour;
    const std::uint32_t colours[] = {kGreen, kYellow, kBlue};
    for (int seed = 0; seed < seeds; ++seed) {
        std::mt19937 random(static_cast<unsigned>(1000 + seed));
        const std::string a = "A" + std::to_string(seed) + ".kldx", b = "B" + std::to_string(seed) + ".kldx",
                          up = "Up" + std::to_string(seed) + ".kldx";
        expected[a] = flatProject(256, 192, colours[seed % 3]);
        expected[b] = flatProject(200, 150, colours[(seed + 1) % 3]);
        colour[a] = colours[seed % 3];
        colour[b] = colours[(seed + 1) % 3];
        cloud_.Control(R"({"slow_download_of": [")" + a + R"(", ")" + b +
                       R"("], "slow_step": 0.9, "other": [["new", "/)" + a + R"(", ")" + base64(expected[a]) +
                       R"(", "base64"], ["new", "/)" + b + R"(", ")" + base64(expected[b]) + R"(", "base64"]]})");
        // A save of this device while the run goes on: written as the application writes.
        expected[up] = flatProject(128, 96, colours[(seed + 2) % 3]);
        colour[up] = colours[(seed + 2) % 3];
        {
            const fs::path part = store() / (up + ".part");
            std::ofstream(part, std::ios::binary) << expected[up];
            fs::rename(part, store() / up);
        }
        // The kill point: a download's bar on the screen (a cell of the first row) at a
        // seeded length or beyond.
        const int point = std::uniform_int_distribution<int>(2, int(QKGalleryGrid::THUMB_SIDE) - 12)(random);
        ASSERT_TRUE(waitFor(shot("sync-kill-" + std::to_string(seed)),
                            [&](const Picture& p) {
                                for (int i = 0; i < grid_.columns(); ++i)
                                    if (const int length = barLength(p, i);
                                        length >= px(point) && length < px(QKGalleryGrid::THUMB_SIDE - 4))
                                        return true;
                                return false;
                            }))
            << "no download under way (seed " << seed << ", bar " << point << ")";
        killNow();
        ASSERT_FALSE(HasFatalFailure());
        const bool conflict = seed == 0;
        if (conflict) {
            const fs::path part = store() / "Aurora.kldx.part";
            std::ofstream(part, std::ios::binary) << mine;
            fs::rename(part, store() / "Aurora.kldx");
            cloud_.Control(R"({"other": [["write", "/Aurora.kldx", ")" + base64(theirs) + R"(", "base64"]]})");
            expected.erase("Aurora.kldx");
        } else {
            cloud_.Control("{}");
        }
        start();
        // Everything on both sides, whole; nothing else. Both sides' changes kept: one under
        // the name, the other beside it with the suffix filled in, the same bytes on both.
        std::set<std::string> names{"Album/"};
        for (const auto& [name, bytes] : expected) names.insert(name);
        std::string copy;
        const auto settled = [&] {
            std::set<std::string> want = names;
            if (conflict) {
                copy.clear();
                for (const auto& name : treeOf(store()))
                    if (name.rfind("Aurora (", 0) == 0) copy = name;
                if (copy.empty()) return false;
                want.insert({"Aurora.kldx", copy});
                const std::string here = readWholeFile(store() / "Aurora.kldx"), beside = readWholeFile(store() / copy);
                if (std::set<std::string>{here, beside} != std::set<std::string>{mine, theirs} ||
                    readWholeFile(cloud_.tree() / "Aurora.kldx") != here || readWholeFile(cloud_.tree() / copy) != beside)
                    return false;
            }
            if (treeOf(store()) != want || treeOf(cloud_.tree()) != want) return false;
            for (const auto& [name, bytes] : expected)
                if (readWholeFile(store() / name) != bytes || readWholeFile(cloud_.tree() / name) != bytes) return false;
            return true;
        };
        EXPECT_TRUE(until(settled, 180)) << "seed " << seed << " " << ended() << "\nhere: " << testing::PrintToString(treeOf(store()))
                                         << "\nthere: " << testing::PrintToString(treeOf(cloud_.tree()))
                                         << "\n" << testing::PrintToString(cloud_.Log());
        if (conflict && !copy.empty()) {
            EXPECT_TRUE(std::regex_match(copy, std::regex(R"(Aurora \(Conflicted copy from [^%]+ on \d{4}-\d{2}-\d{2}\)\.kldx)")))
                << copy;
            expected["Aurora.kldx"] = readWholeFile(store() / "Aurora.kldx");
            expected[copy] = readWholeFile(store() / copy);
        }
        // On the screen (its first two rows): one cell a project of the top level, each
        // synced, then the folder, nothing after it. After the conflict each project shows
        // its own colour at its sorted place: the newest file here first.
        const int count = int(expected.size()) - 1, twoRows = 2 * grid_.columns(), onShow = std::min(count, twoRows);
        std::vector<std::uint32_t> order;
        if (conflict && !copy.empty()) {
            colour["Aurora.kldx"] = expected["Aurora.kldx"] == mine ? kPurple : kTeal;
            colour[copy] = expected[copy] == mine ? kPurple : kTeal;
            std::vector<std::pair<double, std::string>> born;
            for (const auto& [name, c] : colour) born.emplace_back(-birthOf(store() / name), name);
            std::sort(born.begin(), born.end());
            for (const auto& entry : born) order.push_back(colour[entry.second]);
            order.push_back(kFolder);
        }
        EXPECT_TRUE(waitFor(shot("sync-restarted-" + std::to_string(seed)),
                            [&](const Picture& p) {
                                for (int i = 0; i < onShow; ++i)
                                    if (!badgeShown(p, i, gallery::QKGalleryBadges::STATE_SYNCED)) return false;
                                for (std::size_t i = 0; i < order.size(); ++i)
                                    if (p.at(thumbMiddle(int(i)).x, thumbMiddle(int(i)).y) != order[i]) return false;
                                return count + 1 >= twoRows ||
                                       p.at(thumbMiddle(count + 1).x, thumbMiddle(count + 1).y) == kScreenBack;
                            }))
            << "seed " << seed << ": the badges did not settle " << ended() << " "
            << badgesOn(shot("sync-restarted-" + std::to_string(seed)), onShow);
        if (HasFailure()) break;
    }
}

using lumora::test::wordsIn;

// The default "Sync over Wi-Fi only" on a machine with no network-state source (no
// NetworkManager answers): the rule holds every run back, so each project's badge says it
// waits for Wi-Fi (not the red error), and the sync panel, reached from Settings' account
// page, says why and what to change instead of "Complete". Its Wi-Fi-only check box shows
// on; a tap where it is drawn shows it off, and the projects go up and show synced. Then a
// folder is entered and left by the navigation bar's back button.
// The sync panel reached as a user does: Settings, the account row, Sync.
class LumoraSyncPanelXTest : public LumoraSyncXTest {
protected:
    // The sync panel's Wi-Fi-only check box where the program draws it, and the state line.
    lumora::test::ShownBox wifi_, state_;
    // The check box's mark: its blue in the box at the control's left, centred on its height.
    int markPixels(const Picture& p) const {
        int blue = 0;
        for (int y = wifi_.y; y < wifi_.y + wifi_.h; ++y)
            for (int x = wifi_.x; x < wifi_.x + px(18); ++x) {
                const std::uint32_t rgb = p.at(x, y);
                blue += int(rgb & 0xFF) > int((rgb >> 16) & 0xFF) + 60;
            }
        return blue;
    }
    // The panel shown: its Wi-Fi-only label's row differs from the settings page under it.
    std::vector<std::uint32_t> wifiBox(const Picture& p) const {
        std::vector<std::uint32_t> look;
        for (int y = wifi_.y; y < wifi_.y + wifi_.h; ++y)
            for (int x = wifi_.x; x < wifi_.x + wifi_.w; ++x) look.push_back(p.at(x, y));
        return look;
    }
    // The words of the state line, read at the size a screen at zoom 1 shows them three times
    // over.
    std::string stateWords(const Picture& p, const std::string& artifact) const {
        return lumora::test::wordsIn(p, state_.x, state_.y, state_.w, state_.h,
                                     std::max(1, int(std::lround(3 / grid_.zoom()))), artifact);
    }

    // Settings (the manage bar's button), the account row, Sync...: the panel at rest, its
    // check box's mark shown (`wifiMarked`) or not.
    std::optional<Picture> openSyncPanel(const std::string& prefix, bool wifiMarked) {
        tap("gallerySettingsButton");
        if (!waitFor(shot(prefix + "-settings"),
                     [&](const Picture& p) { return p.at(thumbMiddle(0).x, thumbMiddle(0).y) != kRed; })) {
            ADD_FAILURE() << "no settings list";
            return std::nullopt;
        }
        const auto accountRow =
            walk_->waitForShown([](const aeris::Value& tree) { return lumora::test::shownText(tree, "My Account"); });
        if (!accountRow) {
            ADD_FAILURE() << "no account row in the settings list";
            return std::nullopt;
        }
        clickAt(accountRow->midX(), accountRow->midY());
        const auto syncButton = walk_->waitForView("gallerySettingsSyncButton");
        if (!syncButton) {
            ADD_FAILURE() << "no Sync button on the account page";
            return std::nullopt;
        }
        auto last = std::make_shared<std::vector<std::uint32_t>>();
        if (!waitFor(shot(prefix + "-account"), [&](const Picture& p) {
                std::vector<std::uint32_t> look;
                for (int x = syncButton->x; x < syncButton->x + syncButton->w; ++x)
                    look.push_back(p.at(x, syncButton->midY()));
                const bool steady = look == *last;
                *last = look;
                return steady &&
                       std::any_of(look.begin(), look.end(), [](std::uint32_t c) { return c != kScreenBack; });
            })) {
            ADD_FAILURE() << "no account page";
            return std::nullopt;
        }
        clickAt(syncButton->midX(), syncButton->midY());
        const auto wifi = walk_->waitForView("gallerySyncWifi");
        if (!wifi) {
            ADD_FAILURE() << "no sync panel";
            return std::nullopt;
        }
        wifi_ = *wifi;
        // The state line lies under the check box's row, from the panel's left (320 left of the
        // box, resource/ui/gallery-settings.xml) plus its icon's 44: 370 by 60.
        state_ = {wifi_.x - px(256), wifi_.y + px(44), px(370), px(60)};
        auto previous = std::make_shared<std::vector<std::uint32_t>>();
        auto panel = waitFor(shot(prefix + "-panel"), [&](const Picture& p) {
            const auto look = wifiBox(p);
            const bool steady = look == *previous;
            *previous = look;
            return steady && (markPixels(p) > 10) == wifiMarked;
        });
        if (!panel) ADD_FAILURE() << "no sync panel at rest";
        return panel;
    }
};

class LumoraSyncWifiOnlyXTest : public LumoraSyncPanelXTest {
protected:
    LumoraSyncWifiOnlyXTest() { wifiOnlyByDefault_ = true; }
};

TEST_P(LumoraSyncWifiOnlyXTest, NoNetworkStateWaitsForWiFiAndSaysWhy) {
    // No NetworkManager: the system bus is a socket nobody serves. (Run as root, the
    // fixture's group makes the program's start a secure one, which reads no bus address
    // from the environment; the system's own socket is absent here.)
    env_.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
    const std::string trip = flatProject(192, 144, kRed), lake = flatProject(160, 120, kBlue);
    fs::create_directories(store());
    std::ofstream(store() / "Trip.kldx", std::ios::binary) << trip;
    std::ofstream(store() / "Lake.kldx", std::ios::binary) << lake;
    // A folder after the projects, entered and left at the end.
    fs::create_directories(store() / "Album");
    std::ofstream(store() / "Album" / "Pond.kldx", std::ios::binary) << flatProject(160, 120, kGreen);
    start();

    // Both projects wait for Wi-Fi: that badge, not the error one, and nothing goes up.
    const auto waiting = [&](const Picture& p) {
        return badgeShown(p, 0, gallery::QKGalleryBadges::STATE_WAITING) &&
               badgeShown(p, 1, gallery::QKGalleryBadges::STATE_WAITING) &&
               !badgeShown(p, 0, gallery::QKGalleryBadges::STATE_ERROR) &&
               !badgeShown(p, 1, gallery::QKGalleryBadges::STATE_ERROR);
    };
    ASSERT_TRUE(waitFor(shot("wifi-only-waiting"), waiting))
        << "the projects do not show the Wi-Fi badge: "
        << badgesOn(shot("wifi-only-waiting"), 2, gallery::QKGalleryBadges::STATE_WAITING);
    EXPECT_FALSE(fs::exists(cloud_.tree() / "Trip.kldx"));
    EXPECT_FALSE(fs::exists(cloud_.tree() / "Lake.kldx"));

    std::optional<Picture> panel = openSyncPanel("wifi-only", true);
    ASSERT_TRUE(panel) << "no sync panel with Wi-Fi only shown on";

    // The state line: waiting for Wi-Fi, the network of no known kind, and the switch to turn off.
    const std::string said = stateWords(*panel, shot("wifi-only-panel-text"));
    ASSERT_TRUE(lumora::test::findProgram("tesseract")) << "tesseract is not installed (scripts/setup)";
    EXPECT_NE(said.find("Waiting for Wi-Fi"), std::string::npos) << said;
    EXPECT_NE(said.find("cannot tell"), std::string::npos) << said;
    EXPECT_NE(said.find("Turn off"), std::string::npos) << said;
    EXPECT_EQ(said.find("Complete"), std::string::npos) << said;

    // A tap on the check box: off, its face without the mark; the projects go up.
    clickAt(wifi_.x + px(8), wifi_.midY());
    ASSERT_TRUE(waitFor(shot("wifi-only-off"), [&](const Picture& p) { return markPixels(p) == 0; }))
        << "the Wi-Fi-only check box looks the same after the tap";
    ASSERT_TRUE(until([&] {
        return readWholeFile(cloud_.tree() / "Trip.kldx") == trip && readWholeFile(cloud_.tree() / "Lake.kldx") == lake;
    })) << cloud_.ServerLog();
    std::string after;
    ASSERT_TRUE(waitFor(shot("wifi-only-complete"),
                        [&](const Picture& p) {
                            after = stateWords(p, shot("wifi-only-complete-text"));
                            return after.find("Complete") != std::string::npos;
                        }))
        << "the panel does not say the run completed: " << after;

    // The panel's Done, the account page's Done: the gallery, both projects synced.
    ASSERT_NO_FATAL_FAILURE(tap("gallerySyncClose"));
    ASSERT_TRUE(waitFor(shot("wifi-only-panel-closed"),
                        [&](const Picture& p) { return markPixels(p) == 0 && wifiBox(p) != wifiBox(*panel); }));
    // The account page's Done.
    ASSERT_NO_FATAL_FAILURE(tap("gallerySettingsBack"));
    ASSERT_TRUE(waitFor(shot("wifi-only-synced"), [&](const Picture& p) {
        return badgeShown(p, 0, gallery::QKGalleryBadges::STATE_SYNCED) &&
               badgeShown(p, 1, gallery::QKGalleryBadges::STATE_SYNCED);
    })) << "the projects do not show synced";

    // Into the folder: the navigation bar with its back button, the folder's page under it
    // (Back, then its project); the bar's back button leads out again. Mid-slide each way
    // the page leaving shows its pictures, all moved by one offset (they slid away bare
    // once): the top level's (under the bar at once) to the left, the folder's (at the
    // canvas's top at once) to the right. A row's run near a colour: its first pixel, its length.
    auto runNear = [](const std::vector<std::uint32_t>& line, std::uint32_t rgb) {
        return lumora::test::runWhere(line, [rgb](std::uint32_t c) { return near(c, rgb); });
    };
    auto rowOf = lumora::test::pictureRow;
    const int side = px(QKGalleryGrid::THUMB_SIDE);
    auto entered = [&](const Picture& p) {
        return thumbnailHas(p, 1, kGreen) && grid_.barBackPixels(p, kScreenBack) > px(60);
    };
    auto left = [&](const Picture& p) {
        return grid_.barBackPixels(p, kScreenBack) == 0 && badgeShown(p, 0, gallery::QKGalleryBadges::STATE_SYNCED) &&
               badgeShown(p, 1, gallery::QKGalleryBadges::STATE_SYNCED);
    };
    auto intoFolder = [&] {
        clickAt(thumbMiddle(2).x, thumbMiddle(2).y);
        grid_.inFolder = true;
    };
    auto outOfFolder = [&] {
        clickAt(grid_.barBack().x, grid_.barBack().y);
        grid_.inFolder = false;
    };
    {
        // Lake first, then Trip, where the slide shows them: under the navigation bar at once.
        grid_.inFolder = true;
        const int row = thumbMiddle(0).y, right = thumbMiddle(0).x + side / 2;
        grid_.inFolder = false;
        auto pushed = heldSlide(shot("folder-mid-push"), intoFolder, [&](const Picture& p) {
            const auto [first, last] = runNear(rowOf(p, row), kBlue);
            return last - first > px(20) && last < right - px(10);
        });
        ASSERT_TRUE(pushed) << "the slide into the folder, held, does not show the top level's pictures";
        const int shift = right - runNear(rowOf(*pushed, row), kBlue).second;
        EXPECT_TRUE(near(pushed->at(thumbMiddle(1).x - shift, row), kRed)) << "Trip's picture, " << shift << " left";
    }
    ASSERT_TRUE(waitFor(shot("folder-entered"), entered)) << "the folder's page under the navigation bar did not show";
    {
        grid_.inFolder = false;
        const int row = thumbMiddle(1).y, leftEdge = thumbMiddle(1).x - side / 2;
        grid_.inFolder = true;
        auto popped = heldSlide(shot("folder-mid-pop"), outOfFolder, [&](const Picture& p) {
            const auto [first, last] = runNear(rowOf(p, row), kGreen);
            return last - first > px(20) && first > leftEdge + px(10);
        });
        ASSERT_TRUE(popped) << "the slide out of the folder, held, does not show its pictures";
        const int shift = runNear(rowOf(*popped, row), kGreen).first - leftEdge;
        EXPECT_TRUE(near(popped->at(leftEdge + shift + px(10), row - side / 4), kGreen))
            << "Pond's picture, " << shift << " right";
    }
    ASSERT_TRUE(waitFor(shot("folder-left"), left)) << "the bar's back button did not lead back to the top level";
}

// Another device's run holds the cloud's lock: the panel says so in the program's words and
// when it tries again, inside its box (no internal address, no lock text, no control this
// program has not), with the progress icon rather than the error one; once the lock is gone
// the next try syncs and the panel says it completed.
using LumoraSyncLockXTest = LumoraSyncPanelXTest;

// How much of a panel icon's face (32 units square, drawn inverted) the picture shows where
// the state line's icon stands: the share of its stroke's pixels that differ from the page's
// back, less the share of the rest that do.
double iconMatch(const Picture& p, const lumora::test::ShownBox& box, const char* clipId, double zoom) {
    auto clip = aeris::ArtworkLibrary::instance()->createClip(clipId);
    const int side = box.w;
    aeris::BitmapData face(side, side, true, 0);
    face.draw(clip, aeris::Matrix(zoom, 0, 0, zoom, 0, 0), std::nullopt, "", std::nullopt, true);
    const std::uint32_t back = p.at(box.x + side + 2, box.y + side / 2);
    double best = -1;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            int stroke = 0, strokeSeen = 0, rest = 0, restSeen = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    const bool inFace = (face.getPixel32(x, y) >> 24) > 0xC0;
                    const bool seen = p.at(box.x + x + dx, box.y + y + dy) != back;
                    (inFace ? stroke : rest) += 1;
                    (inFace ? strokeSeen : restSeen) += seen;
                }
            if (stroke && rest) best = std::max(best, double(strokeSeen) / stroke - double(restSeen) / rest);
        }
    return best;
}

TEST_P(LumoraSyncLockXTest, AnotherDevicesRunSaysItWaitsAndTriesAgain) {
    fs::create_directories(store());
    const std::string trip = flatProject(192, 144, kRed);
    std::ofstream(store() / "Trip.kldx", std::ios::binary) << trip;
    start();
    ASSERT_TRUE(waitFor(shot("lock-synced"), [&](const Picture& p) {
        return badgeShown(p, 0, gallery::QKGalleryBadges::STATE_SYNCED);
    })) << badgesOn(shot("lock-synced"), 1);
    ASSERT_TRUE(lumora::test::findProgram("tesseract")) << "tesseract is not installed (scripts/setup)";
    std::optional<Picture> panel = openSyncPanel("lock", false);
    ASSERT_TRUE(panel);
    std::string said;
    ASSERT_TRUE(waitFor(shot("lock-panel-complete"), [&](const Picture& p) {
        said = stateWords(p, shot("lock-panel-complete-text"));
        return said.find("Complete") != std::string::npos;
    })) << said;

    // Another device's run takes the lock and adds a project; the stand-in holds the run's
    // state, which goes up after the project (whose event starts this device's run) and before
    // the lock is let go: this device's runs meanwhile are refused.
    const lumora::test::TempDir other;
    const fs::path theirs = other.path() / "files";
    fs::create_directories(other.path() / "profile");
    fs::create_directories(theirs);
    std::ofstream(theirs / "Theirs.kldx", std::ios::binary) << flatProject(160, 120, kBlue);
    // Files of group root count as system items, which the run leaves out.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(theirs.c_str(), uid_t(-1), 65534), 0);
        ASSERT_EQ(::chown((theirs / "Theirs.kldx").c_str(), uid_t(-1), 65534), 0);
    }
    ts::test::UseTestResolverAndRoots();
    cloud_.UseAsService();
    ts::test::ForgetCache();
    cloud_.Control(R"({"upload_wait_of": ["_file_state_v4._ts", 18]})");
    int otherRun = -1;
    std::thread otherDevice([&] {
        // The program syncs the account's top folder.
        const std::string left = "file://" + theirs.string(), right = cloud_.Url(),
                          profile = (other.path() / "profile").string(), ca = ts::test::Pki().caPem.string();
        const ts::SL_Connectoid leftSide{left.c_str(), "", "", 0, 0, 1};
        const ts::SL_Connectoid rightSide{right.c_str(), ts::test::kPlainToken, "", 1, 0, 1};
        ts::SL_cbJobStarted noStart = nullptr;
        const ts::SL_Callbacks callbacks{&noStart, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        ts::SL_JobParams job{};
        job.LeftConnectoid = &leftSide;
        job.RightConnectoid = &rightSide;
        job.Callbacks = &callbacks;
        job.JobName = "their-phone";
        job.TempFolder = profile.c_str();
        job.Reserved = "";
        job.CaBundlePath = ca.c_str();
        job.ConflictNamePattern = " (from their phone)";
        job.SavePrevVersion = 1;
        job.Analyze = 1;
        job.Sync = 1;
        job.ReconnectCount = 3;
        otherRun = ts::SL_RunJob(&job);
    });
    // Joined however the test ends: the run's thread outlives no assertion.
    struct Joined {
        std::thread& t;
        ~Joined() {
            if (t.joinable()) t.join();
        }
    } joined{otherDevice};
    const lumora::test::ShownBox icon{state_.x - px(44), state_.y + px(10), px(32), px(32)};
    // The whole sentence, to its unit: its last line is not cut by the box.
    std::vector<int> seconds;
    const std::regex countdown(R"(Another device is syncing; trying again in (\d+) ?s)");
    std::optional<Picture> waiting = waitFor(shot("lock-waiting"), [&](const Picture& p) {
        said = stateWords(p, shot("lock-waiting-text"));
        std::smatch m;
        if (std::regex_search(said, m, countdown)) seconds.push_back(std::stoi(m[1].str()));
        return seconds.size() >= 2;
    });
    ASSERT_TRUE(waiting) << "the panel does not say another device syncs and when it tries again: " << said << "\n"
                         << testing::PrintToString(cloud_.Log());
    for (const char* raw : {"vesk", "By:", "Override", "job", "folder"})
        EXPECT_EQ(said.find(raw), std::string::npos) << raw << " in: " << said;
    for (int n : seconds) EXPECT_TRUE(n >= 0 && n <= 300) << n;
    const double progress = iconMatch(*waiting, icon, "gallerySyncProcessProgressClip", grid_.zoom()),
                 error = iconMatch(*waiting, icon, "gallerySyncProcessErrorClip", grid_.zoom());
    EXPECT_GT(progress, error) << "the error icon shows while the run only waits its turn";

    // Closed and opened again while the run still waits: the panel says the wait from its first
    // frame on, never the last completion.
    tap("gallerySyncClose");
    const auto syncButton = walk_->waitForView("gallerySettingsSyncButton");
    ASSERT_TRUE(syncButton) << "no Sync button on the account page";
    clickAt(syncButton->midX(), syncButton->midY());
    ASSERT_TRUE(walk_->waitForView("gallerySyncWifi")) << "the sync panel did not open again";
    bool completeShown = false;
    seconds.clear();
    std::optional<Picture> again = waitFor(shot("lock-waiting-again"), [&](const Picture& p) {
        said = stateWords(p, shot("lock-waiting-again-text"));
        completeShown = completeShown || said.find("Complete") != std::string::npos;
        std::smatch m;
        if (std::regex_search(said, m, countdown)) seconds.push_back(std::stoi(m[1].str()));
        return !seconds.empty();
    });
    ASSERT_TRUE(again) << "the panel opened again does not say another device syncs: " << said;
    EXPECT_FALSE(completeShown) << "the panel opened during the wait said the last run completed";
    EXPECT_GT(iconMatch(*again, icon, "gallerySyncProcessProgressClip", grid_.zoom()),
              iconMatch(*again, icon, "gallerySyncProcessCompleteClip", grid_.zoom()));

    // The other run ends and lets the lock go: the next try syncs its project and the panel says so.
    otherDevice.join();
    ASSERT_EQ(otherRun, ts::SL_OK) << ts::SL_GetReturnCodeText(otherRun) << "\n" << cloud_.ServerLog();
    ASSERT_TRUE(until([&] { return fs::exists(store() / "Theirs.kldx"); }, 400)) << cloud_.ServerLog();
    ASSERT_TRUE(waitFor(shot("lock-panel-after"), [&](const Picture& p) {
        said = stateWords(p, shot("lock-panel-after-text"));
        return said.find("Complete") != std::string::npos;
    })) << said;
    EXPECT_GT(iconMatch(*dump(), icon, "gallerySyncProcessCompleteClip", grid_.zoom()), 0.5);
}

std::string sizeName(const ::testing::TestParamInfo<WindowSize>& info) {
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}
// The other portrait size: its zoom of 5/3 put the grid's canvas under the bar at a fraction
// of a pixel, where the queued badge drawn between pixels did not match its face.
INSTANTIATE_TEST_SUITE_P(Sizes, LumoraSyncXTest, ::testing::ValuesIn(lumora::test::sizesFor({{800, 1280}})), sizeName);
INSTANTIATE_TEST_SUITE_P(Sizes, LumoraSyncLockXTest, ::testing::ValuesIn(lumora::test::sizesFor({{1280, 800}})),
                         sizeName);
INSTANTIATE_TEST_SUITE_P(Sizes, LumoraSyncWifiOnlyXTest, ::testing::ValuesIn(lumora::test::sizesFor({{768, 1024}})),
                         sizeName);

}  // namespace

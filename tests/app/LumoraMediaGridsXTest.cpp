// The lumora executable's media browser on a private X server, signed in to the cloud's
// stand-in and to the photo-sharing service's, one start a size: the editor's Add Image
// opens the browser over the editor (a new project's browser drags nothing), the
// photo-sharing service's four sets on the GPU grid; a set of three photos served two a
// page shows all three (its second page asked for as the grid shows its end); a photo held
// on its cell and dragged onto the collector's strip joins it (mid-way the drag's picture
// shows near the pointer); the path bar goes back to the sets; a Sky Vault picture dragged
// from its GPU grid joins the strip beside the photo (its source rendition); a tap on the
// strip leaves it as it was. The source list, scrolled, then offers the photo library and
// Dropbox's stand-in on the GPU grid: an album of the pictures folder, or a Dropbox folder,
// longer than a page shows its last picture only once scrolled to its end (the next page
// asked for); a picture dragged onto the strip joins it; the path bar goes back to the
// root; Escape closes the browser as it does the editor's other panels. At each source the
// walk channel names the grid's class. Input comes from xdotool,
// pictures from xwd; every picture is kept as an artifact. Cells are found by their
// thumbnails' colours and the folders' mark.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../media/dropbox/DropboxStandIn.h"
#include "CloudSignIn.h"
#include "StartupAnswers.h"
#include "aeris/core/ByteArray.h"
#include "aeris/io/EncryptedLocalStore.h"
#include "aeris/io/File.h"
#include "aeris/io/SharedObject.h"
#include "engine/api/ApiTestUtil.h"
#include "engine/fs/OrvaneServer.h"
#include "media/dropbox/QKDropboxFilesystem.h"
#include "media/flickr/QKFlickrClient.h"
#include "media/google/QKGoogleSearchClient.h"
#include "support/Picture.h"
#include "support/PictureScan.h"
#include "support/ProgramWindow.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "support/WindowSizes.h"
#include "support/engine/NetTestServers.h"
#include "utils/QKUtils.h"

namespace mediagridsx {
namespace {

namespace fs = std::filesystem;
using lumora::test::Picture;

// The cloud stand-in's tile and source renditions; the photo service's photos (every one,
// any size, one colour).
constexpr std::uint32_t kTile = 0x2878C8, kSource = 0xC87828, kPhoto = 0x1E78C8;
// The photo the editor opens with; the mark of a folder's cell.
constexpr std::uint32_t kEditorPhoto = 0x50B040, kFolderMark = 0x4C82C1;
// The photo library's pictures and its oldest (listed last); Dropbox's and its last.
constexpr std::uint32_t kRoll = 0x8C3CB4, kRollLast = 0xB4A028, kDrop = 0x28A08C, kDropLast = 0xC8508C;
// The image search stand-in's thumbnails, and its full pictures.
constexpr std::uint32_t kFound = 0x28A03C;
// The strip under each of And More's tiles that holds its title.
constexpr std::uint32_t kTileTitle = 0x1D2025;

bool near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift : {16, 8, 0})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty when right < left
    int count = 0;
    int midX() const { return (left + right) / 2; }
    int midY() const { return (top + bottom) / 2; }
};

Box whereShown(const Picture& p, std::uint32_t rgb, Box within = {}, int tolerance = 4) {
    if (within.right < within.left) within = {0, 0, p.width - 1, p.height - 1};
    const auto shown = lumora::test::scan(p, lumora::test::Colours::near(rgb, tolerance),
                                          {within.left, within.top, within.right, within.bottom});
    Box found{shown.box.left, shown.box.top, shown.box.right, shown.box.bottom};
    found.count = int(shown.count);
    return found;
}

// The separate blobs of a colour along rows of cells: the cells whose thumbnails show it
// (a blob is a run of columns holding the colour, within one band of rows).
std::vector<Box> cellsShowing(const Picture& p, std::uint32_t rgb, const Box& within, int minimum) {
    std::vector<Box> cells;
    // Rows first: bands of rows holding the colour; then runs of columns within each band.
    std::vector<int> row(std::size_t(p.height), 0);
    for (int y = within.top; y <= within.bottom; ++y)
        row[std::size_t(y)] =
            int(lumora::test::scan(p, lumora::test::Colours::near(rgb, 4), {within.left, y, within.right, y}).count);
    for (int y = within.top; y <= within.bottom;) {
        if (row[std::size_t(y)] == 0) {
            ++y;
            continue;
        }
        int bottom = y;
        while (bottom + 1 <= within.bottom && row[std::size_t(bottom + 1)] > 0) ++bottom;
        const Box band{within.left, y, within.right, bottom};
        for (int x = band.left; x <= band.right;) {
            const Box strip{x, band.top, x, band.bottom};
            if (whereShown(p, rgb, strip).count == 0) {
                ++x;
                continue;
            }
            int right = x;
            while (right + 1 <= band.right &&
                   whereShown(p, rgb, Box{right + 1, band.top, right + 1, band.bottom}).count > 0)
                ++right;
            const Box cell = whereShown(p, rgb, Box{x, band.top, right, band.bottom});
            if (cell.count >= minimum) cells.push_back(cell);
            x = right + 1;
        }
        y = bottom + 1;
    }
    return cells;
}

class LumoraMediaGridsXTest : public lumora::test::ProgramScreenTest,
                              public ::testing::WithParamInterface<lumora::test::WindowSize> {
protected:
    void SetUp() override {
        ASSERT_TRUE(cloud_.ok);
        cloud_.Control(R"({"other": [["new", "/b.jpg", "jpeg"], ["mkdir", "/Empty"]]})");
        const auto& pki = ts::test::Pki();
        flickrPort_ = ts::test::FreePort();
        std::ofstream(flickr_.path() / "config.json")
            << R"({"api_key": "k0", "secret": "s0", "token": "t0-grid", "frob": "f0", "callback": "http://127.0.0.1:9/flickr"})";
        ASSERT_TRUE(flickrStandIn_.Start({"/usr/bin/python3",
                                          (lumora::test::sourceDir() / "tests/media/flickr/flickr_standin.py").string(),
                                          std::to_string(flickrPort_), flickr_.path().string(),
                                          pki.Crt("good").string(), pki.Key("good").string()},
                                         flickr_.path() / "server.log") &&
                    ts::test::WaitForPort(flickrStandIn_, flickrPort_))
            << lumora::test::readWholeFile(flickr_.path() / "server.log");
        searchPort_ = ts::test::FreePort();
        ASSERT_TRUE(searchStandIn_.Start({"/usr/bin/python3",
                                          (lumora::test::sourceDir() / "tests/media/google/search_standin.py").string(),
                                          std::to_string(searchPort_), search_.path().string(),
                                          pki.Crt("good").string(), pki.Key("good").string()},
                                         search_.path() / "server.log") &&
                    ts::test::WaitForPort(searchStandIn_, searchPort_))
            << lumora::test::readWholeFile(search_.path() / "server.log");
        ASSERT_TRUE(dropbox_.started) << "the Dropbox stand-in did not start";
        width_ = GetParam().width;
        height_ = GetParam().height;
        if (!openScreen(width_, height_)) return;
        // An album of more photos than a page of the library (64), the oldest apart.
        const fs::path trip = home_.path() / "Pictures" / "Trip";
        fs::create_directories(trip);
        for (int i = 0; i < 66; ++i) {
            Picture p = lumora::test::solidPicture(40, 30, i == 0 ? kRollLast : kRoll);
            const fs::path file = trip / ("t" + std::to_string(100 + i) + ".png");
            ASSERT_TRUE(lumora::test::writePNG(p, file));
            fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(i == 0 ? 48 : 1));
        }
        env_.set("XDG_PICTURES_DIR", (home_.path() / "Pictures").c_str());
        env_.set("LUMORA_EXTRA_CA", pki.caPem.c_str());
        storeSignedIn();
        watch(LUMORA_BINARY, screen_->display(), width_, height_, 900, 50);
        const std::string socket = (runtime_.path() / "walk.sock").string();
        environment({"LUMORA_WALK=" + socket});
        walk_.emplace(socket);
        photo_ = home_.path() / "photo.png";
        Picture p = lumora::test::solidPicture(400, 300, kEditorPhoto);
        ASSERT_TRUE(lumora::test::writePNG(p, photo_));
    }

    // As a user signed in to both before: the services' settings, the sign-ins in the
    // encrypted store, the start-up answers.
    void storeSignedIn() {
        using FC = media::QKFlickrClient;
        aeris::SharedObject::resetForTesting();
        aeris::File::setApplicationStoragePath(home_.path() / ".local" / "share" / "lumora");
        app::test::storeCloudSignInHere(cloud_.port);
        const std::string host = "localhost:" + std::to_string(flickrPort_);
        using DB = media::QKDropboxFilesystem;
        const std::string dropboxHost = "localhost:" + std::to_string(dropbox_.port);
        app::test::storeFrameworkSettingsHere(
            {{FC::SETTING_HOST, host},
             {FC::SETTING_PHOTO_HOST, host},
             {FC::SETTING_CALLBACK, "http://127.0.0.1:9/flickr"},
             {DB::SETTING_CONSUMER_KEY, media::test::kKey},
             {DB::SETTING_API_HOST, dropboxHost},
             {DB::SETTING_CONTENT_HOST, dropboxHost},
             {media::QKGoogleSearchClient::SETTING_HOST, "localhost:" + std::to_string(searchPort_)}});
        // The keys and the secrets are kept as the program keeps its secret settings.
        for (const auto& [name, value] : {std::pair{FC::SETTING_API_KEY, "k0"}, std::pair{FC::SETTING_SECRET, "s0"},
                                          std::pair{DB::SETTING_CONSUMER_SECRET, media::test::kSecret}}) {
            aeris::ByteArray bytes;
            bytes.writeDouble(1);
            bytes.writeUTFBytes(value);
            aeris::EncryptedLocalStore::setItem(std::string("NEBConfig/") + name, bytes);
        }
        utils::QKUtils::saveToEncryptedStorage(FC::STORAGE_KEY, aeris::Value::map({{"accessToken", "t0-grid"}}));
        utils::QKUtils::saveToEncryptedStorage(
            DB::PREFS_KEY, aeris::Value::map({{"token", media::test::kToken}, {"secret", media::test::kTokenSecret}}));
        app::test::storeStartupAnswersHere(
            0, {"coachMarksModel", "coachMarksUploadToCloud", "coachMarksAddImageFromEditor"});
        aeris::SharedObject::resetForTesting();
        aeris::File::setApplicationStoragePath({});
    }

    std::string size() const { return std::to_string(width_) + "x" + std::to_string(height_); }
    // The stage is shown at the shorter side over 480.
    double zoom() const { return std::min(width_, height_) / 480.0; }
    int px(double units) const { return static_cast<int>(units * zoom()); }

    // Dumps until `seen` holds for the same picture twice running (a slide over).
    std::optional<Picture> atRest(const std::string& artifact, const std::function<bool(const Picture&)>& seen) {
        auto last = std::make_shared<std::vector<std::uint32_t>>();
        return waitFor(
            artifact,
            [last, seen](const Picture& p) {
                const bool steady = p.rgb == *last;
                *last = p.rgb;
                return steady && seen(p);
            },
            60);
    }

    // A press held on a cell until it drags, then moved in steps onto the point and let go;
    // mid-way the cell's picture, centred on the pointer, shows over the source list
    // (`before`: the window before the press).
    void dragOnto(int fromX, int fromY, int toX, int toY, const Picture& before, const std::string& midway) {
        auto step = [&](int n) {
            return std::to_string(fromX + (toX - fromX) * n / 4) + " " + std::to_string(fromY + (toY - fromY) * n / 4);
        };
        xdo("mousemove --sync " + std::to_string(fromX) + " " + std::to_string(fromY) + " mousedown 1 sleep 0.9" +
            " mousemove --sync " + step(1) + " sleep 0.1 mousemove --sync " + step(2));
        const int midX = fromX + (toX - fromX) / 2, midY = fromY + (toY - fromY) / 2;
        // Over the source list, left of the pointer: the grid's own scroll cannot change it.
        const Box near{midX - px(60), midY - px(20), std::min(midX, panelLeft() + inPanel(150)) - px(2), midY + px(20)};
        EXPECT_TRUE(waitFor(
            midway,
            [&](const Picture& p) {
                return lumora::test::differing(p, before, {near.left, near.top, near.right, near.bottom}) > 0;
            },
            20))
            << "the dragged picture near the pointer mid-way";
        xdo("mousemove --sync " + step(3) + " sleep 0.1 mousemove --sync " + step(4) + " sleep 0.1 mouseup 1");
    }

    // The browser's panel, centred over the editor: its content's corner (440 by 420).
    // The browser's panel where the walk channel says it is drawn (fitted between the editor's
    // bars, drawn smaller where it does not fit), its own layout's units scaled with it.
    std::optional<lumora::test::ShownBox> panel_;
    int panelLeft() const { return panel_ ? int(panel_->x) : (width_ - px(459)) / 2; }
    int panelTop() const { return panel_ ? int(panel_->y) : (height_ - px(420)) / 2; }
    int inPanel(double units) const { return panel_ ? int(units * panel_->w / 460.0) : px(units); }
    // The collector's strip (6, 376, 186 by 42 in the panel).
    Box strip() const {
        return Box{panelLeft() + inPanel(6), panelTop() + inPanel(376), panelLeft() + inPanel(192) - 1,
                   panelTop() + inPanel(418) - 1};
    }
    // The grids right of the source list, below the path bar, above the bottom bar.
    Box grid() const {
        return Box{panelLeft() + inPanel(150), panelTop() + inPanel(44), panelLeft() + inPanel(459) - 1,
                   panelTop() + inPanel(370) - 1};
    }
    // The source list dragged up as far as it goes: its sixth row (the photo library) and
    // seventh (Dropbox) come into view.
    void scrollSourcesUp() {
        const int x = panelLeft() + inPanel(75);
        xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(panelTop() + inPanel(340)) + " mousedown 1" +
            " mousemove --sync " + std::to_string(x) + " " + std::to_string(panelTop() + inPanel(250)) +
            " mousemove --sync " + std::to_string(x) + " " + std::to_string(panelTop() + inPanel(120)) +
            " mousemove --sync " + std::to_string(x) + " " + std::to_string(panelTop() + inPanel(50)) + " mouseup 1");
    }
    // A source's row pressed at its title, where the walk channel says the list shows it
    // (the list fits its rows to its height, so their pitch is the window's).
    void pressSource(const std::string& title) {
        const auto list = walk_->waitForView("mediaBrowserSources");
        ASSERT_TRUE(list) << "no source list";
        const auto row = walk_->waitForShown([&](const aeris::Value& tree) -> std::optional<aeris::Value> {
            for (const auto& o : tree["objects"].items()) {
                const auto b = lumora::test::windowBoxOf(o);
                if (o["kind"].asString() == "text" && o["text"].asString() == title && !o["beneath"].asBool() &&
                    b.midX() > list->x && b.midX() < list->x + list->w && b.midY() > list->y &&
                    b.midY() < list->y + list->h)
                    return o;
            }
            return std::nullopt;
        });
        ASSERT_TRUE(row) << "the source list shows no " << title;
        clickAt(row->midX(), row->midY());
    }
    // The grid turned to its end by the wheel.
    void wheelToTheEnd() {
        xdo("mousemove --sync " + std::to_string(grid().midX()) + " " + std::to_string(grid().midY()) +
            " click --repeat 150 --delay 4 5");
    }
    // Down a source's folders (at each level: the folders shown, the one tapped), to the
    // end of the pictures: the last one shows only there (its page came); one picture
    // dragged onto the strip joins it; the path bar's back goes up to the root again.
    void pagesAndDrags(const std::string& name, const std::vector<std::pair<std::size_t, std::size_t>>& levels,
                       std::uint32_t picture, std::uint32_t last) {
        for (std::size_t level = 0; level < levels.size(); ++level) {
            const std::size_t folders = levels[level].first, folder = levels[level].second;
            auto shown =
                atRest("lumora-grids-" + size() + "-" + name + "-" + std::to_string(level) + ".png",
                       [&](const Picture& p) { return cellsShowing(p, kFolderMark, grid(), 200).size() == folders; });
            ASSERT_TRUE(shown) << name << ": " << folders << " folders on the GPU grid at level " << level;
            if (level == 0) expectTheGpuGrid(name);
            const auto cells = cellsShowing(*shown, kFolderMark, grid(), 200);
            clickAt(cells[folder].midX(), cells[folder].midY());
        }
        auto first = atRest("lumora-grids-" + size() + "-" + name + "-pictures.png",
                            [&](const Picture& p) { return cellsShowing(p, picture, grid(), 200).size() >= 4; });
        ASSERT_TRUE(first) << name << ": the folder's pictures";
        EXPECT_EQ(whereShown(*first, last, grid(), 10).count, 0) << name << ": the last picture shows before its page";
        // On a slow machine the next page can come after the wheel has stopped at the first
        // page's end: the wheel turns again then.
        bool atEnd = false;
        for (int round = 0; round < 3 && !atEnd; ++round) {
            wheelToTheEnd();
            atEnd = atRest("lumora-grids-" + size() + "-" + name + "-end.png", [&](const Picture& p) {
                        return whereShown(p, last, grid(), 10).count > 400;
                    }).has_value();
        }
        EXPECT_TRUE(atEnd) << name << ": the last picture at the end (the next page)";
        wheelToTheEnd();
        auto end = atRest("lumora-grids-" + size() + "-" + name + "-end-again.png",
                          [&](const Picture& p) { return cellsShowing(p, picture, grid(), 200).size() >= 2; });
        ASSERT_TRUE(end);
        const auto shown = cellsShowing(*end, picture, grid(), 200);
        const std::size_t before = collected();
        dragOnto(shown[0].midX(), shown[0].midY(), strip().midX(), strip().midY(), *end,
                 "lumora-grids-" + size() + "-" + name + "-dragging.png");
        EXPECT_TRUE(atRest("lumora-grids-" + size() + "-" + name + "-collected.png",
                           [&](const Picture& p) { return joinedTheStrip(p, picture, before); }))
            << name << ": the picture on the collector's strip";
        for (std::size_t level = levels.size(); level-- > 0;) {
            clickAt(panelLeft() + inPanel(300), panelTop() + inPanel(22));
            EXPECT_TRUE(atRest("lumora-grids-" + size() + "-" + name + "-back" + std::to_string(level) + ".png",
                               [&](const Picture& p) {
                                   return cellsShowing(p, kFolderMark, grid(), 200).size() == levels[level].first &&
                                          cellsShowing(p, picture, grid(), 200).empty();
                               }))
                << name << ": back at level " << level;
        }
    }

    // Once, for a source: the views shown over the grid's middle are the GPU grid, none the
    // 2D list a source without view controllers gets.
    void expectTheGpuGrid(const std::string& name) {
        const int x = grid().midX(), y = grid().midY();
        std::vector<std::string> classes;
        auto over = walk_->waitForShown([&](const aeris::Value& tree) -> std::optional<aeris::Value> {
            classes.clear();
            const aeris::Value& objects = tree["objects"];
            std::optional<aeris::Value> table;
            for (std::size_t i = 0; i < objects.size(); ++i) {
                const aeris::Value& o = objects.at(i);
                const auto box = lumora::test::windowBoxOf(o);
                if (o["kind"].asString() != "view" || lumora::test::parked(o) || o["outsidePanel"].asBool() ||
                    x < box.x || y < box.y || x >= box.x + box.w || y >= box.y + box.h)
                    continue;
                classes.push_back(o["class"].asString());
                if (classes.back() == "QKATableControl") table = o;
            }
            return table;
        });
        std::string all;
        for (const auto& c : classes) all += c + " ";
        EXPECT_TRUE(over) << name << ": the GPU grid over the grid's middle; shown there: " << all;
        EXPECT_EQ(all.find("QKMediaListControl"), std::string::npos) << name << ": a 2D list there: " << all;
    }

    // The pictures the collector keeps (each its thumbnail file).
    std::size_t collected() const {
        const fs::path folder = home_.path() / ".local" / "share" / "lumora" / "collectorThumbnailCache";
        std::error_code ec;
        std::size_t n = 0;
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
        return n;
    }
    // Whether the strip shows the picture, or holds three already (the most it shows) and
    // keeps one more.
    bool joinedTheStrip(const Picture& p, std::uint32_t picture, std::size_t before) const {
        return before >= 3 ? collected() == before + 1 : whereShown(p, picture, strip(), 10).count > 200;
    }

    std::string flickrRequests() const { return lumora::test::readWholeFile(flickr_.path() / "requests.log"); }

    ts::test::NotSystemGroupScope group_;
    ts::test::OrvaneServer cloud_;
    media::test::DropboxStandIn dropbox_{R"(, "pictures": {"Shots": [50, [40, 160, 140], [200, 80, 140]]})"};
    lumora::test::TempDir flickr_;
    int flickrPort_ = 0;
    ts::test::ChildProcess flickrStandIn_;
    lumora::test::TempDir search_;
    int searchPort_ = 0;
    ts::test::ChildProcess searchStandIn_;
    fs::path photo_;
    int width_ = 1024, height_ = 768;
};

TEST_P(LumoraMediaGridsXTest, PicturesDraggedFromTheGridsJoinTheCollectorAndTheSetsPageAndGoBack) {
    start({photo_.string()});
    ASSERT_TRUE(atRest("lumora-grids-" + size() + "-editor.png", [](const Picture& p) {
        return whereShown(p, kEditorPhoto).count > 20000;
    })) << "the editor with the photo";
    // And More, then its Add Image (the eighth tile): the browser over the editor, on the
    // first source offered, the image search, with its results.
    std::optional<Picture> results;
    for (int attempt = 0; attempt < 3 && !results; ++attempt) {
        clickAt(px(328), px(22));
        std::vector<Box> tiles;
        // The tiles' columns only: on a wide window the panel's frame, of the titles' colour,
        // runs down both sides and would join the rows into one.
        const int side = std::max(px(60), width_ / 2 - px(230));
        ASSERT_TRUE(atRest(
            "lumora-grids-" + size() + "-more.png",
            [&](const Picture& p) {
                tiles = cellsShowing(p, kTileTitle, Box{side, 0, width_ - side - 1, height_ - 1}, px(60) * px(10));
                return tiles.size() >= 14;
            }))
            << "And More with its tiles: " << tiles.size();
        // Add Image: the eighth tile of four columns, the eleventh of three (the fourth row
        // holds two).
        const Box& addImage = tiles[width_ > height_ ? 7 : 10];
        clickAt(addImage.midX(), addImage.top - px(40));
        panel_ = walk_->waitForView("mediaPanelView");
        results = atRest("lumora-grids-" + size() + "-search.png",
                         [this](const Picture& p) { return cellsShowing(p, kTile, grid(), 200).size() >= 4; });
    }
    ASSERT_TRUE(results) << "the image search's results";
    expectTheGpuGrid("image search");
    EXPECT_EQ(whereShown(*results, kFound, strip(), 10).count, 0) << "the strip starts empty";

    // A result held and dragged onto the strip joins it (its full picture).
    const auto resultCells = cellsShowing(*results, kTile, grid(), 200);
    dragOnto(resultCells[0].midX(), resultCells[0].midY(), strip().midX(), strip().midY(), *results,
             "lumora-grids-" + size() + "-search-dragging.png");
    EXPECT_TRUE(atRest("lumora-grids-" + size() + "-search-collected.png", [this](const Picture& p) {
        return whereShown(p, kFound, strip(), 10).count > 400;
    })) << "the search's picture on the strip";

    // The photo service: its four sets.
    ASSERT_NO_FATAL_FAILURE(pressSource("Flickr"));
    auto sets = atRest("lumora-grids-" + size() + "-sets.png",
                       [this](const Picture& p) { return cellsShowing(p, kFolderMark, grid(), 200).size() == 4; });
    ASSERT_TRUE(sets) << "the four sets on the GPU grid";
    expectTheGpuGrid("photo sets");

    // The third set (two photos a page, three in all): its second page comes as the grid
    // shows its end.
    const auto setCells = cellsShowing(*sets, kFolderMark, grid(), 200);
    clickAt(setCells[2].midX(), setCells[2].midY());
    auto photos = atRest("lumora-grids-" + size() + "-photos.png",
                         [&](const Picture& p) { return cellsShowing(p, kPhoto, grid(), 200).size() == 3; });
    ASSERT_TRUE(photos) << "the set's three photos, the second page's too";
    EXPECT_NE(flickrRequests().find("page=2"), std::string::npos) << flickrRequests();

    // A photo held on its cell and dragged onto the strip joins it; mid-way its picture
    // follows the pointer.
    const auto photoCells = cellsShowing(*photos, kPhoto, grid(), 200);
    dragOnto(photoCells[0].midX(), photoCells[0].midY(), strip().midX(), strip().midY(), *photos,
             "lumora-grids-" + size() + "-photo-dragging.png");
    EXPECT_TRUE(atRest("lumora-grids-" + size() + "-photo-collected.png", [this](const Picture& p) {
        return whereShown(p, kPhoto, strip(), 10).count > 400 && whereShown(p, kFound, strip(), 10).count > 400;
    })) << "the photo beside the search's picture on the collector's strip";

    // Back by a tap on the path bar: the sets again.
    clickAt(panelLeft() + inPanel(300), panelTop() + inPanel(22));
    EXPECT_TRUE(atRest("lumora-grids-" + size() + "-sets-again.png", [&](const Picture& p) {
        return cellsShowing(p, kFolderMark, grid(), 200).size() == 4 && cellsShowing(p, kPhoto, grid(), 200).empty();
    })) << "the sets again";

    // Sky Vault: its picture dragged beside the photo on the strip.
    ASSERT_NO_FATAL_FAILURE(pressSource("Sky Vault"));
    auto root = atRest("lumora-grids-" + size() + "-skyvault.png",
                       [this](const Picture& p) { return whereShown(p, kTile, grid(), 10).count > 1500; });
    ASSERT_TRUE(root) << "the cloud's root with its picture's tile";
    expectTheGpuGrid("sky vault");
    const Box tile = whereShown(*root, kTile, grid(), 10);
    dragOnto(tile.midX(), tile.midY(), strip().midX(), strip().midY(), *root,
             "lumora-grids-" + size() + "-skyvault-dragging.png");
    auto kept = atRest("lumora-grids-" + size() + "-skyvault-collected.png", [this](const Picture& p) {
        return whereShown(p, kSource, strip(), 10).count > 400 && whereShown(p, kPhoto, strip(), 10).count > 400 &&
               whereShown(p, kFound, strip(), 10).count > 400;
    });
    ASSERT_TRUE(kept) << "the cloud's picture (its source rendition) beside the photo on the strip";

    // A tap on the strip's first picture keeps it: the strip as it was.
    clickAt(strip().left + inPanel(10), strip().midY());
    auto tapped = atRest("lumora-grids-" + size() + "-strip-tapped.png", [](const Picture&) { return true; });
    ASSERT_TRUE(tapped);
    const Box s = strip();
    int changed = 0;
    for (int y = s.top; y <= s.bottom; ++y)
        for (int x = s.left; x <= s.right; ++x) changed += !near(tapped->at(x, y), kept->at(x, y), 2);
    EXPECT_EQ(changed, 0) << "a tap on the strip leaves it as it was";
    EXPECT_EQ(collected(), 3u) << "the three pictures still kept";

    // The photo library: its groups (Albums first), the album's 66 photos; Dropbox: its
    // folders (Shots the third), Shots' 50 pictures, 48 a page. Each leg costs as much as
    // the rest: CI runs the library in landscape and Dropbox in portrait, the benches both
    // at every size.
    scrollSourcesUp();
    const bool landscape = width_ > height_;
    if (landscape || lumora::test::allSizesAsked()) {
        ASSERT_NO_FATAL_FAILURE(pressSource("Local Photos"));
        pagesAndDrags("photos", {{4, 0}, {1, 0}}, kRoll, kRollLast);
    }
    if (!landscape || lumora::test::allSizesAsked()) {
        ASSERT_NO_FATAL_FAILURE(pressSource("Dropbox"));
        pagesAndDrags("dropbox", {{3, 2}}, kDrop, kDropLast);
    }

    // Escape, as on the editor's other panels: the browser goes, the editor with its photo
    // shows again.
    xdo("key Escape");
    EXPECT_TRUE(atRest("lumora-grids-" + size() + "-escaped.png", [this](const Picture& p) {
        return whereShown(p, kEditorPhoto).count > 20000 && cellsShowing(p, kTile, grid(), 200).empty();
    })) << "Escape did not close the media browser";
}

INSTANTIATE_TEST_SUITE_P(Sizes, LumoraMediaGridsXTest,
                         ::testing::ValuesIn(lumora::test::sizesFor({{1024, 768}, {768, 1024}})), [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace mediagridsx

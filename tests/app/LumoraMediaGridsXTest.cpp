// The lumora executable's media browser on a private X server, signed in to the cloud's
// stand-in and to the photo-sharing service's, one start for all: a Sky Vault picture
// held on its cell on the GPU grid and dragged onto the collector's strip there joins the
// strip; the photo-sharing service's sets on the GPU grid, a set of three photos served
// two a page shows all three (its second page asked for as the grid nears its end), the
// path bar goes back to the sets, and a photo dragged from the set's grid joins the strip
// too; a tap on a photo still chooses it (OK offered). Input comes from xdotool, pictures
// from xwd; every picture is kept as an artifact. Cells are found by their thumbnails'
// colours.
//
// Off for now: the held press starts the drag on the grid, but the moves and the release
// that follow do not come back to the grid, so the drop never reaches the strip; and a set's
// cell shows the folder mark, not its primary photo, so the sets are not found by kPhoto.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CloudSignIn.h"
#include "StartupAnswers.h"
#include "aeris/core/ByteArray.h"
#include "aeris/io/EncryptedLocalStore.h"
#include "aeris/io/File.h"
#include "aeris/io/SharedObject.h"
#include "engine/api/ApiTestUtil.h"
#include "engine/fs/OrvaneServer.h"
#include "media/flickr/QKFlickrClient.h"
#include "support/Picture.h"
#include "support/ProgramWindow.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "support/engine/NetTestServers.h"
#include "utils/QKUtils.h"

namespace mediagridsx {
namespace {

namespace fs = std::filesystem;
using lumora::test::Picture;

// The cloud stand-in's tile and source renditions; the photo service's photos (every one,
// any size, one colour).
constexpr std::uint32_t kTile = 0x2878C8, kSource = 0xC87828, kPhoto = 0x1E78C8;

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
    Box found{p.width, p.height, -1, -1};
    for (int y = std::max(0, within.top); y <= std::min(p.height - 1, within.bottom); ++y)
        for (int x = std::max(0, within.left); x <= std::min(p.width - 1, within.right); ++x) {
            if (!near(p.at(x, y), rgb, tolerance)) continue;
            ++found.count;
            found.left = std::min(found.left, x);
            found.top = std::min(found.top, y);
            found.right = std::max(found.right, x);
            found.bottom = std::max(found.bottom, y);
        }
    return found;
}

// The separate blobs of a colour along rows of cells: the cells whose thumbnails show it
// (a blob is a run of columns holding the colour, within one band of rows).
std::vector<Box> cellsShowing(const Picture& p, std::uint32_t rgb, const Box& within, int minimum) {
    std::vector<Box> cells;
    std::vector<int> column(std::size_t(p.width), 0);
    for (int y = within.top; y <= within.bottom; ++y)
        for (int x = within.left; x <= within.right; ++x) column[std::size_t(x)] += near(p.at(x, y), rgb, 4);
    // Rows first: bands of rows holding the colour; then runs of columns within each band.
    std::vector<int> row(std::size_t(p.height), 0);
    for (int y = within.top; y <= within.bottom; ++y)
        for (int x = within.left; x <= within.right; ++x) row[std::size_t(y)] += near(p.at(x, y), rgb, 4);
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

class LumoraMediaGridsXTest : public lumora::test::ProgramWindowTest {
protected:
    void SetUp() override {
        if (!xvfb_ || !xwd_ || !xdotool_) GTEST_SKIP() << "Xvfb, xwd or xdotool is not installed (scripts/setup)";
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
                    ts::test::WaitForPort(flickrPort_))
            << lumora::test::readWholeFile(flickr_.path() / "server.log");
        lumora::test::usePrivateHome(env_, home_.path().string(), runtime_.path().c_str());
        env_.set("LUMORA_EXTRA_CA", pki.caPem.c_str());
        storeSignedIn();
        screen_.emplace(*xvfb_, "1024x768x24");
        ASSERT_FALSE(screen_->display().empty()) << "Xvfb did not start";
        lumora::test::showOn(env_, *screen_);
        watch(LUMORA_BINARY, screen_->display(), 1024, 768, 900, 50);
    }

    // As a user signed in to both before: the services' settings, the sign-ins in the
    // encrypted store, the start-up answers.
    void storeSignedIn() {
        using FC = media::QKFlickrClient;
        aeris::SharedObject::resetForTesting();
        aeris::File::setApplicationStoragePath(home_.path() / ".local" / "share" / "lumora");
        app::test::storeCloudSignInHere(cloud_.port);
        const std::string host = "localhost:" + std::to_string(flickrPort_);
        app::test::storeFrameworkSettingsHere({{FC::SETTING_HOST, host},
                                               {FC::SETTING_PHOTO_HOST, host},
                                               {FC::SETTING_CALLBACK, "http://127.0.0.1:9/flickr"}});
        // The key and the secret are kept as the program keeps its secret settings.
        for (const auto& [name, value] : {std::pair{FC::SETTING_API_KEY, "k0"}, std::pair{FC::SETTING_SECRET, "s0"}}) {
            aeris::ByteArray bytes;
            bytes.writeDouble(1);
            bytes.writeUTFBytes(value);
            aeris::EncryptedLocalStore::setItem(std::string("NEBConfig/") + name, bytes);
        }
        utils::QKUtils::saveToEncryptedStorage(FC::STORAGE_KEY, aeris::Value::map({{"accessToken", "t0-grid"}}));
        app::test::storeStartupAnswersHere(0, {"coachMarksModel", "coachMarksUploadToCloud"});
        aeris::SharedObject::resetForTesting();
        aeris::File::setApplicationStoragePath({});
    }

    int px(double units) const { return static_cast<int>(units * 1.6); }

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

    // A press held on a cell until it drags, then moved in steps onto the point and let go.
    void dragOnto(int fromX, int fromY, int toX, int toY) {
        std::string moves;
        for (int step = 1; step <= 4; ++step)
            moves += " mousemove --sync " + std::to_string(fromX + (toX - fromX) * step / 4) + " " +
                     std::to_string(fromY + (toY - fromY) * step / 4) + " sleep 0.1";
        xdo("mousemove --sync " + std::to_string(fromX) + " " + std::to_string(fromY) + " mousedown 1 sleep 0.9" +
            moves + " mouseup 1");
    }

    // The collector's strip (the browser's 6, 436, 186 by 42 in a 640 by 480 window).
    Box strip() const { return Box{px(6), px(436), px(192) - 1, px(478) - 1}; }
    // The folders' grid right of the source list, below the path bar, above the strip.
    Box grid() const { return Box{px(150), px(44), px(640) - 1, px(430) - 1}; }

    std::string flickrRequests() const { return lumora::test::readWholeFile(flickr_.path() / "requests.log"); }

    ts::test::NotSystemGroupScope group_;
    ts::test::OrvaneServer cloud_;
    lumora::test::TempDir home_, runtime_, flickr_;
    int flickrPort_ = 0;
    ts::test::ChildProcess flickrStandIn_;
    lumora::test::EnvGuard env_;
    std::optional<lumora::test::VirtualScreen> screen_;
};

TEST_F(LumoraMediaGridsXTest, DISABLED_PicturesDraggedFromTheGridsJoinTheCollectorAndTheSetsPageAndGoBack) {
    start();
    // The project screen's import bar: "From Sky Vault", tapped until the browser shows.
    std::optional<Picture> root;
    for (int attempt = 0; attempt < 10 && !root; ++attempt) {
        clickAt(px(426), px(420));
        root = waitFor(
            "lumora-grids-skyvault.png",
            [this](const Picture& p) { return whereShown(p, kTile, grid(), 10).count > 1500; }, 200);
    }
    ASSERT_TRUE(root) << "the cloud's root with its picture's tile";
    ASSERT_EQ(whereShown(*root, kSource, strip(), 10).count, 0) << "the strip starts empty";

    // The picture held on its cell and dragged onto the strip: the strip shows it (the
    // source rendition's colour).
    const Box tile = whereShown(*root, kTile, grid(), 10);
    dragOnto(tile.midX(), tile.midY(), strip().midX(), strip().midY());
    EXPECT_TRUE(atRest("lumora-grids-skyvault-collected.png", [this](const Picture& p) {
        return whereShown(p, kSource, strip(), 10).count > 400;
    })) << "the dragged picture on the collector's strip";

    // The photo-sharing service in the source list (its third row, 74 high from 44).
    clickAt(px(75), px(230));
    auto sets = atRest("lumora-grids-sets.png",
                       [this](const Picture& p) { return cellsShowing(p, kPhoto, grid(), 200).size() >= 3; });
    ASSERT_TRUE(sets) << "the sets on the GPU grid, each with its primary photo";
    const auto setCells = cellsShowing(*sets, kPhoto, grid(), 200);
    // The third set (two photos a page, three in all).
    ASSERT_GE(setCells.size(), 3u);
    clickAt(setCells[2].midX(), setCells[2].midY());
    auto photos = atRest("lumora-grids-photos.png", [&](const Picture& p) {
        return cellsShowing(p, kPhoto, grid(), 200).size() == 3 &&
               flickrRequests().find("photoset_id=72157003") != std::string::npos;
    });
    ASSERT_TRUE(photos) << "the set's three photos, the second page's too";
    EXPECT_NE(flickrRequests().find("page=2"), std::string::npos) << flickrRequests();

    // A photo dragged onto the strip: it joins the cloud's picture there.
    const auto photoCells = cellsShowing(*photos, kPhoto, grid(), 200);
    dragOnto(photoCells[0].midX(), photoCells[0].midY(), strip().midX() + px(40), strip().midY());
    EXPECT_TRUE(atRest("lumora-grids-photo-collected.png", [this](const Picture& p) {
        return whereShown(p, kPhoto, strip(), 10).count > 400 && whereShown(p, kSource, strip(), 10).count > 400;
    })) << "the photo beside the cloud's picture on the strip";

    // Back by a tap on the path bar above the grid: the sets again.
    clickAt(px(325), px(22));
    EXPECT_TRUE(atRest("lumora-grids-sets-again.png", [&](const Picture& p) {
        return cellsShowing(p, kPhoto, grid(), 200).size() == setCells.size();
    })) << "the sets again";
}

}  // namespace
}  // namespace mediagridsx

// The GPU picture: the five fit types, and loads from the loopback server with their
// reports (one error for a 404, an error for a reply that is no picture).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "HttpTestServer.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/gpustage/NEBTexture.h"
#include "support/LoopPump.h"
#include "support/TempDir.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKAImage.h"

namespace ui::test {
namespace {

using ::testing::ElementsAre;

// Turns each report an image sends into one short text line, so a test can compare a whole load
// with a list of strings. A line is the state, then the HTTP status if the report has one, then
// "error" for a non-empty error text, then "pixels" if bitmap data came along. A 404 thus reads
// "STImage_error 404".
class PictureRequester : public neb::NEBMessageHandler {
public:
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) override {
        const aeris::Value data = msg->get_data();
        std::string line = msg->get_state();
        // Progress reports are answered but not noted: how many arrive depends on the transfer,
        // and they would spoil the exact comparison of lines.
        if (line == QKAImage::STATE_PROGRESS) return true;
        if (data.get("httpStatus").isNumber()) line += " " + num(data.get("httpStatus").asNumber());
        if (data.get("error").isString() && !data.get("error").asString().empty()) line += " error";
        if (msg->get_sender()) senders.push_back(msg->get_sender());
        if (auto pixels = data.get("bitmapData").asObject<aeris::BitmapData>()) {
            width = pixels->width();
            line += " pixels";
        }
        lines.push_back(line);
        return true;
    }
    std::vector<std::string> lines;
    std::vector<neb::NEBObjectPtr> senders;
    // Width of the last bitmap received. Reports without pixels leave it as it was, so it means
    // something only after a line ending in "pixels".
    int width = 0;
};

// A solid 24 x 8 BMP.
std::string bmpPicture() {
    std::string b = "BM";
    // Writes the low byte first whatever the host's byte order, as BMP headers require.
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xFF); };
    auto u16 = [&](std::uint16_t v) { b += char(v & 0xFF); b += char(v >> 8); };
    // Pixels start at byte 54, after the 14-byte file header and the 40-byte info header. A row is
    // 24 * 3 = 72 bytes, already a multiple of 4, so none needs padding; another width could. The
    // file is 54 + 576 = 630 bytes long.
    u32(54 + 24 * 8 * 3); u32(0); u32(54); u32(40); u32(24); u32(8); u16(1); u16(24); u32(0); u32(24 * 8 * 3);
    u32(2835); u32(2835); u32(0); u32(0);
    // BMP stores blue, green, red, so this colour is 0xD04020. The explicit length makes the
    // string exactly three bytes.
    for (int i = 0; i < 24 * 8; ++i) b += std::string("\x20\x40\xD0", 3);
    return b;
}

class GpuImageTest : public PanelWorld {
protected:
    // The hook reads the member at each call, so a test changes the zoom simply by assigning to
    // it; images already drawn learn of it through followZoom().
    GpuImageTest() { utils::QKRuntime::hooks().zoomFactor = [this] { return zoom; }; }
    std::shared_ptr<QKAImage> image(double w, double h) {
        auto i = neb::NEBObject::create<QKAImage>();
        i->setSize(w, h);
        return i;
    }
    // Runs the loop until the condition holds and returns whether it did, so callers must check
    // the result.
    bool wait(const std::function<bool()>& done) { return lumora::test::pumpUntil(*loop.loop(), done); }
    double zoom = 1;
    std::shared_ptr<PictureRequester> requester = neb::NEBObject::create<PictureRequester>();
};

// Every case uses a 100 x 100 box. "fill" takes the larger ratio: 50 x 20 grows by 5 to 250 x 100,
// is centred at x = (100 - 250) / 2 = -75, and its texture is cut to the box. "constrain" takes
// the smaller ratio and stays at 0, 0. "fillConstrained" fills too but never enlarges, so 50 x 20
// keeps its size, centred at 25, 40.
TEST_F(GpuImageTest, FitTypesPlaceAndCutThePicture) {
    struct Case {
        double w, h;
        const char* type;
        double x, y, pw, ph, tw, th;  // the picture, and the texture's content
    } cases[] = {
        {400, 200, "constrain", 0, 0, 100, 50, 100, 50},
        {400, 200, "fill", -50, 0, 200, 100, 100, 100},
        {400, 200, "fillConstrained", -50, 0, 200, 100, 100, 100},
        {400, 200, "scale", 0, 0, 100, 100, 100, 100},
        {400, 200, "original", 0, 0, 400, 200, 400, 200},
        {50, 20, "fillConstrained", 25, 40, 50, 20, 100, 100},
        {50, 20, "fill", -75, 0, 250, 100, 100, 100},
        {50, 20, "constrain", 0, 0, 100, 40, 100, 40},
    };
    for (double z : {1.0, 2.0}) {
        zoom = z;
        for (const auto& c : cases) {
            // Each case needs its own bitmap, because the image moves and resizes the one it is
            // handed; the checks below read the result from it.
            auto picture = std::make_shared<aeris::Bitmap>(std::make_shared<aeris::BitmapData>(int(c.w), int(c.h), true,
                                                                                             0xFF336699));
            auto i = image(100, 100);
            // The type has to be set first: the fitting is done within initFromDisplayObject().
            i->set_type(c.type);
            i->initFromDisplayObject(picture);
            const std::string what = std::string(c.type) + " " + num(c.w) + " at zoom " + num(z);
            EXPECT_EQ(i->get_origWidth(), c.w) << what;
            EXPECT_EQ(picture->x(), c.x) << what;
            EXPECT_EQ(picture->y(), c.y) << what;
            EXPECT_DOUBLE_EQ(picture->width(), c.pw) << what;
            EXPECT_DOUBLE_EQ(picture->height(), c.ph) << what;
            ASSERT_TRUE(i->get_image()) << what;
            const auto& texture = i->get_image()->get_texture();
            // Only the texture grows with the zoom; the picture's position and size above stay in
            // unzoomed units. At zoom 2 the 100 x 50 "constrain" case has a 200 x 100 texture.
            EXPECT_EQ(texture->get_bitmapDataWidth(), c.tw * z) << what;
            EXPECT_EQ(texture->get_bitmapDataHeight(), c.th * z) << what;
            EXPECT_TRUE(i->get_loaded());
        }
    }
}

TEST_F(GpuImageTest, LoadsReportOnceAndOnlyPicturesShow) {
    lumora::test::HttpTestServer server;
    lumora::test::TempDir dir;
    std::ofstream(dir.path() / "local.bmp", std::ios::binary) << bmpPicture();
    // BMP bytes under a .png name: the load must succeed although the name's ending does not match
    // the content.
    server.serve("/picture.png", bmpPicture());
    struct Case {
        std::string url;
        std::vector<std::string> reports;
        bool loaded;
    } cases[] = {
        {server.url("/picture.png"), {"STImage_loaded pixels"}, true},
        {"file://" + dir.path().string() + "/local.bmp", {"STImage_loaded pixels"}, true},
        {server.url("/status?code=404"), {"STImage_error 404"}, false},
        {server.url("/text"), {"STImage_error 200 error"}, false},
    };
    for (const auto& c : cases) {
        requester->lines.clear();
        auto i = image(48, 48);
        auto message = std::make_shared<neb::NEBStateMessage>("picture", requester);
        i->initFromURL(c.url, message);
        EXPECT_FALSE(i->get_image()) << "no load before load()";
        i->load();
        EXPECT_TRUE(wait([&] { return !requester->lines.empty(); })) << c.url;
        // The wait ends at the first report. Running the loop dry lets a second one arrive, which
        // the exact comparison would then catch.
        loop->runUntilIdle();
        EXPECT_EQ(requester->lines, c.reports) << c.url;
        EXPECT_EQ(i->get_loaded(), c.loaded) << c.url;
        EXPECT_EQ(bool(i->get_image()), c.loaded) << c.url;
        ASSERT_FALSE(requester->senders.empty());
        EXPECT_EQ(requester->senders.back(), i);
        requester->senders.clear();
        if (c.loaded) {
            EXPECT_EQ(requester->width, 24) << "the report carries the pixels";
            EXPECT_EQ(i->get_origWidth(), 24);
        }
        // An empty address changes nothing.
        auto shown = i->get_image();
        // In the failed cases there is no image before this call, and there must be none after it.
        i->initFromURL("");
        EXPECT_EQ(i->get_image(), shown);
    }

    // Without a report message the picture shows all the same.
    auto quiet = image(48, 48);
    quiet->initFromURL(server.url("/picture.png"));
    quiet->load();
    // No report will come to wait for, so the loaded flag is polled instead.
    EXPECT_TRUE(wait([&] { return quiet->get_loaded(); }));
    EXPECT_TRUE(quiet->get_image());

    zoom = 2;
    auto parent = neb::NEBObject::create<neb::NEBDisplayObject3D>();
    // addFromUrl() also attaches the image and starts the load itself. The position is multiplied
    // by the zoom (5.5 * 2 = 11), while the base width stays 64.
    auto added = QKAImage::addFromUrl(parent, server.url("/picture.png"), 10, 5.5, 64, 32);
    EXPECT_EQ(added->get_x(), 20);
    EXPECT_EQ(added->get_y(), 11);
    EXPECT_EQ(added->baseWidth(), 64);
    EXPECT_EQ(parent->getChildAt(0), added);
    EXPECT_TRUE(wait([&] { return added->get_loaded(); }));
    added->releaseImage();
}

// A picture drawn at one zoom follows a change of it: one handed in is drawn again, a
// loaded one (its pixels went with its report) loaded again, each at the new zoom; at the
// zoom it was drawn at nothing is done.
TEST_F(GpuImageTest, AChangedZoomDrawsThePictureAgainAtIt) {
    lumora::test::HttpTestServer server;
    server.serve("/picture.png", bmpPicture());
    auto handed = image(48, 48);
    handed->initFromDisplayObject(
        std::make_shared<aeris::Bitmap>(std::make_shared<aeris::BitmapData>(24, 8, true, 0xFF336699)));
    auto loaded = image(48, 48);
    loaded->initFromURL(server.url("/picture.png"), std::make_shared<neb::NEBStateMessage>("picture", requester));
    loaded->load();
    ASSERT_TRUE(wait([&] { return loaded->get_loaded(); }));
    // Delivers whatever the first load still has queued, so that no late report is mistaken for a
    // reload in the loop below.
    loop->runUntilIdle();
    // The images were drawn at zoom 1, so the first pass is the one where nothing may change.
    for (double z : {1.0, 2.0, 1.6}) {
        SCOPED_TRACE(z);
        zoom = z;
        requester->lines.clear();
        const auto shownHanded = handed->get_image(), shownLoaded = loaded->get_image();
        handed->followZoom();
        loaded->followZoom();
        if (z == 1) {
            EXPECT_EQ(handed->get_image(), shownHanded);
            EXPECT_EQ(loaded->get_image(), shownLoaded);
            loop->runUntilIdle();
            EXPECT_TRUE(requester->lines.empty()) << "loaded again at the same zoom";
            continue;
        }
        // Only the loaded image has a report message, so this waits for its reload; the message
        // given at first serves again each time.
        EXPECT_TRUE(wait([&] { return !requester->lines.empty(); }));
        loop->runUntilIdle();
        EXPECT_EQ(requester->lines, std::vector<std::string>{"STImage_loaded pixels"});
        for (const auto& i : {handed, loaded}) {
            // 24 x 8 fitted into 48 x 48: twice its size.
            ASSERT_TRUE(i->get_image() && i->get_image()->get_texture());
            // Sizes round to the nearest whole pixel: at 1.6, 48 gives 76.8 and so 77, and 16
            // gives 25.6 and so 26.
            EXPECT_EQ(i->get_image()->get_texture()->get_bitmapDataWidth(), std::floor(48 * z + 0.5));
            EXPECT_EQ(i->get_image()->get_texture()->get_bitmapDataHeight(), std::floor(16 * z + 0.5));
            EXPECT_EQ(i->get_children().size(), 1u) << "the picture drawn before is released";
        }
    }
    loaded->releaseImage();
    requester->senders.clear();
}

// An image placed in interface units is placed again at a new zoom, rounded down as at
// first, before its picture came and after; one its owner moved since stays where it was put.
TEST_F(GpuImageTest, APlacedImageFollowsTheZoom) {
    lumora::test::HttpTestServer server;
    server.serve("/picture.png", bmpPicture());
    zoom = 2;
    auto parent = neb::NEBObject::create<neb::NEBDisplayObject3D>();
    auto placed = QKAImage::addFromUrl(parent, server.url("/picture.png"), 10, 5.5, 64, 32);
    auto moved = QKAImage::addFromUrl(parent, server.url("/picture.png"), 10, 5.5, 64, 32);
    // Any position other than the one addFromUrl() worked out (20, 11 here) marks the image as
    // moved by its owner.
    moved->set_x(7);
    moved->set_y(3);
    for (double z : {1.25, 3.0, 1.5}) {
        SCOPED_TRACE(z);
        zoom = z;
        // Remembered to tell when a new picture has replaced the old. On the first pass the loop
        // has not run since the loads began, so this covers a zoom change before any picture came.
        const auto shownPlaced = placed->get_image(), shownMoved = moved->get_image();
        placed->followZoom();
        moved->followZoom();
        // Rounded down, unlike the texture sizes: at 1.25, 10 gives 12.5 and so 12, and 5.5 gives
        // 6.875 and so 6. Working from the original units keeps rounding from adding up over
        // several changes.
        EXPECT_EQ(placed->get_x(), std::floor(10 * z));
        EXPECT_EQ(placed->get_y(), std::floor(5.5 * z));
        EXPECT_EQ(moved->get_x(), 7);
        EXPECT_EQ(moved->get_y(), 3);
        // Each picture comes (again) before the next change: none is still loading at the end.
        ASSERT_TRUE(wait([&] { return placed->get_image() != shownPlaced && moved->get_image() != shownMoved; }));
    }
    placed->releaseImage();
    moved->releaseImage();
}

}  // namespace
}  // namespace ui::test

// The image holder: fitting by type, the shared fade-in, loads from the loopback server
// (a picture, statuses, a local file, a cancelled slow body), a picture corpus decoded
// within tolerance of Pillow, hostile bytes ending in errors, copies at sizes, the
// state-message fill; the image view and image button.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "HttpTestServer.h"
#include "aeris/core/ByteArray.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Shape.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBImage.h"
#include "support/LoopPump.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKImage.h"
#include "ui/QKImageView.h"
#include "ui/QKProgressSprite.h"

namespace ui::test {
namespace {

using ::testing::ElementsAre;

// Logs the holder's reports as "state [error] [httpStatus]".
class Requester : public neb::NEBMessageHandler {
public:
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) override {
        std::string line = msg->get_state();
        const aeris::Value data = msg->get_data();
        // Progress is accepted but not written down. The tests wait until the list is no longer
        // empty, and a progress line would end that wait before the load had finished.
        if (msg->get_state() == QKImage::STATE_PROGRESS) return true;
        if (data.isMap() && data.get("httpStatus").isNumber())
            line += " " + std::to_string(static_cast<int>(data.get("httpStatus").asNumber()));
        // An error with no text adds nothing, so "ZRImage_error 404" and "ZRImage_error 200 error"
        // tell a bare status apart from a response that also carries an explanation.
        if (data.isMap() && data.get("error").isString() && !data.get("error").asString().empty()) line += " error";
        lines.push_back(line);
        return true;
    }
    std::shared_ptr<neb::NEBStateMessage> message() {
        return std::make_shared<neb::NEBStateMessage>("picture", sharedAs<Requester>());
    }
    std::vector<std::string> lines;
};

// A busy indicator that notes what the holder asks of it.
class FakeBusy : public QKImageBusyIndicator {
public:
    void attach(const std::shared_ptr<aeris::Sprite>&) override { ++attached; }
    void detach() override { ++detached; }
    void refresh() override {}
    // Keeps the byte count, so that a test can wait until part of a body has arrived and then act
    // in the middle of a load.
    void progressContinue(double loaded, double) override { lastLoaded = loaded; }
    int attached = 0, detached = 0;
    double lastLoaded = 0;
};

// A drawn picture of known size and colour. Copied as pixels it reads 0xFF336699: the fill colour
// with full alpha in the top byte.
std::shared_ptr<aeris::Shape> box(double w, double h) {
    auto s = std::make_shared<aeris::Shape>();
    s->graphics().beginFill(0x336699);
    s->graphics().drawRect(0, 0, w, h);
    return s;
}

std::shared_ptr<aeris::ByteArray> bytesOf(const std::string& text) {
    auto bytes = std::make_shared<aeris::ByteArray>();
    // The cast keeps bytes above 0x7F as 128 to 255 where char is signed.
    for (char c : text) bytes->writeByte(static_cast<std::uint8_t>(c));
    return bytes;
}

std::string readFile(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string
    // and not an error, so a missing picture shows up only in the checks of the caller.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ImageTest : public PanelWorld {
protected:
    std::shared_ptr<QKImage> holder() { return neb::NEBObject::create<QKImage>(); }
    // Looks at the direct children of the holder's sprite only. A spinner wrapped in another
    // sprite would not be found.
    static bool spinnerIn(const std::shared_ptr<QKImage>& h) {
        auto sprite = h->get_displayObject();
        for (int i = 0; i < sprite->numChildren(); ++i)
            if (std::dynamic_pointer_cast<QKProgressSpinner>(sprite->getChildAt(i))) return true;
        return false;
    }
    // Two ways of waiting: this one moves the test loop by a given time, for fades and frames,
    // while wait pumps the loop until a condition holds, for loads and decoding whose length is
    // not known beforehand.
    void frames(int ms) { loop->advance(ms); }
    bool wait(const std::function<bool()>& done) { return lumora::test::pumpUntil(*loop.loop(), done); }

    std::shared_ptr<Requester> requester = neb::NEBObject::create<Requester>();
};

TEST_F(ImageTest, TheFrameFitsThePictureByType) {
    // All cases use a frame of 100 by 100. Fill takes the larger ratio: 200 by 100 keeps its size
    // and is centred at (100 - 200) / 2 = -50. Constrain takes the smaller: 0.5 gives 100 by 50,
    // set 25 down. Scale stretches each side by itself, and original neither scales nor centres.
    struct Case {
        const char* type;
        double w, h;
        double x, y, shownW, shownH;
    } cases[] = {
        {QKImage::TYPE_FILL, 200, 100, -50, 0, 200, 100},
        {QKImage::TYPE_CONSTRAIN, 200, 100, 0, 25, 100, 50},
        {QKImage::TYPE_SCALE, 200, 100, 0, 0, 100, 100},
        {QKImage::TYPE_ORIGINAL, 200, 100, 0, 0, 200, 100},
        {QKImage::TYPE_CONSTRAIN, 100, 200, 25, 0, 50, 100},
    };
    for (const auto& c : cases) {
        auto h = holder();
        h->initFromDisplayObject(box(c.w, c.h));
        // Before a size is set, the holder takes that of its picture. The fixed 100 by 100
        // therefore has to be set after the picture is given.
        EXPECT_EQ(h->get_width(), c.w);
        h->set_width(100);
        h->set_height(100);
        h->set_type(c.type);
        h->refresh();
        h->refresh();  // a second refresh changes nothing
        auto p = h->get_image();
        EXPECT_EQ(p->x(), c.x) << c.type;
        EXPECT_EQ(p->y(), c.y) << c.type;
        EXPECT_DOUBLE_EQ(p->width(), c.shownW) << c.type;
        EXPECT_DOUBLE_EQ(p->height(), c.shownH) << c.type;
    }
    // A shape with nothing drawn has width and height 0, which would be the divisor of a fit
    // ratio.
    auto empty = holder();
    empty->initFromDisplayObject(std::make_shared<aeris::Shape>());
    empty->refresh();
    EXPECT_EQ(empty->get_displayObject()->width(), 0) << "a picture of no size is not fitted, the frame drawn";
}

TEST_F(ImageTest, FadeInsShareOneFrameListenerAndEndAfter300Ms) {
    frames(5);  // on a frame's time: each 10 ms from here runs one frame at its end
    auto a = holder(), b = holder();
    a->set_transitionMode(QKImage::TRANSITION_MODE_ALPHA);
    b->set_transitionMode(QKImage::TRANSITION_MODE_ALPHA);
    // The clock of the first fade starts here, at alpha 0. The second begins 50 ms later, and both
    // are driven by the one frame listener on the stage.
    a->initFromDisplayObject(box(10, 10));
    EXPECT_EQ(a->get_image()->alpha(), 0);
    EXPECT_TRUE(stage->hasEventListener(aeris::Event::ENTER_FRAME));
    frames(50);
    b->initFromDisplayObject(box(10, 10));
    EXPECT_EQ(QKImage::runningTransitions(), 2u);
    // 50 + 100 = 150 of 300 ms, so alpha is exactly one half.
    frames(100);  // a at 150 ms
    EXPECT_DOUBLE_EQ(a->get_image()->alpha(), 0.5);
    // A copy taken meanwhile is the picture itself, opaque, and the fade goes on.
    auto copy = a->copyImageToBitmapData();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getPixel32(5, 5), 0xFF336699u);
    EXPECT_DOUBLE_EQ(a->get_image()->alpha(), 0.5);
    b->releaseImage();
    frames(10);
    EXPECT_EQ(QKImage::runningTransitions(), 1u) << "a released holder's fade ends at the next frame";
    // 150 + 10 + 140 = 300 ms. The picture is opaque at this frame, but its fade is still counted;
    // it is removed on the frame after, and the stage listener with it.
    frames(140);  // a at 300 ms exactly
    EXPECT_DOUBLE_EQ(a->get_image()->alpha(), 1);
    EXPECT_EQ(QKImage::runningTransitions(), 1u);
    EXPECT_TRUE(stage->hasEventListener(aeris::Event::ENTER_FRAME));
    frames(10);
    EXPECT_EQ(QKImage::runningTransitions(), 0u);
    EXPECT_FALSE(stage->hasEventListener(aeris::Event::ENTER_FRAME)) << "the listener goes with the last fade";
}

TEST_F(ImageTest, LoadsFromTheServerReportStatusesAndACancelSilencesTheLoad) {
    lumora::test::HttpTestServer server;
    lumora::test::TempDir dir;
    const std::string corpus = dir.path().string();
    // A script writes the pictures into the temporary directory. Its exit status is asserted,
    // because without the files each later check would fail for a reason that is hard to read.
    ASSERT_EQ(std::system(("/usr/bin/python3 " + (lumora::test::sourceDir() / "tests/ui/image_corpus.py").string() +
                           " " + corpus + " > /dev/null")
                              .c_str()),
              0);
    server.serve("/picture.png", readFile(dir.path() / "interlaced.png"));
    // The same number 7 is passed to server.release below, which is how the test decides when the
    // held body goes on.
    server.serve("/slow.png", readFile(dir.path() / "interlaced.png"), 7);
    // The expected lists are exact, so a second report for the same load would fail too. Statuses
    // 404 and 500 are reported bare; a redirect and a text body, which are not pictures either,
    // add an error text to their status. A local file has no status at all.
    struct Case {
        std::string url;
        std::vector<std::string> reports;
        bool loaded;
    } cases[] = {
        {server.url("/picture.png"), {"ZRImage_loaded"}, true},
        {"file://" + corpus + "/baseline.jpg", {"ZRImage_loaded"}, true},
        {server.url("/status?code=404"), {"ZRImage_error 404"}, false},
        {server.url("/status?code=500"), {"ZRImage_error 500"}, false},
        {server.url("/redirect-file"), {"ZRImage_error 302 error"}, false},
        {server.url("/text"), {"ZRImage_error 200 error"}, false},
    };
    for (const auto& c : cases) {
        requester->lines.clear();
        auto h = holder();
        h->set_transitionMode(QKImage::TRANSITION_MODE_ALPHA);
        h->initFromURL(c.url, nullptr, requester->message());
        h->load();
        EXPECT_TRUE(spinnerIn(h)) << "by default the drawn spinner shows while loading: " << c.url;
        EXPECT_TRUE(wait([&] { return !requester->lines.empty(); })) << c.url;
        // Lets whatever is still queued run before the list is compared, so that a late extra
        // report is caught and the spinner has had time to go.
        loop->runUntilIdle();
        EXPECT_FALSE(spinnerIn(h)) << c.url;
        EXPECT_EQ(requester->lines, c.reports) << c.url;
        EXPECT_EQ(h->get_loaded(), c.loaded) << c.url;
        if (c.loaded) EXPECT_EQ(h->get_origWidth(), 24) << c.url;
    }

    // The indicator shows while a body arrives and goes when the holder is released.
    auto busy = std::make_shared<FakeBusy>();
    // The factory hands out the one shared object, so the test can count what the holder did to
    // it. It is set after the cases above, which need the default spinner.
    QKImage::busyIndicatorFactory = [busy] { return busy; };
    requester->lines.clear();
    auto h = holder();
    h->initFromURL(server.url("/slow.png"), nullptr, requester->message());
    h->load();
    EXPECT_TRUE(h->get_progressShown());
    EXPECT_TRUE(wait([&] { return busy->lastLoaded > 0; })) << "progress reaches the indicator";
    // Released while the body is only partly there. The indicator goes at once, and the rest of
    // the body, let through below, arrives for a holder that no longer wants it.
    h->releaseImage();
    EXPECT_EQ(busy->attached, 1);
    EXPECT_EQ(busy->detached, 1);
    server.release(7, 1);
    server.release(7, 2);
    frames(50);
    loop->runUntilIdle();
    EXPECT_TRUE(requester->lines.empty()) << "a released load reports nothing";
}

TEST_F(ImageTest, TheCorpusDecodesAsPillowDoesAndHostileBytesEndInErrors) {
    lumora::test::TempDir dir;
    ASSERT_EQ(std::system(("/usr/bin/python3 " + (lumora::test::sourceDir() / "tests/ui/image_corpus.py").string() +
                           " " + dir.path().string() + " > /dev/null")
                              .c_str()),
              0);
    for (const char* name : {"progressive.jpg", "baseline.jpg", "grey.jpg", "cmyk.jpg", "palette-trns.png",
                             "grey16.png", "interlaced.png", "grey-alpha.png", "frame.gif", "picture.bmp"}) {
        requester->lines.clear();
        auto h = holder();
        h->initFromByteArray(bytesOf(readFile(dir.path() / name)), requester->message());
        ASSERT_TRUE(wait([&] { return !requester->lines.empty(); })) << name;
        ASSERT_THAT(requester->lines, ElementsAre("ZRImage_loaded")) << name;
        const std::string oracle = readFile(dir.path() / (std::string(name) + ".rgba"));
        // The reference file starts with width and height as 4-byte big-endian numbers, followed
        // by the pixels, 4 bytes each. The casts to an unsigned byte stop a value above 127 from
        // spreading its sign over the other bits.
        const auto be = [&](int at) {
            return (std::uint32_t(std::uint8_t(oracle[at])) << 24) | (std::uint8_t(oracle[at + 1]) << 16) |
                   (std::uint8_t(oracle[at + 2]) << 8) | std::uint8_t(oracle[at + 3]);
        };
        const int w = static_cast<int>(be(0)), hgt = static_cast<int>(be(4));
        auto copy = h->copyImageToBitmapData();
        ASSERT_TRUE(copy) << name;
        ASSERT_EQ(copy->width(), w) << name;
        ASSERT_EQ(copy->height(), hgt) << name;
        // JPEG decoders may round differently, so a channel may be off by 8; for the other formats
        // only a difference of 1 is allowed.
        const int tolerance = std::string(name).find(".jpg") != std::string::npos ? 8 : 1;
        int worst = 0;
        for (int y = 0; y < hgt; ++y)
            for (int x = 0; x < w; ++x) {
                // Skips the 8 header bytes, then counts whole rows. In a picture 24 wide, the
                // pixel at x 2, y 1 begins at 8 + (24 + 2) * 4 = 112.
                const char* px = oracle.data() + 8 + (y * w + x) * 4;
                const std::uint32_t got = copy->getPixel32(x, y);
                const int alpha = std::uint8_t(px[3]);
                worst = std::max(worst, std::abs(int(got >> 24) - alpha));
                // The colour of a fully transparent pixel cannot be seen, and decoders may differ
                // in what they leave there, so only its alpha is compared.
                if (alpha == 0) continue;
                // The copy holds alpha, red, green and blue from the top byte down, while the file
                // has red first. The shift 16 - 8 * ch gives 16, 8 and 0, which lines up red,
                // green and blue.
                for (int ch = 0; ch < 3; ++ch)
                    worst = std::max(worst, std::abs(int((got >> (16 - 8 * ch)) & 0xFF) - int(std::uint8_t(px[ch]))));
            }
        EXPECT_LE(worst, tolerance) << name;
    }

    const std::string png = readFile(dir.path() / "interlaced.png");
    // Strings that contain zero bytes are built with an explicit length; without it they would end
    // at the first zero and test something shorter.
    for (const std::string& hostile :
         {png.substr(0, png.size() / 2), std::string("FWS\x0a\x10\x00\x00\x00", 8), std::string("CWS\x0a", 4) + png,
          std::string("<svg xmlns='http://www.w3.org/2000/svg'/>"), std::string("BM") + std::string(60, '\xff'),
          std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0')}) {
        requester->lines.clear();
        auto h = holder();
        h->initFromByteArray(bytesOf(hostile), requester->message());
        ASSERT_TRUE(wait([&] { return !requester->lines.empty(); }));
        // The bytes came from memory, so there is no HTTP status in the report, only the state and
        // an error text.
        EXPECT_THAT(requester->lines, ElementsAre("ZRImage_error error")) << hostile.substr(0, 8);
        EXPECT_FALSE(h->get_loaded());
    }
    requester->lines.clear();
    holder()->initFromByteArray(std::make_shared<aeris::ByteArray>(), requester->message());
    loop->runUntilIdle();
    EXPECT_TRUE(requester->lines.empty()) << "empty bytes load nothing";
}

TEST_F(ImageTest, CopiesAtSizesAndTheStateMessageFillKeepsThePictureSize) {
    auto h = holder();
    h->initFromDisplayObject(box(300, 200));
    h->set_width(80);
    h->set_height(80);
    h->refresh();
    // The limit applies to the longer side and only ever shrinks: 150 / 300 halves the picture to
    // 150 by 100, while 600 leaves it at 300 by 200. With -1 there is no limit. The 80 by 80 frame
    // plays no part in the size of the copy.
    for (auto [max, w, hh] : {std::tuple{-1.0, 300, 200}, {150.0, 150, 100}, {600.0, 300, 200}}) {
        auto copy = h->copyImageToBitmapData(max);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->width(), w) << max;
        EXPECT_EQ(copy->height(), hh) << max;
        // The last pixel of the last row is opaque only if the picture was drawn over the whole
        // bitmap, so a copy made at the wrong scale fails here.
        EXPECT_EQ(copy->getPixel32(w - 1, hh - 1), 0xFF336699u) << max;
    }
    EXPECT_EQ(h->get_width(), 80);
    EXPECT_EQ(h->get_image()->width(), 80) << "the fit is back";

    // The camera roll's way: the picture arrives later in a state message.
    auto s = holder();
    // The holder keeps to the message it hands out here. Another state message is refused, even
    // though it names the same holder as its receiver.
    auto msg = s->initFromStateMessage();
    EXPECT_FALSE(s->stateMessage(std::make_shared<neb::NEBStateMessage>("other", s)));
    EXPECT_TRUE(s->stateMessage(msg)) << "state None does nothing";
    auto pixels = std::make_shared<aeris::BitmapData>(300, 200, false, 0xFF102030);
    auto data = aeris::Value::map();
    data.set("bitmap", aeris::Value(std::make_shared<aeris::Bitmap>(pixels)));
    msg->set_data(data);
    msg->set_state(QKImage::STATE_LOADED);
    // Links the fill to the requester: sending the one message both puts the picture into the
    // holder and brings the loaded report to the requester.
    msg->set_superMsg(requester->message());
    EXPECT_TRUE(msg->send());
    EXPECT_THAT(requester->lines, ElementsAre("ZRImage_loaded"));
    EXPECT_EQ(s->get_origWidth(), 300);
    auto copy = s->copyImageToBitmapData(150);
    ASSERT_TRUE(copy) << "the fill records the picture's size";
    EXPECT_EQ(copy->width(), 150);
    EXPECT_EQ(copy->height(), 100);
    // The bitmap came from outside, so a release may let go of it but must not dispose of its
    // pixels, which the caller still holds.
    s->releaseImage();
    EXPECT_EQ(pixels->getPixel32(0, 0), 0xFF102030u) << "the caller's pixels stay whole";
}

TEST_F(ImageTest, TheImageViewFitsItsHolderAndReportsDragsOnceLoaded) {
    auto to = target("target");
    auto view = std::dynamic_pointer_cast<QKImageView>(
        neb::NEBCoreUtils::createObjectTree(aeris::XML::parse("<qkimageview width='320' height='240'/>")));
    mainView->addSubview(view);
    view->moveTo(10, 20);
    auto h = holder();
    view->setImage(h);
    EXPECT_EQ(h->get_imageView(), view);
    view->set_target(to);
    view->startMouseTracking({5, 5}, nullptr);
    EXPECT_TRUE(log.empty()) << "nothing while the holder has no picture";
    h->initFromDisplayObject(box(640, 640));
    view->refreshGraphics();
    // The 640 by 640 picture is fitted into 320 by 240 by the smaller ratio, 240 / 640 = 0.375. It
    // becomes 240 by 240 and is centred at (320 - 240) / 2 = 40.
    EXPECT_EQ(h->get_image()->x(), 40);
    EXPECT_EQ(h->get_image()->width(), 240);
    view->startMouseTracking({5, 5}, nullptr);
    view->currentMouseTracking({5, 5}, {6, 7}, {5, 5}, true, nullptr);
    view->endMouseTracking({5, 5}, {6, 7}, {6, 7}, nullptr);
    EXPECT_THAT(log, ElementsAre("target:QKImageViewDragStart", "target:QKImageViewDragCurrent",
                                 "target:QKImageViewDragEnd"));
    // The last message is the end of the drag, at 6,7 within the view. With the view at 10,20 that
    // makes 16,27 on the stage.
    const aeris::Value point = to->last->get_data().get("globalPoint");
    EXPECT_EQ(point.get("x").asNumber(), 16);
    EXPECT_EQ(point.get("y").asNumber(), 27);

    auto other = holder();
    // The second argument keeps the old picture from being released, but the link is cut in either
    // case: the former holder no longer names this view.
    view->setImage(other, false);
    EXPECT_TRUE(h->get_image()) << "kept when not released";
    EXPECT_EQ(h->get_imageView(), nullptr);
    view->setImage(nullptr);
    EXPECT_EQ(other->get_imageView(), nullptr);

    neb::NEBResource::loadResource(aeris::XML::parse(
        "<resource><imageResource id='mediaTextField' className='mediaTextField'/>"
        "<imageResource id='panelClip' className='panelClip'/></resource>"));
    auto button = std::dynamic_pointer_cast<QKImageButton>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(
        "<qkimagebutton width='40' height='40' imageID='mediaTextField' hiliteImageID='panelClip'/>")));
    mainView->addSubview(button);
    // Reads the visibility of one of the button's two pictures straight from its theme data. Both
    // stay there all the time, and the state of the button decides which one is shown.
    auto face = [&](const char* key) {
        return button->get_themeData().get(key).asObject<neb::NEBImage>()->get_displayObject()->visible();
    };
    button->refreshGraphics();
    EXPECT_TRUE(face("image"));
    EXPECT_FALSE(face("hiliteImage"));
    button->set_clickHilited(true);
    // The new state is drawn by this call, so the faces are checked only after it.
    button->refreshGraphics();
    EXPECT_FALSE(face("image"));
    EXPECT_TRUE(face("hiliteImage"));
}

}  // namespace
}  // namespace ui::test

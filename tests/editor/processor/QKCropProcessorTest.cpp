/*
 * Checks the crop tool, first its plain geometry (line angles, line crossings, the largest
 * rectangle inside a turned image), then whole sessions with an editor view and a panel of fake
 * fields. A session starts in open, which builds the document, attaches the view and only then
 * hands the panel to the processor. Drags go in through the point tracking calls, typed values and
 * buttons through control messages. Two undo stacks are in play: the processor's own counts the
 * steps inside a session, while the document's gains one step when the crop is applied.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "TransformFixture.h"
#include "editor/processor/QKCropProcessor.h"

namespace editor::processor::test {
namespace {

using aeris::Point;
using aeris::Rectangle;
using Crop = QKCropProcessor;
constexpr double kCropTestPi = 3.14159265358979323846;

// Compares the four bytes of two pixels apart and returns the largest difference, so an error in
// one channel can't hide behind the others: 0xFF102030 against 0xFF112030 gives 1.
int wordGap(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift : {24, 16, 8, 0}) worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

// The angles come out as whole degrees, cut and not rounded, in the range from 0 up to 360. A line
// from (0, 110) to (100, 100) rises by 5.71 degrees and gives 5; its mirror image falls by as
// much, so 360 - 5.71 = 354.29 gives 354. Steep lines are measured against the vertical, so (100,
// 0) to (110, 100) gives 5 as well.
TEST(CropGeometry, StraightenAnglesIntersectionsAndRectangles) {
    const struct {
        Point p1, p2;
        double angle;
    } angles[] = {{{0, 100}, {100, 110}, 354}, {{0, 110}, {100, 100}, 5},   {{100, 0}, {110, 100}, 5},
                  {{110, 0}, {100, 100}, 354}, {{0, 50}, {100, 50}, 0},     {{100, 50}, {0, 50}, 0},
                  {{5, 5}, {5, 5}, 90},        {{0, 100}, {0, 0}, 90},      {{0, 0}, {0, 100}, 270}};
    for (const auto& c : angles) EXPECT_EQ(Crop::calculateAngle(c.p1, c.p2), c.angle) << c.p1.x << "," << c.p1.y;

    // Both lines are segments with ends, not endless lines: a crossing at x = 15 lies beyond the
    // first one, which stops at 10, and gives nothing. A touch exactly at its end, x = 10, still
    // counts. Parallel lines give nothing.
    const struct {
        Point p3, p4;
        std::optional<Point> at;
    } crossings[] = {{{5, -5}, {5, 5}, Point(5, 0)}, {{15, -5}, {15, 5}, std::nullopt}, {{10, -5}, {10, 5}, Point(10, 0)},
                     {{0, 3}, {10, 3}, std::nullopt}};
    for (const auto& c : crossings) EXPECT_EQ(Crop::lineIntersectLine({0, 0}, {10, 0}, c.p3, c.p4), c.at);

    // The two axes are treated differently. The x values are sorted, so the width is positive
    // whichever point comes first, but the y of the first point stays the origin and the height
    // keeps its sign: from 50 up to 20 it is -30.
    EXPECT_EQ(Crop::createRectFrom2({10, 20}, {2, 50}), Rectangle(2, 20, 8, 30));
    EXPECT_EQ(Crop::createRectFrom2({2, 50}, {10, 20}), Rectangle(2, 50, 8, -30));
}

// The fit keeps the image's proportions. At 10 degrees a 2:1 rectangle of width w reaches w * (sin
// 10 + cos 10 / 2) = 0.666 w across the image's 200 pixel side, so w = 200 / 0.666 = 300.3, and
// centring puts x at (400 - 300.3) / 2 = 49.9. Only the sizes of sine and cosine matter, hence the
// same result for 100 and -100.
TEST(CropGeometry, TheFitIsTheLargestCentredRectangleInsideTheTurnedImage) {
    const struct {
        double degrees;
        Rectangle fit;
    } cases[] = {{10, {49.9, 24.9, 300.3, 150.1}},
                 {200, {76.8, 38.4, 246.3, 123.2}},
                 {-100, {106.7, 53.3, 186.6, 93.3}},
                 {100, {106.7, 53.3, 186.6, 93.3}},
                 {0, {0, 0, 400, 200}}};
    for (const auto& c : cases) {
        const Rectangle r = Crop::fitRect(400, 200, c.degrees * kCropTestPi / 180);
        EXPECT_NEAR(r.x, c.fit.x, 0.1) << c.degrees;
        EXPECT_NEAR(r.y, c.fit.y, 0.1) << c.degrees;
        EXPECT_NEAR(r.width, c.fit.width, 0.1) << c.degrees;
        EXPECT_NEAR(r.height, c.fit.height, 0.1) << c.degrees;
    }
    // A fraction of a degree fits too, either way: every corner lies inside the turned image.
    for (double degrees : {0.5, -0.5, 180.5}) {
        // Turning a corner by -a about the centre (200, 100) brings it into the image's own axes,
        // where being inside is a plain check against 0 to 400 and 0 to 200. The 1e-9 leaves room
        // for rounding, as some corners lie right on an edge.
        const double a = degrees * kCropTestPi / 180;
        const Rectangle r = Crop::fitRect(400, 200, a);
        EXPECT_LT(r.width, 400) << degrees;
        for (const Point& corner : {Point(r.x, r.y), Point(r.right(), r.y), Point(r.right(), r.bottom()), Point(r.x, r.bottom())}) {
            // Back into the unturned image.
            const double dx = corner.x - 200, dy = corner.y - 100;
            const double ux = dx * std::cos(-a) - dy * std::sin(-a) + 200, uy = dx * std::sin(-a) + dy * std::cos(-a) + 100;
            EXPECT_GE(ux, -1e-9) << degrees;
            EXPECT_LE(ux, 400 + 1e-9) << degrees;
            EXPECT_GE(uy, -1e-9) << degrees;
            EXPECT_LE(uy, 200 + 1e-9) << degrees;
        }
    }
}

// The crop processor on a document in a view at 100 %, with a stand-in of its panel.
class CropTest : public ProcessorFixture {
protected:
    // The fields must be in the dispatcher before open sends the setup message, because the module
    // given to the processor there carries that dispatcher.
    void SetUp() override {
        ProcessorFixture::SetUp();
        crop->set_id("cropProcessor");
        manager->setProcessorList({crop});
        module->set_refID("cropModule");
        module->set_refDispatcher(dispatcher);
        for (const char* name : {"xField", "yField", "widthField", "heightField"}) {
            fields[name] = neb::NEBObject::create<FakeField>();
            dispatcher->addReference(fields[name], name);
        }
    }
    // The view lets go of the model before the base fixture tears down. The canvas is still null
    // if a case never called open.
    void TearDown() override {
        if (canvas) canvas->set_model(nullptr);
        ProcessorFixture::TearDown();
    }
    void open(int width, int height) {
        makeDocument(width, height);
        canvas = neb::NEBObject::create<app::QKEditorView>();
        canvas->sizeTo(width + 20, height + 150);
        canvas->set_model(model);
        canvas->sizeTo(width + 20, height + 150);
        canvas->layerInserted(model->layerList()[0], 0);
        canvas->setupView(width + 20, height + 150);
        manager->startUIFilter(model, crop, nullptr);
        neb::NEBControlMessage::send(crop, ::ui::QKBasePanelModule::SELECTOR_SETUP, module);
    }
    // One full gesture: press, a single move, release. The points are in the same coordinates as
    // the frame, since handle spots and the centre are passed in as the processor reports them.
    void drag(const Point& from, const Point& to) {
        crop->startPointTracking(*canvas, from, nullptr);
        crop->currentPointTracking(*canvas, from, to, from, nullptr);
        crop->endPointTracking(*canvas, from, to, to, nullptr);
    }
    bool send(const std::string& selector) { return neb::NEBControlMessage::send(crop, selector, nullptr); }
    // A field's name is also the selector that reports its change, so the text has to be in place
    // before the message goes out.
    void type(const std::string& field, const std::string& text) {
        fields[field]->text = text;
        send(field);
    }
    // A rotation by hand about the frame's centre.
    void rotate(double radians) {
        // The angle is relative to the present rotation: the rotation handle is taken where it is
        // now and dragged along a circle about the centre. After a turn of 10 degrees, a call with
        // -4 leads to 6.
        const Point c = crop->getCenter(), from = crop->getRotationSpot();
        Point arm(from.x - c.x, from.y - c.y);
        QKBaseTransformProcessor::rotatePoint(arm, radians);
        drag(from, Point(c.x + arm.x, c.y + arm.y));
    }
    // The clock moves on by one tick between the button and the panel's closing, so work the
    // button has queued can run first.
    void apply() {
        send("ApplyCrop");
        loop.loop()->advance(1);
        neb::NEBControlMessage::send(crop, ::ui::QKBasePanelModule::SELECTOR_WILL_CLOSE, module);
    }
    // The frame as position and size only, without its rotation, which the processor holds
    // separately.
    Rectangle frame() const { return Rectangle(crop->position().x, crop->position().y, crop->size().x, crop->size().y); }

    std::shared_ptr<Crop> crop = neb::NEBObject::create<Crop>();
    std::shared_ptr<::ui::QKBasePanelModule> module = neb::NEBObject::create<::ui::QKBasePanelModule>();
    std::shared_ptr<neb::NEBReferenceDispatcher> dispatcher = neb::NEBObject::create<neb::NEBReferenceDispatcher>();
    std::map<std::string, std::shared_ptr<FakeField>> fields;
    std::shared_ptr<app::QKEditorView> canvas;
};

// Handle 1 is the top, 3 the right, 4 the bottom right corner, 7 the left. A limit stops the
// dragged edge and leaves the opposite one: the left edge halts at 200 - 10 = 190. With the lock,
// a corner moved by (200, 50) asks for factors 2 and 1.5 and takes 1.5, giving 300 x 150.
TEST_F(CropTest, ResizeStaysBetweenTenAnd4096Pixels) {
    const struct {
        const char* what;
        bool lock;
        int handle;
        Point by;
        Rectangle frame;
    } cases[] = {
        {"left handle far right", false, 7, {500, 0}, {190, 0, 10, 100}},
        {"right handle far left", false, 3, {-500, 0}, {0, 0, 10, 100}},
        {"right handle past 4096", false, 3, {5000, 0}, {0, 0, 4096, 100}},
        {"left handle past 4096: the right edge stays", false, 7, {-5000, 0}, {200 - 4096, 0, 4096, 100}},
        {"top handle, lock: the width follows about the middle", true, 1, {0, -50}, {-50, -50, 300, 150}},
        {"corner, lock: the smaller factor", true, 4, {200, 50}, {0, 0, 300, 150}},
        {"corner, lock: never past 4096", true, 4, {9000, 9000}, {0, 0, 4096, 2048}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(200, 100);
        // Both messages are toggles and the same processor serves every case, so each is sent only
        // when its state differs from the one wanted.
        if (crop->snapping()) send("snapButton");
        if (crop->lockAspectRatio() != c.lock) send("lockAspectRatio");
        const Point spot = crop->getScaleSpot(c.handle).spot;
        drag(spot, Point(spot.x + c.by.x, spot.y + c.by.y));
        EXPECT_EQ(crop->trackMode(), Crop::TRACK_SIZE);
        EXPECT_EQ(frame(), c.frame);
        // The whole drag is a single step of the session's own undo stack.
        EXPECT_EQ(crop->undoManager()->get_stackCounter(), 1);
        send("CancelCrop");
        neb::NEBControlMessage::send(crop, ::ui::QKBasePanelModule::SELECTOR_WILL_CLOSE, module);
        canvas->set_model(nullptr);
        model->releaseModel();
    }
}

// A panel's toggle reaching the processor before its own panel is set up (or after that
// panel is gone) has no container to move the panels of: it is taken, nothing more.
TEST_F(CropTest, TheExtendedViewToggleWithoutAPanelOfItsOwnMovesNothing) {
    auto other = neb::NEBObject::create<::ui::QKBasePanelModule>();
    EXPECT_TRUE(neb::NEBControlMessage::send(crop, "toggleExtendedView", other));
    // A session opened afterwards starts with the frame on the whole document, so the early toggle
    // left nothing behind.
    open(200, 100);
    EXPECT_EQ(frame(), Rectangle(0, 0, 200, 100));
}

// The flag canCalculateCropRect decides whether a turn refits the frame. Moving the frame by hand
// clears it, so the next turn keeps the size.
TEST_F(CropTest, ARotationRefitsTheFrameUntilAMoveByHandThenAgainOnceTheMoveIsUndone) {
    open(400, 200);
    rotate(10 * kCropTestPi / 180);
    ASSERT_NEAR(crop->rotation(), 10 * kCropTestPi / 180, 1e-6);
    EXPECT_NEAR(crop->size().x, 300.3, 0.2);
    EXPECT_EQ(crop->undoManager()->get_stackCounter(), 1);
    const Rectangle fitted = frame();
    send("snapButton");
    drag(crop->getCenter(), Point(crop->getCenter().x - 5, crop->getCenter().y));
    EXPECT_FALSE(crop->canCalculateCropRect());
    rotate(-4 * kCropTestPi / 180);
    EXPECT_NEAR(crop->size().x, fitted.width, 1e-9) << "the frame stays as moved";
    // Two undos take back the second turn, then the move, which sets the flag again. The same turn
    // to 6 degrees now refits, to a width of about 332 instead of 300.3.
    send("undoButton");
    send("undoButton");
    EXPECT_TRUE(crop->canCalculateCropRect());
    rotate(-4 * kCropTestPi / 180);
    EXPECT_NEAR(crop->size().x, Crop::fitRect(400, 200, crop->rotation()).width, 1e-6);
    // One undo restores position, size and rotation together.
    send("undoButton");
    EXPECT_EQ(frame(), fitted);
    EXPECT_NEAR(crop->rotation(), 10 * kCropTestPi / 180, 1e-6);
}

// Typing 1000 and 2000 unlocked fixes the ratio at 1:2 before the lock goes on. A width of 5000
// would then need a height of 10000; the height stops at 4096 and the width follows at 2048. A
// width of 5 is raised to 10, with height 20.
TEST_F(CropTest, TypedSizesFollowTheLockAndTextThatIsNoNumberChangesNothing) {
    open(200, 100);
    type("widthField", "1000");
    type("heightField", "2000");
    send("lockAspectRatio");
    const struct {
        const char* field;
        const char* text;
        Point size;
    } cases[] = {{"widthField", "5000", {2048, 4096}}, {"widthField", "5", {10, 20}}, {"heightField", "abc", {10, 20}},
                 {"xField", "", {10, 20}}};
    for (const auto& c : cases) {
        const int steps = crop->undoManager()->get_stackCounter();
        type(c.field, c.text);
        EXPECT_EQ(crop->size(), c.size) << c.text;
        // Text that is no number must add no undo step either, and the position has to stay
        // finite, which a NaN from the empty field would break.
        if (std::string(c.text) == "abc" || std::string(c.text).empty()) EXPECT_EQ(crop->undoManager()->get_stackCounter(), steps);
        EXPECT_TRUE(std::isfinite(crop->position().x));
    }
}

TEST_F(CropTest, StraightenWithoutALineChangesNothingAndADrawnLineIsOneStep) {
    open(200, 100);
    const Rectangle start = frame();
    send("straighten");
    EXPECT_TRUE(crop->straightening());
    // While straightening is on, this button ends that mode and does not cut the document; without
    // a line it leaves no step.
    send("ApplyCrop");
    EXPECT_FALSE(crop->straightening());
    EXPECT_EQ(crop->rotation(), 0);
    EXPECT_EQ(frame(), start);
    EXPECT_EQ(crop->undoManager()->get_stackCounter(), 0);
    // A line drawn by touch, from (20, 50) to (180, 60): about 3.6 degrees down to the right.
    send("straighten");
    crop->startPointTracking(*canvas, {20, 50}, nullptr);
    crop->currentPointTracking(*canvas, {20, 50}, {180, 60}, {20, 50}, nullptr);
    crop->endPointTracking(*canvas, {20, 50}, {180, 60}, {180, 60}, nullptr);
    EXPECT_EQ(crop->undoManager()->get_stackCounter(), 0) << "drawing the line is no step";
    send("ApplyCrop");
    // The rotation takes the whole degrees of calculateAngle: a fall of 3.58 degrees gives 356,
    // not a negative angle.
    EXPECT_NEAR(crop->rotation() * 180 / kCropTestPi, Crop::calculateAngle({20, 50}, {180, 60}), 1e-9);
    EXPECT_EQ(crop->undoManager()->get_stackCounter(), 1);
    EXPECT_LT(crop->size().x, 200);
    send("undoButton");
    EXPECT_EQ(crop->rotation(), 0);
    EXPECT_EQ(frame(), start);
}

TEST_F(CropTest, ApplyAtNoTurnCutsTheBytesAndUndoesExactly) {
    open(64, 48);
    auto before = layerCopy();
    type("widthField", "30");
    type("heightField", "20");
    type("xField", "7");
    type("yField", "5");
    // Read after the typing, whose steps belong to the session's stack, so the difference of one
    // comes from the apply alone.
    const int depth = model->undoManager()->get_stackCounter();
    apply();
    ASSERT_EQ(model->width(), 30);
    ASSERT_EQ(model->height(), 20);
    EXPECT_EQ(model->undoManager()->get_stackCounter(), depth + 1);
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Apply Crop");
    auto after = layerCopy();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) ASSERT_EQ(after->getPixel32(x, y), before->getPixel32(x + 7, y + 5)) << x << "," << y;
    model->undoManager()->undoGroup();
    EXPECT_EQ(model->width(), 64);
    EXPECT_EQ(layerWords(), lumora::test::wordsOf(*before));
}

TEST_F(CropTest, AQuarterTurnSwapsTheSides) {
    open(60, 40);
    auto before = layerCopy();
    rotate(kCropTestPi / 2);
    send("snapButton");
    // The frame on the whole turned image.
    type("widthField", "40");
    type("heightField", "60");
    // The turned image keeps its centre (30, 20) but is now 40 wide and 60 high, so its corner
    // lies at 30 - 20 = 10 and 20 - 30 = -10.
    type("xField", "10");
    type("yField", "-10");
    apply();
    ASSERT_EQ(model->width(), 40);
    ASSERT_EQ(model->height(), 60);
    auto after = layerCopy();
    // A clockwise quarter turn: the left column becomes the top row.
    int worst = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 40; ++x)
            worst = std::max(worst, wordGap(after->row(y)[x], before->row(39 - x)[y]));
    EXPECT_LE(worst, 1);
}

TEST_F(CropTest, AStraightenedCropIsOneAffineWarpAboutTheCentreThenTheCut) {
    // Small: the same one-draw warp runs at any size (bench/TransformCropBench.cpp has a large one).
    open(600, 400);
    // An opaque layer of smooth waves.
    auto layer = model->layerManager()->currentLayer();
    auto pixels = layer->lockBigBitmapData();
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x) {
            // The values stay between 7 and 247, clear of both ends of the byte, and change
            // slowly, so small differences in sampling stay small.
            auto wave = [](double phase) { return std::uint32_t(std::lround(127 + 120 * std::sin(phase))); };
            pixels->row(y)[x] = 0xFF000000u | wave(x / 40.0) << 16 | wave(y / 30.0 + 1) << 8 | wave((x + y) / 50.0 + 2);
        }
    pixels->markChanged();
    layer->unlockBigBitmapData(true);
    auto before = layerCopy();
    // A line 2 degrees off the horizontal, straightened: the frame fits the turned image.
    send("straighten");
    // y grows downwards, so this line rises to the right by 2.06 degrees, which is cut to 2.
    crop->setStraightenLine({0, 0}, {1000, -36});
    send("ApplyCrop");
    EXPECT_FALSE(crop->straightening());
    EXPECT_NEAR(crop->rotation(), 2 * kCropTestPi / 180, 1e-12);
    const Rectangle fit = frame();
    EXPECT_NEAR(fit.width, Crop::fitRect(600, 400, crop->rotation()).width, 1e-6);
    // Whole pixels inside the fitted frame.
    const int x0 = int(std::ceil(fit.x)), y0 = int(std::ceil(fit.y));
    const int w = int(std::floor(fit.right())) - x0, h = int(std::floor(fit.bottom())) - y0;
    type("widthField", std::to_string(w));
    type("heightField", std::to_string(h));
    type("xField", std::to_string(x0));
    type("yField", std::to_string(y0));
    ASSERT_EQ(frame(), Rectangle(x0, y0, w, h));
    apply();
    ASSERT_EQ(model->width(), w);
    ASSERT_EQ(model->height(), h);
    // The order matters: the document's centre goes to the origin, the turn happens there, then
    // the centre returns, shifted by the frame's corner so that the corner becomes pixel (0, 0).
    aeris::Matrix m(1, 0, 0, 1, -300, -200);
    m.rotate(crop->rotation());
    m.translate(300 - x0, 200 - y0);
    auto expected = lumora::test::PythonOracle::warp(dir.path(), *before, m, w, h);
    auto after = layerCopy();
    EXPECT_LE(lumora::test::worstGap(lumora::test::bytesOf(*after), expected), 2);
    // Nothing transparent inside.
    EXPECT_EQ(after->getColorBoundsRect(0xFF000000, 0xFF000000, false), Rectangle());
    // Undo has to bring back the exact words, and redo the same ones as the first apply.
    model->undoManager()->undoGroup();
    EXPECT_EQ(model->width(), 600);
    EXPECT_EQ(layerWords(), lumora::test::wordsOf(*before));
    model->undoManager()->redoGroup();
    EXPECT_EQ(model->width(), w);
    EXPECT_EQ(layerWords(), lumora::test::wordsOf(*after));
}

}  // namespace
}  // namespace editor::processor::test

// The lens flare: the set format and its reader, the axis, a light, a disk and a ray each
// against numpy (radial stops, screen), a part against the crop of the whole, and the
// session: the light point's place, the marker while dragging, the flare at the lift, the
// selection, Apply as one step and Cancel.
#include "ProcessorFixture.h"

#include <cmath>

#include "aeris/core/XML.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKEditorView.h"
#include "editor/processor/QKLensFlareProcessor.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/core/NEBControlMessage.h"
#include "support/PythonOracle.h"
#include "support/TempDir.h"
#include "ui/QKBasePanelModule.h"

namespace editor::processor::test {
namespace {

using P = aeris::Point;

// Builds a processor from inline XML alone, with no model or manager behind it. It leaves the
// image size and the light point unset, so a test that checks geometry or pixels sets both before
// it draws.
std::shared_ptr<QKLensFlareProcessor> flareOf(const std::string& sets) {
    auto p = neb::NEBObject::create<QKLensFlareProcessor>();
    p->readFlares(aeris::XML::parse(sets));
    return p;
}

TEST(QKLensFlareReading, NumbersColoursAndDefaults) {
    // The reader takes the longest numeric prefix after leading blanks and ignores the rest: "1e"
    // has no exponent digits and gives 1, "1.2.3" ends at the second point and gives 1.2. Text
    // without a single digit gives NaN, not 0.
    const struct {
        const char* text;
        double want;
    } numbers[] = {{"  12.5abc", 12.5}, {"-3e2x", -300}, {"1e", 1}, {".5", 0.5}, {"+7", 7}, {"1.2.3", 1.2},
                   {"4e+1", 40},        {"abc", NAN},    {"", NAN}, {"-", NAN},  {".", NAN}};
    for (const auto& c : numbers) {
        const double got = QKLensFlareProcessor::readNumber(c.text);
        // NaN compares unequal even to itself, so the NaN rows need a branch of their own.
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(got)) << c.text;
        else
            EXPECT_EQ(got, c.want) << c.text;
    }
    // Empty text still splits into one entry, and that entry reads as NaN. Code that walks such a
    // list therefore meets one NaN rather than an empty list.
    const auto empty = QKLensFlareProcessor::readNumbers("");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(std::isnan(empty[0]));
    // The gap between two commas keeps its place as an entry, so the numbers after it do not
    // shift.
    EXPECT_EQ(QKLensFlareProcessor::readNumbers("1,,2").size(), 3u);
    // A channel is scaled by 255 and cut, not rounded: 0.5 gives 127.5 and so 7F. Channels left
    // out of the text count as 0, which makes "0.5" a dark red.
    EXPECT_EQ(QKLensFlareProcessor::readColor("1,0.5,0"), 0xFF7F00u);
    EXPECT_EQ(QKLensFlareProcessor::readColor("0.5"), 0x7F0000u);

    // The first set has a feature of each known type, one of an unknown type and one with no
    // attributes at all; the second set lacks both its scale and its features. Together they pin
    // what each missing attribute turns into.
    auto p = flareOf(R"(<sets>
        <a name="First" s="80"><f t="d" ra="0.2" ds="true"/><f t="l" ds="TRUE" gr="0,1,1,1,1"/>
           <f t="r" ex="1" ey="2" ra="9"/><f t="x" st="3"/><f/></a>
        <b name="Second"/></sets>)");
    ASSERT_EQ(p->get_flares().size(), 2u);
    // Reading selects the first set by itself, and a list without sets gives -1, as checked
    // further down.
    EXPECT_EQ(p->get_currentFlareIdx(), 0);
    EXPECT_EQ(p->get_setScale(), 80);
    const auto& f = p->get_flares()[0].features;
    ASSERT_EQ(f.size(), 5u) << "unknown and empty types stay";
    EXPECT_TRUE(f[0].drawSelection);
    EXPECT_EQ(f[0].heightScale, 1);
    EXPECT_EQ(f[0].rotation, 0);
    EXPECT_EQ(f[0].offset, 0);
    ASSERT_EQ(f[0].colors.size(), 1u);
    EXPECT_TRUE(std::isnan(f[0].colors[0])) << "an absent gr reads as an empty text";
    EXPECT_FALSE(f[1].drawSelection) << "only \"true\" flags";
    EXPECT_EQ(f[2].color, 0xFFFFFFu);
    EXPECT_TRUE(std::isnan(f[2].alpha) && std::isnan(f[2].angle));
    EXPECT_EQ(f[2].radius, 0) << "a ray's ra is not read";
    EXPECT_EQ(f[3].type, "x");
    EXPECT_EQ(f[3].start, 0) << "other types keep only their type";
    EXPECT_EQ(f[4].type, "");
    EXPECT_TRUE(std::isnan(p->get_flares()[1].scale));

    auto none = flareOf("<sets/>");
    EXPECT_EQ(none->get_currentFlareIdx(), -1);
    // The same bitmap is passed as source and destination, as in the other drawing tests here, so
    // drawing in place has to work.
    auto b = std::make_shared<aeris::BitmapData>(8, 8, true, 0xFF336699);
    none->renderFlares(b, b, 0.5, P(0, 0));
    EXPECT_EQ(b->getPixel32(3, 3), 0xFF336699u) << "no sets: nothing drawn";
}

TEST(QKLensFlareGeometry, TheAxisTheOffsetAndSmoothstep) {
    // The axis runs from the light point through the image centre, and a start of 1 lies as far
    // beyond the centre as the light is before it. With the light at (120, 40) and the centre at
    // (75, 50), start 1.5 gives x = 120 + 1.5 * 2 * (75 - 120) = -15 and y = 40 + 1.5 * 2 * 10 =
    // 70, outside the image and not clamped.
    auto p = flareOf(R"(<s><a s="100"><f t="l" st="0"/></a></s>)");
    p->set_imageSize(150, 100);
    p->set_rayStart(P(120, 40));
    const struct {
        double start;
        P want;
    } axis[] = {{0, {120, 40}}, {0.5, {75, 50}}, {1, {30, 60}}, {1.5, {-15, 70}}};
    for (const auto& c : axis) {
        QKFlareFeature f;
        f.type = "l";
        f.start = c.start;
        EXPECT_EQ(p->getShapeLocation(f), c.want) << c.start;
    }
    // The offset moves a disk at right angles to the axis. The axis direction here is (-45, 10),
    // so the shift runs along (10, 45); 0.1 makes it 10 pixels long, or about (2.17, 9.76) from
    // the light point.
    QKFlareFeature disk;
    disk.type = "d";
    disk.offset = 0.1;
    const P d = p->getShapeLocation(disk);
    EXPECT_NEAR(d.x, 122.17, 0.01);
    EXPECT_NEAR(d.y, 49.76, 0.01);
    // With the light on the centre the axis has no length and so no direction. Start and offset
    // must both drop out instead of producing NaN from a division by zero.
    p->set_rayStart(P(75, 50));
    disk.start = 0.8;
    EXPECT_EQ(p->getShapeLocation(disk), P(75, 50)) << "at the centre every feature is on the light point";

    // Two rows are there for degenerate edges. Equal edges with x on them must give 1 rather than
    // 0 / 0, and reversed edges with x below both must give 0, although the bare quotient (0.1 -
    // 0.3) / (0.2 - 0.3) = 2 would clamp to 1.
    const struct {
        double e0, e1, x, want;
    } steps[] = {{0, 0.1, 0.05, 0.5}, {0, 0.1, 0.2, 1}, {0.5, 0.5, 0.5, 1}, {0, 0.1, 0, 0}, {0.3, 0.2, 0.1, 0}};
    for (const auto& s : steps) EXPECT_DOUBLE_EQ(QKLensFlareProcessor::smoothstep(s.e0, s.e1, s.x), s.want) << s.x;
    // A tenth of the way between the edges: t = 0.1, and t * t * (3 - 2 * t) = 0.01 * 2.8 = 0.028.
    EXPECT_NEAR(QKLensFlareProcessor::smoothstep(0, 0.1, 0.01), 0.028, 1e-9);
    // The point is turned in place. A positive quarter turn takes the x axis to the y axis, which
    // is clockwise on a canvas whose y grows downwards.
    P q(1, 0);
    QKLensFlareProcessor::rotatePoint(q, M_PI / 2);
    EXPECT_NEAR(q.x, 0, 1e-12);
    EXPECT_NEAR(q.y, 1, 1e-12);
}

// Renders the same flare with a reference script in Python and compares the bytes, leaving out the
// pixels that the script itself marks as near an edge.
class QKLensFlareRenderTest : public ProcessorFixture {
protected:
    // numpy's flare over `dest` for the features of the first set of `sets`.
    std::vector<std::uint8_t> numpy(const std::string& sets, const QKLensFlareProcessor& p, const aeris::BitmapData& dest,
                                    double intensity, P offset, double k, std::vector<std::uint8_t>* near) {
        // std::to_string writes six decimals, which covers the sizes, points and factors these
        // tests pass.
        auto num = [](double v) { return std::to_string(v); };
        // The parameters go into the script as a Python dict literal read back from the processor,
        // so both sides work from the same light point, image size and scales. The features are
        // parsed by the script from the raw XML, which also checks the C++ reader against a second
        // one.
        const std::string script =
            "sys.path.insert(0, '" + (lumora::test::sourceDir() / "tests/editor/processor").string() +
            "')\nimport flare_reference as F\n"
            "P = {'width': " + std::to_string(dest.width()) + ", 'height': " + std::to_string(dest.height()) +
            ", 'image': (" + num(p.get_imageWidth()) + ", " + num(p.get_imageHeight()) + "), 'light': (" +
            num(p.get_rayStart().x) + ", " + num(p.get_rayStart().y) + "), 'setScale': " + num(p.get_setScale()) +
            ", 'shapeScale': " + num(p.get_shapeScale()) + ", 'intensity': " + num(intensity) +
            ", 'scale': " + num(k) + ", 'offset': (" + num(offset.x) + ", " + num(offset.y) + ")}\n"
            "P['features'] = F.features_of(open(D + '/sets.xml').read())\n"
            "out, near = F.flare(P, load(0))\n"
            "save(0, out)\nsave(1, near)\n";
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before Python opens it.
        std::ofstream(dir.path() / "sets.xml") << sets;
        auto results = lumora::test::PythonOracle::run(dir.path(), script, {lumora::test::bytesOf(dest)}, 2);
        *near = results[1];
        // The two results come back in the order of the save calls: the picture first, then the
        // edge marks.
        return results[0];
    }
    // The largest difference away from the edges of the fill areas.
    static int gapAwayFromEdges(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                                const std::vector<std::uint8_t>& near) {
        // The marks hold one byte per pixel and the pictures four. A size that does not fit
        // returns 255, the largest gap there can be, so the comparison fails instead of reading
        // past an end.
        if (a.size() != b.size() || near.size() * 4 != a.size()) return 255;
        int worst = 0;
        // Dividing the byte index by 4 gives the pixel, so one mark covers all four channels.
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!near[i / 4]) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
        return worst;
    }
};

// The numbers in gr come in groups of five, led by a rising position: here the groups begin at 0,
// 0.4 and 1.
const char* const kLight =
    R"(<s><a s="100"><f t="l" st="0.2" ra="0.3" gr="0,1,1,0.8,1,0.4,1,0.6,0.2,0.6,1,0.8,0.2,0.1,0"/></a></s>)";
// Of the three sets only this one carries of, yS and ro, so it alone compares those attributes
// with the reference.
const char* const kDisk =
    R"(<s><a s="100"><f t="d" st="0.6" ra="0.3" of="0.1" yS="0.6" ro="30" gr="0,0.2,0.6,1,0.5,0.7,0.9,0.3,0.5,0.3,1,1,1,1,0"/></a></s>)";
// A ray has no gr; its colour and opacity come from co and al. There is no ra either, since a ray
// does not read it.
const char* const kRay = R"(<s><a s="100"><f t="r" st="0.1" ex="1.2" ey="0.5" an="12" co="1,0.8,0.3" al="0.8"/></a></s>)";

TEST_F(QKLensFlareRenderTest, ALightADiskAndARayEqualNumpy) {
    for (const char* sets : {kLight, kDisk, kRay}) {
        for (double intensity : {0.7, 0.3}) {
            auto p = flareOf(sets);
            p->set_imageSize(160, 100);
            p->set_rayStart(P(40, 30));
            auto dest = pattern(160, 100, 3);
            std::vector<std::uint8_t> near;
            // The reference has to run first: renderFlares draws into dest, and the script needs
            // the pixels from before that.
            const auto want = numpy(sets, *p, *dest, intensity, P(0, 0), 1, &near);
            p->renderFlares(dest, dest, intensity, P(0, 0));
            EXPECT_LE(gapAwayFromEdges(lumora::test::bytesOf(*dest), want, near), 3) << sets << " at " << intensity;
        }
    }
}

// A part of the image, drawn with its corner as offset, is the crop of the whole; a set
// without features changes nothing; lights lie above disks whatever their order.
TEST_F(QKLensFlareRenderTest, APartEqualsTheCropOfTheWholeAndLightsLieAbove) {
    // The light is listed first here and last in the swapped set below. The disk comes before the
    // ray in both, so the light's place is the only thing that differs.
    const std::string both = std::string(R"(<s><a s="100">)") + R"(<f t="l" st="0.2" ra="0.3" gr="0,1,1,0.8,1,1,0.8,0.2,0.1,0"/>)" +
                             R"(<f t="d" st="0.3" ra="0.3" gr="0,0.2,0.6,1,0.9,1,1,1,1,0.9"/>)" +
                             R"(<f t="r" st="0.1" ex="1.2" ey="0.5" an="12" co="1,0.8,0.3" al="0.8"/></a></s>)";
    auto p = flareOf(both);
    p->set_imageSize(160, 100);
    p->set_rayStart(P(40, 30));
    auto whole = pattern(160, 100, 5);
    // The part is cut out before the whole is drawn on, so both drawings start from the same
    // pixels.
    auto part = std::make_shared<aeris::BitmapData>(60, 50, true, 0);
    part->copyPixels(whole, aeris::Rectangle(37, 21, 60, 50), P(0, 0));
    p->renderFlares(whole, whole, 0.6, P(0, 0));
    // The image size and the light point stay those of the whole image, and only the offset says
    // where the part lies. The light at (40, 30) thus falls on pixel (3, 9) of the part.
    p->renderFlares(part, part, 0.6, P(37, 21));
    auto crop = std::make_shared<aeris::BitmapData>(60, 50, true, 0);
    crop->copyPixels(whole, aeris::Rectangle(37, 21, 60, 50), P(0, 0));
    EXPECT_LE(lumora::test::worstGap(lumora::test::bytesOf(*part), lumora::test::bytesOf(*crop)), 1);

    const std::string swapped = std::string(R"(<s><a s="100">)") + R"(<f t="d" st="0.3" ra="0.3" gr="0,0.2,0.6,1,0.9,1,1,1,1,0.9"/>)" +
                                R"(<f t="r" st="0.1" ex="1.2" ey="0.5" an="12" co="1,0.8,0.3" al="0.8"/>)" +
                                R"(<f t="l" st="0.2" ra="0.3" gr="0,1,1,0.8,1,1,0.8,0.2,0.1,0"/></a></s>)";
    auto q = flareOf(swapped);
    q->set_imageSize(160, 100);
    q->set_rayStart(P(40, 30));
    auto other = pattern(160, 100, 5);
    q->renderFlares(other, other, 0.6, P(0, 0));
    // Exact equality, since the same shapes are drawn over the same pixels and only the order in
    // the XML has changed.
    EXPECT_EQ(lumora::test::wordsOf(*other), lumora::test::wordsOf(*whole));

    auto empty = flareOf(R"(<s><a s="100"/></s>)");
    empty->set_imageSize(160, 100);
    auto untouched = pattern(160, 100, 5);
    const auto before = lumora::test::wordsOf(*untouched);
    empty->renderFlares(untouched, untouched, 0.6, P(0, 0));
    EXPECT_EQ(lumora::test::wordsOf(*untouched), before);
}

// Runs the processor through its session with a model and a manager. The first set has a light on
// the light point and a disk flagged for outlining; the second has another scale, which lets a
// test see that the set was switched.
class QKLensFlareSessionTest : public ProcessorFixture {
protected:
    void SetUp() override {
        ProcessorFixture::SetUp();
        flare = flareOf(R"(<s><a name="One" s="100"><f t="l" st="0" ra="0.3" gr="0,1,1,1,1,1,1,0.5,0.2,0"/>
                           <f t="d" st="0.7" ra="0.2" ds="true" gr="0,0.3,0.6,1,0.6,1,0.3,0.6,1,0"/></a>
                           <b name="Two" s="50"><f t="l" st="0" ra="0.1" gr="0,1,0,0,1,1,1,0,0,0"/></b></s>)");
        manager->setProcessorList({flare});
        flare->set_processormanager(manager);
    }
    // Opens a session in two steps: the manager starts the filter, then the panel is set up, here
    // with no panel to fill. The tests expect a finished preview once both have run.
    void start() {
        manager->startUIFilter(model, flare, nullptr);
        flare->setupPanel(nullptr);
    }
    // Sends what a control of the panel would send and demands that the processor accepts it, so a
    // misspelt selector fails here and not later. The message goes back through releaseMessage, so
    // nothing may hold on to it after the call.
    void send(const std::string& selector, aeris::Value data = nullptr) {
        auto message = neb::NEBControlMessage::createMessage(selector, flare, false);
        message->set_data(data);
        EXPECT_TRUE(flare->controlMessage(message)) << selector;
        neb::NEBControlMessage::releaseMessage(message);
    }
    // Gives the tracking calls a view to draw on. The light point is in document pixels and the
    // marker in view pixels, so the tests convert with bitmapToViewPoint.
    std::shared_ptr<app::QKEditorView> canvas() {
        auto v = neb::NEBObject::create<app::QKEditorView>();
        v->sizeTo(400, 300);
        v->set_model(model);
        v->setupView(400, 300);
        return v;
    }
    // Returns a copy of the preview's pixels, so an earlier result can still be compared after the
    // preview has been redrawn.
    std::vector<std::uint32_t> working() { return lumora::test::wordsOf(*model->layerManager()->workingBitmapData()); }
    std::shared_ptr<QKLensFlareProcessor> flare;
};

TEST_F(QKLensFlareSessionTest, TheLightPointTheSlidersAndTheSetCarryOver) {
    // Odd sizes show that the first light point, a quarter across and halfway down, is not
    // rounded: 101 / 4 = 25.25 and 61 / 2 = 30.5.
    makeDocument(101, 61);
    start();
    EXPECT_EQ(flare->get_rayStart(), P(25.25, 30.5));
    EXPECT_EQ(flare->get_imageWidth(), 101);
    EXPECT_TRUE(model->modal());
    const auto first = working();
    EXPECT_NE(first, layerWords()) << "the first preview shows the flare";
    send("intensityLive", aeris::Value::map({{"value", 0.9}}));
    EXPECT_NE(working(), first);
    send("scale", aeris::Value::map({{"value", 2.0}}));
    // The index arrives as a floating-point value and picks the second set, whose scale is 50.
    send("typePopup", aeris::Value::map({{"selectedItem", 1.0}}));
    EXPECT_EQ(flare->get_setScale(), 50);
    // Taken after several previews and compared again after Cancel. The previews live in the
    // working bitmap, so Cancel has no layer pixels to restore and leaves no undo step.
    const auto before = layerWords();
    send("CancelFilter");
    EXPECT_FALSE(model->modal()) << "Cancel leaves the modal state at once";
    EXPECT_EQ(layerWords(), before);
    EXPECT_FALSE(model->undoManager()->canUndo());
    // The set, the intensity and the shape scale belong to the processor and not to the session,
    // so a second start finds them as they were left.
    start();
    EXPECT_EQ(flare->get_currentFlareIdx(), 1);
    EXPECT_EQ(flare->get_intensity(), 0.9);
    EXPECT_EQ(flare->get_shapeScale(), 2.0);
    send("CancelFilter");
}

// A drag moves the cross (with the flagged disk outlined while the finger is down); the
// preview waits for the lift, then shows the flare at the new light point.
TEST_F(QKLensFlareSessionTest, ADragMovesTheMarkerAndTheFlareRendersAtTheLift) {
    makeDocument(200, 120);
    auto view = canvas();
    start();
    auto sprite = view->get_tempTrackSprite();
    // The preview with the light at its starting place, x = 200 / 4 = 50. It is the reference for
    // both the unchanged preview during the drag and the changed one after it.
    const auto at50 = working();
    const P to(150, 40);
    flare->startPointTracking(*view, P(50, 60), nullptr);
    // Measured before the first move, so the outline has to appear on touch down already.
    const double outlinedWidth = sprite->width();
    flare->currentPointTracking(*view, P(50, 60), to, P(50, 60), nullptr);
    EXPECT_EQ(flare->get_rayStart(), to);
    EXPECT_EQ(working(), at50) << "no rendering while the finger moves";
    // The bounds are copied now because the lift redraws the same sprite with the cross alone.
    const aeris::Rectangle drawn = sprite->getBounds(sprite);
    EXPECT_GT(outlinedWidth, 20) << "the flagged disk outlined";
    // The end point (10, 10) is deliberately far from the last tracked point, so the check below
    // can tell which of the two was used.
    flare->endPointTracking(*view, P(50, 60), P(10, 10), to, nullptr);
    EXPECT_EQ(flare->get_rayStart(), to) << "the end point itself is not taken";
    const aeris::Rectangle cross = sprite->getBounds(sprite);
    // The middle of the drawn box is compared, which holds whatever size the cross has.
    const P v = view->bitmapToViewPoint(to);
    EXPECT_NEAR(cross.x + cross.width / 2, v.x, 0.5);
    EXPECT_NEAR(cross.y + cross.height / 2, v.y, 0.5);
    EXPECT_LT(cross.width, 15) << "only the cross after the lift";
    EXPECT_GT(drawn.width, cross.width);
    EXPECT_NE(working(), at50) << "rendered at the lift";
    // The expected picture starts from the layer and draws the flare once. A preview drawn over
    // the previous preview would carry both flares and fail here.
    auto expected = layerCopy();
    flare->renderFlares(expected, expected, flare->get_intensity(), P(0, 0));
    EXPECT_EQ(working(), lumora::test::wordsOf(*expected));
    send("CancelFilter");
    EXPECT_EQ(sprite->width(), 0) << "the marker goes with the session";
}

// With a selection the layer stays outside it and the flare shows inside as far as its
// alpha lets it; Apply commits that as one step and leaves the modal state when done.
TEST_F(QKLensFlareSessionTest, ThroughASelectionAndApplyAsOneStep) {
    makeDocument(120, 80);
    selectRamp();
    // The working rectangle is narrowed before the session starts, so the preview is computed for
    // the selection's bounds only.
    model->setWorkingRect(model->selection()->getRect());
    start();
    const auto layer = layerCopy();
    auto flared = layer->clone();
    const aeris::Rectangle r = model->workingRect();
    // Rebuilds the flare by hand as a part whose offset is the rectangle's corner, which keeps the
    // light point in document coordinates.
    auto part = std::make_shared<aeris::BitmapData>(int(r.width), int(r.height), true, 0);
    part->copyPixels(layer, r, P(0, 0));
    flare->renderFlares(part, part, flare->get_intensity(), P(r.x, r.y));
    auto mask = model->selection()->bitmapData();
    auto want = layer->clone();
    // Outside the selection: the layer; inside: the flare scaled by the selection's alpha over
    // the layer's pixels the selection leaves.
    want->copyPixels(flare->get_invertSelectionMap(), want->rect(), P(0, 0));
    // The mask covers the whole document, so it is read from the rectangle's corner too. The last
    // argument merges by alpha; without it the part would replace the layer pixels kept by the
    // copy above.
    want->copyPixels(part, part->rect(), P(r.x, r.y), mask, P(r.x, r.y), true);
    EXPECT_EQ(working(), lumora::test::wordsOf(*want));
    EXPECT_EQ(model->layerManager()->workingBitmapData()->getPixel32(0, 40), layer->getPixel32(0, 40))
        << "where the selection is empty";
    // Kept because Apply must commit the very pixels that were previewed, including the soft parts
    // of the selection.
    const auto preview = working();
    send("ApplyFilter");
    EXPECT_EQ(layerWords(), preview);
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Apply Lens Flare");
    EXPECT_FALSE(model->modal()) << "the manager's apply-done ends the modal state";
    // A single undo brings back the whole layer, which proves that Apply recorded one group.
    model->undoManager()->undoGroup();
    EXPECT_EQ(layerWords(), lumora::test::wordsOf(*layer));
}

// In big mode the preview is drawn at the preview's scale and Apply renders the flare at
// full size over the full-size layer.
TEST_F(QKLensFlareSessionTest, InBigModeApplyRendersAtFullSize) {
    makeDocument(2100, 40);
    // The rest only means something in big mode, so the test stops here if this width no longer
    // leads to it.
    ASSERT_TRUE(model->isBigMode());
    const auto full = layerCopy();
    start();
    // The light point is in full-size pixels, 2100 / 4 = 525, even though the preview is smaller.
    EXPECT_EQ(flare->get_rayStart(), P(525, 20));
    send("ApplyFilter");
    auto want = full->clone();
    flare->renderFlares(want, want, flare->get_intensity(), P(0, 0));
    // Guards the next comparison: if the flare changed nothing, an Apply that did nothing would
    // pass as well.
    EXPECT_NE(lumora::test::wordsOf(*want), lumora::test::wordsOf(*full));
    EXPECT_EQ(layerWords(), lumora::test::wordsOf(*want));
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Apply Lens Flare");
}

}  // namespace
}  // namespace editor::processor::test

/*
 * Tests the editor's transform mode, from its coordinate maps up to the pixels it leaves in the
 * document. The first tests call the point and angle functions directly and need no document. The
 * later ones open a document, put known content in the layer and start the processor, then drive
 * it by touches, typed text, commands or setters and read back scale, position, rotation and undo
 * steps. Changes made inside the mode are undone through the processor's own undo manager, while
 * applying adds a single step to the model's. The closing tests apply or cancel and compare
 * layers, selection mask and undo depth with what they were before the start.
 */
#include <gtest/gtest.h>

#include "utils/QKUtils.h"

#include <cmath>

#include "TransformFixture.h"
#include "aeris/display/Bitmap.h"

namespace editor::processor::test {
namespace {

using aeris::Point;
constexpr double kPi = 3.14159265358979323846;
// The tables are written in degrees, but the processor takes and returns radians, so angles pass
// through here first: rad(45) is about 0.785.
double rad(double degrees) { return degrees * kPi / 180; }

// ---- the transform's maps ----

struct MapCase {
    const char* what;
    // Each point holds one value per axis: scale as plain factors, where a negative one mirrors,
    // and skew as angles in radians.
    Point scale, skew;
    double rotation;
    double factor;  // what inverse(forward(p)) gives p times
};

TEST(TransformMaps, TheInverseUndoesTheForwardMapButForBothSkewsAtOnce) {
    aeris::ClassState::Scope classState;
    auto locale = neb::NEBObject::create<neb::NEBLocale>();
    auto p = neb::NEBObject::create<QKTransformProcessor>();
    // Opposite signs make the combined factor less than 1: tan 20° is about 0.364 and tan -35°
    // about -0.700, so a point comes back multiplied by about 0.745. With one skew at 0 the
    // product vanishes and the factor is exactly 1.
    const double kx = rad(20), ky = rad(-35);
    const MapCase cases[] = {
        {"scale only", {2, 0.5}, {0, 0}, 0, 1},
        {"mirror, turn", {-1, 3}, {0, 0}, rad(73), 1},
        {"horizontal skew", {1.5, 1}, {kx, 0}, rad(-20), 1},
        {"vertical skew", {0.7, 2}, {0, ky}, rad(190), 1},
        {"both skews", {1, 1}, {kx, ky}, rad(30), 1 + std::tan(kx) * std::tan(ky)},
    };
    // Neither point is symmetric, so swapped axes or a lost sign show up. In the scale-only case
    // (5, 9) becomes (10, 4.5), and adding the position gives (23, -2.5).
    const Point position(13, -7), in(5, 9);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Point out = p->getTransformedPointCustom(in, position, c.scale, c.skew, c.rotation);
        // The forward map is scale, then skew, then rotation, then the position.
        Point manual(in.x * c.scale.x, in.y * c.scale.y);
        // Both helpers change the point in place, so their order is part of the check: turning
        // before skewing would give another point as soon as both angles are non-zero.
        QKBaseTransformProcessor::skewPoint(manual, c.skew.x, c.skew.y);
        QKBaseTransformProcessor::rotatePoint(manual, c.rotation);
        EXPECT_NEAR(out.x, manual.x + position.x, 1e-9);
        EXPECT_NEAR(out.y, manual.y + position.y, 1e-9);
        // The inverse gets the forward result, position included, so it has to take the position
        // off before it undoes the turn, the skew and the scale.
        const Point back = p->getInvTransformedPointCustom(out, position, c.scale, c.skew, c.rotation);
        EXPECT_NEAR(back.x, in.x * c.factor, 1e-9);
        EXPECT_NEAR(back.y, in.y * c.factor, 1e-9);
    }
}

TEST(TransformMaps, AngleBetweenDirectionsIsSignedAndWrapped) {
    // The result is the direction of p1 minus that of p2, and the points' lengths do not matter,
    // as (3, 3) against (1, 1) shows. The third pair lies just below the x axis on opposite sides:
    // about -0.0997 minus -3.0419 gives 2.94226. That literal has five decimals, hence the wider
    // tolerance.
    const struct {
        Point p1, p2;
        double angle;
    } cases[] = {
        {{1, 0}, {0, 1}, -kPi / 2},
        {{0, 1}, {1, 0}, kPi / 2},
        {{1, -0.1}, {-1, -0.1}, 2.94226},
        {{0, -1}, {0, 1}, -kPi},
        {{3, 3}, {1, 1}, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(QKBaseTransformProcessor::angleFromPoints(c.p1, c.p2), c.angle, 1e-4) << c.p1.x << "," << c.p1.y;
}

// ---- the processor on a document ----

class TransformTest : public TransformFixture {
protected:
    // The layer holds only an opaque block (so the content is that block).
    void block(const aeris::Rectangle& r, std::uint32_t colour = 0xFF336699) {
        // The whole layer is cleared first, because the processor takes its start rectangle from
        // the visible pixels and anything left over would enlarge it. The change notice comes
        // last, once the lock has been released.
        auto layer = model->layerManager()->currentLayer();
        auto pixels = layer->lockBigBitmapData();
        pixels->fillRect(pixels->rect(), 0);
        pixels->fillRect(r, colour);
        layer->unlockBigBitmapData(true);
        layer->bitmapDataDidChange();
    }
    double left() const {
        double x = 1e9;
        for (int i = 0; i < 8; ++i) x = std::min(x, processor->getScaleSpot(i).spot.x);
        return x;
    }
};

TEST_F(TransformTest, StartTakesTheVisiblePixelsCutsThemOutAndShowsThemWhereTheyWere) {
    openDocument(64, 48);
    block({10, 12, 20, 8});
    start();
    EXPECT_EQ(processor->startRect(), aeris::Rectangle(10, 12, 20, 8));
    EXPECT_EQ(processor->position(), Point(10, 12));
    EXPECT_EQ(processor->scale(), Point(1, 1));
    // Right after the start the matrix only moves the content to where it was.
    EXPECT_EQ(processor->getTransformMatrix(), aeris::Matrix(1, 0, 0, 1, 10, 12));
    EXPECT_EQ(processor->transformBitmap()->matrix(), aeris::Matrix(1, 0, 0, 1, 10, 12));
    // The lifted content has its own coordinates: its pixel (0, 0) is the document's (10, 12). The
    // document point (15, 15) lies inside the block and so reads as empty in the working bitmap.
    EXPECT_EQ(processor->transformData()->getPixel32(0, 0), 0xFF336699u);
    EXPECT_EQ(model->layerManager()->workingBitmapData()->getPixel32(15, 15), 0u);
    EXPECT_TRUE(model->modal());
    EXPECT_EQ(fields["widthField"]->text, "20");
    // The outline runs around the content: the handles sit on its corners.
    EXPECT_EQ(processor->getScaleSpot(0).spot, Point(10, 12));
    // Handle 0 is the top left corner and handle 4 the bottom right one, here (10 + 20, 12 + 8).
    EXPECT_EQ(processor->getScaleSpot(4).spot, Point(30, 20));
}

// A box small on the screen (the text tool's at its default size): a drag inside it moves
// it, its corners and edges still scale; beyond it the handles keep their whole reach.
TEST_F(TransformTest, InsideASmallBoxATouchMovesItAndItsHandlesStillScale) {
    openDocument(300, 300);
    block({100, 100, 36, 24});
    start();
    const double reach = utils::QKUtils::touchDistance();
    // Half the box's height is 12, so with a longer reach even the middle of the box lies within
    // reach of the top and bottom handles. Without this the cases below would not exercise the
    // small-box rule.
    ASSERT_GT(reach, 12) << "the box is no smaller than the handles' reach";
    const struct {
        const char* what;
        Point at;
        int mode;
    } cases[] = {
        {"its middle", {118, 112}, QKBaseTransformProcessor::TRACK_TRANSLATE},
        {"left of its middle", {108, 112}, QKBaseTransformProcessor::TRACK_TRANSLATE},
        {"its top left corner", {101, 101}, QKBaseTransformProcessor::TRACK_SCALE},
        {"its right edge", {135, 112}, QKBaseTransformProcessor::TRACK_SCALE},
        {"just outside its bottom right corner",
         {136 + reach / 2, 124 + reach / 2},
         QKBaseTransformProcessor::TRACK_SCALE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Pressing and releasing at the same point picks a track mode without changing the box, so
        // all cases meet the same geometry and add nothing to the step count checked at the end.
        drag(c.at, c.at);
        EXPECT_EQ(processor->trackMode(), c.mode);
    }
    const Point before = processor->position();
    drag({118, 112}, {148, 132});
    EXPECT_EQ(processor->trackMode(), QKBaseTransformProcessor::TRACK_TRANSLATE);
    // The bounds leave room for snapping. A plain move by (30, 20) ends at (130, 120); its centre
    // (148, 132) is then 2 and 18 pixels from the document's centre lines at 150, so with snapping
    // at zoom 1 it ends at (132, 138). Both results pass.
    EXPECT_GT(processor->position().x, before.x + 20) << "the drag did not move the box";
    EXPECT_GT(processor->position().y, before.y + 10);
    EXPECT_EQ(steps(), 1);
}

TEST_F(TransformTest, ATouchPicksTheLowestHandleInReachThenRotationThenSkew) {
    openDocument(300, 300);
    // The box spans 100 to 200 on both axes. The point (125, 100) is 25 pixels from two scale
    // handles at once, the rotation and skew handles sit 60 pixels outside the edges, and the
    // middle is 50 pixels from the nearest scale handle.
    block({100, 100, 100, 100});
    start();
    send("commandSnap");
    const struct {
        const char* what;
        Point at;
        int mode;
        int skewMode;
        Point centre;
    } cases[] = {
        {"between top left and top centre", {125, 100}, QKBaseTransformProcessor::TRACK_SCALE, 0, {200, 200}},
        {"bottom centre", {150, 200}, QKBaseTransformProcessor::TRACK_SCALE, 0, {150, 100}},
        {"rotation handle", {260, 150}, QKBaseTransformProcessor::TRACK_ROTATE, 0, {150, 150}},
        {"horizontal skew handle", {150, 40}, QKBaseTransformProcessor::TRACK_SKEW,
         QKBaseTransformProcessor::TRACK_SKEW_X, {150, 150}},
        {"vertical skew handle", {40, 150}, QKBaseTransformProcessor::TRACK_SKEW,
         QKBaseTransformProcessor::TRACK_SKEW_Y, {150, 150}},
        {"far from every handle", {150, 150}, QKBaseTransformProcessor::TRACK_TRANSLATE, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A drag that ends where it began leaves no step, and the handles show again.
        drag(c.at, c.at);
        EXPECT_EQ(processor->trackMode(), c.mode);
        // The skew axis is compared just for skew touches; the 0 in the other rows is a filler,
        // not an expected value.
        if (c.mode == QKBaseTransformProcessor::TRACK_SKEW) EXPECT_EQ(processor->trackSkewMode(), c.skewMode);
        EXPECT_EQ(steps(), 0);
        EXPECT_TRUE(canvas->get_tempTrackSprite()->visible());
    }
    // A real move snaps: the left edge dragged to 19.5 lands on 0, one step.
    send("commandSnap");
    drag({150, 150}, {150 - 80.5, 150});
    EXPECT_EQ(processor->position(), Point(0, 100));
    EXPECT_EQ(steps(), 1);
    // In nudge mode a touch on a handle moves the content instead.
    send("commandNudge");
    // The handle is read again here because the box has moved: its right edge is now at x = 100.
    const Point handle = processor->getScaleSpot(3).spot;
    drag(handle, {handle.x + 10, handle.y});
    EXPECT_EQ(processor->trackMode(), QKBaseTransformProcessor::TRACK_TRANSLATE);
}

TEST_F(TransformTest, MovesSnapToTheEdgesAndCentreLinesWithinTwentyViewPixels) {
    // The limit is strict and measured in view pixels, so zoom 2 halves it to 10 document pixels:
    // 9.5 snaps and 10.5 stays. At 145 the right edge is at 185, 15 short of 200, which pulls the
    // left edge to 160. In the last row the centre is at 101 and snaps to 100, giving 2, although
    // the left edge alone would have gone to 0.
    const struct {
        const char* what;
        double zoom;
        aeris::Rectangle content;
        double leftEdge;  // where the move would put the content's left edge
        double expected;
    } cases[] = {
        {"19.5 from the left edge", 1, {80, 50, 40, 20}, 19.5, 0},
        {"20 from the left edge", 1, {80, 50, 40, 20}, 20, 20},
        {"near the right edge", 1, {80, 50, 40, 20}, 145, 160},
        {"zoom 2: 9.5 snaps", 2, {80, 50, 40, 20}, 9.5, 0},
        {"zoom 2: 10.5 does not", 2, {80, 50, 40, 20}, 10.5, 10.5},
        {"the centre line wins over the edges", 1, {2, 50, 196, 20}, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view->zoomFactor = c.zoom;
        makeDocument(200, 120);
        block(c.content);
        start();
        Point p(c.leftEdge, c.content.y);
        // The candidate position is corrected in place, without a drag, so the numbers above reach
        // the snapping rule unchanged.
        processor->snapPosition(p);
        EXPECT_DOUBLE_EQ(p.x, c.expected);
        // The box's centre lies on the document's horizontal centre line already.
        EXPECT_DOUBLE_EQ(p.y, c.content.y);
        cancel();
        // The next case makes a document of its own under another zoom, so the mode is closed
        // first and the model released after it.
        model->releaseModel();
    }
}

TEST_F(TransformTest, RotationDragsSnapTo45DegreesWithinThree) {
    openDocument(100, 100);
    block({30, 40, 40, 20});
    start();
    // The turn snaps when it is within 3° of a multiple of 45°: 47 is 2 away and snaps, 48.5 is
    // 3.5 away and stays. The info text drops the fraction instead of rounding it, so 48.5 reads
    // 48.
    const struct {
        double degrees, expected;
        const char* info;
    } cases[] = {{47, 45, "Rotation: 45 °"}, {48.5, 48.5, "Rotation: 48 °"}, {-92, -90, "Rotation: -90 °"}};
    for (const auto& c : cases) {
        const Point centre = processor->getCenter(), from = processor->getRotationSpot();
        // The handle's offset from the centre is turned by the wanted angle and added back to the
        // centre. The drag therefore follows a circle and stands for exactly that many degrees.
        Point arm(from.x - centre.x, from.y - centre.y);
        QKBaseTransformProcessor::rotatePoint(arm, rad(c.degrees));
        const Point to(centre.x + arm.x, centre.y + arm.y);
        processor->startPointTracking(*canvas, from, nullptr);
        processor->currentPointTracking(*canvas, from, to, from, nullptr);
        // The text is read while the touch is still down, since it describes the drag in progress.
        EXPECT_EQ(canvas->get_infoText(), c.info);
        processor->endPointTracking(*canvas, from, to, to, nullptr);
        EXPECT_NEAR(processor->rotation(), rad(c.expected), 1e-9);
        // The turn is about the content's centre.
        EXPECT_NEAR(processor->getCenter().x, 50, 1e-9);
        EXPECT_NEAR(processor->getCenter().y, 50, 1e-9);
        // Undoing the turn brings the rotation back to 0, so the next case starts from the
        // unturned handle and its result is not added to this one.
        processor->undoManager()->undoGroup();
    }
}

TEST_F(TransformTest, ScaleDragsKeepTheOppositePointAndStayWithinTheLimits) {
    // The content is 100 by 100 at the origin, so with handle 3 or 4 a target coordinate divided
    // by 100 is the factor. Going to (-100, 50) gives -1 and 0.5, and the lock takes -1 for both.
    // A side handle ignores the other axis, hence the arbitrary 37. A factor of -0.0001 is pushed
    // out to -0.001, keeping its sign.
    const struct {
        const char* what;
        bool lock;
        int handle;
        Point to;  // where the handle is dragged
        Point scale;
    } cases[] = {
        {"corner, lock on: the smaller factor", true, 4, {200, 300}, {2, 2}},
        {"corner, lock off", false, 4, {200, 300}, {2, 3}},
        {"corner across the fixed point: the signed smaller", true, 4, {-100, 50}, {-1, -1}},
        {"side, lock on: both", true, 3, {150, 0}, {1.5, 1.5}},
        {"side onto the fixed point: never 0", false, 3, {0, 37}, {0.001, 1}},
        {"side just across the fixed point: mirrored, never 0", false, 3, {-0.01, 37}, {-0.001, 1}},
        {"past 4096 pixels: refused", false, 4, {4200, 100}, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        openDocument(300, 300);
        block({0, 0, 100, 100});
        start();
        // The command flips the lock, so it is sent only when the current state differs from the
        // one the case needs.
        if (processor->lockAspectRatio() != c.lock) send("commandAspectRatio");
        const auto spot = processor->getScaleSpot(c.handle);
        drag(spot.spot, c.to);
        EXPECT_EQ(processor->trackMode(), QKBaseTransformProcessor::TRACK_SCALE);
        EXPECT_NEAR(processor->scale().x, c.scale.x, 1e-12);
        EXPECT_NEAR(processor->scale().y, c.scale.y, 1e-12);
        // The handle's opposite point stays where it was.
        const auto after = processor->getScaleSpot(c.handle);
        // A scale spot carries both the handle and the fixed point opposite it. That point stays
        // put even when the content is mirrored through it, which needs the position to change
        // along with the scale.
        EXPECT_NEAR(after.center.x, spot.center.x, 1e-9);
        EXPECT_NEAR(after.center.y, spot.center.y, 1e-9);
        finish();
    }
}

TEST_F(TransformTest, ScaleDragsGoOnBelowTheLimitAfterAMoveBeyondIt) {
    openDocument(300, 300);
    block({0, 0, 100, 100});
    start();
    // The lock has to be off here: the y factor stays 1 in this drag, and a locked corner would
    // take that smaller factor for both axes.
    send("commandAspectRatio");
    const Point from = processor->getScaleSpot(4).spot;
    processor->startPointTracking(*canvas, from, nullptr);
    processor->currentPointTracking(*canvas, from, {300, 100}, from, nullptr);
    // This would make the content 50000 pixels wide. The move is refused as a whole, not cut down
    // to the limit, so the scale keeps the 3 from the move before.
    processor->currentPointTracking(*canvas, from, {50000, 100}, from, nullptr);
    EXPECT_DOUBLE_EQ(processor->scale().x, 3);
    // Factors are worked out from where the drag began, not from the last accepted move, so 400
    // gives 4 at once and the refused move leaves no trace.
    processor->currentPointTracking(*canvas, from, {400, 100}, from, nullptr);
    processor->endPointTracking(*canvas, from, {400, 100}, from, nullptr);
    EXPECT_DOUBLE_EQ(processor->scale().x, 4);
    // One drag is one step; undo brings scale and position back together, redo both.
    EXPECT_EQ(steps(), 1);
    processor->undoManager()->undoGroup();
    EXPECT_EQ(processor->scale(), Point(1, 1));
    EXPECT_EQ(processor->position(), Point(0, 0));
    processor->undoManager()->redoGroup();
    EXPECT_EQ(processor->scale(), Point(4, 1));
    EXPECT_EQ(fields["widthField"]->text, "400");
}

TEST_F(TransformTest, FieldsShowWholePixelsAndAnglesRoundedUpToATenth) {
    openDocument(640, 20);
    block({0, 0, 640, 20});
    start();
    // No angle yet: zero, never a negative zero.
    for (const char* field : {"rotationField", "skewXField", "skewYField"}) EXPECT_EQ(fields[field]->text, "0.0") << field;
    // Angles are rounded up to the next tenth: 45.04 becomes 45.1, and -12.34 becomes -12.3, as up
    // means towards zero for negative values. Rounding -0.04 up gives a zero that must lose its
    // minus sign. Positions go down to a whole pixel instead, so -0.5 shows as -1.
    const struct {
        const char* field;
        const char* typed;
        const char* shownField;
        const char* shown;
    } cases[] = {
        {"rotationField", "-0.04", "rotationField", "0.0"},
        {"skewYField", "-0.01", "skewYField", "0.0"},
        {"rotationField", "45.04", "rotationField", "45.1"},
        {"rotationField", "-12.34", "rotationField", "-12.3"},
        {"skewXField", "10.01", "skewXField", "10.1"},
        {"xField", "10.9", "xField", "10"},
        {"yField", "-0.5", "yField", "-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        type(c.field, c.typed);
        EXPECT_EQ(fields[c.shownField]->text, c.shown);
    }
    type("rotationField", "0");
    send("flipX");
    // The size fields show the scale's sign as well, so a mirrored content has a negative width.
    EXPECT_EQ(fields["widthField"]->text, "-640");
}

TEST_F(TransformTest, TheFieldsReadTheLocalesDecimalComma) {
    useRegion("de-DE");
    openDocument(40, 40);
    block({0, 0, 40, 40});
    start();
    // With a German region the comma is the decimal separator both for reading and for showing the
    // value. A parser that stopped at the comma would give 12.
    type("rotationField", "12,5");
    EXPECT_NEAR(processor->rotation(), rad(12.5), 1e-12);
    EXPECT_EQ(fields["rotationField"]->text, "12,5");
}

TEST_F(TransformTest, TypedSizesFollowTheLockAndNeverReachZero) {
    // The content is 50 by 50, so a typed 100 means scale 2. With the lock on the other axis
    // changes by the same ratio: x going from 1 to 2 takes y from 2 to 4. For a width of 0 with
    // scale (2, 1) the smaller factor lands on 0.001 and the larger one keeps the 2:1 proportion.
    // A tiny negative size ends at plus 0.001, unlike a drag, which keeps the sign.
    const struct {
        const char* what;
        bool lock;
        Point before;
        const char* field;
        const char* typed;
        Point after;
    } cases[] = {
        {"width, lock on", true, {1, 2}, "widthField", "100", {2, 4}},
        {"height, lock on", true, {1, 2}, "heightField", "50", {0.5, 1}},
        {"width 0, lock off", false, {1, 1}, "widthField", "0", {0.001, 1}},
        {"small negative height", false, {1, 1}, "heightField", "-0.01", {1, 0.001}},
        {"negative width mirrors", false, {1, 1}, "widthField", "-100", {-2, 1}},
        {"width 0, lock on: the proportions stay", true, {2, 1}, "widthField", "0", {0.002, 0.001}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        openDocument(50, 50);
        block({0, 0, 50, 50});
        start();
        if (processor->lockAspectRatio() != c.lock) send("commandAspectRatio");
        // The starting scale is set after the lock and before typing, because a locked edit
        // multiplies whatever proportions it finds.
        processor->setScale(c.before.x, c.before.y);
        type(c.field, c.typed);
        EXPECT_NEAR(processor->scale().x, c.after.x, 1e-12);
        EXPECT_NEAR(processor->scale().y, c.after.y, 1e-12);
        finish();
    }
}

TEST_F(TransformTest, TextThatIsNoNumberChangesNothing) {
    openDocument(50, 50);
    block({0, 0, 50, 50});
    start();
    for (const char* field : {"xField", "widthField", "heightField", "rotationField", "skewYField"}) {
        // The words nan and inf matter because standard number parsers accept them, and a
        // non-finite value would spread through the whole matrix.
        for (const char* text : {"", "abc", "nan", "inf"}) {
            type(field, text);
            EXPECT_EQ(steps(), 0) << field << " " << text;
        }
    }
    // The content starts at the origin, so an untouched transform is the identity matrix.
    EXPECT_EQ(processor->getTransformMatrix(), aeris::Matrix());
}

TEST_F(TransformTest, StepsFlipResetAndTheirUndo) {
    openDocument(100, 50);
    block({0, 0, 100, 50});
    start();
    send("flipX");
    EXPECT_EQ(processor->scale(), Point(-1, 1));
    // Mirroring alone would throw the content to the left of its origin. The position moves by the
    // width, 100, so that it still covers the same rectangle; the vertical flip does the same with
    // the height, 50.
    EXPECT_EQ(processor->position(), Point(100, 0));
    EXPECT_EQ(processor->undoManager()->getUndoString(), "Undo Flip");
    send("flipY");
    EXPECT_EQ(processor->scale(), Point(-1, -1));
    EXPECT_EQ(processor->position(), Point(100, 50));
    // A step with the current values still records a group.
    processor->setPosition(100, 50);
    EXPECT_EQ(steps(), 3);
    processor->setSkew(rad(10), 0);
    processor->setRotation(rad(30));
    const Point centre = processor->getCenter();
    // Skew and rotation turn the content about its middle, so the centre of the 100 by 50 block
    // stays put while the position is adjusted.
    EXPECT_NEAR(centre.x, 50, 1e-9);
    EXPECT_NEAR(centre.y, 25, 1e-9);
    processor->reset();
    EXPECT_EQ(processor->getTransformMatrix(), aeris::Matrix());
    // Six steps are undone: two flips, the position, the skew, the rotation and the reset, which
    // is itself a step. One redo then brings back the oldest of them, the horizontal flip.
    for (int i = 0; i < 6; ++i) send("undoButton");
    EXPECT_EQ(processor->getTransformMatrix(), aeris::Matrix());
    EXPECT_EQ(steps(), 0);
    send("redoButton");
    EXPECT_EQ(processor->scale(), Point(-1, 1));
}

TEST_F(TransformTest, NudgesMoveOnePixelAtOnceAndTheArrowStaysLitTenFrames) {
    openDocument(100, 100);
    block({0, 0, 20, 20});
    start();
    send("commandNudge");
    // The zones are 56 view pixels deep at interface zoom 1.
    const Point right = canvas->viewToBitmapPoint(Point(canvas->get_width() - 55, canvas->get_height() / 2));
    processor->startPointTracking(*canvas, right, nullptr);
    EXPECT_EQ(processor->trackMode(), QKBaseTransformProcessor::TRACK_NUDGE);
    // The content has moved already at touch down, before the touch ends.
    EXPECT_EQ(processor->position(), Point(1, 0));
    EXPECT_EQ(processor->nudgeClips()[0]->alpha(), 0.75);
    processor->endPointTracking(*canvas, right, right, right, nullptr);
    EXPECT_EQ(steps(), 1);
    // The loop is advanced in milliseconds, so this is the length of one frame at its current
    // rate. After nine of them the arrow is still lit, and the tenth dims it.
    const double frame = 1000.0 / loop.loop()->frameRate();
    for (int i = 0; i < 9; ++i) loop.loop()->advance(frame);
    EXPECT_EQ(processor->nudgeClips()[0]->alpha(), 0.75);
    loop.loop()->advance(frame);
    EXPECT_EQ(processor->nudgeClips()[0]->alpha(), 0.5);
    EXPECT_EQ(processor->nudgeFrames(), 0);
}

// ---- the result in the document ----

// A patterned layer (smooth waves of colour and of opacity, opaque and translucent;
// smooth so that the interpolations' own rounding stays below the tolerance) and a
// feathered rectangular selection: alpha rising over 6 pixels at each side.
class TransformPixelsTest : public TransformFixture {
protected:
    static constexpr int W = 64, H = 48;
    void SetUp() override {
        TransformFixture::SetUp();
        openDocument(W, H);
        auto layer = model->layerManager()->currentLayer();
        auto pixels = layer->lockBigBitmapData();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Opacity runs from 0.25 up to a cap of 1. The colour waves stay between 7 and 247
                // and are multiplied by the same opacity, so no channel exceeds its alpha, as
                // premultiplied pixels require.
                const double a = std::min(1.0, 0.7 + 0.45 * std::cos(x / 8.0) * std::cos(y / 9.0));
                auto wave = [&](double phase) { return std::uint32_t(std::lround(a * (127 + 120 * std::sin(phase)))); };
                pixels->row(y)[x] = std::uint32_t(std::lround(a * 255)) << 24 | wave(x / 5.0) << 16 |
                                    wave(y / 4.0 + 1) << 8 | wave((x + y) / 7.0 + 2);
            }
        pixels->markChanged();
        layer->unlockBigBitmapData(true);
        auto mask = model->selection()->bitmapData();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Integer arithmetic gives 0 at x = 12, 127 at 15 and 255 from 18 to 38, then
                // falls back to 0 at 44. The smaller of the two ramps counts, so the corners are
                // feathered in both directions.
                auto ramp = [](int v, int lo, int hi) { return std::clamp(std::min(v - lo, hi - v) * 255 / 6, 0, 255); };
                const std::uint32_t m = std::uint32_t(std::min(ramp(x, 12, 44), ramp(y, 10, 36)));
                mask->setPixel32(x, y, m << 24 | 0xFFFFFF);
            }
        // The mask was written pixel by pixel, so the selection is marked as filled and updated by
        // hand before the working rectangle is set up from it.
        model->selection()->setEmpty(false);
        model->selection()->update();
        model->setupWorkingRect();
    }
};

TEST_F(TransformPixelsTest, ApplyIsOneStepEqualToAnAffineWarpOfTheSelectedPixelsOverTheRest) {
    // Both copies are taken before the start, which cuts the selected pixels out.
    auto original = layerCopy();
    auto maskBefore = model->selection()->bitmapData()->clone();
    const int depth = model->undoManager()->get_stackCounter();
    start();
    processor->setScale(1.6, 0.8);
    processor->setRotation(rad(17));
    processor->setSkew(rad(8), 0);
    // The offset is added to the current position, since the calls above may have moved it to hold
    // the centre. The fractions make the result depend on interpolation rather than on whole-pixel
    // copying.
    processor->setPosition(processor->position().x + 3.25, processor->position().y - 2.5);
    // Matrix and start rectangle are read before applying, because that ends the mode.
    const aeris::Matrix x = processor->getTransformMatrix();
    const aeris::Rectangle d = processor->startRect();
    apply();
    EXPECT_EQ(model->undoManager()->get_stackCounter(), depth + 1);
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Apply Transform");
    EXPECT_FALSE(model->modal());

    // Content coordinates start at the content rectangle's origin.
    aeris::Matrix m(1, 0, 0, 1, -d.x, -d.y);
    // The warp works on document pixels, while the matrix expects content coordinates. The
    // combined map first takes the start rectangle's corner to (0, 0) and then applies the
    // transform.
    m.concat(x);
    auto expected = lumora::test::PythonOracle::movedSelection(dir.path(), *original, *maskBefore, m);
    // Two independent interpolations may round differently, so each byte may be off by 2. The
    // selection mask is checked too, as it has to move with the pixels.
    EXPECT_LE(lumora::test::worstGap(lumora::test::bytesOf(*layerCopy()), expected[0]), 2);
    EXPECT_LE(lumora::test::worstGap(lumora::test::alphaOf(*model->selection()->bitmapData()), expected[1]), 2);

    // Undo gives the exact pixels and mask back; redo the result.
    auto applied = layerWords();
    model->undoManager()->undoGroup();
    EXPECT_EQ(layerWords(), lumora::test::wordsOf(*original));
    EXPECT_EQ(lumora::test::wordsOf(*model->selection()->bitmapData()), lumora::test::wordsOf(*maskBefore));
    model->undoManager()->redoGroup();
    EXPECT_EQ(layerWords(), applied);
}

TEST_F(TransformPixelsTest, CancelChangesNothing) {
    auto before = layerWords();
    const int depth = model->undoManager()->get_stackCounter();
    start();
    processor->setScale(2, 2);
    cancel();
    EXPECT_EQ(layerWords(), before);
    EXPECT_EQ(model->undoManager()->get_stackCounter(), depth);
    EXPECT_FALSE(model->modal());
    EXPECT_EQ(model->editorView()->currentProcessor(), nullptr);
    EXPECT_EQ(processor->transformBitmap(), nullptr);
}

// ---- a photo placed on a new layer ----

TEST_F(TransformTest, APastedPhotoStartsFittedAndCentred) {
    // A photo larger than the document shrinks by the tighter factor: 2000/4000 gives 0.5, so it
    // is 2000 by 1000 and sits 500 from the top. A smaller one is not enlarged, just centred:
    // (2000 - 500) / 2 is 750 and (2000 - 400) / 2 is 800.
    const struct {
        int w, h;
        Point scale, position;
    } cases[] = {{4000, 2000, {0.5, 0.5}, {0, 500}}, {500, 400, {1, 1}, {750, 800}}};
    for (const auto& c : cases) {
        openDocument(2000, 2000);
        ASSERT_TRUE(model->layerManager()->addTransformPhotoLayer(std::make_shared<aeris::BitmapData>(c.w, c.h, true, 0xFF808080)));
        neb::NEBControlMessage::send(processor, ::ui::QKBasePanelModule::SELECTOR_SETUP, module);
        EXPECT_EQ(processor->scale(), c.scale);
        EXPECT_EQ(processor->position(), c.position);
        EXPECT_EQ(model->layerList().size(), 2u);
        finish();
    }
}

TEST_F(TransformTest, ApplyKeepsThePhotoAsOneNewLayerStepAndCancelRemovesIt) {
    openDocument(40, 40);
    auto below = model->layerManager()->currentLayer();
    const int depth = model->undoManager()->get_stackCounter();
    auto photo = std::make_shared<aeris::BitmapData>(20, 10, true, 0xFFFF0000);
    ASSERT_TRUE(model->layerManager()->addTransformPhotoLayer(photo));
    neb::NEBControlMessage::send(processor, ::ui::QKBasePanelModule::SELECTOR_SETUP, module);
    // The photo starts centred at (10, 15). Moving it to the corner is a step inside the mode, yet
    // applying must still leave just one step in the model.
    processor->setPosition(0, 0);
    apply();
    ASSERT_EQ(model->layerList().size(), 2u);
    EXPECT_EQ(model->undoManager()->get_stackCounter(), depth + 1);
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo New Layer");
    // For a 20 by 10 photo at the origin (19, 9) is its last pixel and (20, 10) the first one
    // diagonally beyond it, so an offset or a wrong size would show.
    EXPECT_EQ(model->layerList()[1]->bitmapData()->getPixel32(19, 9), 0xFFFF0000u);
    EXPECT_EQ(model->layerList()[1]->bitmapData()->getPixel32(20, 10), 0u);
    model->undoManager()->undoGroup();
    EXPECT_EQ(model->layerList().size(), 1u);
    EXPECT_EQ(model->layerManager()->currentLayer(), below);

    // Cancel, and a close by any other way, drop the photo and leave no step.
    for (bool byCancel : {true, false}) {
        ASSERT_TRUE(model->layerManager()->addTransformPhotoLayer(std::make_shared<aeris::BitmapData>(8, 8, true, 0xFF00FF00)));
        neb::NEBControlMessage::send(processor, ::ui::QKBasePanelModule::SELECTOR_SETUP, module);
        if (byCancel)
            cancel();
        else
            closePanel();
        EXPECT_EQ(model->layerList().size(), 1u);
        EXPECT_EQ(model->layerManager()->currentLayer(), below);
        // The depth equals the one from the start because the applied photo was undone before this
        // loop.
        EXPECT_EQ(model->undoManager()->get_stackCounter(), depth);
    }
}

}  // namespace
}  // namespace editor::processor::test

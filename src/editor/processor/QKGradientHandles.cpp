// The gradient's handles on the canvas: the overlay, hit testing, drags and their steps.

#include <cmath>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKModel.h"
#include "editor/processor/QKGradientProcessor.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "utils/QKUtils.h"

namespace editor::processor {

using aeris::Point;
using aeris::Value;

namespace {

// The angle is divided by one less than this, so the 80 points make 79 segments and the last point
// falls on the first, which closes the outline.
constexpr int kCirclePoints = 80;


void overlayLine(aeris::Graphics& g, double thickness, std::uint32_t color, double alpha) {
    g.lineStyle(thickness, color, alpha, false, "normal", "", "", 3);
}

}  // namespace

void QKGradientProcessor::postCreate() {
    QKPanelImageProcessor::postCreate();
    auto framework = neb::NEBFramework::get_instance();
    const double zoom = framework ? framework->get_zoomFactor() : 1;
    // Zooms with the fraction that is left above the whole factor: 1.5 gives 1.5 / 1 = 1.5, 2.5
    // gives 2.5 / 2 = 1.25 and 2 gives 1. Below 1 the floor would be 0 and the division without a
    // finite result, hence the fixed 1.
    const double scale = zoom >= 1 ? zoom / std::floor(zoom) : 1;
    for (auto* clip : {&iSpotStartClip, &iSpotEndClip, &iSpotScaleClip}) {
        // The image is asked for once per handle, as the three clips stand at different places at
        // the same time.
        auto image = neb::NEBImageResource::loadImage(SPOT_CLIP);
        *clip = image ? image->getMovieClip() : nullptr;
        // A handle whose image is missing stays null. The gradient still works without it, because
        // every later use of a clip tests for null first.
        if (!*clip) continue;
        (*clip)->setScaleX(scale);
        (*clip)->setScaleY(scale);
    }
}

// The handle for yScale stands on the perpendicular to the gradient line through the start point,
// at yScale times the line's length. With start (0, 0), end (10, 0) and yScale 0.5 the result is
// (0, -5). It is computed anew on each call, so it follows when either end moves.
Point QKGradientProcessor::scalePoint() const {
    const double dx = iEndPoint.x - iStartPoint.x, dy = iEndPoint.y - iStartPoint.y;
    return {iStartPoint.x + dy * iYScale, iStartPoint.y - dx * iYScale};
}

// Only puts the clips on the view's tracking sprite. They get their positions, and the line is
// drawn, in updateSelection.
void QKGradientProcessor::initSelection() {
    auto model = iModel.lock();
    auto view = model ? model->canvasView() : nullptr;
    auto sprite = view ? view->get_tempTrackSprite() : nullptr;
    if (!sprite) return;
    for (const auto& clip : {iSpotStartClip, iSpotEndClip, iSpotScaleClip})
        if (clip) sprite->addChild(clip);
}

// Undoes initSelection and the drawing of updateSelection. The parent test leaves a clip alone
// that was never added or now sits in another sprite, so the call may be repeated.
void QKGradientProcessor::clearSelection() {
    auto model = iModel.lock();
    auto view = model ? model->canvasView() : nullptr;
    auto sprite = view ? view->get_tempTrackSprite() : nullptr;
    if (!sprite) return;
    sprite->graphics().clear();
    for (const auto& clip : {iSpotStartClip, iSpotEndClip, iSpotScaleClip})
        if (clip && clip->parent() == sprite) sprite->removeChild(clip);
}

// Hides or shows the sprite as a whole; the clips stay its children and the drawing is kept, so
// nothing has to be redrawn when it is shown again.
void QKGradientProcessor::showSelection(bool visible) {
    auto model = iModel.lock();
    auto view = model ? model->canvasView() : nullptr;
    if (auto sprite = view ? view->get_tempTrackSprite() : nullptr) sprite->setVisible(visible);
}

// Redraws the whole overlay from the current fields, so it has to run after each change of the
// points, the type or yScale. The fields are in bitmap coordinates and are converted to view
// coordinates here, which keeps line widths and handles independent of the canvas zoom.
void QKGradientProcessor::updateSelection() {
    auto model = iModel.lock();
    auto view = model ? model->canvasView() : nullptr;
    auto sprite = view ? view->get_tempTrackSprite() : nullptr;
    if (!sprite) return;
    auto& g = sprite->graphics();
    g.clear();
    const Point s = view->bitmapToViewPoint(iStartPoint), e = view->bitmapToViewPoint(iEndPoint);
    Point c = view->bitmapToViewPoint(scalePoint());
    // A wide white line lies under a thin black one, so the overlay can be told from both dark and
    // light pictures. The order matters: drawn last, the white line would cover the black one.
    overlayLine(g, 3, 0xFFFFFF, 0.5);
    g.moveTo(s.x, s.y);
    g.lineTo(e.x, e.y);
    overlayLine(g, 1, 0x000000, 0.5);
    g.moveTo(s.x, s.y);
    g.lineTo(e.x, e.y);
    if (iType == TYPE_RADIAL) drawGradientCircle(g);
    auto place = [](const std::shared_ptr<aeris::MovieClip>& clip, const Point& p) {
        if (!clip) return;
        clip->setX(p.x);
        clip->setY(p.y);
    };
    place(iSpotStartClip, s);
    place(iSpotEndClip, e);
    if (iSpotScaleClip) {
        iSpotScaleClip->setVisible(iType == TYPE_RADIAL);
        if (iType == TYPE_RADIAL) {
            // A large yScale can throw this handle far out of the view, so it is pulled back along
            // the ray from the view's origin.
            clamp(c, OVERLAY_LIMIT);
            place(iSpotScaleClip, c);
        }
    }
}

// Draws the ellipse at which the radial gradient ends, as a unit circle sent through a matrix. The
// circle's point at angle 0 lands on the end point and the one at a quarter turn on scalePoint, so
// the outline runs through both handles.
void QKGradientProcessor::drawGradientCircle(aeris::Graphics& g) const {
    auto model = iModel.lock();
    auto view = model ? model->canvasView() : nullptr;
    if (!view) return;
    const double dx = iEndPoint.x - iStartPoint.x, dy = iEndPoint.y - iStartPoint.y;
    const double len = std::hypot(dx, dy);
    aeris::Matrix m;
    // The scaling has to come before the rotation: yScale acts across the gradient line, and after
    // the rotation it would act along the canvas's y axis and skew the ellipse. The minus sign
    // puts the quarter-turn point on the side scalePoint uses.
    m.scale(len, -iYScale * len);
    m.rotate(neb::NEBCoreUtils::angleFromPoint(dx, dy));
    m.translate(iStartPoint.x, iStartPoint.y);
    struct Pass {
        double thickness;
        std::uint32_t color;
    };
    for (const Pass& pass : {Pass{3, 0xFFFFFF}, Pass{1, 0x000000}}) {
        overlayLine(g, pass.thickness, pass.color, 0.3);
        for (int i = 0; i < kCirclePoints; ++i) {
            const double a = i * 2 * M_PI / (kCirclePoints - 1);
            Point p = view->bitmapToViewPoint(m.transformPoint(Point(std::cos(a), std::sin(a))));
            // Applied to each point after the conversion to the view, since the limit is in view
            // units. A huge ellipse is flattened at the limit instead of reaching the renderer
            // with extreme coordinates.
            clamp(p, OVERLAY_LIMIT);
            if (i == 0)
                g.moveTo(p.x, p.y);
            else
                g.lineTo(p.x, p.y);
        }
    }
}

// Pulls a point back into the square from -limit to limit along the line that joins it to the
// origin, or to (0, 0) without one, and tells whether it was not strictly inside. With limit 100
// the point (400, 200) has slope 0.5: y is cut first, giving (200, 100), then x, giving (100, 50),
// still on the same ray.
bool QKGradientProcessor::clamp(Point& p, double limit, const Point* origin) {
    if (-limit < p.x && p.x < limit && -limit < p.y && p.y < limit) return false;
    const double dx = p.x - (origin ? origin->x : 0);
    const double dy = p.y - (origin ? origin->y : 0);
    // A vertical line has no slope to divide by, so y alone is limited.
    if (dx == 0) {
        p.y = std::clamp(p.y, -limit, limit);
        return true;
    }
    const double k = dy / dx;
    const double b = origin ? origin->y - k * origin->x : 0;
    if (p.y > limit) {
        p.y = limit;
        // A level line never meets the upper or lower edge, so there is no crossing to compute and
        // x stays.
        if (k != 0) p.x = (limit - b) / k;
    } else if (p.y < -limit) {
        p.y = -limit;
        if (k != 0) p.x = (-limit - b) / k;
    }
    if (p.x > limit) {
        p.x = limit;
        p.y = k * limit + b;
    } else if (p.x < -limit) {
        p.x = -limit;
        p.y = -k * limit + b;
    }
    return true;
}

// The turn between the two directions, brought into the half turn either side of 0 and then
// negated. A raw difference of -340 degrees becomes 20 and is returned as -20, so crossing the
// seam of the angle range does not read as almost a full turn.
double QKGradientProcessor::angleFromPoints(const Point& p1, const Point& p2) {
    double c = neb::NEBCoreUtils::angleFromPoint(p2) - neb::NEBCoreUtils::angleFromPoint(p1);
    if (c > M_PI) c -= 2 * M_PI;
    if (c < -M_PI) c += 2 * M_PI;
    return -c;
}

void QKGradientProcessor::startPointTracking(app::QKEditorView& view, const Point& point,
                                             const std::shared_ptr<neb::NEBEventMessage>&) {
    iTrackMode = TRACK_MOVE;
    // Distances are measured in the view, so a handle is as easy to catch at a low zoom as at a
    // high one.
    const Point v = view.bitmapToViewPoint(point);
    const double r = utils::QKUtils::touchDistance();
    auto near = [&](const Point& p) {
        const Point q = view.bitmapToViewPoint(p);
        return std::hypot(v.x - q.x, v.y - q.y) < r;
    };
    // The tests run on without stopping and a later hit replaces an earlier one: where handles
    // overlap, the scale handle wins over the end point and the end point over the start point.
    // With no hit the whole gradient moves.
    if (near(iStartPoint)) iTrackMode = TRACK_START;
    if (near(iEndPoint)) iTrackMode = TRACK_END;
    if (iType == TYPE_RADIAL && near(scalePoint())) iTrackMode = TRACK_YSCALE;
    // The stage is held as a bitmap for the length of the drag, while just the overlay changes;
    // endPointTracking switches it off under the same size test.
    if (auto stage = view.get_stageSprite(); stage && safeToCacheStageSprite(stage->width(), stage->height()))
        stage->setCacheAsBitmap(true);
    // Saves the values the drag starts from, and just those its mode will change. The other two
    // tracking methods read the same keys by the same mode, so a new mode needs its entry here
    // too.
    if (iTrackMode == TRACK_MOVE || iTrackMode == TRACK_START) iData.set("oldStartPoint", pointValue(iStartPoint));
    if (iTrackMode == TRACK_MOVE || iTrackMode == TRACK_END) iData.set("oldEndPoint", pointValue(iEndPoint));
    if (iTrackMode == TRACK_YSCALE) iData.set("oldYScale", iYScale);
}

// Writes the fields directly for a live overlay, without an undo step; endPointTracking makes
// that. Each position is the saved one plus the whole way from the press, so nothing adds up
// between events: old (10, 10), pressed at (50, 50), now at (53, 48) gives (13, 8).
void QKGradientProcessor::currentPointTracking(app::QKEditorView&, const Point& start, const Point& current,
                                               const Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    const Point delta(current.x - start.x, current.y - start.y);
    auto moved = [&](const char* key) {
        const Point old = pointOf(iData.get(key));
        return Point(old.x + delta.x, old.y + delta.y);
    };
    switch (iTrackMode) {
        case TRACK_MOVE:
            iStartPoint = moved("oldStartPoint");
            iEndPoint = moved("oldEndPoint");
            break;
        case TRACK_START: iStartPoint = moved("oldStartPoint"); break;
        case TRACK_END: iEndPoint = moved("oldEndPoint"); break;
        case TRACK_YSCALE: {
            // yScale grows with the ratio of the distances from the start point: 0.5, pressed 20
            // away and now 30 away, becomes 0.75. The direction of the drag plays no part.
            const double from = std::hypot(start.x - iStartPoint.x, start.y - iStartPoint.y);
            // Begun on the start point itself: no ratio to follow.
            if (from > 0)
                iYScale = iData.get("oldYScale").asNumber() *
                          std::hypot(current.x - iStartPoint.x, current.y - iStartPoint.y) / from;
            break;
        }
        default: return;
    }
    updateSelection();
}

void QKGradientProcessor::endPointTracking(app::QKEditorView& view, const Point& start, const Point& current,
                                           const Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    // Comes before the early return, so that a click without a drag also ends the caching begun in
    // startPointTracking.
    if (auto stage = view.get_stageSprite(); stage && safeToCacheStageSprite(stage->width(), stage->height()))
        stage->setCacheAsBitmap(false);
    // A press released where it began leaves no undo step.
    if (current.x == start.x && current.y == start.y) return;
    switch (iTrackMode) {
        case TRACK_MOVE: {
            // The dragged values are set aside and the fields put back before setPositions runs,
            // because setPositionsUndo takes the fields as the old values. Without this, undo
            // would return to the end of the drag instead of its beginning.
            const Point s = iStartPoint, e = iEndPoint;
            iStartPoint = pointOf(iData.get("oldStartPoint"));
            iEndPoint = pointOf(iData.get("oldEndPoint"));
            setPositions(s, e, iYScale);
            break;
        }
        case TRACK_START: {
            const Point s = iStartPoint;
            iStartPoint = pointOf(iData.get("oldStartPoint"));
            setPositions(s, iEndPoint, iYScale);
            break;
        }
        case TRACK_END: {
            const Point e = iEndPoint;
            iEndPoint = pointOf(iData.get("oldEndPoint"));
            setPositions(iStartPoint, e, iYScale);
            break;
        }
        case TRACK_YSCALE: {
            // The same exchange for yScale; the points did not change in this mode and are passed
            // on as they are.
            const double dragged = iYScale;
            iYScale = iData.get("oldYScale").asNumber();
            setPositions(iStartPoint, iEndPoint, dragged);
            break;
        }
        default: break;
    }
}

}  // namespace editor::processor

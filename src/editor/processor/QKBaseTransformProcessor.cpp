/*
 * Lets the user move, scale, turn, skew, flip and nudge content with handles on the canvas, number
 * fields and a command bar. The state is iPosition, iScale, iSkew and iRotation, which buildMatrix
 * turns into one matrix for the preview, the outline and the handles. A drag changes the state
 * live from values saved at its start. On release those values are put back and the change is
 * recorded as one undo group, the route that typed values, flips and resets also take. undoMessage
 * is where a recorded value is written into the state.
 */
#include "editor/processor/QKBaseTransformProcessor.h"

#include <cmath>
#include <utility>

#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Event.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "editor/processor/QKPanelProcessorKit.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBControl.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/core/NEBUndoMessage.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBView.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKControlBarHandlers.h"
#include "ui/QKControlBarView.h"
#include "ui/QKNumberFieldInterface.h"
#include "ui/QKPanelMessageRoute.h"
#include "ui/QKPanelView.h"
#include "utils/QKUtils.h"

namespace editor::processor {

using aeris::Point;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Distance of the rotation and skew handles from the box. The methods that place them divide it by
// scale and zoom so that it stays the same on screen.
constexpr double kHandleOffset = 60;
// Also a screen distance: snapPosition divides it by the zoom to compare it with bitmap
// coordinates.
constexpr double kSnapDistance = 20;
constexpr double kAngleSnapDegrees = 3;
constexpr int kNudgeFramesLit = 10;
constexpr int kSpinnerDelay = 500;

// fx, fy, cx, cy, xScale, yScale of the eight scale handles.
struct SpotRow {
    // fx and fy place the handle as fractions of the box, and cx and cy the point that stays still
    // while it is dragged. The flags tell which axes the handle scales.
    double fx, fy, cx, cy;
    bool xScale, yScale;
};
// The handles run clockwise from the top left corner, and the still point lies opposite. The
// second row is the middle of the top edge (0.5, 0), which holds the middle of the bottom edge
// (0.5, 1) and scales y.
constexpr SpotRow kSpots[8] = {{0, 0, 1, 1, true, true},     {0.5, 0, 0.5, 1, false, true},
                               {1, 0, 0, 1, true, true},     {1, 0.5, 0, 0.5, true, false},
                               {1, 1, 0, 0, true, true},     {0.5, 1, 0.5, 0, false, true},
                               {0, 1, 1, 0, true, true},     {0, 0.5, 1, 0.5, true, false}};

// updateExtendedFields fills its texts in this same order, so a change here needs the matching
// change there.
const char* const kFieldNames[7] = {"xField",        "yField",     "widthField", "heightField",
                                    "rotationField", "skewXField", "skewYField"};

const char* const kSetPosition = "$$$/TransformProcessor/Set Position=Set Position";
const char* const kSetScaling = "$$$/TransformProcessor/Set Scaling=Set Scaling";
const char* const kSetRotation = "$$$/TransformProcessor/Set Rotation=Set Rotation";
const char* const kSetSkewing = "$$$/TransformProcessor/Set Skewing=Set Skewing";

// A factor never reaches 0: between −MIN_SCALE and MIN_SCALE it becomes MIN_SCALE.
double clampFactor(double f) {
    return std::fabs(f) < QKBaseTransformProcessor::MIN_SCALE ? QKBaseTransformProcessor::MIN_SCALE : f;
}

// A dragged factor keeps its sign but never comes nearer to 0 than MIN_SCALE.
double holdFactor(double f) {
    if (std::fabs(f) >= QKBaseTransformProcessor::MIN_SCALE) return f;
    return f < 0 ? -QKBaseTransformProcessor::MIN_SCALE : QKBaseTransformProcessor::MIN_SCALE;
}

// A typed side's factor (`ratio` of its start length) and the other side's, which follows it
// while the proportions are locked.
std::pair<double, double> typedFactors(double ratio, double own, double other, bool locked) {
    // With factors 1 and 0.5 and the lock on, a typed ratio of 2 gives 2 and 0.5 * 2 / 1 = 1, so
    // the proportion of 2 to 1 is kept.
    double f = clampFactor(ratio), g = other;
    if (locked) {
        g = g * f / own;
        // Keep the current proportions when the derived factor is raised.
        if (std::fabs(g) < QKBaseTransformProcessor::MIN_SCALE) {
            g = QKBaseTransformProcessor::MIN_SCALE;
            // With factors 1 and 0.5, a typed ratio at the minimum would bring the other side to
            // half the minimum. That side is raised to the minimum, and this one becomes twice the
            // minimum.
            f = QKBaseTransformProcessor::MIN_SCALE * own / other;
        }
    }
    return {f, g};
}

// An offset from a fixed point scaled by (fx, fy) along the content's own (turned and
// skewed) axes.
Point scaleAlongContent(Point o, double fx, double fy, double rotation, const Point& skew) {
    // Rotation and then skew are taken off so that the factors act along the content's own sides,
    // and both are put back in the opposite order. This is the order buildMatrix uses: scale,
    // skew, rotate.
    QKBaseTransformProcessor::rotatePoint(o, -rotation);
    QKBaseTransformProcessor::skewPoint(o, -skew.x, -skew.y);
    o = Point(o.x * fx, o.y * fy);
    QKBaseTransformProcessor::skewPoint(o, skew.x, skew.y);
    QKBaseTransformProcessor::rotatePoint(o, rotation);
    return o;
}

// Snaps an angle (radians) to the nearest multiple of 45 degrees within 3 degrees.
double snapAngle(double angle) {
    const double t = angle * 180 / kPi;
    // Adding 0.5 before floor rounds to the nearest multiple, for negative angles as well. 46.5
    // degrees gives k 1 and snaps to 45, 50 is 5 away and stays, and -44 gives k -1 and snaps to
    // -45.
    const double k = std::floor(t / 45 + 0.5);
    return std::fabs(k * 45 - t) <= kAngleSnapDegrees ? kPi * k * 45 / 180 : angle;
}

double directionAngle(const Point& q) {
    // The result runs from -90 up to 270 degrees, not from -180 to 180, so a difference of two
    // results can pass half a turn. angleFromPoints corrects for that. The vertical case is
    // handled apart to avoid dividing by 0, and a zero vector counts as pointing to positive y.
    if (q.x == 0) return q.y < 0 ? -kPi / 2 : kPi / 2;
    if (q.x < 0) return kPi - std::atan(q.y / -q.x);
    return std::atan(q.y / q.x);
}

}  // namespace

namespace kit = panelkit;

// The selector names for applying and cancelling go to the base class, which is why controlMessage
// here does not handle them and passes them on.
QKBaseTransformProcessor::QKBaseTransformProcessor()
    : QKCanvasOverlayProcessor("", UNDO_NOTIFY, {"ApplyFilter", "ApplyTransform"}, {"CancelFilter", "CancelTransform"}),
      iPositionInfoTxt(
          neb::NEBLocale::getStringForKey("$$$/QKBaseTransformProcessor/X: %1 px Y: %2 px=X: %1 px Y: %2 px")),
      iScaleInfoTxt(neb::NEBLocale::getStringForKey(
          "$$$/QKBaseTransformProcessor/Width: %1 % Height: %2 %=Width: %1 % Height: %2 %")),
      iRotationInfoTxt(neb::NEBLocale::getStringForKey("$$$/QKBaseTransformProcessor/Rotation: %1 °=Rotation: %1 °")),
      iSkewXInfoTxt(neb::NEBLocale::getStringForKey("$$$/QKBaseTransformProcessor/Skew X: %1 °=Skew X: %1 °")),
      iSkewYInfoTxt(neb::NEBLocale::getStringForKey("$$$/QKBaseTransformProcessor/Skew Y: %1 °=Skew Y: %1 °")) {}

QKBaseTransformProcessor::~QKBaseTransformProcessor() = default;

void QKBaseTransformProcessor::makeClips() {
    const double s = scaleRemainder();
    for (auto& clip : iSpotClipArray) clip = kit::scaledClipOf("qkSpotPlainIcon", s);
    iSpotRotateClip = kit::scaledClipOf("qkSpotRotateIcon", s);
    iSpotSkewXClip = kit::scaledClipOf("qkSpotSkewXIcon", s);
    iSpotSkewYClip = kit::scaledClipOf("qkSpotSkewYIcon", s);
    // The arrow clips are stored in the order right, left, up, down. updateSelection lists their
    // positions in that same order.
    constexpr double kTurns[4] = {0, 180, -90, 90};
    for (int i = 0; i < 4; ++i) {
        iNudgeClips[i] = kit::clipOf("qkNudgeIcon");
        iNudgeClips[i]->setRotation(kTurns[i]);
    }
}

// ---- helpers ----

Point QKBaseTransformProcessor::toView(const app::QKEditorView& view, const Point& p) const {
    return view.bitmapToViewPoint(p);
}

double QKBaseTransformProcessor::interfaceZoom() { return kit::interfaceZoom(); }

double QKBaseTransformProcessor::scaleRemainder() { return kit::scaleRemainder(); }

// The height is 0 when the module or its view is gone, so the nudge zone and arrow at the bottom
// then sit at the canvas edge.
double QKBaseTransformProcessor::panelHeight() const {
    auto module = iModule.lock();
    auto view = module ? module->get_view() : nullptr;
    return view ? view->get_height() : 0;
}

// ---- panel ----

void QKBaseTransformProcessor::setupTransform() {
    auto model = iModel.lock();
    // Without a model the rectangle is empty. fieldMessage checks for a zero width or height
    // before it divides by them.
    iStartRect = aeris::Rectangle(0, 0, model ? model->width() : 0, model ? model->height() : 0);
    iPosition = Point(iStartRect.x, iStartRect.y);
    iScale = Point(1, 1);
    iSkew = Point(0, 0);
    iRotation = 0;
}

const char* const* QKBaseTransformProcessor::fieldNames() const { return kFieldNames; }

void QKBaseTransformProcessor::preparePanel(const std::shared_ptr<::ui::QKBasePanelModule>&) {
    // Nudging is switched off whenever the panel is prepared, while the lock and snap settings are
    // left as they were.
    iNudgingOn = false;
    if (auto bar = std::dynamic_pointer_cast<::ui::QKControlBarView>(getPanelObject("controlBarView"))) {
        setupControlBarView(bar);
        bar->calcLayout();
    }
}

void QKBaseTransformProcessor::openOverlay() {
    // This has to come first, since the handles, the fields and the matrix are all computed from
    // the state it sets.
    setupTransform();
    initSelection();
    updateSelection();
    updateExtendedFields();
    updateUndoButtons();
    updateTransform();
}

void QKBaseTransformProcessor::closeOverlay(const std::shared_ptr<::ui::QKBasePanelModule>&) { clearSelection(); }

void QKBaseTransformProcessor::stepChanged() {
    updateTransform();
    updateSelection();
    updateExtendedFields();
}

void QKBaseTransformProcessor::setupControlBarView(const std::shared_ptr<::ui::QKControlBarView>& bar) {
    // The bar is stored before the controls are added because updateCommandList, called further
    // down, reaches it through this member.
    iControlBarView = bar;
    const aeris::Value push = aeris::Value::array(
        {aeris::Value(::ui::QKButtonBarHandler::TYPE_PUSH), aeris::Value(::ui::QKButtonBarHandler::BUTTON_ENABLED)});
    bar->addControl(nullptr, ::ui::QKControlBarView::TYPE_BUTTON, "flipX", "$$$/basetransform/label/Flip-X=Flip-X",
                    neb::NEBImageResource::loadImage("qkFlipXIcon"), push, 0);
    bar->addControl(nullptr, ::ui::QKControlBarView::TYPE_BUTTON, "flipY", "$$$/basetransform/label/Flip-Y=Flip-Y",
                    neb::NEBImageResource::loadImage("qkFlipYIcon"), push, 0);
    // The list starts empty and updateCommandList fills it. The returned index is kept because it
    // is how that method addresses the control later.
    iIndexCommandList = bar->addControl(nullptr, ::ui::QKControlBarView::TYPE_COMMANDLIST, "typePopup",
                                        "$$$/basetransform/label/Extras=Extras", nullptr, aeris::Value::array(), 0);
    updateCommandList();
    if (auto module = iModule.lock()) {
        // The bar's own panels (the Extras list, the Expand slider) open above the transform
        // panel and close back to it; without it they would close it, dropping the transform.
        bar->set_module(module);
        bar->set_containerView(module->get_containerView());
    }
}

void QKBaseTransformProcessor::updateCommandList() {
    auto bar = iControlBarView.lock();
    // A negative index means the list has not been added yet, so there is nothing to fill.
    if (!bar || iIndexCommandList < 0) return;
    auto entry = [](const char* label, const char* icon, const char* selector) {
        aeris::Value e = aeris::Value::map();
        e.set("label", aeris::Value(label));
        e.set("icon", aeris::Value(icon));
        e.set("selector", aeris::Value(selector));
        return e;
    };
    // The entries are built anew on each call because the icons show the present lock and snap
    // settings. controlMessage therefore calls this after each toggle. The selectors given here
    // come back to it when an entry is chosen.
    bar->setControlValues(
        iIndexCommandList,
        aeris::Value::array(
            {entry("$$$/basetransform/label/Pixel Nudge=Pixel Nudge", "qkNudgeToggleIcon", "commandNudge"),
             entry("$$$/basetransform/label/Lock Aspect Ratio=Lock Aspect Ratio",
                   iLockAspectRatio ? "qkAspectRatioOnIcon" : "qkAspectRatioOffIcon", "commandAspectRatio"),
             entry("$$$/basetransform/label/label/Snap=Snap", iSnapping ? "qkSnapOnIcon" : "qkSnapOffIcon",
                   "commandSnap")}));
}

void QKBaseTransformProcessor::updateExtendedFields() {
    if (!iSupportsFields) return;
    // Rounded up to a tenth, but a typed 12.5 that comes back as 12.500000000000002 stays 12.5.
    // An angle that rounds up to zero (no angle, or a hair below it) is shown as zero: the
    // formatter writes a negative zero as "-0.0".
    auto degrees = [](double radians) {
        const double tenths = std::ceil(radians * 1800 / kPi - 1e-9);
        return neb::NEBLocale::formatFloat(tenths == 0 ? 0.0 : tenths / 10, 1, false);
    };
    // Width and height are shown as the start size times the factor, so flipped content shows a
    // negative number: 200 at factor -1 reads -200. Typing that number back gives the ratio -1 and
    // keeps the flip.
    const std::string texts[7] = {kit::wholeText(iPosition.x),
                                  kit::wholeText(iPosition.y),
                                  kit::ceilText(iStartRect.width * iScale.x),
                                  kit::ceilText(iStartRect.height * iScale.y),
                                  degrees(iRotation),
                                  degrees(iSkew.x),
                                  degrees(iSkew.y)};
    kit::showFieldTexts(iModule, kFieldNames, texts, 7);
}

// ---- overlay ----

void QKBaseTransformProcessor::initSelection() {
    // The flag keeps the clips from being added to the sprite twice. It is set at the end, so a
    // call that finds no sprite leaves it false and a later call can try again.
    if (iSelectionPrepared) return;
    // The rotation clip stands for the whole set: the clips are made on first use and kept when
    // the overlay closes, ready for the next time.
    if (!iSpotRotateClip) makeClips();
    auto view = canvas();
    auto sprite = view ? view->get_tempTrackSprite() : nullptr;
    if (!sprite) return;
    for (auto& clip : iSpotClipArray) sprite->addChild(clip);
    sprite->addChild(iSpotRotateClip);
    sprite->addChild(iSpotSkewXClip);
    sprite->addChild(iSpotSkewYClip);
    const double s = scaleRemainder();
    for (auto& clip : iNudgeClips) {
        clip->setAlpha(0.5);
        clip->setScaleX(s);
        clip->setScaleY(s);
        sprite->addChild(clip);
    }
    iSelectionPrepared = true;
}

void QKBaseTransformProcessor::clearSelection() {
    auto view = canvas();
    auto sprite = view ? view->get_tempTrackSprite() : nullptr;
    if (!sprite) return;
    // The outline is wiped even when the clips were not added, since updateSelection draws it
    // without looking at the flag.
    sprite->graphics().clear();
    if (!iSelectionPrepared) return;
    for (auto& clip : iSpotClipArray) sprite->removeChild(clip);
    sprite->removeChild(iSpotRotateClip);
    sprite->removeChild(iSpotSkewXClip);
    sprite->removeChild(iSpotSkewYClip);
    for (auto& clip : iNudgeClips) sprite->removeChild(clip);
    iSelectionPrepared = false;
}

void QKBaseTransformProcessor::updateSelection() {
    auto view = canvas();
    auto sprite = view ? view->get_tempTrackSprite() : nullptr;
    if (!sprite || !iSpotRotateClip) return;
    const double x0 = startRectX(), y0 = startRectY(), w = iStartRect.width, h = iStartRect.height;
    // The corners go through the full transform and then into view coordinates, so the outline
    // follows rotation and skew rather than staying an upright box.
    const Point c[4] = {toView(*view, getTransformedPoint(Point(x0, y0))),
                        toView(*view, getTransformedPoint(Point(x0 + w, y0))),
                        toView(*view, getTransformedPoint(Point(x0 + w, y0 + h))),
                        toView(*view, getTransformedPoint(Point(x0, y0 + h)))};
    auto& g = sprite->graphics();
    g.clear();
    // The outline is drawn twice, a wide white line and then a thin black one on top, so that it
    // shows on dark and light pictures. The white has to come first or it would cover the black.
    for (const auto& [thickness, colour] : {std::pair<double, uint32_t>{3, 0xFFFFFF}, {1, 0x000000}}) {
        g.lineStyle(thickness, colour, 0.5, false, "normal", "", "", 3);
        g.moveTo(c[0].x, c[0].y);
        // i % 4 leads the last line back to the first corner and closes the outline.
        for (int i = 1; i <= 4; ++i) g.lineTo(c[i % 4].x, c[i % 4].y);
    }
    auto place = [&](const std::shared_ptr<aeris::DisplayObject>& clip, const Point& spot) {
        const Point v = toView(*view, spot);
        // Handles and nudge arrows exclude each other: with nudging on the handles are hidden
        // here, and the arrows are shown further down.
        clip->setVisible(!iNudgingOn);
        clip->setX(std::floor(v.x));
        clip->setY(std::floor(v.y));
    };
    for (int i = 0; i < 8; ++i) place(iSpotClipArray[i], getScaleSpot(i).spot);
    place(iSpotRotateClip, getRotationSpot());
    place(iSpotSkewXClip, getSkewXSpot());
    place(iSpotSkewYClip, getSkewYSpot());
    const double W = view->get_width(), H = view->get_height(), s = scaleRemainder(), d = 30 * s;
    // The arrows sit at the middle of the right, left, top and bottom edges, d away from them. The
    // bottom one is raised by the panel's height so that the panel does not cover it.
    const Point at[4] = {Point(W - d, H / 2), Point(d, H / 2), Point(W / 2, d), Point(W / 2, H - s * panelHeight() - d)};
    for (int i = 0; i < 4; ++i) {
        iNudgeClips[i]->setVisible(iNudgingOn);
        iNudgeClips[i]->setX(at[i].x);
        iNudgeClips[i]->setY(at[i].y);
    }
}

// ---- geometry ----

aeris::Matrix QKBaseTransformProcessor::buildMatrix(const Point& position, const Point& scale, const Point& skew,
                                                    double rotation) {
    // The order is fixed: scale, skew, rotate, then move, with the content's origin as the pivot.
    // For scale (2, 1), no skew, 90 degrees and position (10, 20), the point (5, 0) becomes (10,
    // 0), then (0, 10) and ends at (10, 30). Because the pivot is the origin, changing scale, skew
    // or rotation alone would shift the centre, so the methods that do this also set a new
    // position.
    aeris::Matrix m;
    m.scale(scale.x, scale.y);
    m.concat(aeris::Matrix(1, std::tan(skew.y), -std::tan(skew.x), 1, 0, 0));
    m.rotate(rotation);
    m.tx += position.x;
    m.ty += position.y;
    return m;
}

aeris::Matrix QKBaseTransformProcessor::getTransformMatrix() const {
    return buildMatrix(iPosition, iScale, iSkew, iRotation);
}

// updateTransform passes the present matrix here. The body is empty, so this class itself draws no
// transformed pixels.
void QKBaseTransformProcessor::doUpdateTransform(const aeris::Matrix&) {}

void QKBaseTransformProcessor::updateTransform() { doUpdateTransform(getTransformMatrix()); }

Point QKBaseTransformProcessor::getTransformedPoint(const Point& p) const {
    return getTransformedPointCustom(p, iPosition, iScale, iSkew, iRotation);
}

Point QKBaseTransformProcessor::getTransformedPointCustom(const Point& p, const Point& position, const Point& scale,
                                                          const Point& skew, double rotation) const {
    return buildMatrix(position, scale, skew, rotation).transformPoint(p);
}

Point QKBaseTransformProcessor::getInvTransformedPointCustom(const Point& p, const Point& position,
                                                             const Point& scale, const Point& skew,
                                                             double rotation) const {
    // The steps of buildMatrix are taken back from last to first: move, rotation, skew, scale. The
    // last one divides by both factors, so neither may be 0. clampFactor and holdFactor keep typed
    // and dragged factors away from it.
    aeris::Matrix m(1, 0, 0, 1, -position.x, -position.y);
    m.rotate(-rotation);
    m.concat(aeris::Matrix(1, -std::tan(skew.y), std::tan(skew.x), 1, 0, 0));
    m.concat(aeris::Matrix(1 / scale.x, 0, 0, 1 / scale.y, 0, 0));
    return m.transformPoint(p);
}

Point QKBaseTransformProcessor::getInvSkewTransformedPoint(const Point& p) const {
    // A skew drag leaves scale and rotation alone, so their present values serve. Position and
    // skew do change during the drag, so the values saved at its start are used. Otherwise the
    // pointer would be measured against a box that moves with it.
    return getInvTransformedPointCustom(p, iOldPos, iScale, iOldSkew, iRotation);
}

Point QKBaseTransformProcessor::getInvScaleTransformedPoint(const Point& p) const {
    // The same idea for a scale drag, where position and scale are the values that change.
    return getInvTransformedPointCustom(p, iOldPos, iOldScale, iSkew, iRotation);
}

Point QKBaseTransformProcessor::getCenter() const {
    return getTransformedPoint(Point(startRectX() + iStartRect.width / 2, startRectY() + iStartRect.height / 2));
}

Point QKBaseTransformProcessor::getRotationSpot() const {
    const double z = canvasZoom(), x0 = startRectX(), w = iStartRect.width;
    // Dividing by scale and zoom cancels what the transform and the view multiply later. At scale
    // 2 and zoom 0.5 the offset is 60 / 1 = 60, which becomes 120 in the bitmap and 60 on screen.
    // With a negative scale the content is mirrored and its left edge lies on the right, so the
    // offset starts from x0 and the handle stays on the same side.
    const double x = iScale.x >= 0 ? x0 + w + kHandleOffset / (iScale.x * z) : x0 + kHandleOffset / (iScale.x * z);
    return getTransformedPoint(Point(x, startRectY() + iStartRect.height / 2));
}

Point QKBaseTransformProcessor::getSkewXSpot() const {
    const double z = canvasZoom(), y0 = startRectY(), h = iStartRect.height;
    // This handle sits above the box. For content flipped vertically the far edge y0 + h is the
    // one on top, so the offset starts there.
    const double y = iScale.y > 0 ? y0 - kHandleOffset / (z * iScale.y) : y0 + h - kHandleOffset / (z * iScale.y);
    return getTransformedPoint(Point(startRectX() + iStartRect.width / 2, y));
}

Point QKBaseTransformProcessor::getSkewYSpot() const {
    const double z = canvasZoom(), x0 = startRectX(), w = iStartRect.width;
    // This handle sits to the left of the box, with the edges swapped in the same way when the
    // content is mirrored.
    const double x = iScale.x > 0 ? x0 - kHandleOffset / (z * iScale.x) : x0 + w - kHandleOffset / (z * iScale.x);
    return getTransformedPoint(Point(x, startRectY() + iStartRect.height / 2));
}

QKBaseTransformProcessor::ScaleSpot QKBaseTransformProcessor::getScaleSpot(int index) const {
    const SpotRow& row = kSpots[index];
    const double x0 = startRectX(), y0 = startRectY(), w = iStartRect.width, h = iStartRect.height;
    ScaleSpot spot;
    spot.spot = getTransformedPoint(Point(x0 + row.fx * w, y0 + row.fy * h));
    spot.center = getTransformedPoint(Point(x0 + row.cx * w, y0 + row.cy * h));
    spot.xScale = row.xScale;
    spot.yScale = row.yScale;
    return spot;
}

void QKBaseTransformProcessor::rotatePoint(Point& p, double angle) {
    const double x = p.x * std::cos(angle) - p.y * std::sin(angle);
    const double y = p.x * std::sin(angle) + p.y * std::cos(angle);
    p = Point(x, y);
}

void QKBaseTransformProcessor::skewPoint(Point& p, double skewX, double skewY) {
    // The formula is the same as the skew matrix in buildMatrix. The two must stay in step, or the
    // positions worked out here would no longer fit the drawn content.
    const double x = p.x - std::tan(skewX) * p.y;
    const double y = std::tan(skewY) * p.x + p.y;
    p = Point(x, y);
}

double QKBaseTransformProcessor::angleFromPoints(const Point& p1, const Point& p2) {
    // The result is the direction of p1 minus that of p2, brought to within half a turn. For p1 at
    // -80 and p2 at 260 degrees, d is 340, wraps to -20 and gives 20. Without the wrap, a rotation
    // drag across that boundary would jump by a full turn.
    double d = directionAngle(p2) - directionAngle(p1);
    if (d > kPi) d -= 2 * kPi;
    if (d < -kPi) d += 2 * kPi;
    return -d;
}

// ---- tracking ----

void QKBaseTransformProcessor::snapPosition(Point& p) const {
    // The matrix uses the trial position p and not iPosition, so the box is tested where the drag
    // would put it.
    const aeris::Matrix m = buildMatrix(p, iScale, iSkew, iRotation);
    const double x0 = startRectX(), y0 = startRectY(), w = iStartRect.width, h = iStartRect.height;
    const Point corners[4] = {m.transformPoint(Point(x0, y0)), m.transformPoint(Point(x0 + w, y0)),
                              m.transformPoint(Point(x0 + w, y0 + h)), m.transformPoint(Point(x0, y0 + h))};
    // Snapping works on the upright bounds of the transformed corners, so turned content snaps by
    // its outermost points.
    double minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY;
    for (const Point& c : corners) {
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }
    auto model = iModel.lock();
    if (!model) return;
    const double T = kSnapDistance / canvasZoom();
    // The three tests run in rising priority, and a later one replaces an earlier: left or top
    // edge, right or bottom edge, centre. With size 1000 and T 20, bounds of 10 and 995 give -10,
    // then 5, and finally 500 - 502.5 = -2.5, so the centre wins. Bounds of 15 and 815 match just
    // the first test and move by -15.
    auto snap = [T](double lo, double hi, double size) {
        double d = 0;
        if (std::fabs(lo) < T) d = -lo;
        if (std::fabs(hi - size) < T) d = size - hi;
        const double centre = (lo + hi) / 2;
        if (std::fabs(centre - size / 2) < T) d = size / 2 - centre;
        return d;
    };
    p.x += snap(minX, maxX, model->width());
    p.y += snap(minY, maxY, model->height());
}

std::string QKBaseTransformProcessor::infoText(int mode) const {
    switch (mode) {
        case TRACK_TRANSLATE: return kit::fillInfo(iPositionInfoTxt, iPosition.x, iPosition.y);
        case TRACK_SCALE: return kit::fillInfo(iScaleInfoTxt, iScale.x * 100, iScale.y * 100);
        case TRACK_ROTATE: return kit::fillInfo(iRotationInfoTxt, iRotation * 180 / kPi);
        case TRACK_SKEW:
            return iTrackSkewMode == TRACK_SKEW_X ? kit::fillInfo(iSkewXInfoTxt, iSkew.x * 180 / kPi)
                                                  : kit::fillInfo(iSkewYInfoTxt, iSkew.y * 180 / kPi);
        default: return "";
    }
}

void QKBaseTransformProcessor::startPointTracking(app::QKEditorView& view, const Point& point,
                                                  const std::shared_ptr<neb::NEBEventMessage>&) {
    // Clearing the mode first keeps the previous drag's mode from being taken for this one, since
    // the code below tests it.
    iTrackMode = TRACK_NONE;
    const Point vp = toView(view, point);
    if (iNudgingOn) {
        // The margin m is how far a nudge zone reaches in from the canvas edge. For the bottom
        // zone it is counted from the top of the panel.
        const double z = interfaceZoom(), m = 30 + 26 * z, r = scaleRemainder();
        const double W = view.get_width(), H = view.get_height();
        struct Zone {
            bool hit;
            double dx, dy;
            Nudge clip;
        };
        const Zone zones[4] = {{vp.x > W - m, 1, 0, EAST},
                               {vp.x < m, -1, 0, WEST},
                               {vp.y > H - r * panelHeight() - m, 0, 1, SOUTH},
                               {vp.y < m, 0, -1, NORTH}};
        // The first zone hit ends the search, so a touch in a corner moves sideways, the right and
        // left zones being listed first. The step is one bitmap pixel and goes through
        // setPosition, which makes it an undo step of its own.
        for (const Zone& zone : zones) {
            if (!zone.hit) continue;
            iTrackMode = TRACK_NUDGE;
            if (iNudgeClips[zone.clip]) iNudgeClips[zone.clip]->setAlpha(0.75);
            setPosition(iPosition.x + zone.dx, iPosition.y + zone.dy);
            break;
        }
    }
    // A nudge is finished at this point. It needs no saved start values, because the position has
    // already been recorded.
    if (iTrackMode == TRACK_NUDGE) return;
    // Moving is the default. It remains when no handle is near, and also with nudging on when the
    // touch misses the four zones.
    iTrackMode = TRACK_TRANSLATE;
    if (!iNudgingOn) {
        // Inside a box small on the screen the handles' reach would cover all of it (a drag
        // on the text tool's box scaled it): there a handle answers within a third of the
        // box's shorter side, and the rest of the box moves it.
        double reach = utils::QKUtils::touchDistance();
        const double x0 = startRectX(), y0 = startRectY(), w = iStartRect.width, h = iStartRect.height;
        const Point corners[4] = {toView(view, getTransformedPoint(Point(x0, y0))),
                                  toView(view, getTransformedPoint(Point(x0 + w, y0))),
                                  toView(view, getTransformedPoint(Point(x0 + w, y0 + h))),
                                  toView(view, getTransformedPoint(Point(x0, y0 + h)))};
        int sides = 0;
        for (int i = 0; i < 4; ++i) {
            const Point& a = corners[i];
            const Point& b = corners[(i + 1) % 4];
            // The sign of the cross product tells on which side of an edge the touch lies. Inside
            // the box the four signs agree and sum to 4 or -4, and a touch exactly on one edge
            // gives 3 or -3. Mirrored content reverses the signs, which is why the absolute value
            // is tested.
            const double cross = (b.x - a.x) * (vp.y - a.y) - (b.y - a.y) * (vp.x - a.x);
            sides += cross > 0 ? 1 : cross < 0 ? -1 : 0;
        }
        if (std::abs(sides) >= 3) {
            const double shorter =
                std::min(Point::distance(corners[0], corners[1]), Point::distance(corners[1], corners[2]));
            // A box of 90 by 60 on screen limits the reach to 20 for touches inside it. For
            // touches outside, the normal reach stays.
            reach = std::min(reach, shorter / 3);
        }
        auto near = [&](const Point& spot) { return Point::distance(toView(view, spot), vp) < reach; };
        for (int i = 0; i < 8; ++i) {
            // iScaleInfo is overwritten until a handle is near, and currentPointTracking later
            // reads its axis flags. With overlapping handles the lowest index wins.
            iScaleInfo = getScaleSpot(i);
            if (near(iScaleInfo.spot)) {
                iScaleCenter = iScaleInfo.center;
                iTrackMode = TRACK_SCALE;
                break;
            }
        }
        // Scale handles come before the rotation handle, and that one before the skew handles,
        // because the later tests run just while the mode is still moving.
        if (iTrackMode == TRACK_TRANSLATE && near(getRotationSpot())) {
            // Rotation and skew hold the centre still, whereas a scale drag holds the point
            // opposite its handle.
            iScaleCenter = getCenter();
            iTrackMode = TRACK_ROTATE;
        }
        if (iTrackMode == TRACK_TRANSLATE) {
            if (near(getSkewXSpot())) {
                iScaleCenter = getCenter();
                iTrackMode = TRACK_SKEW;
                iTrackSkewMode = TRACK_SKEW_X;
            }
            // This test is not an alternative to the one above, so when both skew handles are in
            // reach the vertical skew wins.
            if (near(getSkewYSpot())) {
                iScaleCenter = getCenter();
                iTrackMode = TRACK_SKEW;
                iTrackSkewMode = TRACK_SKEW_Y;
            }
        }
    }
    constexpr double kWidths[5] = {0, 210, 240, 150, 150};
    // The table is indexed by the mode and has no entry for nudging, which has returned further
    // up.
    view.showInfoWindow(kWidths[iTrackMode]);
    view.updateInfoWindow(infoText(iTrackMode));
    // These saved values are the basis for each later move of the drag, which computes from them
    // rather than from the previous move. That keeps rounding errors from adding up, and
    // endPointTracking needs them to record the step.
    iOldPos = iPosition;
    iOldScale = iScale;
    iOldRotation = iRotation;
    iOldSkew = iSkew;
    showSelection(false);
}

void QKBaseTransformProcessor::currentPointTracking(app::QKEditorView& view, const Point& startPoint,
                                                    const Point& currentPoint, const Point&,
                                                    const std::shared_ptr<neb::NEBEventMessage>&) {
    switch (iTrackMode) {
        case TRACK_TRANSLATE: {
            // The travel is added to the start position, so snapping can let go again once the
            // pointer leaves the snap distance.
            iPosition = Point(iOldPos.x + currentPoint.x - startPoint.x, iOldPos.y + currentPoint.y - startPoint.y);
            if (iSnapping) snapPosition(iPosition);
            break;
        }
        case TRACK_SCALE: {
            // The still point, the start and the pointer are all measured in the content's own
            // axes, where a factor is a plain ratio of distances. With the still point at 0, the
            // start at 100 and the pointer at 150, rx is 1.5.
            const Point c = getInvScaleTransformedPoint(iScaleCenter);
            const Point s = getInvScaleTransformedPoint(startPoint);
            const Point q = getInvScaleTransformedPoint(currentPoint);
            const double ry = (q.y - c.y) / (s.y - c.y);
            const double rx = (q.x - c.x) / (s.x - c.x);
            double fx = 1, fy = 1;
            if (iScaleInfo.xScale && iScaleInfo.yScale) {
                // With the lock on, a corner handle uses the smaller of the two ratios for both
                // axes. An edge handle has one usable ratio, which is copied to the other axis
                // when locked.
                fx = iLockAspectRatio ? std::min(rx, ry) : rx;
                fy = iLockAspectRatio ? std::min(rx, ry) : ry;
            } else if (iScaleInfo.xScale) {
                fx = rx;
                fy = iLockAspectRatio ? rx : 1;
            } else {
                fy = ry;
                fx = iLockAspectRatio ? ry : 1;
            }
            const bool withinX = std::fabs(fx * (startRectX() + iStartRect.width) * iOldScale.x) <= maxXPixels();
            const bool withinY = std::fabs(fy * (startRectY() + iStartRect.height) * iOldScale.y) <= maxYPixels();
            // A move beyond the size limits, or with a ratio that came from dividing by 0, is
            // dropped whole. The state keeps the last accepted move and the drag goes on.
            if (!withinX || !withinY || !std::isfinite(fx) || !std::isfinite(fy)) return;
            // A factor of 0 would make the content vanish and later steps divide by it.
            iScale = Point(holdFactor(iOldScale.x * fx), holdFactor(iOldScale.y * fy));
            // holdFactor may have raised the scale, so the factors are worked out again from what
            // was really set. With the raw ones the still point would drift.
            fx = iScale.x / iOldScale.x;
            fy = iScale.y / iOldScale.y;
            // The content's origin is moved away from the still point by the same factors.
            // Unturned content at 100 with its still right edge at 300 and factor 1.5 has the
            // offset -200, which becomes -300 and puts the origin at 0. Its width grows from 200
            // to 300, so the right edge stays at 300.
            const Point o = scaleAlongContent(Point(iOldPos.x - iScaleCenter.x, iOldPos.y - iScaleCenter.y), fx, fy,
                                              iRotation, iSkew);
            iPosition = Point(o.x + iScaleCenter.x, o.y + iScaleCenter.y);
            break;
        }
        case TRACK_ROTATE: {
            const Point c = iScaleCenter;
            double a = angleFromPoints(Point(currentPoint.x - c.x, currentPoint.y - c.y),
                                       Point(startPoint.x - c.x, startPoint.y - c.y));
            // The total angle is snapped, not the dragged part. Starting at 40 degrees, a drag of
            // 6 gives 46, which snaps to 45, so a becomes 5.
            if (iSnapping) a = snapAngle(iOldRotation + a) - iOldRotation;
            iRotation = iOldRotation + a;
            const double dx = iOldPos.x - c.x, dy = iOldPos.y - c.y;
            // The origin is carried round the centre by the same angle, because the matrix turns
            // about the origin.
            iPosition = Point(dx * std::cos(a) - dy * std::sin(a) + c.x, dx * std::sin(a) + dy * std::cos(a) + c.y);
            break;
        }
        case TRACK_SKEW: {
            const Point c = iScaleCenter;
            Point S = getInvSkewTransformedPoint(startPoint);
            Point Q = getInvSkewTransformedPoint(currentPoint);
            S = Point(S.x + c.x, S.y + c.y);
            Q = Point(Q.x + c.x, Q.y + c.y);
            if (iTrackSkewMode == TRACK_SKEW_X) {
                // Tangents are added here, as shear grows with the tangent and not with the angle.
                // From 45 degrees, whose tangent is 1, a travel of 50 at a distance of 100 gives
                // 1.5, about 56.3 degrees.
                double kx = std::atan(std::tan(iOldSkew.x) + (Q.x - S.x) / S.y);
                if (iSnapping) kx = snapAngle(kx);
                if (!std::isfinite(kx)) return;
                iSkew = Point(kx, iOldSkew.y);
            } else {
                double ky = std::atan(std::tan(iOldSkew.y) + (S.y - Q.y) / S.x);
                if (iSnapping) ky = snapAngle(ky);
                if (!std::isfinite(ky)) return;
                iSkew = Point(iOldSkew.x, ky);
            }
            // t is where the centre would land with the new skew and the old position. Moving by c
            // - t brings it back: with c at 100 and t at 90, the position grows by 10.
            const Point t = getTransformedPointCustom(
                Point(startRectX() + iStartRect.width / 2, startRectY() + iStartRect.height / 2), iOldPos, iScale,
                iSkew, iRotation);
            iPosition = Point(iOldPos.x + c.x - t.x, iOldPos.y + c.y - t.y);
            break;
        }
        default: return;
    }
    updateTransform();
    view.updateInfoWindow(infoText(iTrackMode));
}

void QKBaseTransformProcessor::endPointTracking(app::QKEditorView& view, const Point&, const Point&, const Point&,
                                                const std::shared_ptr<neb::NEBEventMessage>&) {
    if (iTrackMode == TRACK_NUDGE) {
        // The listener is added just when no countdown is running. A quick second nudge only
        // restarts the count below and does not add a second listener.
        if (iNudgeFrames < 1) {
            iNudgeFrameSource = view.get_displayObject();
            // The listener holds a weak pointer, so it does not keep the processor alive. A frame
            // that arrives after the processor is gone does nothing.
            std::weak_ptr<aeris::Object> weak = shared_from_this();
            if (iNudgeFrameSource)
                iNudgeListener = iNudgeFrameSource->addEventListener(aeris::Event::ENTER_FRAME, [weak](const auto&) {
                    if (auto self = std::dynamic_pointer_cast<QKBaseTransformProcessor>(weak.lock())) self->nudgeWait();
                });
        }
        iNudgeFrames = kNudgeFramesLit;
        return;
    }
    if (iTrackMode == TRACK_NONE) return;
    // The drag has already changed the live state. The results are copied here so that each branch
    // can put the old values back before recording. The recording methods pass the present members
    // on as the old values, and without this step old and new would be equal.
    const Point newPos = iPosition, newScale = iScale, newSkew = iSkew;
    const double newRotation = iRotation;
    const bool moved = newPos.x != iOldPos.x || newPos.y != iOldPos.y;
    // A drag that ends where it began adds no undo step. The same test guards the other three
    // modes.
    if (iTrackMode == TRACK_TRANSLATE && moved) {
        auto group = openStep(kSetPosition);
        iPosition = iOldPos;
        setPositionUndo(newPos.x, newPos.y, group);
        submitStep(group);
    } else if (iTrackMode == TRACK_SCALE && (newScale.x != iOldScale.x || newScale.y != iOldScale.y)) {
        auto group = openStep(kSetScaling);
        iPosition = iOldPos;
        iScale = iOldScale;
        setScaleUndo(newScale.x, newScale.y, group);
        // Scaling, rotating and skewing also moved the origin. The position therefore goes into
        // the same group, so that a single undo restores both.
        setPositionUndo(newPos.x, newPos.y, group);
        submitStep(group);
    } else if (iTrackMode == TRACK_ROTATE && newRotation != iOldRotation) {
        auto group = openStep(kSetRotation);
        iPosition = iOldPos;
        iRotation = iOldRotation;
        setRotationUndo(newRotation, group);
        setPositionUndo(newPos.x, newPos.y, group);
        submitStep(group);
    } else if (iTrackMode == TRACK_SKEW && (newSkew.x != iOldSkew.x || newSkew.y != iOldSkew.y)) {
        auto group = openStep(kSetSkewing);
        iPosition = iOldPos;
        iSkew = iOldSkew;
        setSkewUndo(newSkew.x, newSkew.y, group);
        setPositionUndo(newPos.x, newPos.y, group);
        submitStep(group);
    }
    view.hideInfoWindow(0);
    showSelection(true);
    if (iTrackMode == TRACK_SCALE) endScaling();
}

void QKBaseTransformProcessor::nudgeWait() {
    // The arrows stay lit until the count reaches 0, ten frames after the last release. Then they
    // are dimmed and the listener is removed.
    if (--iNudgeFrames > 0) return;
    for (auto& clip : iNudgeClips)
        if (clip) clip->setAlpha(0.5);
    stopNudgeCountdown();
}

void QKBaseTransformProcessor::stopNudgeCountdown() {
    if (iNudgeFrameSource && iNudgeListener) iNudgeFrameSource->removeEventListener(iNudgeListener);
    // The source and the listener id are cleared together, so a second call does nothing. endUI
    // relies on this, as the countdown may already have ended.
    iNudgeFrameSource = nullptr;
    iNudgeListener = aeris::ListenerId();
}

// ---- steps ----

void QKBaseTransformProcessor::submitStep(const neb::NEBUndoGroupPtr& group) {
    // Adding the group to its manager completes the step. A group without a manager is not
    // submitted at all.
    if (auto manager = group->get_undoManager()) manager->addGroup(group);
}

void QKBaseTransformProcessor::setPositionUndo(double x, double y, const neb::NEBUndoGroupPtr& group) {
    // iPosition is passed as the value to return to and x, y as the new one, so the member must
    // still hold the old position at this point. The selector has to match one that undoMessage
    // knows.
    kit::recordPair(group, std::static_pointer_cast<neb::NEBObject>(shared_from_this()), "setPosition", iPosition, x, y);
}

void QKBaseTransformProcessor::setScaleUndo(double x, double y, const neb::NEBUndoGroupPtr& group) {
    kit::recordPair(group, std::static_pointer_cast<neb::NEBObject>(shared_from_this()), "setScale", iScale, x, y);
}

void QKBaseTransformProcessor::setSkewUndo(double x, double y, const neb::NEBUndoGroupPtr& group) {
    kit::recordPair(group, std::static_pointer_cast<neb::NEBObject>(shared_from_this()), "setSkew", iSkew, x, y);
}

void QKBaseTransformProcessor::setRotationUndo(double angle, const neb::NEBUndoGroupPtr& group) {
    kit::recordAngle(group, std::static_pointer_cast<neb::NEBObject>(shared_from_this()), "setRotation", iRotation,
                     angle);
}

bool QKBaseTransformProcessor::undoMessage(const std::shared_ptr<neb::NEBUndoMessage>& message) {
    const std::string& selector = message->get_selector();
    auto xy = [&] { return Point(message->getValue("x").asNumber(), message->getValue("y").asNumber()); };
    // Writes the state and nothing else. The preview, handles and fields are refreshed in
    // stepChanged. An unknown selector returns false and changes nothing.
    if (selector == "setPosition") iPosition = xy();
    else if (selector == "setScale") iScale = xy();
    else if (selector == "setSkew") iSkew = xy();
    else if (selector == "setRotation") iRotation = message->getValue("angle").asNumber();
    else return false;
    return true;
}

void QKBaseTransformProcessor::setPosition(double x, double y) {
    auto group = openStep(kSetPosition);
    setPositionUndo(x, y, group);
    submitStep(group);
}

void QKBaseTransformProcessor::setScale(double x, double y) {
    x = clampFactor(x);
    y = clampFactor(y);
    // A typed scale keeps the centre still, unlike a dragged one. Content at 100 with width 200
    // going from factor 1 to 2 has its centre at 200. The offset of -100 becomes -200, so the
    // position is 0 and the box reaches 400, still centred on 200.
    const Point c = getCenter();
    const Point o =
        scaleAlongContent(Point(iPosition.x - c.x, iPosition.y - c.y), x / iScale.x, y / iScale.y, iRotation, iSkew);
    auto group = openStep(kSetScaling);
    setScaleUndo(x, y, group);
    setPositionUndo(o.x + c.x, o.y + c.y, group);
    submitStep(group);
}

void QKBaseTransformProcessor::setSkew(double x, double y) {
    const Point c = getCenter();
    Point o(iPosition.x - c.x, iPosition.y - c.y);
    const double dx = x - iSkew.x, dy = y - iSkew.y;
    skewPoint(o, dx, dy);
    auto group = openStep(kSetSkewing);
    setSkewUndo(iSkew.x + dx, iSkew.y + dy, group);
    setPositionUndo(o.x + c.x, o.y + c.y, group);
    submitStep(group);
}

void QKBaseTransformProcessor::setRotation(double angle) {
    const Point c = getCenter();
    Point o(iPosition.x - c.x, iPosition.y - c.y);
    // The offset is turned by the difference, while the angle itself is absolute. A 200 × 200 box
    // at (0, 0) turned from 0 to 90 degrees has the offset (-100, -100), which becomes (100,
    // -100), so the position is (200, 0) and the centre stays at (100, 100).
    const double d = angle - iRotation;
    rotatePoint(o, d);
    auto group = openStep(kSetRotation);
    setRotationUndo(iRotation + d, group);
    setPositionUndo(o.x + c.x, o.y + c.y, group);
    submitStep(group);
}

void QKBaseTransformProcessor::flip(bool horizontal) {
    const Point c = getCenter();
    // A flip is a scale by -1 along one axis about the centre. Content at 100 with width 200 gets
    // the position 300 and the factor -1, so it covers 100 to 300 as before.
    const double hx = horizontal ? -1 : 1, hy = horizontal ? 1 : -1;
    const Point o = scaleAlongContent(Point(iPosition.x - c.x, iPosition.y - c.y), hx, hy, iRotation, iSkew);
    auto group = openStep("$$$/TransformProcessor/Flip=Flip");
    setScaleUndo(iScale.x * hx, iScale.y * hy, group);
    setPositionUndo(o.x + c.x, o.y + c.y, group);
    submitStep(group);
}

void QKBaseTransformProcessor::reset() {
    // The four values share one group, so one undo brings the whole transform back.
    auto group = openStep("$$$/TransformProcessor/Reset=Reset");
    setRotationUndo(0, group);
    setScaleUndo(1, 1, group);
    setSkewUndo(0, 0, group);
    setPositionUndo(startRectX(), startRectY(), group);
    submitStep(group);
}

std::string QKBaseTransformProcessor::getUndoTitle() { return "Apply Transform"; }

void QKBaseTransformProcessor::applyTransform() {
    auto model = iModel.lock();
    if (!model) return;
    const aeris::Rectangle r(0, 0, model->width(), model->height());
    // The final transform has to come before the preview is ended and the editor released. Leaving
    // out this call is what makes cancelTransform a cancel.
    doFinalTransform();
    model->layerManager()->endPreviewBitmap(r);
    kit::releaseEditor(model);
}

void QKBaseTransformProcessor::cancelTransform() {
    auto model = iModel.lock();
    if (!model) return;
    model->layerManager()->endPreviewBitmap(aeris::Rectangle(0, 0, model->width(), model->height()));
    kit::releaseEditor(model);
}

void QKBaseTransformProcessor::endUI() {
    stopNudgeCountdown();
    // The count has to be 0 after closing. endPointTracking adds its listener just when the count
    // is below 1, so a leftover count would keep the arrows lit after the next nudge.
    iNudgeFrames = 0;
    QKPanelImageProcessor::endUI();
}

bool QKBaseTransformProcessor::fieldNumber(const std::string& name, double& value) const {
    auto field = std::dynamic_pointer_cast<::ui::QKNumberFieldInterface>(getPanelObject(name));
    // A missing field and text that gives no finite number both return false, and the callers then
    // leave the transform alone.
    if (!field) return false;
    value = neb::NEBLocale::parseFloat(field->get_text());
    return std::isfinite(value);
}

void QKBaseTransformProcessor::fieldMessage(const std::string& selector) {
    if (!iSupportsFields) return;
    double a = 0, b = 0;
    // Text that is no finite number changes nothing.
    if (selector == "xField" || selector == "yField") {
        // Both fields are read whichever was edited, since setPosition takes a pair. One
        // unreadable field blocks the change.
        if (fieldNumber("xField", a) && fieldNumber("yField", b)) setPosition(a, b);
    } else if (selector == "rotationField") {
        if (fieldNumber("rotationField", a)) setRotation(kPi * a / 180);
    } else if (selector == "skewXField" || selector == "skewYField") {
        if (fieldNumber("skewXField", a) && fieldNumber("skewYField", b)) setSkew(kPi * a / 180, kPi * b / 180);
    } else if (selector == "widthField") {
        // A start width of 0 has no ratio to a typed width, so the entry is ignored. With a start
        // width of 400, typing 200 gives the ratio 0.5.
        if (!fieldNumber("widthField", a) || iStartRect.width == 0) return;
        const auto [fx, fy] = typedFactors(a / iStartRect.width, iScale.x, iScale.y, iLockAspectRatio);
        setScale(fx, fy);
    } else if (selector == "heightField") {
        if (!fieldNumber("heightField", a) || iStartRect.height == 0) return;
        // typedFactors returns the typed side first. For a height that is y, so the names are
        // swapped here compared with the width branch.
        const auto [fy, fx] = typedFactors(a / iStartRect.height, iScale.y, iScale.x, iLockAspectRatio);
        setScale(fx, fy);
    }
}

// Applied behind the activity spinner.
void QKBaseTransformProcessor::commitOverlay() {
    std::weak_ptr<aeris::Object> weak = shared_from_this();
    app::QKModelServices::instance()->wrapWithNativeSpinner(kSpinnerDelay, [weak] {
        auto self = std::dynamic_pointer_cast<QKBaseTransformProcessor>(weak.lock());
        // The work runs later, so both the processor and its model are checked again. Either may
        // be gone by then.
        if (!self || !self->get_model()) return;
        self->applyTransform();
        // The panel is closed after applying, since applyTransform still needs the model and the
        // state.
        self->endUI();
    });
}

void QKBaseTransformProcessor::cancelOverlay() {
    cancelTransform();
    endUI();
}

bool QKBaseTransformProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& sel = message->get_selector();
    auto is = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (sel == n) return true;
        return false;
    };
    if (sel == "commandNudge") {
        iNudgingOn = !iNudgingOn;
        // Switching nudging changes which clips are visible, so the overlay is refreshed as well.
        // The lock and snap toggles below change just their icons in the list.
        updateSelection();
        updateCommandList();
        return true;
    }
    if (sel == "commandAspectRatio") {
        iLockAspectRatio = !iLockAspectRatio;
        updateCommandList();
        return true;
    }
    if (sel == "commandSnap") {
        iSnapping = !iSnapping;
        updateCommandList();
        return true;
    }
    if (sel == "flipX" || sel == "flipY") {
        // One test serves both buttons: flipX passes true for a horizontal flip, and flipY passes
        // false.
        flip(sel == "flipX");
        return true;
    }
    if (is({"xField", "yField", "widthField", "heightField", "rotationField", "skewXField", "skewYField"})) {
        fieldMessage(sel);
        return true;
    }
    return QKCanvasOverlayProcessor::controlMessage(message);
}

}  // namespace editor::processor

/*
 * Runs an on-canvas crop session: a frame that can be moved, resized, snapped and refitted to a
 * turned document, plus a drawn line that straightens the picture. The session lives in iPosition,
 * iSize and iRotation, held in document pixels and radians; drags, number fields and the
 * straighten line change them through undo groups, which undoMessage writes back. Until the crop
 * is applied, the turn is only a matrix on the layer sprite and the frame only a drawing on the
 * track sprite. cropDocument then reads the three values and cuts the layers within one undo group
 * of the document.
 */
#include "editor/processor/QKCropProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "editor/app/QKSelection.h"
#include "editor/processor/QKBaseTransformProcessor.h"
#include "editor/processor/QKPanelProcessorKit.h"
#include "editor/processor/QKImageProcessorManager.h"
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
#include "ui/QKNumberFieldInterface.h"
#include "ui/QKPanelMessageRoute.h"
#include "ui/QKPanelView.h"
#include "utils/QKUtils.h"

namespace editor::processor {

using aeris::Point;
using aeris::Rectangle;

namespace {

constexpr double kCropPi = 3.14159265358979323846;
constexpr int kCropSpinnerDelay = 500;

// One handle of the frame: fx, fy place it as fractions of the frame, ox, oy push it outwards in
// document pixels, and cx, cy give the opposite point. xDir and yDir are -1 where dragging moves
// the left or top edge; xSize and ySize say which sides the handle may change.
struct CropSpotRow {
    double fx, fy, ox, oy, cx, cy;
    int xDir, yDir;
    bool xSize, ySize;
};
// Clockwise from the top left corner, corners at even indexes. For a frame at (100, 50) of 400 x
// 300, row 0 gives the spot (85, 35) and the opposite corner (500, 350).
constexpr CropSpotRow kCropSpots[8] = {
    {0, 0, -15, -15, 1, 1, -1, -1, true, true},  {0.5, 0, 0, -15, 0.5, 1, 0, -1, false, true},
    {1, 0, 15, -15, 0, 1, 1, -1, true, true},    {1, 0.5, 15, 0, 0, 0.5, 1, 0, true, false},
    {1, 1, 15, 15, 0, 0, 1, 1, true, true},      {0.5, 1, 0, 15, 0.5, 0, 0, 1, false, true},
    {0, 1, -15, 15, 1, 0, -1, 1, true, true},    {0, 0.5, -15, 0, 1, 0.5, -1, 0, true, false}};

// The order is shared with the texts in updateExtendedFields: x, y, width, height.
const char* const kCropFields[4] = {"xField", "yField", "widthField", "heightField"};

// Moves the centre to the origin, turns, and moves it back, so the centre maps to itself. Preview,
// rotation handle and fitRect all use this matrix, which keeps them in agreement.
aeris::Matrix turnAboutCentre(double w, double h, double rotation) {
    aeris::Matrix m(1, 0, 0, 1, -w / 2, -h / 2);
    m.rotate(rotation);
    m.translate(w / 2, h / 2);
    return m;
}

// The sides for a typed length of one: within MIN_SIDE..MAX_SIDE, the other following it
// while the proportions are locked (the typed one giving way where the other would pass
// MAX_SIDE). `own` and `other` are the current sides.
std::pair<double, double> typedSides(double typed, double own, double other, bool locked) {
    double a = std::min(std::max(QKCropProcessor::MIN_SIDE, typed), QKCropProcessor::MAX_SIDE), b = other;
    // A zero `own` gives no ratio to follow, so the other side is then left alone. With sides 200
    // and 100 locked, typing 400 gives b = 100 * 400 / 200 = 200.
    if (locked && own != 0) {
        b = other * a / own;
        // The cap moves to the other side, and the typed one is worked out again from the ratio,
        // so the proportions survive the limit.
        if (b > QKCropProcessor::MAX_SIDE) a = own * QKCropProcessor::MAX_SIDE / other, b = QKCropProcessor::MAX_SIDE;
    }
    return {a, b};
}

}  // namespace

namespace kit = panelkit;

// The handle clips wait until initSelection, but the selection sprite is made here because
// showSelection and clearSelection use it without a null check.
QKCropProcessor::QKCropProcessor()
    : QKCanvasOverlayProcessor(MODULE_ID, "undoCrop", {"ApplyCrop"}, {"CancelCrop"}),
      iPositionInfoTxt(neb::NEBLocale::getStringForKey("$$$/QKCropProcessor/X: %1 px Y: %2 px=X: %1 px Y: %2 px")),
      iSizeInfoTxt(
          neb::NEBLocale::getStringForKey("$$$/QKCropProcessor/Width: %1 px Height: %2 px=Width: %1 px Height: %2 px")),
      iRotationInfoTxt(neb::NEBLocale::getStringForKey("$$$/QKBaseTransformProcessor/Rotation: %1 °=Rotation: %1 °")),
      iSelectionSprite(std::make_shared<aeris::Sprite>()) {}

QKCropProcessor::~QKCropProcessor() = default;

// Called once, from initSelection, with iSpotRotateClip as the mark that the clips exist. Frame
// handles take the remaining scale factor; the two line ends are taken without it.
void QKCropProcessor::makeClips() {
    const double s = kit::scaleRemainder();
    for (auto& clip : iSpotClipArray) clip = kit::scaledClipOf("qkSpotPlainIcon", s);
    iSpotRotateClip = kit::scaledClipOf("qkSpotRotateIcon", s);
    iSpotStartClip = kit::clipOf("qkSpotPlainIcon");
    iSpotEndClip = kit::clipOf("qkSpotPlainIcon");
}

// ---- panel ----

bool QKCropProcessor::canOpen() { return !iModel.expired(); }

const char* const* QKCropProcessor::fieldNames() const { return kCropFields; }

// The lock and snap flags are not reset when a session opens, so the icons are set from them here.
// The model is used unchecked, so it must still be alive, which is what canOpen tests.
void QKCropProcessor::preparePanel(const std::shared_ptr<::ui::QKBasePanelModule>&) {
    restoreExtendedView();
    auto layers = iModel.lock()->layerManager();
    if (layers->currentLayer()) layers->currentLayer()->setBitmapVisible(true);
    setButtonImage("lockAspectRatio", iLockAspectRatio ? "qkAspectRatioOnIcon" : "qkAspectRatioOffIcon");
    setButtonImage("snapButton", iSnapping ? "qkSnapOnIcon" : "qkSnapOffIcon");
}

// Resets the session to an unturned frame over the working rect. The values must be set before
// initSelection and updateSelection, because the drawing is made from them.
void QKCropProcessor::openOverlay() {
    auto model = iModel.lock();
    auto layers = model->layerManager();
    const Rectangle r = model->workingRect();
    if (auto working = layers->workingBitmapData()) {
        working->fillRect(r, 0);
        // Then the apply need not clear the whole working bitmap a second time.
        if (r.x <= 0 && r.y <= 0 && r.right() >= working->width() && r.bottom() >= working->height())
            layers->workingBitmapIsClear();
    }
    // Stays as it is for the whole session; canCalculateCropRect compares it with the document's
    // size later.
    iStartRect = r;
    iPosition = Point(r.x, r.y);
    iSize = Point(r.width, r.height);
    iRotation = 0;
    iIsStraighting = false;
    initSelection();
    updateSelection();
    updateExtendedFields();
    updateUndoButtons();
}

void QKCropProcessor::closeOverlay(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    clearSelection();
    // The straighten line is drawn on the track sprite itself, not on the selection sprite, so
    // clearSelection does not remove it.
    if (auto view = canvas())
        if (auto sprite = view->get_tempTrackSprite()) sprite->graphics().clear();
    returnExtendedView(module);
}

// undoMessage only stores numbers; this carries them on to the layer sprite, the frame and the
// number fields.
void QKCropProcessor::stepChanged() {
    updateTransform();
    updateSelection();
    updateExtendedFields();
}

void QKCropProcessor::updateExtendedFields() {
    // Position and size are rounded differently, and controlMessage compares typed numbers with
    // the floor of the position and the ceiling of the size. Change both places together, or an
    // untouched field would count as an edit.
    const std::string texts[4] = {kit::wholeText(iPosition.x), kit::wholeText(iPosition.y), kit::ceilText(iSize.x),
                                  kit::ceilText(iSize.y)};
    kit::showFieldTexts(iModule, kCropFields, texts, 4);
}

// ---- overlay ----

void QKCropProcessor::initSelection() {
    if (!iSpotRotateClip) makeClips();
    auto view = canvas();
    auto track = view ? view->get_tempTrackSprite() : nullptr;
    if (!track) return;
    // Frame handles become children of the selection sprite, so showSelection hides them along
    // with the frame.
    track->addChild(iSelectionSprite);
    for (auto& clip : iSpotClipArray) iSelectionSprite->addChild(clip);
    iSelectionSprite->addChild(iSpotRotateClip);
    // The line ends hang on the track itself, beside the selection sprite, so they stay visible
    // while the frame is hidden for straightening.
    track->addChild(iSpotStartClip);
    track->addChild(iSpotEndClip);
    iSpotStartClip->setVisible(false);
    iSpotEndClip->setVisible(false);
}

// Detaches the clips but keeps them for the next session. The parent checks let this run when
// nothing was attached or when it has already run.
void QKCropProcessor::clearSelection() {
    iSelectionSprite->graphics().clear();
    for (auto& clip : iSpotClipArray)
        if (clip && clip->parent()) iSelectionSprite->removeChild(clip);
    if (iSpotRotateClip && iSpotRotateClip->parent()) iSelectionSprite->removeChild(iSpotRotateClip);
    // The cast gives the three pointers one type, which the braced list needs in order to be
    // looped over.
    for (const auto& clip : {iSpotStartClip, iSpotEndClip, std::static_pointer_cast<aeris::DisplayObject>(iSelectionSprite)})
        if (clip)
            if (auto parent = clip->parent()) parent->removeChild(clip);
}

void QKCropProcessor::showSelection(bool visible) { iSelectionSprite->setVisible(visible); }

// Redraws the whole overlay from iPosition and iSize: the shade outside the frame, its outline,
// then the handles. It has to be called after every change of these values or of the rotation,
// which moves the rotation handle.
void QKCropProcessor::updateSelection() {
    auto view = canvas();
    if (!view || !iSpotRotateClip) return;
    const double x = iPosition.x, y = iPosition.y, w = iSize.x, h = iSize.y;
    const Point tl = view->bitmapToViewPoint(Point(x, y)), tr = view->bitmapToViewPoint(Point(x + w, y)),
                br = view->bitmapToViewPoint(Point(x + w, y + h)), bl = view->bitmapToViewPoint(Point(x, y + h));
    auto& g = iSelectionSprite->graphics();
    g.clear();
    g.lineStyle();
    g.beginFill(0x000000, 0.4);
    const double L = std::trunc(tl.x), R = std::trunc(tr.x), T = std::trunc(tl.y), B = std::trunc(br.y);
    const double VW = view->get_width(), VH = view->get_height();
    // A frame wholly outside the view leaves nothing uncovered, so the entire view is shaded at
    // once.
    if (L >= VW || R < 1 || T >= VH || B < 1) {
        g.drawRect(0, 0, VW, VH);
    } else {
        // Four strips that must not overlap, since two layers of 0.4 black would show as a darker
        // patch. In an 800 x 600 view with a frame from (100, 50) to (500, 350), left is 100 x
        // 600, right 300 x 600, top 400 x 50 and bottom 400 x 250.
        if (L > 0) g.drawRect(0, 0, L, VH);
        if (R < VW) g.drawRect(R, 0, VW - R, VH);
        // Top and bottom strips span only the visible part of the frame's width, because the side
        // strips already cover the full height beside it.
        const double left = std::max(0.0, L), right = std::min(VW, R);
        if (T > 0) g.drawRect(left, 0, right - left, T);
        if (B < VH) g.drawRect(left, B, right - left, VH - B);
    }
    g.endFill();
    g.lineStyle(1, 0xFFFFFF, 0.3, false, "normal", "", "", 3);
    g.moveTo(tl.x, tl.y);
    g.lineTo(tr.x, tr.y);
    g.lineTo(br.x, br.y);
    g.lineTo(bl.x, bl.y);
    g.lineTo(tl.x, tl.y);
    for (int i = 0; i < 8; ++i) {
        // The handle is placed in document pixels first and then mapped, and the floor sets the
        // clip on a whole view pixel.
        const Point v = view->bitmapToViewPoint(getScaleSpot(i).spot);
        iSpotClipArray[i]->setX(std::floor(v.x));
        iSpotClipArray[i]->setY(std::floor(v.y));
    }
    const Point r = view->bitmapToViewPoint(getRotationSpot());
    iSpotRotateClip->setX(std::floor(r.x));
    iSpotRotateClip->setY(std::floor(r.y));
}

void QKCropProcessor::updateStraighten() {
    auto view = canvas();
    auto track = view ? view->get_tempTrackSprite() : nullptr;
    if (!track) return;
    // The old line goes first, so leaving the mode and calling this again simply wipes it.
    track->graphics().clear();
    if (!iIsStraighting) return;
    drawLine(view->bitmapToViewPoint(iStraightenStart), view->bitmapToViewPoint(iStraightenEnd), *track);
}

// Three strokes lie over each other: thin black, wider half-clear white, thin half-clear black.
// The dark core with its light rim stays readable on both bright and dark pictures.
void QKCropProcessor::drawLine(const Point& from, const Point& to, aeris::Sprite& sprite) {
    auto& g = sprite.graphics();
    const struct {
        double thickness;
        uint32_t colour;
        double alpha;
    } strokes[3] = {{1, 0x000000, 1}, {3, 0xFFFFFF, 0.5}, {1, 0x000000, 0.5}};
    for (const auto& s : strokes) {
        g.lineStyle(s.thickness, s.colour, s.alpha, false, "normal", "", "", 3);
        g.moveTo(from.x, from.y);
        g.lineTo(to.x, to.y);
    }
    // One check covers both clips, since makeClips creates them together.
    if (iSpotStartClip) {
        iSpotStartClip->setX(from.x);
        iSpotStartClip->setY(from.y);
        iSpotEndClip->setX(to.x);
        iSpotEndClip->setY(to.y);
    }
}

// Sits beyond the middle of the document's right edge and turns with the document, not with the
// frame. Dividing 60 by the zoom keeps the gap the same on screen: at zoom 2 it is 30 document
// pixels.
Point QKCropProcessor::getRotationSpot() const {
    auto model = iModel.lock();
    const double W = model ? model->width() : 0, H = model ? model->height() : 0;
    return getTransformedPoint(Point(W + 60 / canvasZoom(), H / 2));
}

// Computed afresh from the current frame, so a copy describes the frame only as it was at the
// call. The index must be 0 to 7; it is not checked.
QKCropProcessor::ScaleSpot QKCropProcessor::getScaleSpot(int index) const {
    const CropSpotRow& r = kCropSpots[index];
    const double x = iPosition.x, y = iPosition.y, w = iSize.x, h = iSize.y;
    ScaleSpot s;
    s.spot = Point(x + r.fx * w + r.ox, y + r.fy * h + r.oy);
    s.center = Point(x + r.cx * w, y + r.cy * h);
    s.xDir = r.xDir;
    s.yDir = r.yDir;
    s.xSize = r.xSize;
    s.ySize = r.ySize;
    return s;
}

// Previews the turn by setting the layer sprite's matrix. No pixels change until cropDocument
// runs.
void QKCropProcessor::updateTransform() {
    auto model = iModel.lock();
    if (!model) return;
    doUpdateTransform(turnAboutCentre(model->width(), model->height(), iRotation));
}

void QKCropProcessor::doUpdateTransform(const aeris::Matrix& matrix) {
    if (auto view = canvas())
        if (auto sprite = view->get_layerSprite()) sprite->setMatrix(matrix);
}

// ---- geometry ----

Point QKCropProcessor::getTransformedPoint(const Point& p) const {
    auto model = iModel.lock();
    if (!model) return p;
    return turnAboutCentre(model->width(), model->height(), iRotation).transformPoint(p);
}

// Centre of the frame, not of the document. Rotation drags measure their angle about this point,
// while the picture itself turns about the document's centre.
Point QKCropProcessor::getCenter() const { return Point(iPosition.x + iSize.x / 2, iPosition.y + iSize.y / 2); }

double QKCropProcessor::angleFromPoints(const Point& p1, const Point& p2) {
    return QKBaseTransformProcessor::angleFromPoints(p1, p2);
}

// Gives the turn in degrees that brings a drawn line level, or upright if it is steeper than 45°.
// A line from (100, 200) to (500, 274) falls by about 10.5°, so g = 90 - 79 = 11 and the result is
// 349, a turn of -11°.
double QKCropProcessor::calculateAngle(const Point& p1, const Point& p2) {
    // Taking the vector from the left point to the right one makes the result independent of the
    // direction in which the line was drawn.
    const Point v = p1.x < p2.x ? Point(p2.x - p1.x, p2.y - p1.y) : Point(p1.x - p2.x, p1.y - p2.y);
    // With x as the first argument the angle is measured from the vertical axis, and the floor
    // limits the result to whole degrees.
    double g = 90 - std::floor(std::atan2(v.x, v.y) * 180 / kCropPi);
    if (g > -180 && g < 0) g += 360;
    if ((g > 315 && g < 360) || (g > 0 && g < 45)) return 360 - g;
    // Steep lines go to the nearer vertical: a line falling by 80.5° gives g = 81 and a turn of
    // 9°.
    if (g > 45 && g < 90) return 90 - g;
    if (g > 270 && g < 315) return 360 - (g - 270);
    return g;
}

// Swaps only x, so p1 must be the upper point. (300, 0) and (100, 50) give x 100, y 0, width 200,
// height 50.
Rectangle QKCropProcessor::createRectFrom2(const Point& p1, const Point& p2) {
    if (p2.x > p1.x) return Rectangle(p1.x, p1.y, p2.x - p1.x, p2.y - p1.y);
    return Rectangle(p2.x, p1.y, p1.x - p2.x, p2.y - p1.y);
}

// Finds where two segments cross, not their endless lines. Each line is put in the form ax + by +
// c = 0 and the pair is solved; (0, 0)-(4, 4) and (0, 4)-(4, 0) give (2, 2).
std::optional<Point> QKCropProcessor::lineIntersectLine(const Point& p1, const Point& p2, const Point& p3,
                                                        const Point& p4) {
    const double den = (p2.y - p1.y) * (p3.x - p4.x) - (p4.y - p3.y) * (p1.x - p2.x);
    // Parallel segments, and any segment of zero length, make the denominator 0 and have no single
    // crossing.
    if (den == 0) return std::nullopt;
    const double m = p4.x * p3.y - p3.x * p4.y;
    const double o = p2.x * p1.y - p1.x * p2.y;
    const Point i(((p1.x - p2.x) * m - (p3.x - p4.x) * o) / den, ((p4.y - p3.y) * o - (p2.y - p1.y) * m) / den);
    auto sq = [](const Point& a, const Point& b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); };
    const double l1 = sq(p1, p2), l2 = sq(p3, p4);
    // The crossing lies on both lines, so it is inside a segment exactly when it is no farther
    // from either end than the segment is long. Squared lengths avoid the roots.
    if (sq(i, p2) > l1 || sq(i, p1) > l1 || sq(i, p4) > l2 || sq(i, p3) > l2) return std::nullopt;
    return i;
}

// Finds an upright rectangle with the document's proportions and centre that fits inside the
// turned document. Its corners are sought where the document's own diagonals cross the turned
// edges. A 100 x 100 document at 45° gives a square of about 70.7 at (14.6, 14.6).
Rectangle QKCropProcessor::fitRect(double W, double H, double rotation) {
    const Point TL(0, 0), TR(W, 0), BR(W, H), BL(0, H);
    // The exact angle decides: a turn of a fraction of a degree fits too.
    double h = std::fmod(rotation * 180 / kCropPi, 360);
    // fmod keeps the sign, so a turn of -30° arrives as -30 and becomes 330, which the quadrant
    // tests below need.
    if (h < 0) h += 360;
    if (h == 0 || h == 180) return createRectFrom2(TL, BR);
    const aeris::Matrix M = turnAboutCentre(W, H, rotation);
    const Point tl = M.transformPoint(TL), tr = M.transformPoint(TR), br = M.transformPoint(BR),
                bl = M.transformPoint(BL);
    // Reordered so that z[0] is the topmost turned corner and the rest follow clockwise. Then
    // z[0]-z[3] and z[1]-z[2] are the upper left and lower right edges, whatever the quadrant.
    Point z[4] = {tl, tr, br, bl};
    if (h > 90 && h < 180) {
        z[0] = bl, z[1] = tl, z[2] = tr, z[3] = br;
    } else if (h >= 180 && h <= 270) {
        z[0] = br, z[1] = bl, z[2] = tl, z[3] = tr;
    } else if (h > 270) {
        z[0] = tr, z[1] = br, z[2] = bl, z[3] = tl;
    }
    // Each diagonal is tested against the two opposite edges it can leave through. The upper
    // crossing comes first in each pair, as createRectFrom2 requires.
    const auto i1 = lineIntersectLine(TL, BR, z[0], z[3]), i2 = lineIntersectLine(TL, BR, z[1], z[2]);
    const auto i3 = lineIntersectLine(TR, BL, z[0], z[1]), i4 = lineIntersectLine(TR, BL, z[2], z[3]);
    const bool pair12 = i1 && i2, pair34 = i3 && i4;
    if (!pair12 && !pair34) return createRectFrom2(TL, BR);
    // One diagonal may miss its edges altogether. A 200 x 100 document turned by 90° covers x 50
    // to 150, and only the second diagonal crosses its edges, at (150, 25) and (50, 75), giving
    // 100 x 50.
    if (!pair12) return createRectFrom2(*i3, *i4);
    if (!pair34) return createRectFrom2(*i1, *i2);
    // Both pairs give centred rectangles of the same proportions; the longer diagonal would put
    // its other corners outside the turned picture, so the shorter one wins.
    return Point::distance(*i1, *i2) < Point::distance(*i3, *i4) ? createRectFrom2(*i1, *i2)
                                                                   : createRectFrom2(*i3, *i4);
}

// The result is in view coordinates, ready for setPosAndSizeFromRect, which maps it back. Without
// a canvas both skip the mapping, so the pair still agrees. Reads iRotation, which must hold the
// new angle before the call.
Rectangle QKCropProcessor::calculateCropRect() const {
    auto model = iModel.lock();
    if (!model) return Rectangle();
    const Rectangle r = fitRect(model->width(), model->height(), iRotation);
    auto view = canvas();
    if (!view) return r;
    const Point a = view->bitmapToViewPoint(Point(r.x, r.y)), b = view->bitmapToViewPoint(Point(r.right(), r.bottom()));
    return Rectangle(a.x, a.y, b.x - a.x, b.y - a.y);
}

void QKCropProcessor::setPosAndSizeFromRect(const Rectangle& rect) {
    auto view = canvas();
    const Point a = view ? view->viewToBitmapPoint(Point(rect.x, rect.y)) : Point(rect.x, rect.y);
    const Point b = view ? view->viewToBitmapPoint(Point(rect.right(), rect.bottom())) : Point(rect.right(), rect.bottom());
    iPosition = a;
    iSize = Point(b.x - a.x, b.y - a.y);
}

// Tells whether a rotation may refit the frame by itself. It may not once a step has moved or
// sized the frame without turning it, because the refit would overwrite that choice.
bool QKCropProcessor::canCalculateCropRect() const {
    auto model = iModel.lock();
    if (!model) return false;
    if (iStartRect.width != model->width() && iStartRect.height != model->height()) return false;
    const auto& stack = iUndoManager->get_groupStack();
    const int n = iUndoManager->get_stackCounter();
    for (int g = 0; g < n && g < int(stack.size()); ++g) {
        bool marked = false, rotation = false;
        for (const auto& message : stack[std::size_t(g)]->get_messageArray()) {
            const std::string& s = message->get_selector();
            // Rotation and straighten steps also record a position and a size, before the angle.
            // Finding the angle clears the whole group, whatever was marked earlier in it.
            if (s == UNDO_SELECTOR_ROTATION) {
                rotation = true;
                break;
            }
            if (s == UNDO_SELECTOR_POSITION || s == UNDO_SELECTOR_SIZE) marked = true;
        }
        if (!rotation && marked) return false;
    }
    return true;
}

void QKCropProcessor::snapPosition(Point& p) const {
    auto model = iModel.lock();
    if (!model) return;
    // Twenty view pixels, converted to document pixels, so the pull feels the same at any zoom.
    const double d = 20 / canvasZoom(), W = model->width(), H = model->height();
    // Later tests override earlier ones: the centre beats the far edge, which beats the near edge.
    // A frame from 5 to 985 in a width of 1000 is in reach of all three at zoom 1; the centre, 495
    // against 500, decides, and it moves by 5.
    auto shift = [d](double lo, double hi, double size) {
        double s = 0;
        if (std::fabs(lo) < d) s = -lo;
        if (std::fabs(hi - size) < d) s = -(hi - size);
        const double m = (lo + hi) / 2;
        if (std::fabs(m - size / 2) < d) s = -(m - size / 2);
        return s;
    };
    // Ordering the two edges keeps the tests right even for a negative size.
    const double x0 = std::min(p.x, p.x + iSize.x), x1 = std::max(p.x, p.x + iSize.x);
    const double y0 = std::min(p.y, p.y + iSize.y), y1 = std::max(p.y, p.y + iSize.y);
    const double dx = shift(x0, x1, W), dy = shift(y0, y1, H);
    p = Point(p.x + dx, p.y + dy);
}

// ---- tracking ----

void QKCropProcessor::startPointTracking(app::QKEditorView& view, const Point& point,
                                         const std::shared_ptr<neb::NEBEventMessage>&) {
    iTrackMode = TRACK_NONE;
    const Point vp = view.bitmapToViewPoint(point);
    const double reach = utils::QKUtils::touchDistance();
    // Both points are compared in view space, so the touch reach does not shrink or grow with the
    // zoom.
    auto near = [&](const Point& p) { return Point::distance(view.bitmapToViewPoint(p), vp) < reach; };
    // Every move of the drag is computed from these saved values plus the total distance, so
    // clamping and snapping never add up. endPointTracking also needs them as the step's old
    // values.
    iOldPos = iPosition;
    iOldSize = iSize;
    iOldRotation = iRotation;
    if (iIsStraighting) {
        iTrackMode = TRACK_STRAIGHTEN;
        if (iSpotStartClip) {
            iSpotStartClip->setVisible(true);
            iSpotEndClip->setVisible(true);
        }
        iStraightenDown = point;
        iStraightenGrabbed = false;
        // The end point is tested second and wins if both are in reach. If neither is, the drag
        // starts a new line from iStraightenDown.
        if (near(iStraightenStart)) iStraightenGrabbed = true, iStraightenGrabbedEnd = false;
        if (near(iStraightenEnd)) iStraightenGrabbed = true, iStraightenGrabbedEnd = true;
        updateStraighten();
        showSelection(false);
        return;
    }
    // Moving the frame is the fallback for a touch that hits no handle.
    iTrackMode = TRACK_TRANSLATE;
    for (int i = 0; i < 8; ++i) {
        iScaleInfo = getScaleSpot(i);
        // The first handle in reach wins, and the break leaves its data in iScaleInfo for the rest
        // of the drag.
        if (near(iScaleInfo.spot)) {
            iTrackMode = TRACK_SIZE;
            iScaleCenter = iScaleInfo.center;
            break;
        }
    }
    // Tested last, so the rotation handle takes precedence over a frame handle under the same
    // touch.
    if (near(getRotationSpot())) iTrackMode = TRACK_ROTATE;
    if (iTrackMode == TRACK_TRANSLATE) {
        view.showInfoWindow(210);
        view.updateInfoWindow(kit::fillInfo(iPositionInfoTxt, iPosition.x, iPosition.y));
    } else if (iTrackMode == TRACK_SIZE) {
        view.showInfoWindow(240);
        view.updateInfoWindow(kit::fillInfo(iSizeInfoTxt, iSize.x, iSize.y));
    } else {
        view.showInfoWindow(150);
        view.updateInfoWindow(kit::fillInfo(iRotationInfoTxt, iRotation * 180 / kCropPi));
        // Decided once as the drag starts, so the moves and the final step treat the frame alike.
        iDoCalculateCrop = canCalculateCropRect();
    }
}

void QKCropProcessor::currentPointTracking(app::QKEditorView& view, const Point& startPoint, const Point& currentPoint,
                                           const Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    const double dx0 = currentPoint.x - startPoint.x, dy0 = currentPoint.y - startPoint.y;
    switch (iTrackMode) {
        case TRACK_TRANSLATE: {
            iPosition = Point(iOldPos.x + dx0, iOldPos.y + dy0);
            if (iSnapping) snapPosition(iPosition);
            view.updateInfoWindow(
                kit::fillInfo(iPositionInfoTxt, iPosition.x, iPosition.y));
            updateSelection();
            return;
        }
        case TRACK_SIZE: {
            double dx = dx0, dy = dy0;
            const double X0 = iOldPos.x, Y0 = iOldPos.y, W0 = iOldSize.x, H0 = iOldSize.y;
            const ScaleSpot& s = iScaleInfo;
            double X = X0, Y = Y0, W = W0, H = H0;
            if (s.xSize && s.ySize && iLockAspectRatio) {
                // Scale factor the pointer asks for on each axis. A 400 x 300 frame pulled at the
                // lower right by (40, 60) gives 1.1 and 1.2.
                double sx = s.xDir >= 0 ? (W0 + dx) / W0 : (W0 - dx) / W0;
                double sy = s.yDir >= 0 ? (H0 + dy) / H0 : (H0 - dy) / H0;
                // Capped before the smaller factor is chosen, so that the limit on one side also
                // holds back the other and the proportions stay.
                if (sx * W0 > MAX_SIDE) sx = MAX_SIDE / W0;
                if (sy * H0 > MAX_SIDE) sy = MAX_SIDE / H0;
                // The smaller factor keeps the frame from outgrowing the pointer on either axis;
                // here 1.1 gives 440 x 330.
                const double f = std::min(sx, sy);
                W = std::max(W0 * f, MIN_SIDE);
                H = std::max(H0 * f, MIN_SIDE);
                // A left handle must leave the right edge in place: growing from 400 to 440 at x =
                // 100 moves x to 60, and the right edge remains at 500.
                if (s.xDir < 0) X = X0 - (W - W0);
                if (s.yDir < 0) Y = Y0 - (H - H0);
            } else {
                if (s.xSize) {
                    if (s.xDir < 0) {
                        // The movement is limited rather than the width, because x uses the same
                        // dx. Otherwise a frame at its smallest width would start to slide.
                        if (W0 - dx < MIN_SIDE) dx = W0 - MIN_SIDE;
                        W = W0 - dx;
                        X = X0 + dx;
                    } else {
                        W = std::max(W0 + dx, MIN_SIDE);
                    }
                    // Reached only for edge handles, since locked corners took the branch above.
                    // The height follows and is spread evenly: 400 to 480 wide takes 300 to 360
                    // high and moves y up by 30.
                    if (iLockAspectRatio) {
                        H = std::max(H0 * W / W0, MIN_SIDE);
                        Y = Y0 - (H - H0) / 2;
                    }
                }
                // Not an else: an unlocked corner handle changes both sides and runs through both
                // blocks.
                if (s.ySize) {
                    if (s.yDir < 0) {
                        if (H0 - dy < MIN_SIDE) dy = H0 - MIN_SIDE;
                        H = H0 - dy;
                        Y = Y0 + dy;
                    } else {
                        H = std::max(H0 + dy, MIN_SIDE);
                    }
                    if (iLockAspectRatio) {
                        W = std::max(W0 * H / H0, MIN_SIDE);
                        X = X0 - (W - W0) / 2;
                    }
                }
            }
            if (W > MAX_SIDE) {
                // Gives back the excess width to x, so the right edge does not move when a left
                // handle hits the limit.
                if (s.xDir < 0) X += W - MAX_SIDE;
                W = MAX_SIDE;
            }
            if (H > MAX_SIDE) {
                if (s.yDir < 0) Y += H - MAX_SIDE;
                H = MAX_SIDE;
            }
            iPosition = Point(X, Y);
            iSize = Point(W, H);
            updateSelection();
            view.updateInfoWindow(kit::fillInfo(iSizeInfoTxt, iSize.x, iSize.y));
            return;
        }
        case TRACK_ROTATE: {
            const Point c = getCenter();
            // Angle swept around the frame's centre between the touch-down point and the current
            // one, added to the angle at the start of the drag.
            iRotation = iOldRotation + angleFromPoints(Point(currentPoint.x - c.x, currentPoint.y - c.y),
                                                      Point(startPoint.x - c.x, startPoint.y - c.y));
            updateTransform();
            view.updateInfoWindow(kit::fillInfo(iRotationInfoTxt, iRotation * 180 / kCropPi));
            // The refit depends on the new iRotation, so it has to come after the angle is set and
            // before the frame is redrawn.
            if (iDoCalculateCrop) setPosAndSizeFromRect(calculateCropRect());
            updateSelection();
            return;
        }
        case TRACK_STRAIGHTEN: {
            if (iStraightenGrabbed) {
                (iStraightenGrabbedEnd ? iStraightenEnd : iStraightenStart) = currentPoint;
            } else {
                iStraightenStart = iStraightenDown;
                iStraightenEnd = currentPoint;
            }
            updateStraighten();
            return;
        }
        default: return;
    }
}

void QKCropProcessor::endPointTracking(app::QKEditorView& view, const Point&, const Point&, const Point&,
                                       const std::shared_ptr<neb::NEBEventMessage>&) {
    if (iTrackMode == TRACK_TRANSLATE) {
        // A touch that moved nothing leaves no empty step in the history.
        if (iPosition.x != iOldPos.x || iPosition.y != iOldPos.y) {
            auto group = openStep("$$$/CropProcessor/Set Position=Set Position");
            const Point p = iPosition;
            // setPositionUndo takes the current iPosition as the step's old value, so the drag's
            // starting point has to be put back before recording. Sizes and angles follow the same
            // pattern below.
            iPosition = iOldPos;
            setPositionUndo(p.x, p.y, group);
            iUndoManager->addGroup(group);
        }
        view.hideInfoWindow(0);
    } else if (iTrackMode == TRACK_SIZE) {
        if (iSize.x != iOldSize.x || iSize.y != iOldSize.y) {
            auto group = openStep("$$$/CropProcessor/Set Scaling=Set Scaling");
            const Point p = iPosition, s = iSize;
            iPosition = iOldPos;
            iSize = iOldSize;
            setSizeUndo(s.x, s.y, group);
            setPositionUndo(p.x, p.y, group);
            iUndoManager->addGroup(group);
        }
        view.hideInfoWindow(0);
    } else if (iTrackMode == TRACK_ROTATE) {
        if (iRotation != iOldRotation) {
            auto group = openStep("$$$/QKCropProcessor/Set Rotation=Set Rotation");
            const double r = iRotation;
            Point p, s;
            if (iDoCalculateCrop) {
                // Worked out while iRotation still holds the dragged angle; after the reset below
                // it would be the frame for the old angle.
                const Rectangle rect = calculateCropRect();
                p = view.viewToBitmapPoint(Point(rect.x, rect.y));
                const Point q = view.viewToBitmapPoint(Point(rect.right(), rect.bottom()));
                s = Point(q.x - p.x, q.y - p.y);
            }
            iRotation = iOldRotation;
            iPosition = iOldPos;
            iSize = iOldSize;
            if (iDoCalculateCrop) {
                setPositionUndo(p.x, p.y, group);
                setSizeUndo(s.x, s.y, group);
            }
            setRotationUndo(r, group);
            iUndoManager->addGroup(group);
        }
        view.hideInfoWindow(0);
        showSelection(true);
    }
}

// The selector is what undoMessage uses to tell which pair the message belongs to.
void QKCropProcessor::setPositionUndo(double x, double y, const neb::NEBUndoGroupPtr& group) {
    kit::recordPair(group, std::static_pointer_cast<neb::NEBObject>(shared_from_this()), UNDO_SELECTOR_POSITION, iPosition, x, y);
}

void QKCropProcessor::setSizeUndo(double width, double height, const neb::NEBUndoGroupPtr& group) {
    kit::recordPair(group, std::static_pointer_cast<neb::NEBObject>(shared_from_this()), UNDO_SELECTOR_SIZE, iSize, width, height);
}

void QKCropProcessor::setRotationUndo(double angle, const neb::NEBUndoGroupPtr& group) {
    kit::recordAngle(group, std::static_pointer_cast<neb::NEBObject>(shared_from_this()), UNDO_SELECTOR_ROTATION,
                     iRotation, angle);
}

// Writes one recorded value back and leaves the redraw to stepChanged. A size travels under the
// same "x" and "y" keys as a position, and an unknown selector returns false with nothing changed.
bool QKCropProcessor::undoMessage(const std::shared_ptr<neb::NEBUndoMessage>& message) {
    const std::string& s = message->get_selector();
    auto xy = [&] { return Point(message->getValue("x").asNumber(), message->getValue("y").asNumber()); };
    if (s == UNDO_SELECTOR_ROTATION) iRotation = message->getValue("angle").asNumber();
    else if (s == UNDO_SELECTOR_POSITION) iPosition = xy();
    else if (s == UNDO_SELECTOR_SIZE) iSize = xy();
    else return false;
    return true;
}

void QKCropProcessor::setPosition(double x, double y) {
    auto group = openStep("$$$/CropProcessor/Set Position=Set Position");
    setPositionUndo(x, y, group);
    iUndoManager->addGroup(group);
}

// Resizes about the frame's centre. Growing from 400 to 500 moves x left by 50; the shift is
// rounded to whole pixels, so 400 to 401 moves it by 1.
void QKCropProcessor::setSize(double w, double h) {
    if (w == iSize.x && h == iSize.y) {  // a size held at its limit is no step
        // The field may still show the number that was refused, so the real size is written back.
        updateExtendedFields();
        return;
    }
    auto group = openStep("$$$/CropProcessor/Set Size=Set Size");
    const Point p(iPosition.x - std::floor((w - iSize.x) / 2 + 0.5), iPosition.y - std::floor((h - iSize.y) / 2 + 0.5));
    setSizeUndo(w, h, group);
    setPositionUndo(p.x, p.y, group);
    iUndoManager->addGroup(group);
}

// Reads the leading whole number, so "12.7" gives 12. On failure it returns false and leaves
// `value` untouched.
bool QKCropProcessor::fieldInt(const std::string& name, double& value) const {
    auto field = std::dynamic_pointer_cast<::ui::QKNumberFieldInterface>(getPanelObject(name));
    if (!field) return false;
    const std::string text = field->get_text();
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // Text that starts with no whole number changes nothing.
    if (end == text.c_str()) return false;
    value = double(v);
    return true;
}

// ---- apply ----

Rectangle QKCropProcessor::transformRectangle(const Rectangle& rect, const std::optional<aeris::Matrix>& matrix) {
    // With a matrix the result is the upright box around the four moved corners, so a turned
    // rectangle comes back larger than it was.
    if (!matrix) return rect;
    const Point c[4] = {matrix->transformPoint(Point(rect.x, rect.y)),
                        matrix->transformPoint(Point(rect.right(), rect.y)),
                        matrix->transformPoint(Point(rect.right(), rect.bottom())),
                        matrix->transformPoint(Point(rect.x, rect.bottom()))};
    double x0 = c[0].x, x1 = x0, y0 = c[0].y, y1 = y0;
    for (const Point& p : c) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    return Rectangle(x0, y0, x1 - x0, y1 - y0);
}

void QKCropProcessor::applyCrop() {
    // The callback holds only a weak pointer, so it does not keep the processor alive and does
    // nothing if the processor is gone when it runs.
    std::weak_ptr<aeris::Object> weak = shared_from_this();
    app::QKModelServices::instance()->wrapWithNativeSpinner(kCropSpinnerDelay, [weak] {
        if (auto self = std::dynamic_pointer_cast<QKCropProcessor>(weak.lock())) self->cropDocument();
    });
}

// Every layer is turned and cut in one draw onto the frame: a canvas that holds both the
// document and the frame keeps every pixel the frame shows.
void QKCropProcessor::cropDocument() {
    auto model = iModel.lock();
    if (!model) return;
    const double W = model->width(), H = model->height();
    const Point P = iPosition, S = iSize;
    const double R = iRotation;
    auto view = canvas();
    // The turn is about to go into the pixels, so the preview matrix is taken off first; otherwise
    // the picture would appear turned twice.
    if (view && view->get_layerSprite()) view->get_layerSprite()->setMatrix(aeris::Matrix());
    auto group = model->undoManager()->createGroup("Apply Crop", "", nullptr);
    auto layers = model->layerManager();
    if (layers->workingBitmapData()) layers->endPreviewBitmap(Rectangle(0, 0, std::max(W, S.x), std::max(H, S.y)));
    kit::releaseEditor(model);
    Rectangle cut(P.x, P.y, S.x, S.y);
    // An unturned crop needs no redrawing and goes straight to the cut at the end.
    if (R != 0) {
        // The canvas: the document and the frame, in whole pixels.
        const double x0 = std::floor(std::min(0.0, P.x)), y0 = std::floor(std::min(0.0, P.y));
        // Rounded outwards so no part of the frame is lost. A 1000 x 800 document with a frame at
        // (-20.5, 10) of 900 x 820 gets a canvas from (-21, 0) to (1000, 830), or 1021 x 830.
        const double x1 = std::ceil(std::max(W, P.x + S.x)), y1 = std::ceil(std::max(H, P.y + S.y));
        const Rectangle canvasRect(x0, y0, x1 - x0, y1 - y0);
        if (canvasRect == Rectangle(0, 0, W, H)) {
            // The frame inside the document: each layer turned and cut in one draw, one
            // pair of pixel files.
            layers->disposeWorkingBitmap();
            aeris::Matrix m(1, 0, 0, 1, -W / 2, -H / 2);
            m.rotate(R);
            m.translate(W / 2, H / 2);
            // The group reaches the document's history only when the crop succeeds.
            if (model->crop(cut, false, group, m)) model->undoManager()->addGroup(group);
            return;
        }
        // Enlarges the document to the canvas first, in the same group, so that turned pixels
        // outside the old bounds have somewhere to land.
        if (!model->crop(canvasRect, false, group)) return;
        layers->disposeWorkingBitmap();
        model->selection()->storeSelection();
        aeris::Matrix m(1, 0, 0, 1, -W / 2, -H / 2);
        m.rotate(R);
        // Still a turn about the document's old centre, but the result is shifted into the canvas,
        // whose origin is at (x0, y0).
        m.translate(W / 2 - x0, H / 2 - y0);
        // One bitmap serves all layers in turn, which is why it is cleared before each draw.
        auto turned = std::make_shared<aeris::BitmapData>(int(canvasRect.width), int(canvasRect.height), true, 0);
        const Rectangle all(0, 0, canvasRect.width, canvasRect.height);
        for (const auto& layer : model->layerList()) {
            auto pixels = layer->lockBigBitmapData();
            // The old pixels sit at (−x0, −y0) of the canvas.
            aeris::Matrix sm(1, 0, 0, 1, x0, y0);
            // Order matters: first the shift from canvas to document coordinates, then the turn.
            // With x0 = -21 the old left edge is at 21 on the canvas and goes back to 0 before
            // turning.
            sm.concat(m);
            turned->fillRect(all, 0);
            turned->draw(pixels, sm, std::nullopt, "normal", std::nullopt, true);
            model->setSimpleLayerBitmap(layer, turned, all, group, false);
            layer->unlockBigBitmapData(false);
        }
        turned->dispose();
        model->selection()->restoreSelection();
        // The document now starts at (x0, y0), so the frame is expressed from there: x = -20.5
        // with x0 = -21 becomes 0.5.
        cut = Rectangle(P.x - x0, P.y - y0, S.x, S.y);
    }
    if (model->crop(cut, false, group)) model->undoManager()->addGroup(group);
}

void QKCropProcessor::updateStraightenUI() {
    for (const char* item : {"lockAspectRatio", "snapButton", "undoButton", "redoButton", "extendedViewButton"})
        if (auto control = std::dynamic_pointer_cast<neb::NEBControl>(getPanelObject(item))) {
            // While a line is being drawn, lock, snap, undo, redo and the view button are off.
            control->set_enabled(!iIsStraighting);
            control->refreshGraphics();
        }
    if (!iIsStraighting) {
        if (iSpotStartClip) {
            iSpotStartClip->setVisible(false);
            iSpotEndClip->setVisible(false);
        }
        if (auto view = canvas())
            if (auto track = view->get_tempTrackSprite()) track->graphics().clear();
        // The loop above has just enabled undo and redo without looking at the history; this sets
        // them from the session's steps again.
        updateUndoButtons();
    }
    if (auto control = std::dynamic_pointer_cast<neb::NEBControl>(getPanelObject("straightenButton"))) {
        control->set_enabled(!iIsStraighting);
        control->refreshGraphics();
    }
}

// Turns the drawn line into one undo step that holds angle, position and size. Unlike a rotation
// drag, it refits the frame without asking canCalculateCropRect.
void QKCropProcessor::applyStraighten() {
    // Without a line there is nothing to straighten (two equal points would turn by 90°).
    if (iStraightenStart == iStraightenEnd) {
        iIsStraighting = false;
        updateStraightenUI();
        showSelection(true);
        return;
    }
    const double a = calculateAngle(iStraightenStart, iStraightenEnd);
    // The step's old values are the current ones, drawn line or not.
    const Point oldPos = iPosition, oldSize = iSize;
    const double oldRotation = iRotation;
    // Set for a moment only, because calculateCropRect reads the angle from the field.
    iRotation = kCropPi * a / 180;
    const Rectangle rect = calculateCropRect();
    auto group = openStep("$$$/QKCropProcessor/Straighten Image=Straighten Image");
    setPosAndSizeFromRect(rect);
    const Point p = iPosition, s = iSize;
    // All three old values go back before recording, since the undo helpers take the current
    // fields as the values to return to.
    iRotation = oldRotation;
    iPosition = oldPos;
    iSize = oldSize;
    setPositionUndo(p.x, p.y, group);
    setSizeUndo(s.x, s.y, group);
    setRotationUndo(kCropPi * a / 180, group);
    iUndoManager->addGroup(group);
    // The flag has to change before updateStraightenUI, which reads it to decide what to enable
    // and hide.
    iIsStraighting = false;
    updateStraightenUI();
    if (auto view = canvas())
        if (auto track = view->get_tempTrackSprite()) track->graphics().clear();
    showSelection(true);
}

bool QKCropProcessor::onTrackModeStraighten(const std::shared_ptr<neb::NEBControlMessage>&) {
    iIsStraighting = !iIsStraighting;
    if (iIsStraighting) {
        // Equal points mean that no line has been drawn, and applyStraighten then leaves the mode
        // without a step.
        iStraightenStart = Point(0, 0);
        iStraightenEnd = Point(0, 0);
        QKProcessorHost::instance()->showCoachMarks("coachMarksStraightenTool");
    }
    showSelection(!iIsStraighting);
    updateStraightenUI();
    return true;
}

// Drops the preview matrix and the preview bitmap without touching the document's undo history.
void QKCropProcessor::abandon() {
    auto model = iModel.lock();
    if (!model) return;
    if (auto view = canvas())
        if (auto sprite = view->get_layerSprite()) sprite->setMatrix(aeris::Matrix());
    model->layerManager()->endPreviewBitmap(Rectangle(0, 0, model->width(), model->height()));
    kit::releaseEditor(model);
}

void QKCropProcessor::commitOverlay() {
    // In straighten mode, applying accepts just the line and keeps the session open; a second
    // apply crops.
    if (iIsStraighting) return applyStraighten();
    applyCrop();
    endUI();
}

// Cancelling works in the same two stages: it first leaves straighten mode, and only outside that
// mode ends the session.
void QKCropProcessor::cancelOverlay() {
    if (!iIsStraighting) {
        abandon();
        endUI();
        return;
    }
    iIsStraighting = false;
    updateStraightenUI();
    showSelection(true);
}

bool QKCropProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& sel = message->get_selector();
    if (sel == "straighten") return onTrackModeStraighten(message);
    if (sel == "lockAspectRatio") {
        // The frame keeps its shape when the lock changes; the new setting counts from the next
        // resize or typed size.
        iLockAspectRatio = !iLockAspectRatio;
        setButtonImage("lockAspectRatio", iLockAspectRatio ? "qkAspectRatioOnIcon" : "qkAspectRatioOffIcon");
        return true;
    }
    if (sel == "snapButton") {
        iSnapping = !iSnapping;
        setButtonImage("snapButton", iSnapping ? "qkSnapOnIcon" : "qkSnapOffIcon");
        return true;
    }
    // One step sets both coordinates, so both fields are read whichever was edited. The fraction
    // in the other one is dropped: typing y = 50 with x at 12.6 gives (12, 50).
    if (sel == "xField" || sel == "yField") {
        double x = 0, y = 0;
        // A keypad closed without typing sends the shown numbers back: no step for those.
        if (fieldInt("xField", x) && fieldInt("yField", y) &&
            (x != std::floor(iPosition.x) || y != std::floor(iPosition.y)))
            setPosition(x, y);
        return true;
    }
    if (sel == "widthField") {
        double typed = 0;
        // The message counts as handled even when the text is unusable or unchanged, so it is not
        // passed to the base class.
        if (!fieldInt("widthField", typed) || typed == std::ceil(iSize.x)) return true;
        const auto [w, h] = typedSides(typed, iSize.x, iSize.y, iLockAspectRatio);
        setSize(w, h);
        return true;
    }
    if (sel == "heightField") {
        double typed = 0;
        if (!fieldInt("heightField", typed) || typed == std::ceil(iSize.y)) return true;
        // Height is the typed side here, so the arguments and the returned pair are in reverse
        // order compared with the width field.
        const auto [h, w] = typedSides(typed, iSize.y, iSize.x, iLockAspectRatio);
        setSize(w, h);
        return true;
    }
    return QKCanvasOverlayProcessor::controlMessage(message);
}

}  // namespace editor::processor

/*
 * Bends the layer's content with a 4 x 4 grid of Bezier control points and writes the result back
 * as one document step. openOverlay lifts the source pixels, lays a regular grid over them and
 * shows a preview bitmap. A drag finds a handle, changes the grid through perturbWarpMesh and
 * redraws roughly; on release the change is recorded as an undo step, whose message also does the
 * fine rendering. Apply and Cancel both clear iOpen first, then rebuild the working bitmap if it
 * was given up and bring the selection back. The grid is stored by rows, so index c + 4 * r is
 * column c of row r, and 5, 6, 9 and 10 are the interior.
 */
#include "editor/processor/QKWarpProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

#include "aeris/core/TimeFunctions.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BitmapDataChannel.h"
#include "aeris/display/DisplayObject.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/MeshRaster.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "editor/processor/QKPanelProcessorKit.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/core/NEBUndoMessage.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKPanelMessageRoute.h"
#include "utils/QKUtils.h"

namespace editor::processor {

using aeris::Point;
using aeris::Rectangle;
using utils::QKUtils;
namespace kit = panelkit;

namespace {

constexpr double kWarpPi = 3.14159265358979323846;

// The order is that of getWarpControlPoints: twelve boundary handles, then rotate, move, scale,
// horizontal bend and vertical bend. drawWarpMesh pairs the two by index, so a change in one needs
// the same change in the other.
constexpr const char* kSpotArtwork[17] = {
    "qkSpotPlainIcon",  "qkSpotPlainIcon",  "qkSpotPlainIcon",  "qkSpotPlainIcon",     "qkSpotPlainIcon",
    "qkSpotPlainIcon",  "qkSpotPlainIcon",  "qkSpotPlainIcon",  "qkSpotPlainIcon",     "qkSpotPlainIcon",
    "qkSpotPlainIcon",  "qkSpotPlainIcon",  "qkSpotRotateIcon", "qkSpotPlainIcon",     "qkSpotScaleIcon",
    "qkSpotMoveRightIcon", "qkSpotMoveUpIcon"};

// Boundary points as the hit test tries them (corners first), and each one's partner on its
// edge.
constexpr int kHitOrder[12] = {0, 3, 12, 15, 1, 2, 4, 7, 8, 11, 13, 14};
// A corner is its own partner. An edge handle's partner is the other inner point of that edge,
// such as 8 for 4, because moving one point of a curve changes both of its inner controls.
constexpr int kHitPartner[12] = {0, 3, 12, 15, 2, 1, 8, 11, 4, 7, 14, 13};
// The grid without its interior, in rising order. This is the order for drawing handles and is
// independent of the order of the hit test.
constexpr int kBoundaryHandles[12] = {0, 1, 2, 3, 4, 7, 8, 11, 12, 13, 14, 15};

Point operator+(const Point& a, const Point& b) { return Point(a.x + b.x, a.y + b.y); }
Point operator-(const Point& a, const Point& b) { return Point(a.x - b.x, a.y - b.y); }
Point operator*(const Point& a, double s) { return Point(a.x * s, a.y * s); }

Point mean4(const Point& a, const Point& b, const Point& c, const Point& d) {
    return Point((a.x + b.x + c.x + d.x) / 4, (a.y + b.y + c.y + d.y) / 4);
}

// A weighted mean whose weights add up to 6. On a regular grid with cells of size 1 it gives
// (2.33, 2.33), a third of the way from point 10 at (2, 2) towards the corner at (3, 3), clear of
// the other handles.
Point rotateHandle(const QKWarpProcessor::Grid& r) {
    return Point((r[14].x + r[15].x + 3 * r[10].x + r[11].x) / 6, (r[14].y + r[15].y + 3 * r[10].y + r[11].y) / 6);
}

// A vector scaled to length `length` (reversed for a negative one); zero stays zero.
Point normalized(const Point& v, double length) {
    const double l = std::hypot(v.x, v.y);
    return l == 0 ? Point(0, 0) : Point(v.x * length / l, v.y * length / l);
}

// The smallest whole-pixel rectangle around r: from x = 2.3 with width 4.4 the right edge is 6.7,
// so the result spans 2 to 7.
Rectangle wholePixels(const Rectangle& r) {
    const double x0 = std::floor(r.x), y0 = std::floor(r.y);
    return Rectangle(x0, y0, std::ceil(r.right()) - x0, std::ceil(r.bottom()) - y0);
}

bool hasArea(const Rectangle& r) { return r.width > 0 && r.height > 0; }

aeris::Value pointValue(const Point& p) { return aeris::Value::array({p.x, p.y}); }
Point valuePoint(const aeris::Value& v) { return Point(v[0].asNumber(), v[1].asNumber()); }

}  // namespace

// ---- the step snapshot ----

aeris::Value QKWarpProcessor::WarpInfo::toValue() const {
    std::vector<aeris::Value> grid;
    for (const Point& p : warpArray) grid.push_back(pointValue(p));
    // fromValue reads the same keys and the same order of numbers, so the two must change
    // together. Otherwise an undo step would restore a wrong grid.
    return aeris::Value::map({{"warpRect", aeris::Value::array({warpRect.x, warpRect.y, warpRect.width, warpRect.height})},
                              {"interiorScale", pointValue(interiorScale)},
                              {"interiorTranslation", pointValue(interiorTranslation)},
                              {"interiorRotation", interiorRotation},
                              {"warpXScale", warpXScale},
                              {"warpYScale", warpYScale},
                              {"warpArray", aeris::Value::array(std::move(grid))}});
}

// Rebuilds a snapshot from the map written by toValue. It does not check the shape: all keys and
// sixteen grid points must be there.
QKWarpProcessor::WarpInfo QKWarpProcessor::WarpInfo::fromValue(const aeris::Value& value) {
    WarpInfo info;
    const aeris::Value& r = value["warpRect"];
    info.warpRect = Rectangle(r[0].asNumber(), r[1].asNumber(), r[2].asNumber(), r[3].asNumber());
    info.interiorScale = valuePoint(value["interiorScale"]);
    info.interiorTranslation = valuePoint(value["interiorTranslation"]);
    info.interiorRotation = value["interiorRotation"].asNumber();
    info.warpXScale = value["warpXScale"].asNumber();
    info.warpYScale = value["warpYScale"].asNumber();
    const aeris::Value& grid = value["warpArray"];
    for (std::size_t i = 0; i < 16; ++i) info.warpArray[i] = valuePoint(grid[i]);
    return info;
}

// ---- life cycle ----

QKWarpProcessor::QKWarpProcessor()
    : QKCanvasOverlayProcessor(MODULE_ID, "undoWarp", {"ApplyWarp"}, {"CancelWarp"}),
      iMesh(2 * MESH_TESSEL * MESH_TESSEL),
      iMeshUVData(2 * MESH_TESSEL * MESH_TESSEL),
      iLowMesh(2 * MESH_LOW_TESSEL * MESH_LOW_TESSEL),
      iLowMeshUVData(2 * MESH_LOW_TESSEL * MESH_LOW_TESSEL),
      iMeshIndexes(6 * (MESH_TESSEL - 1) * (MESH_TESSEL - 1)),
      iLowMeshIndexes(6 * (MESH_LOW_TESSEL - 1) * (MESH_LOW_TESSEL - 1)) {
    // Fills the triangle indexes and texture coordinates of the fine and the coarse mesh once.
    // They depend only on the number of vertices per side, so later rendering recomputes just the
    // vertex positions.
    for (auto [indexes, uv, n] : {std::tuple{&iMeshIndexes, &iMeshUVData, MESH_TESSEL},
                                  std::tuple{&iLowMeshIndexes, &iLowMeshUVData, MESH_LOW_TESSEL}}) {
        QKUtils::setVertexIndexes(*indexes, n, n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // Vertices run row by row and take two numbers each. With n = 3, vertex 5 is row
                // 1, column 2, and gets the texture point (1, 0.5).
                const std::size_t k = std::size_t(j + i * n);
                (*uv)[2 * k] = double(j) / (n - 1);
                (*uv)[2 * k + 1] = double(i) / (n - 1);
            }
    }
}

QKWarpProcessor::~QKWarpProcessor() = default;

void QKWarpProcessor::makeClips() {
    const double s = kit::scaleRemainder();
    for (int i = 0; i < 17; ++i) iSpotClipArray[std::size_t(i)] = kit::scaledClipOf(kSpotArtwork[i], s);
}

// openOverlay uses the model, the working bitmap and the current layer without testing them, so it
// relies on this check. The iOpen test keeps a second opening from lifting pixels that are already
// lifted.
bool QKWarpProcessor::canOpen() {
    auto model = iModel.lock();
    auto layers = model ? model->layerManager() : nullptr;
    return !iOpen && layers && layers->workingBitmapData() && layers->currentLayer();
}

// Sets a session up in a fixed order: find the area, copy the source, take it off the layer, put
// the selection aside, show the preview, then build the grid and its handles. The copy must
// precede the erasing, and both need the selection while it is still active.
void QKWarpProcessor::openOverlay() {
    auto model = iModel.lock();
    auto layers = model->layerManager();
    auto working = layers->workingBitmapData();
    auto layer = layers->currentLayer();
    // The source: the working rectangle cut to the layer's content, in whole pixels.
    const Rectangle work = model->workingRect();
    // Only the part with drawn pixels is warped, so that the grid fits the content. An empty layer
    // gives the whole working rectangle instead.
    Rectangle area = work.intersection(working->getColorBoundsRect(0xFFFFFFFF, 0x00000000, false));
    if (!hasArea(area)) area = work;
    area = wholePixels(area).intersection(Rectangle(0, 0, model->width(), model->height()));
    // Last resort when nothing of the area lies in the document. The size of at least 1 x 1 keeps
    // the bitmaps created below valid.
    if (!hasArea(area)) area = Rectangle(0, 0, std::max(1, model->width()), std::max(1, model->height()));
    // Remembers where the pixels came from. It does not follow later changes of the grid, because
    // restoreWorkingBitmap clears exactly this area and applyWarp counts it as changed.
    iTrackSelectionRect = area;
    auto selection = model->selection();
    const bool selected = selection && !selection->empty();
    iOldWarpBitmapData = std::make_shared<aeris::BitmapData>(int(area.width), int(area.height), true, 0x00000000);
    // With a selection the copy is weighted by its mask, read from the same corner as the pixels,
    // so soft edges are lifted softly.
    iOldWarpBitmapData->copyPixels(working, area, Point(0, 0), selected ? selection->bitmapData() : nullptr,
                                   Point(area.x, area.y), true);
    // A source too narrow to reduce still gets a texture of one pixel.
    const double f = std::max(area.width, area.height) > 1024 ? 0.25 : 0.5;
    // The reduced texture for drawing during a drag. An 800 x 600 source becomes 400 x 300, and a
    // 2000 x 1000 source, being longer than 1024, becomes 500 x 250.
    iLowOldWarpBitmapData = std::make_shared<aeris::BitmapData>(std::max(1, int(area.width * f)),
                                                                std::max(1, int(area.height * f)), true, 0x00000000);
    iLowOldWarpBitmapData->draw(iOldWarpBitmapData, aeris::Matrix(f, 0, 0, f, 0, 0), std::nullopt, "", std::nullopt,
                                false);
    // With a selection the working bitmap stays and loses just the selected share of its pixels.
    // Without one it is given up for the session, and restoreWorkingBitmap builds it again from
    // the layer.
    if (selected) {
        iIsWorkingBitmapDisposed = false;
        working->draw(selection->bitmapData(), aeris::Matrix(), std::nullopt, "erase");
    } else {
        disposeWorkingBitmapData();
    }
    releaseModelSelection();

    // The preview covers the whole document, so the warp can leave the source area. It starts with
    // the source in its old place, which is what the regular grid would render.
    iWarpBitmapData = std::make_shared<aeris::BitmapData>(model->width(), model->height(), true, 0x00000000);
    iWarpBitmapData->copyPixels(iOldWarpBitmapData, iOldWarpBitmapData->rect(), Point(area.x, area.y));
    iWarpBitmap = std::make_shared<aeris::Bitmap>(iWarpBitmapData);
    layer->sprite()->addChild(iWarpBitmap);

    iWarpRectangle = area;
    iOpen = true;
    iTrackMode = TRACK_NONE;
    // The clips must be on the track sprite before updateSelection moves them, and resetWarpArray
    // needs the rectangle set above.
    initSelection();
    resetWarpArray();
    updateSelection(true);
    updateUndoButtons();
}

// Closing while a session is open counts as Cancel. After Apply or Cancel iOpen is already false,
// and the calls below find nothing left to dispose.
void QKWarpProcessor::closeOverlay(const std::shared_ptr<::ui::QKBasePanelModule>&) {
    if (iOpen) onWarpCancel();
    disposeHelperBitmapData();
    disposeWarpBitmapData();
    clearSelection();
}

void QKWarpProcessor::releaseModelSelection() {
    if (auto model = iModel.lock()) model->selection()->storeSelection();
}

void QKWarpProcessor::restoreModelSelection() {
    if (auto model = iModel.lock()) model->selection()->restoreSelection();
}

// ---- the grid on the canvas ----

void QKWarpProcessor::initSelection() {
    auto view = canvas();
    auto track = view ? view->get_tempTrackSprite() : nullptr;
    if (!track) return;
    // The clips are made at the first opening and reused, since clearSelection only takes them off
    // the display.
    if (!iSpotClipArray[0]) makeClips();
    for (auto& clip : iSpotClipArray) track->addChild(clip);
}

// Clears the old lines before drawing. During a drag it is called with false, which hides the
// handles and draws the grid fainter.
void QKWarpProcessor::updateSelection(bool showHandles) {
    auto view = canvas();
    auto track = view ? view->get_tempTrackSprite() : nullptr;
    if (!track) return;
    track->graphics().clear();
    drawWarpMesh(*view, *track, showHandles);
}

void QKWarpProcessor::clearSelection() {
    auto view = canvas();
    auto track = view ? view->get_tempTrackSprite() : nullptr;
    if (track) track->graphics().clear();
    for (auto& clip : iSpotClipArray)
        if (clip)
            if (auto parent = clip->parent()) parent->removeChild(clip);
}

bool QKWarpProcessor::hasSelection() const {
    auto model = iModel.lock();
    return model && !model->selection()->empty();
}

void QKWarpProcessor::drawWarpMesh(app::QKEditorView& view, aeris::Sprite& sprite, bool showHandles) {
    const double alpha = showHandles ? 0.5 : 0.3;
    auto& g = sprite.graphics();
    const Grid& P = iWarpArray;
    // Points are converted to view coordinates before drawing, so the lines keep their width on
    // screen at any zoom.
    auto at = [&](const Point& p) { return view.bitmapToViewPoint(p); };
    auto passes = [&] {
        Point q[4];
        // Curves of constant u (top to bottom), then of constant v (left to right).
        for (int t = 0; t < 4; ++t) {
            // Evaluating the four row curves at u = t / 3 gives the four controls of the surface's
            // own curve at that u. The line drawn therefore lies on the surface and does not
            // merely join control points.
            for (int r = 0; r < 4; ++r)
                q[r] = at(QKUtils::getBezierCurvePoint(P[4 * r], P[4 * r + 1], P[4 * r + 2], P[4 * r + 3], t / 3.0));
            g.moveTo(q[0].x, q[0].y);
            QKUtils::drawCurve(g, q[0], q[1], q[2], q[3], 20, 1.0);
        }
        for (int s = 0; s < 4; ++s) {
            // The same in the other direction: the column curves at v = s / 3 give the controls of
            // a curve that runs from left to right.
            for (int c = 0; c < 4; ++c)
                q[c] = at(QKUtils::getBezierCurvePoint(P[c], P[c + 4], P[c + 8], P[c + 12], s / 3.0));
            g.moveTo(q[0].x, q[0].y);
            QKUtils::drawCurve(g, q[0], q[1], q[2], q[3], 20, 1.0);
        }
    };
    g.lineStyle(3, 0xFFFFFF, alpha, false, "normal", "", "", 3);
    passes();
    g.lineStyle(1, 0x000000, alpha, false, "normal", "", "", 3);
    passes();
    const std::vector<Point> handles = showHandles ? getWarpControlPoints() : std::vector<Point>();
    for (std::size_t i = 0; i < iSpotClipArray.size(); ++i) {
        auto& clip = iSpotClipArray[i];
        if (!clip) continue;
        clip->setVisible(showHandles);
        if (!showHandles) continue;
        // The list is empty when the handles are hidden, so this index is valid only after the
        // test above. When they are shown it has one point for each of the 17 clips.
        const Point v = at(handles[i]);
        clip->setX(v.x);
        clip->setY(v.y);
    }
}

// ---- state and steps ----

QKWarpProcessor::WarpInfo QKWarpProcessor::createWarpInfo() const {
    // The snapshot holds copies of all values, so a drag that goes on changing the grid does not
    // alter the state saved at its start.
    WarpInfo info;
    info.warpRect = iWarpRectangle;
    info.interiorScale = iWarpInteriorScale;
    info.interiorTranslation = iWarpInteriorTranslation;
    info.interiorRotation = iWarpInteriorRotation;
    info.warpXScale = iWarpXScale;
    info.warpYScale = iWarpYScale;
    info.warpArray = iWarpArray;
    return info;
}

// Restores the state without drawing. Whoever calls it has to render the bitmap and redraw the
// grid, as undoMessage does.
void QKWarpProcessor::setWarpArrayFromInfo(const WarpInfo& info) {
    iWarpRectangle = info.warpRect;
    iWarpInteriorScale = info.interiorScale;
    iWarpInteriorRotation = info.interiorRotation;
    iWarpInteriorTranslation = info.interiorTranslation;
    iWarpXScale = info.warpXScale;
    iWarpYScale = info.warpYScale;
    iWarpArray = info.warpArray;
}

// Spaces the sixteen controls evenly, and such controls make the surface reproduce the source
// unchanged. With x0 = 100 and w = 300 the columns are at 100, 200, 300 and 400. The interior's
// scale, rotation and shift go back to neutral as well, or the next drag would apply the old ones.
void QKWarpProcessor::resetWarpArray() {
    const double x0 = iWarpRectangle.x, y0 = iWarpRectangle.y, w = iWarpRectangle.width, h = iWarpRectangle.height;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) iWarpArray[std::size_t(j + 4 * i)] = Point(x0 + (j * w) / 3, y0 + (i * h) / 3);
    iWarpInteriorScale = Point(1, 1);
    iWarpInteriorRotation = 0;
    iWarpInteriorTranslation = Point(0, 0);
    iWarpXScale = w / 3;
    iWarpYScale = h / 3;
}

// Marks the rectangle as unset with a width that no real area has. The grid points keep their
// values.
void QKWarpProcessor::clearWarpArray() { iWarpRectangle.width = -1; }

// The state after the step is read from the members, so the grid must already be changed when this
// is called, and "before" must have been taken earlier.
void QKWarpProcessor::recordStep(const char* titleKey, const WarpInfo& before) {
    auto group = openStep(titleKey);
    auto message = group->createMessage(UNDO_SELECTOR_WARP, self());
    message->setValue("warpInfo", before.toValue(), createWarpInfo().toValue());
    // Adding performs it: the grid is set and rendered finely.
    iUndoManager->addGroup(group);
}

// Puts a stored grid in place and renders it finely. It serves undo and redo and also the first
// performance of a new step. Messages with another selector are refused by returning false.
bool QKWarpProcessor::undoMessage(const std::shared_ptr<neb::NEBUndoMessage>& message) {
    if (message->get_selector() != UNDO_SELECTOR_WARP) return false;
    setWarpArrayFromInfo(WarpInfo::fromValue(message->getValue("warpInfo")));
    updateWarpBitmap(1);
    updateSelection(true);
    return true;
}

// Reset is a step of its own and renders at once, so Apply never writes a warp the grid no
// longer shows.
void QKWarpProcessor::onWarpReset() {
    if (!iOpen) return;
    const WarpInfo before = createWarpInfo();
    resetWarpArray();
    // A grid that is already regular adds no empty step to the undo list.
    if (createWarpInfo() == before) return;
    recordStep("$$$/WarpProcessor/Reset Warp=Reset Warp", before);
}

// ---- the patch ----

QKWarpProcessor::Grid QKWarpProcessor::getMeshRealPointsForBezier(const Grid& P) {
    // Gives the surface's points at thirds of u and v, which is where the handles are shown. The
    // rows are evaluated first, then the columns of that result. Corners come out equal to their
    // controls, while the other points generally do not.
    Grid T(16), R(16);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            T[std::size_t(c + 4 * r)] = QKUtils::getBezierCurvePoint(P[4 * r], P[4 * r + 1], P[4 * r + 2], P[4 * r + 3],
                                                                     double(c) / 3);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            R[std::size_t(c + 4 * r)] = QKUtils::getBezierCurvePoint(T[c], T[c + 4], T[c + 8], T[c + 12], double(r) / 3);
    return R;
}

// The inverse for one curve: s1 and s2 come in as the points at 1/3 and 2/3 and go out as the
// inner controls. With both ends at 0 and both points at 4, c1 is 6 and S2 becomes (4 - 1.333) /
// 0.444 = 6.
void QKWarpProcessor::convertAnchorsToBezierCurve(const Point& a, Point& s1, Point& s2, const Point& d) {
    auto solve = [](double A, double& S1, double& S2, double D) {
        // The decimals are the cubic Bezier weights at the thirds: 8/27, 12/27, 6/27 and 1/27.
        // First the ends' share is taken off, then the two equations in two unknowns are solved,
        // with 0.148 as their determinant.
        const double e = 0.2962962962962963 * D + 0.03703703703703698 * A;
        const double c1 = (0.4444444444444444 * S1 - 0.2222222222222222 * S2 + 0.2222222222222222 * e -
                           0.4444444444444444 * (0.037037037037037035 * D + 0.2962962962962963 * A)) /
                          0.1481481481481481;
        S1 = c1;
        S2 = (S2 - e - 0.22222222222222232 * c1) / 0.4444444444444444;
    };
    solve(a.x, s1.x, s2.x, d.x);
    solve(a.y, s1.y, s2.y, d.y);
}

// Undoes getMeshRealPointsForBezier, first along the rows and then along the columns. The column
// pass needs the results of the row pass, so the grid is converted in place.
QKWarpProcessor::Grid QKWarpProcessor::getMeshBezierPointsForReal(const Grid& real) {
    Grid B = real;
    for (int r = 0; r < 4; ++r) convertAnchorsToBezierCurve(B[4 * r], B[4 * r + 1], B[4 * r + 2], B[4 * r + 3]);
    for (int c = 0; c < 4; ++c) convertAnchorsToBezierCurve(B[c], B[c + 4], B[c + 8], B[c + 12]);
    return B;
}

// Lists the handle positions in the order of the clips. Boundary handles lie on the surface, while
// the move handle is the mean of the interior controls. getWarpControlPoint repeats these
// formulas, and both must agree or a handle would be drawn where it cannot be hit.
std::vector<Point> QKWarpProcessor::getWarpControlPoints() const {
    const Grid R = getMeshRealPointsForBezier(iWarpArray);
    const Grid& P = iWarpArray;
    std::vector<Point> out;
    for (int i : kBoundaryHandles) out.push_back(R[std::size_t(i)]);
    out.push_back(rotateHandle(R));
    out.push_back(mean4(P[5], P[6], P[9], P[10]));
    out.push_back(R[6]);
    out.push_back(mean4(R[6], R[7], R[10], R[11]));
    out.push_back(mean4(R[1], R[2], R[5], R[6]));
    return out;
}

std::vector<QKWarpProcessor::TrackInfo> QKWarpProcessor::getWarpControlPoint(const Point& point, double reach) const {
    // Collects the handles nearer to the point than reach, the closest first. Each hit also
    // carries the values a drag starts from, so the drag can work from the state at the touch.
    const Grid R = getMeshRealPointsForBezier(iWarpArray);
    const Grid& P = iWarpArray;
    std::vector<TrackInfo> hits;
    auto consider = [&](const Point& at, int mode) -> TrackInfo* {
        const double d = std::hypot(point.x - at.x, point.y - at.y);
        // Written as a negated comparison so that a distance that is not a number is rejected too.
        if (!(d < reach)) return nullptr;
        TrackInfo info;
        info.warpMode = mode;
        info.distance = d;
        info.p = at;
        hits.push_back(info);
        // The pointer is good only until the next push_back, which may move the elements. Each
        // caller below therefore fills in its hit before it tests another handle.
        return &hits.back();
    };
    for (int i = 0; i < 12; ++i) {
        const int k = kHitOrder[i];
        // The first four entries of kHitOrder are the corners, which drag both of their edges
        // along. The others reshape a single edge.
        if (TrackInfo* t = consider(R[std::size_t(k)], i < 4 ? WARP_MODE_LINEAR : WARP_MODE_COONS)) {
            t->meshIndex = k;
            t->meshIndex2 = kHitPartner[i];
        }
    }
    const Point mid = mean4(R[5], R[6], R[9], R[10]);
    if (TrackInfo* t = consider(rotateHandle(R), WARP_MODE_INTERIOR_ROTATE)) t->startRotation = iWarpInteriorRotation;
    if (TrackInfo* t = consider(mean4(P[5], P[6], P[9], P[10]), WARP_MODE_INTERIOR_TRANSLATE)) {
        t->midP = mid;
        t->startTranslation = iWarpInteriorTranslation;
    }
    if (TrackInfo* t = consider(R[6], WARP_MODE_INTERIOR_SCALE)) {
        t->startP = R[6];
        t->midP = mid;
        t->startScale = iWarpInteriorScale;
    }
    consider(mean4(R[6], R[7], R[10], R[11]), WARP_MODE_BENDHORIZ);
    consider(mean4(R[1], R[2], R[5], R[6]), WARP_MODE_BENDVERT);
    // A stable sort keeps the testing order for equal distances, so where handles coincide a
    // corner wins over an edge handle, and both win over the interior ones.
    std::stable_sort(hits.begin(), hits.end(), [](const TrackInfo& a, const TrackInfo& b) { return a.distance < b.distance; });
    return hits;
}

// Bounds of the sixteen surface points only. A strongly curved edge can reach beyond them, so
// rendering uses renderRect, which measures the diced mesh.
Rectangle QKWarpProcessor::getWarpRect() const {
    return QKUtils::rectFromPointArray(getMeshRealPointsForBezier(iWarpArray));
}

// Sends a document point through the warp. In a rectangle from (0, 0) of 300 x 300 the point (150,
// 75) has u = 0.5 and v = 0.25, and on a regular grid it maps to itself. Points outside the source
// come back unchanged, as do those of a rectangle without size whose quotient is not a number.
Point QKWarpProcessor::warpPoint(const Point& point) const {
    const double u = (point.x - iWarpRectangle.x) / iWarpRectangle.width;
    const double v = (point.y - iWarpRectangle.y) / iWarpRectangle.height;
    if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1)) return point;
    const Grid& P = iWarpArray;
    Point q[4];
    for (int r = 0; r < 4; ++r) q[r] = QKUtils::getBezierCurvePoint(P[4 * r], P[4 * r + 1], P[4 * r + 2], P[4 * r + 3], u);
    return QKUtils::getBezierCurvePoint(q[0], q[1], q[2], q[3], v);
}

// Gives the selection's bounds, or the whole document when nothing is selected.
Rectangle QKWarpProcessor::calculateRectFromArray() const {
    auto model = iModel.lock();
    if (!model) return Rectangle();
    if (model->selection()->empty()) return Rectangle(0, 0, model->width(), model->height());
    return model->selection()->getRect();
}

// ---- a drag's change ----

void QKWarpProcessor::perturbWarpMesh(const Point& start, const Point& current, bool shift, const TrackInfo& record) {
    // Changes the grid and the interior values only; drawing is up to the caller. The record is
    // the hit found at the start of the drag and stays the same for all of its moves.
    Grid& P = iWarpArray;
    const int mode = record.warpMode;
    if (mode == WARP_MODE_INTERIOR_ROTATE) {
        const Grid R = getMeshRealPointsForBezier(P);
        const Point w = mean4(R[5], R[6], R[9], R[10]);
        const Point a = start - w, b = current - w;
        // The sign of the cross product tells which way the finger turned about the centre. From
        // (1, 0) to (0, 1) it is 1 and the angle is added; the opposite way it is negative and the
        // angle is subtracted.
        const double cross = a.x * b.y - a.y * b.x;
        const double angle = QKUtils::pointAngle(a, b);
        double rotation = cross < 0 ? record.startRotation - angle : record.startRotation + angle;
        // Limited to a quarter turn each way. calcInteriorPoints counts on this range, because its
        // blend factor would fall below zero beyond it.
        rotation = std::min(std::max(rotation, kWarpPi / -2), kWarpPi / 2);
        iWarpInteriorRotation = rotation;
        calcInteriorPoints(true, true);
    } else if (mode == WARP_MODE_INTERIOR_SCALE) {
        const Point c = record.midP, h = record.startP, s0 = record.startScale;
        // Level with the centre on an axis and still there: that axis keeps its scale.
        auto axis = [](double cur, double mid, double handle, double start) {
            // Moving the finger by a sixth of the distance from centre to handle changes the scale
            // by 1. With the centre at 100, the handle at 112 and a start of 1, a finger at 114
            // gives 1 + 7 - 6 = 2. Passing the centre makes the scale negative, which mirrors the
            // interior.
            const double s = start + ((cur - mid) * 6) / (handle - mid) - 6;
            return std::isnan(s) ? start : s;
        };
        double sx = axis(current.x, c.x, h.x, s0.x), sy = axis(current.y, c.y, h.y, s0.y);
        // With Shift both axes take the larger of the two scales.
        if (shift) {
            if (sx <= sy) sx = sy;
            else sy = sx;
        }
        // The limits also catch the infinite value that comes up when the handle is level with the
        // centre but the finger has moved away.
        sx = std::min(std::max(sx, -4.0), 4.0);
        sy = std::min(std::max(sy, -4.0), 4.0);
        iWarpInteriorScale = Point(sx, sy);
        calcInteriorPoints(true, true);
    } else if (mode == WARP_MODE_INTERIOR_TRANSLATE) {
        // From the translation at the hit, by the finger's way: no jump at the first move.
        iWarpInteriorTranslation = record.startTranslation + (current - start);
        calcInteriorPoints(true, true);
    } else if (mode == WARP_MODE_COONS) {
        // The finger moves a point on the surface, not a control. So the grid is turned into
        // surface points, the dragged one is replaced, and the controls are solved again. Only the
        // two inner controls of that edge are taken over; the interior is then rebuilt from the
        // boundary.
        Grid R = getMeshRealPointsForBezier(P);
        R[std::size_t(record.meshIndex)] = current;
        const Grid B = getMeshBezierPointsForReal(R);
        P[std::size_t(record.meshIndex)] = B[std::size_t(record.meshIndex)];
        P[std::size_t(record.meshIndex2)] = B[std::size_t(record.meshIndex2)];
        calcInteriorPoints(true, true);
    } else if (mode == WARP_MODE_LINEAR) {
        adjustPointsLinear(current, record);
    } else if (mode == WARP_MODE_BENDHORIZ || mode == WARP_MODE_BENDVERT) {
        const Grid R = getMeshRealPointsForBezier(P);
        const bool horizontal = mode == WARP_MODE_BENDHORIZ;
        const Point handle = horizontal ? mean4(R[6], R[7], R[10], R[11]) : mean4(R[1], R[2], R[5], R[6]);
        // Measured from the handle's present position, not from the start of the drag, so each
        // move adds only what is still missing.
        const double g = horizontal ? current.x - handle.x : current.y - handle.y;
        const Point dir = horizontal ? (R[6] + R[10]) * 0.5 - (R[5] + R[9]) * 0.5 : (R[9] + R[10]) * 0.5 - (R[5] + R[6]) * 0.5;
        // Moves along the surface's own direction at its middle, so a tilted grid bends along its
        // tilt. A negative g reverses the vector.
        const Point d = normalized(dir, g);
        static constexpr int kRows[8] = {4, 5, 6, 7, 8, 9, 10, 11};
        static constexpr int kColumns[8] = {1, 2, 5, 6, 9, 10, 13, 14};
        // Shifts the two middle rows, or the two middle columns, as a whole. The corners stay,
        // which produces the bend. The interior points are among those shifted, so it is not
        // rebuilt here.
        for (int i : horizontal ? kRows : kColumns) P[std::size_t(i)] = P[std::size_t(i)] + d;
    }
}

void QKWarpProcessor::adjustPointsLinear(const Point& point, const TrackInfo& record) {
    // Each row holds a corner, then the near and far control on its horizontal edge, then the near
    // and far control on its vertical edge.
    static constexpr int kEdges[4][5] = {{0, 1, 2, 4, 8}, {3, 2, 1, 7, 11}, {12, 13, 14, 8, 4}, {15, 14, 13, 11, 7}};
    Grid& P = iWarpArray;
    const int k = record.meshIndex;
    // Taken from the corner's present place, so a series of moves adds up to the finger's whole
    // way. A corner control lies on the surface, so it can be set to the point directly.
    const Point delta = point - P[std::size_t(k)];
    P[std::size_t(k)] = point;
    for (const auto& row : kEdges) {
        if (row[0] != k) continue;
        // The near control follows by two thirds and the far one by one third. If the corner moves
        // by 30 they move by 20 and 10 and the opposite corner by 0, so a straight, evenly spaced
        // edge stays straight.
        const Point nearMove((delta.x + delta.x) / 3, (delta.y + delta.y) / 3), farMove(delta.x / 3, delta.y / 3);
        P[std::size_t(row[1])] = P[std::size_t(row[1])] + nearMove;
        P[std::size_t(row[2])] = P[std::size_t(row[2])] + farMove;
        P[std::size_t(row[3])] = P[std::size_t(row[3])] + nearMove;
        P[std::size_t(row[4])] = P[std::size_t(row[4])] + farMove;
    }
    calcInteriorPoints(true, true);
}

// Rebuilds the four interior controls from the twelve on the boundary, then applies the stored
// scale, rotation and shift. It starts from the boundary each time, so repeated calls during a
// drag do not pile the transform up.
void QKWarpProcessor::calcInteriorPoints(bool applyScale, bool applyTranslation) {
    Grid& P = iWarpArray;
    const double rotation = iWarpInteriorRotation;
    // Fades the scale out as the interior turns: q is 1 without rotation and 0 at a quarter turn.
    // With scale 3 and an eighth of a turn q is 0.5, and the scale in effect is 0.5 + 0.5 * 3 = 2.
    const double q = 1 - std::abs(2 * rotation / kWarpPi);
    const Point e((1 - q) + q * iWarpInteriorScale.x, (1 - q) + q * iWarpInteriorScale.y);
    // A Coons patch at the thirds: the blend of top and bottom edge, plus that of left and right
    // edge, minus the blend of the corners, which would otherwise count twice. For x on a regular
    // grid with columns 0 to 3, point 5 gives 1 + 1 - 1 = 1. The same formula serves x and y.
    auto coons = [&](auto c) {
        const double p0 = c(P[0]), p1 = c(P[1]), p2 = c(P[2]), p3 = c(P[3]), p4 = c(P[4]), p7 = c(P[7]), p8 = c(P[8]),
                     p11 = c(P[11]), p12 = c(P[12]), p13 = c(P[13]), p14 = c(P[14]), p15 = c(P[15]);
        return std::array<double, 4>{
            (2 * p1 + p13) / 3 + (2 * p4 + p7) / 3 - ((2 * (2 * p0 + p3)) / 3 + (2 * p12 + p15) / 3) / 3,
            (2 * p2 + p14) / 3 + (p4 + 2 * p7) / 3 - ((2 * (p0 + 2 * p3)) / 3 + (p12 + 2 * p15) / 3) / 3,
            (p1 + 2 * p13) / 3 + (2 * p8 + p11) / 3 - ((2 * p0 + p3) / 3 + (2 * (2 * p12 + p15)) / 3) / 3,
            (p2 + 2 * p14) / 3 + (p8 + 2 * p11) / 3 - ((p0 + 2 * p3) / 3 + (2 * (p12 + 2 * p15)) / 3) / 3};
    };
    const auto xs = coons([](const Point& p) { return p.x; });
    const auto ys = coons([](const Point& p) { return p.y; });
    static constexpr int kInterior[4] = {5, 6, 9, 10};
    for (int i = 0; i < 4; ++i) P[std::size_t(kInterior[i])] = Point(xs[std::size_t(i)], ys[std::size_t(i)]);
    // Taken after the rebuild and before the scale, so that scaling and turning share one centre
    // and leave it in place.
    const Point c = mean4(P[5], P[6], P[9], P[10]);
    if (applyScale)
        for (int i : kInterior) {
            Point& p = P[std::size_t(i)];
            p = Point((p.x - c.x) * e.x + c.x, (p.y - c.y) * e.y + c.y);
        }
    // Spreads the interior as it turns: the factor is 1 without rotation and 1.5 squared plus 1,
    // or 3.25, at a quarter turn.
    const double f = std::pow(3 * std::abs(rotation / kWarpPi), 2) + 1;
    for (int i : kInterior) {
        Point& p = P[std::size_t(i)];
        Point v = p - c;
        QKUtils::rotatePoint(v, rotation);
        p = c + v * f;
    }
    // The shift comes last, so it is neither scaled nor turned and the interior follows the finger
    // one to one.
    if (applyTranslation)
        for (int i : kInterior) P[std::size_t(i)] = P[std::size_t(i)] + iWarpInteriorTranslation;
}

// ---- rendering ----

Rectangle QKWarpProcessor::renderRect() const {
    auto model = iModel.lock();
    if (!model) return Rectangle();
    std::vector<double> mesh(iMesh.size());
    // Control points can lie well outside the surface, so the bounds come from the fine mesh that
    // is actually drawn. It is diced here at single size with no offset, in document coordinates.
    QKUtils::dicePatchMesh(iWarpArray, mesh, MESH_TESSEL, MESH_TESSEL, 1.0, Point(0, 0));
    double x0 = mesh[0], x1 = mesh[0], y0 = mesh[1], y1 = mesh[1];
    for (std::size_t i = 0; i + 1 < mesh.size(); i += 2) {
        x0 = std::min(x0, mesh[i]), x1 = std::max(x1, mesh[i]);
        y0 = std::min(y0, mesh[i + 1]), y1 = std::max(y1, mesh[i + 1]);
    }
    const Rectangle r = wholePixels(Rectangle(x0, y0, x1 - x0, y1 - y0));
    const Rectangle cut = r.intersection(Rectangle(0, 0, model->width(), model->height()));
    // A warp that lies wholly outside the document gives an empty rectangle, which callers test
    // with hasArea.
    return hasArea(cut) ? cut : Rectangle();
}

// Renders the grid into the preview bitmap. Quality 0 is the quick version for drags; other values
// draw at double size and average down, which smooths the edges. After Apply or Cancel the bitmaps
// are gone and the call does nothing.
void QKWarpProcessor::updateWarpBitmap(int quality) {
    auto model = iModel.lock();
    if (!model || !iWarpBitmapData || !iOldWarpBitmapData) return;
    const Rectangle all = iWarpBitmapData->rect();
    auto sprite = std::make_shared<aeris::Sprite>();
    auto& g = sprite->graphics();
    if (quality == 0) {
        iWarpBitmapData->fillRect(all, 0x00000000);
        QKUtils::dicePatchMesh(iWarpArray, iLowMesh, MESH_LOW_TESSEL, MESH_LOW_TESSEL, 1.0, Point(0, 0));
        // The texture coordinates are fractions from 0 to 1, so the reduced texture covers the
        // same surface as the full one.
        g.beginBitmapFill(iLowOldWarpBitmapData, std::nullopt, true, false);
        g.drawTriangles(iLowMesh, iLowMeshIndexes, iLowMeshUVData, "none");
        g.endFill();
        iWarpBitmapData->draw(sprite, std::nullopt, std::nullopt, "", std::nullopt, false);
        return;
    }
    const Rectangle R = renderRect();
    iWarpBitmapData->lock();
    const int W = model->width(), H = model->height();
    // The halved draw writes every pixel of R: only the rest is cleared first.
    const bool halved = hasArea(R) && !(2 * R.width < W && 2 * R.height < H);
    // In a 1000 x 800 document an area of 400 x 300 doubles to 800 x 600 and takes the temporary
    // bitmap. An area of 600 x 300 doubles to a width of 1200, over the document's, and takes the
    // halved draw.
    if (halved) {
        const double right = std::min(all.width, R.x + R.width), bottom = std::min(all.height, R.y + R.height);
        // The four strips above, below, left and right of R. Strips without area are skipped, as
        // when R touches the document's edge.
        for (const Rectangle& part : {Rectangle(0, 0, all.width, R.y), Rectangle(0, bottom, all.width, all.height - bottom),
                                      Rectangle(0, R.y, R.x, bottom - R.y), Rectangle(right, R.y, all.width - right, bottom - R.y)})
            if (hasArea(part)) iWarpBitmapData->fillRect(part, 0x00000000);
    } else {
        iWarpBitmapData->fillRect(all, 0x00000000);
    }
    if (hasArea(R)) {
        // The surface at double size with R's corner at the origin, halved onto the bitmap.
        QKUtils::dicePatchMesh(iWarpArray, iMesh, MESH_TESSEL, MESH_TESSEL, 2.0, Point(-2 * R.x, -2 * R.y));
        g.beginBitmapFill(iOldWarpBitmapData, std::nullopt, true, false);
        g.drawTriangles(iMesh, iMeshIndexes, iMeshUVData, "none");
        g.endFill();
        const int w = int(2 * R.width), h = int(2 * R.height);
        if (!halved) {
            auto render = std::make_shared<aeris::BitmapData>(w, h, true, 0x00000000);
            render->draw(sprite, std::nullopt, std::nullopt, "", std::nullopt, false);
            // Half the scale undoes the doubling, and the offset puts the result back at R's
            // corner.
            iWarpBitmapData->draw(render, aeris::Matrix(0.5, 0, 0, 0.5, R.x, R.y), std::nullopt, "", std::nullopt, false);
            render->dispose();
        } else {
            // No bitmap larger than the document: the double-size surface is drawn two rows
            // at a time and each 2 x 2 block's mean written, in bands on threads.
            std::vector<aeris::Point> device(iMesh.size() / 2);
            // The mesh stores x and y alternately, while the raster takes points, hence half as
            // many entries.
            for (std::size_t i = 0; i < device.size(); ++i) device[i] = aeris::Point(iMesh[2 * i], iMesh[2 * i + 1]);
            std::vector<std::array<int, 3>> triangles;
            for (std::size_t i = 0; i + 2 < iMeshIndexes.size(); i += 3)
                triangles.push_back({iMeshIndexes[i], iMeshIndexes[i + 1], iMeshIndexes[i + 2]});
            const aeris::BitmapData& texture = *iOldWarpBitmapData;
            // The stride is in bytes and a pixel takes four, so dividing gives the row step in
            // pixels that the raster expects.
            const aeris::MeshRaster raster(device, iMeshUVData, triangles,
                                           {texture.row(0), std::size_t(texture.stride()) / 4, texture.width(),
                                            texture.height(), true});
            const int x0 = int(R.x), y0 = int(R.y);
            const int x1 = std::min(iWarpBitmapData->width(), int(R.x + R.width));
            const int y1 = std::min(iWarpBitmapData->height(), int(R.y + R.height));
            // row() flushes the surface: once, then step by the stride.
            const std::size_t stride = std::size_t(iWarpBitmapData->stride()) / 4;
            // The target pointer starts at R's top left pixel: y0 whole rows down, then x0 pixels
            // along.
            aeris::drawHalved(raster, iWarpBitmapData->row(0) + std::size_t(y0) * stride + std::size_t(x0), stride,
                              x1 - x0, y1 - y0);
            // The pixels were written through a raw pointer, past the bitmap's drawing calls, so
            // the change has to be reported by hand.
            iWarpBitmapData->markChanged(Rectangle(x0, y0, x1 - x0, y1 - y0));
        }
    }
    iWarpBitmapData->unlock();
}

// Lays a fresh grid over the selection or the whole document. It neither renders nor records a
// step.
void QKWarpProcessor::updateWarpMesh() {
    iWarpRectangle = calculateRectFromArray();
    resetWarpArray();
}

// ---- apply and the bitmaps' lives ----

void QKWarpProcessor::applyWarp() {
    // Writes the preview into the layer and, if there is a selection, reshapes it to match.
    // onWarpApply has already cleared iOpen, so this runs once per session.
    auto model = iModel.lock();
    auto layers = model ? model->layerManager() : nullptr;
    auto layer = layers ? layers->currentLayer() : nullptr;
    if (!layer || !iWarpBitmapData) return;
    const Rectangle doc(0, 0, model->width(), model->height());
    const Rectangle covered = renderRect();
    // The changed area is where the pixels went together with where they came from. With a source
    // from 0 to 100 and a warp covering 50 to 180 it is 0 to 180. Without the source part the
    // emptied area would be missing from the step.
    const Rectangle H = (hasArea(covered) ? covered.union_(iTrackSelectionRect) : iTrackSelectionRect).intersection(doc);
    // The source copies are no longer needed once the preview is rendered, and releasing them
    // first makes room for the working bitmap built next.
    disposeHelperBitmapData();
    restoreWorkingBitmap();
    auto working = layers->workingBitmapData();
    restoreModelSelection();
    if (!working) {
        // Nothing to write the pixels through: the layer stays as it was.
        disposeWarpBitmapData();
        layers->endPreviewBitmap(doc);
        kit::releaseEditor(model);
        return;
    }
    // The working bitmap has a hole where the source was, so the warped pixels are drawn over what
    // remained of the layer.
    working->draw(iWarpBitmapData, std::nullopt, std::nullopt, "", std::nullopt, false);
    auto group = model->undoManager()->createGroup(getUndoTitle(), "", nullptr);
    model->takeSimpleLayerBitmap(layer, working, H, group);
    auto selection = model->selection();
    if (!selection->empty() && hasArea(H)) {
        auto mask = std::make_shared<aeris::BitmapData>(int(H.width), int(H.height), true, 0x00000000);
        // The mask is read from the preview's alpha, so this must happen before the preview is
        // disposed below.
        mask->copyChannel(iWarpBitmapData, H, Point(0, 0), aeris::BitmapDataChannel::ALPHA,
                          aeris::BitmapDataChannel::ALPHA);
        // Within H the selection becomes the warped pixels' coverage; outside it stays.
        selection->applyToSelection(mask, H, true, group, false, true);
    }
    disposeWarpBitmapData();
    // Pixels and selection are in the same group, so one undo takes both back.
    model->undoManager()->addGroup(group);
    layers->endPreviewBitmap(H);
    kit::releaseEditor(model);
}

void QKWarpProcessor::disposeWorkingBitmapData() {
    if (auto model = iModel.lock()) model->layerManager()->disposeWorkingBitmap();
    iIsWorkingBitmapDisposed = true;
}

// The working bitmap again, as the layer with the source area taken away.
void QKWarpProcessor::restoreWorkingBitmap() {
    // Does nothing when the working bitmap was kept because of a selection. Clearing the flag
    // right away makes a second call harmless.
    if (!iIsWorkingBitmapDisposed) return;
    iIsWorkingBitmapDisposed = false;
    auto model = iModel.lock();
    if (!model) return;
    auto layers = model->layerManager();
    layers->setupWorkingBitmap();
    auto working = layers->workingBitmapData();
    if (!working) return;
    if (auto layer = layers->currentLayer()) layer->copyPixelBitmapData(working, Point(0, 0));
    working->fillRect(iTrackSelectionRect, 0x00000000);
}

// Dropping the pointers after disposal lets this be called again, as closeOverlay does after Apply
// or Cancel, and makes updateWarpBitmap return early.
void QKWarpProcessor::disposeHelperBitmapData() {
    if (iLowOldWarpBitmapData) iLowOldWarpBitmapData->dispose();
    if (iOldWarpBitmapData) iOldWarpBitmapData->dispose();
    iLowOldWarpBitmapData = nullptr;
    iOldWarpBitmapData = nullptr;
}

// The preview leaves the layer's sprite before its pixels are disposed, so the display has no dead
// bitmap to draw.
void QKWarpProcessor::disposeWarpBitmapData() {
    if (iWarpBitmap)
        if (auto parent = iWarpBitmap->parent()) parent->removeChild(iWarpBitmap);
    if (iWarpBitmapData) iWarpBitmapData->dispose();
    if (iWarpBitmap) iWarpBitmap->setBitmapData(nullptr);
    iWarpBitmap = nullptr;
    iWarpBitmapData = nullptr;
}

// Ends the session without writing the preview to the layer. iOpen is cleared first, so a call
// that comes in through closeOverlay finds nothing to cancel. It returns true whether or not a
// session was open.
bool QKWarpProcessor::onWarpCancel() {
    if (iOpen) {
        iOpen = false;
        iTrackMode = TRACK_NONE;
        disposeHelperBitmapData();
        disposeWarpBitmapData();
        restoreWorkingBitmap();
        restoreModelSelection();
        if (auto model = iModel.lock()) {
            model->layerManager()->endPreviewBitmap(Rectangle(0, 0, model->width(), model->height()));
            kit::releaseEditor(model);
        }
    }
    return true;
}

bool QKWarpProcessor::onWarpApply() {
    if (iOpen) {
        // Cleared before the work, so that closing the panel afterwards is not taken for Cancel.
        iOpen = false;
        iTrackMode = TRACK_NONE;
        applyWarp();
    }
    return true;
}

// ---- tracking ----

void QKWarpProcessor::startPointTracking(app::QKEditorView& view, const Point& point,
                                         const std::shared_ptr<neb::NEBEventMessage>&) {
    const int t = aeris::getTimer();
    iTrackLastPos = point;
    iTrackMode = TRACK_NONE;
    if (!iOpen) return;
    // The touch distance is in screen units, the point in document units. At zoom 2 a distance of
    // 20 on screen is 10 in the document, so handles stay equally easy to hit at any zoom.
    const double reach = QKUtils::touchDistance() / view.get_zoomFactor();
    const auto hits = getWarpControlPoint(point, reach);
    if (!hits.empty()) {
        iTrackInfoObject = hits.front();
        iTrackMode = TRACK_WARP;
        // The state before the drag, which endPointTracking hands to recordStep as the value to
        // undo to.
        iWarpInfo = createWarpInfo();
        updateSelection(false);
    }
    iTrackLastClickTime = t;
}

void QKWarpProcessor::currentPointTracking(app::QKEditorView& view, const Point& start, const Point& current,
                                           const Point& previous, const std::shared_ptr<neb::NEBEventMessage>& event) {
    // A touch that hit no handle left the mode at TRACK_NONE, so moving it changes nothing.
    if (iTrackMode != TRACK_WARP) return;
    iWarpDirty = true;
    perturbWarpMesh(start, current, event && event->get_shiftKey(), iTrackInfoObject);
    // Rendered while the finger goes slowly; a fast move redraws only the grid.
    const double d = 2 / view.get_zoomFactor();
    // The limit is two screen pixels for each move: at zoom 4 that is half a document pixel on
    // either axis.
    if (std::abs(current.x - previous.x) < d && std::abs(current.y - previous.y) < d) updateWarpBitmap(0);
    updateSelection(false);
}

void QKWarpProcessor::endPointTracking(app::QKEditorView&, const Point&, const Point&, const Point&,
                                       const std::shared_ptr<neb::NEBEventMessage>&) {
    if (iTrackMode != TRACK_WARP) return;
    iTrackMode = TRACK_NONE;
    updateSelection(true);
    // Recording the step also renders finely, which replaces the rough picture of the drag, or an
    // outdated one if the last moves were too fast to be rendered.
    recordStep("$$$/WarpProcessor/Warp=Warp", iWarpInfo);
}

// Applies before the panel goes. With iOpen already false, a closeOverlay that follows only cleans
// up.
void QKWarpProcessor::commitOverlay() {
    onWarpApply();
    endUI();
}

void QKWarpProcessor::cancelOverlay() {
    onWarpCancel();
    endUI();
}

// Handles the reset button here and passes everything else to the base class, which was given the
// names of the apply and cancel messages in the constructor.
bool QKWarpProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& sel = message->get_selector();
    if (sel == "ResetWarp") {
        onWarpReset();
        return true;
    }
    return QKCanvasOverlayProcessor::controlMessage(message);
}

}  // namespace editor::processor

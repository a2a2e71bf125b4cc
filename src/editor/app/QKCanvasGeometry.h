#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "aeris/display/Matrix3D.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"

namespace aeris {
class BitmapData;
}

// The arithmetic of the editor canvas, apart from any display: fitting, pan and zoom
// steps, gesture thresholds, cursor and info-window placement, the exploded 3D view and
// the compositor's matrices. The editor view and the compositor call these; tests check
// them without a window.
namespace editor::app::canvas {

constexpr double MAX_ZOOM = 4.0;
constexpr double MIN_ZOOM = 0.1;
// A first touch that moves farther than this (view units) decides a gesture; up to it the
// touch is a tap.
constexpr double TAP_DISTANCE = 14;
// A touch that begins closer than this to the cursor's thumb marker grabs the cursor.
constexpr double CURSOR_GRAB_DISTANCE = 30;
// The 3D layer view's limits: tilt in degrees, depth and position of the stack.
constexpr double ZLAYER_MAX_ANGLE = 80;
constexpr double ZLAYER_MAX_DEPTH = 200;
constexpr double ZLAYER_MAX_POSITION = 512;
// Degrees of tilt per g of the accelerometer.
constexpr double ACCELEROMETER_DEGREES = -60;
constexpr int PERSPECTIVE_WINDOW = 7;
constexpr int PERSPECTIVE_TEXTURE_SIZE = 512;

struct PanZoom {
    aeris::Point offset;
    double zoom = 1;
};

// floor(z) with windows under 480 px (interface zoom below 1) counted as 1: the model
// scales the view by floor(z) / z, which must not be 0.
double wholeInterfaceZoom(double interfaceZoom);
// z / floor(z), the factor from device-corrected view units to the area the model gives.
double interfaceAreaFactor(double interfaceZoom);

// The largest zoom up to 1 at which the document fits the area; MIN_ZOOM when the area
// is empty or negative.
double fitZoom(double areaWidth, double areaHeight, int docWidth, int docHeight);
// The view's set-up: the document fitted into the area (less 20 × 150 units for the bars)
// and centred in the view's own size.
PanZoom setupFit(double viewWidth, double viewHeight, double areaWidth, double areaHeight,
                 int docWidth, int docHeight, double interfaceZoom);
// The same with the bars as they are drawn: the document fitted into `freeArea` (the
// container's part left free by the bars, in the area's units), 10 units in from each of
// its edges, and centred on it, counted from the view's centre.
PanZoom setupFitBetweenBars(double viewWidth, double viewHeight, double areaWidth, double areaHeight,
                            const aeris::Rectangle& freeArea, int docWidth, int docHeight, double interfaceZoom);
// The offset after a resize keeps the document where it was relative to the view centre.
aeris::Point sizeToOffset(const aeris::Point& offset, double oldWidth, double oldHeight,
                          double newWidth, double newHeight);
// The zoom delta pulled onto 25, 50, 100, 150, 200, 300 or 400 % when the candidate zoom
// lies within 4 % (of the candidate) of it; otherwise the delta itself.
double snapZoomDelta(double zoom, double delta);

// One step of a two-finger pan and zoom from the positions and state at its start: the
// document point under the start midpoint stays under the current midpoint. Zero finger
// distances at both ends keep the zoom.
PanZoom pinchStep(double oldZoom, const aeris::Point& oldOffset, const aeris::Point& startA,
                  const aeris::Point& startB, const aeris::Point& currentA, const aeris::Point& currentB);
// The three-finger tap: at 100 % the document fits the free content area (10-unit
// margin), otherwise back to 100 % about the fingers' centre.
PanZoom resetZoom(double oldZoom, const aeris::Point& offset, const aeris::Rectangle& contentArea,
                  int docWidth, int docHeight, double interfaceZoom, const aeris::Point& centre);
// The alt-wheel: zoom about the pointer by delta / 20, snapped and kept within limits.
PanZoom wheelZoom(double zoom, const aeris::Point& offset, const aeris::Point& point, double delta);
// A run of wheel notches at one pointer from `start`: the zoom the notches' sum `delta`
// reaches from the start's zoom (not from each notch's snapped result, so as many notches
// back return to the start), snapped and kept within limits, about the pointer from the
// start's offset. Applied notch by notch the snaps and the whole offsets piled up: 8 in and
// 8 out left another zoom.
PanZoom wheelRunZoom(const PanZoom& start, const aeris::Point& point, double delta);

double distance(const aeris::Point& a, const aeris::Point& b);
aeris::Point midpoint(const aeris::Point& a, const aeris::Point& b);
// A finger that moved more than TAP_DISTANCE has started a gesture.
bool movedPastTap(const aeris::Point& start, const aeris::Point& current);
// A touch beginning this close to the thumb marker grabs the cursor.
bool grabsCursor(const aeris::Point& start, const aeris::Point& thumb);

// Cursor visibility: shown for any of the three reasons; the thumb marker only for the
// touch cursor, never under a hovering pen.
struct CursorVisibility {
    bool visible = false;
    bool thumb = false;
};
CursorVisibility cursorVisibility(bool thumbVisible, bool penVisible, bool forceVisible);
// The click indicator sits lower left, above the panels stacked at the bottom.
aeris::Point clickCursorPosition(double clipWidth, double clipHeight, double viewHeight,
                                 double interfaceZoom, double bottomStackPos);
// Where the info window goes: in the stage cache's root container scaled by the interface
// zoom, or (big mode) in the view itself.
struct InfoPlacement {
    aeris::Point position;
    double scale = 1;
    bool inRootContainer = false;
};
InfoPlacement infoWindowPlacement(double viewWidth, double clipWidth, double clipHeight,
                                  double interfaceZoom, bool useStageCache);
// "%1 %" with %1 replaced by floor(zoom × 100).
std::string zoomLabel(const std::string& pattern, double zoom);

// 3D layer view.
struct Angles {
    double x = 0;
    double y = 0;
};
// One finger turns the stack half a degree per unit, within ±80 degrees.
Angles dragRotation(const Angles& old, const aeris::Point& start, const aeris::Point& current);
// Two fingers: pinching together pushes the stack deeper (within ±200), their midpoint
// moves it (within ±512).
struct Stack3D {
    aeris::Point position;
    double depth = 0;
};
Stack3D pinch3D(const Stack3D& old, const aeris::Point& startA, const aeris::Point& startB,
                const aeris::Point& currentA, const aeris::Point& currentB);
Angles accelerometerRotation(double accelerationX, double accelerationY);

// The software renderer's transform of layer i of n: the plane centred, 100 units deeper
// per layer below the top, tilted, and one view width in front of the camera.
aeris::Matrix3D zLayerMatrix(int index, int count, int docWidth, int docHeight, double angleX, double angleY,
                             double viewWidth);
// A corner through the matrix, projected with the focal length viewWidth / 2 about the
// view centre; t = f / z.
struct Projected {
    aeris::Point point;
    double t = 0;
};
Projected projectZ(const aeris::Matrix3D& m, double x, double y, double viewWidth, double viewHeight);

// The perspective stack's window of at most seven layers around the current one and each
// layer's opacity (a window end with layers beyond it at half, a hidden layer at 0.1).
struct LayerWindow {
    int start = 0;
    int count = 0;
    std::vector<double> alphas;
};
LayerWindow layerWindow(const std::vector<bool>& visible, const std::vector<double>& alpha, int current);
// The perspective quad: the document's longer side becomes 512.
void perspectiveQuadSize(int docWidth, int docHeight, int& width, int& height);

// The compositor's matrices.
aeris::Matrix3D makeOrthoProjection(double width, double height);
aeris::Matrix3D makePerspectiveProjection(double width, double height, double a, double b, double c);
struct WorldParams {
    double width = 512, height = 512;  // the quad
    double zScale = 1, scaleX = 1, scaleY = 1;
    double z = 0, zOffset = 0;
    double rotationX = 0, rotationY = 0;
    aeris::Point positionOffset;
    double x = 0, y = 0;
};
aeris::Matrix3D worldTransform(const WorldParams& p);
aeris::Matrix3D modelTransform(double bitmapWidth, double bitmapHeight, double scaleX, double scaleY,
                               const aeris::Point& position);
// The perspective frame's view matrix: centred, screen y down.
aeris::Matrix3D perspectiveViewMatrix(double viewWidth, double viewHeight);
// World, then view, then projection, for layer entry i (depth −50 · i).
aeris::Matrix3D perspectiveLayerMatrix(WorldParams p, int index, double viewWidth, double viewHeight);

// The picture GPU mode shows and a gesture moves: the composite, taken once, of the
// document's part within half a view around the view (`area`, whole view pixels when it was taken,
// at most maxSide a side), with the scale and document origin of that moment.
struct GestureCache {
    aeris::Rectangle area;
    double scale = 1;
    aeris::Point position;
};
GestureCache gestureCacheArea(double docWidth, double docHeight, double scale, const aeris::Point& position,
                              double viewWidth, double viewHeight, int maxSide);
// Whether the picture still holds every document pixel the view shows at this scale and
// origin and is not magnified past twice its own scale (its pixels would show); `exact`
// (no gesture): only at its own scale, moved by whole pixels, so it shows what compositing
// the layers shows.
bool gestureCacheCovers(const GestureCache& cache, double docWidth, double docHeight, double scale,
                        const aeris::Point& position, double viewWidth, double viewHeight, bool exact = false);
// Whether a gesture nears the picture's end: it would not hold the view grown by a quarter
// on every side, or it is magnified past one and a half times its scale.
bool gestureCacheNearsEdge(const GestureCache& cache, double docWidth, double docHeight, double scale,
                           const aeris::Point& position, double viewWidth, double viewHeight);
// The parts of `whole` outside `cut` (cut within whole): at most four bands.
std::vector<aeris::Rectangle> rectangleMinus(const aeris::Rectangle& whole, const aeris::Rectangle& cut);
// Where the picture's area lies in the view now: moved and scaled as the document is.
aeris::Rectangle gestureCacheQuad(const GestureCache& cache, double scale, const aeris::Point& position);

// The canvas background: one checker pixel per 10 × 10 cell, 0xDDDDDD at the origin
// alternating with white, and the back-colour strips right of and below the document.
int checkerWidth(int docWidth);
int checkerHeight(int docHeight);
void drawChecker(aeris::BitmapData& target);
aeris::Rectangle rightStrip(int docWidth, int docHeight);
aeris::Rectangle bottomStrip(int docWidth, int docHeight);

}  // namespace editor::app::canvas

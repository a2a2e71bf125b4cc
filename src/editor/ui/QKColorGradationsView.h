#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/display/Point.h"
#include "editor/processor/QKAdjustmentViews.h"
#include "neb/view/NEBView.h"

namespace aeris {
class Graphics;
class Shape;
}  // namespace aeris

namespace editor::ui {

// The curves panel's graph ("qkcolorgradationsview", the panel's "curvesView"): four tone
// curves (composite, red, green, blue) as short lists of Bezier points on a square graph
// inset CURVE_VIEW_MARGIN from every edge. A touch grabs the point within M pixels
// horizontally or adds one in a free gap; a drag moves it (the end points only
// vertically, inner points at least M pixels from their neighbours, clamped to the graph).
// "CurveChanged" goes to the panel module (attribute "module") at each release, after a
// reset or a deletion, and once as a test message when the finger rests for two hold
// ticks after a move. Handles "ResetFilter", "RGBMode" (the channel radio group) and
// "deleteKnob".
class QKColorGradationsView : public neb::NEBView, public processor::QKCurvesViewInterface {
public:
    static constexpr double CURVE_VIEW_MARGIN = 30;
    static constexpr const char* CURVE_CHANGE_SELECTOR = "CurveChanged";
    static constexpr const char* SELECTION_CURSOR = "addCursor";
    static constexpr const char* MOVE_CURSOR = "moveCursor";

    using PointList = std::vector<Point>;

    QKColorGradationsView();

    neb::NEBObjectPtr get_module() const { return iModule.lock(); }
    // The layout's "module" attribute sets it; an owner building the view may too.
    void set_module(const neb::NEBObjectPtr& module) { iModule = module; }
    int get_curveMode() const { return iCurveMode; }
    // Stores the mode only: the edited list and the drawing stay (setCurveMode switches).
    void set_curveMode(int mode) { iCurveMode = mode; }
    int get_curPointIdx() const { return iCurPointIdx; }
    const std::string& get_cursorID() const { return iCursorID; }
    // The list being edited.
    const PointList& pointArray() const { return iCurves[std::size_t(iEditedList)]; }
    std::shared_ptr<aeris::Shape> selectionLayer() const { return iSelectionLayer; }

    // ---- the processor's side ----
    void setCurveMode(int mode) override;
    int curveMode() const override { return iCurveMode; }
    // Null restores the default lines. A set holding a list of fewer than two points or
    // whose x does not rise strictly is refused whole (false) and the curves stay.
    bool setPoints(const std::optional<Curves>& points) override;
    Curves getPoints() const override { return iCurves; }
    // Entry i: the curve of `mode` at i / 255, as floor(y x 255 + 0.5); with a source,
    // entry i is table[source[i]] << (shift & 31). Every entry lies on its own segment,
    // however close the points.
    std::vector<std::uint32_t> getLUT(int mode, const std::vector<std::uint32_t>* source = nullptr,
                                      int shift = 0) const override;

    // ---- the curve model ----
    static PointList defaultList();
    // Tangents and handles from the positions: inner points along the chord of their
    // neighbours, handles at the thirds in x; the end points reach halfway to their
    // neighbour's handle (a two-point list is a straight line).
    static void recalcPoints(PointList& list);
    // The edited curve at x, clamped to 0..1; outside 0..1 the end points' heights.
    double getValueForX(double x) const;
    // Index of the point a touch at `point` (view pixels) picks or adds, or -2.
    int addPoint(const aeris::Point& point);

    // ---- view ----
    void readXML() override;
    void postCreate() override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = "") override;
    void changeFocus(bool focus) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;

    std::string className() const override { return "QKColorGradationsView"; }

    // Every segment's 20 lines by forward differencing from the pen at p0, y clamped to
    // the graph (view pixels).
    void drawCubicCurve(const aeris::Point& p0, const aeris::Point& c1, const aeris::Point& c2,
                        const aeris::Point& p1, aeris::Graphics& g) const;

private:
    double graphWidth() const { return iWidth - 2 * CURVE_VIEW_MARGIN; }
    double graphHeight() const { return iHeight - 2 * CURVE_VIEW_MARGIN; }
    aeris::Point toView(double x, double y) const;
    void drawBackground(aeris::Graphics& g) const;
    void drawCurve(const PointList& list, aeris::Graphics& g, std::uint32_t color, double alpha, bool knobs) const;
    void sendChange(bool test);
    PointList& edited() { return iCurves[std::size_t(iEditedList)]; }

    std::weak_ptr<neb::NEBObject> iModule;
    Curves iCurves;
    int iEditedList = MODE_CURVE;
    int iCurPointIdx = -1;
    double iMinX = 0, iMaxX = 0;
    std::uint32_t iCurveColor = 0xFFFFFF, iRedColor = 0xFF0000, iGreenColor = 0x00FF00, iBlueColor = 0x0000FF;
    bool iCurveDirty = false;
    int iCurveDirtyCounter = 0;
    aeris::Point iTrackDiff;
    int iCurveMode = MODE_CURVE;
    std::string iCursorID = SELECTION_CURSOR;
    std::shared_ptr<aeris::Shape> iBackgroundLayer;
    std::shared_ptr<aeris::Shape> iSelectionLayer;
};

}  // namespace editor::ui

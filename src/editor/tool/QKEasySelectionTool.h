#pragma once

#include <memory>
#include <vector>

#include "editor/tool/QKSelectionTool.h"

namespace aeris {
class BitmapData;
class Sprite;
}  // namespace aeris

namespace editor::tool {

// A lasso that snaps to the image's edges (class id "qkeasyselectiontool"). The drawn loop
// keeps a vertex about every 2 document pixels (clamped onto the document), shows as a
// thick half-transparent blue line, and on release is closed, walked inward for 40 passes
// over two edge maps (full and one eighth size; a vertex stops on the crest of an edge)
// and filled even-odd into the selection. When no vertex rests on an edge the drawn loop
// is filled; a loop the walk empties changes nothing. A tap in the new mode clears.
// Script thread only.
class QKEasySelectionTool : public QKSelectionTool {
public:
    static constexpr int PASSES = 40;
    static constexpr double WEAK_EDGE = 6;
    static constexpr double CROWDING = 2;
    static constexpr double PROBE = 5;
    static constexpr int COARSE_SCALE = 8;

    struct Vertex {
        aeris::Point p, oldP, saveP;
        double edgeValue = 0;
        bool sticky = false;
        aeris::Point direct;
        aeris::Point leftP, rightP, oldLeftP, oldRightP, bestLeftP, bestRightP;
        double leftEdgeValue = 0, rightEdgeValue = 0;
    };
    using Points = std::vector<Vertex>;

    QKEasySelectionTool();

    void activate(bool active) override;
    void startPointTracking(app::QKEditorView& view, const aeris::Point& point,
                            const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                              const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                          const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void panZoomChanged() override;

    virtual void addVertex(Points& points, const aeris::Point& point, const aeris::Rectangle& bounds) const;
    virtual std::shared_ptr<aeris::BitmapData> buildEdgeMap(int scale = 1) const;
    virtual std::string getSelectionTypeIconID() const { return "toolIconSelectionLasso"; }
    virtual void drawLasso(app::QKEditorView& view, aeris::Sprite& sprite, const Points& points) const;
    virtual void closePoints(Points& points, const aeris::Rectangle& bounds) const;
    virtual void adjustPoints(Points& points) const;
    virtual void applyToSelection(Points& points);

    // The walk's steps (all on the closed ring of vertices).
    static void smoothPoints(Points& points);
    static bool calculateDirections(Points& points, double margin);
    static void iteratePoints(Points& points, double dir, const aeris::BitmapData& edgeMap,
                              const aeris::BitmapData& coarseEdgeMap, int pass);
    static void interpolatePoints(Points& points);
    static void smoothNonStickyPoints(Points& points);
    static void smoothMarginPoints(Points& points);
    static void iterateMarginPoints(Points& points, double dir, const aeris::BitmapData& edgeMap, double step);
    // v1 x v8 / 256: v1 the fine map's blue byte at the point, v8 the largest of the coarse
    // map's at the point's coarse pixel and its eight neighbours (0 off the fine map).
    static double edgeStrength(const aeris::BitmapData& edgeMap, const aeris::BitmapData& coarseEdgeMap,
                               const aeris::Point& point);

    // The outline while a gesture draws one; null between gestures.
    const std::shared_ptr<Points>& get_points() const { return iPoints; }
    const std::shared_ptr<aeris::Sprite>& get_drawSprite() const { return iDrawSprite; }
    bool get_useMerged() const { return iUseMerged; }

    std::string className() const override { return "QKEasySelectionTool"; }

private:
    bool iUseMerged = true;
    std::shared_ptr<aeris::Sprite> iDrawSprite;
    std::shared_ptr<Points> iPoints;
};

}  // namespace editor::tool

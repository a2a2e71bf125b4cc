#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "editor/processor/QKCanvasOverlayProcessor.h"
#include "neb/application/NEBUndoManager.h"

namespace aeris {
class Bitmap;
class BitmapData;
class DisplayObject;
class Sprite;
}  // namespace aeris

namespace editor::processor {

// Bends the current layer's pixels (the working rectangle cut to the layer's content; only
// the selected pixels within a selection) through one bicubic patch whose 4 x 4 control
// grid the user reshapes by 17 handles on the canvas. The twelve boundary points are moved
// directly (corners keep straight edges straight); the four interior points follow the
// boundary by the Coons rule and are then scaled, turned and moved as a group; the two bend
// handles move the middle rows or columns. Each finished drag (and Reset) is one step of the
// panel's own undo manager; Apply writes the warped pixels into the layer, with the
// selection following them, as one document step "Apply Warp"; Cancel changes nothing. The
// panel is "warpModule".
//
// Rendering: during a drag a 4 x 4 vertex mesh over a half- (quarter-, above 1024 px)
// size texture; after each step a 20 x 20 mesh over the full source drawn at double size
// and halved. Meshes sample the texture without smoothing, texel centres at pixel
// centres, so an undeformed grid gives the source back exactly.
class QKWarpProcessor : public QKCanvasOverlayProcessor {
public:
    static constexpr double RECTANGLE_MARGIN = 8.0;
    static constexpr int TRACK_NONE = 0;
    static constexpr int TRACK_POINT = 2;
    static constexpr int TRACK_WARP = 3;
    static constexpr int WARP_MODE_BEZIER = 0;
    static constexpr int WARP_MODE_COONS = 1;
    static constexpr int WARP_MODE_LINEAR = 2;
    static constexpr int WARP_MODE_BENDHORIZ = 3;
    static constexpr int WARP_MODE_BENDVERT = 4;
    static constexpr int WARP_MODE_BLOW = 5;
    static constexpr int WARP_MODE_INTERIOR_TRANSLATE = 6;
    static constexpr int WARP_MODE_INTERIOR_ROTATE = 7;
    static constexpr int WARP_MODE_INTERIOR_SCALE = 8;
    static constexpr int MESH_TESSEL = 20;
    static constexpr int MESH_LOW_TESSEL = 4;
    static constexpr const char* MODULE_ID = "warpModule";
    static constexpr const char* UNDO_SELECTOR_WARP = "warp";

    using Grid = std::vector<aeris::Point>;  // 16 points, index column + 4 x row

    // The state a step restores: the grid and the interior transform.
    struct WarpInfo {
        aeris::Rectangle warpRect;
        aeris::Point interiorScale{1, 1};
        aeris::Point interiorTranslation{0, 0};
        double interiorRotation = 0;
        double warpXScale = 0, warpYScale = 0;
        Grid warpArray = Grid(16);
        bool operator==(const WarpInfo&) const = default;
        aeris::Value toValue() const;
        static WarpInfo fromValue(const aeris::Value& value);
    };

    // What a touch grabbed: the handle, how a drag of it changes the grid, and the values
    // the drag starts from.
    struct TrackInfo {
        int warpMode = WARP_MODE_BEZIER;
        double distance = 0;
        aeris::Point p;
        int meshIndex = -1, meshIndex2 = -1;
        double startRotation = 0;
        aeris::Point midP, startP, startScale{1, 1}, startTranslation;
    };

    QKWarpProcessor();
    ~QKWarpProcessor() override;

    std::string getUndoTitle() override { return "Apply Warp"; }

    // ---- the grid on the canvas ----
    virtual void initSelection();
    virtual void updateSelection(bool showHandles = true);
    virtual void clearSelection();
    virtual bool hasSelection() const;
    void panZoomChanged() override { updateSelection(true); }
    virtual void drawWarpMesh(app::QKEditorView& view, aeris::Sprite& sprite, bool showHandles);

    // ---- state and steps ----
    WarpInfo createWarpInfo() const;
    virtual void setWarpArrayFromInfo(const WarpInfo& info);
    virtual void resetWarpArray();
    virtual void clearWarpArray();
    const WarpInfo& warpInfo() const { return iWarpInfo; }
    void setWarpInfo(const WarpInfo& info) { iWarpInfo = info; }

    // ---- the patch ----
    static Grid getMeshRealPointsForBezier(const Grid& control);
    static Grid getMeshBezierPointsForReal(const Grid& real);
    // s1 and s2 (the curve's points at 1/3 and 2/3) become its inner control points.
    static void convertAnchorsToBezierCurve(const aeris::Point& a, aeris::Point& s1, aeris::Point& s2,
                                            const aeris::Point& d);
    // The 17 handles: boundary real points 0, 1, 2, 3, 4, 7, 8, 11, 12, 13, 14, 15, then
    // rotate, translate, scale, bend-horizontal and bend-vertical.
    std::vector<aeris::Point> getWarpControlPoints() const;
    // The handles strictly within `reach` of the point, nearest first.
    std::vector<TrackInfo> getWarpControlPoint(const aeris::Point& point, double reach = 4) const;
    bool supportsAdvancedLassoSelection() const { return true; }
    // Bounds of the 16 real points.
    aeris::Rectangle getWarpRect() const;
    // A point of the warp rectangle through the patch; a point outside it as it is.
    aeris::Point warpPoint(const aeris::Point& point) const;
    aeris::Rectangle calculateRectFromArray() const;

    // ---- a drag's change ----
    virtual void perturbWarpMesh(const aeris::Point& start, const aeris::Point& current, bool shift,
                                 const TrackInfo& record);
    virtual void adjustPointsLinear(const aeris::Point& point, const TrackInfo& record);
    virtual void calcInteriorPoints(bool applyScale = true, bool applyTranslation = true);

    // ---- rendering and apply ----
    // 0: the coarse mesh; any other: the fine one.
    virtual void updateWarpBitmap(int quality = 0);
    virtual void applyWarp();
    virtual void updateWarpMesh();
    // Where the fine render draws and Apply writes: the fine mesh's bounds (bulges between
    // the real points included) in whole pixels, cut to the document.
    aeris::Rectangle renderRect() const;

    // ---- tracking ----
    void startPointTracking(app::QKEditorView& view, const aeris::Point& point,
                            const std::shared_ptr<neb::NEBEventMessage>& event) override;
    void currentPointTracking(app::QKEditorView& view, const aeris::Point& startPoint,
                              const aeris::Point& currentPoint, const aeris::Point& previousPoint,
                              const std::shared_ptr<neb::NEBEventMessage>& event) override;
    void endPointTracking(app::QKEditorView& view, const aeris::Point& startPoint, const aeris::Point& currentPoint,
                          const aeris::Point& previousPoint,
                          const std::shared_ptr<neb::NEBEventMessage>& event) override;
    bool undoMessage(const std::shared_ptr<neb::NEBUndoMessage>& message) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;

    const Grid& warpArray() const { return iWarpArray; }
    Grid& warpArray() { return iWarpArray; }
    double interiorRotation() const { return iWarpInteriorRotation; }
    const aeris::Point& interiorScale() const { return iWarpInteriorScale; }
    const aeris::Point& interiorTranslation() const { return iWarpInteriorTranslation; }
    const aeris::Rectangle& warpRectangle() const { return iWarpRectangle; }
    const aeris::Rectangle& sourceRect() const { return iTrackSelectionRect; }
    int trackMode() const { return iTrackMode; }
    bool warpOpen() const { return iOpen; }
    const std::shared_ptr<aeris::BitmapData>& warpBitmapData() const { return iWarpBitmapData; }
    const std::shared_ptr<aeris::BitmapData>& sourceBitmapData() const { return iOldWarpBitmapData; }
    const std::shared_ptr<aeris::BitmapData>& reducedBitmapData() const { return iLowOldWarpBitmapData; }
    const std::vector<double>& fineMesh() const { return iMesh; }
    const std::array<std::shared_ptr<aeris::DisplayObject>, 17>& spotClips() const { return iSpotClipArray; }

    std::string className() const override { return "QKWarpProcessor"; }

protected:
    void makeClips() override;
    // Not while a warp is open (it would take its own preview as the source), nor without a
    // current layer and the working bitmap.
    bool canOpen() override;
    // The source taken, the grid over it undeformed.
    void openOverlay() override;
    // Closed some other way than Apply or Cancel: the document stays as it was.
    void closeOverlay(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    bool canStep() const override { return iOpen; }
    void stepChanged() override { updateSelection(true); }
    void commitOverlay() override;
    void cancelOverlay() override;

private:
    void releaseModelSelection();
    void restoreModelSelection();
    void restoreWorkingBitmap();
    void disposeWorkingBitmapData();
    void disposeHelperBitmapData();
    void disposeWarpBitmapData();
    void recordStep(const char* titleKey, const WarpInfo& before);
    void onWarpReset();
    bool onWarpCancel();
    bool onWarpApply();

    int iTrackMode = TRACK_NONE;
    aeris::Rectangle iTrackSelectionRect;
    aeris::Rectangle iWarpRectangle;
    Grid iWarpArray = Grid(16);
    WarpInfo iWarpInfo;
    bool iWarpDirty = false;
    double iWarpInteriorRotation = 0;
    aeris::Point iWarpInteriorScale{1, 1};
    aeris::Point iWarpInteriorTranslation{0, 0};
    double iWarpXScale = 0, iWarpYScale = 0;
    TrackInfo iTrackInfoObject;
    int iTrackLastClickTime = 0;
    aeris::Point iTrackLastPos;
    std::shared_ptr<aeris::BitmapData> iLowOldWarpBitmapData;
    std::shared_ptr<aeris::BitmapData> iOldWarpBitmapData;
    std::shared_ptr<aeris::BitmapData> iWarpBitmapData;
    std::shared_ptr<aeris::Bitmap> iWarpBitmap;
    std::vector<double> iMesh, iMeshUVData, iLowMesh, iLowMeshUVData;
    std::vector<int> iMeshIndexes, iLowMeshIndexes;
    std::array<std::shared_ptr<aeris::DisplayObject>, 17> iSpotClipArray;
    bool iIsWorkingBitmapDisposed = false;
    // Between set-up and Apply or Cancel: the source is taken and the selection stored.
    bool iOpen = false;
};

}  // namespace editor::processor

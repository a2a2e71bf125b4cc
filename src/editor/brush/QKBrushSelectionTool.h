#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aeris/display/Point.h"
#include "editor/brush/QKBrush.h"
#include "editor/brush/QKBrushOwner.h"
#include "editor/tool/QKSelectionTool.h"

namespace aeris {
class BitmapData;
class Sprite;
}  // namespace aeris

namespace ui {
class QKBasePanelModule;
}

namespace editor::brush {

// Paints the selection with a soft round brush (class id "qkbrushselectiontool"): a
// stroke shows in the working bitmap above the current layer and on release replaces the
// selection (new), is laid over it (add) or cut out of it (remove) inside the stroke's
// bounds, one "Change Selection" step. A tap clears; the touch-down paints nothing; moves
// shorter than the brush's minimum step add up.
//
// Edge aware (the default): the tip is a star of 64 rays around its centre that shrink
// where the current layer's edge map is strong and grow back by a pixel a step where it
// is not, so a stroke along an object stops at its border; the tip adapts only in the
// first part of a stroke or on slow (short) segments, and stamps every second pixel.
// XML: "sensivity" (the edge pull, 0.75) and "edgeAware"; stored: "edgeAware", "stylus"
// and the brush's own settings. Script thread only.
class QKBrushSelectionTool : public editor::tool::QKSelectionTool, public QKBrushOwner {
public:
    static constexpr int MAX_EDGE_CHECK_PIXELS = 16;
    static constexpr int RAYS = 64;

    // One ray of the tip: its outline point and direction (tip coordinates), its smoothed
    // length and the length the last deformation computed.
    struct Ray {
        aeris::Point p;
        aeris::Point d;
        double r = 4;
        double compR = 4;
    };

    QKBrushSelectionTool();
    ~QKBrushSelectionTool() override;

    void readXML() override;
    void setup() override;
    std::string getCursorForPoint(app::QKEditorView& view, const aeris::Point& point) override;
    virtual void updateBrushCursor();
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void activate(bool active) override;
    void setupSettingsBar(::ui::QKControlBarView& bar) override;
    void startPointTracking(app::QKEditorView& view, const aeris::Point& point,
                            const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                              const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void doEndPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                            const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void setupPanel(const neb::NEBObjectPtr& panel) override;
    void closePanel(const neb::NEBObjectPtr& panel) override;
    void layerChanged() override { iEdgeBitmapDirty = true; }
    void modelSizeChanged() override { iEdgeBitmapDirty = true; }
    void settingsFromXML(const aeris::XML& xml) override;
    void settingsToXML(aeris::XML& xml) override;
    void panZoomChanged() override { updateBrushCursor(); }

    // QKBrushOwner
    std::shared_ptr<QKBrush> getBrush() override { return iBrush; }
    std::uint32_t possiblePressureFlags() override { return 0; }
    std::uint32_t getPressureFlags() override { return 0; }
    void setPressureFlags(std::uint32_t) override {}
    void brushChanged() override;
    void settingsChanged() override { editor::tool::QKSelectionTool::settingsChanged(); }

    // Paints the segment into the bitmap; the point the next segment starts from.
    virtual aeris::Point drawFromTo(const std::shared_ptr<aeris::BitmapData>& bitmap, const aeris::Point& from,
                                    const aeris::Point& to, int steps);
    virtual void updateMaskShape();
    virtual void initPointArray(const aeris::Point& centre);
    virtual void resetPointArray();
    virtual void deformMaskShape(const aeris::Point& point);
    // How hard an edge of strength v (0..255) pulls a ray in: 0 to 1, full from 64 on
    // (the smoothstep of v / 63.75).
    static double edgeWeight(double v);
    virtual void buildEdgeMap(bool force = false);
    virtual void buildEdgeBrush();
    virtual void updateEdgeBrush();
    virtual void updateBrushIcon();

    double get_sensitivity() const { return iSensitivity; }
    void set_sensitivity(double s) { iSensitivity = s; }
    bool get_edgeAware() const { return iEdgeAware; }
    void set_edgeAware(bool on) { iEdgeAware = on; }
    std::uint32_t storedPressureFlags() const { return iPressureFlags; }
    const std::vector<Ray>& get_pointArray() const { return iPointArray; }
    const std::shared_ptr<aeris::BitmapData>& get_edgeBitmap() const { return iEdgeBitmap; }
    bool get_edgeBitmapDirty() const { return iEdgeBitmapDirty; }
    const std::shared_ptr<aeris::BitmapData>& get_brushBitmap() const { return iBrushBitmap; }
    int get_trackCounter() const { return iTrackCounter; }
    const std::shared_ptr<aeris::Sprite>& get_iconSprite() const { return iIconSprite; }
    const std::shared_ptr<aeris::Sprite>& get_cursorSprite() const { return iBrushCursorSprite; }

    std::string className() const override { return "QKBrushSelectionTool"; }

private:
    std::string cursorName() const { return iToolIdent + "Cursor"; }
    // The white patch through the alpha source at the position, laid over the bitmap.
    void stamp(aeris::BitmapData& bitmap, const aeris::Point& position, const std::shared_ptr<aeris::BitmapData>& alpha,
               const aeris::Rectangle& sourceRect);

    double iSensitivity = 0.75;
    bool iEdgeAware = true;
    std::uint32_t iPressureFlags = 0;
    std::shared_ptr<QKBrush> iBrush;
    std::shared_ptr<aeris::Sprite> iMaskShape;
    std::vector<Ray> iPointArray;
    std::shared_ptr<aeris::BitmapData> iEdgeBitmap;
    bool iEdgeBitmapDirty = true;
    std::shared_ptr<aeris::BitmapData> iBrushBitmap;
    int iTrackCounter = 0;
    std::shared_ptr<aeris::Sprite> iIconSprite;
    std::shared_ptr<aeris::Sprite> iBrushCursorSprite;
    aeris::Point iLastPoint;
};

}  // namespace editor::brush

#pragma once

#include <memory>
#include <string>

#include "editor/brush/QKBrushTool.h"
#include "editor/brush/QKEdgeAwareBrush.h"

namespace editor::brush {

// The brush tool with an optional edge-aware mode (class id "qkedgebrushtool"): with the
// mode off it is the brush tool; with it on each stamp is the edge-aware polygon
// (QKEdgeAwareBrush) over the current layer's edge map, composited at once while the
// stroke is tracked. The "Edge Aware" check box of the tool-options bar switches it; the
// state is the settings attribute "edgeAware". A modal start of the document switches
// it off and unticks the box. Script thread only.
class QKEdgeBrushTool : public QKBrushTool {
public:
    static constexpr const char* SELECTOR_EDGE_AWARE = "edgeAwareChanges";

    bool get_edgeAware() const { return iEdgeAware; }
    const QKEdgeAwareBrush& edgeBrush() const { return iEdge; }
    bool needsEdgeAwareRebuild() const { return iNeedsEdgeAwareRebuild; }

    virtual void switchEdgeAwareOff();
    virtual void rebuildEdgeBitmap();
    virtual void edgeAwareChanges();
    virtual void setEdgeAware(bool on);
    virtual void buildEdgeBrush();
    virtual void updateEdgeBrush();

    int get_minSteps() const override;
    std::shared_ptr<aeris::BitmapData> get_brushBitmap() const override;
    void postCreate() override;
    void activate(bool on) override;
    void modelStartsModal() override;
    void handleEnterFrame() override;
    void panZoomDidChange() override;
    void layerChanged() override;
    void startPointTracking(app::QKEditorView& view, const aeris::Point& point,
                            const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void brushChanged() override;
    void drawBrush(const std::shared_ptr<aeris::BitmapData>& bits, const aeris::Point& point) override;
    aeris::Point doDrawFromTo(const std::shared_ptr<aeris::BitmapData>& bits, const aeris::Point& from,
                              const aeris::Point& to) override;
    void compositeEraseBrush(const std::shared_ptr<aeris::BitmapData>& bits, const aeris::Point& pos,
                             const aeris::Rectangle& rect) override;
    void compositeBrush(const std::shared_ptr<aeris::BitmapData>& bits, const aeris::Point& pos,
                        const aeris::Rectangle& rect) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void setupSettingsBar(::ui::QKControlBarView& bar) override;
    void settingsFromXML(const aeris::XML& xml) override;
    void settingsToXML(aeris::XML& xml) override;

    std::string className() const override { return "QKEdgeBrushTool"; }

protected:
    // The colour picker's cursor registered with the canvas as `name` (none where its
    // artwork or the canvas is missing), for the painting tools whose pen button picks.
    void registerPickColorCursor(const char* name);

private:
    void syncEdgeBrush();

    bool iEdgeAware = false;
    QKEdgeAwareBrush iEdge;
    bool iNeedsEdgeAwareRebuild = false;
};

}  // namespace editor::brush

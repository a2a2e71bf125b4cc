#pragma once

#include <memory>
#include <string>

#include "aeris/display/Point.h"
#include "editor/brush/QKFilterTool.h"

namespace editor::brush {

// Drags colour along the stroke (class id "qksmudgetool"): each stamp displaces what is
// visible under the tip (the layer with the stroke so far) backwards along the movement
// since the previous stamp, by up to half of max(1, movement × strength) pixels at the
// tip's centre, fading to no movement at its soft rim. Stamps are drawn in queue order,
// since each measures its movement from the one before. Strength 0 to 1 ("Strength"
// slider, settings attribute "strength"). The displacement is the runtime's
// displacement-map filter (red and green components, wrapping in the patch), computed
// directly on the patch.
class QKSmudgeTool : public QKFilterTool {
public:
    static constexpr const char* SELECTOR_STRENGTH = "strength";

    QKSmudgeTool() { iQueueInOrder = true; }

    std::shared_ptr<aeris::BitmapFilter> createFilter() override;
    void updateBrushMap() override;
    int getIndexInDrawingQueue() override { return 0; }
    void compositeBrush(const std::shared_ptr<aeris::BitmapData>& target, const aeris::Point& pos,
                        const aeris::Rectangle& rect) override;
    void startPointTracking(app::QKEditorView& view, const aeris::Point& point,
                            const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void setupSettingsBar(::ui::QKControlBarView& bar) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void settingsFromXML(const aeris::XML& xml) override;
    void settingsToXML(aeris::XML& xml) override;

    double get_strength() const { return iStrength; }
    const aeris::Point& trackDelta() const { return iTrackDelta; }

    std::string className() const override { return "QKSmudgeTool"; }

private:
    double iStrength = 0.5;
    aeris::Point iTrackVector{0, 0};
    aeris::Point iTrackDelta{0, 0};
    std::shared_ptr<aeris::BitmapData> iDisplaceMap;
    // The displaced patch of a stamp (made with the other two).
    std::shared_ptr<aeris::BitmapData> iMoved;
};

}  // namespace editor::brush

#pragma once

#include <cstdint>

#include "editor/brush/QKEdgeAwareBrushTool.h"
#include "utils/QKUtils.h"

namespace editor::brush {

// The painting brush (class id "qkpainttool", the default tool "paintTool"): paints the
// shared colour (QKTool::globalColor) through the brush tip, and adds a colour item to the
// tool-options bar at index 1. A colour chosen there becomes the shared colour and the
// tool's stored "color". Script thread only.
class QKPaintTool : public QKEdgeBrushTool {
public:
    static constexpr int MAX_EDGE_CHECK_PIXELS = 16;
    static constexpr std::uint32_t DEFAULT_COLOR = 1670094;
    static constexpr const char* PICK_COLOR_CURSOR = "PickColorCursor";

    QKPaintTool();

    void setup() override;
    std::string getCursorForPoint(app::QKEditorView& view, const aeris::Point& point) override;
    std::uint32_t getDrawingColor() override;
    void startPointTracking(app::QKEditorView& view, const aeris::Point& point,
                            const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                              const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                          const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void compositeBrush(const std::shared_ptr<aeris::BitmapData>& target, const aeris::Point& pos,
                        const aeris::Rectangle& rect) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void setupSettingsBar(::ui::QKControlBarView& bar) override;
    void settingsFromXML(const aeris::XML& xml) override;
    void settingsToXML(aeris::XML& xml) override;
    void modelSizeChanged() override {}

    std::uint32_t get_color() const { return iColor; }
    // True while a colour pick (a touch begun with the pen button held) runs.
    bool picking() const { return static_cast<bool>(iSpyGlass); }

    std::string className() const override { return "QKPaintTool"; }

private:
    // Where a bitmap point shows on the stage.
    static aeris::Point stagePoint(app::QKEditorView& view, const aeris::Point& bitmap);
    void showPickedColor(std::uint32_t color);

    std::uint32_t iColor = DEFAULT_COLOR;
    // The loupe of a colour pick (the data entry "spyGlass" marks it too).
    std::shared_ptr<utils::QKUtils::SpyGlass> iSpyGlass;
};

}  // namespace editor::brush

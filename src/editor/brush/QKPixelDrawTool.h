#pragma once

#include <cstdint>
#include <string>

#include "editor/brush/QKBrushTool.h"

namespace editor::brush {

// A brush that paints with the colour it picks up (class id "qkpixeldrawtool"): a stroke
// starts with the pixel under the finger (its alpha becomes the brush's flow) and each
// move mixes the colour under the finger into the paint, 1 / ((d / 2)² + 1) of it with d
// the distance from the start capped at 4. Colours are read from the first layer of the
// document, in big mode from its full-resolution pixels. Script thread only.
class QKPixelDrawTool : public QKBrushTool {
public:
    void closePanel(const std::shared_ptr<::ui::QKBasePanelModule>&) override {}
    void compositeBrush(const std::shared_ptr<aeris::BitmapData>& target, const aeris::Point& pos,
                        const aeris::Rectangle& rect) override;
    void startPointTracking(app::QKEditorView& view, const aeris::Point& point,
                            const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                              const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    std::uint32_t getDrawingColor() override { return iDrawingColor; }

    // The pixel (0xAARRGGBB, unpremultiplied) at the point clamped to the document.
    std::uint32_t sample(const aeris::Point& point) const;

    std::string className() const override { return "QKPixelDrawTool"; }

private:
    int iLayerIndex = 0;
    std::uint32_t iDrawingColor = 0;
};

}  // namespace editor::brush

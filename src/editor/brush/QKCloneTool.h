#pragma once

#include <memory>
#include <string>

#include "aeris/display/Point.h"
#include "editor/brush/QKBrushTool.h"

namespace editor::brush {

// Paints with the current layer's own pixels taken at a fixed offset (class id
// "qkclonetool"). A touch in state SET marks the source at its release point (a cross
// shows it); the next stroke's start fixes the offset (source minus destination), and
// later strokes keep it until the "Source" button or the pen's side button marks a new
// source. Each stamp copies the layer as it was before the stroke through the tip's
// alpha; in big mode from the full-resolution pixels. Script thread only.
class QKCloneTool : public QKBrushTool {
public:
    static constexpr int OFFSET_SET_MODE_NONE = 0;
    static constexpr int OFFSET_SET_MODE_SET = 1;
    static constexpr int OFFSET_SET_MODE_GO = 2;
    static constexpr const char* SELECTOR_OFFSET_BUTTON = "offsetButton";

    void setupSettingsBar(::ui::QKControlBarView& bar) override;
    void activate(bool on) override;
    std::uint32_t getDrawingColor() override { return 0; }
    std::string getCursorForPoint(app::QKEditorView& view, const aeris::Point& point) override;
    void updateBrushCursor() override;
    virtual void showSourceCross(app::QKEditorView& view, bool show);
    void panZoomChanged() override;
    void compositeBrush(const std::shared_ptr<aeris::BitmapData>& target, const aeris::Point& pos,
                        const aeris::Rectangle& rect) override;
    void startPointTracking(app::QKEditorView& view, const aeris::Point& point,
                            const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                              const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                          const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;

    int offsetSetMode() const { return iOffsetSetMode; }
    const aeris::Point& offset() const { return iOffset; }

    std::string className() const override { return "QKCloneTool"; }

protected:
    // The bar's button (item 1) shows whether the next touch marks the source.
    void showButtonSelected(bool selected);

    int iOffsetSetMode = OFFSET_SET_MODE_SET;
    aeris::Point iOffset{0, 0};
};

}  // namespace editor::brush

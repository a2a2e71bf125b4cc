#pragma once

#include <memory>
#include <string>

#include "aeris/display/Point.h"
#include "ui/QKBasePanelButton.h"

namespace aeris {
class Bitmap;
}

namespace editor::app {
class QKModel;
}  // namespace editor::app

namespace editor::brush {

class QKBrushTool;

// The brush tool's panel button ("qkbrushpanelbutton"): a tap opens or closes the brush
// panel as every panel button does; a touch that travels more than half the button's
// height becomes a swipe that sizes the brush, one pixel a point of vertical movement
// (down larger, halves up, 1 to BRUSH_MAX_SIZE), with the inverted tip floating in the
// middle of the workspace and the size in the editor's info window. A swipe opens no
// panel and keeps no undo step. The target is the brush tool; without one the document's
// current tool when that is a brush tool. The attribute "model" names the document.
class QKBrushPanelButton : public ::ui::QKBasePanelButton {
public:
    QKBrushPanelButton();

    std::shared_ptr<app::QKModel> get_model() const { return iModel.lock(); }
    void set_model(const std::shared_ptr<app::QKModel>& model) { iModel = model; }
    bool get_swipeMode() const { return iSwipeMode; }
    std::shared_ptr<aeris::Bitmap> get_brushPreview() const { return iBrushPreview; }

    // The brush tool served: the layout's target, else the document's current brush tool.
    neb::NEBObjectPtr get_target() const override;
    void postCreate() override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void initGraphics() override;
    void deleteGraphics() override;

    void showBrushPreview(const aeris::Point& start);
    void updateSwipe(const aeris::Point& current);
    void updateBrushPreview();

    std::string className() const override { return "QKBrushPanelButton"; }

private:
    std::shared_ptr<QKBrushTool> tool() const;

    std::weak_ptr<app::QKModel> iModel;
    bool iSwipeMode = false;
    std::shared_ptr<aeris::Bitmap> iBrushPreview;
    double iStartSize = 0;
    double iStartHardness = 0;
    aeris::Point iStartPoint;
    std::string iSizeInfoTxt;
    std::string iHardnessInfoTxt;
};

}  // namespace editor::brush

/*
 * Tells a tap from a sizing swipe and runs the swipe. Mouse moves go to the base class until the
 * travel passes a threshold; then showBrushPreview records the starting size and point, and
 * updateSwipe works out the size from those two until the touch ends. endMouseTracking takes the
 * preview down and clears iSwipeMode, the flag that routes both tracking methods. The tool, the
 * workspace and the canvas view may each be missing, so they are looked up and tested on use.
 */
#include "editor/brush/QKBrushPanelButton.h"

#include <algorithm>
#include <cmath>

#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "editor/brush/QKBrush.h"
#include "editor/brush/QKBrushTool.h"
#include "neb/application/NEBApplication.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBWorkspace.h"

namespace editor::brush {

namespace {

// Null without an application or when its workspace is no NEBView; callers test for it and then do
// without the floating preview.
std::shared_ptr<neb::NEBView> workspace() {
    auto application = neb::NEBApplication::get_instance();
    return application ? std::dynamic_pointer_cast<neb::NEBView>(application->get_workspace()) : nullptr;
}

}  // namespace

QKBrushPanelButton::QKBrushPanelButton()
    : iSizeInfoTxt(neb::NEBLocale::getStringForKey("$$$/QKBrushView/Size: %1=Size: %1")),
      iHardnessInfoTxt(neb::NEBLocale::getStringForKey("$$$/QKBrushView/Hardness: %1%=Hardness: %1%")) {}

void QKBrushPanelButton::postCreate() {
    ::ui::QKBasePanelButton::postCreate();
    // Reset first, so that a layout without the attribute, or with an id that names no QKModel,
    // leaves no earlier model in place.
    iModel.reset();
    if (auto id = iXML ? iXML.attributeIfPresent("model") : std::nullopt)
        if (auto model = std::dynamic_pointer_cast<app::QKModel>(neb::NEBCoreUtils::getObjectForID(*id))) iModel = model;
}

// Looked up on each call, so it follows a change of the document's current tool. A target of
// another type does not count here and the current tool is tried instead; null when neither is a
// brush tool.
std::shared_ptr<QKBrushTool> QKBrushPanelButton::tool() const {
    if (auto target = std::dynamic_pointer_cast<QKBrushTool>(iTarget.lock())) return target;
    auto model = iModel.lock();
    auto tools = model ? model->toolManager() : nullptr;
    return tools ? std::dynamic_pointer_cast<QKBrushTool>(tools->currentTool()) : nullptr;
}

// Unlike tool(), this hands back a living target of whatever type it has.
neb::NEBObjectPtr QKBrushPanelButton::get_target() const {
    if (auto target = iTarget.lock()) return target;
    return tool();
}

void QKBrushPanelButton::initGraphics() {
    ::ui::QKBasePanelButton::initGraphics();
    iBrushPreview = std::make_shared<aeris::Bitmap>();
}

void QKBrushPanelButton::deleteGraphics() {
    ::ui::QKBasePanelButton::deleteGraphics();
    iBrushPreview = nullptr;
}

void QKBrushPanelButton::currentMouseTracking(const aeris::Point& start, const aeris::Point& current,
                                              const aeris::Point& previous, bool moved,
                                              const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // The distance counts in every direction, so a sideways touch starts a swipe too: with a
    // height of 40 it takes more than 20 points. Without a brush tool the touch stays with the
    // base class.
    if (iEnabled && !iSwipeMode && tool() &&
        std::hypot(current.x - start.x, current.y - start.y) > get_height() / 2) {
        iSwipeMode = true;
        showBrushPreview(start);
        if (auto model = iModel.lock(); model && model->canvasView()) model->canvasView()->showInfoWindow(210);
    }
    // Tested again rather than as an else branch, so the move that starts the swipe already sizes
    // the brush by the travel so far.
    if (iSwipeMode)
        updateSwipe(current);
    else
        ::ui::QKBasePanelButton::currentMouseTracking(start, current, previous, moved, msg);
}

void QKBrushPanelButton::endMouseTracking(const aeris::Point& start, const aeris::Point& end,
                                          const aeris::Point& previous,
                                          const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // A touch that never became a swipe ends in the base class, which handles the tap. After a
    // swipe that call is left out, so the highlight must be cleared and the button redrawn below.
    if (!iSwipeMode) {
        ::ui::QKBasePanelButton::endMouseTracking(start, end, previous, msg);
        return;
    }
    if (auto model = iModel.lock(); model && model->canvasView()) model->canvasView()->hideInfoWindow(0);
    if (iBrushPreview) {
        if (auto parent = iBrushPreview->parent()) parent->removeChild(iBrushPreview);
        iBrushPreview->setBitmapData(nullptr);
    }
    iSwipeMode = false;
    iHilited = false;
    refreshGraphics(REFRESH_ALL);
}

// Records what updateSwipe measures from. This happens before the test for the preview, so sizing
// still works after deleteGraphics has dropped the bitmap.
void QKBrushPanelButton::showBrushPreview(const aeris::Point& start) {
    auto brushTool = tool();
    auto brush = brushTool ? brushTool->getBrush() : nullptr;
    if (!brush) return;
    iStartSize = brush->get_size();
    iStartHardness = brush->get_hardness();
    iStartPoint = start;
    if (!iBrushPreview) return;
    updateBrushPreview();
    iBrushPreview->setBlendMode(aeris::BlendMode::INVERT);
    if (auto above = workspace()) above->get_displayObject()->addChild(iBrushPreview);
}

void QKBrushPanelButton::updateSwipe(const aeris::Point& current) {
    auto brushTool = tool();
    auto brush = brushTool ? brushTool->getBrush() : nullptr;
    if (!brush) return;
    // Always start size plus whole travel, never the last size plus a step, so rounding does not
    // add up and moving back restores the size. From 75, a travel of 10.5 down gives 75 + 11 = 86.
    double n = std::trunc(iStartSize + std::floor(current.y - iStartPoint.y + 0.5));
    // The upper limit is needed because set_size ignores a larger value, which would leave the
    // brush at its last accepted size instead of the maximum. From 75, a travel of 100 up gives
    // -25, raised to 1.
    n = std::max(std::min(n, double(QKBrush::BRUSH_MAX_SIZE)), 1.0);
    brush->set_size(n);
    // Works on a copy, so the template keeps its "%1" for the next move.
    std::string text = iSizeInfoTxt;
    if (auto at = text.find("%1"); at != std::string::npos)
        text.replace(at, 2, std::to_string(static_cast<long long>(std::floor(brush->get_size()))));
    if (auto model = iModel.lock(); model && model->canvasView()) model->canvasView()->updateInfoWindow(text);
    // The tip must be rebuilt before the preview takes it, or the preview would show the previous
    // size.
    brush->buildBrush();
    updateBrushPreview();
    auto above = workspace();
    auto tip = iBrushPreview ? iBrushPreview->bitmapData() : nullptr;
    if (above && tip) {
        // Centred anew on each move because the tip's side changes with the size: a tip 77 wide in
        // a workspace 1000 wide stands at 500 - 38.5 = 461.5.
        iBrushPreview->setX(above->get_width() / 2 - tip->width() / 2.0);
        iBrushPreview->setY(above->get_height() / 2 - tip->height() / 2.0);
    }
}

void QKBrushPanelButton::updateBrushPreview() {
    auto brushTool = tool();
    if (iBrushPreview && brushTool) iBrushPreview->setBitmapData(brushTool->get_brushBitmap());
}

}  // namespace editor::brush

/*
 * Draws the processor's current gradient as a framed swatch and turns a press into an add request.
 * The processor is held weakly, so each use locks it again and does nothing once it is gone.
 * initGraphics puts the art clip into iThemeData and the draw container, refreshGraphics redraws
 * into that clip's layer, and deleteGraphics takes it out again.
 */
#include "editor/ui/QKGradientPreview.h"

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Rectangle.h"
#include "editor/processor/QKGradientProcessor.h"
#include "neb/core/NEBControlMessage.h"
#include "ui/QKPanelArt.h"
#include "utils/QKUtils.h"

namespace editor::ui {

void QKGradientPreview::setup(const std::shared_ptr<processor::QKGradientProcessor>& processor) {
    iProcessor = processor;
    refreshGraphics(REFRESH_ALL);
}

void QKGradientPreview::setupWithProcessor(const neb::NEBObjectPtr& processor) {
    setup(std::dynamic_pointer_cast<processor::QKGradientProcessor>(processor));
}

void QKGradientPreview::startMouseTracking(const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    auto processor = get_processor();
    if (processor && processor->get_viewMode() == processor::QKGradientProcessor::VIEW_MODE_ITEMS)
        neb::NEBControlMessage::send(processor, "addGradient", sharedAs<neb::NEBObject>());
}

void QKGradientPreview::initGraphics() {
    iThemeData = aeris::Value::map();
    auto clip = ::ui::loadPanelClip(CLIP);
    if (!clip) return;
    iThemeData.set("clip", aeris::Value(clip));
    iDrawContainer->addChild(clip);
}

void QKGradientPreview::deleteGraphics() {
    if (auto clip = ::ui::themeClip(iThemeData); clip && clip->parent() == iDrawContainer)
        iDrawContainer->removeChild(clip);
    iThemeData = nullptr;
}

void QKGradientPreview::refreshGraphics(const std::string& kind) {
    neb::NEBView::refreshGraphics(kind);
    auto processor = get_processor();
    auto clip = ::ui::themeClip(iThemeData);
    if (!processor || !clip) return;
    const double W = iWidth, H = iHeight;
    auto add = clip->getChildByName("addGradient");
    if (add) {
        // Keeps 5 pixels free at the right edge and centres vertically: in a view 200 wide, a
        // symbol 30 wide goes to x = 165.
        add->setX(W - add->width() - 5);
        add->setY((H - add->height()) / 2);
        add->setVisible(processor->get_viewMode() == processor::QKGradientProcessor::VIEW_MODE_ITEMS);
    }
    auto layer = std::dynamic_pointer_cast<aeris::Sprite>(clip->getChildByName("layer"));
    if (!layer) return;
    auto& g = layer->graphics();
    g.clear();
    g.lineStyle();
    g.beginFill(0x000000, 0.2);
    g.drawRoundRect(0, 0, W, H, 6, 6);
    g.endFill();
    utils::QKUtils::beginCheckerFill(g, 5, 0, 0);
    g.drawRoundRect(3, 3, W - 6, H - 6, 3, 3);
    g.endFill();
    // The gradient is laid over the whole view, but the shape it fills is inset by 3 pixels, so
    // its outermost 3 pixels are cut off. It comes after the checker so that its translucent parts
    // show it.
    processor->beginGradientIconFill(g, aeris::Rectangle(0, 0, W, H));
    g.drawRoundRect(3, 3, W - 6, H - 6, 3, 3);
    g.endFill();
}

}  // namespace editor::ui

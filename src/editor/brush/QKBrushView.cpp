#include "editor/brush/QKBrushView.h"

#include <algorithm>

#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "editor/brush/QKBrush.h"
#include "editor/brush/QKBrushOwner.h"

namespace editor {

namespace {
// The well: a light ground with a darker rim, so that any tip colour shows.
constexpr std::uint32_t kBrushViewWell = 0xF2F2F2;
constexpr std::uint32_t kBrushViewRim = 0x9A9A9A;
}  // namespace

QKBrushView::QKBrushView() = default;
QKBrushView::~QKBrushView() = default;

void QKBrushView::initGraphics() {
    neb::NEBView::initGraphics();
    iFrame = std::make_shared<aeris::Shape>();
    iTip = std::make_shared<aeris::Bitmap>();
    get_drawContainer()->addChild(iFrame);
    get_drawContainer()->addChild(iTip);
}

void QKBrushView::refreshGraphics(const std::string& kind) {
    neb::NEBView::refreshGraphics(kind);
    if (!iFrame) return;
    if (kind != REFRESH_BRUSHONLY) drawFrame();
    drawTip();
}

void QKBrushView::drawFrame() {
    ++iFrameDraws;
    auto& g = iFrame->graphics();
    g.clear();
    g.lineStyle(1, kBrushViewRim, 1);
    g.beginFill(kBrushViewWell, 1);
    g.drawRect(0.5, 0.5, std::max(0.0, get_width() - 1), std::max(0.0, get_height() - 1));
    g.endFill();
}

void QKBrushView::drawTip() {
    ++iTipDraws;
    auto owner = iOwner.lock();
    auto brush = owner ? owner->getBrush() : nullptr;
    auto tip = brush ? brush->get_bitmapData() : nullptr;
    if (!tip || tip->disposed()) {
        iTip->setBitmapData(nullptr);
        return;
    }
    auto shown = tip->clone();
    // Without softness the tip shows as its hard disc: every pixel that paints at all.
    if (!iHasSoftness) {
        std::vector<std::uint32_t> alpha(256, 0xFF000000u);
        alpha[0] = 0;
        shown->paletteMap(shown, shown->rect(), aeris::Point(0, 0), std::nullopt, std::nullopt, std::nullopt, alpha);
    }
    if (auto old = iTip->bitmapData()) old->dispose();
    iTip->setBitmapData(shown);
    // Large tips shrink to fit the well.
    const double fit = std::min({1.0, (get_width() - 4) / shown->width(), (get_height() - 4) / shown->height()});
    iTip->setScaleX(fit);
    iTip->setScaleY(fit);
    iTip->setX((get_width() - shown->width() * fit) / 2);
    iTip->setY((get_height() - shown->height() * fit) / 2);
}

}  // namespace editor

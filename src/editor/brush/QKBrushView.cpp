/*
 * Draws the preview afresh from the owner's brush on each refresh and keeps no copy of its size,
 * flow or softness between draws. refreshGraphics lets the base view go first, then updateBrush
 * clears the container and paints ring, disc and tip in that order, each over the last. Owner and
 * panel module are held weakly, so the view keeps neither alive.
 */
#include "editor/brush/QKBrushView.h"

#include <cmath>

#include "aeris/display/Graphics.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Sprite.h"
#include "editor/brush/QKBrush.h"
#include "editor/brush/QKBrushOwner.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBCoreUtils.h"
#include "ui/QKPanelModule.h"

namespace editor::brush {

QKBrushView::QKBrushView() = default;
QKBrushView::~QKBrushView() = default;

double QKBrushView::get_antiZoom() {
    auto framework = neb::NEBFramework::get_instance();
    const double zoom = framework ? framework->get_zoomFactor() : 1;
    // Below 1 the whole part is 0: the brush is drawn at scale 1 then.
    if (!(zoom >= 1)) return 1;
    // The result runs from 1 to just under 2: a zoom of 1.5 gives 1.5, a zoom of 3 gives 1.
    return zoom / std::floor(zoom);
}

void QKBrushView::postCreate() {
    neb::NEBView::postCreate();
    iPanelModule.reset();
    if (auto id = iXML ? iXML.attributeIfPresent("panelModule") : std::nullopt)
        if (auto module = std::dynamic_pointer_cast<::ui::QKPanelModule>(neb::NEBCoreUtils::getObjectForID(*id)))
            iPanelModule = module;
}

void QKBrushView::initGraphics() { iThemeData = aeris::Value::map(); }

void QKBrushView::deleteGraphics() { iThemeData = aeris::Value(); }

void QKBrushView::refreshGraphics(const std::string& kind) {
    neb::NEBView::refreshGraphics(kind);
    if (kind != REFRESH_BRUSHONLY) ++iFrameDraws;
    updateBrush();
}

void QKBrushView::updateBrush() {
    auto owner = iOwner.lock();
    auto brush = owner ? owner->getBrush() : nullptr;
    // With no owner, brush or container the last picture stays and iTipDraws is not raised.
    if (!brush || !iDrawContainer) return;
    ++iTipDraws;
    const double w = get_width(), h = get_height(), z = get_antiZoom();
    const double f = brush->get_size() / z;
    aeris::Graphics& g = iDrawContainer->graphics();
    g.clear();
    g.lineStyle();
    g.beginFill(0xFFFFFF, 0.8);
    g.drawCircle(w / 2, h / 2, 0.7 * f);
    g.endFill();
    g.beginFill(0x282828, 1);
    g.drawCircle(w / 2, h / 2, 0.66 * f);
    g.endFill();
    const aeris::Rectangle& tip = brush->get_bitmapRect();
    if (brush->get_softness() > 0) {
        const double tw = tip.width / z, th = tip.height / z;
        aeris::Matrix box;
        // The box is centred and as wide as the circle drawn below, so the fade reaches 0 at its
        // edge. A hardness of 0.5 gives the ratio floor(128) = 128 of 255: full flow to about half
        // the radius.
        box.createGradientBox(tw, th, 0, (w - tw) / 2, (h - th) / 2);
        g.beginGradientFill("radial", {0xFFFFFF, 0xFFFFFF}, {brush->get_flow(), 0},
                            {std::floor(brush->get_hardness() * 255 + 0.5), 255}, box, "pad", "rgb", 0);
        g.drawCircle(w / 2, h / 2, tip.width / 2 / z);
    } else {
        g.beginFill(0xFFFFFF, brush->get_flow());
        if (tip.width > 4)
            g.drawCircle(w / 2, h / 2, brush->get_size() / 2 / z);
        else
            g.drawRect(w / 2, h / 2, brush->get_size(), brush->get_size());
    }
    g.endFill();
}

}  // namespace editor::brush

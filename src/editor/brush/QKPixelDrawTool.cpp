/*
 * Paints with a colour that is read again from the document as the stroke goes on. Both tracking
 * methods call sample and settle iDrawingColor before handing over to QKBrushTool, and
 * compositeBrush stamps the brush tip in whatever colour iDrawingColor holds at that moment.
 */
#include "editor/brush/QKPixelDrawTool.h"

#include <algorithm>
#include <cmath>

#include "aeris/display/BitmapData.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/brush/QKBrushStamp.h"

namespace editor::brush {

using aeris::Point;
using aeris::Rectangle;

std::uint32_t QKPixelDrawTool::sample(const Point& point) const {
    auto model = get_model();
    if (!model || iLayerIndex < 0 || iLayerIndex >= static_cast<int>(model->layerList().size())) return 0;
    const auto& layer = model->layerList()[static_cast<std::size_t>(iLayerIndex)];
    const double w = model->width(), h = model->height();
    double x = point.x, y = point.y;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    // The limit is the last pixel, not the size: in a document 100 wide, x = 100 becomes 99, while
    // 99.5 stays and floors to 99.
    if (x >= w) x = w - 1;
    if (y >= h) y = h - 1;
    const int px = static_cast<int>(std::floor(x)), py = static_cast<int>(std::floor(y));
    // In big mode the layer's bitmap is the display copy: the document's pixels are the
    // full-resolution ones.
    if (model->isBigMode()) {
        auto manager = model->layerManager();
        auto big = manager->lockLayerBigBitmapData(*layer);
        const std::uint32_t c = big ? big->getPixel32(px, py) : 0;
        manager->unlockLayerBigBitmapData(*layer, false);
        return c;
    }
    return layer->bitmapData() ? layer->bitmapData()->getPixel32(px, py) : 0;
}

void QKPixelDrawTool::startPointTracking(app::QKEditorView& view, const Point& point,
                                         const std::shared_ptr<neb::NEBEventMessage>& msg) {
    iDrawingColor = sample(point);
    const double a = (iDrawingColor >> 24) / 255.0;
    // The brush is rebuilt when the flow differs, so a stroke begun on an equally opaque pixel
    // skips that work; alpha 0x80 gives 128 / 255, about 0.5.
    if (a != iBrush->get_flow()) {
        iBrush->set_flow(a);
        iBrush->buildBrush();
    }
    QKBrushTool::startPointTracking(view, point, msg);
}

void QKPixelDrawTool::currentPointTracking(app::QKEditorView& view, const Point& start, const Point& current,
                                           const Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    const std::uint32_t s = sample(current);
    const double d = std::min(4.0, Point::distance(current, start));
    // The weight is 1 at the start point, 0.5 at distance 2 and 0.2 from distance 4 on, so there a
    // channel at 100 over a sampled 200 moves to 120.
    const double w = 1 / ((d / 2) * (d / 2) + 1);
    // Alpha is carried over unchanged, since it has already gone into the flow at the start of the
    // stroke.
    std::uint32_t mixed = iDrawingColor & 0xFF000000u;
    for (int shift : {16, 8, 0}) {
        const double old = (iDrawingColor >> shift) & 0xFF;
        const double next = std::trunc(old + (((s >> shift) & 0xFF) - old) * w);
        mixed |= static_cast<std::uint32_t>(std::clamp(next, 0.0, 255.0)) << shift;
    }
    iDrawingColor = mixed;
    QKBrushTool::currentPointTracking(view, start, current, previous, msg);
}

void QKPixelDrawTool::compositeBrush(const std::shared_ptr<aeris::BitmapData>& target, const Point& pos,
                                     const Rectangle& rect) {
    auto tip = get_brushBitmap();
    if (!tip || !target) return;
    stampSolidColor(*target, pos, *tip, rect, iDrawingColor & 0xFFFFFF);
}

}  // namespace editor::brush

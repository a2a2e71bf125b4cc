/*
 * Extends the clone stroke with a limit on its area and a healing pass at its end. Moves go to the
 * clone tool, which does the stamping, until the changed rectangle is large enough for the limit
 * to apply. finalizeWork then heals the working bitmap in place and hands it to the clone tool's
 * own finalizeWork, so healing has to come first.
 */
#include "editor/brush/QKHealingTool.h"

#include <algorithm>

#include "aeris/display/BitmapData.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "utils/QKImageUtils.h"

namespace editor::brush {

using aeris::Point;
using aeris::Rectangle;

void QKHealingTool::currentPointTracking(app::QKEditorView& view, const Point& start, const Point& current,
                                         const Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (iOffsetSetMode != OFFSET_SET_MODE_NONE) return;
    // A changed rectangle of 1000 by 1000 reaches the limit. With its left edge at 100, a move to
    // x 1099 still counts and one to x 1100 is dropped, as the right and bottom edges are
    // exclusive.
    if (iChangedRect && iChangedRect->width * iChangedRect->height >= MAX_HEAL_PIXELS) {
        const Rectangle& r = *iChangedRect;
        const bool inside = r.x <= current.x && current.x < r.x + r.width && r.y <= current.y && current.y < r.y + r.height;
        if (!inside) return;
    }
    QKCloneTool::currentPointTracking(view, start, current, previous, msg);
}

void QKHealingTool::finalizeWork() {
    auto model = get_model();
    auto layer = get_currLayer();
    auto work = workingBitmapData();
    // An eraser stroke stays an erase.
    const bool heals = iOffsetSetMode == OFFSET_SET_MODE_NONE && !iPenEraser && model && layer && work &&
                       iChangedRect && iChangedRect->width > 0 && iChangedRect->height > 0;
    if (heals) {
        const bool big = model->isBigMode();
        auto manager = model->layerManager();
        auto source = big ? manager->lockLayerBigBitmapData(*layer) : layer->bitmapData();
        const Rectangle r = *iChangedRect;
        // The clone offset is passed negated, and the work bitmap is both input and output. A 300
        // by 120 stroke is healed with a blur of 40.
        if (source)
            utils::QKImageUtils::heal2(source, Point(-iOffset.x, -iOffset.y), work, work, r,
                                       std::min(r.width, r.height) / 3);
        if (big) manager->unlockLayerBigBitmapData(*layer, false);
    }
    QKCloneTool::finalizeWork();
}

}  // namespace editor::brush

/*
 * Maps the current layer through the tables into the working bitmap. The layer itself is only
 * read, so repeated calls with new tables do not add up. A missing layer, bitmap or table ends the
 * call with the preview unchanged.
 */
#include "editor/processor/QKPaletteAdjustment.h"

#include <cmath>

#include "aeris/display/BitmapData.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "editor/processor/QKProcessorPixels.h"

namespace editor::processor {

void renderPalettePreview(app::QKModel& model, const QKPaletteTables& tables,
                          const std::shared_ptr<aeris::BitmapData>& invertSelectionMap) {
    auto layers = model.layerManager();
    if (!layers || !layers->currentLayer() || tables.empty()) return;
    auto working = layers->workingBitmapData();
    auto layer = layers->currentLayer()->bitmapData();
    if (!working || !layer) return;
    const aeris::Rectangle& area = model.workingRect();
    const aeris::Point at(area.x, area.y);
    auto selection = model.selection();
    if (!selection || selection->empty()) {
        QKProcessorPixels::paletteMapRGB(layer, area, working, at, tables.red, tables.green, tables.blue);
        return;
    }
    // Must come before the masked copy, which would otherwise be overwritten.
    if (invertSelectionMap) working->copyPixels(invertSelectionMap, working->rect(), aeris::Point(0, 0));
    // A fractional area is rounded up, 100.4 to 101, and an empty one still gives a 1 pixel
    // bitmap.
    const int width = std::max(1, static_cast<int>(std::ceil(area.width)));
    const int height = std::max(1, static_cast<int>(std::ceil(area.height)));
    auto mapped = std::make_shared<aeris::BitmapData>(width, height, true, 0);
    QKProcessorPixels::paletteMapRGB(layer, area, mapped, aeris::Point(0, 0), tables.red, tables.green, tables.blue);
    // The mask is read from the same point that is written to, so selection and working bitmap
    // share one coordinate system.
    working->copyPixels(mapped, mapped->rect(), at, selection->bitmapData(), at, true);
    mapped->dispose();
}

}  // namespace editor::processor

#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace aeris {
class BitmapData;
}

namespace editor::app {
class QKModel;
}

namespace editor::processor {

// Red, green and blue tables of 256 entries, each already in its channel's place of a
// 0xAARRGGBB pixel; alpha is never mapped.
struct QKPaletteTables {
    std::vector<std::uint32_t> red;
    std::vector<std::uint32_t> green;
    std::vector<std::uint32_t> blue;
    bool empty() const { return red.empty() || green.empty() || blue.empty(); }
};

// The preview of the palette-map adjustments (curves, levels) in the layer manager's
// working bitmap over the model's working rectangle: the current layer mapped by the
// tables; with a selection the part the selection does not fully cover comes from the
// inverted-selection map and the mapped pixels are laid over it through the mask.
void renderPalettePreview(app::QKModel& model, const QKPaletteTables& tables,
                          const std::shared_ptr<aeris::BitmapData>& invertSelectionMap);

}  // namespace editor::processor

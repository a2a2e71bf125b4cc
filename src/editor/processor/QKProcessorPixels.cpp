#include "editor/processor/QKProcessorPixels.h"

#include "aeris/display/BitmapData.h"

namespace editor::processor {

bool QKProcessorPixels::blendBySelection(const std::shared_ptr<aeris::BitmapData>& below,
                                         const std::shared_ptr<aeris::BitmapData>& above,
                                         const std::shared_ptr<aeris::BitmapData>& mask) {
    if (!below || !above || !mask) return false;
    const int width = above->width();
    const int height = above->height();
    if (below->width() != width || below->height() != height || mask->width() != width || mask->height() != height)
        return false;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* b = below->row(y);
        const std::uint32_t* m = mask->row(y);
        std::uint32_t* a = above->row(y);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t weight = m[x] >> 24;
            if (weight == 255) continue;
            if (weight == 0) {
                a[x] = b[x];
                continue;
            }
            const std::uint32_t keep = 255 - weight;
            const std::uint32_t bw = b[x];
            const std::uint32_t aw = a[x];
            // Two channels at once: each 16-bit lane holds at most 255 x 255.
            const std::uint32_t rb = (bw & 0x00FF00FFu) * keep + (aw & 0x00FF00FFu) * weight;
            const std::uint32_t ag = ((bw >> 8) & 0x00FF00FFu) * keep + ((aw >> 8) & 0x00FF00FFu) * weight;
            const std::uint32_t r = div255(rb >> 16), bl = div255(rb & 0xFFFF);
            const std::uint32_t al = div255(ag >> 16), g = div255(ag & 0xFFFF);
            a[x] = (al << 24) | (r << 16) | (g << 8) | bl;
        }
    }
    above->markChanged();
    return true;
}

}  // namespace editor::processor

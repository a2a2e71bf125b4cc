/*
 * Picks the arithmetic for a box blur: int32 fixed point, streamed row by row, while both reaches
 * fit, else float planes holding the whole buffer. The row entry points offer only the first and
 * report false otherwise; apply handles both.
 */
#include "aeris/display/BlurFilter.h"

#include "aeris/display/BoxBlur.h"
#include "aeris/display/FilterKernels.h"

namespace aeris {

using namespace filterkernel;

std::shared_ptr<BitmapFilter> BlurFilter::clone() const { return std::make_shared<BlurFilter>(*this); }

FilterMargins BlurFilter::margins() const { return blurMargins(blurX, blurY, quality); }

bool BlurFilter::applyToRows(PixelRowStream& rows, int width, int height, bool clampEdges) const {
    return applyToRows(rows, width, height, clampEdges, BlurWindow::whole(width, height));
}

bool BlurFilter::streams() const {
    // False also when there is nothing to blur, so a caller cannot read it as "too wide" alone.
    if (clampQuality(quality) == 0 || (boxReach(blurX) == 0 && boxReach(blurY) == 0)) return false;
    return boxFitsFixedPoint(blurX) && boxFitsFixedPoint(blurY);
}

bool BlurFilter::applyToRows(PixelRowStream& rows, int width, int height, bool clampEdges,
                             const BlurWindow& window) const {
    if (!streams()) return false;
    boxBlur(rows, width, height, blurX, blurY, quality, clampEdges, window);
    return true;
}

bool BlurFilter::applyToRowsShared(PixelRowStream& rows, int width, int height, bool clampEdges,
                                   const BlurWindow& window, int threads) const {
    // Declines more than streams() does: clamped edges or a direction with no reach also give
    // false, with no row written. Widths 1 and 4 stream through applyToRows but not here.
    return streams() && boxBlurShared(rows, width, height, blurX, blurY, quality, clampEdges, window, threads);
}

bool BlurFilter::applyToRows(GreyRowStream& rows, int width, int height, bool clampEdges,
                             const BlurWindow& window) const {
    if (!streams()) return false;
    boxBlur(rows, width, height, blurX, blurY, quality, clampEdges, window);
    return true;
}

void BlurFilter::apply(PixelBuffer& buf, const FilterContext& ctx) const {
    if (clampQuality(quality) == 0 || (boxReach(blurX) == 0 && boxReach(blurY) == 0)) return;
    // Beyond a reach of 16000 in either direction the int32 sums could overflow; the planes below
    // sum in doubles.
    if (boxFitsFixedPoint(blurX) && boxFitsFixedPoint(blurY)) {
        boxBlur(buf, blurX, blurY, quality, ctx.clampEdges);
        return;
    }
    std::vector<Plane> planes = toPlanes(buf);
    // Without clamping, samples outside the buffer count as zero, matching the fixed-point path.
    Edge edge{ctx.clampEdges ? Edge::Clamp : Edge::Zero, 0};
    for (Plane& p : planes) boxBlur(p, blurX, blurY, quality, edge);
    fromPlanes(planes, buf);
}

}  // namespace aeris

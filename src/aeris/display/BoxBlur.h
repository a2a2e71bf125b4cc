#pragma once

// The box blur of the four premultiplied channels of pixel rows. Not part of the public
// interface.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "aeris/display/PixelBuffer.h"

namespace aeris::filterkernel {

// Where a streamed blur takes its rows from and puts them: rows 0..height-1 of a block of
// `width` premultiplied words. read(y) is called once per row in increasing y, write(y)
// likewise, and write(y) only after every row up to y + the blur's bottom margin has been
// read, so writing back into the rows being read is safe. Of a row read, only the window's
// columns and the blur's margins beside them are used.
class PixelRowStream {
public:
    virtual ~PixelRowStream() = default;
    virtual void read(int y, uint32_t* row) = 0;
    virtual void write(int y, const uint32_t* row) = 0;
};

// The part of a streamed blur's block that is wanted: write(y) comes only for rows y0..y1-1,
// and only words x0..x1-1 of a written row are meaningful (the passes skip what no kept
// pixel depends on). Without clampEdges, input rows outside dataY0..dataY1-1 may be
// declared transparent: they are then never read.
struct BlurWindow {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int dataY0 = 0, dataY1 = 0;
    static BlurWindow whole(int width, int height) { return {0, 0, width, height, 0, height}; }
};

// Box blur of widths blurX/blurY, `passes` times in each direction (all horizontal passes,
// then all vertical ones). Beyond the block lie transparent pixels, or with clampEdges the
// edge pixels repeat. Integer sums, exact while they fit and otherwise normalised to 8
// fractional bits between passes, rounded once at the end; colour stays within alpha.
// Single-threaded; memory is a few rows per pass. Both widths must pass boxFitsFixedPoint.
void boxBlur(PixelRowStream& rows, int width, int height, double blurX, double blurY, int passes, bool clampEdges);
void boxBlur(PixelRowStream& rows, int width, int height, double blurX, double blurY, int passes, bool clampEdges,
             const BlurWindow& window);

// The same with the work shared among up to `threads` threads (this one among them): the
// horizontal passes in bands of rows, then the vertical ones in narrow column strips. The
// same bytes. read() may come from several threads at once (for different rows); write()
// only from this thread, in increasing y. False, having done nothing, where edges repeat
// or the values between the passes would not fit 16 bits (then the one-thread blur).
bool boxBlurShared(PixelRowStream& rows, int width, int height, double blurX, double blurY, int passes,
                   bool clampEdges, const BlurWindow& window, int threads);

// Rows of one byte a pixel, for pixels whose four channels are equal (grey masks, white
// with alpha premultiplied): each lane blurs alone, so blurring one and repeating it gives
// the four-lane blur's bytes at a quarter of the work.
class GreyRowStream {
public:
    virtual ~GreyRowStream() = default;
    virtual void read(int y, uint8_t* row) = 0;
    virtual void write(int y, const uint8_t* row) = 0;
};
void boxBlur(GreyRowStream& rows, int width, int height, double blurX, double blurY, int passes, bool clampEdges,
             const BlurWindow& window);

// The blur of a block's alpha as coverage (0..1, unrounded) for shadows, glows and bevels:
// the grey blur's integer passes (the window's wanted columns; without clampEdges, rows
// outside dataY0..dataY1-1 transparent), the values between the horizontal and the vertical
// passes kept as 8.8 in 16 bits. horizontal() runs the horizontal passes of every row the
// window needs, on up to `threads` threads, asking fill(y, row) for block row y's bytes
// (the whole width); then rows() hands out the coverage of any range of the window's rows,
// in increasing y, and may run on several threads at once. Given a fill, rows() instead
// runs the horizontal passes of the rows its range needs itself (some rows twice across
// ranges, but each read just before its coverage is wanted). The values do not depend on
// how the rows are split or where they come from. Both widths must pass boxFitsFixedPoint.
class CoverageBlur {
public:
    using Fill = std::function<void(int y, uint8_t* row)>;
    using Take = std::function<void(int y, const float* values)>;
    CoverageBlur(int width, int height, double blurX, double blurY, int passes, bool clampEdges,
                 const BlurWindow& window);
    ~CoverageBlur();
    CoverageBlur(const CoverageBlur&) = delete;
    CoverageBlur& operator=(const CoverageBlur&) = delete;
    void horizontal(const Fill& fill, int threads);
    // take(y, values): values[i] is column window.x0 + i of row y.
    void rows(int y0, int y1, const Take& take, const Fill* fill = nullptr) const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

// The same on a buffer in place.
void boxBlur(PixelBuffer& buf, double blurX, double blurY, int passes, bool clampEdges);

// Whether the integer blur takes this width (its sums would overflow past it; wider boxes
// go through the float planes).
bool boxFitsFixedPoint(double amount);

}  // namespace aeris::filterkernel

#pragma once

// Building blocks shared by the filters. Not part of the public interface.

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "aeris/display/BitmapFilter.h"
#include "aeris/display/PixelBuffer.h"

namespace aeris::filterkernel {

// What lies beyond a plane when blurring or sampling it.
struct Edge {
    enum Kind { Zero, Clamp, Value } kind = Zero;
    float value = 0;
};

// How far one box pass of width `amount` reaches on each side.
int boxReach(double amount);
// Margins of `passes` box passes of the given widths.
FilterMargins blurMargins(double blurX, double blurY, int passes);

// Leaves elements made without a value unwritten, so that a large plane its first writer
// fills in bands of rows takes its fresh pages on those threads, not here.
template <class T>
struct UnfilledAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnfilledAllocator<U>;
    };
    UnfilledAllocator() = default;
    template <class U>
    UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

struct Plane {
    int width = 0, height = 0;
    std::vector<float, UnfilledAllocator<float>> v;
    Plane() = default;
    Plane(int w, int h, float fill = 0) : width(w), height(h), v(size_t(w) * h, fill) {}
    // Every element to be written by the caller before it is read.
    struct Unfilled {};
    Plane(int w, int h, Unfilled) : width(w), height(h), v(size_t(w) * h) {}
    float& at(int x, int y) { return v[size_t(y) * width + x]; }
    float at(int x, int y) const { return v[size_t(y) * width + x]; }
    // Bilinear sample at a pixel position, `edge` beyond the plane.
    float sample(double x, double y, const Edge& edge) const;
};

// Box blur of widths blurX/blurY (fractional widths weigh the end pixels partly; widths up
// to 1 change nothing), `passes` times in each direction: rows, then columns, streamed row
// by row. The four channels of a whole buffer have a faster form in BoxBlur.h.
void boxBlur(Plane& plane, double blurX, double blurY, int passes, const Edge& edge);
// The same on up to `threads` threads (large planes take four by default); the result does
// not depend on the count.
void boxBlur(Plane& plane, double blurX, double blurY, int passes, const Edge& edge, int threads);
// The same with the plane's rows written by fill(y, row) just before they are blurred, and
// the blurred values of row y, columns x0..x1-1, handed to sink(y, x0, x1, values) instead
// of being written back (the plane is left holding partly blurred rows). Both are called
// from several threads, each row once, in no set order. The values are those of boxBlur.
using PlaneFill = std::function<void(int y, float* row)>;
using PlaneSink = std::function<void(int y, int x0, int x1, const float* values)>;
void boxBlur(Plane& plane, double blurX, double blurY, int passes, const Edge& edge, const PlaneFill& fill,
             const PlaneSink& sink);

// The four premultiplied channels of a buffer as planes (0..255) and back (rounded,
// colour kept within alpha).
std::vector<Plane> toPlanes(const PixelBuffer& buf);
void fromPlanes(const std::vector<Plane>& planes, PixelBuffer& buf);
Plane alphaPlane(const PixelBuffer& buf);
// Runs work(y0, y1) over rows 0..rows-1 of `width` pixels in bands on several threads when
// they are many; each row belongs to one band.
void inRowBands(int rows, int width, const std::function<void(int y0, int y1)>& work);
// At most this many bands in the filters' per-pixel work (0: as many as the cores allow);
// tests compare the bands with one.
void limitBandsForTesting(int bands);
// `bands` within that limit.
int limitedBands(int bands);

// An effect layer of one colour with coverage 0..1 per pixel, combined with the object.
// inner: drawn on the object (alpha kept); outer: drawn beneath it; full: over it.
// knockout keeps only the effect (masked to inside or outside); hideObject keeps the
// effect alone, unmasked.
enum class Placement { Inner, Outer, Full };

// Plane::sample at x + sx, y + sy for x from xa to xb, into out[0..xb-xa).
void sampleSpan(const Plane& a, int y, double sx, double sy, int xa, int xb, const Edge& edge, float* out);

// Shadows, glows and bevels blur their alpha in fixed point where the widths allow; tests
// compare that with the float planes they otherwise take.
void useFloatPlanesForTesting(bool on);

// The rows of a buffer filtered in place (no margins: the buffer is the block).
FilterRows rowsOf(PixelBuffer& buf, bool clampEdges);

// A shadow or glow: the coverage of the blurred alpha (or of its inverse), read `shift`
// back, times strength, as one colour layer. The alpha plane is the only buffer of the
// block; coverage and combination go row by row into the destination.
struct Shade {
    bool invert = false;
    double blurX = 0, blurY = 0;
    int quality = 1;
    Point shift;
    double strength = 1;
    uint32_t rgb = 0;
    double alpha = 1;
    Placement placement = Placement::Outer;
    bool knockout = false, hideObject = false;
};
void shadeRows(const FilterRows& rows, const Shade& shade);

// A bevel: the blurred alpha's difference across `offset`, lit on one side (highlight)
// and shaded on the other, the highlight laid over the shadow.
struct Bevel {
    double blurX = 0, blurY = 0;
    int quality = 1;
    Point offset;
    double strength = 1;
    uint32_t highlightRgb = 0, shadowRgb = 0;
    double highlightAlpha = 1, shadowAlpha = 1;
    Placement placement = Placement::Inner;
    bool knockout = false;
};
void bevelRows(const FilterRows& rows, const Bevel& bevel);

int clampQuality(int quality);

// The displacement of a shadow or bevel: distance along angle (degrees, 0 right, 90 down).
Point offsetOf(double distance, double angleDegrees);
// Margins of a blur moved by `shift`.
FilterMargins shadowMargins(double blurX, double blurY, int quality, Point shift);

}  // namespace aeris::filterkernel

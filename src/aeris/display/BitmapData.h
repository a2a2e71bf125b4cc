#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/Object.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/CairoPtr.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "aeris/ext/LockablePixels.h"

namespace aeris {

class Bitmap;
class BitmapFilter;
class BlurFilter;
class ByteArray;
class DisplayObject;
class Value;

// Pixels in memory: premultiplied 0xAARRGGBB words, rows `stride` bytes apart, held in a
// cairo ARGB32 image surface (so cairo can draw into it and from it directly). An opaque
// bitmap (transparent false) keeps alpha at 255. The API's colours are straight, not
// premultiplied: values are premultiplied on the way in (v·a/255 rounded) and divided out
// on the way back (c·255/a rounded); a colour read back and written again stores the same
// word, so repeated get/set never drifts. Pixels of alpha 0 read as 0.
//
// Rectangles cover the whole pixels from floor(x) to floor(x + width); points are taken
// at floor(x). Operations that take a source clip silently at the edges of the source,
// of the destination and of any mask bitmap; a source may be this bitmap, in which case
// it is read as it was before the call.
//
// Whoever writes pixels through row()/surface() calls markChanged() afterwards, so that
// the displays showing the bitmap redraw. A disposed bitmap raises ArgumentError 2015 on
// use.
class BitmapData : public Object, public ext::LockablePixels {
public:
    // The largest bitmap: this many pixels a side and in all.
    static constexpr int MAX_SIDE = 8192;
    static constexpr int64_t MAX_PIXELS = 16777216;

    // ArgumentError 2015 for sizes of 0 or less or over the limits.
    BitmapData(int width, int height, bool transparent = true, uint32_t fillColor = 0xFFFFFFFF);
    ~BitmapData() override;

private:
    struct Unfilled {};

public:
    // For copies that write every pixel at once; only BitmapData can name the key.
    BitmapData(int width, int height, bool transparent, Unfilled);
    // Its pixels left as the memory has them (a block let go lately keeps another picture's):
    // for a maker that writes every pixel before the bitmap is read, which then spares the
    // fill's pass over the whole of it. ArgumentError 2015 as the constructor.
    static std::shared_ptr<BitmapData> unfilled(int width, int height, bool transparent) {
        return std::make_shared<BitmapData>(width, height, transparent, Unfilled{});
    }

    // Large blocks of bitmaps let go of lately are kept for the next bitmap of their size
    // (up to a 4096 x 4096 layer's worth): keptBytes their bytes, dropKept frees them all,
    // for when no bitmap of those sizes comes next (a document closed).
    static size_t keptBytes();
    static void dropKept();

    std::string className() const override { return "BitmapData"; }

    int width() const;
    int height() const;
    bool transparent() const { return transparent_; }
    Rectangle rect() const;
    int stride() const;  // bytes per row
    // Direct pixel access (premultiplied words); call markChanged() after writing.
    uint32_t* row(int y);
    const uint32_t* row(int y) const;
    cairo_surface_t* surface() const;
    void markChanged();
    void markChanged(const Rectangle& changed);
    // Moves on every change; lets caches notice new pixels.
    uint64_t version() const { return version_; }

    // ---- single pixels ----
    // 0xRRGGBB / 0xAARRGGBB straight values; 0 outside the bitmap.
    uint32_t getPixel(int x, int y) const;
    uint32_t getPixel32(int x, int y) const;
    // Ignored outside the bitmap. setPixel keeps the pixel's alpha.
    void setPixel(int x, int y, uint32_t rgb);
    void setPixel32(int x, int y, uint32_t argb);

    // ---- blocks of pixels ----
    // The pixels of `rect` (clipped to the bitmap) row by row as straight ARGB words, in a
    // new big-endian array whose position is left at its end.
    std::shared_ptr<ByteArray> getPixels(const Rectangle& rect) const;
    // The same words written into `data` from its position, in its byte order.
    void copyPixelsToByteArray(const Rectangle& rect, ByteArray& data) const;
    // Reads one word per pixel of `rect` (clipped) from the array's position, in its byte
    // order. Too few bytes: the pixels that could be read are set, then EOFError 2030.
    void setPixels(const Rectangle& rect, ByteArray& input);
    std::vector<uint32_t> getVector(const Rectangle& rect) const;
    // Too short a vector: the pixels it covers are set, then RangeError.
    void setVector(const Rectangle& rect, const std::vector<uint32_t>& input);

    void fillRect(const Rectangle& rect, uint32_t argb);
    // Fills the 4-connected area of pixels equal to the one at (x, y).
    void floodFill(int x, int y, uint32_t argb);
    // Moves the pixels by whole pixels; what is uncovered keeps its pixels.
    void scroll(int dx, int dy);

    std::shared_ptr<BitmapData> clone() const;
    // A quarter turn or a mirror, with a shift: pixel (u, v) of the new width × height bitmap
    // (of this one's kind) is this one's pixel (x + u·ux + v·vx, y + u·uy + v·vy), its word
    // moved as it is. Of (ux, uy) and of (vx, vy) one step is ±1 and the other 0, across
    // each other. Null when the steps are not so or some pixel would come from outside.
    struct WholeSteps {
        int x = 0, y = 0, ux = 1, uy = 0, vx = 0, vy = 1;
    };
    std::shared_ptr<BitmapData> rearranged(int width, int height, const WholeSteps& steps) const;
    // Frees the pixels (at once, or when native code lets them go).
    void dispose();
    // The pixel memory the kernel has not handed out yet is faulted in on a worker thread,
    // the values left as they are: frames that then write a fresh large bitmap (a stroke's
    // working pixels, a layer read ahead) do not wait on the kernel. A stroke's first stamps
    // waited 20-300 ms there while it compacted memory for huge pages on a busy machine.
    void touchAhead();
    // The memory not handed out yet on small pages from here, for a bitmap that its writers
    // fault in themselves a band each (faultInRows): huge pages' faults on many threads at
    // once waited on the kernel compacting memory for most of a flatten's time.
    void preferSmallPages();
    // The memory of rows y0 to y1 not handed out yet faulted in now, the values left as
    // they are, in one call: a blend's first read of a fresh page maps the zero page, and
    // its write faults again. Any thread may call it: no pixel changes.
    void faultInRows(int y0, int y1) const;
    // The two bitmaps trade their pixels without a copy (both then count as changed); each
    // keeps its kind, an opaque one's alpha made full as a copy into it would. False, nothing
    // traded, unless both are live, of one size, and no native code holds either's pixels.
    // Row pointers taken before then point into the other bitmap's pixels.
    bool swapPixels(BitmapData& other);
    bool disposed() const { return disposed_; }
    // While locked, displays are told of changes only at unlock.
    void lock();
    void unlock();
    // The last unlock of pixels rewritten while locked whose values changed only within
    // `changed`: displays redraw that part alone.
    void unlock(const Rectangle& changed);

    // ---- copies between bitmaps ----
    // Copies sourceRect of `source` to destPoint. With alphaBitmapData, each pixel's alpha
    // is multiplied by the mask's alpha at alphaPoint + (offset within sourceRect), and
    // only pixels the mask covers are copied. mergeAlpha lays the pixels over the
    // destination instead of replacing it. Into an opaque bitmap a replaced pixel keeps
    // its colour as if over black.
    void copyPixels(const std::shared_ptr<BitmapData>& source, const Rectangle& sourceRect, const Point& destPoint,
                    const std::shared_ptr<BitmapData>& alphaBitmapData = nullptr,
                    const std::optional<Point>& alphaPoint = std::nullopt, bool mergeAlpha = false);
    // One straight channel (BitmapDataChannel) of each source pixel replaces one channel of
    // the destination pixel; the others stay.
    void copyChannel(const std::shared_ptr<BitmapData>& source, const Rectangle& sourceRect, const Point& destPoint,
                     unsigned sourceChannel, unsigned destChannel);
    // Per straight channel: (source·m + dest·(256 − m)) / 256, truncated; m in 0..256.
    void merge(const std::shared_ptr<BitmapData>& source, const Rectangle& sourceRect, const Point& destPoint,
               unsigned redMultiplier, unsigned greenMultiplier, unsigned blueMultiplier, unsigned alphaMultiplier);
    // Each destination pixel becomes the sum modulo 2^32 of the four tables' entries for
    // the source pixel's straight red, green, blue and alpha, taken as straight ARGB. A
    // missing table passes its channel through; entries past a table's end count as 0.
    void paletteMap(const std::shared_ptr<BitmapData>& source, const Rectangle& sourceRect, const Point& destPoint,
                    const std::optional<std::vector<uint32_t>>& redArray = std::nullopt,
                    const std::optional<std::vector<uint32_t>>& greenArray = std::nullopt,
                    const std::optional<std::vector<uint32_t>>& blueArray = std::nullopt,
                    const std::optional<std::vector<uint32_t>>& alphaArray = std::nullopt);
    // Tests each straight source pixel: (pixel & mask) <op> (threshold & mask), op one of
    // "<", "<=", ">", ">=", "==", "!=" (else ArgumentError 2008), unsigned. A passing pixel
    // becomes `color` at the destination; a failing one becomes the source pixel when
    // copySource, else stays. Returns the number that passed.
    uint32_t threshold(const std::shared_ptr<BitmapData>& source, const Rectangle& sourceRect, const Point& destPoint,
                       const std::string& operation, uint32_t threshold, uint32_t color = 0, uint32_t mask = 0xFFFFFFFF,
                       bool copySource = false);
    // Sets numPixels pixels of the area, picked pseudo-randomly from randomSeed and never
    // twice: to fillColor when source is this bitmap, else to the source's pixels. Returns
    // the seed that continues the sequence (a later call with it picks other pixels).
    int pixelDissolve(const std::shared_ptr<BitmapData>& source, const Rectangle& sourceRect, const Point& destPoint,
                      int randomSeed = 0, int numPixels = 0, uint32_t fillColor = 0);

    // ---- drawing and filters ----
    // Draws a BitmapData or a DisplayObject (with its children, filters, masks and blend
    // modes) through `matrix`, `colorTransform`, the blend mode named, clipped to
    // `clipRect`; smoothing applies to bitmaps drawn scaled or rotated. A bitmap drawn
    // without scaling (whole-pixel offsets, quarter turns, mirrors) lands pixel for pixel.
    void draw(const std::shared_ptr<Object>& source, const std::optional<Matrix>& matrix = std::nullopt,
              const std::optional<ColorTransform>& colorTransform = std::nullopt, const std::string& blendMode = "",
              const std::optional<Rectangle>& clipRect = std::nullopt, bool smoothing = false);
    // Applies a colour transform (straight channels) to the pixels of `rect`.
    void colorTransform(const Rectangle& rect, const ColorTransform& ct);
    // Filters `sourceRect` of `source` (only those pixels are read; beyond them lies
    // transparency, or the repeated edge for an opaque source) and writes the result of
    // the same size at `destPoint`. The source may be this bitmap.
    void applyFilter(const std::shared_ptr<BitmapData>& source, const Rectangle& sourceRect, const Point& destPoint,
                     const BitmapFilter& filter);
    // The pixels of `rect` (whole pixels, cut to this bitmap) of a grey area, each pixel's
    // four channels equal as a selection mask's white with alpha are, as a new transparent
    // bitmap of the rectangle's size blurred by `blur` with transparency beyond the
    // rectangle: the bytes of a copy of the area blurred onto itself by applyFilter. Only
    // each word's lowest byte is read; the one channel blurred gives all four. The
    // rectangle is left transparent here. Null when it is empty.
    std::shared_ptr<BitmapData> takeBlurredGreyArea(const Rectangle& rect, const BlurFilter& blur);
    // takeBlurredGreyArea of a mask: each word's lowest byte 0 or 255. The same pixels, from
    // a table of each pixel's neighbourhood where the blur reaches one pixel each way.
    std::shared_ptr<BitmapData> takeBlurredMaskArea(const Rectangle& rect, const BlurFilter& blur);
    // The area a filter's output would cover for `sourceRect`.
    Rectangle generateFilterRect(const Rectangle& sourceRect, const BitmapFilter& filter) const;

    // ---- generated pixels ----
    // Random values low..high in the channels named (BitmapDataChannel bits); colour
    // channels not named become 0, alpha not named is kept. grayScale puts one value in
    // red, green and blue. The same seed gives the same pixels.
    void noise(int randomSeed, unsigned low = 0, unsigned high = 255, unsigned channelOptions = 7,
               bool grayScale = false);
    // Gradient noise with features of baseX by baseY pixels, numOctaves octaves (each of
    // twice the frequency and half the weight of the one before), fractal (a signed sum
    // around mid grey) or turbulence (a sum of magnitudes). stitch makes the picture tile
    // seamlessly; offsets[i] moves octave i by that many pixels. Channels as for noise();
    // the same arguments give the same pixels.
    void perlinNoise(double baseX, double baseY, unsigned numOctaves, int randomSeed, bool stitch, bool fractalNoise,
                     unsigned channelOptions = 7, bool grayScale = false, const std::vector<Point>& offsets = {});

    // One layer of drawLayers, drawn at (0, 0) with its colour transform and blend mode.
    struct Layer {
        std::shared_ptr<BitmapData> source;
        ColorTransform colorTransform;
        BlendMode::Kind blendMode = BlendMode::Kind::Normal;
    };
    // The pixels of draw(source, no matrix, colorTransform, mode) for each layer in turn,
    // bottom first, drawn in one pass over bands of rows small enough to stay in cache, on
    // every core the process may use. A layer whose transform is more than an opacity, or
    // that is this bitmap, is drawn on its own between the passes.
    void drawLayers(const std::vector<Layer>& layers);

    // ---- questions ----
    // The smallest rectangle holding every pixel whose straight value & mask equals
    // `color` (findColor) or differs from it; (0, 0, 0, 0) when there is none.
    Rectangle getColorBoundsRect(uint32_t mask, uint32_t color, bool findColor = true) const;
    // Four vectors of 256 counts (red, green, blue, alpha) of straight values in `rect`
    // (the whole bitmap by default).
    std::vector<std::vector<double>> histogram(const std::optional<Rectangle>& rect = std::nullopt) const;
    // 0 when both have the same size and pixels; −3 when the widths differ, −4 when only
    // the heights do, −2 when `other` is disposed; otherwise a new bitmap of the
    // differences: 0 where equal, 0xFF000000 | (this − other per colour channel, modulo
    // 256) where the colours differ, (this − other alpha) << 24 | 0xFFFFFF where only the
    // alphas do. TypeError 2007 for no bitmap.
    Value compare(const std::shared_ptr<BitmapData>& other) const;
    // Pixel-level hit tests with this bitmap placed at firstPoint; a pixel counts when its
    // alpha is at least its threshold. Against a point or a rectangle in the same space,
    // or against another bitmap placed at secondPoint.
    bool hitTest(const Point& firstPoint, unsigned firstAlphaThreshold, const Point& point) const;
    bool hitTest(const Point& firstPoint, unsigned firstAlphaThreshold, const Rectangle& rect) const;
    bool hitTest(const Point& firstPoint, unsigned firstAlphaThreshold, const BitmapData& second,
                 const Point& secondPoint, unsigned secondAlphaThreshold = 1) const;
    bool hitTest(const Point& firstPoint, unsigned firstAlphaThreshold, const Bitmap& second, const Point& secondPoint,
                 unsigned secondAlphaThreshold = 1) const;

    // Displays showing this bitmap; they are told when the pixels change.
    void addObserver(const std::weak_ptr<DisplayObject>& display);

    // After cairo drew into the surface of an opaque bitmap: put alpha back to 255.
    void restoreOpaque(int x0, int y0, int x1, int y1);

    // Native code (ext::BitmapLock): premultiplied words of stride() bytes per row.
    bool lockPixels(ext::PixelLockInfo& info) override;
    void invalidatePixels(int x, int y, int width, int height) override;
    void unlockPixels() override;

    // Makes "flarion.display.BitmapData" (width, height[, transparent[, fill]]) available to
    // native code (ext::NativeClasses).
    static void registerNativeClass();

private:
    // The surface and its pixels, cleared to 0 or as the memory comes (MemoryError).
    void allocate(bool cleared);
    void check() const;
    void notify();
    void notify(const Rectangle& area);
    void release();
    uint32_t* base() const { return data_; }
    uint32_t* at(int y) const { return data_ + size_t(y) * strideWords_; }
    // Pixels written in [x0, x1) × [y0, y1): displays are told.
    void changed(int x0, int y0, int x1, int y1);
    void drawPixels(const BitmapData& source, const Matrix& m, const ColorTransform& ct, BlendMode::Kind kind,
                    const std::optional<Rectangle>& clipRect);
    struct Faded;
    void blendLayers(const std::vector<Faded>& layers);

    CairoSurfacePtr surface_;
    uint32_t* data_ = nullptr;
    size_t strideWords_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool transparent_ = true;
    bool disposed_ = false;
    uint64_t version_ = 0;
    int lockCount_ = 0;
    int nativeLocks_ = 0;
    bool changedWhileLocked_ = false;
    std::optional<Rectangle> lockedChange_;  // what changed while locked
    std::vector<std::weak_ptr<DisplayObject>> observers_;
};

using BitmapDataPtr = std::shared_ptr<BitmapData>;

}  // namespace aeris

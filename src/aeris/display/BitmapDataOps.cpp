// BitmapData: copies between bitmaps, drawing, colour transforms and filters.

#include <cairo.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <vector>

#include "aeris/core/Errors.h"
#include "aeris/core/OnThreads.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BitmapDataChannel.h"
#include "aeris/display/BitmapFilter.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/display/BoxBlur.h"
#include "aeris/display/ColorMatrixFilter.h"
#include "aeris/display/DisplayObject.h"
#include "aeris/display/IntBox.h"
#include "aeris/display/MaskBlur.h"
#include "aeris/display/PixelArea.h"
#include "aeris/display/PixelMath.h"
#include "aeris/display/Renderer.h"
#include "aeris/display/WideLoop.h"

namespace aeris {

using pixelarea::Copy;

namespace {

[[noreturn]] void disposedSource() { throw ArgumentError("The bitmap has been disposed.", errorIds::INVALID_BITMAP); }

void requireSource(const std::shared_ptr<BitmapData>& source, const char* name = "sourceBitmapData") {
    if (!source) throw TypeError(std::string(name) + " must not be null.", errorIds::NULL_PARAMETER);
    if (source->disposed()) disposedSource();
}

// The rows of a source area. When the source is also the destination the area is copied
// first, so the operation reads the pixels as they were before it.
class SourceRows {
public:
    SourceRows(const BitmapData& src, int x, int y, int w, int h, bool snapshot) {
        if (w <= 0 || h <= 0) return;
        if (snapshot) {
            keep_.resize(size_t(w) * h);
            // row() flushes the surface: once, then step by the stride.
            const uint32_t* first = src.row(y) + x;
            const size_t stride = size_t(src.stride()) / 4;
            for (int i = 0; i < h; ++i) std::memcpy(keep_.data() + size_t(i) * w, first + size_t(i) * stride, size_t(w) * 4);
            base_ = keep_.data();
            stride_ = size_t(w);
        } else {
            base_ = src.row(y) + x;
            stride_ = size_t(src.stride()) / 4;
        }
    }
    const uint32_t* row(int i) const { return base_ + size_t(i) * stride_; }

private:
    std::vector<uint32_t> keep_;
    const uint32_t* base_ = nullptr;
    size_t stride_ = 0;
};

// Each premultiplied channel times m/255, rounded (pixel::mul255), two channels at a time:
// with t = c·m + 128, (t + t/256) / 256 is c·m/255 rounded, and no lane carries into the
// next (t + t/256 < 2^16).
inline uint32_t scaleBy(uint32_t p, uint32_t m) {
    if (m == 255) return p;
    if (m == 0) return 0;
    uint32_t rb = (p & 0x00FF00FFu) * m + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t ag = ((p >> 8) & 0x00FF00FFu) * m + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    return ag | rb;
}

// Runs `work(first, last)` over bands of `rows` rows: on up to 4 threads for an area of
// `pixels` 2^18 or more, else at once. A band that cannot have its own thread runs here.
// The work must not throw.
template <class Work>
void inRowBands(int rows, int64_t pixels, const Work& work) {
    constexpr int64_t kParallelPixels = 1 << 18;
    const int bands = pixels < kParallelPixels
                          ? 1
                          : int(std::clamp<int64_t>(std::min<int64_t>(aeris::usableCores(), rows / 16), 1, 4));
    std::vector<std::thread> workers;
    for (int i = 1; i < bands; ++i) {
        try {
            workers.emplace_back([&work, i, rows, bands] { work(rows * i / bands, rows * (i + 1) / bands); });
        } catch (const std::system_error&) {
            work(rows * i / bands, rows * (i + 1) / bands);
        }
    }
    work(0, rows / bands);
    for (auto& t : workers) t.join();
}

inline uint32_t sourceOver(uint32_t s, uint32_t d) {
    uint32_t sa = s >> 24;
    if (sa == 255) return s;
    if (sa == 0) return d;
    return BlendMode::blend(BlendMode::Kind::Normal, s, d);
}

int channelShift(unsigned channel, const char* name) {
    switch (channel) {
        case BitmapDataChannel::RED: return 16;
        case BitmapDataChannel::GREEN: return 8;
        case BitmapDataChannel::BLUE: return 0;
        case BitmapDataChannel::ALPHA: return 24;
        default:
            throw ArgumentError(std::string("Parameter ") + name + " has a value that is not allowed.",
                                errorIds::PARAMETER_NOT_ACCEPTED);
    }
}

// A colour transform as four 256-entry tables over straight channels, the same values
// as ColorTransform::applyToARGB.
struct ColorTables {
    std::array<uint8_t, 256> a, r, g, b;
    explicit ColorTables(const ColorTransform& ct) {
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t o = ct.applyToARGB(v * 0x01010101u);
            a[v] = uint8_t(o >> 24);
            r[v] = uint8_t(o >> 16);
            g[v] = uint8_t(o >> 8);
            b[v] = uint8_t(o);
        }
    }
    // Premultiplied in, premultiplied out; `force` 0xFF000000 keeps an opaque pixel opaque.
    uint32_t apply(uint32_t p, uint32_t force = 0) const {
        uint32_t s = pixelarea::straight(p);
        return pixelarea::stored(
            pixel::pack(a[pixel::alpha(s)], r[pixel::red(s)], g[pixel::green(s)], b[pixel::blue(s)]) | force);
    }
};

// ---- blending rows ----

inline void blendRow(BlendMode::Kind kind, const uint32_t* s, uint32_t* d, int n) {
    BlendMode::blendSpan(kind, s, d, size_t(n));
}

// A matrix that moves whole pixels onto whole pixels: quarter turns and mirrors with a
// whole-pixel offset.
// Columns lo..hi-1 of a blur block's row: `left` pixels of margin, the w source pixels
// `from`, then margin again; margins repeat the end pixels or are transparent.
// A null `from` is a transparent row.
template <class T, class S, class Convert>
void blockRow(T* __restrict row, const S* __restrict from, int w, int left, int lo, int hi, bool clamp,
              Convert convert) {
    if (!from) {
        std::fill(row + lo, row + hi, T(0));
        return;
    }
    const int a = std::clamp(left, lo, hi), b = std::clamp(left + w, lo, hi);
    std::fill(row + lo, row + a, clamp ? convert(from[0]) : T(0));
    for (int x = a; x < b; ++x) row[x] = convert(from[x - left]);
    std::fill(row + b, row + hi, clamp ? convert(from[w - 1]) : T(0));
}

template <class T, class Convert>
void convertRow(uint32_t* __restrict d, const T* __restrict b, int64_t n, uint32_t force, Convert convert) {
    for (int64_t x = 0; x < n; ++x) d[x] = uint32_t(convert(b[x])) | force;
}

bool pixelExact(Matrix& m) {
    // rotate() leaves cos(90°) as 6e-17, not 0.
    auto unit = [](double& v) {
        double r = std::round(v);
        if (!(std::abs(v - r) < 1e-12) || std::abs(r) > 1) return false;
        v = r;
        return true;
    };
    Matrix k = m;
    if (!unit(k.a) || !unit(k.b) || !unit(k.c) || !unit(k.d)) return false;
    m.a = k.a, m.b = k.b, m.c = k.c, m.d = k.d;
    bool straightAxes = m.a != 0 && m.d != 0 && m.b == 0 && m.c == 0;
    bool turnedAxes = m.b != 0 && m.c != 0 && m.a == 0 && m.d == 0;
    if (!straightAxes && !turnedAxes) return false;
    double rx = std::round(m.tx), ry = std::round(m.ty);
    if (!(std::abs(m.tx - rx) < 1e-9 && std::abs(m.ty - ry) < 1e-9)) return false;
    if (std::abs(rx) > 1e8 || std::abs(ry) > 1e8) return false;
    m.tx = rx;
    m.ty = ry;
    return true;
}

bool wholePixels(const std::optional<Rectangle>& r) {
    if (!r) return true;
    auto whole = [](double v) { return std::isfinite(v) && v == std::floor(v) && std::abs(v) < 1e9; };
    return whole(r->x) && whole(r->y) && whole(r->width) && whole(r->height);
}

uint32_t dissolveMix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

constexpr uint32_t inverseOdd(uint32_t a) {
    uint32_t x = a;  // Newton's iteration doubles the correct low bits each round
    for (int i = 0; i < 5; ++i) x *= 2 - a * x;
    return x;
}

uint32_t dissolveUnmix(uint32_t x) {
    x ^= x >> 16;
    x *= inverseOdd(0x846CA68Bu);
    x ^= (x >> 15) ^ (x >> 30);
    x *= inverseOdd(0x7FEB352Du);
    x ^= x >> 16;
    return x;
}

// A fixed shuffle of [0, 2^bits).
uint32_t dissolveShuffle(uint32_t v, int bits) {
    if (bits == 0) return 0;
    uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    int shift = bits / 2 + 1;
    for (uint32_t k : {0x9E3779B1u, 0x85EBCA77u, 0xC2B2AE3Du}) {
        v = (v * k) & mask;
        v ^= v >> shift;
        v = (v + (k >> 7)) & mask;
    }
    return v;
}

}  // namespace

// ---- copies ----

void BitmapData::copyPixels(const std::shared_ptr<BitmapData>& source, const Rectangle& sourceRect,
                            const Point& destPoint, const std::shared_ptr<BitmapData>& alphaBitmapData,
                            const std::optional<Point>& alphaPoint, bool mergeAlpha) {
    check();
    requireSource(source);
    Copy c = pixelarea::clip(sourceRect, destPoint, source->width_, source->height_, width_, height_);
    const BitmapData* mask = alphaBitmapData.get();
    int mx = 0, my = 0;
    if (mask) {
        if (mask->disposed_) disposedSource();
        // The mask pixel of a source pixel lies at alphaPoint + its offset in sourceRect.
        IntBox r = IntBox::floorOf(sourceRect);
        Point ap = alphaPoint.value_or(Point());
        int64_t ax = int64_t(pixelarea::toPixel(ap.x)) + (c.sx - r.x0);
        int64_t ay = int64_t(pixelarea::toPixel(ap.y)) + (c.sy - r.y0);
        auto cut = [](int64_t& m, int& s, int& d, int& len, int limit) {
            if (m < 0) {
                int64_t k = std::min<int64_t>(-m, len);
                s += int(k), d += int(k), len -= int(k), m += k;
            }
            if (m + len > limit) len = int(std::max<int64_t>(0, limit - m));
        };
        if (!c.empty()) {
            cut(ax, c.sx, c.dx, c.w, mask->width_);
            cut(ay, c.sy, c.dy, c.h, mask->height_);
        }
        mx = int(ax), my = int(ay);
    }
    if (c.empty()) return;
    cairo_surface_flush(surface_.get());
    const bool self = source.get() == this;
    const uint32_t force = transparent_ ? 0 : 0xFF000000u;
    const bool plain = !mask && (!mergeAlpha || !source->transparent_);
    if (plain && self) {
        // Rows in an order that never reads a row already written.
        size_t bytes = size_t(c.w) * 4;
        for (int i = 0; i < c.h; ++i) {
            int k = c.dy > c.sy ? c.h - 1 - i : i;
            std::memmove(at(c.dy + k) + c.dx, at(c.sy + k) + c.sx, bytes);
        }
    } else {
        // A copy onto itself at the same place reads each pixel just before writing it:
        // no snapshot needed, and through a mask only the pixels it does not fully cover
        // change.
        const bool inPlace = self && c.sx == c.dx && c.sy == c.dy;
        SourceRows src(*source, c.sx, c.sy, c.w, c.h, self && !inPlace);
        std::optional<SourceRows> maskRows;
        if (mask) maskRows.emplace(*mask, mx, my, c.w, c.h, mask == this);
        const bool maskOpaque = mask && !mask->transparent_;
        if (plain && !force && !self && c.w == width_ && c.w == source->width_ && strideWords_ == size_t(width_) &&
            source->strideWords_ == strideWords_) {
            // Whole rows back to back on both sides: a block a band, which the library
            // copies past the cache at these sizes instead of row by row through it.
            const uint32_t* from = src.row(0);
            uint32_t* to = at(c.dy);
            const size_t rowWords = size_t(c.w);
            inRowBands(c.h, int64_t(c.w) * c.h, [&](int first, int last) {
                std::memcpy(to + size_t(first) * rowWords, from + size_t(first) * rowWords,
                            size_t(last - first) * rowWords * 4);
            });
            changed(c.dx, c.dy, c.dx + c.w, c.dy + c.h);
            return;
        }
        if (inPlace && mask && !maskOpaque && !mergeAlpha && !force) {
            // Only the pixels the mask does not fully cover change; bands of rows share nothing.
            inRowBands(c.h, int64_t(c.w) * c.h, [&](int first, int last) {
                for (int i = first; i < last; ++i) {
                    const uint32_t* m = maskRows->row(i);
                    uint32_t* d = at(c.dy + i) + c.dx;
                    for (int x = 0; x < c.w; ++x)
                        if (const uint32_t a = m[x] >> 24; a != 255) d[x] = scaleBy(d[x], a);
                }
            });
            changed(c.dx, c.dy, c.dx + c.w, c.dy + c.h);
            return;
        }
        for (int i = 0; i < c.h; ++i) {
            const uint32_t* s = src.row(i);
            uint32_t* d = at(c.dy + i) + c.dx;
            if (plain) {
                if (!force) {
                    std::memcpy(d, s, size_t(c.w) * 4);
                } else {
                    for (int x = 0; x < c.w; ++x) d[x] = s[x] | force;
                }
                continue;
            }
            const uint32_t* m = mask ? maskRows->row(i) : nullptr;
            for (int x = 0; x < c.w; ++x) {
                uint32_t p = s[x];
                if (m && !maskOpaque) p = scaleBy(p, m[x] >> 24);
                d[x] = mergeAlpha ? sourceOver(p, d[x]) : (p | force);
            }
        }
    }
    changed(c.dx, c.dy, c.dx + c.w, c.dy + c.h);
}

void BitmapData::copyChannel(const std::shared_ptr<BitmapData>& source, const Rectangle& sourceRect,
                             const Point& destPoint, unsigned sourceChannel, unsigned destChannel) {
    check();
    requireSource(source);
    int ss = channelShift(sourceChannel, "sourceChannel");
    int ds = channelShift(destChannel, "destChannel");
    Copy c = pixelarea::clip(sourceRect, destPoint, source->width_, source->height_, width_, height_);
    if (c.empty()) return;
    if (!transparent_ && ds == 24) return;  // an opaque bitmap's alpha stays 255
    cairo_surface_flush(surface_.get());
    SourceRows src(*source, c.sx, c.sy, c.w, c.h, source.get() == this);
    const uint32_t keep = ~(0xFFu << ds);
    for (int i = 0; i < c.h; ++i) {
        const uint32_t* s = src.row(i);
        uint32_t* d = at(c.dy + i) + c.dx;
        for (int x = 0; x < c.w; ++x) {
            uint32_t v = (pixelarea::straight(s[x]) >> ss) & 0xFF;
            d[x] = pixelarea::stored((pixelarea::straight(d[x]) & keep) | (v << ds));
        }
    }
    changed(c.dx, c.dy, c.dx + c.w, c.dy + c.h);
}

void BitmapData::merge(const std::shared_ptr<BitmapData>& source, const Rectangle& sourceRect, const Point& destPoint,
                       unsigned redMultiplier, unsigned greenMultiplier, unsigned blueMultiplier,
                       unsigned alphaMultiplier) {
    check();
    requireSource(source);
    Copy c = pixelarea::clip(sourceRect, destPoint, source->width_, source->height_, width_, height_);
    if (c.empty()) return;
    cairo_surface_flush(surface_.get());
    SourceRows src(*source, c.sx, c.sy, c.w, c.h, source.get() == this);
    const uint32_t mult[4] = {std::min(blueMultiplier, 256u), std::min(greenMultiplier, 256u),
                              std::min(redMultiplier, 256u), std::min(alphaMultiplier, 256u)};
    const uint32_t force = transparent_ ? 0 : 0xFF000000u;
    for (int i = 0; i < c.h; ++i) {
        const uint32_t* s = src.row(i);
        uint32_t* d = at(c.dy + i) + c.dx;
        for (int x = 0; x < c.w; ++x) {
            uint32_t sp = pixelarea::straight(s[x]), dp = pixelarea::straight(d[x]), out = 0;
            for (int k = 0; k < 4; ++k) {
                uint32_t sv = (sp >> (8 * k)) & 0xFF, dv = (dp >> (8 * k)) & 0xFF;
                out |= ((sv * mult[k] + dv * (256 - mult[k])) >> 8) << (8 * k);
            }
            d[x] = pixelarea::stored(out | force);
        }
    }
    changed(c.dx, c.dy, c.dx + c.w, c.dy + c.h);
}

void BitmapData::paletteMap(const std::shared_ptr<BitmapData>& source, const Rectangle& sourceRect,
                            const Point& destPoint, const std::optional<std::vector<uint32_t>>& redArray,
                            const std::optional<std::vector<uint32_t>>& greenArray,
                            const std::optional<std::vector<uint32_t>>& blueArray,
                            const std::optional<std::vector<uint32_t>>& alphaArray) {
    check();
    requireSource(source);
    Copy c = pixelarea::clip(sourceRect, destPoint, source->width_, source->height_, width_, height_);
    if (c.empty()) return;
    auto table = [](const std::optional<std::vector<uint32_t>>& given, int shift) {
        std::array<uint32_t, 256> t{};
        for (uint32_t v = 0; v < 256; ++v) t[v] = !given ? v << shift : v < given->size() ? (*given)[v] : 0;
        return t;
    };
    const auto R = table(redArray, 16), G = table(greenArray, 8), B = table(blueArray, 0), A = table(alphaArray, 24);
    const uint32_t force = transparent_ ? 0 : 0xFF000000u;
    cairo_surface_flush(surface_.get());
    // In place each pixel is read before it is written: no snapshot, and rows in bands.
    const bool inPlace = source.get() == this && c.sx == c.dx && c.sy == c.dy;
    SourceRows src(*source, c.sx, c.sy, c.w, c.h, source.get() == this && !inPlace);
    inRowBands(c.h, int64_t(c.w) * c.h, [&](int first, int last) {
        for (int i = first; i < last; ++i) {
            const uint32_t* s = src.row(i);
            uint32_t* d = at(c.dy + i) + c.dx;
            for (int x = 0; x < c.w; ++x) {
                uint32_t p = pixelarea::straight(s[x]);
                uint32_t sum = R[pixel::red(p)] + G[pixel::green(p)] + B[pixel::blue(p)] + A[pixel::alpha(p)];
                d[x] = pixelarea::stored(sum | force);
            }
        }
    });
    changed(c.dx, c.dy, c.dx + c.w, c.dy + c.h);
}

uint32_t BitmapData::threshold(const std::shared_ptr<BitmapData>& source, const Rectangle& sourceRect,
                               const Point& destPoint, const std::string& operation, uint32_t thresholdValue,
                               uint32_t color, uint32_t mask, bool copySource) {
    check();
    requireSource(source);
    enum class Op { Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual } op;
    if (operation == "<")
        op = Op::Less;
    else if (operation == "<=")
        op = Op::LessEqual;
    else if (operation == ">")
        op = Op::Greater;
    else if (operation == ">=")
        op = Op::GreaterEqual;
    else if (operation == "==")
        op = Op::Equal;
    else if (operation == "!=")
        op = Op::NotEqual;
    else
        throw ArgumentError("Parameter operation has a value that is not allowed.", errorIds::PARAMETER_NOT_ACCEPTED);
    Copy c = pixelarea::clip(sourceRect, destPoint, source->width_, source->height_, width_, height_);
    if (c.empty()) return 0;
    const uint32_t force = transparent_ ? 0 : 0xFF000000u;
    const uint32_t fill = pixelarea::stored(color | force);
    const uint32_t t = thresholdValue & mask;
    auto passes = [&](uint32_t v) {
        switch (op) {
            case Op::Less: return v < t;
            case Op::LessEqual: return v <= t;
            case Op::Greater: return v > t;
            case Op::GreaterEqual: return v >= t;
            case Op::Equal: return v == t;
            case Op::NotEqual: return v != t;
        }
        return false;
    };
    cairo_surface_flush(surface_.get());
    SourceRows src(*source, c.sx, c.sy, c.w, c.h, source.get() == this);
    uint32_t count = 0;
    for (int i = 0; i < c.h; ++i) {
        const uint32_t* s = src.row(i);
        uint32_t* d = at(c.dy + i) + c.dx;
        for (int x = 0; x < c.w; ++x) {
            uint32_t p = pixelarea::straight(s[x]);
            if (passes(p & mask)) {
                d[x] = fill;
                ++count;
            } else if (copySource) {
                d[x] = force ? (s[x] | force) : s[x];
            }
        }
    }
    changed(c.dx, c.dy, c.dx + c.w, c.dy + c.h);
    return count;
}

int BitmapData::pixelDissolve(const std::shared_ptr<BitmapData>& source, const Rectangle& sourceRect,
                              const Point& destPoint, int randomSeed, int numPixels, uint32_t fillColor) {
    check();
    requireSource(source);
    Copy c = pixelarea::clip(sourceRect, destPoint, source->width_, source->height_, width_, height_);
    if (c.empty() || numPixels <= 0) return randomSeed;
    const uint32_t total = uint32_t(c.w) * uint32_t(c.h);
    const uint32_t count = std::min(uint32_t(numPixels), total);
    int bits = 0;
    while ((uint64_t(1) << bits) < total) ++bits;
    const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    const bool fill = source.get() == this;
    const uint32_t force = transparent_ ? 0 : 0xFF000000u;
    const uint32_t fillStored = pixelarea::stored(fillColor | force);
    cairo_surface_flush(surface_.get());
    // The seed names a place in one fixed walk over all the area's pixels; each is met
    // once per round, so successive calls continue where the last one stopped.
    uint32_t counter = dissolveMix(uint32_t(randomSeed));
    for (uint32_t picked = 0; picked < count;) {
        uint32_t idx = dissolveShuffle(counter & mask, bits);
        ++counter;
        if (idx >= total) continue;
        int x = int(idx % uint32_t(c.w)), y = int(idx / uint32_t(c.w));
        at(c.dy + y)[c.dx + x] = fill ? fillStored : (source->at(c.sy + y)[c.sx + x] | force);
        ++picked;
    }
    changed(c.dx, c.dy, c.dx + c.w, c.dy + c.h);
    return int(dissolveUnmix(counter));
}

// ---- drawing ----

void BitmapData::draw(const std::shared_ptr<Object>& source, const std::optional<Matrix>& matrix,
                      const std::optional<ColorTransform>& colorTransform, const std::string& blendMode,
                      const std::optional<Rectangle>& clipRect, bool smoothing) {
    check();
    if (!source) throw TypeError("source must not be null.", errorIds::NULL_PARAMETER);
    BlendMode::Kind kind = BlendMode::Kind::Normal;
    if (!blendMode.empty()) {
        auto k = BlendMode::parse(blendMode);
        if (!k)
            throw ArgumentError("Parameter blendMode has a value that is not allowed.",
                                errorIds::PARAMETER_NOT_ACCEPTED);
        kind = *k;
    }
    Matrix m = matrix.value_or(Matrix());
    ColorTransform ct = colorTransform.value_or(ColorTransform());
    if (auto bd = std::dynamic_pointer_cast<BitmapData>(source)) {
        if (bd->disposed()) disposedSource();
        // Drawing a bitmap onto itself reads a snapshot.
        std::shared_ptr<BitmapData> snapshot = bd.get() == this ? clone() : nullptr;
        const BitmapData& from = snapshot ? *snapshot : *bd;
        if (pixelExact(m) && wholePixels(clipRect)) {
            drawPixels(from, m, ct, kind, clipRect);
        } else {
            Renderer::drawBitmap(*this, from, m, ct, kind, clipRect, smoothing);
        }
        return;
    }
    if (auto obj = std::dynamic_pointer_cast<DisplayObject>(source)) {
        Renderer::drawObject(*this, *obj, m, ct, kind, clipRect);
        return;
    }
    throw TypeError("source must be a BitmapData or a DisplayObject.", errorIds::TYPE_COERCION_FAILED);
}

void BitmapData::drawPixels(const BitmapData& source, const Matrix& m, const ColorTransform& ct, BlendMode::Kind kind,
                            const std::optional<Rectangle>& clipRect) {
    // Where the source lands: the corners of its box through the matrix.
    const int sw = source.width_, sh = source.height_;
    double xs[4], ys[4];
    const double cx[4] = {0, double(sw), 0, double(sw)}, cy[4] = {0, 0, double(sh), double(sh)};
    for (int i = 0; i < 4; ++i) {
        xs[i] = m.a * cx[i] + m.c * cy[i] + m.tx;
        ys[i] = m.b * cx[i] + m.d * cy[i] + m.ty;
    }
    IntBox landed{int(*std::min_element(xs, xs + 4)), int(*std::min_element(ys, ys + 4)),
                  int(*std::max_element(xs, xs + 4)), int(*std::max_element(ys, ys + 4))};
    IntBox limit{0, 0, width_, height_};
    if (clipRect) limit = limit.intersect(IntBox::floorOf(*clipRect));
    // Where the source is absent its alpha is 0, which for "alpha" clears the target.
    IntBox area = kind == BlendMode::Kind::Alpha ? limit : landed.intersect(limit);
    if (area.empty()) return;
    // An alpha-only transform fades the stored pixels as the renderer does; any other works
    // on straight channels.
    std::optional<ColorTables> tables;
    uint32_t fade = 255;
    if (!ct.isIdentity()) {
        if (ct.isAlphaOnly() && ct.alphaMultiplier <= 1) {
            fade = ct.alphaLevel();
        } else {
            tables.emplace(ct);
        }
    }
    cairo_surface_flush(surface_.get());
    const int w = area.width();
    // Source pixel of a destination pixel: the inverse (the transpose) at its centre.
    const int ia = int(m.a), ib = int(m.b), ic = int(m.c), id = int(m.d);
    const bool direct = ia == 1 && id == 1;
    const auto drawRows = [&](int y0, int y1) {
        std::vector<uint32_t> buf(static_cast<size_t>(w));
        for (int y = y0; y < y1; ++y) {
            double px = area.x0 + 0.5 - m.tx, py = y + 0.5 - m.ty;
            int sx = int(std::floor(ia * px + ib * py)), sy = int(std::floor(ic * px + id * py));
            bool whole = direct && sy >= 0 && sy < sh && sx >= 0 && sx + w <= sw;
            if (whole && !tables) {
                // An opacity is worked inside the blend.
                BlendMode::blendSpan(kind, source.at(sy) + sx, at(y) + area.x0, size_t(w), fade);
                continue;
            }
            // Beyond the source there is no pixel for the colour transform to change.
            for (int i = 0; i < w; ++i, sx += ia, sy += ic) {
                bool inside = sx >= 0 && sy >= 0 && sx < sw && sy < sh;
                uint32_t p = inside ? source.at(sy)[sx] : 0;
                buf[i] = !inside ? p : tables ? tables->apply(p) : scaleBy(p, fade);
            }
            blendRow(kind, buf.data(), at(y) + area.x0, w);
        }
    };
    // A large area goes in bands of rows on every core: each row is blended on its own,
    // so the pixels are those of one pass. (The source is never this bitmap here: draw
    // hands a snapshot instead.) A band of a million pixels at least: the threads' starts
    // and joins cost more than smaller bands' blends once the machine is busy (a picture of
    // 20 layers at 800 x 800 took 13-39 ms on five threads at load 38, 7-11 ms on one).
    constexpr int64_t kBandPixels = int64_t(1) << 20;
    const int rowsToDraw = area.y1 - area.y0;
    const int bands = int(std::clamp<int64_t>(
        std::min<int64_t>({int64_t(aeris::usableCores()), int64_t(w) * rowsToDraw / kBandPixels, rowsToDraw / 16}), 1,
        64));
    if (bands > 1) {
        // A failure in one band is raised once all have finished.
        std::vector<std::exception_ptr> failed(static_cast<size_t>(bands));
        std::vector<std::thread> workers;
        const auto band = [&](int i) {
            try {
                drawRows(area.y0 + rowsToDraw * i / bands, area.y0 + rowsToDraw * (i + 1) / bands);
            } catch (...) {
                failed[size_t(i)] = std::current_exception();
            }
        };
        for (int i = 1; i < bands; ++i) {
            try {
                workers.emplace_back(band, i);
            } catch (const std::system_error&) {
                band(i);
            }
        }
        band(0);
        for (auto& t : workers) t.join();
        for (const auto& e : failed)
            if (e) std::rethrow_exception(e);
    } else {
        drawRows(area.y0, area.y1);
    }
    if (!transparent_) restoreOpaque(area.x0, area.y0, area.x1, area.y1);
    changed(area.x0, area.y0, area.x1, area.y1);
}

struct BitmapData::Faded {
    const BitmapData* source;
    BlendMode::Kind kind;
    uint32_t fade;  // the opacity, 0..255
};

void BitmapData::drawLayers(const std::vector<Layer>& layers) {
    check();
    std::vector<Faded> pass;
    const auto flush = [&] {
        if (!pass.empty()) blendLayers(pass);
        pass.clear();
    };
    for (const Layer& layer : layers) {
        if (!layer.source) throw TypeError("source must not be null.", errorIds::NULL_PARAMETER);
        if (layer.source->disposed()) disposedSource();
        const ColorTransform& ct = layer.colorTransform;
        const bool identity = ct.isIdentity();
        if (layer.source.get() == this || !(identity || (ct.isAlphaOnly() && ct.alphaMultiplier <= 1))) {
            flush();
            draw(layer.source, std::nullopt, ct, BlendMode::name(layer.blendMode));
            continue;
        }
        pass.push_back({layer.source.get(), layer.blendMode, identity ? 255u : ct.alphaLevel()});
    }
    flush();
}

// Each band of rows has every layer blended onto it before the next band: the band stays
// in the core's cache, and memory carries each layer once and the canvas once.
void BitmapData::blendLayers(const std::vector<Faded>& layers) {
    IntBox touched{0, 0, 0, 0};
    int64_t work = 0;
    for (const Faded& layer : layers) {
        // Where the source is absent its alpha is 0, which for "alpha" clears the target.
        const IntBox area = layer.kind == BlendMode::Kind::Alpha ? IntBox{0, 0, width_, height_}
                                                                 : IntBox{0, 0, std::min(width_, layer.source->width_),
                                                                          std::min(height_, layer.source->height_)};
        if (area.empty()) continue;
        touched = touched.empty() ? area : IntBox{0, 0, std::max(touched.x1, area.x1), std::max(touched.y1, area.y1)};
        work += int64_t(area.width()) * area.height();
    }
    if (touched.empty()) return;
    cairo_surface_flush(surface_.get());
    for (const Faded& layer : layers) cairo_surface_flush(layer.source->surface_.get());
    constexpr int kBandBytes = 128 << 10;
    const int rows = std::max(1, kBandBytes / std::max(1, touched.x1 * 4));
    const int bands = (touched.y1 + rows - 1) / rows;
    // Where every layer covers the bitmap, each row's runs are blended from the highest
    // layer that hides them (BlendMode::blendRows).
    bool cull = false;
    for (size_t i = 1; i < layers.size(); ++i) cull = cull || BlendMode::hides(layers[i].kind, layers[i].fade);
    for (const Faded& layer : layers) cull = cull && layer.source->width_ >= width_ && layer.source->height_ >= height_;
    std::atomic<int> next{0};
    const auto drawBands = [&] {
        std::vector<int> shown;
        std::vector<BlendMode::RowLayer> row;
        for (int band; (band = next.fetch_add(1, std::memory_order_relaxed)) < bands;) {
            const int y0 = band * rows, y1 = std::min(touched.y1, y0 + rows);
            if (cull) {
                for (int y = y0; y < y1; ++y) {
                    row.clear();
                    for (const Faded& layer : layers) row.push_back({layer.source->at(y), layer.kind, layer.fade});
                    BlendMode::blendRows(row, at(y), size_t(width_), shown);
                }
                continue;
            }
            for (const Faded& layer : layers) {
                const BitmapData& from = *layer.source;
                const int w = std::min(width_, from.width_), h = std::min(height_, from.height_);
                const bool clears = layer.kind == BlendMode::Kind::Alpha;
                for (int y = y0; y < y1; ++y) {
                    uint32_t* d = at(y);
                    const int drawn = y < h ? w : 0;
                    if (drawn > 0) BlendMode::blendSpan(layer.kind, from.at(y), d, size_t(drawn), layer.fade);
                    if (clears && drawn < width_) std::fill(d + drawn, d + width_, 0u);
                }
            }
        }
    };
    constexpr int64_t kParallelPixels = 1 << 18;
    const int threads = work < kParallelPixels ? 1 : std::clamp(std::min(int(aeris::usableCores()), bands), 1, 64);
    std::vector<std::thread> workers;
    for (int i = 1; i < threads; ++i) {
        try {
            workers.emplace_back(drawBands);
        } catch (const std::system_error&) {
            break;  // the bands left are taken by the threads there are
        }
    }
    drawBands();
    for (auto& t : workers) t.join();
    if (!transparent_) restoreOpaque(touched.x0, touched.y0, touched.x1, touched.y1);
    changed(touched.x0, touched.y0, touched.x1, touched.y1);
}

void BitmapData::colorTransform(const Rectangle& r, const ColorTransform& ct) {
    check();
    IntBox b = IntBox::floorOf(r, width_, height_);
    if (b.empty() || ct.isIdentity()) return;
    ColorTables tables(ct);
    const uint32_t force = transparent_ ? 0 : 0xFF000000u;
    cairo_surface_flush(surface_.get());
    for (int y = b.y0; y < b.y1; ++y) {
        uint32_t* d = at(y);
        for (int x = b.x0; x < b.x1; ++x) d[x] = tables.apply(d[x], force);
    }
    changed(b.x0, b.y0, b.x1, b.y1);
}

// ---- filters ----

std::shared_ptr<BitmapData> BitmapData::takeBlurredGreyArea(const Rectangle& rect, const BlurFilter& blur) {
    check();
    const IntBox s = IntBox::floorOf(rect).intersect(IntBox{0, 0, width_, height_});
    if (s.empty()) return nullptr;
    const int w = s.width(), h = s.height();
    cairo_surface_flush(surface_.get());
    auto out = std::make_shared<BitmapData>(w, h, true, Unfilled{});
    const auto clearRows = [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) std::memset(at(s.y0 + y) + s.x0, 0, size_t(w) * 4);
    };
    if (!blur.streams()) {
        for (int y = 0; y < h; ++y) std::memcpy(out->at(y), at(s.y0 + y) + s.x0, size_t(w) * 4);
        clearRows(0, h);
        changed(s.x0, s.y0, s.x1, s.y1);
        out->applyFilter(out, out->rect(), Point(0, 0), blur);
        return out;
    }
    // Block row y is area row y - top between transparent margins; the block's rows
    // above and below the area are transparent and never read. Each area row is read once,
    // in increasing order; those from `clear0` to `clear1` are cleared as they are read,
    // while they are in the cache.
    const FilterMargins m = blur.margins();
    class AreaBytes final : public filterkernel::GreyRowStream {
    public:
        AreaBytes(BitmapData& from, BitmapData& to, IntBox s, FilterMargins m, int clear0, int clear1)
            : from_(from), to_(to), s_(s), m_(m), clear0_(clear0), clear1_(clear1) {}
        void read(int y, uint8_t* row) override {
            const int r = y - m_.top;
            std::memset(row, 0, size_t(m_.left));
            std::memset(row + m_.left + s_.width(), 0, size_t(m_.right));
            uint32_t* words = from_.at(s_.y0 + r) + s_.x0;
            if (r >= clear0_ && r < clear1_) {
                filterkernel::runLoop(
                    [w = s_.width()](uint32_t* __restrict words, uint8_t* __restrict bytes) LUMORA_LOOP {
                        for (int x = 0; x < w; ++x) bytes[x] = uint8_t(words[x]);
                        for (int x = 0; x < w; ++x) words[x] = 0;
                    },
                    words, row + m_.left);
                return;
            }
            filterkernel::runLoop(
                [w = s_.width()](const uint32_t* __restrict words, uint8_t* __restrict bytes) LUMORA_LOOP {
                    for (int x = 0; x < w; ++x) bytes[x] = uint8_t(words[x]);
                },
                static_cast<const uint32_t*>(words), row + m_.left);
        }
        void write(int y, const uint8_t* row) override {
            filterkernel::runLoop(
                [w = s_.width()](const uint8_t* __restrict bytes, uint32_t* __restrict words) LUMORA_LOOP {
                    for (int x = 0; x < w; ++x) words[x] = uint32_t(bytes[x]) * 0x01010101u;
                },
                row + m_.left, to_.at(y - m_.top));
        }

    private:
        BitmapData& from_;
        BitmapData& to_;
        IntBox s_;
        FilterMargins m_;
        int clear0_, clear1_;
    };
    const auto blurBand = [&](int y0, int y1, int clear0, int clear1) {
        AreaBytes rows(*this, *out, s, m, clear0, clear1);
        blur.applyToRows(static_cast<filterkernel::GreyRowStream&>(rows), w + m.left + m.right, h + m.top + m.bottom,
                         false, filterkernel::BlurWindow{m.left, m.top + y0, m.left + w, m.top + y1, m.top, m.top + h});
    };
    // The work goes as fast as the memory does: a large area in bands of rows on a few
    // threads (starting one costs about as much as blurring a band of this size). A band
    // reads `reach` rows beyond each end, which the band beside it reads too: those are
    // cleared once all are done.
    constexpr int64_t kBandPixels = int64_t(1) << 17;
    const int reach = std::max(m.top, m.bottom);
    int bands = int(std::clamp<int64_t>(std::min<int64_t>(aeris::usableCores(), int64_t(w) * h / kBandPixels), 1, 8));
    bands = std::min(filterkernel::limitedBands(bands), std::max(1, h / (4 * std::max(1, reach))));
    const auto band = [&](int i) {
        const int y0 = h * i / bands, y1 = h * (i + 1) / bands;
        blurBand(y0, y1, i == 0 ? 0 : y0 + reach, i + 1 == bands ? h : y1 - reach);
    };
    aeris::onThreads(unsigned(bands), [&](unsigned i) { band(int(i)); });
    for (int i = 1; i < bands; ++i) clearRows(h * i / bands - reach, h * i / bands + reach);
    changed(s.x0, s.y0, s.x1, s.y1);
    out->markChanged();
    return out;
}

namespace {

using MaskTable = std::array<uint32_t, maskblur::kEntries>;

// The table of a blur reaching one pixel each way, made by blurring every 3 × 3 pattern
// the way any area is blurred, so that its bytes are that blur's; none if a pattern's
// centre is not a function of its rows' codes.
std::optional<MaskTable> blurMaskTable(const BlurFilter& blur) {
    // The 512 patterns side by side, 32 × 16 cells of 3 × 3.
    constexpr int kCells = 32;
    auto patterns = std::make_shared<BitmapData>(3 * kCells, 3 * 512 / kCells, true, 0u);
    const auto cellOf = [](int p, int k, int& x, int& y) {
        x = 3 * (p % kCells) + k % 3, y = 3 * (p / kCells) + k / 3;
    };
    for (int p = 0; p < 512; ++p)
        for (int k = 0; k < 9; ++k)
            if (p >> k & 1) {
                int x, y;
                cellOf(p, k, x, y);
                patterns->row(y)[x] = 0xFFFFFFFFu;
            }
    patterns->markChanged();
    const auto blurred = patterns->takeBlurredGreyArea(patterns->rect(), blur);
    MaskTable table{};
    std::array<bool, maskblur::kEntries> seen{};
    // Row r of pattern p: bits 3r (left), 3r + 1 (centre), 3r + 2 (right).
    const auto code = [](int p, int r) {
        return 3 * (p >> (3 * r + 1) & 1) + (p >> (3 * r) & 1) + (p >> (3 * r + 2) & 1);
    };
    for (int p = 0; p < 512; ++p) {
        int x, y;
        cellOf(p, 4, x, y);
        const uint32_t v = blurred->row(y)[x];
        const int e = maskblur::entry(code(p, 0), code(p, 1), code(p, 2));
        if (seen[size_t(e)] && table[size_t(e)] != v) return std::nullopt;
        seen[size_t(e)] = true, table[size_t(e)] = v;
    }
    return table;
}

// The table of the last blur asked for, kept: a wand's taps all use one.
std::optional<MaskTable> keptMaskTable(const BlurFilter& blur) {
    static std::mutex mutex;
    struct Key {
        double blurX, blurY;
        int quality;
        bool operator==(const Key&) const = default;
    };
    static std::optional<Key> keptKey;
    static std::optional<MaskTable> kept;
    const Key key{blur.blurX, blur.blurY, blur.quality};
    std::lock_guard lock(mutex);
    if (keptKey != key) {
        kept = blurMaskTable(blur);
        keptKey = key;
    }
    return kept;
}

}  // namespace

std::shared_ptr<BitmapData> BitmapData::takeBlurredMaskArea(const Rectangle& rect, const BlurFilter& blur) {
    check();
    const FilterMargins m = blur.margins();
    std::optional<MaskTable> table;
    if (m.left == 1 && m.right == 1 && m.top == 1 && m.bottom == 1) table = keptMaskTable(blur);
    if (!table) return takeBlurredGreyArea(rect, blur);
    const IntBox s = IntBox::floorOf(rect).intersect(IntBox{0, 0, width_, height_});
    if (s.empty()) return nullptr;
    const int w = s.width(), h = s.height();
    cairo_surface_flush(surface_.get());
    auto out = std::make_shared<BitmapData>(w, h, true, Unfilled{});
    // Rows y0 to y1 of the output, from the codes of the area's rows y0 - 1 to y1 (three
    // kept at a time); the area's rows from clear0 to clear1 are cleared as they are read.
    const auto blurRows = [&](int y0, int y1, int clear0, int clear1) {
        std::vector<uint8_t> bytes(size_t(w) * 4 + 2);
        uint8_t* scratch = bytes.data() + size_t(w) * 3;
        uint8_t* codes[3] = {bytes.data(), bytes.data() + w, bytes.data() + 2 * size_t(w)};
        const auto codesOf = [&](int r, uint8_t* into) {
            if (r < 0 || r >= h) return std::fill(into, into + w, uint8_t(0));
            maskblur::rowCodes(at(s.y0 + r) + s.x0, w, r >= clear0 && r < clear1, scratch, into);
        };
        codesOf(y0 - 1, codes[0]);
        codesOf(y0, codes[1]);
        for (int y = y0; y < y1; ++y) {
            codesOf(y + 1, codes[2]);
            maskblur::rowOut(codes[0], codes[1], codes[2], w, table->data(), out->at(y));
            std::rotate(codes, codes + 1, codes + 3);
        }
    };
    // One thread keeps up with the memory for a wand's region; only a layer-sized area is
    // split. A band reads a row beyond each end, which the band beside it reads too: those
    // are cleared once all are done.
    constexpr int64_t kBandPixels = int64_t(1) << 21;
    const int bands = int(std::clamp<int64_t>(
        std::min<int64_t>({int64_t(aeris::usableCores()), int64_t(w) * h / kBandPixels, h / 4}), 1, 8));
    aeris::onThreads(unsigned(bands), [&](unsigned i) {
        const int y0 = h * int(i) / bands, y1 = h * int(i + 1) / bands;
        blurRows(y0, y1, i == 0 ? 0 : y0 + 1, int(i) + 1 == bands ? h : y1 - 1);
    });
    for (int i = 1; i < bands; ++i) {
        const int edge = h * i / bands;
        for (int y = edge - 1; y <= edge; ++y) std::memset(at(s.y0 + y) + s.x0, 0, size_t(w) * 4);
    }
    changed(s.x0, s.y0, s.x1, s.y1);
    out->markChanged();
    return out;
}

Rectangle BitmapData::generateFilterRect(const Rectangle& sourceRect, const BitmapFilter& filter) const {
    check();
    FilterMargins m = filter.margins();
    return Rectangle(sourceRect.x - m.left, sourceRect.y - m.top, sourceRect.width + m.left + m.right,
                     sourceRect.height + m.top + m.bottom);
}

void BitmapData::applyFilter(const std::shared_ptr<BitmapData>& source, const Rectangle& sourceRect,
                             const Point& destPoint, const BitmapFilter& filter) {
    check();
    requireSource(source);
    IntBox r = IntBox::floorOf(sourceRect);
    IntBox s = r.intersect(IntBox{0, 0, source->width_, source->height_});
    if (s.empty()) return;
    const int w = s.width(), h = s.height();
    // The output keeps the place of the source pixels it belongs to.
    const int64_t dx = int64_t(pixelarea::toPixel(destPoint.x)) + (s.x0 - r.x0);
    const int64_t dy = int64_t(pixelarea::toPixel(destPoint.y)) + (s.y0 - r.y0);
    if (typeid(filter) == typeid(ColorMatrixFilter)) {
        const auto& matrix = static_cast<const ColorMatrixFilter&>(filter);
        // Each pixel on its own: row by row, the rows staying in cache, with no buffer of
        // the whole area.
        const int64_t x0 = std::max<int64_t>(0, dx), y0 = std::max<int64_t>(0, dy);
        const int64_t x1 = std::min<int64_t>(width_, dx + w), y1 = std::min<int64_t>(height_, dy + h);
        if (x1 <= x0 || y1 <= y0) return;
        cairo_surface_flush(surface_.get());
        const uint32_t force = transparent_ ? 0 : 0xFF000000u;
        const int rw = int(x1 - x0), rh = int(y1 - y0);
        const int sx = int(x0 - dx) + s.x0, sy = int(y0 - dy) + s.y0;
        std::vector<uint32_t> line(static_cast<size_t>(rw));
        // Onto itself, rows go in an order that never reads a row already written.
        const bool upward = source.get() == this && y0 > sy;
        for (int i = 0; i < rh; ++i) {
            int k = upward ? rh - 1 - i : i;
            std::memcpy(line.data(), source->at(sy + k) + sx, size_t(rw) * 4);
            matrix.applyToPixels(line.data(), line.size());
            uint32_t* d = at(int(y0) + k) + x0;
            for (int x = 0; x < rw; ++x) d[x] = line[size_t(x)] | force;
        }
        changed(int(x0), int(y0), int(x1), int(y1));
        return;
    }
    FilterMargins m = filter.margins();
    const bool clampEdges = !source->transparent_;
    // A blur streams rows from the source to the destination without a buffer of the
    // whole block. It writes a row only after reading every row down to that row plus
    // the bottom margin, so onto itself the output may not lie further down than that.
    if (typeid(filter) == typeid(BlurFilter) && (source.get() != this || dy - s.y0 <= m.bottom)) {
        const int64_t x0 = std::max<int64_t>(0, dx), y0 = std::max<int64_t>(0, dy);
        const int64_t x1 = std::min<int64_t>(width_, dx + w), y1 = std::min<int64_t>(height_, dy + h);
        if (x1 <= x0 || y1 <= y0) return;
        class AreaRows final : public filterkernel::PixelRowStream, public filterkernel::GreyRowStream {
        public:
            // Only block columns lo..hi-1 are wanted: the written ones and the margins beside them.
            // A grey source may come as a plane of its bytes (a snapshot, for strips onto itself).
            AreaRows(BitmapData& to, BitmapData& from, const uint8_t* plane, IntBox s, FilterMargins m,
                     bool clampEdges, int64_t dx, int64_t dy, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
                : to_(to),
                  from_(from),
                  plane_(plane),
                  s_(s),
                  m_(m),
                  clamp_(clampEdges),
                  dx_(dx),
                  dy_(dy),
                  x0_(x0),
                  y0_(y0),
                  x1_(x1),
                  y1_(y1),
                  lo_(int(std::max<int64_t>(0, x0 - dx))),
                  hi_(int(std::min<int64_t>(m.left + s.width() + m.right, m.left + x1 - dx + m.right))),
                  force_(to.transparent_ ? 0 : 0xFF000000u) {}
            void read(int y, uint32_t* row) override {
                blockRow(row, sourceRow(y), s_.width(), m_.left, lo_, hi_, clamp_, [](uint32_t p) { return p; });
            }
            // A grey area: each pixel's one byte stands for its four equal channels.
            void read(int y, uint8_t* row) override {
                if (plane_) {
                    blockRow(row, planeRow(y), s_.width(), m_.left, lo_, hi_, clamp_, [](uint8_t v) { return v; });
                    return;
                }
                blockRow(row, sourceRow(y), s_.width(), m_.left, lo_, hi_, clamp_,
                         [](uint32_t p) { return uint8_t(p); });
            }
            void write(int y, const uint32_t* row) override {
                if (uint32_t* d = destinationRow(y))
                    convertRow(d, row + (m_.left + x0_ - dx_), x1_ - x0_, force_, [](uint32_t p) { return p; });
            }
            void write(int y, const uint8_t* row) override {
                if (uint32_t* d = destinationRow(y))
                    convertRow(d, row + (m_.left + x0_ - dx_), x1_ - x0_, force_,
                               [](uint8_t v) { return uint32_t(v) * 0x01010101u; });
            }

        private:
            // The source row block row y shows, or null where the block is transparent.
            const uint32_t* sourceRow(int y) {
                const int w = s_.width(), h = s_.height(), yy = y - m_.top;
                if (!clamp_ && (yy < 0 || yy >= h)) return nullptr;
                const uint32_t* from = from_.at(s_.y0 + std::clamp(yy, 0, h - 1)) + s_.x0;
                if (clamp_ && yy >= h - 1) {
                    // The bottom row repeats after the rows written so far may have
                    // covered it (onto itself); its first reading is kept.
                    if (lastRow_.empty()) lastRow_.assign(from, from + w);
                    from = lastRow_.data();
                }
                return from;
            }
            const uint8_t* planeRow(int y) const {
                const int h = s_.height(), yy = y - m_.top;
                if (!clamp_ && (yy < 0 || yy >= h)) return nullptr;
                return plane_ + size_t(std::clamp(yy, 0, h - 1)) * size_t(s_.width());
            }
            uint32_t* destinationRow(int y) {
                const int64_t yd = dy_ + y - m_.top;
                return yd < y0_ || yd >= y1_ ? nullptr : to_.at(int(yd)) + x0_;
            }

            BitmapData& to_;
            BitmapData& from_;
            const uint8_t* plane_;
            IntBox s_;
            FilterMargins m_;
            bool clamp_;
            int64_t dx_, dy_, x0_, y0_, x1_, y1_;
            int lo_, hi_;
            uint32_t force_;
            std::vector<uint32_t> lastRow_;
        };
        cairo_surface_flush(surface_.get());
        const auto& blur = static_cast<const BlurFilter&>(filter);
        constexpr int64_t kParallelPixels = 1 << 18;
        const int64_t columns = x1 - x0;
        const bool large = columns * (y1 - y0) >= kParallelPixels && blur.streams();
        // Selection masks are grey (white with alpha, premultiplied): their four channels
        // blur as one, a quarter of the work for the same bytes. Onto itself, a large grey
        // area is blurred from a snapshot of its bytes, so that strips can run side by side.
        std::vector<uint8_t> plane;
        const bool snapshot = source.get() == this && large;
        if (snapshot) plane.resize(size_t(s.width()) * size_t(s.height()));
        const bool grey = [&] {
            const int sw = s.width();
            for (int y = s.y0; y < s.y1; ++y) {
                const uint32_t* __restrict row = source->at(y) + s.x0;
                uint32_t off = 0;
                for (int x = 0; x < sw; ++x) off |= row[x] ^ (row[x] & 0xFFu) * 0x01010101u;
                if (off) return false;
                if (snapshot) {
                    uint8_t* __restrict bytes = plane.data() + size_t(y - s.y0) * size_t(sw);
                    for (int x = 0; x < sw; ++x) bytes[x] = uint8_t(row[x]);
                }
            }
            return true;
        }();
        if (!grey) plane = {};
        // Only what lands in this bitmap is computed (columns from c0 to c1); the margins
        // around the source rows are transparent unless edges repeat.
        auto blurColumns = [&](int64_t c0, int64_t c1) {
            AreaRows rows(*this, *source, plane.empty() ? nullptr : plane.data(), s, m, clampEdges, dx, dy, c0, y0, c1,
                          y1);
            filterkernel::BlurWindow window{int(m.left + c0 - dx), int(m.top + y0 - dy), int(m.left + c1 - dx),
                                            int(m.top + y1 - dy), m.top, m.top + h};
            const int bw = w + m.left + m.right, bh = h + m.top + m.bottom;
            return grey ? blur.applyToRows(static_cast<filterkernel::GreyRowStream&>(rows), bw, bh, clampEdges, window)
                        : blur.applyToRows(static_cast<filterkernel::PixelRowStream&>(rows), bw, bh, clampEdges, window);
        };
        // A large area read from another bitmap (or a snapshot) goes in column strips on
        // several threads: each strip is exactly the pixels the whole blur gives there.
        // (Onto itself a strip would read rows another strip has already written.)
        int strips = 1;
        if ((source.get() != this || !plane.empty()) && large)
            strips = int(std::clamp<int64_t>(std::min<int64_t>(aeris::usableCores(), columns / 64), 1, 8));
        if (strips > 1 && !grey) {
            // Horizontal passes once for all rows, vertical ones in strips (same bytes).
            AreaRows rows(*this, *source, nullptr, s, m, clampEdges, dx, dy, x0, y0, x1, y1);
            filterkernel::BlurWindow window{int(m.left + x0 - dx), int(m.top + y0 - dy), int(m.left + x1 - dx),
                                            int(m.top + y1 - dy), m.top, m.top + h};
            if (blur.applyToRowsShared(rows, w + m.left + m.right, h + m.top + m.bottom, clampEdges, window, strips)) {
                changed(int(x0), int(y0), int(x1), int(y1));
                return;
            }
        }
        if (strips > 1) {
            // A failure in one strip is raised once all have finished.
            aeris::onThreads(unsigned(strips), [&](unsigned i) {
                blurColumns(x0 + columns * int(i) / strips, x0 + columns * (int(i) + 1) / strips);
            });
            changed(int(x0), int(y0), int(x1), int(y1));
            return;
        }
        if (blurColumns(x0, x1)) {
            changed(int(x0), int(y0), int(x1), int(y1));
            return;
        }
    }
    // Filters with a row form read the source and write here with no buffer of the whole
    // block; onto itself only in place, where each pixel is written after all are read.
    if (source.get() != this || (dx == s.x0 && dy == s.y0)) {
        const int64_t x0 = std::max<int64_t>(0, dx), y0 = std::max<int64_t>(0, dy);
        const int64_t x1 = std::min<int64_t>(width_, dx + w), y1 = std::min<int64_t>(height_, dy + h);
        if (x1 <= x0 || y1 <= y0) return;
        cairo_surface_flush(surface_.get());
        FilterRows rows;
        rows.source = source->at(s.y0) + s.x0;
        rows.sourceStride = source->strideWords_;
        rows.width = w, rows.height = h;
        rows.margins = m;
        rows.destination = at(int(y0)) + x0;
        rows.destinationStride = strideWords_;
        rows.x0 = int(x0 - dx), rows.y0 = int(y0 - dy), rows.x1 = int(x1 - dx), rows.y1 = int(y1 - dy);
        rows.force = transparent_ ? 0 : 0xFF000000u;
        rows.clampEdges = clampEdges;
        if (filter.applyAcross(rows)) {
            changed(int(x0), int(y0), int(x1), int(y1));
            return;
        }
    }
    PixelBuffer buf(w + m.left + m.right, h + m.top + m.bottom);
    for (int y = 0; y < buf.height(); ++y) {
        int yy = y - m.top;
        if (!clampEdges && (yy < 0 || yy >= h)) continue;
        const uint32_t* srow = source->at(s.y0 + std::clamp(yy, 0, h - 1)) + s.x0;
        uint32_t* brow = buf.row(y);
        if (clampEdges) {
            std::fill(brow, brow + m.left, srow[0]);
            std::fill(brow + m.left + w, brow + buf.width(), srow[w - 1]);
        }
        std::memcpy(brow + m.left, srow, size_t(w) * 4);
    }
    FilterContext ctx;
    ctx.clampEdges = clampEdges;
    ctx.origin = Point(m.left, m.top);
    filter.apply(buf, ctx);
    const int64_t x0 = std::max<int64_t>(0, dx), y0 = std::max<int64_t>(0, dy);
    const int64_t x1 = std::min<int64_t>(width_, dx + w), y1 = std::min<int64_t>(height_, dy + h);
    if (x1 <= x0 || y1 <= y0) return;
    cairo_surface_flush(surface_.get());
    const uint32_t force = transparent_ ? 0 : 0xFF000000u;
    for (int64_t y = y0; y < y1; ++y) {
        uint32_t* drow = at(int(y));
        const uint32_t* brow = buf.row(int(y - dy + m.top));
        for (int64_t x = x0; x < x1; ++x) drow[x] = brow[x - dx + m.left] | force;
    }
    changed(int(x0), int(y0), int(x1), int(y1));
}

}  // namespace aeris

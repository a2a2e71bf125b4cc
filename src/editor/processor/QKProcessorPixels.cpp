#include "editor/processor/QKProcessorPixels.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "aeris/core/OnThreads.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/PixelArea.h"

namespace editor::processor {

namespace {

// Runs work(first, end) over bands of rows 0..rows: for areas of at least a megapixel, bands
// of a few rows taken by whichever thread is free (a thread the machine holds back leaves
// its share to the others, where one equal band each waited for the slowest), else all on
// this one. The bands share no pixels, and the caller waits for all of them.
void forRowBands(int rows, std::int64_t pixels, const std::function<void(int, int)>& work) {
    constexpr std::int64_t kParallelPixels = 1 << 20;
    const int threads = pixels < kParallelPixels ? 1 : std::clamp(static_cast<int>(aeris::usableCores()), 1, 8);
    if (threads <= 1 || rows < threads) {
        work(0, rows);
        return;
    }
    // About 64 bands a thread, none under 8 rows: small enough to even out, large enough
    // that taking one costs nothing beside its rows.
    const int band = std::max(8, rows / (threads * 64));
    std::atomic<int> next{0};
    aeris::onThreads(static_cast<unsigned>(threads), [&](unsigned) {
        for (int first; (first = next.fetch_add(band)) < rows;) work(first, std::min(rows, first + band));
    });
}

// Rows by pointer, fetched on this thread: the bitmap's own row access flushes its
// drawing surface, which other threads must not do.
struct Rows {
    explicit Rows(aeris::BitmapData& bitmap)
        : base(bitmap.row(0)), words(static_cast<std::size_t>(bitmap.stride()) / sizeof(std::uint32_t)) {}
    std::uint32_t* operator[](int y) const { return base + static_cast<std::size_t>(y) * words; }
    std::uint32_t* base;
    std::size_t words;
};

// The three bitmaps a selection blend reads and writes are there and of one size.
bool sameSize(const std::shared_ptr<aeris::BitmapData>& below, const std::shared_ptr<aeris::BitmapData>& above,
              const std::shared_ptr<aeris::BitmapData>& mask) {
    if (!below || !above || !mask) return false;
    const int width = above->width();
    const int height = above->height();
    return below->width() == width && below->height() == height && mask->width() == width && mask->height() == height;
}

// Results from this size on (about half the last-level cache) stream to memory.
constexpr std::int64_t kStreamBytes = std::int64_t(16) << 20;

// out[x] = in[x] ^ 0x00FFFFFF over a row; answers the AND of the row's input words (all
// opaque when at least 0xFF000000). `stream` writes past the cache: a result larger than
// the cache is not read back soon, and a store that needs no read of its line first
// saves a third of the memory traffic.
std::uint32_t flipRow(const std::uint32_t* __restrict in, std::uint32_t* __restrict out, int width, bool stream) {
    std::uint32_t all = 0xFFFFFFFFu;
    int x = 0;
#if defined(__SSE2__)
    if (stream) {
        for (; x < width && (reinterpret_cast<std::uintptr_t>(out + x) & 15) != 0; ++x) {
            out[x] = in[x] ^ 0x00FFFFFFu;
            all &= in[x];
        }
        const __m128i flip = _mm_set1_epi32(0x00FFFFFF);
        __m128i acc = _mm_set1_epi32(-1);
        for (; x + 8 <= width; x += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + 4));
            acc = _mm_and_si128(acc, _mm_and_si128(a, b));
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + x), _mm_xor_si128(a, flip));
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_xor_si128(b, flip));
        }
        alignas(16) std::uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
        all &= lanes[0] & lanes[1] & lanes[2] & lanes[3];
    }
#else
    (void)stream;
#endif
    for (; x < width; ++x) {
        out[x] = in[x] ^ 0x00FFFFFFu;
        all &= in[x];
    }
    return all;
}

// An opaque row through the three tables (their entries already in their bytes); with
// `stream` the results go past the cache four at a time, as flipRow's do.
void mapOpaqueRow(const std::uint32_t* __restrict in, std::uint32_t* __restrict out, int width,
                  const std::uint32_t* r, const std::uint32_t* g, const std::uint32_t* b, bool stream) {
    auto map = [&](std::uint32_t p) { return r[(p >> 16) & 0xFF] + g[(p >> 8) & 0xFF] + b[p & 0xFF] + 0xFF000000u; };
    int x = 0;
#if defined(__SSE2__)
    if (stream) {
        for (; x < width && (reinterpret_cast<std::uintptr_t>(out + x) & 15) != 0; ++x) out[x] = map(in[x]);
        for (; x + 4 <= width; x += 4) {
            const __m128i v = _mm_set_epi32(int(map(in[x + 3])), int(map(in[x + 2])), int(map(in[x + 1])),
                                            int(map(in[x])));
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + x), v);
        }
    }
#else
    (void)stream;
#endif
    for (; x < width; ++x) out[x] = map(in[x]);
}

}  // namespace

bool QKProcessorPixels::blendBySelection(const std::shared_ptr<aeris::BitmapData>& below,
                                         const std::shared_ptr<aeris::BitmapData>& above,
                                         const std::shared_ptr<aeris::BitmapData>& mask) {
    if (!sameSize(below, above, mask)) return false;
    const int width = above->width();
    const int height = above->height();
    const Rows belowRows(*below), maskRows(*mask), aboveRows(*above);
    forRowBands(height, std::int64_t(width) * height, [&](int firstRow, int endRow) {
        for (int y = firstRow; y < endRow; ++y) {
            const std::uint32_t* b = belowRows[y];
            const std::uint32_t* m = maskRows[y];
            std::uint32_t* a = aboveRows[y];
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
    });
    above->markChanged();
    return true;
}

bool QKProcessorPixels::keepOutsideSelection(const std::shared_ptr<aeris::BitmapData>& below,
                                             const std::shared_ptr<aeris::BitmapData>& above,
                                             const std::shared_ptr<aeris::BitmapData>& mask) {
    if (!sameSize(below, above, mask)) return false;
    const int width = above->width();
    const int height = above->height();
    const Rows belowRows(*below), maskRows(*mask), aboveRows(*above);
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* b = belowRows[y];
        const std::uint32_t* m = maskRows[y];
        std::uint32_t* a = aboveRows[y];
        for (int x = 0; x < width; ++x)
            if ((m[x] >> 24) == 0) a[x] = b[x];
    }
    above->markChanged();
    return true;
}

namespace {

// The area both bitmaps hold, or empty. A source that is the target is read as it was.
struct Area {
    aeris::pixelarea::Copy copy;
    std::shared_ptr<aeris::BitmapData> source;
};

Area areaOf(const std::shared_ptr<aeris::BitmapData>& source, const aeris::Rectangle& rect,
            const std::shared_ptr<aeris::BitmapData>& target, const aeris::Point& at) {
    Area area;
    area.copy = aeris::pixelarea::clip(rect, at, source->width(), source->height(), target->width(), target->height());
    area.source = source == target && !area.copy.empty() ? source->clone() : source;
    return area;
}

// One pixel through the tables as the runtime maps it: straight colour in, stored out.
inline std::uint32_t mapped(std::uint32_t p, const std::uint32_t* r, const std::uint32_t* g, const std::uint32_t* b) {
    const std::uint32_t s = aeris::pixelarea::straight(p);
    return aeris::pixelarea::stored(r[(s >> 16) & 0xFF] + g[(s >> 8) & 0xFF] + b[s & 0xFF] + (s & 0xFF000000u));
}

// Whether every entry stays inside its channel, where a channel's result depends on that
// channel alone; others may carry from one channel into the next, which the pixel's own sum
// then shows.
bool inTheirChannels(const std::uint32_t* r, const std::uint32_t* g, const std::uint32_t* b) {
    for (int i = 0; i < 256; ++i)
        if ((r[i] & ~0x00FF0000u) != 0 || (g[i] & ~0x0000FF00u) != 0 || (b[i] & ~0x000000FFu) != 0) return false;
    return true;
}

// The tables with straight colour in and stored colour out, for each alpha: three lookups a
// pixel where the runtime's way takes nine and two branches; for tables in their channels.
struct AlphaTables {
    std::vector<std::uint8_t> red, green, blue;  // [alpha · 256 + stored channel]

    static AlphaTables of(const std::uint32_t* r, const std::uint32_t* g, const std::uint32_t* b) {
        AlphaTables t;
        t.red.assign(256 * 256, 0);
        t.green.assign(256 * 256, 0);
        t.blue.assign(256 * 256, 0);
        const std::uint8_t* un = aeris::pixelarea::unpremultiplyTable();
        const std::uint8_t* pre = aeris::pixelarea::premultiplyTable();
        // Alpha 0 stays all 0; alpha 255 is stored as it is straight.
        for (int a = 1; a < 256; ++a) {
            const std::size_t row = std::size_t(a) * 256;
            for (int c = 0; c < 256; ++c) {
                const int straight = a == 255 ? c : un[row + std::size_t(c)];
                const std::uint32_t mr = (r[straight] >> 16) & 0xFF, mg = (g[straight] >> 8) & 0xFF,
                                    mb = b[straight] & 0xFF;
                t.red[row + std::size_t(c)] = a == 255 ? std::uint8_t(mr) : pre[row + mr];
                t.green[row + std::size_t(c)] = a == 255 ? std::uint8_t(mg) : pre[row + mg];
                t.blue[row + std::size_t(c)] = a == 255 ? std::uint8_t(mb) : pre[row + mb];
            }
        }
        return t;
    }

    std::uint32_t map(std::uint32_t p) const {
        const std::size_t row = std::size_t(p >> 24) * 256;
        return (p & 0xFF000000u) | std::uint32_t(red[row + ((p >> 16) & 0xFF)]) << 16 |
               std::uint32_t(green[row + ((p >> 8) & 0xFF)]) << 8 | blue[row + (p & 0xFF)];
    }
};

}  // namespace

void QKProcessorPixels::paletteMapRGB(const std::shared_ptr<aeris::BitmapData>& source, const aeris::Rectangle& rect,
                                      const std::shared_ptr<aeris::BitmapData>& target, const aeris::Point& destPoint,
                                      const std::vector<std::uint32_t>& red, const std::vector<std::uint32_t>& green,
                                      const std::vector<std::uint32_t>& blue) {
    if (!source || !target) return;
    if (red.size() != 256 || green.size() != 256 || blue.size() != 256 || !target->transparent()) {
        target->paletteMap(source, rect, destPoint, red, green, blue);
        return;
    }
    const Area area = areaOf(source, rect, target, destPoint);
    const auto& c = area.copy;
    if (c.empty()) return;
    const std::uint32_t *r = red.data(), *g = green.data(), *b = blue.data();
    const Rows sourceRows(*area.source), targetRows(*target);
    const bool stream = std::int64_t(c.w) * c.h * 4 >= kStreamBytes;
    // Tables that spill may carry into alpha: every pixel then goes the runtime's way.
    const bool channelled = inTheirChannels(r, g, b);
    // Building the alpha tables costs about as much as mapping 64K pixels the runtime's way.
    std::optional<AlphaTables> alpha;
    if (channelled && std::int64_t(c.w) * c.h >= (std::int64_t(1) << 16)) alpha = AlphaTables::of(r, g, b);
    forRowBands(c.h, std::int64_t(c.w) * c.h, [&](int firstRow, int endRow) {
        const int width = c.w;  // a local bound lets the loops vectorise
        for (int y = firstRow; y < endRow; ++y) {
            const std::uint32_t* __restrict in = sourceRows[c.sy + y] + c.sx;
            std::uint32_t* __restrict out = targetRows[c.dy + y] + c.dx;
            std::uint32_t all = 0xFFFFFFFFu;
            for (int x = 0; x < width; ++x) all &= in[x];
            if (all >= 0xFF000000u && channelled) {
                // An opaque row: straight and stored colours are the pixels themselves.
                mapOpaqueRow(in, out, width, r, g, b, stream);
                continue;
            }
            if (alpha) {
                for (int x = 0; x < width; ++x) out[x] = alpha->map(in[x]);
                continue;
            }
            for (int x = 0; x < width; ++x) out[x] = mapped(in[x], r, g, b);
        }
#if defined(__SSE2__)
        if (stream) _mm_sfence();
#endif
    });
    target->markChanged(aeris::Rectangle(c.dx, c.dy, c.w, c.h));
}

std::array<std::array<double, 256>, 3> QKProcessorPixels::histogram(aeris::BitmapData& bitmap) {
    const int width = bitmap.width(), height = bitmap.height();
    using Counts = std::array<std::array<std::uint32_t, 256>, 3>;
    Counts total{};
    std::mutex sum;
    const Rows rows(bitmap);
    forRowBands(height, std::int64_t(width) * height, [&](int firstRow, int endRow) {
        // Each band counts on its own; the bands meet only in the sum.
        Counts c{};
        for (int y = firstRow; y < endRow; ++y) {
            const std::uint32_t* row = rows[y];
            for (int x = 0; x < width; ++x) {
                const std::uint32_t p = aeris::pixelarea::straight(row[x]);
                ++c[0][(p >> 16) & 0xFF];
                ++c[1][(p >> 8) & 0xFF];
                ++c[2][p & 0xFF];
            }
        }
        std::lock_guard<std::mutex> lock(sum);
        for (std::size_t k = 0; k < 3; ++k)
            for (std::size_t i = 0; i < 256; ++i) total[k][i] += c[k][i];
    });
    std::array<std::array<double, 256>, 3> out{};
    for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t i = 0; i < 256; ++i) out[k][i] = total[k][i];
    return out;
}

void QKProcessorPixels::invert(const std::shared_ptr<aeris::BitmapData>& source, const aeris::Rectangle& rect,
                               const std::shared_ptr<aeris::BitmapData>& target, const aeris::Point& destPoint) {
    if (!source || !target) return;
    static const auto tables = [] {
        std::vector<std::uint32_t> t[3];
        for (std::uint32_t k = 0; k < 256; ++k) {
            t[0].push_back((255 - k) << 16);
            t[1].push_back((255 - k) << 8);
            t[2].push_back(255 - k);
        }
        return std::array<std::vector<std::uint32_t>, 3>{t[0], t[1], t[2]};
    }();
    if (!target->transparent()) {
        target->paletteMap(source, rect, destPoint, tables[0], tables[1], tables[2]);
        return;
    }
    const Area area = areaOf(source, rect, target, destPoint);
    const auto& c = area.copy;
    if (c.empty()) return;
    const Rows sourceRows(*area.source), targetRows(*target);
    const bool stream = std::int64_t(c.w) * c.h * 4 >= kStreamBytes;
    // One thread: flipping bits is bound by memory, which more threads only contend for.
    forRowBands(c.h, 0, [&](int firstRow, int endRow) {
        const int width = c.w;  // a local bound lets the loops vectorise
        for (int y = firstRow; y < endRow; ++y) {
            const std::uint32_t* __restrict in = sourceRows[c.sy + y] + c.sx;
            std::uint32_t* __restrict out = targetRows[c.dy + y] + c.dx;
            // Opaque pixels: the colour bits flip; a row with others maps those as the runtime does.
            if (flipRow(in, out, width, stream) >= 0xFF000000u) continue;
            for (int x = 0; x < width; ++x)
                if (in[x] < 0xFF000000u) out[x] = mapped(in[x], tables[0].data(), tables[1].data(), tables[2].data());
        }
#if defined(__SSE2__)
        if (stream) _mm_sfence();
#endif
    });
    target->markChanged(aeris::Rectangle(c.dx, c.dy, c.w, c.h));
}

}  // namespace editor::processor

#include "extension/native/PixelTransfer.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "aeris/core/OnThreads.h"
#include "codec/PixelFormat.h"

namespace extension::native {

static_assert(std::endian::native == std::endian::little, "native words are stored little-endian");

bool copyRectToBytes(const codec::PixelView& view, const codec::RectU32& rect, std::span<std::uint8_t> out,
                     bool toArgb) {
    if (!view.valid() || !view.holds(rect)) return false;
    if (out.size() / 4 < rect.pixels()) return false;
    if (rect.empty()) return true;
    const bool convert = toArgb && view.premultiplied;
    const std::size_t rowBytes = std::size_t(rect.width) * 4;
    if (!convert && view.tight() && rect.x == 0 && rect.width == view.width) {
        std::memcpy(out.data(), view.row(rect.y), rowBytes * rect.height);
        return true;
    }
    for (std::uint32_t j = 0; j < rect.height; ++j) {
        const std::uint32_t* src = view.row(rect.y + j) + rect.x;
        std::uint8_t* dst = out.data() + j * rowBytes;
        if (convert)
            codec::wordsToArgb(src, rect.width, dst);
        else
            std::memcpy(dst, src, rowBytes);
    }
    return true;
}

bool copyBytesToRect(const codec::PixelView& view, const codec::RectU32& rect, std::span<const std::uint8_t> in,
                     bool fromArgb) {
    if (!view.valid() || !view.holds(rect)) return false;
    if (in.size() / 4 < rect.pixels()) return false;
    if (rect.empty()) return true;
    const bool convert = fromArgb && view.premultiplied;
    const std::size_t rowBytes = std::size_t(rect.width) * 4;
    if (!convert && view.tight() && rect.x == 0 && rect.width == view.width) {
        std::memcpy(view.row(rect.y), in.data(), rowBytes * rect.height);
        return true;
    }
    for (std::uint32_t j = 0; j < rect.height; ++j) {
        std::uint32_t* dst = view.row(rect.y + j) + rect.x;
        const std::uint8_t* src = in.data() + j * rowBytes;
        if (convert)
            codec::argbToWords(src, rect.width, dst);
        else
            std::memcpy(dst, src, rowBytes);
    }
    return true;
}

bool copyPixelsBetween(const codec::PixelView& source, const codec::RectU32& rect, const codec::PixelView& target,
                       codec::PointU32 at) {
    if (!source.valid() || !target.valid() || !source.holds(rect)) return false;
    if (!target.fits(at, rect.width, rect.height)) return false;
    const std::size_t rowBytes = std::size_t(rect.width) * 4;
    // Within one bitmap a block moved down is copied from its last row up.
    const bool upwards = source.bits == target.bits && at.y > rect.y;
    for (std::uint32_t k = 0; k < rect.height; ++k) {
        const std::uint32_t j = upwards ? rect.height - 1 - k : k;
        std::memmove(target.row(at.y + j) + at.x, source.row(rect.y + j) + rect.x, rowBytes);
    }
    return true;
}

bool resampleNearest(const codec::PixelView& source, const codec::RectU32& from, const codec::PixelView& target,
                     const codec::RectU32& to) {
    if (from.empty() || to.empty()) return false;
    if (!source.valid() || !target.valid() || !source.holds(from) || !target.holds(to)) return false;
    if (to.width > from.width || to.height > from.height) return false;
    if (to.width == from.width && to.height == from.height)
        return copyPixelsBetween(source, from, target, codec::PointU32{to.x, to.y});
    const auto columns = codec::nearestTable(from.width, to.width);
    const auto rows = codec::nearestTable(from.height, to.height);
    // Each picked word is a miss of its own: a layer's display (800 x 800 from 4096 x 4096)
    // took 3-14 ms on one thread, so a large one goes in bands of rows on every core.
    constexpr std::uint32_t kBandRows = 64, kOneThreadWords = 1u << 18;
    const std::uint32_t bands = (to.height + kBandRows - 1) / kBandRows;
    const unsigned threads = to.pixels() < kOneThreadWords ? 1u : std::clamp(aeris::usableCores(), 1u, bands);
    // Within one bitmap a band may write a row another band has yet to read: the picks go
    // to a scratch first, then in.
    const bool within = source.bits == target.bits;
    std::vector<std::uint32_t> scratch(within ? std::size_t(to.width) * to.height : 0);
    std::atomic<std::uint32_t> next{0};
    aeris::onThreads(threads, [&](unsigned) {
        for (std::uint32_t b; (b = next.fetch_add(1)) < bands;)
            for (std::uint32_t j = b * kBandRows; j < std::min(to.height, (b + 1) * kBandRows); ++j) {
                const std::uint32_t* src = source.row(from.y + rows[j]) + from.x;
                std::uint32_t* dst = within ? scratch.data() + std::size_t(j) * to.width : target.row(to.y + j) + to.x;
                for (std::uint32_t i = 0; i < to.width; ++i) dst[i] = src[columns[i]];
            }
    });
    for (std::uint32_t j = 0; within && j < to.height; ++j)
        std::memcpy(target.row(to.y + j) + to.x, scratch.data() + std::size_t(j) * to.width, std::size_t(to.width) * 4);
    return true;
}

namespace {

// Source index per target index by error-accumulator stepping; enlarging repeats the
// last source entry over the last `skip` targets. `blend` marks the stepped targets whose
// error term has reached half a step: they lie at least halfway to the next source entry.
struct SteppingTable {
    std::vector<std::uint32_t> index;
    std::vector<std::uint8_t> blend;
};

SteppingTable steppingTable(std::uint32_t source, std::uint32_t count) {
    SteppingTable table{std::vector<std::uint32_t>(count), std::vector<std::uint8_t>(count, 0)};
    const std::uint32_t whole = source / count, fraction = source % count;
    const std::uint32_t skip = count < source ? 0 : count / (2 * source) + 1;
    std::uint64_t at = 0, error = 0;
    const std::uint32_t stepped = skip < count ? count - skip : 0;
    for (std::uint32_t i = 0; i < stepped; ++i) {
        table.index[i] = std::uint32_t(std::min<std::uint64_t>(at, source - 1));
        table.blend[i] = 2 * error >= count && at + 1 < source;
        at += whole;
        error += fraction;
        if (error >= count) {
            error -= count;
            ++at;
        }
    }
    for (std::uint32_t i = stepped; i < count; ++i)
        table.index[i] = std::uint32_t(std::min<std::uint64_t>(at, source - 1));
    return table;
}

// The mean of two words per byte, rounded down: a premultiplied word stays valid.
inline std::uint32_t meanWord(std::uint32_t a, std::uint32_t b) { return (a & b) + (((a ^ b) & 0xFEFEFEFEu) >> 1); }

void scaleRow(const std::uint32_t* src, const SteppingTable& columns, bool average, std::uint32_t* dst) {
    for (std::size_t i = 0; i < columns.index.size(); ++i) {
        const std::uint32_t k = columns.index[i];
        dst[i] = average && columns.blend[i] ? meanWord(src[k], src[k + 1]) : src[k];
    }
}

}  // namespace

bool scaleStepping(const codec::PixelView& source, const codec::RectU32& from, const codec::PixelView& target,
                   std::uint32_t tw, std::uint32_t th, bool average) {
    if (from.empty() || tw == 0 || th == 0) return false;
    if (!source.valid() || !target.valid() || !source.holds(from)) return false;
    if (tw > target.width || th > target.height) return false;
    const auto columns = steppingTable(from.width, tw);
    const auto rows = steppingTable(from.height, th);
    std::vector<std::uint32_t> below(average ? tw : 0);
    for (std::uint32_t j = 0; j < th; ++j) {
        const std::uint32_t r = rows.index[j];
        std::uint32_t* dst = target.row(j);
        scaleRow(source.row(from.y + r) + from.x, columns, average, dst);
        if (average && rows.blend[j]) {
            scaleRow(source.row(from.y + r + 1) + from.x, columns, average, below.data());
            for (std::uint32_t i = 0; i < tw; ++i) dst[i] = meanWord(dst[i], below[i]);
        }
    }
    return true;
}

bool inflateArgbIntoRect(std::span<const std::uint8_t> stream, const codec::PixelView& view,
                         const codec::RectU32& rect) {
    if (!view.valid() || view.stride % 4 != 0 || !view.holds(rect) || rect.empty()) return false;
    if (stream.size() > std::numeric_limits<uInt>::max()) return false;
    const std::size_t blockBytes = std::size_t(rect.pixels()) * 4;
    // The block is inflated into the start of the pixel memory; it fits because the
    // rectangle lies inside the bitmap.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    std::size_t produced = 0;
    int status = Z_OK;
    while (status == Z_OK && produced < blockBytes) {
        const std::size_t room = std::min<std::size_t>(blockBytes - produced, std::numeric_limits<uInt>::max());
        z.next_out = view.bits + produced;
        z.avail_out = uInt(room);
        status = inflate(&z, Z_NO_FLUSH);
        produced += room - z.avail_out;
        if (status == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    if (status == Z_OK && produced == blockBytes) {
        // The block is full: the stream must end here, with its checksum.
        std::uint8_t extra = 0;
        z.next_out = &extra;
        z.avail_out = 1;
        status = inflate(&z, Z_NO_FLUSH);
        if (z.avail_out == 0) status = Z_DATA_ERROR;
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END || produced != blockBytes) return false;

    // The packed words hold ARGB bytes; on this little-endian layout a byte swap reads them.
    auto* words = reinterpret_cast<std::uint32_t*>(view.bits);
    const bool premultiply = view.premultiplied;
    auto convert = [premultiply](std::uint32_t packed) {
        const std::uint32_t argb = __builtin_bswap32(packed);
        return premultiply ? codec::premultiplyWord(argb) : argb;
    };
    const std::size_t S = view.stride / 4;
    if (rect.x == 0 && rect.y == 0 && rect.width == view.width && S == rect.width) {
        for (std::uint64_t k = 0; k < rect.pixels(); ++k) words[k] = convert(words[k]);
        return true;
    }
    // Backwards, so no packed pixel is overwritten before it is read: pixel k = j·w + i
    // goes to (y + j)·S + x + i, which is never below k.
    for (std::uint32_t j = rect.height; j-- > 0;) {
        std::uint32_t* packedRow = words + std::size_t(j) * rect.width;
        std::uint32_t* target = words + (std::size_t(rect.y) + j) * S + rect.x;
        for (std::uint32_t i = rect.width; i-- > 0;) {
            const std::uint32_t packed = packedRow[i];
            packedRow[i] = 0;
            target[i] = convert(packed);
        }
    }
    return true;
}

}  // namespace extension::native

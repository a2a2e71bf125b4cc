#include "projectfile/QKProjectFile.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "codec/PixelFormat.h"

namespace projectfile {

namespace {

void putWord(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void putChunkHead(std::vector<std::uint8_t>& out, const char* tag, std::size_t length) {
    out.insert(out.end(), tag, tag + 4);
    putWord(out, static_cast<std::uint32_t>(length));
}

std::string escapeAttribute(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\n': out += "&#xA;"; break;
            case '\r': out += "&#xD;"; break;
            case '\t': out += "&#x9;"; break;
            default:
                // Other control characters cannot stand in XML 1.0 at all.
                if (static_cast<unsigned char>(c) >= 0x20) out += c;
        }
    }
    return out;
}

// zlib's default level: libdeflate's streams at it are no larger than zlib's own.
constexpr int kChunkLevel = 6;

using Compressor = std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)>;

Compressor newCompressor() { return Compressor(libdeflate_alloc_compressor(kChunkLevel), &libdeflate_free_compressor); }

// Compresses `input` as a zlib stream into `out` behind room for the chunk head (tag and
// length), which it fills in; the chunk's size, 0 when that fails. `out` must hold
// 8 + libdeflate_zlib_compress_bound bytes; only what the compressor writes is touched.
std::size_t packChunk(libdeflate_compressor* compressor, const char* tag, std::span<const std::uint8_t> input,
                      std::uint8_t* out, std::size_t room) {
    if (!compressor || room < 8) return 0;
    const std::size_t used = libdeflate_zlib_compress(compressor, input.data(), input.size(), out + 8, room - 8);
    if (used == 0 || used > UINT32_MAX) return 0;
    std::vector<std::uint8_t> head;
    putChunkHead(head, tag, used);
    std::memcpy(out, head.data(), head.size());
    return 8 + used;
}

// A chunk cut into pieces compressed at once is still one zlib stream: every piece but the
// last ends its deflate blocks with a sync flush (byte-aligned, not final), and the pieces'
// Adler-32 sums are combined into the stream's. A piece is packed by libdeflate on its own
// (in about 0.4 of zlib's time, and without the 32 KiB before it the file hardly grows);
// zlib's inflate then walks it block by block, checking that it gives the piece's bytes
// back and finding where its final block starts, whose final bit is cleared before the
// flush is added: about half of zlib's deflate with a flush in all. A piece that fails
// any of this is packed by zlib, the 32 KiB before it its dictionary. Cutting pays from
// three threads on; a piece under a mebibyte is not worth a thread.
// Each thread takes pieces in turn, several a thread: one slowed by a busy core takes
// fewer of them, so the chunk is done when the cores together are, not the slowest one.
constexpr unsigned kFewestPieces = 3;
constexpr unsigned kPiecesPerThread = 4;
constexpr std::size_t kSmallestPiece = std::size_t{1} << 20;
constexpr std::size_t kWindowBytes = 32768;

// What a thread packing pieces keeps from one piece to the next (zlib's state points back
// at its stream: it stays where it was made).
struct PieceTools {
    Compressor compressor = newCompressor();
    z_stream inflater{};
    bool inflaterReady = inflateInit2(&inflater, -15) == Z_OK;
    std::vector<std::uint8_t> scratch = std::vector<std::uint8_t>(std::size_t{1} << 16);
    PieceTools() = default;
    PieceTools(const PieceTools&) = delete;
    PieceTools& operator=(const PieceTools&) = delete;
    ~PieceTools() {
        if (inflaterReady) inflateEnd(&inflater);
    }
};

// Packs `piece` with libdeflate as raw deflate blocks into `out` (`room` bytes), ended, when
// not `last`, by a sync flush instead of a final block; false when it does not fit or its
// blocks do not give the piece back. `used` is what it wrote.
bool packPiece(PieceTools& tools, std::span<const std::uint8_t> piece, bool last, std::uint8_t* out, std::size_t room,
               std::size_t& used) {
    constexpr std::size_t kFlushBytes = 5;  // at most a byte of the flush's header, then its lengths
    if (!tools.compressor || !tools.inflaterReady || room <= kFlushBytes) return false;
    const std::size_t packed =
        libdeflate_deflate_compress(tools.compressor.get(), piece.data(), piece.size(), out, room - kFlushBytes);
    if (packed == 0 || packed > UINT32_MAX) return false;
    z_stream& walk = tools.inflater;
    if (inflateReset(&walk) != Z_OK) return false;
    walk.next_in = out;
    walk.avail_in = static_cast<uInt>(packed);
    std::size_t matched = 0;
    std::size_t finalHeader = 0;  // in bits from `out`: the first block starts there
    int unusedBits = -1;          // of the last byte, once the final block has ended
    for (;;) {
        walk.next_out = tools.scratch.data();
        walk.avail_out = static_cast<uInt>(tools.scratch.size());
        const int result = inflate(&walk, Z_BLOCK);
        const std::size_t made = tools.scratch.size() - walk.avail_out;
        if (made > piece.size() - matched || std::memcmp(tools.scratch.data(), piece.data() + matched, made) != 0)
            return false;
        matched += made;
        if (result == Z_STREAM_END) break;
        if (result != Z_OK) return false;
        // Stopped between blocks: before a block's header, or past the final block's end.
        if (walk.data_type & 128) {
            const std::size_t taken = std::size_t(walk.next_in - out);
            if (walk.data_type & 64) {
                if (taken != packed) return false;
                unusedBits = walk.data_type & 7;
            } else {
                finalHeader = taken * 8 - std::size_t(walk.data_type & 7);
            }
        }
    }
    if (matched != piece.size() || walk.avail_in != 0 || unusedBits < 0) return false;
    used = packed;
    if (last) return true;
    out[finalHeader / 8] &= std::uint8_t(~(1u << (finalHeader % 8)));
    // An empty stored block: its three header bits in the last byte's unused bits where they
    // fit (zeroed), else in a byte of its own; then its length and the length's complement.
    out[used - 1] &= std::uint8_t((1u << (8 - unusedBits)) - 1);
    if (unusedBits < 3) out[used++] = 0;
    for (const std::uint8_t b : {0x00, 0x00, 0xFF, 0xFF}) out[used++] = b;
    return true;
}

// How many pieces `bytes` may be cut into with `threads` threads to spare: 1 for no cut.
unsigned piecesFor(std::size_t bytes, unsigned threads) {
    if (threads < kFewestPieces) return 1;
    const auto pieces =
        unsigned(std::min<std::size_t>(std::size_t(threads) * kPiecesPerThread, bytes / kSmallestPiece));
    return pieces >= kFewestPieces ? pieces : 1;
}

std::size_t pieceLength(std::size_t bytes, unsigned pieces) { return (bytes + pieces - 1) / pieces; }

// Room for a chunk of `bytes` cut into `pieces`: head, zlib header, each piece's worst case
// with its flush, the sum at the end.
std::size_t piecesBound(std::size_t bytes, unsigned pieces) {
    const std::size_t step = pieceLength(bytes, pieces);
    return 8 + 2 + pieces * (compressBound(static_cast<uLong>(step)) + 16) + 4;
}

// Compresses `input` in `pieces` pieces on `threads` threads (the calling thread one of
// them) into `out` like packChunk: the chunk's size, 0 when that fails.
std::size_t packChunkInPieces(const char* tag, std::span<const std::uint8_t> input, unsigned pieces, unsigned threads,
                              std::uint8_t* out, std::size_t room) {
    struct Piece {
        std::size_t offset = 0;
        std::size_t length = 0;
        std::size_t at = 0;  // where its room in `out` starts
        std::size_t room = 0;
        std::size_t used = 0;
        uLong adler = 1;
        bool ok = false;
    };
    const std::size_t step = pieceLength(input.size(), pieces);
    std::vector<Piece> parts;
    std::size_t at = 8 + 2;
    for (std::size_t offset = 0; offset < input.size(); offset += step) {
        Piece piece;
        piece.offset = offset;
        piece.length = std::min(step, input.size() - offset);
        piece.at = at;
        piece.room = compressBound(static_cast<uLong>(piece.length)) + 16;
        at += piece.room;
        parts.push_back(piece);
    }
    if (parts.empty() || at + 4 > room) return 0;
    auto deflatePiece = [&](Piece& piece, bool last) {
        z_stream stream{};
        if (deflateInit2(&stream, kChunkLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
        bool ok = true;
        if (piece.offset > 0) {
            const std::size_t dictionary = std::min(piece.offset, kWindowBytes);
            ok = deflateSetDictionary(&stream, input.data() + piece.offset - dictionary,
                                      static_cast<uInt>(dictionary)) == Z_OK;
        }
        stream.next_in = const_cast<Bytef*>(input.data() + piece.offset);
        stream.avail_in = static_cast<uInt>(piece.length);
        stream.next_out = out + piece.at;
        stream.avail_out = static_cast<uInt>(piece.room);
        if (ok) {
            const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
            // A flush is whole only when it left room unused.
            ok = last ? result == Z_STREAM_END : result == Z_OK && stream.avail_in == 0 && stream.avail_out > 0;
        }
        piece.used = piece.room - stream.avail_out;
        deflateEnd(&stream);
        return ok;
    };
    auto compress = [&](Piece& piece, PieceTools& tools) {
        const bool last = &piece == &parts.back();
        const std::span<const std::uint8_t> bytes(input.data() + piece.offset, piece.length);
        piece.ok = packPiece(tools, bytes, last, out + piece.at, piece.room, piece.used) || deflatePiece(piece, last);
        piece.adler = adler32_z(1, bytes.data(), bytes.size());
    };
    {
        std::atomic<std::size_t> next{0};
        const auto take = [&] {
            PieceTools tools;
            for (std::size_t i = next++; i < parts.size(); i = next++) compress(parts[i], tools);
        };
        std::vector<std::future<void>> others;
        const std::size_t helpers = std::min<std::size_t>(std::max(1u, threads), parts.size()) - 1;
        try {
            for (std::size_t i = 0; i < helpers; ++i) others.push_back(std::async(std::launch::async, take));
        } catch (const std::system_error&) {
            // Fewer threads: the pieces are shared among those that started.
        }
        take();
        for (auto& other : others) other.get();
    }
    std::size_t size = 8;
    out[size++] = 0x78;  // deflate, 32 KiB window, default level
    out[size++] = 0x9C;
    uLong adler = 1;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Piece& piece = parts[i];
        if (!piece.ok) return 0;
        std::memmove(out + size, out + piece.at, piece.used);
        size += piece.used;
        adler = i == 0 ? piece.adler : adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.length));
    }
    for (int shift = 24; shift >= 0; shift -= 8) out[size++] = static_cast<std::uint8_t>(adler >> shift);
    if (size - 8 > UINT32_MAX) return 0;
    std::vector<std::uint8_t> head;
    putChunkHead(head, tag, size - 8);
    std::memcpy(out, head.data(), head.size());
    return size;
}

// Big buffers the writer hands from one chunk to the next. Memory touched for the first
// time costs far more than compressing into it again, so a save of many layers reuses
// the few buffers of its window instead of taking fresh ones per layer.
class BufferPool {
public:
    explicit BufferPool(std::size_t size) : size_(size) {}
    std::unique_ptr<std::uint8_t[]> take() {
        std::lock_guard lock(mutex_);
        if (free_.empty()) {
            std::unique_ptr<std::uint8_t[]> fresh(new (std::nothrow) std::uint8_t[size_]);
            if (fresh) codec::adviseLargeBuffer(fresh.get(), size_);
            return fresh;
        }
        auto buffer = std::move(free_.back());
        free_.pop_back();
        return buffer;
    }
    void give(std::unique_ptr<std::uint8_t[]> buffer) {
        if (!buffer) return;
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(buffer));
    }
    std::size_t size() const { return size_; }

private:
    std::size_t size_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<std::uint8_t[]>> free_;
};

// A chunk as it goes into the file: tag, length and compressed payload in one buffer of
// the output pool, handed to the sink as it stands.
struct PackedChunk {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};

// Where the reader takes the file's bytes from: any offset, from any thread.
}  // namespace

void QKProjectFile::thumbnailSize(int width, int height, int& thumbWidth, int& thumbHeight) {
    double scale = std::min(std::max(200.0 / width, 200.0 / height), 1.0);
    thumbWidth = static_cast<int>(std::floor(width * scale));
    thumbHeight = static_cast<int>(std::floor(height * scale));
}

std::vector<std::uint8_t> QKProjectFile::checkerboard(int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    std::size_t i = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bool grey = ((x / 4) % 2) == ((y / 4) % 2);
            std::uint8_t level = grey ? 0xCC : 0xFF;
            pixels[i++] = 0xFF;
            pixels[i++] = level;
            pixels[i++] = level;
            pixels[i++] = level;
        }
    }
    return pixels;
}

std::string QKProjectFile::formatNumber(double value) {
    if (!std::isfinite(value)) return "0";
    double rounded = std::floor(value * 1000 + 0.5) / 1000;
    if (rounded == 0) return "0";
    char text[64];
    // Three decimals suffice after the rounding; strip the trailing zeros.
    std::snprintf(text, sizeof text, "%.3f", rounded);
    std::string out = text;
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
    if (out == "-0") out = "0";
    return out;
}

std::string QKProjectFile::infoText(const QKProjectData& data) {
    std::string text = "<image";
    if (data.width != 0) text += " width=\"" + std::to_string(data.width) + "\"";
    if (data.height != 0) text += " height=\"" + std::to_string(data.height) + "\"";
    if (data.selectedLayerIndex != -1) text += " selectedLayerIndex=\"" + formatNumber(data.selectedLayerIndex) + "\"";
    text += ">\n";
    if (data.layers.empty()) {
        text += "  <layers/>\n";
    } else {
        text += "  <layers>\n";
        for (const auto& layer : data.layers) {
            text += "    <layer";
            // Always written: an absent name reads as "Layer", and a layer named "" (or of
            // control characters only, which cannot stand in the file) keeps its empty name.
            text += " name=\"" + escapeAttribute(layer.name) + "\"";
            if (!layer.visible) text += " visible=\"false\"";
            if (layer.alpha != 1) text += " alpha=\"" + formatNumber(layer.alpha) + "\"";
            if (layer.blendMode != 0) text += " blendmode=\"" + std::to_string(layer.blendMode) + "\"";
            if (layer.quickMask) text += " quickMask=\"true\"";
            bool empty = layer.width <= 0 || layer.height <= 0;
            if (empty) {
                text += " width=\"0\" height=\"0\"";
            } else {
                if (layer.x != 0) text += " x=\"" + std::to_string(layer.x) + "\"";
                if (layer.y != 0) text += " y=\"" + std::to_string(layer.y) + "\"";
                if (layer.width != data.width) text += " width=\"" + std::to_string(layer.width) + "\"";
                if (layer.height != data.height) text += " height=\"" + std::to_string(layer.height) + "\"";
            }
            text += "/>\n";
        }
        text += "  </layers>\n";
    }
    text += data.selection.empty() ? "  <selection/>\n" : "  <selection empty=\"false\"/>\n";
    text += "</image>";
    return text;
}

std::string QKProjectFile::validate(const QKProjectData& data, bool pixelsGiven) {
    if (data.width < 1 || data.width > MAX_SIDE || data.height < 1 || data.height > MAX_SIDE) {
        return "The canvas must be 1 to 4096 pixels a side.";
    }
    if (data.layers.empty() || data.layers.size() > static_cast<std::size_t>(MAX_LAYERS)) {
        return "A project holds 1 to 20 layers.";
    }
    if (data.selectedLayerIndex < -1 || data.selectedLayerIndex >= static_cast<int>(data.layers.size())) {
        return "The current layer index names no layer.";
    }
    for (std::size_t i = 0; i < data.layers.size(); ++i) {
        const auto& layer = data.layers[i];
        if (layer.blendMode < 0 || layer.blendMode >= BLEND_MODE_COUNT) return layerError(i, "unknown blend mode");
        if (!(layer.alpha >= 0 && layer.alpha <= 1)) return layerError(i, "opacity outside 0 to 1");
        if (layer.width <= 0 || layer.height <= 0) {
            if (!layer.pixels.empty()) return layerError(i, "pixels without a rectangle");
            continue;
        }
        if (layer.x < 0 || layer.y < 0 || layer.width > data.width - layer.x || layer.height > data.height - layer.y) {
            return layerError(i, "rectangle outside the canvas");
        }
        if (pixelsGiven &&
            layer.pixels.size() != static_cast<std::size_t>(layer.width) * static_cast<std::size_t>(layer.height) * 4) {
            return layerError(i, "pixel count differs from the rectangle");
        }
    }
    std::size_t canvasBytes = static_cast<std::size_t>(data.width) * static_cast<std::size_t>(data.height) * 4;
    if (!data.selection.empty() && data.selection.size() != canvasBytes) {
        return "The selection must cover the canvas.";
    }
    if (!data.thumbnail.empty()) {
        int tw = 0;
        int th = 0;
        thumbnailSize(data.width, data.height, tw, th);
        if (data.thumbnailWidth != tw || data.thumbnailHeight != th ||
            data.thumbnail.size() != static_cast<std::size_t>(tw) * static_cast<std::size_t>(th) * 4) {
            return "The thumbnail has the wrong size.";
        }
    }
    return {};
}

bool QKProjectFile::write(const QKProjectData& data, const BlockSink& sink, std::string& error, unsigned threads) {
    return write(data, LayerSource(), sink, error, threads);
}

bool QKProjectFile::write(const QKProjectData& data, const LayerSource& source, const BlockSink& sink,
                          std::string& error, unsigned threads) {
    LayerReader reader;
    if (source) {
        reader.read = [&source](std::size_t index, std::span<std::uint8_t> out) {
            const std::vector<std::uint8_t> pixels = source(index);
            if (pixels.size() != out.size()) return false;
            std::memcpy(out.data(), pixels.data(), pixels.size());
            return true;
        };
    }
    return write(data, reader, sink, error, threads);
}

bool QKProjectFile::write(const QKProjectData& data, const LayerReader& reader, const BlockSink& sink,
                          std::string& error, unsigned threads) {
    error = validate(data, !reader.read);
    if (!error.empty()) return false;

    std::vector<std::uint8_t> block;
    putChunkHead(block, "PRVL", HEADER_LENGTH);
    putWord(block, VERSION_WRITE);
    putWord(block, static_cast<std::uint32_t>(data.width));
    putWord(block, static_cast<std::uint32_t>(data.height));
    putWord(block, 1);

    int tw = 0;
    int th = 0;
    thumbnailSize(data.width, data.height, tw, th);
    std::vector<std::uint8_t> checker;
    const std::vector<std::uint8_t>* thumbnail = &data.thumbnail;
    if (data.thumbnail.empty()) {
        checker = checkerboard(tw, th);
        thumbnail = &checker;
    }
    putChunkHead(block, "THMB", 8 + thumbnail->size());
    putWord(block, static_cast<std::uint32_t>(tw));
    putWord(block, static_cast<std::uint32_t>(th));
    block.insert(block.end(), thumbnail->begin(), thumbnail->end());

    std::string info = infoText(data);
    if (info.size() > MAX_DESCRIPTION_BYTES) {
        error = "The project's description is too large.";
        return false;
    }
    putChunkHead(block, "INFO", info.size());
    block.insert(block.end(), info.begin(), info.end());
    if (!sink(block)) {
        error = "The project file could not take the header.";
        return false;
    }

    // Chunks to compress, in file order: the non-empty layers, then the selection.
    struct Job {
        const char* tag;
        std::span<const std::uint8_t> pixels;
        std::size_t layer;  // the source's index; SIZE_MAX for the selection
        std::size_t expected;
    };
    std::vector<Job> jobs;
    std::size_t largest = 0;
    std::size_t largestRead = 0;
    for (std::size_t i = 0; i < data.layers.size(); ++i) {
        const auto& layer = data.layers[i];
        if (layer.width > 0 && layer.height > 0) {
            const std::size_t bytes =
                static_cast<std::size_t>(layer.width) * static_cast<std::size_t>(layer.height) * 4;
            jobs.push_back({"LAYR", layer.pixels, i, bytes});
            largest = std::max(largest, bytes);
            largestRead = std::max(largestRead, bytes);
        }
    }
    if (!data.selection.empty()) {
        jobs.push_back({"SELE", data.selection, SIZE_MAX, data.selection.size()});
        largest = std::max(largest, data.selection.size());
    }
    if (jobs.empty()) return true;

    // A window of at most `threads` compressions runs ahead of the oldest, which is
    // written as soon as it is done, so the file keeps its order and memory stays bounded:
    // each one holds an output buffer and, when the pixels are read in, a pixel buffer,
    // both taken from pools that the window recycles. The window's buffers together stay
    // within half the document's pixel bytes (a save may take 0.6 of them in all),
    // whatever the core count; one compression runs whatever it needs.
    std::size_t bound = 0;
    {
        Compressor probe = newCompressor();
        if (!probe) {
            error = "A chunk of the project could not be compressed.";
            return false;
        }
        bound = 8 + libdeflate_zlib_compress_bound(probe.get(), largest);
    }
    std::size_t pixelBytes = 0;
    for (const Job& job : jobs) pixelBytes += job.expected;
    const std::size_t perCompression = bound + (reader.read ? largestRead : 0);
    const std::size_t fits = std::max<std::size_t>(1, pixelBytes / 2 / perCompression);
    const unsigned width = unsigned(std::min<std::size_t>(std::max(1u, threads), fits));
    // Threads the window leaves idle (fewer chunks than threads, or a window kept narrow by
    // memory) go to cutting each chunk into pieces; the pieces share their chunk's buffers.
    const unsigned busy = unsigned(std::min<std::size_t>(width, jobs.size()));
    const unsigned spare = std::max(1u, threads) / busy;
    const unsigned pieces = piecesFor(largest, spare);
    if (pieces > 1) bound = std::max(bound, piecesBound(largest, pieces));
    BufferPool outputs(bound);
    BufferPool inputs(largestRead);
    std::mutex compressorsMutex;
    std::vector<Compressor> compressors;
    auto takeCompressor = [&] {
        std::lock_guard lock(compressorsMutex);
        if (compressors.empty()) return newCompressor();
        Compressor compressor = std::move(compressors.back());
        compressors.pop_back();
        return compressor;
    };
    auto giveCompressor = [&](Compressor compressor) {
        std::lock_guard lock(compressorsMutex);
        compressors.push_back(std::move(compressor));
    };

    struct Running {
        std::unique_ptr<std::uint8_t[]> pixels;  // read in from the reader, else none
        std::future<PackedChunk> chunk;
    };
    std::deque<Running> running;
    std::size_t next = 0;
    std::size_t written = 0;
    bool sourceFailed = false;
    try {
        while (written < jobs.size()) {
            while (next < jobs.size() && running.size() < width) {
                const Job& job = jobs[next];
                Running entry;
                std::span<std::uint8_t> readIn;
                if (reader.read && job.layer != SIZE_MAX) {
                    entry.pixels = inputs.take();
                    if (entry.pixels) readIn = std::span<std::uint8_t>(entry.pixels.get(), job.expected);
                    if (!entry.pixels || !reader.read(job.layer, readIn)) {
                        sourceFailed = true;
                        break;
                    }
                }
                const std::span<const std::uint8_t> input = readIn.empty() ? job.pixels : readIn;
                entry.chunk = std::async(
                    width > 1 ? std::launch::async : std::launch::deferred,
                    [&, tag = job.tag, layer = job.layer, input, readIn]() {
                        if (!readIn.empty() && reader.prepare) reader.prepare(layer, readIn);
                        PackedChunk packed;
                        packed.bytes = outputs.take();
                        Compressor compressor = takeCompressor();
                        const unsigned cut = std::min(pieces, piecesFor(input.size(), spare));
                        if (packed.bytes && cut > 1 && piecesBound(input.size(), cut) <= outputs.size()) {
                            packed.size = packChunkInPieces(tag, input, cut, spare, packed.bytes.get(), outputs.size());
                        } else if (packed.bytes && compressor) {
                            packed.size = packChunk(compressor.get(), tag, input, packed.bytes.get(), outputs.size());
                        }
                        if (compressor) giveCompressor(std::move(compressor));
                        return packed;
                    });
                running.push_back(std::move(entry));
                ++next;
            }
            if (sourceFailed) {
                error = "The pixels of a layer could not be read for the project.";
                break;
            }
            Running done = std::move(running.front());
            running.pop_front();
            PackedChunk chunk = done.chunk.get();
            inputs.give(std::move(done.pixels));
            if (chunk.size == 0) {
                error = "A chunk of the project could not be compressed.";
                break;
            }
            if (!sink(std::span<const std::uint8_t>(chunk.bytes.get(), chunk.size))) {
                error = "The project file could not take a chunk.";
                break;
            }
            outputs.give(std::move(chunk.bytes));
            ++written;
        }
    } catch (const std::exception&) {
        error = "The project could not start its compression.";
    }
    // Futures of std::async join in their destructors; they go before the pools they use.
    running.clear();
    return error.empty();
}

std::vector<std::uint8_t> QKProjectFile::writeToBytes(const QKProjectData& data, std::string& error, unsigned threads) {
    std::vector<std::uint8_t> out;
    bool ok = write(
        data,
        [&out](std::span<const std::uint8_t> block) {
            out.insert(out.end(), block.begin(), block.end());
            return true;
        },
        error, threads);
    if (!ok) out.clear();
    return out;
}

std::string QKProjectFile::dumpByteArray(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t length) {
#ifdef NDEBUG
    (void)bytes;
    (void)start;
    (void)length;
    return {};
#else
    if (start >= bytes.size()) return {};
    if (length == 0 || length > bytes.size() - start) length = bytes.size() - start;
    static const char* hex = "0123456789abcdef";
    std::string out;
    std::string digits;
    std::string chars;
    for (std::size_t i = 0; i < length; ++i) {
        std::uint8_t b = bytes[start + i];
        digits += hex[b >> 4];
        digits += hex[b & 15];
        chars += (b >= 32 && b <= 126) ? static_cast<char>(b) : '.';
        if (chars.size() == 32 || i + 1 == length) {
            out += digits;
            out += " | ";
            out += chars;
            out += "\r";
            digits.clear();
            chars.clear();
        }
    }
    return out;
#endif
}

}  // namespace projectfile

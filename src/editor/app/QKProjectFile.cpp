#include "editor/app/QKProjectFile.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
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

#include "aeris/core/Eintr.h"
#include "aeris/core/XML.h"
#include "extension/native/Lz4Container.h"
#include "extension/native/PixelFormat.h"

namespace editor::app {

namespace {

// The description of 20 layers is a few kilobytes; a huge one is hostile, and reading it
// whole could exhaust memory on the opening thread. The writer keeps to it too, so that
// nothing it saves is refused when opened.
constexpr std::uint32_t kMaxDescriptionBytes = 16u << 20;

constexpr std::size_t kProjectHeaderLength = 16;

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
            if (fresh) extension::native::adviseLargeBuffer(fresh.get(), size_);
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
class ProjectSource {
public:
    virtual ~ProjectSource() = default;
    virtual std::uint64_t size() const = 0;
    // Exactly out.size() bytes from `offset`; false when they cannot be had.
    virtual bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
    // Whether a read failed although the bytes should have been there.
    bool failed() const { return failed_.load(); }

protected:
    mutable std::atomic<bool> failed_{false};
};

class MemoryProjectSource final : public ProjectSource {
public:
    explicit MemoryProjectSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
        if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

class FileProjectSource final : public ProjectSource {
public:
    explicit FileProjectSource(const std::string& path) {
        // Non-blocking so that a named pipe in the file's place cannot hold the open up.
        fd_ = aeris::retryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
        struct stat info {};
        if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(fd_);
            fd_ = -1;
        }
        if (fd_ >= 0) size_ = static_cast<std::uint64_t>(info.st_size);
    }
    ~FileProjectSource() override {
        if (fd_ >= 0) ::close(fd_);
    }
    FileProjectSource(const FileProjectSource&) = delete;
    FileProjectSource& operator=(const FileProjectSource&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    std::uint64_t size() const override { return size_; }
    bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        if (offset > size_ || out.size() > size_ - offset) return false;
        std::size_t done = 0;
        while (done < out.size()) {
            ssize_t got = aeris::retryOnEintr(
                [&] { return ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done)); });
            if (got <= 0) {
                // Shortened or unreadable meanwhile.
                failed_ = true;
                return false;
            }
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// A chunk's payload inside the source.
struct ProjectRegion {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

constexpr std::size_t kReadPiece = 256 * 1024;
// Deflate gives at most 1032 bytes per byte of input (a 258-byte match per two bits at
// best): a chunk that claims more pixels than that cannot hold them, and its pixel
// buffer is never made.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

bool allZero(const std::uint8_t* bytes, std::size_t count) {
    return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0; });
}

// The first output buffer of a chunk: a few times its compressed size (pixels rarely
// shrink more), never more than it must hold.
constexpr std::uint64_t kFirstOutputRatio = 4;
constexpr std::size_t kFirstOutputMinimum = 64 * 1024;

// Inflates a whole zlib stream that must end inside `region`, reading it a piece at a
// time: the first `need` bytes go to `out`, anything after them must be zero bytes,
// `limit` bytes at most in all. `out` grows (doubling, up to `need`) as the stream
// delivers, so a stream that fails early costs little however much it claims; one piece
// of input and at most `need` bytes of output are held.
bool zlibInflateRegion(const ProjectSource& source, ProjectRegion region, std::size_t need, std::size_t limit,
                       std::vector<std::uint8_t>& out) {
    out.clear();
    if (need / kMaxDeflateRatio >= region.length) return false;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(
        need, std::max<std::uint64_t>(kFirstOutputMinimum, region.length * kFirstOutputRatio))));
    std::vector<std::uint8_t> input(static_cast<std::size_t>(std::min<std::uint64_t>(region.length, kReadPiece)));
    std::uint8_t scratch[16384];
    std::uint64_t consumed = 0;
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    bool pastNeed = false;
    bool ok = true;
    int result = Z_OK;
    while (ok) {
        if (stream.avail_in == 0 && consumed < region.length) {
            const auto count =
                static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), region.length - consumed));
            if (!source.readAt(region.offset + consumed, std::span<std::uint8_t>(input.data(), count))) {
                ok = false;
                break;
            }
            consumed += count;
            stream.next_in = input.data();
            stream.avail_in = static_cast<uInt>(count);
        }
        if (stream.avail_out == 0 && !pastNeed && out.size() < need) {
            const std::size_t filled = out.size();
            out.resize(std::min(need, filled * 2));
            stream.next_out = out.data() + filled;
            stream.avail_out = static_cast<uInt>(out.size() - filled);
        } else if (stream.avail_out == 0 || pastNeed) {
            pastNeed = true;
            stream.next_out = scratch;
            stream.avail_out = sizeof scratch;
        }
        const bool inputLeft = stream.avail_in > 0 || consumed < region.length;
        result = inflate(&stream, Z_NO_FLUSH);
        if (pastNeed && !allZero(scratch, sizeof scratch - stream.avail_out)) ok = false;
        if (stream.total_out > limit) ok = false;
        if (result == Z_STREAM_END) break;
        // No progress with the input used up: the stream is cut short.
        if (result == Z_BUF_ERROR && !inputLeft) ok = false;
        if (result != Z_OK && result != Z_BUF_ERROR) ok = false;
    }
    ok = ok && result == Z_STREAM_END && stream.total_out >= need && stream.total_out <= limit;
    inflateEnd(&stream);
    if (!ok) {
        out.clear();
        out.shrink_to_fit();
    }
    return ok;
}

// Decompressed pixel data of a chunk: at least `need` bytes, at most `limit`, any bytes
// past `need` zero. The result holds exactly `need` bytes. An LZ4 chunk is read whole
// (the container is decoded in one call), but never one longer than the limit allows.
bool decompressRegion(const ProjectSource& source, std::uint32_t version, ProjectRegion region, std::size_t need,
                      std::size_t limit, std::vector<std::uint8_t>& out) {
    if (version == 1) return zlibInflateRegion(source, region, need, limit, out);
    if (region.length > limit + limit / 255 + 65536) return false;
    std::vector<std::uint8_t> payload(static_cast<std::size_t>(region.length));
    if (!source.readAt(region.offset, payload)) return false;
    std::size_t size = extension::native::lz4ContainerSize(payload);
    if (size < need || size > limit) return false;
    out.assign(size, 0);
    if (!extension::native::readLz4Container(payload, std::span<std::uint8_t>(out)) ||
        !allZero(out.data() + need, size - need)) {
        out.clear();
        out.shrink_to_fit();
        return false;
    }
    out.resize(need);
    return true;
}

// The runtime's Number() of an attribute text: blanks around are ignored, "" is 0, text
// that is no number is NaN.
double numberOf(const std::string& text) {
    std::size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return 0;
    std::size_t end = text.find_last_not_of(" \t\r\n");
    std::string trimmed = text.substr(begin, end - begin + 1);
    char* stop = nullptr;
    double value = std::strtod(trimmed.c_str(), &stop);
    if (stop != trimmed.c_str() + trimmed.size()) return std::nan("");
    return value;
}

// An attribute as a truncated integer within [low, high]; nullopt for anything else.
std::optional<long long> integerAttribute(const aeris::XML& element, const char* name, long long fallback,
                                          long long low, long long high) {
    auto text = element.attributeIfPresent(name);
    if (!text) return fallback;
    double value = numberOf(*text);
    if (!std::isfinite(value)) return std::nullopt;
    double truncated = std::trunc(value);
    if (truncated < static_cast<double>(low) || truncated > static_cast<double>(high)) return std::nullopt;
    return static_cast<long long>(truncated);
}

// Reads the file front to back; every read is checked against the end.
class ProjectCursor {
public:
    explicit ProjectCursor(const ProjectSource& source) : source_(source) {}

    std::uint64_t remaining() const { return source_.size() - position_; }
    bool word(std::uint32_t& value) {
        std::uint8_t p[4];
        if (!bytes(p)) return false;
        value = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
        return true;
    }
    bool tag(std::string& value) {
        char text[4];
        if (!bytes(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text), 4))) return false;
        value.assign(text, 4);
        return true;
    }
    bool skip(std::uint64_t count) {
        if (remaining() < count) return false;
        position_ += count;
        return true;
    }
    // The next `count` bytes as a region, left in the source.
    bool region(std::uint64_t count, ProjectRegion& out) {
        if (remaining() < count) return false;
        out = {position_, count};
        position_ += count;
        return true;
    }
    bool bytes(std::span<std::uint8_t> out) {
        if (remaining() < out.size() || !source_.readAt(position_, out)) return false;
        position_ += out.size();
        return true;
    }

private:
    const ProjectSource& source_;
    std::uint64_t position_ = 0;
};

QKProjectFile::ReadResult failedRead(std::string text) {
    QKProjectFile::ReadResult result;
    result.error = std::move(text);
    return result;
}

std::string layerError(std::size_t index, const char* what) {
    std::string text = "Layer ";
    text += std::to_string(index);
    text += ": ";
    text += what;
    return text;
}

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
    putChunkHead(block, "PRVL", kProjectHeaderLength);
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
    if (info.size() > kMaxDescriptionBytes) {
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
                entry.chunk = std::async(width > 1 ? std::launch::async : std::launch::deferred,
                                         [&, tag = job.tag, layer = job.layer, input, readIn]() {
                                             if (!readIn.empty() && reader.prepare) reader.prepare(layer, readIn);
                                             PackedChunk packed;
                                             packed.bytes = outputs.take();
                                             Compressor compressor = takeCompressor();
                                             if (packed.bytes && compressor) {
                                                 packed.size = packChunk(compressor.get(), tag, input,
                                                                         packed.bytes.get(), outputs.size());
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

namespace {

QKProjectFile::ReadResult readProjectFrom(const ProjectSource& source, const QKProjectFile::LayerSink& sink,
                                          unsigned threads) {
    ProjectCursor cursor(source);
    std::string tag;
    std::uint32_t length = 0;
    std::uint32_t version = 0;
    // The header is the one the writer writes: any other is no project the export can read.
    if (!cursor.tag(tag) || tag != "PRVL" || !cursor.word(length) || length != kProjectHeaderLength ||
        !cursor.word(version) || !cursor.skip(length - 4)) {
        return failedRead("The project's header is damaged.");
    }

    if (!cursor.tag(tag) || !cursor.word(length)) return failedRead("The project ends before its description.");
    ProjectRegion thumbnail;
    if (tag == "THMB") {
        if (!cursor.region(length, thumbnail)) return failedRead("The project's thumbnail is cut short.");
        if (!cursor.tag(tag) || !cursor.word(length)) return failedRead("The project ends before its description.");
    }
    std::vector<std::uint8_t> infoBytes;
    if (length > kMaxDescriptionBytes) return failedRead("The project's description is too large.");
    if (cursor.remaining() < length) return failedRead("The project's description is cut short.");
    infoBytes.resize(length);
    if (!cursor.bytes(infoBytes)) return failedRead("The project's description is cut short.");

    aeris::XML image;
    try {
        image = aeris::XML::parse(std::string_view(reinterpret_cast<const char*>(infoBytes.data()), infoBytes.size()));
    } catch (const std::exception&) {
        return failedRead("The project's description is not valid XML.");
    }
    if (image.nodeKind() != "element" || image.name() != "image") {
        return failedRead("The project's description has no image element.");
    }

    QKProjectFile::ReadResult result;
    QKProjectData& data = result.data;
    auto width = integerAttribute(image, "width", 100, 1, QKProjectFile::MAX_SIDE);
    auto height = integerAttribute(image, "height", 100, 1, QKProjectFile::MAX_SIDE);
    if (!width || !height) return failedRead("The project's canvas must be 1 to 4096 pixels a side.");
    data.width = static_cast<int>(*width);
    data.height = static_cast<int>(*height);

    std::vector<aeris::XML> elements;
    for (const auto& layers : image.child("layers")) {
        for (const auto& element : layers.elements()) {
            elements.push_back(element);
            if (elements.size() > static_cast<std::size_t>(QKProjectFile::MAX_LAYERS)) {
                return failedRead("The project holds more than 20 layers.");
            }
        }
    }
    if (elements.empty()) return failedRead("The project holds no layers.");

    const std::size_t canvasBytes = static_cast<std::size_t>(data.width) * static_cast<std::size_t>(data.height) * 4;
    std::vector<ProjectRegion> payloads(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const aeris::XML& element = elements[i];
        QKProjectLayer layer;
        auto x = integerAttribute(element, "x", 0, 0, data.width);
        auto y = integerAttribute(element, "y", 0, 0, data.height);
        auto w = integerAttribute(element, "width", data.width, 0, data.width);
        auto h = integerAttribute(element, "height", data.height, 0, data.height);
        if (!x || !y || !w || !h) return failedRead(layerError(i, "its rectangle lies outside the canvas."));
        if (*w > 0 && *h > 0) {
            if (*x + *w > data.width || *y + *h > data.height) {
                return failedRead(layerError(i, "its rectangle lies outside the canvas."));
            }
            layer.x = static_cast<int>(*x);
            layer.y = static_cast<int>(*y);
            layer.width = static_cast<int>(*w);
            layer.height = static_cast<int>(*h);
            ProjectRegion payload;
            if (!cursor.tag(tag) || !cursor.word(length) || !cursor.region(length, payload) || payload.length == 0) {
                return failedRead(layerError(i, "Bad document data: its pixels are missing or cut short."));
            }
            payloads[i] = payload;
        }
        layer.name = element.attributeIfPresent("name").value_or("Layer");
        if (auto visible = element.attributeIfPresent("visible")) layer.visible = *visible == "true";
        auto blend = integerAttribute(element, "blendmode", 0, 0, QKProjectFile::BLEND_MODE_COUNT - 1);
        if (!blend) return failedRead(layerError(i, "unknown blend mode."));
        layer.blendMode = static_cast<int>(*blend);
        if (auto alpha = element.attributeIfPresent("alpha")) {
            double value = numberOf(*alpha);
            if (!(value >= 0 && value <= 1)) return failedRead(layerError(i, "opacity outside 0 to 1."));
            layer.alpha = value;
        }
        if (auto quickMask = element.attributeIfPresent("quickMask")) layer.quickMask = *quickMask == "true";
        data.layers.push_back(std::move(layer));
    }

    // Every chunk is in place; the layers decompress, several at once when allowed.
    std::vector<char> decoded(elements.size(), 1);
    auto decode = [&](std::size_t i) {
        auto& layer = data.layers[i];
        std::size_t need = static_cast<std::size_t>(layer.width) * static_cast<std::size_t>(layer.height) * 4;
        decoded[i] = decompressRegion(source, version, payloads[i], need, canvasBytes, layer.pixels);
    };
    // With a sink, each layer leaves as soon as it and every layer before it are decoded.
    std::size_t delivered = 0;
    bool stopped = false;
    auto deliver = [&](std::size_t upTo) {
        if (!sink) return;
        for (; !stopped && delivered < upTo && decoded[delivered]; ++delivered) {
            auto& layer = data.layers[delivered];
            std::vector<std::uint8_t> pixels = std::move(layer.pixels);
            layer.pixels.clear();
            QKProjectLayer out = layer;
            out.pixels = std::move(pixels);
            stopped = !sink(data.width, data.height, delivered, std::move(out));
        }
    };
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        if (payloads[i].length > 0) pending.push_back(i);
    }
    // The first layer that fails ends the read: no later one is started, so a file of
    // damaged layers costs the few decoded at once, not all of them.
    bool failed = false;
    try {
        std::deque<std::pair<std::size_t, std::future<void>>> running;
        auto settle = [&] {
            running.front().second.get();
            const std::size_t i = running.front().first;
            running.pop_front();
            failed = failed || !decoded[i];
            deliver(i + 1);
        };
        for (std::size_t i : pending) {
            if (stopped || failed) break;
            if (threads <= 1) {
                decode(i);
                failed = !decoded[i];
                deliver(i + 1);
                continue;
            }
            if (running.size() >= threads) settle();
            if (stopped || failed) break;
            running.emplace_back(i, std::async(std::launch::async, decode, i));
        }
        while (!running.empty()) settle();
    } catch (const std::exception&) {
        return failedRead("The project could not start its decompression.");
    }
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        if (!decoded[i]) return failedRead(layerError(i, "Bad document data: its pixels do not decompress."));
    }
    deliver(decoded.size());
    if (stopped) return failedRead("The reading of the project was stopped.");

    // The selection is optional: a file may end after its layers, and a damaged selection
    // leaves the selection empty rather than losing the document.
    ProjectRegion payload;
    if (cursor.tag(tag) && tag == "SELE" && cursor.word(length) && cursor.region(length, payload)) {
        if (!decompressRegion(source, version, payload, canvasBytes, canvasBytes, data.selection)) {
            data.selection.clear();
        }
    }

    auto index = integerAttribute(image, "selectedLayerIndex", 0, 0, static_cast<long long>(data.layers.size()) - 1);
    if (!index) return failedRead("The project's current layer index names no layer.");
    data.selectedLayerIndex = static_cast<int>(*index);

    // A thumbnail of another size than the canvas gives is dropped; the document does not need it.
    int expectedWidth = 0;
    int expectedHeight = 0;
    QKProjectFile::thumbnailSize(data.width, data.height, expectedWidth, expectedHeight);
    const std::size_t thumbBytes =
        static_cast<std::size_t>(expectedWidth) * static_cast<std::size_t>(expectedHeight) * 4;
    std::vector<std::uint8_t> thumb;
    if (thumbnail.length == 8 + thumbBytes) {
        thumb.resize(static_cast<std::size_t>(thumbnail.length));
        if (!source.readAt(thumbnail.offset, thumb)) thumb.clear();
    }
    if (thumb.size() == 8 + thumbBytes) {
        auto word = [&thumb](std::size_t at) {
            return (std::uint32_t{thumb[at]} << 24) | (std::uint32_t{thumb[at + 1]} << 16) |
                   (std::uint32_t{thumb[at + 2]} << 8) | thumb[at + 3];
        };
        if (word(0) == static_cast<std::uint32_t>(expectedWidth) &&
            word(4) == static_cast<std::uint32_t>(expectedHeight)) {
            data.thumbnailWidth = expectedWidth;
            data.thumbnailHeight = expectedHeight;
            data.thumbnail.assign(thumb.begin() + 8, thumb.end());
        }
    }
    result.ok = true;
    return result;
}

}  // namespace

QKProjectFile::ReadResult QKProjectFile::read(std::span<const std::uint8_t> bytes, unsigned threads) {
    return read(bytes, LayerSink(), threads);
}

QKProjectFile::ReadResult QKProjectFile::read(std::span<const std::uint8_t> bytes, const LayerSink& sink,
                                              unsigned threads) {
    return readProjectFrom(MemoryProjectSource(bytes), sink, threads);
}

QKProjectFile::ReadResult QKProjectFile::readFile(const std::string& path, const LayerSink& sink, unsigned threads) {
    FileProjectSource source(path);
    if (!source.isOpen()) return failedRead("The project file could not be opened.");
    auto result = readProjectFrom(source, sink, threads);
    // A read that failed anywhere fails the whole open, even where damage would be let
    // pass (selection, thumbnail): the file changed under the reader.
    if (source.failed()) return failedRead("The project file could not be read.");
    return result;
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

}  // namespace editor::app

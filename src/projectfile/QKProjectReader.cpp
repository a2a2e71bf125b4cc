#include "projectfile/QKProjectReader.h"

#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "aeris/core/Eintr.h"
#include "aeris/core/XML.h"
#include "codec/Lz4Container.h"

namespace projectfile {

bool QKMemoryProjectSource::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
    if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return true;
}

QKFileProjectSource::QKFileProjectSource(const std::string& path) {
    // Non-blocking so that a named pipe in the file's place cannot hold the open up.
    fd_ = aeris::retryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
    struct stat info {};
    if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ >= 0) size_ = static_cast<std::uint64_t>(info.st_size);
}

QKFileProjectSource::~QKFileProjectSource() {
    if (fd_ >= 0) ::close(fd_);
}

bool QKFileProjectSource::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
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

// What layers decoding at once may hold beyond the lowest of them (the lead, which always
// goes on): a few times the compressed bytes shown to be valid so far, and twice the
// pixels of the layers decoded whole. A stream shows its bytes valid only by decoding them,
// so a piecewise inflate counts what it has consumed, not what it has read ahead; a chunk
// decoded in one call (read whole, or an LZ4 container) counts its bytes when read. A file
// whose streams all fail late so costs one layer and a small multiple of its size, however
// many processors decode; a real file earns the room to decode many at once.
// Thread-safe.
class QKDecodeShare {
public:
    // Output allowed per compressed byte shown.
    static constexpr std::uint64_t kShownRatio = 16;

    explicit QKDecodeShare(std::size_t layers) : charged_(layers, 0) {}
    void started(std::size_t layer);
    // Whether the layer is the lowest decoding, which stays so until it ends.
    bool leads(std::size_t layer);
    void shown(std::uint64_t bytes);
    // Waits until the layer may hold `more` output bytes; false when a lower layer failed
    // meanwhile (the read is over and this layer stops).
    bool grow(std::size_t layer, std::size_t more);
    void finished(std::size_t layer, bool ok, std::size_t pixelBytes);

private:
    bool isLead(std::size_t layer) const { return !active_.empty() && *active_.begin() == layer; }
    void free(std::size_t layer);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::size_t> active_;
    std::vector<std::uint64_t> charged_;
    std::uint64_t shown_ = 0, proven_ = 0, held_ = 0;
    std::size_t failedFrom_ = SIZE_MAX;
};

void QKDecodeShare::started(std::size_t layer) {
    std::lock_guard lock(mutex_);
    active_.insert(layer);
}

bool QKDecodeShare::leads(std::size_t layer) {
    std::lock_guard lock(mutex_);
    return isLead(layer);
}

void QKDecodeShare::shown(std::uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        shown_ += bytes;
    }
    changed_.notify_all();
}

void QKDecodeShare::free(std::size_t layer) {
    held_ -= charged_[layer];
    charged_[layer] = 0;
}

bool QKDecodeShare::grow(std::size_t layer, std::size_t more) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (layer > failedFrom_) return false;
        if (isLead(layer)) {
            free(layer);
            return true;
        }
        if (held_ + more <= kShownRatio * shown_ + 2 * proven_) break;
        changed_.wait(lock);
    }
    held_ += more;
    charged_[layer] += more;
    return true;
}

void QKDecodeShare::finished(std::size_t layer, bool ok, std::size_t pixelBytes) {
    {
        std::lock_guard lock(mutex_);
        free(layer);
        active_.erase(layer);
        if (ok)
            proven_ += pixelBytes;
        else
            failedFrom_ = std::min(failedFrom_, layer);
    }
    changed_.notify_all();
}

namespace {

using ProjectRegion = QKProjectReader::Region;

constexpr std::size_t kReadPiece = 256 * 1024;
// Deflate gives at most 1032 bytes per byte of input (a 258-byte match per two bits at
// best): a chunk that claims more pixels than that cannot hold them, and its pixel
// buffer is never made.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

bool allZero(const std::uint8_t* bytes, std::size_t count) {
    return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0; });
}

// The first output buffer of a chunk: its whole layer where the chunk is long enough to
// hold it as pixels usually shrink (to a quarter at most), else a small one that grows as
// the stream delivers, within the share: a chunk that claims to shrink its pixels more
// shows them only by decoding them.
constexpr std::uint64_t kFirstOutputRatio = 4;
constexpr std::size_t kFirstOutputMinimum = 64 * 1024;

std::size_t firstOutput(ProjectRegion region, std::size_t need) {
    return region.length * kFirstOutputRatio >= need ? need : std::min(need, kFirstOutputMinimum);
}

// One layer's decoding within a read's share (none: unbounded).
struct ShareOf {
    QKDecodeShare* share = nullptr;
    std::size_t layer = 0;
    void shown(std::uint64_t bytes) const {
        if (share && bytes > 0) share->shown(bytes);
    }
    bool grow(std::size_t more) const { return !share || share->grow(layer, more); }
    bool leads() const { return !share || share->leads(layer); }
};

// The stream's input read on from the region once inflate has taken it all; false when the
// source cannot be read.
bool refill(z_stream& stream, const QKProjectSource& source, const ProjectRegion& region,
            std::vector<std::uint8_t>& input, std::uint64_t& fetched) {
    if (stream.avail_in != 0 || fetched >= region.length) return true;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), region.length - fetched));
    if (!source.readAt(region.offset + fetched, std::span<std::uint8_t>(input.data(), count))) return false;
    fetched += count;
    stream.next_in = input.data();
    stream.avail_in = static_cast<uInt>(count);
    return true;
}

// One inflate call of a chunk's judgement: false once the stream shows itself bad (output
// past `need`, which went to `scratch`, not zero; more than `limit`; cut short; damaged).
// `result` is inflate's, Z_STREAM_END at the stream's end.
bool inflateStep(z_stream& stream, bool inputLeft, bool pastNeed, const std::uint8_t* scratch, std::size_t scratchBytes,
                 std::size_t limit, int& result) {
    result = inflate(&stream, Z_NO_FLUSH);
    if (pastNeed && !allZero(scratch, scratchBytes - stream.avail_out)) return false;
    if (stream.total_out > limit) return false;
    if (result == Z_STREAM_END) return true;
    // No progress with the input used up: the stream is cut short.
    if (result == Z_BUF_ERROR && !inputLeft) return false;
    return result == Z_OK || result == Z_BUF_ERROR;
}

// Inflates a whole zlib stream that must end inside `region`, reading it a piece at a
// time: the first `need` bytes go to `out`, anything after them must be zero bytes,
// `limit` bytes at most in all. `out` grows (doubling, up to `need`) as the stream
// delivers, so a stream that fails early costs little however much it claims; one piece
// of input and at most `need` bytes of output are held.
bool zlibInflateRegion(const QKProjectSource& source, ProjectRegion region, std::size_t need, std::size_t limit,
                       std::vector<std::uint8_t>& out, ShareOf share) {
    out.clear();
    if (need / kMaxDeflateRatio >= region.length) return false;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    out.resize(firstOutput(region, need));
    std::vector<std::uint8_t> input(static_cast<std::size_t>(std::min<std::uint64_t>(region.length, kReadPiece)));
    std::uint8_t scratch[16384];
    std::uint64_t fetched = 0;
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    bool pastNeed = false;
    bool ok = true;
    int result = Z_OK;
    while (ok) {
        if (!refill(stream, source, region, input, fetched)) {
            ok = false;
            break;
        }
        if (stream.avail_out == 0 && !pastNeed && out.size() < need) {
            const std::size_t filled = out.size();
            // The lowest layer decoding goes on whatever the others do, so once its stream
            // has filled the first buffer it takes the block of its whole layer, which the
            // kernel backs only as it is filled, and grows inside it without a copy (a
            // growth by copy holds the old and the new buffer at once). The others double
            // within their share, from a quarter of the layer on straight to the whole:
            // the copies of the last doublings would cost half a layer more at once.
            if (out.capacity() < need && share.leads()) out.reserve(need);
            const bool inPlace = out.capacity() >= need;
            const std::size_t to = !inPlace && filled * 2 >= need / 4 ? need : std::min(need, filled * 2);
            if (!share.grow(to - filled)) {
                ok = false;
                break;
            }
            out.resize(to);
            stream.next_out = out.data() + filled;
            stream.avail_out = static_cast<uInt>(out.size() - filled);
        } else if (stream.avail_out == 0 || pastNeed) {
            pastNeed = true;
            stream.next_out = scratch;
            stream.avail_out = sizeof scratch;
        }
        const bool inputLeft = stream.avail_in > 0 || fetched < region.length;
        const uLong before = stream.total_in;
        ok = inflateStep(stream, inputLeft, pastNeed, scratch, sizeof scratch, limit, result);
        share.shown(stream.total_in - before);
        if (result == Z_STREAM_END) break;
    }
    ok = ok && result == Z_STREAM_END && stream.total_out >= need && stream.total_out <= limit;
    inflateEnd(&stream);
    if (!ok) {
        out.clear();
        out.shrink_to_fit();
    }
    return ok;
}

// The two bytes that open a zlib stream, judged as zlib judges them: deflate, a window of
// 32 KiB at most, the check that makes them a multiple of 31, no preset dictionary. (zlib
// then allows distances back over the whole 32 KiB whatever window the head names.)
bool zlibHeadAccepted(std::uint8_t method, std::uint8_t flags) {
    return (method & 0x0F) == 8 && (method >> 4) <= 7 && ((method << 8) | flags) % 31 == 0 && (flags & 0x20) == 0;
}

// zlibInflateRegion's judgement of a stream, its first `need` bytes handed to `sink` a
// band of `bandBytes` at a time (whole rows of `rowBytes`; the last band perhaps shorter):
// one band and one piece of input are held, whatever the stream claims. Inflated with
// ISA-L, in about 0.6 of zlib's time and no slower than libdeflate's inflate of the whole
// stream at once; the stream's head is judged here as zlib does, its deflate data and its
// Adler-32 sum by ISA-L.
bool zlibInflateRows(const QKProjectSource& source, ProjectRegion region, std::size_t need, std::size_t limit,
                     std::size_t rowBytes, std::size_t bandBytes, const QKProjectFile::RowSink& sink) {
    if (need == 0 || rowBytes == 0 || need / kMaxDeflateRatio >= region.length || region.length < 2) return false;
    std::vector<std::uint8_t> input(static_cast<std::size_t>(std::min<std::uint64_t>(region.length, kReadPiece)));
    if (!source.readAt(region.offset, std::span<std::uint8_t>(input.data(), input.size()))) return false;
    if (!zlibHeadAccepted(input[0], input[1])) return false;
    // About 20 KiB of tables: not on the stack of a decoding thread.
    auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_ZLIB_NO_HDR_VER;
    std::uint64_t fetched = input.size();
    state->next_in = input.data() + 2;
    state->avail_in = static_cast<std::uint32_t>(input.size() - 2);
    std::vector<std::uint8_t> band(std::min(need, bandBytes));
    std::uint8_t scratch[16384];
    std::size_t handed = 0;  // bytes handed to the sink so far
    std::uint64_t made = 0;  // bytes inflated in all (ISA-L's count is of 32 bits)
    auto bandAt = [&](std::size_t from) {
        state->next_out = band.data();
        state->avail_out = static_cast<std::uint32_t>(std::min(band.size(), need - from));
    };
    auto hand = [&] {
        const std::size_t bytes = std::size_t(state->next_out - band.data());
        const bool taken = sink(std::uint32_t(handed / rowBytes), std::uint32_t(bytes / rowBytes),
                                std::span<std::uint8_t>(band.data(), bytes));
        handed += bytes;
        return taken;
    };
    bandAt(0);
    bool pastNeed = false;
    for (;;) {
        if (state->avail_in == 0 && fetched < region.length) {
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), region.length - fetched));
            if (!source.readAt(region.offset + fetched, std::span<std::uint8_t>(input.data(), count))) return false;
            fetched += count;
            state->next_in = input.data();
            state->avail_in = static_cast<std::uint32_t>(count);
        }
        if (state->avail_out == 0 && !pastNeed) {
            if (!hand()) return false;
            pastNeed = handed >= need;
            if (!pastNeed) bandAt(handed);
        }
        if (pastNeed && state->avail_out == 0) {
            state->next_out = scratch;
            state->avail_out = sizeof scratch;
        }
        std::uint8_t* const outBefore = state->next_out;
        const std::uint32_t inBefore = state->avail_in;
        if (isal_inflate(state.get()) < 0) return false;
        const auto out = std::size_t(state->next_out - outBefore);
        made += out;
        if (pastNeed && !allZero(outBefore, out)) return false;
        if (made > limit) return false;
        if (state->block_state == ISAL_BLOCK_FINISH) break;
        // No progress with the input used up: the stream is cut short.
        if (out == 0 && state->avail_in == inBefore && fetched >= region.length) return false;
    }
    if (made < need) return false;
    // A stream that ends exactly at the end of a band leaves that band to hand.
    return pastNeed || (handed + std::size_t(state->next_out - band.data()) == need && hand());
}

// libdeflate inflates a chunk in about a third of zlib's time but wants the whole stream
// and the whole output at once, so it takes only chunks whose size is plausible for their
// pixels (what it holds stays in proportion to the file). A stream it cannot end within
// `need` bytes (longer, or padded with zero bytes up to the limit) is left to
// zlibInflateRegion, which judges it; a damaged one fails here as there.
enum class Whole { DONE, FAILED, UNDECIDED };
constexpr std::uint64_t kWholeRatio = 16;

bool takesWhole(ProjectRegion region, std::size_t need) { return need > 0 && region.length >= need / kWholeRatio; }

Whole inflateWhole(const QKProjectSource& source, ProjectRegion region, std::size_t need,
                   std::vector<std::uint8_t>& out, ShareOf share) {
    out.clear();
    if (!takesWhole(region, need)) return Whole::UNDECIDED;
    std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> decompressor(
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    if (!decompressor) return Whole::UNDECIDED;
    std::vector<std::uint8_t> input(static_cast<std::size_t>(region.length));
    if (!source.readAt(region.offset, input)) return Whole::FAILED;
    share.shown(input.size());
    if (!share.grow(need)) return Whole::FAILED;
    out.resize(need);
    std::size_t used = 0;
    std::size_t made = 0;
    const libdeflate_result result =
        libdeflate_zlib_decompress_ex(decompressor.get(), input.data(), input.size(), out.data(), need, &used, &made);
    if (result == LIBDEFLATE_SUCCESS && made == need) return Whole::DONE;
    out.clear();
    out.shrink_to_fit();
    return result == LIBDEFLATE_INSUFFICIENT_SPACE ? Whole::UNDECIDED : Whole::FAILED;
}

// Decompressed pixel data of a chunk: at least `need` bytes, at most `limit`, any bytes
// past `need` zero. The result holds exactly `need` bytes. An LZ4 chunk is read whole
// (the container is decoded in one call), but never one longer than the limit allows.
bool decompressRegion(const QKProjectSource& source, std::uint32_t version, ProjectRegion region, std::size_t need,
                      std::size_t limit, std::vector<std::uint8_t>& out, bool whole = false, ShareOf share = {}) {
    if (version == 1) {
        if (whole && need / kMaxDeflateRatio < region.length) {
            const Whole done = inflateWhole(source, region, need, out, share);
            if (done != Whole::UNDECIDED) return done == Whole::DONE;
        }
        return zlibInflateRegion(source, region, need, limit, out, share);
    }
    if (region.length > limit + limit / 255 + 65536) return false;
    std::vector<std::uint8_t> payload(static_cast<std::size_t>(region.length));
    if (!source.readAt(region.offset, payload)) return false;
    share.shown(payload.size());
    std::size_t size = codec::lz4ContainerSize(payload);
    if (size < need || size > limit || !share.grow(size)) return false;
    out.assign(size, 0);
    if (!codec::readLz4Container(payload, std::span<std::uint8_t>(out)) || !allZero(out.data() + need, size - need)) {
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
    explicit ProjectCursor(const QKProjectSource& source, std::uint64_t position = 0)
        : source_(source), position_(position) {}

    std::uint64_t position() const { return position_; }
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
    const QKProjectSource& source_;
    std::uint64_t position_ = 0;
};

// The tree of a description beyond the parser's copy of its text: the 23 elements and
// some 200 attributes of 20 layers take a few kilobytes (their texts stay in the copy),
// and this leaves room for a few thousand. Markup of many small elements would otherwise
// cost some twenty times its size (a node is 64 bytes, "<a/>" four).
constexpr std::size_t kDescriptionTreeBytes = 256 * 1024;

QKProjectFile::ReadResult failedRead(std::string text) {
    QKProjectFile::ReadResult result;
    result.error = std::move(text);
    return result;
}

std::uint32_t wordAt(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

bool QKProjectReader::fail(std::string text) {
    error_ = std::move(text);
    head_ = {};
    chunks_.clear();
    return false;
}

bool QKProjectReader::open() {
    ProjectCursor cursor(source_);
    std::string tag;
    std::uint32_t length = 0;
    // The header is the one the writer writes: any other is no project the export can read.
    if (!cursor.tag(tag) || tag != "PRVL" || !cursor.word(length) || length != QKProjectFile::HEADER_LENGTH ||
        !cursor.word(version_) || !cursor.skip(length - 4)) {
        return fail("The project's header is damaged.");
    }

    if (!cursor.tag(tag) || !cursor.word(length)) return fail("The project ends before its description.");
    ProjectRegion thumbnail;
    if (tag == "THMB") {
        if (!cursor.region(length, thumbnail)) return fail("The project's thumbnail is cut short.");
        if (!cursor.tag(tag) || !cursor.word(length)) return fail("The project ends before its description.");
    }
    std::vector<std::uint8_t> infoBytes;
    if (length > QKProjectFile::MAX_DESCRIPTION_BYTES) return fail("The project's description is too large.");
    if (cursor.remaining() < length) return fail("The project's description is cut short.");
    infoBytes.resize(length);
    if (!cursor.bytes(infoBytes)) return fail("The project's description is cut short.");

    aeris::XML image;
    try {
        image = aeris::XML::parse(std::string_view(reinterpret_cast<const char*>(infoBytes.data()), infoBytes.size()),
                                  aeris::XML::settings(), infoBytes.size() + kDescriptionTreeBytes);
    } catch (const std::exception&) {
        return fail("The project's description is not valid XML, or holds far more elements than a project has.");
    }
    if (image.nodeKind() != "element" || image.name() != "image") {
        return fail("The project's description has no image element.");
    }

    QKProjectData& data = head_;
    auto width = integerAttribute(image, "width", 100, 1, QKProjectFile::MAX_SIDE);
    auto height = integerAttribute(image, "height", 100, 1, QKProjectFile::MAX_SIDE);
    if (!width || !height) return fail("The project's canvas must be 1 to 4096 pixels a side.");
    data.width = static_cast<int>(*width);
    data.height = static_cast<int>(*height);

    std::vector<aeris::XML> elements;
    for (const auto& layers : image.child("layers")) {
        for (const auto& element : layers.elements()) {
            elements.push_back(element);
            if (elements.size() > static_cast<std::size_t>(QKProjectFile::MAX_LAYERS)) {
                return fail("The project holds more than 20 layers.");
            }
        }
    }
    if (elements.empty()) return fail("The project holds no layers.");

    chunks_.assign(elements.size(), Region{});
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const aeris::XML& element = elements[i];
        QKProjectLayer layer;
        auto x = integerAttribute(element, "x", 0, 0, data.width);
        auto y = integerAttribute(element, "y", 0, 0, data.height);
        auto w = integerAttribute(element, "width", data.width, 0, data.width);
        auto h = integerAttribute(element, "height", data.height, 0, data.height);
        if (!x || !y || !w || !h) return fail(QKProjectFile::layerError(i, "its rectangle lies outside the canvas."));
        if (*w > 0 && *h > 0) {
            if (*x + *w > data.width || *y + *h > data.height) {
                return fail(QKProjectFile::layerError(i, "its rectangle lies outside the canvas."));
            }
            layer.x = static_cast<int>(*x);
            layer.y = static_cast<int>(*y);
            layer.width = static_cast<int>(*w);
            layer.height = static_cast<int>(*h);
            ProjectRegion payload;
            if (!cursor.tag(tag) || !cursor.word(length) || !cursor.region(length, payload) || payload.length == 0) {
                return fail(QKProjectFile::layerError(i, "Bad document data: its pixels are missing or cut short."));
            }
            chunks_[i] = payload;
        }
        layer.name = element.attributeIfPresent("name").value_or("Layer");
        if (auto visible = element.attributeIfPresent("visible")) layer.visible = *visible == "true";
        auto blend = integerAttribute(element, "blendmode", 0, 0, QKProjectFile::BLEND_MODE_COUNT - 1);
        if (!blend) return fail(QKProjectFile::layerError(i, "unknown blend mode."));
        layer.blendMode = static_cast<int>(*blend);
        if (auto alpha = element.attributeIfPresent("alpha")) {
            double value = numberOf(*alpha);
            if (!(value >= 0 && value <= 1)) return fail(QKProjectFile::layerError(i, "opacity outside 0 to 1."));
            layer.alpha = value;
        }
        if (auto quickMask = element.attributeIfPresent("quickMask")) layer.quickMask = *quickMask == "true";
        data.layers.push_back(std::move(layer));
    }
    afterLayers_ = cursor.position();

    auto index = integerAttribute(image, "selectedLayerIndex", 0, 0, static_cast<long long>(data.layers.size()) - 1);
    if (!index) return fail("The project's current layer index names no layer.");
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
        if (!source_.readAt(thumbnail.offset, thumb)) thumb.clear();
    }
    if (thumb.size() == 8 + thumbBytes && wordAt(thumb.data()) == static_cast<std::uint32_t>(expectedWidth) &&
        wordAt(thumb.data() + 4) == static_cast<std::uint32_t>(expectedHeight)) {
        data.thumbnailWidth = expectedWidth;
        data.thumbnailHeight = expectedHeight;
        data.thumbnail.assign(thumb.begin() + 8, thumb.end());
    }
    return true;
}

bool QKProjectReader::takesWhole(std::size_t index) const {
    const QKProjectLayer& layer = head_.layers.at(index);
    const std::size_t need = static_cast<std::size_t>(layer.width) * static_cast<std::size_t>(layer.height) * 4;
    return version_ == 1 && projectfile::takesWhole(chunks_.at(index), need);
}

bool QKProjectReader::readLayer(std::size_t index, std::vector<std::uint8_t>& pixels, bool whole,
                                QKDecodeShare* share) const {
    pixels.clear();
    const Region chunk = chunks_.at(index);
    if (chunk.length == 0) return true;
    const QKProjectLayer& layer = head_.layers[index];
    const std::size_t need = static_cast<std::size_t>(layer.width) * static_cast<std::size_t>(layer.height) * 4;
    const std::size_t canvasBytes = static_cast<std::size_t>(head_.width) * static_cast<std::size_t>(head_.height) * 4;
    return decompressRegion(source_, version_, chunk, need, canvasBytes, pixels, whole, ShareOf{share, index});
}

bool QKProjectReader::readLayerRows(std::size_t index, std::uint32_t bandRows,
                                    const QKProjectFile::RowSink& sink) const {
    const Region chunk = chunks_.at(index);
    if (chunk.length == 0) return true;
    const QKProjectLayer& layer = head_.layers[index];
    const std::size_t rowBytes = static_cast<std::size_t>(layer.width) * 4;
    const std::size_t need = rowBytes * static_cast<std::size_t>(layer.height);
    const std::size_t canvasBytes = static_cast<std::size_t>(head_.width) * static_cast<std::size_t>(head_.height) * 4;
    const std::size_t bandBytes = rowBytes * std::max<std::uint32_t>(bandRows, 1);
    if (version_ == 1) return zlibInflateRows(source_, chunk, need, canvasBytes, rowBytes, bandBytes, sink);
    std::vector<std::uint8_t> pixels;
    if (!decompressRegion(source_, version_, chunk, need, canvasBytes, pixels)) return false;
    for (std::size_t from = 0; from < need; from += bandBytes) {
        const std::size_t bytes = std::min(bandBytes, need - from);
        if (!sink(std::uint32_t(from / rowBytes), std::uint32_t(bytes / rowBytes),
                  std::span<std::uint8_t>(pixels.data() + from, bytes)))
            return false;
    }
    return true;
}

bool QKProjectReader::storedLayer(std::size_t index, std::span<std::uint8_t> out) const {
    const Region chunk = chunks_.at(index);
    return out.size() == chunk.length && source_.readAt(chunk.offset, out);
}

bool QKProjectReader::inflateExactly(std::span<const std::uint8_t> stream, std::span<std::uint8_t> out) {
    std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> decompressor(
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    if (!decompressor) return false;
    std::size_t used = 0;
    std::size_t made = 0;
    return libdeflate_zlib_decompress_ex(decompressor.get(), stream.data(), stream.size(), out.data(), out.size(),
                                         &used, &made) == LIBDEFLATE_SUCCESS &&
           made == out.size();
}

std::string QKProjectReader::pixelsError(std::size_t layer) {
    return QKProjectFile::layerError(layer, "Bad document data: its pixels do not decompress.");
}

std::vector<std::uint8_t> QKProjectReader::readSelection() const {
    // The selection is optional: a file may end after its layers, and a damaged selection
    // leaves the selection empty rather than losing the document.
    ProjectCursor cursor(source_, afterLayers_);
    std::string tag;
    std::uint32_t length = 0;
    ProjectRegion payload;
    std::vector<std::uint8_t> selection;
    const std::size_t canvasBytes = static_cast<std::size_t>(head_.width) * static_cast<std::size_t>(head_.height) * 4;
    if (cursor.tag(tag) && tag == "SELE" && cursor.word(length) && cursor.region(length, payload)) {
        if (!decompressRegion(source_, version_, payload, canvasBytes, canvasBytes, selection)) selection.clear();
    }
    return selection;
}

namespace {

// The share of a document's pixel bytes that decoded layers in flight may take.
constexpr double kInFlightShare = 0.5;
// The rows a layer decoding into a RowSink holds at once: small enough for the cache to
// keep the band between its inflate and its receiver.
constexpr std::size_t kRowBandBytes = std::size_t{1} << 20;

// A decoding thread is work of throughput: the program's main thread and its renderer's
// threads, woken while the layers decode, run first (with a thread a layer they answered
// the buffers' requests and drew frames 50-120 ms late). Its share of the processors
// stays what it was.
void yieldToWokenThreads() {
    const sched_param none{};
    sched_setscheduler(0, SCHED_BATCH, &none);
}

QKProjectFile::ReadResult readProjectFrom(const QKProjectSource& source, const QKProjectFile::LayerSink& sink,
                                          unsigned threads, const QKProjectFile::LayerPrepare& prepare,
                                          const QKProjectFile::LayerRows& rows) {
    QKProjectReader reader(source);
    if (!reader.open()) return failedRead(reader.error());
    QKProjectFile::ReadResult result;
    QKProjectData& data = result.data;
    data = reader.head();
    const std::size_t count = data.layers.size();

    // Every chunk is in place; the layers decompress, several at once when allowed.
    std::vector<char> decoded(count, 1);
    bool whole = false;
    QKDecodeShare share(count);
    std::vector<QKProjectFile::RowSink> rowSinks(count);
    // Given a RowSink (read on the reading thread only): inflated in bands, which ISA-L does
    // no slower than libdeflate inflates a chunk whole, and with one band in memory.
    std::vector<char> banded(count, 0);
    auto bandRowsOf = [&](std::size_t i) {
        return static_cast<std::uint32_t>(
            std::max<std::size_t>(1, kRowBandBytes / (static_cast<std::size_t>(data.layers[i].width) * 4)));
    };
    auto decode = [&](std::size_t i) {
        if (rowSinks[i]) {
            decoded[i] = reader.readLayerRows(i, bandRowsOf(i), rowSinks[i]);
            rowSinks[i] = nullptr;
        } else {
            decoded[i] = reader.readLayer(i, data.layers[i].pixels, whole, threads > 1 ? &share : nullptr);
        }
        if (threads > 1) share.finished(i, decoded[i], data.layers[i].pixels.size());
        if (decoded[i] && prepare) prepare(data.width, data.height, i, data.layers[i]);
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
    std::size_t pixelBytes = 0;
    std::size_t largest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!reader.hasPixels(i)) continue;
        pending.push_back(i);
        const auto& layer = data.layers[i];
        const std::size_t bytes = static_cast<std::size_t>(layer.width) * static_cast<std::size_t>(layer.height) * 4;
        pixelBytes += bytes;
        largest = std::max(largest, bytes);
    }
    // The pixels in memory stay within the share: those decoding (with the chunk a whole
    // inflate reads) and decoded, and with a sink the last two it took that kept theirs
    // (one waiting, one being taken in). A layer its prepare moved elsewhere counts no
    // more once decoded, so that more decode at once. Without a sink every layer is kept
    // anyway.
    const std::size_t budget =
        sink ? std::max(largest, static_cast<std::size_t>(kInFlightShare * double(pixelBytes))) : SIZE_MAX;
    // A layer decoding in bands holds a band (its output and input pieces), not itself.
    auto bytesOf = [&](std::size_t i) {
        const std::size_t whole =
            static_cast<std::size_t>(data.layers[i].width) * static_cast<std::size_t>(data.layers[i].height) * 4;
        return banded[i] && reader.version() == 1 ? std::min(whole, 2 * kRowBandBytes) : whole;
    };
    // A chunk read whole inflates in about a third of the time but holds its bytes
    // meanwhile: worth it where the processors, not the share, bound the decoding.
    std::size_t largestWhole = 0;
    for (std::size_t i : pending) {
        if (reader.takesWhole(i))
            largestWhole = std::max(largestWhole, bytesOf(i) + std::size_t(reader.storedLength(i)));
    }
    whole = sink && largestWhole > 0 && double(std::max(threads, 1u)) * double(largestWhole) <= double(budget);
    auto inputOf = [&](std::size_t i) {
        return whole && !banded[i] && reader.takesWhole(i) ? static_cast<std::size_t>(reader.storedLength(i))
                                                           : std::size_t(0);
    };
    std::size_t held = 0;
    std::deque<std::size_t> handed;  // the sink's last layers that kept their pixels
    std::vector<char> counted(count, 0);
    auto release = [&](std::size_t i) {
        if (counted[i]) held -= bytesOf(i);
        counted[i] = 0;
    };
    auto deliverCounted = [&](std::size_t upTo) {
        const std::size_t from = delivered;
        for (std::size_t i = from; i < upTo && i < count && decoded[i]; ++i) {
            if (!counted[i]) continue;
            handed.push_back(i);
        }
        deliver(upTo);
        while (handed.size() > 2) {
            release(handed.front());
            handed.pop_front();
        }
    };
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
            held -= inputOf(i);
            if (data.layers[i].pixels.empty()) release(i);
            deliverCounted(i + 1);
        };
        for (std::size_t i : pending) {
            if (stopped || failed) break;
            if (rows) rowSinks[i] = rows(data.width, data.height, i, data.layers[i]);
            banded[i] = rowSinks[i] ? 1 : 0;
            if (threads <= 1) {
                decode(i);
                failed = !decoded[i];
                deliver(i + 1);
                continue;
            }
            // Layers decoding in bands hold a band each: they all start at once, sharing the
            // processors, instead of a last round that leaves most of them idle (20 layers on
            // 13 took two rounds of a layer's time where a shared start takes 1.5).
            const std::size_t most = banded[i] ? std::max<std::size_t>(threads, pending.size()) : threads;
            while (!running.empty() && (running.size() >= most || held + bytesOf(i) + inputOf(i) > budget)) settle();
            if (stopped || failed) break;
            held += bytesOf(i) + inputOf(i);
            counted[i] = 1;
            share.started(i);
            running.emplace_back(i, std::async(std::launch::async, [&decode, i] {
                                     yieldToWokenThreads();
                                     decode(i);
                                 }));
        }
        while (!running.empty()) settle();
    } catch (const std::exception&) {
        return failedRead("The project could not start its decompression.");
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!decoded[i]) return failedRead(QKProjectReader::pixelsError(i));
    }
    deliver(count);
    if (stopped) return failedRead("The reading of the project was stopped.");
    data.selection = reader.readSelection();
    result.ok = true;
    return result;
}

}  // namespace

QKProjectFile::ReadResult QKProjectFile::read(std::span<const std::uint8_t> bytes, unsigned threads) {
    return read(bytes, LayerSink(), threads);
}

QKProjectFile::ReadResult QKProjectFile::read(std::span<const std::uint8_t> bytes, const LayerSink& sink,
                                              unsigned threads, const LayerPrepare& prepare, const LayerRows& rows) {
    return readProjectFrom(QKMemoryProjectSource(bytes), sink, threads, prepare, rows);
}

QKProjectFile::ReadResult QKProjectFile::readFile(const std::string& path, const LayerSink& sink, unsigned threads,
                                                  const LayerPrepare& prepare, const LayerRows& rows) {
    QKFileProjectSource source(path);
    if (!source.isOpen()) return failedRead("The project file could not be opened.");
    auto result = readProjectFrom(source, sink, threads, prepare, rows);
    // A read that failed anywhere fails the whole open, even where damage would be let
    // pass (selection, thumbnail): the file changed under the reader.
    if (source.failed()) return failedRead("The project file could not be read.");
    return result;
}

std::optional<QKProjectFile::ThumbnailSides> QKProjectFile::thumbnailHead(std::span<const std::uint8_t> head) {
    if (head.size() < THUMBNAIL_HEAD_LENGTH) return std::nullopt;
    const std::uint8_t* p = head.data();
    if (std::memcmp(p, "PRVL", 4) != 0 || wordAt(p + 4) != HEADER_LENGTH || std::memcmp(p + 24, "THMB", 4) != 0) {
        return std::nullopt;
    }
    const std::uint32_t length = wordAt(p + 28);
    const std::uint32_t width = wordAt(p + 32);
    const std::uint32_t height = wordAt(p + 36);
    const auto side = static_cast<std::uint32_t>(MAX_SIDE);
    if (width < 1 || height < 1 || width > side || height > side ||
        std::uint64_t{length} != 8 + std::uint64_t{width} * height * 4) {
        return std::nullopt;
    }
    return ThumbnailSides{static_cast<int>(width), static_cast<int>(height)};
}

std::optional<QKProjectFile::Thumbnail> QKProjectFile::readThumbnailFile(const std::string& path) {
    QKFileProjectSource source(path);
    std::uint8_t head[THUMBNAIL_HEAD_LENGTH];
    if (!source.isOpen() || !source.readAt(0, head)) return std::nullopt;
    auto sides = thumbnailHead(head);
    if (!sides) return std::nullopt;
    Thumbnail thumbnail{*sides, {}};
    thumbnail.pixels.resize(static_cast<std::size_t>(sides->width) * static_cast<std::size_t>(sides->height) * 4);
    if (!source.readAt(THUMBNAIL_HEAD_LENGTH, thumbnail.pixels)) return std::nullopt;
    return thumbnail;
}

std::string QKProjectFile::layerError(std::size_t index, const char* what) {
    std::string text = "Layer ";
    text += std::to_string(index);
    text += ": ";
    text += what;
    return text;
}

}  // namespace projectfile

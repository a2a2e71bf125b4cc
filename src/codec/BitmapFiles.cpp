#include "codec/BitmapFiles.h"

#include <emmintrin.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "aeris/core/Eintr.h"
#include "aeris/core/OnThreads.h"
#include "codec/LittleEndian.h"
#include "codec/PixelFormat.h"

namespace codec {

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closing can report a failed write-back; that counts as a failed write.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// Moves the whole span with pread or pwrite, resuming after short transfers; false at
// the first error or end of file.
template <class Transfer, class Byte>
bool transferAll(Transfer transfer, int fd, Byte* p, std::size_t length, std::uint64_t offset) {
    while (length > 0) {
        const ssize_t n = aeris::retryOnEintr([&] { return transfer(fd, p, length, off_t(offset)); });
        if (n <= 0) return false;
        p += n;
        length -= std::size_t(n);
        offset += std::uint64_t(n);
    }
    return true;
}

bool writeAll(int fd, const void* data, std::size_t length, std::uint64_t offset) {
    return transferAll(::pwrite, fd, static_cast<const std::uint8_t*>(data), length, offset);
}

bool readAll(int fd, void* data, std::size_t length, std::uint64_t offset) {
    return transferAll(::pread, fd, static_cast<std::uint8_t*>(data), length, offset);
}

// Large reads go on up to 4 threads at once, each its own stretch: copies out of the page
// cache go as fast as the threads doing them.
constexpr std::size_t kStretchBytes = std::size_t(8) << 20;

unsigned readersOf(std::uint64_t length) { return unsigned(std::clamp<std::uint64_t>(length / kStretchBytes, 1, 4)); }

// The same bytes as one read.
bool readAllOnThreads(int fd, void* data, std::size_t length, std::uint64_t offset) {
    const unsigned readers = readersOf(length);
    if (readers == 1) return readAll(fd, data, length, offset);
    auto* bytes = static_cast<std::uint8_t*>(data);
    std::atomic<bool> ok{true};
    aeris::onThreads(readers, [&](unsigned i) {
        const std::size_t from = length * i / readers, to = length * (i + 1) / readers;
        if (!readAll(fd, bytes + from, to - from, offset + from)) ok = false;
    });
    return ok;
}

std::uint64_t fileLength(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return std::uint64_t(st.st_size);
}

// A file being created: deleted unless commit() succeeds. Only a regular file is ever
// deleted, so a device path given by mistake stays.
class NewFile {
public:
    // An empty file is not truncated: on some file systems truncating marks the file for
    // a write-back on close, which the caller would wait for.
    explicit NewFile(const std::string& path)
        : path_(path), fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)) {
        struct stat st {};
        if (fd_ && ::fstat(fd_.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            ::ftruncate(fd_.get(), 0) != 0)
            fd_.close();
    }
    ~NewFile() {
        if (committed_ || !fd_) return;
        // The caller tells why the write failed from errno.
        const int cause = errno;
        struct stat st {};
        const bool regular = ::fstat(fd_.get(), &st) == 0 && S_ISREG(st.st_mode);
        fd_.close();
        if (regular) ::unlink(path_.c_str());
        errno = cause;
    }
    int fd() const { return fd_.get(); }
    bool opened() const { return bool(fd_); }
    bool commit() {
        committed_ = fd_.close();
        return committed_;
    }

private:
    std::string path_;
    Fd fd_;
    bool committed_ = false;
};

constexpr std::uint64_t kMaxFileBytes = std::uint64_t(1) << 62;

bool pixelBytes(std::uint32_t w, std::uint32_t h, std::uint64_t& bytes) {
    bytes = std::uint64_t(w) * h;  // below 2^64
    if (bytes > kMaxFileBytes / 4) return false;
    bytes *= 4;
    return true;
}

// The top bit of each size field in a bitmap file's header: of the width, rows stored
// mirrored left to right; of the height, rows stored bottom-up.
constexpr std::uint32_t kStoredMirrored = std::uint32_t(1) << 31;

bool bitmapSizeFits(std::uint32_t w, std::uint32_t h, std::uint64_t& bytes) {
    return w != 0 && h != 0 && w < kStoredMirrored && h < kStoredMirrored && pixelBytes(w, h, bytes);
}

bool writeBitmapHeader(int fd, std::uint32_t width, std::uint32_t height, bool mirrorX, bool mirrorY) {
    std::uint8_t head[8];
    put32(head, width | (mirrorX ? kStoredMirrored : 0));
    put32(head + 4, height | (mirrorY ? kStoredMirrored : 0));
    return writeAll(fd, head, 8, 0);
}

struct OpenBitmapFile {
    Fd fd{-1};
    std::uint32_t width = 0, height = 0;
    bool mirrorX = false, mirrorY = false;  // as stored
};

// Opens a bitmap file whose header and length agree.
bool openBitmapFile(const std::string& path, int flags, OpenBitmapFile& file) {
    file.fd = Fd(::open(path.c_str(), flags | O_CLOEXEC));
    if (!file.fd) return false;
    std::uint8_t head[8];
    if (!readAll(file.fd.get(), head, 8, 0)) return false;
    const std::uint32_t width = get32(head), height = get32(head + 4);
    file.width = width & ~kStoredMirrored;
    file.height = height & ~kStoredMirrored;
    file.mirrorX = (width & kStoredMirrored) != 0;
    file.mirrorY = (height & kStoredMirrored) != 0;
    std::uint64_t bytes = 0;
    if (!bitmapSizeFits(file.width, file.height, bytes)) return false;
    return fileLength(file.fd.get()) == 8 + bytes;
}

// Where row y, and the row segment from x of w pixels, are stored.
std::uint32_t storedRow(const OpenBitmapFile& f, std::uint32_t y) { return f.mirrorY ? f.height - 1 - y : y; }
std::uint32_t storedX(const OpenBitmapFile& f, std::uint32_t x, std::uint32_t w) {
    return f.mirrorX ? f.width - x - w : x;
}

// The place in the file of the pixel stored at (x, y).
std::uint64_t offsetOf(const OpenBitmapFile& f, std::uint32_t x, std::uint32_t y) {
    return 8 + 4 * (std::uint64_t(x) + std::uint64_t(f.width) * y);
}

bool fileHolds(const OpenBitmapFile& f, const RectU32& r) {
    return std::uint64_t(r.x) + r.width <= f.width && std::uint64_t(r.y) + r.height <= f.height;
}

// Four words a step, in any build: the moves go as fast as the memory does.
using Four = std::uint32_t __attribute__((vector_size(16)));
inline Four load4(const std::uint32_t* p) {
    Four v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(std::uint32_t* p, Four v) { std::memcpy(p, &v, sizeof v); }
inline Four reversed(Four v) { return __builtin_shufflevector(v, v, 3, 2, 1, 0); }

void reverseRow(std::uint32_t* row, std::size_t n) {
    std::size_t i = 0, j = n;
    for (; j - i >= 8; i += 4, j -= 4) {
        const Four a = load4(row + i), b = load4(row + j - 4);
        store4(row + i, reversed(b));
        store4(row + j - 4, reversed(a));
    }
    std::reverse(row + i, row + j);
}

// n words of `from` into `to` the other way round.
void reverseCopy(const std::uint32_t* from, std::uint32_t* to, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) store4(to + i, reversed(load4(from + n - 4 - i)));
    for (; i < n; ++i) to[i] = from[n - 1 - i];
}

// The same into memory larger than the caches, which nobody reads soon: stores that pass
// the cache spare the read of each line before it is written, a third of the copy's traffic.
// Callers end with an sfence before others read.
void reverseCopyStreamed(const std::uint32_t* from, std::uint32_t* to, std::size_t n) {
    std::size_t i = 0;
    for (; i < n && (reinterpret_cast<std::uintptr_t>(to + i) & 15) != 0; ++i) to[i] = from[n - 1 - i];
    for (; i + 4 <= n; i += 4) {
        const Four v = reversed(load4(from + n - 4 - i));
        __m128i word;
        std::memcpy(&word, &v, sizeof word);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), word);
    }
    for (; i < n; ++i) to[i] = from[n - 1 - i];
}

// n whole rows of w words that lie in the file one after another, from their order in the
// file to the picture's or back (the same steps either way), into another place.
void copyReordered(const std::uint32_t* from, std::uint32_t* to, std::size_t n, std::size_t w, const OpenBitmapFile& f,
                   bool streamed = false) {
    const auto reverse = streamed ? reverseCopyStreamed : reverseCopy;
    if (f.mirrorX && f.mirrorY) {
        reverse(from, to, n * w);
    } else if (f.mirrorY) {
        for (std::size_t i = 0; i < n; ++i) std::memcpy(to + i * w, from + (n - 1 - i) * w, w * 4);
    } else {
        for (std::size_t i = 0; i < n; ++i) reverse(from + i * w, to + i * w, w);
    }
}

// Whole rows of a mirrored file go through a buffer a few hundred KB at a time, which stays
// in the cache: the pixels are copied once more, but only from there.
constexpr std::size_t kChunkBytes = std::size_t(256) << 10;

std::size_t rowsPerChunk(const OpenBitmapFile& f) {
    return std::max<std::size_t>(1, kChunkBytes / (std::size_t(f.width) * 4));
}

// The first stored row of rows y to y + n - 1, which lie in the file one after another.
std::uint32_t firstStoredRow(const OpenBitmapFile& f, std::uint32_t y, std::uint32_t n) {
    return f.mirrorY ? f.height - y - n : y;
}

// Rows y to y + n - 1 of a mirrored file into `out`, in stretches at once as readAllOnThreads.
bool readMirroredRows(const OpenBitmapFile& f, std::uint32_t* out, std::uint32_t y, std::uint32_t n) {
    const std::size_t w = f.width, perChunk = rowsPerChunk(f);
    const std::uint64_t bytes = std::uint64_t(n) * w * 4;
    const unsigned readers = readersOf(bytes);
    // A band read to be used at once stays in the cache; a whole layer does not fit there.
    const bool streamed = bytes >= kStretchBytes;
    std::atomic<bool> ok{true};
    const auto stretch = [&](unsigned i) {
        const auto from = std::uint32_t(std::uint64_t(n) * i / readers);
        const auto to = std::uint32_t(std::uint64_t(n) * (i + 1) / readers);
        std::vector<std::uint32_t> chunk(std::min<std::size_t>(perChunk, to - from) * w);
        for (std::uint32_t a = from; a < to && ok;) {
            const auto k = std::uint32_t(std::min<std::size_t>(perChunk, to - a));
            if (!readAll(f.fd.get(), chunk.data(), k * w * 4, offsetOf(f, 0, firstStoredRow(f, y + a, k)))) {
                ok = false;
                break;
            }
            copyReordered(chunk.data(), out + a * w, k, w, f, streamed);
            a += k;
        }
        if (streamed) _mm_sfence();
    };
    if (readers == 1) {
        stretch(0);
    } else {
        aeris::onThreads(readers, stretch);
    }
    return ok;
}

// Rows of `rows` (whole rows of the file, end to end) to rows y to y + n - 1 of a
// mirrored file, through a chunk's copy.
bool writeMirroredRows(const OpenBitmapFile& f, const std::uint32_t* rows, std::uint32_t y, std::uint32_t n) {
    const std::size_t w = f.width, perChunk = rowsPerChunk(f);
    std::vector<std::uint32_t> chunk(std::min<std::size_t>(perChunk, n) * w);
    for (std::uint32_t a = 0; a < n;) {
        const auto k = std::uint32_t(std::min<std::size_t>(perChunk, n - a));
        copyReordered(rows + a * w, chunk.data(), k, w, f);
        if (!writeAll(f.fd.get(), chunk.data(), k * w * 4, offsetOf(f, 0, firstStoredRow(f, y + a, k)))) return false;
        a += k;
    }
    return true;
}

}  // namespace

bool bitmapFileCreateEmpty(const std::string& path, std::uint32_t width, std::uint32_t height, std::uint32_t color) {
    std::uint64_t bytes = 0;
    if (path.empty() || !bitmapSizeFits(width, height, bytes)) return false;
    NewFile file(path);
    if (!file.opened()) return false;
    if (!writeBitmapHeader(file.fd(), width, height, false, false)) return false;
    // Zero pixels need no writing: reserved blocks read as zeros, and the space is still
    // claimed now, so a full disk fails here and not at a later write.
    if (color == 0 && ::fallocate(file.fd(), 0, 8, off_t(bytes)) == 0) return file.commit();
    std::vector<std::uint32_t> block(std::min<std::uint64_t>(kFillBlockWords, bytes / 4), color);
    std::uint64_t offset = 8, left = bytes;
    while (left > 0) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(left, block.size() * 4));
        if (!writeAll(file.fd(), block.data(), n, offset)) return false;
        offset += n;
        left -= n;
    }
    return file.commit();
}

bool bitmapFileCreateFromPixels(const std::string& path, const PixelView& view) {
    std::uint64_t bytes = 0;
    if (path.empty() || !view.valid() || !bitmapSizeFits(view.width, view.height, bytes)) return false;
    NewFile file(path);
    if (!file.opened()) return false;
    if (!writeBitmapHeader(file.fd(), view.width, view.height, false, false)) return false;
    const std::size_t rowBytes = std::size_t(view.width) * 4;
    if (view.tight()) {
        if (!writeAll(file.fd(), view.bits, rowBytes * view.height, 8)) return false;
    } else {
        for (std::uint32_t y = 0; y < view.height; ++y)
            if (!writeAll(file.fd(), view.row(y), rowBytes, 8 + std::uint64_t(y) * rowBytes)) return false;
    }
    return file.commit();
}

bool bitmapFileWrite(const std::string& path, const PixelView& view, const RectU32& rect, PointU32 at) {
    if (path.empty() || rect.empty() || !view.valid() || !view.holds(rect)) return false;
    OpenBitmapFile file;
    if (!openBitmapFile(path, O_RDWR, file)) return false;
    if (!fileHolds(file, RectU32{at.x, at.y, rect.width, rect.height})) return false;
    const std::size_t rowBytes = std::size_t(rect.width) * 4;
    const bool mirrored = file.mirrorX || file.mirrorY;
    // Whole rows lie end to end in the file as in memory: one write (whose pages the cache
    // keeps together, where a write a row leaves them in single pages).
    if (rect.width == file.width && view.tight() && rect.x == 0 && view.width == rect.width) {
        if (mirrored) return writeMirroredRows(file, view.row(rect.y), at.y, rect.height) && file.fd.close();
        return writeAll(file.fd.get(), view.row(rect.y), rowBytes * rect.height, offsetOf(file, 0, at.y)) &&
               file.fd.close();
    }
    const std::uint32_t x = storedX(file, at.x, rect.width);
    std::vector<std::uint32_t> reversedRow(file.mirrorX ? rect.width : 0);
    for (std::uint32_t j = 0; j < rect.height; ++j) {
        const std::uint32_t* row = view.row(rect.y + j) + rect.x;
        if (file.mirrorX) {
            reverseCopy(row, reversedRow.data(), rect.width);
            row = reversedRow.data();
        }
        if (!writeAll(file.fd.get(), row, rowBytes, offsetOf(file, x, storedRow(file, at.y + j)))) return false;
    }
    return file.fd.close();
}

namespace {

bool readFits(const PixelView& view, const RectU32& rect, PointU32 at) {
    return !rect.empty() && view.valid() && view.fits(at, rect.width, rect.height);
}

bool readRect(const OpenBitmapFile& file, const PixelView& view, const RectU32& rect, PointU32 at) {
    if (!fileHolds(file, rect)) return false;
    const std::size_t rowBytes = std::size_t(rect.width) * 4;
    // Whole rows, end to end in the file as in memory: one read.
    if (rect.width == file.width && view.tight() && at.x == 0 && view.width == rect.width) {
        if (file.mirrorX || file.mirrorY) return readMirroredRows(file, view.row(at.y), rect.y, rect.height);
        return readAllOnThreads(file.fd.get(), view.row(at.y), rowBytes * rect.height, offsetOf(file, 0, rect.y));
    }
    const std::uint32_t x = storedX(file, rect.x, rect.width);
    for (std::uint32_t j = 0; j < rect.height; ++j) {
        std::uint32_t* row = view.row(at.y + j) + at.x;
        if (!readAll(file.fd.get(), row, rowBytes, offsetOf(file, x, storedRow(file, rect.y + j)))) return false;
        if (file.mirrorX) reverseRow(row, rect.width);
    }
    return true;
}

bool resampleFits(const PixelView& view, const RectU32& from, const RectU32& to) {
    return !from.empty() && !to.empty() && view.valid() && view.holds(to) && to.width <= from.width &&
           to.height <= from.height;
}

bool resampleRect(const OpenBitmapFile& file, const PixelView& view, const RectU32& from, const RectU32& to) {
    if (to.width == from.width && to.height == from.height) return readRect(file, view, from, PointU32{to.x, to.y});
    if (!fileHolds(file, from)) return false;
    auto columns = nearestTable(from.width, to.width);
    const auto rows = nearestTable(from.height, to.height);
    // A row mirrored as stored: the same columns, counted from its other end.
    if (file.mirrorX)
        for (auto& c : columns) c = from.width - 1 - c;
    const std::uint32_t x = storedX(file, from.x, from.width);
    // Only the rows sampled are wanted: read ahead, the pages between them would come in
    // too, which costs most where the file's pages have left the cache.
    if (to.height < from.height) ::posix_fadvise(file.fd.get(), 0, 0, POSIX_FADV_RANDOM);
    std::atomic<bool> ok{true};
    auto band = [&](std::uint32_t first, std::uint32_t last) {
        std::vector<std::uint32_t> span(from.width);
        for (std::uint32_t j = first; j < last && ok; ++j) {
            if (!readAll(file.fd.get(), span.data(), span.size() * 4,
                         offsetOf(file, x, storedRow(file, from.y + rows[j])))) {
                ok = false;
                return;
            }
            std::uint32_t* dst = view.row(to.y + j) + to.x;
            for (std::uint32_t i = 0; i < to.width; ++i) dst[i] = span[columns[i]];
        }
    };
    // Bands of rows at once: a read that misses the cache waits on the disk, and the
    // others go on meanwhile.
    constexpr std::uint64_t kBandBytes = std::uint64_t(1) << 20;
    const std::uint64_t readBytes = std::uint64_t(from.width) * 4 * to.height;
    const unsigned bands = unsigned(std::clamp<std::uint64_t>(readBytes / kBandBytes, 1, 8));
    aeris::onThreads(bands, [&](unsigned b) {
        band(std::uint32_t(std::uint64_t(to.height) * b / bands),
             std::uint32_t(std::uint64_t(to.height) * (b + 1) / bands));
    });
    return ok;
}

}  // namespace

struct BitmapFileReader::File {
    OpenBitmapFile open;
};

BitmapFileReader::BitmapFileReader(const std::string& path) {
    auto file = std::make_unique<File>();
    if (!path.empty() && openBitmapFile(path, O_RDONLY, file->open)) file_ = std::move(file);
}

BitmapFileReader::~BitmapFileReader() = default;

bool BitmapFileReader::read(const PixelView& view, const RectU32& rect, PointU32 at) const {
    return file_ && readFits(view, rect, at) && readRect(file_->open, view, rect, at);
}

bool BitmapFileReader::resample(const PixelView& view, const RectU32& from, const RectU32& to) const {
    return file_ && resampleFits(view, from, to) && resampleRect(file_->open, view, from, to);
}

bool bitmapFileRead(const std::string& path, const PixelView& view, const RectU32& rect, PointU32 at) {
    if (path.empty() || !readFits(view, rect, at)) return false;
    OpenBitmapFile file;
    return openBitmapFile(path, O_RDONLY, file) && readRect(file, view, rect, at);
}

bool bitmapFileResample(const std::string& path, const PixelView& view, const RectU32& from, const RectU32& to) {
    if (path.empty() || !resampleFits(view, from, to)) return false;
    OpenBitmapFile file;
    return openBitmapFile(path, O_RDONLY, file) && resampleRect(file, view, from, to);
}

namespace {

enum class Move { None, MirrorX, MirrorY, HalfTurn, TurnRight, TurnLeft, Other };

Move moveOf(const PixelSteps& s, std::uint32_t width, std::uint32_t height) {
    const std::int64_t right = std::int64_t(width) - 1, bottom = std::int64_t(height) - 1;
    const auto is = [&](std::int64_t x, std::int64_t y, int ux, int uy, int vx, int vy) {
        return s.x == x && s.y == y && s.ux == ux && s.uy == uy && s.vx == vx && s.vy == vy;
    };
    if (is(0, 0, 1, 0, 0, 1)) return Move::None;
    if (is(right, 0, -1, 0, 0, 1)) return Move::MirrorX;
    if (is(0, bottom, 1, 0, 0, -1)) return Move::MirrorY;
    if (is(right, bottom, -1, 0, 0, -1)) return Move::HalfTurn;
    // After a right turn (u, v) shows (v, n-1-u), after a left one (n-1-v, u).
    if (width == height && is(0, bottom, 0, -1, 1, 0)) return Move::TurnRight;
    if (width == height && is(right, 0, 0, 1, -1, 0)) return Move::TurnLeft;
    return Move::Other;
}

// A quarter turn of an n × n block in place: each pixel of the rings' top sides, row y
// below n/2 and x from y to n-2-y, moves with the three others of its orbit, in tiles so
// that the four quarters' lines stay in the cache. Tile rows first to last by `stride`.
template <bool Right>
void turnTiles(std::uint32_t* p, std::size_t n, std::size_t firstTileRow, std::size_t stride) {
    constexpr std::size_t kTile = 32;
    const std::size_t half = n / 2;
    const auto at = [p, n](std::size_t x, std::size_t y) { return p + y * n + x; };
    for (std::size_t ty = firstTileRow * kTile; ty < half; ty += stride * kTile) {
        for (std::size_t tx = ty; tx + 1 < n - ty; tx += kTile) {
            for (std::size_t y = ty; y < std::min(ty + kTile, half); ++y) {
                const std::size_t end = std::min(tx + kTile, n - 1 - y);
                for (std::size_t x = std::max(tx, y); x < end; ++x) {
                    std::uint32_t* a = at(x, y);
                    std::uint32_t* b = Right ? at(y, n - 1 - x) : at(n - 1 - y, x);
                    std::uint32_t* c = at(n - 1 - x, n - 1 - y);
                    std::uint32_t* d = Right ? at(n - 1 - y, x) : at(y, n - 1 - x);
                    const std::uint32_t t = *a;
                    *a = *b, *b = *c, *c = *d, *d = t;
                }
            }
        }
    }
}

// A 4 × 4 block of words, a row a vector, turned a quarter where it lies: a right turn
// takes the rows bottom to top and transposes them, a left one transposes and then takes
// the rows bottom to top.
template <bool Right>
void turnBlock(Four (&r)[4]) {
    if (Right) std::swap(r[0], r[3]), std::swap(r[1], r[2]);
    const Four t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5),
               t1 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
    const Four t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5),
               t3 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
    r[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    r[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    r[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    r[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
    if (!Right) std::swap(r[0], r[3]), std::swap(r[1], r[2]);
}

// turnTiles for a side that is a multiple of 4, a 4 × 4 block at a time: the blocks move
// as the pixels of an n/4 side do, each turned as it goes (and the middle block of an odd
// number of blocks turned where it is, by the first tile row's thread).
template <bool Right>
void turnBlocks(std::uint32_t* p, std::size_t n, std::size_t firstTileRow, std::size_t stride) {
    // A file on one thread goes in tiles of 4 × 128 blocks: the sides that move by columns
    // then take runs of 2 kB of a row, not 128 bytes, on fewer small pages, and the 20-layer
    // turn took a tenth less. Threads sharing a file keep tiles of 8 × 8, enough rows to share.
    const std::size_t tileX = stride == 1 ? 4 : 8, tileY = stride == 1 ? 128 : 8;
    const std::size_t m = n / 4, half = m / 2;
    using Block = Four[4];
    const auto take = [p, n](std::size_t x, std::size_t y, Block& b) {
        for (std::size_t k = 0; k < 4; ++k) b[k] = load4(p + (4 * y + k) * n + 4 * x);
        turnBlock<Right>(b);
    };
    const auto put = [p, n](std::size_t x, std::size_t y, const Block& b) {
        for (std::size_t k = 0; k < 4; ++k) store4(p + (4 * y + k) * n + 4 * x, b[k]);
    };
    for (std::size_t ty = firstTileRow * tileY; ty < half; ty += stride * tileY) {
        for (std::size_t tx = ty; tx + 1 < m - ty; tx += tileX) {
            for (std::size_t y = ty; y < std::min(ty + tileY, half); ++y) {
                const std::size_t end = std::min(tx + tileX, m - 1 - y);
                for (std::size_t x = std::max(tx, y); x < end; ++x) {
                    const std::size_t bx = Right ? y : m - 1 - y, by = Right ? m - 1 - x : x;
                    const std::size_t dx = Right ? m - 1 - y : y, dy = Right ? x : m - 1 - x;
                    Block a, b, c, d;
                    take(x, y, a), take(bx, by, b), take(m - 1 - x, m - 1 - y, c), take(dx, dy, d);
                    put(x, y, b), put(bx, by, c), put(m - 1 - x, m - 1 - y, d), put(dx, dy, a);
                }
            }
        }
    }
    if (firstTileRow == 0 && m % 2 == 1) {
        Block middle;
        take(half, half, middle);
        put(half, half, middle);
    }
}

template <bool Right>
void turnSquare(std::uint32_t* p, std::size_t n, std::size_t firstTileRow, std::size_t stride) {
    if (n % 4 == 0) {
        turnBlocks<Right>(p, n, firstTileRow, stride);
    } else {
        turnTiles<Right>(p, n, firstTileRow, stride);
    }
}

// The words a file's turn is made in, kept for the next file a thread turns.
class TurnBuffer {
public:
    std::uint32_t* words(std::size_t count) {
        if (count > count_) {
            words_.reset();  // the old words go before the new are taken
            words_.reset(new std::uint32_t[count]);
            count_ = count;
            adviseLargeBuffer(words_.get(), count * 4);
        }
        return words_.get();
    }

private:
    std::unique_ptr<std::uint32_t[]> words_;
    std::size_t count_ = 0;
};

// One stretch of the span a thread, as the file's turn has threads.
template <class Transfer>
bool transferOnThreads(Transfer transfer, unsigned threads, std::size_t length) {
    std::atomic<bool> ok{true};
    aeris::onThreads(threads, [&](unsigned i) {
        const std::size_t from = length * i / threads, to = length * (i + 1) / threads;
        if (!transfer(from, to - from)) ok = false;
    });
    return ok;
}

bool rearrangeFile(const std::string& path, const PixelSteps& steps, unsigned threads, TurnBuffer& buffer) {
    OpenBitmapFile file;
    if (path.empty() || !openBitmapFile(path, O_RDWR, file)) return false;
    Move move = moveOf(steps, file.width, file.height);
    if (move == Move::Other) return false;
    if (move == Move::None) return true;
    if (move == Move::MirrorX || move == Move::MirrorY || move == Move::HalfTurn)
        return writeBitmapHeader(file.fd.get(), file.width, file.height, file.mirrorX != (move != Move::MirrorY),
                                 file.mirrorY != (move != Move::MirrorX));
    // Seen through one mirror a turn is the other turn of the stored pixels (a mirror, a turn
    // and the mirror again are the opposite turn); through both, a half turn, the same.
    if (file.mirrorX != file.mirrorY) move = move == Move::TurnRight ? Move::TurnLeft : Move::TurnRight;
    const std::size_t w = file.width, bytes = w * w * 4;
    threads = std::clamp(std::min(threads, aeris::usableCores()), 1u, 16u);
    // The pixels turn in memory of the process's own, read whole and written back whole, not
    // in a shared map of the file: the kernel's write-back of a file's pages takes a map's
    // leave to write them, and a turn that met the write-back of the last turn's pages took
    // a fault again on most of them, waiting on the write-back's locks (2 to 3 of 6 turns of
    // the 20 layers, in 290 ms, not 110).
    auto* p = buffer.words(w * w);
    auto* at = reinterpret_cast<std::uint8_t*>(p);
    const int fd = file.fd.get();
    const auto turn = [&](bool right) {
        aeris::onThreads(threads, [&](unsigned i) {
            if (right) {
                turnSquare<true>(p, w, i, threads);
            } else {
                turnSquare<false>(p, w, i, threads);
            }
        });
    };
    const auto write = [&] {
        return transferOnThreads([&](std::size_t from, std::size_t n) { return writeAll(fd, at + from, n, 8 + from); },
                                 threads, bytes);
    };
    if (!transferOnThreads([&](std::size_t from, std::size_t n) { return readAll(fd, at + from, n, 8 + from); },
                           threads, bytes))
        return false;
    turn(move == Move::TurnRight);
    if (write()) return true;
    // What a refused write changed goes back: the words turned back, written again as far.
    turn(move != Move::TurnRight);
    write();
    return false;
}

}  // namespace

bool bitmapFileRearrange(const std::string& path, const PixelSteps& steps, unsigned threads) {
    TurnBuffer buffer;
    return rearrangeFile(path, steps, threads, buffer);
}

std::vector<bool> bitmapFilesRearrange(const std::vector<std::string>& paths, const PixelSteps& steps,
                                       unsigned threads) {
    threads = std::clamp(std::min(threads, aeris::usableCores()), 1u, 16u);
    const unsigned together = unsigned(std::clamp<std::size_t>(paths.size(), 1, threads));
    // More than four on one file only wait on its writes.
    const unsigned each = std::clamp(threads / together, 1u, 4u);
    std::vector<std::uint8_t> done(paths.size(), 0);
    std::atomic<std::size_t> next{0};
    aeris::onThreads(together, [&](unsigned) {
        TurnBuffer buffer;
        for (std::size_t i; (i = next.fetch_add(1)) < paths.size();)
            done[i] = rearrangeFile(paths[i], steps, each, buffer) ? 1 : 0;
    });
    return std::vector<bool>(done.begin(), done.end());
}

bool bitmapFileCopy(const std::string& from, const std::string& to) {
    OpenBitmapFile source;
    if (to.empty() || !openBitmapFile(from, O_RDONLY, source)) return false;
    const std::uint64_t length = fileLength(source.fd.get());
    NewFile file(to);
    if (!file.opened()) return false;
    if (::ioctl(file.fd(), FICLONE, source.fd.get()) == 0) return file.commit();
    // Otherwise the kernel copies stretches of the file on several threads at once, as the
    // reads of a big file go; a stretch it copies nothing of (another file system, an old
    // kernel) goes through a buffer of a megabyte.
    const unsigned copiers = unsigned(std::clamp<std::uint64_t>(length / kStretchBytes, 1, aeris::usableCores()));
    std::atomic<bool> ok{true};
    aeris::onThreads(copiers, [&](unsigned i) {
        std::uint64_t done = length * i / copiers;
        const std::uint64_t end = length * (i + 1) / copiers;
        while (ok && done < end) {
            loff_t in = loff_t(done), out = loff_t(done);
            const ssize_t n = aeris::retryOnEintr(
                [&] { return ::copy_file_range(source.fd.get(), &in, file.fd(), &out, std::size_t(end - done), 0); });
            if (n <= 0) break;
            done += std::uint64_t(n);
        }
        std::vector<std::uint8_t> buffer(done < end ? std::size_t(1) << 20 : 0);
        while (ok && done < end) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(end - done, buffer.size()));
            if (!readAll(source.fd.get(), buffer.data(), n, done) || !writeAll(file.fd(), buffer.data(), n, done))
                ok = false;
            done += n;
        }
    });
    return ok && file.commit();
}

bool bitmapFileSize(const std::string& path, std::uint32_t& width, std::uint32_t& height) {
    OpenBitmapFile file;
    if (!openBitmapFile(path, O_RDONLY, file)) return false;
    width = file.width;
    height = file.height;
    return true;
}

bool rectFileWrite(const std::string& path, const PixelView& view, const RectU32& rect) {
    if (path.empty() || !view.valid() || !view.holds(rect)) return false;
    NewFile file(path);
    if (!file.opened()) return false;
    std::uint8_t head[24];
    const std::uint32_t fields[6] = {view.width, view.height, rect.x, rect.y, rect.width, rect.height};
    for (int i = 0; i < 6; ++i) put32(head + 4 * i, fields[i]);
    if (!writeAll(file.fd(), head, 24, 0)) return false;
    const std::size_t rowBytes = std::size_t(rect.width) * 4;
    if (rowBytes > 0 && rect.x == 0 && rect.width == view.width && view.tight()) {
        // Whole rows lie end to end in memory as in the file: one write.
        if (!writeAll(file.fd(), view.row(rect.y), rowBytes * rect.height, 24)) return false;
        return file.commit();
    }
    for (std::uint32_t j = 0; j < rect.height && rowBytes > 0; ++j)
        if (!writeAll(file.fd(), view.row(rect.y + j) + rect.x, rowBytes, 24 + std::uint64_t(j) * rowBytes))
            return false;
    return file.commit();
}

namespace {
bool readRectHeader(int fd, RectFileHeader& header) {
    std::uint8_t head[24];
    if (!readAll(fd, head, 24, 0)) return false;
    header.width = get32(head);
    header.height = get32(head + 4);
    header.rect = RectU32{get32(head + 8), get32(head + 12), get32(head + 16), get32(head + 20)};
    if (header.width == 0 || header.height == 0) return false;
    const RectU32& r = header.rect;
    if (std::uint64_t(r.x) + r.width > header.width || std::uint64_t(r.y) + r.height > header.height) return false;
    return fileLength(fd) == 24 + r.pixels() * 4;
}
}  // namespace

bool rectFileReadHeader(const std::string& path, RectFileHeader& header) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd && readRectHeader(fd.get(), header);
}

bool rectFileReadPixels(const std::string& path, const RectFileHeader& expected, const PixelView& view) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    RectFileHeader header;
    if (!fd || !readRectHeader(fd.get(), header)) return false;
    const RectU32& r = header.rect;
    if (header.width != expected.width || header.height != expected.height || r.x != expected.rect.x ||
        r.y != expected.rect.y || r.width != expected.rect.width || r.height != expected.rect.height)
        return false;
    if (!view.valid() || view.width != header.width || view.height != header.height) return false;
    const std::size_t rowBytes = std::size_t(r.width) * 4;
    for (std::uint32_t j = 0; j < r.height && rowBytes > 0; ++j)
        if (!readAll(fd.get(), view.row(r.y + j) + r.x, rowBytes, 24 + std::uint64_t(j) * rowBytes)) return false;
    return true;
}

}  // namespace codec

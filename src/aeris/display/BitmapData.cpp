#include "aeris/display/BitmapData.h"

#include <cairo.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/Value.h"
#include "aeris/display/DisplayObject.h"
#include "aeris/display/FilterKernels.h"
#include "aeris/display/IntBox.h"
#include "aeris/display/PixelArea.h"
#include "aeris/display/PixelMath.h"
#include "aeris/display/WideLoop.h"
#include "aeris/ext/NativeClasses.h"

namespace aeris {

namespace {

[[noreturn]] void invalid() { throw ArgumentError("The bitmap has been disposed.", errorIds::INVALID_BITMAP); }

// Large pixel memory asks for huge pages: a fresh bitmap's first writes then fault in 2 MB
// at a time, not 4 kB, and it is given back as fast. The whole huge pages inside the block
// only; without them the kernel keeps small pages.
void preferHugePages(void* data, size_t bytes) {
    constexpr size_t kHuge = size_t(2) << 20;
    if (bytes < 4 * kHuge) return;
    const auto start = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

uint32_t loadWord(const uint8_t* p, bool big) {
    return big ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
               : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

void storeWord(uint8_t* p, uint32_t v, bool big) {
    if (big) {
        p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
    } else {
        p[3] = uint8_t(v >> 24), p[2] = uint8_t(v >> 16), p[1] = uint8_t(v >> 8), p[0] = uint8_t(v);
    }
}

}  // namespace

BitmapData::BitmapData(int width, int height, bool transparent, uint32_t fillColor)
    : width_(width), height_(height), transparent_(transparent) {
    const uint32_t p = pixel::premultiply(transparent_ ? fillColor : (fillColor | 0xFF000000u));
    allocate(p == 0);
    if (p == 0) return;
    for (int y = 0; y < height_; ++y) std::fill(at(y), at(y) + width_, p);
    cairo_surface_mark_dirty(surface_.get());
}

BitmapData::BitmapData(int width, int height, bool transparent, Unfilled)
    : width_(width), height_(height), transparent_(transparent) {
    allocate(false);
}

namespace {

// Blocks of a picture's size that are not kept are freed by a worker: each free gives its
// pages back to the kernel, about half a millisecond, and a step that drops many layers'
// displays (a flatten drops twenty) spent that long on each on the main thread. The worker
// waits for a pause in the frees: its unmapping holds the process's memory map, and the
// step's own next bitmap, faulted in meanwhile, waited on it (10 ms of Flatten Image's
// picture). A long burst still frees every so many blocks.
class LateFreer {
public:
    static constexpr size_t kSmallest = size_t(1) << 20;

    static LateFreer& instance() {
        static auto* freer = new LateFreer;  // never destroyed: blocks may go after exit
        return *freer;
    }
    void free(void* data, size_t bytes) {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                return std::free(data);
            }
        }
        queue_.push_back({data, bytes});
        wake_.notify_one();
    }
    // The smallest waiting block that holds `bytes` and is at most twice that, taken back
    // (its size into `got`), or null. The block is held until the pause anyway: a wand's
    // taps, each making its mask as the last one goes, faulted in fresh pages every time
    // (three quarters of a tap) while the blocks they had just let go waited here.
    // The pages past `bytes` go back to the kernel: a display made smaller as the view zooms
    // out kept up to as much again of the larger one's memory for as long as it was shown.
    void* take(size_t bytes, size_t& got) {
        if (bytes < kSmallest) return nullptr;
        void* data = nullptr;
        {
            std::lock_guard lock(mutex_);
            auto best = queue_.end();
            for (auto it = queue_.begin(); it != queue_.end(); ++it)
                if (it->bytes >= bytes && it->bytes / 2 <= bytes && (best == queue_.end() || it->bytes < best->bytes))
                    best = it;
            if (best == queue_.end()) return nullptr;
            data = best->data;
            got = best->bytes;
            queue_.erase(best);
        }
        static const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
        const auto at = reinterpret_cast<uintptr_t>(data);
        const uintptr_t start = (at + bytes + page - 1) & ~(page - 1), end = (at + got) & ~(page - 1);
        if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
        return data;
    }

private:
    static constexpr auto kPause = std::chrono::milliseconds(50);
    static constexpr size_t kMostQueued = 64;

    struct Block {
        void* data;
        size_t bytes;
    };

    void run() {
        for (;;) {
            std::deque<Block> due;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !queue_.empty(); });
                for (size_t seen = 0; queue_.size() < kMostQueued && seen != queue_.size();) {
                    seen = queue_.size();
                    wake_.wait_for(lock, kPause, [&] { return queue_.size() != seen; });
                }
                due.swap(queue_);
            }
            for (const Block& block : due) std::free(block.data);
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Block> queue_;
    std::thread thread_;
};

// Large pixel blocks let go of lately, for the next bitmap of the same size: a step that
// makes a new layer as it drops the old one (quarter turns, flips, crops, undo) takes the
// same memory back instead of faulting in fresh pages, whose cost swings with how many
// free huge pages the machine has. At most a 4096 × 4096 layer's worth is kept.
class KeptBlocks {
public:
    static constexpr size_t kSmallest = size_t(4) << 20;
    static constexpr size_t kMostBytes = size_t(64) << 20;

    static KeptBlocks& instance() {
        static auto* kept = new KeptBlocks;  // never destroyed: surfaces may go after exit
        return *kept;
    }
    // A kept block of exactly `bytes`, or null. A large block of another size lets every
    // kept one go first, so that keeping them never adds to the process's peak.
    void* take(size_t bytes) {
        std::lock_guard lock(mutex_);
        for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
            if (it->bytes != bytes) continue;
            void* data = it->data;
            held_ -= bytes;
            blocks_.erase(it);
            return data;
        }
        if (bytes >= kSmallest) {
            for (const Block& block : blocks_) std::free(block.data);
            blocks_.clear();
            held_ = 0;
        }
        return nullptr;
    }
    void give(void* data, size_t bytes) {
        if (bytes >= LateFreer::kSmallest && bytes < kSmallest) return LateFreer::instance().free(data, bytes);
        if (bytes < kSmallest || bytes > kMostBytes) return std::free(data);
        std::lock_guard lock(mutex_);
        while (!blocks_.empty() && held_ + bytes > kMostBytes) {
            held_ -= blocks_.front().bytes;
            std::free(blocks_.front().data);
            blocks_.erase(blocks_.begin());
        }
        blocks_.push_back({data, bytes});
        held_ += bytes;
    }

    size_t held() {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void dropAll() {
        std::vector<Block> gone;
        {
            std::lock_guard lock(mutex_);
            gone.swap(blocks_);
            held_ = 0;
        }
        for (const Block& block : gone) std::free(block.data);
    }

private:
    struct Block {
        void* data;
        size_t bytes;
    };
    std::mutex mutex_;
    std::vector<Block> blocks_;
    size_t held_ = 0;
};

struct OwnedPixels {
    void* data;
    size_t bytes;
};

// One worker faults in the memory of the bitmaps given to it, a surface at a time, each
// held until its pages are in. MADV_POPULATE_WRITE leaves the values as they are (and
// so races no write of the main thread), unlike a touch that writes. It goes a megabyte a
// call: the kernel holds the process's memory map for the whole call, and the main thread's
// next heap growth waited on a 64 MB layer's 30-90 ms of faults, a frame stuck that long.
class PageToucher {
public:
    static PageToucher& instance() {
        static auto* toucher = new PageToucher;  // never destroyed: its thread outlives exit
        return *toucher;
    }
    void add(cairo_surface_t* surface) {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        queue_.push_back(cairo_surface_reference(surface));
        wake_.notify_one();
    }

private:
    void run() {
        for (;;) {
            cairo_surface_t* surface = nullptr;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !queue_.empty(); });
                surface = queue_.front();
                queue_.pop_front();
            }
#ifndef MADV_POPULATE_WRITE
            constexpr int MADV_POPULATE_WRITE = 23;
#endif
            // Only the whole pages inside the block: its first and last page may be shared.
            constexpr uintptr_t kPage = 4096, kSlice = uintptr_t(1) << 20;
            const auto data = reinterpret_cast<uintptr_t>(cairo_image_surface_get_data(surface));
            const size_t bytes =
                size_t(cairo_image_surface_get_stride(surface)) * size_t(cairo_image_surface_get_height(surface));
            const uintptr_t start = (data + kPage - 1) & ~(kPage - 1), end = (data + bytes) & ~(kPage - 1);
            // A bitmap let go of meanwhile (this the last hold on it) needs no more memory.
            for (uintptr_t at = start; data && at < end && cairo_surface_get_reference_count(surface) > 1; at += kSlice)
                if (madvise(reinterpret_cast<void*>(at), std::min(kSlice, end - at), MADV_POPULATE_WRITE) != 0) break;
            cairo_surface_destroy(surface);
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<cairo_surface_t*> queue_;
    std::thread thread_;
};

void releasePixels(void* owned) {
    auto* pixels = static_cast<OwnedPixels*>(owned);
    KeptBlocks::instance().give(pixels->data, pixels->bytes);
    delete pixels;
}

// A surface over pixels of our own: cleared to 0, or as the memory comes for a copy that
// writes every word. Null when there is no memory.
cairo_surface_t* pixelSurface(int width, int height, bool cleared) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    const size_t bytes = size_t(stride) * size_t(height);
    size_t blockBytes = bytes;
    void* data = KeptBlocks::instance().take(bytes);
    if (!data) data = LateFreer::instance().take(bytes, blockBytes);
    if (data && cleared) std::memset(data, 0, bytes);
    if (!data) data = cleared ? std::calloc(bytes, 1) : std::malloc(bytes);
    if (!data) return nullptr;
    auto* owned = new (std::nothrow) OwnedPixels{data, blockBytes};
    cairo_surface_t* s = cairo_image_surface_create_for_data(static_cast<unsigned char*>(data), CAIRO_FORMAT_ARGB32,
                                                             width, height, stride);
    static cairo_user_data_key_t key;
    if (!owned || cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(s, &key, owned, releasePixels) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        delete owned;
        std::free(data);
        return nullptr;
    }
    return s;
}

}  // namespace

void BitmapData::allocate(bool cleared) {
    if (width_ <= 0 || height_ <= 0 || width_ > MAX_SIDE || height_ > MAX_SIDE ||
        int64_t(width_) * height_ > MAX_PIXELS)
        invalid();
    surface_.reset(pixelSurface(width_, height_, cleared));
    if (!surface_ || cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS) {
        surface_.reset();
        throw MemoryError("Out of memory for a bitmap of " + std::to_string(width_) + " x " + std::to_string(height_),
                          errorIds::OUT_OF_MEMORY);
    }
    data_ = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface_.get()));
    strideWords_ = size_t(cairo_image_surface_get_stride(surface_.get())) / 4;
    preferHugePages(data_, strideWords_ * 4 * size_t(height_));
}

BitmapData::~BitmapData() { release(); }

size_t BitmapData::keptBytes() { return KeptBlocks::instance().held(); }

void BitmapData::dropKept() { KeptBlocks::instance().dropAll(); }

void BitmapData::touchAhead() {
    check();
    if (!surface_) return;
    // On small pages, the part preferHugePages gave huge ones: a huge page's fault waits while
    // the kernel compacts memory for it (the writer's too, meeting the worker's fault).
    preferSmallPages();
    PageToucher::instance().add(surface_.get());
}

void BitmapData::preferSmallPages() {
    check();
    if (!surface_) return;
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    const auto data = reinterpret_cast<uintptr_t>(data_);
    const uintptr_t start = (data + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (data + strideWords_ * 4 * size_t(height_)) & ~(kHuge - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_NOHUGEPAGE);
}

void BitmapData::faultInRows(int y0, int y1) const {
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    y0 = std::clamp(y0, 0, height_), y1 = std::clamp(y1, y0, height_);
    if (disposed_ || !data_ || y1 <= y0) return;
    // Only the whole pages inside the rows: the first and last may hold other rows.
    constexpr uintptr_t kPage = 4096;
    const auto from = reinterpret_cast<uintptr_t>(data_ + size_t(y0) * strideWords_);
    const auto to = reinterpret_cast<uintptr_t>(data_ + size_t(y1) * strideWords_);
    const uintptr_t start = (from + kPage - 1) & ~(kPage - 1), end = to & ~(kPage - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
}

void BitmapData::release() {
    surface_.reset();
    data_ = nullptr;
}

void BitmapData::check() const {
    if (disposed_) invalid();
}

int BitmapData::width() const {
    check();
    return width_;
}

int BitmapData::height() const {
    check();
    return height_;
}

Rectangle BitmapData::rect() const {
    check();
    return Rectangle(0, 0, width_, height_);
}

int BitmapData::stride() const {
    check();
    return int(strideWords_ * 4);
}

uint32_t* BitmapData::row(int y) {
    check();
    cairo_surface_flush(surface_.get());
    return at(y);
}

const uint32_t* BitmapData::row(int y) const {
    check();
    cairo_surface_flush(surface_.get());
    return at(y);
}

cairo_surface_t* BitmapData::surface() const {
    check();
    return surface_.get();
}

void BitmapData::markChanged() {
    if (!disposed_) changed(0, 0, width_, height_);
}

void BitmapData::markChanged(const Rectangle& r) {
    if (disposed_) return;
    IntBox b = IntBox::floorOf(r, width_, height_);
    changed(b.x0, b.y0, b.x1, b.y1);
}

void BitmapData::changed(int x0, int y0, int x1, int y1) {
    if (x1 > x0 && y1 > y0) cairo_surface_mark_dirty_rectangle(surface_.get(), x0, y0, x1 - x0, y1 - y0);
    ++version_;
    if (x1 > x0 && y1 > y0)
        notify(Rectangle(x0, y0, x1 - x0, y1 - y0));
    else
        notify();
}

void BitmapData::notify() { notify(Rectangle(0, 0, width_, height_)); }

void BitmapData::notify(const Rectangle& area) {
    if (lockCount_ > 0) {
        changedWhileLocked_ = true;
        lockedChange_ = lockedChange_ ? lockedChange_->union_(area) : area;
        return;
    }
    const bool whole = area.x <= 0 && area.y <= 0 && area.right() >= width_ && area.bottom() >= height_;
    auto it = observers_.begin();
    while (it != observers_.end()) {
        if (auto d = it->lock()) {
            // Displays of a part learn which part; a change of it all redraws them whole.
            d->bitmapDataChanged(*this, area, whole);
            ++it;
        } else {
            it = observers_.erase(it);
        }
    }
}

void BitmapData::addObserver(const std::weak_ptr<DisplayObject>& display) {
    auto target = display.lock();
    if (!target) return;
    for (const auto& o : observers_)
        if (o.lock() == target) return;
    observers_.push_back(display);
}

void BitmapData::lock() { ++lockCount_; }

void BitmapData::unlock() {
    if (lockCount_ == 0) return;
    if (--lockCount_ == 0 && changedWhileLocked_) {
        changedWhileLocked_ = false;
        const Rectangle area = lockedChange_.value_or(Rectangle(0, 0, width_, height_));
        lockedChange_.reset();
        notify(area);
    }
}

void BitmapData::unlock(const Rectangle& changed) {
    if (lockCount_ == 0) return;
    if (--lockCount_ == 0 && changedWhileLocked_) {
        changedWhileLocked_ = false;
        lockedChange_.reset();
        const Rectangle area = changed.intersection(Rectangle(0, 0, width_, height_));
        if (!area.isEmpty()) notify(area);
    }
}

// ---- single pixels ----

uint32_t BitmapData::getPixel(int x, int y) const { return getPixel32(x, y) & 0xFFFFFF; }

uint32_t BitmapData::getPixel32(int x, int y) const {
    check();
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return pixelarea::straight(at(y)[x]);
}

void BitmapData::setPixel(int x, int y, uint32_t rgb) {
    check();
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint32_t a = pixel::alpha(at(y)[x]);
    setPixel32(x, y, (a << 24) | (rgb & 0xFFFFFF));
}

void BitmapData::setPixel32(int x, int y, uint32_t argb) {
    check();
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    if (!transparent_) argb |= 0xFF000000u;
    cairo_surface_flush(surface_.get());
    at(y)[x] = pixelarea::stored(argb);
    changed(x, y, x + 1, y + 1);
}

// ---- blocks of pixels ----

std::shared_ptr<ByteArray> BitmapData::getPixels(const Rectangle& r) const {
    auto bytes = std::make_shared<ByteArray>();
    copyPixelsToByteArray(r, *bytes);
    return bytes;
}

void BitmapData::copyPixelsToByteArray(const Rectangle& r, ByteArray& data) const {
    check();
    IntBox b = IntBox::floorOf(r, width_, height_);
    if (b.empty()) return;
    size_t n = size_t(b.width()) * b.height() * 4;
    size_t start = data.position();
    if (start + n > ByteArray::kMaxLength)
        throw MemoryError("Out of memory for the pixel bytes", errorIds::OUT_OF_MEMORY);
    if (data.length() < start + n) data.setLength(start + n);
    bool big = data.endian() == Endian::BIG;
    uint8_t* out = data.data() + start;
    for (int y = b.y0; y < b.y1; ++y) {
        const uint32_t* src = at(y);
        for (int x = b.x0; x < b.x1; ++x, out += 4) storeWord(out, pixelarea::straight(src[x]), big);
    }
    data.setPosition(start + n);
}

void BitmapData::setPixels(const Rectangle& r, ByteArray& input) {
    check();
    IntBox b = IntBox::floorOf(r, width_, height_);
    if (b.empty()) return;
    cairo_surface_flush(surface_.get());
    bool big = input.endian() == Endian::BIG;
    uint32_t force = transparent_ ? 0 : 0xFF000000u;
    size_t available = input.bytesAvailable() / 4;
    size_t total = size_t(b.width()) * b.height();
    size_t n = std::min(available, total);
    const uint8_t* in = n > 0 ? input.data() + input.position() : nullptr;
    size_t done = 0;
    int lastRow = b.y0;
    for (int y = b.y0; y < b.y1 && done < n; ++y) {
        uint32_t* dst = at(y);
        for (int x = b.x0; x < b.x1 && done < n; ++x, ++done, in += 4)
            dst[x] = pixelarea::stored(loadWord(in, big) | force);
        lastRow = y;
    }
    input.setPosition(input.position() + n * 4);
    if (n > 0) changed(b.x0, b.y0, b.x1, n == total ? b.y1 : lastRow + 1);
    if (n < total) throw EOFError("End of file was encountered.", errorIds::END_OF_FILE);
}

std::vector<uint32_t> BitmapData::getVector(const Rectangle& r) const {
    check();
    IntBox b = IntBox::floorOf(r, width_, height_);
    std::vector<uint32_t> out;
    if (b.empty()) return out;
    out.reserve(size_t(b.width()) * b.height());
    for (int y = b.y0; y < b.y1; ++y) {
        const uint32_t* src = at(y);
        for (int x = b.x0; x < b.x1; ++x) out.push_back(pixelarea::straight(src[x]));
    }
    return out;
}

void BitmapData::setVector(const Rectangle& r, const std::vector<uint32_t>& input) {
    check();
    IntBox b = IntBox::floorOf(r, width_, height_);
    if (b.empty()) return;
    cairo_surface_flush(surface_.get());
    uint32_t force = transparent_ ? 0 : 0xFF000000u;
    size_t total = size_t(b.width()) * b.height();
    size_t n = std::min(input.size(), total);
    size_t done = 0;
    int lastRow = b.y0;
    for (int y = b.y0; y < b.y1 && done < n; ++y) {
        uint32_t* dst = at(y);
        for (int x = b.x0; x < b.x1 && done < n; ++x, ++done) dst[x] = pixelarea::stored(input[done] | force);
        lastRow = y;
    }
    if (n > 0) changed(b.x0, b.y0, b.x1, n == total ? b.y1 : lastRow + 1);
    if (n < total)
        throw RangeError("The vector is not large enough to read all the pixel data.", errorIds::VECTOR_TOO_SHORT);
}

void BitmapData::fillRect(const Rectangle& r, uint32_t argb) {
    check();
    if (!transparent_) argb |= 0xFF000000u;
    IntBox b = IntBox::floorOf(r, width_, height_);
    if (b.empty()) return;
    cairo_surface_flush(surface_.get());
    uint32_t p = pixelarea::stored(argb);
    for (int y = b.y0; y < b.y1; ++y) std::fill(at(y) + b.x0, at(y) + b.x1, p);
    changed(b.x0, b.y0, b.x1, b.y1);
}

void BitmapData::floodFill(int x, int y, uint32_t argb) {
    check();
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    if (!transparent_) argb |= 0xFF000000u;
    cairo_surface_flush(surface_.get());
    const uint32_t target = at(y)[x];
    const uint32_t fill = pixelarea::stored(argb);
    if (target == fill) return;
    // Scanline fill: each stack entry is a seed; its whole run is filled, and the runs
    // above and below are seeded once per stretch of matching pixels.
    IntBox touched{x, y, x + 1, y + 1};
    std::vector<std::pair<int, int>> stack;
    stack.emplace_back(x, y);
    while (!stack.empty()) {
        auto [sx, sy] = stack.back();
        stack.pop_back();
        uint32_t* r = at(sy);
        if (r[sx] != target) continue;
        int left = sx, right = sx;
        while (left > 0 && r[left - 1] == target) --left;
        while (right + 1 < width_ && r[right + 1] == target) ++right;
        std::fill(r + left, r + right + 1, fill);
        touched.x0 = std::min(touched.x0, left);
        touched.x1 = std::max(touched.x1, right + 1);
        touched.y0 = std::min(touched.y0, sy);
        touched.y1 = std::max(touched.y1, sy + 1);
        for (int ny : {sy - 1, sy + 1}) {
            if (ny < 0 || ny >= height_) continue;
            const uint32_t* nr = at(ny);
            bool inRun = false;
            for (int i = left; i <= right; ++i) {
                bool match = nr[i] == target;
                if (match && !inRun) stack.emplace_back(i, ny);
                inRun = match;
            }
        }
    }
    changed(touched.x0, touched.y0, touched.x1, touched.y1);
}

void BitmapData::scroll(int dx, int dy) {
    check();
    // Destination box of the pixels that stay inside.
    int64_t x0 = std::max<int64_t>(0, dx), x1 = std::min<int64_t>(width_, int64_t(width_) + dx);
    int64_t y0 = std::max<int64_t>(0, dy), y1 = std::min<int64_t>(height_, int64_t(height_) + dy);
    if (x1 <= x0 || y1 <= y0 || (dx == 0 && dy == 0)) return;
    cairo_surface_flush(surface_.get());
    size_t bytes = size_t(x1 - x0) * 4;
    auto move = [&](int64_t y) { std::memmove(at(int(y)) + x0, at(int(y - dy)) + (x0 - dx), bytes); };
    if (dy > 0) {
        for (int64_t y = y1 - 1; y >= y0; --y) move(y);
    } else {
        for (int64_t y = y0; y < y1; ++y) move(y);
    }
    changed(int(x0), int(y0), int(x1), int(y1));
}

std::shared_ptr<BitmapData> BitmapData::clone() const {
    check();
    auto copy = std::make_shared<BitmapData>(width_, height_, transparent_, Unfilled{});
    if (copy->strideWords_ == strideWords_) {
        std::memcpy(copy->data_, data_, strideWords_ * 4 * size_t(height_));
    } else {
        for (int y = 0; y < height_; ++y) std::memcpy(copy->at(y), at(y), size_t(width_) * 4);
    }
    cairo_surface_mark_dirty(copy->surface_.get());
    return copy;
}

namespace {

// to[i] = from[−i] for n words.
void reverseWords(uint32_t* to, const uint32_t* from, int n) {
    filterkernel::runLoop(
        [n](uint32_t* __restrict out, const uint32_t* __restrict in) LUMORA_LOOP {
            for (int i = 0; i < n; ++i) out[i] = in[-i];
        },
        to, from);
}

// The crossing steps (a target row walks down or up a source column) in tiles whose source
// rows stay in cache, four by four words turned in registers where it can.
void turnTiles(const uint32_t* source, size_t sourceStride, uint32_t* target, size_t targetStride, int width,
               int height, const BitmapData::WholeSteps& s) {
    constexpr int kTile = 64;
    const auto from = [&](int u, int v) {
        return source + ptrdiff_t(s.y + u * s.uy) * ptrdiff_t(sourceStride) + (s.x + v * s.vx);
    };
    for (int v0 = 0; v0 < height; v0 += kTile) {
        const int v1 = std::min(height, v0 + kTile);
        for (int u0 = 0; u0 < width; u0 += kTile) {
            const int u1 = std::min(width, u0 + kTile);
            int v = v0;
#if defined(__x86_64__)
            for (; v + 4 <= v1; v += 4) {
                // Source columns of target rows v .. v + 3, lowest first.
                const int leftV = s.vx > 0 ? v : v + 3;
                int u = u0;
                for (; u + 4 <= u1; u += 4) {
                    __m128i r[4];
                    for (int k = 0; k < 4; ++k)
                        r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from(u + k, leftV)));
                    const __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]), t1 = _mm_unpacklo_epi32(r[2], r[3]);
                    const __m128i t2 = _mm_unpackhi_epi32(r[0], r[1]), t3 = _mm_unpackhi_epi32(r[2], r[3]);
                    // Column j of the four source rows, in the order of u.
                    const __m128i c[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                                          _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)};
                    for (int j = 0; j < 4; ++j)
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + size_t(v + j) * targetStride + u),
                                         c[s.vx > 0 ? j : 3 - j]);
                }
                for (; u < u1; ++u)
                    for (int j = 0; j < 4; ++j) target[size_t(v + j) * targetStride + u] = *from(u, v + j);
            }
#endif
            for (; v < v1; ++v)
                for (int u = u0; u < u1; ++u) target[size_t(v) * targetStride + u] = *from(u, v);
        }
    }
}

}  // namespace

std::shared_ptr<BitmapData> BitmapData::rearranged(int width, int height, const WholeSteps& s) const {
    check();
    const bool rows = s.uy == 0 && s.vx == 0 && std::abs(s.ux) == 1 && std::abs(s.vy) == 1;
    const bool columns = s.ux == 0 && s.vy == 0 && std::abs(s.uy) == 1 && std::abs(s.vx) == 1;
    if (!(rows || columns) || width <= 0 || height <= 0) return nullptr;
    const auto inside = [&](int64_t u, int64_t v) {
        const int64_t x = s.x + u * s.ux + v * s.vx, y = s.y + u * s.uy + v * s.vy;
        return x >= 0 && y >= 0 && x < width_ && y < height_;
    };
    // The mapping is linear: its corners inside, every pixel is.
    if (!inside(0, 0) || !inside(width - 1, 0) || !inside(0, height - 1) || !inside(width - 1, height - 1))
        return nullptr;
    cairo_surface_flush(surface_.get());
    auto target = std::make_shared<BitmapData>(width, height, transparent_, Unfilled{});
    if (rows) {
        for (int v = 0; v < height; ++v) {
            const uint32_t* from = at(s.y + v * s.vy) + s.x;
            if (s.ux > 0) {
                std::memcpy(target->at(v), from, size_t(width) * 4);
            } else {
                reverseWords(target->at(v), from, width);
            }
        }
    } else {
        turnTiles(data_, strideWords_, target->data_, target->strideWords_, width, height, s);
    }
    cairo_surface_mark_dirty(target->surface_.get());
    return target;
}

bool BitmapData::swapPixels(BitmapData& other) {
    if (&other == this) return true;
    if (disposed_ || other.disposed_ || nativeLocks_ != 0 || other.nativeLocks_ != 0 || width_ != other.width_ ||
        height_ != other.height_)
        return false;
    std::swap(surface_, other.surface_);
    std::swap(data_, other.data_);
    std::swap(strideWords_, other.strideWords_);
    // Each keeps its kind: an opaque one gets full alpha, as a copy into it would.
    if (!transparent_) restoreOpaque(0, 0, width_, height_);
    if (!other.transparent_) other.restoreOpaque(0, 0, width_, height_);
    changed(0, 0, width_, height_);
    other.changed(0, 0, width_, height_);
    return true;
}

void BitmapData::dispose() {
    if (disposed_) return;
    disposed_ = true;
    // Native code holding the pixels keeps them until it lets go.
    if (nativeLocks_ == 0) release();
    ++version_;
    notify();
}

void BitmapData::restoreOpaque(int x0, int y0, int x1, int y1) {
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(width_, x1);
    y1 = std::min(height_, y1);
    // A whole layer's worth after a swap: spread over threads in row bands.
    filterkernel::inRowBands(y1 - y0, x1 - x0, [&](int first, int last) {
        for (int y = y0 + first; y < y0 + last; ++y) {
            uint32_t* r = at(y);
            for (int x = x0; x < x1; ++x) r[x] |= 0xFF000000u;
        }
    });
    if (x1 > x0 && y1 > y0) cairo_surface_mark_dirty_rectangle(surface_.get(), x0, y0, x1 - x0, y1 - y0);
}

// ---- native access ----

bool BitmapData::lockPixels(ext::PixelLockInfo& info) {
    if (disposed_) return false;
    cairo_surface_flush(surface_.get());
    ++nativeLocks_;
    info.width = uint32_t(width_);
    info.height = uint32_t(height_);
    info.stride = strideWords_ * 4;
    info.hasAlpha = transparent_;
    info.premultiplied = true;
    info.bits = reinterpret_cast<uint8_t*>(data_);
    return true;
}

void BitmapData::invalidatePixels(int x, int y, int w, int h) {
    if (disposed_) return;
    IntBox b = IntBox{x, y, x + w, y + h}.intersect(IntBox{0, 0, width_, height_});
    if (b.empty()) return;
    // Native writers may leave any alpha; an opaque bitmap stays opaque.
    if (!transparent_) restoreOpaque(b.x0, b.y0, b.x1, b.y1);
    changed(b.x0, b.y0, b.x1, b.y1);
}

void BitmapData::unlockPixels() {
    if (nativeLocks_ == 0) return;
    if (--nativeLocks_ == 0 && disposed_) release();
}

void BitmapData::registerNativeClass() {
    ext::NativeClasses::registerClass("flarion.display.BitmapData", [](std::span<const Value> args) {
        if (args.size() < 2)
            throw ArgumentError("BitmapData needs a width and a height.", errorIds::WRONG_ARGUMENT_COUNT);
        bool transparent = args.size() > 2 ? args[2].asBool() : true;
        uint32_t fill = args.size() > 3 ? args[3].asUInt() : 0xFFFFFFFFu;
        return Value(std::make_shared<BitmapData>(args[0].asInt(), args[1].asInt(), transparent, fill));
    });
}

}  // namespace aeris

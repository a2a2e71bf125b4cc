#include "aeris/display/BitmapData.h"

#include <cairo.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/Value.h"
#include "aeris/display/DisplayObject.h"
#include "aeris/display/FilterKernels.h"
#include "aeris/display/IntBox.h"
#include "aeris/display/PixelArea.h"
#include "aeris/display/PixelMath.h"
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
    : BitmapData(width, height, transparent, Unfilled{}) {
    uint32_t p = pixel::premultiply(transparent_ ? fillColor : (fillColor | 0xFF000000u));
    if (p == 0) return;  // cairo starts every surface at 0
    for (int y = 0; y < height_; ++y) std::fill(at(y), at(y) + width_, p);
    cairo_surface_mark_dirty(surface_.get());
}

BitmapData::BitmapData(int width, int height, bool transparent, Unfilled)
    : width_(width), height_(height), transparent_(transparent) {
    if (width <= 0 || height <= 0 || width > MAX_SIDE || height > MAX_SIDE || int64_t(width) * height > MAX_PIXELS)
        invalid();
    surface_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS) {
        surface_.reset();
        throw MemoryError("Out of memory for a bitmap of " + std::to_string(width) + " x " + std::to_string(height),
                          errorIds::OUT_OF_MEMORY);
    }
    data_ = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface_.get()));
    strideWords_ = size_t(cairo_image_surface_get_stride(surface_.get())) / 4;
    preferHugePages(data_, strideWords_ * 4 * size_t(height));
}

BitmapData::~BitmapData() { release(); }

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
    notify();
}

void BitmapData::notify() {
    if (lockCount_ > 0) {
        changedWhileLocked_ = true;
        return;
    }
    auto it = observers_.begin();
    while (it != observers_.end()) {
        if (auto d = it->lock()) {
            d->markDirty();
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
        notify();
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
    for (int y = 0; y < height_; ++y) std::memcpy(copy->at(y), at(y), size_t(width_) * 4);
    cairo_surface_mark_dirty(copy->surface_.get());
    return copy;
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

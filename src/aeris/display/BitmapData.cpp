#include "aeris/display/BitmapData.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "aeris/core/Errors.h"
#include "aeris/display/BitmapFilter.h"
#include "aeris/display/DisplayObject.h"
#include "aeris/display/PixelMath.h"
#include "aeris/display/Renderer.h"

namespace aeris {

namespace {
constexpr int kMaxSide = 32767;  // cairo's image limit

[[noreturn]] void invalid() { throw ArgumentError("Invalid BitmapData.", 2015); }

// Whole pixels covered by a rectangle, clipped to the bitmap.
void pixelSpan(const Rectangle& r, int w, int h, int& x0, int& y0, int& x1, int& y1) {
    auto fl = [](double v) {
        return std::isfinite(v) ? static_cast<int>(std::clamp(std::floor(v), -1e9, 1e9)) : 0;
    };
    x0 = std::max(0, fl(r.x));
    y0 = std::max(0, fl(r.y));
    x1 = std::min(w, fl(r.x + r.width));
    y1 = std::min(h, fl(r.y + r.height));
}
}  // namespace

BitmapData::BitmapData(int width, int height, bool transparent, uint32_t fillColor)
    : width_(width), height_(height), transparent_(transparent) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) invalid();
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
        throw MemoryError("Out of memory for a bitmap of " + std::to_string(width) + " x " +
                              std::to_string(height),
                          1000);
    }
    fillRect(rect(), fillColor);
    version_ = 0;
}

BitmapData::~BitmapData() {
    if (surface_) cairo_surface_destroy(surface_);
}

void BitmapData::check() const {
    if (!surface_) invalid();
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
    return cairo_image_surface_get_stride(surface_);
}

uint32_t* BitmapData::row(int y) {
    check();
    cairo_surface_flush(surface_);
    return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface_) + size_t(y) * stride());
}

const uint32_t* BitmapData::row(int y) const {
    check();
    cairo_surface_flush(surface_);
    return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface_) +
                                             size_t(y) * stride());
}

cairo_surface_t* BitmapData::surface() const {
    check();
    return surface_;
}

void BitmapData::markChanged() { markChanged(Rectangle(0, 0, width_, height_)); }

void BitmapData::markChanged(const Rectangle& r) {
    if (!surface_) return;
    int x0, y0, x1, y1;
    pixelSpan(r, width_, height_, x0, y0, x1, y1);
    if (x1 > x0 && y1 > y0) cairo_surface_mark_dirty_rectangle(surface_, x0, y0, x1 - x0, y1 - y0);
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

uint32_t BitmapData::getPixel(int x, int y) const { return getPixel32(x, y) & 0xFFFFFF; }

uint32_t BitmapData::getPixel32(int x, int y) const {
    check();
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return pixel::unpremultiply(row(y)[x]);
}

void BitmapData::setPixel(int x, int y, uint32_t rgb) {
    check();
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint32_t a = pixel::alpha(row(y)[x]);
    setPixel32(x, y, (transparent_ ? (a << 24) : 0xFF000000u) | (rgb & 0xFFFFFF));
}

void BitmapData::setPixel32(int x, int y, uint32_t argb) {
    check();
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    if (!transparent_) argb |= 0xFF000000u;
    row(y)[x] = pixel::premultiply(argb);
    markChanged(Rectangle(x, y, 1, 1));
}

void BitmapData::fillRect(const Rectangle& r, uint32_t argb) {
    check();
    if (!transparent_) argb |= 0xFF000000u;
    int x0, y0, x1, y1;
    pixelSpan(r, width_, height_, x0, y0, x1, y1);
    if (x1 <= x0 || y1 <= y0) return;
    uint32_t p = pixel::premultiply(argb);
    for (int y = y0; y < y1; ++y) std::fill(row(y) + x0, row(y) + x1, p);
    markChanged(Rectangle(x0, y0, x1 - x0, y1 - y0));
}

std::shared_ptr<BitmapData> BitmapData::clone() const {
    check();
    auto copy = std::make_shared<BitmapData>(width_, height_, transparent_, 0);
    for (int y = 0; y < height_; ++y) std::memcpy(copy->row(y), row(y), size_t(width_) * 4);
    copy->markChanged();
    return copy;
}

void BitmapData::dispose() {
    if (!surface_) return;
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    ++version_;
    notify();
}

void BitmapData::restoreOpaque(int x0, int y0, int x1, int y1) {
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(width_, x1);
    y1 = std::min(height_, y1);
    for (int y = y0; y < y1; ++y) {
        uint32_t* r = row(y);
        for (int x = x0; x < x1; ++x) r[x] |= 0xFF000000u;
    }
    if (x1 > x0 && y1 > y0) cairo_surface_mark_dirty_rectangle(surface_, x0, y0, x1 - x0, y1 - y0);
}

void BitmapData::draw(const std::shared_ptr<Object>& source, const std::optional<Matrix>& matrix,
                      const std::optional<ColorTransform>& colorTransform,
                      const std::string& blendMode, const std::optional<Rectangle>& clipRect,
                      bool smoothing) {
    check();
    if (!source) throw TypeError("Parameter source must be non-null.", 2007);
    BlendMode::Kind kind = BlendMode::Kind::Normal;
    if (!blendMode.empty()) {
        auto k = BlendMode::parse(blendMode);
        if (!k) throw ArgumentError("Parameter blendMode must be one of the accepted values.", 2008);
        kind = *k;
    }
    Matrix m = matrix.value_or(Matrix());
    ColorTransform ct = colorTransform.value_or(ColorTransform());
    if (auto bd = std::dynamic_pointer_cast<BitmapData>(source)) {
        if (bd->disposed()) invalid();
        if (bd.get() == this) {
            // Drawing a bitmap onto itself reads a snapshot.
            auto snapshot = clone();
            Renderer::drawBitmap(*this, *snapshot, m, ct, kind, clipRect, smoothing);
        } else {
            Renderer::drawBitmap(*this, *bd, m, ct, kind, clipRect, smoothing);
        }
        return;
    }
    if (auto obj = std::dynamic_pointer_cast<DisplayObject>(source)) {
        Renderer::drawObject(*this, *obj, m, ct, kind, clipRect);
        return;
    }
    throw TypeError("Parameter source must be a BitmapData or a DisplayObject.", 1034);
}

Rectangle BitmapData::generateFilterRect(const Rectangle& sourceRect, const BitmapFilter& filter) const {
    check();
    FilterMargins m = filter.margins();
    return Rectangle(sourceRect.x - m.left, sourceRect.y - m.top,
                     sourceRect.width + m.left + m.right, sourceRect.height + m.top + m.bottom);
}

void BitmapData::applyFilter(const std::shared_ptr<BitmapData>& source, const Rectangle& sourceRect,
                             const Point& destPoint, const BitmapFilter& filter) {
    check();
    if (!source) throw TypeError("Parameter sourceBitmapData must be non-null.", 2007);
    if (source->disposed()) invalid();
    int sx0, sy0, sx1, sy1;
    pixelSpan(sourceRect, source->width_, source->height_, sx0, sy0, sx1, sy1);
    if (sx1 <= sx0 || sy1 <= sy0) return;
    int w = sx1 - sx0, h = sy1 - sy0;
    FilterMargins m = filter.margins();
    PixelBuffer buf(w + m.left + m.right, h + m.top + m.bottom);
    bool clamp = !source->transparent_;
    for (int y = 0; y < buf.height(); ++y) {
        int yy = y - m.top;
        if (!clamp && (yy < 0 || yy >= h)) continue;
        const uint32_t* srow = source->row(sy0 + std::clamp(yy, 0, h - 1));
        for (int x = 0; x < buf.width(); ++x) {
            int xx = x - m.left;
            if (!clamp && (xx < 0 || xx >= w)) continue;
            buf.at(x, y) = srow[sx0 + std::clamp(xx, 0, w - 1)];
        }
    }
    FilterContext ctx;
    ctx.clampEdges = clamp;
    ctx.origin = Point(m.left, m.top);
    filter.apply(buf, ctx);
    int dx = static_cast<int>(std::floor(destPoint.x)), dy = static_cast<int>(std::floor(destPoint.y));
    int x0 = std::max(0, dx), y0 = std::max(0, dy);
    int x1 = std::min(width_, dx + w), y1 = std::min(height_, dy + h);
    for (int y = y0; y < y1; ++y) {
        uint32_t* drow = row(y);
        const uint32_t* brow = buf.row(y - dy + m.top);
        for (int x = x0; x < x1; ++x) {
            uint32_t p = brow[x - dx + m.left];
            drow[x] = transparent_ ? p : (p | 0xFF000000u);
        }
    }
    if (x1 > x0 && y1 > y0) markChanged(Rectangle(x0, y0, x1 - x0, y1 - y0));
}

}  // namespace aeris

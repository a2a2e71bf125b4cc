/*
 * Shows shared pixel data as a display object and hands the drawing to BitmapRenderer. Setters
 * mark the object dirty themselves, while changes to the pixels arrive through bitmapDataChanged
 * once watch has registered it as an observer. Missing or disposed data gives empty bounds, no
 * hits and no drawing.
 */
#include "aeris/display/Bitmap.h"

#include "aeris/display/BitmapData.h"
#include "aeris/display/BitmapRenderer.h"

namespace aeris {

Bitmap::Bitmap(std::shared_ptr<BitmapData> data, std::string pixelSnapping, bool smoothing)
    : data_(std::move(data)), pixelSnapping_(std::move(pixelSnapping)), smoothing_(smoothing) {}

void Bitmap::watch() {
    // Registration needs a shared pointer, which the constructor cannot give.
    if (data_ && !weak_from_this().expired())
        data_->addObserver(std::static_pointer_cast<DisplayObject>(shared_from_this()));
}

void Bitmap::setStageInternal(const std::shared_ptr<Stage>& s) {
    DisplayObject::setStageInternal(s);
    // Data given to the constructor is first registered here, when the object already has a shared
    // owner.
    if (s) watch();
}

void Bitmap::setBitmapData(const std::shared_ptr<BitmapData>& data) {
    data_ = data;
    // The old bounds must go: the new data's version could equal inkVersion_, and renderContent
    // would then take them as current.
    ink_.reset();
    watch();
    markDirty();
}

void Bitmap::bitmapDataChanged(const BitmapData& source, const Rectangle& area, bool whole) {
    // Pixels it showed once and no longer are none of its business.
    if (&source != data_.get()) return;
    if (whole) {
        markDirty();
        return;
    }
    // A smoothed pixel reaches its neighbours.
    Rectangle around = area;
    around.inflate(2, 2);
    markDirtyArea(around);
}

void Bitmap::setPixelSnapping(const std::string& mode) {
    pixelSnapping_ = mode;
    markDirty();
}

void Bitmap::setSmoothing(bool v) {
    smoothing_ = v;
    markDirty();
}

void Bitmap::setInkBounds(const std::optional<Rectangle>& bounds) {
    ink_ = data_ ? bounds : std::nullopt;
    // Stamped with the version so that a later pixel change outdates the bounds without a call
    // here.
    inkVersion_ = data_ ? data_->version() : 0;
}

Rectangle Bitmap::contentBounds(const Matrix& m, bool) const {
    if (!data_ || data_->disposed()) return Rectangle();
    return m.transformRect(Rectangle(0, 0, data_->width(), data_->height()));
}

// Tests the whole rectangle, so transparent pixels hit too.
bool Bitmap::contentHitTest(double x, double y) const {
    if (!data_ || data_->disposed()) return false;
    return Rectangle(0, 0, data_->width(), data_->height()).contains(x, y);
}

void Bitmap::renderContent(cairo_t* cr, const Matrix& m, const ColorTransform& ct, bool coverage) const {
    if (!data_ || data_->disposed()) return;
    const bool inkKnown = ink_ && inkVersion_ == data_->version();
    BitmapRenderer::draw(cr, *data_, m, ct, smoothing_, pixelSnapping_, coverage, inkKnown ? &*ink_ : nullptr);
}

}  // namespace aeris

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "aeris/display/DisplayObject.h"
#include "aeris/display/PixelSnapping.h"

namespace aeris {

class BitmapData;

// Shows a BitmapData (which may be shared and replaced) at the object's origin.
// pixelSnapping "auto" puts an unscaled, unrotated bitmap on whole pixels, "always" any
// bitmap, "never" none. smoothing filters the bitmap when it is scaled or rotated.
class Bitmap : public DisplayObject {
public:
    explicit Bitmap(std::shared_ptr<BitmapData> data = nullptr, std::string pixelSnapping = PixelSnapping::AUTO,
                    bool smoothing = false);
    std::string className() const override { return "Bitmap"; }

    std::shared_ptr<BitmapData> bitmapData() const { return data_; }
    void setBitmapData(const std::shared_ptr<BitmapData>& data);
    const std::string& pixelSnapping() const { return pixelSnapping_; }
    void setPixelSnapping(const std::string& mode);
    bool smoothing() const { return smoothing_; }
    void setSmoothing(bool v);
    // Where the bitmap may hold colour (its pixels), as its owner knows it now: until the
    // pixels change, drawing leaves out the transparent rest, which would change nothing.
    void setInkBounds(const std::optional<Rectangle>& bounds);

    Rectangle contentBounds(const Matrix& m, bool withStrokes) const override;
    bool contentHitTest(double x, double y) const override;
    void renderContent(cairo_t* cr, const Matrix& m, const ColorTransform& ct, bool coverage) const override;
    void bitmapDataChanged(const BitmapData& source, const Rectangle& area, bool whole) override;

protected:
    void setStageInternal(const std::shared_ptr<Stage>& s) override;

private:
    void watch();

    std::shared_ptr<BitmapData> data_;
    std::string pixelSnapping_;
    bool smoothing_;
    std::optional<Rectangle> ink_;
    uint64_t inkVersion_ = 0;
};

using BitmapPtr = std::shared_ptr<Bitmap>;

}  // namespace aeris

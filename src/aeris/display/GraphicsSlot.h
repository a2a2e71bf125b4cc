#pragma once

#include <memory>

#include "aeris/display/ColorTransform.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Rectangle.h"

typedef struct _cairo cairo_t;

namespace aeris {

class DisplayObject;

// The vector drawing a Shape or a Sprite owns: made on first use, and wired so that a
// change to it, or to a bitmap it fills with, redraws the owner. Until then the owner
// has no content.
class GraphicsSlot {
public:
    // The owner must be held by a std::shared_ptr.
    Graphics& get(DisplayObject& owner);
    const Graphics* ifAny() const { return graphics_.get(); }

    Rectangle bounds(const Matrix& m, bool withStrokes) const;
    bool hitTest(double x, double y) const;
    Rectangle inkBounds(const Matrix& m) const;
    void render(cairo_t* cr, const Matrix& m, const ColorTransform& ct, bool coverage) const;

private:
    std::unique_ptr<Graphics> graphics_;
};

}  // namespace aeris

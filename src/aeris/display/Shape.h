#pragma once

#include <memory>

#include "aeris/display/DisplayObject.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/GraphicsSlot.h"

namespace aeris {

// A display object that only draws: vector graphics, no children, no pointer events of
// its own (they go to its container).
class Shape : public DisplayObject {
public:
    Shape() = default;
    std::string className() const override { return "Shape"; }

    Graphics& graphics() { return graphics_.get(*this); }
    const Graphics* graphicsIfAny() const { return graphics_.ifAny(); }

    Rectangle contentBounds(const Matrix& m, bool withStrokes) const override;
    bool contentHitTest(double x, double y) const override;
    Rectangle inkBounds(const Matrix& m) const override;
    void renderContent(cairo_t* cr, const Matrix& m, const ColorTransform& ct, bool coverage) const override;

private:
    GraphicsSlot graphics_;
};

using ShapePtr = std::shared_ptr<Shape>;

}  // namespace aeris

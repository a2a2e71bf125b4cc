#pragma once

#include <memory>

#include "aeris/display/ColorTransform.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Rectangle.h"

namespace aeris {

class DisplayObject;

// The transformation properties of one display object. Getters return copies; change
// one and assign it back to take effect.
class Transform {
public:
    explicit Transform(std::shared_ptr<DisplayObject> target) : target_(std::move(target)) {}

    Matrix matrix() const;
    void setMatrix(const Matrix& m);
    ColorTransform colorTransform() const;
    void setColorTransform(const ColorTransform& ct);
    Matrix concatenatedMatrix() const;
    ColorTransform concatenatedColorTransform() const;
    // The object's bounds on the stage, in whole pixels.
    Rectangle pixelBounds() const;

private:
    std::shared_ptr<DisplayObject> target_;
};

}  // namespace aeris

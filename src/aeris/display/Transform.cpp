/*
 * Passes reads and writes straight to the display object in target_ and stores no values here;
 * just the pixel bounds are worked out on the spot.
 */
#include "aeris/display/Transform.h"

#include <cmath>

#include "aeris/display/DisplayObject.h"
#include "aeris/display/Stage.h"

namespace aeris {

Matrix Transform::matrix() const { return target_->matrix(); }
void Transform::setMatrix(const Matrix& m) { target_->setMatrix(m); }
ColorTransform Transform::colorTransform() const { return target_->colorTransform(); }
void Transform::setColorTransform(const ColorTransform& ct) { target_->setColorTransform(ct); }
Matrix Transform::concatenatedMatrix() const { return target_->concatenatedMatrix(); }
ColorTransform Transform::concatenatedColorTransform() const { return target_->concatenatedColorTransform(); }

// Edges round outward, so a partly covered pixel counts whole: x from 1.5 to 3.2 gives left 1 and
// width 3.
Rectangle Transform::pixelBounds() const {
    Rectangle r = target_->getBounds(target_->stage());
    double l = std::floor(r.x), t = std::floor(r.y);
    return Rectangle(l, t, std::ceil(r.right()) - l, std::ceil(r.bottom()) - t);
}

}  // namespace aeris

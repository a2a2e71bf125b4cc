/*
 * Implements rectangle tests and set operations on half-open areas, with intersects() resting on
 * intersection(). Empty operands are settled first, so their positions never affect a result.
 */
#include "aeris/display/Rectangle.h"

#include <algorithm>

#include "aeris/display/NumberText.h"

namespace aeris {

bool Rectangle::contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }

bool Rectangle::containsRect(const Rectangle& r) const {
    // An empty rectangle counts as contained nowhere, even when its corner lies inside.
    if (r.isEmpty()) return false;
    return r.x >= x && r.y >= y && r.right() <= right() && r.bottom() <= bottom();
}

bool Rectangle::intersects(const Rectangle& r) const { return !intersection(r).isEmpty(); }

Rectangle Rectangle::intersection(const Rectangle& r) const {
    if (isEmpty() || r.isEmpty()) return Rectangle();
    double l = std::max(x, r.x), t = std::max(y, r.y);
    double rr = std::min(right(), r.right()), b = std::min(bottom(), r.bottom());
    // Rectangles that merely share an edge do not overlap.
    if (rr <= l || b <= t) return Rectangle();
    return Rectangle(l, t, rr - l, b - t);
}

Rectangle Rectangle::union_(const Rectangle& r) const {
    if (isEmpty()) return r;
    if (r.isEmpty()) return *this;
    double l = std::min(x, r.x), t = std::min(y, r.y);
    double rr = std::max(right(), r.right()), b = std::max(bottom(), r.bottom());
    return Rectangle(l, t, rr - l, b - t);
}

// Grows each side, so the centre stays put while the size changes by twice the amount; negative
// amounts shrink it and may leave it empty.
void Rectangle::inflate(double dx, double dy) {
    x -= dx;
    y -= dy;
    width += 2 * dx;
    height += 2 * dy;
}

// Compares fields exactly, so two empty rectangles at different positions are unequal.
bool Rectangle::equals(const Rectangle& r) const {
    return x == r.x && y == r.y && width == r.width && height == r.height;
}

std::string Rectangle::toString() const {
    return "(x=" + numberText(x) + ", y=" + numberText(y) + ", w=" + numberText(width) + ", h=" + numberText(height) +
           ")";
}

}  // namespace aeris

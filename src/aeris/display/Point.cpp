/*
 * Implements the point's length, scaling, interpolation and text, with angles in radians.
 */
#include "aeris/display/Point.h"

#include <cmath>

#include "aeris/display/NumberText.h"

namespace aeris {

double Point::length() const { return std::hypot(x, y); }

void Point::normalize(double thickness) {
    double len = length();
    // Without this the divisions would give NaN.
    if (len == 0) return;
    x = x / len * thickness;
    y = y / len * thickness;
}

double Point::distance(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Starts from b: between a = 10 and b = 0, f = 0.25 gives 2.5.
Point Point::interpolate(const Point& a, const Point& b, double f) {
    return Point(b.x + (a.x - b.x) * f, b.y + (a.y - b.y) * f);
}

Point Point::polar(double len, double angle) { return Point(len * std::cos(angle), len * std::sin(angle)); }

std::string Point::toString() const { return "(x=" + numberText(x) + ", y=" + numberText(y) + ")"; }

}  // namespace aeris

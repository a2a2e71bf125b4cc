#pragma once

#include <string>

namespace aeris {

// A point in a two-dimensional coordinate space (y grows downwards).
class Point {
public:
    double x = 0;
    double y = 0;

    Point() = default;
    Point(double px, double py) : x(px), y(py) {}

    double length() const;
    Point add(const Point& v) const { return Point(x + v.x, y + v.y); }
    Point subtract(const Point& v) const { return Point(x - v.x, y - v.y); }
    Point clone() const { return *this; }
    bool equals(const Point& other) const { return x == other.x && y == other.y; }
    void offset(double dx, double dy) {
        x += dx;
        y += dy;
    }
    void setTo(double px, double py) {
        x = px;
        y = py;
    }
    void copyFrom(const Point& other) { *this = other; }
    // Scales the point so that its distance from the origin is `thickness`; a point at the
    // origin stays there.
    void normalize(double thickness);

    static double distance(const Point& a, const Point& b);
    // f = 1 gives `a`, f = 0 gives `b`, as the runtime defines it.
    static Point interpolate(const Point& a, const Point& b, double f);
    static Point polar(double len, double angle);

    std::string toString() const;
    bool operator==(const Point& o) const { return equals(o); }
};

}  // namespace aeris

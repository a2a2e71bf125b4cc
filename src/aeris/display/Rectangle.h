#pragma once

#include <string>

#include "aeris/display/Point.h"

namespace aeris {

// An axis-aligned rectangle by its top-left corner and size. A rectangle whose width or
// height is zero or less is empty.
class Rectangle {
public:
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    Rectangle() = default;
    Rectangle(double px, double py, double w, double h) : x(px), y(py), width(w), height(h) {}

    double left() const { return x; }
    double top() const { return y; }
    double right() const { return x + width; }
    double bottom() const { return y + height; }
    Point topLeft() const { return Point(x, y); }
    Point bottomRight() const { return Point(right(), bottom()); }
    Point size() const { return Point(width, height); }
    // Moving an edge keeps the opposite edge where it is.
    void setLeft(double v) {
        width += x - v;
        x = v;
    }
    void setTop(double v) {
        height += y - v;
        y = v;
    }
    void setRight(double v) { width = v - x; }
    void setBottom(double v) { height = v - y; }

    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    void setEmpty() { x = y = width = height = 0; }
    // Right and bottom edges are outside.
    bool contains(double px, double py) const;
    bool containsPoint(const Point& p) const { return contains(p.x, p.y); }
    bool containsRect(const Rectangle& r) const;
    bool intersects(const Rectangle& r) const;
    // Empty (0, 0, 0, 0) when the two do not overlap.
    Rectangle intersection(const Rectangle& r) const;
    // The smallest rectangle holding both; an empty one does not count. (`union` is a
    // keyword, hence the underscore.)
    Rectangle union_(const Rectangle& r) const;
    void inflate(double dx, double dy);
    void inflatePoint(const Point& p) { inflate(p.x, p.y); }
    void offset(double dx, double dy) {
        x += dx;
        y += dy;
    }
    void offsetPoint(const Point& p) { offset(p.x, p.y); }
    void setTo(double px, double py, double w, double h) {
        x = px;
        y = py;
        width = w;
        height = h;
    }
    void copyFrom(const Rectangle& r) { *this = r; }
    Rectangle clone() const { return *this; }
    bool equals(const Rectangle& r) const;

    std::string toString() const;
    bool operator==(const Rectangle& r) const { return equals(r); }
};

}  // namespace aeris

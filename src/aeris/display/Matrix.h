#pragma once

#include <string>

#include "aeris/display/Point.h"

namespace aeris {

class Rectangle;

// A 2-D affine transformation: (x, y) maps to (a·x + c·y + tx, b·x + d·y + ty).
class Matrix {
public:
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    Matrix() = default;
    Matrix(double pa, double pb, double pc, double pd, double ptx, double pty)
        : a(pa), b(pb), c(pc), d(pd), tx(ptx), ty(pty) {}

    // This matrix followed by `m`: the result maps p to m(this(p)).
    void concat(const Matrix& m);
    // A matrix that cannot be inverted becomes all zeros, so that it maps everything to
    // the origin instead of producing infinities.
    void invert();
    void identity() { *this = Matrix(); }
    bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    void translate(double dx, double dy) {
        tx += dx;
        ty += dy;
    }
    void scale(double sx, double sy);
    // Angle in radians; applied after the current transformation.
    void rotate(double angle);
    void createBox(double scaleX, double scaleY, double rotation = 0, double tx = 0, double ty = 0);
    // The gradient box: the gradient square of side 1638.4 centred on the origin is mapped
    // onto the box of the given size at (tx, ty).
    void createGradientBox(double width, double height, double rotation = 0, double tx = 0, double ty = 0);
    Point transformPoint(const Point& p) const;
    Point deltaTransformPoint(const Point& p) const;
    // Bounding box of the transformed rectangle.
    Rectangle transformRect(const Rectangle& r) const;
    double determinant() const { return a * d - b * c; }

    void setTo(double pa, double pb, double pc, double pd, double ptx, double pty);
    void copyFrom(const Matrix& m) { *this = m; }
    Matrix clone() const { return *this; }
    bool equals(const Matrix& m) const;

    std::string toString() const;
    bool operator==(const Matrix& m) const { return equals(m); }

    // `first` followed by `second`.
    static Matrix multiply(const Matrix& first, const Matrix& second);
};

}  // namespace aeris

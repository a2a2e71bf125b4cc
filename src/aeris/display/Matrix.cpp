/*
 * Composes, inverts and applies 2-D affine transformations. concat goes through multiply, and
 * scale and rotate go through concat, so they act after what is already there and change the
 * translation too.
 */
#include "aeris/display/Matrix.h"

#include <algorithm>
#include <cmath>

#include "aeris/display/NumberText.h"
#include "aeris/display/Rectangle.h"

namespace aeris {

Matrix Matrix::multiply(const Matrix& m1, const Matrix& m2) {
    return Matrix(m1.a * m2.a + m1.b * m2.c, m1.a * m2.b + m1.b * m2.d, m1.c * m2.a + m1.d * m2.c,
                  m1.c * m2.b + m1.d * m2.d, m1.tx * m2.a + m1.ty * m2.c + m2.tx, m1.tx * m2.b + m1.ty * m2.d + m2.ty);
}

// Order matters: a translation by 10 followed by a scale of 2 gives tx = 20, the reverse gives 10.
void Matrix::concat(const Matrix& m) { *this = multiply(*this, m); }

void Matrix::invert() {
    double det = determinant();
    if (det == 0 || !std::isfinite(det)) {
        *this = Matrix(0, 0, 0, 0, 0, 0);
        return;
    }
    double na = d / det, nb = -b / det, nc = -c / det, nd = a / det;
    // Undoes the translation through the inverse's linear part: a = 2, d = 4, tx = 10, ty = 8 with
    // b and c 0 give ntx = -5 and nty = -2.
    double ntx = -(na * tx + nc * ty);
    double nty = -(nb * tx + nd * ty);
    *this = Matrix(na, nb, nc, nd, ntx, nty);
}

void Matrix::scale(double sx, double sy) { concat(Matrix(sx, 0, 0, sy, 0, 0)); }

void Matrix::rotate(double angle) {
    double cs = std::cos(angle), sn = std::sin(angle);
    concat(Matrix(cs, sn, -sn, cs, 0, 0));
}

// Scales first, then rotates, then translates; what the matrix held before is replaced.
void Matrix::createBox(double scaleX, double scaleY, double rotation, double ptx, double pty) {
    double cs = std::cos(rotation), sn = std::sin(rotation);
    *this = Matrix(cs * scaleX, sn * scaleX, -sn * scaleY, cs * scaleY, ptx, pty);
}

// Without rotation, a width of 200 at ptx = 10 puts the centre at 110, and the square's edge at
// -819.2 lands on 110 - 100 = 10. Rotation turns about that centre.
void Matrix::createGradientBox(double width, double height, double rotation, double ptx, double pty) {
    createBox(width / 1638.4, height / 1638.4, rotation, ptx + width / 2, pty + height / 2);
}

Point Matrix::transformPoint(const Point& p) const { return Point(a * p.x + c * p.y + tx, b * p.x + d * p.y + ty); }

Point Matrix::deltaTransformPoint(const Point& p) const { return Point(a * p.x + c * p.y, b * p.x + d * p.y); }

// All four corners are needed, since a rotation changes which are outermost: 10 × 4 at the origin
// turned by 90° spans x -4..0 and y 0..10.
Rectangle Matrix::transformRect(const Rectangle& r) const {
    Point pts[4] = {transformPoint(Point(r.x, r.y)), transformPoint(Point(r.right(), r.y)),
                    transformPoint(Point(r.x, r.bottom())), transformPoint(Point(r.right(), r.bottom()))};
    double l = pts[0].x, t = pts[0].y, rr = pts[0].x, bb = pts[0].y;
    for (const Point& p : pts) {
        l = std::min(l, p.x);
        t = std::min(t, p.y);
        rr = std::max(rr, p.x);
        bb = std::max(bb, p.y);
    }
    return Rectangle(l, t, rr - l, bb - t);
}

void Matrix::setTo(double pa, double pb, double pc, double pd, double ptx, double pty) {
    *this = Matrix(pa, pb, pc, pd, ptx, pty);
}

// Exact, with no tolerance; a NaN field makes a matrix unequal even to itself.
bool Matrix::equals(const Matrix& m) const {
    return a == m.a && b == m.b && c == m.c && d == m.d && tx == m.tx && ty == m.ty;
}

std::string Matrix::toString() const {
    return "(a=" + numberText(a) + ", b=" + numberText(b) + ", c=" + numberText(c) + ", d=" + numberText(d) +
           ", tx=" + numberText(tx) + ", ty=" + numberText(ty) + ")";
}

}  // namespace aeris

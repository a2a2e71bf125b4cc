/*
 * Holds the length, comparison, angle and text code of a vector; lengths, distances and angles
 * rest on x, y and z, and w takes no part in them.
 */
#include "aeris/display/Vector3D.h"

#include <algorithm>
#include <cmath>

#include "aeris/display/NumberText.h"

namespace aeris {

const Vector3D Vector3D::X_AXIS(1, 0, 0);
const Vector3D Vector3D::Y_AXIS(0, 1, 0);
const Vector3D Vector3D::Z_AXIS(0, 0, 1);

double Vector3D::length() const { return std::sqrt(lengthSquared()); }

Vector3D Vector3D::crossProduct(const Vector3D& v) const {
    // The result's w is 1, whatever the inputs hold.
    return Vector3D(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x, 1);
}

// A zero vector is left unchanged and returns 0, which avoids dividing by zero.
double Vector3D::normalize() {
    double len = length();
    if (len != 0) {
        x /= len;
        y /= len;
        z /= len;
    }
    return len;
}

void Vector3D::project() {
    x /= w;
    y /= w;
    z /= w;
}

bool Vector3D::equals(const Vector3D& v, bool allFour) const {
    return x == v.x && y == v.y && z == v.z && (!allFour || w == v.w);
}

bool Vector3D::nearEquals(const Vector3D& v, double tol, bool allFour) const {
    // The comparison is strict, so a tolerance of 0 fails even for equal vectors.
    return std::abs(x - v.x) < tol && std::abs(y - v.y) < tol && std::abs(z - v.z) < tol &&
           (!allFour || std::abs(w - v.w) < tol);
}

double Vector3D::angleBetween(const Vector3D& a, const Vector3D& b) {
    double la = a.length(), lb = b.length();
    if (la == 0 || lb == 0) return 0;
    double c = a.dotProduct(b) / (la * lb);
    // Rounding can push the cosine just past 1, where acos would give NaN.
    return std::acos(std::clamp(c, -1.0, 1.0));
}

double Vector3D::distance(const Vector3D& a, const Vector3D& b) { return a.subtract(b).length(); }

std::string Vector3D::toString() const {
    return "Vector3D(" + numberText(x) + ", " + numberText(y) + ", " + numberText(z) + ")";
}

}  // namespace aeris

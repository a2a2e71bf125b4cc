#pragma once

#include <string>

namespace aeris {

// A point or direction in three dimensions with a fourth component w (used for
// perspective and rotation data).
class Vector3D {
public:
    double x = 0, y = 0, z = 0, w = 0;

    Vector3D() = default;
    Vector3D(double px, double py, double pz, double pw = 0) : x(px), y(py), z(pz), w(pw) {}

    static const Vector3D X_AXIS;
    static const Vector3D Y_AXIS;
    static const Vector3D Z_AXIS;

    double length() const;
    double lengthSquared() const { return x * x + y * y + z * z; }
    Vector3D add(const Vector3D& v) const { return Vector3D(x + v.x, y + v.y, z + v.z); }
    Vector3D subtract(const Vector3D& v) const { return Vector3D(x - v.x, y - v.y, z - v.z); }
    Vector3D crossProduct(const Vector3D& v) const;
    double dotProduct(const Vector3D& v) const { return x * v.x + y * v.y + z * v.z; }
    // Makes the vector unit length and returns the length it had.
    double normalize();
    void scaleBy(double s) {
        x *= s;
        y *= s;
        z *= s;
    }
    void negate() {
        x = -x;
        y = -y;
        z = -z;
    }
    void incrementBy(const Vector3D& v) {
        x += v.x;
        y += v.y;
        z += v.z;
    }
    void decrementBy(const Vector3D& v) {
        x -= v.x;
        y -= v.y;
        z -= v.z;
    }
    // Divides x, y and z by w.
    void project();
    bool equals(const Vector3D& v, bool allFour = false) const;
    bool nearEquals(const Vector3D& v, double tolerance, bool allFour = false) const;
    Vector3D clone() const { return *this; }
    void setTo(double px, double py, double pz) {
        x = px;
        y = py;
        z = pz;
    }
    void copyFrom(const Vector3D& v) {
        x = v.x;
        y = v.y;
        z = v.z;
    }

    static double angleBetween(const Vector3D& a, const Vector3D& b);
    static double distance(const Vector3D& a, const Vector3D& b);

    std::string toString() const;
};

}  // namespace aeris

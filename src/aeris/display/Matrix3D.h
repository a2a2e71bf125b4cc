#pragma once

#include <array>
#include <vector>

#include "aeris/display/Vector3D.h"

namespace aeris {

// A 4×4 transformation acting on column vectors (v' = M·v). rawData holds the 16 values
// column by column: rawData[col·4 + row]; the translation is rawData[12..14].
class Matrix3D {
public:
    Matrix3D();
    // Fewer than 16 values leave the rest of the identity in place.
    explicit Matrix3D(const std::vector<double>& raw);

    std::vector<double> rawData() const { return std::vector<double>(m_.begin(), m_.end()); }
    void setRawData(const std::vector<double>& raw);
    double at(int row, int col) const { return m_[col * 4 + row]; }

    void identity();
    // lhs applied after this transformation: this = lhs · this.
    void append(const Matrix3D& lhs);
    // rhs applied before this transformation: this = this · rhs.
    void prepend(const Matrix3D& rhs);
    void appendTranslation(double x, double y, double z);
    void appendScale(double sx, double sy, double sz);
    // Degrees about the axis through `pivot` (the origin when none is given).
    void appendRotation(double degrees, const Vector3D& axis, const Vector3D* pivot = nullptr);
    void prependTranslation(double x, double y, double z);
    void prependScale(double sx, double sy, double sz);
    void prependRotation(double degrees, const Vector3D& axis, const Vector3D* pivot = nullptr);

    // M·(x, y, z, 1); the result's w is the fourth row and nothing is divided by it.
    Vector3D transformVector(const Vector3D& v) const;
    // The linear part only (no translation).
    Vector3D deltaTransformVector(const Vector3D& v) const;
    // Triples (x, y, z) in and out.
    void transformVectors(const std::vector<double>& in, std::vector<double>& out) const;

    // False (and unchanged) when the matrix has no inverse.
    bool invert();
    double determinant() const;
    void transpose();
    Vector3D position() const { return Vector3D(m_[12], m_[13], m_[14]); }
    void setPosition(const Vector3D& p);
    Matrix3D clone() const { return *this; }
    void copyFrom(const Matrix3D& o) { m_ = o.m_; }
    bool operator==(const Matrix3D& o) const { return m_ == o.m_; }

    // a · b: b applied first.
    static Matrix3D multiply(const Matrix3D& a, const Matrix3D& b);

private:
    std::array<double, 16> m_;
};

}  // namespace aeris

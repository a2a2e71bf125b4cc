/*
 * Composes, inverts and applies 4 × 4 transformations held as 16 doubles in column order: row r of
 * column c is m_[c * 4 + r], with the translation in 12 to 14. Vectors are columns, so in a
 * product the right-hand matrix acts first. The append and prepend families build a small matrix
 * and multiply it in: append acts after the current transformation, prepend before it.
 */
#include "aeris/display/Matrix3D.h"

#include <cmath>
#include <numbers>

namespace aeris {

Matrix3D::Matrix3D() { identity(); }

Matrix3D::Matrix3D(const std::vector<double>& raw) {
    // Must come first: setRawData leaves elements beyond a short list as they are, here the
    // identity's.
    identity();
    setRawData(raw);
}

void Matrix3D::setRawData(const std::vector<double>& raw) {
    for (size_t i = 0; i < raw.size() && i < 16; ++i) m_[i] = raw[i];
}

void Matrix3D::identity() {
    m_.fill(0);
    m_[0] = m_[5] = m_[10] = m_[15] = 1;
}

// The result goes to a fresh matrix, so *this can be an operand and then receive it.
Matrix3D Matrix3D::multiply(const Matrix3D& a, const Matrix3D& b) {
    Matrix3D r;
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a.m_[k * 4 + row] * b.m_[col * 4 + k];
            r.m_[col * 4 + row] = s;
        }
    return r;
}

void Matrix3D::append(const Matrix3D& lhs) { *this = multiply(lhs, *this); }
void Matrix3D::prepend(const Matrix3D& rhs) { *this = multiply(*this, rhs); }

namespace {
Matrix3D translation(double x, double y, double z) {
    Matrix3D t;
    t.setRawData({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1});
    return t;
}

Matrix3D scaling(double x, double y, double z) {
    Matrix3D s;
    s.setRawData({x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1});
    return s;
}

// Rodrigues' formula about the normalised axis: 90° about z (c = 0, s = 1, k = 1) makes the first
// column (0, 1, 0), so x turns to y.
Matrix3D rotation(double degrees, const Vector3D& axis, const Vector3D* pivot) {
    Vector3D n = axis;
    n.normalize();
    double t = degrees * std::numbers::pi / 180.0;
    double c = std::cos(t), s = std::sin(t), k = 1 - c;
    double x = n.x, y = n.y, z = n.z;
    Matrix3D r;
    r.setRawData({c + x * x * k, y * x * k + z * s, z * x * k - y * s, 0, x * y * k - z * s, c + y * y * k,
                  z * y * k + x * s, 0, x * z * k + y * s, y * z * k - x * s, c + z * z * k, 0, 0, 0, 0, 1});
    // Moves the pivot to the origin, rotates, then moves it back, so the pivot itself stays put.
    if (pivot) {
        Matrix3D m = translation(-pivot->x, -pivot->y, -pivot->z);
        m.append(r);
        m.append(translation(pivot->x, pivot->y, pivot->z));
        return m;
    }
    return r;
}
}  // namespace

void Matrix3D::appendTranslation(double x, double y, double z) { append(translation(x, y, z)); }
void Matrix3D::appendScale(double x, double y, double z) { append(scaling(x, y, z)); }
void Matrix3D::appendRotation(double deg, const Vector3D& axis, const Vector3D* pivot) {
    append(rotation(deg, axis, pivot));
}
void Matrix3D::prependTranslation(double x, double y, double z) { prepend(translation(x, y, z)); }
void Matrix3D::prependScale(double x, double y, double z) { prepend(scaling(x, y, z)); }
void Matrix3D::prependRotation(double deg, const Vector3D& axis, const Vector3D* pivot) {
    prepend(rotation(deg, axis, pivot));
}

// Takes v as a point with w = 1, ignoring its own w. The fourth result is the computed w; x, y and
// z are not divided by it.
Vector3D Matrix3D::transformVector(const Vector3D& v) const {
    return Vector3D(m_[0] * v.x + m_[4] * v.y + m_[8] * v.z + m_[12], m_[1] * v.x + m_[5] * v.y + m_[9] * v.z + m_[13],
                    m_[2] * v.x + m_[6] * v.y + m_[10] * v.z + m_[14],
                    m_[3] * v.x + m_[7] * v.y + m_[11] * v.z + m_[15]);
}

Vector3D Matrix3D::deltaTransformVector(const Vector3D& v) const {
    return Vector3D(m_[0] * v.x + m_[4] * v.y + m_[8] * v.z, m_[1] * v.x + m_[5] * v.y + m_[9] * v.z,
                    m_[2] * v.x + m_[6] * v.y + m_[10] * v.z, 0);
}

// Drops the computed w. One or two leftover values at the end are not transformed; their slots
// hold what resize left there.
void Matrix3D::transformVectors(const std::vector<double>& in, std::vector<double>& out) const {
    out.resize(in.size());
    for (size_t i = 0; i + 2 < in.size(); i += 3) {
        Vector3D r = transformVector(Vector3D(in[i], in[i + 1], in[i + 2]));
        out[i] = r.x;
        out[i + 1] = r.y;
        out[i + 2] = r.z;
    }
}

// Expands by 2 × 2 minors: s0 to s5 come from rows 0 and 1, c0 to c5 from rows 2 and 3, each s
// paired with the c of the other two columns.
double Matrix3D::determinant() const {
    const auto& m = m_;
    double s0 = m[0] * m[5] - m[4] * m[1];
    double s1 = m[0] * m[9] - m[8] * m[1];
    double s2 = m[0] * m[13] - m[12] * m[1];
    double s3 = m[4] * m[9] - m[8] * m[5];
    double s4 = m[4] * m[13] - m[12] * m[5];
    double s5 = m[8] * m[13] - m[12] * m[9];
    double c5 = m[10] * m[15] - m[14] * m[11];
    double c4 = m[6] * m[15] - m[14] * m[7];
    double c3 = m[6] * m[11] - m[10] * m[7];
    double c2 = m[2] * m[15] - m[14] * m[3];
    double c1 = m[2] * m[11] - m[10] * m[3];
    double c0 = m[2] * m[7] - m[6] * m[3];
    return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

bool Matrix3D::invert() {
    // Gauss-Jordan on rows of the row-major view.
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = at(r, c);
            a[r][c + 4] = r == c ? 1 : 0;
        }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        // Taking the largest element as pivot limits rounding error and lets a matrix with a 0 on
        // its diagonal still be inverted.
        for (int r = col + 1; r < 4; ++r)
            if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
        // No usable pivot, so the matrix counts as singular. Only the copy has been changed, and
        // m_ keeps its value.
        if (std::abs(a[pivot][col]) < 1e-300) return false;
        if (pivot != col)
            for (int k = 0; k < 8; ++k) std::swap(a[pivot][k], a[col][k]);
        double p = a[col][col];
        for (int k = 0; k < 8; ++k) a[col][k] /= p;
        // Clears the column above and below the pivot, so the left half ends as the identity and
        // the right half as the inverse.
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            double f = a[r][col];
            if (f == 0) continue;
            for (int k = 0; k < 8; ++k) a[r][k] -= f * a[col][k];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m_[c * 4 + r] = a[r][c + 4];
    return true;
}

void Matrix3D::transpose() {
    // Only pairs above the diagonal are visited: swapping each pair twice would undo the
    // transpose.
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c) std::swap(m_[c * 4 + r], m_[r * 4 + c]);
}

void Matrix3D::setPosition(const Vector3D& p) {
    m_[12] = p.x;
    m_[13] = p.y;
    m_[14] = p.z;
}

}  // namespace aeris

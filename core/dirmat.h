// Vectors, Euler angles and rotation matrices: the engine's geometry.
//
// World space is right-handed with y up; distances are feet, angles radians.
// Heading turns about +y from +z toward +x, a positive pitch tilts the forward
// direction down, a positive bank tilts the up direction toward -x. Body axes:
// x side, y up, z forward. All arithmetic is single precision.
#pragma once

#include "core/flib.h"

#include <cmath>

class CQuat;

// The C library's functions in double precision, rounded to float. The engine's
// results depend on this rounding, so maths code uses these rather than the float
// versions (sinf, atan2f, ...), which may differ in the last bit. (Square root and
// floor are exact either way.)
namespace dmath {
inline float sin(float a) {
    return static_cast<float>(std::sin(static_cast<double>(a)));
}
inline float cos(float a) {
    return static_cast<float>(std::cos(static_cast<double>(a)));
}
inline float asin(float a) {
    return static_cast<float>(std::asin(static_cast<double>(a)));
}
inline float acos(float a) {
    return static_cast<float>(std::acos(static_cast<double>(a)));
}
inline float atan2(float y, float x) {
    return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}
inline float sqrt(float a) {
    return std::sqrt(a);
}
inline float floor(float a) {
    return std::floor(a);
}
} // namespace dmath

// Single-precision values of pi used throughout the engine.
inline constexpr float kPi = 3.1415927f;
inline constexpr float kHalfPi = 1.5707964f;
inline constexpr float k2Pi = 6.2831855f;

// ---------------------------------------------------------------------------
// Vectors

// A point, direction, velocity or extent. The default constructor leaves it unset.
class CVector {
public:
    float x, y, z;

    CVector() = default;
    constexpr CVector(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    void zero() { x = y = z = 0.0f; }

    CVector operator+(const CVector& b) const { return {x + b.x, y + b.y, z + b.z}; }
    CVector operator-(const CVector& b) const { return {x - b.x, y - b.y, z - b.z}; }
    CVector operator-() const { return {-x, -y, -z}; }
    CVector& operator+=(const CVector& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    CVector& operator-=(const CVector& b) {
        x -= b.x;
        y -= b.y;
        z -= b.z;
        return *this;
    }
    CVector operator*(float s) const { return {x * s, y * s, z * s}; }
    CVector& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    // One reciprocal, three products; no test for s = 0.
    CVector operator/(float s) const {
        const float r = 1.0f / s;
        return {x * r, y * r, z * r};
    }
    CVector& operator/=(float s) {
        const float r = 1.0f / s;
        return *this *= r;
    }

    // The dot product (a float, not a component-wise product).
    float operator*(const CVector& b) const { return x * b.x + y * b.y + z * b.z; }
    float dotProduct(const CVector& b) const { return *this * b; }
    CVector crossProduct(const CVector& b) const {
        return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x};
    }

    float lengthSq() const { return x * x + y * y + z * z; }
    float length() const { return dmath::sqrt(lengthSq()); }
    // The horizontal length.
    float xzLength() const { return dmath::sqrt(x * x + z * z); }
    // A square-root-free estimate: exact for powers of two, otherwise up to about
    // 6.1 percent high (and about 1.08e-19 for the zero vector).
    float approxLength() const { return std::bit_cast<float>((AsInteger(lengthSq()) >> 1) + kSqrShift); }
    float distanceSqTo(const CVector& b) const { return (*this - b).lengthSq(); }
    float distanceTo(const CVector& b) const { return (*this - b).length(); }

    // Unit length, or (0, 0, 0) when the length is zero or not a number.
    void normalize() {
        const float len = length();
        if (len > 0.0f) {
            const float r = 1.0f / len;
            x *= r;
            y *= r;
            z *= r;
        } else {
            zero();
        }
    }
    // Length L, or (0, 0, 0) when the length is zero or not a number.
    void setLength(float L) {
        const float len = length();
        if (len > 0.0f)
            *this *= L / len;
        else
            zero();
    }

    bool operator==(const CVector& b) const { return x == b.x && y == b.y && z == b.z; }
    bool operator!=(const CVector& b) const { return !(*this == b); }
    // Every component within tol of b's, bounds included.
    bool isCloseTo(const CVector& b, float tol) const {
        return x >= b.x - tol && x <= b.x + tol && y >= b.y - tol && y <= b.y + tol && z >= b.z - tol &&
               z <= b.z + tol;
    }
    // No component infinite or not a number.
    bool isOk() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
};

inline CVector operator*(float s, const CVector& v) {
    return v * s;
}

// The named constants (vzero and kZeroVector are two objects of equal value).
inline constexpr CVector vzero(0.0f, 0.0f, 0.0f);
inline constexpr CVector kZeroVector(0.0f, 0.0f, 0.0f);
inline constexpr CVector kMaxVector(2147483648.0f, 2147483648.0f, 2147483648.0f);
inline constexpr CVector kUnitVectorX(1.0f, 0.0f, 0.0f);
inline constexpr CVector kUnitVectorY(0.0f, 1.0f, 0.0f);
inline constexpr CVector kUnitVectorZ(0.0f, 0.0f, 1.0f);

// ---------------------------------------------------------------------------
// Euler angles

// Orientation as three angles in radians, stored pitch, heading, bank (the text
// format writes them heading, pitch, bank in degrees). Unset by default.
class CEulerAngles {
public:
    float pitch, heading, bank;

    CEulerAngles() = default;
    constexpr CEulerAngles(float pitch_, float heading_, float bank_)
        : pitch(pitch_), heading(heading_), bank(bank_) {}

    void zero() { pitch = heading = bank = 0.0f; }

    // Component-wise, without wrapping.
    CEulerAngles operator+(const CEulerAngles& b) const {
        return {pitch + b.pitch, heading + b.heading, bank + b.bank};
    }
    CEulerAngles operator-(const CEulerAngles& b) const {
        return {pitch - b.pitch, heading - b.heading, bank - b.bank};
    }
    CEulerAngles& operator+=(const CEulerAngles& b) {
        pitch += b.pitch;
        heading += b.heading;
        bank += b.bank;
        return *this;
    }
    CEulerAngles operator*(float s) const { return {pitch * s, heading * s, bank * s}; }
    CEulerAngles& operator*=(float s) {
        pitch *= s;
        heading *= s;
        bank *= s;
        return *this;
    }

    // Every angle of the difference, wrapped into [-pi, pi), within [-tol, tol].
    bool isCloseTo(const CEulerAngles& b, float tol) const;
    // Every angle finite.
    bool isOk() const;
};

inline constexpr CEulerAngles kZeroEulerAngles(0.0f, 0.0f, 0.0f);

// The unit forward direction (sin h cos p, -sin p, cos h cos p); bank is ignored.
CVector orient2Delta(const CEulerAngles& e);
// Angles facing along v, bank 0; v need not be of unit length. A vector with
// no horizontal part faces straight up or (including the zero vector) down.
CEulerAngles delta2Orient(const CVector& v);

// ---------------------------------------------------------------------------
// Scalar helpers

void sinCos(float& s, float& c, float angle);
// 0 or pi along the x axis and -pi/2 or pi/2 along the y axis, without calling
// the library; otherwise atan2.
float safeAtan2(float y, float x);
inline float safeSqrt(float v) {
    return v <= 0.0f ? 0.0f : dmath::sqrt(v);
}

// Selection by the sign of the difference: a not-a-number difference selects the
// second alternative (a for min, b for max).
inline float min(float a, float b) {
    return a - b >= 0.0f ? b : a;
}
inline float max(float a, float b) {
    return a - b >= 0.0f ? a : b;
}
// The middle argument is the value. Crossed bounds give hi.
inline float limit(float lo, float v, float hi) {
    const float t = v - lo >= 0.0f ? v : lo;
    return t - hi >= 0.0f ? hi : t;
}
inline int limit(int lo, int v, int hi) {
    if (v < lo) return lo;
    return v <= hi ? v : hi;
}
inline float limit(float v, float bound) {
    return limit(-bound, v, bound);
}

template <typename T>
void clamp(T& v, const T& lo, const T& hi) {
    if (v < lo)
        v = lo;
    else if (v > hi)
        v = hi;
}

inline void swap(float& a, float& b) {
    const float t = a;
    a = b;
    b = t;
}

// Maps x from [x0, x1] onto [y0, y1]; no clamping, no test for x1 = x0.
inline float linterp(float x0, float x1, float y0, float y1, float x) {
    return y0 + (x - x0) / (x1 - x0) * (y1 - y0);
}

inline bool isWithinTolerance(float v, float target, float tol) {
    return v >= target - tol && v <= target + tol;
}

// ---------------------------------------------------------------------------
// Free vector helpers

inline float distanceSq(const CVector& a, const CVector& b) {
    return (a - b).lengthSq();
}
inline float xzDistanceSq(const CVector& a, const CVector& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return dx * dx + dz * dz;
}
inline float xzDistance(const CVector& a, const CVector& b) {
    return dmath::sqrt(xzDistanceSq(a, b));
}
inline bool isWithinTolerance(const CVector& a, const CVector& b, float tol) {
    return isWithinTolerance(a.x, b.x, tol) && isWithinTolerance(a.y, b.y, tol) &&
           isWithinTolerance(a.z, b.z, tol);
}
// v mirrored about the plane of the unit normal n.
inline CVector reflect(const CVector& v, const CVector& n) {
    return v - n * (2.0f * (v * n));
}
// The part of v perpendicular to the unit normal n (the normal comes first).
inline CVector tangentComponent(const CVector& n, const CVector& v) {
    return v - n * (v * n);
}
// The unit normal (b - a) x (c - b); (0, 0, 0) for collinear points.
CVector computeNormal(const CVector& a, const CVector& b, const CVector& c);
// A vector perpendicular to v, not normalised, built from the two components of
// v other than its smallest in magnitude.
CVector vectorPerpendicularTo(const CVector& v);

// ---------------------------------------------------------------------------
// Rotation matrices

// A 3x3 orientation stored row by row, acting on column vectors:
// inertial = R * body. Its columns are the body axes (side, up, forward) in
// inertial space. A local-to-parent CXForm holds its transpose.
class CMatrix {
public:
    float m0, m1, m2; // row 0
    float m3, m4, m5; // row 1
    float m6, m7, m8; // row 2

    void identity();
    // R = Ry(heading) * Rx(pitch) * Rz(bank): body vectors turn by bank, then
    // pitch, then heading.
    void genMatrix(const CEulerAngles& e);
    // The rotation v -> q v q* of q, which need not be of unit length.
    void fromQuatL2P(const CQuat& q);
    // Forward axis d (of unit length, not normalised here), side axis horizontal.
    void setupToLookInDirection(const CVector& d);

    // Pitch in [-pi/2, pi/2], heading and bank in (-pi, pi]; at pitch +-pi/2 the
    // heading absorbs the bank.
    CEulerAngles extractPBH() const;
    CVector getBodyXAxisInInertialSpace() const { return {m0, m3, m6}; }
    CVector getBodyYAxisInInertialSpace() const { return {m1, m4, m7}; }
    CVector getBodyZAxisInInertialSpace() const { return {m2, m5, m8}; }
    // Overwrites column 2 only; the caller keeps the matrix orthonormal.
    void setBodyZAxisInInertialSpace(const CVector& v) {
        m2 = v.x;
        m5 = v.y;
        m8 = v.z;
    }

    // Body to inertial, R * v.
    CVector xformB2I(const CVector& v) const {
        return {m0 * v.x + m1 * v.y + m2 * v.z, m3 * v.x + m4 * v.y + m5 * v.z,
                m6 * v.x + m7 * v.y + m8 * v.z};
    }
    // Inertial to body, transpose(R) * v.
    CVector xformI2B(const CVector& v) const {
        return {m0 * v.x + m3 * v.y + m6 * v.z, m1 * v.x + m4 * v.y + m7 * v.z,
                m2 * v.x + m5 * v.y + m8 * v.z};
    }
    // A distance s along the body's up or forward axis, in inertial space.
    CVector xformYB2I(float s) const { return {m1 * s, m4 * s, m7 * s}; }
    CVector xformZB2I(float s) const { return {m2 * s, m5 * s, m8 * s}; }

    bool operator==(const CMatrix& o) const;
    // For each row, the dot product with o's same row is at least 1 - tol.
    bool isEqualToWithinTolerance(const CMatrix& o, float tol) const;
    // Negative determinant.
    bool isMirrored() const;
    // Not close to orthonormal (the determinant is not tested).
    bool isBadRotMatrix() const;
};

// out = a * b (b acts first on a body vector); out may be a or b.
void matrixConcatonate(CMatrix* out, const CMatrix& a, const CMatrix& b);

// Vectors, Euler angles and rotation matrices.

#include "core/dirmat.h"

#include "core/mathutil.h"
#include "core/xform.h"

// ---------------------------------------------------------------------------
// Euler angles and directions

bool CEulerAngles::isCloseTo(const CEulerAngles& b, float tol) const {
    // The difference is wrapped before it is tested, so angles on either side of the pi seam still
    // match: headings 3.1 and -3.1 differ by 6.2, which wraps to about -0.083.
    const CEulerAngles d = wrapPi(*this - b);
    return isWithinTolerance(d.pitch, 0.0f, tol) && isWithinTolerance(d.heading, 0.0f, tol) &&
           isWithinTolerance(d.bank, 0.0f, tol);
}

bool CEulerAngles::isOk() const {
    // The bounds are the largest finite float. An infinity falls outside them, and a not-a-number
    // fails both comparisons.
    constexpr float kLargest = 3.4028234663852886e38f;
    return pitch >= -kLargest && pitch <= kLargest && heading >= -kLargest && heading <= kLargest &&
           bank >= -kLargest && bank <= kLargest;
}

CVector orient2Delta(const CEulerAngles& e) {
    float sp, cp, sh, ch;
    sinCos(sp, cp, e.pitch);
    sinCos(sh, ch, e.heading);
    // These are the same products as m2, m5 and m8 in genMatrix, the forward column, so a change
    // of angle convention has to be made in both places.
    return {sh * cp, -sp, ch * cp};
}

CEulerAngles delta2Orient(const CVector& v) {
    // Without a horizontal part the heading is undefined and is set to 0. Positive pitch tilts
    // down, hence -pi/2 for a vector that points up.
    if (v.x == 0.0f && v.z == 0.0f) return {v.y > 0.0f ? -kHalfPi : kHalfPi, 0.0f, 0.0f};
    // The pitch is negated for the same reason: (0, 1, 1) gives pitch -pi/4 and heading 0, while
    // (1, 0, 0) gives pitch 0 and heading pi/2.
    return {-dmath::atan2(v.y, v.xzLength()), dmath::atan2(v.x, v.z), 0.0f};
}

// ---------------------------------------------------------------------------
// Scalar and vector helpers

void sinCos(float& s, float& c, float angle) {
    s = dmath::sin(angle);
    c = dmath::cos(angle);
}

float safeAtan2(float y, float x) {
    // A y of -0 also passes this test, so a negative x yields +pi here, where the library would
    // return -pi for -0. The origin gives 0.
    if (y == 0.0f) return x < 0.0f ? kPi : 0.0f;
    if (x == 0.0f) return y < 0.0f ? -kHalfPi : kHalfPi;
    return dmath::atan2(y, x);
}

CVector computeNormal(const CVector& a, const CVector& b, const CVector& c) {
    // The order of the points sets the side: (0,0,0), (1,0,0), (1,1,0) give +z, and the reverse
    // order gives -z.
    CVector n = (b - a).crossProduct(c - b);
    n.normalize();
    return n;
}

CVector vectorPerpendicularTo(const CVector& v) {
    const float ax = std::fabs(v.x);
    const float ay = std::fabs(v.y);
    const float az = std::fabs(v.z);
    // Dropping the smallest component keeps the result away from zero for any nonzero v. For (0,
    // 3, 4) it is (0, -4, 3), whose dot product with v is -12 + 12 = 0.
    if (ax <= ay && ax <= az) return {0.0f, -v.z, v.y};
    if (ay <= az) return {-v.z, 0.0f, v.x};
    return {-v.y, v.x, 0.0f};
}

// ---------------------------------------------------------------------------
// Rotation matrices

void CMatrix::identity() {
    m0 = 1.0f, m1 = 0.0f, m2 = 0.0f;
    m3 = 0.0f, m4 = 1.0f, m5 = 0.0f;
    m6 = 0.0f, m7 = 0.0f, m8 = 1.0f;
}

void CMatrix::genMatrix(const CEulerAngles& e) {
    float sp, cp, sh, ch, sb, cb;
    sinCos(sp, cp, e.pitch);
    sinCos(sh, ch, e.heading);
    sinCos(sb, cb, e.bank);
    // extractPBH undoes these products: it reads pitch from m5, heading from m2 and m8, and bank
    // from m3 and m4, so the two functions must change together.
    m0 = ch * cb + sh * sp * sb;
    m1 = -ch * sb + sh * sp * cb;
    m2 = sh * cp;
    m3 = cp * sb;
    m4 = cp * cb;
    m5 = -sp;
    m6 = -sh * cb + ch * sp * sb;
    m7 = sh * sb + ch * sp * cb;
    m8 = ch * cp;
}

void CMatrix::fromQuatL2P(const CQuat& q) {
    // Dividing by the squared length removes the scale of q: w = 2 with x, y, z zero gives s = 0.5
    // and the identity. A zero quaternion has no rotation and must not be passed.
    const float s = 2.0f / (q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    m0 = 1.0f - s * (q.y * q.y + q.z * q.z);
    m1 = s * (q.x * q.y - q.w * q.z);
    m2 = s * (q.x * q.z + q.w * q.y);
    m3 = s * (q.x * q.y + q.w * q.z);
    m4 = 1.0f - s * (q.x * q.x + q.z * q.z);
    m5 = s * (q.y * q.z - q.w * q.x);
    m6 = s * (q.x * q.z - q.w * q.y);
    m7 = s * (q.y * q.z + q.w * q.x);
    m8 = 1.0f - s * (q.x * q.x + q.y * q.y);
}

void CMatrix::setupToLookInDirection(const CVector& d) {
    m2 = d.x;
    m5 = d.y;
    m8 = d.z;
    const float horizontalSq = d.x * d.x + d.z * d.z;
    const float l = dmath::sqrt(horizontalSq);
    if (l < 0.0001f) {
        // Straight up or down: any horizontal side axis will do.
        m0 = 1.0f, m3 = 0.0f, m6 = 0.0f;
        // Up becomes (0, 0, -d.y), so up x forward is +x for either sign of d.y and the matrix is
        // not mirrored.
        m1 = 0.0f, m4 = 0.0f, m7 = -d.y;
    } else {
        const float r = 1.0f / l;
        // Side is (d.z, 0, -d.x) scaled to unit length and up is forward x side. For d = (0.6, 0,
        // 0.8) that gives side (0.8, 0, -0.6) and up (0, 1, 0).
        m0 = d.z * r, m3 = 0.0f, m6 = -d.x * r;
        m1 = -d.x * d.y * r, m4 = horizontalSq * r, m7 = -d.y * d.z * r;
    }
}

CEulerAngles CMatrix::extractPBH() const {
    const float sp = -m5;
    // Near the vertical, m2, m3, m4 and m8 all shrink toward zero and cannot separate heading from
    // bank. With bank taken as 0, m0 is the cosine and -m6 the sine of the heading. The early
    // return also keeps a rounded sp such as 1.0000001 away from asin.
    if (sp < -0.99999f || sp > 0.99999f) return {sp < 0.0f ? -kHalfPi : kHalfPi, dmath::atan2(-m6, m0), 0.0f};
    const float pitch = dmath::asin(sp);
    const float cp = dmath::sqrt(1.0f - sp * sp);
    if (cp <= 1e-7f) return {pitch, dmath::atan2(-m6, m0), 0.0f};
    // Both pairs carry the common factor cp, which is positive here and cancels inside atan2.
    return {pitch, dmath::atan2(m2, m8), dmath::atan2(m3, m4)};
}

bool CMatrix::operator==(const CMatrix& o) const {
    return m0 == o.m0 && m1 == o.m1 && m2 == o.m2 && m3 == o.m3 && m4 == o.m4 && m5 == o.m5 && m6 == o.m6 &&
           m7 == o.m7 && m8 == o.m8;
}

bool CMatrix::isEqualToWithinTolerance(const CMatrix& o, float tol) const {
    // For unit rows the dot product is the cosine of the angle between them, so tol is not a bound
    // on single elements: 0.0001 admits rows about 0.8 degrees apart.
    const float least = 1.0f - tol;
    return m0 * o.m0 + m1 * o.m1 + m2 * o.m2 >= least && m3 * o.m3 + m4 * o.m4 + m5 * o.m5 >= least &&
           m6 * o.m6 + m7 * o.m7 + m8 * o.m8 >= least;
}

bool CMatrix::isMirrored() const {
    const CVector side = getBodyXAxisInInertialSpace();
    const CVector up = getBodyYAxisInInertialSpace();
    const CVector forward = getBodyZAxisInInertialSpace();
    // The cross product is formed first, then the dot product. This triple product is the
    // determinant: +1 for a rotation, -1 once one axis is flipped.
    return side * up.crossProduct(forward) < 0.0f;
}

bool CMatrix::isBadRotMatrix() const {
    constexpr float kTolerance = 0.01f;
    const CVector rows[3] = {{m0, m1, m2}, {m3, m4, m5}, {m6, m7, m8}};
    const CVector columns[3] = {getBodyXAxisInInertialSpace(), getBodyYAxisInInertialSpace(),
                                getBodyZAxisInInertialSpace()};
    // The tolerance applies to squared lengths, so a row or column may be off unit length by only
    // about half a percent: 1.006 squares to 1.012 and fails.
    for (const CVector& r : rows)
        if (std::fabs(r.lengthSq() - 1.0f) > kTolerance) return true;
    for (const CVector& c : columns)
        if (std::fabs(c.lengthSq() - 1.0f) > kTolerance) return true;
    return std::fabs(rows[0] * rows[1]) > kTolerance || std::fabs(rows[0] * rows[2]) > kTolerance ||
           std::fabs(rows[1] * rows[2]) > kTolerance;
}

void matrixConcatonate(CMatrix* out, const CMatrix& a, const CMatrix& b) {
    // Every product is formed before out is written, so out may be a or b.
    const CMatrix r = {
        a.m0 * b.m0 + a.m1 * b.m3 + a.m2 * b.m6, a.m0 * b.m1 + a.m1 * b.m4 + a.m2 * b.m7,
        a.m0 * b.m2 + a.m1 * b.m5 + a.m2 * b.m8, a.m3 * b.m0 + a.m4 * b.m3 + a.m5 * b.m6,
        a.m3 * b.m1 + a.m4 * b.m4 + a.m5 * b.m7, a.m3 * b.m2 + a.m4 * b.m5 + a.m5 * b.m8,
        a.m6 * b.m0 + a.m7 * b.m3 + a.m8 * b.m6, a.m6 * b.m1 + a.m7 * b.m4 + a.m8 * b.m7,
        a.m6 * b.m2 + a.m7 * b.m5 + a.m8 * b.m8,
    };
    *out = r;
}

// Transforms and quaternions.

#include "core/xform.h"

#include "core/mathutil.h"
#include "core/run.h"

namespace {

// The fourth column carries no meaning; builders give it the identity's values
// so that a built transform holds no unset floats.
void setFourthColumn(CXForm& X) {
    X.m[3] = X.m[7] = X.m[11] = 0.0f;
    X.m[15] = 1.0f;
}

// Rows 0 to 2 are the images of the local axes and row 3 is the translation, as points are row
// vectors multiplied from the left. The row's fourth element is not touched.
void setRow(CXForm& X, int row, const CVector& v) {
    X.m[row * 4] = v.x;
    X.m[row * 4 + 1] = v.y;
    X.m[row * 4 + 2] = v.z;
}

CVector getRow(const CXForm& X, int row) {
    return {X.m[row * 4], X.m[row * 4 + 1], X.m[row * 4 + 2]};
}

CMatrix matrixOf(const CEulerAngles& e) {
    CMatrix R;
    R.genMatrix(e);
    return R;
}

CMatrix lookingAlong(const CVector& dir) {
    CMatrix R;
    R.setupToLookInDirection(dir);
    return R;
}

// The four-component dot product.
float dot(const CQuat& a, const CQuat& b) {
    return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
}

} // namespace

// ---------------------------------------------------------------------------
// Building

void CXForm::identity() {
    setRow(*this, 0, kUnitVectorX);
    setRow(*this, 1, kUnitVectorY);
    setRow(*this, 2, kUnitVectorZ);
    setRow(*this, 3, vzero);
    setFourthColumn(*this);
}

// R's triples m0 to m2, m3 to m5 and m6 to m8 become columns here and rows in setupParentToLocal.
// For a pure rotation the transpose is the inverse, so the two transforms undo each other.
void CXForm::setupLocalToParent(const CVector& pos, const CMatrix& R) {
    m[0] = R.m0, m[4] = R.m1, m[8] = R.m2;
    m[1] = R.m3, m[5] = R.m4, m[9] = R.m5;
    m[2] = R.m6, m[6] = R.m7, m[10] = R.m8;
    setRow(*this, 3, pos);
    setFourthColumn(*this);
}

void CXForm::setupLocalToParent(const CVector& pos, const CEulerAngles& e) {
    setupLocalToParent(pos, matrixOf(e));
}

void CXForm::setupLocalToParent(const CVector& pos, const CVector& dir) {
    setupLocalToParent(pos, lookingAlong(dir));
}

void CXForm::setupParentToLocal(const CVector& pos, const CMatrix& R) {
    m[0] = R.m0, m[1] = R.m1, m[2] = R.m2;
    m[4] = R.m3, m[5] = R.m4, m[6] = R.m5;
    m[8] = R.m6, m[9] = R.m7, m[10] = R.m8;
    // The translation is pos taken through the rotation and negated, so that pos itself lands on
    // the origin. With no rotation and pos (5, 0, 0) it is (-5, 0, 0).
    m[12] = -(pos.x * R.m0 + pos.y * R.m3 + pos.z * R.m6);
    m[13] = -(pos.x * R.m1 + pos.y * R.m4 + pos.z * R.m7);
    m[14] = -(pos.x * R.m2 + pos.y * R.m5 + pos.z * R.m8);
    setFourthColumn(*this);
}

void CXForm::setupParentToLocal(const CVector& pos, const CEulerAngles& e) {
    setupParentToLocal(pos, matrixOf(e));
}

void CXForm::setupParentToLocal(const CVector& pos, const CVector& dir) {
    setupParentToLocal(pos, lookingAlong(dir));
}

// A positive angle turns y towards z: at a quarter turn row 1 becomes (0, 0, 1). Likewise
// setupRotY turns z towards x and setupRotZ turns x towards y.
void CXForm::setupRotX(float a) {
    float s, c;
    sinCos(s, c, a);
    setRow(*this, 0, {1.0f, 0.0f, 0.0f});
    setRow(*this, 1, {0.0f, c, s});
    setRow(*this, 2, {0.0f, -s, c});
    setRow(*this, 3, vzero);
    setFourthColumn(*this);
}

void CXForm::setupRotY(float a) {
    float s, c;
    sinCos(s, c, a);
    setRow(*this, 0, {c, 0.0f, -s});
    setRow(*this, 1, {0.0f, 1.0f, 0.0f});
    setRow(*this, 2, {s, 0.0f, c});
    setRow(*this, 3, vzero);
    setFourthColumn(*this);
}

void CXForm::setupRotZ(float a) {
    float s, c;
    sinCos(s, c, a);
    setRow(*this, 0, {c, s, 0.0f});
    setRow(*this, 1, {-s, c, 0.0f});
    setRow(*this, 2, {0.0f, 0.0f, 1.0f});
    setRow(*this, 3, vzero);
    setFourthColumn(*this);
}

void CXForm::setupTranslate(const CVector& t) {
    identity();
    setTrans(t);
}

void CXForm::setupScale(float s) {
    setRow(*this, 0, {s, 0.0f, 0.0f});
    setRow(*this, 1, {0.0f, s, 0.0f});
    setRow(*this, 2, {0.0f, 0.0f, s});
    setRow(*this, 3, vzero);
    setFourthColumn(*this);
}

void CXForm::setupScaleAboutPoint(const CVector& scale, const CVector& point) {
    setRow(*this, 0, {scale.x, 0.0f, 0.0f});
    setRow(*this, 1, {0.0f, scale.y, 0.0f});
    setRow(*this, 2, {0.0f, 0.0f, scale.z});
    // This translation keeps the point fixed. Scaling x by 2 about 3 gives 3 * (1 - 2) = -3, so 3
    // maps to 6 - 3 = 3 and 4 maps to 5.
    setRow(*this, 3, {point.x * (1.0f - scale.x), point.y * (1.0f - scale.y), point.z * (1.0f - scale.z)});
    setFourthColumn(*this);
}

// ---------------------------------------------------------------------------
// Modifying

void CXForm::noRotScale() {
    setRow(*this, 0, kUnitVectorX);
    setRow(*this, 1, kUnitVectorY);
    setRow(*this, 2, kUnitVectorZ);
}

// Row 2 keeps its direction, and row 1 only settles the turn about it, so a skewed row 1 is
// straightened. The last cross product needs no normalizing, being of two perpendicular unit
// vectors. The result is right-handed even if the input was mirrored. Rows 1 and 2 must not be
// parallel or zero.
void CXForm::noScale() {
    CVector forward = getRow(*this, 2);
    forward.normalize();
    CVector side = getRow(*this, 1).crossProduct(forward);
    side.normalize();
    setRow(*this, 0, side);
    setRow(*this, 1, forward.crossProduct(side));
    setRow(*this, 2, forward);
}

void CXForm::setRotationFromQuat(const CQuat& q) {
    // Dividing by the squared length lets q have any length but zero. For w = 1, z = 1 and the
    // rest 0, s is 1 and row 0 becomes (0, 1, 0), a quarter turn about z. The translation and
    // fourth column are left for the caller.
    const float s = 2.0f / (q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    m[0] = 1.0f - s * (q.y * q.y + q.z * q.z);
    m[1] = s * (q.x * q.y + q.w * q.z);
    m[2] = s * (q.x * q.z - q.w * q.y);
    m[4] = s * (q.x * q.y - q.w * q.z);
    m[5] = 1.0f - s * (q.x * q.x + q.z * q.z);
    m[6] = s * (q.y * q.z + q.w * q.x);
    m[8] = s * (q.x * q.z + q.w * q.y);
    m[9] = s * (q.y * q.z - q.w * q.x);
    m[10] = 1.0f - s * (q.x * q.x + q.y * q.y);
}

// ---------------------------------------------------------------------------
// Reading

void CXForm::extractDirMatrix_L2P(CMatrix* out) const {
    *out = {m[0], m[4], m[8], m[1], m[5], m[9], m[2], m[6], m[10]};
}

// Reads the rows straight through, matching setupParentToLocal, where the L2P version reads the
// columns. Any scale in the transform comes out with it.
void CXForm::extractDirMatrix_P2L(CMatrix* out) const {
    *out = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
}

CEulerAngles CXForm::extractPBH_L2P() const {
    // Each element is divided by the length of its column of A, which removes a
    // uniform scale.
    const auto inverseLength = [this](int column) {
        const float len = CVector(m[column], m[column + 4], m[column + 8]).length();
        // A column of zero length gives the factor 0, so its elements count as 0 instead of
        // becoming infinite or NaN.
        return len == 0.0f ? 0.0f : 1.0f / len;
    };
    const float k0 = inverseLength(0);
    const float k1 = inverseLength(1);
    const float k2 = inverseLength(2);
    const float sp = -(m[9] * k1);
    float pitch, cp;
    // Snaps pitches within about a quarter of a degree of straight up or down, and keeps asin away
    // from arguments that rounding has pushed past 1.
    if (sp < -0.99999f) {
        pitch = -kHalfPi;
        cp = 0.0f;
    } else if (sp > 0.99999f) {
        pitch = kHalfPi;
        cp = 0.0f;
    } else {
        pitch = dmath::asin(sp);
        cp = dmath::sqrt(1.0f - sp * sp);
    }
    // Looking straight up or down, heading and bank turn about the same line and only their
    // combination can be read. It all goes to heading, taken from row 0, and bank is 0.
    if (cp < 1e-7f) return {pitch, dmath::atan2(-(m[2] * k2), m[0] * k0), 0.0f};
    // The bank needs no factor: m[1] and m[5] lie in the same column, so its scale cancels in the
    // quotient.
    return {pitch, dmath::atan2(m[8] * k0, m[10] * k2), dmath::atan2(m[1], m[5])};
}

// Covers the upper 3x3 only: 8 for a uniform scale of 2, negative for a mirroring transform, 0
// when the axes are flattened into a plane.
float determinant(const CXForm& X) {
    const float* x = X.m;
    return x[0] * (x[5] * x[10] - x[9] * x[6]) - x[4] * (x[1] * x[10] - x[9] * x[2]) +
           x[8] * (x[1] * x[6] - x[5] * x[2]);
}

// ---------------------------------------------------------------------------
// Combining

void matrixConcatenate(CXForm* out, const CXForm& a, const CXForm& b) {
    const float* A = a.m;
    const float* B = b.m;
    // All of b is read first; row i of the result needs only row i of a, which is
    // read in full before that row is written. So out may be a or b.
    const float b0 = B[0], b1 = B[1], b2 = B[2];
    const float b4 = B[4], b5 = B[5], b6 = B[6];
    const float b8 = B[8], b9 = B[9], b10 = B[10];
    const float b12 = B[12], b13 = B[13], b14 = B[14];
    float* o = out->m;
    for (int row = 0; row < 12; row += 4) {
        const float r0 = A[row], r1 = A[row + 1], r2 = A[row + 2];
        o[row] = r0 * b0 + r1 * b4 + r2 * b8;
        o[row + 1] = r0 * b1 + r1 * b5 + r2 * b9;
        o[row + 2] = r0 * b2 + r1 * b6 + r2 * b10;
    }
    // The result applies a first, then b, so a's translation passes through b's rows before b's
    // own is added. Moving by 1 and then scaling by 2 gives a translation of 2; scaling first
    // gives 1.
    const float t0 = A[12], t1 = A[13], t2 = A[14];
    o[12] = t0 * b0 + t1 * b4 + t2 * b8 + b12;
    o[13] = t0 * b1 + t1 * b5 + t2 * b9 + b13;
    o[14] = t0 * b2 + t1 * b6 + t2 * b10 + b14;
    setFourthColumn(*out);
}

CXForm CXForm::operator*(const CXForm& B) const {
    CXForm r;
    matrixConcatenate(&r, *this, B);
    return r;
}

CXForm& CXForm::operator*=(const CXForm& B) {
    matrixConcatenate(this, *this, B);
    return *this;
}

// Compares exactly and skips the fourth column, so a difference there does not count. A NaN in a
// compared element makes a transform unequal even to itself.
bool CXForm::operator==(const CXForm& o) const {
    for (int row = 0; row < 16; row += 4)
        if (m[row] != o.m[row] || m[row + 1] != o.m[row + 1] || m[row + 2] != o.m[row + 2]) return false;
    return true;
}

CXForm inverse(const CXForm& X) {
    const float d = determinant(X);
    // Only an exact zero is refused; a nearly flat transform passes and yields very large
    // elements.
    if (d == 0.0f) GTFO("inverse() - Singular matrix");
    const float r = 1.0f / d;
    const float* x = X.m;
    CXForm inv;
    float* o = inv.m;
    o[0] = (x[5] * x[10] - x[9] * x[6]) * r;
    o[1] = -(x[1] * x[10] - x[9] * x[2]) * r;
    o[2] = (x[1] * x[6] - x[5] * x[2]) * r;
    o[4] = -(x[4] * x[10] - x[8] * x[6]) * r;
    o[5] = (x[0] * x[10] - x[8] * x[2]) * r;
    o[6] = -(x[0] * x[6] - x[4] * x[2]) * r;
    o[8] = (x[4] * x[9] - x[8] * x[5]) * r;
    o[9] = -(x[0] * x[9] - x[8] * x[1]) * r;
    o[10] = (x[0] * x[5] - x[4] * x[1]) * r;
    // Needs the finished 3x3 part, which carries the old translation back before it is negated.
    // For a scale of 2 with translation (6, 0, 0) the inverse scales by 0.5 and moves by -3, so 1
    // goes to 8 and back to 1.
    setRow(inv, 3, -inv.rotate(X.extractTrans()));
    setFourthColumn(inv);
    return inv;
}

// ---------------------------------------------------------------------------
// Quaternions

CQuat CQuat::operator*(const CQuat& b) const {
    // The cross terms are those of b x a, so the product turns by this quaternion first and then
    // by b, the same order as multiplying the matching transforms.
    const CQuat& a = *this;
    return {a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z), a.w * b.x + b.w * a.x + a.z * b.y - a.y * b.z,
            a.w * b.y + b.w * a.y + a.x * b.z - a.z * b.x, a.w * b.z + b.w * a.z + a.y * b.x - a.x * b.y};
}

void CQuat::extractAngleAndAxis(float* angle, CVector* axis) const {
    const CVector v(x, y, z);
    const float len = v.length();
    // atan2 uses only the ratio of the two parts, so q need not be unit length. Half a turn has w
    // = 0 and gives 2 * pi/2 = pi. Without a vector part the axis is reported as zero; either
    // output may be null.
    if (angle) *angle = wrapPi(2.0f * dmath::atan2(len, w));
    if (axis) *axis = len > 0.0f ? v / len : vzero;
}

// The axis must be unit length for a unit result, since it is not normalized here.
CQuat quatRotAxis(float angle, const CVector& axis) {
    float s, c;
    sinCos(s, c, angle * 0.5f);
    return {c, s * axis.x, s * axis.y, s * axis.z};
}

// Scales the angle and keeps the axis: a quarter turn to the power 0.5 is an eighth of a turn. An
// identity q has a zero axis and angle 0, and comes back as the identity.
CQuat quatPow(const CQuat& q, float e) {
    float angle;
    CVector axis;
    q.extractAngleAndAxis(&angle, &axis);
    return quatRotAxis(angle * e, axis);
}

CQuat quatLog(const CQuat& q) {
    // Rounding can carry w slightly beyond 1 or -1, where acos has no value, so those ends are
    // answered directly.
    const float theta = q.w <= -1.0f ? kPi : q.w >= 1.0f ? 0.0f : dmath::acos(q.w);
    return {0.0f, theta * q.x, theta * q.y, theta * q.z};
}

CQuat quatExp(const CQuat& q) {
    const float theta = CVector(q.x, q.y, q.z).length();
    // Avoids 0 / 0 for a zero vector part. The scalar part of the input is not used.
    if (theta == 0.0f) return {1.0f, 0.0f, 0.0f, 0.0f};
    float s, c;
    sinCos(s, c, theta);
    return {c, q.x * s / theta, q.y * s / theta, q.z * s / theta};
}

CQuat slerp(const CQuat& q0, const CQuat& q1, float t) {
    if (t <= 0.0f) return q0;
    if (t >= 1.0f) return q1;
    CQuat to = q1;
    float c = dot(q0, q1);
    // q and -q are the same rotation, so flipping the target when the dot product is negative
    // takes the shorter way round.
    if (c < 0.0f) {
        to = {-q1.w, -q1.x, -q1.y, -q1.z};
        c = -c;
    }
    float k0, k1;
    // For nearly equal inputs the sine below approaches 0, so plain linear weights replace the
    // division. With 60 degrees between them and t = 0.5, both weights are sin 30 / sin 60, about
    // 0.577. The inputs must be unit length.
    if (c > 0.99999f) {
        k0 = 1.0f - t;
        k1 = t;
    } else {
        const float s = dmath::sqrt(1.0f - c * c);
        const float omega = dmath::atan2(s, c);
        k0 = dmath::sin((1.0f - t) * omega) / s;
        k1 = dmath::sin(t * omega) / s;
    }
    return {k0 * q0.w + k1 * to.w, k0 * q0.x + k1 * to.x, k0 * q0.y + k1 * to.y, k0 * q0.z + k1 * to.z};
}

CQuat squad(const CQuat& q1, const CQuat& q2, const CQuat& s1, const CQuat& s2, float t) {
    const CQuat a = slerp(s1, s2, t);
    const CQuat b = slerp(q1, q2, t);
    // The weight is 0 at both ends and peaks at 0.5 for t = 0.5, so the curve meets q1 and q2
    // while s1 and s2 only bend it in between.
    return slerp(b, a, 2.0f * t * (1.0f - t));
}

CQuat squad_computeIntermediatePoint(const CQuat& prev, const CQuat& cur, const CQuat& next) {
    // The scalar part is negated here, not the vector part; camera paths depend on
    // the curves this choice gives.
    const CQuat inv(-cur.w, cur.x, cur.y, cur.z);
    // For unit inputs with prev, cur and next equal, both products are (-1, 0, 0, 0), their logs
    // are zero and the result is cur itself.
    const CQuat l1 = quatLog(next * inv);
    const CQuat l2 = quatLog(prev * inv);
    const CQuat e = quatExp(
        {-0.25f * (l1.w + l2.w), -0.25f * (l1.x + l2.x), -0.25f * (l1.y + l2.y), -0.25f * (l1.z + l2.z)});
    return e * cur;
}

CQuat quatRotVectorIntoVector(const CVector& a, const CVector& b) {
    float d = a * b;
    // The inputs are taken as unit vectors; rounding past 1 or -1 is clamped, and a NaN becomes 0.
    if (!(d >= -1.0f && d <= 1.0f)) d = d < -1.0f ? -1.0f : d > 1.0f ? 1.0f : 0.0f;
    CVector c = a.crossProduct(b);
    const float w = dmath::sqrt(0.5f * (1.0f + d));
    if (w >= 0.02f) {
        // w is the cosine of half the angle, and the cross product is as long as the sine of the
        // whole one, so 0.5 / w turns it into the sine of the half. For perpendicular inputs w is
        // 0.7071 and so is the length of v.
        const CVector v = c * 0.5f / w;
        return {w, v.x, v.y, v.z};
    }
    // Nearly opposite: any axis perpendicular to a serves.
    if (c.length() < 1e-6f) {
        // A cross product with Y vanishes if a runs along Y itself, so X takes over there.
        c = a.crossProduct(kUnitVectorY);
        if (c.length() < 0.01f) c = a.crossProduct(kUnitVectorX);
    }
    c = c / c.length();
    const CVector v = c * dmath::sqrt(1.0f - w * w);
    return {w, v.x, v.y, v.z};
}

CXForm quat2xform(const CQuat& q) {
    CXForm X;
    X.setRotationFromQuat(q);
    setRow(X, 3, vzero);
    setFourthColumn(X);
    return X;
}

CQuat xform2quat(const CXForm& X) {
    const float* x = X.m;
    // For a rotation the trace is 4w^2 - 1, so r is 2w; the identity has trace 3, r = 2 and w = 1.
    // The other branches solve for the largest of x, y and z, which keeps the divisor r away from
    // 0. The rows must be free of scale.
    const float trace = x[0] + x[5] + x[10];
    if (trace > 0.0f) {
        const float r = dmath::sqrt(1.0f + trace);
        const float s = 0.5f / r;
        return {0.5f * r, s * (x[6] - x[9]), s * (x[8] - x[2]), s * (x[1] - x[4])};
    }
    if (x[0] > x[5] && x[0] > x[10]) {
        const float r = dmath::sqrt(1.0f + x[0] - (x[5] + x[10]));
        const float s = 0.5f / r;
        return {s * (x[6] - x[9]), 0.5f * r, s * (x[1] + x[4]), s * (x[2] + x[8])};
    }
    if (!(x[0] > x[5]) && x[5] > x[10]) {
        const float r = dmath::sqrt(1.0f + x[5] - (x[10] + x[0]));
        const float s = 0.5f / r;
        return {s * (x[8] - x[2]), s * (x[4] + x[1]), 0.5f * r, s * (x[6] + x[9])};
    }
    const float r = dmath::sqrt(1.0f + x[10] - (x[0] + x[5]));
    const float s = 0.5f / r;
    return {s * (x[1] - x[4]), s * (x[8] + x[2]), s * (x[9] + x[6]), 0.5f * r};
}

CQuat euler2quat_L2P(const CEulerAngles& e) {
    float sp, cp, sh, ch, sb, cb;
    sinCos(sp, cp, e.pitch * 0.5f);
    sinCos(sh, ch, e.heading * 0.5f);
    sinCos(sb, cb, e.bank * 0.5f);
    // This is the product of bank about z, then pitch about x, then heading about y, written out
    // in half angles.
    return {ch * cb * cp + sh * sb * sp, ch * cb * sp + sh * sb * cp, sh * cb * cp - ch * sb * sp,
            ch * sb * cp - sh * cb * sp};
}

CEulerAngles quat2euler_L2P(const CQuat& q) {
    // Gives the angles extractPBH_L2P would read from the matching transform, with the same snap
    // near vertical; q must be unit length. Both atan2 arguments are half the matrix elements,
    // which leaves the angle unchanged.
    const float sp = 2.0f * (q.w * q.x - q.y * q.z);
    if (sp < -0.99999f || sp > 0.99999f)
        return {sp < 0.0f ? -kHalfPi : kHalfPi,
                dmath::atan2(q.w * q.y - q.x * q.z, 0.5f - q.y * q.y - q.z * q.z), 0.0f};
    return {dmath::asin(sp), dmath::atan2(q.x * q.z + q.w * q.y, 0.5f - q.x * q.x - q.y * q.y),
            dmath::atan2(q.x * q.y + q.w * q.z, 0.5f - q.x * q.x - q.z * q.z)};
}

CXForm xformTween(const CXForm& a, const CXForm& b, float t) {
    if (t <= 0.0f) return a;
    if (t >= 1.0f) return b;
    // Separate each row's length (the scale along that local axis) from its
    // direction; a zero-length row has no direction and divides by zero.
    CXForm na = a, nb = b;
    float la[3], lb[3];
    for (int row = 0; row < 3; ++row) {
        la[row] = getRow(a, row).length();
        lb[row] = getRow(b, row).length();
        // xform2quat expects unit rows, so the scale is taken out first and put back after the
        // slerp. From length 1 to 3, t = 0.5 gives 1 + 0.5 * 2 = 2.
        setRow(na, row, getRow(a, row) / la[row]);
        setRow(nb, row, getRow(b, row) / lb[row]);
    }
    CXForm result;
    result.setRotationFromQuat(slerp(xform2quat(na), xform2quat(nb), t));
    for (int row = 0; row < 3; ++row)
        setRow(result, row, getRow(result, row) * (la[row] + t * (lb[row] - la[row])));
    // The translation moves in a straight line, independent of the turning; the rotation steps
    // above have not written this row.
    setRow(result, 3, a.extractTrans() * (1.0f - t) + b.extractTrans() * t);
    setFourthColumn(result);
    return result;
}

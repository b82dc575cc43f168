// Transforms and quaternions: placing one space in another, composing and
// inverting placements, and blending orientations.
#pragma once

#include "core/dirmat.h"

// ---------------------------------------------------------------------------
// Transforms

// A 4x4 affine transform stored row by row and acting on row vectors:
// p' = (p, 1) * X. Rows 0 to 2 hold the linear part A, row 3 the translation;
// the fourth column means nothing (no operation reads it). A local-to-parent
// transform holds the transpose of its CMatrix (row i is local axis i in parent
// space); a parent-to-local one holds the CMatrix itself. a * b applies a first.
class CXForm {
public:
    float m[16]; // element k is row k / 4, column k % 4

    // Linear part only (no translation): for local-to-parent, R * v.
    CVector rotate(const CVector& v) const {
        return {v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
                v.x * m[2] + v.y * m[6] + v.z * m[10]};
    }

    // Builders: each overwrites the whole transform.
    void identity();
    void setupLocalToParent(const CVector& pos, const CMatrix& R);
    void setupLocalToParent(const CVector& pos, const CEulerAngles& e);
    // R as CMatrix::setupToLookInDirection(dir) builds it; dir of unit length.
    void setupLocalToParent(const CVector& pos, const CVector& dir);
    void setupParentToLocal(const CVector& pos, const CMatrix& R);
    void setupParentToLocal(const CVector& pos, const CEulerAngles& e);
    void setupParentToLocal(const CVector& pos, const CVector& dir);
    // Local-to-parent rotations turning the same way as pitch, heading and bank.
    void setupRotX(float a);
    void setupRotY(float a);
    void setupRotZ(float a);
    void setupTranslate(const CVector& t);
    void setupScale(float s);
    // Scales by `scale` per axis, keeping `point` fixed.
    void setupScaleAboutPoint(const CVector& scale, const CVector& point);

    // In place.
    void noTrans() { m[12] = m[13] = m[14] = 0.0f; }
    void noRotScale();
    // Removes scale and shear, keeping the direction of row 2 (forward).
    void noScale();
    void setTrans(const CVector& t) {
        m[12] = t.x;
        m[13] = t.y;
        m[14] = t.z;
    }
    // The linear part of a local-to-parent transform from the quaternion q
    // (which need not be of unit length); the translation is kept.
    void setRotationFromQuat(const CQuat& q);

    CVector extractTrans() const { return {m[12], m[13], m[14]}; }
    CVector extractPos_L2P() const { return extractTrans(); }
    // The orientation of a local-to-parent transform (the transpose of A).
    void extractDirMatrix_L2P(CMatrix* out) const;
    // The orientation of a parent-to-local transform (A itself).
    void extractDirMatrix_P2L(CMatrix* out) const;
    // The Euler angles of a local-to-parent transform, unaffected by uniform scale.
    CEulerAngles extractPBH_L2P() const;

    // this * B: this applies first. B may be this object.
    CXForm operator*(const CXForm& B) const;
    CXForm& operator*=(const CXForm& B);
    // Compares the twelve meaningful elements.
    bool operator==(const CXForm& o) const;
};

// The point p through X.
inline CVector operator*(const CVector& p, const CXForm& X) {
    return {p.x * X.m[0] + p.y * X.m[4] + p.z * X.m[8] + X.m[12],
            p.x * X.m[1] + p.y * X.m[5] + p.z * X.m[9] + X.m[13],
            p.x * X.m[2] + p.y * X.m[6] + p.z * X.m[10] + X.m[14]};
}
inline CVector& operator*=(CVector& p, const CXForm& X) {
    return p = p * X;
}

// out = a * b without a temporary; out may be a or b.
void matrixConcatenate(CXForm* out, const CXForm& a, const CXForm& b);
// The determinant of the linear part.
float determinant(const CXForm& X);
// The inverse affine transform; fatal for a determinant of exactly 0.
CXForm inverse(const CXForm& X);

// ---------------------------------------------------------------------------
// Quaternions

// w, x, y, z with the scalar first; unset by default. q and -q are the same
// rotation. The product a * b is the rotation a followed by b (the Hamilton
// product b a), matching the order of transforms.
class CQuat {
public:
    float w, x, y, z;

    CQuat() = default;
    constexpr CQuat(float w_, float x_, float y_, float z_) : w(w_), x(x_), y(y_), z(z_) {}

    void identity() {
        w = 1.0f;
        x = y = z = 0.0f;
    }
    CQuat operator*(const CQuat& b) const;
    CQuat& operator*=(const CQuat& b) { return *this = *this * b; }
    // Angle in [-pi, pi] and unit axis ((0, 0, 0) without one); either pointer may
    // be null.
    void extractAngleAndAxis(float* angle, CVector* axis) const;
};

// The rotation by angle about the unit axis (the axis is not normalised here).
CQuat quatRotAxis(float angle, const CVector& axis);
// q's angle scaled by e about q's axis.
CQuat quatPow(const CQuat& q, float e);
// The engine's logarithm: the vector part times the angle acos(w), not divided by
// its sine.
CQuat quatLog(const CQuat& q);
// The exponential of the vector part (w is ignored).
CQuat quatExp(const CQuat& q);
// Spherical interpolation along the shorter arc; not renormalised.
CQuat slerp(const CQuat& q0, const CQuat& q1, float t);
// Spherical quadrangle interpolation from q1 to q2 with control points s1, s2.
CQuat squad(const CQuat& q1, const CQuat& q2, const CQuat& s1, const CQuat& s2, float t);
// The squad control point of key cur between its neighbours.
CQuat squad_computeIntermediatePoint(const CQuat& prev, const CQuat& cur, const CQuat& next);
// The shortest rotation taking unit vector a onto unit vector b.
CQuat quatRotVectorIntoVector(const CVector& a, const CVector& b);

// A local-to-parent rotation by q with translation 0.
CXForm quat2xform(const CQuat& q);
// The quaternion of a local-to-parent transform's rotation.
CQuat xform2quat(const CXForm& X);
// The same rotation as CMatrix::genMatrix(e).
CQuat euler2quat_L2P(const CEulerAngles& e);
// The angles extractPBH reads from the matrix of the unit quaternion q.
CEulerAngles quat2euler_L2P(const CQuat& q);
// Between a and b: rotation spherically, per-axis scale and translation linearly.
CXForm xformTween(const CXForm& a, const CXForm& b, float t);

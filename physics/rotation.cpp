// Vector, 3x4 matrix and quaternion kernels of the rigid-body layer.
#include "physics/rotation.h"

#include "core/dirmat.h"

#include <cmath>

// Scalar kernels that build, check and convert the rotations and quaternions of the rigid-body
// layer. The functions share no state and write only through their output pointers. dRFrom2Axes
// builds a matrix and lets isValidR decide whether to accept it, while the four public quaternion
// products run through one helper that differs only in signs. dQtoR and dRtoQ convert between the
// two forms and expect a unit quaternion and a proper rotation. Degenerate vectors and quaternions
// fall back to a fixed unit value instead of dividing by zero.
void Normalize3(float* a) {
    float aa[3] = {std::fabs(a[0]), std::fabs(a[1]), std::fabs(a[2])};
    int big = 0;
    if (aa[1] > aa[0]) big = 1;
    if (aa[2] > aa[big]) big = 2;
    if (aa[big] == 0.0f) {
        a[0] = 1.0f;
        a[1] = 0.0f;
        a[2] = 0.0f;
        return;
    }
    // Dividing by the largest magnitude first keeps the squares from
    // overflowing for large inputs.
    int i1 = (big + 1) % 3, i2 = (big + 2) % 3;
    float u = a[i1] / aa[big];
    float v = a[i2] / aa[big];
    // The largest component has become 1 or -1, so the root is at least 1. For (0, 3, -4), u = 0,
    // v = 0.75 and l = 0.8, giving (0, 0.6, -0.8).
    float l = 1.0f / dmath::sqrt(1.0f + u * u + v * v);
    a[big] = a[big] > 0.0f ? l : -l;
    a[i1] = u * l;
    a[i2] = v * l;
}

void Normalize4(float* q) {
    float l = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    if (l > 0.0f) {
        l = dmath::sqrt(l);
        q[0] /= l;
        q[1] /= l;
        q[2] /= l;
        // A zero or NaN squared length fails the test above and gives the identity quaternion.
        q[3] /= l;
    } else {
        q[0] = 1.0f;
        q[1] = q[2] = q[3] = 0.0f;
    }
}

void dRSetIdentity(float* R) {
    for (int i = 0; i < 12; ++i) R[i] = 0.0f;
    R[0] = R[5] = R[10] = 1.0f;
}

int isValidR(const float* R) {
    float det = R[0] * (R[5] * R[10] - R[6] * R[9]) - R[1] * (R[4] * R[10] - R[6] * R[8]) +
                R[2] * (R[4] * R[9] - R[5] * R[8]);
    // Written as a negated less-than so that a NaN determinant is rejected too. The fourth column
    // must be exactly 0, with no tolerance.
    if (!(std::fabs(det - 1.0f) < 2.3841858e-6f)) return 0;
    return R[3] == 0.0f && R[7] == 0.0f && R[11] == 0.0f;
}

// Gram-Schmidt: a becomes column 0, b minus its part along a becomes column 1, and their cross
// product column 2. With a = (2, 0, 0) and b = (3, 4, 0), k is 3 and the result is the identity. A
// zero a, or a b parallel to it, returns early without writing that pass's matrix.
void dRFrom2Axes(float* R, float ax, float ay, float az, float bx, float by, float bz) {
    for (int pass = 0; pass < 2; ++pass) {
        float l = dmath::sqrt(ax * ax + ay * ay + az * az);
        if (l <= 0.0f) return;
        ax /= l;
        ay /= l;
        az /= l;
        float k = ax * bx + ay * by + az * bz;
        bx -= k * ax;
        by -= k * ay;
        bz -= k * az;
        l = dmath::sqrt(bx * bx + by * by + bz * bz);
        if (l <= 0.0f) return;
        bx /= l;
        by /= l;
        bz /= l;
        R[0] = ax;
        R[4] = ay;
        R[8] = az;
        R[1] = bx;
        R[5] = by;
        R[9] = bz;
        R[2] = ay * bz - az * by;
        R[6] = az * bx - ax * bz;
        R[10] = ax * by - ay * bx;
        R[3] = R[7] = R[11] = 0.0f;
        // A second pass starts from the already orthonormalised axes, which removes rounding left
        // by the first.
        if (isValidR(R)) return;
    }
    dRSetIdentity(R);
}

namespace {

// Hamilton product of (bw, bv) and (cw, cv) with the vector parts' signs given.
void quatProduct(float* qa, const float* qb, float sb, const float* qc, float sc) {
    assert(qa != qb && qa != qc);
    float bx = sb * qb[1], by = sb * qb[2], bz = sb * qb[3];
    float cx = sc * qc[1], cy = sc * qc[2], cz = sc * qc[3];
    qa[0] = qb[0] * qc[0] - bx * cx - by * cy - bz * cz;
    qa[1] = qb[0] * cx + bx * qc[0] + by * cz - bz * cy;
    qa[2] = qb[0] * cy + by * qc[0] + bz * cx - bx * cz;
    qa[3] = qb[0] * cz + bz * qc[0] + bx * cy - by * cx;
}

} // namespace

void dQMultiply0(float* qa, const float* qb, const float* qc) {
    quatProduct(qa, qb, 1.0f, qc, 1.0f);
}
// Negating a vector part conjugates that factor, which for a unit quaternion is its inverse; this
// gives the inverse of qb times qc.
void dQMultiply1(float* qa, const float* qb, const float* qc) {
    quatProduct(qa, qb, -1.0f, qc, 1.0f);
}
void dQMultiply2(float* qa, const float* qb, const float* qc) {
    quatProduct(qa, qb, 1.0f, qc, -1.0f);
}
void dQMultiply3(float* qa, const float* qb, const float* qc) {
    quatProduct(qa, qb, -1.0f, qc, -1.0f);
}

// Leaves R[3], R[7] and R[11] unwritten, so the caller must have zeroed them for isValidR to
// accept the result.
void dQtoR(const float* q, float* R) {
    float w = q[0], x = q[1], y = q[2], z = q[3];
    R[0] = 1.0f - 2.0f * (y * y + z * z);
    R[1] = 2.0f * (x * y - w * z);
    R[2] = 2.0f * (x * z + w * y);
    R[4] = 2.0f * (x * y + w * z);
    R[5] = 1.0f - 2.0f * (x * x + z * z);
    R[6] = 2.0f * (y * z - w * x);
    R[8] = 2.0f * (x * z - w * y);
    R[9] = 2.0f * (y * z + w * x);
    R[10] = 1.0f - 2.0f * (x * x + y * y);
}

void dRtoQ(const float* R, float* q) {
    float tr = R[0] + R[5] + R[10];
    // The trace is 4w² - 1, so here s = 2|w| is at least 1 and the division is well conditioned.
    if (tr >= 0.0f) {
        float s = dmath::sqrt(tr + 1.0f);
        q[0] = 0.5f * s;
        float h = 0.5f / s;
        q[1] = (R[9] - R[6]) * h;
        q[2] = (R[2] - R[8]) * h;
        q[3] = (R[4] - R[1]) * h;
        return;
    }
    int big = 0;
    if (R[5] > R[0]) big = 1;
    // 5 * big indexes the diagonal: 0 for R[0], 5 for R[5].
    if (R[10] > R[5 * big]) big = 2;
    if (big == 0) {
        // Solving for the largest vector component first keeps s away from 0. A half turn about x
        // has diagonal (1, -1, -1), so s = 2 and q = (0, 1, 0, 0).
        float s = dmath::sqrt(R[0] - (R[5] + R[10]) + 1.0f);
        q[1] = 0.5f * s;
        float h = 0.5f / s;
        q[2] = (R[1] + R[4]) * h;
        q[3] = (R[8] + R[2]) * h;
        q[0] = (R[9] - R[6]) * h;
    } else if (big == 1) {
        float s = dmath::sqrt(R[5] - (R[10] + R[0]) + 1.0f);
        q[2] = 0.5f * s;
        float h = 0.5f / s;
        q[3] = (R[6] + R[9]) * h;
        q[1] = (R[1] + R[4]) * h;
        q[0] = (R[2] - R[8]) * h;
    } else {
        float s = dmath::sqrt(R[10] - (R[0] + R[5]) + 1.0f);
        q[3] = 0.5f * s;
        float h = 0.5f / s;
        q[1] = (R[8] + R[2]) * h;
        q[2] = (R[6] + R[9]) * h;
        q[0] = (R[4] - R[1]) * h;
    }
}

// Half the product of (0, w) and q, with w on the left and so in world axes. The result is a rate,
// not a unit quaternion.
void dWtoDQ(const float* w, const float* q, float* dq) {
    assert(dq != q && dq != w);
    dq[0] = 0.5f * (-w[0] * q[1] - w[1] * q[2] - w[2] * q[3]);
    dq[1] = 0.5f * (w[0] * q[0] + w[1] * q[3] - w[2] * q[2]);
    dq[2] = 0.5f * (-w[0] * q[3] + w[1] * q[0] + w[2] * q[1]);
    dq[3] = 0.5f * (w[0] * q[2] - w[1] * q[1] + w[2] * q[0]);
}

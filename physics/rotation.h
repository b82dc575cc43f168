// Vector, 3x4 matrix and quaternion kernels of the rigid-body layer.
//
// Vectors are three floats (four where stored in a record, the fourth unread).
// A rotation is three rows of four floats: element (i, j) at index 4i + j, the
// fourth column 0; column j is the rotated frame's j-th axis in world space.
// Quaternions are (w, x, y, z). No output may overlap an input.
#pragma once

#include <cassert>

inline float dDOT(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// A row of a with a matrix column of b.
inline float dDOT14(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[4] + a[2] * b[8];
}
// A matrix column of a with the vector b.
inline float dDOT41(const float* a, const float* b) {
    return a[0] * b[0] + a[4] * b[1] + a[8] * b[2];
}
// Two matrix columns.
inline float dDOT44(const float* a, const float* b) {
    return a[0] * b[0] + a[4] * b[4] + a[8] * b[8];
}

// A = B·C.
inline void dMULTIPLY0_331(float* A, const float* B, const float* C) {
    assert(A != C);
    A[0] = dDOT(B, C);
    A[1] = dDOT(B + 4, C);
    A[2] = dDOT(B + 8, C);
}
// A = Bᵀ·C.
inline void dMULTIPLY1_331(float* A, const float* B, const float* C) {
    assert(A != C);
    A[0] = dDOT41(B, C);
    A[1] = dDOT41(B + 1, C);
    A[2] = dDOT41(B + 2, C);
}
// A = B·C on the 3x3 parts; A's fourth column is left as it is.
inline void dMULTIPLY0_333(float* A, const float* B, const float* C) {
    assert(A != B && A != C);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) A[4 * i + j] = dDOT14(B + 4 * i, C + j);
}

inline void dCROSS(float* out, const float* a, const float* b) {
    assert(out != a && out != b);
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void Normalize3(float* a);
void Normalize4(float* q);

void dRSetIdentity(float* R);
int isValidR(const float* R);
void dRFrom2Axes(float* R, float ax, float ay, float az, float bx, float by, float bz);

void dQMultiply0(float* qa, const float* qb, const float* qc);
void dQMultiply1(float* qa, const float* qb, const float* qc);
void dQMultiply2(float* qa, const float* qb, const float* qc);
void dQMultiply3(float* qa, const float* qb, const float* qc);
void dQtoR(const float* q, float* R);
void dRtoQ(const float* R, float* q);
void dWtoDQ(const float* w, const float* q, float* dq);

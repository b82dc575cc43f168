// MTX: plain single-precision matrix maths.

#include "sdk/mtx.h"

#include <cstring>

// Builds, inverts and transposes 3x4 transforms. The inverse and the transpose work in a local
// matrix and copy it out at the end, so that out may be the input itself.
void C_MTXIdentity(Mtx m) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
}

u32 C_MTXInverse(const Mtx m, Mtx out) {
    const float det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                      m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                      m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // Only an exact zero is refused; a tiny determinant goes on with a very large r.
    if (det == 0.0f) return 0;
    const float r = 1.0f / det;
    Mtx t;
    t[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * r;
    t[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * r;
    t[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * r;
    t[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * r;
    t[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * r;
    t[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * r;
    t[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * r;
    t[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * r;
    t[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * r;
    // The new translation is minus the inverted 3x3 part times the old one: a scale of 2 with
    // translation (4,0,0) gives 0.5 on the diagonal and -2 here.
    for (int i = 0; i < 3; ++i) t[i][3] = -(t[i][0] * m[0][3] + t[i][1] * m[1][3] + t[i][2] * m[2][3]);
    std::memcpy(out, t, sizeof(Mtx));
    return 1;
}

void C_MTXTranspose(const Mtx m, Mtx out) {
    Mtx t;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) t[r][c] = m[c][r];
        t[r][3] = 0.0f;
    }
    std::memcpy(out, t, sizeof(Mtx));
}

// A joint type of the tests' own: `rows` rows that hold the two bodies'
// linear velocities together along x, y and z (and nothing for rows beyond 3);
// and a buffer of rows as the solver lays them out, for the joints' row tests.
#pragma once

#include "physics/velocity.h"

#include <cstring>
#include <limits>

namespace physicstest {

// Rows as the solver lays them out, with the solver's presets.
struct RowBuffer {
    float rows[6 * 32];
    float c[6], cfm[6], lo[6], hi[6];
    int32_t findex[6];
    dxJoint::Info2 info;

    explicit RowBuffer(float fps = 60.0f, float erp = 0.5f) {
        std::memset(rows, 0, sizeof(rows));
        for (int i = 0; i < 6; ++i) {
            c[i] = 0;
            cfm[i] = 0.00001f;
            lo[i] = -std::numeric_limits<float>::infinity();
            hi[i] = std::numeric_limits<float>::infinity();
            findex[i] = -1;
        }
        info = {fps, erp, rows, rows + 4, rows + 8, rows + 12, 32, c, cfm, lo, hi, findex};
    }
    const float* J1l(int row) const { return rows + 32 * row; }
    const float* J1a(int row) const { return rows + 32 * row + 4; }
    const float* J2l(int row) const { return rows + 32 * row + 8; }
    const float* J2a(int row) const { return rows + 32 * row + 12; }
};

struct STestJoint : dxJoint {
    int rows;
};

inline void testJointInit(dxJoint* j) {
    static_cast<STestJoint*>(j)->rows = 3;
}
inline void testJointInfo1(dxJoint* j, dxJoint::Info1* info) {
    info->m = static_cast<STestJoint*>(j)->rows;
    info->nub = info->m;
}
inline void testJointInfo2(dxJoint* j, dxJoint::Info2* info) {
    int n = static_cast<STestJoint*>(j)->rows;
    for (int k = 0; k < n && k < 3; ++k) {
        info->J1l[k * info->rowskip + k] = 1.0f;
        if (j->node[1].body) info->J2l[k * info->rowskip + k] = -1.0f;
    }
}

inline dxJointVtable testJointVtable = {static_cast<int32_t>(sizeof(STestJoint)), testJointInit,
                                        testJointInfo1, testJointInfo2, 42};

} // namespace physicstest

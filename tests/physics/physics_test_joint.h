// A joint type of the tests' own: `rows` rows that hold the two bodies'
// linear velocities together along x, y and z (and nothing for rows beyond 3).
#pragma once

#include "physics/velocity.h"

namespace physicstest {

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

// The joint framework: the shared limit-and-motor component and the contact
// joint with its three rows.
#pragma once

#include "physics/collision_kernel.h"
#include "physics/velocity.h"

// Joint type numbers (none has 2).
enum : int32_t {
    kJointTypeBall = 1,
    kJointTypeHinge = 3,
    kJointTypeSlider = 4,
    kJointTypeContact = 5,
    kJointTypeUniversal = 6,
    kJointTypeHinge2 = 7,
    kJointTypeFixed = 8,
    kJointTypeAMotor = 9,
    kJointTypeLMotor = 10,
};

// Parameter numbers of a limit and motor; joints with several axes add 256 or
// 512 for the second or third.
enum : int32_t {
    kParamLoStop = 0,
    kParamHiStop = 1,
    kParamVel = 2,
    kParamFMax = 3,
    kParamFudgeFactor = 4,
    kParamBounce = 5,
    kParamCFM = 6,
    kParamStopERP = 7,
    kParamStopCFM = 8,
};

// Stops, motor and bounce of one controllable axis.
struct dxJointLimitMotor {
    float vel;  // motor target velocity along the axis
    float fmax; // largest motor impulse per step; 0 is off
    float lostop;
    float histop;
    float fudgeFactor; // share of fmax when driving away from a stop
    float normalCfm;
    float stopErp;
    float stopCfm;
    float bounce;
    int32_t limit;  // 0 within the stops, 1 at the low one, 2 at the high one
    float limitErr; // how far past the stop

    void init(dxWorld* world);
    void set(int num, float value);
    float get(int num);
    int testRotationalLimit(float value);
    int addLimot(dxJoint* joint, dxJoint::Info2* info, int row, float* axis, int rotational);
};

struct dxJointContact : dxJoint {
    int32_t usedRows;
    Contact contact;
};

extern dxJointVtable contactVtable;

void contactInit(dxJointContact* j);
void contactGetInfo2(dxJointContact* j, dxJoint::Info2* info);
// Two unit vectors perpendicular to the unit vector n and to each other.
void PlaneSpace(const float* n, float* p, float* q);

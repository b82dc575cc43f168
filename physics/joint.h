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

// --- motor joints ------------------------------------------------------------------

// Angular motor modes.
enum : int32_t { kAMotorUser = 0, kAMotorEuler = 1 };
// Frames an axis is given in: world, the first body's, the second body's.
enum : int32_t { kAxisRelGlobal = 0, kAxisRelBody1 = 1, kAxisRelBody2 = 2 };

// Up to three axes about which the bodies' relative rotation is driven or
// stopped; in Euler mode the axes are the first body's axis 0, the second's
// axis 2 and the axis perpendicular to both, and the angles are measured.
struct dxJointAMotor : dxJoint {
    int32_t num;  // 0-3 axes
    int32_t mode; // kAMotorUser or kAMotorEuler
    int32_t rel[3];
    alignas(16) float axis[3][4]; // each in the frame rel names
    dxJointLimitMotor limot[3];
    float angle[3];                  // the Euler angles of the last computation
    alignas(16) float reference1[4]; // first body's frame
    alignas(16) float reference2[4]; // second body's frame
};

// Up to three axes along which the bodies' relative position is driven or stopped.
struct dxJointLMotor : dxJoint {
    int32_t num;
    int32_t rel[3];
    alignas(16) float axis[3][4];
    alignas(16) float offset[4]; // recorded by JointSetLMotorNumAxes
    dxJointLimitMotor limot[3];
};

extern dxJointVtable amotorVtable;
extern dxJointVtable lmotorVtable;

dxJoint* JointCreateAMotor(dxWorld* w, dxJointGroup* group);
dxJoint* JointCreateLMotor(dxWorld* w, dxJointGroup* group);
// Axis = number / 256 clamped to 0-2; parameter = number modulo 256.
void JointSetAMotorParam(dxJoint* j, int parameter, float value);
float JointGetAMotorParam(dxJoint* j, int parameter);
void JointSetLMotorParam(dxJoint* j, int parameter, float value);
void JointSetAMotorMode(dxJoint* j, int mode);
void JointSetAMotorNumAxes(dxJoint* j, int num);
void JointSetAMotorAxis(dxJoint* j, int anum, int rel, float x, float y, float z);
void JointComputeAMotorAngles(dxJoint* j);
float JointGetAMotorAngle(dxJoint* j, int anum);
void JointSetLMotorNumAxes(dxJoint* j, int num);
void JointSetLMotorAxis(dxJoint* j, int anum, int rel, float x, float y, float z);
float JointGetLMotorPosition(dxJoint* j, int anum);

void amotorInit(dxJointAMotor* j);
void amotorGetInfo1(dxJointAMotor* j, dxJoint::Info1* info);
void amotorGetInfo2(dxJointAMotor* j, dxJoint::Info2* info);
void lmotorInit(dxJointLMotor* j);
void lmotorGetInfo1(dxJointLMotor* j, dxJoint::Info1* info);
void lmotorGetInfo2(dxJointLMotor* j, dxJoint::Info2* info);

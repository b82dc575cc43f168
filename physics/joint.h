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

// --- ball, hinge, slider, hinge-2, universal and fixed joints ------------------------
//
// Vectors are kept in four floats; a vector "in the body-1 frame" is in the
// first body's axes and is turned into world space every step. Without a
// second body, its frame is world space. Anchors, axes and reference
// rotations are captured when their setters run: place and attach the bodies
// first.

// The two anchors coincide.
struct dxJointBall : dxJoint {
    alignas(16) float anchor1[4]; // body-1 frame
    alignas(16) float anchor2[4]; // body-2 frame
};

// A ball joint that also keeps axis1 and axis2 aligned: one free turn about them.
struct dxJointHinge : dxJoint {
    alignas(16) float anchor1[4];
    alignas(16) float anchor2[4];
    alignas(16) float axis1[4]; // body-1 frame
    alignas(16) float axis2[4]; // body-2 frame
    alignas(16) float qrel[4];  // the relative rotation when the hinge was set
    dxJointLimitMotor limot;
};

// The relative rotation held and one free slide along axis1.
struct dxJointSlider : dxJoint {
    alignas(16) float axis1[4]; // body-1 frame
    alignas(16) float qrel[4];
    alignas(16) float offset[4]; // body 1 from body 2 in body 1's axes; body 1's world position alone
    dxJointLimitMotor limot;
};

// A steering axis on the first body (axis1, with a sprung suspension along it)
// and a wheel axis on the second (axis2), as a car's wheel hangs.
struct dxJointHinge2 : dxJoint {
    alignas(16) float anchor1[4];
    alignas(16) float anchor2[4];
    alignas(16) float axis1[4];
    alignas(16) float axis2[4];
    float c0, s0;                    // cosine and sine of the axes' angle when the anchor was set
    alignas(16) float refVector1[4]; // the steering angle's references, body-1 frame
    alignas(16) float refVector2[4];
    dxJointLimitMotor limot1; // steering
    dxJointLimitMotor limot2; // the wheel's motor
    float suspErp;
    float suspCfm;
};

// A ball joint keeping axis1 and axis2 perpendicular: two free turns.
struct dxJointUniversal : dxJoint {
    alignas(16) float anchor1[4];
    alignas(16) float anchor2[4];
    alignas(16) float axis1[4]; // body-1 frame
    alignas(16) float axis2[4]; // body-2 frame
    alignas(16) float qrel1[4]; // the references of the two angles
    alignas(16) float qrel2[4];
    dxJointLimitMotor limot1;
    dxJointLimitMotor limot2;
};

// The relative pose held whole.
struct dxJointFixed : dxJoint {
    alignas(16) float qrel[4];
    alignas(16) float offset[4];
};

extern dxJointVtable ballVtable;
extern dxJointVtable hingeVtable;
extern dxJointVtable sliderVtable;
extern dxJointVtable hinge2Vtable;
extern dxJointVtable universalVtable;
extern dxJointVtable fixedVtable;

dxJoint* JointCreateBall(dxWorld* w, dxJointGroup* group);
dxJoint* JointCreateHinge(dxWorld* w, dxJointGroup* group);
dxJoint* JointCreateSlider(dxWorld* w, dxJointGroup* group);
dxJoint* JointCreateHinge2(dxWorld* w, dxJointGroup* group);
dxJoint* JointCreateUniversal(dxWorld* w, dxJointGroup* group);
dxJoint* JointCreateFixed(dxWorld* w, dxJointGroup* group);

// World points in. Without a first body nothing is stored.
void JointSetBallAnchor(dxJoint* j, float x, float y, float z);
void JointSetHingeAnchor(dxJoint* j, float x, float y, float z);
void JointSetHinge2Anchor(dxJoint* j, float x, float y, float z);
void JointSetUniversalAnchor(dxJoint* j, float x, float y, float z);
// The second anchor as given (body-2 frame, or world without a second body);
// the first is kept.
void JointSetBallAnchorX(dxJoint* j, float x, float y, float z);
void JointSetHingeAnchorX(dxJoint* j, float x, float y, float z);
void JointSetUniversalAnchorX(dxJoint* j, float x, float y, float z);
// World points out: the first anchor through its body (the second when the
// joint is reversed), and the other.
void JointGetBallAnchor(dxJoint* j, float* out);
void JointGetBallAnchor2(dxJoint* j, float* out);
void JointGetHingeAnchor(dxJoint* j, float* out);
void JointGetHingeAnchor2(dxJoint* j, float* out);
void JointGetUniversalAnchor(dxJoint* j, float* out);
void JointGetUniversalAnchor2(dxJoint* j, float* out);
// World axes in, normalised.
void JointSetHingeAxis(dxJoint* j, float x, float y, float z);
void JointSetSliderAxis(dxJoint* j, float x, float y, float z);
void JointSetUniversalAxis1(dxJoint* j, float x, float y, float z);
void JointSetUniversalAxis2(dxJoint* j, float x, float y, float z);
// The joint's own ERP and CFM (below 0: the world's), and the pose held.
void JointSetFixed(dxJoint* j, float erp, float cfm);
float JointGetSliderPosition(dxJoint* j);
// Parameters 0-8 of the one limit-motor.
void JointSetHingeParam(dxJoint* j, int parameter, float value);
void JointSetSliderParam(dxJoint* j, int parameter, float value);
// 256-511 address the second axis; any other number the first, as it is.
void JointSetUniversalParam(dxJoint* j, int parameter, float value);

// The angle about the hinge's axis since its reference was captured.
float getHingeAngle(const dxJointHinge* j);
float getUniversalAngle1(const dxJointUniversal* j);
float getUniversalAngle2(const dxJointUniversal* j);
float measureHinge2Angle(const dxJointHinge2* j);

void setBall(dxJoint* j, dxJoint::Info2* info, const float* anchor1, const float* anchor2);
void setFixedOrientation(dxJoint* j, dxJoint::Info2* info, const float* qrel, int startRow);
void ballInit(dxJointBall* j);
void ballGetInfo1(dxJointBall* j, dxJoint::Info1* info);
void ballGetInfo2(dxJointBall* j, dxJoint::Info2* info);
void hingeInit(dxJointHinge* j);
void hingeGetInfo1(dxJointHinge* j, dxJoint::Info1* info);
void hingeGetInfo2(dxJointHinge* j, dxJoint::Info2* info);
void sliderInit(dxJointSlider* j);
void sliderGetInfo1(dxJointSlider* j, dxJoint::Info1* info);
void sliderGetInfo2(dxJointSlider* j, dxJoint::Info2* info);
void hinge2Init(dxJointHinge2* j);
void hinge2GetInfo1(dxJointHinge2* j, dxJoint::Info1* info);
void hinge2GetInfo2(dxJointHinge2* j, dxJoint::Info2* info);
void universalInit(dxJointUniversal* j);
void universalGetInfo1(dxJointUniversal* j, dxJoint::Info1* info);
void universalGetInfo2(dxJointUniversal* j, dxJoint::Info2* info);
void fixedInit(dxJointFixed* j);
void fixedGetInfo1(dxJointFixed* j, dxJoint::Info1* info);
void fixedGetInfo2(dxJointFixed* j, dxJoint::Info2* info);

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

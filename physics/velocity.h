// The rigid-body object model: worlds, bodies, joints, contact groups and
// joint groups, with the flat function interface over them.
//
// Vectors are four floats (the fourth unread) and rotations three rows of
// four, each 16-byte aligned as the solver's rows expect. Units: feet,
// seconds, radians.
#pragma once

#include "physics/mass.h"
#include "physics/object_stack.h"

#include <cstdint>

class CActor;
class dxGeom;
struct dxWorld;
struct dxBody;
struct dxJoint;
struct dxJointVtable;
struct dxJointContactGroup;

// The header shared by bodies and joints.
struct dxObject {
    dxWorld* world;  // null for a joint whose world was destroyed
    dxObject* next;  // next object in the world's body or joint list
    dxObject** tome; // the link that points at this object
    int32_t tag;     // scratch mark of the world step and the solver
};

void initObject(dxObject* obj, dxWorld* world);
void addObjectToList(dxObject* obj, dxObject** head);
void removeObjectFromList(dxObject* obj);

struct dxWorld {
    dxObject* firstBody;  // bodies, linked through their headers
    dxObject* firstJoint; // individually created joints (never contacts)
    int32_t bodyCount;
    int32_t jointCount;
    alignas(16) float gravity[4];
    float erp;
    float cfm;
    dxBody* firstEnabled; // linked through prevEnabled / nextEnabled
    int32_t enabledCount;
    int32_t contactCount; // contact joints made since the last step
};

enum ESimFidelity : int32_t { eSimFidelityLow = 0, eSimFidelityNormal = 1, eSimFidelityHigh = 2 };

// Body flags.
constexpr uint32_t kBodyDisabled = 4;
constexpr uint32_t kBodyInputNextFrame = 16;
constexpr uint32_t kBodyLocked = 32;
constexpr uint32_t kBodyLargeMassRatio = 64;

// One body's link in a contact group: the body's contactGroups list is made of these.
struct dxContactGroupLink {
    dxContactGroupLink* next;
    dxJointContactGroup* group;
};

struct dxBody : dxObject {
    dxBody* prevEnabled;
    ESimFidelity fidelity;
    float timeFactor; // scales the step that moves and turns the body
    dxContactGroupLink* lastContactGroups;
    uint32_t flags;
    struct dxJointNode* firstJoint;
    int32_t tunnelState; // 2: the geom would tunnel this step; the solver makes it 1
    alignas(16) float rotation[12];
    alignas(16) float position[4];
    alignas(16) float lastPosition[4];
    dxBody* nextEnabled;
    float invMass;
    dxGeom* geoms;
    dxContactGroupLink* contactGroups;
    int32_t islandId;
    float autoDisableTimer; // seconds of rest still needed; 1.0 at most
    float gravityScale;
    Mass mass;
    alignas(16) float invInertia[12];
    alignas(16) float quaternion[4];
    alignas(16) float linearVel[4];
    alignas(16) float angularVel[4];
    alignas(16) float force[4];
    alignas(16) float torque[4];
    alignas(16) float externalForce[4]; // kept for the whole frame
    alignas(16) float externalTorque[4];
    alignas(16) float lastLinearVel[4];
    alignas(16) float lastAngularVel[4];
    float angularVelLimit;
    float linearVelLimit; // per component
    CActor* actor;        // the actor that made this body, which destroys it as it goes
    void* notifyContext;
    void (*notifyMovedCallback)(void* context);
    void (*derivativeCallback)(void* context, float* force, float* torque, float step);
};

struct dxJointNode {
    dxJoint* joint;
    dxBody* body; // the body at the other end when walked from a body's list
    dxJointNode* next;
};

// Joint flags.
constexpr uint32_t kJointInGroup = 1;
constexpr uint32_t kJointReversed = 2;

struct dxJoint : dxObject {
    struct Info1 {
        int32_t m;   // rows this step, 0 to 6
        int32_t nub; // rows without bounds (not used by the solver)
    };
    struct Info2 {
        float fps;
        float erp;
        float* J1l;
        float* J1a;
        float* J2l;
        float* J2a;
        int32_t rowskip;
        float* c;
        float* cfm;
        float* lo;
        float* hi;
        int32_t* findex;
    };

    dxJointVtable* vtable;
    uint32_t flags;
    dxJointNode node[2];
    float lambda[6]; // row impulses of the last step
    CActor* actor;   // the actor that made this joint, which destroys it as it goes
    float erp;       // below 0: the world's
    float cfm;
};

struct dxJointVtable {
    int32_t size;
    void (*init)(dxJoint*);
    void (*getInfo1)(dxJoint*, dxJoint::Info1*);
    void (*getInfo2)(dxJoint*, dxJoint::Info2*);
    int32_t typeNumber;
};

struct dxJointContact;

// All contact joints of one pair of geoms in one step. In memory the block is
// two body links, this public part, then `count` contact joints.
struct dxJointContactGroup {
    dxGeom* geom1;
    int32_t count;
    dxGeom* geom2;

    dxJointContact* contact(int i);
    const dxJointContact* contact(int i) const;
};

struct dxJointGroup {
    int32_t count; // joints made by createJoint since the last clear
    dxObjectStack* current;
    dxObjectStack* stacks[2];
};

// World.
dxWorld* WorldCreate();
void WorldDestroy(dxWorld* w);
void WorldSetGravity(dxWorld* w, float x, float y, float z);
void WorldSetERP(dxWorld* w, float erp);
void WorldSetCFM(dxWorld* w, float cfm);

// Bodies.
dxBody* BodyCreate(dxWorld* w);
void BodyDestroy(dxBody* b);
int BodyGetSizeInBytes(dxBody* b);
void BodySetPosition(dxBody* b, float x, float y, float z);
void BodySetRotation(dxBody* b, const float* R);
void BodySetLinearVel(dxBody* b, float x, float y, float z);
void BodySetAngularVel(dxBody* b, float x, float y, float z);
void BodySetAngularVelLimit(dxBody* b, float limit);
float* BodyGetPosition(dxBody* b);
float* BodyGetRotation(dxBody* b);
float* BodyGetLinearVel(dxBody* b);
float* BodyGetLastLinearVel(dxBody* b);
float* BodyGetAngularVel(dxBody* b);
void BodyGetPointVel(dxBody* b, float px, float py, float pz, float* out);
void BodyGetLastPointVel(dxBody* b, float px, float py, float pz, float* out);
void BodySetMass(dxBody* b, const Mass* m);
void BodyGetMass(dxBody* b, Mass* m);
float BodyGetMassValue(dxBody* b);
void BodyAddForce(dxBody* b, float x, float y, float z);
void BodyAddTorque(dxBody* b, float x, float y, float z);
void BodyAddExternalForce(dxBody* b, float x, float y, float z);
void BodyAddExternalTorque(dxBody* b, float x, float y, float z);
void BodyAddDampeningForce(dxBody* b, float x, float y, float z);
void BodyAddDampeningTorque(dxBody* b, float x, float y, float z);
void BodyAddForceAtPos(dxBody* b, float fx, float fy, float fz, float px, float py, float pz);
void BodySetForce(dxBody* b, float x, float y, float z);
void BodySetTorque(dxBody* b, float x, float y, float z);
void BodyEnable(dxBody* b);
void BodyEnableNoTest(dxBody* b);
void BodyEnableAlreadyLocked(dxBody* b);
void BodyDisable(dxBody* b);
void BodyDisableNoTest(dxBody* b);
void BodyDisableAlreadyLocked(dxBody* b);
int BodyIsEnabled(dxBody* b);
void BodyLock(dxBody* b);
void BodyUnlock(dxBody* b);
int BodyIsLocked(dxBody* b);
int BodyIsAutoDisableCandidate(dxBody* b);
void BodyInputNextFrame(dxBody* b);
void BodySetAutoDisableTimerToMax(dxBody* b);
void BodySetFidelity(dxBody* b, ESimFidelity fidelity);
void BodySetActor(dxBody* b, CActor* actor);
void BodySetNotifyContext(dxBody* b, void* context);
void BodySetNotifyMovedCallback(dxBody* b, void (*callback)(void*));
void BodySetDerivativeCallback(dxBody* b, void (*callback)(void*, float*, float*, float));
void BodySetGravityScale(dxBody* b, float scale);
void BodySetTimeFactor(dxBody* b, float factor);

// Joints and groups.
dxJoint* createJoint(dxWorld* w, dxJointGroup* group, dxJointVtable* vtable);
void JointDestroy(dxJoint* j);
void JointAttach(dxJoint* j, dxBody* b1, dxBody* b2);
dxBody* JointGetBody(dxJoint* j, int index);
int JointGetType(dxJoint* j);
int JointGetSizeInBytes(dxJoint* j);
void JointSetActor(dxJoint* j, CActor* actor);
int AreConnectedExcluding(dxBody* b1, dxBody* b2, int type);
dxJointGroup* JointGroupCreate(int maxSize);
void JointGroupEmpty(dxJointGroup* group);
void JointGroupClear(dxJointGroup* group);
void JointGroupDestroy(dxJointGroup* group);

// Layout of a contact group's block: the two body links, the public part,
// then the contact joints, each 16-byte aligned.
constexpr int kContactGroupLinksBytes = 2 * static_cast<int>(sizeof(dxContactGroupLink));
int contactGroupBytes(int count);
dxJointContactGroup* contactGroupInBlock(void* block);
dxContactGroupLink* contactGroupLink(dxJointContactGroup* group, int index);

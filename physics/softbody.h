// Soft bodies: the rag-doll of a skinned character. Chosen skeleton bones
// become rigid bodies joined to their parents' bodies; while the rag-doll runs
// the bodies drive those bones of the posed model, and when it is done the
// model tweens back to an animation. Rag-dolls are handed out by model name
// from a pool of definitions; this program's pool holds one empty slot.
#pragma once

#include <cstdint>

#include "core/dirmat.h"
#include "core/timefact.h"
#include "core/xform.h"

class CActor;
class CDeformableModelInstance;
class CSkeleton;
class String;
struct dxBody;
class dxGeom;
struct dxJoint;
struct dxJointContactGroup;
class dxSpace;
struct dxWorld;

// One simulated bone: a body joined to its parent bone's body.
class CSoftBodyBone {
public:
    enum EJointType : int32_t { eBall = 0, eHinge = 1, eUniversal = 2, eFixed = 3, eSlider = 4 };
    enum EShape : int32_t { eBox = 0, eSphere = 1, eCapsule = 2, eCylinder = 3 };
    static constexpr int kNameLength = 24;

    CSoftBodyBone() = default;
    ~CSoftBodyBone();
    CSoftBodyBone(const CSoftBodyBone&) = delete;
    CSoftBodyBone& operator=(const CSoftBodyBone&) = delete;

    // Binds the bone to skeleton bone `index` (fatal outside the skeleton),
    // measures it in the home pose and makes its body, geom and joints.
    void setup(CDeformableModelInstance* model, int index, dxWorld* world, dxSpace* space);
    // Makes what is missing (the geom is resized when it exists); leaves body
    // and geom disabled.
    void createBodyAndJoints(dxWorld* world, dxSpace* space);
    // The body's placement in the character's space from the model's pose.
    void pose(CDeformableModelInstance* model);
    void bodyToWorld(const CVector* position, const CMatrix* orientation);
    void worldToBody(const CVector* position, const CMatrix* orientation);
    void process(float dt, CDeformableModelInstance* model, const CVector* position,
                 const CMatrix* orientation);
    void resetPhysics();

    CVector bodyPosition{0.0f, 0.0f, 0.0f};
    CMatrix bodyOrientation{1, 0, 0, 0, 1, 0, 0, 0, 1};
    CVector worldPosition{0.0f, 0.0f, 0.0f};
    CMatrix worldOrientation{1, 0, 0, 0, 1, 0, 0, 0, 1};
    CVector offset{0.0f, 0.0f, 0.0f}; // bone origin to the bone's end, bone space
    float length = 0.0f;
    char name[kNameLength] = {};
    int32_t boneIndex = -1;
    int32_t parentBoneIndex = -1;
    float limits[6] = {}; // low and high stop of the three motor axes, radians
    CSoftBodyBone* parent = nullptr;
    dxBody* body = nullptr;
    dxGeom* geom = nullptr;
    dxJoint* joint = nullptr;
    dxJoint* motor = nullptr;
    dxJoint* fixedJoint = nullptr; // made by the owner
    CVector bodyOffset{0.0f, 0.0f, 0.0f};
    float size[3] = {};
    float massLbs = 0.0f;
    int32_t jointType = eBall;
    int32_t hingeAxis = 0;
    int32_t shape = eBox;
    float separationTimer = 0.0f;
    uint32_t savedCollideBits = 0;
    float savedPosition[3] = {};
    float savedRotation[9] = {};
    int32_t kinematic = 0;
    int32_t lockMotor = 0;
    float fixedParams[2] = {-1.0f, -1.0f};
};

// An extra fixed joint between two bones, found by name.
class CBoneLink {
public:
    CBoneLink() = default;
    ~CBoneLink() { releaseJoint(); }
    CBoneLink(const CBoneLink&) = delete;
    CBoneLink& operator=(const CBoneLink&) = delete;

    void releaseJoint();

    int32_t index1 = -1;
    int32_t index2 = -1;
    char name1[CSoftBodyBone::kNameLength] = {};
    char name2[CSoftBodyBone::kNameLength] = {};
    dxJoint* joint = nullptr;
};

class CSoftBodySim {
public:
    static constexpr int kMaxBones = 32;
    static constexpr int kMaxLinks = 10;
    static constexpr int kFurtherJoints = 6;
    // Collide bits of the bone geoms with and without other soft bodies.
    static constexpr uint32_t kCollideBits = 4311;
    static constexpr uint32_t kCollideBitsNoSoftBodies = 4309;
    static constexpr uint32_t kCategoryBits = 2;

    CSoftBodySim() { initialize(); }
    ~CSoftBodySim();
    CSoftBodySim(const CSoftBodySim&) = delete;
    CSoftBodySim& operator=(const CSoftBodySim&) = delete;

    // Binds the bones to the model's skeleton and makes their physics in the
    // world and space (null: the physics world's); false with the reason.
    bool setup(CDeformableModelInstance* model, String& error, dxWorld* world, dxSpace* space);
    // Starts the rag-doll from the model's pose at the character's position
    // and orientation, with a velocity (body axes) given at an impact point
    // (world) or to every bone; false without bones or with a disabled actor.
    bool startSBS(CActor* actor, CDeformableModelInstance* model, const CVector* pos, const CMatrix* orient,
                  CVector* velocity, CVector* impactPoint, int keepPose);
    // One frame at the character's position and orientation: the bodies'
    // placements written into the model's bones, the rest timer, separation
    // of stretched joints and the tween. With lockToPose the ball motors are
    // stopped at the animation's pose; keepPose leaves the model's pose unposed.
    void process(float dt, CDeformableModelInstance* model, CVector* delta, const CVector* pos,
                 const CMatrix* orient, int lockToPose, int keepPose);
    void stopSBS();
    // Blends the model back to the animation over `duration` seconds; the
    // heading the character should take.
    float tweenToAnimation(int animation, float rate, float duration);
    bool isTweeningActive() const { return tweening != 0; }
    bool isSBSActive() const { return active != 0; }
    // Never in the first second after a start; then once every body sleeps
    // (near rest: or is about to).
    bool isSBSAtRest() const;
    bool isSBSNearRest() const;
    // Moves the bodies' placements so the root lies on the ground under the
    // character's origin, and returns that shift (body axes); zero while tweening.
    CVector getDelta();
    // Simulation mass of every bone, or of the bones whose bodies move.
    float getMass(bool all) const;
    void releaseHandOfGod();
    void setGravityEnable(int on);
    void setNotifyContactCallback(void (*callback)(void*, const dxJointContactGroup*), void* context);
    void setActor(CActor* actor);
    uint32_t getDefaultCollideBits() const;
    void attachJoints(CDeformableModelInstance* model, const CVector* pos, const CMatrix* orient);
    void findParentSim(const CSkeleton* skeleton);
    void initialize();
    void reset();

    int32_t boneCount = 0;
    CSoftBodyBone* bones[kMaxBones] = {};
    int32_t linkCount = 0;
    CBoneLink* links[kMaxLinks] = {};
    CLocalTimeFactor timeFactor;
    int32_t rootFollowsBodies = 0;
    int32_t collideWithSoftBodies = 1;
    int32_t active = 0;
    int32_t positioned = 0;
    CVector handOfGodTarget{0.0f, 0.0f, 0.0f};
    dxJoint* handOfGodBall = nullptr;
    dxJoint* handOfGodHinge = nullptr;
    int32_t handOfGodMode = 0; // 0 none, 1 hinge, 2 ball
    int32_t spineBoneIndex = -1;
    int32_t tweening = 0;
    int32_t tweenAnimation = 0;
    float tweenRate = 0.0f;
    float tweenTime = 0.0f;
    float tweenDuration = 0.0f;
    float restTimer = 0.0f;
    float poseBlendTimer = 0.0f;
    CXForm rootOffset{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    uint8_t keepGeomsWhenStopped = 0;
    dxWorld* world = nullptr;
    dxSpace* space = nullptr;
    CVector lastPosition{0.0f, 0.0f, 0.0f};
    CMatrix lastOrientation{1, 0, 0, 0, 1, 0, 0, 0, 1};
    dxJoint* furtherJoints[kFurtherJoints] = {};
    float scale = 1.0f;

private:
    // Whether bone 0 hangs from a skeleton bone outside the rag-doll.
    bool rootHasSkeletonParent() const;
    void disableAll(bool geomsToo);
};

// One definition of the pool: a rag-doll handed out for a model of that name.
struct SSoftBodyInstance {
    void reset();

    uint8_t inUse = 0;
    CSoftBodySim* sim = nullptr; // owned
};

struct SSoftBodyDef {
    static constexpr int kNameLength = 32;
    void reset();

    char name[kNameLength] = {};
    SSoftBodyInstance instance;
};

constexpr int kSoftBodyPoolSize = 1;
extern SSoftBodyDef softBodySimPool[kSoftBodyPoolSize];
extern int32_t softBodyDefCount;

// The rag-doll of the pool's definition named `name` (null: the model's base
// name with ".sbs"), set up for the model; null when set-up fails. A name the
// pool does not hold, or whose rag-doll is taken, is fatal.
CSoftBodySim* getSoftBodySim(CDeformableModelInstance* model, const char* name);

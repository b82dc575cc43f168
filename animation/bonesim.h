// Bone simulation and cloth: loose bones (hair, coat tails) whose tips are
// point masses that spring towards the animated pose, fall, lag behind the
// body, keep their lengths and links, are pushed out of capsule shapes hung on
// other bones and off the ground, and then turn their bones to point at them.
// One ".jug" text file describes the set for a character's model.
#pragma once

#include <cstdint>

#include "animation/skeleton.h"
#include "core/dirmat.h"
#include "core/xform.h"

class CDeformableModelInstance;
class CInStreamMemory;
class String;

// The lines of a ".jug" file as its reader walks them: a bounded view of the
// cached bytes that counts lines and remembers what went wrong.
class CJugLines;

// One simulated bone.
struct SBoneSim {
    static constexpr int kMaxLinks = 3;
    static constexpr float kNoLimit = 9999.9f;

    struct SLink {
        SBoneSim* partner;
        float maxDistance;
    };

    SBoneSim() { reset(); }
    void reset();
    // Limits back to +-9999.9.
    void resetConstraints();
    // One bone's record: its name line (or comment) and its parameter line.
    bool load(CJugLines& in, String& error);
    void setup(CDeformableModelInstance* instance, int bone);
    void process(float dt, CDeformableModelInstance* instance, const CVector* carrierMove,
                 const CVector* worldPos, const CMatrix* worldRot, int groundMode,
                 struct SCollideBone* shapes, int shapeCount);

    CVector position;         // the tip point, body space
    CVector velocity;         // feet per second, body space
    CVector lastBoneOrigin;   // the bone's origin at the previous step
    CVector previousPosition; // position at the start of the step
    float stiffness;          // spring factor towards the animated tip
    float damping;            // velocity factor applied every step
    float gravity;            // downward acceleration
    float inertia;            // share of the carrier's acceleration the point feels
    int32_t collide;          // nonzero: collide with the shapes
    float radius;             // of the point against the shapes and the ground
    float groundFriction;     // velocity factor after a ground contact
    float reservedFactor;     // read, not used by the simulation
    int32_t limitAngles;      // nonzero: clamp pitch and heading
    int32_t collideMidpoints; // nonzero: also collide the bone's and links' midpoints
    float midpointRadius;
    CVector tipOffset; // the tip in the bone's own frame; its length is the bone length
    float boneLength;
    char boneName[32];
    int32_t boneIndex;
    int32_t parentBone;   // the skeleton parent, -1 for none
    int32_t reservedFlag; // read, not used by the simulation
    float pitchMin, pitchMax;
    float headingMin, headingMax;
    int32_t linkCount;
    SLink links[kMaxLinks];
    SBoneSim* parentSim; // the simulated bone of the parent bone, or null
    CQuat orientation;   // the local rotation of a bone without a parent
};

// One collision shape: a capsule with an elliptic cross-section hung on a bone.
struct SCollideBone {
    SCollideBone() { reset(); }
    void reset();
    // Pushes the point (body space) of radius r out of the shape; true when it
    // was inside.
    bool pushOut(CVector& p, float r) const;

    char boneName[32];
    float radiusA, radiusB;
    float endRadius; // (a + b) / 2: the end caps' half-axis along the shape
    CVector offset;  // in the bone's frame
    CEulerAngles rotation;
    float lengthOverride; // used instead of the bone length when above 0
    int32_t boneIndex;
    float length;
    CXForm boneToShape;    // the shape's frame in the bone's frame
    float rotation3[3][3]; // the shape's axes in body space this step, one per row
    CVector centre;        // the shape's start point in body space this step
};

// One link between two simulated bones.
struct SBoneLink {
    int32_t a, b; // simulated bone indices
    float restLength;
    char nameA[32];
    char nameB[32];
};

class CClothSim {
public:
    static constexpr int kHairPoseBones = 100;

    CClothSim() = default;
    ~CClothSim() { reset(); }
    CClothSim(const CClothSim&) = delete;
    CClothSim& operator=(const CClothSim&) = delete;

    // Fetches the named file through the one-slot cache and parses it.
    bool load(const char* name, String& error);
    // Parses a ".jug" file held in memory; false with the line that failed.
    bool parse(CInStreamMemory& in, const char* name, String& error);
    bool setup(CDeformableModelInstance* instance);
    void setupCollideBone(CDeformableModelInstance* instance, SCollideBone& shape);
    void setupBoneLinks(CDeformableModelInstance* instance);
    void process(float dt, CDeformableModelInstance* instance, CVector* carrierMove, const CVector* worldPos,
                 const CMatrix* worldRot, int groundMode);
    void process(float dt, int steps, CDeformableModelInstance* instance, CVector* carrierMove,
                 const CVector* worldPos, const CMatrix* worldRot, int groundMode);
    void pump() { activityTimer = 1.0f; }
    void reset();

    int32_t collideBoneCount = 0;
    SCollideBone* collideBones = nullptr;
    int32_t linkCount = 0;
    SBoneLink* boneLinks = nullptr;
    int32_t boneSimCount = 0;
    SBoneSim* boneSims = nullptr;
    int32_t hairPoseFlag = 0;
    SPoseBone* hairPose = nullptr; // kHairPoseBones, allocated when the flag is set
    int32_t instanceBoneCount = 0;
    SPoseBone* savedPose = nullptr; // the pose at the end of the last frame
    float groundHeight = 0.0f;
    float linkLengthScale = 1.0f;
    float activityTimer = 1.0f; // the step does nothing once it reaches 0
};

// The one ".jug" file the run uses, kept for the whole run.
extern char jugCacheTag[64];
extern char* jugCache;
extern int32_t jugFileLength;
extern int32_t jugFileCount;
// The version of the file being read, and the ground height of the step in progress.
extern int32_t currentVersion;
extern float worldGroundHeight;

// Points the stream at the cached bytes of the named file, reading it into the
// slot when the slot is free; a second, different name is fatal.
bool cacheJugFile(const char* name, CInStreamMemory& in, String& error);
// Empties the slot (the end of the run, and tests that start a new run).
void releaseJugCache();

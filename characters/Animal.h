// Animals: the lake's wild creatures as characters with a skinned model of
// their own, a small motion table, movement driven by the animations' root
// motion and simple reactions. A vehicle that hits one kills it at once.
#pragma once

#include <cstdint>

#include "animation/animset.h"
#include "characters/character.h"
#include "entity/entity_ref.h"

class CAnimalAiController;
class CTerritoryNode;
struct SCollisionNotify;

class CAnimal : public CCharacter {
public:
    // The motion-set entries an animal uses.
    enum EMotion : int32_t {
        eMotionStand = 0,
        eMotionWalkForward = 1,
        eMotionWalkRight = 2,
        eMotionWalkLeft = 3,
        eMotionRunForward = 7,
        eMotionRunRight = 8,
        eMotionRunLeft = 9,
        eMotionTurnRight = 18,
        eMotionTurnLeft = 19,
        eMotionInjuredRunForward = 32,
        eMotionInjuredRunRight = 33,
        eMotionInjuredRunLeft = 34,
        eMotionFall = 78,
    };
    // The navigation table: four gaits by three directions.
    static constexpr int kNavTableSize = 12;
    // The water height animals swim at, and how deep a dive starts.
    static constexpr float kSurfaceHeight = -0.89f;
    static constexpr float kDiveDepth = 0.89f;
    // Walk/run mix: walking at or below this movement share, running at or above the next.
    static constexpr float kWalkPct = 0.3f;
    static constexpr float kRunPct = 10.0f;
    static constexpr float kWalkRunRate = 2.0f; // the filtered walk share's change per second
    static constexpr float kGravityFactor = 4.0f;
    // Above its floor by more than this an animal falls as a soft body.
    static constexpr float kFallHeight = 10.0f;
    // Any other body must hit harder than this to hurt an animal (feet per second).
    static constexpr float kDamageSpeed = 10.0f;
    // A vehicle kills an animal it hits faster than this.
    static constexpr float kVehicleKillSpeed = 1.0f;
    static constexpr const char* kSplashEffect = "fx_water_alligator_sink.pyl";

    CAnimal();
    ~CAnimal() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry);
    static void initProperties();

    // --- the character's operations the animal overrides -----------------------------
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    void processAutonomy(float dt) override;
    void startProcessing() override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& info) override;
    bool convertCollisionToDamage(int count, SCollisionNotify* notifications) override;
    void spawn(const CVector& pos, const CEulerAngles& orient) override;
    CDeformableModelInstance* getDFMInstancePtr() override { return &modelInstance; }
    void poseModel() override;
    bool verifyCapsuleSetup(CStrList&) override { return true; }
    void getCapsule(CVector* a, CVector* b, float* radius) override;
    bool shouldTurnoffCollision() override { return false; }
    void createGeom() override;
    void assignMotions() override;
    void processAnimationSignal(const SAnimationEvent* event) override;
    int getPosture() override;
    int getPelvisBone() override { return boneIndices[eBonePelvis]; }
    CVector getEyeWPos() override;
    int calcDisplacement(float dt, CVector& displacement) override;
    float filterWalkRunPct(float dt) override;
    bool processCurrentAction(float dt) override;

    // --- the animal's own virtual operations, in slot order ----------------------------
    virtual bool findBones(char*) { return true; }
    virtual int getMouthBone() { return boneIndices[eBoneMouth]; }
    virtual void getWalkRunBlendPct(float& walk, float& run);
    virtual void processAIControls(float dt);
    virtual int getNavAnimation();
    virtual void applyNavAnimation();
    virtual void setupNavAnimationTable();
    virtual void setupStandAnimationTable();
    virtual int getStanceType() { return 0; }

    // --- plain operations ----------------------------------------------------------------
    // Stops the last dive splash if it still runs and starts a new one on the water.
    void alligatorSplash();
    // The animal's geom collides with everything.
    static bool CollideCallBack(void* context, dxGeom* a, dxGeom* b);
    // The AI step: the current action, then (unless busy) the controller and the controls.
    void processAI(float dt);
    // The motion set an animation belongs to: the previous one while the model
    // is still tweening away from one of its stand, walk or run entries.
    const CAnimSet& motionSetFor(int animation) const;
    // The height the animal swims at: the surface, or its dive depth below it.
    float waterHeight() const { return diving ? -diveDepth : kSurfaceHeight; }
    // Feet per second of an animation's root motion over its length (0 for a
    // missing animation or one without length).
    float rootMotionSpeed(int animation, bool absolute);

    enum EBone : int32_t { eBoneEye = 0, eBonePelvis = 1, eBoneMouth = 2 };

    // --- fields, in order ------------------------------------------------------------
    int32_t thinkWhileBusy = 0; // 1: the controller runs even while an action is in progress
    CDeformableModelInstance modelInstance;
    int32_t boneIndices[3] = {-1, -1, -1}; // eye, pelvis, mouth
    CAnimSet motions;
    CAnimSet previousMotions;
    TEntityRef<CTerritoryNode> territory;    // bounds the animal's wandering; null once the node is deleted
    CAnimalAiController* animalAi = nullptr; // owned
    float filteredWalkPct = 0.0f;
    float runBlendWeight = 0.0f;
    float animationSpeedScale = 1.0f; // for the next animation advance only
    uint16_t navAnimations[kNavTableSize];
    uint16_t standAnimation = kNoAnimation;
    int32_t splashEffect = -1;
    bool alert = false;
    bool diving = false;
    bool diveSplashStarted = false;
    float diveDepth = kDiveDepth;
    CEulerAngles appliedOrientation{0, 0, 0};
    CEulerAngles desiredOrientation{0, 0, 0};

    static CEntityClassType registryEntry;
    static int fileVersion;
};

// Humans: the two-legged characters between the character base and the angler.
// The part, bone and tag indices the subclass fills, the clothes' cloth, the
// frame's autonomy with its control dispatch and gravity, the AI step, the
// walk/run filter the angler's navigation reads, the poser entry the angler
// falls back on, the animation signals, the recovery after a soft-body phase
// and the push a dying human's soft body gets. The motion sets stay empty in
// this game (the angler keeps its own animations), so every blend that needs
// them declines.
#pragma once

#include <cstdint>

#include "animation/animset.h"
#include "characters/character.h"
#include "entity/entity_ref.h"

class CHuman : public CCharacter {
public:
    static constexpr int kCarryHands = 3;
    static constexpr int kPartIndices = 13;
    static constexpr int kBoneIndices = 12;
    static constexpr int kTagIndices = 3;
    static constexpr int kHurtAnimations = 336;
    static constexpr int kNavAnimations = 252;
    static constexpr int kStandAnimations = 14;
    // The part indices the human reads.
    enum EPartIndex : int32_t {
        ePartCarryHand2 = 3,
        ePartTorso = 5,
        ePartUpperBody = 6,
        ePartRightHand = 10,
        ePartHead = 11,
    };
    // The bone indices the human reads.
    enum EBoneIndex : int32_t {
        eBonePelvis = 0,
        eBoneTorso = 1,
        eBoneUpperBody = 2,
        eBoneEye = 4,
        eBoneNeck = 5,
        eBonePushA = 6, // a dying human's soft body is pushed at one of these two
        eBonePushB = 7,
        eBoneFoot0 = 8, // 8 to 11: the feet handed to footstep handling
    };
    // Entries of a motion set the human names.
    enum EMotionEntry : int32_t {
        eMotionStand = 0,
        eMotionWalk = 1, // 1 to 6 by direction
        eMotionRun = 7,  // 7 to 12 by direction
        eMotionTurnRight = 18,
        eMotionTurnLeft = 19,
        eMotionAimedGrid = 51,
        eMotionGetUpFaceDown = 79,
        eMotionLyingFaceDown = 80,
        eMotionGetUpFaceUp = 81,
        eMotionLyingFaceUp = 82,
        eMotionLookLeft = 83,
        eMotionLookRight = 84,
    };
    // The posture answers of getPosture.
    enum EPosture : int32_t {
        ePostureLying = 0,
        ePostureUpright = 2,
        ePostureAirborne = 3,
    };
    // Animation signal values the human handles.
    enum ESignal : int32_t {
        eSignalFootstep = 1,
        eSignalFootstepToo = 7,
        eSignalSoftBodyLaunch = 200,
        eSignalSoftBody = 210,
        eSignalNodeNextAnimation = 400,
        eSignalNodeEvent = 410,
        eSignalStand = 800,
    };
    static constexpr uint16_t kNone = 0xFFFF;
    // The longest event name a signal hands its AI node.
    static constexpr int kNodeEventNameSize = 64;
    // Walk/run mix: walking at or below this movement share, running at or above the next.
    static constexpr float kWalkPct = 0.3f;
    static constexpr float kRunPct = 0.95f;
    // The filtered walk share moves at most this much per second.
    static constexpr float kWalkRunRate = 2.0f;
    static constexpr float kGravityFactor = 4.0f;
    // The capsule of a standing human, feet.
    static constexpr float kCollisionRadius = 1.2f;
    static constexpr float kCollisionHeight = 6.0f;
    // A knocked-down human waits while another stands this close (squared feet).
    static constexpr float kGetUpClearanceSq = 9.0f;
    static constexpr int kGetUpCharacters = 20;
    // The length of the launch a signal-200 soft body gets, and a dying one's push.
    static constexpr float kSignalLaunch = 20.0f;
    static constexpr float kDeathPush = 5.0f;
    // The ball geom a human carries: its radius (feet) and surface material.
    static constexpr float kBallRadius = 3.0f;
    static constexpr int kBallMaterial = 12;

    CHuman();
    ~CHuman() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry);

    // --- the character's operations the human overrides -------------------------------
    bool setup(String& error, CStrList& warnings) override;
    // Back to life at a place: the base's spawn, the part tree again, empty
    // hands, the first animation and the motions.
    void spawn(const CVector& pos, const CEulerAngles& orient) override;
    void processAutonomy(float dt) override;
    void startProcessing() override;
    void processAnimationSignal(const SAnimationEvent* event) override;
    void updateTimers(float dt) override;
    void poseModel() override;
    bool collideWithMe(CCollisionInfo& info) override;
    void getCapsule(CVector* a, CVector* b, float* radius) override;
    CVector getEyeWPos() override;
    int getAimPointList(CVector* points) override;
    const char* getTagNameForAiming(int) override { return "R_hand"; }
    bool startSoftBodySim(CVector* pos, CVector* vel, int flags) override;
    int getPosture() override;
    int getPelvisBone() override { return boneIndices[eBonePelvis]; }
    int getClothFidelity() override;
    const char* getVoiceBaseName() override { return "none"; }
    int identifierForPart(int part) override;
    void assignMotions() override;
    int getAni(int animation) override;
    void clearPendingAction() override;
    void beginCinematControl() override;
    void endCinematControl() override;
    void dieNow() override;
    int calcDisplacement(float dt, CVector& displacement) override;
    float filterWalkRunPct(float dt) override;
    bool processCurrentAction(float dt) override;
    void createBallGeom() override;
    float getSpeedForAdvanceAnimation() override { return animationSpeed * animationSpeedScale; }
    bool shouldTurnoffCollision() override { return false; }
    bool areControlsScreenRelative() override { return false; }

    // --- the human's own virtual operations, in slot order ----------------------------
    // Model parts and skeleton bones of the body; a subclass must find them.
    virtual bool findParts(String&) { return false; }
    virtual bool findBones(char*) { return false; }
    // A knocked-down human gets up once no one stands too close.
    virtual void processGetUp();
    virtual void processCamStandardAim(float) {}
    virtual int getHurtAnimation(SDamageInfo&) { return 0; }
    // The model file's base name with ".sbs".
    virtual const char* getSoftBodyFilename();
    // The poser entry (the dead pose nothing; nav, aim and stand blends where
    // they apply; the default posing otherwise).
    void getModelPoseFrame(const CDeformableModelInstance& model, const SGetPoseInfo& query) override;
    virtual bool poseAimingBlend(const SGetPoseInfo& query);
    virtual bool poseWalkRunBlend(const SGetPoseInfo& query);
    virtual bool poseStrafingBlend(const SGetPoseInfo&) { return false; }
    virtual bool poseLookAtBlend(const SGetPoseInfo& query);
    virtual bool getAimingBlendPct(int, float&, float&, float&, float&) { return false; }
    // The walk and run shares of the current movement.
    virtual void getWalkRunBlendPct(float& walk, float& run);
    // The local player's controls of a frame; the bool is false while an
    // action keeps the human busy.
    virtual void processPlayerControls(float, bool) {}
    virtual void processAIControls(float) {}
    virtual void setQuickLookAssistPitch(float) {}
    virtual float getQuickLookAssistPitch() { return 0.0f; }
    virtual float getAimPitch() { return 0.0f; }
    virtual float getAimHeading() { return 0.0f; }
    // The body's forward axis in world space becomes the aim direction.
    virtual void updateAimDir();
    // Swaps hands 0 and 2 (the item put away or taken out); true.
    virtual bool holsterWeapon(bool holster);
    virtual int getNavAnimation();
    virtual void applyNavAnimation() {}
    virtual void setupHurtAnimationTable() {}
    virtual void setupNavAnimationTable() {}
    virtual void setupStandAnimationTable() {}
    virtual int getCarryItemType() { return 0; }
    virtual int getStanceType() { return 0; }

    // --- plain operations --------------------------------------------------------------
    // The poise stage of holding the carried item ready (0 to 2): a change
    // re-assigns the motions.
    void setGunPoiseStage(int stage, float blendTime);
    // The ridden vehicle's forward speed (feet per second), 0 on foot.
    float GetVehicleForwardSpeed();
    // The stand entry for the stance and carry type.
    int getStandAnimation();
    // Whether the animation is a walk or run entry of its motion set.
    bool needToBlendNavAni(int animation);
    // Whether frame 0 of the animation lies in an aiming range.
    bool needToBlendAimAni(int animation, float);
    // The previous set while the model tweens away from one of its entries.
    const CAnimSet& needToUsePrevMotions(int animation) const;
    // Whether frame 0 of the animation lies in the named range.
    bool hasRange(int animation, int range) const;
    // The character's look (amount, yaw, pitch), also kept as a vector for
    // the angler's posing.
    void setLookAt(float amount, float yaw, float pitch) {
        lookAtDirection = CVector(amount, yaw, pitch);
        CCharacter::setLookAt(amount, yaw, pitch);
    }
    // The actor in a hand, or null.
    CActor* carriedObject(int hand) const {
        return hand >= 0 && hand < carryHandCount ? carryHands[hand].carriedActor : nullptr;
    }
    // The strafing latch: set with the no-turning flag, cleared once the
    // flag is off and the model's transition has ended.
    void filterStrafeHistory(float dt);
    // The frame's controls by their source.
    void processControls(float dt);
    void processAI(float dt);
    // The recovery of a soft-body phase.
    void processSoftBodySim(float dt);
    // One step of the soft body; the actor follows it.
    void stepSoftBody(float dt);
    // The hands' tags and parts.
    void initializeCarryHandInformation();

    // --- fields, in order ------------------------------------------------------------
    int32_t partIndices[kPartIndices];
    int32_t boneIndices[kBoneIndices];
    int32_t tagIndices[kTagIndices];
    CAnimSet currentMotions;
    CAnimSet previousMotions;
    bool strafingLatch = false;
    int32_t poiseStage = 0;
    float poiseBlendTime = 0.0f;
    CVector aimVector{0, 0, 0};
    float filteredWalkPct = 0.0f;
    float runBlendWeight = 0.0f;
    float animationSpeedScale = 1.0f; // for the next animation advance only
    uint16_t hurtAnimations[kHurtAnimations];
    uint16_t navAnimationTable[kNavAnimations];     // ((gait * 7 + stance) * 2 + carry) * 6 + direction
    uint16_t standAnimationTable[kStandAnimations]; // stance * 2 + carry
    TEntityRef<CActor> vehicle;          // the vehicle ridden; null on foot and once the vehicle is deleted
    float softBodyAnimationTimer = 0.0f; // the animation runs on while above 0
    bool aiming = false;                 // the AI holds the carried item ready
    bool weaponHolstered = false;        // a carried item starts in the hand that carries it
    CVector lookAtDirection = CVector(0, 0, 1);

    static CEntityClassType registryEntry;
    static int fileVersion;

private:
    // The part tree from the subclass's parts and the variant's; false with the error.
    bool buildPartTree(String& error);
};

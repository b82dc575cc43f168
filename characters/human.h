// Humans: the two-legged characters between the character base and the angler.
// So far the least the angler stands on: the part, bone and tag indices its
// subclass fills, the set-up that asks the subclass for them, the frame's
// autonomy with its control dispatch and gravity, the AI step, the walk/run
// filter, the poise stage, carrying in two hands and the default posing.
#pragma once

#include <cstdint>

#include "characters/character.h"

class CHuman : public CCharacter {
public:
    static constexpr int kCarryHands = 2;
    static constexpr int kPartIndices = 13;
    static constexpr int kBoneIndices = 12;
    static constexpr int kTagIndices = 3;
    // The bone indices the human reads.
    enum EBoneIndex : int32_t {
        eBonePelvis = 0,
        eBoneTorso = 1,
        eBoneUpperBody = 2,
        eBoneEye = 4,
        eBoneNeck = 5,
    };
    // Walk/run mix: walking at or below this movement share, running at or above the next.
    static constexpr float kWalkPct = 0.3f;
    static constexpr float kRunPct = 0.95f;
    // The filtered walk share moves at most this much per second.
    static constexpr float kWalkRunRate = 2.0f;
    static constexpr float kGravityFactor = 4.0f;
    // The capsule of a standing human, feet.
    static constexpr float kCollisionRadius = 1.2f;
    static constexpr float kCollisionHeight = 6.0f;

    CHuman();
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry);

    // --- the character's operations the human overrides -------------------------------
    bool setup(String& error, CStrList& warnings) override;
    // Back to life at a place: the base's spawn, then empty hands, the first
    // animation and the motions for what is (not) carried.
    void spawn(const CVector& pos, const CEulerAngles& orient) override;
    void processAutonomy(float dt) override;
    void updateTimers(float dt) override;
    float filterWalkRunPct(float dt) override;
    int getAni(int animation) override;
    const char* getTagNameForAiming(int) override { return "R_hand"; }
    bool areControlsScreenRelative() override { return false; }
    float getSpeedForAdvanceAnimation() override { return animationSpeed * animationSpeedScale; }

    // --- the human's own virtual operations, in slot order ----------------------------
    // Model parts and skeleton bones of the body; a subclass must find them.
    virtual bool findParts(String&) { return false; }
    virtual bool findBones(char*) { return false; }
    virtual const char* getSoftBodyFilename();
    virtual bool poseStrafingBlend(const SGetPoseInfo&) { return false; }
    virtual bool poseLookAtBlend(const SGetPoseInfo&) { return false; }
    // The local player's controls of a frame; the bool is false while an
    // action keeps the human busy.
    virtual void processPlayerControls(float, bool) {}
    virtual void processAIControls(float) {}
    virtual void setQuickLookAssistPitch(float) {}
    virtual float getQuickLookAssistPitch() { return 0.0f; }
    virtual float getAimPitch() { return 0.0f; }
    virtual float getAimHeading() { return 0.0f; }
    // Puts the carried item away or takes it out; true when done.
    virtual bool holsterWeapon(bool holster);
    virtual int getNavAnimation() { return 0; }
    virtual void applyNavAnimation() {}
    virtual void setupNavAnimationTable() {}
    virtual void setupStandAnimationTable() {}
    virtual int getCarryItemType() { return 0; }
    virtual int getStanceType() { return 0; }

    // --- plain operations --------------------------------------------------------------
    // The poise stage of holding the carried item ready (0 to 2): a change
    // re-assigns the motions.
    void setGunPoiseStage(int stage, float blendTime);
    // Looks toward a direction in the body's frame.
    using CCharacter::setLookAt;
    void setLookAt(float x, float y, float z) { lookAtDirection = CVector(x, y, z); }
    // The actor in a hand, or null.
    CActor* carriedObject(int hand) const {
        return hand >= 0 && hand < carryHandCount ? carryHands[hand].carriedActor : nullptr;
    }
    // The walk and run shares of the current movement.
    void getWalkRunBlendPct(float& walk, float& run) const;

    // --- fields, in order ------------------------------------------------------------
    int32_t partIndices[kPartIndices];
    int32_t boneIndices[kBoneIndices];
    int32_t tagIndices[kTagIndices];
    int32_t poiseStage = 0;
    float poiseBlendTime = 0.0f;
    CVector aimVector{0, 0, 0};
    float filteredWalkPct = 0.0f;
    float runBlendWeight = 0.0f;
    float animationSpeedScale = 1.0f; // for the next animation advance only
    CActor* vehicle = nullptr;        // the vehicle ridden; null on foot
    bool aiDriven = false;            // driven by its AI controller rather than by orders
    bool aiming = false;              // the AI holds the carried item ready
    bool weaponHolstered = true;
    CVector lookAtDirection = CVector(0, 0, 1);

    static CEntityClassType registryEntry;
    static int fileVersion;

private:
    // Runs what the frame's control source asks: the AI, the local player's
    // controls, a script walk, synchronised animation or a spline.
    void processControls(float dt);
    void processAI(float dt);
    // The hands' tags: the right hand first. A hand already holding an actor
    // (a level's carried actor is picked up by the character's set-up, which
    // runs before this) keeps the tag that actor asks to be held by.
    void initializeCarryHandInformation();
};

// The fish. So far the attribute block of a catch, which the trophy records of
// the player profile keep, and what the angler and the line ask of the fish on
// the hook.
#pragma once

#include <cstdint>

#include "angler/castinggame.h"
#include "animation/skeleton_modelinstance.h"
#include "characters/character.h"

// The recorded attributes of a caught fish: an integer and nine floats, the
// first float the weight in pounds. Copied whole.
struct FishAttributes {
    int32_t kind = 0;
    float weight = 0;
    float values[8] = {};
};
static_assert(sizeof(FishAttributes) == 40);

// A fish; so far what the angler and the line read and write of a hooked one.
class CFish : public CCharacter {
public:
    CDeformableModelInstance* getDFMInstancePtr() override { return &modelInstance; }
    // A pinned fish stays where it is; only its orientation follows.
    void setPos(const CVector* p, const CMatrix* o) override { CCharacter::setPos(pinned ? nullptr : p, o); }

    // Stamina left, 0 to 100.
    float getStaminaPercent() const { return staminaPercent; }
    // The angler's animation for lifting this fish aboard.
    const char* getClaimAnimation() const { return claimAnimation; }

    // Unit vector toward where the fish wants to swim; zero when it is there.
    virtual CVector getDesiredHeading() { return vzero; }
    // World position of the mouth, where the lure hangs in a fight.
    virtual CVector getMouthPos() { return pos.get(); }
    // What the line does to the fish this fight frame.
    virtual void receiveFightFeedback(SFishFightFeedback feedback) { lastFeedback = feedback; }
    // True when the fish is small and close enough to be landed at once.
    virtual bool submitSmall() { return false; }

    CDeformableModelInstance modelInstance;
    float staminaPercent = 100.0f;
    const char* claimAnimation = "CLAIM_TWOHANDS";
    float weight = 1.0f;       // pounds
    float stamina = 100.0f;    // drained by the fight; at 0 the fish gives up
    bool fightJumping = false; // out of the water in a fight jump
    bool hookSet = false;
    bool exhausted = false; // stamina ran out in the fight
    bool landed = false;    // picked up out of the water
    bool pinned = false;    // held in place by the line at the angler's feet
    SFishFightFeedback lastFeedback;
};

// Humans: the characters that carry things in their hands, aim and cast. So
// far the least the angler stands on: two carry hands, holstering the carried
// weapon (the rod) and looking toward a direction.
#pragma once

#include "characters/character.h"

class CHuman : public CCharacter {
public:
    static constexpr int kCarryHands = 2;

    CHuman() { allocCarryHandList(kCarryHands); }
    CEntityClassType* getClassType() const override { return &registryEntry; }

    // Puts the carried weapon away (true) or takes it out.
    virtual void holsterWeapon(bool holster) { weaponHolstered = holster; }
    // Looks toward a direction in the body's frame.
    using CCharacter::setLookAt;
    void setLookAt(float x, float y, float z) { lookAtDirection = CVector(x, y, z); }
    // The actor in a hand, or null.
    CActor* carriedObject(int hand) const {
        return hand >= 0 && hand < carryHandCount ? carryHands[hand].carriedActor : nullptr;
    }

    bool weaponHolstered = true;
    CVector lookAtDirection = CVector(0, 0, 1);

    static CEntityClassType registryEntry;
    static int fileVersion;
};

// Humans: the characters that carry things in their hands, aim and cast. So
// far the least the angler stands on: holstering the carried weapon (the rod),
// the cast mode, the look-at point and the two carry hands.
#pragma once

#include "characters/character.h"

class CHuman : public CCharacter {
public:
    static constexpr int kCarryHands = 2;

    CEntityClassType* getClassType() const override { return &registryEntry; }

    // Puts the carried weapon away (true) or takes it out.
    virtual void holsterWeapon(bool holster) { weaponHolstered = holster; }
    // How the arms hold the rod: 0 idle, 1 aiming.
    void SetCastMode(int mode) { castMode = mode; }
    // Looks toward a direction in the body's frame.
    void setLookAt(float x, float y, float z) { lookAt = CVector(x, y, z); }
    // Takes an object into a hand (0 or 1); an index outside the hands is ignored.
    void pickupObjectNow(int hand, CActor* object, const char* tag);
    // Lets go of the object in a hand.
    void dropObjectNow(int hand, CVector*);
    CActor* carriedObject(int hand) const {
        return hand >= 0 && hand < kCarryHands ? carried[hand] : nullptr;
    }

    bool weaponHolstered = true;
    int32_t castMode = 0;
    CVector lookAt = CVector(0, 0, 1);

    static CEntityClassType registryEntry;
    static int fileVersion;

private:
    CActor* carried[kCarryHands] = {nullptr, nullptr};
};

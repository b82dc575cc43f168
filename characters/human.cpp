// Humans.

#include "characters/human.h"

int CHuman::fileVersion = 1;
CEntityClassType CHuman::registryEntry("CHuman", nullptr, &CHuman::fileVersion, 1, &CCharacter::registryEntry,
                                       sizeof(CHuman));

void CHuman::pickupObjectNow(int hand, CActor* object, const char*) {
    if (hand >= 0 && hand < kCarryHands) carried[hand] = object;
}

void CHuman::dropObjectNow(int hand, CVector*) {
    if (hand >= 0 && hand < kCarryHands) carried[hand] = nullptr;
}

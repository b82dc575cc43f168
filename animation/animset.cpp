// Animation index sets.

#include "animation/animset.h"

#include <algorithm>

// Fills and copies the tables of animation indices. The four kinds of set differ in reset: the
// fish, angler and NPC sets clear the whole table, while this one spares two slots, which the
// constructor must therefore fill itself.
CAnimSet::CAnimSet() {
    // reset keeps slots 96 and 97; a new set starts them at none too.
    slots[96] = slots[97] = kNoAnimation;
    reset();
}

void CAnimSet::reset() {
    for (int i = 0; i < kSlots; ++i)
        if (i != 96 && i != 97) slots[i] = kNoAnimation;
}

CAnimSet& CAnimSet::operator=(const CAnimSet& other) {
    // Copies slots 96 and 97 too, although reset leaves them alone.
    if (this != &other) std::copy(other.slots, other.slots + kSlots, slots);
    return *this;
}

void CAnimSetFish::reset() {
    std::fill(slots, slots + kSlots, kNoAnimation);
}

CAnimSetFish& CAnimSetFish::operator=(const CAnimSetFish& other) {
    if (this != &other) std::copy(other.slots, other.slots + kSlots, slots);
    return *this;
}

void CAnimSetAngler::reset() {
    std::fill(slots, slots + kSlots, kNoAnimation);
}

void CAnimSetNPC::reset() {
    std::fill(slots, slots + kSlots, kNoAnimation);
}

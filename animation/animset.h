// Animation index sets: per kind of character, a table of the skeleton's
// animation indices resolved once by name, 0xFFFF where the skeleton lacks one.
#pragma once

#include <cstdint>

constexpr uint16_t kNoAnimation = 0xFFFF;

// Humans and lake animals.
class CAnimSet {
public:
    static constexpr int kSlots = 105;
    CAnimSet();
    // Every slot to none except 96 and 97, which keep their values.
    void reset();
    CAnimSet& operator=(const CAnimSet& other);
    CAnimSet(const CAnimSet& other) = default;

    uint16_t slots[kSlots];
};

// Fish: slot 0 "Idle" to slot 27 "Feed_Surface".
class CAnimSetFish {
public:
    static constexpr int kSlots = 28;
    CAnimSetFish() { reset(); }
    void reset();
    CAnimSetFish& operator=(const CAnimSetFish& other);
    CAnimSetFish(const CAnimSetFish& other) = default;

    uint16_t slots[kSlots];
};

// The angler's extra motions.
class CAnimSetAngler {
public:
    static constexpr int kSlots = 20;
    CAnimSetAngler() { reset(); }
    void reset();

    uint16_t slots[kSlots];
};

// A computer-controlled angler's AI motions.
class CAnimSetNPC {
public:
    static constexpr int kSlots = 13;
    CAnimSetNPC() { reset(); }
    void reset();

    uint16_t slots[kSlots];
};

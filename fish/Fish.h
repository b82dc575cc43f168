// The fish. So far the attribute block of a catch, which the trophy records of
// the player profile keep.
#pragma once

#include <cstdint>

// The recorded attributes of a caught fish: an integer and nine floats, the
// first float the weight in pounds. Copied whole.
struct FishAttributes {
    int32_t kind = 0;
    float weight = 0;
    float values[8] = {};
};
static_assert(sizeof(FishAttributes) == 40);

// The cast-and-fight simulation each rod owns. So far the cast state shared by
// the rod, the lure and the angler, and the two answers the angler asks of it.
#pragma once

#include <cstdint>

// Where the cast stands.
enum ECastState : int32_t {
    eCastIdle = 0,
    eCastCasting = 2,
    eCastInWater = 3,
    eCastHooked = 4,
    eCastSnagged = 5,
    eCastLureMessage = 6,
};

class CCastingGame {
public:
    // Whether the lure lies in water too shallow to fish.
    bool isLureInShallows() const { return lureInShallows; }
    // A snag's outcome: below 0 the line broke, above 0 the lure came free,
    // 0 still snagged.
    int getFightLossState() const { return fightLossState; }

    bool lureInShallows = false;
    int32_t fightLossState = 0;
};

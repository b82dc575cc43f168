// A trophy fish put under a trophy prop for the case's life, as the profile's
// trophy records would give one: its species, weight in pounds, lake number
// and legendary mark.
#pragma once

#include <cstdint>

class CFish;
class CTrophyProp;

namespace testsupport {

class TrophyFishScope {
public:
    TrophyFishScope(CTrophyProp* prop, int32_t species, float weight, int32_t lake, bool legendary);
    ~TrophyFishScope();
    TrophyFishScope(const TrophyFishScope&) = delete;
    TrophyFishScope& operator=(const TrophyFishScope&) = delete;

    CTrophyProp* prop;
    CFish* fish;
};

} // namespace testsupport

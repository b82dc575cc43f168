// A trophy fish under a trophy prop.

#include "tests/support/trophy_prop_fixture.h"

#include "fish/Fish.h"
#include "game/TrophyProp.h"

namespace testsupport {

// Puts a new fish with the given traits under a prop for the scope's life. The prop must outlive
// the scope, because the destructor reads it.
TrophyFishScope::TrophyFishScope(CTrophyProp* trophyProp, int32_t species, float weight, int32_t lake,
                                 bool legendary)
    : prop(trophyProp), fish(new CFish) {
    fish->attributes.species = species;
    fish->attributes.weight = weight;
    fish->trophyLevel = lake;
    fish->legendary = legendary;
    if (legendary) fish->bodySize = CFish::eBodySizeLegendary;
    prop->trophy = fish;
}

TrophyFishScope::~TrophyFishScope() {
    // A trophy set on the prop meanwhile stays there.
    if (prop->trophy == fish) prop->trophy = nullptr;
    delete fish;
}

} // namespace testsupport

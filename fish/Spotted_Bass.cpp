// The Kentucky Spotted Bass's choices of bones, models and claim.

#include "fish/Spotted_Bass.h"

// Defines the data that CSpotted_Bass's base reads as a template argument, then the registry entry
// with the class's factory, version and size.
const SFishSpeciesInfo kSpottedBassInfo = {
    .className = "CSpotted_Bass",
    .species = eSpottedBass,
    .headBone = "Head_01",
    .mouthBone = "Mouth_03",
    .canFightJump = true,
    .model = "Spotted_Bass.dfm",
    .characterInfo = "Spotted_Bass.cit",
    .legendaryModel = "Spotted_Bass_xl.dfm",
    .legendaryCharacterInfo = "Spotted_Bass_xl.cit",
    .claimRule = eClaimRuleA,
    .largeClaimTag = "LrgCatch",
};

// The number is repeated as a literal in the entry below, so the two change together.
int CSpotted_Bass::fileVersion = 1;
CEntityClassType CSpotted_Bass::registryEntry(
    "CSpotted_Bass", []() -> void* { return new CSpotted_Bass; }, &CSpotted_Bass::fileVersion, 1,
    &CFish::registryEntry, sizeof(CSpotted_Bass));

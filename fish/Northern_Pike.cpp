// The Northern Pike's choices of bones, models and claim.

#include "fish/Northern_Pike.h"

// Holds the pike's constant data, bound to CNorthern_Pike at compile time through its base's
// template argument, and the class's registry entry.
const SFishSpeciesInfo kNorthernPikeInfo = {
    .className = "CNorthern_Pike",
    .species = eNorthernPike,
    .headBone = "Head_01",
    .mouthBone = "Mouth_01",
    .canFightJump = true,
    .model = "Northern_Pikepose.dfm",
    .characterInfo = "Northern_Pikepose.cit",
    .legendaryModel = "Northern_Pikepose_xl.dfm",
    .legendaryCharacterInfo = "Northern_Pikepose_xl.cit",
    .claimRule = eClaimRuleD,
    .largeClaimTag = "LrgCatch",
};

// Initialised to the same 1 that the entry below receives by value; the entry also gets this
// variable's address, so keep both equal.
int CNorthern_Pike::fileVersion = 1;
CEntityClassType CNorthern_Pike::registryEntry(
    "CNorthern_Pike", []() -> void* { return new CNorthern_Pike; }, &CNorthern_Pike::fileVersion, 1,
    &CFish::registryEntry, sizeof(CNorthern_Pike));

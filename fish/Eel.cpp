// The American Eel's choices of bones, models and claim.

#include "fish/Eel.h"

// Supplies the constants CFishOfSpecies takes for this fish and its registry entry. With null
// legendary names, modelForSpecies answers true whether or not a legendary fish is asked for.
const SFishSpeciesInfo kEelInfo = {
    .className = "CEel",
    .species = eEel,
    .headBone = "joint8",
    .mouthBone = "joint8",
    .canFightJump = false,
    .model = "EEL.dfm",
    .characterInfo = "EEL.cit",
    .legendaryModel = nullptr,
    .legendaryCharacterInfo = nullptr,
    .claimRule = eClaimRuleA,
    .largeClaimTag = "LrgCatch",
};

int CEel::fileVersion = 1;
CEntityClassType CEel::registryEntry(
    "CEel", []() -> void* { return new CEel; }, &CEel::fileVersion, 1, &CFish::registryEntry, sizeof(CEel));

// The White Crappie's choices of bones, models and claim.

#include "fish/White_Crappie.h"

// Fixed data for one species and its entry in the entity class registry, from which new instances
// are created.
const SFishSpeciesInfo kWhiteCrappieInfo = {
    .className = "CWhite_Crappie",
    .species = eWhiteCrappie,
    .headBone = "Head_01",
    .mouthBone = "Mouth_03",
    .canFightJump = false,
    .model = "White_Crappie.dfm",
    .characterInfo = "White_Crappie.cit",
    .legendaryModel = "White_Crappie_xl.dfm",
    .legendaryCharacterInfo = "White_Crappie_xl.cit",
    .claimRule = eClaimRuleA,
    .largeClaimTag = "LrgCatch",
};

int CWhite_Crappie::fileVersion = 1;
// The parent given is CFish's entry, not one for the template class that CWhite_Crappie directly
// derives from.
CEntityClassType CWhite_Crappie::registryEntry(
    "CWhite_Crappie", []() -> void* { return new CWhite_Crappie; }, &CWhite_Crappie::fileVersion, 1,
    &CFish::registryEntry, sizeof(CWhite_Crappie));

// The Black Crappie's choices of bones, models and claim.

#include "fish/Black_Crappie.h"

// Supplies the constants that CFishOfSpecies takes for this fish, with a separate model and
// character file for a legendary one, and the registry entry that creates it.
const SFishSpeciesInfo kBlackCrappieInfo = {
    .className = "CBlack_Crappie",
    .species = eBlackCrappie,
    .headBone = "Head_01",
    .mouthBone = "Mouth_03",
    .canFightJump = false,
    .model = "Black_Crappie.dfm",
    .characterInfo = "Black_Crappie.cit",
    .legendaryModel = "Black_Crappie_xl.dfm",
    .legendaryCharacterInfo = "Black_Crappie_xl.cit",
    .claimRule = eClaimRuleA,
    .largeClaimTag = "LrgCatch",
};

int CBlack_Crappie::fileVersion = 1;
// CFish's entry is the parent; sizeof must name the class the lambda creates.
CEntityClassType CBlack_Crappie::registryEntry(
    "CBlack_Crappie", []() -> void* { return new CBlack_Crappie; }, &CBlack_Crappie::fileVersion, 1,
    &CFish::registryEntry, sizeof(CBlack_Crappie));

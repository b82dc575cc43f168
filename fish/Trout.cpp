// The Trout's choices of bones, models and claim.

#include "fish/Trout.h"

// Supplies CTrout's species record and registry entry. The trout does not jump in a fight, yet it
// does have a legendary model.
const SFishSpeciesInfo kTroutInfo = {
    .className = "CTrout",
    .species = eTrout,
    .headBone = "Head_01",
    .mouthBone = "Mouth_03",
    .canFightJump = false,
    .model = "Trout.dfm",
    .characterInfo = "Trout.cit",
    .legendaryModel = "Trout_xl.dfm",
    .legendaryCharacterInfo = "Trout_xl.cit",
    .claimRule = eClaimRuleF,
    .largeClaimTag = "LrgCatch",
};

// The entry below receives both this variable's address and a literal 1, which should agree.
int CTrout::fileVersion = 1;
CEntityClassType CTrout::registryEntry(
    "CTrout", []() -> void* { return new CTrout; }, &CTrout::fileVersion, 1, &CFish::registryEntry,
    sizeof(CTrout));

// The Catfish's choices of bones, models and claim.

#include "fish/Catfish.h"

// Supplies the constants that CFishOfSpecies takes for this fish, including a second model pair
// for a legendary one, and its registry entry under CFish with a factory for new instances.
const SFishSpeciesInfo kCatfishInfo = {
    .className = "CCatfish",
    .species = eCatfish,
    .headBone = "Head_01",
    .mouthBone = "Mouth_02",
    .canFightJump = false,
    .model = "CATFISH.dfm",
    .characterInfo = "CATFISH.cit",
    .legendaryModel = "CATFISH_xl.dfm",
    .legendaryCharacterInfo = "CATFISH_xl.cit",
    .claimRule = eClaimRuleC,
    .largeClaimTag = "LrgClaim",
};

int CCatfish::fileVersion = 1;
CEntityClassType CCatfish::registryEntry(
    "CCatfish", []() -> void* { return new CCatfish; }, &CCatfish::fileVersion, 1, &CFish::registryEntry,
    sizeof(CCatfish));

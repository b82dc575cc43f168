// The Sunfish's choices of bones, models and claim.

#include "fish/Sunfish.h"

// Defines the record for CSunfish, a species that does not jump in a fight, and registers the
// class. Both legendary names are null, so code that reads them must allow for that.
const SFishSpeciesInfo kSunfishInfo = {
    .className = "CSunfish",
    .species = eSunfish,
    .headBone = "Head_01",
    .mouthBone = "Mouth_03",
    .canFightJump = false,
    .model = "Sunfish.dfm",
    .characterInfo = "Sunfish.cit",
    .legendaryModel = nullptr,
    .legendaryCharacterInfo = nullptr,
    .claimRule = eClaimRuleA,
    .largeClaimTag = "LrgCatch",
};

int CSunfish::fileVersion = 1;
CEntityClassType CSunfish::registryEntry(
    "CSunfish", []() -> void* { return new CSunfish; }, &CSunfish::fileVersion, 1, &CFish::registryEntry,
    sizeof(CSunfish));

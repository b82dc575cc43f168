// The Small Mouth Bass's choices of bones, models and claim.

#include "fish/SMBass.h"

// Defines the record behind CSMBass's base template and registers the class as a child of CFish.
const SFishSpeciesInfo kSMBassInfo = {
    .className = "CSMBass",
    .species = eSMBass,
    .headBone = "Head_01",
    .mouthBone = "Mouth_03",
    .canFightJump = true,
    .model = "Smouth_Bass.dfm",
    .characterInfo = "Smouth_Bass.cit",
    .legendaryModel = "Smouth_Bass_xl.dfm",
    .legendaryCharacterInfo = "Smouth_Bass_xl.cit",
    .claimRule = eClaimRuleA,
    .largeClaimTag = "LrgCatch",
};

int CSMBass::fileVersion = 1;
// The size and the factory must name the same class, since the entry describes one object type
// with both.
CEntityClassType CSMBass::registryEntry(
    "CSMBass", []() -> void* { return new CSMBass; }, &CSMBass::fileVersion, 1, &CFish::registryEntry,
    sizeof(CSMBass));

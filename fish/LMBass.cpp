// The Large Mouth Bass's choices of bones, models and claim.

#include "fish/LMBass.h"

// Describes the bass in one constant record, the template argument of CLMBass's base, and
// registers the class under CFish with its factory.
const SFishSpeciesInfo kLMBassInfo = {
    .className = "CLMBass",
    .species = eLMBass,
    .headBone = "Head_01",
    .mouthBone = "Mouth_02",
    .canFightJump = true,
    .model = "LargeMouthBass.dfm",
    .characterInfo = "LargeMouthBass.cit",
    .legendaryModel = "LargeMouthBass_xl.dfm",
    .legendaryCharacterInfo = "LargeMouthBass_xl.cit",
    .claimRule = eClaimRuleB,
    .largeClaimTag = "LrgCatch",
};

// The entry below takes this variable's address and also a literal 1, so a version change touches
// both.
int CLMBass::fileVersion = 1;
CEntityClassType CLMBass::registryEntry(
    "CLMBass", []() -> void* { return new CLMBass; }, &CLMBass::fileVersion, 1, &CFish::registryEntry,
    sizeof(CLMBass));

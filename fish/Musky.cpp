// The Muskie's choices of bones, models and claim.

#include "fish/Musky.h"

// Supplies the record that CMusky's base is instantiated on, and the registry entry whose factory
// allocates a CMusky.
const SFishSpeciesInfo kMuskyInfo = {
    .className = "CMusky",
    .species = eMusky,
    .headBone = "Head_01",
    .mouthBone = "Mouth_01",
    .canFightJump = true,
    .model = "Musky.dfm",
    .characterInfo = "Musky.cit",
    .legendaryModel = "Musky_xl.dfm",
    .legendaryCharacterInfo = "Musky_xl.cit",
    .claimRule = eClaimRuleC,
    .largeClaimTag = "LrgCatch",
};

int CMusky::fileVersion = 1;
// The parent entry is defined in another source file, so its construction order relative to this
// one is not fixed.
CEntityClassType CMusky::registryEntry(
    "CMusky", []() -> void* { return new CMusky; }, &CMusky::fileVersion, 1, &CFish::registryEntry,
    sizeof(CMusky));

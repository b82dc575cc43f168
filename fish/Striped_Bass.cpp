// The Striped Bass's choices of bones, models and claim.

#include "fish/Striped_Bass.h"

// Gives CStriped_Bass its constant species record and its registry entry, which names CFish's
// entry as parent.
const SFishSpeciesInfo kStripedBassInfo = {
    .className = "CStriped_Bass",
    .species = eStripedBass,
    .headBone = "Head_01",
    .mouthBone = "Mouth_03",
    .canFightJump = true,
    .model = "StripedBass.dfm",
    .characterInfo = "StripedBass.cit",
    .legendaryModel = "StripedBass_xl.dfm",
    .legendaryCharacterInfo = "StripedBass_xl.cit",
    .claimRule = eClaimRuleC,
    .largeClaimTag = "LrgCatch",
};

int CStriped_Bass::fileVersion = 1;
// The lambda captures nothing, so it needs no state when the entry calls for a new fish, which it
// returns as an untyped pointer.
CEntityClassType CStriped_Bass::registryEntry(
    "CStriped_Bass", []() -> void* { return new CStriped_Bass; }, &CStriped_Bass::fileVersion, 1,
    &CFish::registryEntry, sizeof(CStriped_Bass));

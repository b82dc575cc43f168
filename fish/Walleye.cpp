// The Walleye's choices of bones, models and claim.

#include "fish/Walleye.h"

// Fixed data for one species and its entry in the entity class registry. The fish template takes
// kWalleyeInfo as its parameter, and the registry entry names CFish's entry as parent and creates
// instances through its lambda.
const SFishSpeciesInfo kWalleyeInfo = {
    .className = "CWalleye",
    .species = eWalleye,
    .headBone = "Head_01",
    .mouthBone = "Mouth_03",
    .canFightJump = false,
    .model = "Walleye.dfm",
    .characterInfo = "Walleye.cit",
    .legendaryModel = "Walleye_xl.dfm",
    .legendaryCharacterInfo = "Walleye_xl.cit",
    .claimRule = eClaimRuleE,
    .largeClaimTag = "LrgCatch",
};

int CWalleye::fileVersion = 1;
CEntityClassType CWalleye::registryEntry(
    "CWalleye", []() -> void* { return new CWalleye; }, &CWalleye::fileVersion, 1, &CFish::registryEntry,
    sizeof(CWalleye));

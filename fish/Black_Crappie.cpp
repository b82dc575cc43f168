// The Black Crappie's choices of bones, models and claim.

#include "fish/Black_Crappie.h"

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

// The species tables and the rules every species shares.

#include "fish/FishTables.h"

#include <cmath>
#include <strings.h>

#include "fish/Black_Crappie.h"
#include "fish/Catfish.h"
#include "fish/Eel.h"
#include "fish/LMBass.h"
#include "fish/Musky.h"
#include "fish/Northern_Pike.h"
#include "fish/SMBass.h"
#include "fish/Spotted_Bass.h"
#include "fish/Striped_Bass.h"
#include "fish/Sunfish.h"
#include "fish/Trout.h"
#include "fish/Walleye.h"
#include "fish/White_Crappie.h"

// Turns a species number and a size fraction into a fish's weight, length, stamina and hook escape
// chance, and picks the claim pose, tags and model for a caught fish. The numbers come from
// constant columns indexed by species, so a species must keep the same position in each column and
// in the info table. Set-up passes through fishSpeciesSetup, which interpolates the columns or
// takes the legendary ones. The claim functions share one decision, claimChoice, so pose and tags
// agree when given the same length and weight. Nothing here keeps changing state, so the functions
// may be called in any order.
const SFishNameEnum kFishNameEnum[kFishSpeciesCount + 1] = {
    {"Black Crappie", eBlackCrappie},
    {"Catfish", eCatfish},
    {"Large Mouth Bass", eLMBass},
    {"Muskie", eMusky},
    {"Northern Pike", eNorthernPike},
    {"Small Mouth Bass", eSMBass},
    {"Kentucky Spotted Bass", eSpottedBass},
    {"Striped Bass", eStripedBass},
    {"Sunfish", eSunfish},
    {"Walleye", eWalleye},
    {"White Crappie", eWhiteCrappie},
    {"Trout", eTrout},
    {"American Eel", eEel},
    {"None", eFishSpeciesNone},
};

const char* getFishSpeciesName(int species) {
    // Matches by value rather than position, so rows may be reordered, except that "None" must
    // stay last: it answers for any number without a row.
    for (const SFishNameEnum& entry : kFishNameEnum)
        if (entry.value == species) return entry.name;
    return kFishNameEnum[kFishSpeciesCount].name;
}

// Columns by species: crappie (black), catfish, largemouth, muskie, pike,
// smallmouth, spotted, striped, sunfish, walleye, crappie (white), trout, eel.
const float kWeightMin[kFishSpeciesCount] = {0.5f, 2.0f,  0.5f, 5.0f,  5.0f, 0.5f, 0.5f,
                                             1.0f, 0.25f, 1.0f, 0.25f, 0.5f, 0.5f};
// The weight at size fraction 0.5, where the two straight pieces of the interpolation meet.
const float kWeightMean[kFishSpeciesCount] = {1.0f,  15.0f, 4.0f, 13.0f, 10.0f, 3.5f, 4.0f,
                                              15.0f, 0.5f,  4.0f, 1.5f,  6.5f,  1.5f};
// Also the divisor in fishFullStamina, so no entry may be zero, and changing one shifts the
// stamina of that species' ordinary fish.
const float kWeightMax[kFishSpeciesCount] = {4.0f,  20.0f, 20.0f, 30.0f, 40.0f, 5.0f, 8.0f,
                                             55.0f, 4.0f,  17.0f, 4.0f,  20.0f, 9.0f};
const float kLengthMin[kFishSpeciesCount] = {0.35f, 1.0f,  1.0f, 1.0f,  1.5f, 1.0f, 0.5f,
                                             1.0f,  0.67f, 1.0f, 0.35f, 1.0f, 0.75f};
const float kLengthMean[kFishSpeciesCount] = {0.8f, 2.25f, 1.5f,  3.2f, 3.25f, 1.5f, 1.35f,
                                              2.5f, 1.92f, 1.45f, 0.7f, 2.0f,  1.2f};
const float kLengthMax[kFishSpeciesCount] = {1.1f, 3.75f, 2.0f, 3.5f, 4.0f, 1.8f, 2.0f,
                                             4.0f, 1.0f,  1.8f, 0.9f, 3.0f, 3.0f};
// Stamina at maximum weight, as a share of 100: a 55 pound striped bass gets 100, a 9 pound eel
// 10.
const float kStaminaModifier[kFishSpeciesCount] = {0.4f, 0.75f, 0.7f, 0.8f, 0.9f, 0.5f, 0.55f,
                                                   1.0f, 0.1f,  0.7f, 0.4f, 0.7f, 0.1f};
// A zero marks a species without a legendary fish; fishSpeciesHasLegendary tests exactly that.
const float kLegendaryWeight[kFishSpeciesCount] = {6.2f,  40.0f, 22.0f, 35.0f, 50.0f, 8.0f, 9.0f,
                                                   62.0f, 0.0f,  22.0f, 5.8f,  25.0f, 0.0f};
const float kLegendaryLength[kFishSpeciesCount] = {1.3f, 4.0f, 2.1f, 4.0f, 4.25f, 2.1f, 2.2f,
                                                   4.2f, 0.0f, 2.0f, 1.1f, 3.2f,  0.0f};
const float kLegendaryStamina[kFishSpeciesCount] = {80.0f,  125.0f, 105.0f, 115.0f, 130.0f, 105.0f, 105.0f,
                                                    125.0f, 0.0f,   105.0f, 75.0f,  110.0f, 0.0f};

namespace {

// Indexed directly by species number, so the order must follow the columns above.
const SFishSpeciesInfo* const kFishSpeciesInfo[kFishSpeciesCount] = {
    &kBlackCrappieInfo, &kCatfishInfo,     &kLMBassInfo,      &kMuskyInfo,   &kNorthernPikeInfo,
    &kSMBassInfo,       &kSpottedBassInfo, &kStripedBassInfo, &kSunfishInfo, &kWalleyeInfo,
    &kWhiteCrappieInfo, &kTroutInfo,       &kEelInfo,
};

bool isSpecies(int species) {
    return species >= 0 && species < kFishSpeciesCount;
}

// Both recovery terms, the same for every species and class.
constexpr float kRecoveryTerm = 0.1f;

} // namespace

// --- size, weight and stamina ------------------------------------------------------------

int fishBodySizeForFraction(float sizeFraction) {
    // Both bounds are inclusive: 0.5 is still class 1 and 0.8 still class 2. The legendary class
    // is never returned here.
    if (sizeFraction <= 0.5f) return 1;
    if (sizeFraction <= 0.8f) return 2;
    return 3;
}

float fishHookEscapeChance(int bodySize) {
    switch (bodySize) {
    case 1:
        return 0.4f;
    case 2:
        return 0.5f;
    case 3:
        return 0.6f;
    case kLegendaryBodySize:
        return 1.0f;
    default:
        // Negative means "no such class"; fishSpeciesSetup tests for it before storing the chance.
        return -1.0f;
    }
}

// Two straight pieces, minimum to mean below 0.5 and mean to maximum from there. For a largemouth,
// 0.25 gives t = 0.5 and 0.5 + 0.5 * 3.5 = 2.25 pounds; 0.75 gives 4 + 0.5 * 16 = 12. The fraction
// is not clamped, so values outside 0..1 run past the table's ends. An unknown species gives zero
// for both.
void generateRandomWeightLength(EFishSpecies species, float sizeFraction, float& weight, float& length) {
    if (!isSpecies(species)) {
        weight = length = 0.0f;
        return;
    }
    if (sizeFraction < 0.5f) {
        const float t = 2.0f * sizeFraction;
        weight = kWeightMin[species] + t * (kWeightMean[species] - kWeightMin[species]);
        length = kLengthMin[species] + t * (kLengthMean[species] - kLengthMin[species]);
    } else {
        const float t = 2.0f * (sizeFraction - 0.5f);
        weight = kWeightMean[species] + t * (kWeightMax[species] - kWeightMean[species]);
        length = kLengthMean[species] + t * (kLengthMax[species] - kLengthMean[species]);
    }
    // Weights are shown and compared to the hundredth of a pound.
    weight = std::trunc(100.0f * (weight + 0.005f)) / 100.0f;
}

float fishFullStamina(EFishSpecies species, float weight) {
    if (!isSpecies(species)) return 0.0f;
    // A 10 pound largemouth gets 100 * 10 / 20 * 0.7 = 35.
    return 100.0f * weight / kWeightMax[species] * kStaminaModifier[species];
}

bool fishSpeciesHasLegendary(EFishSpecies species) {
    return isSpecies(species) && kLegendaryWeight[species] != 0.0f;
}

// Returns whether sizing was written, not whether set-up succeeded: false also means that recorded
// attributes are being kept. The caller must fill in sizeFraction beforehand, since the ordinary
// path reads it.
bool fishSpeciesSetup(EFishSpecies species, bool attributesGiven, bool legendary, int bodySize,
                      SFishSizing& sizing) {
    if (!isSpecies(species)) return false;
    // The two species without legendary fish size every fish afresh.
    const bool alwaysDrawn = species == eSunfish || species == eEel;
    if (attributesGiven && !alwaysDrawn) return false;
    // Sunfish and eel ignore the legendary flag, because their legendary entries are zero and
    // would give a weightless fish.
    if (legendary && !alwaysDrawn) {
        sizing.sizeFraction = 1.0f;
        sizing.weight = kLegendaryWeight[species];
        sizing.length = kLegendaryLength[species];
        sizing.fullStamina = kLegendaryStamina[species];
    } else {
        // Only weight and length change here; fullStamina keeps the caller's value, unlike in the
        // legendary branch.
        generateRandomWeightLength(species, sizing.sizeFraction, sizing.weight, sizing.length);
    }
    const float escape = fishHookEscapeChance(bodySize);
    // The sizes are already written by now, so the answer is true even though the recovery terms
    // and escape chance stay as the caller had them.
    if (escape < 0.0f || (alwaysDrawn && bodySize == kLegendaryBodySize)) return true;
    sizing.recoveryTerm1 = kRecoveryTerm;
    sizing.recoveryTerm2 = kRecoveryTerm;
    sizing.hookEscapeChance = escape;
    return true;
}

// --- what each species chooses ------------------------------------------------------------

const SFishSpeciesInfo* getFishSpeciesInfo(int species) {
    return isSpecies(species) ? kFishSpeciesInfo[species] : nullptr;
}

const SFishSpeciesInfo* findFishSpeciesInfo(const char* className) {
    if (!className) return nullptr;
    // The comparison ignores case; an unmatched name gives null, as a null name does.
    for (const SFishSpeciesInfo* info : kFishSpeciesInfo)
        if (strcasecmp(info->className, className) == 0) return info;
    return nullptr;
}

namespace {

// The claim's three choices: one hand, two hands, or a large catch.
enum EClaimHold { eHoldOneHand, eHoldTwoHands, eHoldLarge };

struct SClaimChoice {
    EClaimHold hold;
    bool largeTags; // the fish shows and is carried by its large-catch tags
};

// Pose and tags are decided separately because they can differ. Under rule D a 3.5 foot, 20 pound
// fish takes the large pose but keeps the ordinary tags, which there depend on weight alone. Under
// rule E a fish shorter than 2 feet is held in one hand even at 30 pounds, yet uses the large
// tags.
SClaimChoice claimChoice(EFishClaimRule rule, float length, float weight) {
    const bool heavy = weight >= 30.0f;
    switch (rule) {
    case eClaimRuleA:
        return {eHoldOneHand, false};
    case eClaimRuleB:
        return {length >= 2.0f ? eHoldTwoHands : eHoldOneHand, false};
    case eClaimRuleC: {
        // Strictly longer than 3.3 here, whereas rules E and F include 3.3 itself.
        const bool large = length > 3.3f || heavy;
        return {large ? eHoldLarge : length >= 2.0f ? eHoldTwoHands : eHoldOneHand, large};
    }
    case eClaimRuleD:
        return {length > 3.3f || heavy ? eHoldLarge : eHoldTwoHands, heavy};
    case eClaimRuleE: {
        const bool large = length >= 3.3f || heavy;
        if (length < 2.0f) return {eHoldOneHand, large};
        return {large ? eHoldLarge : eHoldTwoHands, large};
    }
    case eClaimRuleF: {
        const bool large = length >= 3.3f || heavy;
        return {large ? eHoldLarge : eHoldOneHand, large};
    }
    }
    // Reached only by a rule value outside the six cases.
    return {eHoldOneHand, false};
}

} // namespace

const char* fishClaimAnimation(const SFishSpeciesInfo& info, float length, float weight) {
    switch (claimChoice(info.claimRule, length, weight).hold) {
    case eHoldTwoHands:
        return "claim_twohands";
    case eHoldLarge:
        return "claim_lrg_catch";
    case eHoldOneHand:
        break;
    }
    return "claim";
}

const char* fishClaimTagName(const SFishSpeciesInfo& info, float length, float weight) {
    return claimChoice(info.claimRule, length, weight).largeTags ? info.largeClaimTag : "hook";
}

const char* fishCarryTagName(const SFishSpeciesInfo& info, float length, float weight) {
    return claimChoice(info.claimRule, length, weight).largeTags ? "LegClaim" : "Claim";
}

bool fishModelNames(const SFishSpeciesInfo& info, bool legendary, const char*& model,
                    const char*& characterInfo) {
    // Only the model name is tested, so a record with a legendary model must name its character
    // info too. Without one, the ordinary pair is used and the answer is false, even when a
    // legendary fish was asked for.
    if (legendary && info.legendaryModel) {
        model = info.legendaryModel;
        characterInfo = info.legendaryCharacterInfo;
        return true;
    }
    model = info.model;
    characterInfo = info.characterInfo;
    return false;
}

// The thirteen species of fish: their numbers and display names, the species
// tables of size, weight, stamina and legendary stats, and what each species
// chooses for its fish (bones, models, whether it jumps in a fight, how the
// angler holds it at the claim). The fish, the statistics screens, the
// tournament messages and the computer opponents' catches share them.
#pragma once

#include <cstdint>

enum EFishSpecies : int32_t {
    eBlackCrappie = 0,
    eCatfish = 1,
    eLMBass = 2,
    eMusky = 3,
    eNorthernPike = 4,
    eSMBass = 5,
    eSpottedBass = 6,
    eStripedBass = 7,
    eSunfish = 8,
    eWalleye = 9,
    eWhiteCrappie = 10,
    eTrout = 11,
    eEel = 12,
    eFishSpeciesNone = 13,
};
inline constexpr int kFishSpeciesCount = 13;

// A display name and its species number.
struct SFishNameEnum {
    const char* name;
    int32_t value;
};
// The fourteen display names by species number, "None" last.
extern const SFishNameEnum kFishNameEnum[kFishSpeciesCount + 1];
// The display name of a species number; "None" for 13 and for any number that
// names no species.
const char* getFishSpeciesName(int species);

// --- the species tables, indexed by species number ---------------------------------------

extern const float kWeightMin[kFishSpeciesCount];  // pounds
extern const float kWeightMean[kFishSpeciesCount]; // pounds
extern const float kWeightMax[kFishSpeciesCount];  // pounds
extern const float kLengthMin[kFishSpeciesCount];  // feet
// The Sunfish's mean (1.92 ft) lies above its maximum (1.0 ft): its longest
// fish come at the middle size fraction, and that is how the game sizes them.
extern const float kLengthMean[kFishSpeciesCount]; // feet
extern const float kLengthMax[kFishSpeciesCount];  // feet
// Scales a fish's full stamina against its species' heaviest.
extern const float kStaminaModifier[kFishSpeciesCount];
// A zero row means the species has no legendary fish.
extern const float kLegendaryWeight[kFishSpeciesCount];  // pounds
extern const float kLegendaryLength[kFishSpeciesCount];  // feet
extern const float kLegendaryStamina[kFishSpeciesCount]; // a legendary fish's full stamina

// --- size, weight and stamina ------------------------------------------------------------

// Body size classes: 1 to 3 grow with the size fraction, 4 is legendary.
inline constexpr int kLegendaryBodySize = 4;

// The body size class of an ordinary fish: 1 up to a size fraction of 0.5, 2
// up to 0.8, 3 above.
int fishBodySizeForFraction(float sizeFraction);
// The chance that a hooked fish throws the hook at each escape check: 0.4,
// 0.5, 0.6 and 1.0 for body size classes 1 to 4; -1 for no class.
float fishHookEscapeChance(int bodySize);
// Weight (pounds, rounded to hundredths) and length (feet) of a fish of the
// species at a size fraction of 0..1: the minimum at 0, the mean at 0.5, the
// maximum at 1, straight lines between. A species outside the tables gives 0.
void generateRandomWeightLength(EFishSpecies species, float sizeFraction, float& weight, float& length);
// Full stamina of an ordinary fish of that weight.
float fishFullStamina(EFishSpecies species, float weight);
// Whether the species has legendary stats.
bool fishSpeciesHasLegendary(EFishSpecies species);

// What a species' set-up decides of a fish's size and fight: the part of the
// fish's attribute record that it writes.
struct SFishSizing {
    float sizeFraction = 0.0f;
    float weight = 0.0f;      // pounds
    float length = 0.0f;      // feet
    float fullStamina = 0.0f; // written only for a legendary fish
    float recoveryTerm1 = 0.0f;
    float recoveryTerm2 = 0.0f;
    float hookEscapeChance = 0.0f;
};

// The species' set-up of a fish, before the fish's own. A fish whose attributes
// were given keeps them; a legendary fish takes its species' legendary stats
// at size fraction 1; any other fish is sized from its fraction. Then the
// recovery terms and the escape chance follow from the body size class. The
// Sunfish and the American Eel have no legendary fish and no given sizes: they
// are always sized from the fraction, and only classes 1 to 3 set the escape
// chance. Returns whether it sized the fish (false: the attributes stand).
bool fishSpeciesSetup(EFishSpecies species, bool attributesGiven, bool legendary, int bodySize,
                      SFishSizing& sizing);

// --- what each species chooses ------------------------------------------------------------

// How the angler holds a fish at the claim, by its length and weight.
enum EFishClaimRule : int32_t {
    eClaimRuleA, // always one hand
    eClaimRuleB, // two hands from 2 ft
    eClaimRuleC, // a large catch above 3.3 ft or from 30 lb, else two hands from 2 ft
    eClaimRuleD, // never one hand; the large catch's tags only from 30 lb
    eClaimRuleE, // one hand below 2 ft, else a large catch from 3.3 ft or 30 lb
    eClaimRuleF, // a large catch from 3.3 ft or 30 lb, else one hand
};

struct SFishSpeciesInfo {
    const char* className; // the entity class, "CMusky"
    EFishSpecies species;
    const char* headBone;
    const char* mouthBone;
    bool canFightJump;
    const char* model;
    const char* characterInfo;
    // Null for a species without a legendary fish: it keeps its ordinary model.
    const char* legendaryModel;
    const char* legendaryCharacterInfo;
    EFishClaimRule claimRule;
    // The fish's tag for a large catch ("LrgCatch"; the catfish has its own).
    const char* largeClaimTag;
};

// The species' record by number; null for a number that names no species.
const SFishSpeciesInfo* getFishSpeciesInfo(int species);
// The species' record by class name, without regard to case; null for none.
const SFishSpeciesInfo* findFishSpeciesInfo(const char* className);

// The claim presentation of a fish of length L (feet) and weight W (pounds):
// the angler's claim animation, the fish's tag by which the claim is shown and
// the tag by which the angler carries it.
const char* fishClaimAnimation(const SFishSpeciesInfo& info, float length, float weight);
const char* fishClaimTagName(const SFishSpeciesInfo& info, float length, float weight);
const char* fishCarryTagName(const SFishSpeciesInfo& info, float length, float weight);

// The model and character info of a fish: the legendary ones for a legendary
// fish of a species that has them, else the ordinary ones. Returns whether the
// legendary model was chosen (the fish then takes body size class 4).
bool fishModelNames(const SFishSpeciesInfo& info, bool legendary, const char*& model,
                    const char*& characterInfo);

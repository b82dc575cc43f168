// The species: names, the size and weight tables with their rounding, the
// species set-up, legendary stats, models and the claim rules A to F.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fish/FishTables.h"

namespace fish_fish_tables_test {
namespace {

// Checks the plain functions and constant tables behind the fish species, without making a fish. A
// species number leads to a name and a record. A size fraction leads to a body size class, a
// weight and a length, and the weight leads on to the full stamina; length and weight together
// then decide how a catch is held. The tests share no state, so they can run in any order, and
// most walk a table whose rows sit on both sides of a limit.
TEST(FishSpecies, EveryNumberHasItsNameAndItsRecord) {
    const struct {
        int species;
        const char* name;
        const char* className;
        const char* mouth;
        bool jumps;
    } cases[] = {
        {0, "Black Crappie", "CBlack_Crappie", "Mouth_03", false},
        {1, "Catfish", "CCatfish", "Mouth_02", false},
        {2, "Large Mouth Bass", "CLMBass", "Mouth_02", true},
        {3, "Muskie", "CMusky", "Mouth_01", true},
        {4, "Northern Pike", "CNorthern_Pike", "Mouth_01", true},
        {5, "Small Mouth Bass", "CSMBass", "Mouth_03", true},
        {6, "Kentucky Spotted Bass", "CSpotted_Bass", "Mouth_03", true},
        {7, "Striped Bass", "CStriped_Bass", "Mouth_03", true},
        {8, "Sunfish", "CSunfish", "Mouth_03", false},
        {9, "Walleye", "CWalleye", "Mouth_03", false},
        {10, "White Crappie", "CWhite_Crappie", "Mouth_03", false},
        {11, "Trout", "CTrout", "Mouth_03", false},
        {12, "American Eel", "CEel", "joint8", false},
    };
    // The name table is indexed by species number, so each entry's value must equal its position.
    // A species inserted in the middle would shift the entries after it.
    for (const auto& c : cases) {
        EXPECT_STREQ(getFishSpeciesName(c.species), c.name);
        EXPECT_STREQ(kFishNameEnum[c.species].name, c.name);
        EXPECT_EQ(kFishNameEnum[c.species].value, c.species);
        const SFishSpeciesInfo* info = getFishSpeciesInfo(c.species);
        ASSERT_NE(info, nullptr) << c.species;
        EXPECT_EQ(info->species, c.species);
        EXPECT_STREQ(info->className, c.className);
        EXPECT_STREQ(info->mouthBone, c.mouth) << c.name;
        EXPECT_STREQ(info->headBone, c.species == eEel ? "joint8" : "Head_01") << c.name;
        EXPECT_EQ(info->canFightJump, c.jumps) << c.name;
        // The same record must come back, not just an equal one: both lookups point into one
        // table.
        EXPECT_EQ(findFishSpeciesInfo(c.className), info);
    }
    // The display name is not the class name.
    EXPECT_STREQ(getFishSpeciesName(findFishSpeciesInfo("CMusky")->species), "Muskie");
    EXPECT_EQ(findFishSpeciesInfo("cmusky"), getFishSpeciesInfo(eMusky)) << "class names ignore case";
    // The whole class name has to match. The base class, an empty name, a longer name and one
    // without the leading C all find nothing.
    for (const char* none : {"CFish", "", "CMuskyX", "Musky"}) EXPECT_EQ(findFishSpeciesInfo(none), nullptr);
    EXPECT_EQ(findFishSpeciesInfo(nullptr), nullptr);
    // 13 is "None", and so is every number that names no species.
    for (const int none : {13, -1, 14, 1000}) {
        // Negative and far too large numbers are tried because the name and record lookups must
        // check the range before they use the number.
        EXPECT_STREQ(getFishSpeciesName(none), "None") << none;
        EXPECT_EQ(getFishSpeciesInfo(none), nullptr) << none;
    }
}

TEST(FishSpecies, TheSizeFractionGivesTheBodySizeClass) {
    const struct {
        float fraction;
        int bodySize;
    } cases[] = {{0.0f, 1}, {0.5f, 1}, {0.50001f, 2}, {0.8f, 2}, {0.80001f, 3}, {1.0f, 3}};
    // Each limit belongs to the class below it: exactly 0.5 is still class 1, and exactly 0.8 is
    // still class 2.
    for (const auto& c : cases) EXPECT_EQ(fishBodySizeForFraction(c.fraction), c.bodySize) << c.fraction;
    const float escape[] = {-1.0f, 0.4f, 0.5f, 0.6f, 1.0f, -1.0f};
    // Sizes 1 to 4 have a chance, and 4, the legendary size, is certain to escape at 1.0. The
    // sizes on either side, 0 and 5, answer -1 for no value.
    for (int size = 0; size <= 5; ++size) EXPECT_EQ(fishHookEscapeChance(size), escape[size]) << size;
}

// Weight and length by size fraction: the minimum at 0, the mean at 0.5, the
// maximum at 1, and the weight rounded to the hundredth.
TEST(FishSpecies, TheSizeFractionGivesWeightLengthAndStamina) {
    // Two straight lines meet at the mean. A Large Mouth Bass weighs 0.5, 4 and 20 lb at the
    // minimum, mean and maximum, so fraction 0.8 lies 0.6 of the way along the upper line: 4 + 0.6
    // × 16 = 13.6 lb, and 1.5 + 0.6 × 0.5 = 1.8 ft.
    const struct {
        EFishSpecies species;
        float fraction;
        float weight, length, stamina;
    } cases[] = {
        {eBlackCrappie, 0.0f, 0.5f, 0.35f, 5.0f},
        {eBlackCrappie, 0.5f, 1.0f, 0.8f, 10.0f},
        {eBlackCrappie, 1.0f, 4.0f, 1.1f, 40.0f},
        {eLMBass, 0.8f, 13.6f, 1.8f, 47.6f},
        {eStripedBass, 0.25f, 8.0f, 1.75f, 100.0f * 8.0f / 55.0f},
        {eNorthernPike, 0.75f, 25.0f, 3.625f, 56.25f},
        // Rounding, not truncation: 1.2056 lb is 1.21, 1.2042 lb is 1.20.
        {eLMBass, 0.1008f, 1.21f, 1.1008f, 100.0f * 1.21f / 20.0f * 0.7f},
        {eLMBass, 0.1006f, 1.20f, 1.1006f, 100.0f * 1.20f / 20.0f * 0.7f},
        {eCatfish, 0.123f, 5.20f, 1.3075f, 100.0f * 5.20f / 20.0f * 0.75f},
        // The Sunfish's mean length lies above its maximum: its longest fish
        // is the middle one.
        {eSunfish, 0.5f, 0.5f, 1.92f, 1.25f},
        {eSunfish, 0.75f, 2.25f, 1.46f, 5.625f},
        {eSunfish, 1.0f, 4.0f, 1.0f, 10.0f},
        {eEel, 1.0f, 9.0f, 3.0f, 10.0f},
    };
    for (const auto& c : cases) {
        // Starting from -1, a value no species has, shows that both outputs are really written.
        float weight = -1.0f, length = -1.0f;
        generateRandomWeightLength(c.species, c.fraction, weight, length);
        EXPECT_FLOAT_EQ(weight, c.weight) << c.species << " at " << c.fraction;
        EXPECT_NEAR(length, c.length, 1e-5f) << c.species << " at " << c.fraction;
        // Stamina is worked out from the rounded weight, not from the fraction. The bass at 13.6
        // lb gets 100 × 13.6 / 20 × 0.7 = 47.6.
        EXPECT_NEAR(fishFullStamina(c.species, weight), c.stamina, 1e-4f)
            << c.species << " at " << c.fraction;
    }
    float weight = -1.0f, length = -1.0f;
    // For no species the outputs are set to 0 and do not keep the -1 they came in with.
    generateRandomWeightLength(eFishSpeciesNone, 0.5f, weight, length);
    EXPECT_EQ(weight, 0.0f);
    EXPECT_EQ(length, 0.0f);
}

TEST(FishSpecies, TheSetUpSizesOrdinaryAndLegendaryFish) {
    // The expected values stand in the order in which they are compared below: fraction, weight,
    // length, full stamina, the two recovery terms and the escape chance. A -1 means that the
    // set-up must leave the field alone.
    const struct {
        EFishSpecies species;
        bool given, legendary;
        int bodySize;
        float fraction;
        bool sized;
        SFishSizing expected;
    } cases[] = {
        // Ordinary fish from their fraction (their stamina follows from the
        // weight later); the escape chance by class.
        {eLMBass, false, false, 1, 0.5f, true, {0.5f, 4.0f, 1.5f, -1.0f, 0.1f, 0.1f, 0.4f}},
        {eLMBass, false, false, 2, 0.8f, true, {0.8f, 13.6f, 1.8f, -1.0f, 0.1f, 0.1f, 0.5f}},
        {eWalleye, false, false, 3, 1.0f, true, {1.0f, 17.0f, 1.8f, -1.0f, 0.1f, 0.1f, 0.6f}},
        // Legendary stats at fraction 1.
        {eBlackCrappie, false, true, 4, 0.3f, true, {1.0f, 6.2f, 1.3f, 80.0f, 0.1f, 0.1f, 1.0f}},
        {eNorthernPike, false, true, 4, 0.3f, true, {1.0f, 50.0f, 4.25f, 130.0f, 0.1f, 0.1f, 1.0f}},
        {eWhiteCrappie, false, true, 4, 0.3f, true, {1.0f, 5.8f, 1.1f, 75.0f, 0.1f, 0.1f, 1.0f}},
        // Given attributes stand, legendary or not.
        {eMusky, true, false, 2, 0.7f, false, {0.7f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f}},
        {eMusky, true, true, 4, 0.7f, false, {0.7f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f}},
        // The Sunfish and the eel look at neither; a legendary class sets no
        // escape chance for them.
        {eSunfish, true, false, 1, 0.5f, true, {0.5f, 0.5f, 1.92f, -1.0f, 0.1f, 0.1f, 0.4f}},
        {eSunfish, false, true, 4, 0.5f, true, {0.5f, 0.5f, 1.92f, -1.0f, -1.0f, -1.0f, -1.0f}},
        {eEel, true, true, 3, 1.0f, true, {1.0f, 9.0f, 3.0f, -1.0f, 0.1f, 0.1f, 0.6f}},
    };
    // The legendary rows start at fraction 0.3 and must end at 1.0, so the set-up overwrites the
    // fraction too. The eel marked as given and legendary with body size 3 still gets 0.6: for it
    // only the body size counts.
    for (const auto& c : cases) {
        SFishSizing s{c.fraction, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
        // The result says whether the set-up did the sizing. It is false for given attributes, and
        // then the fields after the fraction are all still -1.
        EXPECT_EQ(fishSpeciesSetup(c.species, c.given, c.legendary, c.bodySize, s), c.sized) << c.species;
        const SFishSizing& e = c.expected;
        const std::string what =
            std::to_string(c.species) + (c.given ? " given" : "") + (c.legendary ? " legendary" : "");
        // Values that are copied or set are compared exactly; weight and length come out of
        // arithmetic and get a tolerance.
        EXPECT_EQ(s.sizeFraction, e.sizeFraction) << what;
        EXPECT_FLOAT_EQ(s.weight, e.weight) << what;
        EXPECT_NEAR(s.length, e.length, 1e-5f) << what;
        EXPECT_EQ(s.fullStamina, e.fullStamina) << what;
        EXPECT_EQ(s.recoveryTerm1, e.recoveryTerm1) << what;
        EXPECT_EQ(s.recoveryTerm2, e.recoveryTerm2) << what;
        EXPECT_EQ(s.hookEscapeChance, e.hookEscapeChance) << what;
    }
}

TEST(FishSpecies, OnlyElevenSpeciesHaveLegendaryFishAndModels) {
    for (int species = 0; species < kFishSpeciesCount; ++species) {
        const EFishSpecies s = static_cast<EFishSpecies>(species);
        const bool none = s == eSunfish || s == eEel;
        EXPECT_EQ(fishSpeciesHasLegendary(s), !none) << species;
        // The legendary tables must agree with the function: both entries are 0 for the Sunfish
        // and the eel, and at least one is not 0 for the other species.
        EXPECT_EQ(kLegendaryLength[s] == 0.0f && kLegendaryStamina[s] == 0.0f, none) << species;
        const SFishSpeciesInfo& info = *getFishSpeciesInfo(species);
        const char *model = nullptr, *cit = nullptr;
        // The result tells whether the legendary names were chosen, not whether the call worked:
        // the ordinary names are filled in although it is false.
        EXPECT_FALSE(fishModelNames(info, false, model, cit));
        EXPECT_STREQ(model, info.model);
        EXPECT_STREQ(cit, info.characterInfo);
        // A legendary Sunfish or eel falls back to its ordinary names, so the caller always has a
        // model to load.
        EXPECT_EQ(fishModelNames(info, true, model, cit), !none) << species;
        EXPECT_STREQ(model, none ? info.model : info.legendaryModel);
        EXPECT_STREQ(cit, none ? info.characterInfo : info.legendaryCharacterInfo);
    }
    // The number for no species must be turned down as well, not used as an index.
    EXPECT_FALSE(fishSpeciesHasLegendary(eFishSpeciesNone));
    const SFishSpeciesInfo& bass = *getFishSpeciesInfo(eLMBass);
    const char *model = nullptr, *cit = nullptr;
    ASSERT_TRUE(fishModelNames(bass, true, model, cit));
    EXPECT_STREQ(model, "LargeMouthBass_xl.dfm");
    EXPECT_STREQ(cit, "LargeMouthBass_xl.cit");
    fishModelNames(*getFishSpeciesInfo(eNorthernPike), false, model, cit);
    EXPECT_STREQ(model, "Northern_Pikepose.dfm");
    EXPECT_STREQ(cit, "Northern_Pikepose.cit");
}

// The claim rules on their boundaries: length 2.0 and 3.3 ft, weight 30 lb.
TEST(FishSpecies, TheClaimRulesChooseTheHoldAndTheTags) {
    // Each row gives a length and a weight and then the three answers: the hold, the claim tag and
    // the carry tag. The hold and the tags can disagree. A Walleye of 1.99 ft and 30 lb is held in
    // one hand because of its length, yet takes the large tags because of its weight.
    const struct {
        EFishSpecies species;
        float length, weight;
        const char *animation, *tag, *carry;
    } cases[] = {
        // A: always one hand.
        {eSMBass, 5.0f, 40.0f, "claim", "hook", "Claim"},
        {eEel, 3.0f, 9.0f, "claim", "hook", "Claim"},
        // B: two hands from 2 ft, never a large catch.
        {eLMBass, 2.0f, 5.0f, "claim_twohands", "hook", "Claim"},
        {eLMBass, 1.99f, 5.0f, "claim", "hook", "Claim"},
        {eLMBass, 5.0f, 40.0f, "claim_twohands", "hook", "Claim"},
        // C: a large catch above 3.3 ft or from 30 lb; the catfish's own tag.
        {eCatfish, 3.4f, 10.0f, "claim_lrg_catch", "LrgClaim", "LegClaim"},
        {eCatfish, 1.0f, 30.0f, "claim_lrg_catch", "LrgClaim", "LegClaim"},
        {eCatfish, 3.3f, 29.99f, "claim_twohands", "hook", "Claim"},
        {eCatfish, 1.99f, 10.0f, "claim", "hook", "Claim"},
        {eMusky, 3.4f, 10.0f, "claim_lrg_catch", "LrgCatch", "LegClaim"},
        {eMusky, 3.3f, 20.0f, "claim_twohands", "hook", "Claim"},
        {eStripedBass, 1.5f, 30.0f, "claim_lrg_catch", "LrgCatch", "LegClaim"},
        // D: never one hand; the large tags only from 30 lb.
        {eNorthernPike, 1.0f, 1.0f, "claim_twohands", "hook", "Claim"},
        {eNorthernPike, 3.4f, 20.0f, "claim_lrg_catch", "hook", "Claim"},
        {eNorthernPike, 3.3f, 20.0f, "claim_twohands", "hook", "Claim"},
        {eNorthernPike, 1.0f, 30.0f, "claim_lrg_catch", "LrgCatch", "LegClaim"},
        // E: one hand below 2 ft; a large catch from 3.3 ft; the tags apart.
        {eWalleye, 3.3f, 10.0f, "claim_lrg_catch", "LrgCatch", "LegClaim"},
        {eWalleye, 3.29f, 10.0f, "claim_twohands", "hook", "Claim"},
        {eWalleye, 2.0f, 10.0f, "claim_twohands", "hook", "Claim"},
        {eWalleye, 1.99f, 10.0f, "claim", "hook", "Claim"},
        {eWalleye, 1.99f, 30.0f, "claim", "LrgCatch", "LegClaim"},
        {eWalleye, 2.5f, 30.0f, "claim_lrg_catch", "LrgCatch", "LegClaim"},
        // F: a large catch from 3.3 ft or 30 lb, else one hand.
        {eTrout, 3.3f, 10.0f, "claim_lrg_catch", "LrgCatch", "LegClaim"},
        {eTrout, 3.29f, 29.99f, "claim", "hook", "Claim"},
        {eTrout, 1.0f, 30.0f, "claim_lrg_catch", "LrgCatch", "LegClaim"},
    };
    for (const auto& c : cases) {
        const SFishSpeciesInfo& info = *getFishSpeciesInfo(c.species);
        // All three functions get the same record, length and weight, so a row also pins down how
        // their limits differ. At 3.4 ft and 20 lb the Northern Pike has the large hold but keeps
        // the ordinary tags.
        EXPECT_STREQ(fishClaimAnimation(info, c.length, c.weight), c.animation)
            << info.className << " " << c.length << " ft " << c.weight << " lb";
        EXPECT_STREQ(fishClaimTagName(info, c.length, c.weight), c.tag)
            << info.className << " " << c.length << " ft " << c.weight << " lb";
        EXPECT_STREQ(fishCarryTagName(info, c.length, c.weight), c.carry)
            << info.className << " " << c.length << " ft " << c.weight << " lb";
    }
}

} // namespace
} // namespace fish_fish_tables_test

// The claim: scoring by body size class, the catch counters (the eel's
// included), the trophy record's cases, reputation on the lake, the tournament
// live well and the legendary congratulation shown once.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "entity/game_base.h"
#include "fish/Fish.h"
#include "game/CStatistics.h"
#include "game/game.h"
#include "game/player_profile.h"
#include "game/savegame.h"
#include "tools/formats/lakelife_support.h"
#include "ui/overlay.h"

namespace fish_claim_test {
namespace {

using testsupport::CStandInFish;
using testsupport::SStandInSpecies;

// The claim writes to shared globals, so the fixture starts each test from a cleared state. Mode,
// level and lake name are saved and put back afterwards, while statistics, trophies, reputation
// and the live well are only cleared, so values they held before a test are not restored.
class ClaimTest : public testing::Test {
protected:
    void SetUp() override {
        testsupport::registerLakeLifeClasses();
        savedMode = gGame->gameMode;
        savedLevel = gGame->levelIndex;
        std::memcpy(savedName, gGameBase->levelName, sizeof savedName);
        // The reset overwrites the mode, level and lake name, so it has to come after they are
        // saved.
        resetState();
    }
    // Free fishing on lake 3, WYLIE, with nothing counted or recorded yet.
    void resetState() {
        gGame->gameMode = eGameModeNone;
        gGame->levelIndex = 3;
        // Reputation is kept per lake name, and the tests look it up under this same string.
        std::strcpy(gGameBase->levelName, "WYLIE");
        gStats->Reset();
        gPlayerProfile->trophies.Reset();
        gPlayerProfile->reputation.clearData();
        gOverlay->root.tournamentWell.reset();
        // Empty slots let a test take a showing message as the work of its own claim.
        for (SOnScreenMessage& m : gGame->messages) m.reset();
    }
    void TearDown() override {
        gGame->gameMode = savedMode;
        gGame->levelIndex = savedLevel;
        std::memcpy(gGameBase->levelName, savedName, sizeof savedName);
        gStats->Reset();
        gPlayerProfile->trophies.Reset();
        gPlayerProfile->reputation.clearData();
        gOverlay->root.tournamentWell.reset();
    }
    // A musky of the given size class and weight (class 4: legendary).
    void makeFish(CStandInFish& fish, int bodySize, float weight, int species = eMusky) {
        fish.type = &SStandInSpecies<testsupport::kStandInMusky>::entry;
        fish.attributes.species = species;
        // The same weight goes into the attributes and the fish itself, so an expectation holds
        // whichever of the two is read.
        fish.attributes.weight = weight;
        fish.weight = weight;
        fish.bodySize = static_cast<CFish::EBodySize>(bodySize);
        // Derived from the size class so the two can't disagree: only class 4 sets the flag.
        fish.legendary = bodySize == CFish::eBodySizeLegendary;
    }
    const SOnScreenMessage& slot(int i) const { return gGame->messages[i]; }

    int32_t savedMode = 0, savedLevel = 0;
    char savedName[sizeof gGameBase->levelName] = {};
};

TEST_F(ClaimTest, EachBodySizeClassScoresItsPointsReputationAndCounters) {
    struct Case {
        int bodySize;
        int points, reputation;
        int caught, legendaryCaught, speciesCounter, legendaryCounter;
    } cases[] = {
        {1, 45, 4, 1, 0, 1, 0},
        {2, 70, 10, 1, 0, 1, 0},
        {3, 120, 20, 1, 0, 1, 0},
        {4, 220, 50, 0, 1, 0, 2}, // a legendary catch raises its legendary counter by 2
    };
    for (const Case& c : cases) {
        // Without a reset for each case the totals would add up: the second case would find a
        // reputation of 4 + 10 = 14 instead of 10.
        resetState();
        CStandInFish fish;
        makeFish(fish, c.bodySize, 5.0f);
        fish.onClaim(nullptr, false);
        EXPECT_EQ(gPlayerProfile->reputation.getReputation("WYLIE"), c.reputation) << c.bodySize;
        // Counter 35 runs alongside the lake's reputation, so after a single claim from zero both
        // hold the same number.
        EXPECT_EQ(gStats->intStatistics[35], c.reputation) << c.bodySize;
        EXPECT_EQ(gStats->intStatistics[30], c.caught) << c.bodySize;
        // Counters 30 and 31 exclude each other: a legendary fish raises 31 and leaves 30 alone.
        EXPECT_EQ(gStats->intStatistics[31], c.legendaryCaught) << c.bodySize;
        EXPECT_EQ(gStats->intStatistics[eMusky], c.speciesCounter) << c.bodySize;
        // A species' legendary counter lies 12 places after its ordinary one.
        EXPECT_EQ(gStats->intStatistics[eMusky + 12], c.legendaryCounter) << c.bodySize;
        EXPECT_TRUE(fish.claimShown);
    }
}

TEST_F(ClaimTest, TheEelCountsOnlyAsAFishCaught) {
    CStandInFish eel;
    makeFish(eel, 2, 3.0f, eEel);
    eel.onClaim(nullptr, false);
    EXPECT_EQ(gStats->intStatistics[30], 1);
    // The range takes in the ordinary counters and the legendary ones 12 places on, so a catch
    // booked under a species by mistake would show here.
    for (int i = 0; i < 24; ++i) EXPECT_EQ(gStats->intStatistics[i], 0) << "counter " << i;
}

// The phases share one list and build on each other, with a list reset only where a new phase
// needs an empty or a full list.
TEST_F(ClaimTest, TheTrophyRecordKeepsTheHeaviestAndMarksTheLegendary) {
    AnimalTrophyList& list = gPlayerProfile->trophies;
    // A reset list keeps an old record's levels in its slots; a new record
    // must not take them over.
    list.entries[0].legendaryLevel = 9;
    // The 9 differs from both values expected below, level 3 and legendary level 0, so a leftover
    // can't pass for a fresh value.
    list.entries[0].level = 9;
    CStandInFish first;
    makeFish(first, 2, 6.0f);
    first.onClaim(nullptr, false);
    ASSERT_EQ(list.count, 1);
    // The lookup ignores case: "cmusky" finds the record stored as "CMusky". The pointer is kept
    // for the later claims, which have to update this same entry.
    TrophyData* record = list.getTrophyData("cmusky");
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->className, "CMusky");
    EXPECT_EQ(record->bodySize, 2);
    EXPECT_EQ(record->heaviest.weight, 6.0f);
    // Level 3 is the level index set by the fixture's reset.
    EXPECT_EQ(record->level, 3);
    EXPECT_EQ(record->legendaryCaught, 0);
    EXPECT_EQ(record->legendaryLevel, 0);

    struct Case {
        int bodySize;
        float weight;
        int level;
        int wantBodySize;
        float wantWeight;
        int wantLevel;
        bool wantLegendary;
        int wantLegendaryLevel;
    } cases[] = {
        {3, 9.0f, 4, 3, 9.0f, 4, false, 0}, // heavier: replaces
        {1, 2.0f, 5, 3, 9.0f, 4, false, 0}, // lighter: left alone
        {4, 40.0f, 6, 3, 9.0f, 4, true, 6}, // legendary: only the mark and its level
    };
    // The cases run in order on one record with no reset between them. It goes from 6 to 9 with
    // the first, and the other two must leave that weight standing, even the legendary at 40.
    for (const Case& c : cases) {
        // Each catch comes from its own level, so the level in the record tells which catch wrote
        // it last. Level 5 must never appear, because that fish is too light.
        gGame->levelIndex = c.level;
        CStandInFish fish;
        makeFish(fish, c.bodySize, c.weight);
        fish.onClaim(nullptr, false);
        // Still one record: a repeat catch of a class adds no second entry.
        EXPECT_EQ(list.count, 1);
        EXPECT_EQ(record->bodySize, c.wantBodySize) << c.weight;
        EXPECT_EQ(record->heaviest.weight, c.wantWeight) << c.weight;
        EXPECT_EQ(record->level, c.wantLevel) << c.weight;
        EXPECT_EQ(record->legendaryCaught != 0, c.wantLegendary) << c.weight;
        EXPECT_EQ(record->legendaryLevel, c.wantLegendaryLevel) << c.weight;
    }

    // A first catch that is legendary starts a record with only the mark.
    list.Reset();
    gGame->levelIndex = 7;
    CStandInFish legend;
    makeFish(legend, 4, 30.0f);
    legend.onClaim(nullptr, false);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.entries[0].legendaryCaught, 1);
    EXPECT_EQ(list.entries[0].legendaryLevel, 7);
    // The size class is not taken over: it reads 0, though the fish was class 4.
    EXPECT_EQ(list.entries[0].bodySize, 0);
    // The weight is taken when a legendary starts the record, unlike above, where an existing
    // record kept its 9 against a legendary of 40.
    EXPECT_EQ(list.entries[0].heaviest.weight, 30.0f);

    // Twelve records of other classes: a new class is not recorded.
    list.Reset();
    // Fills the slots directly instead of claiming fish. None of the names matches "CMusky", so
    // the next claim needs a new entry.
    for (int i = 0; i < AnimalTrophyList::kMaxEntries; ++i) {
        std::string name = "COther" + std::to_string(i);
        std::strcpy(list.entries[i].className, name.c_str());
    }
    // Writing the names does not move the count, so it is set by hand to make the list full.
    list.count = AnimalTrophyList::kMaxEntries;
    // The statistics were not reset between the phases. Three ordinary fish were claimed before
    // this point, so the check is relative: from 3 to 4.
    const int caught = gStats->intStatistics[30];
    CStandInFish late;
    makeFish(late, 1, 1.0f);
    late.onClaim(nullptr, false);
    EXPECT_EQ(list.count, AnimalTrophyList::kMaxEntries);
    EXPECT_EQ(list.getTrophyData("CMusky"), nullptr);
    EXPECT_EQ(gStats->intStatistics[30], caught + 1) << "still counted";
}

// The second argument of onClaim makes the claim record-only: the catch counter and the trophy
// still change, but the live well and the reputation do not.
TEST_F(ClaimTest, ARecordOnlyClaimCountsButScoresNothing) {
    gGame->gameMode = eGameModeTournament;
    // The class is made eligible so that the empty well below is due to the record-only flag and
    // not to a refused class.
    gOverlay->root.tournamentWell.allowedClasses.add(DynamicString("CMusky"));
    CStandInFish fish;
    makeFish(fish, 3, 8.0f);
    fish.onClaim(nullptr, true);
    EXPECT_EQ(gStats->intStatistics[30], 1);
    EXPECT_NE(gPlayerProfile->trophies.getTrophyData("CMusky"), nullptr);
    EXPECT_EQ(gOverlay->root.tournamentWell.count, 0);
    EXPECT_FALSE(slot(eMessageSlotCustom).isShowing());
    // No reset is needed before the second half, as the tournament claim gave no reputation that
    // could hide a wrong award here.
    gGame->gameMode = eGameModeNone;
    CStandInFish other;
    makeFish(other, 3, 8.0f);
    other.onClaim(nullptr, true);
    EXPECT_EQ(gPlayerProfile->reputation.getReputation("WYLIE"), 0);
}

TEST_F(ClaimTest, TournamentClaimsGoToTheLiveWellOnlyForEligibleClasses) {
    for (int32_t mode : {eGameModeTournament, eGameModeInvitational}) {
        resetState();
        // Has to follow the reset, which puts the mode back to free fishing.
        gGame->gameMode = mode;
        // Not eligible: the message, no live well, no reputation.
        CStandInFish musky;
        makeFish(musky, 2, 7.0f);
        musky.onClaim(nullptr, false);
        // The text uses the display name, not the class name "CMusky".
        EXPECT_STREQ(slot(eMessageSlotCenter).text, "That Muskie won't help me win the tournament!");
        EXPECT_EQ(slot(eMessageSlotCenter).timeLeft, 4.0f);
        EXPECT_EQ(gOverlay->root.tournamentWell.count, 0);
        EXPECT_EQ(gStats->intStatistics[35], 0);
        // A fish of no use to the tournament still counts as caught.
        EXPECT_EQ(gStats->intStatistics[30], 1);

        // Eligible: the entry, and the message of what the well did.
        gOverlay->root.tournamentWell.allowedClasses.add(DynamicString("cmusky"));
        // Fills the well exactly, with weights of 10, 11 and so on, so that the small fish
        // afterwards meets a full well.
        for (int i = 0; i < TournamentWell::kMaxFish; ++i) {
            CStandInFish fish;
            makeFish(fish, 2, 10.0f + static_cast<float>(i));
            fish.onClaim(nullptr, false);
        }
        const TournamentWell::TournamentWellEntry& e = gOverlay->root.tournamentWell.entries[0];
        // A class 2 fish scores 70, which in a tournament goes into the entry and not into
        // reputation.
        EXPECT_EQ(e.points, 70);
        EXPECT_STREQ(e.className, "CMusky");
        EXPECT_STREQ(e.displayName, "Muskie");
        EXPECT_EQ(e.bodySize, 2);
        EXPECT_EQ(e.weight, 10.0f);
        EXPECT_EQ(e.species, eMusky);
        EXPECT_STREQ(slot(eMessageSlotCustom).text, "Your fish has been added to the live well.");
        EXPECT_EQ(slot(eMessageSlotCustom).timeLeft, 5.0f);
        // At weight 1 and class 1 it is below every fish in the well, so it is turned away and the
        // count stays at the maximum.
        CStandInFish small;
        makeFish(small, 1, 1.0f);
        small.onClaim(nullptr, false);
        EXPECT_STREQ(slot(eMessageSlotCustom).text, "You have larger fish in the live well.");
        EXPECT_EQ(gOverlay->root.tournamentWell.count, TournamentWell::kMaxFish);
        EXPECT_EQ(gStats->intStatistics[35], 0);
    }
}

TEST_F(ClaimTest, TheLegendaryCongratulationShowsOnce) {
    CStandInFish fish;
    makeFish(fish, 4, 30.0f);
    fish.displayClaimInformation();
    EXPECT_STREQ(slot(eMessageSlotCustom2).text, "Congratulations! You caught the Legendary Muskie!");
    EXPECT_EQ(slot(eMessageSlotCustom2).timeLeft, 3.0f);
    EXPECT_EQ(slot(eMessageSlotCustom2).size, 0.5f);
    // Cleared so that a second congratulation from the claim would be seen.
    gGame->messages[eMessageSlotCustom2].reset();
    fish.onClaim(nullptr, false);
    EXPECT_FALSE(slot(eMessageSlotCustom2).isShowing()) << "the claim shows it no second time";
    // An ordinary fish shows no congratulation.
    CStandInFish plain;
    makeFish(plain, 3, 8.0f);
    plain.displayClaimInformation();
    EXPECT_FALSE(slot(eMessageSlotCustom2).isShowing());
    // The flag is set for an ordinary fish too, though no message appeared.
    EXPECT_TRUE(plain.claimShown);
}

} // namespace
} // namespace fish_claim_test

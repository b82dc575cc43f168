// Reputation per region: points up to each lake's requirement, the total
// statistic, free fishing only.

#include <gtest/gtest.h>

#include "tests/game/career_fixture.h"

#include "game/CStatistics.h"
#include "game/game.h"
#include "game/game_globals.h"
#include "game/player_profile.h"
#include "game/reputation.h"
#include "game/tolvane.h"
#include "platform/controls.h"
#include "platform/keys.h"
#include "world/portal.h"

#include <cstring>

namespace game_reputation_test {
namespace {

// Checks how points given to a lake's region grow and what they set off. In free fishing
// addReputation answers with the points the region took, while the statistic at index 35 grows by
// the full amount asked for. The first fixture works on a Reputation object of its own. The
// derived one also prepares the profile's unlock bytes, the messages and the fishing timer,
// because reaching a requirement changes them. The last test goes through the player's own
// reputation, where the name of the current portal set picks the region.
class ReputationTest : public CareerTest {
protected:
    Reputation reputation;
};

TEST_F(ReputationTest, PointsGrowUpToTheRequirementAndTheTotalByTheWholeAmount) {
    EXPECT_EQ(reputation.addReputation("wylie", 75, 0.0f), 75);
    EXPECT_EQ(reputation.getReputation("WYLIE"), 75);
    // WYLIE takes 80 points at most: 75 are held, so 5 of these 10 fit. The lower-case name in the
    // first call reached the same region.
    EXPECT_EQ(reputation.addReputation("WYLIE", 10, 0.0f), 5);
    EXPECT_EQ(reputation.getReputation("WYLIE"), 80);
    EXPECT_EQ(reputation.addReputation("WYLIE", 10, 0.0f), 0) << "the requirement is reached";
    EXPECT_EQ(reputation.getReputation("WYLIE"), 80);
    // 75 + 10 + 10 = 95: the calls cut to 5 and to 0 count in full here.
    EXPECT_EQ(gStats->intStatistics[35], 95);
    // A set that is no region earns only the statistic.
    EXPECT_EQ(reputation.addReputation("TESTLAKE", 20, 0.0f), 0);
    EXPECT_EQ(reputation.getReputation("TESTLAKE"), 0);
    EXPECT_EQ(gStats->intStatistics[35], 115);
    // Clearing keeps the names and requirements.
    reputation.clearData();
    EXPECT_EQ(reputation.getReputation("WYLIE"), 0);
    EXPECT_EQ(reputation.addReputation("TABLE_ROCK_LAKE", 200, 0.0f), 140);
}

TEST_F(ReputationTest, NothingIsAddedOutsideFreeFishing) {
    // In these modes even the statistic stays at 0, whereas an unknown region in free fishing
    // still earned it.
    for (int32_t mode : {eGameModeQuick, eGameModeTournament, eGameModeInvitational}) {
        gGame->gameMode = mode;
        EXPECT_EQ(reputation.addReputation("AMISTAD", 10, 0.0f), 0) << mode;
        EXPECT_EQ(reputation.getReputation("AMISTAD"), 0) << mode;
        EXPECT_EQ(gStats->intStatistics[35], 0) << mode;
    }
}

class ReputationUnlockTest : public ReputationTest {
protected:
    void SetUp() override {
        ReputationTest::SetUp();
        // The level count is global and outlives the test, so the old value is kept for TearDown
        // to put back.
        savedLevels = g_tolvane_num_levels;
        g_tolvane_num_levels = 10;
        std::memset(gPlayerProfile->levelUnlocks, 0, sizeof gPlayerProfile->levelUnlocks);
        gGame->resetMessages();
        gGame->keepFishingTimer = 0;
    }
    void TearDown() override {
        g_tolvane_num_levels = savedLevels;
        ignorePlayerInput(false);
        gGame->resetMessages();
        gGame->keepFishingTimer = 0;
        std::memset(gPlayerProfile->levelUnlocks, 0, sizeof gPlayerProfile->levelUnlocks);
        // The next test finds the first unlock byte set, not the all-zero state that SetUp makes
        // for this fixture.
        gPlayerProfile->levelUnlocks[0] = 1;
        ReputationTest::TearDown();
    }
    static bool inputLocked() {
        const SControlInstance* controls = gGame->getLocalPlayerLogicalControls();
        // Missing controls count as not locked, but a missing gKey does not stand in the way of a
        // lock.
        return controls && controls->locked && (!gKey || gKey->disabled);
    }
    int32_t savedLevels = 0;
};

TEST_F(ReputationUnlockTest, ReachingTheRequirementUnlocksTheLakesTournament) {
    EXPECT_EQ(reputation.addReputation("WYLIE", 75, 0.0f), 75);
    EXPECT_EQ(gPlayerProfile->levelUnlocks[7], 0) << "75 of 80: still locked";
    EXPECT_FALSE(gGame->messages[0].isShowing());
    EXPECT_EQ(gGame->keepFishingTimer, 0.0f);

    EXPECT_EQ(reputation.addReputation("WYLIE", 10, 0.0f), 5);
    // Lake 3 has the byte pair 6 and 7: 2 * 3 for the level, 2 * 3 + 1 for the tournament.
    EXPECT_EQ(gPlayerProfile->levelUnlocks[7], 1) << "lake 3's tournament byte";
    EXPECT_EQ(gPlayerProfile->levelUnlocks[6], 0) << "not its level byte";
    EXPECT_STREQ(gGame->messages[0].text, "Tournament Unlocked");
    EXPECT_EQ(gGame->messages[0].timeLeft, 3.0f);
    EXPECT_EQ(gGame->messages[0].size, 1.0f);
    EXPECT_EQ(gGame->keepFishingTimer, 4.0f);
    EXPECT_TRUE(inputLocked());
    EXPECT_EQ(gStats->intStatistics[35], 85);

    // More adds nothing and shows nothing; the statistic still grows.
    ignorePlayerInput(false);
    // The traces of the unlock are wiped first, so anything found after the next call would be
    // that call's doing.
    gGame->resetMessages();
    gGame->keepFishingTimer = 0;
    EXPECT_EQ(reputation.addReputation("WYLIE", 10, 0.0f), 0);
    EXPECT_FALSE(gGame->messages[0].isShowing());
    EXPECT_EQ(gGame->keepFishingTimer, 0.0f);
    EXPECT_FALSE(inputLocked());
    EXPECT_EQ(gStats->intStatistics[35], 95);
}

TEST_F(ReputationUnlockTest, ThePlayersReputationIsTheCurrentSetsRegion) {
    CPortalSet& set = *gPortalSet;
    char saved[sizeof set.setName];
    // The set is shared with other tests, so its whole name buffer is kept and copied back at the
    // end.
    std::memcpy(saved, set.setName, sizeof saved);
    gPlayerProfile->reputation.clearData();
    std::snprintf(set.setName, sizeof set.setName, "%s", "Amistad");
    EXPECT_EQ(influencePlayerReputationBy(20), 20);
    EXPECT_EQ(getPlayerReputation(), 20);
    EXPECT_EQ(gPlayerProfile->reputation.getReputation("AMISTAD"), 20);
    std::snprintf(set.setName, sizeof set.setName, "%s", "TESTLAKE");
    EXPECT_EQ(influencePlayerReputationBy(20), 0);
    EXPECT_EQ(getPlayerReputation(), 0);
    // 20 + 20 = 40: the set without a region added to the statistic alone.
    EXPECT_EQ(gStats->intStatistics[35], 40);
    std::memcpy(set.setName, saved, sizeof saved);
    gPlayerProfile->reputation.clearData();
}

} // namespace
} // namespace game_reputation_test

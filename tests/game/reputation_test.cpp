// Reputation per region: points up to each lake's requirement, the total
// statistic, free fishing only.

#include <gtest/gtest.h>

#include "game/CStatistics.h"
#include "game/game.h"
#include "game/reputation.h"

namespace {

class ReputationTest : public testing::Test {
protected:
    void SetUp() override {
        savedMode = gGame->gameMode;
        gGame->gameMode = eGameModeNone;
        gStats->Reset();
    }
    void TearDown() override {
        gGame->gameMode = savedMode;
        gStats->Reset();
    }
    int32_t savedMode = 0;
    Reputation reputation;
};

TEST_F(ReputationTest, PointsGrowUpToTheRequirementAndTheTotalByTheWholeAmount) {
    EXPECT_EQ(reputation.addReputation("wylie", 75, 0.0f), 75);
    EXPECT_EQ(reputation.getReputation("WYLIE"), 75);
    EXPECT_EQ(reputation.addReputation("WYLIE", 10, 0.0f), 5);
    EXPECT_EQ(reputation.getReputation("WYLIE"), 80);
    EXPECT_EQ(reputation.addReputation("WYLIE", 10, 0.0f), 0) << "the requirement is reached";
    EXPECT_EQ(reputation.getReputation("WYLIE"), 80);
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
    for (int32_t mode : {eGameModeQuick, eGameModeTournament, eGameModeInvitational}) {
        gGame->gameMode = mode;
        EXPECT_EQ(reputation.addReputation("AMISTAD", 10, 0.0f), 0) << mode;
        EXPECT_EQ(reputation.getReputation("AMISTAD"), 0) << mode;
        EXPECT_EQ(gStats->intStatistics[35], 0) << mode;
    }
}

} // namespace

// The tournament's live well: five fish, the lightest replaced by a heavier
// one, the released count, the allowed classes, the prize of winItem.

#include <gtest/gtest.h>

#include <cstring>

#include "game/CStatistics.h"
#include "game/TournamentWell.h"
#include "game/TourneyAI.h"

namespace game_tournament_well_test {
namespace {

TournamentWell::TournamentWellEntry fishOf(float weight) {
    TournamentWell::TournamentWellEntry e;
    e.weight = weight;
    e.points = 70;
    std::strcpy(e.className, "CLMBass");
    return e;
}

class TournamentWellTest : public testing::Test {
protected:
    void SetUp() override {
        gStats->Reset();
        CTourneyAI::getInstance()->reset();
    }
    void TearDown() override { gStats->Reset(); }
    TournamentWell well;
};

TEST_F(TournamentWellTest, TheLightestFirstOfEqualWeightsMakesRoomForAHeavierFish) {
    for (float w : {3.0f, 2.0f, 4.0f, 2.0f, 5.0f}) EXPECT_EQ(well.addFish(fishOf(w)), 1);
    EXPECT_EQ(well.count, 5);
    EXPECT_EQ(well.addFish(fishOf(2.5f)), 1);
    EXPECT_EQ(well.entries[1].weight, 2.5f) << "slot 1, the first 2.0 fish, is replaced";
    EXPECT_EQ(well.entries[3].weight, 2.0f);
    EXPECT_EQ(well.replacedIndex, 1);
    EXPECT_EQ(well.replaced.weight, 2.0f);
    EXPECT_EQ(gStats->intStatistics[33], 1);
    EXPECT_FLOAT_EQ(CTourneyAI::getInstance()->humanPlayer->total, 16.5f);
    // A fish of exactly the lightest weight is released; the well is unchanged.
    EXPECT_EQ(well.addFish(fishOf(2.0f)), 0);
    EXPECT_EQ(gStats->intStatistics[33], 2);
    EXPECT_EQ(well.entries[3].weight, 2.0f);
    well.sortWell();
    for (int i = 1; i < well.count; ++i) EXPECT_LE(well.entries[i - 1].weight, well.entries[i].weight);
}

TEST_F(TournamentWellTest, ResetEmptiesTheAllowedClassesToo) {
    well.allowedClasses.add(DynamicString("CLMBass"));
    EXPECT_TRUE(well.isAllowed("clmbass"));
    EXPECT_FALSE(well.isAllowed("CMusky"));
    well.addFish(fishOf(1.0f));
    well.reset();
    EXPECT_EQ(well.count, 0);
    EXPECT_EQ(well.replacedIndex, -1);
    EXPECT_FALSE(well.isAllowed("CLMBass"));
}

} // namespace
} // namespace game_tournament_well_test

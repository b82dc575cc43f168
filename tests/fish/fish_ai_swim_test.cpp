// The swimming goals: schools (election, the formation's slots, following,
// the leader's timer, leaving), running away, node goals and territories.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/fish/fish_ai_lake.h"

namespace fish_fish_ai_swim_test {

using testsupport::COtherTestFish;
using testsupport::CTestFish;
using testsupport::FishAiLake;

namespace {

// Drives the swimming goals by hand over the shared test lake, one thirtieth of a second per step.
// Most school tests put down a territory, add fish whose controllers are set up, and step them in
// a chosen order; that order matters, because the first fish processed finds no leader and becomes
// one. A school's state lies on both sides: the leader's goal keeps the slot table, the count and
// the timer, while each follower's goal keeps its leader and slot number. The later tests build
// goals directly on a fish and call them without the controller, so that one decision can be
// checked at a time.
constexpr float kFrame = 1.0f / 30.0f;

class FishSchools : public FishAiLake {
protected:
    // A fish with the normal goal set, its motion slots numbered after their
    // names' positions plus 100.
    template <typename TFish = CTestFish>
    TFish* schoolFish(const CVector& p) {
        TFish* fish = addFish<TFish>(p);
        // Distinct numbers let a test read back which motion slot a goal asked for: a
        // requestedAnimation of 101 is slot 1 and 102 is slot 2.
        for (int i = 0; i < CAnimSetFish::kSlots; ++i)
            fish->motions.slots[i] = static_cast<uint16_t>(100 + i);
        // Set-up has to be called here because addFish hands the fish back with a controller that
        // is not yet set up.
        ai(fish).setup();
        return fish;
    }
    // The cast is unchecked, so the goal type asked for and the class cast to must stay in step.
    static CSchoolGoal* school(CFish* fish) {
        return static_cast<CSchoolGoal*>(ai(fish).getCurrentGoal(eGoalSchool));
    }
    // Processes the fish strictly in list order, so a fish listed earlier has already elected when
    // a later one looks for a leader. A fish listed twice is processed twice.
    static void step(const std::vector<CFish*>& fish) {
        for (CFish* f : fish) ai(f).process(kFrame);
    }
};

TEST_F(FishSchools, AFishJoinsTheNearestLeaderOfItsClassWithin100Feet) {
    addTerritory({0, -10, 100}, 60.0f);
    CTestFish* leader = schoolFish({0, -10, 100});
    CTestFish* near = schoolFish({0, -10, 180});  // 80 ft
    CTestFish* far = schoolFish({-90, -10, 200}); // beyond 100 ft of the leader
    COtherTestFish* other = schoolFish<COtherTestFish>({10, -10, 100});
    // The leader is stepped alone so that it is already leading when the others look around.
    step({leader});
    ASSERT_NE(school(leader), nullptr);
    EXPECT_TRUE(leader->schoolLeader);
    EXPECT_EQ(school(leader)->leader, leader);
    ASSERT_NE(leader->schoolRecord, nullptr);
    EXPECT_EQ(leader->schoolRecord->nodeFlags, 0xCDCDCDC9u);
    EXPECT_EQ(leader->schoolRecord->pos.get(), leader->pos.get());
    // The leader does not count as one of its own followers; the first follower takes slot 1, not
    // slot 0.
    EXPECT_EQ(school(leader)->takenCount, 0);

    // far is about 135 ft from the leader (90 across, 100 along) but only about 92 ft from near.
    // It still leads its own school, because near is a follower by then and followers are not
    // joined.
    step({near, far, other});
    EXPECT_FALSE(near->schoolLeader);
    EXPECT_EQ(school(near)->leader, leader);
    EXPECT_EQ(school(near)->slotIndex, 1);
    EXPECT_EQ(school(near)->slotOffset, CSchoolGoal::kFormation[1]);
    EXPECT_EQ(school(leader)->takenCount, 1);
    EXPECT_EQ(ai(leader).navState, eFishNavReplan); // the leader re-plans for its new follower
    EXPECT_TRUE(far->schoolLeader);
    EXPECT_TRUE(other->schoolLeader); // another species never joins
}

TEST_F(FishSchools, NineteenFollowAndTheTwentiethLeads) {
    addTerritory({0, -10, 100}, 60.0f);
    std::vector<CFish*> fish;
    // The row runs from x = -50 in steps of 5 ft, so fish 19 stands at x = 45, 95 ft from fish 0
    // and still within reach of it.
    for (int i = 0; i < 21; ++i)
        fish.push_back(schoolFish({-50.0f + 5.0f * static_cast<float>(i), -10, 100}));
    step(fish);
    int leaders = 0;
    for (CFish* f : fish) leaders += f->schoolLeader ? 1 : 0;
    EXPECT_EQ(leaders, 2);
    EXPECT_TRUE(fish[0]->schoolLeader);
    EXPECT_EQ(school(fish[0])->takenCount, 19);
    // Slots go out in processing order, so fish i holds slot i.
    for (int i = 1; i <= 19; ++i) EXPECT_EQ(school(fish[i])->slotIndex, i) << i;
    EXPECT_TRUE(fish[20]->schoolLeader);
    // A wish of -1 asks for any slot, and the answer -1 means that none is left.
    EXPECT_EQ(school(fish[0])->getFirstAvail(-1, false), -1);
}

TEST_F(FishSchools, SlotsAreHandedOutAndFreed) {
    addTerritory({0, -10, 100}, 60.0f);
    CTestFish* leader = schoolFish({0, -10, 100});
    step({leader});
    CSchoolGoal* g = school(leader);
    // The second argument decides whether the slot is taken or only looked up. Here 7 and then 1
    // are taken, while the question about 25, which is no slot, answers 2 and leaves the count at
    // 2.
    EXPECT_EQ(g->getFirstAvail(7, true), 7);
    EXPECT_EQ(g->getFirstAvail(7, true), 1); // taken: the lowest free slot
    EXPECT_EQ(g->getFirstAvail(25, false), 2);
    EXPECT_EQ(g->takenCount, 2);
    EXPECT_EQ(g->resetPosition(7), 1);
    EXPECT_EQ(g->takenCount, 1);
    // Slot 1 is still held, so the lowest free one is 2; slot 7 can be had again once it is reset.
    EXPECT_EQ(g->getFirstAvail(-1, false), 2);
    EXPECT_EQ(g->getFirstAvail(7, false), 7);
    EXPECT_EQ(g->resetPosition(20), 0);
    EXPECT_EQ(g->resetPosition(-1), 0); // names no slot: nothing written
    // Once the fish no longer leads, its goal neither hands out slots nor frees them, even though
    // slot 1 is still marked as taken.
    leader->schoolLeader = false;
    EXPECT_EQ(g->getFirstAvail(3, true), -1);
    EXPECT_EQ(g->resetPosition(1), 0);
}

// A follower hurries while more than a foot from its slot, and pulls its
// spline on while more than five feet off.
TEST_F(FishSchools, AFollowerTracksItsSlot) {
    addTerritory({0, -10, 100}, 60.0f);
    CTestFish* leader = schoolFish({0, -10, 100});
    CTestFish* follower = schoolFish({0, -10, 150});
    step({leader, follower});
    CSchoolGoal* g = school(follower);
    ASSERT_EQ(g->slotIndex, 1);
    step({leader, follower}); // entered: processed from now on
    // Turns the formation's offset for slot 1 into a point in the lake through the leader's
    // record; the cases below measure the follower's distance from it.
    const CVector slot = leader->schoolRecord->b2w(CSchoolGoal::kFormation[1]);
    struct Case {
        float off;
        int animation;
        bool pulled;
    } cases[] = {{0.5f, 101, false}, {1.0f, 101, false}, {3.0f, 102, false}, {5.5f, 102, true}};
    school(leader)->leaderReplanned = false;
    for (const Case& k : cases) {
        const CVector p = slot + CVector(k.off, 0, 0);
        follower->setPosEulerAngles(&p, nullptr);
        // Processing changes these values, so each case starts them afresh. The follower's
        // parameter then comes out at the leader's 0.5, or at 0.55 when it is pulled, which is
        // 0.05 ahead. At exactly 1 ft it does not hurry yet.
        leader->splineParam = 0.5f;
        follower->splineParam = 0.0f;
        g->splineStarted = true;
        ai(follower).navState = eFishNavOnSpline;
        // The goal is called directly, not through step, so the controller's own processing cannot
        // change navState before it is checked.
        g->process(kFrame);
        EXPECT_EQ(follower->requestedAnimation, k.animation) << k.off;
        EXPECT_NEAR(follower->splineParam, k.pulled ? 0.55f : 0.5f, 1e-6f) << k.off;
        EXPECT_EQ(ai(follower).navState, k.pulled ? eFishNavNewDestination : eFishNavOnSpline) << k.off;
        EXPECT_TRUE(follower->followingSpline);
    }
}

TEST_F(FishSchools, ALeaderAloneGivesUpWhenItsTimerRunsOutAndElectsAgain) {
    addTerritory({0, -10, 100}, 60.0f);
    CTestFish* leader = schoolFish({0, -10, 100});
    // Listed twice on purpose: the first pass elects the fish and the second processes it as a
    // leader.
    step({leader, leader});
    CSchoolGoal* g = school(leader);
    EXPECT_GE(g->schoolTimer, 15.0f);
    EXPECT_LE(g->schoolTimer, 50.0f);
    // Runs the timer out at once instead of stepping through at least 15 seconds of frames.
    g->schoolTimer = 0.0f;
    g->process(kFrame);
    // No one else within reach: it leads again, with a fresh timer.
    EXPECT_TRUE(leader->schoolLeader);
    EXPECT_EQ(g->leader, leader);
    EXPECT_GE(g->schoolTimer, 15.0f);
}

TEST_F(FishSchools, AFollowerWhoseLeaderStopsLeadingElectsAgain) {
    addTerritory({0, -10, 100}, 60.0f);
    CTestFish* leader = schoolFish({0, -10, 100});
    CTestFish* follower = schoolFish({0, -10, 150});
    step({leader, follower});
    step({leader, follower});
    leader->clearAlphaStatus();
    // Only the follower is processed. The old leader is 50 ft away, well within reach, but it no
    // longer leads and so cannot be joined again.
    school(follower)->process(kFrame);
    // It may become a leader in the same frame.
    EXPECT_TRUE(follower->schoolLeader);
    EXPECT_EQ(school(follower)->leader, follower);
}

TEST_F(FishSchools, LeavingASchoolFreesTheSlotAndSwimsOutOfFormation) {
    addTerritory({0, -10, 100}, 60.0f);
    CTestFish* leader = schoolFish({0, -10, 100});
    CTestFish* follower = schoolFish({0, -10, 150});
    step({leader, follower});
    CSchoolGoal* g = school(follower);
    ASSERT_EQ(g->slotIndex, 1);
    ASSERT_EQ(school(leader)->takenCount, 1);
    ai(follower).removeAllGoals(); // leaves the school goal
    // Finds the leader's goal in its goal list by type, where the school helper would ask for the
    // current goal.
    CSchoolGoal* lg = static_cast<CSchoolGoal*>(ai(leader).goalList.goals[ai(leader).findGoal(eGoalSchool)]);
    EXPECT_EQ(lg->takenCount, 0);
    EXPECT_TRUE(lg->slotFree[1]);
    EXPECT_FALSE(follower->freeSwimmer);
    EXPECT_FALSE(follower->followingSpline);
    // Status 2, then the new destination's 0.
    EXPECT_EQ(ai(follower).navState, eFishNavNewDestination);
    // Slot 1 (0, -1.75, 0): x moves 2 out, y 1 further down.
    CVector expected = leader->schoolRecord->b2w(CVector(2.0f, -2.75f, 0.0f));
    // The comparison below is exact, so the expected point must go through the same depth limit as
    // the destination.
    ai(follower).constrainToDepthRange(expected);
    EXPECT_EQ(ai(follower).desiredDestination, expected);
}

TEST_F(FishSchools, ALeaderThatLeavesReleasesItsSchool) {
    addTerritory({0, -10, 100}, 60.0f);
    CTestFish* leader = schoolFish({0, -10, 100});
    step({leader});
    ai(leader).removeAllGoals();
    EXPECT_FALSE(leader->schoolLeader);
    EXPECT_EQ(leader->schoolRecord, nullptr);
}

TEST_F(FishSchools, ALeaderThatStopsLeadingLetsGoOfItsOwnFollowersOnly) {
    addTerritory({0, -10, 100}, 60.0f);
    CTestFish* leader = schoolFish({0, -10, 100});
    CTestFish* follower = schoolFish({0, -10, 110});
    COtherTestFish* otherLeader = schoolFish<COtherTestFish>({10, -10, 100});
    step({leader, follower, otherLeader});
    ASSERT_EQ(school(follower)->leader, leader);
    ASSERT_TRUE(otherLeader->schoolLeader);
    // Kept to show later that the other school's record is still the same object, not one made
    // anew.
    CAINode* otherRecord = otherLeader->schoolRecord;
    ASSERT_NE(otherRecord, nullptr);

    leader->clearAlphaStatus();
    EXPECT_FALSE(leader->schoolLeader);
    EXPECT_EQ(leader->schoolRecord, nullptr);
    EXPECT_EQ(school(follower)->leader, nullptr);
    EXPECT_EQ(follower->schoolRecord, nullptr);
    // Another school is no business of this one.
    EXPECT_TRUE(otherLeader->schoolLeader);
    EXPECT_EQ(otherLeader->schoolRecord, otherRecord);
    EXPECT_EQ(school(otherLeader)->leader, otherLeader);

    // A leader that leaves the lake lets go of its school too: its follower
    // never reaches for it again.
    step({leader, follower});
    // Rules out the one bad mixture: a follower still attached to a fish that does not lead.
    ASSERT_TRUE(leader->schoolLeader || school(follower)->leader != leader);
    // Taken off the fixture's list first, because TearDown deletes whatever is still on it and
    // would delete this fish a second time.
    std::erase(actors, static_cast<CActor*>(leader));
    leader->removeFromBsp();
    delete leader;
    for (int i = 0; i < 3; ++i) step({follower, otherLeader});
    EXPECT_NE(school(follower)->leader, leader);
}

TEST_F(FishSchools, AquariumLeadersReplanEveryFrame) {
    if (!gGame) GTEST_SKIP() << "no game object";
    // The fixture's TearDown puts the saved game mode back.
    gGame->gameMode = eGameModeAquarium;
    addTerritory({0, -10, 100}, 60.0f);
    CTestFish* a = schoolFish({0, -10, 100});
    CTestFish* b = schoolFish({0, -10, 110});
    step({a, b});
    EXPECT_TRUE(a->schoolLeader);
    EXPECT_TRUE(b->schoolLeader); // every fish leads its own
    for (int i = 0; i < 3; ++i) {
        const CVector before = a->splineEnd;
        step({a});
        EXPECT_FALSE(school(a)->splineStarted);
        EXPECT_TRUE(a->followingSpline);
        EXPECT_NE(a->splineEnd, before) << i;
    }
}

TEST_F(FishSchools, AnEmptyTerritoryLeavesTheDestination) {
    CTestFish* fish = addFish({0, -10, 100});
    CSwimGoal swim(fish);
    EXPECT_EQ(swim.territory, nullptr);
    EXPECT_FALSE(swim.randomWander());
    CTerritoryNode* t = addTerritory({0, -10, 100}, 60.0f);
    // The goal was made before there was a territory, so the node is handed to it by hand, with no
    // polygons to choose from.
    t->navPolyCount = 0;
    swim.territory = t;
    ai(fish).setDesiredDestination(CVector(1, 2, 3));
    EXPECT_FALSE(swim.randomWander());
    EXPECT_EQ(ai(fish).desiredDestination, CVector(1, 2, 3));
}

TEST_F(FishSchools, TheTerritoryListHoldsThePolygonsWithinItsRadiusAndWidens) {
    // Squares of 20 ft: centres at x = -90, -70 ... and z = 30, 50 ...
    CTerritoryNode* t = addTerritory({-90, -20, 30}, 21.0f);
    CTestFish* fish = addFish({-90, -10, 30});
    CSwimGoal swim(fish);
    EXPECT_EQ(fish->territory, t);
    EXPECT_EQ(swim.territory, t);
    // The node sits on the centre of the corner square. The two neighbours' centres are 20 ft off,
    // inside 21, and the diagonal one is about 28.3 ft off.
    EXPECT_EQ(t->navPolyCount, 3); // its own square and the two beside it
    ASSERT_EQ(t->navPolys.count, 3);
    for (int i = 0; i < 3; ++i) {
        const CVector c = gNavMesh->polys[t->navPolys[i]].center;
        EXPECT_LT(c.distanceSqTo(t->pos.get()), 21.0f * 21.0f);
    }
    // A radius no centre lies within: ten times its square.
    CTerritoryNode* small = addTerritory({-80, -20, 40}, 5.0f);
    CTestFish* other = addFish({-80, -10, 40});
    // Chosen before the goal is made, so that the goal works with the small territory. Its radius
    // squared is 25, widened to 250; the four centres around the shared corner lie at 10² + 10² =
    // 200, and the next ones at 1000.
    other->territory = small;
    CSwimGoal widened(other);
    EXPECT_EQ(small->navPolyCount, 4); // centres 14.1 ft off, within sqrt(250)
    EXPECT_EQ(widened.territoryRadiusSq, 250.0f);
}

TEST_F(FishSchools, RunningAwayNeedsAPolygonWithinFourFeetOfTheTarget) {
    CTestFish* fish = addFish({0, -15, 100});
    for (int i = 0; i < CAnimSetFish::kSlots; ++i) fish->motions.slots[i] = static_cast<uint16_t>(100 + i);
    CTestFish* threat = addFish({0, -15, 110});
    threat->threatRank = 3;
    CFishRunAwayGoal run(fish);
    run.enter();
    run.threat = threat; // the fish's own threat search is not asked here

    EXPECT_EQ(fish->requestedAnimation, 102);
    run.process(kFrame);
    EXPECT_TRUE(run.fleeing);
    // The target lies 10 ft from the fish, straight away from the threat: from z 100 to z 90, with
    // the threat at 110.
    EXPECT_NEAR(ai(fish).desiredDestination.z, 90.0f, 1e-3f);
    // Fleeing off the mesh's edge (z 20): no polygon near the target.
    const CVector edge(0, -15, 12), behind(0, -15, 22);
    // Fleeing from z 22 at z 12 aims at about z 2, some 18 ft outside the mesh, which is far more
    // than the four feet allowed.
    fish->setPosEulerAngles(&edge, nullptr);
    threat->setPosEulerAngles(&behind, nullptr);
    run.fleeing = false;
    // A marker destination: if it is still there after processing, the goal gave up without
    // setting one.
    ai(fish).setDesiredDestination(CVector(5, 5, 5));
    run.process(kFrame);
    EXPECT_FALSE(run.fleeing);
    EXPECT_EQ(fish->requestedAnimation, 101);
    EXPECT_EQ(ai(fish).desiredDestination, CVector(5, 5, 5));
    run.leave();
    EXPECT_EQ(run.threat, nullptr);
}

TEST_F(FishSchools, NodeGoalsAreMadeOnlyOnRequestAndFindNoFreeNode) {
    CTestFish* fish = addFish({0, -10, 100});
    ai(fish).setup();
    EXPECT_FALSE(ai(fish).hasGoal(eGoalJump));
    EXPECT_FALSE(ai(fish).hasGoal(eGoalFishEat));
    ai(fish).addGoal(eGoalJump);
    ai(fish).addGoal(eGoalFishEat);
    EXPECT_TRUE(ai(fish).hasGoal(eGoalJump));
    EXPECT_TRUE(ai(fish).hasGoal(eGoalFishEat));
    // A node of the eat type nearby, but one that no fish may use.
    DynamicString error;
    CAINode* node = static_cast<CAINode*>(createActorOfType("CAINode", error));
    ASSERT_NE(node, nullptr);
    actors.push_back(node);
    // Matches the type the eat goal asks for, so only the class list below keeps the fish from
    // using the node.
    node->nodeFlags = 8;
    node->allowedClasses = "CHuman";
    place(node, {0, -10, 110}, 0);
    CFishEatGoal eat(fish);
    EXPECT_EQ(eat.getAINodeType(), 8);
    fish->hungry = true;
    EXPECT_EQ(eat.getDesirability(), 2.85f);
    EXPECT_FALSE(eat.findNode());
    // A refused node is still listed as a prospect and scored, only not selectable. The score is
    // the squared distance over 10000, here 10 ft squared, or 0.01.
    EXPECT_EQ(eat.prospects[0].node, node);
    EXPECT_FALSE(eat.prospects[0].selectable);
    EXPECT_NEAR(eat.prospects[0].score, 100.0f / 10000.0f, 1e-6f);
    // With no node to go to, processing ends the hunger and starts the wait before the next one.
    eat.process(kFrame);
    EXPECT_FALSE(fish->hungry);
    EXPECT_GE(fish->hungerTimer, 30.0f);
    CJumpGoal jump(fish);
    EXPECT_FALSE(jump.findNode()); // no node of type 4
    EXPECT_EQ(jump.prospects[0].node, nullptr);
}

} // namespace
} // namespace fish_fish_ai_swim_test

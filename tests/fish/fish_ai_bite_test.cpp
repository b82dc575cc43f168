// The bite and the fight on the fish's side: investigating the lure, the lure
// goal's approach and strike, and the fight goal's escape checks, exhaustion,
// runs and gates.

#include <gtest/gtest.h>

#include <cmath>

#include "angler/lure.h"
#include "game/CStatistics.h"
#include "game/gameview.h"
#include "game/player_profile.h"
#include "tests/fish/fish_ai_lake.h"

namespace fish_fish_ai_bite_test {

using testsupport::CTestFish;
using testsupport::FishAiLake;

namespace {

constexpr float kFrame = 1.0f / 30.0f;

// Motion slots numbered after their names' positions plus 100.
int slot(const char* name) {
    for (int i = 0; i < CAnimSetFish::kSlots; ++i)
        if (std::strcmp(CFish::kMotionNames[i], name) == 0) return 100 + i;
    return -1;
}

class FishBite : public FishAiLake {
protected:
    void SetUp() override {
        FishAiLake::SetUp();
        savedHero = gHeroList[0];
        savedHeroCount = gHeroCount;
        place(&hero, {0, 2, 0}, 0.0f); // on the shore, facing the lake (+z)
        gHeroList[0] = &hero;
        gHeroCount = 1;
        // The cast has put the main view on the lure camera, which takes the
        // fish's requests; the test's own sub-mode starts behind the angler.
        if (gMainView) {
            savedViewMode = gMainView->viewMode;
            gMainView->viewMode = eViewModeLureFollower;
            gMainView->lureViewMode = eLureViewBehindAngler;
        }
        savedStats = gPlayerProfile ? gPlayerProfile->statistics : nullptr;
        if (gPlayerProfile && !gPlayerProfile->statistics) gPlayerProfile->statistics = gStats;
    }
    void TearDown() override {
        hero.removeFromBsp();
        gHeroList[0] = savedHero;
        gHeroCount = savedHeroCount;
        if (gPlayerProfile) gPlayerProfile->statistics = savedStats;
        if (gMainView) gMainView->setViewMode(savedViewMode);
        FishAiLake::TearDown();
    }
    EViewMode savedViewMode = eViewModeStandard;
    CTestFish* biteFish(const CVector& p, float heading = 0.0f) {
        CTestFish* fish = addFish(p, heading);
        for (int i = 0; i < CAnimSetFish::kSlots; ++i)
            fish->motions.slots[i] = static_cast<uint16_t>(100 + i);
        return fish;
    }
    void putLure(const CVector& p) { lure.setPosEulerAngles(&p, nullptr); }

    CActor hero;
    CLure lure;
    CActor* savedHero = nullptr;
    int32_t savedHeroCount = 0;
    CStatistics* savedStats = nullptr;
};

// The approximate length runs long, so a lure 48 ft away already counts as 50.
TEST_F(FishBite, ALureIsInvestigatedWithinFiftyApproximateFeet) {
    struct Case {
        float distance;
        bool interested;
    } cases[] = {{47.0f, true}, {48.0f, false}, {10.0f, true}};
    for (const Case& k : cases) {
        CTestFish* fish = biteFish({0, -10, 100});
        putLure({0, -10, 100.0f + k.distance});
        fish->lure = &lure;
        CFishInvestigateGoal goal(fish);
        EXPECT_EQ(goal.getDesirability(), k.interested ? 7.0f : 0.0f) << k.distance;
        EXPECT_EQ(fish->lureInterest, k.interested) << k.distance;
    }
    EXPECT_LT(CVector(0, 0, 47).approxLength(), 50.0f);
    EXPECT_GE(CVector(0, 0, 48).approxLength(), 50.0f);
}

TEST_F(FishBite, NoInterestInAClaimedHookedDryLureOrNearAnAlligator) {
    CTestFish* fish = biteFish({0, -10, 100});
    CTestFish other;
    fish->lure = &lure;
    CFishInvestigateGoal goal(fish);
    struct Case {
        const char* what;
        float height;
        bool claimed;
        CFish* hooked;
        bool alligator;
    } cases[] = {
        {"free", -1.0f, false, nullptr, false},     {"claimed", -1.0f, false, nullptr, false},
        {"hooked", -1.0f, false, &other, false},    {"out of the water", 1.0f, false, nullptr, false},
        {"alligator", -1.0f, false, nullptr, true},
    };
    cases[1].claimed = true;
    for (const Case& k : cases) {
        putLure({0, k.height, 110});
        lure.claimed = k.claimed;
        lure.hookedFish = k.hooked;
        ai(fish).alligatorNear = k.alligator;
        const bool free = std::strcmp(k.what, "free") == 0;
        EXPECT_EQ(goal.getDesirability(), free ? 7.0f : 0.0f) << k.what;
        EXPECT_EQ(fish->lureInterest, free) << k.what;
    }
    lure.hookedFish = nullptr;
}

TEST_F(FishBite, TheInterestTimerByDifficulty) {
    if (!gPlayerProfile) GTEST_SKIP() << "no profile";
    const int saved = gPlayerProfile->difficulty;
    for (int difficulty : {0, 1}) {
        gPlayerProfile->difficulty = difficulty;
        for (int i = 0; i < 20; ++i) {
            CTestFish* fish = biteFish({0, -10, 100});
            putLure({0, -10, 110});
            fish->lure = &lure;
            fish->schoolLeader = true;
            CFishInvestigateGoal goal(fish);
            goal.enter();
            EXPECT_FALSE(fish->schoolLeader); // it stops leading
            EXPECT_FALSE(fish->followingSpline);
            EXPECT_GE(fish->interestTimer, difficulty == 1 ? 8.0f : 4.0f);
            EXPECT_LT(fish->interestTimer, difficulty == 1 ? 25.0f : 10.0f);
        }
    }
    gPlayerProfile->difficulty = saved;
}

// The timer is one draw of the shared generator: lo + span u. Seeds whose next
// draw is 0, 2^29 and 3 x 2^29 (u = 0, 0.25, 0.75) pin both ends of each range.
TEST_F(FishBite, TheInterestTimerDrawsItsRangeByDifficulty) {
    if (!gPlayerProfile) GTEST_SKIP() << "no profile";
    const int saved = gPlayerProfile->difficulty;
    const struct {
        int difficulty;
        uint32_t seed;
        float timer;
    } cases[] = {
        {1, 2088216195u, 8.0f}, {1, 477603459u, 12.25f}, {1, 1551345283u, 20.75f}, {0, 2088216195u, 4.0f},
        {0, 477603459u, 5.5f},  {0, 1551345283u, 8.5f},  {2, 1551345283u, 8.5f}, // only difficulty 1 is the
                                                                                 // harder range
    };
    for (const auto& c : cases) {
        gPlayerProfile->difficulty = c.difficulty;
        CTestFish* fish = biteFish({0, -10, 100});
        putLure({0, -10, 110});
        fish->lure = &lure;
        CFishInvestigateGoal goal(fish);
        gRandomNumber = c.seed;
        goal.enter();
        EXPECT_EQ(fish->interestTimer, c.timer) << "difficulty " << c.difficulty << " seed " << c.seed;
    }
    gPlayerProfile->difficulty = saved;
}

// Without an angler's rod the timer does not run down; once it is out the
// fish commits: the lure goal alone, state 0.
TEST_F(FishBite, AnExpiredInterestTimerCommitsTheFishToTheLure) {
    CTestFish* fish = biteFish({0, -10, 100});
    putLure({0, -10, 110});
    fish->lure = &lure;
    CFishAiController& c = ai(fish);
    c.setup();
    c.process(kFrame); // the investigate goal is entered
    ASSERT_EQ(c.getCurrentGoal(eGoalFishInvestigate), c.goalList.goals[0]);
    fish->interestTimer = 3.0f;
    c.process(kFrame);
    EXPECT_EQ(fish->interestTimer, 3.0f);
    fish->interestTimer = 0.0f;
    c.process(kFrame);
    EXPECT_TRUE(fish->lureInterest);
    EXPECT_EQ(fish->getState(), eFishStateLure);
    ASSERT_EQ(c.goalList.goals.count, 1);
    EXPECT_EQ(c.goalList.goals[0]->goalType, eGoalLure);
    // The lure goal takes the lure and the approach camera.
    c.process(kFrame);
    EXPECT_TRUE(lure.claimed);
    if (gMainView) {
        EXPECT_EQ(gMainView->lureViewMode, 10);
    }
    // Another fish does not investigate a claimed lure.
    CTestFish* second = biteFish({0, -10, 105});
    second->lure = &lure;
    CFishInvestigateGoal other(second);
    EXPECT_EQ(other.getDesirability(), 0.0f);
}

// The strike by the mouth's distance from the lure.
TEST_F(FishBite, TheBiteByDistance) {
    struct Case {
        float distance;
        int animation;
        bool bitten;
    } cases[] = {
        {0.29f, slot("Fight"), true},    {0.3f, slot("Strike_01"), false}, {0.79f, slot("Strike_01"), false},
        {0.8f, slot("SlowSwim"), false}, {3.99f, slot("SlowSwim"), false}, {4.0f, -1, false},
    };
    for (const Case& k : cases) {
        CTestFish* fish = biteFish({0, -10, 100});
        putLure({0, -10, 100.0f + k.distance}); // the mouth is the fish's position here
        fish->lure = &lure;
        fish->lureInterest = true;
        lure.claimed = false;
        CLureGoal goal(fish);
        goal.enter();
        goal.process(kFrame);
        EXPECT_EQ(fish->requestedAnimation, k.animation) << k.distance;
        EXPECT_EQ(fish->bitten, k.bitten) << k.distance;
        EXPECT_EQ(fish->bitePending, k.bitten) << k.distance;
        EXPECT_EQ(fish->lureInterest, !k.bitten) << k.distance;
        EXPECT_EQ(goal.getDesirability(), k.bitten ? 0.0f : 4.0f) << k.distance;
        if (gMainView) {
            EXPECT_NEAR(gMainView->investigatorDist, k.distance, 1e-5f);
        }
    }
}

TEST_F(FishBite, TheSwimCeilingRisesAsTheMouthCloses) {
    struct Case {
        float horizontal, ceiling;
    } cases[] = {{0.4f, 0.0f}, {0.5f, 0.0f}, {1.25f, -0.25f}, {2.0f, -0.5f}, {10.0f, -0.5f}};
    for (const Case& k : cases) {
        CTestFish* fish = biteFish({0, -10, 100});
        putLure({k.horizontal, -10.0f, 100});
        fish->lure = &lure;
        fish->lureInterest = true;
        CLureGoal goal(fish);
        EXPECT_EQ(goal.getSwimCeiling(), -2.0f);
        goal.enter();
        goal.process(kFrame);
        EXPECT_NEAR(goal.getSwimCeiling(), k.ceiling, 1e-6f) << k.horizontal;
    }
}

// The approach ends, back to the normal goal set with the lost camera, when
// the lure is snagged, an alligator comes near or the lure leaves the water.
TEST_F(FishBite, TheApproachEndsOnASnagOrADryLure) {
    for (int kind = 0; kind < 3; ++kind) {
        CTestFish* fish = biteFish({0, -10, 100});
        putLure({0, -10, 110});
        fish->lure = &lure;
        lure.claimed = false;
        lure.snagged = false;
        CFishAiController& c = ai(fish);
        fish->EnterLure();
        fish->lureInterest = true;
        c.process(kFrame);
        ASSERT_TRUE(lure.claimed);
        if (kind == 0) lure.snagged = true;
        if (kind == 1) c.alligatorNear = true;
        if (kind == 2) putLure({0, 1.0f, 110}); // out of the water: the next target lies above it
        c.process(kFrame);
        EXPECT_FALSE(lure.claimed) << kind;
        EXPECT_FALSE(fish->lureInterest) << kind;
        EXPECT_EQ(fish->getState(), eFishStateSwim) << kind;
        EXPECT_EQ(c.goalList.goals.count, 5) << kind;
        if (gMainView) {
            EXPECT_EQ(gMainView->lureViewMode, 8) << kind;
        }
    }
}

// A lure within 8 ft whose heading differs from the fish's by more than pi
// (compared without wrapping) sends the fish out to a point nearby first.
TEST_F(FishBite, ALureBehindTheFishIsApproachedByTurningAround) {
    struct Case {
        float fishHeading, lureHeading, distance;
        bool turnsAround;
    } cases[] = {
        {2.0f, -2.0f, 5.0f, true},
        {2.0f, -2.0f, 8.0f, false}, // not within 8 ft
        {0.5f, -2.0f, 5.0f, false}, // 2.5 apart
        {-2.5f, 1.0f, 5.0f, true},
    };
    for (const Case& k : cases) {
        CTestFish* fish = biteFish({0, -10, 100}, k.fishHeading);
        putLure(fish->pos.get() + CVector(std::sin(k.lureHeading), 0, std::cos(k.lureHeading)) * k.distance);
        fish->lure = &lure;
        fish->lureInterest = true;
        CLureGoal goal(fish);
        goal.enter();
        goal.process(kFrame);
        EXPECT_EQ(goal.reAimTimer, k.turnsAround ? 2.0f : 0.0f) << k.fishHeading << " " << k.lureHeading;
        EXPECT_EQ(goal.approachDistance < 0.0f, k.turnsAround) << k.fishHeading << " " << k.lureHeading;
        if (k.turnsAround) {
            const CVector local = fish->w2b(ai(fish).desiredDestination);
            EXPECT_LE(std::fabs(local.x), 5.0f);
            EXPECT_LE(std::fabs(local.z), 5.0f);
        }
    }
}

TEST_F(FishBite, AnObstacleAheadIsSidesteppedForTwoSeconds) {
    // Facing the post (x 30, z 100) from 1 ft off its face, the lure beyond it.
    CTestFish* fish = biteFish({27.5f, -10, 100}, 1.5707964f);
    putLure({40, -10, 100});
    fish->lure = &lure;
    fish->lureInterest = true;
    CLureGoal goal(fish);
    goal.enter();
    goal.process(kFrame);
    EXPECT_TRUE(goal.sidestepping);
    EXPECT_EQ(goal.reAimTimer, 2.0f);
    // Up crossed with the post's face normal (-1, 0, 0): along +z, 3 ft.
    EXPECT_NEAR(ai(fish).desiredDestination.z, 103.0f, 1e-4f);
    EXPECT_NEAR(ai(fish).desiredDestination.x, 27.5f, 1e-4f);
}

// --- the fight ----------------------------------------------------------------------------

class FishFight : public FishBite {
protected:
    CTestFish* hookedFish(const CVector& p) {
        CTestFish* fish = biteFish(p);
        putLure(p);
        fish->lure = &lure;
        fish->bitten = true;
        fish->attributes.fullStamina = 100.0f;
        fish->stamina = 100.0f;
        fish->EnterFight();
        ai(fish).process(kFrame); // the fight goal is entered
        return fish;
    }
    static CFightGoal* fight(CFish* fish) {
        return static_cast<CFightGoal*>(ai(fish).getCurrentGoal(eGoalFight));
    }
};

TEST_F(FishFight, AHookNeverSetIsThrownAtTheFirstCheckWithCertainEscape) {
    if (!gPlayerProfile || !gPlayerProfile->statistics) GTEST_SKIP() << "no statistics";
    addTerritory({0, -10, 100}, 30.0f);
    CTestFish* fish = hookedFish({0, -10, 100});
    CFightGoal* g = fight(fish);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->hookCheckTimer, 3.0f);
    EXPECT_EQ(fish->getState(), eFishStateFight);
    fish->attributes.hookEscapeChance = 1.0f;
    const int lost = gPlayerProfile->statistics->intStatistics[32];
    // Just under three seconds: no check yet.
    for (int i = 0; i < 89; ++i) {
        ai(fish).updateTimers(kFrame);
        ai(fish).process(kFrame);
    }
    ASSERT_EQ(fight(fish), g);
    EXPECT_TRUE(fish->bitten);
    for (int i = 0; i < 3 && fight(fish); ++i) {
        ai(fish).updateTimers(kFrame);
        ai(fish).process(kFrame);
    }
    EXPECT_EQ(fight(fish), nullptr);
    EXPECT_FALSE(fish->bitten);
    EXPECT_FALSE(fish->hookSet);
    EXPECT_EQ(fish->getState(), eFishStateSwim);
    EXPECT_EQ(gPlayerProfile->statistics->intStatistics[32], lost + 1);
    EXPECT_EQ(ai(fish).goalList.goals.count, 5); // the normal set again
}

TEST_F(FishFight, AnEscapeChanceOfZeroChecksEveryTwoSeconds) {
    addTerritory({0, -10, 100}, 30.0f);
    CTestFish* fish = hookedFish({0, -10, 100});
    CFightGoal* g = fight(fish);
    fish->attributes.hookEscapeChance = 0.0f;
    g->hookCheckTimer = 0.0f;
    g->process(kFrame);
    EXPECT_EQ(g->hookCheckTimer, 2.0f);
    // A set hook is never checked.
    fish->hookSet = true;
    g->hookCheckTimer = 0.0f;
    g->process(kFrame);
    EXPECT_EQ(g->hookCheckTimer, 0.0f);
}

TEST_F(FishFight, EnteringWithoutATerritoryLeavesTheTimersAtZero) {
    CTestFish* fish = hookedFish({0, -10, 100});
    CFightGoal* g = fight(fish);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->hookCheckTimer, 3.0f);
    EXPECT_EQ(g->runTimer, 0.0f);
    EXPECT_EQ(g->jumpTimer, 0.0f);
    EXPECT_EQ(g->lure, nullptr);
    EXPECT_EQ(ai(fish).fightSpeedScale, 1.0f);
}

TEST_F(FishFight, EnteringSetsTheFightUp) {
    addTerritory({0, -10, 100}, 30.0f);
    CTestFish* fish = hookedFish({0, -10, 100});
    CFightGoal* g = fight(fish);
    EXPECT_EQ(g->lure, &lure);
    EXPECT_EQ(ai(fish).fightSpeedScale, 2.25f);
    EXPECT_EQ(ai(fish).arriveRadius, 0.5f);
    EXPECT_GE(g->burstCount, 2);
    EXPECT_LE(g->burstCount, 5);
    EXPECT_GE(g->jumpTimer, 5.0f);
    EXPECT_LT(g->jumpTimer, 25.0f);
    EXPECT_EQ(fish->requestedAnimation, slot("FightSwim"));
}

TEST_F(FishFight, ExhaustionTurnsTheHookSetAndTheCamera) {
    addTerritory({0, -10, 100}, 30.0f);
    CTestFish* fish = hookedFish({0, -10, 100});
    CFightGoal* g = fight(fish);
    fish->stamina = 0.0f;
    g->process(kFrame);
    EXPECT_TRUE(fish->exhausted);
    EXPECT_TRUE(fish->hookSet);
    EXPECT_EQ(fish->requestedAnimation, slot("SlowSwim"));
    if (gMainView) {
        EXPECT_EQ(gMainView->lureViewMode, 12);
    }
    // Exhausted within 15 ft of the angler: it drifts to him.
    const CVector near(0, -2, 10);
    fish->setPosEulerAngles(&near, nullptr);
    fish->pinned = true;
    g->headShakeTimer = 5.0f;
    g->process(kFrame);
    EXPECT_FALSE(fish->pinned);
    EXPECT_EQ(ai(fish).desiredDestination, hero.pos.get());
    EXPECT_EQ(ai(fish).fightSpeedScale, 1.0f);
    // A landed fish does nothing more.
    fish->landed = true;
    ai(fish).setDesiredDestination(CVector(1, 2, 3));
    g->process(kFrame);
    EXPECT_EQ(ai(fish).desiredDestination, CVector(1, 2, 3));
}

// A run ending inside the line 15 ft in front of the angler is tried again
// against his facing, k squared feet, up to six times.
TEST_F(FishFight, RunsEndBeyondTheLineInFrontOfTheAngler) {
    addTerritory({0, -10, 100}, 30.0f);
    CTestFish* fish = hookedFish({0, -10, 100});
    CFightGoal* g = fight(fish);
    fish->hookSet = true;
    g->headShakeTimer = g->burstTimer = g->jumpTimer = g->speedTimer = 100.0f;
    // Far out: the first run (against a direction within 135 degrees of the
    // angler) ends beyond the line.
    g->runTimer = 0.0f;
    g->process(kFrame);
    EXPECT_NEAR(g->destination.distanceTo(fish->pos.get()), 1.0f, 1e-4f);
    // Close in front of him: runs of 1, 4, 9 ... ft away from him until one
    // ends beyond the line; from z = 5 that is the fourth, 16 ft out.
    const CVector close(0, -10, 5);
    fish->setPosEulerAngles(&close, nullptr);
    g->steeringAround = false;
    g->runTimer = 0.0f;
    g->runDirection = CVector(0, 0, 0);
    g->process(kFrame);
    EXPECT_NEAR(g->destination.z, 5.0f + 16.0f, 1e-3f);
    EXPECT_NEAR(g->destination.x, 0.0f, 1e-3f);
}

TEST_F(FishFight, JumpsShakesAndBurstsHaveTheirGates) {
    addTerritory({0, -10, 100}, 30.0f);
    CTestFish* fish = hookedFish({0, -10, 100});
    CFightGoal* g = fight(fish);
    fish->hookSet = true;
    struct Case {
        float stamina;
        bool canJump;
        bool shake, burst, approach;
    } cases[] = {
        {0.5f, false, true, true, false},
        {0.25f, false, true, false, false},
        {0.15f, false, false, false, false},
        {0.5f, true, false, false, true}, // wanting to jump holds the shake and the burst back
    };
    // A shake comes first and leaves the swim, so each is tried alone.
    for (int which = 0; which < 2; ++which) {
        for (const Case& k : cases) {
            fish->stamina = 100.0f * k.stamina;
            fish->canFightJumpFlag = k.canJump;
            fish->requestedAnimation = slot("FightSwim");
            g->jumpApproach = false;
            g->jumpTimer = 0.0f;
            g->headShakeTimer = which == 0 ? 0.0f : 100.0f;
            g->burstTimer = which == 1 ? 0.0f : 100.0f;
            g->runTimer = 100.0f;
            g->process(kFrame);
            EXPECT_EQ(g->jumpApproach, k.approach) << k.stamina << " " << k.canJump;
            if (which == 0) {
                EXPECT_EQ(g->headShakeTimer > 0.0f && g->headShakeTimer < 100.0f, k.shake) << k.stamina;
                EXPECT_EQ(fish->requestedAnimation, k.shake ? slot("Fight") : slot("FightSwim"));
            } else {
                EXPECT_EQ(g->burstTimer > 0.0f && g->burstTimer < 100.0f, k.burst) << k.stamina;
                EXPECT_EQ(fish->requestedAnimation, k.burst ? slot("Fight_02") : slot("FightSwim"));
            }
            EXPECT_FALSE(fish->fightJumping); // 10 ft down: too deep to leave the water
        }
    }
}

TEST_F(FishFight, TheSpeedScaleIsRedrawnWhenItsTimerRunsOut) {
    addTerritory({0, -10, 100}, 30.0f);
    CTestFish* fish = hookedFish({0, -10, 100});
    CFightGoal* g = fight(fish);
    fish->hookSet = true;
    for (int i = 0; i < 20; ++i) {
        g->speedTimer = 0.0f;
        g->process(kFrame);
        EXPECT_GE(ai(fish).fightSpeedScale, 1.0f);
        EXPECT_LT(ai(fish).fightSpeedScale, 3.5f);
        EXPECT_GE(g->speedTimer, 2.5f);
        EXPECT_LT(g->speedTimer, 7.0f);
    }
    EXPECT_FALSE(ai(fish).isOnJumpApproach());
}

} // namespace
} // namespace fish_fish_ai_bite_test

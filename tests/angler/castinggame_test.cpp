// The cast-and-fight simulation alone: fed fishing inputs at the 1/30 s frame
// on the test lake, against a scripted fish. The tug filter, the flight, the
// landing, the retrieve, the snag, the fight's tension cases, its losses and
// wins, and one golden run.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "angler/Angler.h"
#include "angler/castinggame.h"
#include "angler/fishing_reel.h"
#include "angler/fishing_rod.h"
#include "angler/line.h"
#include "angler/lure.h"
#include "angler/luresim.h"
#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "fish/Fish.h"
#include "fish/wiiwater.h"
#include "fish/windsim.h"
#include "game/CInventory.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "game/game.h"
#include "game/player_profile.h"
#include "tests/support/props_fixture.h"
#include "tests/support/golden_hash.h"
#include "tools/formats/test_lake.h"
#include "tools/formats/catalogue_writers.h"
#include "world/portal.h"

namespace angler_castinggame_test {
namespace {

using testsupport::TestLakeShape;

// Thirty of these frames make one second, so the expected values below turn rates into frame
// counts: a gauge rising 0.5 per second moves by 0.5 * kDt, about 0.0167, in one frame.
constexpr float kDt = 1.0f / 30.0f;
// On the shore at the water's height, facing the lake (+z); everything is
// drawn toward (0, 0, -5.5).
const CVector kAnglerAt(0.0f, 0.0f, -12.0f);
// Casts start from this point, and line length and slack are measured from it. The pull on lure
// and fish goes toward the other point, (0, 0, -5.5), so the two give slightly different
// directions and must not be swapped in an expectation.
const CVector kTipAt(0.0f, 5.0f, -11.0f);

// A fish whose heading, mouth and answers the test scripts.
class CFakeFish : public CFish {
public:
    // The heading is whatever the test last stored. It doesn't move the fish: a test that wants it
    // to swim calls placeAt itself before the frame.
    CVector getDesiredHeading() override { return heading; }
    // Half a foot nearer the angler than the fish's position. Distances judged at the lure are
    // therefore 0.5 ft shorter than those of the fish: placed 7.9 ft out, it has its mouth at 7.4
    // ft.
    CVector getMouthPos() override { return pos.get() + CVector(0.0f, 0.0f, -0.5f); }
    // Keeps just the latest feedback, plus a count, so a test can tell a fresh message from one
    // left by an earlier frame.
    void receiveFightFeedback(SFishFightFeedback f) override {
        lastFeedback = f;
        ++feedbacks;
    }
    bool submitSmall() override { return small; }

    // Places the fish (its bounding centre follows).
    void placeAt(const CVector& p) {
        // The fight pins a fish that it has drawn to the angler's feet. Clearing the pin here lets
        // each placement start as a free fish.
        pinned = false;
        setPos(&p, nullptr);
    }

    CVector heading{0.0f, 0.0f, 0.0f};
    bool small = false;
    int feedbacks = 0;
};

// Builds one angler holding a rod with a reel, a bare lure node and a casting game that has no
// line or lure actor. Tests drive the game through land, hook and frame, then read its public
// fields. The program's globals are borrowed for the test and put back in TearDown.
class CastingGame : public testing::Test {
protected:
    void SetUp() override {
        // Everything below needs the lake's ground and water. A fatal assertion leaves SetUp at
        // once, and the test body is then skipped.
        ASSERT_TRUE(lake.loaded()) << lake.error();
        CCastingGame::resetGlobals();
        gRandomNumber = 12345;
        const CEulerAngles facingLake(0.0f, 0.0f, 0.0f);
        angler.setPosEulerAngles(&kAnglerAt, &facingLake);
        angler.pickupObjectNow(0, &rod, nullptr);
        // The game finds the reel through the angler's rod; with no reel there, the raw reel reads
        // 0.
        rod.reel = &reel;
        // Raw reel is the reel input divided by this speed, so at 1 the two are equal and a test
        // can pass the raw value it wants.
        reel.reelSpeed = 1.0f;
        tip.position = kTipAt;
        savedHero = gPlayerAngler;
        gPlayerAngler = &angler;
        // Difficulty 0 together with the outdoor mode keeps the wind out of the flight and fixes
        // the accuracy bands. Tests that need other values overwrite them and rely on TearDown.
        savedDifficulty = gPlayerProfile->difficulty;
        gPlayerProfile->difficulty = 0;
        savedMode = gGame->gameMode;
        gGame->gameMode = eGameModeOutdoor;
        gGame->usingDefaultController = true;
        // Light enough that a 1 ft run gives a tension of 1, below the 2 at which drag setting 1
        // gives line.
        fish.weight = 1.0f;
        fish.boundingSphereRadius = 0.5f;
    }
    void TearDown() override {
        rod.reel = nullptr; // the fixture's own reel, not the rod's to delete
        gPlayerAngler = savedHero;
        gPlayerProfile->difficulty = savedDifficulty;
        gGame->gameMode = savedMode;
        gGame->usingDefaultController = true;
        // The flight test sets a wind on this shared object, which would otherwise blow on into
        // later tests.
        gWindSim->set(0.0f, 0.0f);
    }

    // A lure put straight into the water at p (the landing's entry).
    void land(const CVector& p) {
        // The cast has to come first because it puts the lure on the rod tip; a position written
        // before it would be lost. Zero velocity keeps the lure where it is put next.
        game.cast(&angler, vzero);
        node.position = p;
        node.velocity = vzero;
        // A fatal assertion in a helper leaves only the helper, not the test that called it,
        // though the test is still marked as failed.
        ASSERT_TRUE(game.setState(eCastInWater));
    }
    // The fish on at p, the fight running.
    void hook(const CVector& p) {
        // The game goes through the water state first, so the cast's direction and timers are set
        // as in play. The lure then moves from p to the mouth, and the fish is handed over before
        // the hooked state is entered, since that state does nothing without one.
        land(p);
        fish.placeAt(p);
        node.position = fish.getMouthPos();
        game.setFishHooked(&fish);
        ASSERT_TRUE(game.setState(eCastHooked));
    }
    void frame(SFishingInputs in = SFishingInputs()) {
        // Inputs go in before the step. A tug detected from rod movement during this step reaches
        // the game with the next call to setInputs, one frame later.
        game.setInputs(in);
        game.process(kDt);
    }
    static SFishingInputs reeling(float reel) {
        SFishingInputs in;
        in.reel = reel;
        // Marks the tug flags as given, all of them false, so a test can add a rod position to
        // steer with and no tug is derived from it.
        in.tugsGiven = true;
        return in;
    }

    testsupport::CTestLake lake;
    CAngler angler;
    CFishingRod rod;
    CFishingReel reel;
    CFakeFish fish;
    LureNode node;
    PhysicsNode tip{10.0f};
    // The null third argument means no line: tension is then divided by a strength of 1. The game
    // keeps the addresses of node and tip, and being declared after them it is destroyed before
    // them.
    CCastingGame game{&node, &tip, nullptr};
    CAngler* savedHero = nullptr;
    int32_t savedDifficulty = 0;
    int32_t savedMode = 0;
};

// --- helpers and the lake ------------------------------------------------------------------

TEST(CastingHelpers, RoundingTracingAndAccuracyGrades) {
    // Halves are the cases that matter: 0.5 goes to 1, -0.5 to -1 and -2.5 to -3, where rounding
    // up would give 0 and -2, and rounding to even would give 0, 0 and -2.
    const struct {
        float x;
        int rounded;
    } rounds[] = {{0.49f, 0}, {0.5f, 1}, {1.5f, 2}, {-0.49f, 0}, {-0.5f, -1}, {-2.5f, -3}, {0.0f, 0}};
    for (const auto& r : rounds) EXPECT_EQ(roundAwayFromZero(r.x), r.rounded) << r.x;

    // The remaining distance is both input and output. Walking 1 ft along a 4 ft segment stops at
    // z = 1 and leaves 0 to spend on a following segment.
    float remaining = 1.0f;
    CVector p = traceSegment(CVector(0, 0, 0), CVector(0, 0, 4), &remaining);
    EXPECT_EQ(p, CVector(0, 0, 1));
    EXPECT_EQ(remaining, 0.0f);
    // A 3-4-5 triangle, so the segment is exactly 5 ft long and the walk ends on its far point
    // with nothing left over.
    remaining = 5.0f;
    p = traceSegment(CVector(0, 0, 0), CVector(3, 4, 0), &remaining);
    EXPECT_EQ(p, CVector(3, 4, 0));
    EXPECT_EQ(remaining, 0.0f) << "exactly the segment's length";
    // With no length to walk, nothing is spent. A caller going through coincident points keeps its
    // full distance, and there is no division by the zero length.
    remaining = 2.0f;
    p = traceSegment(CVector(1, 1, 1), CVector(1, 1, 1), &remaining);
    EXPECT_EQ(p, CVector(1, 1, 1)) << "a zero segment gives its end";
    EXPECT_EQ(remaining, 2.0f);

    // This test runs without the fixture, so it has to save and restore the difficulty itself.
    const int32_t saved = gPlayerProfile->difficulty;
    // Front grades have no sign: they grow from 0 on either side of a band near 0.15, so 0.07 and
    // 0.23 both give 1. Rear grades are signed, from -2 below the band near 0.8 to 2 beyond it. At
    // difficulty 1 the front band is narrower: 0.08 scores 0 at difficulty 0 but 1 here.
    const struct {
        int difficulty;
        float v;
        int front, rear;
    } grades[] = {
        {0, 0.15f, 0, -2}, {0, 0.08f, 0, -2},  {0, 0.07f, 1, -2}, {0, 0.23f, 1, -2},
        {0, 0.31f, 2, -2}, {0, -0.01f, 2, -2}, {0, 0.76f, 2, -1}, {0, 0.8f, 2, 0},
        {0, 0.93f, 2, 1},  {0, 1.01f, 2, 2},   {1, 0.08f, 1, -2}, {1, 0.15f, 0, -2},
        {1, 0.21f, 1, -2}, {1, 0.79f, 2, -1},  {1, 0.85f, 2, 0},  {1, 0.91f, 2, 1},
    };
    for (const auto& g : grades) {
        gPlayerProfile->difficulty = g.difficulty;
        EXPECT_EQ(CCastingGame::getFrontAccuracy(g.v), g.front) << g.difficulty << " " << g.v;
        EXPECT_EQ(CCastingGame::getRearAccuracy(g.v), g.rear) << g.difficulty << " " << g.v;
    }
    gPlayerProfile->difficulty = saved;
}

TEST_F(CastingGame, TheTestLakeHasItsShoreBankFloorAndShallows) {
    // The ground is searched from a foot above the water down.
    const struct {
        float x, z;
        float ground;
        bool shallow;
    } points[] = {
        {0, -8, 2.0f - 22.0f * 0.1f, true},
        {0, -9.0f, 0.9f, true},
        {0, 0, -9.0f, false},
        {50, 200, TestLakeShape::kFloorHeight, false},
    };
    for (const auto& p : points) {
        // The probe's own height doesn't limit the search: at z = -9 the ground found, 0.9, is
        // well above this y of -5.
        const CVector at(p.x, -5.0f, p.z);
        EXPECT_NEAR(getGroundHeight(at), p.ground, 1e-4f) << p.x << " " << p.z;
        EXPECT_NEAR(getGroundHeight(at), TestLakeShape::groundHeight(p.x, p.z), 1e-4f) << p.x << " " << p.z;
        EXPECT_EQ(isShallowWater(at), p.shallow) << p.x << " " << p.z;
    }
    // The shore is higher than the start of the search used above, so it is looked up from y = 10
    // directly in the portal set.
    EXPECT_EQ(gPortalSet->findGroundHeight(0, 10, -20), TestLakeShape::kShoreHeight)
        << "the shore, from above";
    EXPECT_EQ(gWater->surfaceHeight, TestLakeShape::kWaterHeight);
    // The post stands in the water: a level ray under the surface stops at its face.
    CCollisionInfo q;
    const float faceZ = TestLakeShape::kPostZ - 0.5f * TestLakeShape::kPostSize;
    // The ray runs from z = 50 to z = 150, right through the post, so the nearest hit must be the
    // face turned toward the shore.
    q.setupRay(CVector(TestLakeShape::kPostX, -5, 50), CVector(TestLakeShape::kPostX, -5, 150));
    ASSERT_TRUE(gPortalSet->collisionDetection(q));
    ASSERT_NE(q.getResult(), nullptr);
    EXPECT_NEAR(q.getResult()->point.z, faceZ, 1e-3f);
    // And from every side.
    const float faceX = TestLakeShape::kPostX + 0.5f * TestLakeShape::kPostSize;
    CCollisionInfo side;
    // Coming from x = 60 toward 0, the ray meets the face with the larger x, hence the plus sign
    // in faceX.
    side.setupRay(CVector(60, -5, TestLakeShape::kPostZ), CVector(0, -5, TestLakeShape::kPostZ));
    ASSERT_TRUE(gPortalSet->collisionDetection(side));
    EXPECT_NEAR(side.getResult()->point.x, faceX, 1e-3f);
}

// --- the tug filter ------------------------------------------------------------------------

TEST(CastingTugFilter, AFlickTugsForOneFrameAndASlowRiseNever) {
    // Each row is eight frames of stick positions. A flick that passes 0.9 in frame 1 is flagged
    // in frame 2, because the filter hands out what its previous step found. Holding doesn't
    // repeat the tug; dropping to 0.1 arms it again, so the second flick in frame 5 is flagged in
    // frame 6. Empty braces mean no tug in any frame.
    const struct {
        const char* name;
        float values[8];
        bool tugs[8]; // as the inputs of that frame carry them
    } cases[] = {
        {"flick, hold, release, flick",
         {0, 0.95f, 0.95f, 0.95f, 0.1f, 0.95f, 0.95f, 0},
         {false, false, true, false, false, false, true, false}},
        {"slow rise over 0.15 s", {0.25f, 0.41f, 0.56f, 0.72f, 0.87f, 0.95f, 0.95f, 0.95f}, {}},
        {"a rise within 0.1 s", {0.25f, 0.6f, 0.95f, 0.95f, 0.95f, 0, 0, 0}, {false, false, false, true}},
        {"never past 0.9", {0.5f, 0.89f, 0.89f, 0.1f, 0.85f, 0, 0, 0}, {}},
    };
    // Each direction: the rod axis it reads, the sign of a push that way and
    // the flag it raises.
    const struct {
        const char* name;
        float SFishingInputs::*axis;
        float sign;
        bool SFishingInputs::*tug;
    } directions[] = {
        {"right", &SFishingInputs::rodX, 1.0f, &SFishingInputs::tugRight},
        {"left", &SFishingInputs::rodX, -1.0f, &SFishingInputs::tugLeft},
        {"forward", &SFishingInputs::rodY, 1.0f, &SFishingInputs::tugForward},
        {"back", &SFishingInputs::rodY, -1.0f, &SFishingInputs::tugBack},
    };
    for (const auto& c : cases) {
        for (const auto& d : directions) {
            // A new filter for each row and direction, so no held push or timer carries over from
            // the run before.
            TugFilter filter;
            for (int i = 0; i < 8; ++i) {
                SFishingInputs in;
                in.*d.axis = d.sign * c.values[i];
                // The same order as in the game: flags are filled in from the last step, then
                // process looks at this frame's stick. Calling process first would move every
                // expected tug one frame earlier.
                filter.filter(&in);
                // All four flags are checked each frame, so a push to the right that also raised
                // left, forward or back would be caught.
                for (const auto& other : directions)
                    EXPECT_EQ(in.*other.tug, &other == &d && c.tugs[i])
                        << c.name << ", pushed " << d.name << ", frame " << i << ", tug " << other.name;
                filter.process(kDt);
            }
        }
    }
}

TEST_F(CastingGame, TugsReachTheSimulationWithTheNextFramesInputsUnlessGiven) {
    land(CVector(0, -5, 60));
    SFishingInputs in;
    // The first setInputs can't carry a tug because no step has seen the push yet. After one
    // process the same input held again comes out flagged.
    in.rodX = 1.0f;
    game.setInputs(in);
    EXPECT_FALSE(game.inputs.tugRight);
    game.process(kDt);
    game.setInputs(in);
    EXPECT_TRUE(game.inputs.tugRight);
    // With tugsGiven set, the flags are taken as they are, even where they contradict the stick:
    // rodX is still fully right, yet only the back tug arrives.
    in.tugsGiven = true;
    in.tugRight = false;
    in.tugBack = true;
    game.setInputs(in);
    EXPECT_FALSE(game.inputs.tugRight) << "given flags stay";
    EXPECT_TRUE(game.inputs.tugBack);
}

// --- flight and landing --------------------------------------------------------------------

TEST_F(CastingGame, AFlightFallsUnderGravityAndIsBlownOnlyWhereTheWindCounts) {
    gWindSim->set(kPi / 2, 8.0f); // 8 ft/s along +x
    // Wind acts on the flight from difficulty 1 up in the outdoor mode, and in the casting mode
    // even at difficulty 0.
    const struct {
        int difficulty;
        int mode;
        bool blown;
    } cases[] = {
        {0, eGameModeOutdoor, false},
        {1, eGameModeOutdoor, true},
        {0, eGameModeCasting, true},
    };
    for (const auto& c : cases) {
        gPlayerProfile->difficulty = c.difficulty;
        gGame->gameMode = c.mode;
        const CVector v0(0.0f, 20.0f, 30.0f);
        game.cast(&angler, v0);
        EXPECT_EQ(game.state, eCastCasting);
        EXPECT_EQ(node.position, kTipAt) << "from the rod tip";
        CVector expectV = v0, expectP = kTipAt;
        // Half the wind speed acts as acceleration: 8 ft/s of wind gives 4 ft/s per second along
        // x.
        const CVector a(c.blown ? 4.0f : 0.0f, -CCastingGame::kGravity, 0.0f);
        for (int i = 0; i < 30; ++i) {
            frame();
            // Velocity is updated before position, and the expectation must step the same way.
            // After 30 frames the wind has moved the lure 4 * 465 / 900 = 2.07 ft; the closed
            // formula would give 2.0 and miss the tolerance.
            expectV += a * kDt;
            expectP += expectV * kDt;
            EXPECT_EQ(node.facing.length() > 0.0f, true);
        }
        EXPECT_NEAR(node.position.x, expectP.x, 1e-4f) << c.difficulty << " " << c.mode;
        EXPECT_NEAR(node.position.y, expectP.y, 1e-4f);
        EXPECT_NEAR(node.position.z, expectP.z, 1e-4f);
        // An exact comparison is possible: without wind nothing ever adds to x, so it stays
        // precisely 0.
        EXPECT_EQ(node.position.x != 0.0f, c.blown);
        // The flight starts 1 ft in front of the angler, well inside the 7.5 ft at which a lure in
        // the water counts as back.
        EXPECT_FALSE(game.isFinished()) << "never finished in flight";
    }
}

TEST_F(CastingGame, OnlyTheWaterHookedAndSnaggedStatesAreEnteredBySetState) {
    // Landing at the angler's own height and x makes forward and right exact unit axes. A lure
    // below that height would tilt forward.
    land(CVector(0, 0, 40));
    EXPECT_EQ(game.forward, CVector(0, 0, 1));
    EXPECT_EQ(game.right, CVector(1, 0, 0));
    EXPECT_EQ(game.settleTimer, 0.5f);
    EXPECT_EQ(game.smoothedTension, 0.0f);
    EXPECT_NEAR(node.facing.z, -1.0f, 1e-6f) << "the lure faces the angler's point";
    // A refused state must leave the current one untouched, not just return false.
    for (ECastState s : {eCastIdle, eCastCasting, eCastLureMessage}) {
        EXPECT_FALSE(game.setState(s)) << s;
        EXPECT_EQ(game.state, eCastInWater);
    }
    // Entering the snag state loads its grace period and the number of reversals needed, so
    // entering it again starts the struggle afresh.
    EXPECT_TRUE(game.setState(eCastSnagged));
    EXPECT_EQ(game.snagGrace, 0.4f);
    EXPECT_EQ(game.snagSwingsLeft, 8);
    EXPECT_TRUE(game.setState(eCastHooked));
    EXPECT_EQ(game.state, eCastHooked);
    // A reset also writes to the two nodes it was given, the rod tip included, so a test that goes
    // on must place them again.
    game.reset();
    EXPECT_EQ(game.state, eCastIdle);
    EXPECT_EQ(node.position, vzero);
    EXPECT_EQ(tip.position, vzero);
}

// --- the retrieve --------------------------------------------------------------------------

TEST_F(CastingGame, RestingLuresSinkToTheirFloorOrRiseToTheirHeight) {
    // At 1 ft/s the sinking rows go from -5 to -6 in the first second and the rising one from -10
    // to -9. A sinking lure then stops 0.5 ft above the floor, or 2 ft above it as a drop shot,
    // while a rising one stops at its rest height, 2 ft down.
    const struct {
        const char* name;
        float restVerticalSpeed;
        bool dropShot;
        float afterOneSecond, atRest;
        bool nearBottom;
    } cases[] = {
        {"sinking", -1.0f, false, -6.0f, TestLakeShape::kFloorHeight + 0.5f, true},
        {"drop shot", -1.0f, true, -6.0f, TestLakeShape::kFloorHeight + 2.0f, true},
        {"rising", 1.0f, false, -9.0f, -2.0f, false},
    };
    for (const auto& c : cases) {
        land(CVector(0, -10.0f, 100));
        // The sinking rows start higher than the landing depth, so that they have water to sink
        // through before the floor matters.
        if (c.restVerticalSpeed < 0) node.position.y = -5.0f;
        game.restVerticalSpeed = c.restVerticalSpeed;
        game.isDropShot = c.dropShot;
        for (int i = 0; i < 30; ++i) frame();
        EXPECT_NEAR(node.position.y, c.afterOneSecond, 1e-3f) << c.name;
        // Thirty more seconds at 1 ft/s, enough for each row to reach its resting place and stay
        // there.
        for (int i = 0; i < 900; ++i) frame();
        EXPECT_NEAR(node.position.y, c.atRest, 0.02f) << c.name;
        EXPECT_EQ(game.nearBottom, c.nearBottom) << c.name;
        // The depth readout is positive downward and rounded, so a lure at -2 shows 2.
        EXPECT_EQ(g_iDepth, roundAwayFromZero(-c.atRest)) << c.name;
        // The distance readout is measured along the cast direction and starts 7 ft in front of
        // the angler: a lure 112 ft out shows about 105.
        EXPECT_EQ(g_iDistance, roundAwayFromZero((node.position - kAnglerAt) * game.forward - 7.0f))
            << c.name;
        EXPECT_GT(g_iDistance, 100) << c.name;
    }
}

TEST_F(CastingGame, ReelingCloseInSwimsStraightHomeAndFarOutKeepsTheRunningHeight) {
    // A reel input of 3 divided by this speed is raw reel 1, the value that selects the fast
    // running height.
    reel.reelSpeed = 3.0f;
    const CVector drawnTo(0, 0, -5.5f);
    // Far out: the running height for raw reel 1 is 10 ft down; the reel pulls
    // along the surface only.
    land(CVector(0, -5, 100));
    game.settleTimer = 0;
    frame(reeling(3.0f));
    EXPECT_NEAR(node.velocity.y, -2.0f, 1e-5f) << "down toward the running height at the run speed";
    // The pull is the level part of the full direction and isn't scaled up again: 3 * -105.5 /
    // 105.6, about -2.997 rather than -3.
    EXPECT_NEAR(node.velocity.z,
                3.0f * (drawnTo - CVector(0, -5, 100)).z / (drawnTo - CVector(0, -5, 100)).length(), 1e-4f);
    // The same lure reeled flat whatever its distance.
    land(CVector(0, -5, 15));
    // At 15 ft this lure would normally be pulled straight home. The flag keeps it on the running
    // height, so it still moves down at 2 ft/s.
    game.isFlatReel = true;
    frame(reeling(3.0f));
    EXPECT_NEAR(node.velocity.y, -2.0f, 1e-5f);
    // Within reelFlatDistance the reel pull replaces the running height.
    game.isFlatReel = false;
    land(CVector(0, -5, 15));
    // The direction is (0, 5, -20.5) over its length of 21.1, so a 3 ft/s reel lifts the lure at
    // about 0.71 ft/s and brings it in at about 2.91.
    const CVector dir = (drawnTo - CVector(0, -5, 15)) / (drawnTo - CVector(0, -5, 15)).length();
    frame(reeling(3.0f));
    EXPECT_NEAR(node.velocity.x, 0.0f, 1e-5f);
    EXPECT_NEAR(node.velocity.y, 3.0f * dir.y, 1e-5f);
    EXPECT_NEAR(node.velocity.z, 3.0f * dir.z, 1e-5f);
    // A positive dot product shows just that the turning force has a part toward the angler, not
    // how strong it is.
    EXPECT_GT(node.alignForce * dir, 0.0f) << "turned toward the angler";
    // Steering sideways moves the lure along `right`, by the drift factor.
    land(CVector(0, -5, 15));
    SFishingInputs in = reeling(3.0f);
    in.rodX = 0.5f;
    frame(in);
    // `right` is up x forward, not renormalised, and forward dips toward the lure.
    EXPECT_NEAR(node.velocity.x, 3.0f * CCastingGame::kRodSteerFactor * 0.5f * game.right.x, 1e-4f);
    EXPECT_LT(game.right.x, 1.0f);
    // Landing set the gauge to 0 and one frame has run since, so raw reel 1 has raised it by one
    // step of half a unit per second.
    EXPECT_EQ(game.smoothedTension, 0.5f * kDt) << "the gauge follows the raw reel";
}

TEST_F(CastingGame, ALureBackWithinSevenAndAHalfFeetIsFinished) {
    // The test is on the distance from the angler, with the limit between 7.4 and 7.6 ft, while
    // the readout takes 7 off first: 7.4 shows 0, 7.6 shows 1 and 30 shows 23.
    const struct {
        float along;
        bool finished;
    } cases[] = {{7.4f, true}, {7.6f, false}, {30.0f, false}};
    for (const auto& c : cases) {
        land(CVector(0, 0, kAnglerAt.z + c.along));
        // Cleared by hand so that the finished first row can't make the later ones pass or fail.
        game.finished = false;
        frame();
        EXPECT_EQ(game.isFinished(), c.finished) << c.along;
        EXPECT_EQ(g_iDistance, roundAwayFromZero(c.along - 7.0f)) << c.along;
    }
    // A game that hasn't cast yet has no angler to measure from, and both readouts must still
    // answer.
    CCastingGame fresh(&node, &tip, nullptr);
    EXPECT_EQ(fresh.getDisplayDistancef(), 0.0f) << "before any cast";
    EXPECT_EQ(fresh.getDisplayDistance(), 0);
}

TEST_F(CastingGame, TugsDriftTheLureUpToTwoFeetAsideAndPullItHome) {
    land(CVector(0, 0, 60));
    game.tugPullSpeed = 3.0f;
    node.position.x = -2.0f; // already 2 ft left of the cast line
    // The factor scales sideways movement by the room left in that direction: none further left at
    // 2 ft aside, full strength back toward the line.
    EXPECT_EQ(game.getDriftFactor(-1.0f), 0.0f);
    EXPECT_EQ(game.getDriftFactor(1.0f), 1.0f);
    SFishingInputs left;
    left.tugsGiven = true;
    left.tugLeft = true;
    game.setInputs(left);
    // processTug is called directly, without a full frame, so the tug speeds can be read before
    // they move the lure.
    game.processTug(kDt);
    EXPECT_EQ(game.tugSide, 0.0f) << "no further left";
    EXPECT_EQ(game.tugPull, -3.0f) << "but pulled toward the angler";
    SFishingInputs right = left;
    right.tugLeft = false;
    right.tugRight = true;
    game.setInputs(right);
    game.processTug(kDt);
    // The default side speed times a drift factor of 1. This value survives the back tug that
    // follows and is still there when the decay is checked.
    EXPECT_EQ(game.tugSide, 5.0f);
    SFishingInputs back = left;
    back.tugLeft = false;
    back.tugBack = true;
    // Lifting belongs to the lure, not to the direction of the tug: the left tug at the end of
    // this test lifts it as well.
    game.isLiftOnTug = true;
    game.setInputs(back);
    game.processTug(kDt);
    EXPECT_EQ(game.tugPull, -CCastingGame::kTugForwardAmount);
    EXPECT_EQ(game.tugLift, CCastingGame::kTugLiftAmount);
    // Without tugs every speed decays toward 0 by tugDecayRate per second, never past it.
    game.setInputs(reeling(0.0f));
    // All three speeds lose 4 in half a second, a rate of 8 per second: side 5 to 1, lift 5 to 1,
    // pull -10 to -6.
    game.processTug(0.5f);
    EXPECT_EQ(game.tugSide, 1.0f);
    EXPECT_EQ(game.tugLift, 1.0f);
    EXPECT_EQ(game.tugPull, -6.0f);
    // A full second would take off 8 more, which is beyond zero for all three. They have to stop
    // there instead of changing sign.
    game.processTug(1.0f);
    EXPECT_EQ(game.tugSide, 0.0f);
    EXPECT_EQ(game.tugLift, 0.0f);
    EXPECT_EQ(game.tugPull, 0.0f);
    // A lifting lure hops on the tug.
    land(CVector(0, -10, 60));
    game.isLiftOnTug = true;
    game.settleTimer = 0;
    SFishingInputs tug = left;
    frame(tug);
    EXPECT_EQ(node.velocity.y, CCastingGame::kTugLiftAmount);
}

TEST_F(CastingGame, ATopwaterLureZigzagsWhileItsTugDecays) {
    land(CVector(0, 0, 60));
    game.isTopwater = true;
    SFishingInputs back;
    back.tugsGiven = true;
    back.tugBack = true;
    // One frame with the tug; the frames after it have none, so the zigzag seen below comes from
    // the decaying pull alone.
    frame(back);
    // The straight pull is kicked away from the side the lure lies on (none:
    // to the left of the line, +pi/4).
    EXPECT_GT(game.tugSide, 0.0f);
    // Only non-zero values are remembered, so a swing that rests at exactly 0 for a frame is still
    // counted as a change of side.
    float previousSide = game.tugSide;
    int sideChanges = 0;
    for (int i = 0; i < 30; ++i) {
        frame();
        if (game.tugSide * previousSide < 0.0f) ++sideChanges;
        if (game.tugSide != 0.0f) previousSide = game.tugSide;
    }
    EXPECT_GE(sideChanges, 2) << "side to side";
    EXPECT_LT(std::fabs(game.tugPull) + std::fabs(game.tugSide), 0.5f) << "until the tug has decayed";
    for (int i = 0; i < 30; ++i) frame();
    EXPECT_EQ(game.tugSide, 0.0f);
}

// --- the snag ------------------------------------------------------------------------------

TEST_F(CastingGame, EightReversalsFreeASnagAndWaitingBreaksTheLine) {
    land(CVector(0, -19, 60));
    ASSERT_TRUE(game.setState(eCastSnagged));
    // The stick stays centred during the grace period, so the gauge's first movement comes from
    // the push made after it.
    SFishingInputs in;
    in.tugsGiven = true;
    while (game.snagGrace > 0) frame(in); // the grace period
    // The first push starts the gauge at a quarter unit per second, in the direction opposite to
    // the stick.
    in.rodY = -0.5f;
    frame(in);
    EXPECT_EQ(game.snagRate, 0.25f);
    int frames = 0;
    while (game.getFightLossState() == 0 && frames < 100) {
        // Pushing with the sign of the current rate turns the gauge round. Each frame therefore
        // uses up one of the eight swings, and the snag is free after exactly eight frames.
        in.rodY = game.snagRate > 0 ? 0.5f : -0.5f; // always the way the gauge runs
        frame(in);
        ++frames;
    }
    // In a snag 1 means the lure came free and -1 that the line broke. In a fight the same 1 means
    // a broken line, so the value has to be read together with the state.
    EXPECT_EQ(game.getFightLossState(), 1);
    EXPECT_EQ(frames, 8);
    EXPECT_EQ(game.getGameplayTension(), game.snagValue);

    // Entering the state again clears the previous result and restores the swings, which the
    // waiting case relies on.
    ASSERT_TRUE(game.setState(eCastSnagged));
    EXPECT_EQ(game.getFightLossState(), 0);
    in.rodY = -0.5f;
    while (game.snagRate == 0) frame(in);
    in.rodY = 0.0f;
    frames = 0;
    while (game.getFightLossState() == 0 && frames < 1000) {
        frame(in);
        ++frames;
    }
    EXPECT_EQ(game.getFightLossState(), -1) << "the gauge ran past 1";
    // From 0 to 1 at 0.25 per second takes 4 s, or 120 frames. The margin allows for the frame
    // that starts the gauge and the one that passes 1.
    EXPECT_NEAR(frames * kDt, 4.0f, 2 * kDt);
}

// --- the fight -----------------------------------------------------------------------------

TEST_F(CastingGame, EachTensionCaseSumsItsTermsAndMovesTheFish) {
    const CVector drawnTo(0, 0, -5.5f);
    // Tension is weight times the feet held, and drag setting 1 gives line above 2. So 1 * 1 holds
    // the fish, while 5 * 1 is capped at 2 and lets it go. Raw reel 0.25 holds half the run: 0.5 *
    // 4 = 2 and 0.5 ft. Raw reel 1 holds all of it, adds 2 to the tension and reels in one more
    // frame, 1/30 ft.
    const struct {
        const char* name;
        float weight;
        float run;  // feet the fish swims away from the tip this frame
        float reel; // reel input
        int type;
        float tension;
        float drawnIn; // feet the fight moved the fish toward the angler's point
    } cases[] = {
        {"taut, the drag holds", 1.0f, 1.0f, 0.0f, SFishFightFeedback::eTaut, 1.0f, 1.0f},
        {"taut, the drag gives line", 5.0f, 1.0f, 0.0f, SFishFightFeedback::eTaut, 2.0f, 0.0f},
        {"a run against raw reel 0.25", 4.0f, 1.0f, 0.25f, SFishFightFeedback::eReeling, 0.5f * 4.0f, 0.5f},
        {"a run against raw reel 1", 4.0f, 1.0f, 1.0f, SFishFightFeedback::eReeling, 4.0f + 2.0f, 1.0f + kDt},
        {"slack: swimming toward the angler", 1.0f, -1.0f, 0.0f, SFishFightFeedback::eSlack, -1.0f, 0.0f},
    };
    for (const auto& c : cases) {
        fish.weight = c.weight;
        fish.heading = CVector(0, 0, 1);
        const CVector start(0, -10, 60);
        hook(start);
        // The fish swims along the line away from (or toward) the tip.
        const CVector away = (start - kTipAt) / (start - kTipAt).length();
        const CVector swum = start + away * c.run;
        fish.placeAt(swum);
        frame(reeling(c.reel));
        EXPECT_EQ(fish.lastFeedback.type, c.type) << c.name;
        EXPECT_NEAR(game.tension, c.tension, 1e-3f) << c.name;
        // The gain is measured to the point the fish is drawn to, not to the rod tip, because that
        // is the direction the fight moves it in.
        const float in = (swum - drawnTo).length() - (fish.pos.get() - drawnTo).length();
        EXPECT_NEAR(in, c.drawnIn, 2e-3f) << c.name;
    }
    // The slack case left the line slack by 1 ft: its raw tension is -0.02 per foot.
    EXPECT_TRUE(game.slackOn);
    EXPECT_NEAR(game.getRawTension(), -0.02f, 1e-6f);
    EXPECT_EQ(fish.lastFeedback.pull, vzero);
}

TEST_F(CastingGame, BeyondTwoHundredFeetOfLineTheFishIsPulledBackByTheExcess) {
    fish.heading = CVector(0, 0, 1);
    // One foot short of the limit. The swim to 202 ft then overshoots by 2 ft, and the fish must
    // end up at 200 again, measured from the tip.
    const CVector start = kTipAt + CVector(0, 0, 199.0f);
    hook(start);
    fish.placeAt(kTipAt + CVector(0, 0, 202.0f));
    frame();
    EXPECT_EQ(fish.lastFeedback.type, SFishFightFeedback::eMaxed);
    EXPECT_NEAR((fish.pos.get() - kTipAt).length(), 200.0f, 1e-2f);
    EXPECT_NEAR(fish.lastFeedback.pull.length(), 1.0f, 1e-5f) << "the unit direction";
}

TEST_F(CastingGame, TheFeedbackCarriesTheDirectionTheDragAndTheTugs) {
    fish.weight = 1.0f;
    hook(CVector(0, -10, 60));
    EXPECT_EQ(fish.feedbacks, 1) << "told on the hook";
    EXPECT_EQ(fish.lastFeedback.type, SFishFightFeedback::eTaut);
    EXPECT_NEAR(fish.lastFeedback.pull.length(), 2.0f, 1e-5f) << "twice the drag setting 1";
    // Changed after the hook, and the next frame already uses it: the pull's length is twice the
    // setting, so 5 gives 10.
    angler.dragSetting = 5;
    SFishingInputs in;
    in.tugsGiven = true;
    in.tugLeft = in.tugBack = true;
    // A step away from the angler keeps the line taut; without a run there would be nothing for
    // the drag to answer.
    fish.placeAt(fish.pos.get() + CVector(0, 0, 1));
    frame(in);
    EXPECT_EQ(fish.feedbacks, 2);
    EXPECT_NEAR(fish.lastFeedback.pull.length(), 10.0f, 1e-4f);
    EXPECT_TRUE(fish.lastFeedback.tugLeft);
    EXPECT_FALSE(fish.lastFeedback.tugRight);
    EXPECT_TRUE(fish.lastFeedback.tugBack);
    EXPECT_EQ(node.position, fish.getMouthPos()) << "the lure rides in the mouth";
}

// A seed whose next draw, divided by 2^31, lies in [lo, hi).
uint32_t seedDrawing(float lo, float hi) {
    // Tries seeds from 1 upward by actually drawing from the shared generator, so gRandomNumber is
    // left one draw past the seed. Callers have to store the returned seed themselves to get that
    // draw. The range must contain a reachable value, or the loop doesn't end.
    for (uint32_t seed = 1;; ++seed) {
        gRandomNumber = seed;
        const float u = static_cast<float>(inlineRand()) / 2147483648.0f;
        if (u >= lo && u < hi) return seed;
    }
}

TEST_F(CastingGame, HighTensionDrawsALossEveryFifthOfASecond) {
    hook(CVector(0, -10, 60));
    // A draw between 0.021 and 0.039 lies above the chance of 0.02 at tension 0.7 and below the
    // 0.04 at tension 1, so one seed shows both outcomes.
    const uint32_t between = seedDrawing(0.021f, 0.039f);
    const struct {
        float tension;
        uint32_t seed;
        int firstLoss; // 0 for none
        int draws;     // in one second
    } cases[] = {
        {0.69f, between, 0, 0},
        {0.7f, between, 0, 5},   // chance 0.02: the draw is above it
        {1.0f, between, 1, 5},   // chance 0.04: the line breaks
        {-1.0f, between, -1, 5}, // slack: the fish spits the lure
    };
    for (const auto& c : cases) {
        // checkForFightLoss is called without process, so the gauge stays at the row's value. The
        // timer is cleared as well, or a leftover from the previous row would bring the first draw
        // forward.
        game.lossTimer = 0;
        game.smoothedTension = c.tension;
        gRandomNumber = c.seed;
        int draws = 0, first = 0;
        uint32_t before = gRandomNumber;
        for (int i = 0; i < 30; ++i) {
            const int r = game.checkForFightLoss(kDt);
            // A changed generator state is the sign of a draw. One every 0.2 s is one every six
            // frames, the first at i = 5, which makes five in 30 frames.
            if (gRandomNumber != before) {
                ++draws;
                EXPECT_GE(i, 5) << "not before 0.2 s of high tension";
                before = gRandomNumber;
                // Only the first result is compared: the seed was chosen for that draw, and the
                // later ones follow from it unchecked.
                if (draws == 1) first = r;
            }
        }
        EXPECT_EQ(draws, c.draws) << c.tension;
        EXPECT_EQ(first, c.firstLoss) << c.tension;
    }
    // An exhausted fish is never lost.
    fish.exhausted = true;
    game.smoothedTension = 1.0f;
    gRandomNumber = between;
    for (int i = 0; i < 30; ++i) EXPECT_EQ(game.checkForFightLoss(kDt), 0);
    EXPECT_EQ(gRandomNumber, between) << "no draw at all";
}

TEST_F(CastingGame, TheSmoothedTensionRisesHalfAUnitPerSecondAndALossSticks) {
    fish.weight = 20.0f; // far beyond the drag: full raw tension every frame
    fish.heading = CVector(0, 0, 1);
    hook(CVector(0, -10, 60));
    // Seeded after the hook, so the first number drawn in the fight is this one. Below 0.01 it is
    // under the chance of 0.02 at the threshold, and the line must break.
    gRandomNumber = seedDrawing(0.0f, 0.01f);
    int frames = 0;
    while (game.smoothedTension < 0.7f) {
        // The fish has to swim every frame to keep the line loaded; once it stopped, the gauge
        // would have no full tension to follow.
        fish.placeAt(fish.pos.get() + CVector(0, 0, 0.1f));
        frame();
        ++frames;
    }
    EXPECT_EQ(frames, 42) << "1.4 s from 0 to the threshold";
    // Six more frames are the 0.2 s of high tension needed before the first draw.
    for (int i = 0; i < 6; ++i) {
        fish.placeAt(fish.pos.get() + CVector(0, 0, 0.1f));
        frame();
    }
    EXPECT_EQ(game.getFightLossState(), 1) << "the first draw, 0.2 s later, broke the line";
    // Dropping the gauge to 0 removes the cause of the loss, yet the stored result must stay for
    // whoever reads it later.
    game.smoothedTension = 0;
    frame();
    EXPECT_EQ(game.getFightLossState(), 1) << "never cleared in the fight";
}

TEST_F(CastingGame, AnExhaustedFishShowsHalfTheGaugeReelsFasterAndIsWonAtTheAnglersFeet) {
    hook(CVector(0, -10, 60));
    game.smoothedTension = 0.9f;
    EXPECT_NEAR(game.getGameplayTension(), 0.9f, 1e-6f);
    fish.exhausted = true;
    EXPECT_NEAR(game.getGameplayTension(), 0.45f, 1e-6f);
    game.smoothedTension = -1.5f;
    // Halving alone would give -0.75, so the slack side is bounded too and an exhausted fish can't
    // show less than -0.5.
    EXPECT_EQ(game.getGameplayTension(), -0.5f);
    EXPECT_FALSE(game.checkForFightWon()) << "still far out";

    // Stamina spent: the reel counts 1.75 times and holds the whole run.
    fish.stamina = 0.0f;
    fish.heading = CVector(0, 0, 1);
    const CVector start = fish.pos.get();
    const CVector drawnTo(0, 0, -5.5f);
    const CVector away = (start - kTipAt) / (start - kTipAt).length();
    fish.placeAt(start + away * 1.0f);
    const float before = (fish.pos.get() - drawnTo).length();
    frame(reeling(1.0f));
    // The full 1 ft run is taken back, plus 1.75 ft/s of reeling for one frame: 1 + 0.058 ft.
    EXPECT_NEAR(before - (fish.pos.get() - drawnTo).length(), 1.0f + 1.75f * kDt, 2e-3f);
    EXPECT_EQ(game.inputs.reel, 1.0f) << "the boost is the frame's only";

    fish.placeAt(CVector(0, -1, kAnglerAt.z + 7.9f));
    node.position = fish.getMouthPos(); // 7.4 ft out
    // Winning takes three things at once: the lure close in, no jump under way, and a fish that is
    // either exhausted or small enough to submit. The lines below switch them one at a time.
    EXPECT_TRUE(game.checkForFightWon());
    fish.fightJumping = true;
    EXPECT_FALSE(game.checkForFightWon()) << "not in a jump";
    fish.fightJumping = false;
    fish.exhausted = false;
    EXPECT_FALSE(game.checkForFightWon());
    fish.small = true;
    EXPECT_TRUE(game.checkForFightWon()) << "a small fish submits";
}

TEST_F(CastingGame, WithoutAFishTheHookedStateDoesNothing) {
    land(CVector(0, -10, 60));
    // The state is entered without setFishHooked, so there is no fish. The gauge value set next
    // must not show in the readout, and neither the lure nor the fight clock may move.
    ASSERT_TRUE(game.setState(eCastHooked));
    game.smoothedTension = 0.8f;
    const CVector before = node.position;
    frame(reeling(1.0f));
    EXPECT_EQ(node.position, before);
    EXPECT_EQ(game.getGameplayTension(), 0.0f);
    EXPECT_FALSE(game.checkForFightWon());
    EXPECT_EQ(game.getFightLossState(), 0);
    EXPECT_EQ(game.fightTime, 0.0f);
}

TEST_F(CastingGame, TheFishIsMovedTowardTheAnglerUnlessLandedAndPinnedAtHisFeet) {
    hook(CVector(0, -10, 60));
    const CVector drawnTo(0, 0, -5.5f);
    // Deep: straight toward the point.
    CVector moved = game.moveFishTowardAngler(2.0f);
    const CVector deep(0, -10, 60);
    // Deep down the move follows the straight direction, so part of the 2 ft lifts the fish. Near
    // the surface the whole amount goes along the water, as the next case shows.
    EXPECT_NEAR((moved - (deep + (drawnTo - deep) / (drawnTo - deep).length() * 2.0f)).length(), 0.0f, 1e-4f);
    EXPECT_EQ(fish.pos.get(), moved);
    // Near the surface: level.
    fish.placeAt(CVector(0, -0.5f, 60));
    moved = game.moveFishTowardAngler(2.0f);
    EXPECT_EQ(moved, CVector(0, -0.5f, 58));
    // A negative amount moves it away.
    moved = game.moveFishTowardAngler(-1.0f);
    EXPECT_EQ(moved, CVector(0, -0.5f, 59));
    // Landed: nothing moves.
    fish.landed = true;
    EXPECT_EQ(game.moveFishTowardAngler(5.0f), CVector(0, -0.5f, 59));
    EXPECT_EQ(fish.pos.get(), CVector(0, -0.5f, 59));
    fish.landed = false;
    // Within half a foot of the point: pinned where it is.
    fish.placeAt(CVector(0.3f, -0.5f, -5.5f));
    game.moveFishTowardAngler(0.2f);
    EXPECT_TRUE(fish.pinned);
    EXPECT_EQ(fish.pos.get(), CVector(0.3f, -0.5f, -5.5f));
    EXPECT_FALSE(CCastingGame::isActorNearSurface(nullptr));
}

TEST_F(CastingGame, RawTensionAndRawReelNeverDivideByZero) {
    land(CVector(0, -10, 60));
    game.tension = 6.0f;
    EXPECT_EQ(game.getRawTension(), 6.0f) << "no line: strength 1";
    game.tension = -10.0f;
    // Slack is converted at 0.02 per foot, so 10 ft of it gives -0.2, with no division by a line
    // strength.
    EXPECT_NEAR(game.getRawTension(), -0.2f, 1e-6f);
    game.setInputs(reeling(3.0f));
    reel.reelSpeed = 2.0f;
    // Input 3 over reel speed 2. With the other controller setting the same input reads as 1, so
    // raw reel can't exceed full there.
    EXPECT_EQ(game.getRawReel(), 1.5f);
    gGame->usingDefaultController = false;
    EXPECT_EQ(game.getRawReel(), 1.0f);
    // A reel speed of zero or less gives raw reel 0 instead of an infinite or reversed value.
    for (float speed : {0.0f, -1.0f}) {
        reel.reelSpeed = speed;
        EXPECT_EQ(game.getRawReel(), 0.0f) << speed;
    }
    rod.reel = nullptr;
    EXPECT_EQ(game.getRawReel(), 0.0f);
}

using testsupport::fnv1a;

uint64_t hashVector(uint64_t h, const CVector& v) {
    // The three coordinates are copied out so that the hash covers exactly them, whatever else the
    // vector's memory layout holds.
    const float f[3] = {v.x, v.y, v.z};
    return fnv1a(h, f, sizeof f);
}

// A fixed cast, retrieve and fight: the lure's and the fish's state and every
// readout, hashed each frame.
TEST_F(CastingGame, GoldenCastRetrieveAndFight) {
    gRandomNumber = 20261215;
    uint64_t h = testsupport::kFnvOffsetBasis;
    // Called after every frame. The order of the fields is part of the result, so adding, removing
    // or moving one changes the final hash even when the simulation behaves the same.
    auto record = [&] {
        h = hashVector(h, node.position);
        h = hashVector(h, node.velocity);
        h = hashVector(h, node.facing);
        const float values[] = {game.tugSide,
                                game.tugLift,
                                game.tugPull,
                                game.smoothedTension,
                                game.tension,
                                game.slack,
                                game.getGameplayTension()};
        h = fnv1a(h, values, sizeof values);
        const int32_t ints[] = {g_iDistance, g_iDepth, game.state, game.getFightLossState(), game.finished};
        h = fnv1a(h, ints, sizeof ints);
    };
    game.cast(&angler, CVector(3.0f, 18.0f, 45.0f));
    int frames = 0;
    // The frame limit keeps a lure that never comes down from hanging the test; the length check
    // after the loop then reports it.
    while (node.position.y >= gWater->surfaceHeight && frames < 300) {
        frame();
        record();
        ++frames;
    }
    ASSERT_EQ(frames, 40) << "the flight's length";
    ASSERT_TRUE(game.setState(eCastInWater));
    // Set after the landing, because a cast may load retrieve values from an equipped lure.
    game.restVerticalSpeed = -1.0f;
    game.tugPullSpeed = 1.0f;
    for (int i = 0; i < 150; ++i) {
        SFishingInputs in;
        in.reel = i % 40 < 25 ? 2.0f : 0.0f;
        // Single frames of full stick, right at 10 and left at 20 of every 30, with tugsGiven left
        // off. These go through the tug filter, which the scripted tests mostly bypass.
        in.rodX = i % 30 == 10 ? 1.0f : i % 30 == 20 ? -1.0f : 0.0f;
        frame(in);
        record();
    }
    fish.weight = 4.0f;
    fish.stamina = 3.0f;
    fish.placeAt(node.position);
    game.setFishHooked(&fish);
    ASSERT_TRUE(game.setState(eCastHooked));
    for (int i = 0; i < 240; ++i) {
        // Both headings have length 1 (0.36 + 0.64), so the fish changes side every second at the
        // same speed. It swims in 40 of 60 frames, which gives stretches with and without a run.
        fish.heading = i % 60 < 30 ? CVector(0.6f, 0.0f, 0.8f) : CVector(-0.6f, 0.0f, 0.8f);
        fish.placeAt(fish.pos.get() + fish.heading * (i % 60 < 40 ? 0.15f : 0.0f));
        // Spending the stamina late brings the stronger reeling against a tired fish into the hash
        // as well.
        if (i == 200) fish.stamina = 0.0f;
        SFishingInputs in;
        in.reel = i % 50 < 30 ? 1.5f : 0.0f;
        in.rodY = -0.5f;
        frame(in);
        record();
        h = hashVector(h, fish.pos.get());
    }
    // The generator's final state covers the number of random draws, even those that decided
    // nothing visible.
    h = fnv1a(h, &gRandomNumber, sizeof gRandomNumber);
    // The hash is over exact float bits, so a reordered sum changes it as surely as a new rule
    // does. The asserts above help to tell which phase moved.
    EXPECT_EQ(h, 16958481132349986597ull);
}

TEST_F(CastingGame, ACastTakesTheEquippedLuresRetrieveAndFlags) {
    // The three lures share kind and parameters, so the differences in steering and flags can come
    // only from the name.
    const struct {
        const char* name;
        float rodSteer;
        bool dropShot, topwater;
    } lures[] = {
        {"Classic Popper", 2.0f, false, false},
        {"Pro Drop Shot Worm", 4.0f, true, false},
        {"Surface Walker 90", 4.0f, false, true},
    };
    for (const auto& l : lures) {
        testsupport::CatalogueDesc d;
        testsupport::CatalogueItemDesc lure;
        lure.kind = 0;
        lure.name = l.name;
        // The values are all different, so each check further down shows which position feeds
        // which field: first the resting speed and height, then run speed, slow and fast height,
        // flat distance, and the side, pull and decay of a tug.
        lure.parameters = {-1.5f, -3.0f, 3.0f, -4.0f, -12.0f, 25.0f, 6.0f, 1.0f, 9.0f};
        d.items.push_back(lure);
        d.systems.push_back({"Tackle Box", true, {{"Lures", {{l.name, 1, 1}}}}});
        const std::string bytes = testsupport::buildCatalogueFile(d);
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        CInventoryManager manager;
        DynamicString error;
        bool badVersion = false;
        ASSERT_EQ(manager.readCatalogue(in, error, badVersion), 1) << error.c_str();
        CInventoryManager* const saved = gInvManager;
        // The manager lives for one pass of the loop, so the global points to it only during the
        // cast and is restored before any check.
        gInvManager = &manager;
        game.cast(&angler, vzero);
        gInvManager = saved;
        EXPECT_EQ(rodSteer, l.rodSteer) << l.name;
        EXPECT_EQ(game.restVerticalSpeed, -1.5f) << l.name;
        EXPECT_EQ(game.restHeight, -3.0f);
        EXPECT_EQ(game.runSpeed, 3.0f);
        EXPECT_EQ(game.slowRunHeight, -4.0f);
        EXPECT_EQ(game.fastRunHeight, -12.0f);
        EXPECT_EQ(game.reelFlatDistance, 25.0f);
        EXPECT_EQ(game.tugSideSpeed, 6.0f);
        EXPECT_EQ(game.tugPullSpeed, 1.0f);
        EXPECT_EQ(game.tugDecayRate, 9.0f);
        EXPECT_EQ(game.swimAnimRate, 0.2f);
        EXPECT_EQ(game.isDropShot, l.dropShot) << l.name;
        EXPECT_EQ(game.isTopwater, l.topwater) << l.name;
    }
    // No equipped lure: the last values stay, the rod steers fully.
    game.cast(&angler, vzero);
    EXPECT_EQ(rodSteer, CCastingGame::kRodSteerFactor);
}

// The simulation with its line and lure actor attached, as the rod holds them.
class CastingGameWithTackle : public CastingGame {
protected:
    void SetUp() override {
        CastingGame::SetUp();
        // The line needs scratch memory, which the test program hasn't necessarily set up. It is
        // created once and then kept for later tests.
        if (!gScratchMemory) initScratchMemory(); // the program sets it up at start
        // Line and game refer to each other: the game got the line's address when it was
        // constructed, and the line learns of the game here.
        line.initialize(&tackled, &lureNode, &tip);
    }
    void flightFrame() {
        tackled.setInputs(SFishingInputs());
        tackled.process(kDt);
    }

    CLure lure;
    LureNode lureNode{&lure, 1.0f};
    CLine line;
    // A second game beside the inherited one, which stays without a line. These tests must drive
    // tackled; the inherited land, hook and frame act on the other.
    CCastingGame tackled{&lureNode, &tip, &line};
};

TEST_F(CastingGameWithTackle, AFlightPaysOutLineAndTheLandingResamplesIt) {
    tackled.cast(&angler, CVector(0.0f, 15.0f, 45.0f));
    EXPECT_EQ(line.getLineCount(), 0) << "a cast starts with no line out";
    int previousCount = 0;
    for (int i = 0; i < 20; ++i) {
        flightFrame();
        ASSERT_GE(line.getLineCount(), previousCount) << "frame " << i;
        previousCount = line.getLineCount();
        // The last node paid out trails the lure by at most one segment.
        if (previousCount > 0) {
            // The highest index is the node paid out last, next to the lure. With segments of 1.25
            // ft, a larger gap would mean that a node is missing.
            EXPECT_LE((lureNode.position - line.getLinePosition(previousCount - 1)).length(), 1.25f + 1e-3f);
        }
    }
    // Twenty frames at 45 ft/s cover 30 ft, which is 24 segments even before the climb is counted.
    EXPECT_GT(previousCount, 20) << "the lure flew some 20 ft and more";

    lureNode.position.y = -1.0f; // landed
    ASSERT_TRUE(tackled.setState(eCastInWater));
    tackled.setInputs(reeling(0.0f));
    tackled.process(kDt);
    // In the water the line has a fixed number of points, however many the flight paid out.
    EXPECT_EQ(line.getLineCount(), CLine::kFishingPoints);
    // The snag and the fight keep the line on the lure too.
    line.cast();
    // The line was emptied just before, so a full count after one frame can come only from the
    // snag's own update.
    ASSERT_TRUE(tackled.setState(eCastSnagged));
    tackled.process(kDt);
    EXPECT_EQ(line.getLineCount(), CLine::kFishingPoints) << "snag";
}

TEST_F(CastingGameWithTackle, TheLineIsTracedBackFromTheLureThroughItsPoints) {
    // A line bent at a right angle: from the lure (0, 0, 30) 3 ft to (3, 0, 30),
    // then 4 ft to (3, 0, 26); beyond that the rod tip.
    lureNode.position = CVector(0.0f, 0.0f, 30.0f);
    line.cast();
    // Index 0 is the end near the rod and the highest index the one near the lure, so tracing back
    // from the lure visits node 1 before node 0.
    line.nodes[0].position = CVector(3.0f, 0.0f, 26.0f);
    line.nodes[1].position = CVector(3.0f, 0.0f, 30.0f);
    line.nodeCount = 2;
    const struct {
        float distance;
        CVector expected;
    } cases[] = {
        {1.0f, {1.0f, 0.0f, 30.0f}},
        {3.0f, {3.0f, 0.0f, 30.0f}},
        {5.0f, {3.0f, 0.0f, 28.0f}},
        {1000.0f, kTipAt}, // longer than the line
    };
    // For 5 ft the first leg uses 3, and the remaining 2 go along the second from z = 30 to 28. A
    // distance longer than the line ends at the rod tip instead of running past it.
    for (const auto& c : cases) {
        const CVector p = tackled.traceLineBackwards(c.distance);
        EXPECT_NEAR((p - c.expected).length(), 0.0f, 1e-4f) << c.distance;
    }
}

TEST_F(CastingGameWithTackle, TheRawTensionIsDividedByTheEquippedLinesStrength) {
    ASSERT_TRUE(testsupport::cacheCatalogueModels(testsupport::sampleCatalogue()));
    const std::string bytes = testsupport::buildCatalogueFile(testsupport::sampleCatalogue());
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CInventoryManager manager;
    DynamicString error;
    bool badVersion = false;
    ASSERT_EQ(manager.readCatalogue(in, error, badVersion), 1) << error.c_str();
    auto* item = static_cast<CItemLine*>(manager.getActiveItem("Tackle Box", "Lines"));
    ASSERT_NE(item, nullptr);
    const int strength = item->lineStrength;
    // With a strength of 1 the division couldn't be seen, and the check below would pass without
    // it.
    ASSERT_GT(strength, 1);
    line.switchLine(item);

    tackled.tension = 6.0f * static_cast<float>(strength);
    EXPECT_FLOAT_EQ(tackled.getRawTension(), 6.0f);
    tackled.tension = -10.0f;
    EXPECT_NEAR(tackled.getRawTension(), -0.2f, 1e-6f) << "slack ignores the strength";
    // The rod answers the strength of the line its casting game holds.
    EXPECT_EQ(rod.getLineStrength(), 0);
    rod.getCastingGame().line = &line;
    EXPECT_EQ(rod.getLineStrength(), strength);
    // The line belongs to this derived fixture and is destroyed before the inherited rod, so the
    // rod's game must let go of it first.
    rod.getCastingGame().line = nullptr;
}

TEST_F(CastingGameWithTackle, TheLureActorRidesTheLureNode) {
    tackled.cast(&angler, CVector(0.0f, 15.0f, 45.0f));
    // The actor is moved by the cast itself, before any frame runs.
    EXPECT_EQ(lure.pos.get().z, kTipAt.z) << "the cast puts the lure on the rod tip";
    for (int i = 0; i < 5; ++i) {
        const CVector before = lure.pos.get();
        flightFrame();
        EXPECT_EQ(lure.pos.get().x, lureNode.position.x) << i;
        EXPECT_EQ(lure.pos.get().y, lureNode.position.y) << i;
        EXPECT_EQ(lure.pos.get().z, lureNode.position.z) << i;
        EXPECT_EQ(lure.previousPosition.z, before.z) << "the actor remembers where it was";
    }
    // A drop shot hangs its sinker 1.05 ft off the lure, toward the line.
    tackled.isDropShot = true;
    tackled.syncLurePosition(true);
    // The sinker position is an offset from the lure rather than a place in the world, so its
    // length is the hanging distance.
    EXPECT_NEAR(lure.sinkerPosition.length(), 1.05f, 1e-4f);
}

} // namespace
} // namespace angler_castinggame_test

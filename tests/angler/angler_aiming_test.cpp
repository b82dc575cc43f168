// Aiming and casting through scripted controls on the test lake: the distance
// tables, the reticle's range and validity, the cast style and drag controls,
// the cast gesture with its grades and miscasts, and the launch velocity.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "angler/Angler.h"
#include "angler/castinggame.h"
#include "angler/fishing_reel.h"
#include "angler/fishing_rod.h"
#include "actors/platfrm.h"
#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "game/CInventory.h"
#include "game/game.h"
#include "game/game_messages.h"
#include "game/gameview.h"
#include "game/player_profile.h"
#include "platform/keys.h"
#include "tests/support/scripted_controls.h"
#include "tests/support/test_catalogue.h"
#include "tools/formats/test_lake.h"
#include "tools/formats/catalogue_writers.h"
#include "world/portal.h"

namespace angler_angler_aiming_test {
namespace {

using testsupport::TestLakeShape;

constexpr float kDt = 1.0f / 30.0f;
constexpr float kPi = 3.14159265f;

// A box standing in the world that rays hit, of the class it derives from.
template <typename Base>
class CObstacle : public Base {
public:
    CObstacle(const CVector& at, const CVector& halfSize) {
        this->pos.value = at;
        this->worldCentre = at;
        this->boundingSphereRadius = halfSize.length();
        this->boundingBox = CBoundingBox3D{halfSize * -1.0f, halfSize};
        this->actorFlags |= kActorCollisionFlag;
        this->setupStatus = CActorBase::eSetupDone;
        gPortalSet->putActorIntoBsp(this);
    }
    ~CObstacle() override { this->removeFromBsp(); }
    bool collideWithMe(CCollisionInfo& q) override { return this->collideWithMyBoundingBox(q); }
};

// A catalogue whose tackle box has one rod equipped, in use while it lives.
class CRodCatalogue : public testsupport::CTestCatalogue {
public:
    explicit CRodCatalogue(const char* rodName) : CTestCatalogue(describe(rodName)) {}

private:
    static testsupport::CatalogueDesc describe(const char* rodName) {
        testsupport::CatalogueDesc d;
        testsupport::CatalogueItemDesc rod;
        rod.kind = eItemRod;
        rod.name = rodName;
        d.items.push_back(rod);
        d.systems.push_back({"Tackle Box", true, {{"Rods", {{rodName, 1, 1}}}}});
        return d;
    }
};

class AnglerAiming : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lake.loaded()) << lake.error();
        // Queries take their room from the scratch stack the game makes at start-up.
        if (!gScratchMemory) initScratchMemory();
        CAngler::resetControlGlobals();
        CCastingGame::resetGlobals();
        CAngler::_keyboardDebounced = false;
        gRandomNumber = 12345;
        savedMode = gGame->gameMode;
        gGame->gameMode = eGameModeQuick;
        gGame->setChallengeType(0);
        savedDifficulty = gPlayerProfile->difficulty;
        gPlayerProfile->difficulty = 0;
        for (SOnScreenMessage& m : gGame->messages) m.reset();
        gHeroList[0] = &angler;
        angler.setLocalPlayerIndex(0);
        angler.pickupObjectNow(0, &rod, nullptr);
        rod.reel = reel;
        reel->reelSpeed = 1.0f;
        place(CVector(0.0f, TestLakeShape::kShoreHeight, -12.0f), 0.0f);
    }
    void TearDown() override {
        rod.reel = nullptr; // the fixture's own reel, not the rod's to delete
        gHeroList[0] = nullptr;
        gGame->gameMode = savedMode;
        gGame->setChallengeType(0);
        gPlayerProfile->difficulty = savedDifficulty;
        keyset[19] = 0;
    }
    // Stands the angler at `at` facing `heading`, the rod tip 5 ft up and 1 ft ahead.
    void place(const CVector& at, float heading) {
        const CEulerAngles facing(0.0f, heading, 0.0f);
        angler.setPosEulerAngles(&at, &facing);
        placeTip(angler.b2w(CVector(0.0f, 5.0f, 1.0f)));
    }
    // The rod without a model has its tip at its origin.
    void placeTip(const CVector& at) { rod.setPosEulerAngles(&at, nullptr); }
    // Aiming, with the controls of the previous frames forgotten.
    void startAiming() {
        angler.state = CAngler::eAnglerAiming;
        angler.SetCastMode(0);
        rod.Reset();
    }
    void frame() { angler.processPlayerControls(kDt, true); }
    // A control held for one frame and let go at the next.
    void tap(ELogicalControl c) {
        controls.set(c, 1.0f);
        frame();
        controls.set(c, 0.0f);
        frame();
    }
    const SOnScreenMessage& topCentre() const { return gGame->messages[eMessageSlotTopCenter]; }

    testsupport::CTestLake lake;
    testsupport::ScriptedControls controls;
    CAngler angler;
    CFishingRod rod;
    CFishingReel* reel = new CFishingReel; // the rod owns its reel
    int32_t savedMode = 0, savedDifficulty = 0;
};

// --- distances and the reticle ------------------------------------------------------------

TEST_F(AnglerAiming, TheDistanceTablesGoByRodTierAndCastStyle) {
    const struct {
        const char* rod; // the product line sets the tier
        float min;
        float max[3]; // overhand, underhand, sideways
    } cases[] = {
        {"Basic Spinning Rod", 20.0f, {120.0f, 40.0f, 90.0f}},
        {"Lakeside Casting Rod", 15.0f, {130.0f, 50.0f, 100.0f}},
        {"Summit Casting Rod", 10.0f, {150.0f, 60.0f, 120.0f}},
    };
    for (const auto& c : cases) {
        CRodCatalogue catalogue(c.rod);
        ASSERT_TRUE(catalogue.loaded()) << catalogue.error();
        for (int style = 0; style < 3; ++style) {
            angler.castStyle = style;
            EXPECT_EQ(angler.getMinAnglerCastingDistance(), c.min) << c.rod;
            EXPECT_EQ(angler.getMaxAnglerCastingDistance(), c.max[style]) << c.rod << " style " << style;
        }
    }
    angler.castStyle = 0;
    EXPECT_EQ(angler.getMinAnglerCastingDistance(), 20.0f) << "without a catalogue rod: tier 0";
    EXPECT_EQ(angler.getMaxAnglerCastingDistance(), 120.0f);
}

TEST_F(AnglerAiming, TheReticleIsAheadAtTheWatersHeightWithinTwoHundredFeet) {
    const struct { float distance, stored; } cases[] = {{50.0f, 50.0f}, {250.0f, 200.0f}, {-5.0f, 0.0f}};
    for (const auto& c : cases) {
        angler.reticleDistance = c.distance;
        const CVector p = angler.getTargetReticlePos();
        EXPECT_EQ(angler.reticleDistance, c.stored);
        EXPECT_NEAR(p.z, -12.0f + c.stored, 1e-3f);
        EXPECT_NEAR(p.x, 0.0f, 1e-3f);
        EXPECT_EQ(p.y, TestLakeShape::kWaterHeight);
    }
}

TEST_F(AnglerAiming, TheReticleStopsAtTheFirstShoreOrObstacleAlongTheLineOfSight) {
    // The bank crosses the water line here.
    const float waterline =
        TestLakeShape::kBankStart + (TestLakeShape::kBankEnd - TestLakeShape::kBankStart) *
                                        TestLakeShape::kShoreHeight /
                                        (TestLakeShape::kShoreHeight - TestLakeShape::kFloorHeight);
    const float postFace = TestLakeShape::kPostZ - 0.5f * TestLakeShape::kPostSize;
    const struct {
        const char* what;
        CVector at;
        float heading;
        int style;
        bool challenge;
        float expected;
    } cases[] = {
        {"open water", {0, 2, -12}, 0.0f, 0, false, 120.0f},
        {"the underhand limit over open water", {0, 2, -12}, 0.0f, 1, false, 40.0f},
        {"sideways", {0, 2, -12}, 0.0f, 2, false, 90.0f},
        {"the post", {TestLakeShape::kPostX, 2, -12}, 0.0f, 0, false, postFace + 12.0f},
        {"the shore, from out on the lake", {0, 0, 60}, kPi, 0, false, 60.0f - waterline},
        {"the shore nearer than the minimum", {0, 0, -2}, kPi, 0, false, 20.0f},
        {"the post just ahead", {TestLakeShape::kPostX, 0, 90}, 0.0f, 0, false, 20.0f},
        {"the challenge looks from the minimum on", {TestLakeShape::kPostX, 0, 90}, 0.0f, 0, true, 120.0f},
    };
    for (const auto& c : cases) {
        gGame->gameMode = c.challenge ? eGameModeCasting : eGameModeQuick;
        place(c.at, c.heading);
        angler.castStyle = c.style;
        EXPECT_NEAR(angler.getCurrentMaxDistanceOfTargetReticle(), c.expected, 0.01f) << c.what;
    }
}

TEST_F(AnglerAiming, TheMoveControlWalksTheReticleTwoFeetAFrameWithinItsRange) {
    place(CVector(TestLakeShape::kPostX, 2, -12), 0.0f);
    startAiming();
    angler.reticleDistance = 30.0f;
    controls.set(eControlMoveAxis, -1.0f); // pushed away: farther
    frame();
    EXPECT_FLOAT_EQ(angler.reticleDistance, 32.0f);
    controls.set(eControlMoveAxis, -0.05f); // inside the dead zone
    frame();
    EXPECT_FLOAT_EQ(angler.reticleDistance, 32.0f);
    controls.set(eControlMoveAxis, -1.0f);
    for (int i = 0; i < 100; ++i) frame();
    EXPECT_NEAR(angler.reticleDistance, TestLakeShape::kPostZ - 1.0f + 12.0f, 0.01f) << "stopped by the post";
    controls.set(eControlMoveAxis, 1.0f);
    for (int i = 0; i < 100; ++i) frame();
    EXPECT_EQ(angler.reticleDistance, 20.0f) << "the minimum";
    // The digital controls without the default scheme.
    testsupport::ScriptedControls digital(false);
    controls.set(eControlMoveUp, 1.0f);
    frame();
    EXPECT_EQ(angler.reticleDistance, 22.0f);
}

TEST_F(AnglerAiming, ValidityRefusesShallowsLandAndWhatStandsAboveOrBetween) {
    // Rays hit the box of an actor of a class nobody ignores, and not a platform's.
    const CVector wallAt(0.0f, 10.0f, 40.0f), wallSize(3.0f, 10.0f, 1.0f);
    const struct {
        const char* what;
        CVector point;
        int obstacle; // 0 none, 1 a wall, 2 a platform
        bool valid;
    } cases[] = {
        {"deep water", {0, 0, 60}, 0, true},
        {"the shallows on the bank", {0, 0, -7}, 0, false},
        {"land", {0, 0, -20}, 0, false},
        {"a wall between", {0, 0, 60}, 1, false},
        {"a wall beside the line", {10, 0, 60}, 1, true},
        {"a platform between is ignored", {0, 0, 60}, 2, true},
        {"a wall behind the point", {0, 0, 30}, 1, true},
    };
    for (const auto& c : cases) {
        std::unique_ptr<CActor> obstacle;
        if (c.obstacle == 1) obstacle = std::make_unique<CObstacle<CActor>>(wallAt, wallSize);
        if (c.obstacle == 2) obstacle = std::make_unique<CObstacle<CPlatform>>(wallAt, wallSize);
        EXPECT_EQ(angler.isValidTargetReticlePos(c.point), c.valid) << c.what;
    }
}

// --- cast style and drag -------------------------------------------------------------------

TEST_F(AnglerAiming, TheCastStyleCyclesWithItsCameraAndShowsTheMeterForASecond) {
    startAiming();
    const int expectedModes[] = {12, 13, 11, 12};
    for (int i = 0; i < 4; ++i) {
        tap(eControlCastingReset);
        EXPECT_EQ(angler.castStyle, (i + 1) % 3);
        EXPECT_EQ(gMainView->viewMode, expectedModes[i]);
        EXPECT_NEAR(angler.stanceTimer, 1.0f, 1e-6f);
    }
    // The keyboard's key acts once while it is held.
    keyset[19] = 1;
    frame();
    frame();
    EXPECT_EQ(angler.castStyle, 2);
    EXPECT_TRUE(CAngler::_keyboardDebounced);
    keyset[19] = 0;
    // Out of range either way wraps.
    angler.setCastingStance(3);
    EXPECT_EQ(angler.castStyle, 0);
    angler.setCastingStance(-1);
    EXPECT_EQ(angler.castStyle, 2);
}

TEST_F(AnglerAiming, DragStopsAtOneAndFiveOrWrapsWithTheAlternativeScheme) {
    startAiming();
    angler.dragSetting = 1;
    for (int i = 0; i < 6; ++i) tap(eControlDragPlus);
    EXPECT_EQ(angler.dragSetting, 5) << "the default scheme stops at 5";
    for (int i = 0; i < 6; ++i) tap(eControlDragMinus);
    EXPECT_EQ(angler.dragSetting, 1);
    testsupport::ScriptedControls alternative(false);
    const int expected[] = {2, 3, 4, 5, 1, 2};
    for (int e : expected) {
        tap(eControlDragPlus);
        EXPECT_EQ(angler.dragSetting, e);
    }
}

// --- the cast gesture ----------------------------------------------------------------------

// Rod pitch with the remote pointing up (the forward swing's end) and down.
constexpr float kRemoteUp = 1.0f, kRemoteDown = -1.0f;

class AnglerGesture : public AnglerAiming {
protected:
    // Presses the trigger while aiming with the remote up: casting starts.
    void startCast() {
        startAiming();
        controls.set(eControlRodZAxis, kRemoteUp);
        controls.set(eControlCastTrigger, 0.0f);
        frame();
        controls.set(eControlCastTrigger, 1.0f);
        frame();
    }
    // Backswing: `back` frames of the pulled-back remote after the pull starts it;
    // then the forward swing and `forward` frames more with the trigger held;
    // then the trigger let go (unless `release` is false).
    void gesture(int back, int forward, bool release = true) {
        startCast();
        controls.set(eControlRodZAxis, kRemoteDown);
        for (int i = 0; i <= back; ++i) frame();
        controls.set(eControlRodZAxis, kRemoteUp);
        for (int i = 0; i <= forward; ++i) frame();
        if (!release) return;
        controls.set(eControlCastTrigger, 0.0f);
        frame();
    }
};

TEST_F(AnglerGesture, EachTimingCastsWithItsGradesOrMiscasts) {
    angler.reticleDistance = 60.0f;
    const struct {
        const char* what;
        int back, forward;
        bool casts, perfect;
        int rear, front; // the grades the swing's timing earns
        const char* message;
    } cases[] = {
        {"perfect", 25, 21, true, true, 0, 0, ""},
        {"a short backswing", 22, 18, true, false, -1, 0, ""},
        {"a much too short backswing", 15, 11, true, false, -2, 0, ""},
        {"a long backswing", 29, 25, true, false, 1, 0, ""},
        {"let go late", 25, 24, true, false, 0, 1, ""},
        {"let go with 0.43 s left", 25, 13, true, false, 0, 2, ""},
        // The release window opens with half a second of the swing left: a
        // frame either side of it.
        {"let go with 0.47 s left", 25, 12, true, false, 0, 2, ""},
        {"let go with 0.53 s left", 25, 10, false, false, 0, 0, "Bad cast!"},
        {"let go with 0.6 s left", 25, 8, false, false, 0, 0, "Bad cast!"},
        {"held past the backswing's time", 25, 28, false, false, 0, 0, "Bad cast!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gGame->messages[eMessageSlotTopCenter].reset();
        // The last case's cast left the main view on the lure camera, which a
        // new cast does not restart.
        gMainView->setViewMode(CGameView::eViewModeStandard);
        gesture(c.back, c.forward);
        if (c.casts) {
            EXPECT_EQ(angler.state, CAngler::eAnglerCasting);
            EXPECT_EQ(angler.castMode, 3);
            EXPECT_EQ(rod.getCastState(), eCastCasting);
            EXPECT_EQ(angler.perfectCast, c.perfect);
            EXPECT_EQ(CCastingGame::getRearAccuracy(angler.backswingTime), c.rear);
            EXPECT_EQ(CCastingGame::getFrontAccuracy(angler.castTimer + kDt), c.front);
            EXPECT_EQ(gMainView->getLureViewMode(), c.perfect ? 4 : 3);
            EXPECT_FALSE(angler.badCast);
        } else {
            EXPECT_EQ(angler.state, CAngler::eAnglerAiming);
            EXPECT_EQ(angler.castMode, 0);
            EXPECT_EQ(rod.getCastState(), eCastIdle);
            EXPECT_TRUE(angler.badCast);
        }
        EXPECT_STREQ(topCentre().text, c.message);
        if (c.message[0]) {
            EXPECT_EQ(topCentre().timeLeft, 2.0f);
            EXPECT_EQ(topCentre().size, 0.5f);
        }
    }
}

TEST_F(AnglerGesture, ABackswingOverOneSecondOrLettingGoInItIsABadCast) {
    gesture(31, 0, false);
    EXPECT_EQ(angler.state, CAngler::eAnglerAiming) << "still held, but too long";
    EXPECT_TRUE(angler.badCast);
    EXPECT_STREQ(topCentre().text, "Bad cast!");
    gGame->messages[eMessageSlotTopCenter].reset();
    // Let go of the trigger during the backswing.
    startCast();
    ASSERT_FALSE(angler.badCast) << "cleared on entering casting";
    controls.set(eControlRodZAxis, kRemoteDown);
    frame();
    frame();
    ASSERT_EQ(angler.castMode, 1);
    controls.set(eControlCastTrigger, 0.0f);
    frame();
    EXPECT_EQ(angler.state, CAngler::eAnglerAiming);
    EXPECT_STREQ(topCentre().text, "Bad cast!");
}

TEST_F(AnglerGesture, LettingGoBeforeTheBackswingIsASilentMiscast) {
    startCast();
    ASSERT_EQ(angler.state, CAngler::eAnglerCasting);
    controls.set(eControlCastTrigger, 0.0f);
    frame();
    EXPECT_EQ(angler.state, CAngler::eAnglerAiming);
    EXPECT_FALSE(angler.badCast);
    EXPECT_STREQ(topCentre().text, "");
}

TEST_F(AnglerGesture, TheTriggerIsTakenOnItsRisingEdgeAcrossTheStateChange) {
    startCast();
    ASSERT_EQ(angler.state, CAngler::eAnglerCasting);
    // A miscast puts the angler back to aiming with the trigger still held.
    angler.castingMiscast(true);
    ASSERT_EQ(angler.state, CAngler::eAnglerAiming);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(angler.state, CAngler::eAnglerAiming) << "the held trigger starts no second cast";
    controls.set(eControlCastTrigger, 0.0f);
    frame();
    controls.set(eControlCastTrigger, 1.0f);
    frame();
    EXPECT_EQ(angler.state, CAngler::eAnglerCasting);
    // An invalid reticle refuses the press.
    angler.castingMiscast(true);
    controls.set(eControlCastTrigger, 0.0f);
    frame();
    place(CVector(0, 2, -40), 0.0f);
    angler.reticleDistance = 20.0f; // on the shore
    controls.set(eControlCastTrigger, 1.0f);
    frame();
    EXPECT_EQ(angler.state, CAngler::eAnglerAiming);
}

TEST_F(AnglerGesture, TheFirstCastingFrameNeverStartsABackswing) {
    // The previous pitch is primed with the rod position (0 to 1) while the
    // gesture compares the negated pitch (0 to -1): the first frame can only
    // see a push forward, which the ready mode ignores.
    for (float z : {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f}) {
        startAiming();
        controls.set(eControlRodZAxis, z);
        controls.set(eControlCastTrigger, 0.0f);
        frame();
        controls.set(eControlCastTrigger, 1.0f);
        frame();
        ASSERT_EQ(angler.state, CAngler::eAnglerCasting) << z;
        EXPECT_EQ(angler.castMode, 0) << z;
        EXPECT_FLOAT_EQ(angler.previousRodPitch, -(1.0f + z) * 0.5f) << z;
    }
}

TEST_F(AnglerGesture, TheFlightEndsCastingOrTheResetAbortsItUnlessTheScriptForbids) {
    gesture(25, 21);
    ASSERT_EQ(rod.getCastState(), eCastCasting);
    tap(eControlCastingReset);
    EXPECT_EQ(angler.state, CAngler::eAnglerAiming) << "aborted in flight";
    EXPECT_EQ(rod.getCastState(), eCastIdle);

    gGame->setChallengeType(4);
    gesture(25, 21);
    tap(eControlCastingReset);
    EXPECT_EQ(angler.state, CAngler::eAnglerCasting) << "challenge type 4 keeps the cast";
    gGame->setChallengeType(0);

    rod.setCastState(eCastLureMessage);
    frame();
    EXPECT_EQ(angler.state, CAngler::eAnglerAiming);
    EXPECT_EQ(rod.getCastState(), eCastIdle) << "reset";

    gesture(25, 21);
    rod.setCastState(eCastInWater);
    rod.lureNode.position = CVector(0, -5, 60);
    frame();
    EXPECT_EQ(angler.state, CAngler::eAnglerReeling);
}

// --- the cast vector -----------------------------------------------------------------------

// The point a launch from the tip reaches after t seconds under the cast's gravity.
CVector flightPoint(const CVector& tip, const CVector& v, float t) {
    return tip + v * t + CVector(0.0f, -16.0f * t * t, 0.0f);
}

TEST_F(AnglerAiming, WithoutErrorsTheCastLandsOnTheReticleOrIsRescaledIntoRange) {
    const CVector tip = rod.getRodTipPosition();
    const struct {
        float reticle;
        float landing; // along the line from the tip, feet
    } cases[] = {{60.0f, -1.0f}, {5.0f, 20.0f}, {190.0f, 120.0f}};
    for (const auto& c : cases) {
        angler.reticleDistance = c.reticle;
        const CVector reticle = angler.getTargetReticlePos();
        const CVector d = reticle - tip;
        const CVector target = c.landing < 0.0f ? reticle : tip + d * (c.landing / d.length());
        const uint32_t seed = gRandomNumber;
        const CVector v = angler.getCastVector(0, 0);
        EXPECT_EQ(gRandomNumber, seed) << "no draw without a grade";
        const float t = std::min((target - tip).length() / 50.0f, 2.5f);
        const CVector p = flightPoint(tip, v, t);
        EXPECT_NEAR(p.x, target.x, 1e-3f) << c.reticle;
        EXPECT_NEAR(p.y, target.y, 1e-3f) << c.reticle;
        EXPECT_NEAR(p.z, target.z, 1e-3f) << c.reticle;
    }
}

TEST_F(AnglerAiming, FlightTimesAreAFiftiethOfTheDistanceUpToTwoAndAHalfSeconds) {
    CRodCatalogue catalogue("Summit Casting Rod"); // reaches 150 ft
    ASSERT_TRUE(catalogue.loaded()) << catalogue.error();
    const struct {
        float distance, time;
    } cases[] = {{50.0f, 1.0f}, {100.0f, 2.0f}, {125.0f, 2.5f}, {150.0f, 2.5f}};
    for (const auto& c : cases) {
        // The tip at the water's height straight behind the reticle.
        CVector tip = angler.b2w(CVector(0.0f, 0.0f, 1.0f));
        tip.y = 0.0f;
        placeTip(tip);
        angler.reticleDistance = 1.0f + c.distance;
        const CVector v = angler.getCastVector(0, 0);
        EXPECT_NEAR(c.distance / v.z, c.time, 1e-4f) << c.distance;
    }
}

TEST_F(AnglerAiming, GradesSpoilTheCastDrawingRearBeforeFront) {
    angler.reticleDistance = 60.0f;
    const CVector tip = rod.getRodTipPosition();
    const CVector d = angler.getTargetReticlePos() - tip;
    const struct {
        int rear, front;
        float lo, hi; // the range of the along-line factor
        float side;   // the largest sideways factor
    } cases[] = {
        {-1, 0, 0.6f, 0.8f, 0.0f}, {-2, 0, 0.2f, 0.6f, 0.0f}, {1, 0, 1.2f, 1.4f, 0.0f},
        {2, 0, 1.4f, 1.8f, 0.0f},  {0, 1, 1.0f, 1.0f, 0.4f},  {0, 2, 1.0f, 1.0f, 0.8f},
        {-1, 1, 0.6f, 0.8f, 0.4f},
    };
    for (const auto& c : cases) {
        for (uint32_t seed : {1u, 777u, 123456u}) {
            gRandomNumber = seed;
            const CVector v = angler.getCastVector(c.rear, c.front);
            gRandomNumber = seed;
            // The same draws by hand, rear first.
            float along = 1.0f, sideways = 0.0f;
            if (c.rear) {
                const float k = std::clamp(0.4f * c.rear, -0.8f, 0.8f);
                along += k < 0 ? fRand(k, 0.5f * k) : fRand(0.5f * k, k);
            }
            if (c.front) {
                const float m = std::min(0.4f * std::fabs(float(c.front)), 1.0f);
                sideways = fRand(-m, m);
            }
            EXPECT_GE(along, c.lo - 1e-5f);
            EXPECT_LE(along, c.hi + 1e-5f);
            EXPECT_LE(std::fabs(sideways), c.side + 1e-5f);
            // The sideways error is a share of the distance the rear error left.
            CVector landing(d.x * along, d.y, d.z * along);
            landing += CVector(landing.z, 0.0f, -landing.x) * sideways;
            const float length = landing.length();
            if (length < 20.0f) landing = landing * (20.0f / length);
            if (length > 120.0f) landing = landing * (120.0f / length);
            const CVector p = flightPoint(tip, v, std::min(landing.length() / 50.0f, 2.5f));
            EXPECT_NEAR(p.x, tip.x + landing.x, 1e-2f) << c.rear << " " << c.front << " seed " << seed;
            EXPECT_NEAR(p.z, tip.z + landing.z, 1e-2f) << c.rear << " " << c.front << " seed " << seed;
        }
    }
}

} // namespace
} // namespace angler_angler_aiming_test

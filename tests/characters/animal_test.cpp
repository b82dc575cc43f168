// Animals on the test lake: the mallard's and the alligator's set-up, collision
// damage and vehicle hits, the alligator's rouse and dive, its swim goal's
// wanting, wandering and turning, the walk/run mix and root-motion speeds;
// and the golden run of an alligator that a boat drives past.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "angler/Angler.h"
#include "angler/boat.h"
#include "angler/fishing_rod.h"
#include "angler/lure.h"
#include "characters/Alligator.h"
#include "characters/Mallard.h"
#include "characters/animal_ai_controller.h"
#include "collision/collide_main.h"
#include "entity/gamesys.h"
#include "tests/fish/fish_ai_lake.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/npc_rig.h"
#include "tests/support/pyl_effects.h"
#include "tests/support/test_character.h"
#include "tools/formats/skeletal_writers.h"

namespace characters_animal_test {

using namespace testsupport;

namespace {

constexpr float kFrame = 1.0f / 30.0f;

// An alligator that keeps the damage records it is handed.
class CHurtAlligator : public CAlligator {
public:
    bool getHurt(SDamageInfo& damage) override {
        hurts.push_back(damage);
        return true;
    }
    std::vector<SDamageInfo> hurts;
};

class Animals : public FishAiLake {
protected:
    void SetUp() override {
        FishAiLake::SetUp();
        initSkeletalSystem();
        for (const AnimalRigOptions& rig : {mallardRig(), alligatorRig()})
            for (const auto& [path, bytes] : animalRigFiles(rig)) disc.write(path.c_str(), bytes);
        disc.mount();
        savedHero = gHeroList[0];
        savedHeroCount = gHeroCount;
    }
    void TearDown() override {
        gHeroList[0] = savedHero;
        gHeroCount = savedHeroCount;
        for (CActor* a : listed) gGameBase->removeActorFromList(a);
        FishAiLake::TearDown();
        forgetUnusedModels();
    }

    template <typename T>
    T* setUp(const char* name, const CVector& p, float heading = 0.0f) {
        T* animal = new T;
        std::snprintf(animal->name, sizeof animal->name, "%s", name);
        actors.push_back(animal);
        place(animal, p, heading);
        // An animal starts without hit points: the level gives it some, or it
        // dies on its first frame.
        animal->maxHitPoints = 10.0f;
        DynamicString error;
        CStrList warnings;
        EXPECT_TRUE(animal->setup(error, warnings)) << error.c_str();
        return animal;
    }
    // An actor in the game's list (so that names find it), placed and kept.
    template <typename T>
    T* listedActor(const char* name, const CVector& p) {
        T* a = new T;
        std::snprintf(a->name, sizeof a->name, "%s", name);
        actors.push_back(a);
        place(a, p, 0.0f);
        gGameBase->addActorToList(a);
        listed.push_back(a);
        return a;
    }
    // An angler called `name` sitting in a vehicle at p.
    CAngler* anglerInBoat(const char* name, const CVector& p) {
        CBoat* boat = listedActor<CBoat>((std::string(name) + "Boat").c_str(), p);
        CAngler* angler = listedActor<CAngler>(name, p);
        angler->vehicle = boat;
        return angler;
    }
    static void frame(CAnimal* a) {
        a->processAutonomy(kFrame);
        a->process(kFrame);
    }
    static CAnimalSwimGoal* swimGoal(CAnimal* a) {
        const int i = a->aiController->findGoal(eGoalAnimalSwim);
        return i < 0 ? nullptr : static_cast<CAnimalSwimGoal*>(a->aiController->goalList.goals[i]);
    }

    TestDisc disc{"animals"};
    std::vector<CActor*> listed;
    CActor* savedHero = nullptr;
    int32_t savedHeroCount = 0;
};

// --- set-up ---------------------------------------------------------------------------------

// An animal caches the alligator's sink splash at set-up: a damaged file is
// named in the set-up's warnings, as a missing one is, and the animal
// sets up without it, its dive starting no splash.
TEST_F(Animals, ASinkSplashWhoseFileIsDamagedIsNamedAndLeftOut) {
    const char* const kSink = CAnimal::kSplashEffect;
    EXPECT_STREQ(kSink, "fx_water_alligator_sink.pyl");
    for (const testsupport::GameEffectState& state : testsupport::kGameEffectStates) {
        SCOPED_TRACE(state.what);
        putGameEffectAs(state, kSink, disc);
        CAlligator* gator = new CAlligator;
        actors.push_back(gator);
        place(gator, {0, -0.89f, 60}, 0.0f);
        gator->maxHitPoints = 10.0f;
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(gator->setup(error, warnings)) << error.c_str();
        EXPECT_EQ(effectWarnings(warnings), gameEffectWarnings(state, kSink));
        gator->alligatorSplash();
        EXPECT_EQ(gator->splashEffect > 0, state.loaded);
    }
    gPyrelle->resetEffectCache();
}

TEST_F(Animals, TheMallardFlapsInPlaceWithoutAController) {
    CMallard* duck = setUp<CMallard>("Mallard01", {0, 0, 60});
    ASSERT_GE(duck->flyAnimation, 0);
    EXPECT_EQ(duck->aiController, nullptr);
    EXPECT_EQ(duck->physicsMode, CCharacter::ePhysicsModeKinematic);
    EXPECT_FALSE(duck->shouldAddGravity());
    EXPECT_EQ(duck->motions.slots[CAnimal::eMotionStand], 1); // "Idle"
    EXPECT_EQ(duck->collisionRadius, 1.0f);
    // Its AI step keeps only the fly loop going.
    duck->processAI(kFrame);
    EXPECT_EQ(duck->modelInstance.channels[0].animation, duck->flyAnimation);
    const CVector before = duck->pos.get();
    for (int i = 0; i < 30; ++i) frame(duck);
    EXPECT_EQ(duck->modelInstance.channels[0].animation, duck->flyAnimation);
    EXPECT_LT(duck->pos.get().distanceTo(before), 0.01f);
}

TEST_F(Animals, TheAlligatorSwimsUnderItsOwnControllerWithTheSwimGoal) {
    CAlligator* gator = setUp<CAlligator>("Alligator01", {0, -0.89f, 60});
    ASSERT_NE(gator->aiController, nullptr);
    EXPECT_EQ(gator->aiController, gator->animalAi);
    EXPECT_EQ(gator->aiController->movementType, eMovementSwim);
    EXPECT_TRUE(gator->aiController->swimmer);
    EXPECT_EQ(gator->thinkWhileBusy, 1);
    ASSERT_NE(swimGoal(gator), nullptr);
    EXPECT_STREQ(swimGoal(gator)->getName(), "Animal Swimming");
    EXPECT_EQ(swimGoal(gator)->getPriority(), 8.0f);
    // The goal heads the list by its priority.
    EXPECT_EQ(gator->aiController->goalList.goals[0]->goalType, eGoalAnimalSwim);
    EXPECT_GE(gator->swimAnimation, 0);
    EXPECT_GE(gator->swimIdleAnimation, 0);
    // Calm, it idles at the surface with the idle swim.
    for (int i = 0; i < 3; ++i) frame(gator);
    EXPECT_EQ(gator->modelInstance.channels[0].animation, gator->swimIdleAnimation);
    EXPECT_FLOAT_EQ(gator->pos.get().y, -0.89f);
}

// --- damage ---------------------------------------------------------------------------------

TEST_F(Animals, AVehicleKillsAndOtherBodiesHurtOnlyAboveTenFeetASecond) {
    CBoat* boat = listedActor<CBoat>("Boat", {0, 0, 80});
    CActor* post = listedActor<CTerritoryNode>("Post", {0, 0, 80});
    struct Row {
        CActor* other;
        float speed;    // closing speed along the normal
        float invMass;  // the other's inverse mass
        bool answer;    // what the conversion answers
        bool dead;      // killed at once
        float strength; // damage handed on (0: none)
    };
    const Row rows[] = {
        {boat, 1.5f, 0.5f, true, true, 0.0f},    {boat, 0.9f, 0.5f, false, false, 0.0f},
        {boat, 1.5f, 0.0f, false, false, 0.0f}, // no inverse mass at all: not a valid contact
        {post, 10.0f, 0.5f, false, false, 0.0f}, {post, 10.5f, 0.5f, true, false, 1.0f},
        {post, 12.0f, 2.0f, true, false, 1.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.speed);
        CHurtAlligator* gator = setUp<CHurtAlligator>("Alligator01", {0, -0.89f, 60});
        SCollisionNotify n;
        n.other.actor = r.other;
        n.normal = CVector(0, 0, 1);
        n.otherPointVelocity = CVector(0, 0, -r.speed);
        n.otherInvMass = r.invMass;
        n.point = CVector(1, 2, 3);
        EXPECT_EQ(gator->convertCollisionToDamage(1, &n), r.answer);
        EXPECT_EQ(gator->getDeadState() == 2, r.dead);
        ASSERT_EQ(gator->hurts.size(), r.strength > 0.0f ? 1u : 0u);
        if (!gator->hurts.empty()) {
            EXPECT_FLOAT_EQ(gator->hurts[0].strength, r.strength);
            EXPECT_EQ(gator->hurts[0].whoFired.get(), r.other);
            EXPECT_EQ(gator->hurts[0].damageType, 100);
        }
    }
}

TEST_F(Animals, ContactsSumTheirDamageAndAZeroSumOfNormalsStaysZero) {
    CActor* post = listedActor<CTerritoryNode>("Post", {0, 0, 80});
    CHurtAlligator* gator = setUp<CHurtAlligator>("Alligator01", {0, -0.89f, 60});
    SCollisionNotify n[3];
    for (SCollisionNotify& c : n) {
        c.other.actor = post;
        c.otherInvMass = 1.0f;
    }
    // Opposite normals, each closing at 12 ft/s; a third without a normal closing at 11.
    n[0].normal = CVector(0, 0, 1);
    n[0].otherPointVelocity = CVector(0, 0, -12);
    n[0].point = CVector(0, 0, 0);
    n[1].normal = CVector(0, 0, -1);
    n[1].otherPointVelocity = CVector(0, 0, 12);
    n[1].point = CVector(2, 0, 0);
    n[2].normal = CVector(0, 0, 0);
    n[2].otherPointVelocity = CVector(0, 11, 0);
    n[2].point = CVector(4, 0, 0);
    EXPECT_TRUE(gator->convertCollisionToDamage(3, n));
    ASSERT_EQ(gator->hurts.size(), 1u);
    EXPECT_FLOAT_EQ(gator->hurts[0].strength, 2.0f + 2.0f + 1.0f);
    EXPECT_EQ(gator->hurts[0].collision.normal, CVector(0, 0, 0));
    EXPECT_TRUE(gator->hurts[0].collision.point.isCloseTo(CVector(2, 0, 0), 1e-6f));
}

// --- rouse and dive ----------------------------------------------------------------------------

TEST_F(Animals, ABoatRousesTheAlligatorAt99FeetAndMakesItDiveAt29) {
    struct Row {
        float boatDistance;
        bool alert, diving;
    };
    const Row rows[] = {
        {101.0f, false, false}, {99.0f, true, false}, {31.0f, true, false}, {29.0f, true, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.boatDistance);
        CAlligator* gator = setUp<CAlligator>("Alligator01", {0, -0.89f, 60});
        CAngler* angler = anglerInBoat("Angler_1", {r.boatDistance, 0, 60});
        frame(gator);
        EXPECT_EQ(gator->alert, r.alert);
        EXPECT_EQ(gator->diving, r.diving);
        EXPECT_EQ(gator->anglers.count, 1);
        gGameBase->removeActorFromList(angler);
        gGameBase->removeActorFromList(angler->vehicle);
        listed.clear();
    }
}

TEST_F(Animals, ADivingAlligatorSinksEachFrameUntilTheSwimGoalEnds) {
    CAlligator* gator = setUp<CAlligator>("Alligator01", {0, -0.89f, 60});
    anglerInBoat("Angler_1", {20, 0, 60});
    frame(gator);
    ASSERT_TRUE(gator->diving);
    // Roused after this frame's height was set: the dive starts on the next,
    // and the depth grows 0.12 ft a frame.
    EXPECT_FLOAT_EQ(gator->pos.get().y, -0.89f);
    for (int i = 1; i <= 3; ++i) {
        frame(gator);
        EXPECT_NEAR(gator->pos.get().y, -(0.89f + 0.12f * static_cast<float>(i)), 1e-5f) << i;
    }
    EXPECT_TRUE(gator->diveSplashStarted);
    swimGoal(gator)->leave();
    EXPECT_FALSE(gator->alert);
    EXPECT_FALSE(gator->diving);
    EXPECT_FALSE(gator->diveSplashStarted);
    EXPECT_EQ(gator->diveDepth, 0.89f);
}

TEST_F(Animals, TheHerosLureRousesItOnlyWhileSomeAnglerRidesAVehicle) {
    // An angler on foot: the lure near the alligator changes nothing.
    CAlligator* gator = setUp<CAlligator>("Alligator01", {0, -0.89f, 60});
    CAngler* walker = listedActor<CAngler>("Angler_1", {300, 0, 60});
    // The hero without a rod is measured from the origin: 29 ft from it.
    gHeroList[0] = walker;
    gHeroCount = 1;
    place(gator, {0, -0.89f, 29}, 0.0f);
    frame(gator);
    EXPECT_FALSE(gator->alert);
    // Once it rides a far vehicle, the tackle at 29 ft rouses the alligator.
    walker->vehicle = listedActor<CBoat>("FarBoat", {300, 0, 300});
    frame(gator);
    EXPECT_TRUE(gator->alert);
    EXPECT_FALSE(gator->diving);
}

TEST_F(Animals, AnglersAreCollectedOnTheFirstFrameOnly) {
    CAlligator* gator = setUp<CAlligator>("Alligator01", {0, -0.89f, 60});
    frame(gator);
    EXPECT_TRUE(gator->anglersCollected);
    anglerInBoat("Angler_1", {10, 0, 60});
    frame(gator);
    EXPECT_EQ(gator->anglers.count, 0);
    EXPECT_FALSE(gator->alert);
}

// --- the swim goal -----------------------------------------------------------------------------

TEST_F(Animals, TheSwimGoalIsWantedNearTheHeroOrWhileRoused) {
    CAlligator* gator = setUp<CAlligator>("Alligator01", {0, -0.89f, 60});
    CAnimalSwimGoal* goal = swimGoal(gator);
    CActor* hero = listedActor<CTerritoryNode>("Hero", {0, -0.89f, 60 + 59});
    gHeroList[0] = hero;
    gHeroCount = 1;
    EXPECT_EQ(goal->getDesirability(), 8.0f);
    place(hero, {0, -0.89f, 60 + 61}, 0.0f);
    EXPECT_EQ(goal->getDesirability(), 0.0f);
    // Roused, it wants the goal while the timer runs: (0, 20].
    gator->alert = true;
    const std::pair<float, float> timers[] = {{1.0f, 8.0f}, {20.0f, 8.0f}, {20.01f, 0.0f}, {0.0f, 0.0f}};
    for (const auto& [timer, wanted] : timers) {
        goal->goalTimer = timer;
        EXPECT_EQ(goal->getDesirability(), wanted) << timer;
    }
}

TEST_F(Animals, TheSwimGoalWandersTheWaterOfTheNearestTerritory) {
    CTerritoryNode* far = addTerritory({0, -20, 200}, 60.0f);
    CTerritoryNode* near = addTerritory({0, -20, 100}, 30.0f);
    CAlligator* gator = setUp<CAlligator>("Alligator01", {0, -0.89f, 60});
    CAnimalSwimGoal* goal = swimGoal(gator);
    goal->enter();
    EXPECT_EQ(goal->territory, near);
    EXPECT_NE(goal->territory, far);
    EXPECT_EQ(gator->territory, near);
    EXPECT_FLOAT_EQ(goal->wanderRadiusSq, 900.0f);
    EXPECT_EQ(goal->goalTimer, 20.0f);
    // The water cells whose centres lie within 30 ft: the grid's 20-ft cells
    // centred at x = -10 and 10, z = 90 and 110.
    EXPECT_EQ(near->navPolyCount, 4);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(goal->randomWander());
        const CVector d = gator->aiController->desiredDestination;
        EXPECT_FLOAT_EQ(d.y, -0.89f);
        EXPECT_LE(std::fabs(d.x), 20.0f);
        EXPECT_GE(d.z, 80.0f);
        EXPECT_LE(d.z, 120.0f);
        EXPECT_EQ(gator->aiController->nextPoint, d);
    }
    // A territory without water in reach leaves the animal without new destinations.
    near->navPolyCount = 0;
    EXPECT_FALSE(goal->randomWander());
}

TEST_F(Animals, ALureAheadInTheWaterKeepsTheDesiredHeading) {
    CAlligator* gator = setUp<CAlligator>("Alligator01", {0, -0.89f, 60});
    CAngler* hero = listedActor<CAngler>("Angler_1", {0, 1, -100});
    CFishingRod* rod = listedActor<CFishingRod>("Rod", {0, 1, -100});
    CLure* lure = listedActor<CLure>("Lure", {0, 0, 80});
    rod->lure = lure;
    hero->rod = rod;
    gHeroList[0] = hero;
    gHeroCount = 1;
    CAnimalSwimGoal* goal = swimGoal(gator);
    gator->aiController->setDesiredDestination(CVector(50, -0.89f, 60));
    struct Row {
        ECastState state;
        CVector lure;
        bool renewed; // the desired heading turns towards the destination (east)
    };
    const Row rows[] = {{eCastInWater, {0, 0, 80}, false},
                        {eCastInWater, {0, 0, 40}, true},
                        {eCastCasting, {0, 0, 80}, true}};
    for (const Row& r : rows) {
        place(lure, r.lure, 0.0f);
        rod->setCastState(r.state);
        gator->desiredOrientation = CEulerAngles(0.0f, 0.3f, 0.0f);
        goal->process(kFrame);
        EXPECT_NEAR(gator->desiredOrientation.heading, r.renewed ? kHalfPi : 0.3f, 1e-4f) << r.lure.z;
    }
    rod->lure = nullptr;
    hero->rod = nullptr;
}

TEST_F(Animals, AnAnglerFishingFromItsBoatRidesIt) {
    CAlligator* gator = setUp<CAlligator>("Alligator01", {0, -0.89f, 60});
    CAngler* angler = listedActor<CAngler>("Angler_1", {20, 0, 60});
    angler->boat = listedActor<CBoat>("Boat", {20, 0, 60});
    frame(gator);
    EXPECT_TRUE(gator->anglerInVehicle);
    EXPECT_TRUE(gator->diving);
}

TEST_F(Animals, TurningClosesTheHeadingErrorBy8PercentTheShortWay) {
    CAlligator* gator = setUp<CAlligator>("Alligator01", {0, -0.89f, 60});
    CAnimalAiController& ai = *gator->animalAi;
    struct Row {
        float from, to, expected;
    };
    const Row rows[] = {
        {0.0f, 1.0f, 0.08f},
        {1.0f, 0.0f, 0.92f},
        // Across the seam: 0.2 rad the short way, and the result wrapped into [-pi, pi].
        {3.04f, -3.04f, 3.04f + 0.08f * (k2Pi - 6.08f)},
        {-3.1f, 3.1f, -3.1f - 0.08f * (k2Pi - 6.2f)},
        {-3.14f, 3.1f, -3.14f - 0.08f * (k2Pi - 6.24f) + k2Pi},
    };
    for (const Row& r : rows) {
        const CEulerAngles start(0.0f, r.from, 0.0f);
        gator->setPosEulerAngles(nullptr, &start);
        gator->appliedOrientation = start;
        gator->desiredOrientation = CEulerAngles(0.0f, r.to, 0.0f);
        ai.turnToward(gator, kFrame);
        EXPECT_NEAR(gator->orient.get().heading, r.expected, 1e-5f) << r.from << " to " << r.to;
        EXPECT_LE(std::fabs(gator->orient.get().heading), kPi);
    }
    // With a constant desired heading the error shrinks to 0.92 of itself each call.
    gator->desiredOrientation = CEulerAngles(0.0f, 1.0f, 0.0f);
    const CEulerAngles zero(0.0f, 0.0f, 0.0f);
    gator->setPosEulerAngles(nullptr, &zero);
    gator->appliedOrientation = zero;
    for (int i = 0; i < 5; ++i) ai.turnToward(gator, kFrame);
    EXPECT_NEAR(1.0f - gator->orient.get().heading, std::pow(0.92f, 5.0f), 1e-5f);
    EXPECT_FLOAT_EQ(gator->pos.get().y, -0.89f);
}

// --- walking and running -------------------------------------------------------------------------

TEST_F(Animals, TheRunShareStaysBelowSevenTenthsOverNinePointSeven) {
    CAlligator* gator = setUp<CAlligator>("Alligator01", {0, -0.89f, 60});
    struct Row {
        float controlsZ;
        float run;
    };
    const Row rows[] = {{0.3f, 0.0f}, {0.31f, 0.01f / 9.7f}, {1.0f, 0.7f / 9.7f}};
    for (const Row& r : rows) {
        gator->controls = CVector(0, 0, r.controlsZ);
        float walk = 0.0f, run = 0.0f;
        gator->getWalkRunBlendPct(walk, run);
        EXPECT_NEAR(run, r.run, 1e-6f) << r.controlsZ;
        EXPECT_NEAR(walk, 1.0f - r.run, 1e-6f);
    }
    // Filtered at 2 per second, the run weight settles at 0.7 / 9.7.
    gator->controls = CVector(0, 0, 1);
    gator->filteredWalkPct = 0.0f;
    for (int i = 0; i < 60; ++i) gator->filterWalkRunPct(kFrame);
    EXPECT_NEAR(gator->runBlendWeight, 0.7f / 9.7f, 1e-6f);
}

TEST_F(Animals, WalkingMovesByTheRootMotionAndAnAnimationWithoutLengthByNothing) {
    CAlligator* gator = setUp<CAlligator>("Alligator01", {0, -0.89f, 60});
    // "Walk": 2 ft over 30 frames at 30 fps, 2 ft/s.
    gator->setAnimation(gator->motions.slots[CAnimal::eMotionWalkForward], 0.0f, 0.0f, 0);
    gator->controls = CVector(0, 0, 1);
    gator->filteredWalkPct = 1.0f;
    gator->runBlendWeight = 0.0f;
    CVector move;
    ASSERT_EQ(gator->calcDisplacement(0.5f, move), 1);
    EXPECT_TRUE(move.isCloseTo(CVector(0, 0, 1.0f), 1e-4f)) << move.z;
    EXPECT_EQ(gator->animationSpeedScale, 1.0f);
    // The stand animation is no walk: no displacement.
    gator->setAnimation(gator->motions.slots[CAnimal::eMotionStand], 0.0f, 0.0f, 0);
    EXPECT_EQ(gator->calcDisplacement(0.5f, move), 0);
}

TEST_F(Animals, AWalkWithoutLengthMovesNothingAndKeepsTheSpeedScale) {
    forgetUnusedModels();
    AnimalRigOptions rig = alligatorRig();
    for (AnimalRigAnimation& a : rig.animations)
        if (a.name == "Walk" || a.name == "Run") a.frames = 1;
    TestDisc single{"animals_short"};
    for (const auto& [path, bytes] : animalRigFiles(rig)) single.write(path.c_str(), bytes);
    single.mount();
    CAlligator* gator = setUp<CAlligator>("Alligator01", {0, -0.89f, 60});
    gator->setAnimation(gator->motions.slots[CAnimal::eMotionRunForward], 0.0f, 0.0f, 0);
    gator->controls = CVector(0, 0, 1);
    gator->filteredWalkPct = 0.5f;
    gator->runBlendWeight = 0.5f;
    CVector move;
    ASSERT_EQ(gator->calcDisplacement(kFrame, move), 1);
    EXPECT_EQ(move, CVector(0, 0, 0));
    EXPECT_EQ(gator->animationSpeedScale, 1.0f);
}

// --- the golden run ----------------------------------------------------------------------------------

TEST_F(Animals, GoldenAnAlligatorRousedAndDivingAsABoatApproaches) {
    CTerritoryNode* home = addTerritory({0, -20, 100}, 40.0f);
    CAlligator* gator = setUp<CAlligator>("Alligator01", {0, -0.89f, 100}, 0.5f);
    gator->territory = home;
    CAngler* angler = anglerInBoat("Angler_1", {0, 0, 300});
    gHeroList[0] = angler;
    gHeroCount = 1;
    SGoldenHash hash;
    int rousedAt = -1, divingAt = -1;
    float deepest = 0.0f;
    for (int f = 0; f < 900; ++f) {
        // The boat runs down the lake at 18 ft/s past the alligator, then turns and runs back.
        const float z =
            f < 450 ? 300.0f - 0.6f * static_cast<float>(f) : 30.0f + 0.6f * static_cast<float>(f - 450);
        const CVector boat(5.0f, 0.0f, z);
        angler->vehicle->setPosEulerAngles(&boat, nullptr);
        angler->setPosEulerAngles(&boat, nullptr);
        frame(gator);
        gator->reinsertIntoBsp();
        if (gator->alert && rousedAt < 0) rousedAt = f;
        if (gator->diving && divingAt < 0) divingAt = f;
        deepest = std::min(deepest, gator->pos.get().y);
        if (f % 30 == 29) {
            // Quantized to a hundredth of a foot and a thousandth of a radian.
            const CVector p = gator->pos.get();
            hash.mix(std::round(p.x * 100.0f));
            hash.mix(std::round(p.y * 100.0f));
            hash.mix(std::round(p.z * 100.0f));
            hash.mix(std::round(gator->orient.get().heading * 1000.0f));
            hash.mix(gator->alert ? 1.0f : 0.0f);
            hash.mix(gator->diving ? 1.0f : 0.0f);
        }
    }
    EXPECT_GE(rousedAt, 0);
    EXPECT_GT(divingAt, rousedAt);
    const CVector end = gator->pos.get();
    EXPECT_GT(xzDistance(end, CVector(0, 0, 100)), 2.0f) << "it swam: " << end.x << ", " << end.z;
    EXPECT_LT(deepest, -5.0f) << "it dived";
    EXPECT_FLOAT_EQ(end.y, -0.89f) << "the boat gone, it is calm at the surface again";
    EXPECT_EQ(hash.value, 3803064262u) << "roused at " << rousedAt << ", diving at " << divingAt;
}

// A computer angler drives from its start past the alligator to a first
// spot, fishes its casts there and moves on to a second: the alligator is
// roused and dives as its boat passes. The boat is moved by the test at
// 15 ft/s towards the goal's target while the goal drives, and the angler's
// casts are counted by the test, one every 1.5 s while the goal fishes.
TEST_F(Animals, GoldenAComputerAnglerDrivesPastTheAlligatorFishesAndMovesOn) {
    CTerritoryNode* home = addTerritory({0, -20, 100}, 40.0f);
    CAlligator* gator = setUp<CAlligator>("Alligator01", {0, -0.89f, 100}, 0.5f);
    gator->territory = home;
    NpcScene scene;
    // The computer angler is named as the alligator looks for anglers.
    gGameBase->removeActorFromList(&scene.npc);
    std::snprintf(scene.npc.name, sizeof scene.npc.name, "%s", "Angler1");
    gGameBase->addActorToList(&scene.npc);
    scene.moveTo(scene.npc, {-100, 0, 0}, 0.6f);
    TestFishingSpot& first = scene.addSpot("A", {-15, 0, 115});
    TestFishingSpot& second = scene.addSpot("B", {60, 0, 200});
    CDriveGoal& goal = scene.goal();
    SGoldenHash hash;
    int rousedAt = -1, divingAt = -1, fishedFirst = -1, movedOnAt = -1, fishedSecond = -1;
    for (int f = 0; f < 900; ++f) {
        scene.frame(kFrame);
        if (goal.fishing) {
            if (f % 45 == 0) ++goal.castsMade;
        } else if (goal.currentNode) {
            const CVector at = scene.npc.pos.get();
            CVector to = goal.currentNode->pos.get() - at;
            to.y = 0.0f;
            const float step = std::min(to.length(), 15.0f * kFrame);
            to.setLength(step);
            scene.moveTo(scene.npc, at + to, dmath::atan2(to.x, to.z));
            scene.setSpeed(scene.npcBoat, 15.0f);
        }
        frame(gator);
        gator->reinsertIntoBsp();
        if (gator->alert && rousedAt < 0) rousedAt = f;
        if (gator->diving && divingAt < 0) divingAt = f;
        if (goal.fishing && goal.currentNode == &first && fishedFirst < 0) fishedFirst = f;
        if (goal.currentNode == &second && movedOnAt < 0) movedOnAt = f;
        if (goal.fishing && goal.currentNode == &second && fishedSecond < 0) fishedSecond = f;
        if (f % 30 == 29) {
            const CVector p = gator->pos.get();
            const CVector b = scene.npc.pos.get();
            for (float v : {p.x, p.y, p.z, b.x, b.z}) hash.mix(std::round(v * 100.0f));
            hash.mix(std::round(gator->orient.get().heading * 1000.0f));
            hash.mix(gator->alert ? 1.0f : 0.0f);
            hash.mix(gator->diving ? 1.0f : 0.0f);
            hash.mix(goal.fishing ? 1.0f : 0.0f);
            hash.mix(static_cast<float>(goal.castsMade));
        }
    }
    EXPECT_GT(rousedAt, 0) << "roused as the boat came, not before";
    EXPECT_GE(divingAt, rousedAt);
    EXPECT_GE(fishedFirst, 0) << "it fished the first spot";
    EXPECT_GT(movedOnAt, fishedFirst) << "and moved on to the second";
    EXPECT_GT(fishedSecond, movedOnAt) << "and fished there";
    EXPECT_EQ(hash.value, 4158754769u)
        << "roused " << rousedAt << " diving " << divingAt << " fished " << fishedFirst << " moved on "
        << movedOnAt << " fished again " << fishedSecond;
}

} // namespace
} // namespace characters_animal_test

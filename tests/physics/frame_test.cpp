// The physics world manager's frame: substeps, the wake-up of touched
// sleepers, contact and moved notifications, the chunk world, the kill height
// and the manager's small conversions.
#include "collision/collide_main.h"
#include "physics/collision_set.h"
#include "physics/collision_std.h"
#include "physics/physics.h"
#include "physics/physics_object_base.h"
#include "physics/sweep.h"
#include "physics/velocity.h"
#include "tools/formats/physics_world.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <cstring>
#include <vector>

namespace physics_frame_test {
namespace {

using physicstest::buildFloor;
using physicstest::CPhysicsWorldScene;

// The tests pass a Counter's address as the void* notify context, and the callbacks below cast it
// straight back. Nothing but a Counter may therefore be registered together with them.
struct Counter {
    int moved = 0;
    int contacts = 0;
    int derivatives = 0;
};

void countMoved(void* context) {
    static_cast<Counter*>(context)->moved++;
}

void countContact(void* context, const dxJointContactGroup*) {
    static_cast<Counter*>(context)->contacts++;
}

// Calls that carry a force pointer are ignored; a null force is what the tests read as the end of
// a frame's integration. The count thus shows how often a frame was closed, not how often forces
// were asked for.
void countDerivative(void* context, float* force, float*, float) {
    if (!force) static_cast<Counter*>(context)->derivatives++;
}

// A frame scene over a 20 ft floor at y = 0.
struct PhysicsFrame : ::testing::Test {
    CPhysicsWorldScene scene{buildFloor(10.0f, 0.0f)};

    // One context serves both body callbacks, so moved and derivatives end up in the same Counter.
    // Contact callbacks belong to geoms and have to be set separately, with their own context.
    void watch(dxBody* b, Counter& c) {
        BodySetNotifyContext(b, &c);
        BodySetNotifyMovedCallback(b, countMoved);
        BodySetDerivativeCallback(b, countDerivative);
    }
    // The body's contact groups with the world set in the step just taken.
    static int worldGroups(const dxBody* b) {
        int n = 0;
        // The set is looked for as the second geom of a group, so the count relies on the sphere
        // standing first in its floor group.
        for (const dxContactGroupLink* l = b->lastContactGroups; l; l = l->next)
            if (l->group->geom2 == odeSetID) n++;
        return n;
    }
};

TEST_F(PhysicsFrame, ATimeOfZeroOrLessOnlyRefreshesTheBoxes) {
    ASSERT_TRUE(scene.ok());
    Counter c;
    dxBody* b = scene.addSphere(0.5f, 1.0f, CVector(0, 5, 0));
    watch(b, c);
    dxGeom* g = b->geoms;
    // Two substeps are asked for, yet the body must stay at exactly 5: the time decides, not the
    // substep count. The boxes are still brought up to date, so queries made after such a call see
    // the geom.
    for (float dt : {0.0f, -1.0f / 30.0f}) {
        gPhysics->process(dt, 2);
        EXPECT_EQ(b->position[1], 5.0f) << dt;
        EXPECT_EQ(c.moved, 0) << dt;
        EXPECT_NE(g->sweepIndex, -1) << "the geom joined the broadphase";
        EXPECT_EQ(g->flags & kGeomDirty, 0u);
        // Index 2 is the lower y bound: the centre at 5 less the radius of 0.5.
        EXPECT_EQ(g->aabb[2], 4.5f);
    }
}

TEST_F(PhysicsFrame, NoSubstepsStillNotifiesAndStepsTheChunks) {
    Counter c;
    dxBody* b = scene.addSphere(0.5f, 1.0f, CVector(0, 5, 0));
    watch(b, c);
    // A debris chunk falling in the chunk world.
    dxBody* chunk = BodyCreate(gPhysics->chunkWorld);
    // The chunk is built by hand in the chunk world and chunk space, outside the scene's helper,
    // so the test also destroys it itself, geom before body.
    dxGeom* chunkGeom = CreateSphere(gPhysics->chunkSpace, 0.2f);
    GeomSetBody(chunkGeom, chunk);
    BodySetPosition(chunk, 3, 5, 3);
    BodyEnable(chunk);

    gPhysics->process(1.0f / 30.0f, 0);
    EXPECT_EQ(b->position[1], 5.0f);
    EXPECT_EQ(c.moved, 1);
    EXPECT_EQ(c.derivatives, 1) << "the end of the frame's integration";
    EXPECT_EQ(gPhysics->numMovedBodies, 1);
    EXPECT_LT(chunk->position[1], 5.0f) << "the chunk world took its step";
    // Gravity of 32 over the whole 1/30 s gives about -1.067 ft/s. The chunk world takes the full
    // frame as one step even though the main world was given no substeps.
    EXPECT_NEAR(chunk->linearVel[1], -32.0f / 30.0f, 1e-4f);

    GeomDestroy(chunkGeom);
    BodyDestroy(chunk);
}

TEST_F(PhysicsFrame, ABallDroppedOnTheFloorRestsOnItAndSleeps) {
    Counter c;
    dxBody* b = scene.addSphere(0.5f, 1.0f, CVector(1, 3, 1));
    watch(b, c);
    int frames = 0;
    // The limit of 600 keeps a ball that never settles from hanging the test; the check after the
    // loop then fails instead.
    for (; frames < 600 && BodyIsEnabled(b); ++frames) {
        scene.frame();
        // One substep's fall at most sinks in before the contact pushes back.
        ASSERT_GT(b->position[1], 0.25f) << "frame " << frames;
    }
    EXPECT_FALSE(BodyIsEnabled(b));
    EXPECT_NEAR(b->position[1], 0.5f, 0.05f);
    // The loop also counts the frame in which the ball fell asleep, and that frame sends no
    // notification. Falling asleep during frame 100 leaves frames at 100 and moved at 99.
    EXPECT_EQ(c.moved, frames - 1) << "every awake frame but the last";
}

TEST_F(PhysicsFrame, ATouchedSleeperWakesInTheSameSubstepWithItsWorldContacts) {
    // A centre at 0.49 with a radius of 0.5 starts the ball 0.01 into the floor, so it has a
    // contact from the first step and can settle quickly.
    dxBody* sleeper = scene.addSphere(0.5f, 1.0f, CVector(0, 0.49f, 0));
    for (int i = 0; i < 600 && BodyIsEnabled(sleeper); ++i) scene.frame();
    ASSERT_FALSE(BodyIsEnabled(sleeper));
    const float restY = sleeper->position[1];
    // An awake ball pressed into the sleeper from above.
    dxBody* faller = scene.addSphere(0.5f, 1.0f, CVector(0, restY + 0.98f, 0));
    // The centres are 0.98 apart against radii that add up to 1.0, so the balls already overlap by
    // 0.02. The contact is there in the single substep that follows, without waiting for the fall.
    BodySetLinearVel(faller, 0, -2.0f, 0);

    gPhysics->process(1.0f / 60.0f, 1);
    EXPECT_TRUE(BodyIsEnabled(sleeper));
    EXPECT_EQ(gPhysics->numCollided, 1);
    EXPECT_EQ(gPhysics->collided[0], sleeper->geoms);
    EXPECT_EQ(worldGroups(sleeper), 1) << "its floor contact came before the step";
    EXPECT_GT(sleeper->position[1], restY - 0.02f) << "the floor held it under the ball";
    EXPECT_EQ(sleeper->geoms->islandMark, gSweepObjects->islandPass) << "its island was activated";
}

TEST_F(PhysicsFrame, TheCollidedListKeepsEachSleeperOnce) {
    dxBody* awake = scene.addSphere(0.5f, 1.0f, CVector(0, 5, 0));
    dxBody* s1 = scene.addSphere(0.5f, 1.0f, CVector(2, 5, 0));
    dxBody* s2 = scene.addSphere(0.5f, 1.0f, CVector(4, 5, 0));
    BodyDisable(s1);
    BodyDisable(s2);
    SPhysicsContext context = {gPhysics->world, gPhysics->space, gPhysics->contactGroup};
    Contact c[1];
    std::memset(static_cast<void*>(c), 0, sizeof(c));
    c[0].geom.normal[1] = 1.0f;
    // The test calls processContacts directly instead of running a frame, so it empties the list
    // itself before counting entries.
    gPhysics->numCollided = 0;
    // The same sleeper twice in a row is listed once; apart, twice.
    for (dxBody* s : {s1, s1, s2, s1}) gPhysics->processContacts(&context, awake->geoms, s->geoms, c, 1);
    // A new sleeper is compared with the latest entry alone. The calls s1, s1, s2, s1 therefore
    // leave s1, s2, s1.
    ASSERT_EQ(gPhysics->numCollided, 3);
    EXPECT_EQ(gPhysics->collided[0], s1->geoms);
    EXPECT_EQ(gPhysics->collided[1], s2->geoms);
    EXPECT_EQ(gPhysics->collided[2], s1->geoms);
    enableCollidedBodies(&context);
    EXPECT_TRUE(BodyIsEnabled(s1));
    EXPECT_TRUE(BodyIsEnabled(s2));
    EXPECT_EQ(s1->autoDisableTimer, 1.0f);
    EXPECT_EQ(gPhysics->collided[0], s1->geoms);
    // Waking goes through the list in order, and an entry whose body is already awake is set to
    // null. Code that reads the list afterwards has to expect gaps.
    EXPECT_EQ(gPhysics->collided[2], nullptr) << "woken already by the first entry";
    JointGroupClear(gPhysics->contactGroup);
}

TEST_F(PhysicsFrame, TheCollidedListStopsAtItsCapacity) {
    dxBody* awake = scene.addSphere(0.5f, 1.0f, CVector(0, 5, 0));
    dxBody* sleepers[2] = {scene.addSphere(0.5f, 1.0f, CVector(2, 5, 0)),
                           scene.addSphere(0.5f, 1.0f, CVector(4, 5, 0))};
    for (dxBody* s : sleepers) BodyDisable(s);
    SPhysicsContext context = {gPhysics->world, gPhysics->space, gPhysics->contactGroup};
    Contact c[1];
    std::memset(static_cast<void*>(c), 0, sizeof(c));
    gPhysics->numCollided = 0;
    // Alternating the two sleepers defeats the check against the latest entry, so each call would
    // add one. The last five find the list full and must still return their contact: a full list
    // costs the wake-up, not the collision.
    for (int i = 0; i < kMaxCollided + 5; ++i)
        EXPECT_EQ(gPhysics->processContacts(&context, awake->geoms, sleepers[i % 2]->geoms, c, 1), 1);
    EXPECT_EQ(gPhysics->numCollided, kMaxCollided);
    JointGroupClear(gPhysics->contactGroup);
}

TEST_F(PhysicsFrame, EachGeomsContactCallbackRunsOncePerGroup) {
    Counter ca, cb;
    dxBody* a = scene.addSphere(0.5f, 1.0f, CVector(0, 0.49f, 0));
    // The centres are 0.95 apart, an overlap of 0.05, and both balls reach 0.01 into the floor.
    // That gives each ball its two groups in one substep.
    dxBody* b = scene.addSphere(0.5f, 1.0f, CVector(0.95f, 0.49f, 0));
    GeomSetNotifyContext(a->geoms, &ca);
    GeomSetNotifyContactCallback(a->geoms, countContact);
    GeomSetNotifyContext(b->geoms, &cb);
    GeomSetNotifyContactCallback(b->geoms, countContact);
    gPhysics->process(1.0f / 60.0f, 1);
    // Each ball: one group with the other ball and one with the floor.
    EXPECT_EQ(ca.contacts, 2);
    EXPECT_EQ(cb.contacts, 2);

    // A threshold above every closing speed silences that geom's callbacks;
    // the other geom, without a threshold of its own, still hears its groups.
    ca.contacts = cb.contacts = 0;
    GeomSetNotifyContactThreshold(a->geoms, 100.0f);
    gPhysics->process(1.0f / 60.0f, 1);
    EXPECT_EQ(ca.contacts, 0);
    EXPECT_EQ(cb.contacts, 2);
}

TEST_F(PhysicsFrame, BodiesBelowTheKillHeightAreDisabledUnnotified) {
    struct Case {
        float y;
        bool disabled;
    } cases[] = {{-32667.0f, false}, {-32667.5f, true}, {-32767.0f, true}};
    // Steps of 10 ft keep the balls of successive cases from touching, since all of them stay in
    // the world until the fixture goes.
    float x = 500.0f;
    for (const Case& k : cases) {
        Counter c;
        dxBody* b = scene.addSphere(0.5f, 1.0f, CVector(x += 10.0f, k.y, 500));
        // Without gravity the frame leaves y as given. Otherwise the ball at exactly -32667, which
        // must stay enabled, would sink during the frame being tested.
        BodySetGravityScale(b, 0.0f);
        watch(b, c);
        scene.frame();
        EXPECT_EQ(BodyIsEnabled(b), !k.disabled) << k.y;
        EXPECT_EQ(c.moved, k.disabled ? 0 : 1) << k.y;
        // The Counter dies with this iteration while the body keeps its address. Disabling the
        // body stops later frames from notifying through it.
        BodyDisable(b);
    }
}

TEST_F(PhysicsFrame, ActivatingAnIslandWakesTheSleepersItTouches) {
    dxBody* a = scene.addSphere(0.5f, 1.0f, CVector(0, 5, 0));
    // Neighbours are 0.9 apart and overlap by 0.1, but a and c are 1.8 apart and do not touch.
    // Waking c therefore proves that the search goes on from b. The ball at 5.0 is 3.2 from c, out
    // of reach.
    dxBody* b = scene.addSphere(0.5f, 1.0f, CVector(0.9f, 5, 0));
    dxBody* c = scene.addSphere(0.5f, 1.0f, CVector(1.8f, 5, 0));
    dxBody* apart = scene.addSphere(0.5f, 1.0f, CVector(5.0f, 5, 0));
    for (dxBody* x : {a, b, c, apart}) BodyDisable(x);
    ASSERT_EQ(a->geoms->sweepIndex, -1) << "not yet in the broadphase";
    gPhysics->activateIsland(a);
    // No frame has run, so activateIsland has to bring the geoms into the broadphase itself before
    // it can find their neighbours.
    EXPECT_NE(a->geoms->sweepIndex, -1);
    EXPECT_TRUE(BodyIsEnabled(a));
    EXPECT_TRUE(BodyIsEnabled(b));
    EXPECT_TRUE(BodyIsEnabled(c)) << "through b";
    EXPECT_FALSE(BodyIsEnabled(apart));
}

TEST_F(PhysicsFrame, MovedNotificationClearsTheFramesInputs) {
    Counter c;
    dxBody* b = scene.addSphere(0.5f, 1.0f, CVector(0, 5, 0));
    watch(b, c);
    BodyInputNextFrame(b);
    BodyAddExternalForce(b, 1, 2, 3);
    // Called without a step, this shows that the notification pass itself clears the input flag
    // and the external force.
    gPhysics->notifyMoved();
    EXPECT_EQ(b->flags & kBodyInputNextFrame, 0u);
    EXPECT_EQ(b->externalForce[1], 0.0f);
    EXPECT_EQ(c.moved, 1);
}

TEST(PhysicsManager, SimRateChoosesTheErp) {
    // There is no fixture here, so init and kill are paired by hand.
    gPhysics->init();
    const struct {
        float rate;
        float erp;
    } cases[] = {{30.0f, 0.75f}, {30.5f, 0.5f}, {60.0f, 0.5f}, {15.0f, 0.75f}};
    EXPECT_EQ(gPhysics->simRate, 60.0f);
    EXPECT_EQ(gPhysics->world->erp, 0.5f);
    EXPECT_EQ(gPhysics->chunkWorld->erp, 0.75f);
    EXPECT_EQ(gPhysics->gravityMagnitude, 32.0f);
    // Rates up to and including 30 give an erp of 0.75 and higher ones 0.5, while the chunk world
    // keeps 0.75 throughout. The impulse scalars follow the rate: 30 gives 30 and 15.
    for (const auto& c : cases) {
        gPhysics->setSimRate(c.rate);
        EXPECT_EQ(gPhysics->world->erp, c.erp) << c.rate;
        EXPECT_EQ(gPhysics->chunkWorld->erp, 0.75f);
        EXPECT_EQ(gPhysics->getImpulseScalar(), c.rate);
        EXPECT_EQ(gPhysics->getImpulseScalar2(), 0.5f * c.rate);
    }
    gPhysics->setGravity(CVector(3, -4, 0));
    EXPECT_EQ(gPhysics->gravityMagnitude, 5.0f);
    EXPECT_EQ(gPhysics->world->gravity[0], 3.0f);
    gPhysics->kill();
    EXPECT_EQ(gPhysics->world, nullptr);
}

TEST(PhysicsManager, PoundsAndMass) {
    const struct {
        float pounds;
        float mass;
    } cases[] = {{0.1f, 0.0005f}, {0.5f, 0.0005f}, {200.0f, 0.2f}, {10000.0f, 10.0f}, {20000.0f, 10.0f}};
    // Pounds are clamped to 0.5 through 10000 and then divided by 1000. So 0.1 counts as 0.5 and
    // gives 0.0005, and 20000 counts as 10000 and gives 10.
    for (const auto& c : cases) EXPECT_FLOAT_EQ(CPhysics::convertLbsToMass(c.pounds), c.mass) << c.pounds;
    EXPECT_FLOAT_EQ(CPhysics::convertMassToLbs(20.0f), 20000.0f) << "no clamp on the way back";
    EXPECT_EQ(std::bit_cast<float>(InfinityValueBytes), std::numeric_limits<float>::infinity());
}

TEST(PhysicsManager, InverseEffectiveMass) {
    dxWorld* w = WorldCreate();
    dxBody* b = BodyCreate(w);
    Mass m;
    MassSetBoxTotal(&m, 2.0f, 1.0f, 1.0f, 1.0f);
    BodySetMass(b, &m);
    BodySetPosition(b, 1, 2, 3);
    SCollisionResult r;
    r.reset();
    // The cube's inertia is 2 * (1 + 1) / 12 = 1/3, so the inverse is 3. The last case, with a
    // lever arm of 0.5, then expects 0.5 + 0.25 * 3 = 1.25.
    const float Iinv = 1.0f / (2.0f * 2.0f / 12.0f); // solid cube of side 1
    const struct {
        CVector point, normal;
        float expected;
    } cases[] = {
        {CVector(5, 5, 5), CVector(0, 0, 0), 0.5f},                   // no normal: the inverse mass
        {CVector(1, 2, 3), CVector(0, 2, 0), 1.0f},                   // not a unit normal
        {CVector(1, 2.5f, 3), CVector(0, 1, 0), 0.5f},                // through the centre
        {CVector(1.5f, 2, 3), CVector(0, 1, 0), 0.5f + 0.25f * Iinv}, // half a foot off the line
    };
    for (const auto& c : cases) {
        r.point = c.point;
        r.normal = c.normal;
        // The normal is used at the length given: one of length 2 through the centre yields 1.0
        // where a unit normal yields 0.5.
        EXPECT_NEAR(computeInvEffectiveMass(b, r), c.expected, 1e-5f);
    }
    WorldDestroy(w);
}

TEST(PhysicsManagerDeathTest, InitTwiceIsFatal) {
    // The block runs in a child process, so the world it creates never reaches this one and needs
    // no kill.
    EXPECT_EXIT(
        {
            gPhysics->init();
            gPhysics->init();
        },
        testing::ExitedWithCode(70), "CPhysics::init - World already created");
}

TEST(PhysicsManagerDeathTest, ABodyOrGeomLeftAtUnloadIsFatal) {
    EXPECT_EXIT(
        {
            gPhysics->init();
            gPhysics->initSet();
            gPhysics->makeSureWorldIsEmpty(); // the set alone is allowed
            BodyCreate(gPhysics->world);
            gPhysics->makeSureWorldIsEmpty();
        },
        testing::ExitedWithCode(70), "CPhysics::makeSureWorldIsEmpty - World is NOT empty");
    // A lone geom in the chunk space is enough to fail the check, with no body in either world.
    EXPECT_EXIT(
        {
            gPhysics->init();
            CreateSphere(gPhysics->chunkSpace, 1.0f);
            gPhysics->makeSureWorldIsEmpty();
        },
        testing::ExitedWithCode(70), "CPhysics::makeSureWorldIsEmpty - World is NOT empty");
}

TEST(PhysicsManagerDeathTest, TheSpacesHaveNoSecondCollide) {
    EXPECT_EXIT(
        {
            gPhysics->init();
            gPhysics->chunkSpace->collide2(nullptr, nullptr, nullptr);
        },
        testing::ExitedWithCode(70), "dxChunkSpace::collide2 - Not necessary");
    EXPECT_EXIT(
        {
            gPhysics->init();
            gPhysics->space->collide2(nullptr, nullptr, nullptr);
        },
        testing::ExitedWithCode(70), "dxSweepSpace::collide2 - Not necessary");
}

// What the chunk space hands its callback.
struct SChunkPairs {
    // Pairs are kept in the order the space passed their geoms, because that order is what the
    // test checks.
    std::vector<std::pair<dxGeom*, dxGeom*>> pairs;
    static void collect(void* context, dxGeom* a, dxGeom* b) {
        static_cast<SChunkPairs*>(context)->pairs.emplace_back(a, b);
    }
};

TEST_F(PhysicsFrame, ChunksMeetOnlyTheWorldSetWithAConveyorSecond) {
    dxWorld* cw = gPhysics->chunkWorld;
    auto chunk = [&](float x) {
        dxBody* b = BodyCreate(cw);
        dxGeom* g = CreateSphere(gPhysics->chunkSpace, 0.5f);
        GeomSetBody(g, b);
        BodySetPosition(b, x, 3.0f, 2.0f);
        BodyEnable(b);
        return g;
    };
    // Away from the origin, where only the set's full box reaches.
    dxGeom* a = chunk(3.0f);
    dxGeom* b = chunk(3.5f); // overlaps a: chunks never pair with each other
    dxGeom* asleep = chunk(6.0f);
    BodyDisable(asleep->body);
    GeomSetMaterial(b, eGeomMaterialConveyor);
    SChunkPairs seen;
    gPhysics->chunkSpace->collide(&seen, SChunkPairs::collect);
    // One pair each for a and b: the sleeping chunk yields none, and neither does the overlap
    // between a and b.
    ASSERT_EQ(seen.pairs.size(), 2u);
    for (const auto& [first, second] : seen.pairs) {
        if (first == odeSetID)
            EXPECT_EQ(second, b) << "the conveyor comes second";
        else
            EXPECT_EQ(first, a);
    }
    for (dxGeom* g : {a, b, asleep}) {
        // The body is read before the geom is destroyed, since the geom is the sole handle the
        // test keeps to it.
        dxBody* body = g->body;
        GeomDestroy(g);
        BodyDestroy(body);
    }
}

} // namespace
} // namespace physics_frame_test

// The main world's space against the static world: resting on a lake bed,
// tunnelling through floors, resting bodies that keep their contacts, leaf
// lists that outgrow their buffer, and bodies of several geoms.
#include "core/scratch.h"
#include "physics/collision_set.h"
#include "physics/collision_std.h"
#include "physics/joint.h"
#include "physics/physics.h"
#include "physics/sweep.h"
#include "physics/velocity.h"
#include "tools/formats/physics_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace physics_sweep_space_test {
namespace {

using physicstest::buildFloor;
using physicstest::CPhysicsWorldScene;

// The body's contact groups with the world set made in the current pass.
std::vector<const dxJointContactGroup*> worldGroupsMade(const dxBody* b) {
    std::vector<const dxJointContactGroup*> out;
    // The pass links new groups into contactGroups, while those of the previous step hang from
    // lastContactGroups, so this walk sees just the current ones. The world set stands second in a
    // group, which is why geom2 is compared; groups made with other balls are passed over.
    for (const dxContactGroupLink* l = b->contactGroups; l; l = l->next)
        if (l->group->geom2 == odeSetID) out.push_back(l->group);
    return out;
}

// One collide pass of the main space, as a substep starts it.
void collidePass() {
    // No step follows the pass, so nothing consumes the contacts it makes. Before the next pass a
    // test sets the body's contactGroups to null, or the old groups would be counted again.
    SPhysicsContext context = {gPhysics->world, gPhysics->space, gPhysics->contactGroup};
    SpaceCollide(gPhysics->space, &context, nearCallback);
}

TEST(SweepSpace, ABallOnTheLakeBedComesToRestAndSleeps) {
    CPhysicsWorldScene scene(physicstest::buildBasin(16, 2.0f, 0.02f));
    ASSERT_TRUE(scene.ok());
    // The ball starts at height 0, 1 off in x and 0.5 off in z from the point (16, -16) where it
    // is expected to lie. It is thus already within the horizontal tolerance of 1, and the height
    // below -2.4 is what shows that it went down.
    dxBody* ball = scene.addSphere(0.5f, 1.0f, CVector(17.0f, 0.0f, -15.5f));
    int frames = 0;
    // The loop ends at the first frame that finds the body disabled, so frames tells how long it
    // took; a ball still awake after 1800 frames fails the check below.
    for (; frames < 1800 && BodyIsEnabled(ball); ++frames) {
        scene.frame();
        ASSERT_GT(ball->position[1], -3.0f) << "frame " << frames;
    }
    EXPECT_FALSE(BodyIsEnabled(ball)) << "after " << frames << " frames";
    EXPECT_NEAR(ball->position[0], 16.0f, 1.0f);
    EXPECT_NEAR(ball->position[2], -16.0f, 1.0f);
    EXPECT_LT(ball->position[1], -2.4f);
}

TEST(SweepSpace, ASmallFastBallNeverPassesTheFloor) {
    CPhysicsWorldScene scene(buildFloor(10.0f, 0.0f));
    const float r = 0.05f;
    dxBody* ball = scene.addSphere(r, 0.1f, CVector(1.0f, 3.0f, 1.0f));
    // The ball starts 3 above the floor and is 0.1 across. One substep of 6.7 would take its
    // centre to about -3.7 without the two ever overlapping, so an overlap test at the end
    // positions alone would miss the floor.
    BodySetLinearVel(ball, 0, -400.0f, 0); // 6.7 ft a substep
    scene.frame();
    EXPECT_NE(ball->tunnelState, 0) << "the guard caught it";
    for (int i = 0; i < 300; ++i) {
        scene.frame();
        // A step may carry it below the surface; the next collide pass puts it back.
        ASSERT_GT(ball->position[1], -0.1f) << "frame " << i;
    }
    // The surface is at height 0, so a ball at rest has its centre one radius, 0.05, above it.
    EXPECT_NEAR(ball->position[1], r, 0.02f);
}

TEST(SweepSpace, ARestingBodyKeepsItsWorldContactsWithoutARetest) {
    CPhysicsWorldScene scene(buildFloor(10.0f, 0.0f));
    // With radius 0.5 and the centre at 0.49 the ball starts 0.01 deep in the floor, so the very
    // first step makes a contact to be kept.
    dxBody* ball = scene.addSphere(0.5f, 1.0f, CVector(0, 0.49f, 0));
    gPhysics->process(1.0f / 60.0f, 1);
    ASSERT_NE(ball->lastContactGroups, nullptr);
    // Lying exactly where it lay: last step's contacts are copied.
    BodySetLinearVel(ball, 0, 0, 0);
    // The step has moved the ball a little. Equal last and current positions, with the velocity
    // zeroed above, make it look as if it had not moved at all.
    std::memcpy(ball->lastPosition, ball->position, sizeof(ball->position));
    // Read before the pass, so that the copied contact can be compared with the old value exactly
    // and not within a tolerance.
    const float depth = ball->lastContactGroups->group->contact(0)->contact.geom.depth;
    collidePass();
    std::vector<const dxJointContactGroup*> made = worldGroupsMade(ball);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->geom1, nullptr) << "a copy, not a new narrow phase";
    EXPECT_EQ(made[0]->contact(0)->contact.geom.depth, depth);
    EXPECT_EQ(made[0]->contact(0)->node[0].body, ball);
    // Empties the list, so that the second pass's single group is not counted together with the
    // copy.
    ball->contactGroups = nullptr;

    // Marked for input, it is tested again.
    BodyInputNextFrame(ball);
    GeomMoved(ball->geoms);
    collidePass();
    made = worldGroupsMade(ball);
    ASSERT_EQ(made.size(), 1u);
    // A group from a real test names the ball's geom, where the copy above had null.
    EXPECT_EQ(made[0]->geom1, ball->geoms);
    JointGroupClear(gPhysics->contactGroup);
    ball->contactGroups = nullptr;
}

TEST(SweepSpace, OverflowingLeafListsGiveTheSameContacts) {
    // A fine lake bed and a few large balls that each touch many leaves.
    CPhysicsWorldScene scene(testsupport::buildLakeBed(64, 0.5f, 1, 5));
    std::vector<dxBody*> balls;
    for (int i = 0; i < 4; ++i)
        balls.push_back(scene.addSphere(6.0f, 1.0f, CVector(6.0f + 7.0f * i, 4.0f, -16.0f)));
    // Their lists overflow the first buffer of 16 n + 500 entries.
    std::vector<CBoundingVolumeNode*> all(100000);
    size_t leaves = 0;
    for (dxBody* b : balls) {
        b->geoms->recomputeAABB();
        // Each ball's list overwrites the one before it, because the sum needs just the number of
        // entries, end minus start.
        CBoundingVolumeNode** end = CollideSetCreateTriList(b->geoms, all.data(), all.data() + all.size());
        ASSERT_NE(end, nullptr);
        leaves += static_cast<size_t>(end - all.data());
    }
    ASSERT_GT(leaves, 16u * balls.size() + 500u - 400u);

    // Each ball alone, then all four moving in one pass.
    std::vector<std::vector<float>> alone;
    // Flattens a ball's world contacts to five floats each: position, the normal's y and depth.
    // Comparing two such vectors checks the number and order of the contacts as well as their
    // values.
    auto depths = [](const dxBody* b) {
        std::vector<float> d;
        for (const dxJointContactGroup* g : worldGroupsMade(b))
            for (int i = 0; i < g->count; ++i) {
                const ContactGeom& c = g->contact(i)->contact.geom;
                d.insert(d.end(), {c.pos[0], c.pos[1], c.pos[2], c.normal[1], c.depth});
            }
        return d;
    };
    for (dxBody* b : balls) {
        // The other three are disabled, so that this pass gathers leaves for ball b alone.
        for (dxBody* other : balls) {
            if (other == b) continue;
            BodyDisable(other);
        }
        GeomMoved(b->geoms);
        collidePass();
        // The values are copied out before the joint group is cleared, since they are read from
        // the contacts it holds.
        alone.push_back(depths(b));
        // Two empty lists would compare equal and prove nothing.
        EXPECT_FALSE(alone.back().empty());
        JointGroupClear(gPhysics->contactGroup);
        for (dxBody* other : balls) {
            other->contactGroups = nullptr;
            BodyEnable(other);
        }
    }
    for (dxBody* b : balls) GeomMoved(b->geoms);
    collidePass();
    // Nothing is stepped between the passes, so the balls lie where they lay and the floats must
    // match exactly. The balls are 7 apart with radius 6 and overlap one another too, but those
    // groups are filtered out by worldGroupsMade.
    for (size_t i = 0; i < balls.size(); ++i) EXPECT_EQ(depths(balls[i]), alone[i]) << i;
    JointGroupClear(gPhysics->contactGroup);
    for (dxBody* b : balls) b->contactGroups = nullptr;
}

// Pair callback that records the order of the world tests.
std::vector<dxGeom*> gWorldTests;
void recordWorldTests(void* context, dxGeom* g1, dxGeom* g2) {
    // Appends to a list shared by several tests, so a test clears it first. The pair then goes on
    // to the normal callback, and the pass behaves as it would without the recording.
    if (g2 == odeSetID) gWorldTests.push_back(g1);
    nearCallback(context, g1, g2);
}

TEST(SweepSpace, AFastCompositeBodyTestsItsLeadingGeomFirstAndEachOnce) {
    CPhysicsWorldScene scene(buildFloor(10.0f, 0.0f));
    dxBody* b = scene.addSphere(0.05f, 1.0f, CVector(0, 3, 0));
    dxGeom* trailing = b->geoms;
    dxGeom* middle = CreateSphere(gPhysics->space, 0.05f);
    dxGeom* leading = CreateSphere(gPhysics->space, 0.05f);
    float at[3] = {0, 0, 0};
    for (dxGeom* g : {middle, leading}) {
        GeomSetBody(g, b);
        // The offset grows along x: the middle geom sits at 0.5 and the leading one at 1.0, with
        // the trailing one at the body's centre.
        at[0] += 0.5f;
        GeomCreateTransform(g, at, nullptr);
    }
    // Moving along +x, 0.3 ft this step: each small geom is tested.
    BodySetLinearVel(b, 6.0f, 0, 0);
    b->lastPosition[0] = -0.3f;
    // The geoms keep last positions of their own, so each is set back by the same 0.3 as the body,
    // six times its radius.
    for (dxGeom* g = b->geoms; g; g = g->bodyNext) g->lastPosition[0] = g->position[0] - 0.3f;
    gWorldTests.clear();
    SPhysicsContext context = {gPhysics->world, gPhysics->space, gPhysics->contactGroup};
    SpaceCollide(gPhysics->space, &context, recordWorldTests);
    ASSERT_EQ(gWorldTests.size(), 3u);
    EXPECT_EQ(gWorldTests[0], leading);
    EXPECT_EQ(gWorldTests[1], middle);
    EXPECT_EQ(gWorldTests[2], trailing);
    // A skip flag left set would outlive the pass that needed it.
    for (dxGeom* g : {trailing, middle, leading}) EXPECT_EQ(g->flags & kGeomSkipWorldTest, 0u);
    JointGroupClear(gPhysics->contactGroup);
    b->contactGroups = nullptr;
}

TEST(SweepSpace, ASingleFastSphereIsTestedAgainstTheWorldOnce) {
    CPhysicsWorldScene scene(buildFloor(10.0f, 0.0f));
    dxBody* b = scene.addSphere(0.05f, 1.0f, CVector(0, 3, 0));
    // The ball is at height 3, so it seems to have moved 1, twenty times its radius. Even so the
    // whole pass may hand it to the world test a single time.
    b->lastPosition[1] = 4.0f; // a foot in the last step
    gWorldTests.clear();
    SPhysicsContext context = {gPhysics->world, gPhysics->space, gPhysics->contactGroup};
    SpaceCollide(gPhysics->space, &context, recordWorldTests);
    ASSERT_EQ(gWorldTests.size(), 1u);
    EXPECT_EQ(gWorldTests[0], b->geoms);
    JointGroupClear(gPhysics->contactGroup);
    b->contactGroups = nullptr;
}

TEST(SweepSpace, ADisabledGeomLosesItsPairsBeforeTheNextReport) {
    CPhysicsWorldScene scene(buildFloor(10.0f, 0.0f));
    dxBody* a = scene.addSphere(0.5f, 1.0f, CVector(0, 5, 0));
    // The centres are 0.8 apart and the radii add up to 1, so the two overlap and the first pass
    // files a pair.
    dxBody* b = scene.addSphere(0.5f, 1.0f, CVector(0.8f, 5, 0));
    gPhysics->process(0.0f, 2);
    ASSERT_NE(gSweepObjects->multiBody.pairs.getFirstPairElem(a->geoms->sweepIndex), nullptr);
    GeomDisable(b->geoms);
    std::vector<std::pair<dxGeom*, dxGeom*>> reported;
    // The callback is a plain function pointer and its lambda can't capture, so it reaches the
    // local list through a static pointer.
    static std::vector<std::pair<dxGeom*, dxGeom*>>* sink;
    sink = &reported;
    SPhysicsContext context = {gPhysics->world, gPhysics->space, gPhysics->contactGroup};
    SpaceCollide(gPhysics->space, &context,
                 [](void*, dxGeom* g1, dxGeom* g2) { sink->emplace_back(g1, g2); });
    for (const auto& [g1, g2] : reported) {
        EXPECT_NE(g1, b->geoms);
        EXPECT_NE(g2, b->geoms);
    }
    EXPECT_EQ(b->geoms->sweepIndex, -1);
    // Geom a is still registered, so its index is valid; its list is empty because b was its one
    // partner.
    EXPECT_EQ(gSweepObjects->multiBody.pairs.getFirstPairElem(a->geoms->sweepIndex), nullptr);
}

TEST(SweepSpaceDeathTest, The1025thObjectIsFatal) {
    // The body runs in a child process, so the overfull structure does not reach later tests. The
    // spheres stand 3 apart with radius 0.5 and do not touch, which leaves the number of objects
    // as the limit that is hit.
    EXPECT_EXIT(
        {
            CPhysicsWorldScene scene(buildFloor(10.0f, 0.0f), 5000.0f);
            for (int i = 0; i < kMaxSweepObjects + 1; ++i)
                scene.addSphere(0.5f, 1.0f, CVector(3.0f * static_cast<float>(i), 50.0f, 0.0f));
            gPhysics->process(0.0f, 2);
        },
        testing::ExitedWithCode(70),
        "CSweepObjects::addObject - Too many objects \\(currently 1024 slots\\)");
}

TEST(SweepSpace, AGeomThatOnlyMeetsTheWorldIsNoObject) {
    CPhysicsWorldScene scene(buildFloor(10.0f, 0.0f));
    dxBody* a = scene.addSphere(0.5f, 1.0f, CVector(0, 0.49f, 0));
    dxBody* b = scene.addSphere(0.5f, 1.0f, CVector(0.5f, 0.49f, 0));
    // The two balls overlap, 0.5 apart with radii of 0.5, so b stays out of the structure because
    // of its bits and not for want of a neighbour.
    GeomSetCollideBits(b->geoms, 1);
    scene.frame();
    EXPECT_NE(a->geoms->sweepIndex, -1);
    EXPECT_EQ(b->geoms->sweepIndex, -1);
    EXPECT_GT(b->position[1], 0.45f) << "it still stands on the floor";
    // A disabled geom leaves the structure by the next pass.
    GeomDisable(a->geoms);
    gPhysics->process(0.0f, 2);
    EXPECT_EQ(a->geoms->sweepIndex, -1);
}

} // namespace
} // namespace physics_sweep_space_test

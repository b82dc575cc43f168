// The characters' golden run: on the sample lake's shore, two test characters
// walk by their rig's walk animation, one sent to a point past a rock by a
// go-to-point command and one following it, each frame moved by its own
// movement and collision. Positions and headings are hashed.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "animation/character_info.h"
#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "characters/ai_controller_base.h"
#include "characters/character.h"
#include "core/mathutil.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_character.h"
#include "tools/formats/obstacle_scene.h"
#include "tools/formats/set_writers.h"
#include "tools/formats/skeletal_writers.h"
#include "world/navmesh.h"
#include "world/obsavoid.h"

namespace characters_character_golden_test {
namespace {

using testsupport::CTestCharacter;

// Builds a small world from sample files, puts two characters and a rock in it, and steps
// everything at a fixed rate for 600 frames. In each frame a character's animation, controller and
// movement run in turn, and the resulting positions feed both a running hash and a smallest
// distance to the rock. The closing checks bound where the pair ended and how near they passed,
// while the hash pins the whole path. The mesh, obstacle avoidance, random number and caches are
// globals, so they are set up first and cleared last.
TEST(CharacterGoldenRun, TwoWalkersOnTheLakeShoreRoundARock) {
    testsupport::TestDisc disc("golden");
    for (const auto& [path, bytes] : testsupport::sampleRigFiles()) disc.write(path.c_str(), bytes);
    disc.mount();
    initSkeletalSystem();
    // The sample disc's test lake, from its set source.
    std::string error;
    const std::string lake = testsupport::buildSetFileFromSource(
        std::string(KELVANE_SAMPLE_SOURCES) + "/sets/testlake.txt", error);
    ASSERT_FALSE(lake.empty()) << error;
    testsupport::CObstacleScene scene(lake);
    ASSERT_TRUE(scene.ok()) << scene.error();
    ASSERT_NE(gNavMesh->getPolyContaining(CVector(100.0f, 0.0f, 0.0f), 1, false), nullptr)
        << "the shore's mesh came with the set";
    testsupport::CTestObstacle rock;
    rock.place({110.0f, 0.0f, 0.0f}, 1.5f, 1.5f, 4.0f);
    gObstacleAvoidance->reset();
    // A fixed starting number keeps the hash repeatable from run to run.
    gRandomNumber = 1;

    {
        // The inner scope destroys characters and controllers before the globals are cleared
        // below.
        CTestCharacter walker, follower;
        CAiControllerBase walkerAi(&walker), followerAi(&follower);
        walker.aiController = &walkerAi;
        follower.aiController = &followerAi;
        const struct {
            CTestCharacter* c;
            CVector at;
            float heading;
        } starts[] = {{&walker, {92.0f, 0.0f, -12.0f}, 0.9f}, {&follower, {89.0f, 0.0f, -15.0f}, 0.0f}};
        int walk = -1, idle = -1;
        for (const auto& s : starts) {
            CTestCharacter& c = *s.c;
            c.model.setModelName("rig.bfm");
            c.collisionRadius = 1.0f;
            c.collisionHeight = 6.0f;
            DynamicString error;
            CStrList warnings;
            ASSERT_TRUE(c.setup(error, warnings)) << error.c_str();
            ASSERT_TRUE(c.model.hasSkeleton());
            char ignored[256];
            walk = c.model.getSkeletonPtr()->findAnimationByName("walk", ignored);
            idle = c.model.getSkeletonPtr()->findAnimationByName("idle", ignored);
            // Index 0 fails here too, not just a negative one. Both characters use the same rig,
            // so the indices from the last pass serve both.
            ASSERT_GT(walk, 0);
            ASSERT_GT(idle, 0);
            c.setAnimation(idle, 0.0f, 0.0f, 0);
            c.setPhysicsMode(CCharacter::ePhysicsModeKinematic);
            CMatrix facing;
            facing.genMatrix(CEulerAngles(0.0f, s.heading, 0.0f));
            c.warpTo(s.at, facing);
        }

        // The straight line from (92, -12) crosses x = 110 at z of about -0.35, almost through the
        // rock's centre, so the walker has to go round.
        const CVector dest(126.0f, 0.0f, 10.0f);
        testsupport::commandWalkAndFollow(walkerAi, dest, followerAi, 2.0f, -3.0f);

        constexpr float dt = 1.0f / 30;
        testsupport::SGoldenHash hash;
        float closestToRock = 1e30f;
        // 600 frames of 1/30 s make 20 seconds for a straight distance of about 40 ft.
        for (int frame = 0; frame < 600; ++frame) {
            // The walker finishes its move before the follower starts, so swapping them would
            // change what the follower reacts to and could change the hash.
            for (CTestCharacter* c : {&walker, &follower}) {
                // The walk while the controller asked to move last frame, else the idle.
                const int wanted = c->controls.z > 0.0f ? walk : idle;
                if (c->model.channels[0].animation != wanted) c->setAnimation(wanted, 0.0f, 0.2f, 0);
                c->processAutonomy(dt); // the animation's root motion
                // The turn limit is per frame: 3 radians a second gives 0.1 here.
                c->maxTurn = 3.0f * dt;
                c->aiController->updateTimers(dt);
                c->aiController->process(dt);
                c->process(dt); // swept through the set, turned
            }
            // Sampled only after both have moved; the minimum is shared by the two.
            for (CTestCharacter* c : {&walker, &follower}) {
                hash.mix(c->pos.get().x);
                hash.mix(c->pos.get().y);
                hash.mix(c->pos.get().z);
                hash.mix(c->orient.get().heading);
                closestToRock =
                    std::min(closestToRock, xzDistance(c->pos.get(), CVector(110.0f, 0.0f, 0.0f)));
            }
            gObstacleAvoidance->process(dt);
        }
        // The walker got there, round the rock, the follower kept up, and
        // both stayed on the shore.
        EXPECT_LT(xzDistance(walker.pos.get(), dest), 1.5f)
            << walker.pos.get().x << "," << walker.pos.get().z;
        // The follower's offset is in the walker's own axes, so its target swings round as the
        // walker turns.
        EXPECT_LT(xzDistance(follower.pos.get(), walker.b2w(CVector(2.0f, 0.0f, -3.0f))), 3.0f);
        // Distances run centre to centre: the rock's 1.5 plus the collision radius of 1.0 gives
        // 2.5.
        EXPECT_GT(closestToRock, 1.5f + 1.0f) << "never into the rock";
        EXPECT_LT(closestToRock, 4.0f) << "but close by it: the rock was in the way";
        for (CTestCharacter* c : {&walker, &follower}) EXPECT_NEAR(c->pos.get().y, 0.0f, 0.01f);
        // Covers every frame, so an intended change to movement needs a new value even when the
        // bounds above still hold.
        EXPECT_EQ(hash.value, 2600426340u);
        // The controllers were declared later and so are destroyed first; this leaves the
        // characters no pointer to them.
        walker.aiController = follower.aiController = nullptr;
        walker.model.setModelPtr(nullptr);
        follower.model.setModelPtr(nullptr);
    }
    rock.removeFromBsp();
    gNavMesh->empty();
    gObstacleAvoidance->reset();
    theCharacterInfoManager.reset();
    CDeformableModelCache::removeUnused(false);
    CSkeletonCache::removeUnused(false);
    CSkeletalAnimationFileCache::removeUnused(false);
}

} // namespace
} // namespace characters_character_golden_test

// The sample disc's fish rig, read from a disc through the caches as a fish
// reads it: every motion a fish's motion set looks up is there, bound to its
// file, and moves the body as its name says.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "animation/skeleton.h"
#include "animation/skeleton_modelinstance.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "core/xform.h"
#include "tests/support/disc_fixture.h"
#include "tools/formats/skeletal_writers.h"

namespace animation_fish_rig_test {

using namespace testsupport;

namespace {

// How a motion moves the body over its length, at its middle and its end.
enum class EMove {
    Still,   // neither moves nor turns
    Ahead,   // forward, level
    Left,    // turns to the left (heading falling), edging forward
    Right,   // turns to the right
    Leap,    // up a foot and more by its middle, level again at its end, ahead
    Circle,  // away from where it began by its middle, back there at its end
    Nudge,   // a little forward and back
    Surface, // up to the surface and ahead
};

TEST(FishRig, TheFullMotionSetHoldsEveryMotionMovingAsItsNameSays) {
    initSkeletalSystem();
    TestDisc disc("fishrig");
    for (const auto& [path, bytes] : fishRigFiles(sampleFishRig("LargeMouthBass")))
        disc.write(path.c_str(), bytes);
    disc.mount();
    DynamicString error;
    CStrList warnings;
    {
        CDeformableModelInstance instance;
        instance.setModelName("LargeMouthBass.bfm");
        ASSERT_TRUE(instance.cache(error, warnings, true)) << error.c_str();
        const CSkeleton* skeleton = instance.getSkeletonPtr();
        ASSERT_NE(skeleton, nullptr);

        // The motion set's 28 names, in its slot order.
        const struct {
            const char* name;
            EMove move;
        } motions[] = {
            {"Idle", EMove::Still},
            {"SlowSwim", EMove::Ahead},
            {"FastSwim", EMove::Ahead},
            {"TurnL", EMove::Left},
            {"TurnR", EMove::Right},
            {"TurnL_Fast", EMove::Left},
            {"TurnR_Fast", EMove::Right},
            {"SlowSwim_Cirle", EMove::Circle},
            {"SlowSwim_Feed", EMove::Ahead},
            {"FastSwim_Feed", EMove::Ahead},
            {"FightSwim", EMove::Ahead},
            {"Idle_AboveWater", EMove::Still},
            {"Slow_Glide", EMove::Ahead},
            {"Fast_Glide", EMove::Ahead},
            {"Jump_01_FastSwim", EMove::Leap},
            {"Jump_02_FastSwim", EMove::Leap},
            {"Jump_03", EMove::Leap},
            {"JumpFight", EMove::Leap},
            {"JumpFight_01", EMove::Leap},
            {"JumpFight_02", EMove::Leap},
            {"Fight", EMove::Still},
            {"Fight_02", EMove::Ahead},
            {"Strike_01", EMove::Ahead},
            {"Strike_02", EMove::Ahead},
            {"Nibble", EMove::Nudge},
            {"Ignore", EMove::Right},
            {"Escape_Hook", EMove::Ahead},
            {"Feed_Surface", EMove::Surface},
        };
        CAnimationVarContext context;
        for (const auto& m : motions) {
            const int index = skeleton->findAnimationByName(m.name, nullptr);
            ASSERT_GE(index, 0) << m.name;
            const CSkeletalAnimation& a = skeleton->animations[index];
            ASSERT_NE(a.animationFile, nullptr) << m.name << ": bound to its file";
            const float end = a.getEndFrame();
            ASSERT_GT(end, 0.0f) << m.name;
            CVector half, whole;
            CQuat halfTurn, wholeTurn;
            a.sumCanceledMovement(0.0f, end / 2.0f, &half, &halfTurn, false, context, skeleton);
            a.sumCanceledMovement(0.0f, end, &whole, &wholeTurn, false, context, skeleton);
            const float heading = quat2euler_L2P(wholeTurn).heading;
            switch (m.move) {
            case EMove::Still:
                EXPECT_EQ(whole.length(), 0.0f) << m.name;
                EXPECT_EQ(heading, 0.0f) << m.name;
                break;
            case EMove::Ahead:
                EXPECT_GT(whole.z, 0.0f) << m.name;
                EXPECT_EQ(whole.x, 0.0f) << m.name;
                EXPECT_EQ(whole.y, 0.0f) << m.name;
                EXPECT_EQ(heading, 0.0f) << m.name;
                break;
            case EMove::Left:
            case EMove::Right:
                EXPECT_GT(std::fabs(heading), 1.0f) << m.name << ": a turn of more than a radian";
                EXPECT_EQ(heading > 0.0f, m.move == EMove::Right) << m.name;
                EXPECT_GT(whole.length(), 0.0f) << m.name;
                break;
            case EMove::Leap:
                EXPECT_GT(half.y, 1.0f) << m.name << ": out of the water";
                EXPECT_NEAR(whole.y, 0.0f, 1e-4f) << m.name << ": back into it";
                EXPECT_GT(whole.z, 0.0f) << m.name;
                break;
            case EMove::Circle:
                EXPECT_GT(half.length(), 0.5f) << m.name;
                EXPECT_NEAR(whole.length(), 0.0f, 1e-4f) << m.name;
                break;
            case EMove::Nudge:
                EXPECT_GT(half.z, 0.0f) << m.name;
                EXPECT_NEAR(whole.length(), 0.0f, 1e-4f) << m.name;
                break;
            case EMove::Surface:
                EXPECT_GT(half.y, 0.0f) << m.name;
                EXPECT_GT(whole.z, 0.0f) << m.name;
                break;
            }
        }

        // The swims' speeds, in feet a second at 30 frames a second: the
        // fish's scales (x2.5 x1.5 for any swim) make the slow swim a cruise
        // of a few feet a second, and the fight's further x3.0 and at most
        // x3.5 keep the fast swim under 30 ft/s.
        const auto speed = [&](const char* name) {
            const CSkeletalAnimation& a = skeleton->animations[skeleton->findAnimationByName(name, nullptr)];
            CVector move;
            CQuat turn;
            a.sumCanceledMovement(0.0f, a.getEndFrame(), &move, &turn, false, context, skeleton);
            return move.z / (a.getEndFrame() / 30.0f);
        };
        const float cruise = speed("SlowSwim") * 2.5f * 1.5f;
        EXPECT_GT(cruise, 1.0f);
        EXPECT_LT(cruise, 5.0f);
        EXPECT_LT(speed("FastSwim") * 2.5f * 1.5f * 3.0f * 3.5f, 30.0f);
        EXPECT_GT(speed("FastSwim"), speed("SlowSwim"));
    }
    CDeformableModelCache::removeUnused(false);
    CSkeletonCache::removeUnused(false);
    CSkeletalAnimationFileCache::removeUnused(false);
}

} // namespace
} // namespace animation_fish_rig_test

// Bone sets, blend-node components, pose arithmetic, descriptors, the asset
// caches with their package chunks, and the animation index sets.

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "animation/animset.h"
#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/pyl_effects.h"
#include "tests/support/sound_bank_rig.h"
#include "tools/formats/skeletal_writers.h"

namespace animation_animation_test {

using namespace testsupport;

namespace {

// Serialises the rig to bytes and loads them back through the binary loader, so a test that edits
// the SkbSkeleton also exercises the file format. A failed load records a test failure but still
// returns s, so callers that depend on a binding assert it themselves.
CSkeleton* readRig(CSkeleton* s, const SkbSkeleton& data = sampleRigSkeleton()) {
    const std::string bytes = buildSkeleton(data);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    EXPECT_TRUE(s->loadStreamBinary(in, "rig.skb", error)) << error.c_str();
    return s;
}

// Prints the ranges in stored order with both ends inclusive, so one string comparison checks
// order, merging and count together.
std::string rangesOf(const CBoneSet& set) {
    std::string out;
    for (int i = 0; i < set.rangeCount; ++i)
        out += "[" + std::to_string(set.ranges[i].first) + "," + std::to_string(set.ranges[i].last) + "]";
    return out;
}

TEST(BoneSet, AddRangeMergesAndInserts) {
    CBoneSet set;
    set.addRange(0, 2);
    set.addRange(9, 12);
    set.addRange(5, 7);
    EXPECT_EQ(rangesOf(set), "[0,2][5,7][9,12]");
    // Ranges merge when they merely touch, not just when they overlap: 3 follows 2, 8 precedes 9,
    // and [5,7] lies inside, so three ranges collapse into [0,12].
    set.addRange(3, 8);
    EXPECT_EQ(rangesOf(set), "[0,12]");
    set.addRange(20, 20);
    set.addRange(14, 15);
    // Bone 13 closes the gap between 12 and 14, which joins [0,12] and [14,15]. Bones 16 to 19 are
    // still absent, so [20,20] stays separate.
    set.addRange(13, 13);
    EXPECT_EQ(rangesOf(set), "[0,15][20,20]");
    EXPECT_TRUE(set.contains(15));
    EXPECT_FALSE(set.contains(16));
    EXPECT_TRUE(set.contains(20));
}

TEST(BoneSetDeathTest, TheNinthRangeIsFatal) {
    CBoneSet set;
    // Single bones at 0, 3, 6 up to 21 leave two bones between neighbours, so nothing merges and
    // eight ranges are in use.
    for (int i = 0; i < 8; ++i) set.addRange(i * 3, i * 3);
    EXPECT_EQ(set.rangeCount, 8);
    // 40 and 41 touch no existing range, so they would need a ninth entry. The call ends the
    // process with code 70, which is why it has to run as a death test.
    EXPECT_EXIT(set.addRange(40, 41), testing::ExitedWithCode(70), "CBoneSet::addRange - too many blocks");
}

// With three inputs, x is clamped to 0 to 1 and spread over two segments. 0.51 * 2 = 1.02 lands in
// the second segment with u = 0.02, while 0.5 * 2 = 1.0 stays at the end of the first with u = 1,
// so a boundary belongs to the segment before it.
TEST(BlendNode, TweenComponents) {
    CBlendNode node;
    node.inputs[0] = 10;
    node.inputs[1] = 11;
    node.inputs[2] = 12;
    const struct {
        float x;
        int a, b;
        float u;
    } cases[] = {{0.5f, 10, 11, 1.0f},  {0.51f, 11, 12, 0.02f}, {0.0f, 10, 11, 0.0f},
                 {-3.0f, 10, 11, 0.0f}, {1.0f, 11, 12, 1.0f},   {7.0f, 11, 12, 1.0f}};
    for (const auto& c : cases) {
        int a, b;
        float u;
        // Asserts rather than expects, because a, b and u are uninitialised and mean nothing to
        // the checks below if the call fails.
        ASSERT_TRUE(node.getTweenComponents(a, b, u, c.x)) << c.x;
        EXPECT_EQ(a, c.a) << c.x;
        EXPECT_EQ(b, c.b) << c.x;
        EXPECT_NEAR(u, c.u, 1e-5f) << c.x;
    }
    // Inputs count from the front up to the first -1, so the 12 still held in inputs[2] is not
    // reached. One input leaves nothing to blend with: the call returns false and sets a to -1.
    node.inputs[1] = -1; // one leading input
    int a, b;
    float u;
    EXPECT_FALSE(node.getTweenComponents(a, b, u, 0.5f));
    EXPECT_EQ(a, -1);
}

// Takes the difference from a to b and adds it back to a: weight 1 has to reproduce b, and a
// fractional weight has to land between the two poses.
TEST(PoseArithmetic, DifferencesRoundTripAndTheNearOneWeightIsExact) {
    CSkeleton s;
    readRig(&s);
    // The rig's allBones set decides which elements are read and written, so these arrays must
    // have room for every bone in it.
    SPoseBone a[5], b[5], diff[5], out[5], near[5];
    for (int i = 0; i < 5; ++i) {
        a[i].rotation = quatRotAxis(0.2f * i, CVector(0, 1, 0));
        a[i].position = CVector(1.0f * i, 0, 0);
        a[i].scale = CVector(1, 2, 1);
        b[i].rotation = quatRotAxis(0.5f, CVector(1, 0, 0));
        b[i].position = CVector(0, 2.0f * i, 0);
        b[i].scale = CVector(2, 2, 0.5f);
    }
    computePoseDifference(diff, a, b, &s.allBones);
    applyDifferenceToPose(out, a, diff, 1.0f, &s.allBones);
    // A weight of 1.0005 counts as 1 and takes the same path, so the result is compared byte for
    // byte with out instead of within a tolerance.
    applyDifferenceToPose(near, a, diff, 1.0005f, &s.allBones);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(out[i].position.y, b[i].position.y, 1e-5f);
        EXPECT_NEAR(out[i].rotation.x, b[i].rotation.x, 1e-5f);
        EXPECT_NEAR(out[i].scale.z, 0.5f, 1e-6f);
        EXPECT_EQ(std::memcmp(&near[i], &out[i], sizeof out[i]), 0) << "the exact path";
    }
    SPoseBone half[5];
    applyDifferenceToPose(half, a, diff, 0.5f, &s.allBones);
    // Scale differences are ratios, and the weight acts as an exponent. Bone 1 goes from x scale 1
    // to 2, so half the difference gives 1 * 2^0.5 = 1.41421, not 1.5.
    EXPECT_NEAR(half[1].scale.x, std::sqrt(2.0f), 1e-5f);
    // The y scale is 2 in both poses, a ratio of 1, and the base value must come through without
    // rounding, hence the exact comparison.
    EXPECT_EQ(half[1].scale.y, 2.0f) << "a difference of exactly 1 keeps the base";
}

// A quarter of the way from a to b, worked by hand: position and scale move a
// quarter of their difference, the rotation a quarter of its angle (90 degrees
// about y gives 22.5); a bone outside the set keeps its pose.
TEST(PoseArithmetic, TweenMovesEveryTermOfTheSetsBones) {
    // Bone 1 is left out of the set on purpose, between two bones that are in it, to show that the
    // tween walks the ranges and skips the gap.
    CBoneSet set;
    set.addRange(0, 0);
    set.addRange(2, 2);
    SPoseBone a[3], b[3];
    // Start from the rest pose, so that terms not set below are known: zero position, unit scale
    // and no rotation, as the expected table relies on.
    for (SPoseBone& bone : a) bone.home();
    for (SPoseBone& bone : b) bone.home();
    a[0].position = CVector(1, 2, 3);
    a[0].scale = CVector(1, 2, 4);
    b[0].position = CVector(5, -2, 3);
    // The components are w, x, y, z, and each 0.7071 is the cosine or sine of 45 degrees, half of
    // the 90 degree turn.
    b[0].rotation = CQuat(0.70710678f, 0.0f, 0.70710678f, 0.0f);
    b[0].scale = CVector(3, 2, 0);
    a[1].position = CVector(7, 7, 7);
    b[1].position = CVector(-7, 0, 0);
    b[1].scale = CVector(9, 9, 9);
    a[2].scale = CVector(2, 2, 2);
    b[2].scale = CVector(0, 4, 2);
    // The result is written over a, so a is both the starting pose and the output. Unlike the
    // weighted difference above, scale moves linearly here: bone 0's z goes 4 + 0.25 * (0 - 4) =
    // 3.
    tweenPoses(a, b, 0.25f, &set);
    const struct {
        int bone;
        CVector position, scale;
        float w, y; // the rotation about y
    } expected[] = {
        {0, {2, 1, 3}, {1.5f, 2, 3}, 0.98078528f, 0.19509032f},
        {1, {7, 7, 7}, {1, 1, 1}, 1.0f, 0.0f},
        {2, {0, 0, 0}, {1.5f, 2.5f, 2}, 1.0f, 0.0f},
    };
    for (const auto& e : expected) {
        const SPoseBone& got = a[e.bone];
        EXPECT_TRUE(got.position.isCloseTo(e.position, 1e-6f)) << e.bone;
        EXPECT_TRUE(got.scale.isCloseTo(e.scale, 1e-6f))
            << e.bone << " scale " << got.scale.x << " " << got.scale.y << " " << got.scale.z;
        EXPECT_NEAR(got.rotation.w, e.w, 1e-6f) << e.bone;
        EXPECT_NEAR(got.rotation.y, e.y, 1e-6f) << e.bone;
        EXPECT_NEAR(got.rotation.x, 0.0f, 1e-6f) << e.bone;
        EXPECT_NEAR(got.rotation.z, 0.0f, 1e-6f) << e.bone;
    }
}

// Appends a copy of animation 1 that is flagged as mirrored and backwards, then compares its first
// frame with the last frame of the plain one.
TEST(Descriptor, MirrorBackwardsAndEndFrames) {
    SkbSkeleton data = sampleRigSkeleton();
    SkbAnimation back = data.animations[1];
    back.name = "back";
    back.flags = 0x2 | 0x1;
    back.next = -1;
    back.handOverTime = 0.5f;
    data.animations.push_back(back);
    const std::string idle = buildAnimation(sampleIdleAnimation());
    CInStreamMemory chunk(idle.data(), static_cast<int>(idle.size()));
    // The animation file goes into the cache before the skeleton is read, so the descriptors find
    // it while loading. The assertion on animationFile below confirms that.
    CSkeletalAnimationFileCache::packageHandler__ani(0, "idle.ani", chunk);
    CSkeleton s;
    readRig(&s, data);
    ASSERT_NE(s.animations[5].animationFile, nullptr);
    SPoseBone forward[5], backward[5];
    SGetPoseInfo q;
    q.animation = 1;
    // Frame 30 is the clip's last frame, so playing backwards from frame 0 has to give the same
    // pose.
    q.frame = 30.0f;
    q.pose = forward;
    s.getPoseFrame(q);
    q.animation = 5;
    q.frame = 0.0f;
    q.mirrored = true; // the descriptor's mirror and the query's cancel out
    q.pose = backward;
    s.getPoseFrame(q);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(backward[i].rotation.w, forward[i].rotation.w, 1e-6f) << i;
        EXPECT_NEAR(backward[i].position.y, forward[i].position.y, 1e-6f) << i;
    }
    // With no next animation the hand-over time still shortens the clip: 0.5 seconds at 30 frames
    // a second is 15 frames, and 30 - 15 = 15.
    EXPECT_EQ(s.animations[5].getEndFrame(), 15.0f);
    // Setting this flag makes the hand-over time not count, so the end moves back to the last
    // frame, 30.
    s.animations[5].flags |= 0x20;
    EXPECT_EQ(s.animations[5].getEndFrame(), 30.0f);
    // The skeleton must let go of its animation files first, since removeUnused keeps entries that
    // are still referenced and they would leak into later tests.
    s.freeMemory();
    CSkeletalAnimationFileCache::removeUnused(false);
}

TEST(BlendNode, LayersAtFrameZeroSweepAndRates) {
    SkbSkeleton data = sampleRigSkeleton();
    // Builds a descriptor that has a blend node and no file of its own. Inputs are indices into
    // the skeleton's animation list, with -1 for an unused place, and a variable of -1 means the
    // node reads none.
    const auto node = [](const char* name, int kind, std::array<int32_t, 5> inputs, int variable) {
        SkbAnimation a;
        a.name = name;
        a.hasNode = true;
        a.node = {kind, inputs, variable};
        return a;
    };
    // The sample rig already holds animations 0 to 4, so the appended ones start at 5. The cases
    // below use these indices directly, so the order of the push_backs matters.
    data.animations.push_back(node("layer2", 2, {2, 1, -1, -1, -1}, -1)); // 5: walk, plus idle - walk at 0
    data.animations.push_back(node("layer3", 3, {1, 2, 1, -1, -1}, -1));  // 6: idle, plus walk - idle at 0
    data.animations.push_back(node("sweep", 4, {1, -1, -1, -1, -1}, 0));  // 7: idle by speed
    // Both files are cached before the skeleton is read, so its clips bind at load and the nodes
    // have poses to combine.
    for (const auto& [name, file] :
         {std::pair{"idle.ani", sampleIdleAnimation()}, std::pair{"walk.ani", sampleWalkAnimation()}}) {
        const std::string bytes = buildAnimation(file);
        CInStreamMemory chunk(bytes.data(), static_cast<int>(bytes.size()));
        CSkeletalAnimationFileCache::packageHandler__ani(0, name, chunk);
    }
    CSkeleton s;
    readRig(&s, data);
    CAnimationVarContext context;
    context.set(&s.variables[0], 1.0f); // speed 1 of 0 to 2: half way
    // Every query carries the variable context, because the sweep node takes its frame from the
    // variable and not from the query.
    const auto pose = [&](int animation, float frame, SPoseBone* out) {
        SGetPoseInfo q;
        q.animation = animation;
        q.frame = frame;
        q.pose = out;
        q.varContext = &context;
        s.getPoseFrame(q);
    };
    const struct {
        const char* what;
        int animation;
        float frame;
        int same;
        float sameFrame;
        float fps;
    } cases[] = {
        {"Layer2 at frame 0 is its second input", 5, 0.0f, 1, 0.0f, 24.0f},
        {"Layer3 at frame 0 is its second input", 6, 0.0f, 2, 0.0f, 30.0f},
        {"Sweep plays its input at the variable's share of it", 7, 0.0f, 1, 15.0f, 30.0f},
    };
    for (const auto& c : cases) {
        SPoseBone got[5], want[5];
        pose(c.animation, c.frame, got);
        pose(c.same, c.sameFrame, want);
        for (int i = 0; i < 5; ++i) {
            // A quaternion and its negation are the same rotation, and the layer arithmetic may
            // return either, so only the size of w is compared.
            EXPECT_NEAR(std::fabs(got[i].rotation.w), std::fabs(want[i].rotation.w), 1e-4f)
                << c.what << " " << i;
            EXPECT_NEAR(got[i].position.x, want[i].position.x, 1e-4f) << c.what << " " << i;
            EXPECT_NEAR(got[i].position.z, want[i].position.z, 1e-4f) << c.what << " " << i;
        }
        EXPECT_EQ(s.animations[c.animation].getFPS(context, &s), c.fps) << c.what;
    }
    s.freeMemory();
    CSkeletalAnimationFileCache::removeUnused(false);
}

TEST(BlendNode, RootMotionOfTweenXAndLayerNodes) {
    // Two straight walks at right angles and of different lengths: "east" moves 2 along x over 11 frames
    // and does not turn, "north" moves 4 along z over 21 frames and turns as it goes.
    const auto key = [](int frame, float x, float y, float z) {
        AniKey k;
        k.frame = frame;
        k.x = x;
        k.y = y;
        k.z = z;
        return k;
    };
    AniFile east;
    east.frames = 11;
    east.rootTranslation = {0, {key(0, 0, 0, 0), key(10, 2, 0, 0)}};
    AniFile north;
    north.frames = 21;
    north.rootTranslation = {0, {key(0, 0, 0, 0), key(20, 0, 0, 4)}};
    AniKey still, turned;
    turned.frame = 20;
    // The rotation is given in the file's raw integer units. Its exact angle does not matter here,
    // as long as the turn is clearly visible, which the assertion on whole.w checks later.
    turned.v = {6000, 0, 0, 0};
    north.rootRotation = {8, {still, turned}};
    // These must be cached before readRig, so that the clips appended below bind to them by file
    // name.
    for (const auto& [name, file] : {std::pair{"east.ani", east}, std::pair{"north.ani", north}}) {
        const std::string bytes = buildAnimation(file);
        CInStreamMemory chunk(bytes.data(), static_cast<int>(bytes.size()));
        CSkeletalAnimationFileCache::packageHandler__ani(0, name, chunk);
    }
    SkbSkeleton data = sampleRigSkeleton();
    const auto clip = [](const char* name, const char* file, int frames) {
        SkbAnimation a;
        a.name = name;
        a.file = file;
        a.frames = frames;
        return a;
    };
    const auto node = [](const char* name, int kind, std::array<int32_t, 5> inputs, int variable) {
        SkbAnimation a;
        a.name = name;
        a.hasNode = true;
        a.node = {kind, inputs, variable};
        return a;
    };
    // The number after each line is the resulting index. Nodes refer to earlier entries by it,
    // such as inputs 5 and 6 for east and north, so inserting an entry means renumbering both the
    // nodes and the cases.
    data.animations.push_back(clip("east", "east.ani", 11));                 // 5
    data.animations.push_back(clip("north", "north.ani", 21));               // 6
    data.animations.push_back(node("tween", 1, {5, 6, -1, -1, -1}, 0));      // 7
    data.animations.push_back(node("tweenStill", 1, {1, 6, -1, -1, -1}, 0)); // 8: idle has no root motion
    data.animations.push_back(node("layer2", 2, {6, 5, -1, -1, -1}, -1));    // 9
    data.animations.push_back(node("layer3", 3, {5, 5, 6, -1, -1}, -1));     // 10
    data.animations.push_back(node("sweep", 4, {6, -1, -1, -1, -1}, 0));     // 11
    CSkeleton s;
    readRig(&s, data);
    ASSERT_NE(s.animations[6].animationFile, nullptr);
    // Over east's frames 0 to 5 east moves (1, 0, 0); north, matched to its length, plays 0 to 10 and
    // moves (0, 0, 2). The blend turns the direction on the circle and blends the lengths, so a quarter
    // of the way it points 22.5 degrees off x with length 1.25, where a straight mix would be shorter.
    const float c225 = std::cos(0.3926991f), s225 = std::sin(0.3926991f), h = std::sqrt(0.5f);
    const struct {
        const char* what;
        int animation;
        float speed; // 0 to 2: u is half of it
        float from, to;
        bool mirrored;
        int bits;
        CVector move;
    } cases[] = {
        {"u 0 is the first input", 7, 0.0f, 0, 5, false, 1, {1, 0, 0}},
        {"u 1 is the second input at its matched frames", 7, 2.0f, 0, 5, false, 1, {0, 0, 2}},
        {"u 0.5 turns half way and blends the length", 7, 1.0f, 0, 5, false, 1, {1.5f * h, 0, 1.5f * h}},
        {"u 0.25 turns a quarter of the way", 7, 0.5f, 0, 5, false, 1, {1.25f * c225, 0, 1.25f * s225}},
        {"mirrored negates x", 7, 1.0f, 0, 5, true, 1, {-1.5f * h, 0, 1.5f * h}},
        {"one still input mixes straight", 8, 0.5f, 0, 15, false, 0, {0, 0, 0.5f}},
        {"Layer2 moves as input 0", 9, 1.0f, 0, 10, false, 3, {0, 0, 2}},
        {"Layer3 moves as input 2", 10, 1.0f, 0, 10, false, 3, {0, 0, 2}},
        {"Sweep does not move", 11, 1.0f, 0, 10, false, 0, {0, 0, 0}},
    };
    CAnimationVarContext context;
    for (const auto& c : cases) {
        context.set(&s.variables[0], c.speed);
        // The outputs start at values no case expects, so a call that returns without writing the
        // movement fails, which matters most for the sweep's zero.
        CVector move(9, 9, 9);
        CQuat turn(0, 1, 0, 0);
        EXPECT_EQ(s.animations[c.animation].sumCanceledMovement(c.from, c.to, &move, &turn, c.mirrored,
                                                                context, &s),
                  c.bits)
            << c.what;
        EXPECT_NEAR(move.x, c.move.x, 1e-4f) << c.what;
        EXPECT_NEAR(move.y, c.move.y, 1e-4f) << c.what;
        EXPECT_NEAR(move.z, c.move.z, 1e-4f) << c.what;
    }
    // The turn is slerped: half way, turning twice gives north's whole turn over its matched span.
    CVector move;
    CQuat whole, half;
    // Speed 2 is u = 1, so this is north's turn alone. Speed 1 is u = 0.5, half way from east,
    // which does not turn.
    context.set(&s.variables[0], 2.0f);
    s.animations[7].sumCanceledMovement(0, 5, &move, &whole, false, context, &s);
    // Without a visible turn, whole and half would both be near identity and the comparison below
    // would pass whatever the blend did.
    ASSERT_LT(whole.w, 0.999f) << "north turns";
    context.set(&s.variables[0], 1.0f);
    s.animations[7].sumCanceledMovement(0, 5, &move, &half, false, context, &s);
    const CQuat twice = half * half;
    EXPECT_NEAR(twice.w, whole.w, 1e-4f);
    EXPECT_NEAR(twice.x, whole.x, 1e-4f);
    EXPECT_NEAR(twice.y, whole.y, 1e-4f);
    EXPECT_NEAR(twice.z, whole.z, 1e-4f);
    s.freeMemory();
    CSkeletalAnimationFileCache::removeUnused(false);
}

// --- caches --------------------------------------------------------------------------------

class Caches : public testing::Test {
protected:
    void SetUp() override { initSkeletalSystem(); }
    // The order follows the references: models hold skeletons and skeletons hold animation files.
    // Removing users first drops their counts, so the next call can remove what they held.
    void TearDown() override {
        CDeformableModelCache::removeUnused(false);
        CSkeletonCache::removeUnused(false);
        CSkeletalAnimationFileCache::removeUnused(false);
    }
    // Caches the sample walk under the given name. The entry starts without references, so the
    // next removeUnused drops it unless the test adds one or a waiting descriptor binds to it.
    static void ani(const char* name) {
        const std::string bytes = buildAnimation(sampleWalkAnimation());
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        CSkeletalAnimationFileCache::packageHandler__ani(0, name, in);
    }
};

TEST_F(Caches, ReleasingMovesTheLastEntryDown) {
    ani("a.ani");
    ani("b.ani");
    ani("c.ani");
    ASSERT_EQ(CSkeletalAnimationFileCache::used, 3);
    CSkeletalAnimationFileCacheEntry* a = CSkeletalAnimationFileCache::entries[0];
    CSkeletalAnimationFileCacheEntry* c = CSkeletalAnimationFileCache::entries[2];
    CSkeletalAnimationFileCache::addReference(a);
    CSkeletalAnimationFileCache::addReference(c);
    // This was a's last reference, so the entry goes at once. The last entry, c, moves from slot 2
    // to slot 0, its own slot number is updated and the vacated place is set to null. Indices into
    // entries are therefore not stable across a release, while pointers to surviving entries are.
    CSkeletalAnimationFileCache::removeReference(a);
    EXPECT_EQ(CSkeletalAnimationFileCache::used, 2);
    EXPECT_EQ(CSkeletalAnimationFileCache::entries[0], c);
    EXPECT_EQ(c->slot, 0);
    EXPECT_EQ(CSkeletalAnimationFileCache::entries[2], nullptr);
    CSkeletalAnimationFileCache::removeReference(nullptr); // ignored
    // removeUnused drops b (never referenced) and keeps c in order.
    ani("d.ani");
    // The lookup ignores case, and the reference is what lets d.ani survive the removeUnused that
    // follows.
    CSkeletalAnimationFileCache::addReference(CSkeletalAnimationFileCache::findByName("D.ANI"));
    // The array holds c, b, d at this point. Dropping b closes the gap without changing the order,
    // so d gets slot 1. This differs from a single release, which moves the last entry into the
    // hole.
    CSkeletalAnimationFileCache::removeUnused(false);
    ASSERT_EQ(CSkeletalAnimationFileCache::used, 2);
    EXPECT_EQ(CSkeletalAnimationFileCache::entries[0], c);
    EXPECT_STREQ(CSkeletalAnimationFileCache::entries[1]->getName(), "d.ani");
    EXPECT_EQ(CSkeletalAnimationFileCache::entries[1]->slot, 1);
    CSkeletalAnimationFileCache::removeReference(c);
    // Releasing c moved d.ani down to slot 0, so entries[0] now names the other entry and the
    // cache ends up empty.
    CSkeletalAnimationFileCache::removeReference(CSkeletalAnimationFileCache::entries[0]);
    EXPECT_EQ(CSkeletalAnimationFileCache::used, 0);
}

// Fills each cache to its capacity, after which one more allocation has to return null and write a
// message naming the limit. The same error string is reused, so each message must replace the one
// before it.
TEST_F(Caches, FullCachesSayTheirSize) {
    DynamicString error;
    for (int i = 0; i < CSkeletonCache::kCapacity; ++i)
        ASSERT_NE(CSkeletonCache::allocFromCache(error), nullptr);
    EXPECT_EQ(CSkeletonCache::allocFromCache(error), nullptr);
    EXPECT_STREQ(error.c_str(), "Skeleton cache full. The cache can store a maximum of 60 files.\n");
    for (int i = 0; i < CDeformableModelCache::kCapacity; ++i)
        ASSERT_NE(CDeformableModelCache::allocFromCache(error), nullptr);
    EXPECT_EQ(CDeformableModelCache::allocFromCache(error), nullptr);
    EXPECT_STREQ(error.c_str(), "Deformable Model cache full. The cache can store a maximum of 60 files.");
    for (int i = 0; i < CSkeletalAnimationFileCache::kCapacity; ++i)
        ASSERT_NE(CSkeletalAnimationFileCache::allocFromCache(error), nullptr);
    EXPECT_EQ(CSkeletalAnimationFileCache::allocFromCache(error), nullptr);
    EXPECT_STREQ(error.c_str(), "Animation file cache full. The cache can store a maximum of 200 files.\n");
}

TEST_F(Caches, PackageSkeletonsWaitForRemoveUnusedAndAreFoundAsSkl) {
    const std::string bytes = buildSkeleton(sampleRigSkeleton());
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CSkeletonCache::packageHandler__skl(0, "rig.skl", in);
    ASSERT_EQ(CSkeletonCache::used, 1);
    // Name lookup ignores case but not the extension, as the next check shows.
    EXPECT_NE(CSkeletonCache::findByName("RIG.skl"), nullptr);
    EXPECT_EQ(CSkeletonCache::findByName("rig.skb"), nullptr) << "stored under .skl only";
    // The search goes by animation name across the cached skeletons and returns the descriptor
    // inside the skeleton itself, not a copy, so the result lives no longer than that skeleton.
    EXPECT_EQ(CSkeletonCache::getSkeletalAnimation("walk"), &CSkeletonCache::entries[0]->animations[2]);
    EXPECT_EQ(CSkeletonCache::getSkeletalAnimation("run"), nullptr);
    CSkeletonCache::removeUnused(false);
    EXPECT_EQ(CSkeletonCache::used, 0);
}

TEST_F(Caches, AnAnimationLoadedLaterBindsToWaitingDescriptors) {
    const std::string bytes = buildSkeleton(sampleRigSkeleton());
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CSkeletonCache::packageHandler__skl(0, "rig.skl", in);
    CSkeleton* s = CSkeletonCache::entries[0];
    // The skeleton loads without its animation files: the descriptor stays unbound instead of
    // failing the load.
    EXPECT_EQ(s->animations[2].animationFile, nullptr);
    // Caching the file fills in the waiting descriptor, which takes one reference and has a frame
    // count of 21 afterwards.
    ani("walk.ani");
    CSkeletalAnimationFileCacheEntry* walk = CSkeletalAnimationFileCache::findByName("walk.ani");
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(s->animations[2].animationFile, walk);
    EXPECT_EQ(walk->referenceCount, 1);
    EXPECT_EQ(s->animations[2].frameCount, 21);
    // Nothing references the skeleton, so it goes and gives back its one reference to walk, which
    // removes that entry too. s and walk must not be used after this.
    CSkeletonCache::removeUnused(false);
    EXPECT_EQ(CSkeletalAnimationFileCache::findByName("walk.ani"), nullptr) << "released with its skeleton";
}

TEST_F(Caches, ModelChunksHeaderThenData) {
    const std::string skl = buildSkeleton(sampleRigSkeleton());
    CInStreamMemory skeletonIn(skl.data(), static_cast<int>(skl.size()));
    // The skeleton has to be cached first, since the model's data chunk binds to it as soon as it
    // is read.
    CSkeletonCache::packageHandler__skl(0, "rig.skl", skeletonIn);
    const std::string bfm = buildSkinnedModel(sampleRigModel());
    CInStreamMemory header(bfm.data(), static_cast<int>(bfm.size()));
    CDeformableModelCache::packageHandler__sdfm(0, "rig.dfm", header);
    CDeformableModelCacheEntry* m = CDeformableModelCache::findByName("rig.dfm");
    ASSERT_NE(m, nullptr);
    // The header chunk creates the entry but leaves it waiting and without a skeleton, so finding
    // a model by name does not mean it is ready to use.
    EXPECT_EQ(m->waitingForData, 1);
    EXPECT_EQ(m->skeleton, nullptr);
    CInStreamMemory data(bfm.data(), static_cast<int>(bfm.size()));
    CDeformableModelCache::packageHandler__dfm(0, "rig.dfm", data);
    EXPECT_EQ(m->waitingForData, 0);
    EXPECT_EQ(m->skeleton, CSkeletonCache::entries[0]) << "cached at once";
    // Both chunks are fed the same full bytes, and the data handler stops reading at the end of
    // the header.
    EXPECT_EQ(data.tell(), m->headerSize);
    EXPECT_EQ(CSkeletonCache::entries[0]->referenceCount, 1);
    CInStreamMemory again(bfm.data(), static_cast<int>(bfm.size()));
    CDeformableModelCache::packageHandler__dfm(0, "rig.dfm", again);
    // The model no longer waits for data, so the handler returns before reading from the stream,
    // and the skeleton is not referenced twice.
    EXPECT_EQ(again.tell(), 0) << "a second chunk does nothing";
    DynamicString error;
    CStrList warnings;
    // Loading a model that is already cached returns the same entry and adds a reference, the
    // first one here, so the removeRef below takes it out of the cache.
    CDeformableModel* loaded = CDeformableModelCache::load("rig.dfm", error, warnings);
    EXPECT_EQ(loaded, m);
    EXPECT_EQ(m->referenceCount, 1);
    loaded->removeRef(true);
    EXPECT_EQ(CDeformableModelCache::findByName("rig.dfm"), nullptr);
}

TEST_F(Caches, MemoryReports) {
    // Cached in reverse alphabetical order, so the sorted report further down cannot pass by
    // following slot order.
    ani("b.ani");
    ani("a.ani");
    CSkeletalAnimationFileCache::addReference(CSkeletalAnimationFileCache::entries[0]);
    CSkeletalAnimationFileCache::addReference(CSkeletalAnimationFileCache::entries[1]);
    // Collects everything printed in a string. Both output calls are overridden, so text arrives
    // in order whether it is written by the character or by the block.
    struct CText : COutStream {
        std::string s;
        int putChar(unsigned char c) override {
            s += static_cast<char>(c);
            return 0;
        }
        int write(const void* d, int n) override {
            s.append(static_cast<const char*>(d), static_cast<size_t>(n));
            return n;
        }
    } out;
    skeletalModelMemoryUsageReport(out, false);
    EXPECT_EQ(out.s.substr(0, 14), "2 animations: ");
    EXPECT_NE(out.s.find("0 skeletons: 0.0K\n0 skeletal models: 0.0K\n"), std::string::npos) << out.s;
    out.s.clear();
    CSkeletalAnimationFileCache::memoryUsageReport(out, true);
    EXPECT_EQ(out.s.substr(0, 46), "Animation                                     ");
    EXPECT_LT(out.s.find("a.ani"), out.s.find("b.ani")) << "sorted by name";
    EXPECT_NE(out.s.find("TOTAL for 2 animations"), std::string::npos);
    // Entry 0 is released twice on purpose: after the first release the remaining entry has moved
    // into slot 0.
    CSkeletalAnimationFileCache::removeReference(CSkeletalAnimationFileCache::entries[0]);
    CSkeletalAnimationFileCache::removeReference(CSkeletalAnimationFileCache::entries[0]);
}

using CachesDeathTest = Caches;

TEST_F(CachesDeathTest, KillWithReferencesAndNullReferencesAreFatal) {
    // Each EXPECT_EXIT statement runs in a child process, so the caches of the test itself are
    // unchanged afterwards. The message is a regular expression, which is why brackets and
    // asterisks are escaped further down.
    EXPECT_EXIT(CSkeletalAnimationFileCache::addReference(nullptr), testing::ExitedWithCode(70),
                "CSkeletalAnimationFileCache::addReference - can't add reference to NULL animation!");
    EXPECT_EXIT(CSkeletonCache::addReference(nullptr), testing::ExitedWithCode(70),
                "SkeletonCache::addReference - can't add reference to NULL skeleton!");
    EXPECT_EXIT(CDeformableModelCache::addReference(nullptr), testing::ExitedWithCode(70),
                "CDeformableModelCache::addReference - can't add reference to NULL dfm!");
    ani("held.ani");
    // The outstanding reference is what makes shutting down fatal. It still exists in this process
    // after the death test, so it is released at the end.
    CSkeletalAnimationFileCache::addReference(CSkeletalAnimationFileCache::entries[0]);
    EXPECT_EXIT(killSkeletalSystem(), testing::ExitedWithCode(70),
                "1 animation\\(s\\) left in the animation file cache.  See debug output for more info.");
    // The version is stored at the start of the file, so overwriting the first byte with 9 makes
    // the loader reject the chunk. A package has no caller to hand the error to, and the handler
    // ends the process.
    EXPECT_EXIT(
        {
            std::string bad = buildAnimation(sampleWalkAnimation());
            bad[0] = 9;
            CInStreamMemory in(bad.data(), static_cast<int>(bad.size()));
            CSkeletalAnimationFileCache::packageHandler__ani(0, "bad.ani", in);
        },
        testing::ExitedWithCode(70),
        "\\*\\*ERROR\\*\\* Failed to load animation bad.ani from package.  Incorrect version 9.  Current "
        "version is 7.");
    CSkeletalAnimationFileCache::removeReference(CSkeletalAnimationFileCache::entries[0]);
}

// --- animation index sets ------------------------------------------------------------------

TEST(AnimSets, ResetAndCopy) {
    CAnimSetFish fish;
    for (uint16_t s : fish.slots) EXPECT_EQ(s, kNoAnimation);
    CAnimSet set;
    EXPECT_EQ(set.slots[96], kNoAnimation);
    set.slots[96] = 4;
    set.slots[97] = 5;
    set.slots[0] = 1;
    // A reset clears slot 0 but leaves slots 96 and 97 as they were, although a newly built set
    // starts with slot 96 empty too.
    set.reset();
    EXPECT_EQ(set.slots[0], kNoAnimation);
    EXPECT_EQ(set.slots[96], 4);
    EXPECT_EQ(set.slots[97], 5);
    CAnimSet copy;
    copy = set;
    EXPECT_EQ(copy.slots[97], 5);
    CAnimSetAngler angler;
    CAnimSetNPC npc;
    EXPECT_EQ(angler.slots[19], kNoAnimation);
    EXPECT_EQ(npc.slots[12], kNoAnimation);
}

// An animation caches the cue of each of its sound events: a cue whose sample
// file the disc lacks is named in the warnings; a cue the bank lacks says
// nothing; caching never fails.
TEST(AnimationSoundEvents, CachingNamesTheSampleFilesTheEventsCuesLack) {
    using testsupport::CueState;
    using testsupport::SoundBankRig;
    // Listed in the order of the events, because the comparison below also checks the order of the
    // warnings.
    const std::vector<std::string> named = {SoundBankRig::missingSampleWarning("footstep"),
                                            SoundBankRig::missingSampleWarning("grunt")};
    for (CueState state : testsupport::kCueStates) {
        SCOPED_TRACE(describe(state));
        // A new rig for each state, so cues and samples from one state cannot satisfy the next.
        SoundBankRig sound;
        sound.loadAs(state, {{"footstep", 0.5f, false}, {"grunt", 0.5f, false}});
        CSkeletalAnimation animation;
        animation.soundEventCount = 2;
        // The braces zero the array, so fields the test does not set, including the sound handle
        // checked below, start out empty.
        animation.soundEvents = new SAnimationSoundEventData[2]{};
        std::strcpy(animation.soundEvents[0].soundName, "footstep");
        std::strcpy(animation.soundEvents[1].soundName, "grunt");
        DynamicString error;
        CStrList warnings;
        EXPECT_TRUE(animation.cacheSoundsAndEffects(error, warnings));
        EXPECT_EQ(SoundBankRig::cueWarnings(warnings),
                  state == CueState::kSampleMissing ? named : std::vector<std::string>{});
        // The return value is true in every state, so the handle is what tells a cached cue from
        // one that is missing.
        EXPECT_EQ(static_cast<bool>(animation.soundEvents[0].sound), state == CueState::kCached);
    }
}

// An animation caches the effect of each of its effect events: one that
// cannot be cached (its file missing, cut, zeroed or flipped) is named in the
// warnings; caching never fails.
TEST(AnimationEffectEvents, CachingNamesTheEffectsThatCannotBeCached) {
    const char* const kEffect = "fx_water_splash_fish.pyl";
    testsupport::TestDisc disc{"animation_effects"};
    for (const testsupport::GameEffectState& state : testsupport::kGameEffectStates) {
        SCOPED_TRACE(state.what);
        // Puts the effect file on the test disc in this state before caching, since
        // cacheSoundsAndEffects looks the effect up by name.
        testsupport::putGameEffectAs(state, kEffect, disc);
        CSkeletalAnimation animation;
        animation.effectEventCount = 1;
        animation.effectEvents = new SAnimationEffectEventData[1]{};
        std::strcpy(animation.effectEvents[0].effectName, kEffect);
        DynamicString error;
        CStrList warnings;
        // A damaged or missing effect still returns true, so a caller learns of it from the
        // warnings and not from the result.
        EXPECT_TRUE(animation.cacheSoundsAndEffects(error, warnings));
        EXPECT_EQ(testsupport::effectWarnings(warnings), testsupport::gameEffectWarnings(state, kEffect));
    }
    // The effect cache belongs to a global and outlives this test, so it is emptied to keep these
    // effects away from later ones.
    gPyrelle->resetEffectCache();
}

} // namespace
} // namespace animation_animation_test

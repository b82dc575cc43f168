// Skinned model instances: channels, starting and advancing animations,
// tweens, events, root motion, posing, blends, overrides, tags, bounds,
// parts and the drawing snapshot; and the golden run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "animation/skeleton_modelinstance.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "particles/pyrelle.h"
#include "render/display_list.h"
#include "tools/formats/skeletal_writers.h"

namespace animation_modelinstance_test {

using namespace testsupport;

namespace {

// Puts the rig's animation files into the file cache as package chunks.
void cacheRigAnimations() {
    // bind runs this before it loads the skeleton, so the files are already in the cache when the
    // skeleton's animations need them.
    const std::pair<const char*, AniFile> files[] = {{"idle.ani", sampleIdleAnimation()},
                                                     {"walk.ani", sampleWalkAnimation()}};
    for (const auto& [name, data] : files) {
        const std::string bytes = buildAnimation(data);
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        CSkeletalAnimationFileCache::packageHandler__ani(0, name, in);
    }
}

// Records what the instance hands its poser.
class CRecordingPoser : public IDeformableModelPoser {
public:
    // Keeps the event's frame, not its other fields, so tests can compare plain lists of frames in
    // firing order.
    void animationEventHandler(const SAnimationEvent* event) override { events.push_back(event->frame); }
    void onAnimationChange(CAnimInfo& info) override { changes.push_back(info.animation); }
    std::vector<int> events;
    std::vector<int> changes;
};

// Fixture that writes a skeleton and a model to bytes, loads them through the real stream loaders
// and binds an instance to them, with a recording poser attached. Tests needing other data replace
// the objects and call bind again.
class Instance : public testing::Test {
protected:
    // The order matters: animation files, skeleton, model, the model's link to the skeleton, and
    // last the instance, which takes its bones from the bound model. A failed ASSERT leaves bind
    // alone; the calling test goes on.
    void bind(const SkbSkeleton& data, const BfmModel& shape = sampleRigModel()) {
        cacheRigAnimations();
        const std::string skb = buildSkeleton(data);
        CInStreamMemory skeletonIn(skb.data(), static_cast<int>(skb.size()));
        DynamicString error;
        ASSERT_TRUE(skeleton->loadStreamBinary(skeletonIn, "rig.skb", error)) << error.c_str();
        const std::string bfm = buildSkinnedModel(shape);
        CInStreamMemory modelIn(bfm.data(), static_cast<int>(bfm.size()));
        ASSERT_TRUE(model->loadHeaderChecked(modelIn, "rig.bfm", error, nullptr)) << error.c_str();
        model->setSkeletonPtr(skeleton.get(), error);
        instance->setModelName("rig.bfm");
        instance->setModelPtr(model.get());
        instance->setPoser(&poser);
    }
    void SetUp() override { bind(sampleRigSkeleton()); }
    void TearDown() override {
        // Released from user to used: the instance points to the model, and the model to the
        // skeleton. Once they are gone, the file cache can drop what nothing uses any more.
        instance.reset();
        model.reset();
        skeleton.reset();
        CSkeletalAnimationFileCache::removeUnused(false);
    }

    std::unique_ptr<CSkeleton> skeleton = std::make_unique<CSkeleton>();
    std::unique_ptr<CDeformableModel> model = std::make_unique<CDeformableModel>();
    std::unique_ptr<CDeformableModelInstance> instance = std::make_unique<CDeformableModelInstance>();
    CRecordingPoser poser;
};

// Positions in the sample skeleton's animation list. 0 stands for no animation and 4 is the last
// valid index, which is why the death test below takes 5.
constexpr int kIdle = 1, kWalk = 2, kMove = 3, kWave = 4;

TEST_F(Instance, BindingMakesChannelZeroAndPosesHome) {
    EXPECT_EQ(instance->boneCount, 5);
    EXPECT_EQ(instance->channelCount, 1);
    EXPECT_STREQ(instance->channels[0].name, "Full Model");
    EXPECT_EQ(instance->getSkeletonPtr(), skeleton.get());
    const CVector head = instance->getBoneOrgInBodySpace(2);
    EXPECT_FLOAT_EQ(head.y, 2.25f) << "the default origins summed up the chain";
    EXPECT_FLOAT_EQ(model->modelBoneOrigins[2].y, 2.25f);
    EXPECT_FALSE(instance->channels[0].isActive()) << "animation 0 is no animation";
}

// addChannel returns the slot, in order of creation, while channelOrder holds the order of
// application. The channel at -1.0 goes before channel 0, and the two at 1.0 keep the order in
// which they were added. Four slots are the limit, so the fifth add gives -1.
TEST_F(Instance, ChannelsApplyInPriorityOrder) {
    EXPECT_EQ(instance->addChannel(1.0f, -1, "upper", eChannelReplace), 1);
    EXPECT_EQ(instance->addChannel(1.0f, 1, "second upper", eChannelAdditive), 2);
    EXPECT_EQ(instance->addChannel(-1.0f, 3, "HeadLook", eChannelHeadLook), 3);
    EXPECT_EQ(instance->addChannel(5.0f, -1, "EyeLook", eChannelEyeLook), -1) << "full";
    const uint8_t order[] = {3, 0, 1, 2};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(instance->channelOrder[i], order[i]) << i;
    // Names are matched without regard to case.
    EXPECT_EQ(instance->findChannelByName("SECOND upper"), 2);
    // A channel rooted at a bone covers it and its descendants as one range of indices: bone 1
    // takes 1 to 4, while bone 3 has no children and takes just itself.
    EXPECT_EQ(instance->channels[2].boneSet.ranges[0].first, 1);
    EXPECT_EQ(instance->channels[2].boneSet.ranges[0].last, 4);
    EXPECT_EQ(instance->channels[3].boneSet.ranges[0].last, 3);
    // Variables a channel does not set itself are looked up in the instance's context.
    EXPECT_EQ(instance->channels[1].varContext.parent, &instance->varContext);
}

TEST_F(Instance, ASecondLookChannelIsRefused) {
    EXPECT_EQ(instance->addChannel(1.0f, -1, "HeadLook", eChannelHeadLook), 1);
    // Refused because a head look channel exists already, not for want of room: two of the four
    // slots are in use.
    EXPECT_EQ(instance->addChannel(1.0f, -1, "again", eChannelHeadLook), -1);
}

TEST_F(Instance, StartingAnimations) {
    // The idle has 30 frames, so 40 lies past its end.
    instance->setAnimation(kIdle, 40.0f, 0.0f, 0);
    EXPECT_EQ(instance->channels[0].frame, 0.0f) << "a start beyond the last frame starts at 0";
    EXPECT_EQ(instance->channels[0].tween, 0.0f) << "no tween time: a cut";
    // A negative tween time asks for the default. The tween weight starts at 1 and falls at 1 /
    // 0.2 = 5 a second.
    instance->setAnimation(kWalk, 3.0f, -1.0f, 0);
    EXPECT_EQ(instance->channels[0].tween, 1.0f);
    EXPECT_FLOAT_EQ(instance->channels[0].tweenRate, 5.0f) << "the default 0.2 s";
    EXPECT_EQ(instance->channels[0].previousAnimation, kIdle);
    EXPECT_EQ(instance->channels[0].frame, 3.0f);
    instance->setAnimation(kIdle, 0.0f, 0.0f, 0);
    EXPECT_EQ(instance->channels[0].previousAnimation, -1) << "a cut clears a running tween";
    EXPECT_EQ(instance->channels[0].tweenPose, nullptr);

    const struct {
        int mode;
        bool before, after;
    } mirrors[] = {{0, true, true}, {1, true, false}, {1, false, true}, {2, false, true}, {3, true, false}};
    // With a tween, mode 0 keeps the channel's flag, mode 1 flips it, mode 2 sets it and mode 3
    // clears it. The flag is written directly first, so each row starts from a known state.
    for (const auto& m : mirrors) {
        instance->channels[0].mirrored = m.before;
        CAnimInfo info;
        info.animation = kWalk;
        info.tweenTime = 0.1f;
        info.mirrorMode = m.mode;
        instance->setAnimation(info);
        EXPECT_EQ(instance->channels[0].mirrored, m.after) << "mode " << m.mode;
    }
    CAnimInfo cut;
    cut.animation = kWalk;
    // The same mode 0 as the first row above, but without a tween: the cut clears the channel
    // before the mode is looked at, so there is no old flag left to keep.
    cut.tweenTime = 0.0f;
    instance->channels[0].mirrored = true;
    instance->setAnimation(cut);
    EXPECT_FALSE(instance->channels[0].mirrored) << "mode 0 without a tween takes the cleared flag";
}

TEST_F(Instance, LoopsFireEventsAgainAndAnEventAtTheFrameFiresAtOnce) {
    instance->setAnimation(kIdle, 10.0f, 0.0f, 0);
    // A ten-thousandth of a second at 30 frames a second is 0.003 frames, enough to show that
    // firing the event does not use up the step's time.
    instance->advance(0.0001f);
    ASSERT_EQ(poser.events.size(), 1u) << "the event at the current frame";
    EXPECT_EQ(poser.events[0], 10);
    EXPECT_NEAR(instance->channels[0].frame, 10.003f, 1e-5f) << "then the time plays on";
    poser.events.clear();
    instance->advance(1.0f); // 30 frames: 10 -> 20 (event), -> 30, wrap, -> 10 (event)
    // The event at 10 does not fire at the start of this step, since playback already stands at
    // 10.003. It fires once, after the wrap.
    EXPECT_EQ(poser.events, (std::vector<int>{20, 10}));
    EXPECT_NEAR(instance->channels[0].frame, 10.003f, 1e-3f);
}

TEST_F(Instance, HoldStopsAtTheEndLessTheHandOver) {
    SkbSkeleton data = sampleRigSkeleton();
    // With no next animation the channel holds. The hand-over time still counts: 0.1 s at 30
    // frames a second is 3 frames, so it stops at 30 - 3 = 27.
    data.animations[kIdle].next = -1;
    data.animations[kIdle].handOverTime = 0.1f;
    // SetUp has already bound the unchanged sample, so it is torn down in its proper order and
    // fresh objects take the edited data. The framework's own TearDown later releases these.
    TearDown();
    skeleton = std::make_unique<CSkeleton>();
    model = std::make_unique<CDeformableModel>();
    instance = std::make_unique<CDeformableModelInstance>();
    bind(data);
    instance->setAnimation(kIdle, 0.0f, 0.0f, 0);
    instance->advance(5.0f);
    EXPECT_FLOAT_EQ(instance->channels[0].frame, 27.0f);
    instance->advance(1.0f);
    EXPECT_FLOAT_EQ(instance->channels[0].frame, 27.0f) << "it stays";
}

TEST_F(Instance, HandsOverToTheNextAnimation) {
    instance->setAnimation(kWave, 0.0f, 0.0f, 0);
    instance->advance(0.8f);
    // The poser is told once, with the animation that takes over, not the one that ends.
    ASSERT_EQ(poser.changes, (std::vector<int>{kWalk}));
    const CBlendChannel& ch = instance->channels[0];
    EXPECT_EQ(ch.animation, kWalk);
    EXPECT_EQ(ch.previousAnimation, kWave);
    // 1 / 0.25 s gives a rate of 4 a second.
    EXPECT_FLOAT_EQ(ch.tweenRate, 4.0f) << "the hand-over time is the tween";
    // Wave ends at 30 - 0.25 * 30 = 22.5 frames after 0.75 s; walk then runs
    // 0.05 s at 24 frames a second from frame 3 while the tween falls.
    EXPECT_NEAR(ch.frame, 4.2f, 1e-3f);
    // 0.05 s of the tween has passed at 4 a second: 1 - 0.2 = 0.8. The next 0.25 s is more than
    // the 0.2 s that remain.
    EXPECT_NEAR(ch.tween, 0.8f, 1e-4f);
    instance->advance(0.25f);
    EXPECT_EQ(ch.previousAnimation, -1) << "the tween has run out";
}

// Each event ends a step, so twelve events one frame apart need more steps than a single advance
// allows. The limit bounds the work of one call, at the price of dropping the time left over.
TEST_F(Instance, TenStepsAtMostPerAdvance) {
    SkbSkeleton data = sampleRigSkeleton();
    data.animations[kIdle].events.clear();
    for (int f = 1; f <= 12; ++f) data.animations[kIdle].events.push_back({static_cast<int16_t>(f), 0, f});
    TearDown();
    skeleton = std::make_unique<CSkeleton>();
    model = std::make_unique<CDeformableModel>();
    instance = std::make_unique<CDeformableModelInstance>();
    bind(data);
    // Starts between frames, so that no event lies at the current frame and the first step runs to
    // frame 1.
    instance->setAnimation(kIdle, 0.5f, 0.0f, 0);
    // One second would carry the idle 30 frames; the ten steps end at the event on frame 10.
    instance->advance(1.0f);
    EXPECT_EQ(poser.events.size(), 10u);
    EXPECT_EQ(instance->channels[0].frame, 10.0f) << "the rest of the time is not played";
    instance->advance(0.0f);
    // Three more frames pass 11 and 12. The total of 12 also shows that the event at frame 10,
    // where playback stopped, is not fired twice.
    instance->advance(0.1f);
    EXPECT_EQ(poser.events.size(), 12u);
}

TEST_F(Instance, RootMotionComesOnlyFromChannelZero) {
    const int upper = instance->addChannel(1.0f, 1, "upper", eChannelReplace);
    // The same walk first plays on an upper channel, where its movement must not reach the
    // instance.
    instance->setAnimation(kWalk, 0.0f, 0.0f, upper);
    instance->advance(0.5f);
    EXPECT_EQ(instance->cancelledMovement.lengthSq(), 0.0f);
    instance->setAnimation(kWalk, 0.0f, 0.0f, 0);
    // Ten frames at the walk's 24 frames a second, so the sum gathered while advancing can be
    // compared with one direct sum over frames 0 to 10.
    instance->advance(10.0f / 24.0f);
    CVector move;
    CQuat turn;
    EXPECT_EQ(instance->sumCanceledMovement(kWalk, 0.0f, 10.0f, &move, &turn, false, nullptr), 3);
    EXPECT_NEAR(instance->cancelledMovement.x, move.x, 1e-5f);
    EXPECT_NEAR(instance->cancelledMovement.z, move.z, 1e-5f);
    EXPECT_NEAR(instance->cancelledRotation.y, turn.y, 1e-5f);
}

// Clearing empties the slots but does not remove them: the count stays 2 and the upper channel
// falls back to animation 0 at frame 0. Indices held by callers stay valid.
TEST_F(Instance, ClearChannelsKeepsChannelZero) {
    const int upper = instance->addChannel(1.0f, 1, "upper", eChannelReplace);
    instance->setAnimation(kWalk, 2.0f, 0.0f, upper);
    instance->setAnimation(kIdle, 4.0f, 0.0f, 0);
    instance->clearChannels();
    EXPECT_EQ(instance->channels[upper].animation, 0);
    EXPECT_EQ(instance->channels[upper].frame, 0.0f);
    EXPECT_EQ(instance->channels[0].animation, kIdle);
    EXPECT_EQ(instance->channelCount, 2);
}

// A channel can fade from one previous animation. When a third comes in during a tween, the pose
// blended so far is frozen and faded from instead, so the body does not jump.
TEST_F(Instance, ANewAnimationDuringATweenFadesFromAFrozenPose) {
    instance->setAnimation(kIdle, 0.0f, 0.0f, 0);
    instance->setAnimation(kWalk, 0.0f, 0.5f, 0);
    EXPECT_EQ(instance->channels[0].tweenPose, nullptr) << "no tween was running";
    // After 0.1 of 0.5 s the first tween still stands at 0.8, so the next start falls in the
    // middle of it.
    instance->advance(0.1f);
    instance->setAnimation(kIdle, 5.0f, 0.5f, 0);
    ASSERT_NE(instance->channels[0].tweenPose, nullptr);
    EXPECT_GT(instance->channels[0].previousWeight, 0.0f);
    instance->poseToAnimation();
    // Longer than the 0.5 s tween, so the frozen pose must go back to its pool.
    instance->advance(1.0f);
    EXPECT_EQ(instance->channels[0].tweenPose, nullptr) << "returned when the tween ends";
}

TEST_F(Instance, AnExhaustedPoolOnlyLosesTheFrozenPose) {
    // Drains the shared pool until it gives null, so the next start finds no room for a frozen
    // pose.
    std::vector<SBones*> taken;
    while (SBones* b = gTweenPoseHeap->add()) taken.push_back(b);
    instance->setAnimation(kIdle, 0.0f, 0.0f, 0);
    instance->setAnimation(kWalk, 0.0f, 0.5f, 0);
    instance->advance(0.1f);
    instance->setAnimation(kIdle, 5.0f, 0.5f, 0);
    EXPECT_EQ(instance->channels[0].tweenPose, nullptr);
    // Without a frozen pose the tween falls back to fading from the walk, the animation that was
    // playing.
    EXPECT_EQ(instance->channels[0].previousAnimation, kWalk);
    // The pool is global, so what was taken must go back or later tests would find it empty.
    for (SBones* b : taken) gTweenPoseHeap->remove(b);
}

// The variable "speed" runs from 0 to 2 and its half is the blend weight: 0 gives the idle, 2 the
// walk, and 1 an even mix, which is compared with a blend made by hand from the two ends.
TEST_F(Instance, TweenXBlendsByTheVariable) {
    const SAnimationVarDef* speed = skeleton->getVariableDefByName("speed");
    const auto poseAt = [&](float value, SPoseBone* out) {
        instance->varContext.set(speed, value);
        SGetPoseInfo q;
        q.animation = kMove;
        q.frame = 10.0f;
        q.pose = out;
        // Each buffer starts at home, so a bone that a motion does not move holds the same value
        // in all the poses compared.
        for (int i = 0; i < 5; ++i) out[i].home();
        instance->getPoseFrame(q);
    };
    SPoseBone blend[5], idle[5], walk[5];
    poseAt(0.0f, idle);
    poseAt(2.0f, walk);
    poseAt(1.0f, blend);
    SPoseBone expected[5];
    std::memcpy(static_cast<void*>(expected), idle, sizeof idle);
    // tweenPoses blends into its first argument, so it works on a copy and the idle pose stays
    // whole.
    tweenPoses(expected, walk, 0.5f, &skeleton->allBones);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(blend[i].rotation.w, expected[i].rotation.w, 1e-5f) << i;
        EXPECT_NEAR(blend[i].rotation.x, expected[i].rotation.x, 1e-5f) << i;
        EXPECT_NEAR(blend[i].position.y, expected[i].position.y, 1e-5f) << i;
    }
    // The walk sampled at the matched frame: 10 of 30 is 6.67 of 20.
    SPoseBone direct[5];
    for (SPoseBone& b : direct) b.home();
    SGetPoseInfo q;
    q.animation = kWalk;
    // The inputs are matched by their share of the length, not by frame number or time.
    q.frame = 10.0f / 30.0f * 20.0f;
    q.pose = direct;
    instance->getPoseFrame(q);
    EXPECT_NEAR(walk[1].rotation.x, direct[1].rotation.x, 1e-5f);
    // Rate: m = 30 + 0.5 (24 - 30) = 27, r = 20 / 30.
    EXPECT_NEAR(skeleton->animations[kMove].getFPS(instance->varContext, skeleton.get()),
                27.0f + 0.5f * (27.0f / (2.0f / 3.0f) - 27.0f), 1e-4f);
}

TEST_F(Instance, TweenXNearItsEndsPosesOneInputAlone) {
    // Beyond 0.01 of either end the node poses that input alone, exactly as the input poses itself
    // (the second at its matched frame); between them it still blends.
    const SAnimationVarDef* speed = skeleton->getVariableDefByName("speed");
    // Unlike the helper in the test before, this one can pose the inputs themselves, with no blend
    // node in between.
    const auto pose = [&](int animation, float frame, SPoseBone* out) {
        SGetPoseInfo q;
        q.animation = animation;
        q.frame = frame;
        q.pose = out;
        for (int i = 0; i < 5; ++i) out[i].home();
        instance->getPoseFrame(q);
    };
    SPoseBone idle[5], walk[5];
    pose(kIdle, 10.0f, idle);
    pose(kWalk, 10.0f / 30.0f * 20.0f, walk);
    // Half of 1.99 is 0.995, above 0.99, so just the walk is posed. Half of 0.01 is 0.005, below
    // 0.01, so just the idle. Half of 1.97 is 0.985, inside both margins, so it blends.
    const struct {
        const char* what;
        float speed; // 0 to 2: u is half of it
        const SPoseBone* alone;
    } cases[] = {
        {"u 0.995 is the walk alone", 1.99f, walk},
        {"u 0.005 is the idle alone", 0.01f, idle},
        {"u 0.985 blends", 1.97f, nullptr},
    };
    for (const auto& c : cases) {
        instance->varContext.set(speed, c.speed);
        SPoseBone got[5];
        pose(kMove, 10.0f, got);
        if (c.alone) {
            // Compared bit for bit, since a blend at weight 0.995 could come close to the input
            // but would not equal it.
            EXPECT_EQ(std::memcmp(static_cast<const void*>(got), c.alone, sizeof got), 0) << c.what;
            continue;
        }
        SPoseBone expected[5];
        std::memcpy(static_cast<void*>(expected), idle, sizeof idle);
        tweenPoses(expected, walk, c.speed / 2.0f, &skeleton->allBones);
        float offWalk = 0.0f;
        for (int i = 0; i < 5; ++i) {
            EXPECT_NEAR(got[i].rotation.x, expected[i].rotation.x, 1e-5f) << c.what << " " << i;
            EXPECT_NEAR(got[i].position.y, expected[i].position.y, 1e-5f) << c.what << " " << i;
            offWalk = std::max(offWalk, std::fabs(got[i].position.y - walk[i].position.y));
        }
        // Without this the blend case could pass on two inputs that hardly differ. The distance
        // must be well above the 1e-5 allowed in the comparison.
        EXPECT_GT(offWalk, 1e-4f) << c.what << ": still some of the idle";
    }
}

TEST_F(Instance, BoneOverridesInBodySpace) {
    instance->setAnimation(kIdle, 7.0f, 0.0f, 0);
    instance->poseToAnimation();
    // The axis has unit length, as 0.36 + 0.64 = 1, so the result is a proper rotation.
    const CQuat q = quatRotAxis(0.7f, CVector(0.0f, 0.6f, 0.8f));
    instance->setBoneOrientInBodySpace(0, q);
    // The root has no parent, so its local and body orientations are the same and can be compared
    // exactly. Bone 3 below has to be stored relative to its parent, so it is checked by composing
    // it back.
    EXPECT_EQ(instance->pose[0].rotation.w, q.w) << "the root stores it unchanged";
    instance->setBoneOrientInBodySpace(3, q);
    const CQuat body = instance->calcBoneOrientInBodySpace(3);
    // q and -q are the same rotation, so the size of the dot product is compared, not its sign.
    EXPECT_NEAR(std::fabs(body.w * q.w + body.x * q.x + body.y * q.y + body.z * q.z), 1.0f, 1e-5f);
    const CVector p(0.5f, 2.0f, -1.0f);
    instance->setBoneOrgInBodySpace(4, p);
    const CVector got = instance->getBoneOrgInBodySpace(4);
    EXPECT_NEAR(got.x, p.x, 1e-4f);
    EXPECT_NEAR(got.y, p.y, 1e-4f);
    EXPECT_NEAR(got.z, p.z, 1e-4f);
    // The lazily computed matrices agree with a full computation.
    CXForm lazy[5];
    for (int i = 0; i < 5; ++i) lazy[i] = instance->getOneMatrix(i);
    // Discards the matrices that getOneMatrix has just filled in, so that the full computation
    // really starts afresh.
    instance->invalidateMatrices(nullptr);
    instance->cacheAllMatrices();
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 16; ++k) {
            // Skips elements 3, 7, 11 and 15. The translation lies in 12 to 14 and is compared.
            if (k % 4 == 3) continue;
            EXPECT_NEAR(lazy[i].m[k], instance->matrices[i].m[k], 1e-5f) << i << "," << k;
        }
}

// What a skeletal effect emitter reads of a posed instance: every bone's
// translation in body space and its parent, as far as the emitter has room;
// nothing from an instance without a model.
TEST_F(Instance, ASkeletalEmitterReadsThePosedBones) {
    ASSERT_NE(gPyrelleModelBones, nullptr) << "registered with the engine's handlers";
    instance->setAnimation(kWalk, 3.0f, 0.0f, 0);
    instance->poseToAnimation();
    CVector at[8];
    int parents[8];
    const int count = gPyrelleModelBones(instance.get(), at, parents, 8);
    // The buffers hold 8 and the rig has 5 bones, so the room given does not limit the count here.
    ASSERT_EQ(count, instance->boneCount);
    for (int b = 0; b < count; ++b) {
        const CVector expected = instance->getBoneOrgInBodySpace(b);
        EXPECT_NEAR(at[b].x, expected.x, 1e-5f) << b;
        EXPECT_NEAR(at[b].y, expected.y, 1e-5f) << b;
        EXPECT_NEAR(at[b].z, expected.z, 1e-5f) << b;
        EXPECT_EQ(parents[b], instance->getBoneParent(b)) << b;
    }
    // A smaller room cuts the list short and returns what was written, not the full number of
    // bones.
    EXPECT_EQ(gPyrelleModelBones(instance.get(), at, parents, 2), 2) << "no more than the room given";
    CDeformableModelInstance bare;
    EXPECT_EQ(gPyrelleModelBones(&bare, at, parents, 8), 0);
}

// What an effect attached to a bone or a tag of a posed instance follows: the
// bone's or the tag's transform in body space (the effect's owner then places
// the body); an unknown bone or tag, or an instance without a model, is not
// found.
TEST_F(Instance, AnAttachedEffectFollowsThePosedBoneOrTag) {
    ASSERT_NE(gPyrelleModelTransform, nullptr) << "registered with the engine's handlers";
    instance->setAnimation(kWalk, 0.0f, 0.0f, 0);
    instance->poseToAnimation();
    const CVector p(0.5f, 2.0f, -1.0f);
    // Moved after posing, so the transform returned must come from the current pose and not from a
    // fresh sampling of the animation.
    instance->setBoneOrgInBodySpace(4, p);
    CXForm at;
    ASSERT_TRUE(gPyrelleModelTransform(instance.get(), 4, nullptr, &at));
    EXPECT_NEAR(at.m[12], p.x, 1e-4f);
    EXPECT_NEAR(at.m[13], p.y, 1e-4f);
    EXPECT_NEAR(at.m[14], p.z, 1e-4f);
    // A bone of -1 means that the tag's name decides. It is found without regard to case.
    ASSERT_TRUE(gPyrelleModelTransform(instance.get(), -1, "TAG_BODY", &at));
    EXPECT_FLOAT_EQ(at.m[13], 1.0f) << "the walk's body tag";
    // One past the last bone, a tag that neither the model nor the animation has, and neither bone
    // nor tag.
    struct Case {
        int bone;
        const char* tag;
    } missing[] = {{instance->boneCount, nullptr}, {-1, "tag_none"}, {-1, nullptr}};
    for (const Case& c : missing)
        EXPECT_FALSE(gPyrelleModelTransform(instance.get(), c.bone, c.tag, &at)) << c.bone;
    CDeformableModelInstance bare;
    EXPECT_FALSE(gPyrelleModelTransform(&bare, 0, nullptr, &at));
}

TEST_F(Instance, TagsFromTheModelTheBodyAndMirroredBones) {
    CXForm tag;
    float weight = 0.0f;
    instance->setAnimation(kIdle, 0.0f, 0.0f, 0);
    // Asked while the idle plays, which has no such tag, so the lookup goes on to the model's own
    // tags.
    ASSERT_TRUE(instance->getTagToBodyMatrix("tag_eye", &tag, &weight)) << "a tag only the model has";
    EXPECT_EQ(weight, 1.0f);
    instance->setAnimation(kWalk, 0.0f, 0.0f, 0);
    ASSERT_TRUE(instance->getTagToBodyMatrix("TAG_BODY", &tag, &weight));
    EXPECT_FLOAT_EQ(tag.m[13], 1.0f) << "the animation's body tag, not the model's";
    EXPECT_FALSE(instance->getTagToBodyMatrix("tag_none", &tag, &weight));
    // A failed lookup also resets the weight, so the 1 from the earlier success does not linger.
    EXPECT_EQ(weight, 0.0f);
    // The hand tag rides arm_L; mirrored, it rides arm_R.
    CXForm left, right;
    ASSERT_TRUE(instance->getTagToBodyMatrixForAnimation("tag_hand", &left, kWalk, 0.0f, false));
    ASSERT_TRUE(instance->getTagToBodyMatrixForAnimation("tag_hand", &right, kWalk, 0.0f, true));
    // Nothing has been posed to an animation in this test, so both arms stand where the instance
    // holds them, and the expected values use those same matrices.
    const CXForm& leftArm = instance->getOneMatrix(3);
    const CXForm& rightArm = instance->getOneMatrix(4);
    const CSkeletalAnimationFile::STag& hand = skeleton->animations[kWalk].animationFile->tags[1];
    // Vectors multiply from the left, so the tag's matrix comes first and the bone's second.
    // Sending the origin through both gives the tag's place in the body.
    const CVector l = CVector(0, 0, 0) * (hand.getTagToBoneMatrixForFrame(0.0f, false) * leftArm);
    const CVector r = CVector(0, 0, 0) * (hand.getTagToBoneMatrixForFrame(0.0f, true) * rightArm);
    EXPECT_NEAR(left.m[12], l.x, 1e-5f);
    EXPECT_NEAR(right.m[12], r.x, 1e-5f);
    // Guards the two checks above: if both arms gave the same x, mirroring could be ignored
    // unnoticed.
    EXPECT_NE(left.m[12], right.m[12]);
    // Between whole frames a body tag follows the root motion smoothly.
    CXForm at9, at95, at10;
    instance->getTagToBodyMatrixForAnimation("tag_body", &at9, kWalk, 9.0f, false);
    instance->getTagToBodyMatrixForAnimation("tag_body", &at95, kWalk, 9.5f, false);
    instance->getTagToBodyMatrixForAnimation("tag_body", &at10, kWalk, 10.0f, false);
    // Halfway between frames the tag must lie between its neighbours, give or take 0.2. A movement
    // counted twice or dropped between frames would throw it outside.
    EXPECT_GT(at95.m[14], std::min(at9.m[14], at10.m[14]) - 0.2f);
    EXPECT_LT(at95.m[14], std::max(at9.m[14], at10.m[14]) + 0.2f);
}

TEST_F(Instance, RangesOfAnyChannel) {
    const int upper = instance->addChannel(1.0f, 1, "upper", eChannelReplace);
    instance->setAnimation(kWalk, 6.0f, 0.0f, upper);
    // Channel 0 plays nothing here, so it is in no range; the same question to the upper channel
    // at frame 6 finds one. A channel of -1 asks all of them.
    EXPECT_EQ(instance->isInRange(0, 0), nullptr);
    EXPECT_NE(instance->isInRange(0, upper), nullptr);
    EXPECT_NE(instance->isInRange("contact", -1), nullptr);
    EXPECT_EQ(instance->isInRange("lift", -1), nullptr);
    // Set directly, which moves the playback position past the range without firing events or
    // gathering movement.
    instance->channels[upper].frame = 8.5f;
    EXPECT_EQ(instance->isInRange(0, -1), nullptr);
}

TEST_F(Instance, BoundsRaysAndParts) {
    const CBoundingBox3D box = instance->getGoodBoundingBox();
    EXPECT_FALSE(box.isEmpty());
    EXPECT_NEAR(box.min.y, 0.9f, 1e-5f);
    const CVector from(0.0f, 1.1f, -5.0f), delta(0.0f, 0.0f, 10.0f);
    // The result is the share of delta travelled. The ray starts at z -5 and meets the box's near
    // side at -0.1, so 4.9 / 10 = 0.49. A miss gives 1.01, just beyond the full length.
    const float t = instance->approxRayTrace(&from, &delta);
    EXPECT_NEAR(t, 0.49f, 1e-5f);
    // The part and the normal are static members left by the last hit. They must be read before
    // another trace overwrites them, and after a miss they still describe the earlier one.
    EXPECT_EQ(CDeformableModel::intersectedPart, 0);
    EXPECT_NEAR(CDeformableModel::intersectionNormal.z, -1.0f, 1e-5f);
    const CVector away(50.0f, 0.0f, 0.0f);
    EXPECT_EQ(instance->approxRayTrace(&away, &delta), 1.01f);
    EXPECT_EQ(CDeformableModel::intersectedPart, 0) << "a miss leaves the part";
    CVector closest;
    // The point at z 2 is nearest to the box's far side at 0.1, so 2 - 0.1 = 1.9.
    EXPECT_NEAR(instance->approxFindDistanceToPoint(CVector(0.0f, 1.0f, 2.0f), &closest), 1.9f, 1e-5f);
    EXPECT_NEAR(closest.z, 0.1f, 1e-5f);
    // With every part hidden there is nothing to measure, and the bounds become a box from -1 to 1
    // instead of an empty one.
    for (int p = 0; p < instance->getPartCount(); ++p) instance->setPartStatus(p, false);
    EXPECT_FALSE(instance->getPartStatus(0));
    EXPECT_FALSE(instance->getPartStatus(7)) << "beyond the model's parts";
    const CBoundingBox3D none = instance->getGoodBoundingBox();
    EXPECT_EQ(none.min.x, -1.0f);
    EXPECT_EQ(none.max.z, 1.0f);
}

// A fresh instance and model, for a test that binds the model with packets.
void rebindWithPackets(std::unique_ptr<CDeformableModelInstance>& instance,
                       std::unique_ptr<CDeformableModel>& model) {
    // The old instance goes before the model it points to. The skeleton object is kept, and bind
    // loads into it again.
    instance = std::make_unique<CDeformableModelInstance>();
    model = std::make_unique<CDeformableModel>();
}

TEST_F(Instance, QueueingChoosesPacketsByPartsAndPass) {
    rebindWithPackets(instance, model);
    bind(sampleRigSkeleton(), samplePacketModel());
    // Read together, the rows show the sample's packets: 0 and 1 are opaque and 2 is transparent,
    // 1 is left out while part 3 is shown, and part 2 alone is enough to show 1 but neither of the
    // others.
    const struct {
        const char* what;
        std::vector<int> shown; // parts shown; the others hidden
        bool opaque, transparent;
        bool queued;
        std::vector<int> packets;
    } cases[] = {
        {"everything, opaque pass", {0, 1, 2, 3, 4}, true, false, true, {0}},
        {"everything but the hiding part, opaque pass", {0, 1, 2, 4}, true, false, true, {0, 1}},
        {"one of several parts shows a packet", {2}, true, true, true, {1}},
        {"the transparent pass", {0, 1, 2, 4}, false, true, true, {2}},
        {"every part hidden still queues a node", {}, true, true, true, {}},
        {"no pass at all", {0, 1, 2, 4}, false, false, false, {}},
    };
    for (const auto& c : cases) {
        // All parts are hidden first, so a row's list is the whole of what is shown and nothing
        // carries over from the row before.
        for (int p = 0; p < model->partCount; ++p) instance->setPartStatus(p, false);
        for (int p : c.shown) instance->setPartStatus(p, true);
        SDeformableModelRenderOptions options;
        options.setDefaults();
        options.opaque = c.opaque;
        options.transparent = c.transparent;
        CDisplayList list;
        CDisplayListNode* node = instance->addToDisplayList(list, options);
        // ASSERT, not EXPECT, because the node is read below. A row that expects none ends here.
        ASSERT_EQ(node != nullptr, c.queued) << c.what;
        if (!node) continue;
        auto* data = static_cast<SDeformableModelDisplayListData*>(node->userData);
        ASSERT_EQ(data->packetCount, static_cast<int>(c.packets.size())) << c.what;
        for (size_t i = 0; i < c.packets.size(); ++i) {
            // Compared by address: the node refers to the model's own packets, so the model must
            // outlive the list's use.
            EXPECT_EQ(data->packets[i], &model->lods[0].packets[c.packets[i]]) << c.what;
            EXPECT_EQ(data->materials[i],
                      model->materials[model->lods[0].packets[c.packets[i]].materialIndex])
                << c.what;
        }
    }
}

// The trivial reject passes on the pass flags of the palette's materials that
// the view leaves: a model without materials asks for no pass (the unlit flag
// alone) and is never queued; one with an opaque material is queued while a
// corner of its bounds lies inside the view, and not once every corner lies
// beyond it.
TEST_F(Instance, TheTrivialRejectQueuesByThePalettesPassesAndTheView) {
    // Marks the rows that leave the list's visible volume as constructed.
    constexpr float kNoView = 1e9f;
    const struct {
        const char* what;
        bool material;
        float viewEdge; // the view's largest x, from the bounds' smallest x
        bool queued;
    } cases[] = {
        {"no material, in view", false, kNoView, false},
        {"no material, the nearest corner just inside", false, 0.01f, false},
        {"an opaque material, in view", true, kNoView, true},
        {"an opaque material, the nearest corner just inside", true, 0.01f, true},
        {"an opaque material, every corner just outside", true, -0.01f, false},
    };
    for (const auto& c : cases) {
        rebindWithPackets(instance, model);
        BfmModel shape = sampleRigModel();
        if (c.material) skinPartBoxes(shape, {-1, 0, 1, 1, 1});
        bind(sampleRigSkeleton(), shape);
        ASSERT_EQ(model->materialCount, c.material ? 1 : 0) << c.what;
        const CBoundingBox3D bounds = instance->getGoodBoundingBox();
        CDisplayList list;
        if (c.viewEdge != kNoView) {
            CBoundingBox3D view;
            view.min = CVector(-100, -100, -100);
            // The other sides are far away, so the largest x alone decides. An edge of 0.01 leaves
            // a thin slice of the bounds in view, while -0.01 ends the view just before the bounds
            // begin.
            view.max = CVector(bounds.min.x + c.viewEdge, 100, 100);
            list.visibleVolume.setToBox(view);
        }
        SDeformableModelRenderOptions options;
        options.setDefaults();
        CDisplayListNode* node = instance->addToDisplayList(list, options);
        EXPECT_EQ(node != nullptr, c.queued) << c.what;
        if (node) {
            // The pass flag on the node comes from the model's one material, not merely from the
            // options, which allow more than one pass.
            EXPECT_TRUE(node->flags & eDLOpaque) << c.what;
        }
    }
}

TEST_F(Instance, TheSnapshotDoesNotPointIntoTheInstance) {
    rebindWithPackets(instance, model);
    bind(sampleRigSkeleton(), samplePacketModel());
    SDeformableModelRenderOptions options;
    options.setDefaults();
    CDisplayList list;
    CDisplayListNode* node = instance->addToDisplayList(list, options);
    ASSERT_NE(node, nullptr);
    auto* data = static_cast<SDeformableModelDisplayListData*>(node->userData);
    EXPECT_EQ(data->model, model.get());
    // Packets 0 and 2 remain, as the default options take both the opaque and the transparent
    // pass.
    EXPECT_EQ(data->packetCount, 2) << "every part shown: part 3 hides packet 1";
    EXPECT_EQ(data->morph, nullptr);
    // The snapshot lies in the frame's arena, after the node's data header.
    const uint8_t* begin = static_cast<const uint8_t*>(node->userData);
    // The part of the arena in use so far, so a pointer below this end belongs to this list.
    const uint8_t* end = list.userData + list.userDataUsed;
    EXPECT_GE(reinterpret_cast<const uint8_t*>(data->matrices), begin);
    EXPECT_LT(reinterpret_cast<const uint8_t*>(data->matrices), end);
    const float before = data->matrices[2].m[13];
    // Moves the bone and recomputes the instance's matrices. If the node held a pointer to them,
    // the height read back would now be 9.
    instance->setBoneOrgInBodySpace(2, CVector(0, 9, 0));
    instance->cacheAllMatrices();
    EXPECT_EQ(data->matrices[2].m[13], before);
}

TEST_F(Instance, RebindingTheSameModelKeepsItAlive) {
    // Through the model cache, where the last reference destroys the model.
    CDeformableModelCache::initialized = true;
    // Marks the caches as ready by hand, as this test uses them without the usual start-up.
    CSkeletonCache::initialized = true;
    DynamicString error;
    CDeformableModelCacheEntry* entry = CDeformableModelCache::allocFromCache(error);
    const std::string bfm = buildSkinnedModel(sampleRigModel());
    CInStreamMemory in(bfm.data(), static_cast<int>(bfm.size()));
    ASSERT_TRUE(entry->loadHeaderChecked(in, "cached.bfm", error, nullptr));
    entry->setSkeletonPtr(skeleton.get(), error);
    CDeformableModelInstance other;
    other.setModelPtr(entry);
    EXPECT_EQ(entry->referenceCount, 1);
    // If the old reference were released before the new one is taken, the count would reach 0 and
    // the entry would be destroyed while it is being bound again.
    other.setModelPtr(entry);
    EXPECT_EQ(entry->referenceCount, 1);
    EXPECT_EQ(CDeformableModelCache::findByName("cached.bfm"), entry);
    other.Cleanup();
    // Looked up by name, because entry no longer points to a living object after the last release.
    EXPECT_EQ(CDeformableModelCache::findByName("cached.bfm"), nullptr) << "the last release destroyed it";
}

using InstanceDeathTest = Instance;

// Each fatal call runs in a child process that must end with code 70 and the given message, so the
// fixture's instance in this process is unchanged from one check to the next.
TEST_F(InstanceDeathTest, BogusAnimationsAndPartsAreFatal) {
    EXPECT_EXIT(instance->setAnimation(5, 0.0f, 0.0f, 0), testing::ExitedWithCode(70),
                "CDeformableModelInstance::setAnimation - bogus animation 5 for model rig.bfm");
    EXPECT_EXIT(instance->setAnimation(-1, 0.0f, 0.0f, 0), testing::ExitedWithCode(70), "bogus animation -1");
    EXPECT_EXIT(instance->setPartStatus(5, false), testing::ExitedWithCode(70),
                "CDeformableModel::setPartStatus - bogus part number 5 for model rig.bfm");
    // Unlike part 5, part -1 is quietly ignored. The call runs in the test's own process, so a
    // fatal error here would end the whole run.
    instance->setPartStatus(-1, false); // nothing
    CDeformableModelInstance unbound;
    EXPECT_EXIT(unbound.getSkeletonPtr(), testing::ExitedWithCode(70),
                "CDeformableModelInstance::getSkeletonPtr - Invalid skeleton pointer");
}

TEST(VariableContextDeathTest, TheThirtyThirdEntryIsFatal) {
    // Entries are told apart by their definition's address, so 33 blank definitions still count as
    // 33 variables.
    static SAnimationVarDef defs[33] = {};
    CAnimationVarContext context;
    for (int i = 0; i < 32; ++i) context.add(&defs[i]);
    // Adding a known variable returns its existing slot and takes no new one, so it works even
    // when the context is full.
    EXPECT_EQ(context.add(&defs[5]), 5);
    EXPECT_EXIT(context.add(&defs[32]), testing::ExitedWithCode(70), "more than 32 variables");
}

// A value is sought in the child, then in its parent, and last in the definition's default of
// 0.25. The parent's 9 reads as 3, the upper bound, and the child's own 1 then hides it.
TEST(VariableContext, FallsBackToParentsAndDefaultsAndClamps) {
    SAnimationVarDef def = {"x", false, false, 0.25f, -1.0f, 3.0f};
    CAnimationVarContext parent, child;
    child.parent = &parent;
    EXPECT_EQ(child.getValue(&def), 0.25f);
    parent.set(&def, 9.0f);
    EXPECT_EQ(child.getValue(&def), 3.0f) << "clamped, from the parent";
    child.set(&def, 1.0f);
    EXPECT_EQ(child.getValue(&def), 1.0f);
    // The place within the range from -1 to 3: (1 + 1) / 4 = 0.5.
    EXPECT_EQ(child.getNormalizedValue(&def), 0.5f);
}

// --- the golden run ------------------------------------------------------------------------

uint64_t hashFloats(uint64_t h, const float* f, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t bits;
        // Takes the exact bits, so the smallest change in a result, even of the sign of a zero,
        // changes the hash.
        std::memcpy(&bits, &f[i], 4);
        // Multiplying after each mix makes the order of the values count, not just their set.
        h = (h ^ bits) * 1099511628211ull;
    }
    return h;
}

TEST_F(Instance, GoldenBlendScenario) {
    // Channel 0 plays the TweenX node while the speed rises; an upper-body
    // channel loops the idle with its events; halfway the lower channel
    // tweens into the walk. Every frame's matrices are hashed.
    const SAnimationVarDef* speed = skeleton->getVariableDefByName("speed");
    const int upper = instance->addChannel(1.0f, 1, "upper", eChannelReplace);
    instance->setAnimation(kMove, 0.0f, 0.0f, 0);
    instance->setAnimation(kIdle, 5.0f, 0.0f, upper);
    uint64_t h = 14695981039346656037ull;
    for (int frame = 0; frame < 60; ++frame) {
        // The speed reaches 1.45 at frame 29, so the blend node is sampled across much of its
        // range before the walk takes over.
        instance->varContext.set(speed, 0.05f * static_cast<float>(frame));
        if (frame == 30) instance->setAnimation(kWalk, 2.0f, 0.3f, 0);
        // Reset each time, so the hash takes the movement of a single frame and not a running
        // total.
        instance->cancelledMovement.zero();
        instance->cancelledRotation.identity();
        instance->advance(1.0f / 30.0f);
        instance->poseToAnimation();
        instance->cacheAllMatrices();
        // Takes elements 0 to 14 and leaves out the last one. The translation in 12 to 14 is
        // included.
        for (int b = 0; b < instance->boneCount; ++b) h = hashFloats(h, instance->matrices[b].m, 15);
        h = hashFloats(h, &instance->cancelledMovement.x, 3);
    }
    // The upper channel runs 60 frames from frame 5 and passes 10 and 20 twice, which makes 4.
    EXPECT_EQ(poser.events.size(), 4u);
    // A mismatch prints the new hash in hex. Any change in sampling, blending, timing or composing
    // can cause one, so replace the value just when such a change is intended.
    EXPECT_EQ(h, 0x11be10b29f350b2eull) << std::hex << h;
}

} // namespace
} // namespace animation_modelinstance_test

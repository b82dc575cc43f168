// Head and eye look-at: the neck and head turned into their cones, the eyes
// turned within their limits with the lids following, and the look channels
// that apply them.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "animation/skeleton_modelinstance.h"
#include "core/qestream_memory.h"
#include "tests/support/skeletal_rig.h"
#include "tools/formats/skeletal_writers.h"

namespace animation_lookat_test {

using namespace testsupport;

namespace {

// Builds a small face rig in memory and checks where the look-at turns its neck, head, eyes and
// lids. The lids' animation goes into the file cache first, then the rig is made and the fixture
// wires the instance's look variables and eye limits to it. lookFromHome applies one look-at to a
// copy of the home pose and composes matrices from it, so tests read local turns from the pose and
// body-space directions from the matrices. The last test goes through channels instead. The bone
// indices here must keep the order of faceSkeleton's bones and faceModel's origins.
enum EBone {
    eRoot,
    eNeck,
    eHead,
    eLeftEye,
    eRightEye,
    eLeftLowerLid,
    eRightLowerLid,
    eLeftUpperLid,
    eRightUpperLid
};
constexpr int kBones = 9;
// Index of "look" in faceSkeleton's animation list, after "bind" at 0. It has no file, so it
// serves just to make a look channel active.
constexpr int kLook = 1;

SkbSkeleton faceSkeleton() {
    SkbSkeleton s;
    // Each parent is given by index and stands before its children; -1 marks the root.
    const std::pair<const char*, int> bones[kBones] = {{"root", -1},
                                                       {"neck", eRoot},
                                                       {"head", eNeck},
                                                       {"bone_L_eye", eHead},
                                                       {"bone_R_eye", eHead},
                                                       {"bone_L_eye_lolid", eHead},
                                                       {"bone_R_eye_lolid", eHead},
                                                       {"bone_L_eye_uplid", eHead},
                                                       {"bone_R_eye_uplid", eHead}};
    for (const auto& [name, parent] : bones) {
        SkbBone b;
        b.name = name;
        b.parent = parent;
        s.bones.push_back(b);
    }
    s.headBone = eHead;
    s.firstEyeBone = eLeftEye;
    s.secondEyeBone = eRightEye;
    // SetUp relies on this order: the first three variables are the head's target, the next three
    // the eyes'. The range of -100 to 100 is wide enough that no target used here is clamped.
    for (const char* name : {"lookX", "lookY", "lookZ", "eyeX", "eyeY", "eyeZ"})
        s.variables.push_back({name, 0.0f, -100.0f, 100.0f});
    SkbAnimation bind, look, eyes;
    bind.name = "bind";
    look.name = "look";
    eyes.name = "eye_moves";
    // Must equal the name under which withEyeMovesCached stores the file.
    eyes.file = "eye_moves.ani";
    eyes.frames = 21;
    s.animations = {bind, look, eyes};
    return s;
}

// The left lower lid rises 0.1 a frame; nothing else moves.
AniFile eyeMoves() {
    AniFile f;
    f.frames = 21;
    AniKey first, last;
    last.frame = 20;
    // 2.0 over 20 frames gives the 0.1 a frame that the lid expectations count on: 1.0 at frame
    // 10, 0.5 at frame 5.
    last.y = 2.0f;
    f.tracks.push_back({"bone_L_eye_lolid", {eKeyPosition, {first, last}}});
    return f;
}

BfmModel faceModel() {
    BfmModel m;
    m.skeleton = "face.skl";
    m.boneCount = kBones;
    // Each origin is relative to the parent bone. The head rests at y 1 + 0.5 = 1.5 in the body,
    // and the left eye at (0.1, 1.6, 0.1).
    m.origins = {{0, 0, 0},           {0, 1, 0},           {0, 0.5f, 0},         {0.1f, 0.1f, 0.1f},
                 {-0.1f, 0.1f, 0.1f}, {0.1f, 0.05f, 0.1f}, {-0.1f, 0.05f, 0.1f}, {0.1f, 0.15f, 0.1f},
                 {-0.1f, 0.15f, 0.1f}};
    return m;
}

// Puts the lids' animation in the file cache, where the skeleton finds it.
SkbSkeleton withEyeMovesCached() {
    const std::string bytes = buildAnimation(eyeMoves());
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CSkeletalAnimationFileCache::packageHandler__ani(0, "eye_moves.ani", in);
    return faceSkeleton();
}

float angleBetween(CVector a, CVector b) {
    a.normalize();
    b.normalize();
    const float d = a * b;
    // Rounding can carry the dot product of two unit vectors just past 1 or -1, where acos gives
    // NaN, so it is clamped first.
    return std::acos(d > 1.0f ? 1.0f : (d < -1.0f ? -1.0f : d));
}

CVector forwardOf(const CXForm& m) {
    return m.rotate(CVector(0, 0, 1));
}

class LookAt : public testing::Test {
protected:
    void SetUp() override {
        instance.setModelPtr(&rig.model);
        const CSkeleton& s = rig.skeleton;
        for (int i = 0; i < 3; ++i) {
            instance.headLookVars[i] = &s.variables[i];
            // The eye variables follow the head's three, hence the offset. These pointers lead
            // into the rig's skeleton, which must outlive their use.
            instance.eyeLookVars[i] = &s.variables[3 + i];
        }
        // Pairs of a limit in radians and the lid animation's frame reached there: heading down to
        // -0.5 and up to 0.5, then pitch down to -0.4 and up to 0.4.
        const float limits[8] = {-0.5f, 20, 0.5f, 20, -0.4f, 20, 0.4f, 10};
        std::copy(limits, limits + 8, instance.eyeLimits);
    }
    void TearDown() override {
        instance.Cleanup();
        CSkeletalAnimationFileCache::removeUnused(false);
    }

    // The home pose with the look-at applied, and its body matrices composed
    // by the skeleton.
    void lookFromHome(const CVector& target, bool eyes) {
        pose.resize(kBones);
        // The look-at works on the copy taken here, so the instance itself stays at home and
        // getOneBonePose still gives the resting values to compare with.
        instance.poseToHome(nullptr);
        instance.getPose(pose.data());
        CAnimationVarContext context;
        const SAnimationVarDef* const* vars = eyes ? instance.eyeLookVars : instance.headLookVars;
        const float values[3] = {target.x, target.y, target.z};
        // A missing variable is skipped here, which lets a test take one away and still call this.
        for (int i = 0; i < 3; ++i)
            if (vars[i]) context.set(vars[i], values[i]);
        if (eyes)
            instance.applyEyeLookAt(pose.data(), context);
        else
            instance.applyHeadLookAt(pose.data(), context);
        matrices.resize(kBones);
        rig.skeleton.computeMatricesForPose(matrices.data(), pose.data());
    }
    // Where a bone rests in the body.
    CVector rest(int bone) { return instance.getBoneOrgInBodySpace(bone); }

    // Declared before the instance, so it is destroyed after it. The lids' file is cached while
    // the first argument is evaluated, before the rig is constructed.
    TestRig rig{withEyeMovesCached(), faceModel()};
    CDeformableModelInstance instance;
    std::vector<SPoseBone> pose;
    std::vector<CXForm> matrices;
};

// The cone's half angle is 30 degrees, with a tangent of about 0.577. At forward 5 the side part
// may reach 2.887, so 1 passes and 5 is cut; at the raised forward of 0.1 it may reach just 0.058.
TEST(LookCone, APointBehindIsClampedToTheConeWithForwardPointOne) {
    const float tan30 = std::tan(0.5235988f);
    const struct {
        CVector in, want;
    } cases[] = {
        {{0, 0, 5}, {0, 0, 5}},                // straight ahead: unchanged
        {{1, 0, 5}, {1, 0, 5}},                // inside the cone
        {{5, 0, 5}, {5 * tan30, 0, 5}},        // outside: the side part shortened
        {{0, 3, -4}, {0, 0.1f * tan30, 0.1f}}, // behind: forward raised to 0.1
        {{0, 0, -4}, {0, 0, 0.1f}},            // straight behind
    };
    for (const auto& c : cases) {
        const CVector got = constrainLookVector(0.5235988f, c.in);
        EXPECT_NEAR(got.x, c.want.x, 1e-5f) << c.in.x << " " << c.in.y << " " << c.in.z;
        EXPECT_NEAR(got.y, c.want.y, 1e-5f) << c.in.x << " " << c.in.y << " " << c.in.z;
        EXPECT_NEAR(got.z, c.want.z, 1e-5f) << c.in.x << " " << c.in.y << " " << c.in.z;
    }
}

TEST_F(LookAt, TheNeckTurnsHalfWayAndTheHeadTheRest) {
    const CVector target(1, 1.5f, 10);
    lookFromHome(target, false);
    // From the neck's rest at (0, 1, 0) the target lies at (1, 0.5, 10), about 0.111 radians off
    // forward. That is well inside the cone, so the neck should turn about 0.056.
    const float full = angleBetween(CVector(0, 0, 1), target - rest(eNeck));
    EXPECT_NEAR(angleBetween(forwardOf(matrices[eNeck]), CVector(0, 0, 1)), 0.5f * full, 1e-4f);
    // The neck's turn has already moved the head, so the direction is taken from the head's posed
    // place, not from its rest.
    EXPECT_NEAR(angleBetween(forwardOf(matrices[eHead]), target - matrices[eHead].extractTrans()), 0.0f,
                1e-3f)
        << "the head looks straight at a point inside its cone";
    EXPECT_NEAR((matrices[eHead].extractTrans() - matrices[eNeck].extractTrans()).length(), 0.5f, 1e-5f)
        << "turning moves no bone away from its parent";
}

TEST_F(LookAt, APointBehindTurnsNeckAndHeadOnlyToTheirCones) {
    const CVector target(0, 3, -10);
    lookFromHome(target, false);
    const CVector neck = forwardOf(matrices[eNeck]);
    // Clamped to 30 degrees and then halved, the neck turns 15. The head adds its own full 30
    // degrees measured from the neck.
    EXPECT_NEAR(angleBetween(neck, CVector(0, 0, 1)), 0.5f * 0.5235988f, 1e-4f);
    EXPECT_GT(neck.y, 0.0f) << "towards the point's side";
    EXPECT_NEAR(angleBetween(forwardOf(matrices[eHead]), neck), 0.5235988f, 1e-4f);
}

TEST_F(LookAt, NothingTurnsWithoutTheSetUp) {
    // One missing variable of three is enough to switch off that look-at.
    instance.headLookVars[1] = nullptr;
    instance.eyeLookVars[2] = nullptr;
    for (bool eyes : {false, true}) {
        lookFromHome(CVector(3, 2, 4), eyes);
        for (int b = 0; b < kBones; ++b) {
            EXPECT_EQ(pose[static_cast<size_t>(b)].rotation.w, 1.0f) << b;
            EXPECT_EQ(pose[static_cast<size_t>(b)].position.y, instance.getOneBonePose(b).position.y) << b;
        }
    }
}

// The lid's rise is the fraction of the limit used, times that limit's frame, times 0.1. A pitch
// of 0.2 is half of 0.4, so frame 5 and a rise of 0.5; a heading of 0.25 is half of 0.5, so frame
// 10 and a rise of 1.0.
TEST_F(LookAt, EyesTurnWithinTheirLimitsAndTheLidsFollow) {
    const struct {
        const char* what;
        float pitch, heading; // of the first eye's look
        float wantPitch;      // its pitch after the limits
        float lidRise;        // of the left lower lid
    } cases[] = {
        {"down, half way to the upper pitch limit: lids half way to frame 10", 0.2f, 0.0f, 0.2f, 0.5f},
        {"down past the limit: clamped, lids at frame 10", 0.6f, 0.0f, 0.4f, 1.0f},
        {"up, half way to the lower limit: lids half way to frame 20", -0.2f, 0.0f, -0.2f, 1.0f},
        {"sideways half way: lids half way to frame 20", 0.0f, 0.25f, 0.0f, 1.0f},
    };
    for (const auto& c : cases) {
        const CVector eye = rest(eLeftEye);
        // Ten units out from the left eye along the wanted angles. The head is at home, so the
        // eye's local rotation should show these same angles.
        const CVector target = eye + orient2Delta(CEulerAngles(c.pitch, c.heading, 0.0f)) * 10.0f;
        lookFromHome(target, true);
        const CEulerAngles left = quat2euler_L2P(pose[eLeftEye].rotation);
        EXPECT_NEAR(left.pitch, c.wantPitch, 1e-4f) << c.what;
        EXPECT_NEAR(left.heading, c.heading, 1e-4f) << c.what;
        EXPECT_NEAR(left.bank, 0.0f, 1e-5f) << c.what;
        const CEulerAngles right = quat2euler_L2P(pose[eRightEye].rotation);
        // The right eye sits 0.2 to the side, so its heading to the same point differs. Its pitch
        // is not compared, since one case clamps it.
        const CEulerAngles wantRight = delta2Orient(target - rest(eRightEye));
        EXPECT_NEAR(right.heading, wantRight.heading, 1e-4f) << c.what;
        EXPECT_NEAR(pose[eLeftLowerLid].position.y,
                    instance.getOneBonePose(eLeftLowerLid).position.y + c.lidRise, 1e-4f)
            << c.what;
        // The lids' animation has no track for the upper lid, so it must stay exactly where it
        // rests.
        EXPECT_EQ(pose[eLeftUpperLid].position.y, instance.getOneBonePose(eLeftUpperLid).position.y)
            << c.what;
    }
}

TEST_F(LookAt, LookChannelsApplyTheLookAtWithTheirVariables) {
    // The head's lower priority applies it before the eyes, which then need to make up just the
    // small angle that is left.
    const int head = instance.addChannel(1.0f, -1, "HeadLook", eChannelHeadLook);
    const int eyes = instance.addChannel(2.0f, -1, "EyeLook", eChannelEyeLook);
    ASSERT_GE(head, 0);
    ASSERT_GE(eyes, 0);
    instance.setAnimation(kLook, 0.0f, 0.0f, head);
    instance.setAnimation(kLook, 0.0f, 0.0f, eyes);
    const CVector target(1, 1.5f, 10);
    const SAnimationVarDef* const* vars[2] = {instance.headLookVars, instance.eyeLookVars};
    for (int c = 0; c < 2; ++c) {
        // The target goes into each channel's own context, so the two look-ats could follow
        // different points.
        CAnimationVarContext& context = instance.channels[c == 0 ? head : eyes].varContext;
        context.set(vars[c][0], target.x);
        context.set(vars[c][1], target.y);
        context.set(vars[c][2], target.z);
    }
    instance.poseToAnimation();
    const CVector headForward = forwardOf(instance.getOneMatrix(eHead));
    EXPECT_NEAR(angleBetween(headForward, target - instance.getBoneOrgInBodySpace(eHead)), 0.0f, 1e-3f);
    // The eyes turn after the head, in the head's frame.
    const CVector eyeForward = forwardOf(instance.getOneMatrix(eLeftEye));
    EXPECT_NEAR(angleBetween(eyeForward, target - instance.getBoneOrgInBodySpace(eLeftEye)), 0.0f, 1e-3f);
}

} // namespace
} // namespace animation_lookat_test

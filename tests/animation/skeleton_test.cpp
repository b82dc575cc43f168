// Skeletons and animation files: the readers with their refusals, the walk
// lists, look-ups, bone-to-body transforms and key-frame sampling.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "animation/skeleton.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/strutil.h"
#include "fuzz/harnesses/skeletal_fuzz.h"
#include "tests/support/replay_deadline.h"
#include "tools/formats/skeletal_writers.h"

namespace animation_skeleton_test {

using namespace testsupport;

namespace {

// Serialises the description and parses it back under a fixed lake\rig.skb name, which is why the
// messages expected below speak of lake\rig.skl. It goes through the checked reader, so a wrong
// version comes back as false with badVersion set instead of ending the process. badVersion may be
// null when a test doesn't care.
bool readSkeleton(CSkeleton& s, const SkbSkeleton& data, DynamicString& error, bool* badVersion = nullptr) {
    const std::string bytes = buildSkeleton(data);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    return s.loadStreamBinaryChecked(in, "lake\\rig.skb", error, badVersion);
}

// Takes finished bytes rather than an AniFile, so that tests can patch or cut the serialised form
// before it is read. The stream reads from the caller's string, which outlives it here.
bool readAnimation(CSkeletalAnimationFile& f, const std::string& bytes, DynamicString& error) {
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    return f.loadStreamBinary(in, error);
}

// Compares component by component, so the sign counts: q and -q are the same rotation but do not
// match here. Expected values must therefore be built with the same sign the sampler gives.
void expectQuat(const CQuat& q, float w, float x, float y, float z, const char* what = "") {
    EXPECT_NEAR(q.w, w, 1e-5f) << what;
    EXPECT_NEAR(q.x, x, 1e-5f) << what;
    EXPECT_NEAR(q.y, y, 1e-5f) << what;
    EXPECT_NEAR(q.z, z, 1e-5f) << what;
}

// --- skeletons ----------------------------------------------------------------------------

TEST(Skeleton, ReadsTheRigAndNamesItSkl) {
    CSkeleton s;
    DynamicString error;
    ASSERT_TRUE(readSkeleton(s, sampleRigSkeleton(), error)) << error.c_str();
    EXPECT_STREQ(s.name, "lake\\rig.skl");
    EXPECT_EQ(s.boneCount, 5);
    EXPECT_EQ(s.bones[4].mirror, 3);
    // Bones 2 to 4 all lie below bone 1, so its last descendant is 4. A bone with nothing below
    // it, such as bone 2, holds its own index; the reader refuses anything lower.
    EXPECT_EQ(s.bones[1].lastDescendant, 4);
    EXPECT_EQ(s.bones[2].lastDescendant, 2);
    EXPECT_EQ(s.rangeCount, 1);
    EXPECT_EQ(s.variableCount, 1);
    EXPECT_TRUE(s.variables[0].firstFlag);
    EXPECT_FALSE(s.variables[0].secondFlag);
    EXPECT_EQ(s.animationCount, 5);
    EXPECT_EQ(s.headBone, 2);
    EXPECT_EQ(s.firstEyeBone, -1);
    EXPECT_TRUE(s.allBones.isAllBones());
    const CSkeletalAnimation& idle = s.animations[1];
    EXPECT_STREQ(idle.name.c_str(), "idle");
    EXPECT_STREQ(idle.fileName.c_str(), "idle.ani");
    // A next animation may be negative: -2 loads here, while RefusesBadFiles shows that 5, one
    // past the last of the five animations, is refused.
    EXPECT_EQ(idle.nextAnimation, -2);
    ASSERT_EQ(idle.eventCount, 2);
    EXPECT_EQ(idle.events[1].kind, SAnimationEvent::eSound);
    ASSERT_NE(idle.getSoundEvent(idle.events[1]), nullptr);
    EXPECT_STREQ(idle.getSoundEvent(idle.events[1])->soundName, "Breath");
    // Only some kinds of event use their value as a record index. This signal carries 42, which is
    // no index: turning the same event into an effect in RefusesBadFiles makes the reader complain
    // of record 42 of 0.
    EXPECT_EQ(idle.getSoundEvent(idle.events[0]), nullptr) << "a signal names no record";
    EXPECT_EQ(s.animations[2].valueCount, 3);
    ASSERT_NE(s.animations[3].blendNode, nullptr);
    EXPECT_STREQ(s.animations[3].blendNode->getKindName(), "TweenX");
    EXPECT_EQ(s.animations[3].blendNode->getAnimationInputCount(), 2);
}

// Look-ups by name ignore case and return -1 when nothing matches, writing the reason into the
// caller's buffer. The calls that pass a null buffer here are ones that succeed.
TEST(Skeleton, LookUps) {
    CSkeleton s;
    DynamicString error;
    ASSERT_TRUE(readSkeleton(s, sampleRigSkeleton(), error));
    char text[kLoadTextErrorSize];
    EXPECT_EQ(s.findBoneByName("ARM_r", text), 4);
    EXPECT_EQ(s.findBoneByName("tail", text), -1);
    EXPECT_STREQ(text, "Can't find bone tail in skeleton lake\\rig.skl!");
    // Bones are also found by the case-insensitive hash of their name. The hash is computed
    // unsigned but stored and compared as a signed int, hence the cast.
    EXPECT_EQ(s.findBoneByNameHash(static_cast<int>(computeStringHashIgnoreCase("Head", 0)), nullptr), 2);
    EXPECT_EQ(s.findBoneByNameHash(12345, text), -1);
    // The message prints the hash in hexadecimal: 12345 is 0x3039.
    EXPECT_STREQ(text, "Can't find bone with hash 3039 in skeleton lake\\rig.skl!");
    EXPECT_EQ(s.findAnimationByName("WALK", nullptr), 2);
    EXPECT_EQ(s.findAnimationByName("run", text), -1);
    EXPECT_STREQ(text, "Can't find animation \"run\" in skeleton \"lake\\rig.skl\"");
    EXPECT_EQ(s.findRangeByName("Contact", nullptr), 0);
    EXPECT_EQ(s.findRangeByName("lift", text), -1);
    EXPECT_STREQ(text, "Can't find range \"lift\" in skeleton 'lake\\rig.skl'");
    EXPECT_EQ(s.getVariableDefIndexByName("SPEED"), 0);
    EXPECT_EQ(s.getVariableDefByName("speed"), &s.variables[0]);
    EXPECT_EQ(s.getVariableDefIndexByName(nullptr), -1);
}

TEST(Skeleton, AnEmptyVariableNameIsNeverFound) {
    SkbSkeleton data = sampleRigSkeleton();
    // The rig has one variable, so this nameless one is stored at index 1. A plain name comparison
    // would return 1 for an empty string; the look-up has to give -1 instead.
    data.variables.push_back({"", 0, 0, 1});
    CSkeleton s;
    DynamicString error;
    ASSERT_TRUE(readSkeleton(s, data, error));
    EXPECT_EQ(s.getVariableDefIndexByName(""), -1);
}

// The level is the number of parent steps from the bone up to the ancestor, with -1 standing for
// the place above the root. Bone 2 goes to 1, then 0, then -1, which makes 3 steps. A bone that is
// not on the way up, such as 2 seen from 3, gives -1.
TEST(Skeleton, BranchLevels) {
    CSkeleton s;
    DynamicString error;
    ASSERT_TRUE(readSkeleton(s, sampleRigSkeleton(), error));
    const struct {
        int bone, ancestor, level;
    } cases[] = {
        {2, 2, 0}, {2, 1, 1}, {2, 0, 2}, {2, -1, 3}, {0, -1, 1}, {3, 2, -1}, {0, 4, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.boneBranchLevel(c.bone, c.ancestor), c.level) << c.bone << " up to " << c.ancestor;
}

// Checks the two sorted bone lists built while reading. The hashes are set by hand instead of
// coming from the names, so that one has its top bit set and the sorted order differs from the
// bone order.
TEST(Skeleton, WalkListsSortBySignedHashAndMirror) {
    SkbSkeleton data;
    const uint32_t hashes[] = {5, 0x80000001u, 7, 3};
    const int mirrors[] = {-1, 2, 1, -1};
    for (int i = 0; i < 4; ++i) {
        SkbBone b;
        b.name = "b" + std::to_string(i);
        b.ownHash = true;
        b.hash = hashes[i];
        b.mirror = mirrors[i];
        // The first component is the bone's index plus one, so an orientation tells which bone it
        // came from. Bone 2 holding the value 2 in the mirrored list shows that it took bone 1's.
        b.canonical[0] = static_cast<float>(i + 1);
        data.bones.push_back(b);
    }
    CSkeleton s;
    DynamicString error;
    ASSERT_TRUE(readSkeleton(s, data, error)) << error.c_str();
    // As a signed number 0x80000001 is -2147483647, so bone 1 comes before the hashes 3, 5 and 7
    // of bones 3, 0 and 2. An unsigned sort would put it last.
    const int order[] = {1, 3, 0, 2}; // the top bit set sorts first
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.matchups[i].bone, order[i]) << i;
    // In the mirrored list bone 1 takes bone 2's hash and orientation and the
    // other way round; bones 0 and 3 stand as themselves.
    const struct {
        int bone;
        uint32_t hash;
        float canonical;
    } mirrored[] = {{3, 3, 4}, {0, 5, 1}, {1, 7, 3}, {2, 0x80000001u, 2}};
    // Bone 2 mirrors bone 1 and so carries the negative hash in this list. The list has to be
    // sorted by the swapped hashes, not by each bone's own, for bone 2 to land at index 0.
    int first = -1;
    for (int i = 0; i < 4; ++i)
        if (s.mirroredMatchups[i].bone == 2) first = i;
    EXPECT_EQ(first, 0) << "the mirror of the negative hash sorts first";
    for (const auto& m : mirrored) {
        for (int i = 0; i < 4; ++i)
            if (s.mirroredMatchups[i].bone == m.bone) {
                // The stored hash is signed and the table's is unsigned, so the comparison is made
                // on the same 32 bits.
                EXPECT_EQ(static_cast<uint32_t>(s.mirroredMatchups[i].hash), m.hash) << m.bone;
                EXPECT_EQ(s.mirroredMatchups[i].canonical.m0, m.canonical) << m.bone;
            }
    }
}

TEST(Skeleton, MatricesComposeDownTheChain) {
    CSkeleton s;
    DynamicString error;
    ASSERT_TRUE(readSkeleton(s, sampleRigSkeleton(), error));
    SPoseBone pose[5];
    for (int i = 0; i < 5; ++i) {
        pose[i].home();
        pose[i].position = CVector(0.1f * i, 1.0f, -0.5f * i);
        // The axis has unit length (0.36 + 0.64 = 1). Angles, offsets and the y scale differ from
        // bone to bone, so a matrix composed in the wrong order or from the wrong parent gives a
        // different point.
        pose[i].rotation = quatRotAxis(0.3f * (i + 1), CVector(0.6f, 0.8f, 0.0f));
        pose[i].scale = CVector(1.0f, 1.0f + 0.1f * i, 1.0f);
    }
    CXForm out[5];
    s.computeMatricesForPose(out, pose);
    // Independently: a bone's point at p reaches the body through its own
    // local transform, then each ancestor's in turn.
    const CVector p(0.3f, -0.2f, 0.7f);
    for (int bone = 0; bone < 5; ++bone) {
        CVector expected = p;
        // Climbs from the bone to the root, applying scale, then rotation, then translation at
        // each step; for bone 2 the order is 2, 1, 0. The climb ends because the reader accepts
        // only parents that come before their child, with -1 above the root.
        for (int b = bone; b >= 0; b = s.bones[b].parent) {
            CMatrix r;
            r.fromQuatL2P(pose[b].rotation);
            const CVector scaled(expected.x * pose[b].scale.x, expected.y * pose[b].scale.y,
                                 expected.z * pose[b].scale.z);
            expected = r.xformB2I(scaled) + pose[b].position;
        }
        // Points are row vectors and stand to the left of the matrix. out[bone] already holds the
        // whole chain, so one product must equal the step-by-step walk above.
        const CVector got = p * out[bone];
        EXPECT_NEAR(got.x, expected.x, 1e-4f) << bone;
        EXPECT_NEAR(got.y, expected.y, 1e-4f) << bone;
        EXPECT_NEAR(got.z, expected.z, 1e-4f) << bone;
    }
}

TEST(Skeleton, RefusesBadFiles) {
    // Each case starts from a fresh copy of the good rig and changes one thing, so the message can
    // only come from that change. The parameter is generic because every lambda passed in has a
    // type of its own.
    const auto with = [](auto change) {
        SkbSkeleton s = sampleRigSkeleton();
        change(s);
        return s;
    };
    const struct {
        const char* what;
        SkbSkeleton data;
        const char* message;
    } cases[] = {
        {"a parent after its child", with([](SkbSkeleton& s) { s.bones[1].parent = 2; }),
         "Bone 1 has a bad parent 2"},
        {"a parent below -1", with([](SkbSkeleton& s) { s.bones[0].parent = -2; }),
         "Bone 0 has a bad parent -2"},
        {"a mirror outside", with([](SkbSkeleton& s) { s.bones[3].mirror = 5; }),
         "Bone 3 has a bad mirror 5"},
        {"a last descendant before the bone", with([](SkbSkeleton& s) { s.bones[2].lastDescendant = 1; }),
         "Bone 2 has a bad last descendant 1"},
        {"a last descendant outside", with([](SkbSkeleton& s) { s.bones[2].lastDescendant = 5; }),
         "Bone 2 has a bad last descendant 5"},
        {"101 bones", with([](SkbSkeleton& s) {
             // The limit is 100 bones, so 101 is the first count to be refused. The rig fills the
             // first five places and the added bones get distinct names.
             s.bones.resize(101);
             for (size_t i = 5; i < s.bones.size(); ++i) s.bones[i].name = "extra" + std::to_string(i);
         }),
         "Bad bone count 101 (at most 100)"},
        {"33 ranges", with([](SkbSkeleton& s) { s.ranges.resize(33, "r"); }),
         "Bad range count 33 (at most 32)"},
        {"33 variables", with([](SkbSkeleton& s) { s.variables.resize(33); }),
         "Bad variable count 33 (at most 32)"},
        {"a look bone outside", with([](SkbSkeleton& s) { s.firstEyeBone = 9; }),
         "Bad look-at bone (2, 9, -1)"},
        {"a blend input outside", with([](SkbSkeleton& s) { s.animations[3].node.inputs[1] = 5; }),
         "Animation 3: bad blend input 5"},
        {"a blend variable outside", with([](SkbSkeleton& s) { s.animations[3].node.variable = 1; }),
         "Animation 3: bad blend variable 1"},
        {"a node reaching itself", with([](SkbSkeleton& s) { s.animations[3].node.inputs[1] = 3; }),
         "Animation 3: blend nodes reach themselves"},
        {"a sound event record outside", with([](SkbSkeleton& s) { s.animations[1].events[1].value = 1; }),
         "Animation idle: event 1 names record 1 of 1"},
        {"an effect event with no record", with([](SkbSkeleton& s) { s.animations[1].events[0].kind = 2; }),
         "Animation idle: event 0 names record 42 of 0"},
        {"a range index outside", with([](SkbSkeleton& s) { s.animations[2].ranges[0].range = 1; }),
         "Animation walk: bad range index 1"},
        {"a next animation outside", with([](SkbSkeleton& s) { s.animations[4].next = 5; }),
         "Animation wave: bad next animation 5"},
        {"a frame rate of 0", with([](SkbSkeleton& s) { s.animations[2].fps = 0.0f; }),
         "Animation walk: bad frame rate"},
        {"an infinite frame rate", with([](SkbSkeleton& s) { s.animations[2].fps = INFINITY; }),
         "Animation walk: bad frame rate"},
        {"a frame rate whose blends would overflow",
         with([](SkbSkeleton& s) { s.animations[2].fps = 1.0e30f; }), "Animation walk: bad frame rate"},
        {"a user data block of version 2",
         with([](SkbSkeleton& s) { s.animations[1].events[0].userDataVersion = 2; }),
         "Bad user data version 2"},
    };
    for (const auto& c : cases) {
        CSkeleton s;
        DynamicString error;
        EXPECT_FALSE(readSkeleton(s, c.data, error)) << c.what;
        EXPECT_STREQ(error.c_str(), c.message) << c.what;
        // A refused file must leave the skeleton empty, even when the fault lies in an animation
        // and the bones themselves were good.
        EXPECT_EQ(s.boneCount, 0) << c.what;
        EXPECT_EQ(s.animationCount, 0) << c.what;
    }
}

TEST(Skeleton, TruncationAtEveryCutFails) {
    const std::string bytes = buildSkeleton(sampleRigSkeleton());
    // Every proper prefix, from no bytes up to one byte short, must be refused with a message.
    // This holds only while the reader needs the file's last byte, so an optional trailing field
    // in the format would break the test. The stream is built here because readSkeleton always
    // passes the whole file.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        CSkeleton s;
        DynamicString error;
        CInStreamMemory in(bytes.data(), static_cast<int>(cut));
        EXPECT_FALSE(s.loadStreamBinaryChecked(in, "rig", error, nullptr)) << cut;
        EXPECT_NE(error.c_str()[0], 0) << cut;
    }
}

TEST(Skeleton, TooDeepBlendsAreRefused) {
    // A chain of Layer nodes over a 100-bone rig would overflow the scratch
    // stack while posing.
    SkbSkeleton data = sampleRigSkeleton();
    // Fills the rig up to 100 bones, the most a file may have, where each level of blending needs
    // the most scratch space.
    for (int i = 5; i < 100; ++i) {
        SkbBone b;
        b.name = "extra" + std::to_string(i);
        b.parent = 0;
        data.bones.push_back(b);
    }
    SkbAnimation layer;
    layer.name = "layer";
    layer.hasNode = true;
    // The rig has five animations, so this node becomes animation 5. It blends animations 1 and 2,
    // which are not nodes themselves, so the nesting is one level deep; -1 marks an unused input.
    layer.node = {2, {1, 2, -1, -1, -1}, 0};
    data.animations.push_back(layer);
    CSkeleton s;
    DynamicString error;
    EXPECT_TRUE(readSkeleton(s, data, error)) << "one level fits: " << error.c_str();
    SkbAnimation outer = layer;
    outer.name = "outer";
    // Animation 6 takes animation 5, itself a node, as its first input, which makes two levels.
    // The message names the bone count because the permitted depth depends on it.
    outer.node = {2, {5, 2, -1, -1, -1}, 0};
    data.animations.push_back(outer);
    EXPECT_FALSE(readSkeleton(s, data, error));
    EXPECT_STREQ(error.c_str(), "Animation 6: blend nodes nest too deeply for 100 bones");
}

TEST(SkeletonDeathTest, AWrongVersionIsFatalOutsideTheCheckedReader) {
    SkbSkeleton data = sampleRigSkeleton();
    data.version = 30;
    CSkeleton s;
    DynamicString error;
    bool badVersion = false;
    // The same wrong version is met in two ways: the checked reader returns false, sets badVersion
    // and gives the text, while loadStreamBinary below ends the process with exit code 70 and the
    // same text.
    EXPECT_FALSE(readSkeleton(s, data, error, &badVersion));
    EXPECT_TRUE(badVersion);
    EXPECT_STREQ(error.c_str(), "CSkeleton::loadStreamBinary - Bad version 30 must be 29");
    const std::string bytes = buildSkeleton(data);
    EXPECT_EXIT(
        {
            CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
            s.loadStreamBinary(in, "rig", error);
        },
        testing::ExitedWithCode(70), "CSkeleton::loadStreamBinary - Bad version 30 must be 29");
    // The refused read left the skeleton with no animations and an empty name, so animation 0 does
    // not exist and the message shows empty quotes. The load in the previous check ran in a child
    // process and did not change this object.
    EXPECT_EXIT(
        {
            SGetPoseInfo q;
            q.animation = 0;
            s.getPoseFrame(q);
        },
        testing::ExitedWithCode(70),
        "CSkeleton::getPoseFrame - bogus animation 0 requested from skeleton ''");
}

// --- animation files ----------------------------------------------------------------------

TEST(AnimationFile, ReadsEveryVersionsLayout) {
    // The same walk is written in each layout from 3 to 7 and must read back with the same
    // contents, so a change to one version's branch shows up against the others.
    for (uint32_t version : {3u, 4u, 5u, 6u, 7u}) {
        AniFile data = sampleWalkAnimation();
        data.version = version;
        CSkeletalAnimationFile f;
        DynamicString error;
        ASSERT_TRUE(readAnimation(f, buildAnimation(data), error)) << version << ": " << error.c_str();
        EXPECT_EQ(f.frameCount, 21) << version;
        EXPECT_EQ(f.trackCount, 4) << version;
        EXPECT_EQ(f.tagCount, 2) << version;
        EXPECT_EQ(f.rootTranslation.count, 3) << version;
        EXPECT_EQ(f.rootRotation.type, eKeyHeadingPitchBank) << version;
        EXPECT_EQ(f.findTagByName("TAG_HAND"), 1) << version;
        EXPECT_EQ(f.tags[0].boneHash, 0) << "a body tag";
        // A tag refers to its bone by the signed, case-insensitive hash of the bone's name; zero
        // means that it hangs on the body instead.
        EXPECT_EQ(f.tags[1].boneHash, static_cast<int32_t>(computeStringHashIgnoreCase("arm_L", 0)));
        // Tracks are kept in ascending signed hash order, the same order as the skeleton's walk
        // lists. Equal neighbours are allowed.
        for (int t = 1; t < f.trackCount; ++t)
            EXPECT_LE(f.tracks[t - 1].hash, f.tracks[t].hash) << "signed order";
    }
}

TEST(AnimationFile, RefusesBadFiles) {
    const auto with = [](auto change) {
        AniFile f = sampleWalkAnimation();
        change(f);
        return buildAnimation(f);
    };
    std::string shortBlock = buildAnimation(sampleWalkAnimation());
    // The key data size word follows version, one skipped word, frames, tracks,
    // tags and two skipped words: shrink it so the last lists leave the block.
    const uint32_t size = static_cast<uint32_t>(shortBlock[28]) & 0xFF;
    shortBlock[28] = static_cast<char>(size - 8);
    // The block starts at byte 32. Cutting its last 8 bytes along with the size keeps everything
    // after it in place, so the reader gets as far as the lists. The last list then needs bytes
    // 164 to 180 of a block of 172.
    shortBlock.erase(32 + size - 8, 8);
    const struct {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"version 8", with([](AniFile& f) { f.version = 8; }), "Incorrect version 8.  Current version is 7."},
        {"version 2", with([](AniFile& f) { f.version = 2; }),
         "Legacy version 2 not supported.  Current version is 7."},
        {"key type 11", with([](AniFile& f) { f.tracks[0].list.type = 11; }), "Bad key type 11"},
        {"key type -1", with([](AniFile& f) { f.tracks[0].list.type = -1; }), "Bad key type -1"},
        {"keys beyond the block", shortBlock, "Keys outside the key block (16 bytes at 164 of 172)"},
    };
    for (const auto& c : cases) {
        CSkeletalAnimationFile f;
        DynamicString error;
        EXPECT_FALSE(readAnimation(f, c.bytes, error)) << c.what;
        EXPECT_STREQ(error.c_str(), c.message) << c.what;
        // A refused file leaves no tracks and no key block, including when the fault is found
        // after the block's size was accepted, as with the shortened one.
        EXPECT_EQ(f.trackCount, 0) << c.what;
        EXPECT_EQ(f.keyData, nullptr) << c.what;
    }
}

TEST(AnimationFile, CountsMustFitSixteenBits) {
    // A root list count of 32,768 and a track count beyond the file.
    std::string bytes = buildAnimation(sampleWalkAnimation());
    CSkeletalAnimationFile f;
    DynamicString error;
    std::string big = bytes;
    // The track count follows three 4-byte words, so it starts at byte 12, low byte first: FF 7F
    // is 32767. That fits sixteen bits but is far more than the file can hold.
    big[12] = static_cast<char>(0xFF);
    big[13] = static_cast<char>(0x7F);
    EXPECT_FALSE(readAnimation(f, big, error));
    EXPECT_STREQ(error.c_str(), "Bad track count 32767");
    AniFile data = sampleWalkAnimation();
    data.rootTranslation.keys.resize(2);
    std::string root = buildAnimation(data);
    // The count is located from the end of the file, so any change to what the writer puts after
    // it moves this offset.
    const size_t at = root.size() - 2 * 60 - 8; // the root translation count
    root[at] = 0;
    // The bytes 00 80 make 0x8000, or 32768, the first value that a signed 16-bit count cannot
    // hold.
    root[at + 1] = static_cast<char>(0x80);
    EXPECT_FALSE(readAnimation(f, root, error));
    EXPECT_STREQ(error.c_str(), "Bad key count 32768");
}

TEST(AnimationFile, TruncationAtEveryCutFails) {
    const std::string bytes = buildAnimation(sampleWalkAnimation());
    // As for skeletons, the reader must need every byte, so no proper prefix may load.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        CSkeletalAnimationFile f;
        DynamicString error;
        EXPECT_FALSE(readAnimation(f, bytes.substr(0, cut), error)) << cut;
    }
}

// One list of one type with two keys: frames 4 and 12.
struct SampleCase {
    const char* what;
    int type;
    // Raw key values at frames 4 and 12. Types 2 to 4 use one angle, 5 to 7 two and 8 three;
    // places not used stay zero.
    std::array<int16_t, 4> a, b;
    float frame;
    CQuat expected;
};

// Builds the expected rotation from half angles, apart from the reader's own code. Type 5 is the
// quaternion product Y(a) X(b), 6 is X(a) Z(b), 7 is Y(a) Z(b), and the default, used for 8, is
// Y(a) X(b) Z(c). The order of the factors decides the signs, such as the -s0 * s1 in type 5.
CQuat angleQuat(int type, float a, float b = 0, float c = 0) {
    const float s0 = std::sin(a / 2), c0 = std::cos(a / 2), s1 = std::sin(b / 2), c1 = std::cos(b / 2);
    const float s2 = std::sin(c / 2), c2 = std::cos(c / 2);
    switch (type) {
    case 2:
        return CQuat(c0, 0, s0, 0);
    case 3:
        return CQuat(c0, s0, 0, 0);
    case 4:
        return CQuat(c0, 0, 0, s0);
    case 5:
        return CQuat(c0 * c1, c0 * s1, s0 * c1, -s0 * s1);
    case 6:
        return CQuat(c0 * c1, s0 * c1, -s0 * s1, c0 * s1);
    case 7:
        return CQuat(c0 * c1, s0 * s1, s0 * c1, c0 * s1);
    default:
        return CQuat(c0 * c1 * c2 + s0 * s1 * s2, c0 * s1 * c2 + s0 * c1 * s2, s0 * c1 * c2 - c0 * s1 * s2,
                     c0 * c1 * s2 - s0 * s1 * c2);
    }
}

// A raw angle of 32768 is pi, so 8192 is 45 degrees and 16384 is 90.
constexpr float kUnit = 3.14159265f / 32768.0f;

TEST(KeyFrames, SampleEveryTypeOnATable) {
    const std::array<int16_t, 4> none{0, 0, 0, 0};
    // Between the keys the weight is (frame - 4) / 8: frame 6 gives a quarter, so 8000 becomes
    // 2000, and frame 8 gives half, so 8192 and 16384 become 12288. Frames outside the keys hold
    // the nearest one. In the wrap case the short way from 30000 to -30000 is 5536 long, and half
    // of it, 2768, leads to 32768. For quaternion keys 10000 stands for 1, so 20000 stays 2.
    const SampleCase cases[] = {
        {"Y at key 0 before it", 2, {8192, 0, 0, 0}, {16384, 0, 0, 0}, -1.0f, angleQuat(2, 8192 * kUnit)},
        {"Y at 0.0 with key 0 above 0",
         2,
         {8192, 0, 0, 0},
         {16384, 0, 0, 0},
         0.0f,
         angleQuat(2, 8192 * kUnit)},
        {"Y halfway", 2, {8192, 0, 0, 0}, {16384, 0, 0, 0}, 8.0f, angleQuat(2, 12288 * kUnit)},
        {"Y past the end", 2, {8192, 0, 0, 0}, {16384, 0, 0, 0}, 99.0f, angleQuat(2, 16384 * kUnit)},
        {"Y exactly on key 1", 2, {8192, 0, 0, 0}, {16384, 0, 0, 0}, 12.0f, angleQuat(2, 16384 * kUnit)},
        {"X quarter", 3, {0, 0, 0, 0}, {8000, 0, 0, 0}, 6.0f, angleQuat(3, 2000 * kUnit)},
        {"Z quarter", 4, {0, 0, 0, 0}, {8000, 0, 0, 0}, 6.0f, angleQuat(4, 2000 * kUnit)},
        {"YX", 5, {1000, 2000, 0, 0}, {3000, 6000, 0, 0}, 8.0f, angleQuat(5, 2000 * kUnit, 4000 * kUnit)},
        {"XZ", 6, {1000, 2000, 0, 0}, {3000, 6000, 0, 0}, 8.0f, angleQuat(6, 2000 * kUnit, 4000 * kUnit)},
        {"YZ", 7, {1000, 2000, 0, 0}, {3000, 6000, 0, 0}, 8.0f, angleQuat(7, 2000 * kUnit, 4000 * kUnit)},
        {"HPB",
         8,
         {1000, 2000, 3000, 0},
         {3000, 4000, 5000, 0},
         8.0f,
         angleQuat(8, 2000 * kUnit, 3000 * kUnit, 4000 * kUnit)},
        // Across +-pi the short way: 30,000 to -30,000 passes 32,768.
        {"the wrap", 2, {30000, 0, 0, 0}, {-30000, 0, 0, 0}, 8.0f, angleQuat(2, 32768 * kUnit)},
        {"quaternion keys are not normalised",
         9,
         {20000, 0, 0, 0},
         {20000, 0, 0, 0},
         8.0f,
         CQuat(2, 0, 0, 0)},
    };
    for (const SampleCase& c : cases) {
        AniFile f;
        f.frames = 13;
        AniKey k0, k1;
        k0.frame = 4;
        k0.v = c.a;
        k1.frame = 12;
        k1.v = c.b;
        f.tracks.push_back({"bone", {c.type, {k0, k1}}});
        CSkeletalAnimationFile file;
        DynamicString error;
        ASSERT_TRUE(readAnimation(file, buildAnimation(f), error)) << c.what;
        const CQuat q = file.tracks[0].list.quat(c.frame);
        expectQuat(q, c.expected.w, c.expected.x, c.expected.y, c.expected.z, c.what);
    }
    (void)none;
}

TEST(KeyFrames, VectorsAndSmallestThree) {
    AniFile f;
    f.frames = 11;
    AniKey p0, p1;
    p0.frame = 0;
    p0.x = 1;
    p1.frame = 10;
    p1.x = 3;
    p1.y = -2;
    f.tracks.push_back({"a", {0, {p0, p1}}});
    AniKey s0;
    s0.frame = 5;
    s0.omitted = 2; // w, x and z from a, b, c; y computed
    // Each value is scaled by 0.7071 / 32767, giving about w 0.354, x 0.177 and z -0.177. Their
    // squares add up to 0.1875, so y is the root of 0.8125, about 0.901.
    s0.v = {16384, 8192, -8192, 0};
    f.tracks.push_back({"b", {10, {s0}}});
    AniKey big;
    big.frame = 0;
    big.omitted = 0;
    // Three components of 0.7071 have squares adding up to 1.5, which leaves -0.5 for w. Without a
    // clamp the root would be NaN and spread into the pose.
    big.v = {32767, 32767, 32767, 0}; // a remainder below zero gives 0
    f.tracks.push_back({"c", {10, {big}}});
    CSkeletalAnimationFile file;
    DynamicString error;
    ASSERT_TRUE(readAnimation(file, buildAnimation(f), error)) << error.c_str();
    const SKeyFrameList* lists[3];
    for (int t = 0; t < 3; ++t) {
        const int32_t h = file.tracks[t].hash;
        // The reader sorts tracks by hash, so their order need not be a, b, c. Each list is found
        // again by the hash of its name.
        const int i = h == static_cast<int32_t>(computeStringHashIgnoreCase("a", 0))   ? 0
                      : h == static_cast<int32_t>(computeStringHashIgnoreCase("b", 0)) ? 1
                                                                                       : 2;
        lists[i] = &file.tracks[t].list;
    }
    // Frame 2.5 of 10 is a quarter of the way: x goes from 1 to 3 and gives 1.5, y goes from 0 to
    // -2 and gives -0.5.
    const CVector v = lists[0]->vector(2.5f);
    EXPECT_FLOAT_EQ(v.x, 1.5f);
    EXPECT_FLOAT_EQ(v.y, -0.5f);
    // In a unit quaternion no component except the largest can exceed 1/sqrt(2), so the full
    // 16-bit range is spread over that span.
    const float unit = 0.70710678f / 32767.0f;
    const float w = 16384 * unit, x = 8192 * unit, z = -8192 * unit;
    expectQuat(lists[1]->quat(3.0f), w, x, std::sqrt(1 - (w * w + x * x + z * z)), z, "index bits 2");
    const CQuat q = lists[2]->quat(0.0f);
    EXPECT_EQ(q.w, 0.0f) << "no NaN from a rounding-negative root";
    EXPECT_FALSE(std::isnan(q.w));
    EXPECT_EQ(lists[0]->quat(1.0f).w, 1.0f) << "a vector list has no rotation";
}

TEST(KeyFrames, RootMotionWithAndWithoutRotation) {
    AniFile data = sampleWalkAnimation();
    CSkeletalAnimationFile f;
    DynamicString error;
    ASSERT_TRUE(readAnimation(f, buildAnimation(data), error));
    CVector move;
    CQuat turn;
    // The result tells what was found: 0 for no movement, 1 for a move alone and 3 for a move with
    // a turn. An empty span gives 0 even though the file has root keys.
    EXPECT_EQ(f.sumCanceledMovement(4.0f, 4.0f, &move, &turn), 0);
    EXPECT_EQ(f.sumCanceledMovement(0.0f, 20.0f, &move, &turn), 3);
    const CQuat r0 = f.rootRotation.quat(0.0f), r1 = f.rootRotation.quat(20.0f);
    // The turn is relative to the start of the span: the inverse of the first rotation, which for
    // a unit quaternion is its conjugate, times the last.
    const CQuat expected = CQuat(r0.w, -r0.x, -r0.y, -r0.z) * r1;
    expectQuat(turn, expected.w, expected.x, expected.y, expected.z);
    EXPECT_NEAR(move.z, 2.0f, 1e-5f) << "the first key has no turn";
    // From frame 10 the move is seen in the frame turned at 10.
    EXPECT_EQ(f.sumCanceledMovement(10.0f, 20.0f, &move, &turn), 3);
    // Only the length is compared, because turning the move into the frame at 10 changes its
    // components but not its size. The unturned components, -0.1 and 1, are checked below once the
    // rotation keys are gone.
    EXPECT_NEAR(move.length(), CVector(-0.1f, 0, 1).length(), 1e-5f);
    data.rootRotation.keys.clear();
    // Reads into the same object again, so a second load must fully replace the first; rotation
    // keys left over would still give 3 here.
    ASSERT_TRUE(readAnimation(f, buildAnimation(data), error));
    EXPECT_EQ(f.sumCanceledMovement(10.0f, 20.0f, &move, &turn), 1);
    EXPECT_NEAR(move.x, -0.1f, 1e-6f);
    EXPECT_NEAR(move.z, 1.0f, 1e-6f);
    expectQuat(turn, 1, 0, 0, 0);
    data.rootTranslation.keys.clear();
    ASSERT_TRUE(readAnimation(f, buildAnimation(data), error));
    EXPECT_EQ(f.sumCanceledMovement(10.0f, 20.0f, &move, &turn), 0);
}

TEST(KeyFrames, TagTransformsMirrorAndScale) {
    CSkeletalAnimationFile f;
    DynamicString error;
    ASSERT_TRUE(readAnimation(f, buildAnimation(sampleWalkAnimation()), error));
    const CSkeletalAnimationFile::STag& hand = f.tags[1];
    const CXForm plain = hand.getTagToBoneMatrixForFrame(0.0f, false);
    const CXForm mirrored = hand.getTagToBoneMatrixForFrame(0.0f, true);
    EXPECT_FLOAT_EQ(plain.m[12], 0.5f);
    // Mirroring flips the tag's offset across the body's x axis, so 0.5 becomes -0.5.
    EXPECT_FLOAT_EQ(mirrored.m[12], -0.5f);
    // The hand's scale at frame 0 is 2, so each element of the 3 by 3 rotation part is twice the
    // plain rotation. Rows are four floats apart, and the translation starts at element 12.
    CXForm expected = quat2xform(hand.rotation.quat(0.0f));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(plain.m[r * 4 + c], expected.m[r * 4 + c] * 2.0f, 1e-5f);
    const CXForm body = f.tags[0].getTagToBoneMatrixForFrame(10.0f, false);
    EXPECT_FLOAT_EQ(body.m[14], 1.0f);
    EXPECT_FLOAT_EQ(body.m[0], 1.0f) << "no rotation keys: identity";
}

TEST(SkeletalFuzzCorpus, ReplaysEverySeed) {
    // When the variable is set, the seeds are also written to that directory for use by a fuzzer;
    // the replay below runs either way.
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) writeSkeletalSeedCorpus(dir);
    for (int h = 0; h < kSkeletalFuzzHarnessCount; ++h) {
        const std::vector<std::string> seeds = skeletalSeedCorpus(h);
        for (size_t i = 0; i < seeds.size(); ++i) {
            // One deadline per seed, labelled with the harness and the seed's index, so that a
            // seed that hangs can be told from the others.
            const ReplayDeadline deadline(std::string(skeletalFuzzHarnessName(h)) + " seed " +
                                          std::to_string(i));
            EXPECT_EQ(
                runSkeletalFuzzHarness(h, reinterpret_cast<const uint8_t*>(seeds[i].data()), seeds[i].size()),
                0)
                << skeletalFuzzHarnessName(h) << " seed " << i;
        }
    }
}

} // namespace
} // namespace animation_skeleton_test

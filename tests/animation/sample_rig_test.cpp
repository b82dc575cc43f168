// The sample disc's skeletal test rig, read from a disc through the caches and
// the character info manager as a character would, then played.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "animation/character_info.h"
#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "animation/skeleton_modelinstance.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "tests/support/disc_fixture.h"
#include "tools/formats/model_writers.h"
#include "tools/formats/skeletal_writers.h"

namespace animation_sample_rig_test {

using namespace testsupport;

namespace {

TEST(SampleRig, LoadsFromTheDiscAndWalks) {
    initSkeletalSystem();
    TestDisc disc("rig");
    for (const auto& [path, bytes] : sampleRigFiles()) disc.write(path.c_str(), bytes);
    disc.mount();
    DynamicString error;
    CStrList warnings;
    const char* names[] = {"idle", "walk", "run"};
    CCharacterInfo* info = theCharacterInfoManager.getCharacterInfo("rig", names, 3, error, warnings);
    ASSERT_NE(info, nullptr) << error.c_str();
    EXPECT_EQ(info->getAnimation(0), 1);
    EXPECT_EQ(info->getAnimation(1), 2);
    EXPECT_EQ(info->getAnimation(2), -1) << "the rig has no run";
    {
        CDeformableModelInstance instance;
        instance.setModelName("rig.bfm");
        ASSERT_TRUE(instance.cache(error, warnings, true)) << error.c_str();
        ASSERT_TRUE(info->getVariant(1)->setupModelInstance(&instance, error)) << error.c_str();
        EXPECT_EQ(instance.getModelPtr()->lods[0].packetCount, 3);
        EXPECT_NE(instance.getModelPtr()->materials[1], nullptr);
        instance.setAnimation(info->getAnimation(1), 0.0f, 0.0f, 0);
        const CXForm home = instance.getOneMatrix(1);
        instance.cancelledMovement.zero();
        instance.advance(0.25f);
        instance.poseToAnimation();
        EXPECT_GT(instance.channels[0].frame, 5.0f) << "a quarter second of a 24-frame walk";
        EXPECT_GT(instance.cancelledMovement.z, 0.0f) << "the walk moves the body forward";
        EXPECT_FALSE(std::memcmp(home.m, instance.getOneMatrix(1).m, sizeof home.m) == 0)
            << "the spine swings";
    }
    theCharacterInfoManager.reset();
    CDeformableModelCache::removeUnused(false);
    CSkeletonCache::removeUnused(false);
    CSkeletalAnimationFileCache::removeUnused(false);
}

// The rig's files, the one at `path` (if any) replaced by the given bytes, on a disc of their own.
struct DamagedRig {
    DamagedRig(const char* path, const std::string& bytes) : disc("rig-damaged") {
        initSkeletalSystem();
        for (const auto& [name, good] : sampleRigFiles())
            disc.write(name.c_str(), name == path ? bytes : good);
        disc.mount();
    }
    ~DamagedRig() {
        theCharacterInfoManager.reset();
        CDeformableModelCache::removeUnused(false);
        CSkeletonCache::removeUnused(false);
    }
    // The character's road: its info, then its model with the skeleton the model names.
    std::string load() {
        DynamicString error;
        CStrList warnings;
        if (!theCharacterInfoManager.getCharacterInfo("rig", nullptr, 0, error, warnings))
            return error.c_str();
        CDeformableModelInstance instance;
        instance.setModelName("rig.bfm");
        return instance.cache(error, warnings, true) ? "" : error.c_str();
    }
    TestDisc disc;
};

// A file of the rig, its damaged bytes, and what the character's road says of it.
struct DamagedFile {
    const char* path;
    std::string bytes;
    const char* says;
};

// A file of the rig that does not read is named as the disc holds it, before
// the reader's reason, on the character's road.
TEST(SampleRig, ADamagedFileIsNamedWithItsReason) {
    SkbSkeleton skeleton = sampleRigSkeleton();
    skeleton.bones[1].parent = 5;
    BfmModel model = samplePacketModel();
    model.lods[0][2].material = 2;
    BfmModel data = samplePacketModel(); // its header reads, a packet's data does not
    data.lods[0][2].packet.data = buildPacketDataBlock(64, 3);
    CibInfo info;
    info.name = "rig";
    const std::string cib = buildCharacterInfo(info);
    const DamagedFile cases[] = {
        {"skeletal\\rig.skb", buildSkeleton(skeleton),
         "Can't cache skeleton rig.skl.  'skeletal\\rig.skb': Bone 1 has a bad parent 5"},
        {"skeletal\\rig.bfm", buildSkinnedModel(model), "'skeletal\\rig.bfm': Packet 2 has a bad material 2"},
        {"skeletal\\rig.bfm", buildSkinnedModel(data),
         "'skeletal\\rig.bfm': Render packet version out of date.  Rebuild all sets/model "
         "non-incrementally!"},
        {"data\\rig.cib", cib.substr(0, cib.size() - 2), "'data\\rig.cib': Unexpected end of file"},
    };
    for (const auto& c : cases) {
        DamagedRig rig(c.path, c.bytes);
        EXPECT_EQ(rig.load(), c.says) << c.path;
    }
    EXPECT_EQ(DamagedRig("", "").load(), "") << "the rig itself loads";
}

// A file or variant of another version stops the program; the report names the file too.
TEST(SampleRigDeathTest, AFileOfAnotherVersionIsFatalAndNamed) {
    SkbSkeleton skeleton = sampleRigSkeleton();
    skeleton.version = 30;
    BfmModel model = samplePacketModel();
    model.versions[0] = 19;
    CibVariant variant;
    variant.version = 12;
    variant.model = "rig.bfm";
    CibInfo info;
    info.name = "rig";
    info.variants = {variant};
    const DamagedFile cases[] = {
        {"skeletal\\rig.skb", buildSkeleton(skeleton),
         "Msg: 'skeletal\\\\rig.skb': CSkeleton::loadStreamBinary - Bad version 30 must be 29\n"},
        {"skeletal\\rig.bfm", buildSkinnedModel(model),
         "Msg: Error loading 'rig.bfm'.  'skeletal\\\\rig.bfm': Incorrect .bfm version 19 - "
         "current version is 20\n"},
        {"data\\rig.cib", buildCharacterInfo(info),
         "Msg: 'data\\\\rig.cib': CCharacterInfoVariant::loadBinary - Bad version 12 should be 11\n"},
    };
    for (const auto& c : cases)
        EXPECT_EXIT(DamagedRig(c.path, c.bytes).load(), testing::ExitedWithCode(70), c.says);
}

} // namespace
} // namespace animation_sample_rig_test

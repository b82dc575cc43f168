// The sample disc's skeletal test rig, read from a disc through the caches and
// the character info manager as a character would, then played.

#include <gtest/gtest.h>

#include <cstring>

#include "animation/character_info.h"
#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "animation/skeleton_modelinstance.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "tests/support/disc_fixture.h"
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

} // namespace
} // namespace animation_sample_rig_test

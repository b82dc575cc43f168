// A character's set-up from its character info file: the variant by name, at
// random in any case, a variant the file lacks, no info file at all, the
// capsule made valid with one warning, and the AI controller started on its
// idle goal.

#include <gtest/gtest.h>

#include <string>

#include "animation/character_info.h"
#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "characters/ai_controller_base.h"
#include "characters/character.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_character.h"
#include "tools/formats/skeletal_writers.h"

namespace characters_character_setup_test {
namespace {

using testsupport::CTestCharacter;

// The sample rig on a disc of its own: "rig" with the variants "Plain" and "Hat".
class CharacterSetup : public testing::Test {
protected:
    void SetUp() override {
        initSkeletalSystem();
        if (!gScratchMemory) initScratchMemory(); // posing takes its matrices from it
        for (const auto& [path, bytes] : testsupport::sampleRigFiles()) disc.write(path.c_str(), bytes);
        disc.mount();
        std::snprintf(c.name, sizeof c.name, "%s", "angler");
    }
    void TearDown() override {
        c.aiController = nullptr;
        c.model.setModelPtr(nullptr);
        theCharacterInfoManager.reset();
        CDeformableModelCache::removeUnused(false);
        CSkeletonCache::removeUnused(false);
        CSkeletalAnimationFileCache::removeUnused(false);
    }
    bool setup() {
        error = "";
        warnings.removeAll();
        return c.setup(error, warnings);
    }
    const CCharacterInfoVariant* variant(const char* name) {
        CCharacterInfo* info = theCharacterInfoManager.findByName("rig");
        return info ? info->getVariant(name) : nullptr;
    }

    testsupport::TestDisc disc{"charsetup"};
    CTestCharacter c;
    DynamicString error;
    CStrList warnings;
};

TEST_F(CharacterSetup, TheNamedVariantBindsTheModel) {
    c.charInfoFilename = "rig";
    c.charInfoVariantName = "Hat";
    ASSERT_TRUE(setup()) << error.c_str();
    ASSERT_NE(c.charInfo, nullptr);
    EXPECT_EQ(c.charInfoVariant, variant("Hat"));
    EXPECT_STREQ(c.model.getModelName(), "rig.bfm");
    EXPECT_TRUE(c.model.hasSkeleton());
    EXPECT_EQ(c.model.poser, static_cast<IDeformableModelPoser*>(&c));
    EXPECT_EQ(c.hitPoints, c.maxHitPoints);
}

TEST_F(CharacterSetup, RandomInAnyCaseTakesAValidVariant) {
    c.charInfoFilename = "rig";
    for (const char* name : {"Random", "rANDOM", "random", ""}) {
        c.charInfoVariantName = name;
        ASSERT_TRUE(setup()) << name << ": " << error.c_str();
        EXPECT_TRUE(c.charInfoVariant == variant("Plain") || c.charInfoVariant == variant("Hat")) << name;
    }
}

TEST_F(CharacterSetup, AVariantTheFileLacksFailsWithItsText) {
    c.charInfoFilename = "rig";
    c.charInfoVariantName = "Cap";
    EXPECT_FALSE(setup());
    EXPECT_STREQ(error.c_str(), "Error finding variant 'Cap' in cit file 'rig'");
    EXPECT_EQ(c.charInfoVariant, nullptr);
}

TEST_F(CharacterSetup, AMissingInfoFileFails) {
    c.charInfoFilename = "absent";
    EXPECT_FALSE(setup());
    EXPECT_STREQ(error.c_str(), "Can't open absent.cib");
}

TEST_F(CharacterSetup, NoInfoFileKeepsTheSubclassModelAndWarnsOnceOfTheCapsule) {
    // No model at all: the capsule takes the minimum.
    c.collisionRadius = 1.0f;
    ASSERT_TRUE(setup()) << error.c_str();
    EXPECT_EQ(c.charInfo, nullptr);
    EXPECT_EQ(c.charInfoVariant, nullptr);
    EXPECT_FLOAT_EQ(c.collisionHeight, 2.05f);
    ASSERT_EQ(warnings.count, 1);
    EXPECT_STREQ(warnings.get(0),
                 "angler has invalid capusle dimensions - changed to minimum valid dimensions");
    // Set up again, the capsule is valid and warns no more.
    ASSERT_TRUE(setup()) << error.c_str();
    EXPECT_EQ(warnings.count, 0);

    // The subclass's own model: its bounds give the height when they are taller.
    CTestCharacter modelled;
    modelled.model.setModelName("rig.bfm");
    modelled.collisionRadius = 0.1f;
    ASSERT_TRUE(modelled.setup(error, warnings)) << error.c_str();
    EXPECT_EQ(modelled.charInfo, nullptr);
    EXPECT_TRUE(modelled.model.hasSkeleton());
    const CBoundingBox3D& box = modelled.model.getGoodBoundingBox();
    const float boundsHeight = box.max.y - box.min.y;
    EXPECT_FLOAT_EQ(modelled.collisionHeight, boundsHeight > 0.25f ? boundsHeight : 0.25f);
    EXPECT_EQ(warnings.count, 1);
    modelled.model.setModelPtr(nullptr);
}

TEST_F(CharacterSetup, TheControllerStartsOnItsIdleGoal) {
    CAiControllerBase ai(&c);
    c.aiController = &ai;
    ASSERT_TRUE(setup()) << error.c_str();
    ASSERT_EQ(ai.goalList.goals.count, 4);
    EXPECT_NE(ai.getCurrentGoal(eGoalIdle), nullptr);
}

} // namespace
} // namespace characters_character_setup_test

// Decals age by frame time and go when spent; a type's material comes from the
// cache; the full-screen effects' settings reset to their level defaults.

#include <gtest/gtest.h>

#include "core/strlist.h"
#include "render/decal.h"
#include "render/light_info.h"
#include "render/post_process_fx.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"

#include <vector>

namespace {

class DecalTest : public testing::Test {
protected:
    void TearDown() override { CDecalManager::Instance()->reset(); }
    // A type with decals of these remaining times, in state 1.
    static CDecalType* addType(std::initializer_list<float> times) {
        CDecalType* type = new CDecalType;
        for (float t : times) {
            CDecalType::SDecal* d = type->decals.add();
            *d = CDecalType::SDecal();
            d->state = 1;
            d->remainingTime = t;
        }
        *CDecalManager::Instance()->types.add() = type;
        return type;
    }
    static std::vector<float> times(const CDecalType& type) {
        std::vector<float> out;
        for (int i = 0; i < type.decals.count; ++i) out.push_back(type.decals[i].remainingTime);
        return out;
    }
};

TEST_F(DecalTest, DecalsAgeAndASpentOneMakesWayForTheNextFrame) {
    CDecalType* type = addType({CDecalType::kNeverExpires, 0.1f, 0.1f, 0.5f});
    CDecalManager::Instance()->process(0.1f);
    // The first spent decal goes; the one moved into its place waits a frame.
    EXPECT_EQ(times(*type), (std::vector<float>{CDecalType::kNeverExpires, 0.1f, 0.4f}));
    // Again: the moved decal goes, and the last one, moved in, is not aged.
    CDecalManager::Instance()->process(0.1f);
    ASSERT_EQ(type->decals.count, 2);
    EXPECT_EQ(type->decals[0].remainingTime, CDecalType::kNeverExpires);
    EXPECT_FLOAT_EQ(type->decals[1].remainingTime, 0.4f);
    CDecalManager::Instance()->process(0.1f);
    EXPECT_FLOAT_EQ(type->decals[1].remainingTime, 0.3f);
}

TEST_F(DecalTest, DrawingNeedsALightAndChangesNothingWithout) {
    bindRenderer();
    addType({1.0f});
    host::gxClearRecords();
    CDecalManager::Instance()->renderLit(nullptr);
    EXPECT_TRUE(host::gxLog().empty());
    EXPECT_TRUE(host::gxDraws().empty());
}

TEST_F(DecalTest, ATypeWhoseMaterialDoesNotLoadFailsTheCacheWithItsReason) {
    testsupport::TestDisc disc;
    disc.mount();
    CDecalType* type = addType({});
    std::snprintf(type->materialName, sizeof type->materialName, "%s", "missing_splat");
    CStrList errors, warnings;
    EXPECT_FALSE(CDecalManager::Instance()->cache(errors, warnings));
    ASSERT_EQ(errors.count, 1);
    EXPECT_NE(std::string(errors.get(0)).find("missing_splat"), std::string::npos) << errors.get(0);
    EXPECT_EQ(type->material, nullptr);
    CDecalManager::Instance()->reset();
    EXPECT_EQ(CDecalManager::Instance()->types.count, 0);
}

TEST(PostProcessFx, ResetGivesTheLevelDefaultsAndTheFadeStaysOff) {
    CPostProcessFx fx;
    CPostProcessFx::exposure = 1.0f;
    CPostProcessFx::contrast = 1.7f;
    CPostProcessFx::gen2Settings.dofAlpha = 200;
    fx.reset();
    EXPECT_FLOAT_EQ(CPostProcessFx::exposure, 0.9f);
    EXPECT_FLOAT_EQ(CPostProcessFx::contrast, 1.0f);
    EXPECT_EQ(CPostProcessFx::gen2Settings.dofAlpha, 31);
    EXPECT_EQ(CPostProcessFx::gen2Settings.dofStart, 500);
    for (const SDOFPlanes* p :
         {&CPostProcessFx::dofPlanes, &CPostProcessFx::startPlanes, &CPostProcessFx::desiredPlanes}) {
        EXPECT_EQ(p->startNearDepth, 5.0f);
        EXPECT_EQ(p->endFarDepth, 400.0f);
    }
    // A blend keeps the current planes as its start.
    fx.setDofValues(1, 2, 3, 4, 2.0f);
    EXPECT_EQ(CPostProcessFx::dofPlanes.startNearDepth, 5.0f);
    EXPECT_EQ(CPostProcessFx::startPlanes.startNearDepth, 5.0f);
    EXPECT_EQ(CPostProcessFx::desiredPlanes.endFarDepth, 4.0f);
    fx.fadeActive = 1;
    fx.fadeColor.a = 1.0f;
    fx.fadeTime = 3.0f;
    fx.resetScreenFade();
    EXPECT_EQ(fx.fadeActive, 0);
    EXPECT_EQ(fx.fadeColor.a, 0.0f);
    EXPECT_EQ(fx.fadeTime, 0.0f);
    fx.reset();
}

} // namespace

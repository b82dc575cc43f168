// Decals age by frame time and go when spent; a type's material comes from the
// cache; the full-screen effects' settings reset to their level defaults.

#include <gtest/gtest.h>

#include "core/strlist.h"
#include "render/decal.h"
#include "render/backend_table.h"
#include "render/light_info.h"
#include "render/mini3d.h"
#include "render/post_process_fx.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"

#include <vector>

namespace render_decal_test {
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

// What the quad lists handed the back end: vertex counts, the first vertex of
// each batch, and the depth bias and origin they were drawn with.
struct SDecalBatch {
    int count;
    SVertexBasis first;
    float depthBias;
    CVector origin;
};
std::vector<SDecalBatch>* gDecalBatches = nullptr;

TEST_F(DecalTest, LitDrawingBatchesStateOneDecalsAndRestoresTheStates) {
    bindRendererForScreenDrawing();
    const auto savedQuadList = pAPIDLLquadList;
    std::vector<SDecalBatch> batches;
    gDecalBatches = &batches;
    pAPIDLLquadList = [](const CVertexDesc*, const void* v, int n, int) {
        gDecalBatches->push_back(
            {n, *static_cast<const SVertexBasis*>(v), CMini3D::depthBias, CMini3D::getOrigin()});
        return 1;
    };
    CBasicLightInfo light;
    light.setDefaults();
    light.computeWorldToLightMatrix(nullptr);
    CDecalType* type = addType({});
    type->depthBias = 0.5f;
    // Decals in state 1, one in state 2 among them: (count in state 1, batches drawn).
    const struct {
        int lit;
        std::vector<int> batches;
    } cases[] = {{480, {1920}}, {481, {1924}}, {482, {1924, 4}}, {1, {4}}};
    for (const auto& c : cases) {
        type->decals.n(0);
        for (int i = 0; i <= c.lit; ++i) {
            CDecalType::SDecal* d = type->decals.add();
            *d = CDecalType::SDecal();
            d->state = i == 1 ? 2 : 1; // the second one is not drawn
            d->remainingTime = 1.0f;
            for (int k = 0; k < 4; ++k) {
                d->corners[k] = CVector(static_cast<float>(k), static_cast<float>(i), 0);
                d->u[k] = 0.25f * static_cast<float>(k);
                d->v[k] = 1.0f - 0.25f * static_cast<float>(k);
            }
            d->normal = CVector(0, 1, 0);
            d->tangent = CVector(1, 0, 0);
            d->bitangent = CVector(0, 0, 1);
        }
        CMini3D::setDepthBias(0.125f);
        CMini3D::setOrigin(CVector(1, 2, 3));
        CMini3D::setDestBlend(1);
        CMini3D::blendFlag = 1;
        CMini3D::setMultiTextureBlend(3);
        batches.clear();
        CDecalManager::Instance()->renderLit(&light);
        std::vector<int> counts;
        for (const SDecalBatch& b : batches) counts.push_back(b.count);
        EXPECT_EQ(counts, c.batches) << c.lit;
        ASSERT_FALSE(batches.empty());
        // The first vertex is the last corner of the first decal.
        const SVertexBasis& v = batches[0].first;
        EXPECT_EQ(v.x, 3.0f);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_EQ(v.u, 0.75f);
        EXPECT_EQ(v.v, 0.25f);
        EXPECT_EQ(v.ny, 1.0f);
        EXPECT_EQ(v.s[0], 1.0f);
        EXPECT_EQ(v.t[2], 1.0f);
        EXPECT_EQ(batches[0].depthBias, 0.5f);
        EXPECT_EQ(batches[0].origin, CVector(0, 0, 0));
        EXPECT_EQ(CMini3D::depthBias, 0.125f);
        EXPECT_EQ(CMini3D::getOrigin(), CVector(1, 2, 3));
        EXPECT_EQ(CMini3D::destBlendFlag, 1);
        EXPECT_EQ(CMini3D::blendFlag, 1);
        EXPECT_EQ(CMini3D::mtb, 3);
    }
    // Without a light nothing is drawn.
    batches.clear();
    CDecalManager::Instance()->renderLit(nullptr);
    EXPECT_TRUE(batches.empty());
    pAPIDLLquadList = savedQuadList;
    gDecalBatches = nullptr;
    CMini3D::setOrigin(CVector(0, 0, 0));
    CMini3D::setDepthBias(0.0f);
    CMini3D::setDestBlend(0);
    CMini3D::blendFlag = 0;
    CMini3D::setMultiTextureBlend(0);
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
} // namespace render_decal_test

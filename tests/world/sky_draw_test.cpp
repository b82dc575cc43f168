// Drawing the sky through the renderer's recording: the star field in one
// call, the camera-facing quad, the dome and model layers' choice of material,
// texture or the model's own materials and their hold on the cached model, the sky box's filter by sky
// setting with its clear and re-initialisation, the lightning flash, and the water's copy of the finished
// frame.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/mathutil.h"
#include "core/scratch.h"
#include "render/backend_table.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"
#include "tools/formats/model_writers.h"
#include "tools/formats/texture_writers.h"
#include "world/portal.h"
#include "world/skybox.h"

namespace world_sky_draw_test {
namespace {

class SkyDrawTest : public testing::Test {
public:
    void SetUp() override {
        bindRendererWithStockTextures(disc);
        CMini3D::setViewPosition(CVector(0, 0, 0));
        CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
        CMini3D::setFog(10, 20, 30, 100, 200, 1, true);
        gSkyBox->reset();
        host::gxClearRecords();
    }
    void TearDown() override { gSkyBox->reset(); }

    // A layer of the kind in the slot, loaded, shown and re-initialised.
    template <class T>
    T* addLayer(int slot, int type, int skySetting = 0) {
        EXPECT_TRUE(gSkyBox->SetLayerType(slot, type));
        T* l = static_cast<T*>(gSkyBox->GetLayer(slot));
        l->common.SetTextureName("");
        l->inUse = l->shown = true;
        l->ReInit();
        gSkyBox->layerSkySetting[slot] = skySetting;
        return l;
    }
    static size_t draws() { return host::gxDraws().size(); }

    testsupport::TestDisc disc;
};

TEST_F(SkyDrawTest, AStarFieldIsOneCallOfFourVerticesAndTwoTrianglesAStar) {
    auto* field = addLayer<SkyBoxLayerStarField>(0, eSkyLayerStarField, 3);
    field->stars.starCount = 7;
    gSkyBox->draw(1003);
    // A new sky setting re-initialises every layer, drawn or not: three draws
    // of the generator for each new star (azimuth, elevation, grey).
    gRandomNumber = 99;
    gSkyBox->draw(1004);
    uint32_t expected = 99;
    for (int i = 0; i < 3 * 7; ++i) expected = (expected * 1103515245u + 12345u) & 0x7FFFFFFFu;
    EXPECT_EQ(gRandomNumber, expected);
    EXPECT_EQ(draws(), 0u) << "a layer of another setting is not drawn";

    gSkyBox->layerSkySetting[0] = 1004;
    field->opacity = 0.5f;
    const SD3DLVertex before = field->stars.vertices[5];
    CMini3D::stats.reset();
    gSkyBox->draw(1004);
    EXPECT_EQ(CMini3D::stats.polygons, 2 * 7);
    ASSERT_EQ(draws(), 1u);
    const host::GXDraw& d = host::gxDraws()[0];
    EXPECT_EQ(d.count, 6 * 7);
    // The draw only updates the alpha: the stars stay where they were.
    EXPECT_EQ(field->stars.vertices[5].x, before.x);
    EXPECT_EQ(field->stars.vertices[5].color >> 24, 127u);
    EXPECT_EQ(d.vertices[0].clr[0][3], 127);
    EXPECT_EQ(d.state->blendDst, GX_BL_ONE) << "stars add onto the sky";
}

TEST_F(SkyDrawTest, TheQuadHasItsCornersColoursAndTriangles) {
    const CVector centre(0, 50, 300);
    SkyBoxLayerInfo::DrawQuad(nullptr, nullptr, centre, CEulerAngles(0, 0, 0), 20, 10, 0.25f);
    ASSERT_EQ(draws(), 1u);
    const host::GXDraw& d = host::gxDraws()[0];
    ASSERT_EQ(d.count, 6u);
    // Triangles (0, 2, 1) and (0, 3, 2) of the corners +X+Y, -X+Y, -X-Y, +X-Y.
    const float corners[4][2] = {{20, 60}, {-20, 60}, {-20, 40}, {20, 40}};
    const float uv[4][2] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
    const int order[6] = {0, 2, 1, 0, 3, 2};
    for (int i = 0; i < 6; ++i) {
        const host::GXVertex& v = d.vertices[i];
        SCOPED_TRACE(i);
        EXPECT_NEAR(v.pos[0], corners[order[i]][0], 1e-3f);
        EXPECT_NEAR(v.pos[1], corners[order[i]][1], 1e-3f);
        EXPECT_NEAR(v.pos[2], 300, 1e-3f);
        EXPECT_EQ(v.tex[0][0], uv[order[i]][0]);
        EXPECT_EQ(v.tex[0][1], uv[order[i]][1]);
        EXPECT_EQ(v.clr[0][0], 255);
        EXPECT_EQ(v.clr[0][3], 63) << "alpha 255 x opacity, truncated";
    }
    EXPECT_EQ(CMini3D::polyFlag, 0xC0);
    EXPECT_EQ(CMini3D::destBlendFlag, 0);
}

TEST_F(SkyDrawTest, CloudsLieFlatAndFadeWithDistance) {
    auto* cloud = addLayer<SkyBoxLayerCloud>(0, eSkyLayerCloud);
    cloud->fade.fadeDistance = 1000;
    cloud->translation.velocity = CVector(0, 0, 0);
    cloud->size.halfWidth = cloud->size.halfHeight = 10;
    gSkyBox->draw(0);
    cloud->translation.current = CVector(500, 100, 0);
    cloud->Process(0);
    host::gxClearRecords();
    gSkyBox->draw(0);
    ASSERT_EQ(draws(), 1u);
    const host::GXDraw& d = host::gxDraws()[0];
    for (const host::GXVertex& v : d.vertices) EXPECT_NEAR(v.pos[1], 100, 1e-3f) << "flat at its height";
    EXPECT_EQ(d.vertices[0].clr[0][3], 127) << "half way to its fade distance";
}

// The back end's clears: flags and colour.
std::vector<std::pair<int, unsigned int>> clears;

TEST_F(SkyDrawTest, ASeeThroughFirstLayerClearsToTheFogColourFirst) {
    auto* const saved = pAPIDLLclear;
    pAPIDLLclear = [](int flags, unsigned int colour) {
        clears.push_back({flags, colour});
        return 1;
    };
    struct Case {
        float baseOpacity;
        bool cleared;
    };
    for (const Case k : {Case{0.5f, true}, Case{1.0f, false}}) {
        gSkyBox->reset();
        auto* cloud = addLayer<SkyBoxLayerCloud>(0, eSkyLayerCloud, -2);
        cloud->common.baseOpacity = k.baseOpacity;
        gSkyBox->draw(-2);
        cloud->ReInit();
        clears.clear();
        host::gxClearRecords();
        gSkyBox->draw(-2);
        EXPECT_EQ(draws(), 1u) << k.baseOpacity;
        ASSERT_EQ(clears.size(), k.cleared ? 1u : 0u) << k.baseOpacity;
        if (k.cleared) {
            // Colour and depth of the whole screen, in the fog colour.
            EXPECT_EQ(clears[0].first, 35);
            EXPECT_EQ(clears[0].second, 0x0A141Eu);
        }
    }
    pAPIDLLclear = saved;
    // Switched off, nothing draws.
    gRenderSkyBox = false;
    host::gxClearRecords();
    gSkyBox->draw(-2);
    gRenderSkyBox = true;
    EXPECT_EQ(draws(), 0u);
}

TEST_F(SkyDrawTest, AChangeOfSkySettingReinitialisesEveryLayerOnce) {
    auto* a = addLayer<SkyBoxLayerCloud>(0, eSkyLayerCloud, 1);
    auto* b = addLayer<SkyBoxLayerCloud>(1, eSkyLayerCloud, 2);
    gSkyBox->draw(1);
    a->shown = b->shown = false;
    a->translation.current = CVector(7, 7, 7);
    gSkyBox->draw(1);
    EXPECT_FALSE(a->shown) << "the same setting: nothing starts afresh";
    host::gxClearRecords();
    gSkyBox->draw(2);
    EXPECT_TRUE(a->shown);
    EXPECT_TRUE(b->shown);
    EXPECT_EQ(a->translation.current, a->translation.start);
    EXPECT_EQ(draws(), 1u) << "only the layer of setting 2";
}

TEST_F(SkyDrawTest, LightningFlickersFromTheSharedGeneratorAndFillsTheScreen) {
    gSkyBox->setLightning(0.1f, 0.2f, 0.3f);
    struct Step {
        float dt;    // processed before the draw
        float shape; // the flash's strength before the flicker
    };
    const Step steps[] = {{0.05f, 0.5f}, {0.1f, 1.0f}, {0.3f, 0.15f / 0.3f}};
    gSkyBox->draw(0);
    for (const Step& s : steps) {
        gSkyBox->process(s.dt);
        gRandomNumber = 1234567;
        const float flicker =
            static_cast<float>((1234567u * 1103515245u + 12345u) & 0x7FFFFFFFu) / 2147483648.0f;
        const float f = s.shape * flicker;
        SCOPED_TRACE(s.dt);
        host::gxClearRecords();
        gSkyBox->draw(0);
        EXPECT_NEAR(gSkyBox->lightningLevel, f, 1e-4f);
        // One fill at the flash's alpha, after an opaque one when 2f > 1.
        const size_t fills = 2.0f * f > 1.0f ? 2 : 1;
        ASSERT_EQ(draws(), fills) << s.dt;
        const host::GXVertex& last = host::gxDraws().back().vertices[0];
        EXPECT_EQ(last.clr[0][3], static_cast<int>(255.0f * gSkyBox->lightningLevel));
        EXPECT_EQ(last.clr[0][0], 255);
        if (fills == 2) {
            EXPECT_EQ(host::gxDraws()[0].vertices[0].clr[0][3], 255);
        }
    }
    gSkyBox->process(1.0f);
    host::gxClearRecords();
    gSkyBox->draw(0);
    EXPECT_EQ(gSkyBox->lightningLevel, 0.0f);
    EXPECT_EQ(draws(), 0u);
}

// The back end's copies of the back buffer: target and rectangle.
std::vector<std::vector<float>> backBufferCopies;

TEST_F(SkyDrawTest, TheFrameIsKeptForTheWaterOnlyWithWater) {
    auto* const saved = pAPIDLLcopyBackBufferToRenderTexture;
    pAPIDLLcopyBackBufferToRenderTexture = [](int target, float l, float t, float r, float b) {
        backBufferCopies.push_back({static_cast<float>(target), l, t, r, b});
        return 1;
    };
    gPortalSet->unload();
    CMini3D::setWindow(0, 0, 640, 480);
    for (const uint32_t water : {0u, 1u}) {
        gPortalSet->waterEnabled = water;
        backBufferCopies.clear();
        gPortalSet->saveBackBufferForWaterRender();
        ASSERT_EQ(backBufferCopies.size(), water) << water;
    }
    // Render texture 2, the whole window.
    EXPECT_EQ(backBufferCopies[0], (std::vector<float>{2, 0, 0, 640, 480}));
    pAPIDLLcopyBackBufferToRenderTexture = saved;
    gPortalSet->unload();
}

// --- dome and model layers ---------------------------------------------------------------

// The sky's textures tell apart by their width: the layer's own texture 8
// texels wide, the model's own material 16, the material a layer names 32.
class SkyModelTest : public SkyDrawTest {
public:
    void SetUp() override {
        auto square = [](int side) {
            return testsupport::buildTexFromPixels(3, side, side, 0,
                                                   std::vector<uint32_t>(side * side, 0xFF808080u));
        };
        disc.write("art/clouds.tex", square(8));
        disc.write("art/paint.tex", square(16));
        disc.write("art/glow.tex", square(32));
        testsupport::MtbMaterial paint, glow;
        paint.diffuse[0] = "paint.tga";
        glow.diffuse[0] = "glow.tga";
        disc.write("materials/paint.mtb", testsupport::buildMtb(paint));
        disc.write("materials/glow.mtb", testsupport::buildMtb(glow));
        // Two meshes on the model's own material: the first alone or both.
        testsupport::SmbModel hill;
        hill.materials.resize(1);
        hill.materials[0].reference = "paint";
        hill.renderParts.resize(2);
        hill.renderParts[0].name = "near";
        hill.renderParts[1].name = "far";
        disc.write("models/hill.smb", testsupport::buildSmb(hill));
        SkyDrawTest::SetUp();
        if (!gScratchMemory) initScratchMemory();
        CModelCache::init();
    }
    void TearDown() override {
        SkyDrawTest::TearDown();
        CModelCache::kill();
    }

    // A cached layer of the kind naming the hill, with the texture and
    // material names given.
    template <class T>
    T* addModelLayer(int type, const char* texture, const char* material) {
        T* l = addLayer<T>(0, type);
        std::snprintf(l->model.modelName, sizeof(l->model.modelName), "hill");
        l->common.SetTextureName(texture);
        std::snprintf(l->common.materialName, sizeof(l->common.materialName), "%s", material);
        gSkyBox->cache();
        return l;
    }

    struct Drawn {
        int meshes = 0;   // display lists run
        int texWidth = 0; // width of the texture on stage 0 when the last ran
    };
    // What a draw of the sky sends, the texture bound before it included.
    static Drawn drawSky() {
        int bound = static_cast<int>(host::gxState().texMap[GX_TEXMAP0].obj.width);
        host::gxClearRecords();
        gSkyBox->draw(0);
        Drawn d;
        for (const host::GXCommand& c : host::gxLog()) {
            if (std::strcmp(c.name, "GXLoadTexObj") == 0 && c.args[0] == GX_TEXMAP0)
                bound = static_cast<int>(c.args[2]);
            if (std::strcmp(c.name, "GXCallDisplayList") == 0) {
                ++d.meshes;
                d.texWidth = bound;
            }
        }
        return d;
    }
    static int32_t references(const CModel* m) {
        return static_cast<const CModelCacheEntry*>(m)->referenceCount;
    }
};

TEST_F(SkyModelTest, DomesAndModelsDrawWithTheMaterialTheTextureOrTheModelsOwn) {
    struct Case {
        const char* what;
        int type;
        const char* texture;
        const char* material;
        bool hasMaterial; // the layer holds the named material after caching
        int meshes;
        int texWidth;
    } cases[] = {
        {"dome, texture only: the first mesh with it", eSkyLayerDome, "clouds.tga", "", false, 1, 8},
        {"dome, texture and material: the first mesh with the material", eSkyLayerDome, "clouds.tga",
         "glow.mtb", true, 1, 32},
        {"model naming a material: the whole model with its own", eSkyLayerModel, "clouds.tga", "glow.mtb",
         false, 2, 16},
        {"dome without texture or material: the first mesh as it is", eSkyLayerDome, "", "", false, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gSkyBox->reset();
        SkyBoxLayerInfo* l =
            c.type == eSkyLayerDome
                ? static_cast<SkyBoxLayerInfo*>(addModelLayer<SkyBoxLayerDome>(c.type, c.texture, c.material))
                : addModelLayer<SkyBoxLayerModel>(c.type, c.texture, c.material);
        ASSERT_NE(l->GetModel()->model, nullptr);
        EXPECT_EQ(l->GetCommon()->material != nullptr, c.hasMaterial);
        const Drawn d = drawSky();
        EXPECT_EQ(d.meshes, c.meshes);
        if (c.texWidth >= 0) {
            EXPECT_EQ(d.texWidth, c.texWidth);
        }
        EXPECT_EQ(CMini3D::blendFlag, 0) << "blending is off again";
    }
    // A layer without its model draws nothing.
    gSkyBox->invalidateModels();
    EXPECT_EQ(drawSky().meshes, 0);
}

TEST_F(SkyModelTest, TheSkyHoldsOneReferenceToItsModelUntilItLetsGo) {
    // The cache frees a model as soon as nobody refers to it.
    auto* dome = addModelLayer<SkyBoxLayerDome>(eSkyLayerDome, "", "");
    ASSERT_NE(dome->model.model, nullptr);
    EXPECT_EQ(CModelCache::findByName("hill"), dome->model.model);
    EXPECT_EQ(references(dome->model.model), 1);
    // Caching again takes the new reference before it drops the old one, so
    // the model stays loaded.
    CModel* const hill = dome->model.model;
    gSkyBox->cache();
    EXPECT_EQ(dome->model.model, hill);
    EXPECT_EQ(references(hill), 1);
    // Unloading lets go of the model; the next caching loads it again.
    gSkyBox->invalidateModels();
    EXPECT_EQ(dome->model.model, nullptr);
    EXPECT_EQ(CModelCache::findByName("hill"), nullptr);
    gSkyBox->cache();
    ASSERT_NE(dome->model.model, nullptr);
    EXPECT_EQ(CModelCache::findByName("hill"), dome->model.model);
    EXPECT_EQ(references(dome->model.model), 1);
    // A layer's own release, and destroying the layer, drop theirs.
    dome->model.resetModelPtr();
    EXPECT_EQ(dome->model.model, nullptr);
    EXPECT_EQ(CModelCache::findByName("hill"), nullptr);
    gSkyBox->cache();
    EXPECT_NE(CModelCache::findByName("hill"), nullptr);
    gSkyBox->reset();
    EXPECT_EQ(CModelCache::findByName("hill"), nullptr);
}

} // namespace
} // namespace world_sky_draw_test

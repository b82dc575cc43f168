// The casting meter through the renderer's recording: the seven bands and the
// marker rendered into the fourth special texture, nothing without it, the
// 24-triangle ribbon in each cast style's frame; the casting challenge's score
// effects; and the placeable meter actor, which never draws.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "angler/Angler.h"
#include "angler/CastingPowerIndicator.h"
#include "angler/castinggame.h"
#include "angler/fishing_rod.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "fish/wiiwater.h"
#include "game/game.h"
#include "game/gameview.h"
#include "particles/particle_fx.h"
#include "tests/support/pyl_effects.h"
#include "render/backend_table.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "sdk/host_gx.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"
#include "tools/formats/test_lake.h"
#include "tools/formats/model_writers.h"
#include "tools/formats/texture_writers.h"

namespace angler_casting_meter_test {
namespace {

struct Pass {
    int target, mode;
    size_t firstDraw, lastDraw = 0;
};
std::vector<Pass> passes;
std::vector<std::pair<int, unsigned int>> clears;
std::vector<int> selected; // render textures selected for drawing from
decltype(pAPIDLLbeginRenderToTexture) realBegin;
decltype(pAPIDLLendRenderToTexture) realEnd;
decltype(pAPIDLLclear) realClear;
decltype(pAPIDLLselectRenderTexture) realSelect;

class CastingMeter : public testing::Test {
protected:
    void SetUp() override {
        const std::vector<uint32_t> grey(16, 0xFF808080u);
        disc.write("art/ui/hud_elements.tex", testsupport::buildTexFromPixels(3, 4, 4, 0, grey));
        bindRendererWithStockTextures(disc);
        savedMode = gGame->gameMode;
        gGame->gameMode = eGameModeQuick; // the meter is not drawn in menu levels
        gSpecialTextures.renderTextureCount = 4;
        for (int i = 0; i < 4; ++i) gSpecialTextures.renderTextures[i] = {128, 64};
        CMini3D::createSpecialTextures();
        CMini3D::setWindow(0, 0, 640, 480);
        passes.clear();
        clears.clear();
        selected.clear();
        realBegin = pAPIDLLbeginRenderToTexture;
        realEnd = pAPIDLLendRenderToTexture;
        realClear = pAPIDLLclear;
        realSelect = pAPIDLLselectRenderTexture;
        pAPIDLLbeginRenderToTexture = [](int target, int mode) {
            const int r = realBegin(target, mode);
            passes.push_back({target, mode, host::gxDraws().size()});
            return r;
        };
        pAPIDLLendRenderToTexture = [] {
            passes.back().lastDraw = host::gxDraws().size();
            return realEnd();
        };
        pAPIDLLclear = [](int flags, unsigned int colour) {
            clears.push_back({flags, colour});
            return realClear(flags, colour);
        };
        pAPIDLLselectRenderTexture = [](int target, int stage) {
            selected.push_back(target);
            return realSelect(target, stage);
        };
        host::gxClearRecords();
    }
    void TearDown() override {
        gGame->gameMode = savedMode;
        pAPIDLLbeginRenderToTexture = realBegin;
        pAPIDLLendRenderToTexture = realEnd;
        pAPIDLLclear = realClear;
        pAPIDLLselectRenderTexture = realSelect;
    }

    testsupport::TestDisc disc;
    CAngler angler;
    int32_t savedMode = 0;
};

TEST_F(CastingMeter, TheSevenBandsAndTheMarkerAreRenderedIntoTheFourthTexture) {
    angler.castTimer = 0.25f;
    angler.drawCastingMeter();
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].target, 3);
    EXPECT_EQ(passes[0].mode, 0);
    ASSERT_FALSE(clears.empty());
    EXPECT_EQ(clears[0], (std::pair<int, unsigned int>{0x13, 0xFFFFFFFFu})) << "cleared to white";
    // The bands and the marker: the last eight draws of the pass.
    const auto& draws = host::gxDraws();
    ASSERT_GE(passes[0].lastDraw - passes[0].firstDraw, 8u);
    const size_t first = passes[0].lastDraw - 8;
    float z[8];
    CCastingGame::getFrontTargetZone(&z[0], &z[1], &z[2], &z[3]);
    CCastingGame::getRearTargetZone(&z[4], &z[5], &z[6], &z[7]);
    const auto span = [&](size_t d, float& top, float& bottom) {
        top = 1e30f, bottom = -1e30f;
        for (const host::GXVertex& v : draws[d].vertices) {
            top = std::min(top, v.pos[1]);
            bottom = std::max(bottom, v.pos[1]);
        }
    };
    float top0, bottom0, top6, bottom6;
    span(first, top0, bottom0);
    span(first + 6, top6, bottom6);
    // The texture's height in the recorded units, from the first and last band.
    const float scale = (bottom6 - top0) / (z[7] - z[0]);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const host::GXDraw& d = draws[first + static_cast<size_t>(i)];
        const uint32_t c = kCastingMeterBandColours[i];
        EXPECT_EQ(d.vertices[0].clr[0][3], static_cast<int>(c >> 24));
        EXPECT_EQ(d.vertices[0].clr[0][0], static_cast<int>((c >> 16) & 255));
        EXPECT_EQ(d.vertices[0].clr[0][1], static_cast<int>((c >> 8) & 255));
        EXPECT_EQ(d.vertices[0].clr[0][2], static_cast<int>(c & 255));
        float top, bottom;
        span(first + static_cast<size_t>(i), top, bottom);
        EXPECT_NEAR(top - top0, scale * (z[i] - z[0]), 0.05f);
        EXPECT_NEAR(bottom - top, scale * (z[i + 1] - z[i]), 0.05f);
    }
    EXPECT_EQ(kCastingMeterBandColours[3], 0xAAFF4040u) << "the middle band is red";
    // The marker: white, its picture from the hud texture, at (1 - 0.25) x 0.96
    // of the height, 0.04 of it tall.
    const host::GXDraw& marker = draws[first + 7];
    EXPECT_EQ(marker.vertices[0].clr[0][0], 255);
    EXPECT_EQ(marker.vertices[0].clr[0][3], 255);
    std::vector<float> us, vs;
    for (const host::GXVertex& v : marker.vertices) us.push_back(v.tex[0][0]), vs.push_back(v.tex[0][1]);
    EXPECT_EQ(*std::min_element(us.begin(), us.end()), 0.03125f);
    EXPECT_EQ(*std::max_element(us.begin(), us.end()), 0.09375f);
    EXPECT_EQ(*std::min_element(vs.begin(), vs.end()), 0.8671875f);
    EXPECT_EQ(*std::max_element(vs.begin(), vs.end()), 0.90625f);
    float top, bottom;
    span(first + 7, top, bottom);
    const float height = scale; // the whole texture in recorded units when the zones span 0 to 1
    if (z[0] == 0.0f && z[7] == 1.0f) {
        EXPECT_NEAR(top - top0, 0.75f * 0.96f * height, 0.05f);
        EXPECT_NEAR(bottom - top, 0.04f * height, 0.05f);
    }
    EXPECT_EQ(CMini3D::renderToTextureFlag, 0);
}

TEST_F(CastingMeter, WithoutAFourthSpecialTextureOrInAMenuLevelNoMeterIsRendered) {
    gGame->gameMode = eGameModeMainMenu;
    angler.drawCastingMeter();
    EXPECT_TRUE(passes.empty());
    gGame->gameMode = eGameModeQuick;
    gSpecialTextures.renderTextureCount = 3;
    angler.drawCastingMeter();
    EXPECT_TRUE(passes.empty());
    EXPECT_TRUE(host::gxDraws().empty());
    // The ribbon still draws, with whatever the texture holds.
    angler.renderCastingPowerMeter();
    ASSERT_FALSE(host::gxDraws().empty());
    EXPECT_EQ(host::gxDraws().back().count, 72);
}

// A disc without the marker's picture: the marker is drawn as a plain bar, and
// the picture that failed to load is never selected.
TEST_F(CastingMeter, WithoutItsPictureTheMarkerIsAPlainBar) {
    textureStruct cached;
    cached.setName("ui\\hud_elements.tga");
    CMini3D::removeTextureFromCache(&cached); // as an earlier test may have left it
    testsupport::TestDisc bare("nohud");
    bare.mount();
    angler.castTimer = 0.25f;
    angler.drawCastingMeter();
    ASSERT_EQ(passes.size(), 1u);
    ASSERT_GE(passes[0].lastDraw - passes[0].firstDraw, 8u);
    const host::GXDraw& marker = host::gxDraws()[passes[0].lastDraw - 1];
    EXPECT_EQ(marker.vertices[0].clr[0][0], 255);
    EXPECT_EQ(marker.vertices[0].clr[0][3], 255);
}

TEST_F(CastingMeter, TheRibbonIsTwentyFourTrianglesInEachCastStylesFrame) {
    std::vector<std::vector<float>> firstPoints;
    for (int style = 0; style < 3; ++style) {
        SCOPED_TRACE(style);
        angler.castStyle = style;
        host::gxClearRecords();
        passes.clear();
        selected.clear();
        const int depth = CMini3D::iptr;
        angler.renderCastingPowerMeter();
        EXPECT_EQ(CMini3D::iptr, depth) << "the frame is popped";
        ASSERT_EQ(passes.size(), 1u) << "the meter's texture is rendered first";
        ASSERT_FALSE(selected.empty());
        EXPECT_EQ(selected.back(), 3) << "the ribbon shows the meter's texture";
        const host::GXDraw& ribbon = host::gxDraws().back();
        ASSERT_EQ(ribbon.count, 3 * 24);
        for (const host::GXVertex& v : ribbon.vertices) {
            EXPECT_EQ(v.clr[0][0], 255);
            EXPECT_EQ(v.clr[0][3], 255);
            EXPECT_TRUE(v.tex[0][0] == 0.0f || v.tex[0][0] == 1.0f);
        }
        EXPECT_EQ(ribbon.state->cullMode, GX_CULL_NONE);
        // Each style has its own frame: the position matrix differs.
        const auto& m = ribbon.state->posMtx[0];
        firstPoints.push_back({m[0][3], m[1][3], m[2][3], m[0][0], m[1][1]});
    }
    EXPECT_NE(firstPoints[0], firstPoints[1]);
    EXPECT_NE(firstPoints[1], firstPoints[2]);
}

TEST_F(CastingMeter, TheRibbonIsAnArcOf165DegreesBetweenItsRings) {
    angler.renderSegment();
    const host::GXDraw& ribbon = host::gxDraws().back();
    ASSERT_EQ(ribbon.count, 72);
    // Triangle (i, previous + 12, previous): the first vertex of pair i is
    // inner point i, at angle pi + i pi/12 round the ribbon's axis.
    std::vector<std::pair<float, float>> inner; // (angle, v)
    for (int i = 0; i < 12; ++i) {
        const host::GXVertex& v = ribbon.vertices[static_cast<size_t>(6 * i)];
        EXPECT_EQ(v.tex[0][0], 0.0f);
        EXPECT_NEAR(v.tex[0][1], static_cast<float>(i) / 11.0f, 1e-6f);
        inner.push_back({std::atan2(v.pos[1] + 1.8f, v.pos[0]), v.tex[0][1]});
    }
    // The bottom edge of the meter's box is the ribbon's axis; inner radii
    // 0.51 x 8.8 across and 1.02 x 4.1 up.
    const host::GXVertex& start = ribbon.vertices[0];
    EXPECT_NEAR(std::fabs(start.pos[0]), 0.51f * 8.8f, 1e-3f);
    EXPECT_NEAR(start.pos[2], -0.3f, 1e-5f);
    const host::GXVertex& end = ribbon.vertices[6 * 11];
    const float a = std::atan2((end.pos[1] + 1.8f) / (1.02f * 4.1f), end.pos[0] / (0.51f * 8.8f));
    const float b = std::atan2((start.pos[1] + 1.8f) / (1.02f * 4.1f), start.pos[0] / (0.51f * 8.8f));
    float arc = std::fabs(a - b) * 180.0f / 3.14159265f;
    if (arc > 180.0f) arc = 360.0f - arc;
    EXPECT_NEAR(arc, 165.0f, 0.01f);
    // The outer ring lies on the box's far face.
    EXPECT_NEAR(ribbon.vertices[1].pos[2], 0.3f, 1e-5f);
    EXPECT_EQ(ribbon.vertices[1].tex[0][0], 1.0f);
}

TEST_F(CastingMeter, TheScoreShowsARingAndItsPointsOverTheLureAfterATenthOfASecond) {
    CFishingRod rod;
    angler.pickupObjectNow(0, &rod, nullptr);
    rod.lureNode.position = CVector(30, -4, 50);
    DynamicString error;
    CStrList warnings;
    testsupport::preloadEffects({"fx_ring_score.pyl", "fx_Points_50.pyl"});
    ASSERT_TRUE(gFx->cacheEffect("fx_ring_score.pyl", error, warnings));
    ASSERT_TRUE(gFx->cacheEffect("fx_Points_50.pyl", error, warnings));
    const float surface = gWater->getDynamicHeight(&rod.lureNode.position);
    struct Case {
        int points;
        bool number; // a "fx_Points_<points>" effect was cached
    };
    for (const Case k : {Case{50, true}, Case{70, false}}) {
        SCOPED_TRACE(k.points);
        angler.playCastingScoreFx(k.points);
        EXPECT_EQ(angler.scoreFxTimer, 0.1f);
        const int oldRing = angler.scoreRingEffect;
        angler.processCastingScoreFx(0.05f);
        EXPECT_EQ(angler.scoreRingEffect, oldRing) << "not yet";
        angler.processCastingScoreFx(0.06f);
        EXPECT_EQ(angler.scoreFxTimer, 0.0f);
        ASSERT_TRUE(gFx->isEffectActive(angler.scoreRingEffect));
        EXPECT_FALSE(gFx->isEffectActive(oldRing)) << "the last score's ring is gone";
        EXPECT_EQ(testsupport::effectInstance(angler.scoreRingEffect)->position,
                  CVector(30, surface + 3.0f, 50));
        EXPECT_EQ(gFx->isEffectActive(angler.scorePointsEffect), k.number);
        if (k.number) {
            EXPECT_EQ(testsupport::effectInstance(angler.scorePointsEffect)->position,
                      CVector(30, surface + 2.0f, 50));
        }
        angler.processCastingScoreFx(1.0f);
        EXPECT_EQ(testsupport::effectInstance(angler.scoreRingEffect)->position,
                  CVector(30, surface + 3.0f, 50))
            << "started once";
    }
    angler.dropObjectNow(0, nullptr);
}

// --- the reticle and the angler's own node -------------------------------------------------

// The number of meshes drawn since the records were cleared.
int meshesDrawn() {
    int n = 0;
    for (const host::GXCommand& c : host::gxLog()) n += std::strcmp(c.name, "GXCallDisplayList") == 0;
    return n;
}

// A static model of `parts` meshes, `height` feet tall.
std::string reticleModel(int parts, float height) {
    testsupport::SmbModel m;
    m.materials.resize(1);
    m.renderParts.resize(static_cast<size_t>(parts));
    const float box[6] = {-2, -0.5f * height, -2, 2, 0.5f * height, 2};
    for (int i = 0; i < 6; ++i) m.box[i] = box[i];
    for (int i = 0; i < parts; ++i) {
        testsupport::SmbRenderPart& part = m.renderParts[static_cast<size_t>(i)];
        part.name = "target" + std::to_string(i);
        for (int k = 0; k < 6; ++k) part.mesh.box[k] = box[k];
    }
    return testsupport::buildSmb(m);
}

// The hero on the test lake's shore facing the water, with both reticle
// models on the disc: the green one of one mesh and 0.5 ft tall, the other of
// two meshes.
class ReticleDrawing : public CastingMeter {
protected:
    static constexpr float kGreenHeight = 0.5f;

    void SetUp() override {
        disc.write("models/manmade/ground_targetgreen.smb", reticleModel(1, kGreenHeight));
        disc.write("models/manmade/ground_target.smb", reticleModel(2, 1.5f));
        CastingMeter::SetUp();
        ASSERT_TRUE(lake.loaded()) << lake.error();
        if (!gScratchMemory) initScratchMemory();
        angler.pickupObjectNow(0, &rod, nullptr);
        const CVector at(0.0f, testsupport::TestLakeShape::kShoreHeight, -12.0f);
        const CEulerAngles facing(0.0f, 0.0f, 0.0f);
        angler.setPosEulerAngles(&at, &facing);
        angler.cacheReticleModels();
        ASSERT_TRUE(angler.reticleValidModel.hasModel());
        ASSERT_TRUE(angler.reticleInvalidModel.hasModel());
    }
    void TearDown() override {
        angler.dropObjectNow(0, nullptr);
        CastingMeter::TearDown();
    }
    // The callback in a scene of the kind, with the records cleared first.
    void drawIn(int sceneKind) {
        CDisplayListScene scene;
        scene.type = sceneKind;
        SDisplayListCallbackInfo info;
        info.scene = &scene;
        host::gxClearRecords();
        passes.clear();
        angler.basicDisplayListCallback(&info, nullptr);
    }

    testsupport::CTestLake lake;
    CFishingRod rod;
};

TEST_F(ReticleDrawing, TheReticleShowsWhereACastMayLandAndTheMeterWhenItMatters) {
    // 40 ft ahead lies deep water; 5 ft ahead the bank's shallows.
    constexpr float kOpenWater = 40.0f, kShallows = 5.0f;
    const struct {
        const char* what;
        CAngler::EAnglerState state;
        float distance, stanceTimer;
        int castMode;
        int meshes; // 1: the green reticle, 2: the other, 0: none
        bool meter;
    } cases[] = {
        {"aiming at open water", CAngler::eAnglerAiming, kOpenWater, 0.0f, 0, 1, false},
        {"aiming into the shallows", CAngler::eAnglerAiming, kShallows, 0.0f, 0, 2, false},
        {"trolling, the style just changed", CAngler::eAnglerTrolling, kOpenWater, 0.5f, 0, 1, true},
        {"casting at open water", CAngler::eAnglerCasting, kOpenWater, 0.0f, 2, 0, true},
        {"casting into the shallows", CAngler::eAnglerCasting, kShallows, 0.0f, 2, 0, false},
        {"the cast let go", CAngler::eAnglerCasting, kOpenWater, 0.0f, 3, 0, false},
        {"reeling", CAngler::eAnglerReeling, kOpenWater, 1.0f, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        angler.state = c.state;
        angler.reticleDistance = c.distance;
        angler.stanceTimer = c.stanceTimer;
        angler.SetCastMode(c.castMode);
        drawIn(CDisplayListScene::kTypeCamera);
        // The meter's ribbon is three times 24 indices; the reticle's meshes are the rest.
        EXPECT_EQ(passes.size(), c.meter ? 1u : 0u);
        EXPECT_EQ(meshesDrawn(), c.meshes);
        // Nothing at all in the renderer's scenes of kinds 7 and 8.
        for (int kind : {7, 8}) {
            drawIn(kind);
            EXPECT_TRUE(host::gxLog().empty()) << kind;
            EXPECT_TRUE(passes.empty()) << kind;
        }
    }
    angler.SetCastMode(0);
}

TEST_F(ReticleDrawing, TheReticleLiesFlatOnTheWaterRaisedByTheGreenModelsHeight) {
    angler.state = CAngler::eAnglerAiming;
    CMini3D::blendFlag = 0;
    CMini3D::setDestBlend(5);
    // Drawn inside the angler's instance, as the display list does; the angler
    // is turned, so the reticle's place is found in its own frame.
    const CVector at(3.0f, testsupport::TestLakeShape::kShoreHeight, -12.0f);
    const CEulerAngles facing(0.0f, 0.3f, 0.0f);
    angler.setPosEulerAngles(&at, &facing);
    for (const float distance : {40.0f, 60.0f}) {
        SCOPED_TRACE(distance);
        angler.reticleDistance = distance;
        CMini3D::instance(angler.dirMat, angler.pos.get());
        drawIn(CDisplayListScene::kTypeCamera);
        CMini3D::instanceRestore();
        ASSERT_EQ(meshesDrawn(), 1);
        // The model's origin as the draw's matrix placed it, against the
        // reticle on the water raised by the green model's height.
        const auto& m = host::gxState().posMtx[0];
        const CVector drawn(m[0][3], m[1][3], m[2][3]);
        const CVector reticle = angler.getTargetReticlePos();
        EXPECT_NEAR(reticle.y, 0.0f, 1e-5f) << "on the water";
        const CVector expected = reticle + CVector(0.0f, kGreenHeight, 0.0f);
        EXPECT_NEAR(drawn.x, expected.x, 1e-3f);
        EXPECT_NEAR(drawn.y, expected.y, 1e-3f);
        EXPECT_NEAR(std::fabs(drawn.z), std::fabs(expected.z), 1e-3f);
        // Unrotated in the angler's frame: turned with it.
        EXPECT_NEAR(m[0][0], std::cos(0.3f), 1e-4f);
    }
    // The other reticle, in the shallows 5 ft ahead, is raised by the green
    // one's height too (drawn here without the angler's instance around it).
    angler.reticleDistance = 5.0f;
    drawIn(CDisplayListScene::kTypeCamera);
    ASSERT_EQ(meshesDrawn(), 2);
    const auto& m = host::gxState().posMtx[0];
    EXPECT_NEAR(m[0][3], 0.0f, 1e-3f);
    EXPECT_NEAR(m[1][3], kGreenHeight - testsupport::TestLakeShape::kShoreHeight, 1e-3f);
    EXPECT_NEAR(std::fabs(m[2][3]), 5.0f, 1e-3f);
    // Unlit, and the blending put back afterwards.
    EXPECT_EQ(CMini3D::useLighting, 0);
    EXPECT_EQ(CMini3D::blendFlag, 0);
    EXPECT_EQ(CMini3D::destBlendFlag, 5);
    CMini3D::setDestBlend(0);
}

TEST_F(ReticleDrawing, TheAnglersNodeCallsBackUnlitAndTranslucent) {
    CDisplayList list;
    angler.state = CAngler::eAnglerAiming;
    angler.reticleDistance = 40.0f;
    EXPECT_EQ(angler.addToDisplayList(list), nullptr) << "no skinned model to queue";
    ASSERT_EQ(list.nodeCount, 1);
    EXPECT_EQ(list.nodes[0].flags & 0xFF, 0x42);
    // The node's callback is the angler's own: it draws the reticle.
    SDisplayListCallbackInfo info;
    CDisplayListScene scene;
    scene.type = CDisplayListScene::kTypeCamera;
    info.scene = &scene;
    info.node = &list.nodes[0];
    info.displayList = &list;
    host::gxClearRecords();
    list.nodes[0].callback(&info);
    EXPECT_EQ(meshesDrawn(), 1);
}

TEST_F(CastingMeter, InTheChallengeTheScoreFollowsTheLureWhileReelingAndGoesAfter) {
    CFishingRod rod;
    angler.pickupObjectNow(0, &rod, nullptr);
    DynamicString error;
    CStrList warnings;
    testsupport::preloadEffects({"fx_ring_score.pyl", "fx_Points_50.pyl"});
    ASSERT_TRUE(gFx->cacheEffect("fx_ring_score.pyl", error, warnings));
    ASSERT_TRUE(gFx->cacheEffect("fx_Points_50.pyl", error, warnings));
    // The lure the casting game moves, not the rod's own stand-in node.
    LureNode lure{nullptr, 1.0f};
    lure.position = CVector(10, -3, 40);
    rod.castingGame->lureNode = &lure;
    gGame->gameMode = eGameModeCasting;
    rod.castState = eCastInWater;
    angler.state = CAngler::eAnglerReeling;
    angler._playCastingScoreFx(50);
    const float surface = gWater->getDynamicHeight(&lure.position);
    ASSERT_TRUE(gFx->isEffectActive(angler.scoreRingEffect));
    EXPECT_EQ(testsupport::effectInstance(angler.scoreRingEffect)->position, CVector(10, surface + 3.0f, 40));
    // A reeling frame moves both along with the lure.
    lure.position = CVector(12, -3, 30);
    angler.processReelingControls(1.0f / 30);
    EXPECT_EQ(testsupport::effectInstance(angler.scoreRingEffect)->position, CVector(12, surface + 3.0f, 30));
    EXPECT_EQ(testsupport::effectInstance(angler.scorePointsEffect)->position,
              CVector(12, surface + 2.0f, 30));
    // Leaving the reel kills them.
    const int ring = angler.scoreRingEffect, points = angler.scorePointsEffect;
    angler.setState(CAngler::eAnglerAiming);
    EXPECT_FALSE(gFx->isEffectActive(ring));
    EXPECT_FALSE(gFx->isEffectActive(points));
    rod.castingGame->lureNode = &rod.lureNode;
    angler.dropObjectNow(0, nullptr);
}

TEST(CastingPowerIndicator, IsABoxActorWithAMeterModelThatNeverDraws) {
    EXPECT_STREQ(CCastingPowerIndicator::registryEntry.name, "CCastingPowerIndicator");
    EXPECT_EQ(CCastingPowerIndicator::registryEntry.parent, &CBoxActor::registryEntry);
    CCastingPowerIndicator meter;
    EXPECT_STREQ(meter.modelInstance.getModelName(), "CASTPOWER.smf");
    EXPECT_FALSE(meter.shown);
    CDisplayList list;
    EXPECT_EQ(meter.addToDisplayList(list), nullptr);
    EXPECT_EQ(list.nodeCount, 0);
}

} // namespace
} // namespace angler_casting_meter_test

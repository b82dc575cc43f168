// The render-state set-up's texture stages, generators, TEV program, lights,
// colour channels and colours as the recording layer holds them after a
// set-up: per multitexture blend mode, per vertex kind and per pass.

#include <gtest/gtest.h>

#include "render/material.h"
#include "render/mesh.h"
#include "render/mini3d.h"
#include "render/wiirend.h"
#include "sdk/host_gx.h"
#include "tests/support/render_support.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace render_tev_states_test {
namespace {

constexpr uint32_t kPrelit = SGCPacketHeader::kPrelit, kTexCoord1 = SGCPacketHeader::kTexCoord1;
constexpr uint32_t kUVSetA = SGCPacketHeader::kUVSetA;

SGCPacketHeader headerWith(uint32_t dataFlags) {
    SGCPacketHeader h{};
    h.bytes[4] = static_cast<uint8_t>(dataFlags >> 24), h.bytes[5] = static_cast<uint8_t>(dataFlags >> 16);
    h.bytes[6] = static_cast<uint8_t>(dataFlags >> 8), h.bytes[7] = static_cast<uint8_t>(dataFlags);
    h.bytes[15] = SGCPacketHeader::kIndex16;
    h.bytes[16] = 3;
    return h;
}

void setUpPacket(uint32_t dataFlags, int flags = 0xC0) {
    const SGCPacketHeader h = headerWith(dataFlags);
    setRenderStates(flags, eWiiVertexTypePacket, &h);
}

const host::GXState& gx() {
    return host::gxState();
}

int countOf(const char* name) {
    int n = 0;
    for (const host::GXCommand& c : host::gxLog()) n += std::strcmp(c.name, name) == 0;
    return n;
}

struct SColourIn {
    u32 a, b, c, d;
};
SColourIn colourIn(int stage) {
    const auto& t = gx().tev[stage];
    return {t.colorIn[0], t.colorIn[1], t.colorIn[2], t.colorIn[3]};
}
bool operator==(const SColourIn& x, const SColourIn& y) {
    return x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d;
}
std::ostream& operator<<(std::ostream& o, const SColourIn& x) {
    return o << "(" << x.a << ", " << x.b << ", " << x.c << ", " << x.d << ")";
}

class TevStates : public testing::Test {
protected:
    void SetUp() override {
        bindRenderer();
        CMini3D::setValidStates();
        APIDLLselectMaterial(nullptr);
        APIDLLsetMultiTextureBlend(0);
        APIDLLenableLighting(1);
        APIDLLsetOmniLight(nullptr, 0, 0, 0, 0);
        APIDLLsetConstantColor(0, 0.5f, 1, 1, 1);
        APIDLLsetSrcBlend(0);
        APIDLLsetDestBlend(0);
        for (int i = 0; i < 8; ++i) CMini3D::setLightVector(CVector(0, 0, 0), i);
        forceStateChanges = 1;
    }
    void TearDown() override {
        for (int stage = 0; stage < kTextureStages; ++stage) desiredTexture[stage] = nullptr;
        for (int slot : slots) APIDLLfreeTexture(slot);
        APIDLLselectMaterial(nullptr);
        APIDLLsetMultiTextureBlend(0);
        APIDLLsetOmniLight(nullptr, 0, 0, 0, 0);
        APIDLLsetConstantColor(0, 1, 1, 1, 1);
        for (int i = 0; i < 8; ++i) CMini3D::setLightVector(CVector(0, 0, 0), i);
        forceStateChanges = 1;
    }
    // A texture of the size selected into the stage.
    void texture(int stage, int w = 8, int h = 8) {
        const SAPITextureFormat f{static_cast<ETextureType>(17), w, h, 0, 0, {}};
        const int slot = APIDLLallocateTexture(&f, 0);
        slots.push_back(slot);
        ASSERT_EQ(APIDLLselectTexture(slot, stage), 1) << stage;
    }
    std::vector<int> slots;
};

// Each blend mode's program on a packet with a base texture (and a lightmap
// on texture coordinate 1 for the lightmap modes): its stage count, the
// combine step's inputs and scale, and which channel the base comes from.
TEST_F(TevStates, EachBlendModeCombinesTheBaseAsItsOwn) {
    struct Case {
        int mode;
        uint32_t d;
        int stages;
        SColourIn last;
        u32 scale;
        GXChannelID lastChannel;
    } cases[] = {
        {0, kPrelit, 1, {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO}, GX_CS_SCALE_1, GX_COLOR0A0},
        {17, kPrelit, 1, {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO}, GX_CS_SCALE_2, GX_COLOR0A0},
        {53, kPrelit, 1, {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO}, GX_CS_SCALE_1, GX_COLOR0A0},
        // The lightmap modes: R0 = the base, then the lightmap times R0.
        {3,
         kPrelit | kTexCoord1,
         2,
         {GX_CC_ZERO, GX_CC_TEXC, GX_CC_C0, GX_CC_ZERO},
         GX_CS_SCALE_2,
         GX_COLOR_NULL},
        {15,
         kPrelit | kTexCoord1,
         2,
         {GX_CC_ZERO, GX_CC_TEXC, GX_CC_C0, GX_CC_ZERO},
         GX_CS_SCALE_2,
         GX_COLOR_NULL},
        // The omni light on channel 1 less its floor, then the base times it.
        {4, kPrelit, 2, {GX_CC_ZERO, GX_CC_TEXC, GX_CC_CPREV, GX_CC_ZERO}, GX_CS_SCALE_1, GX_COLOR_NULL},
        // The vertex colour through the base by the vertex alpha.
        {23, kPrelit, 1, {GX_CC_RASC, GX_CC_TEXC, GX_CC_RASA, GX_CC_ZERO}, GX_CS_SCALE_1, GX_COLOR0A0},
        // Unlit data: by the constant alpha in all four components (K3).
        {23, 0, 1, {GX_CC_RASC, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO}, GX_CS_SCALE_1, GX_COLOR0A0},
    };
    texture(0);
    texture(3);
    APIDLLsetOmniLight(nullptr, 10, 1, 1, 1);
    for (const Case& c : cases) {
        APIDLLsetMultiTextureBlend(c.mode);
        host::gxClearRecords();
        setUpPacket(c.d);
        const std::string what = "mode " + std::to_string(c.mode) + " data " + std::to_string(c.d);
        ASSERT_EQ(gx().numTevStages, c.stages) << what;
        const int last = c.stages - 1;
        EXPECT_EQ(colourIn(last), c.last) << what;
        EXPECT_EQ(gx().tev[last].colorOp.scale, c.scale) << what;
        EXPECT_EQ(gx().tev[last].channel, c.lastChannel) << what;
        EXPECT_EQ(gx().tev[last].colorOp.out, GX_TEVPREV) << what;
    }
    // Mode 23 weights by K3 = the constant colour's alpha in every component.
    EXPECT_EQ(gx().tev[0].kColorSel, GX_TEV_KCSEL_K3);
    EXPECT_EQ(gx().kColor[3].r, 127);
    EXPECT_EQ(gx().kColor[3].a, 127);

    // Mode 4: RASC - K1 on channel 1, K1 = the omni colour x 0.0625; the
    // omni light is a point light in light 0 whose attenuation reaches the
    // floor at the radius.
    APIDLLsetMultiTextureBlend(4);
    setUpPacket(kPrelit);
    const auto& omni = gx().tev[0];
    EXPECT_EQ(omni.channel, GX_COLOR1A1);
    EXPECT_EQ(omni.colorOp.op, GX_TEV_SUB);
    EXPECT_EQ(colourIn(0), (SColourIn{GX_CC_KONST, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC}));
    EXPECT_EQ(gx().kColor[1].r, 15) << "255 x 0.0625";
    const GXLightObj& point = gx().light[0].obj;
    EXPECT_FLOAT_EQ(point.attnK[0], 0.9375f);
    EXPECT_FLOAT_EQ(point.attnK[1], -1.0f / 5.0f);
    EXPECT_FLOAT_EQ(point.attnK[2], 2.0f / 25.0f);
    EXPECT_EQ(point.spotFn, GX_SP_OFF);
    EXPECT_EQ(gx().numChans, 2) << "the vertex colour and the omni light";
    EXPECT_EQ(gx().chanCtrl[GX_COLOR1].attnFn, GX_AF_SPOT);

    // Blend mode 53 lights a packet that would be prelit in any other mode.
    APIDLLsetMultiTextureBlend(53);
    setUpPacket(kPrelit);
    EXPECT_EQ(gx().chanCtrl[GX_COLOR0].ambSrc, GX_SRC_REG) << "lit from the registers, not prelit";
    EXPECT_EQ(gx().chanCtrl[GX_COLOR0].diffFn, GX_DF_CLAMP);
    APIDLLsetMultiTextureBlend(0);
    setUpPacket(kPrelit);
    EXPECT_EQ(gx().chanCtrl[GX_COLOR0].ambSrc, GX_SRC_VTX) << "prelit: the vertex colour is the lighting";
    EXPECT_EQ(gx().chanCtrl[GX_COLOR0].lightMask, 0u);
}

// Generators are shared by stages reading the same UV set with textures of
// one size; each further UV set follows texture coordinate 1 when present.
TEST_F(TevStates, GeneratorsAreSharedOnlyForOneUVSetAndOneSize) {
    struct Case {
        const char* what;
        int layerBSize;
        int layerBSet; // the UV set of stage 21 (material slot 7)
        uint32_t d;
        int gens;
        u32 layerBSource;
    } cases[] = {
        {"texture coordinate 0, same size", 8, 0, kPrelit, 1, GX_TG_TEX0},
        {"texture coordinate 0, other size", 16, 0, kPrelit, 2, GX_TG_TEX0},
        {"UV set A", 8, 1, kPrelit | kUVSetA, 2, GX_TG_TEX0 + 1},
        {"UV set A after texture coordinate 1", 8, 1, kPrelit | kUVSetA | kTexCoord1, 2, GX_TG_TEX0 + 2},
        {"UV set B after A", 8, 2, kPrelit | kUVSetA | SGCPacketHeader::kUVSetB, 2, GX_TG_TEX0 + 2},
    };
    for (const Case& c : cases) {
        TearDown();
        slots.clear();
        SetUp();
        texture(0);
        texture(21, c.layerBSize, c.layerBSize);
        CMaterialGen2 material;
        material.setTextureUVChannel(7, c.layerBSet);
        APIDLLselectMaterial(&material);
        setUpPacket(c.d);
        EXPECT_EQ(gx().numTexGens, c.gens) << c.what;
        const int layerB = c.gens - 1;
        EXPECT_EQ(gx().texGen[layerB].source, c.layerBSource) << c.what;
        EXPECT_EQ(gx().texGen[layerB].matrix, u32{GX_TEXMTX0}) << c.what;
        EXPECT_EQ(gx().texGen[layerB].type, GX_TG_MTX2x4) << c.what;
        // Layer B is its own stage, then mixed into R0 by its weight.
        bool readsItsGenerator = false;
        for (int s = 0; s < gx().numTevStages; ++s)
            readsItsGenerator |=
                gx().tev[s].map == GX_TEXMAP6 && gx().tev[s].coord == static_cast<u32>(layerB);
        EXPECT_TRUE(readsItsGenerator) << c.what;
    }
}

// Each used stage's texture is loaded into that stage's own map, from the
// first stages to the last few; a stage the vertex kind leaves out loads
// nothing. Each row's texture has its own width, so the map shows whose it holds.
TEST_F(TevStates, EachUsedStageLoadsItsTextureIntoItsMap) {
    struct Case {
        const char* what;
        int stage, vertexType;
        bool loads;
    } cases[] = {
        {"the base", 0, eWiiVertexTypePacket, true},
        {"layer A", 12, eWiiVertexTypePacket, true},
        {"layer B", 21, eWiiVertexTypePacket, true},
        {"the reflection, among the last stages", 33, eWiiVertexTypePacket, true},
        {"layer A, which a basis vertex leaves out", 12, eWiiVertexTypeBasis, false},
    };
    int width = 8;
    for (const Case& c : cases) {
        TearDown();
        slots.clear();
        SetUp();
        width *= 2;
        texture(c.stage, width, 8);
        if (c.vertexType == eWiiVertexTypePacket)
            setUpPacket(kPrelit);
        else
            setRenderStates(0xC0, c.vertexType, nullptr);
        const host::GXState::TexMap& map = gx().texMap[textureStageMapID[c.stage]];
        EXPECT_EQ(map.loaded && map.obj.width == width, c.loads) << c.what;
    }
}

// A stage that drops out changes the program though no texture is loaded:
// the stages used are compared, not only the loads.
TEST_F(TevStates, AStageThatDropsOutChangesTheProgram) {
    const auto readsReflectionMap = [] {
        bool reads = false;
        for (int s = 0; s < gx().numTevStages; ++s) reads |= gx().tev[s].map == GX_TEXMAP7;
        return reads;
    };
    texture(0);
    texture(33);
    setUpPacket(kPrelit);
    const int withReflection = gx().numTevStages;
    ASSERT_TRUE(readsReflectionMap()) << "the reflection has its stage";
    desiredTexture[33] = nullptr;
    setUpPacket(kPrelit);
    EXPECT_FALSE(readsReflectionMap());
    EXPECT_LT(gx().numTevStages, withReflection);
}

// A layer's blend weight: vertex colour 0's alpha (layer A) or colour 1's
// (layer B) with lit data; otherwise colour 0's blue (A) or green (B) swapped
// into alpha, on channel 0 (channel 1 in blend mode 4).
TEST_F(TevStates, LayerWeightsComeFromTheVertexColours) {
    struct Case {
        const char* what;
        uint32_t d;
        int mode;
        GXChannelID channel;
        GXTevSwapSel swap;
        u32 alphaWeight;
    } cases[] = {
        {"lit colour 0 alpha", kPrelit | SGCPacketHeader::kColour0Alpha, 0, GX_COLOR0A0, GX_TEV_SWAP0,
         GX_CA_RASA},
        {"blue of colour 0", SGCPacketHeader::kColour0Alpha, 0, GX_COLOR0A0, GX_TEV_SWAP1, GX_CA_RASA},
        {"blue on channel 1 in mode 4", SGCPacketHeader::kColour0Alpha, 4, GX_COLOR1A1, GX_TEV_SWAP1,
         GX_CA_RASA},
        {"no weight: the constant", kPrelit, 0, GX_COLOR_NULL, GX_TEV_SWAP0, GX_CA_KONST},
    };
    texture(0);
    texture(12);
    for (const Case& c : cases) {
        APIDLLsetMultiTextureBlend(c.mode);
        setUpPacket(c.d);
        int layer = -1;
        for (int s = 0; s < gx().numTevStages; ++s)
            if (gx().tev[s].map == GX_TEXMAP4) layer = s;
        ASSERT_GE(layer, 0) << c.what;
        EXPECT_EQ(gx().tev[layer].channel, c.channel) << c.what;
        EXPECT_EQ(gx().tev[layer].rasSwap, c.swap) << c.what;
        EXPECT_EQ(gx().tev[layer].alphaIn[2], c.alphaWeight) << c.what;
        EXPECT_EQ(gx().tev[layer].colorIn[3], u32{GX_CC_TEXC}) << c.what;
    }
    // Detail: the base mixes over layer A by its alpha into R0, then the
    // combine step multiplies R0 by the lit colour.
    APIDLLsetMultiTextureBlend(0);
    setUpPacket(kPrelit | SGCPacketHeader::kColour0Alpha);
    ASSERT_EQ(gx().numTevStages, 3);
    EXPECT_EQ(colourIn(1), (SColourIn{GX_CC_TEXC, GX_CC_CPREV, GX_CC_APREV, GX_CC_ZERO}));
    EXPECT_EQ(gx().tev[1].colorOp.out, GX_TEVREG0);
    EXPECT_EQ(colourIn(2), (SColourIn{GX_CC_ZERO, GX_CC_RASC, GX_CC_C0, GX_CC_ZERO}));
}

// Directional lights: colours 255 (128 with foliage lighting) x the light's
// colour, the shininess in the attenuation, the direction in view space.
TEST_F(TevStates, DirectionalLightsColoursShininessAndFoliage) {
    CMini3D::setLightVector(CVector(0, -1, 0), 0);
    CMini3D::setLightVector(CVector(1, 0, 0), 2);
    APIDLLsetLightColor(0, 1, 0.5f, 0);
    APIDLLsetLightColor(2, 0.2f, 0.2f, 0.2f);
    APIDLLsetMaxSpecularPower(20);
    texture(0);
    setUpPacket(0);
    const GXLightObj& l0 = gx().light[0].obj;
    EXPECT_EQ(l0.color.r, 255);
    EXPECT_EQ(l0.color.g, 127);
    EXPECT_EQ(l0.color.b, 0);
    EXPECT_TRUE(l0.specularDir);
    EXPECT_FLOAT_EQ(l0.attnA[2], 1.0f);
    EXPECT_FLOAT_EQ(l0.attnK[0], 10.0f) << "shininess / 2";
    EXPECT_FLOAT_EQ(l0.attnK[2], -9.0f) << "1 - shininess / 2";
    CVector down(0, -1, 0);
    const CVector view = getViewLightDirection(down);
    EXPECT_FLOAT_EQ(l0.dir[0], view.x);
    EXPECT_FLOAT_EQ(l0.dir[1], view.y);
    EXPECT_FLOAT_EQ(l0.dir[2], view.z);
    EXPECT_EQ(gx().chanCtrl[GX_COLOR0].lightMask, 0x5u) << "lights 0 and 2 are active";
    EXPECT_EQ(gx().chanCtrl[GX_COLOR0].diffFn, GX_DF_CLAMP);

    // Foliage lighting (blend mode 0 only) resends lights 0 to 3 at 128 and
    // turns the diffuse function off.
    CMaterialGen2 foliage;
    foliage.flags |= CMaterialGen2::kFoliageLighting;
    APIDLLselectMaterial(&foliage);
    host::gxClearRecords();
    setUpPacket(0);
    EXPECT_EQ(countOf("GXLoadLightObjImm"), 2);
    EXPECT_EQ(gx().light[0].obj.color.r, 128);
    EXPECT_EQ(gx().light[2].obj.color.r, 25) << "128 x 0.2";
    EXPECT_EQ(gx().chanCtrl[GX_COLOR0].diffFn, GX_DF_NONE);
    APIDLLsetMultiTextureBlend(17);
    setUpPacket(0);
    EXPECT_EQ(gx().light[0].obj.color.r, 255) << "no foliage lighting outside mode 0";

    // Unchanged lights are not sent again.
    host::gxClearRecords();
    setUpPacket(0);
    EXPECT_EQ(countOf("GXLoadLightObjImm"), 0);
}

// The projected-light pass: the base texture goes to the projection stage,
// the omni light becomes a white spot whose cut-off follows the light's
// frustum, and the distance factors follow the projection's w.
TEST_F(TevStates, ProjectedLightPassSpotAndTheBaseProjected) {
    texture(0);
    CTexture* base = desiredTexture[0];
    const float worldToLight[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CMini3D::setWorldToLightMatrix(worldToLight, nullptr, 3, 0);
    APIDLLsetOmniLight(nullptr, 10, 1, 1, 1);
    setUpPacket(kPrelit, 0x400);
    EXPECT_EQ(desiredTexture[35], base) << "the base stays selected in the projection stage";
    ASSERT_EQ(gx().numTexGens, 1);
    EXPECT_EQ(gx().texGen[0].source, GX_TG_POS);
    EXPECT_EQ(gx().texGen[0].matrix, u32{GX_TEXMTX1});
    bool baseDrawn = false, projected = false;
    for (int s = 0; s < gx().numTevStages; ++s) {
        baseDrawn |= gx().tev[s].map == GX_TEXMAP0;
        projected |= gx().tev[s].map == GX_TEXMAP1;
    }
    EXPECT_FALSE(baseDrawn) << "stage 0 is off for the pass";
    EXPECT_TRUE(projected);
    EXPECT_EQ(gx().tev[0].colorOp.op, GX_TEV_COMP_BGR24_GT) << "the omni colour where its spot reaches";
    EXPECT_EQ(gx().tev[0].channel, GX_COLOR1A1);

    const GXLightObj& spot = gx().light[0].obj;
    EXPECT_EQ(spot.spotFn, GX_SP_FLAT);
    EXPECT_NEAR(spot.spotCutoff, std::atan(0.5) * 180 / 3.14159265358979, 1e-4) << "atan(1 / s), s = 2";
    EXPECT_EQ(spot.color.r, 255);
    const float m = CMini3D::worldToLightWithProjection4x4[15];
    ASSERT_GT(m, 0);
    EXPECT_FLOAT_EQ(spot.attnK[0], -0.1f * m);
    EXPECT_FLOAT_EQ(spot.attnK[1], 0.1f);
    EXPECT_FLOAT_EQ(spot.attnA[0], 1.0f);

    // Straight down the s is 1, whatever the matrix's scale.
    const float down[16] = {3, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    CMini3D::setWorldToLightMatrix(down, nullptr, 0, 0);
    setUpPacket(kPrelit, 0x400);
    EXPECT_NEAR(gx().light[0].obj.spotCutoff, 45.0, 1e-4);
    EXPECT_FLOAT_EQ(gx().light[0].obj.attnK[0], 1.0f) << "no distance attenuation when w is 0";
}

// A prelit immediate primitive is lit by nothing but its vertex colour;
// an unchanged draw sends no program, channels or lights; a re-initialised
// renderer sends them all again.
TEST_F(TevStates, PrelitPrimitivesAndWhatIsSentAgain) {
    CMini3D::setLightVector(CVector(0, -1, 0), 0);
    texture(0);
    setRenderStates(0xC0, eWiiVertexTypeD3DL, nullptr);
    EXPECT_EQ(gx().chanCtrl[GX_COLOR0].lightMask, 0u);
    EXPECT_EQ(gx().chanCtrl[GX_COLOR0].ambSrc, GX_SRC_VTX);
    EXPECT_EQ(gx().numTevStages, 1);
    EXPECT_EQ(colourIn(0), (SColourIn{GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO}));
    EXPECT_EQ(gx().tev[0].alphaIn[2], u32{GX_CA_RASA}) << "type 1 takes the vertex alpha";

    host::gxClearRecords();
    setRenderStates(0xC0, eWiiVertexTypeD3DL, nullptr);
    for (const char* name : {"GXSetTevOrder", "GXSetNumTexGens", "GXSetChanCtrl", "GXLoadLightObjImm",
                             "GXSetChanAmbColor", "GXSetChanMatColor"})
        EXPECT_EQ(countOf(name), 0) << name;

    wiiReInit(false);
    host::gxClearRecords();
    setRenderStates(0xC0, eWiiVertexTypeD3DL, nullptr);
    for (const char* name : {"GXSetTevOrder", "GXSetNumTexGens", "GXSetChanCtrl", "GXSetChanAmbColor",
                             "GXSetChanMatColor", "GXSetNumChans", "GXSetNumTevStages"})
        EXPECT_GT(countOf(name), 0) << name;

    // The material colour is K0 and channel 0's material colour.
    APIDLLsetConstantColor(0, 1, 0.2f, 0.4f, 0.6f);
    setRenderStates(0xC0, eWiiVertexTypeD3DL, nullptr);
    EXPECT_EQ(gx().kColor[0].r, 51);
    EXPECT_EQ(gx().chanMat[0].g, 102);
    EXPECT_EQ(gx().chanMat[1].r, 255) << "channel 1's material is white";
    EXPECT_EQ(gx().chanAmb[0].r, ambientLightColor.r);
}

// The colour channels go out again whenever any part of them differs from
// what was sent last, however far into the set the difference lies: here
// only channel 1 and the channel count follow the omni light's radius.
TEST_F(TevStates, ChannelsAreSentAgainWhenOnlyALaterChannelDiffers) {
    APIDLLsetMultiTextureBlend(4);
    texture(0);
    const struct {
        float radius;
        int channels;
        GXAttnFn colour1;
    } steps[] = {{10, 2, GX_AF_SPOT}, {0, 1, GX_AF_NONE}, {0, 1, GX_AF_NONE}, {10, 2, GX_AF_SPOT}};
    for (const auto& step : steps) {
        APIDLLsetOmniLight(nullptr, step.radius, 1, 1, 1);
        host::gxClearRecords();
        setRenderStates(0xC0, eWiiVertexTypeD3DL, nullptr);
        EXPECT_EQ(gx().numChans, step.channels) << step.radius;
        EXPECT_EQ(gx().chanCtrl[GX_COLOR1].attnFn, step.colour1) << step.radius;
    }
    // Sent once for each change and not for the repeat.
    APIDLLsetOmniLight(nullptr, 10, 1, 1, 1);
    host::gxClearRecords();
    setRenderStates(0xC0, eWiiVertexTypeD3DL, nullptr);
    EXPECT_EQ(countOf("GXSetNumChans"), 0);
    APIDLLsetOmniLight(nullptr, 0, 1, 1, 1);
    setRenderStates(0xC0, eWiiVertexTypeD3DL, nullptr);
    EXPECT_EQ(countOf("GXSetNumChans"), 1);

    // Prelit with a gloss texture: the vertex colour on channel 0 and the
    // specular term on channel 1, whose light mask alone follows the lights.
    APIDLLsetMultiTextureBlend(0);
    texture(6);
    const struct {
        bool secondLight;
        u32 mask;
    } lights[] = {{false, 1}, {true, 3}, {true, 3}, {false, 1}};
    for (const auto& l : lights) {
        CMini3D::setLightVector(CVector(0, -1, 0), 0);
        CMini3D::setLightVector(l.secondLight ? CVector(1, 0, 0) : CVector(0, 0, 0), 1);
        setRenderStates(0xC0, eWiiVertexTypeD3DL, nullptr);
        EXPECT_EQ(gx().chanCtrl[GX_COLOR0].lightMask, 0u) << l.mask;
        EXPECT_EQ(gx().chanCtrl[GX_COLOR1].lightMask, l.mask);
        EXPECT_EQ(gx().chanCtrl[GX_COLOR1].attnFn, GX_AF_SPEC) << l.mask;
    }
}

} // namespace
} // namespace render_tev_states_test

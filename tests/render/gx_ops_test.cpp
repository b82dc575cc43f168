// The GX back end's primitive and state operations as the recording layer
// sees them: projections, the screen-space switch, the vertices of each list
// and of sprites, culling, clipping, the alpha test, and the deferred states.

#include <gtest/gtest.h>

#include "render/mini3d.h"
#include "render/vertex_desc.h"
#include "render/wiirend.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "tests/support/render_support.h"

#include <utility>
#include <vector>

namespace render_gx_ops_test {
namespace {

// Common start for the tests below. State is read from two places: host::gxState() holds what is
// set now, while each entry of host::gxDraws() carries the state its draw was made under. Settings
// that reach GX only later are read from the back end's own globals instead.
class GXOps : public testing::Test {
protected:
    void SetUp() override {
        bindRenderer();
        CMini3D::setValidStates();
        // Pins the depth that sprites count down from; the 2.93 expected at the end of the sprite
        // test depends on it.
        CMini3D::z2d = 3.0f;
        desiredTexture[0] = nullptr;
        // Cleared last, so nothing sent while binding and resetting states counts as a test's own
        // draw.
        host::gxClearRecords();
    }
};

TEST_F(GXOps, PerspectiveAndOrthographicProjections) {
    // The first argument picks the projection (0 perspective, 1 orthographic), the next two are
    // the x and y scales, and the last two the near and far planes.
    APIDLLsetProjection(0, 2, 3, 1, 101);
    const Mtx44& p = host::gxState().projection;
    EXPECT_EQ(host::gxState().projectionType, GX_PERSPECTIVE);
    EXPECT_EQ(p[0][0], 2.0f);
    EXPECT_EQ(p[1][1], 3.0f);
    // With near 1 and far 101 the depth terms are -1 / (101 - 1) = -0.01 and -(101 * 1) / (101 -
    // 1) = -1.01.
    EXPECT_FLOAT_EQ(p[2][2], -0.01f);
    EXPECT_FLOAT_EQ(p[2][3], -1.01f);
    // The bottom row tells the two kinds apart: (0, 0, -1, 0) divides by -z, while the
    // orthographic (0, 0, 0, 1) divides by 1.
    EXPECT_EQ(p[3][2], -1.0f);
    EXPECT_EQ(p[3][3], 0.0f);
    APIDLLsetProjection(1, 2, 3, 1, 101);
    EXPECT_EQ(host::gxState().projectionType, GX_ORTHOGRAPHIC);
    EXPECT_EQ(host::gxState().projection[3][2], 0.0f);
    EXPECT_EQ(host::gxState().projection[3][3], 1.0f);
    EXPECT_EQ(zMin, 1.0f);
    EXPECT_EQ(zMax, 101.0f);
    // Leaves unit scales and a 1 to 2550 range behind instead of this test's 1 to 101, which zMin
    // and zMax would otherwise keep.
    APIDLLsetProjection(0, 1, 1, 1, 2550);
}

TEST_F(GXOps, ScreenSpaceDrawsUseTheirOwnProjectionAndMatrixAndRestoreBoth) {
    APIDLLsetProjection(0, 1, 1.3333334f, 1, 2550);
    APIDLLsetViewport(0, 0, 640, 480);
    SD3DTLVertex v[3] = {
        {0, 0, 2, 0.5f, 0xFF102030u, 0, 0, 0}, {640, 0, 2, 0.5f, 0, 0, 1, 0}, {0, 480, 2, 0.5f, 0, 0, 0, 1}};
    const unsigned short idx[3] = {0, 1, 2};
    APIDLLpolyListD3DTL(v, 3, idx, 1, 0);
    ASSERT_EQ(host::gxDraws().size(), 1u);
    // The state recorded with the draw, not the current one: by the time the call returns the
    // normal projection is back, so only this record shows the screen-space set-up.
    const host::GXState& s = *host::gxDraws()[0].state;
    EXPECT_EQ(s.projectionType, GX_ORTHOGRAPHIC);
    EXPECT_EQ(s.currentMtx, static_cast<u32>(GX_PNMTX1));
    // Pixels map onto -1 to 1 using the viewport size: x = 640 gives 640 * 2 / 640 - 1 = 1. The y
    // scale is negative, so y = 0 is the top at 1 and y = 480 the bottom at -1.
    EXPECT_FLOAT_EQ(s.projection[0][0], 2.0f / 640);
    EXPECT_FLOAT_EQ(s.projection[0][3], -1.0f);
    EXPECT_FLOAT_EQ(s.projection[1][1], -2.0f / 480);
    EXPECT_FLOAT_EQ(s.projection[1][3], 1.0f);
    // The depth range still comes from the normal projection set above: 2550 - 1 = 2549.
    EXPECT_FLOAT_EQ(s.projection[2][2], -1.0f / 2549);
    EXPECT_EQ(s.posMtx[1][2][2], -1.0f) << "the screen-space matrix flips z";
    const host::GXVertex& v0 = host::gxDraws()[0].vertices[0];
    // The record holds the position as it was sent, before any matrix, so z is still 2 here
    // although the matrix negates it.
    EXPECT_EQ(v0.pos[2], 2.0f);
    // The packed colour 0xFF102030 is alpha, red, green, blue from the top byte down; GX receives
    // it as red, green, blue, alpha.
    const u8 rgba[4] = {0x10, 0x20, 0x30, 0xFF};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(v0.clr[0][c], rgba[c]);
    EXPECT_EQ(host::gxState().projectionType, GX_PERSPECTIVE) << "the normal projection again";
    EXPECT_EQ(host::gxState().currentMtx, static_cast<u32>(GX_PNMTX0));
    EXPECT_EQ(forceZBufferOff, 0);
    EXPECT_EQ(host::gxState().projection[0][0], 1.0f);
}

TEST_F(GXOps, QuadListsOfEveryStockLayout) {
    SVertex sv[4] = {};
    SD3DLVertex lv[4] = {};
    SD3DTLVertex tv[4] = {};
    SVertexBasis bv[4] = {};
    for (int i = 0; i < 4; ++i) {
        // Positions start at 1, not 0, so a vertex that was never written cannot pass for the
        // first one.
        sv[i].x = lv[i].x = tv[i].sx = bv[i].x = static_cast<float>(i + 1);
        sv[i].ny = bv[i].ny = 1;
        // Alpha 0x80 and red 0xFF differ from each other and from the zero green and blue, so
        // swapped channels would show.
        lv[i].color = tv[i].color = bv[i].color = 0x80FF0000u;
        sv[i].u = lv[i].u = tv[i].u = bv[i].u = 0.25f * static_cast<float>(i);
    }
    struct Case {
        const CVertexDesc* desc;
        const void* data;
        // What each layout must send. A screen layout is also expected to draw with the second
        // position matrix, GX_PNMTX1.
        bool normal, colour, screen;
    } cases[] = {
        {kSVertexDesc, sv, true, false, false},
        {kSD3DLVertexDesc, lv, false, true, false},
        {kSD3DTLVertexDesc, tv, false, true, true},
        {kSVertexBasisDesc, bv, true, true, false},
    };
    for (const Case& c : cases) {
        host::gxClearRecords();
        APIDLLquadList(c.desc, c.data, 4, 0);
        ASSERT_EQ(host::gxDraws().size(), 1u);
        const host::GXDraw& d = host::gxDraws()[0];
        EXPECT_EQ(d.type, GX_QUADS);
        ASSERT_EQ(d.count, 4);
        // Presence is checked in the vertex descriptor and again in the vertex values below: an
        // attribute the layout lacks must be GX_NONE and must read as 0.
        EXPECT_EQ(d.state->vtxDesc[GX_VA_NRM] != GX_NONE, c.normal);
        EXPECT_EQ(d.state->vtxDesc[GX_VA_CLR0] != GX_NONE, c.colour);
        EXPECT_EQ(d.state->currentMtx, c.screen ? static_cast<u32>(GX_PNMTX1) : static_cast<u32>(GX_PNMTX0));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(d.vertices[i].pos[0], static_cast<float>(i + 1));
            EXPECT_EQ(d.vertices[i].tex[0][0], 0.25f * static_cast<float>(i));
            EXPECT_EQ(d.vertices[i].nrm[1], c.normal ? 1.0f : 0.0f);
            EXPECT_EQ(d.vertices[i].clr[0][0], c.colour ? 0xFF : 0);
            EXPECT_EQ(d.vertices[i].clr[0][3], c.colour ? 0x80 : 0);
        }
    }
    host::gxClearRecords();
    // Three vertices make 3 / 4 = 0 whole quads, so not even an empty draw may be recorded.
    APIDLLquadList(kSVertexDesc, sv, 3, 0);
    EXPECT_TRUE(host::gxDraws().empty()) << "only whole quads are sent";
}

TEST_F(GXOps, LinesAndLineStrips) {
    SD3DLVertex v[3] = {
        {0, 0, 1, 0, 0xFF00FF00u, 0, 0, 0}, {1, 0, 1, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0, 0, 0}};
    // The last argument chooses between a strip, which uses all three vertices, and separate
    // lines, which use them in pairs and drop the odd third.
    APIDLLlineListD3DL(v, 3, 0, true);
    APIDLLlineListD3DL(v, 3, 0, false);
    const auto& d = host::gxDraws();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].type, GX_LINESTRIP);
    EXPECT_EQ(d[0].count, 3);
    EXPECT_EQ(d[1].type, GX_LINES);
    EXPECT_EQ(d[1].count, 2) << "pairs only";
    EXPECT_EQ(d[0].vertices[0].clr[0][1], 0xFF);

    // A strip longer than one draw holds goes out in parts sharing their ends.
    std::vector<SD3DLVertex> strip(70000);
    // Each x equals its index, so the first vertex of the second part shows where the split fell.
    for (size_t i = 0; i < strip.size(); ++i) strip[i].x = static_cast<float>(i);
    host::gxClearRecords();
    APIDLLlineListD3DL(strip.data(), 70000, 0, true);
    ASSERT_EQ(host::gxDraws().size(), 2u);
    // GX takes a 16-bit vertex count, so 65535 is the most one draw can hold. The first part
    // covers indices 0 to 65534 and the second starts again at 65534, leaving 70000 - 65534 = 4466
    // vertices. Without the shared vertex the line would have a gap.
    EXPECT_EQ(host::gxDraws()[0].count, 65535);
    EXPECT_EQ(host::gxDraws()[1].count, 70000 - 65534);
    EXPECT_EQ(host::gxDraws()[1].vertices[0].pos[0], 65534.0f);
}

TEST_F(GXOps, SpritesMirrorAndTurnTheirTextureCoordinates) {
    // Source (32, 64) size 32 x 64 of a 128 x 256 texture: s 0.25-0.5, t 0.25-0.5.
    struct Case {
        // Flags 1 and 2 swap the two s or the two t values. The turns keep the order of the
        // corners and only shift where it starts: 4 by one corner, 8 by two and 16 by three.
        int flags;
        float uv[4][2]; // at the corners (x, y), (x + w, y), (x + w, y + h), (x, y + h)
    } cases[] = {
        {0, {{0.25f, 0.25f}, {0.5f, 0.25f}, {0.5f, 0.5f}, {0.25f, 0.5f}}},
        {1, {{0.5f, 0.25f}, {0.25f, 0.25f}, {0.25f, 0.5f}, {0.5f, 0.5f}}},  // mirrored across
        {2, {{0.25f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.25f}, {0.25f, 0.25f}}},  // mirrored down
        {8, {{0.5f, 0.5f}, {0.25f, 0.5f}, {0.25f, 0.25f}, {0.5f, 0.25f}}},  // half a turn
        {4, {{0.5f, 0.25f}, {0.5f, 0.5f}, {0.25f, 0.5f}, {0.25f, 0.25f}}},  // a quarter turn
        {16, {{0.25f, 0.5f}, {0.25f, 0.25f}, {0.5f, 0.25f}, {0.5f, 0.5f}}}, // the other quarter turn
    };
    static CTexture texture;
    texture.width = 128;
    texture.height = 256;
    // The sprite scales source texels by the size of the texture selected on stage 0, so this
    // selection must come before the draws.
    desiredTexture[0] = &texture;
    const int src[4] = {32, 64, 32, 64};
    const int dst[4] = {100, 50, 20, 10};
    for (const Case& c : cases) {
        host::gxClearRecords();
        APIDLLdrawSprite(src, dst, c.flags);
        ASSERT_EQ(host::gxDraws().size(), 1u);
        const host::GXDraw& d = host::gxDraws()[0];
        ASSERT_EQ(d.count, 6);
        // Triangles 0, 1, 2 and 0, 2, 3: the corners are vertices 0, 1, 2 and 5.
        const int corner[4] = {0, 1, 2, 5};
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(d.vertices[corner[k]].tex[0][0], c.uv[k][0])
                << "flags " << c.flags << " corner " << k;
            EXPECT_FLOAT_EQ(d.vertices[corner[k]].tex[0][1], c.uv[k][1])
                << "flags " << c.flags << " corner " << k;
        }
        // Destinations are given as x, y, width and height, so the far corner is (100 + 20, 50 +
        // 10).
        EXPECT_EQ(d.vertices[2].pos[0], 120.0f);
        EXPECT_EQ(d.vertices[2].pos[1], 60.0f);
        EXPECT_EQ(lastRenderStates.flags, 0x20);
    }
    // Deselected to reach the fallback scale; with the texture still selected the 1/128 below
    // would prove nothing, because its width is 128 too.
    desiredTexture[0] = nullptr;
    host::gxClearRecords();
    const int one[4] = {0, 0, 1, 1};
    APIDLLdrawSprite(one, dst, 0);
    EXPECT_FLOAT_EQ(host::gxDraws()[0].vertices[2].tex[0][0], 1.0f / 128) << "no texture: 1/128 steps";
    // Six sprites were drawn in the loop and this is the seventh: 3.0 - 7 * 0.01 = 2.93. Adding a
    // case above changes this number.
    EXPECT_FLOAT_EQ(host::gxDraws()[0].vertices[2].pos[2], 2.93f)
        << "the seventh sprite, each nearer than the last";
}

TEST_F(GXOps, CullingClippingAndTheAlphaTest) {
    struct Cull {
        int mode;
        GXCullMode want;
    } culls[] = {{0, GX_CULL_BACK}, {1, GX_CULL_FRONT}, {2, GX_CULL_NONE}, {7, GX_CULL_NONE}};
    // The last row passes a mode outside 0 to 2, which must end up culling nothing.
    for (const Cull& c : culls) {
        APIDLLenableCulling(c.mode);
        EXPECT_EQ(host::gxState().cullMode, c.want) << c.mode;
    }
    APIDLLenableClipping(0);
    EXPECT_EQ(host::gxState().clipMode, GX_CLIP_DISABLE);
    APIDLLenableClipping(16);
    EXPECT_EQ(host::gxState().clipMode, GX_CLIP_ENABLE);

    // The reference is kept in a byte, so 300 wraps to 300 - 256 = 44 instead of stopping at 255.
    APIDLLsetAlphaRef(300);
    EXPECT_EQ(host::gxState().alphaComp0, GX_GREATER);
    EXPECT_EQ(host::gxState().alphaRef0, 300 & 255);
    EXPECT_FALSE(host::gxState().zCompBeforeTexture)
        << "depth after texturing so cut-out pixels write no depth";
    // A reference of 0 turns the test off, and depth goes back to being compared before texturing.
    APIDLLsetAlphaRef(0);
    EXPECT_EQ(host::gxState().alphaComp0, GX_ALWAYS);
    EXPECT_TRUE(host::gxState().zCompBeforeTexture);
    EXPECT_EQ(alphaCompare, 0);
}

// These setters are checked through the globals they fill, since no draw happens here to pass the
// values on to GX.
TEST_F(GXOps, BlendDepthFogLightAndMultitextureStates) {
    struct Dest {
        int blend;
        GXBlendFactor factor;
        GXBlendMode mode;
    } dests[] = {{1, GX_BL_ONE, GX_BM_BLEND},        {2, GX_BL_SRCCLR, GX_BM_BLEND},
                 {3, GX_BL_INVSRCCLR, GX_BM_BLEND},  {4, GX_BL_ZERO, GX_BM_BLEND},
                 {5, GX_BL_ONE, GX_BM_SUBTRACT},     {0, GX_BL_INVSRCALPHA, GX_BM_BLEND},
                 {9, GX_BL_INVSRCALPHA, GX_BM_BLEND}};
    // Set before the loop to a factor the loop can recognise, so a destination setter that touched
    // the source factor would be caught.
    APIDLLsetSrcBlend(2);
    // Order matters: blend 5 switches to subtraction, and the row after it proves that the mode
    // returns to GX_BM_BLEND. The 0 and 9 rows share the default factor.
    for (const Dest& d : dests) {
        APIDLLsetDestBlend(d.blend);
        EXPECT_EQ(destBlend, d.factor) << d.blend;
        EXPECT_EQ(blendMode, d.mode) << d.blend;
        EXPECT_EQ(srcBlend, GX_BL_ZERO) << "the source factor is left as it was";
    }
    const std::pair<int, GXBlendFactor> sources[] = {
        {1, GX_BL_ONE}, {2, GX_BL_ZERO}, {0, GX_BL_SRCALPHA}, {7, GX_BL_SRCALPHA}};
    for (const auto& [blend, factor] : sources) {
        APIDLLsetSrcBlend(blend);
        EXPECT_EQ(srcBlend, factor) << blend;
    }
    const std::pair<int, GXCompare> depths[] = {
        {0, GX_LESS}, {1, GX_LEQUAL}, {3, GX_GEQUAL}, {2, GX_GEQUAL}, {9, GX_GEQUAL}};
    // The rows for 2 and 9 must follow the one for 3: they are not mapped, so they only show the
    // GX_GEQUAL left by it. The return value is -1 whether or not the value is mapped.
    for (const auto& [func, compare] : depths) {
        EXPECT_EQ(APIDLLsetZCmpFunc(func), -1);
        EXPECT_EQ(zCompare, compare) << func << " (others leave it unchanged)";
    }
    APIDLLsetZCmpFunc(1);

    // Colour parts are clamped and scaled to bytes: 0.5 gives 127 (127.5 cut down), 1.5 gives 255
    // and -1 gives 0. The far distance becomes 100 / 0.5 = 200, while the near one stays 10.
    APIDLLsetFog(0, 0.5f, 1.5f, -1, 10, 100, 0.5f);
    EXPECT_EQ(enableFog, 1);
    EXPECT_EQ(fogMin, 10);
    EXPECT_EQ(fogMax, 200);
    EXPECT_EQ(fogColor.r, 127);
    EXPECT_EQ(fogColor.g, 255);
    EXPECT_EQ(fogColor.b, 0);
    // Lowered by hand so that the flag seen after the next call, which turns fog off, can only
    // come from that call.
    fogModeChanged = 0;
    APIDLLsetFog(0, 0, 0, 0, 10, 100, 0);
    EXPECT_EQ(enableFog, 0);
    EXPECT_EQ(fogModeChanged, 1);

    // A colour brighter than 1 is halved and the scale factor raised to 1 to make up for it: (2,
    // 1, 0.5) becomes (1, 0.5, 0.25) * 255. The second call peaks at exactly 1, so it is not
    // halved and the factor returns to 0.
    APIDLLsetOmniLight(nullptr, 30, 2, 1, 0.5f);
    EXPECT_EQ(omniLightColorR, 255);
    EXPECT_EQ(omniLightColorG, 127.5f);
    EXPECT_EQ(omniLightColorB, 63.75f);
    EXPECT_EQ(omniLightScaleFactor, 1);
    EXPECT_EQ(omniRadius, 30);
    APIDLLsetOmniLight(nullptr, 30, 1, 1, 0.5f);
    EXPECT_EQ(omniLightScaleFactor, 0);
    EXPECT_EQ(omniLightColorB, 127.5f);

    directionalLightsChanged = 0;
    // Parts are clamped to 0 to 1, and the light marks its own bit as changed: 1 << 3 = 8.
    APIDLLsetLightColor(3, 2, 0.5f, -1);
    EXPECT_EQ(lightR[3], 1.0f);
    EXPECT_EQ(lightB[3], 0.0f);
    EXPECT_EQ(directionalLightsChanged, 8u);
    APIDLLsetMaxSpecularPower(specularShininess);
    EXPECT_EQ(directionalLightsChanged, 8u) << "an unchanged power changes nothing";
    APIDLLsetMaxSpecularPower(specularShininess + 1);
    // The specular power affects all four low bits: 8 | 7 = 15.
    EXPECT_EQ(directionalLightsChanged, 15u);
    // A negative value must leave lighting off, so the setter cannot treat everything but 0 as on.
    APIDLLenableLighting(-1);
    EXPECT_EQ(enableLighting, 0);

    for (int mode : {0, 3, 4, 6, 15, 17, 23, 53}) {
        EXPECT_EQ(APIDLLsetMultiTextureBlend(mode), 1);
        EXPECT_EQ(multiTextureBlendMode, mode);
    }
    // Puts the blend mode back to 0, so the last mode of the loop is not left in the global.
    APIDLLsetMultiTextureBlend(0);
}

} // namespace
} // namespace render_gx_ops_test

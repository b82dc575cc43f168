// GX, VI and MTX on the host: states kept and read back, draws decoded against
// the descriptor, the per-frame command log, the processor on the timeline,
// render modes and the matrix maths.

#include <gtest/gtest.h>

#include "sdk/gx_local.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "sdk/mtx.h"
#include "sdk/sc.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace sdk_gx_test {
namespace {

alignas(32) u8 gFifo[64 * 1024];

class GX : public testing::Test {
protected:
    void SetUp() override {
        GXDrawDone();
        GXDisableBreakPt();
        GXSetBreakPtCallback(nullptr);
        GXSetDrawSyncCallback(nullptr);
        GXInit(gFifo, sizeof gFifo);
        host::gxClearRecords();
        // Position, colour and one texture coordinate, all direct.
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    }
};

void vertex(float x, u8 shade) {
    GXPosition3f32(x, 2 * x, 3 * x);
    GXColor4u8(shade, 2, 3, 4);
    GXTexCoord2f32(x / 2, x / 4);
}

void triangle(float base) {
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    for (int i = 0; i < 3; ++i) vertex(base + static_cast<float>(i), static_cast<u8>(10 + i));
    GXEnd();
}

TEST_F(GX, DrawsDecodeEveryVertexAndShareTheStateUntilItChanges) {
    GXSetCullMode(GX_CULL_FRONT);
    triangle(1);
    triangle(5);
    GXSetCullMode(GX_CULL_NONE);
    triangle(9);
    const auto& draws = host::gxDraws();
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].type, GX_TRIANGLES);
    EXPECT_EQ(draws[0].count, 3);
    ASSERT_EQ(draws[1].vertices.size(), 3u);
    const host::GXVertex& v = draws[1].vertices[2];
    EXPECT_EQ(v.pos[0], 7.0f);
    EXPECT_EQ(v.pos[1], 14.0f);
    EXPECT_EQ(v.pos[2], 21.0f);
    EXPECT_EQ(v.clr[0][0], 12);
    EXPECT_EQ(v.clr[0][3], 4);
    EXPECT_EQ(v.tex[0][0], 3.5f);
    EXPECT_EQ(v.tex[0][1], 1.75f);
    EXPECT_EQ(v.nrm[0], 0.0f) << "absent attributes read zero";
    EXPECT_EQ(draws[0].state, draws[1].state) << "no state change between the draws: one snapshot";
    EXPECT_NE(draws[1].state, draws[2].state);
    EXPECT_EQ(draws[1].state->cullMode, GX_CULL_FRONT);
    EXPECT_EQ(draws[2].state->cullMode, GX_CULL_NONE);
    EXPECT_EQ(draws[2].index, draws[1].index + 1);
}

// Each state the program sets reaches the draws after it: a draw's state is
// the state at its GXBegin, byte for byte, whichever call changed it, and a
// state set again to what it was keeps the snapshot the draw before it saw.
TEST_F(GX, ADrawsStateIsTheStateAtItsBeginWhicheverCallSetIt) {
    alignas(32) static u16 palette[16];
    static GXTlutObj tlutObj;
    static GXTexObj texObj;
    static u8 image[64];
    struct Setter {
        const char* name;
        void (*set)(u32 k); // k is 2, then 3: a value unlike the one before
    };
    const Setter setters[] = {
        {"GXSetVtxAttrFmt", [](u32 k) { GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_TEX5, GX_TEX_ST, GX_S16, u8(k)); }},
        {"GXClearVtxDesc",
         [](u32 k) {
             GXClearVtxDesc();
             GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
             GXSetVtxDesc(GX_VA_NRM, k == 2 ? GX_DIRECT : GX_INDEX8);
         }},
        {"GXSetVtxDesc", [](u32 k) { GXSetVtxDesc(GX_VA_TEX7, k == 2 ? GX_INDEX8 : GX_INDEX16); }},
        {"GXSetVtxDescv",
         [](u32 k) {
             const GXVtxDescList list[] = {{GX_VA_TEX6, k == 2 ? GX_DIRECT : GX_INDEX8},
                                           {GX_VA_NULL, GX_NONE}};
             GXSetVtxDescv(list);
         }},
        {"GXSetArray", [](u32 k) { GXSetArray(GX_VA_TEX1, image + k, u8(k)); }},
        // The state's last member, in a last chunk shorter than the others.
        {"GXSetArray of the last attribute", [](u32 k) { GXSetArray(GX_VA_TEX7, image + k, u8(k)); }},
        {"GXSetViewport", [](u32 k) { GXSetViewport(f32(k), 0, 640, 480, 0, 1); }},
        {"GXSetViewportJitter", [](u32 k) { GXSetViewportJitter(1, 2, 3, 4, 0, 1, k); }},
        {"GXSetScissor", [](u32 k) { GXSetScissor(k, 0, 640, 480); }},
        {"GXSetScissorBoxOffset", [](u32 k) { GXSetScissorBoxOffset(s32(k), -s32(k)); }},
        {"GXSetProjection",
         [](u32 k) {
             Mtx44 m = {{f32(k), 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
             GXSetProjection(m, k == 2 ? GX_ORTHOGRAPHIC : GX_PERSPECTIVE);
         }},
        {"GXLoadPosMtxImm",
         [](u32 k) {
             const Mtx m = {{1, 0, 0, f32(k)}, {0, 1, 0, 0}, {0, 0, 1, 0}};
             GXLoadPosMtxImm(m, 3 * k);
         }},
        {"GXLoadNrmMtxImm",
         [](u32 k) {
             const Mtx m = {{1, 0, 0, 0}, {0, f32(k), 0, 0}, {0, 0, 1, 0}};
             GXLoadNrmMtxImm(m, 3 * (9 - k));
         }},
        {"GXLoadTexMtxImm",
         [](u32 k) {
             const Mtx m = {{1, 0, 0, 0}, {0, 1, 0, f32(k)}, {0, 0, 1, 0}};
             GXLoadTexMtxImm(m, GX_TEXMTX0 + 3 * (k + 5), k == 2 ? GX_MTX2x4 : GX_MTX3x4);
         }},
        {"GXSetCurrentMtx", [](u32 k) { GXSetCurrentMtx(3 * k); }},
        {"GXSetCullMode", [](u32 k) { GXSetCullMode(k == 2 ? GX_CULL_NONE : GX_CULL_ALL); }},
        {"GXSetClipMode", [](u32 k) { GXSetClipMode(k == 2 ? GX_CLIP_DISABLE : GX_CLIP_ENABLE); }},
        {"GXSetNumChans", [](u32 k) { GXSetNumChans(u8(k)); }},
        {"GXSetAlphaCompare",
         [](u32 k) { GXSetAlphaCompare(GX_GREATER, u8(k), GX_AOP_OR, GX_LESS, u8(k + 9)); }},
        {"GXSetZCompLoc", [](u32 k) { GXSetZCompLoc(k == 3); }},
        {"GXSetZMode", [](u32 k) { GXSetZMode(TRUE, k == 2 ? GX_LESS : GX_GREATER, FALSE); }},
        {"GXSetBlendMode", [](u32 k) { GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GXLogicOp(k)); }},
        {"GXSetFog",
         [](u32 k) {
             GXSetFog(GX_FOG_LIN, 1, 2, 3, 4, {0, 0, u8(k), 0});
         }},
        {"GXSetPixelFmt", [](u32 k) { GXSetPixelFmt(GX_PF_RGB565_Z16, GXZFmt16(k)); }},
        {"GXSetDither", [](u32 k) { GXSetDither(k == 3); }},
        {"GXSetTevSwapModeTable",
         [](u32 k) {
             GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_RED, GX_CH_RED, GX_CH_RED, GXTevColorChan(k));
         }},
        {"GXSetDispCopySrc", [](u32 k) { GXSetDispCopySrc(0, 0, u16(k), 480); }},
        {"GXSetDispCopyDst", [](u32 k) { GXSetDispCopyDst(640, u16(k)); }},
        {"GXSetDispCopyYScale", [](u32 k) { GXSetDispCopyYScale(f32(k)); }},
        {"GXSetCopyFilter",
         [](u32 k) {
             const u8 taps[7] = {0, 0, 0, 0, 0, 0, u8(k)};
             GXSetCopyFilter(FALSE, nullptr, TRUE, taps);
         }},
        {"GXSetDispCopyGamma", [](u32 k) { GXSetDispCopyGamma(k == 2 ? GX_GM_1_7 : GX_GM_2_2); }},
        {"GXSetColorUpdate", [](u32 k) { GXSetColorUpdate(k == 3); }},
        {"GXSetAlphaUpdate", [](u32 k) { GXSetAlphaUpdate(k == 3); }},
        {"GXSetCopyClear",
         [](u32 k) {
             GXSetCopyClear({0, 0, 0, u8(k)}, k);
         }},
        {"GXLoadTexObj",
         [](u32 k) {
             GXInitTexObj(&texObj, image, u16(k), 4, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, FALSE);
             GXLoadTexObj(&texObj, GX_TEXMAP7);
         }},
        {"GXLoadTlut",
         [](u32 k) {
             palette[15] = u16(k << 8); // big-endian
             GXInitTlutObj(&tlutObj, palette, GX_TL_RGB565, 16);
             GXLoadTlut(&tlutObj, GX_TLUT0 + 15);
         }},
        {"GXSetTexCopySrc", [](u32 k) { GXSetTexCopySrc(0, 0, u16(k), 8); }},
        {"GXSetTexCopyDst", [](u32 k) { GXSetTexCopyDst(8, 8, GX_TF_RGBA8, k == 2); }},
        {"GXSetNumTexGens", [](u32 k) { GXSetNumTexGens(u8(k)); }},
        {"GXSetTexCoordGen",
         [](u32 k) { GXSetTexCoordGen(GXTexCoordID(7), GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0 + 3 * k); }},
        {"GXSetNumTevStages", [](u32 k) { GXSetNumTevStages(u8(k)); }},
        {"GXSetTevOrder",
         [](u32 k) { GXSetTevOrder(GXTevStageID(15), GXTexCoordID(k), GXTexMapID(k), GX_COLOR0A0); }},
        {"GXSetTevOp", [](u32 k) { GXSetTevOp(GXTevStageID(14), k == 2 ? GX_DECAL : GX_REPLACE); }},
        {"GXSetTevColorIn",
         [](u32 k) {
             GXSetTevColorIn(GXTevStageID(13), GX_CC_CPREV, GX_CC_CPREV, GX_CC_CPREV, GXTevColorArg(k));
         }},
        {"GXSetTevAlphaIn",
         [](u32 k) {
             GXSetTevAlphaIn(GXTevStageID(12), GXTevAlphaArg(k), GX_CA_APREV, GX_CA_APREV, GX_CA_APREV);
         }},
        {"GXSetTevKColor",
         [](u32 k) {
             GXSetTevKColor(GX_KCOLOR3, {u8(k), 0, 0, 0});
         }},
        {"GXSetTevKColorSel", [](u32 k) { GXSetTevKColorSel(GXTevStageID(11), GXTevKColorSel(k)); }},
        {"GXSetTevKAlphaSel", [](u32 k) { GXSetTevKAlphaSel(GXTevStageID(10), GXTevKAlphaSel(k)); }},
        {"GXSetTevColorOp",
         [](u32 k) {
             GXSetTevColorOp(GXTevStageID(9), GX_TEV_ADD, GX_TB_ZERO, GXTevScale(k), TRUE, GX_TEVPREV);
         }},
        {"GXSetTevAlphaOp",
         [](u32 k) {
             GXSetTevAlphaOp(GXTevStageID(8), GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GXTevRegID(k));
         }},
        {"GXSetTevSwapMode", [](u32 k) { GXSetTevSwapMode(GXTevStageID(7), GX_TEV_SWAP0, GXTevSwapSel(k)); }},
        {"GXLoadLightObjImm",
         [](u32 k) {
             GXLightObj light{};
             GXInitLightSpot(&light, f32(k), GX_SP_OFF);
             GXLoadLightObjImm(&light, GXLightID(GX_LIGHT0 << 7));
         }},
        {"GXSetChanCtrl",
         [](u32 k) {
             GXSetChanCtrl(GX_COLOR1A1, TRUE, GX_SRC_REG, GX_SRC_VTX, 1u << k, GX_DF_NONE, GX_AF_NONE);
         }},
        {"GXSetChanAmbColor",
         [](u32 k) {
             GXSetChanAmbColor(GX_COLOR1, {0, u8(k), 0, 0});
         }},
        {"GXSetChanMatColor",
         [](u32 k) {
             GXSetChanMatColor(GX_ALPHA1, {0, 0, u8(k), 0});
         }},
        {"GXInit",
         [](u32 k) {
             GXInit(gFifo, sizeof gFifo);
             GXSetCullMode(k == 2 ? GX_CULL_NONE : GX_CULL_ALL);
         }},
    };
    // A draw of no vertices (the descriptor may hold anything but nothing),
    // alone in its records: the snapshots of the draws before are let go, and
    // their memory taken again, as frames come and go.
    const auto draw = [] {
        host::gxClearRecords();
        GXBegin(GX_POINTS, GX_VTXFMT0, 0);
        GXEnd();
        return host::gxDraws().back().state;
    };
    host::gxClearRecords();
    std::shared_ptr<const host::GXState> last = draw();
    for (const Setter& s : setters) {
        for (u32 k : {2u, 3u}) {
            s.set(k);
            const auto state = draw();
            ASSERT_TRUE(state) << s.name;
            EXPECT_NE(state, last) << s.name << " " << k << ": a new state, a new snapshot";
            EXPECT_EQ(std::memcmp(state.get(), &host::gxState(), sizeof(host::GXState)), 0)
                << s.name << " " << k << ": the snapshot is the state";
            last = state;
        }
        s.set(3);
        EXPECT_EQ(draw(), last) << s.name << ": set again to what it was";
    }
}

// Frames let go hand their vertex lists to later frames' draws: a draw of a
// later frame holds its own vertices only, absent attributes still zero.
TEST_F(GX, LaterFramesDrawsHoldTheirOwnVerticesOnly) {
    alignas(32) static u8 xfb[2][32];
    host::gxClearRecords();
    GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
    for (u32 k = 0; k < 6; ++k) { // more frames than are kept: their lists come back
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        for (int i = 0; i < 3; ++i) {
            GXPosition3f32(9, 9, 9);
            GXNormal3f32(1, 2, 3);
            GXColor4u8(9, 9, 9, 9);
            GXTexCoord2f32(9, 9);
        }
        GXEnd();
        GXCopyDisp(xfb[k % 2], TRUE);
    }
    GXSetVtxDesc(GX_VA_NRM, GX_NONE);
    for (u32 k = 0; k < 6; ++k) {
        triangle(static_cast<float>(k));
        GXCopyDisp(xfb[k % 2], TRUE);
    }
    for (int back = 0; back < 3; ++back) {
        const auto& draws = host::gxFinishedDraws(back);
        ASSERT_EQ(draws.size(), 1u);
        ASSERT_EQ(draws[0].vertices.size(), 3u) << "frame " << back << " back";
        for (int i = 0; i < 3; ++i) {
            const host::GXVertex& v = draws[0].vertices[static_cast<size_t>(i)];
            EXPECT_EQ(v.pos[0], static_cast<float>(5 - back + i));
            EXPECT_EQ(v.clr[0][0], 10 + i);
            EXPECT_EQ(v.nrm[0], 0.0f) << "vertex " << i << ": no normal was given";
            EXPECT_EQ(v.nrm[2], 0.0f) << "vertex " << i;
        }
    }
}

TEST_F(GX, StatesAreKeptAndReadBack) {
    GXSetViewportJitter(1, 2, 300, 200, 0, 1, 1);
    GXSetScissor(4, 5, 60, 70);
    Mtx44 p = {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, -0.5f, -4}, {0, 0, 0, 1}};
    GXSetProjection(p, GX_ORTHOGRAPHIC);
    f32 vp[6], pv[7];
    GXGetViewportv(vp);
    GXGetProjectionv(pv);
    u32 sx, sy, sw, sh;
    GXGetScissor(&sx, &sy, &sw, &sh);
    EXPECT_EQ(vp[2], 300.0f);
    EXPECT_EQ(host::gxState().viewportField, 1u);
    EXPECT_EQ(sw, 60u);
    EXPECT_EQ(sh, 70u);
    const f32 expected[7] = {1, 2, 0, 3, 0, -0.5f, -4};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(pv[i], expected[i]) << i;
    GXVtxDescList list[GX_VA_MAX_ATTR + 1];
    GXGetVtxDescv(list);
    std::vector<GXAttr> present;
    int n = 0;
    for (; list[n].attr != GX_VA_NULL; ++n)
        if (list[n].type != GX_NONE) present.push_back(list[n].attr);
    EXPECT_EQ(present, (std::vector<GXAttr>{GX_VA_POS, GX_VA_CLR0, GX_VA_TEX0}));
    // The list restores the whole descriptor, absent attributes included.
    GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
    GXSetVtxDescv(list);
    EXPECT_EQ(host::gxState().vtxDesc[GX_VA_NRM], GX_NONE);
}

TEST_F(GX, MisfedDrawsPanicNamingTheDraw) {
    struct Case {
        const char* what;
        void (*draw)();
        const char* message;
    } cases[] = {
        {"short",
         [] {
             GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
             vertex(0, 0);
             vertex(1, 0);
             GXEnd();
         },
         "draw 0: 2 whole vertices sent, 3 announced"},
        {"long",
         [] {
             GXBegin(GX_LINES, GX_VTXFMT0, 1);
             vertex(0, 0);
             vertex(1, 0);
         },
         "draw 0: more than the 1 vertices announced"},
        {"none announced",
         [] {
             GXBegin(GX_POINTS, GX_VTXFMT0, 0);
             vertex(0, 0);
         },
         "draw 0: more than the 0 vertices announced"},
        {"order",
         [] {
             GXBegin(GX_LINES, GX_VTXFMT0, 2);
             GXColor4u8(1, 2, 3, 4);
         },
         "draw 0: vertex 0: GXColor4u8 \\(colour 0\\) where the descriptor expects position"},
        {"type",
         [] {
             GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_S16, 7);
             GXBegin(GX_LINES, GX_VTXFMT0, 2);
             GXPosition3f32(1, 2, 3);
         },
         "draw 0: vertex 0: GXPosition3f32 does not match the position format"},
        // The checks follow the state as it stands, changed after GXBegin too.
        {"format changed inside the draw",
         [] {
             GXBegin(GX_LINES, GX_VTXFMT0, 2);
             vertex(0, 0);
             GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_S16, 7);
             GXPosition3f32(1, 2, 3);
         },
         "draw 0: vertex 1: GXPosition3f32 does not match the position format"},
        {"descriptor changed inside the draw",
         [] {
             GXBegin(GX_LINES, GX_VTXFMT0, 2);
             vertex(0, 0);
             GXPosition3f32(1, 2, 3);
             GXSetVtxDesc(GX_VA_CLR0, GX_INDEX8);
             GXColor4u8(1, 2, 3, 4);
         },
         "draw 0: vertex 1: GXColor4u8 does not match the colour 0 format"},
        // Whole vertices given first: the messages count them and the
        // attribute reached.
        {"order at a later vertex",
         [] {
             GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
             vertex(0, 0);
             vertex(1, 0);
             GXPosition3f32(1, 2, 3);
             GXTexCoord2f32(1, 2);
         },
         "draw 0: vertex 2: GXTexCoord2f32 \\(texture coordinate\\) where the descriptor expects colour 0"},
        {"a word colour out of order",
         [] {
             GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
             vertex(0, 0);
             GXPosition3f32(1, 2, 3);
             GXColor1u32(0x01020304);
             GXColor1u32(0x01020304);
         },
         "draw 0: vertex 1: GXColor1u32 \\(colour 0\\) where the descriptor expects texture coordinate"},
        {"ended inside a vertex",
         [] {
             GXBegin(GX_LINES, GX_VTXFMT0, 2);
             vertex(0, 0);
             GXPosition3f32(1, 2, 3);
             GXEnd();
         },
         "draw 0: 1 whole vertices sent, 2 announced"},
        {"order after a state change inside a vertex",
         [] {
             GXBegin(GX_LINES, GX_VTXFMT0, 2);
             vertex(0, 0);
             GXPosition3f32(1, 2, 3);
             GXSetCullMode(GX_CULL_FRONT);
             GXColor4u8(1, 2, 3, 4);
             GXPosition3f32(1, 2, 3);
         },
         "draw 0: vertex 1: GXPosition3f32 \\(position\\) where the descriptor expects texture coordinate"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(c.draw(), testing::ExitedWithCode(host::kExitPanic), c.message) << c.what;
}

TEST_F(GX, EachFrameLogsItsCallsWithTheirArgumentsAndAHash) {
    alignas(32) static u8 xfb[32];
    auto frame = [](float x) {
        GXSetScissor(0, 0, 640, 480);
        triangle(x);
        GXCopyDisp(xfb, TRUE);
    };
    host::gxClearRecords();
    frame(1);
    const u32 firstHash = host::gxFinishedHash();
    const auto& log = host::gxFinishedLog(0);
    ASSERT_EQ(host::gxFinishedCommandCount(), log.size());
    EXPECT_STREQ(log[0].name, "GXSetScissor");
    EXPECT_EQ(log[0].args, (host::HostVector<u32>{0, 0, 640, 480}));
    EXPECT_STREQ(log[2].name, "GXPosition3f32");
    EXPECT_EQ(log[2].args[1], std::bit_cast<u32>(2.0f));
    EXPECT_STREQ(log.back().name, "GXCopyDisp");
    EXPECT_TRUE(host::gxLog().empty()) << "a new frame starts after the copy";
    EXPECT_EQ(host::gxFinishedDraws(0).size(), 1u);
    frame(1);
    EXPECT_EQ(host::gxFinishedHash(), firstHash) << "same calls, same hash";
    frame(2);
    EXPECT_NE(host::gxFinishedHash(), firstHash);
    EXPECT_EQ(host::gxFinishedLog(2).size(), log.size());
    EXPECT_TRUE(host::gxFinishedLog(3).empty()) << "three finished frames are kept";
}

// The hash is FNV-1a over 32-bit words, command after command: the FNV-1a
// hash of the command's name (over its characters) as one word, then each
// argument word (worked out by hand here).
TEST_F(GX, AFramesHashIsFnv1aOverNamesAndWords) {
    alignas(32) static u8 xfb[32]; // host memory: its address enters as 0
    host::gxClearRecords();
    GXSetScissor(0, 0, 640, 480);
    GXCopyDisp(xfb, TRUE);
    EXPECT_EQ(host::gxFinishedHash(), 0x6344a0afu);
}

// The log's hash worked out here from the calls a test makes: FNV-1a over
// 32-bit words, a command's name (the FNV-1a hash of its characters) as one
// word, then its argument words.
class LogHash {
public:
    static u32 ofName(const char* name) {
        u32 h = kStart;
        for (const char* p = name; *p; ++p) h = (h ^ static_cast<u8>(*p)) * kPrime;
        return h;
    }
    void command(u32 nameHash, std::initializer_list<u32> words) {
        mix(nameHash);
        for (u32 w : words) mix(w);
    }
    void command(const char* name, std::initializer_list<u32> words) { command(ofName(name), words); }
    void command(const char* name, const std::vector<u32>& words) {
        mix(ofName(name));
        for (u32 w : words) mix(w);
    }
    u32 value() const { return h_; }

private:
    static constexpr u32 kStart = 2166136261u, kPrime = 16777619u;
    void mix(u32 w) { h_ = (h_ ^ w) * kPrime; }
    u32 h_ = kStart;
};

u32 bits(float f) {
    return std::bit_cast<u32>(f);
}

const Mtx kIdentity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

// The calls of triangle(base), hashed.
void hashTriangle(LogHash& h, float base) {
    h.command("GXBegin", {GX_TRIANGLES, GX_VTXFMT0, 3});
    for (u32 i = 0; i < 3; ++i) {
        const float x = base + static_cast<float>(i);
        h.command("GXPosition3f32", {bits(x), bits(2 * x), bits(3 * x)});
        h.command("GXColor4u8", {10 + i, 2, 3, 4});
        h.command("GXTexCoord2f32", {bits(x / 2), bits(x / 4)});
    }
    h.command("GXEnd", {});
}

// A frame's hash is worked out when it is asked for: asked for after later
// frames recorded into the room of frames let go, or once more, it is still
// the hash of the commands the frame was sent.
TEST_F(GX, AFramesHashAskedForLateIsThatOfTheCommandsItWasSent) {
    alignas(32) static u8 xfb[5][32]; // host memory: addresses enter as 0
    host::gxClearRecords();
    u32 expected[5];
    for (u32 k = 0; k < 5; ++k) {
        LogHash h;
        GXSetScissor(k, 2, 3, 4);
        h.command("GXSetScissor", {k, 2, 3, 4});
        for (u32 t = 0; t <= k; ++t) {
            triangle(static_cast<float>(k + t));
            hashTriangle(h, static_cast<float>(k + t));
        }
        GXCopyDisp(xfb[k], TRUE);
        h.command("GXCopyDisp", {0, 1});
        expected[k] = h.value();
    }
    EXPECT_EQ(host::gxFinishedHash(), expected[4]);
    // Four frame buffers are remembered: the first frame's is no longer.
    host::GXFrameInfo frame;
    EXPECT_FALSE(host::gxFrameForBuffer(xfb[0], &frame));
    for (u32 k = 1; k < 5; ++k) {
        ASSERT_TRUE(host::gxFrameForBuffer(xfb[k], &frame)) << k;
        EXPECT_EQ(frame.commands, 2 + 11 * (k + 1)) << k;
        EXPECT_EQ(host::gxFrameHash(frame), expected[k]) << "frame " << k;
        EXPECT_EQ(host::gxFrameHash(frame), expected[k]) << "frame " << k << ", asked again";
        EXPECT_EQ(host::gxFrameLog(frame).size(), frame.commands) << k;
    }
    EXPECT_EQ(host::gxFinishedHash(), expected[4]);
}

// The game copies its frames into two frame buffers in turn: each buffer,
// when shown, is the frame copied to it last, not an older one it held.
TEST_F(GX, AFrameBufferHoldsTheFrameCopiedToItLast) {
    alignas(32) static u8 xfb[2][32]; // host memory: addresses enter as 0
    host::gxClearRecords();
    for (u32 k = 0; k < 6; ++k) {
        LogHash h;
        GXSetScissor(k, 2, 3, 4);
        h.command("GXSetScissor", {k, 2, 3, 4});
        GXCopyDisp(xfb[k % 2], TRUE);
        h.command("GXCopyDisp", {0, 1});
        host::GXFrameInfo frame;
        ASSERT_TRUE(host::gxFrameForBuffer(xfb[k % 2], &frame)) << k;
        EXPECT_EQ(host::gxFrameHash(frame), h.value()) << "frame " << k;
    }
}

// A frame's log holds 2^21 commands: those past it are counted and hashed on
// from the logged ones, and the vertices they give are kept all the same,
// a draw begun in the log and ended past it included, whichever of its calls
// the log ends at: the first attribute of a vertex, or a later one (the
// vertex's first attributes then read back from the log).
TEST_F(GX, CommandsPastTheLogsRoomAreHashedAndTheirDrawsKeepTheirVertices) {
    constexpr u32 kRoom = 1u << 21;
    alignas(32) static u8 xfb[32];
    const struct {
        u32 logged; // of the first triangle's 11 commands
        const char* last;
    } rows[] = {{8, "GXPosition3f32"}, {4, "GXTexCoord2f32"}, {6, "GXColor4u8"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.logged);
        host::gxClearRecords();
        LogHash h;
        const u32 setMtx = LogHash::ofName("GXSetCurrentMtx");
        for (u32 i = 0; i + row.logged < kRoom; ++i) {
            GXSetCurrentMtx(i);
            h.command(setMtx, {i});
        }
        triangle(1);
        hashTriangle(h, 1);
        triangle(7);
        hashTriangle(h, 7);
        GXCopyDisp(xfb, TRUE);
        h.command("GXCopyDisp", {0, 1});
        EXPECT_EQ(host::gxFinishedCommandCount(), kRoom - row.logged + 2 * 11 + 1);
        EXPECT_EQ(host::gxFinishedLog(0).size(), kRoom);
        EXPECT_STREQ(host::gxFinishedLog(0).back().name, row.last);
        EXPECT_EQ(host::gxFinishedHash(), h.value());
        const auto& draws = host::gxFinishedDraws(0);
        ASSERT_EQ(draws.size(), 2u);
        for (int d = 0; d < 2; ++d) {
            ASSERT_EQ(draws[d].vertices.size(), 3u) << d;
            for (int i = 0; i < 3; ++i) {
                const float x = (d == 0 ? 1.0f : 7.0f) + static_cast<float>(i);
                const host::GXVertex& v = draws[d].vertices[i];
                EXPECT_EQ(v.pos[2], 3 * x) << d << " " << i;
                EXPECT_EQ(v.clr[0][0], 10 + i) << d << " " << i;
                EXPECT_EQ(v.tex[0][1], x / 4) << d << " " << i;
            }
        }
    }
}

// A frame records 2^20 vertices: a draw that reaches the last of them keeps
// those up to it, later draws keep none, and every draw still checks its
// vertex calls and counts them against its announced count.
TEST_F(GX, AFramesVerticesPastItsBudgetAreCheckedButNotKept) {
    constexpr u32 kBudget = 1u << 20;
    constexpr u32 kFullDraws = 16, kFullCount = 65535;
    constexpr u32 kLeft = kBudget - kFullDraws * kFullCount; // for the draw that reaches the end
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    host::gxClearRecords();
    for (u32 d = 0; d < kFullDraws; ++d) {
        GXBegin(GX_POINTS, GX_VTXFMT0, kFullCount);
        for (u32 i = 0; i < kFullCount; ++i) GXPosition3f32(1, 2, 3);
        GXEnd();
    }
    GXBegin(GX_POINTS, GX_VTXFMT0, kLeft + 4);
    for (u32 i = 0; i < kLeft + 4; ++i) GXPosition3f32(static_cast<float>(i), 0, 0);
    GXEnd();
    GXBegin(GX_POINTS, GX_VTXFMT0, 2);
    GXPosition3f32(5, 5, 5);
    GXPosition3f32(6, 6, 6);
    GXEnd();
    const auto& draws = host::gxDraws();
    ASSERT_EQ(draws.size(), kFullDraws + 2);
    EXPECT_EQ(draws[kFullDraws - 1].vertices.size(), kFullCount);
    const auto& reaching = draws[kFullDraws];
    EXPECT_EQ(reaching.count, kLeft + 4);
    ASSERT_EQ(reaching.vertices.size(), kLeft);
    for (u32 i = 0; i < kLeft; ++i) EXPECT_EQ(reaching.vertices[i].pos[0], static_cast<float>(i)) << i;
    EXPECT_TRUE(draws.back().vertices.empty());
    // Past the budget, a draw given more vertices than it announced still panics.
    EXPECT_EXIT(
        {
            GXBegin(GX_POINTS, GX_VTXFMT0, 1);
            GXPosition3f32(1, 2, 3);
            GXPosition3f32(1, 2, 3);
        },
        testing::ExitedWithCode(host::kExitPanic), "draw 18: more than the 1 vertices announced");
}

// A display list is logged as its address, its size and its bytes packed
// big-endian into words, the last word's missing bytes zero; its draw reads
// its vertex from the same bytes.
TEST_F(GX, ADisplayListIsLoggedAsItsBytesBigEndianAndDrawsItsVertex) {
    static const u8 kListBytes[] = {
        0xB8, 0x00, 0x01,       // points, format 0, one vertex
        0x3F, 0x80, 0x00, 0x00, // position 1
        0x40, 0x00, 0x00, 0x00, //          2
        0x40, 0x40, 0x00, 0x00, //          3
        0x11, 0x22, 0x33, 0x44, // colour
        0x3F, 0x00, 0x00, 0x00, // texture coordinate 0.5
        0x3E, 0x80, 0x00, 0x00, //                    0.25
    };
    std::unique_ptr<u8[]> block(new u8[sizeof kListBytes + 32]); // in an arena, as lists must be
    u8* list = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(block.get()) + 31) & ~uintptr_t{31});
    std::memcpy(list, kListBytes, sizeof kListBytes);
    host::gxClearRecords();
    GXCallDisplayList(list, sizeof kListBytes);
    const auto& log = host::gxLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].args, (host::HostVector<u32>{static_cast<u32>(reinterpret_cast<uintptr_t>(list)),
                                                  sizeof kListBytes, 0xB800013Fu, 0x80000040u, 0x00000040u,
                                                  0x40000011u, 0x2233443Fu, 0x0000003Eu, 0x80000000u}));
    const auto& draws = host::gxDraws();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].vertices.size(), 1u);
    const host::GXVertex& v = draws[0].vertices[0];
    EXPECT_EQ(v.pos[0], 1.0f);
    EXPECT_EQ(v.pos[1], 2.0f);
    EXPECT_EQ(v.pos[2], 3.0f);
    const u8 colour[4] = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(std::memcmp(v.clr[0], colour, 4), 0);
    EXPECT_EQ(v.tex[0][0], 0.5f);
    EXPECT_EQ(v.tex[0][1], 0.25f);
}

// A command of more than 65535 words (a display list of 256 KiB) reads back
// whole, enters the hash whole, and the commands after it read back too.
TEST_F(GX, ACommandOfMoreThan65535WordsReadsBackWholeAndIsHashed) {
    alignas(32) static u8 xfb[32];
    constexpr u32 kBytes = 4 * 0x10001;
    std::unique_ptr<u8[]> block(new u8[kBytes + 32]); // in an arena, as lists must be
    u8* list = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(block.get()) + 31) & ~uintptr_t{31});
    std::memset(list, 0, kBytes); // every byte a no-operation
    host::gxClearRecords();
    GXSetScissor(5, 6, 7, 8);
    GXCallDisplayList(list, kBytes);
    GXSetScissor(1, 2, 3, 4);
    GXCopyDisp(xfb, TRUE);
    std::vector<u32> words(2 + kBytes / 4, 0);
    words[0] = static_cast<u32>(reinterpret_cast<uintptr_t>(list));
    words[1] = kBytes;
    LogHash h;
    h.command("GXSetScissor", {5, 6, 7, 8});
    h.command("GXCallDisplayList", words);
    h.command("GXSetScissor", {1, 2, 3, 4});
    h.command("GXCopyDisp", {0, 1});
    EXPECT_EQ(host::gxFinishedHash(), h.value());
    const auto& log = host::gxFinishedLog(0);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_STREQ(log[1].name, "GXCallDisplayList");
    EXPECT_STREQ(log[1].kinds, "xux");
    EXPECT_EQ(log[1].args.size(), words.size());
    EXPECT_TRUE(std::equal(words.begin(), words.end(), log[1].args.begin()));
    EXPECT_STREQ(log[2].name, "GXSetScissor");
    EXPECT_EQ(log[2].args, (host::HostVector<u32>{1, 2, 3, 4}));
}

// Every attribute a vertex call can give is read back into its vertices,
// whether the draw's state stays as its GXBegin left it or changes inside the
// draw, other commands come between its vertex calls, its frame's records
// are cleared while it is drawn, or its vertices are asked for frames later.
TEST_F(GX, DrawsReadBackEveryAttributeTheirVertexCallsGave) {
    alignas(32) static u8 xfb[32];
    GXClearVtxDesc();
    for (GXAttr a : {GX_VA_POS, GX_VA_NRM, GX_VA_CLR0, GX_VA_CLR1, GX_VA_TEX0, GX_VA_TEX3})
        GXSetVtxDesc(a, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR1, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX3, GX_TEX_ST, GX_F32, 0);
    // The calls of vertex x from its attribute `from` up to `to`.
    const auto give = [](float x, int from = 0, int to = 6) {
        for (int call = from; call < to; ++call) switch (call) {
            case 0:
                GXPosition3f32(x, x + 1, x + 2);
                break;
            case 1:
                GXNormal3f32(-x, 0.5f, 0.25f);
                break;
            case 2:
                GXColor4u8(static_cast<u8>(x), 20, 30, 40);
                break;
            case 3:
                GXColor1u32(0x11223300u | static_cast<u32>(x));
                break;
            case 4:
                GXTexCoord2f32(x / 8, 0.75f);
                break;
            default:
                GXTexCoord2f32(0.125f, x * 4);
                break;
            }
    };
    const auto expectVertex = [](const host::GXVertex& v, float x, const char* what) {
        EXPECT_EQ(v.pos[0], x) << what;
        EXPECT_EQ(v.pos[1], x + 1) << what;
        EXPECT_EQ(v.pos[2], x + 2) << what;
        EXPECT_EQ(v.nrm[0], -x) << what;
        EXPECT_EQ(v.nrm[2], 0.25f) << what;
        EXPECT_EQ(v.clr[0][0], static_cast<u8>(x)) << what;
        EXPECT_EQ(v.clr[0][3], 40) << what;
        const u8 clr1[4] = {0x11, 0x22, 0x33, static_cast<u8>(x)};
        EXPECT_EQ(std::memcmp(v.clr[1], clr1, 4), 0) << what;
        EXPECT_EQ(v.tex[0][0], x / 8) << what;
        EXPECT_EQ(v.tex[0][1], 0.75f) << what;
        for (int t : {1, 2, 4, 5, 6, 7}) EXPECT_EQ(v.tex[t][0], 0.0f) << what << ": absent coordinate " << t;
        EXPECT_EQ(v.tex[3][0], 0.125f) << what;
        EXPECT_EQ(v.tex[3][1], x * 4) << what;
    };
    host::gxClearRecords();
    GXBegin(GX_LINES, GX_VTXFMT0, 2);
    give(1);
    give(2);
    GXEnd();
    ASSERT_EQ(host::gxDraws().size(), 1u) << "asked for between draws";
    GXBegin(GX_LINES, GX_VTXFMT0, 2);
    give(3, 0, 2);
    GXSetCullMode(GX_CULL_FRONT); // a state change inside the draw
    GXLoadPosMtxImm(kIdentity, GX_PNMTX0);
    give(3, 2);
    give(4);
    GXEnd();
    GXCopyDisp(xfb, TRUE);
    for (int later = 0; later < 2; ++later) { // into the room of frames let go
        GXBegin(GX_POINTS, GX_VTXFMT0, 1);
        give(9);
        GXEnd();
        GXCopyDisp(xfb, TRUE);
    }
    const auto& draws = host::gxFinishedDraws(2);
    ASSERT_EQ(draws.size(), 2u);
    for (int d = 0; d < 2; ++d) {
        ASSERT_EQ(draws[d].vertices.size(), 2u) << d;
        for (int i = 0; i < 2; ++i)
            expectVertex(draws[d].vertices[i], static_cast<float>(1 + 2 * d + i),
                         d == 0 ? "draw 0" : "draw 1");
    }
    EXPECT_EQ(draws[1].state->cullMode, GX_CULL_BACK) << "the state at GXBegin";

    // The draw goes on into a new frame's records, cleared between its
    // vertices or inside one.
    for (int at : {0, 1, 4}) {
        GXBegin(GX_POINTS, GX_VTXFMT0, 3);
        give(5);
        give(6, 0, at);
        host::gxClearRecords();
        give(6, at);
        give(7);
        GXEnd();
        const auto& drawn = host::gxDraws();
        ASSERT_EQ(drawn.size(), 1u) << at;
        ASSERT_EQ(drawn[0].vertices.size(), 3u) << at;
        expectVertex(drawn[0].vertices[0], 5, "vertex before the records were cleared");
        expectVertex(drawn[0].vertices[1], 6,
                     at == 0 ? "vertex after the records were cleared"
                             : "vertex the records were cleared inside");
        expectVertex(drawn[0].vertices[2], 7, "vertex after the records were cleared");
    }
}

// Frames follow one another with long logs: each finished frame still kept
// reads back every command's words as they were sent, however many words the
// frame held and whichever earlier frame's room it recorded into.
TEST_F(GX, KeptFramesReadBackEveryWordSentAcrossLongLogs) {
    alignas(32) static u8 xfb[2][32];
    alignas(32) static u16 palette[256];
    constexpr u32 kScissors = 20000; // some 80 000 words: past one block of the store
    constexpr u32 kPaletteEvery = 997;
    const auto paletteEntry = [](u32 frame, u32 i, u32 e) { return static_cast<u16>(frame * 7 + i + e); };
    const auto frame = [&](u32 k) {
        for (u32 i = 0; i < kScissors; ++i) {
            GXSetScissor(k, i, 640, 480);
            if (i % kPaletteEvery == 0) {
                for (u32 e = 0; e < 256; ++e) {
                    const u16 v = paletteEntry(k, i, e);
                    palette[e] = static_cast<u16>(v >> 8 | v << 8); // stored big-endian
                }
                GXTlutObj obj;
                GXInitTlutObj(&obj, palette, GX_TL_RGB5A3, 256);
                GXLoadTlut(&obj, GX_TLUT0);
            }
        }
        GXCopyDisp(xfb[k % 2], TRUE);
    };
    host::gxClearRecords();
    constexpr u32 kFrames = 7; // more than are kept, so later frames record into earlier ones' room
    for (u32 k = 0; k < kFrames; ++k) frame(k);
    for (int back = 0; back < 3; ++back) {
        const u32 k = kFrames - 1 - static_cast<u32>(back);
        const auto& log = host::gxFinishedLog(back);
        ASSERT_EQ(log.size(), kScissors + (kScissors + kPaletteEvery - 1) / kPaletteEvery + 1)
            << "frame " << k;
        size_t at = 0;
        for (u32 i = 0; i < kScissors; ++i) {
            const host::GXCommand& c = log[at++];
            ASSERT_STREQ(c.name, "GXSetScissor");
            ASSERT_EQ(c.args, (host::HostVector<u32>{k, i, 640, 480})) << "frame " << k << " command " << i;
            if (i % kPaletteEvery == 0) {
                const host::GXCommand& load = log[at++];
                ASSERT_STREQ(load.name, "GXLoadTlut");
                ASSERT_EQ(load.args.size(), 4u + 256u);
                EXPECT_EQ(load.args[3], 256u);
                for (u32 e = 0; e < 256; ++e)
                    ASSERT_EQ(load.args[4 + e], paletteEntry(k, i, e)) << "frame " << k << " entry " << e;
            }
        }
        EXPECT_STREQ(log[at].name, "GXCopyDisp");
    }
}

// A frame's hash depends on what the program sends, never on where a build
// put the host's own static data: a palette loaded from static storage
// enters the hash by its entries, not by its address.
TEST_F(GX, APalettesEntriesEnterTheHashAndItsHostAddressDoesNot) {
    alignas(32) static u8 xfb[32];
    alignas(32) static u16 paletteA[16], paletteB[16];
    const auto frameWith = [](u16* palette, u16 first) {
        std::memset(palette, 0, 16 * sizeof(u16));
        palette[0] = first;
        GXTlutObj obj;
        GXInitTlutObj(&obj, palette, GX_TL_RGB5A3, 16);
        GXLoadTlut(&obj, GX_TLUT0);
        GXCopyDisp(xfb, TRUE);
        return host::gxFinishedHash();
    };
    GXCopyDisp(xfb, TRUE); // ends the frame of the set-up's calls
    const u32 first = frameWith(paletteA, 0x8000);
    const u32 elsewhere = frameWith(paletteB, 0x8000);
    const u32 changed = frameWith(paletteA, 0x8001);
    EXPECT_EQ(first, elsewhere) << "the same entries elsewhere";
    EXPECT_NE(first, changed) << "other entries in the same place";
    const auto& load = host::gxFinishedLog(0).front();
    ASSERT_STREQ(load.name, "GXLoadTlut");
    EXPECT_EQ(load.args,
              (host::HostVector<u32>{
                  GX_TLUT0, 0, GX_TL_RGB5A3, 16, 0x0180, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))
        << "the address of static data is 0; the entries as the processor reads them";
}

// A frame's log written readably: each call on a line with its arguments as
// the program gave them (floats as the shortest text of their value, signed
// numbers with their sign, addresses in hexadecimal), and a note of the
// commands beyond what the log kept.
TEST_F(GX, AFramesLogReadsAsTheCallsThatMadeIt) {
    alignas(32) static u8 xfb[32];
    host::gxClearRecords();
    GXSetScissor(0, 0, 640, 480);
    GXSetViewport(0.5f, 0, 640, 480, 0.1f, 1);
    GXSetScissorBoxOffset(-4, 2);
    const Mtx m = {{1, 0, 0, -2.5f}, {0, 1, 0, 0}, {0, 0, 1, 1e-8f}};
    GXLoadPosMtxImm(m, GX_PNMTX1);
    GXCopyDisp(xfb, TRUE);
    const auto& log = host::gxFinishedLog(0);
    ASSERT_EQ(log.size(), 5u);

    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    host::gxWriteFrameText(out, 12, "thread2", log.size() + 3, 0xabcdef01u, log);
    std::fclose(out);
    EXPECT_EQ(std::string(text, size),
              "frame 12 (thread2): 8 commands, hash abcdef01\n"
              "  GXSetScissor(0, 0, 640, 480)\n"
              "  GXSetViewport(0.5, 0, 640, 480, 0.1, 1)\n"
              "  GXSetScissorBoxOffset(-4, 2)\n"
              "  GXLoadPosMtxImm(1, 0, 0, -2.5, 0, 1, 0, 0, 0, 0, 1, 1e-08, 3)\n"
              "  GXCopyDisp(0x00000000, 1)\n" // static data of the host: no address of the console's
              "  ... 3 more commands, beyond what a frame's log holds\n");
    std::free(text);
}

std::string gEvents;
void breakPoint() {
    gEvents += "B";
}
void token(u16 t) {
    gEvents += std::to_string(t);
}

TEST_F(GX, TheProcessorFinishesFlushedWorkOnTheTimelinePassingBreakPointsAndTokensInOrder) {
    gEvents.clear();
    GXSetBreakPtCallback(breakPoint);
    GXSetDrawSyncCallback(token);
    GXFifoObj* fifo = GXGetCPUFifo();
    ASSERT_NE(fifo, nullptr);
    triangle(0);
    GXSetDrawSync(1);
    void* mid;
    GXGetFifoPtrs(fifo, nullptr, &mid);
    GXEnableBreakPt(mid);
    triangle(1);
    GXSetDrawSync(2);
    const u64 before = host::gxProcessedCount();
    GXFlush();
    EXPECT_EQ(host::gxProcessedCount(), before) << "nothing finishes at the flush itself";
    EXPECT_EQ(gEvents, "");
    host::advanceTime(host::gxFlushLatency());
    EXPECT_EQ(gEvents, "1B2") << "the token before the break point, the break point, then the later token";
    EXPECT_EQ(host::gxProcessedCount(), host::gxWrittenCount());
    EXPECT_EQ(GXReadDrawSync(), 2);
}

TEST_F(GX, AHeldProcessorFinishesNothingUntilLetGo) {
    host::gxHoldProcessor(true);
    triangle(0);
    GXFlush();
    host::advanceTime(10 * host::gxFlushLatency());
    EXPECT_LT(host::gxProcessedCount(), host::gxWrittenCount());
    host::gxHoldProcessor(false);
    GXDrawDone();
    EXPECT_EQ(host::gxProcessedCount(), host::gxWrittenCount());
}

TEST_F(GX, ABreakPointAtAPositionAlreadyPassedFiresAtOnce) {
    gEvents.clear();
    GXSetBreakPtCallback(breakPoint);
    triangle(0);
    GXDrawDone();
    void* at;
    GXGetFifoPtrs(GXGetCPUFifo(), nullptr, &at);
    GXEnableBreakPt(at);
    host::advanceTime(1);
    EXPECT_EQ(gEvents, "B");
}

TEST(GXRenderModes, SizesFiltersAndOverscan) {
    struct Case {
        const GXRenderModeObj* mode;
        u16 lines;
        bool interlaced;
    } cases[] = {
        {&GXNtsc480IntDf, 480, true},          {&GXNtsc480Prog, 480, false},
        {&GXMpal480IntDf, 480, true},          {&GXMpal480ProgSoft, 480, false},
        {&GXPal528IntDf, 528, true},           {&GXEurgb60Hz480IntDf, 480, true},
        {&GXEurgb60Hz480ProgSoft, 480, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.mode->fbWidth, 640);
        EXPECT_EQ(c.mode->efbHeight, c.lines);
        EXPECT_EQ(c.mode->xfbHeight, c.lines);
        EXPECT_EQ(c.mode->field_rendering, 0);
        EXPECT_EQ(c.mode->vfilter[0] != 0, c.interlaced);
        int sum = 0;
        for (u8 t : c.mode->vfilter) sum += t;
        EXPECT_EQ(sum, 64);
        GXRenderModeObj out;
        GXAdjustForOverscan(c.mode, &out, 0, 16);
        EXPECT_EQ(out.efbHeight, c.lines - 32);
        EXPECT_EQ(out.xfbHeight, c.lines - 32);
        EXPECT_EQ(out.fbWidth, 640);
    }
}

TEST(VI, ScanModeFollowsTheModeAndTheProgressiveSetting) {
    host::setSetting("PROGRESSIVE", "1");
    VIConfigure(&GXNtsc480Prog);
    EXPECT_EQ(VIGetScanMode(), VI_PROGRESSIVE);
    EXPECT_EQ(host::viConfiguredMode()->viTVmode, VI_TVMODE_NTSC_PROG);
    VIConfigure(&GXNtsc480IntDf);
    EXPECT_EQ(VIGetScanMode(), VI_INTERLACE);
    host::setSetting("PROGRESSIVE", "0");
    VIConfigure(&GXNtsc480Prog);
    EXPECT_EQ(VIGetScanMode(), VI_INTERLACE);
    host::setSetting("PROGRESSIVE", nullptr);
    VISetGamma(VI_GM_2_2);
    EXPECT_EQ(host::viGamma(), static_cast<u32>(VI_GM_2_2));
    const u32 field = VIGetNextField();
    VIWaitForRetrace();
    EXPECT_NE(VIGetNextField(), field) << "fields alternate at each retrace";
}

TEST(MTX, InverseUndoesAndTransposeSwaps) {
    const Mtx m = {{0, -2, 0, 5}, {1, 0, 0, -3}, {0, 0, 4, 7}};
    Mtx inv, id;
    ASSERT_EQ(C_MTXInverse(m, inv), 1u);
    // inv * m as affine maps is the identity.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            float v = c == 3 ? inv[r][3] : 0.0f;
            for (int k = 0; k < 3; ++k) v += inv[r][k] * m[k][c];
            EXPECT_FLOAT_EQ(v, r == c ? 1.0f : 0.0f) << r << "," << c;
        }
    const Mtx singular = {{1, 2, 3, 0}, {2, 4, 6, 0}, {0, 0, 1, 0}};
    C_MTXIdentity(id);
    EXPECT_EQ(C_MTXInverse(singular, id), 0u);
    EXPECT_EQ(id[0][0], 1.0f) << "a singular matrix leaves out alone";
    Mtx t;
    C_MTXTranspose(m, t);
    EXPECT_EQ(t[0][1], 1.0f);
    EXPECT_EQ(t[1][0], -2.0f);
    EXPECT_EQ(t[2][3], 0.0f);
}

} // namespace
} // namespace sdk_gx_test

// GX, VI and MTX on the host: states kept and read back, draws decoded against
// the descriptor, the per-frame command log, the processor on the timeline,
// render modes and the matrix maths.

#include <gtest/gtest.h>

#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "sdk/mtx.h"
#include "sdk/sc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

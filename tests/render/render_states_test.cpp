// The render-state set-up as the recording layer sees it: the blending, fog,
// depth, vertex descriptor and matrices in force at each draw, and which
// groups a draw sends when its state is unchanged, changed or forced.

#include <gtest/gtest.h>

#include "render/mini3d.h"
#include "render/wiirend.h"
#include "sdk/host_gx.h"
#include "tests/support/render_support.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace render_render_states_test {
namespace {

// The corner order shared by all four draw helpers. Each draws a single triangle, so a test can
// vary the flags and the vertex type and nothing else.
const unsigned short kTriangle[3] = {0, 1, 2};

void drawD3DL(int flags) {
    const SD3DLVertex v[3] = {{0, 0, 5, 0, 0xFFFFFFFFu, 0, 0, 0},
                              {1, 0, 5, 0, 0xFFFFFFFFu, 0, 1, 0},
                              {0, 1, 5, 0, 0xFFFFFFFFu, 0, 0, 1}};
    APIDLLpolyListD3DL(v, 3, kTriangle, 1, flags);
}
void drawV(int flags) {
    const SVertex v[3] = {{0, 0, 5, 0, 0, 1, 0, 0}, {1, 0, 5, 0, 0, 1, 1, 0}, {0, 1, 5, 0, 0, 1, 0, 1}};
    APIDLLpolyListV(v, 3, kTriangle, 1, flags);
}
void drawBasis(int flags) {
    // Everything not set below stays zero, so the three corners coincide. That is enough here,
    // because the tests look at the state sent with a draw and not at what it covers.
    SVertexBasis v[3] = {};
    for (int i = 0; i < 3; ++i) v[i].z = 5, v[i].nz = 1, v[i].color = 0xFFFFFFFFu;
    APIDLLpolyListBasis(v, 3, kTriangle, 1, flags);
}
void drawScreen(int flags) {
    const SD3DTLVertex v[3] = {
        {0, 0, 2, 0.5f, 0xFFFFFFFFu, 0, 0, 0}, {9, 0, 2, 0.5f, 0, 0, 1, 0}, {0, 9, 2, 0.5f, 0, 0, 0, 1}};
    APIDLLpolyListD3DTL(v, 3, kTriangle, 1, flags);
}

// The state in force at the last draw recorded.
const host::GXState& atLastDraw() {
    // Looks at the newest draw only, so a test has to call this after the draw it means and before
    // the next one.
    EXPECT_FALSE(host::gxDraws().empty());
    return *host::gxDraws().back().state;
}

// The names of the commands sent before the first draw of the records.
std::vector<std::string> sentBeforeDraw() {
    // Stopping at the first GXBegin leaves out whatever follows the set-up, such as the vertices
    // and any later draw. The order and repeats are kept.
    std::vector<std::string> names;
    for (const host::GXCommand& c : host::gxLog()) {
        if (std::strcmp(c.name, "GXBegin") == 0) break;
        names.emplace_back(c.name);
    }
    return names;
}

// The state groups' commands among `names`.
std::vector<std::string> groups(const std::vector<std::string>& names) {
    // Set-up sends other commands too, and this keeps just those that mark a state group. The
    // position and normal loads appear twice when the matrices go out, once for each of the two
    // slots.
    static const char* const kGroups[] = {"GXSetBlendMode", "GXSetFog",        "GXSetZMode",
                                          "GXSetVtxDescv",  "GXLoadPosMtxImm", "GXLoadNrmMtxImm",
                                          "GXLoadTexMtxImm"};
    std::vector<std::string> out;
    for (const std::string& n : names)
        for (const char* g : kGroups)
            if (n == g) out.push_back(n);
    return out;
}

class RenderStates : public testing::Test {
protected:
    void SetUp() override {
        bindRenderer();
        CMini3D::setValidStates();
        // The setters come before the forced draw, so that this draw sends the known starting
        // state whatever an earlier test left behind. Clearing the records afterwards keeps it out
        // of the tests' own counts.
        APIDLLsetSrcBlend(0);
        APIDLLsetDestBlend(0);
        APIDLLsetZCmpFunc(1);
        APIDLLsetFog(0, 0, 0, 0, 10, 100, 1);
        forceZBufferOff = 0;
        forceStateChanges = 1;
        drawD3DL(0xE9);
        host::gxClearRecords();
    }
};

TEST_F(RenderStates, BlendFactorsAndModesAreInForceOnlyWithTheBlendBit) {
    // Destination 5 is the one row that changes the mode as well: it asks for GX_BM_SUBTRACT,
    // where the others blend. Source and destination values are translated separately, so 0 means
    // source alpha on one side and inverse source alpha on the other.
    struct Case {
        int src, dest;
        GXBlendFactor wantSrc, wantDst;
        GXBlendMode wantMode;
    } cases[] = {
        {0, 0, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_BM_BLEND},
        {1, 1, GX_BL_ONE, GX_BL_ONE, GX_BM_BLEND},
        {2, 2, GX_BL_ZERO, GX_BL_SRCCLR, GX_BM_BLEND},
        {0, 3, GX_BL_SRCALPHA, GX_BL_INVSRCCLR, GX_BM_BLEND},
        {1, 4, GX_BL_ONE, GX_BL_ZERO, GX_BM_BLEND},
        {0, 5, GX_BL_SRCALPHA, GX_BL_ONE, GX_BM_SUBTRACT},
    };
    for (const Case& c : cases) {
        APIDLLsetSrcBlend(c.src);
        APIDLLsetDestBlend(c.dest);
        drawD3DL(0x20);
        const host::GXState& on = atLastDraw();
        EXPECT_EQ(on.blendMode, c.wantMode) << c.src << "/" << c.dest;
        EXPECT_EQ(on.blendSrc, c.wantSrc) << c.src << "/" << c.dest;
        EXPECT_EQ(on.blendDst, c.wantDst) << c.src << "/" << c.dest;
        EXPECT_EQ(on.logicOp, GX_LO_COPY);
        // Drawing without the bit switches the mode to none but still carries the factors chosen
        // above.
        drawD3DL(0);
        const host::GXState& off = atLastDraw();
        EXPECT_EQ(off.blendMode, GX_BM_NONE) << "no blend bit, no blending";
        EXPECT_EQ(off.blendSrc, c.wantSrc) << "the factors stay as recorded";
    }
}

TEST_F(RenderStates, FogFollowsTheFogBitAndTheRecordedRange) {
    APIDLLsetProjection(0, 1, 1, 2, 3000);
    // The maximum stretches the end of the range and not its start: 100 / 0.5 = 200, while the
    // start stays at 10. Measured from the start it would have been 10 + 90 / 0.5 = 190.
    APIDLLsetFog(0, 1, 0.5f, 0, 10, 100, 0.5f);
    drawD3DL(0x08);
    const host::GXState& lit = atLastDraw();
    EXPECT_EQ(lit.fogType, GX_FOG_LIN);
    EXPECT_EQ(lit.fogStartZ, 10.0f);
    EXPECT_EQ(lit.fogEndZ, 200.0f) << "an end of 100 at maximum 0.5";
    // The near and far distances come from the projection set above and not from the fog call, so
    // fog depends on both.
    EXPECT_EQ(lit.fogNearZ, 2.0f);
    EXPECT_EQ(lit.fogFarZ, 3000.0f);
    EXPECT_EQ(lit.fogColor.r, 255);
    // Half of 255 is 127.5, and the conversion drops the fraction.
    EXPECT_EQ(lit.fogColor.g, 127);
    drawD3DL(0);
    EXPECT_EQ(atLastDraw().fogType, GX_FOG_NONE) << "the fog bit off";
    // The fog bit is on in the next draw, so it is the maximum of 0 alone that turns fog off.
    APIDLLsetFog(0, 1, 1, 1, 10, 100, 0);
    drawD3DL(0x08);
    EXPECT_EQ(atLastDraw().fogType, GX_FOG_NONE) << "a maximum of 0 turns fog off";
    APIDLLsetFog(0, 1, 1, 1, 20, 100, 1);
    drawD3DL(0x08);
    EXPECT_EQ(atLastDraw().fogType, GX_FOG_LIN) << "a pending change is sent with the bit unchanged";
    EXPECT_EQ(atLastDraw().fogStartZ, 20.0f);
    // SetUp does not set a projection, so the 2 to 3000 range is replaced here and does not carry
    // over to later tests.
    APIDLLsetProjection(0, 1, 1, 1, 2550);
}

TEST_F(RenderStates, TheFourDepthModesAndAScreenSpaceDrawAfterA3DOne) {
    // Bit 0x40 asks for the depth test and 0x80 for the depth write. With the write alone the
    // comparison stays enabled but uses GX_ALWAYS, because GX updates depth only while comparing
    // is on. The recorded function counts only when the test bit is set: 0 gives less, 1 less or
    // equal, 3 greater or equal.
    struct Case {
        int flags, zFunc;
        BOOL compare, update;
        GXCompare func;
    } cases[] = {
        {0xC0, 0, TRUE, TRUE, GX_LESS},     {0xC0, 3, TRUE, TRUE, GX_GEQUAL},
        {0x40, 1, TRUE, FALSE, GX_LEQUAL},  {0x80, 1, TRUE, TRUE, GX_ALWAYS},
        {0x00, 1, FALSE, FALSE, GX_ALWAYS},
    };
    for (const Case& c : cases) {
        APIDLLsetZCmpFunc(c.zFunc);
        drawD3DL(c.flags);
        const host::GXState& s = atLastDraw();
        EXPECT_EQ(s.zCompare, c.compare) << std::hex << c.flags;
        EXPECT_EQ(s.zUpdate, c.update) << std::hex << c.flags;
        EXPECT_EQ(s.zFunc, c.func) << std::hex << c.flags;
    }
    APIDLLsetZCmpFunc(1);
    // The same 0xC0 is used for all three draws, so the depth mode changes only because of the
    // vertex type. The set-up must therefore not rely on comparing flags alone, or the last draw
    // would go out without depth.
    drawD3DL(0xC0);
    drawScreen(0xC0);
    EXPECT_FALSE(atLastDraw().zCompare) << "a screen-space draw neither tests depth";
    EXPECT_FALSE(atLastDraw().zUpdate) << "nor writes it";
    drawD3DL(0xC0);
    EXPECT_TRUE(atLastDraw().zCompare) << "and the next 3-D draw has its depth back";
    EXPECT_TRUE(atLastDraw().zUpdate);
}

TEST_F(RenderStates, TheDescriptorOfEachVertexTypeAndTheMatrixSlots) {
    // The descriptor follows the vertex layout: SVertex has a normal and no colour, SD3DLVertex a
    // colour and no normal, and SVertexBasis both. Position and texture coordinates are direct in
    // all three.
    struct Case {
        void (*draw)(int);
        GXAttrType nrm, clr;
    } cases[] = {
        {drawV, GX_DIRECT, GX_NONE}, {drawD3DL, GX_NONE, GX_DIRECT}, {drawBasis, GX_DIRECT, GX_DIRECT}};
    for (const Case& c : cases) {
        c.draw(0);
        const host::GXState& s = atLastDraw();
        EXPECT_EQ(s.vtxDesc[GX_VA_POS], GX_DIRECT);
        EXPECT_EQ(s.vtxDesc[GX_VA_NRM], c.nrm);
        EXPECT_EQ(s.vtxDesc[GX_VA_CLR0], c.clr);
        EXPECT_EQ(s.vtxDesc[GX_VA_TEX0], GX_DIRECT);
    }

    Mtx saved[5];
    Mtx* const matrices[5] = {&posMatrix[0], &nrmMatrix[0], &posMatrix[1], &nrmMatrix[1], &textureMatrix};
    // The five matrices are globals that the loop below overwrites, so they are saved first and
    // put back at the end.
    for (int i = 0; i < 5; ++i) std::memcpy(saved[i], *matrices[i], sizeof(Mtx));
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k) {
            // Each matrix gets its own range of numbers: 1 to 12, 20 to 31, 40 to 51, 60 to 71 and
            // 80 to 91. No value occurs twice, so a matrix loaded into the wrong slot cannot pass
            // the comparisons.
            posMatrix[0][r][k] = static_cast<float>(1 + r * 4 + k);
            nrmMatrix[0][r][k] = static_cast<float>(20 + r * 4 + k);
            posMatrix[1][r][k] = static_cast<float>(40 + r * 4 + k);
            nrmMatrix[1][r][k] = static_cast<float>(60 + r * 4 + k);
            textureMatrix[r][k] = static_cast<float>(80 + r * 4 + k);
        }
    // Asks the next draw to load the matrices just written. That draw clears the flag again, as
    // checked below.
    reloadMatrices = 1;
    drawD3DL(0);
    const host::GXState& s = atLastDraw();
    EXPECT_EQ(std::memcmp(s.posMtx[0], posMatrix[0], sizeof(Mtx)), 0);
    EXPECT_EQ(std::memcmp(s.nrmMtx[0], nrmMatrix[0], sizeof(Mtx)), 0);
    EXPECT_EQ(std::memcmp(s.posMtx[1], posMatrix[1], sizeof(Mtx)), 0);
    EXPECT_EQ(std::memcmp(s.nrmMtx[1], nrmMatrix[1], sizeof(Mtx)), 0);
    EXPECT_EQ(s.texMtxType[0], GX_MTX2x4);
    // Eight floats are two rows of four, all that a GX_MTX2x4 load takes. The third row of
    // textureMatrix is left out of the comparison.
    EXPECT_EQ(std::memcmp(s.texMtx[0], textureMatrix, sizeof(float) * 8), 0) << "the transform's two rows";
    EXPECT_EQ(reloadMatrices, 0);
    for (int i = 0; i < 5; ++i) std::memcpy(*matrices[i], saved[i], sizeof(Mtx));
    // GX still holds the test values at this point, so the next draw must load the restored
    // matrices.
    reloadMatrices = 1;
}

TEST_F(RenderStates, UnchangedGroupsAreSkippedAChangedOneIsSentAloneAndReInitSendsAll) {
    // SetUp ended with other flags, so this first draw settles the state and the second one is the
    // true repeat.
    drawD3DL(0x20);
    host::gxClearRecords();
    drawD3DL(0x20);
    EXPECT_TRUE(groups(sentBeforeDraw()).empty()) << "an identical draw sends no state";

    // The rows run in order and each starts from the state the previous one left, so they cannot
    // be moved or removed on their own. For example, the destination factor set while blending is
    // off sends nothing, and the row that turns the blend bit on again then needs just one
    // command.
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<void()> draw;
        std::vector<std::string> sent;
    } cases[] = {
        {"blend bit off", [] {}, [] { drawD3DL(0); }, {"GXSetBlendMode"}},
        {"factor with blending off", [] { APIDLLsetDestBlend(1); }, [] { drawD3DL(0); }, {}},
        {"blend bit on", [] {}, [] { drawD3DL(0x20); }, {"GXSetBlendMode"}},
        {"destination factor", [] { APIDLLsetDestBlend(2); }, [] { drawD3DL(0x20); }, {"GXSetBlendMode"}},
        {"blend mode", [] { APIDLLsetDestBlend(5); }, [] { drawD3DL(0x20); }, {"GXSetBlendMode"}},
        {"source factor", [] { APIDLLsetSrcBlend(1); }, [] { drawD3DL(0x20); }, {"GXSetBlendMode"}},
        {"fog bit", [] {}, [] { drawD3DL(0x28); }, {"GXSetFog"}},
        {"fog range", [] { APIDLLsetFog(0, 0, 0, 0, 5, 50, 1); }, [] { drawD3DL(0x28); }, {"GXSetFog"}},
        {"depth bits", [] {}, [] { drawD3DL(0x68); }, {"GXSetZMode"}},
        {"depth compare", [] { APIDLLsetZCmpFunc(0); }, [] { drawD3DL(0x68); }, {"GXSetZMode"}},
        {"vertex type", [] {}, [] { drawV(0x68); }, {"GXSetVtxDescv"}},
        {"matrices",
         [] { reloadMatrices = 1; },
         [] { drawV(0x68); },
         {"GXLoadPosMtxImm", "GXLoadNrmMtxImm", "GXLoadPosMtxImm", "GXLoadNrmMtxImm", "GXLoadTexMtxImm"}},
    };
    for (const Case& c : cases) {
        c.change();
        // Cleared after the change and before the draw, so only commands from the draw's own
        // set-up are compared.
        host::gxClearRecords();
        c.draw();
        EXPECT_EQ(groups(sentBeforeDraw()), c.sent) << c.what;
    }
    // The fog range changes while fog is off: nothing is sent until a fogged draw.
    drawD3DL(0x60);
    APIDLLsetFog(0, 0, 0, 0, 6, 60, 1);
    // The draw before the fog call already sent the switch to fog off and the vertex type, so the
    // log would now show only what the new range causes.
    host::gxClearRecords();
    drawD3DL(0x60);
    EXPECT_TRUE(groups(sentBeforeDraw()).empty()) << "a fog change without the fog bit waits";

    // Re-initialising sets GX up with the same flags a draw then asks for:
    // only the force makes that draw send anything.
    wiiReInit(false);
    host::gxClearRecords();
    drawD3DL(0xC1);
    // All the groups in the order in which they are sent: blending, fog, depth, descriptor, then
    // both position and normal pairs and the texture matrix.
    const std::vector<std::string> all = {"GXSetBlendMode",  "GXSetFog",        "GXSetZMode",
                                          "GXSetVtxDescv",   "GXLoadPosMtxImm", "GXLoadNrmMtxImm",
                                          "GXLoadPosMtxImm", "GXLoadNrmMtxImm", "GXLoadTexMtxImm"};
    EXPECT_EQ(groups(sentBeforeDraw()), all) << "everything after a re-initialisation";
    // The forced draw drops the flag itself, which is why the identical draw after it sends
    // nothing.
    EXPECT_EQ(forceStateChanges, 0);
    host::gxClearRecords();
    drawD3DL(0xC1);
    EXPECT_TRUE(groups(sentBeforeDraw()).empty()) << "and once only";
}

} // namespace
} // namespace render_render_states_test

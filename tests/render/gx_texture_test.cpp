// The GX back end's textures and render targets, and the texture stages of the
// drawing layer above them, as the recording layer sees them: slot sizes and
// fatal misuse, selection and invalidation, clamp modes, the shared palette,
// the memory and font textures, the render-target sequences and the clear.

#include <gtest/gtest.h>

#include "core/qestring.h"
#include "core/strlist.h"
#include "render/mini3d.h"
#include "render/backend_table.h"
#include "render/texture.h"
#include "render/wiirend.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "sdk/os_font.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"
#include "tools/formats/texture_writers.h"

#include <cstring>
#include <string>
#include <vector>

namespace render_gx_texture_test {
namespace {

// Takes the type as a plain int so that the tables can list raw type numbers, including one the
// allocator refuses.
SAPITextureFormat formatOf(int type, int w, int h, int mips) {
    return SAPITextureFormat{static_cast<ETextureType>(type), w, h, 0, mips, {}};
}

// Picks the logged GX calls of one name, in the order they were made. The pointers lead into the
// log itself, so fetch them again after further GX calls or after the records are cleared.
std::vector<const host::GXCommand*> commands(const char* name) {
    std::vector<const host::GXCommand*> found;
    for (const host::GXCommand& c : host::gxLog())
        if (std::strcmp(c.name, name) == 0) found.push_back(&c);
    return found;
}

// Base for the texture tests. Texture slots are global to the back end, so they are emptied both
// before and after each test, which keeps slot numbers predictable.
class GXTextures : public testing::Test {
public:
    void SetUp() override {
        bindRenderer();
        // The back end's slots as the console starts: each test counts them from 1.
        freeAllTextures();
        CMini3D::setValidStates();
        host::gxClearRecords();
    }
    // The slots a test allocates straight from the back end go with it.
    void TearDown() override { freeAllTextures(); }
};

TEST_F(GXTextures, SlotSizesByType) {
    struct Case {
        // The mips value counts levels beyond the first. For type 17 at 1024 x 512 with 2, the
        // 4-byte texels give 2097152 + 524288 + 131072 = 2752512.
        int type, w, h, mips;
        // Small levels are padded to a whole 32-byte block: type 18 at 8 x 8 needs 64 bytes, and
        // its 4 x 4 level takes 32 instead of 16, making 96. Palettes use 2 bytes an entry, so 16
        // colours take 32 bytes and 256 take 512.
        uint32_t data, palette;
    } cases[] = {
        {17, 1024, 512, 2, 2752512, 0}, {42, 16, 16, 0, 128, 32}, {18, 8, 8, 1, 96, 512},
        {11, 8, 8, 0, 32, 0},           {3, 4, 4, 2, 96, 0},      {53, 4, 4, 3, 384, 0},
        {1, 8, 8, 0, 64, 512},          {2, 2, 2, 0, 32, 0},
    };
    for (const Case& c : cases) {
        const SAPITextureFormat f = formatOf(c.type, c.w, c.h, c.mips);
        const int slot = APIDLLallocateTexture(&f, 0);
        // An assertion that stops the test, because the slot is used as an index on the next
        // lines.
        ASSERT_GE(slot, 1);
        EXPECT_EQ(textureList[slot].dataSize, c.data) << c.type;
        EXPECT_EQ(textureList[slot].paletteSize, c.palette) << c.type;
        // GX needs texel data on a 32-byte boundary; the allocator's 64 is stricter.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(textureList[slot].texelData) % 64, 0u);
    }
}

TEST_F(GXTextures, FatalAllocations) {
    // 12 is not a power of two, and 2048 is a power of two but too wide, while the 1024 of the
    // size test is accepted. Type 23 has a good size and fails on its type alone.
    const SAPITextureFormat odd = formatOf(3, 12, 8, 0), wide = formatOf(3, 2048, 8, 0),
                            dxt = formatOf(23, 8, 8, 0);
    // EXPECT_EXIT runs its statement in a child process, so the fatal exit ends only the child and
    // nothing allocated there reaches this process.
    EXPECT_EXIT(APIDLLallocateTexture(&odd, 0), testing::ExitedWithCode(host::kExitFatal),
                "CTexture::allocate - invalid texture size 12x8!");
    EXPECT_EXIT(APIDLLallocateTexture(&wide, 0), testing::ExitedWithCode(host::kExitFatal),
                "invalid texture size 2048x8!");
    EXPECT_EXIT(APIDLLallocateTexture(&dxt, 0), testing::ExitedWithCode(host::kExitFatal),
                "APIDLLallocateTexture : Unsupported texture format 23!");
    // Slot 0 is never handed out, so 2048 one-texel textures cannot all fit and the loop must die
    // before it finishes. Exit code 3 separates an allocation that quietly returned 0 from the
    // expected fatal exit.
    EXPECT_EXIT(
        {
            const SAPITextureFormat f = formatOf(3, 1, 1, 0);
            for (int i = 0; i < 2048; ++i)
                if (APIDLLallocateTexture(&f, 1) == 0) std::_Exit(3);
        },
        testing::ExitedWithCode(host::kExitFatal), "You need to increase the size of texture cache.");
    const SAPITextureFormat f = formatOf(17, 4, 4, 0);
    CTexture& t = textureList[APIDLLallocateTexture(&f, 0)];
    // Allocation only reserves the slot; the missing texels are noticed at upload, so this slot
    // had to be allocated normally first.
    EXPECT_EXIT(t.upload(nullptr, nullptr, nullptr), testing::ExitedWithCode(host::kExitFatal),
                "CTexture::upload - no texture data!");
    const SAPITextureFormat p = formatOf(1, 4, 4, 0);
    CTexture& paletted = textureList[APIDLLallocateTexture(&p, 0)];
    static uint8_t bytes[64];
    // Type 1 allocates without complaint, palette space included, yet an upload with these
    // arguments is refused as a wrong type.
    EXPECT_EXIT(paletted.upload(bytes, nullptr, bytes), testing::ExitedWithCode(host::kExitFatal),
                "Invalid texture type.");
}

TEST_F(GXTextures, SelectionClampsAndInvalidation) {
    const SAPITextureFormat f = formatOf(17, 4, 4, 0);
    const int slot = APIDLLallocateTexture(&f, 0);
    EXPECT_EQ(slot, 1) << "slot 0 is never handed out";
    struct Case {
        // The result is 1 for success and 0 for refusal. Stages 2 and 36 are not mapped, and slots
        // -1, -3 and 2048 lie outside the list; none of these is fatal at this level.
        int slot, stage, result;
    } cases[] = {{slot, 0, 1},  {slot, 12, 1}, {slot, 2, 0}, {slot, 36, 0},
                 {slot, -1, 0}, {2048, 0, 0},  {-3, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(APIDLLselectTexture(c.slot, c.stage), c.result) << c.slot << "/" << c.stage;
    // The refused selections of slots 2048 and -3 also named stage 0, so this shows that a refusal
    // leaves the earlier selection in place.
    EXPECT_EQ(desiredTexture[0], &textureList[slot]);
    // The slot was selected on stages 0 and 12, and freeing must clear both, or they would point
    // at a released texture.
    EXPECT_EQ(APIDLLfreeTexture(slot), 1);
    EXPECT_EQ(desiredTexture[0], nullptr) << "freeing clears the stages selecting it";
    EXPECT_EQ(desiredTexture[12], nullptr);
    EXPECT_EQ(APIDLLfreeTexture(-1), 0);

    // Bit 0 of the mode clamps S and bit 1 clamps T. The stored values are GX wrap modes, 0 for
    // clamp and 1 for repeat, so a set bit gives 0: mode 1 yields S = 0 and T = 1.
    EXPECT_EQ(APIDLLsetTextureClamp(3, 0), 1);
    EXPECT_EQ(clampModeS[0], 0);
    EXPECT_EQ(clampModeT[0], 0);
    // Lowered by hand to show that repeating the same mode does not raise it again.
    clampModeChanged = 0;
    EXPECT_EQ(APIDLLsetTextureClamp(3, 0), 1);
    EXPECT_EQ(clampModeChanged, 0) << "no change, nothing marked";
    EXPECT_EQ(APIDLLsetTextureClamp(0, 0), 1);
    EXPECT_EQ(clampModeS[0], 1);
    EXPECT_EQ(clampModeT[0], 1);
    EXPECT_EQ(clampModeChanged, 1);
    EXPECT_EQ(APIDLLsetTextureClamp(1, 0), 1);
    EXPECT_EQ(clampModeS[0], 0);
    EXPECT_EQ(clampModeT[0], 1);
    EXPECT_EQ(APIDLLsetTextureClamp(3, 2), 0) << "an unmapped stage";

    // Two rows of four. The 9s sit in the third column, m[2] and m[6], so a value that was not
    // forced to 0 would stand out.
    float m[8] = {2, 3, 9, 4, 5, 6, 9, 7};
    EXPECT_EQ(APIDLLsetTextureTransform(m, 1), 0);
    // Index 1 is refused and index 0 accepted.
    EXPECT_EQ(APIDLLsetTextureTransform(m, 0), 1);
    EXPECT_EQ(texMat2x4[0][2], 0.0f) << "the third column is forced to 0";
    EXPECT_EQ(texMat2x4[1][3], 7.0f);
    // A null matrix stands for the identity. The first call replaces the matrix above and marks a
    // reload; the second finds the identity already there and must not mark another.
    reloadMatrices = 0;
    APIDLLsetTextureTransform(nullptr, 0);
    EXPECT_EQ(texMat2x4[0][0], 1.0f);
    EXPECT_EQ(reloadMatrices, 1);
    reloadMatrices = 0;
    APIDLLsetTextureTransform(nullptr, 0);
    EXPECT_EQ(reloadMatrices, 0) << "already the identity";
}

TEST_F(GXTextures, SetClutConvertsWaitsAndLoadsTheSharedPalette) {
    uint32_t colours[16] = {};
    colours[0] = 0x00FFFFFFu; // transparent
    colours[1] = 0x01FF8040u; // any alpha is opaque
    colours[2] = 0xFF000000u;
    // Any non-null pointer would do. Loading a palette must forget the last texture on the stage,
    // and that shows only if there was something to forget.
    lastTexture[0] = &textureList[5];
    EXPECT_EQ(APIDLLsetClut(3, 0, colours), 1);
    const host::GXState::Tlut& t = host::gxState().tlut[0];
    EXPECT_TRUE(t.loaded);
    EXPECT_EQ(t.count, 3);
    EXPECT_EQ(t.format, GX_TL_RGB5A3);
    EXPECT_EQ(t.entries[0], 0);
    // Each channel keeps its top five bits: 0xFF >> 3 = 31, 0x80 >> 3 = 16 and 0x40 >> 3 = 8. The
    // top bit marks the entry opaque, so the whole is 0xFE08.
    EXPECT_EQ(t.entries[1], 0x8000 | 31 << 10 | 16 << 5 | 8);
    // Opaque black keeps only the opaque bit, which is what separates it from the transparent
    // entry 0.
    EXPECT_EQ(t.entries[2], 0x8000);
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(temporaryTLUT[0]);
    // Entry 1 occupies bytes 2 and 3, and the high byte of 0xFE08 comes first whatever the byte
    // order of the host.
    EXPECT_EQ(raw[2], 0xFE) << "stored big-endian";
    EXPECT_EQ(lastTexture[0], nullptr);
    // The order of the two tokens matters: the later one, 0xBEEF, is what the read below returns.
    const auto syncs = commands("GXSetDrawSync");
    ASSERT_EQ(syncs.size(), 2u);
    EXPECT_EQ(syncs[0]->args[0], 0xFEEDu);
    EXPECT_EQ(syncs[1]->args[0], 0xBEEFu);
    EXPECT_EQ(GXReadDrawSync(), 0xBEEF) << "both tokens were reached";
    // A count of 17 is one more than the shared palette can take and 0 is an empty one; both are
    // fatal. The null palette below uses a valid count, so it fails for its own reason.
    EXPECT_EXIT(APIDLLsetClut(17, 0, colours), testing::ExitedWithCode(host::kExitFatal), "setClut");
    EXPECT_EXIT(APIDLLsetClut(0, 0, colours), testing::ExitedWithCode(host::kExitFatal), "setClut");
    EXPECT_EXIT(APIDLLsetClut(4, 0, nullptr), testing::ExitedWithCode(host::kExitFatal),
                "Palette not supplied for setClut\\(\\)");
}

TEST_F(GXTextures, MemoryTextureAndFontSheetReachMapZero) {
    // Static, because the texture object keeps this address, and aligned because GX reads texels
    // from 32-byte boundaries.
    alignas(32) static uint8_t pixels[32];
    CMini3D::memoryTexture(0, pixels, 8, 8);
    // Selecting a texture only notes it; setRenderStates is what loads it into a GX texture map,
    // so the map is read after this call.
    setRenderStates(0, eWiiVertexTypeD3DL, nullptr);
    const GXTexObj& obj = host::gxState().texMap[0].obj;
    EXPECT_EQ(obj.image, pixels);
    EXPECT_EQ(obj.format, GX_TF_C4);
    EXPECT_TRUE(obj.colourIndexed);
    // Palette 0 is the shared one that APIDLLsetClut loads.
    EXPECT_EQ(obj.tlut, 0u);
    EXPECT_EQ(obj.minFilter, GX_NEAR);

    alignas(32) static uint8_t sheet[64];
    OSFontHeader header{};
    // The size and format of the sheet are taken from this header, not from the buffer, whose 64
    // bytes are far fewer than 256 x 128 texels need.
    header.sheetWidth = 256, header.sheetHeight = 128, header.sheetFormat = GX_TF_I4;
    selectSystemFont(sheet, &header, 0);
    setRenderStates(0, eWiiVertexTypeD3DL, nullptr);
    const GXTexObj& font = host::gxState().texMap[0].obj;
    EXPECT_EQ(font.image, sheet);
    EXPECT_EQ(font.width, 256);
    EXPECT_EQ(font.format, GX_TF_I4);
    EXPECT_EQ(font.minFilter, GX_LINEAR);
    // Selecting the font also sets ordinary alpha blending, so a caller need not do it, but the
    // blend in force before is replaced.
    EXPECT_EQ(srcBlend, GX_BL_SRCALPHA);
    EXPECT_EQ(destBlend, GX_BL_INVSRCALPHA);
}

TEST_F(GXTextures, NoRenderTargetsWithoutRequests) {
    gSpecialTextures = {};
    gSpecialTextures.cubeMapCount = 3;
    gSpecialTextures.shadowMapCount = 2;
    // With no render textures requested nothing is created, and the counts of the other kinds are
    // set to 0 so that later code does not expect them.
    APIDLLcreateSpecialTextures();
    EXPECT_EQ(renderTextureCount, 0);
    EXPECT_EQ(gSpecialTextures.cubeMapCount, 0) << "this console makes none of the other kinds";
    EXPECT_EQ(gSpecialTextures.shadowMapCount, 0);
    EXPECT_EQ(APIDLLbeginRenderToTexture(0, 0), 0);
    EXPECT_EQ(APIDLLselectRenderTexture(0, 0), 0);
    EXPECT_EQ(APIDLLcopyBackBufferToRenderTexture(0, 0, 0, 640, 480), 0);
    // Ending without a begin succeeds here; the drawing layer above is the one that treats it as
    // fatal.
    EXPECT_EQ(APIDLLendRenderToTexture(), 1);
    // The smallest result is 2, even for 0. A value that is already a power of two stays as it is.
    EXPECT_EQ(roundUpToPowerOf2(0), 2);
    EXPECT_EQ(roundUpToPowerOf2(320), 512);
    EXPECT_EQ(roundUpToPowerOf2(256), 256);
}

TEST_F(GXTextures, RenderTargetSequences) {
    gSpecialTextures = {};
    gSpecialTextures.renderTextureCount = 2;
    gSpecialTextures.renderTextures[0] = {128, 64};
    gSpecialTextures.renderTextures[1] = {256, 32};
    APIDLLcreateSpecialTextures();
    // Two targets were requested, and two more entries follow them: the save texture at index 2
    // and the half-screen copy at index 3.
    ASSERT_EQ(renderTextureCount, 4);
    const CTexture& save = renderTextureList[2];
    // The save texture takes the largest width and the largest height separately, 256 from one
    // target and 64 from the other, so it covers either of them.
    EXPECT_EQ(save.width, 256);
    EXPECT_EQ(save.height, 64);
    EXPECT_EQ(save.type, 3);
    // Half of a 640 x 480 screen is 320 x 240, rounded up to powers of two.
    EXPECT_EQ(renderTextureList[3].width, 512);
    EXPECT_EQ(renderTextureList[3].height, 256);
    EXPECT_EQ(renderTextureList[3].texelData, renderTextureList[0].texelData)
        << "the copy shares the pool's start";
    EXPECT_EQ(renderTextureList[0].dataSize, 128u * 64 * 2);
    // The save texture uses 4 bytes a texel where the targets use 2, although type 3 allocates 2
    // bytes a texel in the size test. Its size therefore cannot be worked out from its type.
    EXPECT_EQ(save.dataSize, 256u * 64 * 4);

    host::gxClearRecords();
    // Starting a target first copies the part of the screen about to be drawn over. The copy has
    // the full 256 x 64 size of the save texture, although target 1 is only 32 high.
    EXPECT_EQ(APIDLLbeginRenderToTexture(1, 0), 1);
    EXPECT_EQ(curRenderTextureSlot, 1);
    EXPECT_EQ(forceZBufferOff, 1);
    auto copies = commands("GXCopyTex");
    ASSERT_EQ(copies.size(), 1u);
    // Source box, destination size, format, box filter, anti-aliasing, clear.
    EXPECT_EQ(copies[0]->args[2], 256u);
    EXPECT_EQ(copies[0]->args[3], 64u);
    EXPECT_EQ(copies[0]->args[6], static_cast<u32>(GX_TF_RGBA8));
    EXPECT_EQ(copies[0]->args[8], 0u) << "no anti-aliasing while copying";
    EXPECT_EQ(copies[0]->args[10], 0u) << "saving does not clear";
    // The back end allows selecting the very target being drawn to; the drawing layer forbids it.
    EXPECT_EQ(APIDLLselectRenderTexture(1, 0), 1);
    EXPECT_EQ(desiredTexture[0], &renderTextureList[1]);
    // Ending works in a fixed order: copy the drawn area into the target, clearing it, and then
    // draw the saved screen back. Drawing first would put the old screen into the target.
    EXPECT_EQ(APIDLLendRenderToTexture(), 1);
    copies = commands("GXCopyTex");
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[1]->args[2], 256u);
    EXPECT_EQ(copies[1]->args[3], 32u);
    EXPECT_EQ(copies[1]->args[10], 1u) << "the target's area is cleared";
    ASSERT_FALSE(host::gxDraws().empty());
    const host::GXDraw& restore = host::gxDraws().back();
    EXPECT_EQ(restore.type, GX_QUADS);
    EXPECT_EQ(restore.state->texMap[0].obj.image, save.texelData)
        << "the screen comes back from the save texture";
    EXPECT_EQ(restore.vertices[2].pos[0], 256.0f);
    EXPECT_EQ(curRenderTextureSlot, -1);
    EXPECT_EQ(forceZBufferOff, 0);

    // Emptied so that copies[0] below is the first copy made by this call, not the earlier save.
    host::gxClearRecords();
    EXPECT_EQ(APIDLLcopyBackBufferToRenderTexture(0, 0, 0, 320, 240), 1);
    copies = commands("GXCopyTex");
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(copies[0]->args[4], 320u) << "half the screen";
    EXPECT_EQ(copies[0]->args[7], 1u) << "with the box filter";
    // Looks for the draw by its texture and far corner, since other quads are drawn too. The
    // comparison can be exact because 0.3125 is a sum of powers of two.
    bool stretched = false;
    for (const host::GXDraw& d : host::gxDraws())
        if (d.state->texMap[0].obj.image == renderTextureList[3].texelData &&
            d.vertices[2].tex[0][0] == 0.3125f)
            stretched = true; // (320 / 512) x 320 / 640
    EXPECT_TRUE(stretched);
    // Index 2 is a valid entry of renderTextureList, but only the requested targets can be drawn
    // to.
    EXPECT_EQ(APIDLLbeginRenderToTexture(2, 0), 0) << "the save texture is no target";
}

TEST_F(GXTextures, ClearDrawsAScreenQuad) {
    // Quick clear must be off here: with it on, a clear reports 0, as the last check shows.
    setQuickClear(0);
    host::gxClearRecords();
    // Bit 0 of the first argument asks for colour and bit 1 for depth, so 2 leaves both colour and
    // alpha writes off during the draw.
    EXPECT_EQ(APIDLLclear(2, 0x00336699u), 1);
    ASSERT_EQ(host::gxDraws().size(), 1u);
    const host::GXDraw& d = host::gxDraws()[0];
    EXPECT_FALSE(d.state->colorUpdate) << "depth only";
    EXPECT_FALSE(d.state->alphaUpdate);
    EXPECT_TRUE(d.state->zUpdate);
    EXPECT_EQ(d.state->kColor[0].r, 0x33);
    // The colour passed in has alpha 0, yet the quad uses 255.
    EXPECT_EQ(d.state->kColor[0].a, 255);
    EXPECT_EQ(d.state->numTexGens, 0);
    // Read from the current state: colour writes must be on again after a depth-only clear, or
    // later draws would not appear.
    EXPECT_TRUE(host::gxState().colorUpdate);
    EXPECT_EQ(APIDLLclear(1, 0xFF000000u), 1);
    EXPECT_TRUE(host::gxDraws()[1].state->colorUpdate);
    EXPECT_FALSE(host::gxDraws()[1].state->zCompare) << "colour with depth off";
    EXPECT_EQ(APIDLLclear(0, 0), 0);
    setQuickClear(1);
    EXPECT_EQ(APIDLLclear(3, 0), 0);
}

// --- the drawing layer's stages ------------------------------------------------------------

int sSelections;
// The table holds plain function pointers, which cannot carry captured data, so the real function
// and the counter live at namespace scope.
int (*sRealSelect)(int, int);
int countingSelect(int slot, int stage) {
    ++sSelections;
    return sRealSelect(slot, stage);
}
int sTransformClears;
int (*sRealTransform)(float*, int);
int countingTransform(float* m, int index) {
    // Counts only the null transforms, the ones that reset a stage to the identity.
    if (!m) ++sTransformClears;
    return sRealTransform(m, index);
}

// Adds a small disc and a cached texture, and puts a counter between the drawing layer and the
// back end. Tests can then tell selections that were passed down from those skipped as repeats.
class Stages : public GXTextures {
public:
    void SetUp() override {
        GXTextures::SetUp();
        disc.write("art/rock.tex", testsupport::buildTexFile([] {
                       testsupport::TexFile f;
                       f.type = 17, f.width = 4, f.height = 4;
                       f.data = testsupport::texDataOfSize(17, 4, 4, 0);
                       return f;
                   }()));
        disc.write("art/_swatch_gray_000.tex",
                   testsupport::buildTexFromPixels(3, 4, 4, 0, std::vector<uint32_t>(16, 0xFF000000u)));
        // Both files are written before mounting, and the mount comes before cache2DTextures and
        // cacheTexture, which look for textures on the disc.
        disc.mount();
        CMini3D::cache2DTextures();
        sSelections = 0;
        sRealSelect = pAPIDLLselectTexture;
        // Installed before rock is cached, so the count of 1 in the first test also means that
        // caching selects nothing.
        pAPIDLLselectTexture = countingSelect;
        rock.setName("rock.tga");
        ASSERT_TRUE(CMini3D::cacheTexture(&rock, error, warnings)) << error.c_str();
    }
    // Takes the counter out again. Left in the table, it could be saved as the real function by
    // the next SetUp, and countingSelect would then call itself without end.
    void TearDown() override { pAPIDLLselectTexture = sRealSelect; }
    testsupport::TestDisc disc;
    textureStruct rock;
    DynamicString error;
    CStrList warnings;
};

TEST_F(Stages, RepeatedSelectionCostsNothing) {
    CMini3D::texture(&rock, 0);
    CMini3D::texture(&rock, 0);
    EXPECT_EQ(sSelections, 1);
    // A frame number unlike the earlier one, so the stamp checked below can come only from the
    // skipped call.
    gTextureFrame = 77;
    CMini3D::texture(&rock, 0);
    EXPECT_EQ(slotList[rock.slotIndex].lastUsed, 77u) << "stamped even when skipped";
    gSpecialTextures = {};
    gSpecialTextures.renderTextureCount = 1;
    gSpecialTextures.renderTextures[0] = {64, 64};
    APIDLLcreateSpecialTextures();
    CMini3D::beginRenderToTexture(0, 0);
    // Ending draws the saved screen back with its own texture on map 0, so what the drawing layer
    // remembers for stage 0 is no longer true and rock has to be sent again.
    CMini3D::endRenderToTexture();
    CMini3D::texture(&rock, 0);
    EXPECT_EQ(sSelections, 2) << "sent again after the render target";
}

TEST_F(Stages, BlackOnStagesSixAndTenMeansOff) {
    textureStruct black;
    CMini3D::getBlackTexture(&black);
    EXPECT_STREQ(black.name, "_swatch_gray_000.tga");
    CMini3D::selectBlackTexture(10);
    EXPECT_EQ(desiredTexture[10], nullptr) << "bound, then the stage disabled";
    // The two layers differ on purpose: the drawing layer remembers black as selected while the
    // back end has nothing on the stage.
    EXPECT_EQ(CMini3D::currentSlot[10], black.slotIndex);
    CMini3D::selectBlackTexture(12);
    EXPECT_NE(desiredTexture[12], nullptr) << "elsewhere black stays bound";
    CMini3D::selectBlackTexture(6);
    EXPECT_EQ(desiredTexture[6], nullptr);
}

TEST_F(Stages, OneClearForTwoNullTransforms) {
    sTransformClears = 0;
    sRealTransform = pAPIDLLsetTextureTransform;
    pAPIDLLsetTextureTransform = countingTransform;
    float m[8] = {1, 0, 0, 0, 0, 1, 0, 0};
    // A real matrix goes first, so that the first null is a change and is passed down; the second
    // null is then skipped.
    CMini3D::setTextureTransform(m, -1);
    CMini3D::setTextureTransform(nullptr, -1);
    CMini3D::setTextureTransform(nullptr, -1);
    EXPECT_EQ(sTransformClears, 1);
    // TearDown puts back only the selection function, so this one is restored here.
    pAPIDLLsetTextureTransform = sRealTransform;
}

TEST_F(Stages, DefaultMaterialStatesLeaveOnlyStageZeroAndNoMaterial) {
    CMini3D::texture(&rock, 0);
    CMini3D::texture(&rock, 3);
    CMini3D::setAlphaRef(100);
    // Each value is set to the opposite of its default, so the checks fail for any that the call
    // leaves alone.
    materialUseVertexColor = materialUseVertexAlpha = 0;
    materialUseFoliageLighting = 1;
    materialUVChannels = 3;
    CMini3D::setDefaultMaterialStates();
    EXPECT_EQ(CMini3D::currentSlot[0], rock.slotIndex) << "stage 0 stays bound";
    // Slot 0 means nothing is bound, as real textures never get it.
    EXPECT_EQ(CMini3D::currentSlot[3], 0);
    EXPECT_EQ(CMini3D::alphaRef, 0);
    EXPECT_EQ(materialUseVertexColor, 1);
    EXPECT_EQ(materialUseVertexAlpha, 1);
    EXPECT_EQ(materialUseFoliageLighting, 0);
    EXPECT_EQ(materialUVChannels, 0u);
}

TEST_F(Stages, RenderToTextureMisuseIsFatal) {
    gSpecialTextures = {};
    gSpecialTextures.renderTextureCount = 2;
    gSpecialTextures.renderTextures[0] = {64, 64};
    gSpecialTextures.renderTextures[1] = {64, 64};
    CMini3D::createSpecialTextures();
    // Left open on purpose: the two fatal checks below need a target in progress, and their child
    // processes inherit it.
    CMini3D::beginRenderToTexture(1, 0);
    EXPECT_EXIT(CMini3D::beginRenderToTexture(0, 0), testing::ExitedWithCode(host::kExitFatal),
                "CMini3D::beginRenderToTexture - Already doing it");
    EXPECT_EXIT(CMini3D::selectRenderTexture(1, 0), testing::ExitedWithCode(host::kExitFatal),
                "CMini3D::selectRenderTexture - Selecting render texture 1 and rendering to it");
    // Reading another target while drawing to target 1 is allowed; only the active one is refused.
    CMini3D::selectRenderTexture(0, 0);
    EXPECT_EQ(desiredTexture[0], &renderTextureList[0]);
    CMini3D::endRenderToTexture();
    EXPECT_EXIT(CMini3D::endRenderToTexture(), testing::ExitedWithCode(host::kExitFatal),
                "CMini3D::endRenderToTexture - Wasn't doing it");
    // The back end just returns 0 for stage 36, whereas the drawing layer stops the program.
    EXPECT_EXIT(CMini3D::texture(&rock, 36), testing::ExitedWithCode(host::kExitFatal), "stage 36");
}

TEST_F(Stages, ResetTextureCacheNeedsHandlesCachedAgain) {
    gSpecialTextures = {};
    gSpecialTextures.renderTextureCount = 1;
    CMini3D::resetTextureCache();
    EXPECT_EQ(slotCountUsed, 2) << "the render texture's handle was cached again";
    // The copy keeps the slot index from before the reset. Selecting it must be fatal, or it could
    // bind whatever texture holds that slot now.
    textureStruct stale = rock;
    EXPECT_EXIT(CMini3D::texture(&stale, 0), testing::ExitedWithCode(host::kExitFatal),
                "Texture 'rock.tga' was selected for rendering without being cached");
    // Caching the original handle again makes it usable.
    ASSERT_TRUE(CMini3D::cacheTexture(&rock, error, warnings));
    CMini3D::texture(&rock, 0);
    EXPECT_NE(desiredTexture[0], nullptr);
}

TEST_F(Stages, CopyOfTheCurrentWindow) {
    gSpecialTextures = {};
    gSpecialTextures.renderTextureCount = 1;
    gSpecialTextures.renderTextures[0] = {64, 64};
    CMini3D::createSpecialTextures();
    CMini3D::setWindow(10, 20, 300, 200);
    float got[4] = {};
    static float* sGot = got;
    // The static is initialised only on the first run, so it is set again for a repeat of the
    // test, when got is a different array.
    sGot = got;
    // A lambda without captures converts to the plain function pointer the table needs; it reaches
    // the results through the static pointer.
    pAPIDLLcopyBackBufferToRenderTexture = [](int, float l, float t, float r, float b) {
        sGot[0] = l, sGot[1] = t, sGot[2] = r, sGot[3] = b;
        return 1;
    };
    // A rectangle of all zeros stands for the current window. The second call has a real
    // rectangle, which is passed on unchanged.
    CMini3D::copyBackBufferToRenderTexture(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(got[0], CMini3D::winX1);
    EXPECT_EQ(got[1], CMini3D::winY1);
    EXPECT_EQ(got[2], CMini3D::winX2);
    EXPECT_EQ(got[3], CMini3D::winY2);
    CMini3D::copyBackBufferToRenderTexture(0, 1, 2, 3, 4, 0);
    EXPECT_EQ(got[3], 4.0f);
}

TEST(TextureDecals, KillDropsOneOwnerList) {
    CTextureDecalManager m;
    m.kill(0);
    // Owner lists count from 0 while the ids count from 1, so id 257 means list 256, one past the
    // last.
    m.kill(256 + 1); // owner list 256 does not exist
    m.kill(0x10000); // low bits 0
    // The low 16 bits of -1 are 65535, far beyond the last list. Like the other ids here, it must
    // be ignored without touching memory outside the lists.
    m.kill(-1);
    EXPECT_EQ(m.ownerCount(0), 0);
}

} // namespace
} // namespace render_gx_texture_test

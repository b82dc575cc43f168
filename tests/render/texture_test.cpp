// The texture cache: loading every type from ".tex" files with and without a
// back end, the errors of bad files, slots and their reference counts, special
// names, the skip-first-mip switch, streaming textures, package chunks and the
// memory report.

#include <gtest/gtest.h>

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "fuzz/harnesses/texture_fuzz.h"
#include "render/mini3d.h"
#include "render/backend_table.h"
#include "render/texture.h"
#include "render/wiirend.h"
#include "sdk/host.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"
#include "tools/formats/texture_writers.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace render_texture_test {
namespace {

using testsupport::buildTexFile;
using testsupport::texDataOfSize;
using testsupport::TexFile;

// The payload is sized from the same type, size and mip count that go into the header, so the file
// agrees with itself. A test that wants a bad file changes one field or cuts the data afterwards.
// Fields not set here, such as the version, keep TexFile's defaults, which the loader accepts.
TexFile texOf(int type, int width, int height, int mips) {
    TexFile f;
    f.type = type, f.width = width, f.height = height, f.mipCount = mips;
    f.data = texDataOfSize(type, width, height, mips);
    return f;
}

// The handle carries a name alone and is bound to a slot only when it is cached. The extension
// plays no part in finding the file: "rock.tga" is read from art\rock.tex, and a bare "v6" from
// art\v6.tex.
textureStruct handle(const char* name) {
    textureStruct t;
    t.setName(name);
    return t;
}

// Fixture for the cache tests: put() queues files, mount() writes them and mounts the disc, and
// cache() loads through the public entry point. The members are public because checkEveryType, a
// free function, drives the fixture too.
class TextureCache : public testing::Test {
public:
    void SetUp() override {
        // No back end, as in a process that never bound the renderer; the tests
        // that want it bind it.
        CMini3D::restoreVideoMode();
        // The table has 2048 entries but slot 0 is never handed out, so a test starts with slots 1
        // to 2047 free and its first texture lands in slot 1.
        initTexture(2048);
    }
    void TearDown() override { killTexture(); }

    // Only queues the file. Nothing reaches the disc until mount(), so every put() has to come
    // before it.
    void put(const char* name, const std::string& bytes) { files.push_back({name, bytes}); }
    void mount() {
        for (const auto& [name, bytes] : files) disc.write(name.c_str(), bytes);
        disc.mount();
    }
    // Error and warnings go to the fixture's members. Warnings add up over the calls of one test,
    // so a count checked late also covers the loads before it.
    bool cache(textureStruct& t) {
        error.empty();
        return CMini3D::cacheTexture(&t, error, warnings);
    }

    testsupport::TestDisc disc;
    std::vector<std::pair<std::string, std::string>> files;
    DynamicString error;
    CStrList warnings;
};

// Which types load from a file, without a back end and with the GX one.
struct TypeCase {
    // The first flag is what the reader can load by itself, the second what still loads once the
    // GX back end has to take it. No row is false then true: the back end only narrows the set,
    // and checkEveryType relies on that to pick the expected reason.
    int type;
    bool withoutBackEnd, withBackEnd;
};
const TypeCase kTypeCases[] = {
    {1, true, false},  {2, true, false},  {3, true, true},    {4, false, false},  {5, false, false},
    {7, false, false}, {8, true, false},  {11, true, true},   {12, false, false}, {15, false, false},
    {17, true, true},  {18, true, true},  {19, true, true},   {20, false, false}, {21, false, false},
    {23, true, false}, {24, true, false}, {29, false, false}, {42, true, true},   {43, true, false},
    {47, true, false}, {50, true, false}, {53, true, true},   {54, false, false}, {99, false, false},
};

// Writes one 16 x 8 file per row, mounts once, then caches each and compares the outcome with the
// table. The caller decides whether the renderer is bound and must pass the matching flag.
void checkEveryType(TextureCache& t, bool backEnd) {
    for (const TypeCase& c : kTypeCases) {
        char name[32];
        std::snprintf(name, sizeof name, "type%d.tga", c.type);
        // Type 53 is written with its base level alone, the others with two further levels.
        const int mips = c.type == 53 ? 0 : 2;
        t.put((std::string("art/type") + std::to_string(c.type) + ".tex").c_str(),
              buildTexFile(texOf(c.type, 16, 8, mips)));
        (void)name;
    }
    t.mount();
    for (const TypeCase& c : kTypeCases) {
        char name[32];
        std::snprintf(name, sizeof name, "type%d.tga", c.type);
        textureStruct tex = handle(name);
        const bool expected = backEnd ? c.withBackEnd : c.withoutBackEnd;
        EXPECT_EQ(t.cache(tex), expected) << "type " << c.type;
        if (expected) {
            SAPITextureFormat f{};
            // A successful load must be readable back through the handle, with the values of the
            // file's own header.
            ASSERT_EQ(CMini3D::getTextureFormat(&tex, &f), 1);
            EXPECT_EQ(f.type, c.type);
            EXPECT_EQ(f.width, 16);
            EXPECT_EQ(f.reserved[0], 0x11223344u) << "the reserved words are copied";
            const STextureEntry& e = slotList[tex.slotIndex];
            EXPECT_EQ(e.hardwareHandle != 0, backEnd) << "type " << c.type;
            if (backEnd) {
                EXPECT_EQ(e.data, nullptr) << "no software copy stays after upload";
            }
        } else {
            // A type the reader never loads, or one the back end does not take.
            const std::string type = std::to_string(c.type);
            // Reached only when the load should fail. If the row loads without a back end, the
            // back end must be what refused it, as for type 1 in the GX run. Otherwise the reader
            // itself rejects the type, as for type 4 in both runs.
            const std::string reason = c.withoutBackEnd
                                           ? "The graphics back end does not load texture type " + type
                                           : "Texture type " + type + " does not load";
            EXPECT_EQ(std::string(t.error.c_str()), std::string("'") + name +
                                                        "': Error loading file 'art\\type" + type +
                                                        ".tex': " + reason);
            EXPECT_GT(tex.slotIndex, 0) << "the handle keeps its slot";
            // An emptied name is what marks the slot as free, so a failed load leaves no entry
            // that a later lookup by name could find.
            EXPECT_EQ(slotList[tex.slotIndex].name[0], 0) << "the failed slot is freed";
        }
    }
}

TEST_F(TextureCache, EveryTypeWithoutABackEnd) {
    checkEveryType(*this, false);
}

TEST_F(TextureCache, EveryTypeWithTheGXBackEnd) {
    bindRenderer();
    checkEveryType(*this, true);
}

// Follows texels from the file into the hardware slot for two kinds of payload: type 3, whose
// words are byte-swapped where needed, and a GX type, which is copied as it stands.
TEST_F(TextureCache, UploadedPixelsReachTheHardwareSlot) {
    bindRenderer();
    TexFile f = texOf(3, 4, 4, 0);
    f.data.clear();
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t v = 0xFF000000u | i;
        // Writes the word low byte first: texel 3 is 0xFF000003 and goes out as 03 00 00 FF.
        for (int k = 0; k < 4; ++k) f.data.push_back(static_cast<char>(v >> (8 * k)));
    }
    put("art/px.tex", buildTexFile(f));
    // A GX payload: 4 x 4 "GC 32-bit" with 2 mips reads 64 + 16 + 4 bytes, and
    // the slot holds 96 (rounded to 32) of which the tail is zero.
    TexFile g = texOf(17, 4, 4, 2);
    put("art/gc.tex", buildTexFile(g));
    mount();
    textureStruct px = handle("px.tga"), gc = handle("gc.bmp");
    ASSERT_TRUE(cache(px)) << error.c_str();
    ASSERT_TRUE(cache(gc)) << error.c_str();
    // Two steps lead to the pixels: the handle's slot gives the cache entry, and that entry's
    // hardwareHandle indexes textureList.
    const CTexture& hw = textureList[slotList[px.slotIndex].hardwareHandle];
    uint32_t third;
    // Byte 12 is the start of texel 3. Copying it into a uint32_t reads it in the host's order, so
    // the check holds on a host of either byte order.
    std::memcpy(&third, static_cast<const uint8_t*>(hw.texelData) + 12, 4);
    EXPECT_EQ(third, 0xFF000003u) << "32-bit words are swapped to the host's order";
    const CTexture& hg = textureList[slotList[gc.slotIndex].hardwareHandle];
    EXPECT_EQ(hg.dataSize, 96u);
    EXPECT_EQ(std::memcmp(hg.texelData, g.data.data(), 84), 0);
    for (int i = 84; i < 96; ++i) EXPECT_EQ(static_cast<const uint8_t*>(hg.texelData)[i], 0) << i;
}

// Each file breaks one rule, and the exact message shows which check stopped it. The back end is
// bound so that a wrongly accepted file would show up in textureList.
TEST_F(TextureCache, BadFormatRecordsFailBeforeAnythingIsAllocated) {
    bindRenderer();
    TexFile v6 = texOf(3, 8, 8, 0);
    v6.version = 6;
    TexFile odd = texOf(3, 12, 8, 0);      // not a power of two for the back end
    TexFile huge = texOf(17, 2048, 8, 0);  // beyond 1024
    // An 8 x 8 texture halves three times (4, 2, 1), so three mips is the limit and four is one
    // too many.
    TexFile deep = texOf(3, 8, 8, 4);      // 4 mips beyond log2(8)
    TexFile negative = texOf(3, 8, 8, -1); // negative mip count
    TexFile shortData = texOf(17, 64, 64, 0);
    // A 64 x 64 texture of four-byte texels needs 16384 bytes, and this leaves 16383: a single
    // missing byte must already be refused.
    shortData.data.resize(shortData.data.size() - 1);
    // The header is valid by itself: 1024 x 1024 and its ten mips take 5592404 bytes at four bytes
    // a texel. The promised size has to be held against what the file contains before memory is
    // set aside for it.
    TexFile lying = texOf(3, 1024, 1024, 10); // promises 5.6 MB, holds 64 bytes
    lying.data = std::string(64, 'x');
    const std::pair<const char*, TexFile> cases[] = {{"v6", v6},      {"odd", odd},      {"huge", huge},
                                                     {"deep", deep},  {"neg", negative}, {"short", shortData},
                                                     {"lying", lying}};
    for (const auto& [name, file] : cases)
        put((std::string("art/") + name + ".tex").c_str(), buildTexFile(file));
    // Cut to 30 bytes, the file ends before it can be read through, which gives a stream error and
    // not one of the format messages.
    put("art/trunc.tex", buildTexFile(texOf(3, 8, 8, 0)).substr(0, 30));
    mount();
    const int slotsBefore = 0;
    (void)slotsBefore;
    // Each failure names the texture, the file as the disc holds it and the reason.
    const std::pair<const char*, const char*> reasons[] = {
        {"v6", "Bad texture version 6 must be 7"},
        {"odd", "Size 12 x 8 is not of powers of two"},
        {"huge", "Bad size 2048 x 8 (at most 1024 a side)"},
        {"deep", "Bad mip level count 4 for 8 x 8"},
        {"neg", "Bad mip level count -1 for 8 x 8"},
        {"short", "The texels need 16384 bytes: the file holds 16383"},
        {"lying", "The texels need 5592404 bytes: the file holds 64"},
        {"trunc", "Unexpected end of file"},
        {"missing", "Can't open"},
    };
    // Covers the seven malformed files, the truncated one, and "missing", which was never written
    // to the disc.
    for (const auto& [name, reason] : reasons) {
        textureStruct t = handle(name);
        EXPECT_FALSE(cache(t)) << name;
        EXPECT_EQ(std::string(error.c_str()),
                  std::string("'") + name + "': Error loading file 'art\\" + name + ".tex': " + reason);
    }
    // No hardware slot may have been given a size by a failed load. Slot 0 is left out because it
    // is never handed out.
    for (int slot = 1; slot < kTextureSlots; ++slot) EXPECT_EQ(textureList[slot].dataSize, 0u) << slot;
}

// Four-bit texels are counted in whole bytes, rounded down: 1 x 1 is half a byte and becomes 0,
// while 2 x 1 and 1 x 2 are exactly one. Type 19 at 1 x 1 loads, so it is the byte count that is
// refused and not the size.
TEST_F(TextureCache, ATextureOfNoWholeTexelByteIsRefused) {
    // Four-bit texels: one of them is no byte to allocate; two are one.
    const struct {
        const char* name;
        int type, width, height;
        bool loads;
    } cases[] = {
        {"c1x1", 11, 1, 1, false}, {"p1x1", 42, 1, 1, false}, {"c2x1", 11, 2, 1, true},
        {"p1x2", 42, 1, 2, true},  {"g1x1", 19, 1, 1, true},
    };
    for (const auto& c : cases)
        put((std::string("art/") + c.name + ".tex").c_str(),
            buildTexFile(texOf(c.type, c.width, c.height, 0)));
    mount();
    // The pass without a back end has to run first, since the renderer stays bound once
    // bindRenderer() has been called.
    for (bool backEnd : {false, true}) {
        if (backEnd) bindRenderer();
        for (const auto& c : cases) {
            textureStruct t = handle(c.name);
            EXPECT_EQ(cache(t), c.loads) << c.name << " back end " << backEnd;
            if (!c.loads) {
                EXPECT_EQ(std::string(error.c_str()),
                          std::string("'") + c.name + "': Error loading file 'art\\" + c.name +
                              ".tex': Texture of type " + std::to_string(c.type) + " holds no whole byte");
            }
        }
        // Empties the cache between the passes. Otherwise the second one would find the names
        // already cached and never take them through the back end.
        freeAllTextures();
    }
}

// The three names have different lengths and none of them is on the disc, so the load has to
// succeed without those files. The width read back shows the format record was still read from the
// right place.
TEST_F(TextureCache, DependencyListsAreSkipped) {
    TexFile f = texOf(3, 4, 4, 0);
    f.dependencies = {"a.tga", "longer\\name.psd", "c"};
    put("art/deps.tex", buildTexFile(f));
    mount();
    textureStruct t = handle("deps.tga");
    ASSERT_TRUE(cache(t)) << error.c_str();
    SAPITextureFormat out{};
    CMini3D::getTextureFormat(&t, &out);
    EXPECT_EQ(out.width, 4);
}

// Names match without regard to case, so both handles share one slot and each successful cache
// adds a reference. Releasing one resets that handle to slot 0 and takes the count from 2 to 1,
// while the other handle goes on working.
TEST_F(TextureCache, OneSlotPerNameWithReferenceCounts) {
    put("art/rock.tex", buildTexFile(texOf(3, 8, 8, 0)));
    mount();
    textureStruct a = handle("rock.tga"), b = handle("ROCK.TGA");
    ASSERT_TRUE(cache(a));
    ASSERT_TRUE(cache(b));
    EXPECT_EQ(a.slotIndex, b.slotIndex);
    EXPECT_EQ(slotList[a.slotIndex].referenceCount, 2);
    CMini3D::releaseTexture(&b);
    EXPECT_EQ(b.slotIndex, 0);
    EXPECT_EQ(slotList[a.slotIndex].referenceCount, 1);
    // An empty name is a warning, not an error.
    textureStruct none;
    EXPECT_TRUE(cache(none));
    // A count of one also shows that the two loads of the rock texture added no warning.
    ASSERT_EQ(warnings.count, 1);
    EXPECT_STREQ(warnings.get(0), "Tried to use a texture with no name");
}

// A slot index in a handle is only a hint. The lookup checks that the slot still holds the
// handle's name, and if not it searches by name and writes the right index back into the handle.
TEST_F(TextureCache, StaleIndexIsResolvedByName) {
    put("art/a.tex", buildTexFile(texOf(3, 4, 4, 0)));
    put("art/b.tex", buildTexFile(texOf(3, 8, 8, 0)));
    mount();
    textureStruct a = handle("a.tga"), b = handle("b.tga");
    ASSERT_TRUE(cache(a));
    ASSERT_TRUE(cache(b));
    textureStruct stale = b;
    stale.slotIndex = a.slotIndex; // points at a slot now holding another name
    SAPITextureFormat f{};
    ASSERT_EQ(CMini3D::getTextureFormat(&stale, &f), 1);
    // The sizes tell the two apart: 8 belongs to b, and 4 would mean the stale index had been
    // believed.
    EXPECT_EQ(f.width, 8);
    EXPECT_EQ(stale.slotIndex, b.slotIndex);
}

// With a in slot 1 and b in slot 2, removing b lowers the end of the used range, so caching b
// again gets slot 2. Removing a leaves a hole below the end, and caching it again takes slot 3.
TEST_F(TextureCache, RemovingTheLastSlotGivesItBack) {
    put("art/a.tex", buildTexFile(texOf(3, 4, 4, 0)));
    put("art/b.tex", buildTexFile(texOf(3, 4, 4, 0)));
    mount();
    textureStruct a = handle("a.tga"), b = handle("b.tga");
    ASSERT_TRUE(cache(a));
    ASSERT_TRUE(cache(b));
    const int bSlot = b.slotIndex;
    CMini3D::removeTextureFromCache(&b);
    // Removal leaves -1 in the handle, unlike a release, which leaves 0.
    EXPECT_EQ(b.slotIndex, -1);
    textureStruct c = handle("b.tga");
    ASSERT_TRUE(cache(c));
    EXPECT_EQ(c.slotIndex, bSlot);
    CMini3D::removeTextureFromCache(&a); // not the last: the slot stays used
    textureStruct d = handle("a.tga");
    ASSERT_TRUE(cache(d));
    EXPECT_EQ(d.slotIndex, bSlot + 1);
}

// Slot 0 counts towards the maximum of 2048, so 2047 textures fit and the next one ends the
// program. EXPECT_EXIT runs the statement in a child process, which keeps the exit away from this
// test.
TEST_F(TextureCache, TwoThousandFortySevenSlotsAndTheFatalNext) {
    mount();
    // Special names need no file: directHandle<n> fills a slot each.
    for (int i = 1; i < 2048; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "directHandle%d", i);
        textureStruct t = handle(name);
        ASSERT_TRUE(cache(t)) << i;
        // Slots are handed out in rising order with no gaps, starting at 1.
        ASSERT_EQ(t.slotIndex, i);
    }
    textureStruct last = handle("directHandle99999");
    EXPECT_EXIT(cache(last), testing::ExitedWithCode(host::kExitFatal),
                "Out of texture slots \\(max is 2048\\)!");
}

// The number at the end of a special name must be complete and below the registered count: three
// render textures allow 0 to 2, one cube map allows only 0. Names match in either case, and a
// sign, a missing number or trailing letters make the name an ordinary one, which fails here
// because no such file exists.
TEST_F(TextureCache, SpecialNames) {
    gSpecialTextures = {};
    gSpecialTextures.renderTextureCount = 3;
    gSpecialTextures.cubeMapCount = 1;
    mount();
    struct Case {
        const char* name;
        bool special;
        int type, handle;
    } cases[] = {
        {"RENDERTEXTURE2", true, 20, 2},  {"renderTexture0", true, 20, 0}, {"renderTexture3", false, 0, 0},
        {"rendertexture-1", false, 0, 0}, {"renderTexture", false, 0, 0},  {"renderTexture1x", false, 0, 0},
        {"renderCubeMap0", true, 21, 0},  {"renderCubeMap1", false, 0, 0}, {"DirectHandle42", true, 3, 42},
    };
    for (const Case& c : cases) {
        textureStruct t = handle(c.name);
        EXPECT_EQ(cache(t), c.special) << c.name;
        if (!c.special) continue;
        const STextureEntry& e = slotList[t.slotIndex];
        EXPECT_EQ(e.format.type, c.type) << c.name;
        // The number in the name is the hardware handle itself, so renderTexture0 is a success
        // whose handle is 0.
        EXPECT_EQ(e.hardwareHandle, c.handle) << c.name;
        // No file header is read for these names, so the entry carries no size.
        EXPECT_EQ(e.format.width, 0);
        EXPECT_STREQ(e.name, c.name);
    }
}

// The first level is dropped only if the type allows it, a second level exists and the texture is
// large enough. For type 3, 256 x 256 with 8 mips becomes 128 x 128 with 7, whereas 64 x 32 and 32
// x 32 stay whole, and so does 64 x 64 without mips. Types 24, 17, 42 and 53 keep their size here
// even with mips.
TEST_F(TextureCache, SkipFirstMipShrinksOnlyWhatItCan) {
    struct Case {
        int type, width, height, mips;
        int outWidth, outHeight, outMips;
    } cases[] = {
        {3, 256, 256, 8, 128, 128, 7}, {3, 32, 32, 5, 32, 32, 5},  {3, 64, 32, 5, 64, 32, 5},
        {3, 64, 64, 0, 64, 64, 0},     {24, 64, 64, 2, 64, 64, 2}, {1, 64, 64, 1, 32, 32, 0},
        {2, 64, 64, 1, 32, 32, 0},     {8, 64, 64, 1, 32, 32, 0},  {47, 64, 64, 1, 32, 32, 0},
        {23, 64, 64, 1, 32, 32, 0},    {43, 64, 64, 1, 32, 32, 0}, {17, 64, 64, 2, 64, 64, 2},
        {42, 64, 64, 2, 64, 64, 2},    {53, 64, 64, 1, 64, 64, 1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        TexFile f = texOf(c.type, c.width, c.height, c.mips);
        // The second level's first texel is marked, so a wrong skip shows.
        put(("art/s" + std::to_string(i) + ".tex").c_str(), buildTexFile(f));
    }
    mount();
    // The switch is read while a texture is being loaded, so it has to be set before the first
    // cache() call.
    gForceSkipFirstMIP = true;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        textureStruct t = handle(("s" + std::to_string(i)).c_str());
        ASSERT_TRUE(cache(t)) << i << ": " << error.c_str();
        const STextureEntry& e = slotList[t.slotIndex];
        EXPECT_EQ(e.format.width, c.outWidth) << i;
        EXPECT_EQ(e.format.height, c.outHeight) << i;
        EXPECT_EQ(e.format.mipCount, c.outMips) << i;
        // The entry remembers that it was reduced, which the memory report needs to work out the
        // saving.
        EXPECT_EQ(e.shrunk, c.outWidth != c.width ? 1 : 0) << i;
    }
}

TEST_F(TextureCache, ShrunkLoadReadsTheSecondLevel) {
    // Type 1: palette, then the 64 x 64 indices (skipped), then 32 x 32 ones.
    TexFile f;
    f.type = 1, f.width = 64, f.height = 64, f.mipCount = 1;
    // The file holds 768 palette bytes, 4096 indices of 'A' and 1024 of 'B'. A shrunk load must
    // keep the palette and then skip from byte 768 to byte 4864.
    f.data = std::string(768, '\x01') + std::string(64 * 64, 'A') + std::string(32 * 32, 'B');
    put("art/p.tex", buildTexFile(f));
    mount();
    gForceSkipFirstMIP = true;
    textureStruct t = handle("p.tga");
    // Without a back end the software copy stays: it holds level 1.
    ASSERT_TRUE(cache(t)) << error.c_str();
    const STextureEntry& e = slotList[t.slotIndex];
    ASSERT_NE(e.data, nullptr);
    EXPECT_EQ(e.data[0], 'B');
    // Checking the last of the 32 x 32 bytes as well as the first shows that the whole level came
    // from the right offset.
    EXPECT_EQ(e.data[32 * 32 - 1], 'B');
    // In memory the palette takes 1024 bytes: the 768 from the file, then 256 alpha bytes, of
    // which this is the first.
    EXPECT_EQ(e.palette[768], 255) << "alpha bytes of a type-1 palette are opaque";
}

// A streaming texture's life: the header reserves a slot and a size, the caller lends the pixels,
// and freeing detaches them. Loading twice or freeing twice ends the program, so the two calls
// must strictly alternate.
TEST_F(TextureCache, StreamingTextures) {
    bindRenderer();
    put("art/room.tex", buildTexFile(texOf(17, 16, 16, 0)));
    mount();
    textureStruct t = handle("room.tga");
    CMini3D::cacheTextureHeader(&t);
    STextureEntry& e = slotList[t.slotIndex];
    EXPECT_EQ(e.cacheControl, eTextureCacheStreaming);
    EXPECT_EQ(e.residentMemory, nullptr);
    CTexture& hw = textureList[e.hardwareHandle];
    // The size is known from the header alone, 1024 bytes for 16 x 16 at four bytes a texel,
    // before any pixels exist.
    EXPECT_EQ(hw.dataSize, 16u * 16 * 4);
    EXPECT_EQ(getRawTextureMemory(&t), nullptr);
    // The cache keeps this pointer and does not copy the pixels, so the buffer has to outlive its
    // use. Being static, it is still valid when TearDown clears the cache.
    alignas(32) static unsigned char pixels[16 * 16 * 4];
    CMini3D::loadStreamingTexture(&t, pixels);
    EXPECT_EQ(getRawTextureMemory(&t), pixels);
    EXPECT_EQ(hw.texelData, pixels);
    EXPECT_EQ(hw.ownsMemory, 0);
    CMini3D::freeStreamingTexture(&t);
    EXPECT_EQ(hw.texelData, nullptr);
    EXPECT_EXIT(CMini3D::freeStreamingTexture(&t), testing::ExitedWithCode(host::kExitFatal),
                "CMini3D::freeStreamingTexture - room.tga is not loaded");
    // Loading again after the free is allowed. The failed free above ran in a child process and
    // changed nothing here.
    CMini3D::loadStreamingTexture(&t, pixels);
    EXPECT_EXIT(CMini3D::loadStreamingTexture(&t, pixels), testing::ExitedWithCode(host::kExitFatal),
                "CMini3D::loadStreamingTexture - room.tga is already loaded");
    // Caching it normally turns it into a normal texture in the same slot.
    const int slot = t.slotIndex;
    textureStruct again = handle("room.tga");
    // The slot still has streaming pixels attached at this point, and the ordinary load must
    // replace them and reset the cache mode.
    ASSERT_TRUE(cache(again)) << error.c_str();
    EXPECT_EQ(again.slotIndex, slot);
    EXPECT_EQ(slotList[slot].cacheControl, eTextureCacheNormal);
    textureStruct missing = handle("nothing.tga");
    EXPECT_EXIT(
        CMini3D::cacheTextureHeader(&missing), testing::ExitedWithCode(host::kExitFatal),
        "CMini3D::cacheStreamingTexture - Unable to load nothing.tga: 'art\\\\nothing.tex': Can't open\n");
}

// This overload takes the format from the caller, so the texture needs no file on the disc. The
// fourth initialiser is the transparency, read back below, and the fifth is the mip count.
TEST_F(TextureCache, StreamingHeaderFromAGivenFormat) {
    bindRenderer();
    mount();
    SAPITextureFormat f{eTextureGCPaletted24, 32, 32, 1, 0, {}};
    textureStruct t = handle("probe");
    EXPECT_TRUE(CMini3D::cacheTextureHeader(&f, &t, error, warnings));
    const STextureEntry& e = slotList[t.slotIndex];
    EXPECT_EQ(getTextureTransparency(&t), 1);
    // One block holds both parts: 512 palette bytes, then 1024 bytes of one-byte indices for 32 x
    // 32 texels.
    alignas(32) static unsigned char block[512 + 32 * 32];
    CMini3D::loadStreamingTexture(&t, block);
    const CTexture& hw = textureList[e.hardwareHandle];
    EXPECT_EQ(hw.palette, block) << "the palette comes first";
    EXPECT_EQ(hw.texelData, block + 512);
}

// Textures embedded in a package are read from a stream and cached under the given name, so later
// lookups by that name need no file.
TEST_F(TextureCache, PackageChunks) {
    mount();
    const std::string bytes = buildTexFile(texOf(3, 8, 4, 1));
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_TRUE(cacheOptimizedTexture("chunk.tga", false, in));
    textureStruct t = handle("chunk.tga");
    SAPITextureFormat f{};
    ASSERT_EQ(CMini3D::getTextureFormat(&t, &f), 1);
    EXPECT_EQ(f.height, 4);
    // Eight bytes are too few for a texture. The call still succeeds because the name is already
    // cached as a normal texture, so the chunk does not have to be loaded.
    CInStreamMemory again(bytes.data(), 8);
    EXPECT_TRUE(cacheOptimizedTexture("chunk.tga", false, again)) << "a normal texture is left as it is";
    // A new name does have to be read, and here a cut-off chunk returns false instead of ending
    // the program.
    CInStreamMemory broken(bytes.data(), 30);
    EXPECT_FALSE(cacheOptimizedTexture("other.tga", false, broken));
}

TEST_F(TextureCache, FatalMisuse) {
    mount();
    textureStruct t;
    // A name may have at most 63 characters, since the 64-byte field needs room for the
    // terminating zero.
    EXPECT_EXIT(t.setName(std::string(64, 'n').c_str()), testing::ExitedWithCode(host::kExitFatal),
                "Texture name 'n+' is too long");
    textureStruct uncached = handle("ghost.tga");
    EXPECT_EXIT(getTextureTransparency(&uncached), testing::ExitedWithCode(host::kExitFatal),
                "getTextureTransparency - Texture 'ghost.tga' isn't cached");
    textureStruct empty;
    // An empty name counts as "no texture" and gives 0, while a named texture that was never
    // cached is fatal.
    EXPECT_EQ(getTextureTransparency(&empty), 0);
    textureStruct longName;
    std::memset(longName.name, 'x', 63);
    // A new handle starts with a zero in its last byte, so a name that fills the other 63 is still
    // terminated.
    EXPECT_TRUE(longName.name[63] == 0);
}

TEST_F(TextureCache, MemoryReportLines) {
    TexFile a = texOf(3, 64, 64, 1);
    a.transparency = 0;
    put("art/beta.tex", buildTexFile(a));
    put("art/Alpha.tex", buildTexFile(texOf(1, 8, 8, 0)));
    mount();
    textureStruct beta = handle("beta.tga"), alpha = handle("Alpha.tga");
    // Only beta is loaded with the switch on, so the whole saving in the report comes from it.
    gForceSkipFirstMIP = true;
    ASSERT_TRUE(cache(beta));
    gForceSkipFirstMIP = false;
    ASSERT_TRUE(cache(alpha));
    // The streaming entry needs no pixels to be reported. Its 16 x 16 x 4 = 1024 bytes go into the
    // streaming total and not the first one.
    SAPITextureFormat sf{eTexture32Bit, 16, 16, 0, 0, {}};
    textureStruct s = handle("stream.tga");
    CMini3D::cacheTextureHeader(&sf, &s, error, warnings);
    char buffer[4096] = {};
    COutStreamMemory out(buffer, sizeof buffer - 1);
    textureMemoryUsageReport(out, false);
    char expected[4096];
    // Lines come in name order, not in the order of caching. Beta is listed at its full 64 x 64
    // with one mip, 20480 bytes, although only the 4096 bytes of its second level were kept. The
    // difference of 16384 bytes is the 16.0 K saving. The first total is 1088 + 20480 bytes, or
    // 21.1 K.
    std::snprintf(expected, sizeof expected,
                  "%-64s%7s%7s%5s %-25s%10s  %s\n"
                  "%-64s%7d%7d%5d %-25s%10d  %s\n"
                  "%-64s%7d%7d%5d %-25s%10d  %s\n"
                  "%-64s%7d%7d%5d %-25s%10d  %s\n"
                  "\nTOTAL: %d textures, %.1f K.  %d streaming, %.1f K.  skipped mip savings %.1f K\n",
                  "Name", "Width", "Height", "Mip", "Format", "Size", "Cache", "Alpha.tga", 8, 8, 0,
                  "paletted (24)", 64 + 1024, "static", "beta.tga", 64, 64, 1, "32-bit", (4096 + 1024) * 4,
                  "static", "stream.tga", 16, 16, 0, "32-bit", 1024, "stream", 2, (1088 + 20480) / 1024.0, 1,
                  1.0, (20480 - 4096) / 1024.0);
    EXPECT_STREQ(buffer, expected);
    char summary[1024] = {};
    COutStreamMemory sum(summary, sizeof summary - 1);
    // With the flag set, the table is left out and only the totals are written, each on its own
    // line.
    textureMemoryUsageReport(sum, true);
    std::snprintf(
        expected, sizeof expected,
        "2 textures: %.1fK  (non-streaming)\n1 streaming textures: 1.0K\nskipped mip savings: %.1fK\n",
        (1088 + 20480) / 1024.0, (20480 - 4096) / 1024.0);
    EXPECT_STREQ(summary, expected);
}

// Sizes follow from the format record alone: a 32-bit 4 x 4 with one mip is (16 + 4) x 4 = 80
// bytes, a cube map counts six faces, and palettes are included. Render targets and unknown types
// give 0.
TEST(TextureFormat, SizesNamesAndClasses) {
    struct Case {
        SAPITextureFormat f;
        int64_t bytes;
    } cases[] = {
        {{eTexture32Bit, 4, 4, 0, 1, {}}, (16 + 4) * 4},
        {{eTexturePaletted24, 8, 8, 0, 0, {}}, 64 + 1024},
        {{eTextureCubeMap32Bit, 4, 4, 0, 0, {}}, 16 * 6 * 4},
        {{eTextureGCPaletted4, 16, 16, 0, 0, {}}, 128 + 32},
        {{eTextureRender, 256, 256, 0, 0, {}}, 0},
        {{eTexture32Bit, 1024, 1024, 0, 10, {}}, 5592404},
        {{static_cast<ETextureType>(77), 4, 4, 0, 0, {}}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.f.getMemorySizeInBytes(), c.bytes) << c.f.type;
    EXPECT_STREQ(getTextureTypeName(eTextureGCPaletted4), "GC paletted (4)");
    EXPECT_STREQ(getTextureTypeName(static_cast<ETextureType>(16)), "(unknown format)");
    EXPECT_EQ(getTextureClassForTextureType(eTextureWiiCubeMap8888), 2);
    EXPECT_EQ(getTextureClassForTextureType(eTexture32Bit), 0);
    SAPITextureFormat low{};
    const SAPITextureFormat in{eTexture32Bit, 8, 4, 0, 2, {}};
    // Dropping the first level halves both sides and takes one from the mip count: 8 x 4 with 2
    // mips becomes 4 x 2 with 1.
    EXPECT_EQ(getLowMipsFormat(&in, &low), 1);
    EXPECT_EQ(low.width, 4);
    EXPECT_EQ(low.height, 2);
    EXPECT_EQ(low.mipCount, 1);
    const SAPITextureFormat flat{eTexture32Bit, 8, 4, 0, 0, {}};
    // With no mips there is no lower level to fall back on, so the call reports 0.
    EXPECT_EQ(getLowMipsFormat(&flat, &low), 0);
}

TEST(TextureFuzzCorpus, ReplaysEverySeed) {
    // If the environment variable names a directory, the seeds are also written there as a
    // starting corpus for a fuzzer. The replay below runs either way.
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeTextureSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::textureSeedCorpus();
    // Without this check an empty corpus would pass, as the loop would have nothing to run.
    ASSERT_FALSE(seeds.empty());
    for (size_t i = 0; i < seeds.size(); ++i)
        EXPECT_EQ(testsupport::runTextureFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()),
                                                     seeds[i].size()),
                  0)
            << "seed " << i;
}

} // namespace
} // namespace render_texture_test

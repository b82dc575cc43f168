// Materials: the body and its errors, references and embedded materials, the
// cache's counting, packing and stock survival, "_mat" chunks, and what
// selecting binds.

#include <gtest/gtest.h>

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "fuzz/harnesses/model_fuzz.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "tools/formats/texture_writers.h"
#include "render/wiirend.h"
#include "sdk/host.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/replay_deadline.h"
#include "tools/formats/model_writers.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace render_material_test {
namespace {

using testsupport::buildEmbeddedMaterial;
using testsupport::buildMaterialBody;
using testsupport::buildMaterialReference;
using testsupport::buildMtb;
using testsupport::MtbMaterial;

// Layers 0, 1 and 2 each get a different set of textures, so a reader or binder that mixes up two
// slots shows up by name. The emboss name in layer 2 is read like the others, but
// SelectBindsUsedSlots expects its stage to stay empty.
MtbMaterial texturedMaterial() {
    MtbMaterial m;
    m.dependencies = {"art\\rock.tif", "materials\\rock.mat"};
    m.diffuse[0] = "rock.tga";
    m.specular[0] = "rock_spec.tga";
    m.emboss[0] = "rock_bump.tga";
    m.extra = "rock_extra.tga";
    m.diffuse[1] = "moss.tga";
    m.emboss[2] = "never_bound.tga";
    m.clampMode = 3;
    m.flags = 0x100000;
    m.maxSpecularPower = 32.0f;
    m.embossTexelOffset = 2.0f;
    return m;
}

// A disc holding the stock materials and a few of our own, with the cache
// started on it; everything is released again at the end.
class MaterialDisc : public testing::Test {
protected:
    // The order matters: the files are written, the disc is mounted, and only then does the cache
    // start, because init loads the five stock materials from it. Tests rely on that count of five
    // before they load anything themselves.
    void SetUp() override {
        MtbMaterial stock;
        stock.diffuse[0] = "white.tga";
        for (const char* name :
             {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
            disc.write((std::string("materials\\stock\\") + name + ".mtb").c_str(), buildMtb(stock));
        disc.write("materials\\rock.mtb", buildMtb(texturedMaterial()));
        // Material texture names end in .tga while the disc holds art\*.tex, so "rock.tga" needs
        // art\rock.tex here. Names such as "inline.tga" and "packaged.tga" have no file, which
        // does no harm because those materials are read but not cached for drawing.
        for (const char* t :
             {"rock", "rock_spec", "rock_bump", "rock_extra", "moss", "never_bound", "glass", "white"})
            disc.write((std::string("art\\") + t + ".tex").c_str(),
                       testsupport::buildTexFromPixels(3, 4, 4, 0, std::vector<uint32_t>(16, ~0u)));
        // The opposite of rock for the select test: with these values selecting must turn blending
        // on, turn lighting off and set cull mode 2.
        MtbMaterial glass;
        glass.transparencyMode = 8;
        glass.flags = 0x200000 | 0x1;
        glass.diffuse[0] = "glass.tga";
        disc.write("materials\\glass.mtb", buildMtb(glass));
        // A copy of a material that loads, changed in its version alone, so the version is the one
        // thing a loader can refuse it for.
        MtbMaterial old = glass;
        old.version = 24;
        disc.write("materials\\old.mtb", buildMtb(old));
        disc.mount();
        CMaterialCache::init();
    }
    // The diffuse flag is a global that outlives the fixture, so it is put back here even though
    // the test that clears it also restores it.
    void TearDown() override {
        gDiffuseMapFlag = 1;
        // This ends the whole test program if a material other than the stock ones is still in the
        // cache. Each test must therefore drop every reference it takes, including those taken
        // through loadBinary.
        CMaterialCache::kill();
    }
    // As a member, the disc is destroyed after TearDown, so it is still there while the cache
    // shuts down.
    testsupport::TestDisc disc{"materials"};
};

// Returns the address of the caller's own object, or null when the body does not read, with the
// reason left in error. The downcast is valid only if the object passed in really is a CMaterial,
// as it is in both callers.
CMaterial* readBody(const std::string& bytes, CMaterialGen2& into, DynamicString& error) {
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    return into.loadBinaryChecked(in, error) ? static_cast<CMaterial*>(&into) : nullptr;
}

TEST(MaterialBody, ReadsEveryField) {
    MtbMaterial m = texturedMaterial();
    m.transparencyMode = 1;
    m.renderReady = 7;
    m.transformFlags = 0x1 | 0x10;
    // The fourth value, 90, is the amplitude checked below. Controller 1 is used rather than 0, so
    // a reader that filled only the first one would fail.
    m.controllers[1] = {1, 1, 10.0f, 90.0f, 0.5f, 0.0f};
    m.keys = {{2, 0.0f}, {5, 1.0f}};
    CMaterial mat;
    DynamicString error;
    ASSERT_TRUE(readBody(buildMtb(m), mat, error)) << error.c_str();
    EXPECT_STREQ(mat.diffuseTexture[0].name, "rock.tga");
    EXPECT_STREQ(mat.specularTexture[0].name, "rock_spec.tga");
    EXPECT_STREQ(mat.embossTexture[0].name, "rock_bump.tga");
    EXPECT_STREQ(mat.diffuseTexture[1].name, "moss.tga");
    EXPECT_STREQ(mat.embossTexture[2].name, "never_bound.tga");
    EXPECT_STREQ(mat.extraTexture.name, "rock_extra.tga");
    EXPECT_EQ(mat.transparencyMode, 1);
    EXPECT_EQ(mat.textureClampMode, 3);
    EXPECT_EQ(mat.flags, 0x100000u);
    EXPECT_EQ(mat.maxSpecularPower, 32.0f);
    EXPECT_EQ(mat.embossTexelOffset, 2.0f);
    // Each slot takes two bits, slot 0 lowest. 0x29500 has 01 at bits 8, 10 and 12 and 10 at bits
    // 14 and 16, so slots 4 to 6 read channel 1, slots 7 and 8 read channel 2, and slots 0 to 3
    // read channel 0.
    EXPECT_EQ(mat.uvChannelBits, 0x29500u);
    EXPECT_EQ(mat.renderReady, 7);
    EXPECT_EQ(mat.textureTransform.flags, 0x11);
    EXPECT_EQ(mat.textureTransform.controllers[1].amplitude, 90.0f);
    ASSERT_EQ(mat.textureTransform.keyCount, 2);
    EXPECT_EQ(mat.textureTransform.keys[1].cell, 5);
    // The display name of a nameless material is its diffuse texture's.
    EXPECT_STREQ(mat.getDisplayName(), "(rock.tga)");
}

// Each case spoils one thing in an otherwise default body and expects the exact message, so a
// check that fires too early or for the wrong reason fails as well.
TEST(MaterialBody, RefusesWhatItCannotHold) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    };
    MtbMaterial wrongVersion;
    wrongVersion.version = 24;
    MtbMaterial unterminated;
    unterminated.diffuse[0] = "a";
    unterminated.terminateNames = false;
    MtbMaterial manyKeys;
    // One more than the 16 keys a transform holds, the smallest count that must be refused.
    manyKeys.keys.assign(17, {0, 0.0f});
    MtbMaterial badTransform;
    badTransform.transformVersion = 2;
    MtbMaterial badController;
    badController.controllers[3].version = 0;
    // Cut to 12 bytes, this body ends inside the dependency list at its front. Without its last 3
    // bytes, the list is complete and the end is missed further on, which gives a different
    // message.
    const std::string whole = buildMtb(MtbMaterial{});
    const Case cases[] = {
        {"version", buildMtb(wrongVersion), "CMaterialGen2::loadBinary - Wrong version 24"},
        {"dependency list cut", whole.substr(0, 12), "Corrupt skipping asset build dependency list"},
        {"body cut", whole.substr(0, whole.size() - 3), "Unexpected end of file"},
        {"texture name", buildMtb(unterminated), "Name without a terminator within 64 bytes"},
        {"keys", buildMtb(manyKeys), "C2DTransform - 17 keys, at most 16"},
        {"transform version", buildMtb(badTransform), "Invalid C2DTransform version 2"},
        {"controller version", buildMtb(badController), "Wrong CWaveformControl binary version"},
    };
    for (const Case& c : cases) {
        // A new material for each case, so nothing a failed read left behind reaches the next one.
        CMaterial mat;
        DynamicString error;
        EXPECT_FALSE(readBody(c.bytes, mat, error)) << c.what;
        EXPECT_STREQ(error.c_str(), c.error) << c.what;
    }
}

TEST(MaterialBody, UVChannelsAndSlots) {
    CMaterial m;
    // Defaults: layer 1 reads channel 1, layer 2 channel 2.
    const int expected[9] = {0, 0, 0, 0, 1, 1, 1, 2, 2};
    for (int s = 0; s < 9; ++s) EXPECT_EQ(m.getTextureUVChannel(s), expected[s]) << s;
    // 7 is 111 in binary and its low two bits give 3. Without the mask the third bit would spill
    // into the field of slot 4.
    m.setTextureUVChannel(3, 7); // only the low two bits
    EXPECT_EQ(m.getTextureUVChannel(3), 3);
    const uint32_t before = m.uvChannelBits;
    // At two bits a slot, slot 16 would begin at bit 32, outside the 32-bit word, so the call has
    // to leave the bits as they were.
    m.setTextureUVChannel(16, 1);
    EXPECT_EQ(m.uvChannelBits, before);
    // Indexed by slot, giving the stage: slot 3 goes to stage 10 and slot 4 to stage 12. The loop
    // checks both directions, so the two lookups must be changed together.
    const int stages[9] = {0, 6, 1, 10, 12, 20, 13, 21, 23};
    for (int s = 0; s < 9; ++s) {
        EXPECT_EQ(CMaterialGen2::getTextureStage(s), stages[s]);
        EXPECT_EQ(CMaterialGen2::getTextureIndexForStage(stages[s]), s);
    }
    // Input out of range is not handled alike. A slot past the last gives stage 0, which is also
    // the proper answer for slot 0, while a stage without a slot gives -1. A caller of
    // getTextureStage can't detect a bad slot from the result.
    EXPECT_EQ(CMaterialGen2::getTextureStage(9), 0);
    EXPECT_EQ(CMaterialGen2::getTextureIndexForStage(2), -1);
    EXPECT_EQ(m.getTexture(42), &m.diffuseTexture[0]);
    // Goes through both tables: stage 13 is slot 6, and slot 6 reads channel 1 by default. A stage
    // with no slot gives -1 here too.
    EXPECT_EQ(m.getStageUVChannel(13), 1);
    EXPECT_EQ(m.getStageUVChannel(2), -1);
}

TEST_F(MaterialDisc, SharesOneEntryPerName) {
    DynamicString error;
    CMaterial* a = CMaterialCache::loadByName("rock", 1, error);
    ASSERT_NE(a, nullptr) << error.c_str();
    // Names match without regard to case. The second load returns the existing entry with one more
    // reference, and the entry keeps the spelling it was first loaded with.
    CMaterial* b = CMaterialCache::loadByName("ROCK", 1, error);
    EXPECT_EQ(a, b);
    EXPECT_EQ(static_cast<CMaterialCacheEntry*>(a)->referenceCount, 2);
    EXPECT_STREQ(a->name, "rock");
    // 63 sets the low six bits. A request is tested against this mask, which is why asking for 64
    // is refused in ReportsLoadErrors.
    EXPECT_EQ(a->supportedGeometryTypes, 63);

    // Glass must be loaded after rock so that it is the last live entry, the one that moves when
    // rock is freed.
    CMaterial* glass = CMaterialCache::loadByName("glass", 2, error);
    ASSERT_NE(glass, nullptr);
    const int live = CMaterialCache::getCount();
    // The first call only takes the count from 2 to 1; the second brings it to 0 and frees the
    // entry. With five stock materials the live count was 7, so glass moves from index 6 to index
    // 5, which is live - 2.
    CMaterialCache::removeReference(a);
    CMaterialCache::removeReference(b);
    // The freed slot takes the last live entry.
    EXPECT_EQ(CMaterialCache::getCount(), live - 1);
    EXPECT_EQ(CMaterialCache::findByName("rock"), nullptr);
    EXPECT_EQ(static_cast<CMaterialCacheEntry*>(glass)->index, live - 2);
    // The entry's stored index and its place in the table must agree after the move, or a later
    // removal would work on the wrong slot.
    EXPECT_EQ(CMaterialCache::getEntry(live - 2), glass);
    CMaterialCache::removeReference(glass);
    CMaterialCache::removeReference(nullptr); // ignored
}

TEST_F(MaterialDisc, ReportsLoadErrors) {
    struct Case {
        const char* name;
        int mask;
        const char* error;
    };
    // These failures come back as null with a message, unlike a file that opens but does not read,
    // which stops the program. The forty-character name has no file on the disc either, yet its
    // length is what gets reported.
    const Case cases[] = {
        {"missing", 1, "Can't open 'materials\\missing.mtb'"},
        {"rock", 64,
         "The material 'rock' doesn't support the requested geometry types.  (Edit the material to "
         "enable these geometry types.)"},
        {"a_name_of_forty_characters_is_too_long_x", 1,
         "Material name 'a_name_of_forty_characters_is_too_long_x' is too long (at most 39 characters)"},
    };
    const int live = CMaterialCache::getCount();
    for (const Case& c : cases) {
        DynamicString error;
        EXPECT_EQ(CMaterialCache::loadByName(c.name, c.mask, error), nullptr) << c.name;
        EXPECT_STREQ(error.c_str(), c.error) << c.name;
        EXPECT_EQ(CMaterialCache::getCount(), live) << c.name; // nothing left behind
    }
    char buffer[256];
    // The overload that writes its message into a plain character buffer must give the same text.
    EXPECT_EQ(CMaterialCache::loadByName("missing", 1, buffer), nullptr);
    EXPECT_STREQ(buffer, "Can't open 'materials\\missing.mtb'");
    // A found material that lacks the requested bits gains no reference.
    DynamicString error;
    CMaterial* rock = CMaterialCache::loadByName("rock", 1, error);
    EXPECT_EQ(CMaterialCache::loadByName("rock", 0x40, error), nullptr);
    EXPECT_EQ(static_cast<CMaterialCacheEntry*>(rock)->referenceCount, 1);
    CMaterialCache::removeReference(rock);
    // EXPECT_EXIT runs the call in a child process, so this process and its cache carry on
    // unchanged. The expected text is a regular expression, in which the dot stands for the
    // backslash of the path.
    EXPECT_EXIT(CMaterialCache::loadByNameUngracefully("missing", 1),
                testing::ExitedWithCode(host::kExitFatal),
                "Can't cache material 'missing'.  Can't open 'materials.missing.mtb'");
    EXPECT_EXIT(CMaterialCache::addReference(nullptr), testing::ExitedWithCode(host::kExitFatal),
                "can't add reference to NULL material!");
}

TEST_F(MaterialDisc, AFileThatDoesNotReadIsFatalAndNamed) {
    const std::string whole = buildMtb(MtbMaterial{});
    disc.write("materials\\cut_dependencies.mtb", whole.substr(0, 12));
    disc.write("materials\\cut_body.mtb", whole.substr(0, whole.size() - 3));
    // Mounted again because two files were written after SetUp had mounted the disc.
    disc.mount();
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"old", "Corrupt material file 'materials.old.mtb': CMaterialGen2::loadBinary - Wrong version 24"},
        {"cut_dependencies", "Corrupt material file 'materials.cut_dependencies.mtb': Corrupt skipping asset "
                             "build dependency list"},
        {"cut_body", "Corrupt material file 'materials.cut_body.mtb': Unexpected end of file"},
    };
    // Here the error string is no way out for the caller: once the file has been opened, a body
    // that does not read ends the program instead of returning null.
    for (const auto& c : cases) {
        DynamicString error;
        EXPECT_EXIT(CMaterialCache::loadByName(c.name, 1, error), testing::ExitedWithCode(host::kExitFatal),
                    c.message)
            << c.name;
    }
}

// A material of a model or set stream that cannot be had stops the program
// naming the material's file, or saying the material was embedded.
TEST_F(MaterialDisc, AStreamMaterialThatDoesNotReadIsFatalAndNamed) {
    disc.mount();
    // The second argument is the offset in the stream at which the embedded material begins: 0
    // when it stands alone, the bytes already written when it follows others.
    const std::string embedded = buildEmbeddedMaterial(MtbMaterial{}, 0);
    const std::string reference = buildMaterialReference("rock");
    const struct {
        std::string stream;
        const char* message;
    } cases[] = {
        {buildMaterialReference("gone"), "Can't cache material 'gone'.  Can't open 'materials.gone.mtb'"},
        {buildMaterialReference("old"),
         "Corrupt material file 'materials.old.mtb': CMaterialGen2::loadBinary - Wrong version 24"},
        {reference.substr(0, 3), "Corrupt material reference: "},
        {embedded.substr(0, embedded.size() - 3), "Corrupt embedded material: Unexpected end of file"},
        {embedded.substr(0, 4), "Corrupt embedded material: "},
    };
    for (const auto& c : cases) {
        // The stream is built inside the statement, so it belongs to the child process with the
        // read that fails. Two of the expected messages stop after the colon and match whatever
        // detail follows.
        EXPECT_EXIT(
            {
                CInStreamMemory in(c.stream.data(), static_cast<int>(c.stream.size()));
                CMaterialCache::loadBinary(in, 1);
            },
            testing::ExitedWithCode(host::kExitFatal), c.message)
            << c.message;
    }
    // Whole ones read: the row just inside each cut.
    for (const std::string& whole : {reference, embedded}) {
        CInStreamMemory in(whole.data(), static_cast<int>(whole.size()));
        CMaterial* m = CMaterialCache::loadBinary(in, 1);
        ASSERT_NE(m, nullptr);
        CMaterialCache::removeReference(m);
    }
}

// Pairs with the forty-character name refused in ReportsLoadErrors, so the limit is pinned from
// both sides. Comparing the whole name also shows that the last character is not cut off.
TEST_F(MaterialDisc, NameOfThirtyNineCharactersIsTheLongest) {
    const std::string longest(39, 'n');
    disc.write(("materials\\" + longest + ".mtb").c_str(), buildMtb(MtbMaterial{}));
    disc.mount();
    DynamicString error;
    CMaterial* m = CMaterialCache::loadByName(longest.c_str(), 1, error);
    ASSERT_NE(m, nullptr) << error.c_str();
    EXPECT_EQ(std::string(m->name), longest);
    CMaterialCache::removeReference(m);
}

TEST_F(MaterialDisc, ReferencesAndEmbeddedMaterialsInOneStream) {
    MtbMaterial embedded;
    embedded.diffuse[0] = "inline.tga";
    std::string stream = buildMaterialReference("rock");
    // The offset is the size of the stream so far, so this has to be taken before the material is
    // appended.
    stream += buildEmbeddedMaterial(embedded, stream.size());
    stream += buildMaterialReference("glass");
    CInStreamMemory in(stream.data(), static_cast<int>(stream.size()));
    CMaterial* a = CMaterialCache::loadBinary(in, 1);
    CMaterial* b = CMaterialCache::loadBinary(in, 1);
    CMaterial* c = CMaterialCache::loadBinary(in, 1);
    // Each load must stop exactly where the next material begins. Reading a byte too many or too
    // few in the first two would upset the ones after them, and this catches the same mistake in
    // the last.
    EXPECT_EQ(in.tell(), static_cast<int>(stream.size()));
    EXPECT_STREQ(a->name, "rock");
    EXPECT_STREQ(b->name, "");
    EXPECT_STREQ(b->diffuseTexture[0].name, "inline.tga");
    EXPECT_STREQ(c->name, "glass");
    EXPECT_EQ(CMaterialCache::findByName(""), nullptr); // embedded ones are never found by name
    // Five stock materials and the three from the stream make 8. Releasing the embedded one must
    // free its entry although it has no name to be looked up by.
    const int live = CMaterialCache::getCount();
    CMaterialCache::removeReference(b);
    EXPECT_EQ(CMaterialCache::getCount(), live - 1);
    CMaterialCache::removeReference(a);
    CMaterialCache::removeReference(c);
}

TEST_F(MaterialDisc, StockMaterialsSurviveRemoveUnused) {
    const int before = CMaterialCache::getCount();
    EXPECT_EQ(before, 5);
    CMaterialCache::removeUnused(false);
    EXPECT_EQ(CMaterialCache::getCount(), 5);
    // A stock material's count holds the kPermanent marker rather than a real count, so
    // removeReference must leave it alone. Lowering it would let removeUnused or a stray release
    // free a material that others get through getStockMaterial.
    for (int i = 0; i < eStockMaterialCount; ++i) {
        CMaterial* m = CMaterialCache::getStockMaterial(static_cast<EStockMaterial>(i));
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m->name, CMaterialCache::getStockMaterialName(static_cast<EStockMaterial>(i)));
        CMaterialCache::removeReference(m); // permanent: nothing changes
        EXPECT_EQ(static_cast<CMaterialCacheEntry*>(m)->referenceCount, CMaterialCacheEntry::kPermanent);
    }
    // An index outside the stock set falls back to the white diffuse name, so the result does not
    // tell the caller that the index was wrong.
    EXPECT_STREQ(CMaterialCache::getStockMaterialName(static_cast<EStockMaterial>(9)),
                 "stock\\white_diffuse");
    EXPECT_STREQ(CMaterialCache::getStockMaterialName(eStockMaterial_WhiteDiffuse), "stock\\white_diffuse");
}

TEST_F(MaterialDisc, KillFailsOnMaterialsLeft) {
    DynamicString error;
    ASSERT_NE(CMaterialCache::loadByName("rock", 1, error), nullptr);
    // Six materials are live at this point, but the message counts 1, because the stock ones are
    // not leftovers.
    EXPECT_EXIT(CMaterialCache::kill(), testing::ExitedWithCode(host::kExitFatal),
                "1 materials left in the material cache.  See debug output for more info.");
    // Only the child process ended, so rock is still held here and must be released before
    // TearDown calls kill. findByName adds no reference of its own, so one release is enough.
    CMaterialCache::removeReference(CMaterialCache::findByName("rock"));
}

TEST_F(MaterialDisc, PackageChunksStartUnreferenced) {
    MtbMaterial chunk;
    chunk.diffuse[0] = "packaged.tga";
    const std::string body = buildMtb(chunk);
    CInStreamMemory in(body.data(), static_cast<int>(body.size()));
    // The entry's name comes from the chunk's path without its folder and extension, and the
    // lookup below finds it in lower case.
    CMaterialCache::packageHandler__mat(0, "materials\\Packaged.mtb", in);
    CMaterialCacheEntry* e = CMaterialCache::findByName("packaged");
    ASSERT_NE(e, nullptr);
    // Zero references does not free an entry by itself: it waits for a load to claim it or for
    // removeUnused to drop it. Only a release that reaches zero frees at once.
    EXPECT_EQ(e->referenceCount, 0);
    EXPECT_STREQ(e->diffuseTexture[0].name, "packaged.tga");
    // A live name is not read again.
    CInStreamMemory again("", 0);
    CMaterialCache::packageHandler__mat(0, "materials\\packaged.mtb", again);
    EXPECT_EQ(CMaterialCache::getCount(), 6);
    CMaterialCache::removeUnused(false);
    EXPECT_EQ(CMaterialCache::findByName("packaged"), nullptr);
    // A corrupt chunk stops the load, naming the chunk.
    const std::string cut = body.substr(0, 100);
    EXPECT_EXIT(
        {
            CInStreamMemory bad(cut.data(), static_cast<int>(cut.size()));
            CMaterialCache::packageHandler__mat(0, "materials\\cut.mtb", bad);
        },
        testing::ExitedWithCode(host::kExitFatal),
        "Corrupt material 'materials.cut.mtb': Unexpected end of file");
}

TEST_F(MaterialDisc, SelectBindsUsedSlots) {
    // The texture table is shared by the whole test program, so it is started only if no earlier
    // test did so, and it is left running afterwards.
    if (!slotList) initTexture(2048); // the start-up's texture table and stock textures
    CMini3D::cache2DTextures();
    DynamicString error;
    CMaterial* rock = CMaterialCache::loadByName("rock", 1, error);
    // Caching must come before select, which stops the program for a material that is not ready.
    ASSERT_TRUE(rock->cache(error, nullptr)) << error.c_str();
    CMini3D::blendFlag = 0;
    rock->select();
    // Slots with names bind on their stages; the layer-2 emboss never does.
    for (int stage : {0, 6, 1, 10, 12}) EXPECT_NE(CMini3D::currentSlot[stage], 0) << stage;
    for (int stage : {20, 13, 21, 23}) EXPECT_EQ(CMini3D::currentSlot[stage], 0) << stage;
    EXPECT_EQ(CMini3D::blendFlag, 0);
    EXPECT_EQ(materialUseVertexColor, 1);
    EXPECT_EQ(materialUseVertexAlpha, 0);
    EXPECT_EQ(materialEmbossTexelOffset, 2.0f);
    EXPECT_EQ(materialUVChannels, rock->uvChannelBits);

    // Diffuse maps off: every diffuse stage goes, the extra texture stays.
    gDiffuseMapFlag = 0;
    // The flag acts only when a material is selected, so rock has to be selected again before the
    // stages change.
    rock->select();
    for (int stage : {0, 12, 21}) EXPECT_EQ(CMini3D::currentSlot[stage], 0) << stage;
    EXPECT_NE(CMini3D::currentSlot[10], 0);
    // Switched back before glass and black are used, as the stage 0 checks further down need
    // diffuse maps to bind.
    gDiffuseMapFlag = 1;

    CMaterial* glass = CMaterialCache::loadByName("glass", 1, error);
    glass->cache(error, nullptr);
    // Glass may change the lighting, culling and polygon state only while this is on. The two
    // values set next are the opposite of what is expected, so a select that did nothing would
    // fail: 0xFF has bit 128 set, and it must come out clear.
    CMini3D::allowMaterialRenderStateChanges = true;
    CMini3D::saveLightEnable = 1;
    CMini3D::polyFlag = 0xFF;
    glass->select();
    EXPECT_EQ(CMini3D::blendFlag, 1);
    EXPECT_EQ(CMini3D::useLighting, 0);    // self-illuminated
    EXPECT_EQ(CMini3D::cullMode, 2);       // two-sided
    EXPECT_EQ(CMini3D::polyFlag & 128, 0); // and blended
    // This is static state shared with later tests, so it is turned off again as soon as the
    // checks are done.
    CMini3D::allowMaterialRenderStateChanges = false;
    CMaterialCache::removeReference(glass);

    // selectTransparent of an opaque material draws the stock black one.
    CMaterial* black = CMaterialCache::getStockMaterial(eStockMaterial_Black);
    ASSERT_TRUE(black->cache(error, nullptr)) << error.c_str();
    const int blackSlot = black->diffuseTexture[0].slotIndex;
    // Slot 0 means nothing is bound. Without this check, a black texture that failed to load would
    // make the final comparison pass on an empty stage.
    ASSERT_NE(blackSlot, 0);
    rock->select();
    // Makes sure stage 0 holds rock's own texture first, so the match after selectTransparent can
    // only come from that call.
    ASSERT_NE(CMini3D::currentSlot[0], blackSlot);
    rock->selectTransparent();
    EXPECT_EQ(CMini3D::currentSlot[0], blackSlot);
    CMaterialCache::removeReference(rock);
}

TEST_F(MaterialDisc, SelectingBeforeCachingIsFatal) {
    CMaterial m;
    // Set by hand to the unready state. The material is a local that never enters the cache, so
    // there is no reference to release.
    m.renderReady = 0;
    std::snprintf(m.name, sizeof(m.name), "unready");
    EXPECT_EXIT(m.select(), testing::ExitedWithCode(host::kExitFatal),
                "Material 'unready' selected for rendering before being cached.");
}

TEST(MaterialTransform, FollowsTheWaveforms) {
    // A rotation of 90 degrees keeps the centre and takes (1, 0.5) to (0.5, 1).
    C2DTransform t;
    t.flags = C2DTransform::kRotation;
    t.controllers[e2DTransformController_Rotation].bias = 90.0f;
    float m[8];
    t.computeTransform(0.0f, m);
    // The matrix is two rows of four floats, and u and v use the first, second and fourth of each
    // row. The offsets at m[3] and m[7] are what hold the centre in place under rotation.
    auto apply = [&](float u, float v, float& ou, float& ov) {
        ou = m[0] * u + m[1] * v + m[3];
        ov = m[4] * u + m[5] * v + m[7];
    };
    float u, v;
    apply(0.5f, 0.5f, u, v);
    EXPECT_NEAR(u, 0.5f, 1e-6f);
    EXPECT_NEAR(v, 0.5f, 1e-6f);
    apply(1.0f, 0.5f, u, v);
    EXPECT_NEAR(u, 0.5f, 1e-6f);
    EXPECT_NEAR(v, 1.0f, 1e-6f);
    // A 4 x 2 flip-book at 0.99 shows cell 7; with keys, time 0.25 shows cell 5.
    C2DTransform book;
    book.flags = C2DTransform::kFlipBook;
    book.columns = 4;
    book.rows = 2;
    // With 8 cells, 0.99 * 8 = 7.92 gives cell 7, which is column 3 of row 1. The expected offsets
    // are then 3.5 / 4 - 0.125 = 0.75 and 1.5 / 2 - 0.25 = 0.5, the cell's left and top edges.
    book.controllers[e2DTransformController_Animation].bias = 0.99f;
    book.computeTransform(0.0f, m);
    EXPECT_FLOAT_EQ(m[3], 3.5f / 4.0f - 0.125f);
    EXPECT_FLOAT_EQ(m[7], 1.5f / 2.0f - 0.25f);
    // With keys the cell comes from the key list, here 2 or 5, instead of from the fraction of all
    // 8 cells. The bias of 0.99 from the step before is still set.
    book.keyCount = 2;
    book.keys[0] = {2, 0.0f};
    book.keys[1] = {5, 1.0f};
    book.controllers[e2DTransformController_Animation].frequency = 1.0f;
    book.computeTransform(0.25f, m);
    EXPECT_FLOAT_EQ(m[3], 1.5f / 4.0f - 0.125f); // cell 5: column 1, row 1
    EXPECT_FLOAT_EQ(m[7], 1.5f / 2.0f - 0.25f);
}

TEST(MaterialFuzzCorpus, ReplaysEverySeed) {
    // With the variable set, the seeds are also written to that directory. The replay below runs
    // either way and uses the list in memory, not the written files.
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeMaterialSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::materialSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i) {
        // A new deadline for each seed, alive until the end of the loop body so that it covers the
        // harness call. Its label carries the index, which tells which seed ran too long.
        const testsupport::ReplayDeadline deadline("material seed " + std::to_string(i));
        EXPECT_EQ(testsupport::runMaterialFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()),
                                                      seeds[i].size()),
                  0)
            << "seed " << i;
    }
}

} // namespace
} // namespace render_material_test

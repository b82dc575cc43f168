// Drawing pre-built geometry as the recording layer sees it: render packets'
// vertex arrays, descriptors and display lists, packet lists sharing one
// set-up, the CPU skinning of skinned packets with its per-frame cache, and
// the display-list calls the sdk checks.

#include <gtest/gtest.h>

#include "core/addr32.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "fuzz/harnesses/model_fuzz.h"
#include "tests/support/replay_deadline.h"
#include "render/mesh.h"
#include "render/mini3d.h"
#include "render/wiirend.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "tests/support/render_support.h"
#include "tools/formats/model_writers.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace render_packet_draw_test {

using namespace testsupport;

namespace {

// A mesh loaded from its stored halves, so its block lies in an arena as a
// game's would.
std::unique_ptr<CMesh> loadMesh(const std::string& block, int vertexType = 6, int vertices = 3,
                                int triangles = 1) {
    // The defaults suit GX packets; the skinned tests pass vertex type 4 instead. Header and data
    // are written back to back and read from one stream, so the data half is loaded only if the
    // header half succeeded.
    MeshDesc d;
    d.vertexType = vertexType;
    d.vertexCount = vertices;
    d.triangleCount = triangles;
    d.data = block;
    const std::string bytes = buildMeshHeader(d) + buildMeshData(d);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    auto mesh = std::make_unique<CMesh>();
    DynamicString error;
    // A function that returns a value cannot use ASSERT_TRUE, so a failed load marks the test as
    // failed and the mesh is still returned.
    EXPECT_TRUE(mesh->loadHeaderChecked(in, error) && mesh->loadDataChecked(in, error)) << error.c_str();
    return mesh;
}

// Counts over everything logged since the last gxClearRecords, so a test clears first when only
// its own calls should count.
int countOf(const char* name) {
    int n = 0;
    for (const host::GXCommand& c : host::gxLog())
        if (std::strcmp(c.name, name) == 0) ++n;
    return n;
}

// The pointers refer to entries of the live log, so use them before it is cleared or another GX
// call is recorded.
std::vector<const host::GXCommand*> commands(const char* name) {
    std::vector<const host::GXCommand*> out;
    for (const host::GXCommand& c : host::gxLog())
        if (std::strcmp(c.name, name) == 0) out.push_back(&c);
    return out;
}

// The display-list call a packet's block should make.
void expectListCall(const host::GXCommand& c, const CRenderPacket& p) {
    // The recorded call has two arguments, address and size, followed by the list's bytes rounded
    // up to whole words: a 32-byte list gives 2 + 8 = 10 arguments. ASSERT_EQ leaves only this
    // helper on failure, and the caller carries on.
    const SGCPacketHeader* h = p.getHeader();
    const uint32_t size = h->displayListSize();
    ASSERT_EQ(c.args.size(), 2u + (size + 3) / 4);
    EXPECT_EQ(c.args[0], toAddr32(h->displayList()));
    EXPECT_EQ(c.args[1], size);
    // The log keeps a copy of the list, four bytes a word, big-endian.
    const uint8_t* list = h->displayList();
    // Byte 5, for example, is in word args[3], shifted right by 24 - 8 = 16 bits, which makes it
    // the second byte from the top.
    for (uint32_t i = 0; i < size; ++i)
        ASSERT_EQ(c.args[2 + i / 4] >> (24 - 8 * (i % 4)) & 0xFF, list[i]) << "byte " << i;
}

// Gives each test a bound renderer and forced state changes, so that a draw does not lean on what
// an earlier test left set. The records are cleared last, which keeps the set-up's own GX calls
// out of the counts.
class PacketDraw : public testing::Test {
protected:
    void SetUp() override {
        bindRenderer();
        CMini3D::setValidStates();
        forceStateChanges = 1;
        host::gxClearRecords();
    }
};

// Each case gives the packet's data flags and the arrays that should result. The offsets are
// running sums of the attribute sizes: with everything on, a position takes 6 bytes, the three NBT
// vectors 9, colour 0 as RGBA8 4, colour 1 2 and each coordinate set 4, which ends at the stride
// of 37. A lone normal takes 3 bytes and an RGB565 colour 2, hence texture coordinates at 9 or 11.
// Coordinate sets fill the texture slots in order without gaps, so set B alone lands in TEX1.
TEST_F(PacketDraw, IndexedArraysFollowTheDataFlags) {
    using H = SGCPacketHeader;
    struct Case {
        const char* what;
        uint32_t flags;
        std::vector<std::pair<GXAttr, int>> arrays; // attribute and offset in the array
    } cases[] = {
        {"plain", 0, {{GX_VA_POS, 0}, {GX_VA_NRM, 6}, {GX_VA_TEX0, 9}}},
        {"colour 0 without alpha",
         H::kPrelit,
         {{GX_VA_POS, 0}, {GX_VA_NRM, 6}, {GX_VA_CLR0, 9}, {GX_VA_TEX0, 11}}},
        {"weights only",
         H::kColour0Alpha,
         {{GX_VA_POS, 0}, {GX_VA_NRM, 6}, {GX_VA_CLR0, 9}, {GX_VA_TEX0, 11}}},
        {"everything",
         H::kNBT | H::kPrelit | H::kColour0Alpha | H::kColour1 | H::kTexCoord1 | H::kUVSetA | H::kUVSetB,
         {{GX_VA_POS, 0},
          {GX_VA_NRM, 6},
          {GX_VA_CLR0, 15},
          {GX_VA_CLR1, 19},
          {GX_VA_TEX0, 21},
          {GX_VA_TEX1, 25},
          {GX_VA_TEX2, 29},
          {GX_VA_TEX3, 33}}},
        {"colour 1 needs prelit",
         H::kColour1 | H::kUVSetB,
         {{GX_VA_POS, 0}, {GX_VA_NRM, 6}, {GX_VA_TEX0, 9}, {GX_VA_TEX1, 13}}},
    };
    for (const Case& c : cases) {
        GXPacketDesc p;
        p.dataFlags = c.flags;
        // The stride stays 37 even when the flags need fewer bytes, so the test shows that it
        // comes from the packet and is not worked out from the attributes.
        p.stride = 37;
        p.indexKind = 2;
        p.vertexArray = std::string(3 * 37, '\x5A');
        const auto mesh = loadMesh(buildGXPacketBlock(p));
        host::gxClearRecords();
        mesh->getHeader()->render();
        // The vertex array starts directly after the display list, so the attribute offsets are
        // measured from the list's end.
        const uint8_t* array = mesh->getHeader()->displayList() + mesh->getHeader()->displayListSize();
        ASSERT_EQ(countOf("GXSetArray"), static_cast<int>(c.arrays.size())) << c.what;
        for (const auto& [attr, offset] : c.arrays) {
            EXPECT_EQ(host::gxState().array[attr].base, array + offset) << c.what << " attribute " << attr;
            EXPECT_EQ(host::gxState().array[attr].stride, 37) << c.what;
        }
        const auto calls = commands("GXCallDisplayList");
        ASSERT_EQ(calls.size(), 1u) << c.what;
        expectListCall(*calls[0], *mesh);
        // The asserts above guarantee at least three GXSetArray entries and one list call, so
        // size() - 2 cannot wrap round.
        const auto& log = host::gxLog();
        EXPECT_STREQ(log[log.size() - 2].name, "GXFlush") << "the arrays are flushed before the list runs";
    }
    // A direct packet only flushes and calls its list.
    GXPacketDesc direct;
    direct.listVertexCount = 3; // in vertex format 0: three floats, three floats, two floats
    // Three vertices of eight floats, 32 bytes each, with every byte 0x11, so any float read from
    // them has the bits 0x11111111.
    direct.listData = std::string(3 * 32, '\x11');
    const auto mesh = loadMesh(buildGXPacketBlock(direct));
    // The set-up before a draw sends the descriptor; here it is set by hand.
    GXClearVtxDesc();
    for (GXAttr a : {GX_VA_POS, GX_VA_NRM, GX_VA_TEX0}) GXSetVtxDesc(a, GX_DIRECT);
    // This empties the records but has to leave the descriptor in force, since the list's vertices
    // are decoded with it below.
    host::gxClearRecords();
    mesh->getHeader()->render();
    EXPECT_EQ(countOf("GXSetArray"), 0);
    ASSERT_EQ(countOf("GXCallDisplayList"), 1);
    expectListCall(*commands("GXCallDisplayList")[0], *mesh);
    EXPECT_EQ(mesh->getHeader()->displayListSize() % 32, 0u);
    // The list's draw command becomes a draw record, its values read big-endian.
    ASSERT_EQ(host::gxDraws().size(), 1u);
    const host::GXDraw& draw = host::gxDraws()[0];
    EXPECT_EQ(draw.type, GX_TRIANGLES);
    EXPECT_EQ(draw.fmt, GX_VTXFMT0);
    ASSERT_EQ(draw.vertices.size(), 3u);
    // Comparing the bits checks the last float of the last vertex exactly, so a vertex size that
    // was off would show here.
    EXPECT_EQ(std::bit_cast<uint32_t>(draw.vertices[2].tex[0][1]), 0x11111111u);
}

// Renders two packets in vertex format 7, whose component types and fractions vary by packet. The
// four fractions 9, 11, 12 and 13 all differ, so a value applied to the wrong attribute is caught.
// Set B's flag is left out, so TEX3 has to stay off.
TEST_F(PacketDraw, FormatSevenComesFromTheHeader) {
    using H = SGCPacketHeader;
    GXPacketDesc p;
    p.dataFlags = H::kNBT | H::kPrelit | H::kColour0Alpha | H::kColour1 | H::kTexCoord1 | H::kUVSetA;
    p.indexKind = 1;
    p.vertexFormat = 7;
    p.positionFraction = 9;
    p.texCoord0Fraction = 11;
    p.texCoord1Fraction = 12;
    p.uvSetAFraction = 13;
    const auto mesh = loadMesh(buildGXPacketBlock(p));
    mesh->render();
    // A reference to the live state: the checks after the second packet's render read the new
    // values through it.
    const host::GXState& s = host::gxState();
    struct Want {
        GXAttr attr;
        GXCompCnt count;
        GXCompType type;
        int frac;
    } wants[] = {
        {GX_VA_POS, GX_POS_XYZ, GX_S16, 9},     {GX_VA_NRM, GX_NRM_NBT, GX_S8, 6},
        {GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0}, {GX_VA_CLR1, GX_CLR_RGBA, GX_RGBA4, 0},
        {GX_VA_TEX0, GX_TEX_ST, GX_S16, 11},    {GX_VA_TEX1, GX_TEX_ST, GX_S16, 12},
        {GX_VA_TEX2, GX_TEX_ST, GX_S16, 13},
    };
    for (const Want& w : wants) {
        EXPECT_EQ(s.vtxDesc[w.attr], GX_INDEX8) << w.attr;
        EXPECT_EQ(s.vtxAttrFmt[GX_VTXFMT7][w.attr].count, w.count) << w.attr;
        EXPECT_EQ(s.vtxAttrFmt[GX_VTXFMT7][w.attr].type, w.type) << w.attr;
        EXPECT_EQ(s.vtxAttrFmt[GX_VTXFMT7][w.attr].frac, w.frac) << w.attr;
    }
    EXPECT_EQ(s.vtxDesc[GX_VA_TEX3], GX_NONE);

    // Weights without lighting colour: RGB565, no colour 1; 16-bit indices.
    GXPacketDesc weights;
    // The first packet switched on colour 1 and TEX1, so the GX_NONE checks below also show that a
    // new set-up drops attributes left over from the packet before. Colour 1's flag has no effect
    // here because kPrelit is missing.
    weights.dataFlags = H::kColour0Alpha | H::kColour1;
    weights.indexKind = 2;
    weights.vertexFormat = 7;
    const auto second = loadMesh(buildGXPacketBlock(weights));
    second->render();
    EXPECT_EQ(s.vtxDesc[GX_VA_CLR0], GX_INDEX16);
    EXPECT_EQ(s.vtxAttrFmt[GX_VTXFMT7][GX_VA_CLR0].count, GX_CLR_RGB);
    EXPECT_EQ(s.vtxAttrFmt[GX_VTXFMT7][GX_VA_CLR0].type, GX_RGB565);
    EXPECT_EQ(s.vtxAttrFmt[GX_VTXFMT7][GX_VA_NRM].count, GX_NRM_XYZ);
    EXPECT_EQ(s.vtxDesc[GX_VA_CLR1], GX_NONE);
    EXPECT_EQ(s.vtxDesc[GX_VA_TEX1], GX_NONE);
}

TEST_F(PacketDraw, FormatSevenVerticesDecodeWithTheHeadersFractions) {
    // Positions (signed 16-bit, 9 fraction bits), normals (signed bytes, 6)
    // and one set of coordinates (signed 16-bit, 11) at offsets 0, 6 and 9 of
    // a 13-byte stride, the list naming them by 8-bit indices.
    GXPacketDesc p;
    p.indexKind = 1;
    p.vertexFormat = 7;
    p.positionFraction = 9;
    p.texCoord0Fraction = 11;
    p.stride = 13;
    // Each stored value is divided by two to the power of its fraction bits: 0x0200 is 512 / 512 =
    // 1, 0xFC00 is -1024 / 512 = -2, 0xE0 is -32 / 64 = -0.5, and 0x0400 as a coordinate is 1024 /
    // 2048 = 0.5.
    const uint8_t second[13] = {0x02, 0x00, 0xFC, 0x00, 0x01, 0x00, // 1, -2, 0.5
                                0x40, 0xE0, 0x00,                   // 1, -0.5, 0
                                0x08, 0x00, 0x04, 0x00};            // 1, 0.5
    p.vertexArray = std::string(13, '\0') + std::string(reinterpret_cast<const char*>(second), 13);
    p.listVertexCount = 2;
    // The length must be given, because the text starts with a zero byte and would otherwise make
    // an empty string. Each vertex takes three index bytes: position, normal, coordinates.
    p.listData = std::string("\0\0\0\1\1\1", 6); // vertex 0 from entry 0, vertex 1 from entry 1
    const auto mesh = loadMesh(buildGXPacketBlock(p));
    host::gxClearRecords();
    mesh->render();
    ASSERT_EQ(host::gxDraws().size(), 1u);
    const host::GXDraw& draw = host::gxDraws()[0];
    EXPECT_EQ(draw.fmt, GX_VTXFMT7);
    ASSERT_EQ(draw.vertices.size(), 2u);
    const host::GXVertex& v = draw.vertices[1];
    // All of these are exact in binary, so plain equality is enough and no tolerance is needed.
    const float want[8] = {1, -2, 0.5f, 1, -0.5f, 0, 1, 0.5f};
    const float got[8] = {v.pos[0], v.pos[1], v.pos[2],    v.nrm[0],
                          v.nrm[1], v.nrm[2], v.tex[0][0], v.tex[0][1]};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], want[i]) << "value " << i;
    EXPECT_EQ(draw.vertices[0].pos[0], 0.0f);
}

TEST_F(PacketDraw, PacketsSharingAHeaderSetTheStatesOnce) {
    GXPacketDesc p;
    p.vertexFormat = 7; // own format: every set-up sends the descriptor
    p.listVertexCount = 6;
    p.listData = std::string(6 * 13, '\x01'); // positions, normals, one set of coordinates
    std::vector<std::unique_ptr<CMesh>> meshes;
    meshes.push_back(loadMesh(buildGXPacketBlock(p)));
    meshes.push_back(loadMesh(buildGXPacketBlock(p)));
    GXPacketDesc other = p;
    // One differing fraction is enough to make the headers unequal, so the list of four falls into
    // two runs of two.
    other.positionFraction = 3;
    meshes.push_back(loadMesh(buildGXPacketBlock(other)));
    meshes.push_back(loadMesh(buildGXPacketBlock(other)));
    CRenderPacket* list[4] = {meshes[0].get(), meshes[1].get(), meshes[2].get(), meshes[3].get()};
    CMini3D::stats.reset();
    host::gxClearRecords();
    CRenderPacket::renderPacketList(list, 4);
    EXPECT_EQ(countOf("GXClearVtxDesc"), 2) << "one set-up per run of equal headers";
    const auto calls = commands("GXCallDisplayList");
    ASSERT_EQ(calls.size(), 4u);
    for (int i = 0; i < 4; ++i) expectListCall(*calls[static_cast<size_t>(i)], *list[i]);
    // Four lists of six vertices give 24; the meshes' own count of three each would give 12. The
    // polygons below do follow the meshes, one triangle each, whatever the list holds.
    EXPECT_EQ(CMini3D::stats.vertices, 24) << "the list's vertex count";
    EXPECT_EQ(CMini3D::stats.polygons, 4);
    EXPECT_EQ(lastRenderStates.vertexType, eWiiVertexTypePacket);
    // The recorded header is that of the second run's first packet. The fourth packet's header is
    // equal to it, so no new set-up replaced the pointer.
    EXPECT_EQ(lastRenderStates.header, list[2]->getHeader());
}

// A display list must lie whole inside an arena and be 32-byte aligned.
alignas(32) uint8_t gStaticList[64];

// EXPECT_EXIT runs each call in a child process, so the panic ends only the child and the next
// check still runs. Each call breaks a single rule: the static list is aligned but outside the
// arenas, block + 8 is inside but misaligned, and the last starts inside and runs 32 bytes past
// the end of MEM2.
TEST(DisplayListCall, OnlyFromArenaMemory) {
    EXPECT_EXIT(GXCallDisplayList(gStaticList, 32), testing::ExitedWithCode(host::kExitPanic),
                "lie outside the arenas");
    auto* block = static_cast<uint8_t*>(CRenderPacket::allocPacketMemory(64));
    EXPECT_EXIT(GXCallDisplayList(block + 8, 32), testing::ExitedWithCode(host::kExitPanic),
                "not 32-byte aligned");
    const uint8_t* end = reinterpret_cast<const uint8_t*>(uintptr_t{host::kMem2Base} + host::mem2Size());
    EXPECT_EXIT(GXCallDisplayList(end - 32, 64), testing::ExitedWithCode(host::kExitPanic),
                "lie outside the arenas");
    CRenderPacket::freePacketMemory(block);
}

// --- skinned packets ------------------------------------------------------------------------

float beFloat(const uint8_t* p) {
    // Assembles the bytes by shifts, so the result does not depend on the byte order of the
    // machine running the test.
    return std::bit_cast<float>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                                static_cast<uint32_t>(p[2]) << 8 | p[3]);
}

// Adds a two-bone skeleton at rest and an empty skinning cache to the packet fixture. The cache
// entries, the frame's load and the identifier are globals that outlive a test, so TearDown puts
// them back.
class SkinnedDraw : public PacketDraw {
protected:
    void SetUp() override {
        PacketDraw::SetUp();
        setBone(0, 0, 0, 0);
        setBone(1, 0, 0, 0);
        CMini3D::theBoneCount = 2;
        CMini3D::boneCacheID = 0;
    }
    void TearDown() override {
        for (SSkeletalRenderCacheEntry& e : skeletalRenderCacheEntries)
            if (e.block) {
                // The block goes back to its heap before the entry is overwritten, because the
                // entry holds the pointer to it. An entry with a null block counts as unused.
                skeletalHeap.freeMemory(toAddr32(e.block));
                e = SSkeletalRenderCacheEntry{};
            }
        currentFramesLoad = 0;
        CMini3D::boneCacheID = 0;
    }
    // Bone b: the identity turned by nothing, moved by (x, y, z).
    static void setBone(int b, float x, float y, float z) {
        // Three rows of four, with the translation in the last column. There is no rotation, so
        // normals should come through unchanged.
        const CWiiBoneXForm m = {{{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}}};
        CMini3D::theBoneList[b] = m;
    }
    // Calls the skinning draw directly, without the packet's render path. It gives 1 when the mesh
    // was drawn and 0 when it was refused.
    static int draw(CMesh& mesh) {
        return APIDLLpolyListGCBoneVertex(mesh.data, mesh.vertexCount, nullptr, mesh.triangleCount,
                                          CMini3D::theBoneList, CMini3D::theBoneCount, 0);
    }
    static int cachedEntries() {
        int n = 0;
        for (const SSkeletalRenderCacheEntry& e : skeletalRenderCacheEntries) n += e.block != nullptr;
        return n;
    }
};

TEST_F(SkinnedDraw, OneAndTwoBonesAgainstHandValues) {
    // Vertex 0 keeps its single bone. Each influence carries its own position in that bone's
    // space, so bone 0 can appear twice in vertex 2 with different positions. The weights of each
    // vertex add up to 1.
    SkinnedBlockDesc d = oneTriangleSkin();
    // Vertex 1: at (1, 0, 0) in both bones' spaces, half on each.
    d.vertices[1].bones = {{{1, 0, 0}, 0.5f, 0}, {{1, 0, 0}, 0.5f, 1}};
    // Vertex 2: three bones, a quarter, a quarter, a half.
    d.vertices[2].bones = {{{0, 1, 0}, 0.25f, 0}, {{0, 1, 0}, 0.25f, 1}, {{0, 2, 0}, 0.5f, 0}};
    const auto mesh = loadMesh(buildSkinnedBlock(d), 4);
    setBone(0, 1, 2, 3);
    setBone(1, 3, 0, 0);
    ASSERT_EQ(draw(*mesh), 1);
    ASSERT_EQ(host::gxDraws().size(), 1u);
    const host::GXDraw& drawn = host::gxDraws().back();
    EXPECT_EQ(drawn.type, GX_TRIANGLES);
    ASSERT_EQ(drawn.count, 3);
    struct Want {
        float x, y, z, s, t;
    } wants[3] = {
        {1, 2, 3, 0, 0},        // one bone, weight 1: moved by the bone
        {3, 1, 1.5f, 1, 0},     // halfway between (2, 2, 3) and (4, 0, 0)
        {1.5f, 3, 2.25f, 0, 1}, // 0.25 (1,3,3) + 0.25 (3,1,0) + 0.5 (1,4,3)
    };
    for (int v = 0; v < 3; ++v) {
        const host::GXVertex& got = drawn.vertices[static_cast<size_t>(v)];
        EXPECT_FLOAT_EQ(got.pos[0], wants[v].x) << v;
        EXPECT_FLOAT_EQ(got.pos[1], wants[v].y) << v;
        EXPECT_FLOAT_EQ(got.pos[2], wants[v].z) << v;
        EXPECT_NEAR(got.nrm[2], 1.0f, 1e-4f) << v;
        EXPECT_FLOAT_EQ(got.tex[0][0], wants[v].s) << v;
        EXPECT_FLOAT_EQ(got.tex[0][1], wants[v].t) << v;
    }
    EXPECT_EQ(cachedEntries(), 0) << "identifier 0 caches nothing";
}

// A non-zero identifier makes the first draw store its transformed vertices, and later draws with
// the same identifier in the same frame reuse them. The mesh's own display list is then called
// with its arrays pointing into the cache block instead of the packet.
TEST_F(SkinnedDraw, OneIdentifierIsTransformedOncePerFrame) {
    const auto mesh = loadMesh(buildSkinnedBlock(oneTriangleSkin()), 4);
    setBone(0, 5, 0, 0);
    CMini3D::boneCacheID = 7;
    ASSERT_EQ(draw(*mesh), 1);
    setBone(0, 9, 9, 9); // a second transform would see this
    ASSERT_EQ(draw(*mesh), 1);
    EXPECT_EQ(countOf("GXBegin"), 0) << "both draws come from the cache";
    const auto calls = commands("GXCallDisplayList");
    ASSERT_EQ(calls.size(), 2u);
    for (const auto* c : calls) expectListCall(*c, *mesh);
    ASSERT_EQ(cachedEntries(), 1);
    const SSkeletalRenderCacheEntry* entry = nullptr;
    for (const SSkeletalRenderCacheEntry& e : skeletalRenderCacheEntries)
        if (e.block) entry = &e;
    EXPECT_EQ(entry->source, mesh->data);
    EXPECT_EQ(entry->boneCacheID, 7);
    EXPECT_EQ(entry->frameNumber, currentFrameNumber);
    // Three vertices of 32 bytes: position 12, normal 12, coordinates 8. The load stays at 96
    // after the second draw, so a cache hit costs nothing against the budget.
    EXPECT_EQ(currentFramesLoad, 3 * 32);
    // Vertex 1 at (1, 0, 0) moved by the first bone only, big-endian floats.
    const auto* cache = static_cast<const uint8_t*>(entry->block);
    // Vertex 1 starts at byte 32, and its x is 1 + 5 = 6. A transform with the second bone setting
    // would have given 10.
    EXPECT_EQ(beFloat(cache + 32), 6.0f);
    EXPECT_EQ(beFloat(cache + 32 + 24), 1.0f) << "texture coordinate s";
    EXPECT_EQ(host::gxState().array[GX_VA_POS].base, cache);
    EXPECT_EQ(host::gxState().array[GX_VA_NRM].base, cache + 12);
    EXPECT_EQ(host::gxState().array[GX_VA_TEX0].base, cache + 24);
    EXPECT_EQ(host::gxState().array[GX_VA_TEX0].stride, 32);
    EXPECT_EQ(lastRenderStates.vertexType, eWiiVertexTypeIndex8);

    // Another identifier, or the next frame, transforms again.
    CMini3D::boneCacheID = 8;
    ASSERT_EQ(draw(*mesh), 1);
    EXPECT_EQ(cachedEntries(), 2);
    // With identifier 0 every draw goes straight to the FIFO.
    CMini3D::boneCacheID = 0;
    host::gxClearRecords();
    draw(*mesh);
    draw(*mesh);
    EXPECT_EQ(countOf("GXBegin"), 2);
    EXPECT_EQ(countOf("GXCallDisplayList"), 0);
}

// The compressed form packs a vertex into 13 bytes: a position of three 16-bit values, a normal of
// three bytes at 6 and two 16-bit coordinates at 9. Vertex 0 lies at the origin, so its position
// is the bone's translation.
TEST_F(SkinnedDraw, CompressedOutputSaturates) {
    SkinnedBlockDesc d = oneTriangleSkin();
    d.compressed = true;
    d.indexKind = 2;
    const auto mesh = loadMesh(buildSkinnedBlock(d), 4);
    setBone(0, 1000, -1000, 0.5f); // beyond a 16-bit value with 8 fractional bits
    CMini3D::boneCacheID = 3;
    ASSERT_EQ(draw(*mesh), 1);
    ASSERT_EQ(cachedEntries(), 1);
    const SSkeletalRenderCacheEntry* entry = nullptr;
    for (const SSkeletalRenderCacheEntry& e : skeletalRenderCacheEntries)
        if (e.block) entry = &e;
    const auto* v = static_cast<const uint8_t*>(entry->block);
    // 1000 * 256 = 256000 does not fit in 16 signed bits, so it is held at the largest value and
    // -256000 at the smallest. Without the clamp the values would wrap to unrelated positions.
    EXPECT_EQ(v[0] << 8 | v[1], 0x7FFF);
    EXPECT_EQ(v[2] << 8 | v[3], 0x8000);
    EXPECT_EQ(v[4] << 8 | v[5], 128) << "0.5 with 8 fractional bits";
    EXPECT_EQ(static_cast<int8_t>(v[8]), 63) << "a unit normal with 6 fractional bits, just below 1";
    EXPECT_EQ(v[13 + 9] << 8 | v[13 + 10], 1 << 10) << "vertex 1's s of 1 with 10 fractional bits";
    EXPECT_EQ(host::gxState().array[GX_VA_NRM].base, v + 6);
    EXPECT_EQ(host::gxState().array[GX_VA_TEX0].stride, 13);
    EXPECT_EQ(lastRenderStates.vertexType, eWiiVertexTypeIndex16);
    EXPECT_EQ(currentFramesLoad, 3 * 13);
}

// Bone indices are checked against the bone count: index 5 is refused with two bones and accepted
// with six. More vertices than kMaxSkinnedVertices are refused as well.
TEST_F(SkinnedDraw, WhatCannotBeDrawnIsNot) {
    SkinnedBlockDesc d = oneTriangleSkin();
    d.vertices[2].bones[0].bone = 5;
    const auto mesh = loadMesh(buildSkinnedBlock(d), 4);
    CMini3D::boneCacheID = 4;
    EXPECT_EQ(draw(*mesh), 0) << "bone 5 of 2";
    CMini3D::theBoneCount = 6;
    EXPECT_EQ(draw(*mesh), 1);
    EXPECT_EQ(APIDLLpolyListGCBoneVertex(mesh->data, kMaxSkinnedVertices + 1, nullptr, 1,
                                         CMini3D::theBoneList, 6, 0),
              0);
    // Only the draw that succeeded left an entry; neither refusal took up a cache slot.
    EXPECT_EQ(cachedEntries(), 1);
    // Past the frame's budget the vertices go straight to the FIFO.
    currentFramesLoad = kSkeletalFrameBudget + 1;
    // Identifier 9 has no entry yet, so the draw cannot be served from the cache and has to meet
    // the budget check.
    CMini3D::boneCacheID = 9;
    host::gxClearRecords();
    EXPECT_EQ(draw(*mesh), 1);
    EXPECT_EQ(countOf("GXBegin"), 1);
    EXPECT_EQ(cachedEntries(), 1);
}

// The identifier is still 0 from SetUp, so the skinned packet goes out through GXBegin while the
// plain ones call their lists. The same plain packet stands on both sides: its header is equal,
// yet the states must be sent again because the skinned draw replaced them.
TEST_F(SkinnedDraw, PacketListsSkinTheirSkinnedPackets) {
    const auto skinned = loadMesh(buildSkinnedBlock(oneTriangleSkin()), 4);
    GXPacketDesc p;
    const auto plain = loadMesh(buildGXPacketBlock(p));
    CRenderPacket* list[3] = {plain.get(), skinned.get(), plain.get()};
    host::gxClearRecords();
    CMini3D::stats.reset();
    CRenderPacket::renderPacketList(list, 3);
    EXPECT_EQ(countOf("GXBegin"), 1) << "the skinned packet, sent directly";
    EXPECT_EQ(countOf("GXCallDisplayList"), 2);
    EXPECT_EQ(CMini3D::stats.polygons, 3);
    EXPECT_EQ(CMini3D::stats.batches, 3);
    EXPECT_EQ(lastRenderStates.vertexType, eWiiVertexTypePacket)
        << "the packet after a skinned one sets its states again";
}

// The block check reads only bytes, so no renderer is bound. Every case starts from an accepted
// one-triangle skin and alters it so that one particular check refuses it; the exact message shows
// which check that was.
TEST(SkinnedBlock, RefusesWhatCannotBeDrawn) {
    struct Case {
        const char* what;
        SkinnedBlockDesc desc;
        int vertices, triangles;
        const char* error; // null: accepted
        int poke = -1;     // a list byte set to 1 after writing
    };
    std::vector<Case> cases(9);
    for (Case& c : cases) c = {"", oneTriangleSkin(), 3, 1, nullptr};
    cases[0].what = "good";
    cases[1] = {"output size", oneTriangleSkin(), 3, 1,
                "Skinned packet: output vertex size does not match its form"};
    // Takes the 32 bytes of the plain form down to 13, the size of the compressed form, while the
    // block still says it is plain.
    cases[1].desc.outputSizeAdjust = -19;
    cases[2] = {"index kind", oneTriangleSkin(), 3, 1, "Skinned packet: bad index kind"};
    cases[2].desc.indexKind = 3;
    cases[3] = {"records past the block", oneTriangleSkin(), 4, 1,
                "Skinned packet: vertex records run past the block"};
    cases[4] = {"four bones stored as 9", oneTriangleSkin(), 3, 1,
                "Skinned packet: vertex records run past the block"};
    cases[4].desc.vertices[2].storedCount = 9; // read as 4 bones: 27 bytes more than written
    cases[5] = {"list shorter than its triangles", oneTriangleSkin(), 3, 2,
                "Skinned packet: display list shorter than its triangles"};
    cases[5].desc.indices = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2};
    // This replaces the 2 given above. Four triangles of nine index bytes after the three-byte
    // draw command make 39 bytes, padded to 64. Six triangles would still fit at 57 bytes, while
    // seven need 66.
    cases[5].triangles = 7; // the list holds four, padded to room for six
    cases[6] = {"index beyond the vertices", oneTriangleSkin(), 3, 1,
                "Skinned packet: display list index beyond the vertices"};
    // With three vertices the valid indices are 0 to 2, so 3 is the first one out of range.
    cases[6].desc.indices = {0, 1, 3};
    cases[7] = {"a draw of more vertices than the triangles", oneTriangleSkin(), 3, 1,
                "Skinned packet: display list is not one draw of its triangles"};
    // Six indices make one draw of six vertices, where a single triangle allows three.
    cases[7].desc.indices = {0, 1, 2, 0, 1, 2};
    cases[8] = {"a command after the draw",
                oneTriangleSkin(),
                3,
                1,
                "Skinned packet: display list holds more than its triangles",
                4 + 9};
    for (const Case& c : cases) {
        std::string block = buildSkinnedBlock(c.desc);
        // The display list starts 32 bytes into the block, so a poke of 13 changes block byte 45,
        // which lies after the draw's nine index bytes.
        if (c.poke >= 0) block[32 + c.poke] = 1;
        DynamicString error;
        const bool ok =
            CRenderPacket::checkSkinnedBlock(reinterpret_cast<const uint8_t*>(block.data()),
                                             static_cast<int>(block.size()), c.vertices, c.triangles, error);
        if (!c.error) {
            EXPECT_TRUE(ok) << c.what << ": " << error.c_str();
        } else {
            EXPECT_FALSE(ok) << c.what;
            EXPECT_STREQ(error.c_str(), c.error) << c.what;
        }
    }
    // A loaded skinned packet is checked with its own counts.
    MeshDesc d;
    d.vertexType = 4;
    // The block holds three vertex records while the header claims five. The header alone gives no
    // sign of this, so it loads, and the data half fails with the block check's own message.
    // loadMesh is not used because it expects success.
    d.vertexCount = 5;
    d.data = buildSkinnedBlock(oneTriangleSkin());
    const std::string bytes = buildMeshHeader(d) + buildMeshData(d);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CMesh mesh;
    DynamicString error;
    EXPECT_TRUE(mesh.loadHeaderChecked(in, error));
    EXPECT_FALSE(mesh.loadDataChecked(in, error));
    EXPECT_STREQ(error.c_str(), "Skinned packet: vertex records run past the block");
}

TEST(SkinnedPacketFuzzCorpus, ReplaysEverySeed) {
    // With the variable set, the seeds are also written to that directory. The replay below uses
    // the seeds built in memory either way.
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) writeSkinnedPacketSeedCorpus(dir);
    const std::vector<std::string> seeds = skinnedPacketSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i) {
        // The deadline needs a name so that it lives until the end of the loop body and covers the
        // harness run; an unnamed temporary would be gone before the run began. Each seed gets its
        // own.
        const ReplayDeadline deadline("skinned packet seed " + std::to_string(i));
        EXPECT_EQ(runModelFuzzHarness(eModelFuzzSkinnedPacket,
                                      reinterpret_cast<const uint8_t*>(seeds[i].data()), seeds[i].size()),
                  0)
            << "seed " << i;
    }
}

} // namespace
} // namespace render_packet_draw_test

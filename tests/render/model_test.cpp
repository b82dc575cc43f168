// Meshes, render packets, morph targets, collision meshes, static models, the
// model cache and model instances: whole and streamed reading, the format
// errors, part matrices and boxes, and the cache's sharing and package chunks.

#include <gtest/gtest.h>

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "fuzz/harnesses/model_fuzz.h"
#include "render/collision_mesh.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/model.h"
#include "core/scratch.h"
#include "render/display_list.h"
#include "render/render_context.h"
#include "sdk/host_gx.h"
#include "tests/support/render_support.h"
#include "render/texture.h"
#include "render/wiirend.h"
#include "sdk/host.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/replay_deadline.h"
#include "tools/formats/model_writers.h"
#include "tools/formats/texture_writers.h"
#include "world/portbvt.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace render_model_test {
namespace {

using namespace testsupport;

// The length is passed along with the pointer, so zero bytes inside the data do not end the stream
// early. Callers pass named strings rather than temporaries, which keeps the pointer valid while
// the stream is being read.
CInStreamMemory streamOf(const std::string& bytes) {
    return CInStreamMemory(bytes.data(), static_cast<int>(bytes.size()));
}

// Reads a mesh's two halves from one stream.
bool readMesh(const MeshDesc& d, CMesh& mesh, DynamicString& error) {
    const std::string bytes = buildMeshHeader(d) + buildMeshData(d);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    // The data half starts where the header half stopped, so the order is fixed. The && ends at
    // the first failure, which leaves that half's message in error.
    return mesh.loadHeaderChecked(in, error) && mesh.loadDataChecked(in, error);
}

// A model of two render parts on two materials, a collision part and a tag,
// animated over four frames: part p of frame f lies at (f, p, 0), turned about
// y by 30 degrees a frame.
SmbModel animatedBoat() {
    // Parts are numbered render parts first, then collision parts, then tags: Hull is 0, Sail 1,
    // Keel 2 and Claiming 3. The tests below use these numbers directly, so adding a part here
    // shifts the ones after it.
    SmbModel m;
    m.materials.resize(2);
    // One material is named by reference and the other is embedded in the model, so a load goes
    // through both kinds. The embedded one is blended, which puts the sail in the transparent pass
    // and leaves the hull in the opaque one.
    m.materials[0].reference = "paint";
    m.materials[1].embedded.diffuse[0] = "sail.tga";
    m.materials[1].embedded.transparencyMode = 8;
    m.renderParts.resize(2);
    m.renderParts[0].name = "Hull";
    // Each render part stretches a different side of its box, the hull to x = -3 and the sail to y
    // = 6, and the keel reaches down to y = -2. A box test can therefore tell from the result
    // which parts were counted.
    m.renderParts[0].mesh.box[0] = -3;
    m.renderParts[1].name = "Sail";
    m.renderParts[1].paletteIndex = 1;
    m.renderParts[1].mesh.box[4] = 6;
    CollisionMeshDesc keel;
    keel.vertices = {{0, -2, 0}, {1, -2, 0}, {0, -2, 1}};
    keel.triangles = {{0, 1, 2}};
    m.collisionParts = {{"Keel", keel}};
    m.tagParts = {"Claiming"};
    m.frameCount = 4;
    m.frameRate = 15.0f;
    for (int f = 0; f < 4; ++f) {
        SmbFrame frame;
        // A quaternion takes half the turning angle. Frame 1 turns by 30 degrees, so half is 15
        // degrees, about 0.262 radians. The seven numbers of a part are w, x, y, z and then its
        // position, and only y of the axis is set.
        const float half = 0.5f * static_cast<float>(f) * 30.0f * 3.14159265f / 180.0f;
        // A frame holds a transform for all four parts, the collision part and the tag included,
        // not just for the two that are drawn.
        for (int p = 0; p < 4; ++p)
            frame.parts.push_back(
                {std::cos(half), 0, std::sin(half), 0, static_cast<float>(f), static_cast<float>(p), 0});
        m.frames.push_back(frame);
    }
    return m;
}

// The smallest useful model: one part, one referenced material, no tags and no animation. The
// refusal tests copy it and damage a single thing, so the error they get can only come from that
// change.
SmbModel staticRock() {
    SmbModel m;
    m.materials.resize(1);
    m.materials[0].reference = "paint";
    m.renderParts.resize(1);
    m.renderParts[0].name = "rock";
    return m;
}

// Each test gets a mounted disc with both models and an empty model cache. A test has to give back
// its cache references before it ends, because CModelCache::kill stops the program when a model is
// still held, as MemoryReport shows.
class ModelDisc : public testing::Test {
protected:
    // The files are written before the mount and the cache is started last. A test that adds files
    // later mounts the disc again before it loads them.
    void SetUp() override {
        MtbMaterial paint;
        paint.diffuse[0] = "paint.tga";
        disc.write("materials\\paint.mtb", buildMtb(paint));
        disc.write("models\\boat.smb", buildSmb(animatedBoat()));
        disc.write("models\\rock.smb", buildSmb(staticRock()));
        const std::string grey = buildTexFromPixels(3, 4, 4, 0, std::vector<uint32_t>(16, 0xFF808080u));
        disc.write("art\\paint.tex", grey);
        disc.write("art\\sail.tex", grey);
        disc.mount();
        // The texture slots outlive a single test, so they are set up only by the first test that
        // finds none.
        if (!slotList) initTexture(2048);
        CModelCache::init();
    }
    void TearDown() override { CModelCache::kill(); }
    TestDisc disc{"models"};
};

// The tolerance absorbs the rounding of sines, cosines and interpolation. It is also tight enough
// to show that a time of 0.00005 is taken as frame 0 exactly, since the x it would otherwise give
// is 0.00005.
void expectNear(const CVector& v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(v.x, x, 1e-5f) << what;
    EXPECT_NEAR(v.y, y, 1e-5f) << what;
    EXPECT_NEAR(v.z, z, 1e-5f) << what;
}

// --- packets and meshes ----------------------------------------------------------------------

TEST(RenderPacket, ReadsBothHalves) {
    // The box is stored as minimum x, y, z and then maximum x, y, z, so index 3 is the maximum x.
    // The first morph target states 2 vertices with 104 bytes, 52 bytes a vertex; the second has
    // none and must still be read as a target.
    MeshDesc d;
    d.box[3] = 7;
    d.vertexCount = 30;
    d.triangleCount = 10;
    d.thirdCount = 5;
    d.morphs = {{3, 1, 2, std::string(104, 'a')}, {4, 2, 0, ""}};
    CMesh mesh;
    DynamicString error;
    ASSERT_TRUE(readMesh(d, mesh, error)) << error.c_str();
    EXPECT_EQ(mesh.box.max.x, 7.0f);
    EXPECT_EQ(mesh.vertexType, 6);
    EXPECT_EQ(mesh.vertexCount, 30);
    EXPECT_EQ(mesh.triangleCount, 10);
    EXPECT_EQ(mesh.thirdCount, 5);
    EXPECT_EQ(mesh.dataSize, 64);
    ASSERT_NE(mesh.data, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mesh.data) % 64, 0u);
    EXPECT_EQ(mesh.getHeader()->version(), 4);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mesh.data) & 0x10000000u, 0x10000000u); // type 6 lives in MEM2
    ASSERT_EQ(mesh.morphTargetCount, 2);
    EXPECT_EQ(mesh.morphTargets[0].index, 3);
    EXPECT_EQ(mesh.morphTargets[0].vertexChannel, 1);
    EXPECT_EQ(mesh.morphTargets[0].getVertexCount(), 2);
    EXPECT_EQ(mesh.morphTargets[0].vertices[103], 'a');
    EXPECT_EQ(mesh.morphTargets[1].getVertexCount(), 0);
    // Freeing also clears the size and the morph target count, so nothing can go on to use counts
    // that no longer have arrays behind them.
    mesh.freeMemory();
    EXPECT_EQ(mesh.dataSize, 0);
    EXPECT_EQ(mesh.morphTargetCount, 0);
    EXPECT_FALSE(mesh.isStreamingDataLoaded());

    // Skinned packets live in MEM1; a packet without morph targets reads nothing after its block.
    MeshDesc skinned;
    skinned.vertexType = 4;
    skinned.data = buildSkinnedBlock(oneTriangleSkin());
    // The four extra bytes catch a reader that goes on looking for morph data when the header
    // states none: the stream must stop exactly four bytes before its end.
    const std::string bytes = buildMeshHeader(skinned) + buildMeshData(skinned) + "tail";
    CInStreamMemory in = streamOf(bytes);
    CMesh s;
    ASSERT_TRUE(s.loadHeaderChecked(in, error) && s.loadDataChecked(in, error)) << error.c_str();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s.data) & 0x10000000u, 0u);
    EXPECT_EQ(in.tell(), static_cast<int>(bytes.size()) - 4);
}

// A table of damaged meshes. Each entry changes one thing in an otherwise valid description, and
// the exact message shows which check caught it. The checked loaders return false with the
// message, while the plain ones end the program with it.
TEST(RenderPacket, RefusesBadHeadersAndBlocks) {
    struct Case {
        const char* what;
        MeshDesc desc;
        const char* error;
    };
    std::vector<Case> cases(9);
    cases[0] = {"mesh version", {}, "CMesh::loadHeader - Bad version 3 must be 2"};
    cases[0].desc.meshVersion = 3;
    cases[1] = {"packet version", {}, "CRenderPacket::loadBinary - Unknown version : 8"};
    cases[1].desc.packetVersion = 8;
    cases[2] = {"vertex type", {}, "Unsupported vertex type.  Please rebuild assets non-incrementally."};
    cases[2].desc.vertexType = 5;
    cases[3] = {"no data", {}, "No data has been stored. Plonk!!"};
    cases[3].desc.data.clear();
    cases[4] = {
        "old block", {}, "Render packet version out of date.  Rebuild all sets/model non-incrementally!"};
    cases[4].desc.data = buildPacketDataBlock(64, 3);
    cases[5] = {
        "short block", {}, "Render packet version out of date.  Rebuild all sets/model non-incrementally!"};
    cases[5].desc.data = buildPacketDataBlock(35);
    cases[6] = {"display list past the block",
                {},
                "Render packet version out of date.  Rebuild all sets/model "
                "non-incrementally!"};
    // The list would start at byte 32 and run 33 bytes, ending at 65, one byte past the 64 byte
    // block.
    cases[6].desc.data[3] = 33; // 32 + 33 > 64
    cases[7] = {"data past the stream", {}, "Unexpected end of file"};
    // The header states about a gigabyte more data than the stream holds. The reader has to answer
    // this with an error instead of taking the stated size at its word.
    cases[7].desc.dataSizeAdjust = 1 << 30;
    cases[8] = {"huge morph target", {}, "CMorphTarget::loadHeader - vertexCount 100000000 is not valid"};
    // The count is refused by the morph target's own check, before the absence of any vertex bytes
    // comes into play.
    cases[8].desc.morphs = {{0, 0, 100000000, ""}};
    for (const Case& c : cases) {
        // The mesh and the message are new for each case, so neither a half-read mesh nor an
        // earlier message can carry over into the next one.
        CMesh mesh;
        DynamicString error;
        EXPECT_FALSE(readMesh(c.desc, mesh, error)) << c.what;
        EXPECT_STREQ(error.c_str(), c.error) << c.what;
    }
    // The fatal entry points stop with the same message.
    MeshDesc old;
    old.vertexType = 5;
    const std::string header = buildMeshHeader(old);
    // The statement runs in a child process, because a fatal stop ends the program. The parent
    // then compares the exit code and matches the text the child printed.
    EXPECT_EXIT(
        {
            CInStreamMemory in = streamOf(header);
            CMesh().loadHeader(in);
        },
        testing::ExitedWithCode(host::kExitFatal), "Unsupported vertex type.");
}

TEST(RenderPacket, StreamedBlocksAreCheckedButNotOwned) {
    CMesh mesh;
    DynamicString error;
    MeshDesc d;
    const std::string header = buildMeshHeader(d);
    CInStreamMemory in = streamOf(header);
    ASSERT_TRUE(mesh.loadHeaderChecked(in, error));
    // The test owns this block from here to the end; the mesh only borrows it. Its 64 bytes match
    // the data size stated by the default header read above.
    void* block = CRenderPacket::allocPacketMemory(64);
    const std::string good = buildPacketDataBlock(64);
    std::memcpy(block, good.data(), 64);
    ASSERT_TRUE(mesh.loadStreamingDataChecked(block, error)) << error.c_str();
    EXPECT_TRUE(mesh.isStreamingDataLoaded());
    mesh.freeStreamingData();
    EXPECT_FALSE(mesh.isStreamingDataLoaded());
    // Reading the block after freeStreamingData shows that the mesh only dropped its pointer. Byte
    // 17 holds the packet version, 4 in a good block.
    EXPECT_EQ(static_cast<uint8_t*>(block)[17], 4); // still the streaming heap's
    // An older version byte makes the same block fail, so a block is checked again at each load
    // and not just the first time.
    static_cast<uint8_t*>(block)[17] = 3;
    EXPECT_FALSE(mesh.loadStreamingDataChecked(block, error));
    EXPECT_STREQ(error.c_str(),
                 "Render packet version out of date.  Rebuild all sets/model non-incrementally!");
    mesh.freeMemory(); // never frees the streamed block
    // The one real release of the block. Had the mesh freed it as well, this would be a second
    // free. The call after it shows that null is accepted.
    CRenderPacket::freePacketMemory(block);
    CRenderPacket::freePacketMemory(nullptr);
}

TEST(RenderPacket, BackEndHelpers) {
    // Every element holds its own index, so the result shows where each one came from.
    float rowVector[16];
    for (int i = 0; i < 16; ++i) rowVector[i] = static_cast<float>(i);
    float gx[12];
    // The 4 by 4 row-vector matrix is transposed and its last column dropped. The first output row
    // is 0, 4, 8, 12, where 12 is the x translation; elements 3, 7, 11 and 15 do not appear.
    markMatrixToGCMatrix(gx, rowVector);
    const float expected[12] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(gx[i], expected[i]) << i;

    // The position matrix is shared by the renderer, so the test first gives it a known value, the
    // identity without translation.
    std::memset(posMatrix[0], 0, sizeof(Mtx));
    posMatrix[0][0][0] = posMatrix[0][1][1] = posMatrix[0][2][2] = 1.0f;
    CVector ahead(0, 0, 1);
    const CVector nudged = getViewLightDirection(ahead);
    // A light pointing straight along z comes back tilted slightly towards y. The expected y is
    // 0.01 divided by the length of (0.01, 0.99), about 0.99005, which gives roughly 0.0101.
    EXPECT_NEAR(nudged.y, 0.01f / std::sqrt(0.01f * 0.01f + 0.99f * 0.99f), 1e-6f);
    posMatrix[0][0][0] = 0.0f; // x turned onto y
    posMatrix[0][1][0] = 1.0f;
    CVector side(1, 0, 0);
    const CVector turned = getViewLightDirection(side);
    // The matrix now sends x to y, so (1, 0, 0) becomes (0, 1, 0). The comparison is exact because
    // this direction gets no tilt.
    EXPECT_EQ(turned.y, 1.0f);
    EXPECT_EQ(turned.x, 0.0f);
}

TEST(MorphTarget, GrowsZeroedAndKeepsItsArray) {
    CMorphTarget t;
    EXPECT_EQ(t.index, -1);
    EXPECT_EQ(t.vertexChannel, -1);
    t.setVertexCount(10);
    // The filler byte makes stale data visible: after shrinking and growing again, any 0x5A past
    // the fourth vertex would be left over from the first use.
    std::memset(t.vertices, 0x5A, 10 * CMorphTarget::kVertexSize);
    uint8_t* array = t.vertices;
    // Shrinking keeps the array and only lowers the count, so growing back to 10 needs no new
    // memory. It does need vertices 4 to 9 cleared, while 0 to 3 keep their bytes.
    t.setVertexCount(4);
    EXPECT_EQ(t.vertices, array);
    EXPECT_EQ(t.getVertexCount(), 4);
    t.setVertexCount(10);
    EXPECT_EQ(t.vertices[4 * CMorphTarget::kVertexSize - 1], 0x5A);
    for (int i = 4 * CMorphTarget::kVertexSize; i < 10 * CMorphTarget::kVertexSize; ++i)
        ASSERT_EQ(t.vertices[i], 0) << i;
    EXPECT_EXIT(t.setVertexCount(-1), testing::ExitedWithCode(host::kExitFatal),
                "CMorphTarget::setMorphCount - -1 is not valid");
    SMorph m;
    // The dirtied entries lie beyond the count of 3, so a reset that cleared only the first three
    // would fail here. An unused slot holds -1, not 0, because 0 is a valid index.
    m.count = 3;
    m.slot[7] = 2;
    m.weight[49] = 1.0f;
    m.reset();
    EXPECT_EQ(m.count, 0);
    for (int i = 0; i < SMorph::kMaxMorphs; ++i) {
        EXPECT_EQ(m.slot[i], -1);
        EXPECT_EQ(m.weight[i], 0.0f);
    }
    // A cut header names the field it could not read.
    const std::string cut = std::string("\x01\x00\x02\x00\x00", 5);
    // The data runs out within the second field, so the message must name vertexChannel and not
    // the index that was read before it.
    CInStreamMemory in = streamOf(cut);
    DynamicString error;
    EXPECT_FALSE(CMorphTarget().loadHeaderChecked(in, error));
    EXPECT_STREQ(error.c_str(), "CMorphTarget::loadHeader - unable to read vertexChannel.");
}

// --- collision meshes ------------------------------------------------------------------------

TEST(CollisionMesh, ReadsVerticesTrianglesAndTree) {
    CollisionMeshDesc d;
    d.code = 12;
    // No single vertex is a corner of the box. Its sides come from different points: -1 and 5 from
    // the last vertex, 2 from the second and 3 from the third.
    d.vertices = {{0, 0, 0}, {2, 0, 0}, {0, 1, 3}, {-1, 5, 0}};
    d.triangles = {{0, 1, 2}, {2, 1, 3}};
    d.triangleByte = 9;
    const std::string bytes = buildCollisionMesh(d) + "after";
    CInStreamMemory in = streamOf(bytes);
    CCollisionMesh mesh;
    DynamicString error;
    ASSERT_TRUE(mesh.loadBinaryChecked(in, error)) << error.c_str();
    EXPECT_EQ(in.tell(), static_cast<int>(bytes.size()) - 5); // the tree is consumed exactly
    EXPECT_EQ(mesh.code, 12);
    EXPECT_EQ(mesh.numVertices, 4);
    EXPECT_EQ(mesh.numTriangles, 2);
    // The indices lie in one flat array, three to a triangle, so entry 5 is the last corner of the
    // second triangle.
    EXPECT_EQ(mesh.triangles[5], 3);
    EXPECT_EQ(mesh.triangleBytes[1], 9);
    ASSERT_NE(mesh.tree, nullptr);
    EXPECT_NE(mesh.tree->root, nullptr);
    expectNear(mesh.bbox.min, -1, 0, 0, "min");
    expectNear(mesh.bbox.max, 2, 5, 3, "max");
    // Four vertices at 12 bytes and two triangles at 7 add 62 bytes to the object itself. The tree
    // is present at this point but does not count towards the figure.
    EXPECT_EQ(mesh.getMemoryUsage(), static_cast<int>(sizeof(CCollisionMesh)) + 4 * 12 + 2 * 7);

    // The second pass of a streamed model reads into the same arrays.
    CVector* vertices = mesh.vertices;
    CInStreamMemory again = streamOf(bytes);
    ASSERT_TRUE(mesh.loadBinaryChecked(again, error)) << error.c_str();
    // The arrays keep their address on the second pass, so pointers taken after the first one stay
    // valid.
    EXPECT_EQ(mesh.vertices, vertices);
}

TEST(CollisionMesh, VerticesWithoutTriangles) {
    CollisionMeshDesc d;
    // The box is built from the vertices alone, so it is correct even when no triangle uses them.
    d.vertices = {{1, 2, 3}, {-4, 0, 1}};
    const std::string bytes = buildCollisionMesh(d);
    CInStreamMemory in = streamOf(bytes);
    CCollisionMesh mesh;
    DynamicString error;
    ASSERT_TRUE(mesh.loadBinaryChecked(in, error)) << error.c_str();
    EXPECT_EQ(in.tell(), static_cast<int>(bytes.size())); // no triangles, no tree
    EXPECT_EQ(mesh.tree, nullptr);
    EXPECT_EQ(mesh.numTriangles, 0);
    expectNear(mesh.bbox.min, -4, 0, 1, "min");
    expectNear(mesh.bbox.max, 1, 2, 3, "max");

    CCollisionMesh fresh;
    fresh.allocMemory(3, 5);
    // The bytes of newly made triangles start as 0xFF, which differs from the 9 that the earlier
    // test reads from a file.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(fresh.triangleBytes[i], 0xFF);
    // Asking for no vertices and no triangles gives up the old arrays and leaves null, not a
    // pointer to an empty array.
    fresh.allocMemory(0, 0);
    EXPECT_EQ(fresh.vertices, nullptr);
}

TEST(CollisionMesh, RefusesWhatItCannotHold) {
    struct Case {
        const char* what;
        CollisionMeshDesc desc;
        const char* error;
    };
    CollisionMeshDesc base;
    base.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    base.triangles = {{0, 1, 2}};
    // All four cases start as copies of the same valid mesh, and each then has one thing changed.
    std::vector<Case> cases(4, Case{"", base, ""});
    cases[0].what = "version";
    cases[0].desc.version = 5;
    cases[0].error = "CCollisionMesh::loadBinary - Bad version 5 must be 6";
    cases[1].what = "index";
    // Three vertices allow the indices 0 to 2, so 3 is the first one out of range.
    cases[1].desc.triangles = {{0, 1, 3}};
    cases[1].error = "CCollisionMesh::loadBinary - Vertex index 3 out of range";
    cases[2].what = "negative count";
    // The adjustment is added to the true count: one triangle less two states -1.
    cases[2].desc.triangleCountAdjust = -2;
    cases[2].error = "CCollisionMesh::loadBinary - Bad counts 3 vertices, -1 triangles";
    cases[3].what = "count past the data";
    // The stated count becomes 100000003. It is refused as a bad count, in the same way as the
    // negative one, so a huge number cannot decide how much memory is asked for.
    cases[3].desc.vertexCountAdjust = 100000000;
    cases[3].error = "CCollisionMesh::loadBinary - Bad counts 100000003 vertices, 1 triangles";
    for (const Case& c : cases) {
        const std::string bytes = buildCollisionMesh(c.desc);
        CInStreamMemory in = streamOf(bytes);
        CCollisionMesh mesh;
        DynamicString error;
        EXPECT_FALSE(mesh.loadBinaryChecked(in, error)) << c.what;
        EXPECT_STREQ(error.c_str(), c.error) << c.what;
    }
    // A second pass must state the counts the arrays hold.
    CCollisionMesh mesh;
    DynamicString error;
    const std::string first = buildCollisionMesh(base);
    CInStreamMemory in = streamOf(first);
    ASSERT_TRUE(mesh.loadBinaryChecked(in, error));
    // The fourth vertex belongs to no triangle, so only the count differs. As the second pass
    // reuses the arrays of the first, a fourth vertex would be written past the end of an array of
    // three.
    CollisionMeshDesc more = base;
    more.vertices.push_back({5, 5, 5});
    const std::string second = buildCollisionMesh(more);
    CInStreamMemory in2 = streamOf(second);
    EXPECT_FALSE(mesh.loadBinaryChecked(in2, error));
    EXPECT_STREQ(error.c_str(), "CCollisionMesh::loadBinary - Counts changed from 3, 1 to 4, 1");
}

// --- static models ---------------------------------------------------------------------------

TEST_F(ModelDisc, LoadsAnAnimatedModel) {
    CModel m;
    DynamicString error;
    ASSERT_TRUE(m.load("boat", error, nullptr)) << error.c_str();
    EXPECT_STREQ(m.name, "boat");
    EXPECT_EQ(m.getRenderPartCount(), 2);
    EXPECT_EQ(m.collisionPartCount, 1);
    EXPECT_EQ(m.tagPartCount, 1);
    EXPECT_EQ(m.getTotalPartCount(), 4);
    EXPECT_EQ(m.frameCount, 4);
    EXPECT_EQ(m.frameRate, 15.0f);
    EXPECT_EQ(m.headerSize % 16, 0);
    EXPECT_STREQ(m.getMaterialForPart(0)->name, "paint");
    EXPECT_EQ(m.getMaterialForPart(1)->transparencyMode, 8);
    // Names match in any letter case. The flag extends the search to collision parts, whose
    // indices follow the render parts, so the keel is found at 2. Tags are reached only through
    // findTagPartByName.
    EXPECT_EQ(m.findPartByName("SAIL", false), 1);
    EXPECT_EQ(m.findPartByName("keel", false), -1);
    EXPECT_EQ(m.findPartByName("keel", true), 2);
    EXPECT_EQ(m.findTagPartByName("claiming"), 3);
    EXPECT_EQ(m.findTagPartByName("hull"), -1);
    // getCollisionPart takes an index into the whole model: 2 is the keel, and 1 gives null
    // because it is a render part. The value -1 picks the first collision part.
    // getCollisionPartByIndex counts from the first collision part instead.
    EXPECT_EQ(m.getCollisionPart(-1), m.collisionParts[0]);
    EXPECT_EQ(m.getCollisionPart(2), m.collisionParts[0]);
    EXPECT_EQ(m.getCollisionPart(1), nullptr);
    EXPECT_EQ(m.getCollisionPartByIndex(0), m.collisionParts[0]);

    // Time is clamped into the frames and interpolated between them.
    expectNear(m.getPartToWorldMatrix(1, 5.7f).extractTrans(), 3, 1, 0, "clamped to frame 3");
    // A time this close to a frame is taken as that frame, with no interpolation: x must be 0, not
    // 0.00005.
    expectNear(m.getPartToWorldMatrix(1, 0.00005f).extractTrans(), 0, 1, 0, "frame 0");
    // Frame 1 lies at x = 1 and frame 2 at x = 2, so a time of 1.25 gives 1 + 0.25 * (2 - 1) =
    // 1.25.
    expectNear(m.getPartToWorldMatrix(1, 1.25f).extractTrans(), 1.25f, 1, 0, "a quarter to frame 2");
    expectNear(m.getPartToWorldMatrix(1, -3.0f).extractTrans(), 0, 1, 0, "negative");
    // A time that is not a number would pass through ordinary less-than and greater-than clamps,
    // as those comparisons are false for it. It must still end up at frame 0.
    expectNear(m.getPartToWorldMatrix(1, std::nanf("")).extractTrans(), 0, 1, 0, "not a number");
    // 1.25 frames of 30 degrees: 37.5 degrees about y.
    const CXForm turned = m.getPartToWorldMatrix(0, 1.25f);
    // Turning the x axis about y by an angle gives (cos, 0, -sin), which is why z is negated
    // before the angle is taken back.
    const CVector x = turned.rotate(CVector(1, 0, 0));
    EXPECT_NEAR(std::atan2(-x.z, x.x) * 180.0f / 3.14159265f, 37.5f, 1e-3f);
    CXForm tag;
    ASSERT_TRUE(m.getTagToBodyMatrix("Claiming", &tag, 2.0f));
    expectNear(tag.extractTrans(), 2, 3, 0, "tag");
    EXPECT_FALSE(m.getTagToBodyMatrix("nowhere", &tag, 0.0f));
    EXPECT_EXIT(m.getPartToWorldMatrix(4, 0.0f), testing::ExitedWithCode(host::kExitFatal),
                "Invalid part index 4");
    // The integer argument selects the overload that takes a frame number. That one does not
    // clamp: 4 is one past the last frame and stops the program, whereas a time given as a float
    // is held within the frames.
    EXPECT_EXIT(m.getPartToWorldMatrix(0, 4), testing::ExitedWithCode(host::kExitFatal),
                "CModel::getPartToWorldMatrix - invalid frameNumber 4");

    // Boxes: render and collision parts that are on; tags never count.
    CBoundingBox3D box;
    // Without transforms, the parts are taken where their meshes lie, not at a frame. The union
    // takes x = -3 from the hull, y = 6 from the sail and y = -2 from the keel.
    m.calcBoundingBox(&box, nullptr, nullptr);
    expectNear(box.min, -3, -2, -1, "all min");
    expectNear(box.max, 1, 6, 1, "all max");
    const bool hullOnly[4] = {true, false, false, true};
    m.calcBoundingBox(&box, nullptr, hullOnly);
    expectNear(box.max, 1, 1, 1, "hull max");
    // With only the tag on, nothing adds to the box, and it comes back as a unit box around the
    // origin, not an inverted or unset one.
    const bool none[4] = {false, false, false, true};
    m.calcBoundingBox(&box, nullptr, none);
    expectNear(box.min, -1, -1, -1, "empty min");
    CXForm moved[4];
    for (CXForm& t : moved) t.setupTranslate(CVector(10, 0, 0));
    m.calcBoundingBox(&box, moved, hullOnly);
    // The transforms given by the caller are applied part by part: the hull's left side moves from
    // -3 to -3 + 10 = 7.
    expectNear(box.min, 7, -1, -1, "moved min");
    // Caching a model that is already loaded succeeds.
    EXPECT_TRUE(m.cache(error, nullptr, true)) << error.c_str();
}

TEST_F(ModelDisc, StaticModelsHaveNoFrames) {
    CModel m;
    DynamicString error;
    ASSERT_TRUE(m.load("rock", error, nullptr)) << error.c_str();
    EXPECT_FALSE(m.isAnimated());
    EXPECT_EQ(m.partTree, nullptr);
    EXPECT_EQ(m.frameQuats, nullptr);
    // Without frames the time does not matter: even 2.5 gives the identity, not an error.
    const CXForm x = m.getPartToWorldMatrix(0, 2.5f);
    CXForm id;
    id.identity();
    EXPECT_TRUE(x == id);
    // One tag makes a model of one frame animated: the file holds the tree and the frame.
    SmbModel tagged = staticRock();
    tagged.tagParts = {"top"};
    // The frame needs an entry for the rock and one for the tag, in part order; the second puts
    // the tag at y = 4.
    tagged.frames = {{{{1, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 4, 0}}}};
    const std::string bytes = buildSmb(tagged);
    CInStreamMemory in = streamOf(bytes);
    CModel t;
    ASSERT_TRUE(t.loadHeader(in, error) && t.loadDataChecked(in, error)) << error.c_str();
    EXPECT_TRUE(t.isAnimated());
    ASSERT_NE(t.partTree, nullptr);
    CXForm top;
    ASSERT_TRUE(t.getTagToBodyMatrix("top", &top, 0.0f));
    expectNear(top.extractTrans(), 0, 4, 0, "tag");
    // The stream must end exactly at the file's end, which shows that the tree and the frame were
    // both read and nothing was left over.
    EXPECT_EQ(in.tell(), static_cast<int>(bytes.size()));
}

TEST_F(ModelDisc, RefusesBadModels) {
    struct Case {
        const char* what;
        SmbModel model;
        const char* error;
    };
    std::vector<Case> cases;
    const char* const versionErrors[5] = {
        "CModel - Incorrect .SMB file version 18 - current version is 19",
        "CModel - Incorrect material file version 24 - current version is 25",
        "CModel - Incorrect mesh file version 1 - current version is 2",
        "CModel - Incorrect render packet file version 8 - current version is 9",
        "CModel - Incorrect collision mesh file version 5 - current version is 6",
    };
    for (int i = 0; i < 5; ++i) {
        // The other four versions stay correct in each case, so the message must come from the
        // check for the one that was lowered.
        Case c{"version", staticRock(), versionErrors[i]};
        c.model.versions[i] -= 1;
        cases.push_back(c);
    }
    Case index{"palette index", staticRock(), "CModel - Part 'rock' uses material 1 of 1"};
    // With one material the only valid index is 0, so 1 is the first bad value.
    index.model.renderParts[0].paletteIndex = 1;
    cases.push_back(index);
    Case huge{"part count", staticRock(),
              "CModel - Counts exceed the file (5000 parts, 1 materials, 1 frames)"};
    // This count is below the fixed limit of 10000, so the check against the size of the file has
    // to catch it.
    huge.model.statedRenderParts = 5000;
    cases.push_back(huge);
    Case tooMany{"over 10,000 parts", staticRock(), "CModel - 10001 render parts, at most 10000"};
    // One above the fixed limit gives the limit's own message, although this count does not fit
    // the file either; the limit is tested first.
    tooMany.model.statedRenderParts = 10001;
    cases.push_back(tooMany);
    Case materials{"material count", staticRock(),
                   "CModel - Bad counts: 1 parts, 0 collision parts, 0 tags, -1 "
                   "materials, 1 frames"};
    materials.model.statedMaterials = -1;
    cases.push_back(materials);
    Case longMaterial{"material name", staticRock(), "Name too long (more than 39 characters)"};
    longMaterial.model.materials[0].reference = std::string(40, 'm');
    cases.push_back(longMaterial);
    Case longPart{"part name", staticRock(), "Name without a terminator within 48 bytes"};
    // A name field has 48 bytes including the closing zero, so 48 letters leave no room for it,
    // and 47 is the longest name that fits.
    longPart.model.renderParts[0].name = std::string(48, 'p');
    cases.push_back(longPart);
    for (const Case& c : cases) {
        const std::string bytes = buildSmb(c.model);
        CInStreamMemory in = streamOf(bytes);
        CModel m;
        DynamicString error;
        // Some faults show in the header and others only in the data, so both halves are tried and
        // either may refuse.
        EXPECT_FALSE(m.loadHeader(in, error) && m.loadDataChecked(in, error)) << c.what;
        EXPECT_STREQ(error.c_str(), c.error) << c.what;
    }
    // Some cases fail after materials have been read, so a refused model must give them back.
    // Checking once at the end is enough, as a reference lost in any case would still be counted
    // here.
    EXPECT_EQ(CMaterialCache::getCount(), 0); // nothing left referenced
}

TEST_F(ModelDisc, NamesUpToFortySevenCharacters) {
    const std::string longest(47, 'n');
    disc.write(("models\\" + longest + ".smb").c_str(), buildSmb(staticRock()));
    disc.mount();
    CModel m;
    DynamicString error;
    EXPECT_TRUE(m.load(longest.c_str(), error, nullptr)) << error.c_str();
    const std::string tooLong(48, 'n');
    // The length is checked before any file is looked for; otherwise the message would say that
    // the file can't be opened.
    EXPECT_FALSE(m.load(tooLong.c_str(), error, nullptr));
    EXPECT_EQ(std::string(error.c_str()), "Name " + tooLong + " is 48 characters long. Max is 47");
    EXPECT_FALSE(CModel().load("missing", error, nullptr));
    EXPECT_STREQ(error.c_str(), "Can't open file models\\missing.smb");
    // A damaged file is named with the reader's reason.
    const std::string whole = buildSmb(staticRock());
    SmbModel older = staticRock();
    older.versions[0] -= 1;
    disc.write("models\\cut.smb", whole.substr(0, whole.size() / 2));
    disc.write("models\\older.smb", buildSmb(older));
    disc.mount();
    EXPECT_FALSE(CModel().load("cut", error, nullptr));
    // What the reader complains about depends on where the cut falls, so only the beginning of the
    // message is compared: rfind with position 0 matches at the start or not at all.
    EXPECT_EQ(std::string(error.c_str()).rfind("Can't read model file models\\cut.smb: ", 0), 0u)
        << error.c_str();
    // The extension in the name is replaced: asking for older.smf opens older.smb, as the message
    // shows.
    EXPECT_FALSE(CModel().load("older.smf", error, nullptr));
    EXPECT_STREQ(error.c_str(),
                 "Can't read model file models\\older.smb: CModel - Incorrect .SMB file version 18 - "
                 "current version is 19");
}

// Display lists run, one per mesh drawn.
int meshesDrawn() {
    // Counts over the whole command log, so a test clears the records before the drawing it wants
    // to measure. The comparison gives 0 or 1, which is added directly.
    int n = 0;
    for (const host::GXCommand& c : host::gxLog()) n += std::strcmp(c.name, "GXCallDisplayList") == 0;
    return n;
}

TEST_F(ModelDisc, DrawsImmediatelyThroughAContextAndOnTheDisplayList) {
    bindRenderer();
    // The scratch memory stays for the whole program, and either drawing test may run first, so it
    // is made only when missing.
    if (!gScratchMemory) initScratchMemory(); // part transforms are built there
    DynamicString error;
    CModel* boat = CModelCache::load("boat", error, nullptr); // an opaque hull, a blended sail
    ASSERT_NE(boat, nullptr) << error.c_str();
    // The collision part and the tag are on as well, yet a single mesh is drawn: only render parts
    // reach the screen.
    const bool sailOnly[4] = {false, true, true, true};

    // Immediately: at time 0, each part under its transform.
    host::gxClearRecords();
    boat->render(nullptr);
    EXPECT_EQ(meshesDrawn(), 2);
    host::gxClearRecords();
    boat->render(sailOnly, 2.5f);
    EXPECT_EQ(meshesDrawn(), 1);

    // Through a render context, pass by pass.
    SRenderContext context;
    context.reset();
    SModelRenderOptions options;
    options.setDefaults();
    CXForm transforms[4];
    boat->getPartToWorldMatrixList(1.0f, transforms);
    // A part is drawn when its status is on and its material's pass is on. With sailOnly and just
    // the opaque pass, the hull fails the first test and the sail the second, so nothing is drawn.
    struct Case {
        bool opaque, transparent;
        const bool* status;
        int drawn;
    } cases[] = {{true, true, nullptr, 2},
                 {true, false, nullptr, 1},
                 {false, true, nullptr, 1},
                 {true, false, sailOnly, 0},
                 {true, true, sailOnly, 1}};
    for (const Case& c : cases) {
        options.renderOpaque = c.opaque;
        options.renderTransparent = c.transparent;
        host::gxClearRecords();
        boat->render(c.status, transforms, context, options);
        EXPECT_EQ(meshesDrawn(), c.drawn) << c.opaque << c.transparent << (c.status != nullptr);
    }

    // Queued: one node whose data lists the parts drawn; nothing to draw, no node.
    CDisplayList list;
    CBoundingBox3D box;
    boat->calcBoundingBox(&box, transforms, nullptr);
    options.setDefaults();
    const bool allOff[4] = {};
    // Adding a node with no parts would be wasted work for the list, so the caller gets null and
    // has to allow for it.
    EXPECT_EQ(boat->addToDisplayList(list, allOff, transforms, box, options), nullptr);
    options.renderOpaque = false;
    const bool hullOnly[4] = {true, false, true, true};
    EXPECT_EQ(boat->addToDisplayList(list, hullOnly, transforms, box, options), nullptr)
        << "the hull is on but its pass is off";
    options.setDefaults();
    CDisplayListNode* node = boat->addToDisplayList(list, nullptr, transforms, box, options);
    ASSERT_NE(node, nullptr);
    // The flags gather the passes of the parts queued, opaque from the hull and translucent from
    // the sail. The model adds eDLNoInstance here; the nodes queued by a model instance below do
    // not carry it.
    EXPECT_EQ(node->flags, eDLOpaque | eDLTranslucent | eDLNoInstance);
    auto* data = static_cast<SModelDisplayListData*>(node->userData);
    // The count covers render parts only. The meshes, materials and transforms are parallel lists,
    // so entry 1 is the sail in all three.
    ASSERT_EQ(data->count, 2);
    EXPECT_EQ(data->meshes()[1], boat->parts[1].mesh);
    EXPECT_EQ(data->materials()[1], boat->getMaterialForPart(1));
    EXPECT_EQ(data->transforms()[1].m[12], transforms[1].m[12]);
    options.renderTransparent = false;
    CDisplayListNode* hull = boat->addToDisplayList(list, nullptr, nullptr, box, options);
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull->flags, eDLOpaque | eDLNoInstance);
    // A null transform list stays null in the node, so code that reads the node has to test for
    // it.
    EXPECT_EQ(static_cast<SModelDisplayListData*>(hull->userData)->transforms(), nullptr);
    host::gxClearRecords();
    list.draw();
    // Two meshes from the first node and one from the second, which holds only the hull.
    EXPECT_EQ(meshesDrawn(), 3);
    // The nodes point at the model's own meshes and materials, so the list is emptied before the
    // last reference is dropped and the model goes with it.
    list.reset();
    CModelCache::removeReference(boat);
}

TEST_F(ModelDisc, AnInstanceDrawsAndQueuesWithItsPartStatus) {
    bindRenderer();
    if (!gScratchMemory) initScratchMemory();
    DynamicString error;
    CModelInstance boat; // an opaque hull, a blended sail
    boat.setModelName("boat");
    ASSERT_TRUE(boat.cache(error, nullptr, true)) << error.c_str();
    // These flags describe the model with both of its passes. They stay the same when the hull is
    // turned off below, as the queued node shows.
    EXPECT_EQ(boat.getDisplayListFlags(), eDLOpaque | eDLTranslucent);
    boat.setPartStatus(0, false); // the hull off

    host::gxClearRecords();
    // The null status makes the instance use its own, so the hull stays hidden.
    boat.render(nullptr, 0);
    EXPECT_EQ(meshesDrawn(), 1) << "immediately, with the status";
    SRenderContext context;
    context.reset();
    SModelRenderOptions options;
    options.setDefaults();
    host::gxClearRecords();
    boat.render(context, options);
    EXPECT_EQ(meshesDrawn(), 1) << "through a context, with the status";

    CDisplayList list;
    CMatrix id;
    id.identity();
    // Whatever is queued until popInstance is shifted by 50 along x; the node's position and
    // centre below both include the shift.
    list.instance(CVector(50, 0, 0), id);
    CDisplayListNode* node = boat.addToDisplayList(list, options);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->flags, eDLOpaque | eDLTranslucent);
    EXPECT_EQ(node->position, CVector(50, 0, 0));
    const CBoundingBox3D& box = boat.getBoundingBox();
    EXPECT_EQ(node->centre, box.center() + CVector(50, 0, 0));
    auto* data = static_cast<SModelDisplayListData*>(node->userData);
    // Only the sail is left, so it moves to entry 0 of the node although it is part 1 of the
    // model.
    ASSERT_EQ(data->count, 1);
    EXPECT_EQ(data->meshes()[0], boat.getModelPtr()->parts[1].mesh);
    ASSERT_NE(data->transforms(), nullptr) << "an animated model gives its part matrices";
    EXPECT_EQ(data->transforms()[0].m[13], boat.getPartToWorldMatrix(1).m[13]);

    // Out of sight: dropped, unless queued without the test and the caller's flags.
    list.visibleVolume.setToBox(CBoundingBox3D{{-1000, -1000, -1000}, {-900, -900, -900}});
    // The visible volume now lies far from the boat near x = 50, so the ordinary call drops it.
    EXPECT_EQ(boat.addToDisplayList(list, options), nullptr);
    CDisplayListNode* forced = boat.addToDisplayListNoTrivialReject(list, eDLFishOnHook, options);
    ASSERT_NE(forced, nullptr);
    // The forced call passes on the caller's flags unchanged, without adding the passes of the
    // model.
    EXPECT_EQ(forced->flags, eDLFishOnHook);
    boat.setPartStatus(1, false);
    EXPECT_EQ(boat.addToDisplayListNoTrivialReject(list, eDLOpaque, options), nullptr) << "no part to draw";
    list.popInstance();
    host::gxClearRecords();
    list.draw();
    // The dropped call and the one with no parts added nothing, so two nodes are left, the first
    // and the forced one, with the sail in each.
    EXPECT_EQ(meshesDrawn(), 2);
}

TEST(ModelHeader, FramesWithoutPartsSizeNothing) {
    // A billion frames of no parts take no bytes in the file: the count alone
    // must not size the frame tables.
    SmbModel m;
    m.frameCount = 1 << 30;
    const std::string bytes = buildSmb(m);
    CInStreamMemory in = streamOf(bytes);
    CModel model;
    DynamicString error;
    // The load must succeed, not fail: tables are sized by frames times parts, and 1 << 30 frames
    // times 0 parts is 0. The small memory figure confirms that nothing was set aside for the
    // frame count.
    ASSERT_TRUE(model.loadHeader(in, error) && model.loadDataChecked(in, error)) << error.c_str();
    EXPECT_EQ(model.frameCount, 1 << 30);
    EXPECT_EQ(model.getTotalPartCount(), 0);
    EXPECT_EQ(model.frameQuats, nullptr);
    EXPECT_LT(model.getMemoryUsage(0, false), 4096);
}

TEST(ModelHeader, PadsToSixteenFromTheChunkStart) {
    // The same model read at offset 0 and after 8 bytes of something else.
    SmbModel rock = staticRock();
    rock.materials[0].reference.clear(); // embedded: no disc needed
    // The dependency name lengthens the header by an amount that is no neat multiple, which gives
    // the padding something to do.
    rock.dependencies = {"models\\rock.max"};
    const std::string bytes = buildSmb(rock);
    // An offset of 8 tells the two ways of padding apart. A header of 100 bytes would end at
    // offset 108. Rounding the offset up to 112 would give a size of 104, which is not a multiple
    // of 16; rounding the length gives 112.
    for (int lead : {0, 8}) {
        const std::string stream = std::string(static_cast<size_t>(lead), 'x') + bytes;
        CInStreamMemory in = streamOf(stream);
        in.seek(lead, 0);
        CModel m;
        DynamicString error;
        ASSERT_TRUE(m.loadHeader(in, error)) << error.c_str();
        EXPECT_EQ(m.headerSize % 16, 0) << lead;
        EXPECT_EQ(in.tell() - lead, m.headerSize) << lead;
        // The data is read straight after the padding, so this fails if the header stopped at the
        // wrong place.
        ASSERT_TRUE(m.loadDataChecked(in, error)) << error.c_str();
    }
}

// --- the cache and instances ------------------------------------------------------------------

TEST_F(ModelDisc, InstancesShareOneEntry) {
    DynamicString error;
    {
        CModelInstance a, b;
        a.setModelName("boat");
        // The name differs only in letter case and must lead to the same cache entry, which then
        // counts two references.
        b.setModelName("BOAT");
        ASSERT_TRUE(a.cache(error, nullptr, true)) << error.c_str();
        ASSERT_TRUE(b.cache(error, nullptr, true)) << error.c_str();
        EXPECT_EQ(a.getModelPtr(), b.getModelPtr());
        EXPECT_EQ(static_cast<CModelCacheEntry*>(a.getModelPtr())->referenceCount, 2);
        CModelInstance rock;
        rock.setModelName("rock");
        ASSERT_TRUE(rock.cache(error, nullptr, true));
        EXPECT_EQ(CModelCache::getCount(), 2);
        b.releaseAssets();
        // One reference is left, so the boat has to stay in the cache.
        EXPECT_EQ(CModelCache::getCount(), 2);
        // The last reference destroys the model; the last live entry takes its slot.
        a.releaseAssets();
        EXPECT_EQ(CModelCache::getCount(), 1);
        // The boat held slot 0 and the rock slot 1. The rock moves down into the gap and its
        // stored index must change with it, or a later removal would act on the wrong slot.
        EXPECT_EQ(CModelCache::getEntry(0), rock.getModelPtr());
        EXPECT_EQ(static_cast<CModelCacheEntry*>(rock.getModelPtr())->index, 0);
    }
    // Leaving the block destroyed the instances, and the rock's gave back its reference without an
    // explicit release.
    EXPECT_EQ(CModelCache::getCount(), 0);
    CModelInstance empty;
    EXPECT_FALSE(empty.cache(error, nullptr, true));
    EXPECT_STREQ(error.c_str(), "No model name specified");
    empty.setModelName("missing");
    EXPECT_FALSE(empty.cache(error, nullptr, true));
    EXPECT_STREQ(error.c_str(), "Can't open file models\\missing.smb");
    // A load that fails must not leave an entry behind.
    EXPECT_EQ(CModelCache::getCount(), 0);
    EXPECT_EXIT(empty.getModelPtr(), testing::ExitedWithCode(host::kExitFatal),
                "Tried to do something with model missing, but modelPtr not set.");
}

TEST_F(ModelDisc, PartStatusAndBoxes) {
    DynamicString error;
    CModelInstance boat;
    boat.setModelName("boat");
    ASSERT_TRUE(boat.cache(error, nullptr, true)) << error.c_str();
    EXPECT_TRUE(boat.getPartStatus(3));
    // findPartByName returns -1 for an unknown name, so its result can be passed on here without a
    // test. Reading the status of -1 stops the program instead.
    boat.setPartStatus(-1, false); // ignored
    EXPECT_EQ(boat.findPartByName("keel"), -1);
    // The pattern reaches every kind of part.
    EXPECT_EQ(boat.enablePartsByNamePattern("h?LL", false), 1);
    EXPECT_EQ(boat.enablePartsByNamePattern("*ee*", false), 1); // the collision part
    EXPECT_FALSE(boat.getPartStatus(0));
    EXPECT_TRUE(boat.getPartStatus(1));
    EXPECT_FALSE(boat.getPartStatus(2));
    EXPECT_EQ(boat.enablePartsByNamePattern("cl?iming", false), 1);
    const CBoundingBox3D& box = boat.getBoundingBox();
    // Only the sail at frame 0 (part 1 lies at (0, 1, 0)).
    expectNear(box.min, -1, 0, -1, "min");
    expectNear(box.max, 1, 7, 1, "max");
    CXForm tag;
    EXPECT_TRUE(boat.getTagToBodyMatrix("Claiming", &tag));
    expectNear(tag.extractTrans(), 0, 3, 0, "tag at frame 0");
    EXPECT_FALSE(boat.getTagToBodyMatrix("none", &tag));
    expectNear(boat.getPartToWorldMatrix(2).extractTrans(), 0, 2, 0, "keel");
    // Valid indices here run from 0 to 3 across all kinds of part, while the number in the message
    // is that of the render parts.
    EXPECT_EXIT(boat.getPartStatus(-1), testing::ExitedWithCode(host::kExitFatal),
                "Invalid part index -1.\nModel boat only has 2 parts.");
    EXPECT_EXIT(boat.setPartStatus(4, true), testing::ExitedWithCode(host::kExitFatal),
                "Invalid part index 4.\nModel boat only has 2 parts.");
}

TEST_F(ModelDisc, PackageChunks) {
    const std::string boat = buildSmb(animatedBoat());
    CInStreamMemory header = streamOf(boat);
    // This chunk brings in the header alone: the parts exist, but their meshes have no data yet.
    CModelCache::packageHandler__ssmf(0, "boat", header);
    CModel* m = CModelCache::findByName("boat");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->headerOnly, 1);
    EXPECT_FALSE(m->parts[0].mesh->isStreamingDataLoaded());
    const int materials = CMaterialCache::getCount();
    CInStreamMemory whole = streamOf(boat);
    CModelCache::packageHandler__smf(0, "boat", whole);
    EXPECT_EQ(CModelCache::findByName("boat"), m); // the same model, header read twice, data once
    EXPECT_EQ(m->headerOnly, 0);
    EXPECT_TRUE(m->parts[0].mesh->isStreamingDataLoaded());
    EXPECT_EQ(CMaterialCache::getCount(), materials); // the second header's materials were released
    // Once whole, a chunk of the same name is not read again.
    CInStreamMemory nothing("", 0);
    // An empty stream would fail if it were read, so coming back from this call shows that the
    // chunk was skipped.
    CModelCache::packageHandler__smf(0, "boat", nothing);
    // Unreferenced chunk models go at the next removeUnused.
    CModelCache::removeUnused(false);
    EXPECT_EQ(CModelCache::getCount(), 0);
    EXPECT_EQ(CMaterialCache::getCount(), 0);

    // A second header with another part count stops the load.
    SmbModel other = animatedBoat();
    other.renderParts.pop_back();
    const std::string changed = buildSmb(other);
    // The first header fixed the part arrays at two render parts, and the second one states a
    // single part. This runs in a child process, so the parent's cache stays empty.
    EXPECT_EXIT(
        {
            CInStreamMemory first = streamOf(boat);
            CModelCache::packageHandler__ssmf(0, "boat", first);
            CInStreamMemory second = streamOf(changed);
            CModelCache::packageHandler__smf(0, "boat", second);
        },
        testing::ExitedWithCode(host::kExitFatal),
        "Model 'boat' in package is corrupt.  CModel::loadHeader - Streaming, but part counts do not match");
}

TEST_F(ModelDisc, TheCacheHoldsTwoHundredFiftySixModels) {
    const std::string rock = buildSmb(staticRock());
    std::vector<CModelInstance*> held;
    DynamicString error;
    for (int i = 0; i < CModelCache::kMaxModels; ++i) {
        const std::string name = "m" + std::to_string(i);
        CInStreamMemory in = streamOf(rock);
        // Models that come from package chunks hold no reference, so this fills the cache with
        // entries that may all be thrown out.
        ASSERT_TRUE(CModelCache::loadPackageChunk(name.c_str(), in, false, error)) << error.c_str();
    }
    // The 257th first removes the unused ones.
    ASSERT_NE(CModelCache::load("rock", error, nullptr), nullptr) << error.c_str();
    EXPECT_EQ(CModelCache::getCount(), 1);
    // Drops the only reference, which destroys the rock and leaves all 256 slots free for the
    // second round.
    CModelCache::removeReference(CModelCache::findByName("rock"));
    for (int i = 0; i < CModelCache::kMaxModels; ++i) {
        const std::string name = "m" + std::to_string(i);
        CInStreamMemory in = streamOf(rock);
        ASSERT_TRUE(CModelCache::loadPackageChunk(name.c_str(), in, false, error));
        // With a reference on each model nothing can be thrown out, so the next load has to fail.
        CModelCache::addReference(CModelCache::findByName(name.c_str()));
    }
    EXPECT_EQ(CModelCache::load("rock", error, nullptr), nullptr);
    EXPECT_STREQ(error.c_str(), "Model cache full. The cache can store a maximum of 256 files.");
    while (CModelCache::getCount() > 0) CModelCache::removeReference(CModelCache::getEntry(0));
}

TEST_F(ModelDisc, MemoryReport) {
    DynamicString error;
    CModel* rock = CModelCache::load("rock", error, nullptr);
    ASSERT_NE(rock, nullptr);
    COutStreamMemory out;
    // The two reports go into one stream: the first is the single summary line, the second the
    // table with its columns and total.
    CModelCache::memoryUsageReport(out, false);
    CModelCache::memoryUsageReport(out, true);
    // The zero ends the text, so that the buffer can be turned into a string.
    out.putChar(0);
    const std::string text = out.getBuffer();
    const int bytes = rock->getMemoryUsage(0, false);
    char expected[512];
    std::snprintf(expected, sizeof(expected),
                  "1 simple models: "
                  "%.1fK\n%-45s%10s%8s%8s\n%-45s%10s%8s%8s\n%-45s%10d%8d%8d\n--------------\n%-45s%10d\n",
                  bytes / 1024.0, "model", "bytes", "parts", "frames", "-----------", "-----", "-----",
                  "------", "rock", bytes, 1, 1, "TOTAL for 1 models", bytes);
    EXPECT_EQ(text, expected);
    // The reference is given back before the exit test, which loads the model anew in its child
    // process and leaves it held on purpose. The parent's cache is then empty for TearDown.
    CModelCache::removeReference(rock);
    EXPECT_EXIT(
        {
            CModelCache::load("rock", error, nullptr);
            CModelCache::kill();
        },
        testing::ExitedWithCode(host::kExitFatal), "1 model left in the smf cache.");
}

TEST(ModelFuzzCorpus, ReplaysEverySeed) {
    // When the variable is set, the seeds are also written to that directory. The replay below
    // does not read them back; it uses the ones built in memory.
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) writeModelSeedCorpus(dir);
    const std::vector<std::string> seeds = modelSeedCorpus();
    // Each seed goes to both harnesses, the one for whole files and the one for package chunks,
    // whichever of them it was made for.
    for (int harness : {eModelFuzzSmbFile, eModelFuzzSmbChunk})
        for (size_t i = 0; i < seeds.size(); ++i) {
            // The deadline lives for one pass of the loop, so each replay has its own time limit
            // and a hang is reported with the number of its seed.
            const ReplayDeadline deadline("model seed " + std::to_string(i));
            EXPECT_EQ(runModelFuzzHarness(harness, reinterpret_cast<const uint8_t*>(seeds[i].data()),
                                          seeds[i].size()),
                      0)
                << "harness " << harness << " seed " << i;
        }
}

} // namespace
} // namespace render_model_test

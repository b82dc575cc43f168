// Fuzz harness bodies and seeds of the material and model readers.

#include "fuzz/harnesses/model_fuzz.h"

#include <cstring>

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "render/material.h"
#include "render/model.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "render/wiirend.h"
#include "core/addr32.h"
#include "sdk/host_gx.h"
#include "sdk/vi.h"
#include "tools/formats/model_writers.h"

namespace testsupport {

namespace {

// A read name always ends inside its field.
bool terminated(const char* field, size_t size) {
    // memchr stops at the field's size, so a name without a terminator is reported without reading
    // past it.
    return std::memchr(field, 0, size) != nullptr;
}

} // namespace

// Returns 1 for a refusal without a message, 2 for an unterminated texture name, 3 for a key count
// out of range and 4 for a stream position past the input. A refusal that gives its reason counts
// as a pass.
int runMaterialFuzzHarness(const uint8_t* data, size_t size) {
    CInStreamMemory in(data, static_cast<int>(size));
    CMaterial m;
    DynamicString error;
    if (!m.loadBinaryChecked(in, error)) return (!error.c_str() || !error.c_str()[0]) ? 1 : 0;
    for (int s = 0; s < CMaterialGen2::kTextureSlots; ++s)
        if (!terminated(m.getTexture(s)->name, sizeof(m.getTexture(s)->name))) return 2;
    // Checked ahead of computeTransform, so that a bad count is reported as 3 before the transform
    // is evaluated. The matrix itself is not compared with anything; the call is there to be
    // exercised.
    if (m.textureTransform.keyCount < 0 || m.textureTransform.keyCount > C2DTransform::kMaxKeys) return 3;
    float matrix[8];
    m.textureTransform.computeTransform(0.5f, matrix);
    return in.tell() <= static_cast<int>(size) ? 0 : 4;
}

namespace {

// What a model that loaded must hold together.
int checkModel(const CModel& m) {
    // The codes here start at 10, which keeps them apart from the load failure's 1 and the chunk
    // harness's 20 and 21.
    if (m.getRenderPartCount() > CModel::kMaxRenderParts) return 10;
    for (int i = 0; i < m.getRenderPartCount(); ++i) {
        if (!m.getMaterialForPart(i)) return 11;
        if (!terminated(m.getPartName(i), CModel::kNameSize)) return 12;
    }
    // The box and the matrices are thrown away; computing them makes the model walk its loaded
    // data, at a time of 0.5 for the matrices.
    CBoundingBox3D box;
    m.calcBoundingBox(&box, nullptr, nullptr);
    for (int i = 0; i < m.getTotalPartCount(); ++i) m.getPartToWorldMatrix(i, 0.5f);
    // The header size must be a multiple of 16: 48 passes, while 50 leaves 2 and gives 13.
    if (m.headerSize % 16 != 0) return 13;
    return 0;
}

// Loads a skinned mesh and, when it loads, draws it straight to the FIFO and
// through the skeletal cache, by identity bones.
int runSkinnedPacket(const uint8_t* data, size_t size) {
    // Bound once per process (the test run may have bound it already).
    if (!APImode) {
        VIInit();
        setupScreen();
        CMini3D::init();
        DynamicString error;
        CMini3D::setAcceleration(error);
    }
    CInStreamMemory in(data, static_cast<int>(size));
    CMesh mesh;
    DynamicString error;
    // Header and data come from one stream, so the data is read from where the header ended, and
    // only if the header loaded.
    if (!mesh.loadHeaderChecked(in, error) || !mesh.loadDataChecked(in, error))
        return (!error.c_str() || !error.c_str()[0]) ? 1 : 0;
    // A mesh of another vertex type may load correctly, but the bone drawing below is only for
    // skinned ones, so it passes undrawn.
    if (mesh.vertexType != CRenderPacket::kVertexTypeSkinned) return 0;
    // Each matrix is three rows of four with ones on the diagonal, which leaves vertices where
    // they are. Every entry of the list is filled before the count is set to kMaxBones, so each
    // bone the count admits has a defined matrix.
    for (CWiiBoneXForm& b : CMini3D::theBoneList) b = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    CMini3D::theBoneCount = CMini3D::kMaxBones;
    // ID 0 is the draw without the cache. ID 1 comes twice so that the second draw can meet what
    // the first one left in the cache.
    for (int id : {0, 1, 1}) {
        CMini3D::boneCacheID = id;
        APIDLLpolyListGCBoneVertex(mesh.data, mesh.vertexCount, nullptr, mesh.triangleCount,
                                   CMini3D::theBoneList, CMini3D::theBoneCount, 0);
    }
    CMini3D::boneCacheID = 0;
    // The cache outlives this call, so blocks made for this mesh are given back before the next
    // input. The block's address has to be read before the entry is reset, or the memory could no
    // longer be freed.
    for (SSkeletalRenderCacheEntry& e : skeletalRenderCacheEntries)
        if (e.block) {
            skeletalHeap.freeMemory(toAddr32(e.block));
            e = SSkeletalRenderCacheEntry{};
        }
    currentFramesLoad = 0;
    host::gxClearRecords();
    return 0;
}

} // namespace

// Each case returns 0 for a pass, and so does an unknown harness number, which runs nothing.
int runModelFuzzHarness(int harness, const uint8_t* data, size_t size) {
    switch (harness) {
    case eModelFuzzMaterial:
        return runMaterialFuzzHarness(data, size);
    case eModelFuzzSmbFile: {
        CInStreamMemory in(data, static_cast<int>(size));
        CModel m;
        DynamicString error;
        if (!m.loadHeader(in, error) || !m.loadDataChecked(in, error))
            return (!error.c_str() || !error.c_str()[0]) ? 1 : 0;
        return checkModel(m);
    }
    case eModelFuzzSmbChunk: {
        // Models cache their materials' textures, which need the slot table.
        if (!slotList) initTexture(2048);
        CModelCache::init();
        DynamicString error;
        // Both passes get the whole input from its first byte, each through a stream of its own:
        // first with the header flag set, then, if that succeeded, without it.
        CInStreamMemory header(data, static_cast<int>(size));
        // Kept until the end instead of returned early, so that the cache and the textures are
        // cleaned up after a failed load too.
        int status = 0;
        if (CModelCache::loadPackageChunk("fuzzed", header, true, error)) {
            CInStreamMemory whole(data, static_cast<int>(size));
            if (CModelCache::loadPackageChunk("fuzzed", whole, false, error)) {
                CModel* m = CModelCache::findByName("fuzzed");
                // A load that reported success but left no model under its name gives 20;
                // otherwise the model gets the same checks as one read from a file.
                status = !m ? 20 : checkModel(*m);
            } else if (!error.c_str() || !error.c_str()[0]) {
                status = 1;
            }
        } else if (!error.c_str() || !error.c_str()[0]) {
            status = 1;
        }
        // A header read twice must not leave references behind: the cache empties.
        if (CModel* m = CModelCache::findByName("fuzzed")) {
            // Taking a reference and giving it back brings the count down to zero again, which is
            // what makes the cache drop the model.
            CModelCache::addReference(m);
            CModelCache::removeReference(m);
        }
        // A cache that is not empty overrides any earlier status, as it would disturb the runs
        // that follow.
        if (CModelCache::getCount() != 0) status = 21;
        // Every texture the run cached goes, as at a level change: the slot
        // table only reclaims slots when it is flushed.
        freeAllTextures();
        return status;
    }
    case eModelFuzzSkinnedPacket:
        return runSkinnedPacket(data, size);
    default:
        return 0;
    }
}

std::vector<std::string> materialSeedCorpus() {
    std::vector<std::string> files;
    MtbMaterial plain;
    files.push_back(buildMtb(plain));
    MtbMaterial full;
    full.dependencies = {"art\\a.tif", "materials\\a.mat"};
    full.diffuse[0] = "a.tga";
    full.specular[1] = "b.tga";
    full.emboss[2] = "c.tga";
    full.transformFlags = 0x1F;
    full.columns = 4;
    full.rows = 2;
    full.keys = {{1, 0.0f}, {3, 0.5f}, {7, 1.0f}};
    files.push_back(buildMtb(full));
    // A copy of the full material with 0 columns and -3 rows, for a texture grid that has no cells
    // to divide by or step through.
    MtbMaterial zeroGrid = full;
    zeroGrid.columns = 0;
    zeroGrid.rows = -3;
    files.push_back(buildMtb(zeroGrid));
    MtbMaterial manyKeys = full;
    // The material still has three keys while its key count is adjusted by 1 << 20, or 1,048,576,
    // which aims at the limit kMaxKeys.
    manyKeys.keyCountAdjust = 1 << 20;
    files.push_back(buildMtb(manyKeys));
    // Names without terminators aim at the check that returns 2.
    MtbMaterial unterminated;
    unterminated.terminateNames = false;
    files.push_back(buildMtb(unterminated));
    files.push_back("");
    return withDamage(files);
}

void writeMaterialSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "material", materialSeedCorpus());
}

std::vector<std::string> modelSeedCorpus() {
    std::vector<std::string> files;
    SmbModel plain;
    plain.materials.resize(1);
    plain.renderParts.resize(2);
    plain.renderParts[0].name = "hull";
    plain.renderParts[1].name = "mast";
    files.push_back(buildSmb(plain));
    SmbModel rich = plain;
    rich.dependencies = {"models\\boat.max"};
    rich.materials.resize(2);
    rich.materials[1].embedded.diffuse[0] = "sail.tga";
    // The second part uses the second material. That index is valid only because the palette was
    // resized to two above.
    rich.renderParts[1].paletteIndex = 1;
    rich.renderParts[1].mesh.vertexType = 4;
    rich.renderParts[1].mesh.data = buildSkinnedBlock(oneTriangleSkin());
    rich.renderParts[1].mesh.morphs = {{1, 0, 2, std::string(104, '\x11')}};
    CollisionMeshDesc hull;
    hull.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 1, 1}};
    hull.triangles = {{0, 1, 2}, {1, 3, 2}};
    rich.collisionParts = {{"hull_coll", hull}};
    rich.tagParts = {"Claiming"};
    rich.frameCount = 3;
    files.push_back(buildSmb(rich));
    SmbModel huge = plain;
    // States 268,435,456 render parts where the model has two, so a reader that trusted the number
    // would run far past the input.
    huge.statedRenderParts = 1 << 28;
    files.push_back(buildSmb(huge));
    SmbModel badIndex = plain;
    // The palette holds one material, so only index 0 is valid and 5 points outside it.
    badIndex.renderParts[1].paletteIndex = 5;
    files.push_back(buildSmb(badIndex));
    SmbModel bigMesh = plain;
    bigMesh.renderParts[0].mesh.dataSizeAdjust = 1 << 30;
    files.push_back(buildSmb(bigMesh));
    SmbModel shortList = plain;
    shortList.renderParts[0].mesh.data = buildPacketDataBlock(40);
    shortList.renderParts[0].mesh.data[3] = 100; // a display list past the block
    files.push_back(buildSmb(shortList));
    SmbModel framesOnly;
    framesOnly.frameCount = 1 << 30; // frames of nothing: no bytes to read
    files.push_back(buildSmb(framesOnly));
    return withDamage(files);
}

// The seeds are built once and written twice, as the file and chunk harnesses start from the same
// bytes.
void writeModelSeedCorpus(const std::string& dir) {
    const std::vector<std::string> seeds = modelSeedCorpus();
    writeSeedFiles(dir, "smb_file", seeds);
    writeSeedFiles(dir, "smb_chunk", seeds);
}

std::vector<std::string> skinnedPacketSeedCorpus() {
    std::vector<SkinnedBlockDesc> blocks(4, oneTriangleSkin());
    blocks[1].compressed = true;
    blocks[2].indexKind = 2;
    // This block mixes bone counts: vertex 1 has two bones of weight 0.5 and vertex 2 four of
    // 0.25, so each adds up to 1. Under identity bones the blend returns the listed position, for
    // example 0.5 + 0.5 = 1 in x for vertex 1.
    blocks[3].vertices[1].bones = {{{1, 0, 0}, 0.5f, 0}, {{1, 0, 0}, 0.5f, 1}};
    blocks[3].vertices[2].bones = {
        {{0, 1, 0}, 0.25f, 0}, {{0, 1, 0}, 0.25f, 1}, {{0, 1, 0}, 0.25f, 2}, {{0, 1, 0}, 0.25f, 3}};
    std::vector<std::string> files;
    for (const SkinnedBlockDesc& b : blocks) {
        MeshDesc d;
        d.vertexType = 4;
        d.data = buildSkinnedBlock(b);
        // Header and data are joined without a gap because runSkinnedPacket reads both from one
        // stream.
        files.push_back(buildMeshHeader(d) + buildMeshData(d));
    }
    return withDamage(files);
}

void writeSkinnedPacketSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "skinned_packet", skinnedPacketSeedCorpus());
}

} // namespace testsupport

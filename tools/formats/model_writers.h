// Writers of the renderer's binary assets: material bodies and ".mtb" files,
// material references, render packet data blocks, meshes with morph targets,
// collision meshes and ".smb" static models. Fields that a reader checks can be
// set to wrong values, so tests and fuzz seeds can build damaged files. No test
// framework here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/formats/bvt_writers.h"

namespace testsupport {

struct MtbWaveform {
    int32_t version = 1;
    int32_t type = 0;
    float bias = 0, amplitude = 0, frequency = 1, phaseShift = 0;
};

struct MtbMaterial {
    int32_t version = 25;
    std::vector<std::string> dependencies;
    std::string diffuse[3], specular[3], emboss[3], extra;
    int32_t transparencyMode = 0;
    int32_t clampMode = 0;
    uint32_t flags = 0;
    float maxSpecularPower = 128.0f;
    float embossTexelOffset = 4.0f;
    uint32_t uvChannelBits = 0x29500; // the slots' default channels
    int32_t renderReady = 1;
    // The texture transform, as reset.
    int32_t transformVersion = 1;
    int32_t transformFlags = 0;
    MtbWaveform controllers[6] = {{1, 0, 0, 1, 0, 0}, {}, {1, 0, 1, 1, 0, 0}, {1, 0, 1, 1, 0, 0}, {}, {}};
    int32_t columns = 1, rows = 1;
    std::vector<std::pair<int32_t, float>> keys;
    int32_t keyCountAdjust = 0; // added to the stored key count
    bool terminateNames = true; // false: texture names fill their 64 bytes
};

// A material body whose first byte lies at `offset` of its stream (the
// dependency list pads to a multiple of 4 counted from the stream's start).
std::string buildMaterialBody(const MtbMaterial& m, size_t offset = 0);
// A ".mtb" file: the body at offset 0.
inline std::string buildMtb(const MtbMaterial& m) {
    return buildMaterialBody(m, 0);
}
// A material as a model stream holds it at `offset`: a reference (the name,
// zero-padded to a multiple of 4) or an embedded material (a word, the body).
std::string buildMaterialReference(const std::string& name);
std::string buildEmbeddedMaterial(const MtbMaterial& m, size_t offset);

// A render packet's data block: the 32-byte packet header (platform version in
// byte 17) followed by filler, `size` bytes in all.
std::string buildPacketDataBlock(int size, uint8_t platformVersion = 4);

// A display list in the graphics processor's encoding as the sdk reads it: a
// byte of 0 (no operation), the draw command (the primitive, 0x90 for
// triangles, with the vertex format in its low bits), the 16-bit big-endian
// vertex count at list offset 2, then the vertex data, padded to a multiple
// of 32 with zeros.
std::string buildGXDisplayList(uint16_t count, const std::string& vertexData, uint8_t vertexFormat,
                               uint8_t primitive = 0x90);

// A GX render packet's block in the game's display-list encoding: the header,
// a display list of one draw command (a byte of 0, the triangles byte with the
// packet's vertex format in its low bits, the 16-bit big-endian vertex count at
// list offset 2, then the vertex data), padded to a multiple of 32 with zeros,
// then the vertex array of an indexed packet.
struct GXPacketDesc {
    uint32_t dataFlags = 0;
    uint8_t stride = 0;
    uint8_t positionFraction = 0, texCoord0Fraction = 0, texCoord1Fraction = 0;
    uint8_t uvSetAFraction = 0, uvSetBFraction = 0;
    uint8_t indexKind = 0; // 1 = 8-bit, 2 = 16-bit, else direct
    uint8_t vertexFormat = 0;
    uint8_t platformVersion = 4;
    uint16_t listVertexCount = 0;
    std::string listData;    // the draw command's vertex data
    std::string vertexArray; // an indexed packet's interleaved array
};
std::string buildGXPacketBlock(const GXPacketDesc& p);

// A GX packet's block drawing triangles with direct vertices: each corner's
// position, normal and texture coordinate as big-endian floats in vertex
// format 0, the corners of every triangle in turn.
struct DirectVertex {
    float position[3];
    float normal[3];
    float texCoord[2];
};
std::string buildDirectTrianglePacket(const std::vector<DirectVertex>& vertices,
                                      const std::vector<std::array<int, 3>>& triangles);

// The six faces of a box (minimum x y z, then maximum), four corners and two
// triangles a face, each wound counter-clockwise seen from outside.
struct BoxFaces {
    std::vector<DirectVertex> vertices;
    std::vector<std::array<int, 3>> triangles;
};
BoxFaces boxFaces(const std::array<float, 6>& box);

// A skinned packet's block: the header, a display list whose vertices name one
// record for position, normal and texture coordinate, then the vertex records.
struct SkinnedBone {
    float position[3]; // in the bone's space
    float weight;
    uint8_t bone;
};
struct SkinnedVertex {
    std::vector<SkinnedBone> bones; // 1 to 4
    float normal[3];
    float texCoord[2];
    uint8_t storedCount = 0; // the stored bone count; 0 writes bones.size()
};
struct SkinnedBlockDesc {
    bool compressed = false;
    int outputSizeAdjust = 0; // added to the stated output vertex size
    uint8_t positionFraction = 8, texCoordFraction = 10;
    uint8_t indexKind = 1;
    std::vector<SkinnedVertex> vertices;
    std::vector<int> indices; // three per triangle, each the record of the vertex
};
std::string buildSkinnedBlock(const SkinnedBlockDesc& d);
// One triangle of three one-bone vertices on bone 0 at (0,0,0), (1,0,0), (0,1,0).
SkinnedBlockDesc oneTriangleSkin();
// A box's faces wholly on one bone of the packet's palette; the box is where
// the faces lie in the model at rest.
SkinnedBlockDesc boxSkin(const std::array<float, 6>& box, uint8_t bone);

struct MorphTargetDesc {
    int16_t index = 0;
    int32_t channel = 0;
    int32_t vertexCount = 0;
    std::string vertices; // vertexCount x 52 bytes unless damaged on purpose
};

struct MeshDesc {
    int32_t meshVersion = 2;
    float box[6] = {-1, -1, -1, 1, 1, 1};
    int32_t packetVersion = 9;
    int32_t vertexType = 6;
    int32_t vertexCount = 3, triangleCount = 1, thirdCount = 0;
    std::vector<MorphTargetDesc> morphs;
    std::string data = buildPacketDataBlock(64);
    int64_t dataSizeAdjust = 0; // added to the stated data size
};
std::string buildMeshHeader(const MeshDesc& m);
// The render packet's own header (version on), as a mesh or a bone packet ends.
std::string buildRenderPacketHeader(const MeshDesc& m);
std::string buildMeshData(const MeshDesc& m);
// A mesh drawing a box's faces with direct vertices, its box the box.
MeshDesc boxMesh(const std::array<float, 6>& box);

struct CollisionMeshDesc {
    int32_t version = 6;
    int32_t code = 0;
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::array<uint16_t, 3>> triangles;
    uint8_t triangleByte = 0;
    int64_t vertexCountAdjust = 0, triangleCountAdjust = 0; // added to the stated counts
};
// The mesh and, when it has vertices and triangles, a tree built over them.
std::string buildCollisionMesh(const CollisionMeshDesc& c);

struct SmbMaterial {
    std::string reference; // a material reference when not empty
    MtbMaterial embedded;  // otherwise this body, embedded
};

struct SmbRenderPart {
    std::string name;
    int32_t paletteIndex = 0;
    MeshDesc mesh;
};

struct SmbFrame {
    // Per part: rotation quaternion w, x, y, z, then the position.
    std::vector<std::array<float, 7>> parts;
};

struct SmbModel {
    int32_t versions[5] = {19, 25, 2, 9, 6};
    std::vector<std::string> dependencies;
    std::vector<SmbMaterial> materials;
    std::vector<std::pair<std::string, CollisionMeshDesc>> collisionParts;
    std::vector<std::string> tagParts;
    float box[6] = {-1, -1, -1, 1, 1, 1};
    std::vector<SmbRenderPart> renderParts;
    int32_t frameCount = 1;
    float frameRate = 30.0f;
    std::vector<SmbFrame> frames; // written when frameCount > 1 or there are tag parts
    // Stated counts, when set, replace the real ones in the header.
    std::optional<int64_t> statedRenderParts, statedMaterials;
};
std::string buildSmb(const SmbModel& m);

// A model name ("RODS\\ROD.dfm") without its folders and extension ("ROD"),
// and with its extension replaced ("RODS\\ROD.bfm"), as the writers place
// the files a name is looked up by.
std::string modelNameStem(const std::string& name);
std::string modelNameWithExtension(const std::string& name, const char* extension);

} // namespace testsupport

// Writers of material bodies, render packets, meshes, collision meshes and
// static models.

#include "tools/formats/model_writers.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "tools/formats/format_writers.h"
#include "tools/formats/text_writers.h"

namespace testsupport {

namespace {

// A zero-padded name field; a name of `size` characters or more fills it
// without a terminator, as does `fill`, which pads with 'x' instead of zeros.
void appendName(std::string& out, const std::string& name, size_t size, bool fill = false) {
    std::string field(size, fill ? 'x' : '\0');
    // The copy stops at `size`, so a longer name is cut and the fields after it keep their
    // offsets.
    std::memcpy(field.data(), name.data(), std::min(name.size(), size));
    out += field;
}

// Takes 64 bits so that a count plus its adjustment can be summed first; the cast then keeps the
// low 32 bits, so -1 is written as 0xFFFFFFFF.
void appendInt(std::string& out, int64_t v) {
    appendLittle32(out, static_cast<uint32_t>(v));
}

// `offset` is the stream position of the first byte of `out`, not of the list. With offset 4 and 9
// bytes in `out` the position is 13, so three zeros follow.
void appendDependencies(std::string& out, const std::vector<std::string>& files, size_t offset) {
    out += buildAssetDependencyList(files);
    while ((offset + out.size()) % 4) out += '\0';
}

} // namespace

std::string buildMaterialBody(const MtbMaterial& m, size_t offset) {
    std::string out;
    appendInt(out, m.version);
    // Padding counts from the stream's start: measure from the body's offset.
    std::string deps;
    // The 4 is the version word just written; `deps` starts empty, so its own size counts from the
    // list's first byte.
    appendDependencies(deps, m.dependencies, offset + 4);
    out += deps;
    // The names are interleaved by layer, not by kind: diffuse, specular and emboss of layer 0,
    // then those of layer 1. With `extra` that makes ten fields of 64 bytes, 640 in all.
    for (int layer = 0; layer < 3; ++layer) {
        appendName(out, m.diffuse[layer], 64, !m.terminateNames);
        appendName(out, m.specular[layer], 64, !m.terminateNames);
        appendName(out, m.emboss[layer], 64, !m.terminateNames);
    }
    appendName(out, m.extra, 64, !m.terminateNames);
    appendInt(out, m.transparencyMode);
    appendInt(out, m.clampMode);
    appendLittle32(out, m.flags);
    appendLittleFloat(out, m.maxSpecularPower);
    appendLittleFloat(out, m.embossTexelOffset);
    appendLittle32(out, m.uvChannelBits);
    appendInt(out, m.renderReady);
    appendInt(out, m.transformVersion);
    appendInt(out, m.transformFlags);
    // Each of the six controllers takes 24 bytes, two words and four floats, and is written
    // whether or not it differs from the defaults.
    for (const MtbWaveform& c : m.controllers) {
        appendInt(out, c.version);
        appendInt(out, c.type);
        appendLittleFloat(out, c.bias);
        appendLittleFloat(out, c.amplitude);
        appendLittleFloat(out, c.frequency);
        appendLittleFloat(out, c.phaseShift);
    }
    appendInt(out, m.columns);
    appendInt(out, m.rows);
    // Only the stated count is adjusted; the loop below writes the real keys. Two keys with an
    // adjustment of 1 state 3 but are followed by 16 bytes.
    appendInt(out, static_cast<int64_t>(m.keys.size()) + m.keyCountAdjust);
    for (const auto& k : m.keys) {
        appendInt(out, k.first);
        appendLittleFloat(out, k.second);
    }
    return out;
}

std::string buildMaterialReference(const std::string& name) {
    std::string out = name;
    // The terminator goes in before the padding, so a name of four characters takes 8 bytes and
    // one of three takes 4. The padding counts from the name's own start, which keeps a stream
    // aligned only if it was aligned before.
    out += '\0';
    while (out.size() % 4) out += '\0';
    return out;
}

std::string buildEmbeddedMaterial(const MtbMaterial& m, size_t offset) {
    // The zero word moves the body on by four bytes, and the body must be told so, since its
    // dependency padding depends on its place in the stream.
    return std::string(4, '\0') + buildMaterialBody(m, offset + 4);
}

// `size` must not be negative, as it is cast to an unsigned length. A block of 17 bytes or fewer
// has no room for the version byte and is all zeros.
std::string buildPacketDataBlock(int size, uint8_t platformVersion) {
    std::string out(static_cast<size_t>(size), '\0');
    // The filler starts after the header and differs from byte to byte, wrapping at 256: byte 32
    // holds 224, byte 36 holds 252 and byte 37 holds 3.
    for (int i = 32; i < size; ++i) out[static_cast<size_t>(i)] = static_cast<char>(i * 7);
    if (size > 17) out[17] = static_cast<char>(platformVersion);
    return out;
}

namespace {

// Only the low 16 bits of `v` are kept, so a negative value comes out in two's complement: -256 is
// written as FF 00.
void appendBig16(std::string& out, int v) {
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
}

void appendBig32(std::string& out, uint32_t v) {
    appendBig16(out, static_cast<int>(v >> 16));
    appendBig16(out, static_cast<int>(v & 0xFFFF));
}

// A fixed-point value, truncated like the console's converters.
int fixed(float v, int fraction) {
    // With fraction 8, 1.5 becomes 384. Nothing is clamped here, and callers write 16 bits, so the
    // value must fit: with fraction 13 the range is -4 to just under 4, and 8.0 would be written
    // as 0.
    return static_cast<int>(v * static_cast<float>(1 << fraction));
}

// The header's first 21 bytes in the given fields, 32 in all.
std::string packetHeader(uint32_t listSize, uint32_t dataFlags, const uint8_t (&bytes12to20)[9]) {
    // The two words and four zero bytes fill offsets 0 to 11, so entry n of the array lands at
    // offset 12 + n; entry 5, the platform version, is at 17, where buildPacketDataBlock puts it
    // too.
    std::string out;
    appendBig32(out, listSize);
    appendBig32(out, dataFlags);
    out.append(4, '\0');
    for (uint8_t b : bytes12to20) out += static_cast<char>(b);
    out.append(11, '\0');
    return out;
}

} // namespace

std::string buildGXDisplayList(uint16_t count, const std::string& vertexData, uint8_t vertexFormat,
                               uint8_t primitive) {
    std::string list;
    list += '\0';
    // The masks keep the two parts of the command byte apart: 0x90 with format 5 gives 0x95, and a
    // format above 7 cannot change the primitive.
    list += static_cast<char>((primitive & 0xF8) | (vertexFormat & 7));
    // The count is written as given and not checked against `vertexData`. The four bytes so far
    // count towards the padding: 28 bytes of vertex data fill one 32-byte unit, 29 need two.
    appendBig16(list, count);
    list += vertexData;
    while (list.size() % 32) list += '\0';
    return list;
}

std::string buildGXPacketBlock(const GXPacketDesc& p) {
    // The list is built first because the header states its size, padding included. That size puts
    // the vertex array at 32 + list size, again a multiple of 32.
    const std::string list = buildGXDisplayList(p.listVertexCount, p.listData, p.vertexFormat);
    // The order here is the order of header bytes 12 to 20, not that of the fields in
    // GXPacketDesc.
    const uint8_t bytes[9] = {p.stride,        p.positionFraction, p.texCoord0Fraction, p.indexKind,
                              p.vertexFormat,  p.platformVersion,  p.texCoord1Fraction, p.uvSetAFraction,
                              p.uvSetBFraction};
    return packetHeader(static_cast<uint32_t>(list.size()), p.dataFlags, bytes) + list + p.vertexArray;
}

std::string buildDirectTrianglePacket(const std::vector<DirectVertex>& vertices,
                                      const std::vector<std::array<int, 3>>& triangles) {
    GXPacketDesc p;
    // The count is stored in 16 bits, so 21845 triangles (65535 corners) are the most it can
    // state.
    p.listVertexCount = static_cast<uint16_t>(3 * triangles.size());
    for (const std::array<int, 3>& t : triangles)
        for (int corner : t) {
            // Shared vertices are written out again for each corner that uses them, 32 bytes a
            // time. A corner outside the list, negative ones included, makes at() throw. One
            // triangle gives 96 bytes of data, a list of 128 and a block of 160.
            const DirectVertex& v = vertices.at(static_cast<size_t>(corner));
            for (float f : v.position) appendBig32(p.listData, std::bit_cast<uint32_t>(f));
            for (float f : v.normal) appendBig32(p.listData, std::bit_cast<uint32_t>(f));
            for (float f : v.texCoord) appendBig32(p.listData, std::bit_cast<uint32_t>(f));
        }
    return buildGXPacketBlock(p);
}

BoxFaces boxFaces(const std::array<float, 6>& box) {
    // Corners are not shared between faces, since each face needs its own normal: 24 vertices and
    // 12 triangles in all. The low face of an axis comes before its high face, and x comes before
    // y and z. The minimum must come first in `box`, or the normals point inwards.
    BoxFaces faces;
    for (int axis = 0; axis < 3; ++axis) {
        // The face's own axes u and v, with u x v along the box's axis.
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        for (int side = 0; side < 2; ++side) {
            const float sign = side ? 1.0f : -1.0f;
            // The index of this face's first corner, taken before its four vertices are added; the
            // triangles below count from it.
            const int first = static_cast<int>(faces.vertices.size());
            const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (const auto& c : corners) {
                DirectVertex vertex{};
                // Adding 3 to an axis number turns the index of its minimum into that of its
                // maximum. For the high x face and corner (1, 0), u is y and v is z, so the
                // position is box[3], box[4], box[2].
                vertex.position[axis] = box[static_cast<size_t>(axis + 3 * side)];
                vertex.position[u] = box[static_cast<size_t>(u + 3 * static_cast<int>(c[0]))];
                vertex.position[v] = box[static_cast<size_t>(v + 3 * static_cast<int>(c[1]))];
                vertex.normal[axis] = sign;
                vertex.texCoord[0] = c[0];
                vertex.texCoord[1] = c[1];
                faces.vertices.push_back(vertex);
            }
            // Counter-clockwise about +axis; the low face turns the other way.
            if (side)
                faces.triangles.insert(faces.triangles.end(),
                                       {{first, first + 1, first + 2}, {first, first + 2, first + 3}});
            else
                faces.triangles.insert(faces.triangles.end(),
                                       {{first, first + 2, first + 1}, {first, first + 3, first + 2}});
        }
    }
    return faces;
}

std::string buildSkinnedBlock(const SkinnedBlockDesc& d) {
    std::string indices;
    for (int i : d.indices)
        for (int k = 0; k < 3; ++k) {
            // A corner names the same record three times, for position, normal and texture
            // coordinate, so it takes 6 bytes with 16-bit indices and 3 otherwise. An 8-bit index
            // keeps only its low byte, so more than 256 records need kind 2.
            if (d.indexKind == 2)
                appendBig16(indices, i);
            else
                indices += static_cast<char>(i);
        }
    // Float vertices are drawn in vertex format 0; compressed ones in the
    // format whose position fraction is the block's (1, 3 or 5).
    const uint8_t format = !d.compressed              ? 0
                           : d.positionFraction == 13 ? 5
                           : d.positionFraction == 10 ? 3
                                                      : 1;
    // The count is of corners, not of stored indices: one triangle states 3 although its data
    // holds nine.
    const std::string list = buildGXDisplayList(static_cast<uint16_t>(d.indices.size()), indices, format);
    const int outputSize = (d.compressed ? 13 : 32) + d.outputSizeAdjust;
    // Byte 16 holds 1 or 0 for compressed here, while the list's own command carries the vertex
    // format: with fraction 13 the byte is 1 and the command uses format 5.
    const uint8_t bytes[9] = {static_cast<uint8_t>(outputSize),
                              d.positionFraction,
                              d.texCoordFraction,
                              d.indexKind,
                              static_cast<uint8_t>(d.compressed ? 1 : 0),
                              4,
                              0,
                              0,
                              0};
    std::string out = packetHeader(static_cast<uint32_t>(list.size()), 0, bytes) + list;
    for (const SkinnedVertex& v : d.vertices) {
        // A stored count other than 0 replaces the real one without changing what follows, so the
        // two can disagree. Records vary in length: 20 bytes with one bone and 9 more for each
        // further bone.
        out += static_cast<char>(v.storedCount ? v.storedCount : v.bones.size());
        // Values are grouped by kind, not by bone: all positions, then all weights, and the bone
        // numbers only after the normal. The loops over the bones must therefore stay separate.
        for (const SkinnedBone& b : v.bones)
            for (float c : b.position) appendBig16(out, fixed(c, d.positionFraction));
        // Weights share the position's fraction, so a full weight is 256 with fraction 8 and 8192
        // with fraction 13.
        for (const SkinnedBone& b : v.bones) appendBig16(out, fixed(b.weight, d.positionFraction));
        // 1.0 scales to 32768, which in 16 signed bits would read as -32768 and turn the normal
        // round; the limit keeps it at 32767. -1.0 fits as it is.
        for (float c : v.normal) appendBig16(out, std::min(fixed(c, 15), 32767));
        for (const SkinnedBone& b : v.bones) out += static_cast<char>(b.bone);
        for (float c : v.texCoord) appendBig16(out, fixed(c, 10));
    }
    return out;
}

SkinnedBlockDesc oneTriangleSkin() {
    SkinnedBlockDesc d;
    // The corners run counter-clockwise about +z, which agrees with the normal (0, 0, 1) given to
    // each; x and y serve as texture coordinates too.
    const float corners[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (const auto& c : corners)
        d.vertices.push_back({{{{c[0], c[1], c[2]}, 1.0f, 0}}, {0, 0, 1}, {c[0], c[1]}});
    d.indices = {0, 1, 2};
    return d;
}

SkinnedBlockDesc boxSkin(const std::array<float, 6>& box, uint8_t bone) {
    const BoxFaces faces = boxFaces(box);
    SkinnedBlockDesc d;
    // Positions are copied unchanged with full weight. With the default fraction of 8 they must
    // lie from -128 to just under 128, and the 24 records fit 8-bit indices.
    for (const DirectVertex& v : faces.vertices)
        d.vertices.push_back({{{{v.position[0], v.position[1], v.position[2]}, 1.0f, bone}},
                              {v.normal[0], v.normal[1], v.normal[2]},
                              {v.texCoord[0], v.texCoord[1]}});
    for (const std::array<int, 3>& t : faces.triangles) d.indices.insert(d.indices.end(), t.begin(), t.end());
    return d;
}

MeshDesc boxMesh(const std::array<float, 6>& box) {
    const BoxFaces faces = boxFaces(box);
    MeshDesc m;
    std::copy(box.begin(), box.end(), m.box);
    // These state the 24 distinct vertices and 12 triangles, while the display list in `data`
    // draws 36 corners.
    m.vertexCount = static_cast<int32_t>(faces.vertices.size());
    m.triangleCount = static_cast<int32_t>(faces.triangles.size());
    m.data = buildDirectTrianglePacket(faces.vertices, faces.triangles);
    return m;
}

std::string buildMeshHeader(const MeshDesc& m) {
    std::string out;
    appendInt(out, m.meshVersion);
    for (float f : m.box) appendLittleFloat(out, f);
    // Headers and data are built apart because buildSmb writes the headers of all render parts
    // before the data of the first.
    return out + buildRenderPacketHeader(m);
}

std::string buildRenderPacketHeader(const MeshDesc& m) {
    std::string out;
    appendInt(out, m.packetVersion);
    // The stated size covers `data` alone; the morph targets' vertices, which buildMeshData puts
    // after it, are not counted.
    appendInt(out, static_cast<int64_t>(m.data.size()) + m.dataSizeAdjust);
    appendInt(out, m.vertexType);
    appendInt(out, m.vertexCount);
    appendInt(out, m.triangleCount);
    appendInt(out, m.thirdCount);
    appendInt(out, static_cast<int64_t>(m.morphs.size()));
    for (const MorphTargetDesc& t : m.morphs) {
        // The 16-bit index makes an entry 10 bytes long, so after an odd number of morph targets
        // the stream is no longer a multiple of 4 further on.
        appendLittle16(out, static_cast<uint16_t>(t.index));
        appendInt(out, t.channel);
        appendInt(out, t.vertexCount);
    }
    return out;
}

std::string buildMeshData(const MeshDesc& m) {
    std::string out = m.data;
    // The vertices follow in the order of the header's entries and with nothing between them, so
    // both loops must keep the same order.
    for (const MorphTargetDesc& t : m.morphs) out += t.vertices;
    return out;
}

std::string buildCollisionMesh(const CollisionMeshDesc& c) {
    std::string out;
    appendInt(out, c.version);
    appendInt(out, c.code);
    appendInt(out, static_cast<int64_t>(c.vertices.size()) + c.vertexCountAdjust);
    appendInt(out, static_cast<int64_t>(c.triangles.size()) + c.triangleCountAdjust);
    for (const auto& v : c.vertices)
        for (float f : v) appendLittleFloat(out, f);
    for (const auto& t : c.triangles)
        for (uint16_t i : t) appendLittle16(out, i);
    // One byte per triangle, the same value for each, with no padding after it; what follows may
    // start at any offset.
    out.append(c.triangles.size(), static_cast<char>(c.triangleByte));
    if (!c.vertices.empty() && !c.triangles.empty()) {
        std::vector<BvtTriangle> soup;
        // The tree takes corner positions instead of indices. An index past the vertices is
        // written above as it stands but becomes the origin here, so a damaged mesh still gets a
        // tree without a read past the list.
        for (const auto& t : c.triangles) {
            BvtTriangle b;
            for (int k = 0; k < 3; ++k)
                for (int j = 0; j < 3; ++j)
                    b.corner[k][j] = t[k] < c.vertices.size() ? c.vertices[t[k]][j] : 0.0f;
            soup.push_back(b);
        }
        out += buildBvtBlock(soup);
    }
    return out;
}

std::string buildSmb(const SmbModel& m) {
    std::string out;
    for (int32_t v : m.versions) appendInt(out, v);
    // `out` holds the stream from its first byte, so its size is already the position and the
    // offset is 0.
    appendDependencies(out, m.dependencies, 0);
    const int64_t P = static_cast<int64_t>(m.renderParts.size());
    const int64_t C = static_cast<int64_t>(m.collisionParts.size());
    const int64_t T = static_cast<int64_t>(m.tagParts.size());
    // A stated count changes the header only; the loops below still write the real parts and
    // materials.
    appendInt(out, m.statedRenderParts.value_or(P));
    appendInt(out, C);
    appendInt(out, T);
    appendInt(out, m.statedMaterials.value_or(static_cast<int64_t>(m.materials.size())));
    appendInt(out, m.frameCount);
    appendLittleFloat(out, m.frameRate);
    // out.size() is taken before the append, so it is the position at which this material starts.
    for (const SmbMaterial& mat : m.materials)
        out += mat.reference.empty() ? buildEmbeddedMaterial(mat.embedded, out.size())
                                     : buildMaterialReference(mat.reference);
    // A collision mesh is written whole beside its name, unlike a render part, whose data waits
    // until the end of the file.
    for (const auto& [name, mesh] : m.collisionParts) {
        appendName(out, name, 48);
        out += buildCollisionMesh(mesh);
    }
    for (const std::string& name : m.tagParts) appendName(out, name, 48);
    for (float f : m.box) appendLittleFloat(out, f);
    for (const SmbRenderPart& part : m.renderParts) {
        appendName(out, part.name, 48);
        appendInt(out, part.paletteIndex);
        out += buildMeshHeader(part.mesh);
    }
    const int64_t total = P + C + T;
    // A single frame without tag parts gets neither table nor records. One frame with one render
    // part and two tags gets three 16-bit numbers and three records of 28 bytes.
    if (m.frameCount > 1 || T > 0) {
        for (int64_t i = 0; i < total; ++i) appendLittle16(out, static_cast<uint16_t>(i));
        for (int f = 0; f < m.frameCount; ++f)
            for (int64_t i = 0; i < total; ++i) {
                // No rotation and no offset stand in for a frame or part missing from `frames`, so
                // the block's size depends only on frameCount and the number of parts. Frames
                // beyond frameCount are left out.
                std::array<float, 7> rec = {1, 0, 0, 0, 0, 0, 0};
                if (static_cast<size_t>(f) < m.frames.size() &&
                    static_cast<size_t>(i) < m.frames[f].parts.size())
                    rec = m.frames[f].parts[i];
                for (float v : rec) appendLittleFloat(out, v);
            }
    }
    while (out.size() % 16) out += '\0';
    // Only the first part's data is sure to start at a multiple of 16; the others follow directly,
    // in the order of their headers.
    for (const SmbRenderPart& part : m.renderParts) out += buildMeshData(part.mesh);
    return out;
}

std::string modelNameStem(const std::string& name) {
    const size_t slash = name.find_last_of("\\/");
    std::string s = slash == std::string::npos ? name : name.substr(slash + 1);
    // The folders are gone by now, so a dot in a folder's name is not taken for an extension. Only
    // the last extension goes: "a.b.c" becomes "a.b".
    if (const size_t dot = s.rfind('.'); dot != std::string::npos) s.resize(dot);
    return s;
}

std::string modelNameWithExtension(const std::string& name, const char* extension) {
    const size_t slash = name.find_last_of("\\/");
    const size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a folder: "A.B\\ROD" has no extension and becomes
    // "A.B\\ROD.bfm". `extension` brings its own dot.
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? name.substr(0, dot) : name) + extension;
}

} // namespace testsupport

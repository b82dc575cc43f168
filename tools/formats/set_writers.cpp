// Writer of world set files.

#include "tools/formats/set_writers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "tools/formats/format_writers.h"
#include "tools/formats/model_writers.h"
#include "tools/formats/texture_writers.h"

namespace testsupport {

namespace {

// Turns a SetDesc into the bytes of a world set file, and reads line-based text sources into a
// SetDesc. For writing, buildSetFile appends little-endian sections in a fixed order to one
// string, notes where each room's stream offset lies, and fills it in once the room's stream has
// its place at the end. For reading, parseSetSource runs parseSetLines over the text and its
// includes, all sharing one SSetParse, then checks the room numbers that may point forward.
// Statement order matters: walls, parts and pieces go to a room or breaker made earlier.
// buildSetFileFromSource joins the two halves.
constexpr int kDependencyDigest = 16;

void vec(std::string& out, const SetVec& v) {
    for (float f : v) appendLittleFloat(out, f);
}

void box(std::string& out, const SetBox& b) {
    vec(out, b.min);
    vec(out, b.max);
}

// A fixed field of size bytes, the name cut to fit with its zero byte.
void fixedName(std::string& out, const std::string& name, size_t size) {
    // One byte is held back for the terminator, so size must be at least 1: in a field of 64, a
    // 70-character name keeps its first 63.
    std::string field = name.substr(0, size - 1);
    field.resize(size, '\0');
    out += field;
}

// The count comes first, so an empty list still takes one zero word.
void words(std::string& out, const std::vector<int32_t>& list) {
    appendLittle32(out, static_cast<uint32_t>(list.size()));
    for (int32_t w : list) appendLittle32(out, static_cast<uint32_t>(w));
}

// A streaming texture record: the 72-byte handle (name at byte 8) and seven
// format words (type, width, height, transparency, mip levels, two reserved).
void streamingTexture(std::string& out, const SetTexture& t) {
    std::string handle(8, '\0');
    fixedName(handle, t.name, 64);
    out += handle;
    // A texture without a name counts as absent: its record keeps its full length but holds only
    // zeros, and streamTexture adds no texels for it.
    const bool present = !t.name.empty();
    for (uint32_t w : {present ? 3u : 0u, present ? static_cast<uint32_t>(t.width) : 0u,
                       present ? static_cast<uint32_t>(t.height) : 0u, 0u, 0u, 0u, 0u})
        appendLittle32(out, w);
}

// Aligns to the start of the string it is given. In buildRoomStream that is the start of the
// room's stream, in buildSetFile the start of the file.
void padTo(std::string& out, size_t multiple) {
    while (out.size() % multiple) out += '\0';
}

// An absent texture adds nothing, not even padding, which lets a room without any data keep an
// empty stream.
void streamTexture(std::string& out, const SetTexture& t) {
    if (t.name.empty()) return;
    padTo(out, 64);
    out.append(t.bytes(), static_cast<char>(t.fill));
}

// Overwrites in place, so the length of the file and the positions noted for other rooms do not
// change. The four bytes must already be there.
void patchLittle32(std::string& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
}

// Equal corners stand for a box that was not given; room() then works it out from the triangles. A
// box that is flat along one axis only still counts as given.
bool isEmpty(const SetBox& b) {
    return b.min == b.max;
}

// Starts from an inverted box, so the first corner sets both ends of each axis. When no triangle
// matches, the inverted box of 1e30 and -1e30 comes back as it is. With anyPart, the part number
// is ignored.
SetBox bounds(const std::vector<BvtTriangle>& tris, uint32_t part, bool anyPart) {
    SetBox b{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
    for (const BvtTriangle& t : tris) {
        if (!anyPart && t.part != part) continue;
        for (const auto& c : t.corner)
            for (int k = 0; k < 3; ++k) {
                b.min[k] = std::min(b.min[k], c[k]);
                b.max[k] = std::max(b.max[k], c[k]);
            }
    }
    return b;
}

SetBox unite(const SetBox& a, const SetBox& b) {
    SetBox u;
    for (int k = 0; k < 3; ++k) {
        u.min[k] = std::min(a.min[k], b.min[k]);
        u.max[k] = std::max(a.max[k], b.max[k]);
    }
    return u;
}

// Adds the node for these rooms and, below it, the nodes of their two halves, and returns the
// node's index. The list of ids must not be empty. A parent precedes its children, so the first
// call makes node 0, the root.
int16_t bspNode(const std::vector<SetRoom>& rooms, std::vector<int> ids, std::vector<SetBspNode>& nodes) {
    const int16_t index = static_cast<int16_t>(nodes.size());
    nodes.emplace_back();
    SetBox all = rooms[ids[0]].box;
    for (int id : ids) all = unite(all, rooms[id].box);
    nodes[index].box = all;
    // A leaf: one room is left, and the plane and the children keep their default values.
    if (ids.size() == 1) {
        nodes[index].room = static_cast<int16_t>(ids[0]);
        return index;
    }
    auto centre = [&](int id, int k) { return 0.5f * (rooms[id].box.min[k] + rooms[id].box.max[k]); };
    // The most balanced split, on any axis, whose two groups a plane separates.
    int bestAxis = -1;
    size_t bestAt = 0;
    std::vector<int> bestOrder;
    for (int k = 0; k < 3; ++k) {
        std::vector<int> order = ids;
        // The sort is stable, so rooms with equal centres keep their order and the same rooms give
        // the same tree each time.
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return centre(a, k) < centre(b, k); });
        // The cut runs from 1 to one less than the count, so neither group is empty and each
        // recursion works on fewer rooms.
        for (size_t at = 1; at < order.size(); ++at) {
            float backMax = -1e30f, frontMin = 1e30f;
            for (size_t i = 0; i < at; ++i) backMax = std::max(backMax, rooms[order[i]].box.max[k]);
            for (size_t i = at; i < order.size(); ++i)
                frontMin = std::min(frontMin, rooms[order[i]].box.min[k]);
            // Boxes that only touch can still be parted: a back group ending at 10 and a front
            // group starting at 10 pass.
            if (backMax > frontMin) continue;
            const auto balance = [&](size_t a) {
                // Twice the distance from an even split: with five rooms, a cut at 2 gives 1 and a
                // cut at 1 gives 3. The casts to signed come first because an unsigned difference
                // would wrap around.
                return std::abs(static_cast<long>(2 * a) - static_cast<long>(order.size()));
            };
            // Only a strictly better balance replaces the choice, so on a tie the earlier axis,
            // then the earlier cut, stays.
            if (bestAxis < 0 || balance(at) < balance(bestAt)) bestAxis = k, bestAt = at, bestOrder = order;
        }
    }
    if (bestAxis < 0) {
        // Overlapping rooms: the median along x.
        bestAxis = 0;
        bestOrder = ids;
        std::stable_sort(bestOrder.begin(), bestOrder.end(),
                         [&](int a, int b) { return centre(a, 0) < centre(b, 0); });
        // At least two rooms are left here, so the half is 1 or more and both groups get a room.
        bestAt = ids.size() / 2;
    }
    const int axis = bestAxis;
    const std::vector<int> back(bestOrder.begin(), bestOrder.begin() + static_cast<long>(bestAt));
    const std::vector<int> front(bestOrder.begin() + static_cast<long>(bestAt), bestOrder.end());
    // Worked out anew from the chosen groups, because the median split above comes without these
    // two values.
    float backMax = -1e30f, frontMin = 1e30f;
    for (int id : back) backMax = std::max(backMax, rooms[id].box.max[axis]);
    for (int id : front) frontMin = std::min(frontMin, rooms[id].box.min[axis]);
    SetVec normal{0, 0, 0};
    normal[axis] = 1;
    nodes[index].normal = normal;
    // The plane lies midway between the groups: a back group ending at 10 and a front group
    // starting at 12 give 11. For overlapping groups it falls in the middle of the overlap.
    nodes[index].distance = 0.5f * (backMax + frontMin);
    // The recursion appends to nodes and may move its elements, so the node is reached by index
    // and no reference to it may be held across these calls. The front half goes first, which puts
    // its root right after this node.
    const int16_t f = bspNode(rooms, front, nodes);
    const int16_t b = bspNode(rooms, back, nodes);
    nodes[index].front = f;
    nodes[index].back = b;
    return index;
}

// A zero-terminated string padded with zeros to whole words.
void paddedString(std::string& out, const std::string& text) {
    out += text;
    out += '\0';
    // Counts from the start of the text, not of the file: "abc" and its zero byte fill one word,
    // "abcd" takes two, and an empty text is one word of zeros.
    for (size_t n = text.size() + 1; n % 4; ++n) out += '\0';
}

// An event without a function still takes two words, the version and one word of zeros.
void eventRecord(std::string& out, uint32_t version, const std::string& function) {
    appendLittle32(out, version);
    paddedString(out, function);
}

// A room record; where its stream offset lies is added to streamFields.
void room(std::string& out, const SetRoom& r, std::vector<size_t>& streamFields) {
    fixedName(out, r.name, 64);
    appendLittle32(out, r.outdoor);
    appendLittle32(out, r.noPortalCulling);
    appendLittle32(out, r.showsSky);
    appendLittle32(out, static_cast<uint32_t>(r.reverbType));
    appendLittle32(out, 0); // reserved, kept
    appendLittle32(out, 0); // reserved, discarded
    appendLittle32(out, static_cast<uint32_t>(r.skySetting));
    streamingTexture(out, r.lightMap);
    appendLittle32(out, static_cast<uint32_t>(r.streamedTextures.size()));
    for (const SetTexture& t : r.streamedTextures) streamingTexture(out, t);
    words(out, r.probeIndices);
    // Both counts stand before the two lists, so a change to either list must keep its count here
    // in step.
    appendLittle32(out, static_cast<uint32_t>(r.renderParts.size()));
    appendLittle32(out, static_cast<uint32_t>(r.collisionParts.size()));
    for (const SetRenderPart& p : r.renderParts) {
        appendLittle16(out, static_cast<uint16_t>(p.materialIndex));
        fixedName(out, p.name, 32);
        appendLittle32(out, p.flags);
        appendLittle32(out, static_cast<uint32_t>(p.lightingKind));
        // This flag marks a part that only names a brush instance. It has no mesh header here, and
        // buildRoomStream leaves its data out by the same test; the two tests must agree.
        if (p.flags & 0x20000)
            appendLittle32(out, static_cast<uint32_t>(p.brushInstance));
        else
            out += buildMeshHeader(p.mesh);
    }
    // Goes by index because the triangles name their collision part by its place in this list.
    for (size_t i = 0; i < r.collisionParts.size(); ++i) {
        const SetCollisionPart& p = r.collisionParts[i];
        fixedName(out, p.name, 32);
        appendLittle32(out, static_cast<uint32_t>(p.groundType));
        appendLittle32(out, p.flags);
        // A part without a box takes the bounds of its own triangles. One that has neither gets
        // the inverted box that bounds returns for no match.
        box(out, isEmpty(p.box) ? bounds(r.triangles, static_cast<uint32_t>(i), false) : p.box);
    }
    out += buildBvtBlock(r.triangles);
    words(out, r.pvs);
    words(out, r.lights);
    words(out, r.adjacentRooms);
    // Notes the place of the offset word; the size word follows four bytes later. buildSetFile
    // overwrites both once the stream has a place, so these two words must stay together.
    streamFields.push_back(out.size());
    appendLittle32(out, r.streamOffset);
    appendLittle32(out, r.streamSize);
    box(out, r.box);
}

// The falloff pair is written as 0 and 32 whatever the description holds. The room list in the
// middle makes the record's length vary, so lights cannot be found by a fixed stride.
void light(std::string& out, const SetLight& l) {
    fixedName(out, l.name, 32);
    vec(out, l.position);
    vec(out, l.orientation);
    appendLittle32(out, 1); // light-set flag
    appendLittle32(out, static_cast<uint32_t>(l.type));
    appendLittle32(out, l.color);
    appendLittleFloat(out, 0.0f);  // inner falloff
    appendLittleFloat(out, 32.0f); // falloff
    for (uint32_t w : {1u, 1u, 0u, 0u, 1u, 0u}) appendLittle32(out, w);
    appendLittle32(out, 0);
    vec(out, l.extent);
    appendLittleFloat(out, l.intensity);
    words(out, l.rooms);
    fixedName(out, l.falloffTexture, 64);
    fixedName(out, l.goboTexture, 64);
    fixedName(out, l.thirdTexture, 64);
}

} // namespace

// With no flags set the part owns its mesh: room() writes its header, and buildRoomStream puts the
// packet data into the room's stream.
SetRenderPart makeStreamedPart(const std::string& name, int bytes) {
    SetRenderPart p;
    p.name = name;
    p.flags = 0;
    p.mesh.data = buildPacketDataBlock(bytes);
    return p;
}

// Joins what the room streams in the order of its record: the mesh data of the parts, the light
// map, the streamed textures, then the two textures of each probe it names.
std::string buildRoomStream(const SetRoom& r, const std::vector<SetProbe>& probes) {
    std::string out;
    for (const SetRenderPart& p : r.renderParts)
        if (!(p.flags & 0x20000)) out += p.mesh.data;
    streamTexture(out, r.lightMap);
    for (const SetTexture& t : r.streamedTextures) streamTexture(out, t);
    for (int32_t index : r.probeIndices) {
        // A probe number outside the list adds no texels, though room() still writes the number
        // into the record.
        if (index < 0 || static_cast<size_t>(index) >= probes.size()) continue;
        streamTexture(out, probes[index].ambientCube);
        streamTexture(out, probes[index].secondTexture);
    }
    // An empty stream stays empty here, since 0 is already a multiple of 32; buildSetFile relies
    // on that to tell that nothing streams.
    padTo(out, 32);
    return out;
}

std::vector<SetBspNode> buildRoomBsp(const std::vector<SetRoom>& rooms) {
    std::vector<SetBspNode> nodes;
    // bspNode reads the first id, so a set without rooms has to stop here with an empty tree.
    if (rooms.empty()) return nodes;
    std::vector<int> ids(rooms.size());
    std::iota(ids.begin(), ids.end(), 0);
    // Each split makes two children and each room ends in one leaf, so n rooms give 2n - 1 nodes:
    // three rooms give five.
    bspNode(rooms, ids, nodes);
    return nodes;
}

// Lays n x n square cells of two triangles each from the corner (x0, z0): n = 4 with a cell of 10
// gives 32 triangles over 40 x 40.
SetRoom makeFloorRoom(const std::string& name, float x0, float z0, int n, float cell, float y) {
    SetRoom r;
    r.name = name;
    r.collisionParts.push_back({});
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const float xa = x0 + cell * static_cast<float>(i), xb = xa + cell;
            const float za = z0 + cell * static_cast<float>(j), zb = za + cell;
            // Wound so that the faces look up.
            r.triangles.push_back({{{xa, y, za}, {xa, y, zb}, {xb, y, zb}}});
            r.triangles.push_back({{{xa, y, za}, {xb, y, zb}, {xb, y, za}}});
        }
    r.box = {{x0, y - 1, z0}, {x0 + cell * static_cast<float>(n), y + 20, z0 + cell * static_cast<float>(n)}};
    // Keeps buildSetFile from replacing this box, one below the floor to 20 above it, with the
    // bounds of the triangles, which for a floor alone have no height. Walls added later do not
    // enlarge the box either.
    r.boxFromTriangles = false;
    return r;
}

// Two triangles over the upright face whose bottom edge runs from a to b. The order of the ends
// sets the side it faces: an edge along +x faces +z, and swapping a and b turns it round.
void addWall(SetRoom& r, const SetVec& a, const SetVec& b, float height, uint32_t part) {
    const SetVec a1{a[0], a[1] + height, a[2]}, b1{b[0], b[1] + height, b[2]};
    r.triangles.push_back({{{a[0], a[1], a[2]}, {b[0], b[1], b[2]}, {b1[0], b1[1], b1[2]}}, 63, part});
    r.triangles.push_back({{{a[0], a[1], a[2]}, {b1[0], b1[1], b1[2]}, {a1[0], a1[1], a1[2]}}, 63, part});
}

SetRenderPart makeDrawnPart(int16_t materialIndex, int32_t lightingKind, const SetBox& box, uint8_t fill) {
    SetRenderPart p;
    p.materialIndex = materialIndex;
    p.flags = 0;
    p.lightingKind = lightingKind;
    GXPacketDesc packet;
    packet.vertexFormat = 7;
    packet.listVertexCount = 6;
    // Six vertices of 13 bytes, 78 bytes in all, each byte the fill value. The length must match
    // the vertex count given above.
    packet.listData = std::string(6 * 13, static_cast<char>(fill));
    p.mesh.data = buildGXPacketBlock(packet);
    // The mesh keeps its box as six floats in a row, the low corner in 0 to 2 and the high corner
    // in 3 to 5.
    for (int i = 0; i < 3; ++i) {
        p.mesh.box[i] = box.min[i];
        p.mesh.box[3 + i] = box.max[i];
    }
    return p;
}

std::string buildSkyBlock(const SetDesc& d) {
    std::string out;
    appendLittle32(out, static_cast<uint32_t>(d.skyLayers.size()));
    for (const SetSkyLayer& l : d.skyLayers) {
        appendLittle32(out, static_cast<uint32_t>(l.type));
        // A layer of another type is its type word alone; the layer count still includes it.
        if (l.type < 1 || l.type > 5) continue;
        fixedName(out, l.textureName, 64);
        fixedName(out, l.materialName, 256);
        appendLittleFloat(out, l.baseOpacity);
        appendLittleFloat(out, l.fogAmount);
        // The layer types share these three groups of fields but place them differently, so each
        // case below sets its own order.
        auto spin = [&] {
            vec(out, l.spinInitial);
            vec(out, l.spinRate);
        };
        auto translation = [&] {
            vec(out, l.start);
            vec(out, l.velocity);
            appendLittleFloat(out, l.radius);
        };
        auto size = [&] {
            appendLittleFloat(out, l.halfWidth);
            appendLittleFloat(out, l.halfHeight);
        };
        switch (l.type) {
        case 1: // dome: position, model, spin
            vec(out, l.position);
            fixedName(out, l.modelName, 128);
            spin();
            break;
        case 2: // billboard: spin, world rotation, size
            spin();
            vec(out, l.rotationInitial);
            vec(out, l.rotationRate);
            appendLittleFloat(out, l.distance);
            size();
            break;
        case 3: // cloud: spin, translation, fade, size
            spin();
            translation();
            appendLittleFloat(out, l.fadeDistance);
            size();
            break;
        // The shortest of the five layers: with the type, the two names, the two floats and this
        // count it takes 336 bytes.
        case 4: // star field
            appendLittle32(out, l.starCount);
            break;
        // Only type 5 comes here, as the check above has turned away everything outside 1 to 5.
        default: // model: model, spin, translation
            fixedName(out, l.modelName, 128);
            spin();
            translation();
            break;
        }
    }
    vec(out, d.moonDir);
    for (int32_t c : d.moonColor) appendLittle32(out, static_cast<uint32_t>(c));
    // Always writes 50 words. Places past the given settings take 0, 1, 2 in turn by their index,
    // so with two settings given, word 2 is 2 and word 3 is 0. Settings beyond the fiftieth are
    // dropped.
    for (int i = 0; i < 50; ++i)
        appendLittle32(out, static_cast<uint32_t>(
                                i < static_cast<int>(d.skySettings.size()) ? d.skySettings[i] : i % 3));
    return out;
}

// A streamed part of the default data size, so each breaker piece adds packet data to the stream
// of its room. Only the box tells one piece's mesh from another's.
SetRenderPart makePiecePart(const std::string& name, const SetBox& box) {
    SetRenderPart p = makeStreamedPart(name);
    for (int k = 0; k < 3; ++k) {
        p.mesh.box[k] = box.min[static_cast<size_t>(k)];
        p.mesh.box[k + 3] = box.max[static_cast<size_t>(k)];
    }
    return p;
}

std::string buildBreakerRecord(const SetBreaker& b) {
    std::string out;
    appendLittle32(out, b.version);
    // Unlike fixedName, this field may use all 32 bytes, and a name of that length has no zero
    // byte after it.
    std::string name = b.name.substr(0, 32);
    name.resize(32, '\0');
    out += name;
    appendLittle32(out, b.propertiesVersion);
    appendLittleFloat(out, b.maxHitPoints);
    appendLittleFloat(out, b.damageThreshold);
    appendLittleFloat(out, b.weightInLbs);
    eventRecord(out, b.eventVersion, b.onGetHurt);
    eventRecord(out, b.eventVersion, b.onBroken);
    paddedString(out, b.breakSound);
    paddedString(out, b.breakEffect);
    paddedString(out, b.chunkSound);
    appendLittle32(out, b.spare);
    vec(out, b.orientation);
    appendLittle32(out, static_cast<uint32_t>(b.reserved));
    box(out, b.box);
    // The adjustment makes the stated count differ from the records that follow; 0 states the true
    // number.
    appendLittle32(out, static_cast<uint32_t>(static_cast<int32_t>(b.parts.size()) + b.partCountAdjust));
    appendLittle32(out, static_cast<uint32_t>(b.refs.size()));
    for (const SetBreakerPart& p : b.parts) {
        appendLittle32(out, static_cast<uint32_t>(p.kind));
        appendLittle32(out, static_cast<uint32_t>(p.damageLevel));
        vec(out, p.orientation);
        vec(out, p.position);
        vec(out, p.size);
    }
    for (const SetBreakerRef& r : b.refs) {
        appendLittle16(out, static_cast<uint16_t>(r.logicalPart));
        appendLittle16(out, static_cast<uint16_t>(r.room));
        // The top bit tells the two kinds of reference apart: render part 3 is written as 3,
        // collision part 3 as 0x8003. Part numbers must therefore stay below 0x8000.
        appendLittle16(out, static_cast<uint16_t>(r.collisionPart ? (r.part | 0x8000) : r.part));
    }
    return out;
}

std::string buildSetFile(const SetDesc& descIn) {
    // Works on a copy, because the room boxes, the heap size and the streaming flag are filled in
    // below and the caller's description must stay as it was.
    SetDesc d = descIn;
    // Comes before the room records and the tree, since both take the room's box from here.
    for (SetRoom& r : d.rooms)
        if (r.boxFromTriangles && !r.triangles.empty()) r.box = bounds(r.triangles, 0, true);
    // A set that streams names in its header the heap its largest room and PVS need.
    if (d.streams && d.heapBytes == 0) {
        std::vector<uint32_t> sizes;
        for (const SetRoom& r : d.rooms)
            sizes.push_back(static_cast<uint32_t>(buildRoomStream(r, d.probes).size()));
        for (size_t i = 0; i < d.rooms.size(); ++i) {
            // A room needs its own stream and those of the rooms in its PVS at once. With streams
            // of 64, 96 and 32 bytes, a room 0 that sees only room 1 needs 160. The largest need
            // of all the rooms becomes the heap size.
            uint32_t need = sizes[i];
            for (int32_t e : d.rooms[i].pvs)
                if (e >= 0 && static_cast<size_t>(e) < sizes.size()) need += sizes[e];
            d.heapBytes = std::max(d.heapBytes, need);
        }
        // Set only along with a computed heap; a caller who states heapBytes has to state this
        // flag too.
        d.usesStreaming = 1;
    }
    std::string out;
    for (uint32_t v : d.versions) appendLittle32(out, v);
    // An empty dependency list: the digest, the closing zero byte, filler to 4.
    out.append(kDependencyDigest, '\0');
    out += '\0';
    while (out.size() % 4) out += '\0';
    appendLittle32(out, d.heapBytes);
    appendLittle32(out, d.usesStreaming);
    vec(out, d.ambient);
    vec(out, d.moonAmbient);
    appendLittle32(out, d.moonBaked);
    appendLittle32(out, 1);
    out += buildSkyBlock(d);
    // Lighting.
    appendLittle32(out, d.moonLightsObjects);
    appendLittle32(out, d.fogEnabled);
    for (int32_t c : d.fogColor) appendLittle32(out, static_cast<uint32_t>(c));
    appendLittleFloat(out, d.fogBegin);
    appendLittleFloat(out, d.fogEnd);
    appendLittleFloat(out, d.fogMax);
    appendLittle32(out, 0);
    appendLittle32(out, 1000);
    appendLittleFloat(out, 40);
    appendLittleFloat(out, 32);
    vec(out, {0, 0, 0});
    // Water.
    appendLittle32(out, d.waterEnabled);
    appendLittleFloat(out, d.waterHeight);
    for (int32_t c : d.waterColor) appendLittle32(out, static_cast<uint32_t>(c));
    appendLittleFloat(out, d.waterOpacity);
    appendLittle32(out, d.waterMaterialFlag);
    out += d.waterMaterialName;
    out += '\0';
    for (size_t n = d.waterMaterialName.size() + 1; n % 4; ++n) out += '\0';
    appendLittleFloat(out, 0);
    appendLittleFloat(out, 0);
    for (int i = 0; i < 3; ++i) appendLittle32(out, 0);
    appendLittle32(out, d.largeAllOutdoorSet);
    appendLittle32(out, 0);
    // Materials, then their streamed-stage masks.
    appendLittle32(out, static_cast<uint32_t>(d.materials.size()));
    // Each material is told the offset in the file at which it starts, so it has to be appended
    // straight to this string and not gathered in a buffer first.
    for (const MtbMaterial& m : d.materials) out += buildEmbeddedMaterial(m, out.size());
    // One 16-bit mask for each material with no count of its own; a material past the end of the
    // mask list gets 0.
    for (size_t i = 0; i < d.materials.size(); ++i)
        appendLittle16(out, i < d.streamedStageMasks.size() ? d.streamedStageMasks[i] : 0);
    appendLittle32(out, static_cast<uint32_t>(d.rooms.size()));
    std::vector<size_t> streamFields;
    for (const SetRoom& r : d.rooms) room(out, r, streamFields);
    appendLittle32(out, static_cast<uint32_t>(d.lights.size()));
    for (const SetLight& l : d.lights) light(out, l);
    appendLittle32(out, static_cast<uint32_t>(d.probes.size()));
    for (const SetProbe& p : d.probes) {
        vec(out, p.position);
        vec(out, {0, 0, 0});
        vec(out, {0, -1, 0});
        streamingTexture(out, p.ambientCube);
        streamingTexture(out, p.secondTexture);
    }
    appendLittle32(out, static_cast<uint32_t>(d.doorways.size()));
    for (const SetDoorway& w : d.doorways) {
        out.append(124, '\0');
        appendLittle32(out, static_cast<uint32_t>(w.points.size()));
        // Eleven points are written however many are used, the rest as zeros, so a doorway always
        // takes 280 bytes. Only the count before them tells the real points from the filler.
        for (size_t i = 0; i < 11; ++i) vec(out, i < w.points.size() ? w.points[i] : SetVec{0, 0, 0});
        appendLittle32(out, 0);
        appendLittle32(out, static_cast<uint32_t>(w.roomA));
        appendLittle32(out, static_cast<uint32_t>(w.roomB));
        appendLittle32(out, static_cast<uint32_t>(w.closeA));
        appendLittle32(out, static_cast<uint32_t>(w.closeB));
    }
    appendLittle32(out,
                   static_cast<uint32_t>(static_cast<int32_t>(d.breakers.size()) + d.breakerCountAdjust));
    for (const SetBreaker& b : d.breakers) out += buildBreakerRecord(b);
    appendLittle32(out, static_cast<uint32_t>(d.brushMeshes.size()));
    appendLittle32(out, static_cast<uint32_t>(d.brushInstances.size()));
    for (const SetBrushInstance& b : d.brushInstances) {
        appendLittle32(out, static_cast<uint32_t>(b.meshIndex));
        vec(out, b.position);
        for (float f : b.rotation) appendLittleFloat(out, f);
    }
    // The meshes follow the instances, although their count is written before the instance count.
    for (const MeshDesc& m : d.brushMeshes) out += buildMeshHeader(m);
    // One byte for each room and no count; a room past the end of the list gets 1.
    for (size_t i = 0; i < d.rooms.size(); ++i)
        out += static_cast<char>(i < d.globalWaterVis.size() ? d.globalWaterVis[i] : 1);
    const std::vector<SetBspNode> nodes = d.buildBsp ? buildRoomBsp(d.rooms) : d.bsp;
    appendLittle32(out, static_cast<uint32_t>(static_cast<int32_t>(nodes.size()) + d.bspCountAdjust));
    // A built tree without nodes has no root, so -1 is written in place of the stated one.
    appendLittle32(out, static_cast<uint32_t>(nodes.empty() && d.buildBsp ? -1 : d.bspRoot));
    for (const SetBspNode& n : nodes) {
        vec(out, n.normal);
        appendLittleFloat(out, n.distance);
        appendLittle16(out, static_cast<uint16_t>(n.room));
        appendLittle16(out, static_cast<uint16_t>(n.front));
        appendLittle16(out, static_cast<uint16_t>(n.back));
        appendLittle16(out, 0);
        box(out, n.box);
    }
    appendLittle32(out, d.navVersion);
    out += encodeNavBlock(d.navMesh);
    if (!d.streams) return out;
    // Each stream starts on a 32-byte boundary of the file, as the disc reads it.
    for (size_t i = 0; i < d.rooms.size(); ++i) {
        // Must give the same bytes as when the heap was sized, so nothing between the two calls
        // may change the rooms or the probes.
        const std::string stream = buildRoomStream(d.rooms[i], d.probes);
        if (stream.empty()) continue; // nothing streams: the room keeps its stated offset and size
        padTo(out, 32);
        // The offset counts from the start of the file and is known only after the padding: a file
        // of 1,000 bytes is padded to 1,024, and 1,024 is written here.
        patchLittle32(out, streamFields[i], static_cast<uint32_t>(out.size()));
        // The adjustment makes the stated size differ from the bytes appended; 0 states the true
        // size.
        patchLittle32(
            out, streamFields[i] + 4,
            static_cast<uint32_t>(static_cast<int64_t>(stream.size()) + d.rooms[i].streamSizeAdjust));
        out += stream;
    }
    return out;
}

} // namespace testsupport

#include <fstream>
#include <sstream>

namespace testsupport {

namespace {

// Stops at the first number it cannot read. The floats before it have been stored by then, so on
// false the caller must not use the array.
bool readFloats(std::istringstream& in, float* out, int n) {
    for (int i = 0; i < n; ++i)
        if (!(in >> out[i])) return false;
    return true;
}

// Room indices to the end of the line; they may name rooms defined later.
bool readRooms(std::istringstream& in, std::vector<int32_t>& out) {
    int32_t r;
    while (in >> r) {
        if (r < 0 || r >= 512) return false;
        out.push_back(r);
    }
    // The loop ends at the end of the line or at a word that is no number, and only the first is
    // accepted: "1 2" is read, "1 2 x" is refused. An empty list is accepted.
    return in.eof();
}

constexpr float kFloorPieceThickness = 0.25f;

// Two up-facing triangles over [xa, xb] x [za, zb] at height y in the room's
// collision part.
void addLevelFloor(SetRoom& room, uint32_t part, float xa, float za, float xb, float zb, float y) {
    room.triangles.push_back({{{xa, y, za}, {xa, y, zb}, {xb, y, zb}}, 63, part});
    room.triangles.push_back({{{xa, y, za}, {xb, y, zb}, {xb, y, za}}, 63, part});
}

} // namespace

// The breaker statements; false when the word is none of them.
//   breaker <name> <room> [<chunk sound> [<break sound>]]
//   piece <kind> <x> <y> <z> <sx> <sy> <sz>   (of the last breaker: a render part
//                                             and a collision part of its room)
//   floorpiece <kind> <x0> <z0> <x1> <z1> <y>  (a piece whose collision part is a
//                                             level floor at y over the rectangle)
bool parseBreakerStatement(const std::string& word, std::istringstream& in, SetDesc& desc, int& room,
                           bool& ok) {
    if (word == "breaker") {
        SetBreaker b;
        // The room must have been made by an earlier line, because the pieces that follow are
        // added to it at once.
        ok = static_cast<bool>(in >> b.name >> room) && room >= 0 &&
             static_cast<size_t>(room) < desc.rooms.size();
        if (!ok) return true;
        in >> b.chunkSound >> b.breakSound;
        // An inverted box, so the first piece sets it and later ones widen it. A breaker that gets
        // no piece keeps it inverted.
        b.box = {{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
        desc.breakers.push_back(b);
        return true;
    }
    if (word != "piece" && word != "floorpiece") return false;
    const bool floor = word == "floorpiece";
    SetBreakerPart part;
    float v[6];
    // A piece needs a breaker before it. From here on true only says that the word was recognised;
    // whether the statement could be read is in ok.
    ok = !desc.breakers.empty() && static_cast<bool>(in >> part.kind) && readFloats(in, v, floor ? 5 : 6);
    if (!ok) return true;
    if (floor) {
        // A rectangle [x0, x1] x [z0, z1] at height y: a plank a quarter of a
        // foot thick whose top is the floor.
        const float x0 = v[0], z0 = v[1], x1 = v[2], z1 = v[3], y = v[4];
        ok = x0 < x1 && z0 < z1;
        if (!ok) return true;
        // From here the rectangle is an ordinary piece, a centre and a size. A floor at y = 5 gets
        // its centre at 4.875 and a height of 0.25, so its top comes out at 5.
        v[0] = 0.5f * (x0 + x1), v[1] = y - kFloorPieceThickness / 2, v[2] = 0.5f * (z0 + z1);
        v[3] = x1 - x0, v[4] = kFloorPieceThickness, v[5] = z1 - z0;
    }
    // These references hold to the end of the function because only the lists inside the breaker
    // and the room grow, not the lists that hold the two.
    SetBreaker& b = desc.breakers.back();
    SetRoom& r = desc.rooms[static_cast<size_t>(room)];
    part.position = {v[0], v[1], v[2]};
    part.size = {v[3], v[4], v[5]};
    SetBox box;
    for (int k = 0; k < 3; ++k) {
        box.min[k] = part.position[k] - 0.5f * part.size[k];
        box.max[k] = part.position[k] + 0.5f * part.size[k];
        b.box.min[k] = std::min(b.box.min[k], box.min[k]);
        b.box.max[k] = std::max(b.box.max[k], box.max[k]);
    }
    // The number the new piece will have, taken before it is appended below. The same goes for the
    // render and collision indices: each is the length of its list before the push.
    const auto logical = static_cast<int16_t>(b.parts.size());
    const auto roomIndex = static_cast<int16_t>(room);
    const SetRenderPart render = makePiecePart(b.name, box);
    b.refs.push_back({logical, roomIndex, static_cast<int16_t>(r.renderParts.size()), false});
    r.renderParts.push_back(render);
    SetCollisionPart collision;
    collision.name = b.name;
    collision.box = box;
    const auto collisionIndex = static_cast<uint32_t>(r.collisionParts.size());
    b.refs.push_back({logical, roomIndex, static_cast<int16_t>(collisionIndex), true});
    r.collisionParts.push_back(collision);
    // Ties the triangles to the collision part just added. An ordinary piece gets no triangles and
    // collides by its box alone.
    if (floor) addLevelFloor(r, collisionIndex, box.min[0], box.min[2], box.max[0], box.max[2], box.max[1]);
    b.parts.push_back(part);
    return true;
}

namespace {

// What the statements of a source and of the sources it includes share.
struct SSetParse {
    SetDesc& desc;
    // Gathered over all the lines and turned into the set's block only when the whole source has
    // been read.
    NavMeshDesc nav;
    int breakerRoom = -1; // the room of the last breaker's pieces
    const SetSourceReader& reader;
    int depth = 0; // includes being read
    // The room of the statements "of the last room": the last one made, or
    // the one an "inroom" names.
    int room = -1;
};

// A floor of two up-facing triangles over [x0, x1] x [z0, z1] at height y, in a
// collision part of the last room of its own with those flags.
bool addFloorPart(std::istringstream& in, SetRoom& room) {
    std::string name, flags;
    float v[5];
    // Refuses an empty or reversed rectangle. The checks all come before the room is touched, so a
    // refused line leaves no half-made part behind.
    if (!(in >> name >> flags) || !readFloats(in, v, 5) || !(v[0] < v[2]) || !(v[1] < v[3])) return false;
    char* end = nullptr;
    // Base 0 takes the notation from the prefix: "0x10" is 16, "10" is 10 and "010" is 8.
    const unsigned long bits = std::strtoul(flags.c_str(), &end, 0);
    if (*end != '\0' || bits > 0xFFFFFFFFul) return false;
    SetCollisionPart part;
    part.name = name;
    part.flags = static_cast<uint32_t>(bits);
    const auto index = static_cast<uint32_t>(room.collisionParts.size());
    room.collisionParts.push_back(part);
    addLevelFloor(room, index, v[0], v[1], v[2], v[3], v[4]);
    return true;
}

// <transparency mode> [<texture> [streamed]]: a material of the set drawing
// the texture, if one is named; "streamed" marks it as one that arrives with
// the room streams.
bool addMaterial(std::istringstream& in, SetDesc& desc) {
    MtbMaterial m;
    if (!(in >> m.transparencyMode) ||
        (m.transparencyMode != 0 && m.transparencyMode != 1 && m.transparencyMode != 8))
        return false;
    uint16_t mask = 0;
    std::string streamed;
    // Both words are optional: without a texture the material is untextured with a mask of 0. A
    // second word other than "streamed" refuses the line.
    if (in >> m.diffuse[0] && in >> streamed) {
        if (streamed != "streamed") return false;
        mask = 1; // the diffuse slot
    }
    desc.materials.push_back(m);
    // Keeps one mask for each material, also when the description already held materials without
    // masks, so that the last mask belongs to the new material.
    desc.streamedStageMasks.resize(desc.materials.size());
    desc.streamedStageMasks.back() = mask;
    return true;
}

// <name> <width> <height> <fill>: a texture of the room's stream, every byte
// of its texels `fill`.
bool addStreamedTexture(std::istringstream& in, SetRoom& room, SetDesc& desc) {
    SetTexture t;
    int fill = 0;
    // Accepts the powers of two from 1 to 1,024, which share no bit with the number below them: 64
    // & 63 is 0, while 96 & 95 is 64 and is refused.
    const auto side = [](int32_t n) { return n >= 1 && n <= 1024 && (n & (n - 1)) == 0; };
    if (!(in >> t.name >> t.width >> t.height >> fill) || !side(t.width) || !side(t.height) || fill < 0 ||
        fill > 255)
        return false;
    t.fill = static_cast<uint8_t>(fill);
    room.streamedTextures.push_back(t);
    // Without this buildSetFile would end the file before the room streams, and the texels would
    // be missing.
    desc.streams = true;
    return true;
}

// Takes the text line by line, lets the first word choose the statement, and stops at the first
// line that cannot be read. What earlier lines added stays in the description, so after false the
// caller should drop it.
bool parseSetLines(const std::string& text, SSetParse& state, std::string& error) {
    SetDesc& desc = state.desc;
    NavMeshDesc& nav = state.nav;
    int& breakerRoom = state.breakerRoom;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream in(line);
        std::string word;
        if (!(in >> word)) continue;
        bool ok = true;
        // Looked up again for every line, because a "room" statement may move the rooms in memory.
        // It is null until a room exists, and the statements that need one test it first.
        SetRoom* room = state.room >= 0 ? &desc.rooms[static_cast<size_t>(state.room)] : nullptr;
        if (word == "include") {
            // Another source's statements, as if written here.
            std::string name, included, why;
            constexpr int kMaxIncludeDepth = 8;
            // The depth limit ends a source that includes itself, directly or through another.
            // Without a reader the statement is refused.
            ok = static_cast<bool>(in >> name) && state.reader && state.depth < kMaxIncludeDepth &&
                 state.reader(name, included);
            if (ok) {
                ++state.depth;
                const bool read = parseSetLines(included, state, why);
                --state.depth;
                if (!read) {
                    error = "line " + std::to_string(number) + ": " + name + ": " + why;
                    return false;
                }
            }
        } else if (word == "inroom") {
            ok = static_cast<bool>(in >> state.room) && state.room >= 0 &&
                 static_cast<size_t>(state.room) < desc.rooms.size();
        } else if (word == "floorpart") {
            ok = room && addFloorPart(in, *room);
        } else if (word == "room") {
            std::string name, outdoor;
            float v[5];
            // The third number is the count of cells along a side. It is cut to a whole number, so
            // 4.5 gives 4, and the limit of 64 keeps a room to 8,192 triangles.
            ok = static_cast<bool>(in >> name) && readFloats(in, v, 5) && v[2] >= 1 && v[2] <= 64;
            if (ok) {
                desc.rooms.push_back(makeFloorRoom(name, v[0], v[1], static_cast<int>(v[2]), v[3], v[4]));
                state.room = static_cast<int>(desc.rooms.size()) - 1;
                // The word after the numbers may be left out, but any word other than "outdoor"
                // refuses the line.
                if (in >> outdoor) ok = outdoor == "outdoor", desc.rooms.back().outdoor = ok;
            }
        } else if (word == "wall") {
            float v[7];
            ok = room && readFloats(in, v, 7);
            if (ok) addWall(*room, {v[0], v[1], v[2]}, {v[3], v[4], v[5]}, v[6]);
        } else if (word == "pvs" || word == "adjacent") {
            ok = room && readRooms(in, word == "pvs" ? room->pvs : room->adjacentRooms);
        } else if (word == "doorway") {
            SetDoorway d;
            // Unlike a PVS list, a doorway may name only rooms already made, as nothing checks its
            // numbers again later.
            ok = static_cast<bool>(in >> d.roomA >> d.roomB) && d.roomA >= 0 && d.roomB >= 0 &&
                 static_cast<size_t>(d.roomA) < desc.rooms.size() &&
                 static_cast<size_t>(d.roomB) < desc.rooms.size();
            SetVec p;
            while (ok && in >> p[0]) {
                ok = static_cast<bool>(in >> p[1] >> p[2]);
                d.points.push_back(p);
            }
            // At least a triangle, and at most the eleven places a doorway record has. A point
            // with a coordinate missing has already cleared ok.
            ok = ok && d.points.size() >= 3 && d.points.size() <= 11;
            if (ok) desc.doorways.push_back(d);
        } else if (word == "light") {
            SetLight l;
            std::string colour;
            ok = static_cast<bool>(in >> l.name) && readFloats(in, l.position.data(), 3) &&
                 static_cast<bool>(in >> colour >> l.intensity) && readRooms(in, l.rooms);
            // The colour is read as hexadecimal, with or without a leading 0x.
            if (ok) l.color = static_cast<uint32_t>(std::strtoul(colour.c_str(), nullptr, 16));
            if (ok) desc.lights.push_back(l);
        } else if (word == "starfield") {
            // A sky layer of that many stars, untextured (drawn in white).
            SetSkyLayer l;
            l.type = 4;
            ok = static_cast<bool>(in >> l.starCount);
            if (ok) desc.skyLayers.push_back(l);
        } else if (word == "part") {
            // A part of the last room with a mesh of its own; its data streams.
            std::string name;
            int bytes = 0;
            // The data is 64 bytes to 16 MiB, in whole units of 32. The flag below is only ever
            // raised here, so a set that already streams stays so.
            ok = room && static_cast<bool>(in >> name >> bytes) && bytes >= 64 && bytes % 32 == 0 &&
                 bytes <= (1 << 24);
            if (ok) room->renderParts.push_back(makeStreamedPart(name, bytes));
            desc.streams = desc.streams || ok;
        } else if (word == "water") {
            // The set has water, its level at the height given.
            ok = readFloats(in, &desc.waterHeight, 1);
            desc.waterEnabled = ok ? 1 : 0;
        } else if (parseBreakerStatement(word, in, desc, breakerRoom, ok)) {
        } else if (word == "material") {
            ok = addMaterial(in, desc);
        } else if (word == "texture") {
            ok = room && addStreamedTexture(in, *room, desc);
        } else if (word == "drawnpart") {
            int32_t material = 0, kind = 0, fill = 0;
            float v[4];
            // The four floats are a centre and half a side: 0 5 0 2 gives a cube from (-2, 3, -2)
            // to (2, 7, 2). The material must come from an earlier line.
            ok = room && static_cast<bool>(in >> material >> kind) && readFloats(in, v, 4) &&
                 static_cast<bool>(in >> fill) && material >= 0 &&
                 static_cast<size_t>(material) < desc.materials.size() && fill >= 0 && fill <= 255 &&
                 v[3] > 0;
            if (ok)
                room->renderParts.push_back(makeDrawnPart(
                    static_cast<int16_t>(material), kind,
                    {{v[0] - v[3], v[1] - v[3], v[2] - v[3]}, {v[0] + v[3], v[1] + v[3], v[2] + v[3]}},
                    static_cast<uint8_t>(fill)));
        } else if (!parseNavStatement(word, in, nav, ok)) {
            // The navigation statements are tried last, so a word that is not one of them either
            // is unknown and refuses the line.
            ok = false;
        }
        if (!ok) {
            error = "line " + std::to_string(number) + ": cannot read '" + line + "'";
            return false;
        }
    }
    return true;
}

} // namespace

bool parseSetSource(const std::string& text, SetDesc& desc, std::string& error,
                    const SetSourceReader& reader) {
    // Filled by position, so the order of the first four members matters; the include depth and
    // the last room take their defaults.
    SSetParse state{desc, {}, -1, reader};
    if (!parseSetLines(text, state, error)) return false;
    const NavMeshDesc& nav = state.nav;
    const auto outside = [&](const std::vector<int32_t>& list) {
        // readRooms has checked only the range of these numbers. Whether the rooms exist can be
        // told only now, with every line and include read.
        for (int32_t r : list)
            if (static_cast<size_t>(r) >= desc.rooms.size()) return true;
        return false;
    };
    for (const SetRoom& r : desc.rooms)
        if (outside(r.pvs) || outside(r.adjacentRooms)) {
            error = "room " + r.name + " names a room that does not exist";
            return false;
        }
    for (const SetLight& l : desc.lights)
        if (outside(l.rooms)) {
            error = "light " + l.name + " names a room that does not exist";
            return false;
        }
    // A source without polygons leaves the description's navMesh as the caller gave it.
    if (!nav.polygons.empty()) desc.navMesh = buildNavBlock(nav);
    return true;
}

namespace {

bool readWholeFile(const std::string& path, std::string& text) {
    // Opened as binary so that the bytes arrive unchanged. An empty file gives an empty text and
    // still counts as read.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    return true;
}

} // namespace

std::vector<std::pair<std::string, std::string>> setTextureFiles(const SetDesc& desc) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const MtbMaterial& m : desc.materials) {
        const std::string& name = m.diffuse[0];
        if (name.empty()) continue;
        SetTexture texture(name.c_str(), 4, 4, 0xFF);
        for (const SetRoom& r : desc.rooms)
            for (const SetTexture& t : r.streamedTextures)
                if (t.name == name) texture = t;
        // The fill byte goes into all four channels: 0x80 gives 0x80808080.
        const uint32_t byte = texture.fill;
        files.push_back(solidTextureFile(name, texture.width, texture.height,
                                         byte << 24 | byte << 16 | byte << 8 | byte));
    }
    return files;
}

SetSourceReader setSourcesBeside(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // Keeps the slash, so "sets/lake.txt" gives "sets/"; a path without one gives an empty folder,
    // and names are then taken as they stand. The function returned holds its own copy. An include
    // inside an include is also looked up in this folder, not in that of the including source.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return
        [folder](const std::string& name, std::string& text) { return readWholeFile(folder + name, text); };
}

// An empty result means failure, with the reason in error; on success error is left untouched.
std::string buildSetFileFromSource(const std::string& path, std::string& error) {
    std::string text;
    if (!readWholeFile(path, text)) {
        error = path + ": cannot be read";
        return {};
    }
    SetDesc desc;
    if (!parseSetSource(text, desc, error, setSourcesBeside(path))) {
        error = path + ": " + error;
        return {};
    }
    return buildSetFile(desc);
}

} // namespace testsupport

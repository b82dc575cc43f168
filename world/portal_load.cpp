// Reading the set file: the version header, the dependency list, the set
// header, sky, lighting and water settings, materials, rooms, lights, probes,
// doorways, breakers, brushes, the water visibility bytes, the BSP and the
// navigation block, in that order. Nothing in the file gives a block's size,
// so each block is read whole, field by field, every count checked first.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/dosio.h"
#include "core/file_path_manip.h"
#include "core/qestring.h"
#include "core/run.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "entity/gamesys.h"
#include "fish/wiiwater.h"
#include "render/material.h"
#include "render/visibility.h"
#include "world/navmesh.h"
#include "world/portal.h"
#include "world/portal_local.h"
#include "world/skybox.h"

namespace {

// Both numbers go to message in the order found, required, so each message needs exactly two %d in
// that order.
struct SVersionWord {
    uint32_t required;
    const char* message;
};

// The nine version words of the header, checked in this order.
constexpr SVersionWord kVersions[] = {
    {CPortalSet::kFileVersion, "Wrong .BST version %d, current version is %d."},
    {7, "Wrong Texture version %d, current version is %d"},
    {25, "Wrong Material version %d, current version is %d"},
    {2, "Wrong mesh version %d, current version is %d"},
    {9, "Wrong render packet version %d, current version is %d"},
    {11, "Wrong breaker version %d, current version is %d"},
    {3, "Wrong breaker properties version %d, current version is %d"},
    {1, "Wrong event version %d, current version is %d"},
    {40, "Wrong light properties version %d, current version is %d"},
};

// The smallest room record: name, seven words, light map, and nine counts.
constexpr int kMinRoomBytes = 64 + 7 * 4 + SStreamingTexture::kFileBytes + 9 * 4 + 8 + 24;
// Smallest form of a render part record, 46 bytes: 16-bit material index, 32-byte name, flags,
// lighting kind, and a last word that is either the brush instance index or the start of a mesh
// header. A part with its own mesh takes more, so the value can bound a count but cannot be used
// to step over parts.
constexpr int kRenderPartBytes = 2 + 32 + 4 + 4 + 4;
// Exact size of a collision part: 32-byte name, ground type, flags and a 24-byte box.
constexpr int kCollisionPartBytes = 64;
constexpr int kMinLightBytes = 32 + 24 + 4 * 4 + 8 + 28 + 16 + 4 + 4 + 3 * 64;
// Exact size of a brush instance: mesh index 4, position 12, nine rotation floats 36.
constexpr int kBrushInstanceBytes = 52;
// "Platform" of the console for the renderer's readers.
constexpr int kMaterialGeometryMask = 0;

bool readStreamingTexture(CFieldReader& r, SStreamingTexture& t) {
    if (!r.bytes(t.handle, SStreamingTexture::kHandleBytes)) return false;
    // The last handle byte is forced to zero whatever the file holds, so the handle always ends in
    // a zero byte.
    t.handle[SStreamingTexture::kHandleBytes - 1] = 0;
    for (uint32_t& w : t.format)
        if (!r.u32(w)) return false;
    return true;
}

// Fills the material table, then the stage masks. Materials go in at numMaterials while masks go
// in at i, so the two line up only if the set comes in with numMaterials at 0. The count grows
// after each successful load, so a failure partway leaves it naming just the materials that were
// loaded.
bool readMaterials(CPortalSet& set, CFieldReader& r) {
    int32_t n = 0;
    if (!readCount(r, n, CPortalSet::kMaxMaterials, 4, "materials")) return false;
    for (int i = 0; i < n; ++i) {
        DynamicString why;
        CMaterial* m = CMaterialCache::loadBinaryChecked(r.in, kMaterialGeometryMask, why);
        if (!m) return r.fail("Material %d: %s", i, why.c_str());
        set.materials[set.numMaterials++] = m;
    }
    // The masks follow as one block after the last material, so they cannot be read in the loop
    // above.
    for (int i = 0; i < n; ++i) {
        int16_t mask;
        if (!r.i16(mask)) return false;
        // The reader delivers a signed word, but the mask is a set of bits: the cast keeps the
        // pattern, so -1 becomes 0xFFFF.
        set.streamedStageMasks[i] = static_cast<uint16_t>(mask);
    }
    return true;
}

// A part takes one of two forms after the common fields: with kBrushInstance set it holds just an
// index into the brush instances, otherwise its own mesh header. Neither the brush index nor the
// material index is checked here, because the number of brush instances comes much later in the
// file; loadBody checks both once the brush blocks are read.
bool readRenderPart(CFieldReader& r, CRenderPart& part) {
    char name[32];
    if (!r.i16(part.materialIndex) || !r.name(name, sizeof(name)) || !r.u32(part.flags) ||
        !r.i32(part.lightingKind))
        return false;
    // The name itself is dropped; a part can be found again only by this hash, which ignores case.
    part.nameHash = computeStringHashIgnoreCase(name, 0);
    if (part.flags & CRenderPart::kBrushInstance) return r.i32(part.brushInstance);
    DynamicString why;
    if (!part.mesh.loadHeaderChecked(r.in, why)) return r.fail("%s", why.c_str());
    return true;
}

bool readCollisionPart(CFieldReader& r, CCollisionPart& part) {
    char name[32];
    if (!r.name(name, sizeof(name)) || !r.i32(part.groundType) || !r.u32(part.flags) || !r.box(part.box))
        return false;
    part.nameHash = computeStringHashIgnoreCase(name, 0);
    return true;
}

// A room record; fatal marks a corrupt tree block.
bool readRoom(CFieldReader& r, CRoom& room, bool& fatal) {
    // Lets go of whatever the room held before its pointers and counts are overwritten below.
    room.freeMemory();
    uint32_t discarded;
    int32_t renderCount = 0, collisionCount = 0;
    if (!r.name(room.name, CRoom::kNameSize) || !r.flag(room.outdoor) || !r.flag(room.noPortalCulling) ||
        !r.flag(room.showsSky) || !r.i32(room.reverbType) || !r.u32(room.reserved) || !r.u32(discarded) ||
        !r.i32(room.skySetting) || !readStreamingTexture(r, room.lightMap))
        return false;
    // The light map's second handle word marks it as owned by the room.
    std::memset(room.lightMap.handle + 4, 0xFF, 4);
    int32_t textures = 0;
    if (!readCount(r, textures, 0x7FFFFFFF, SStreamingTexture::kFileBytes, "streamed textures")) return false;
    if (textures > 0) {
        room.streamedTextures = new SStreamingTexture[textures];
        // Set before the textures are read, so the count matches the allocated array even if a
        // read fails partway.
        room.numStreamedTextures = textures;
        for (int i = 0; i < textures; ++i)
            if (!readStreamingTexture(r, room.streamedTextures[i])) return false;
    }
    if (!readList(r, room.numProbeIndices, room.probeIndices, CRoom::kMaxProbeIndices, "probe indices"))
        return false;
    // Both counts stand ahead of both lists, so neither list can be read until the two are known.
    if (!readCount(r, renderCount, 0x7FFFFFFF, kRenderPartBytes, "render parts") ||
        !readCount(r, collisionCount, 0x7FFFFFFF, kCollisionPartBytes, "collision parts"))
        return false;
    // Each count may fit the rest of the file alone while the two together do not: with 100 bytes
    // left, two render parts need 92 and one collision part 64, but the sum is 156. The products
    // are taken in 64 bits because a count near 0x7FFFFFFF times 46 overflows 32 bits.
    if (!r.fits(int64_t{renderCount} * kRenderPartBytes + int64_t{collisionCount} * kCollisionPartBytes, 1))
        return r.truncated();
    room.allocGeometryMemory(renderCount, collisionCount);
    for (int i = 0; i < renderCount; ++i)
        if (!readRenderPart(r, room.renderParts[i])) return false;
    for (int i = 0; i < collisionCount; ++i)
        if (!readCollisionPart(r, room.collisionParts[i])) return false;
    DynamicString why;
    if (!room.bvt.loadBinaryChecked(r.in, &room, why)) {
        // Only a bad tree is marked fatal in a room record, and loadBst then ends in GTFO; the
        // other failures here just return false and let the load be refused normally.
        fatal = true;
        return r.fail("%s", why.c_str());
    }
    if (!readList(r, room.numPVS, room.pvs, CRoom::kMaxPVS, "PVS entries") ||
        !readList(r, room.numLights, room.lights, CRoom::kMaxLights, "room lights") ||
        !readList(r, room.numAdjRooms, room.adjRooms, CRoom::kMaxAdjRooms, "adjacent rooms") ||
        !r.u32(room.streamOffset) || !r.u32(room.streamSize) || !r.box(room.bounds))
        return false;
    room.resetState();
    return true;
}

bool readLight(CFieldReader& r, CPortalLight& light) {
    // Defaults come first, so a field the record does not supply still has a defined value.
    light.setDefaults();
    CBasicLightInfo& d = light.info;
    int32_t words[6];
    float fallOffs[2];
    // The names are held in locals until the whole record has been read, so a truncated light
    // takes no slot in the texture table.
    char textures[3][CPortalLight::kTextureNameSize];
    if (!r.name(d.name, CBasicLightInfo::kNameSize) || !r.vec(d.position) ||
        !r.floats(&d.orientation.pitch, 3) || !r.i32(d.lightSetFlag) || !r.i32(d.lightType) ||
        !r.u32(d.color) || !r.floats(fallOffs, 2))
        return false;
    // The light's shape follows from its type; a type the engine does not
    // know cannot be set up.
    if (d.lightType < eLightSpot || d.lightType > eLightFakeSpot)
        return r.fail("Light %s has an unknown type %d", d.name, static_cast<int>(d.lightType));
    for (int32_t& w : words)
        if (!r.i32(w)) return false;
    if (!r.u32(light.extraWord) || !r.vec(light.extent) || !r.f32(d.intensity) ||
        !readList(r, light.numRooms, light.rooms, CPortalLight::kMaxRooms, "light rooms"))
        return false;
    for (auto& t : textures)
        if (!r.name(t, CPortalLight::kTextureNameSize)) return false;
    d.innerFalloff = fallOffs[0];
    d.fallOff = fallOffs[1];
    d.secondSwitch = words[0];
    d.lightActorFlag = words[1];
    d.castActorShadows = words[2];
    d.castSetShadows = words[3];
    d.baked = words[4];
    d.size = light.extent;
    // Each name takes a slot of the light texture table as it is set, so each
    // is checked just before.
    for (int i = 0; i < 2; ++i) {
        // An empty name means no texture, and it must not use up a slot.
        if (!textures[i][0]) continue;
        if (!CBasicLightInfo::hasTextureSlotFor(textures[i]))
            return r.fail("Light %s: no free light texture slot for %s", d.name, textures[i]);
        if (i == 0)
            d.setFalloffTexture(textures[i]);
        else
            d.setGoboTexture(textures[i]);
    }
    std::memcpy(light.thirdTexture, textures[2], sizeof(light.thirdTexture));
    // Comes after the falloffs, size and textures are in place, so whatever it derives is based on
    // the final values.
    d.precomputeStuff();
    return true;
}

bool readProbe(CFieldReader& r, CLightingProbe& probe) {
    probe.reset();
    return r.vec(probe.position) && r.floats(&probe.orientation.pitch, 3) && r.vec(probe.direction) &&
           readStreamingTexture(r, probe.ambientCube) && readStreamingTexture(r, probe.secondTexture);
}

// Reads one fixed-size doorway record. The room numbers are only stored here; loadBody checks them
// against the room count.
bool readDoorway(CFieldReader& r, SDoorway& d) {
    // The stored scene-graph node is rebuilt after loading: skip it.
    if (!r.skip(4 + 4 * SSceneGraphNode::kMaxEntries) || !r.i32(d.numPoints)) return false;
    if (d.numPoints < 0 || d.numPoints > SDoorway::kMaxPoints)
        return r.fail("Too many doorway points (%d, at most %d)", d.numPoints, SDoorway::kMaxPoints);
    // Every point slot is stored whether used or not, so the loop covers the whole array and not
    // just numPoints. Stopping at numPoints would leave the reader inside the record and shift
    // everything after it.
    for (CVector& p : d.points)
        if (!r.vec(p)) return false;
    return r.u32(d.reserved) && r.i32(d.roomA) && r.i32(d.roomB) && r.i32(d.closeA) && r.i32(d.closeB);
}

// Declared ahead because CSetLoader calls it and has to stand outside this unnamed namespace to be
// the class the set names as its friend.
bool readBsp(CPortalSet& set, CFieldReader& r, Array<SBspNode>& nodes, int32_t& root, bool& fatal);

// The base of the level's set name with the extension "bst"; the file is
// looked up in the folder "sets".
void setFileName(char (&out)[kFilePathSize], const char* name) {
    splitFilename(name, nullptr, nullptr, out, nullptr);
    changeExtension(out, "bst");
}

} // namespace

// Friend of the set: the blocks that fill its private BSP.
class CSetLoader {
public:
    // Hands the set's private node array and root to readBsp by reference, so readBsp itself needs
    // no access. The assignment after && runs only on success and yields true, so bspLoaded is set
    // just when the whole tree has passed its checks.
    static bool bsp(CPortalSet& set, CFieldReader& r, bool& fatal) {
        return readBsp(set, r, set.bspNodes, set.bspRoot, fatal) && (set.bspLoaded = true);
    }
};

namespace {

// Reads the node array, checks each node by itself, then walks the tree from the root to check its
// shape. The rooms must already be loaded, since leaves are checked against their count. Apart
// from a file that ends before the count and root, every failure is fatal. The root is read
// straight into the set, which is why the early failures put it back to -1: no nodes have been
// allocated for it to refer to.
bool readBsp(CPortalSet& set, CFieldReader& r, Array<SBspNode>& nodes, int32_t& root, bool& fatal) {
    set.resetBsp();
    int32_t count = 0;
    if (!r.i32(count) || !r.i32(root)) return false;
    // Node indices are 16-bit: a larger tree cannot be addressed.
    if (count < 0 || count > 0x7FFF) {
        fatal = true;
        root = -1;
        return r.fail("Corrupt reading BSP node %d", 0);
    }
    // The first node that cannot be read whole is named before anything is allocated.
    const int64_t whole = r.remaining() / SBspNode::kFileBytes;
    if (count > whole) {
        fatal = true;
        root = -1;
        return r.fail("Corrupt reading BSP node %d", static_cast<int>(whole));
    }
    nodes.n(count);
    const int rooms = set.rooms.count;
    for (int i = 0; i < count; ++i) {
        SBspNode& n = nodes[i];
        // Two filler bytes after the three 16-bit indices bring the box to offset 24 of the
        // record.
        uint8_t unused[2];
        if (!r.vec(n.normal) || !r.f32(n.distance) || !r.i16(n.room) || !r.i16(n.front) || !r.i16(n.back) ||
            !r.bytes(unused, 2) || !r.box(n.box)) {
            fatal = true;
            return r.fail("Corrupt reading BSP node %d", i);
        }
        // A negative front marks a leaf, and then back must be negative too; an inner node needs
        // both children inside the array. Rooms belong to leaves only: a leaf may name a room or
        // hold -1, while an inner node must hold -1. So front 3 with back -1 is refused, and front
        // -1, back -1, room 2 passes as a leaf in a set of three rooms.
        const bool leaf = n.front < 0;
        const bool childrenOk = leaf ? n.back < 0 : (n.front < count && n.back >= 0 && n.back < count);
        const bool roomOk = n.room < rooms && (leaf ? n.room >= -1 : n.room == -1);
        if (!childrenOk || !roomOk) {
            fatal = true;
            return r.fail("Corrupt reading BSP node %d", i);
        }
    }
    // An empty tree is valid. The root is set to -1 whatever the file gave, and returning here
    // also keeps &seen[0] below from being taken on an empty array.
    if (count == 0) {
        root = -1;
        return true;
    }
    // The walk starts by indexing with the root, so it has to be in range first.
    if (root < 0 || root >= count) {
        fatal = true;
        return r.fail("Corrupt reading BSP node %d", root);
    }
    // Every node reached once from the root: a shared or cyclic child would
    // send the walks round for ever.
    Array<uint8_t> seen;
    seen.n(count);
    std::memset(&seen[0], 0, static_cast<size_t>(count));
    Array<int32_t> stack;
    stack.add(root);
    // Depth-first walk with its own stack in place of recursion, so a deep tree cannot exhaust the
    // call stack. Children can be used as indices unchecked because the loop above has proved them
    // in range. A node is expanded once at most, so the walk ends even on a cycle: with node 0
    // leading to 1 and 2, and node 2 leading back to 0 and 1, the order is 0, 2, 1, then 0 again,
    // which is reported.
    while (stack.count > 0) {
        const int i = stack[stack.count - 1];
        stack.n(stack.count - 1);
        if (seen[i]) {
            fatal = true;
            return r.fail("Corrupt reading BSP node %d", i);
        }
        seen[i] = 1;
        if (!nodes[i].isLeaf()) {
            stack.add(nodes[i].front);
            stack.add(nodes[i].back);
        }
    }
    return true;
}

} // namespace

// Stops at the first word that differs, so the error names the earliest mismatch. On success the
// stream stands just past the ninth word, where both callers expect the dependency list. The
// unnamed argument has no effect.
bool CPortalSet::loadVersionHeaderBinary(CInStream& in, String& error, int) {
    CFieldReader r(in, error);
    for (const SVersionWord& v : kVersions) {
        uint32_t found;
        if (!r.u32(found)) return false;
        if (found != v.required)
            return r.fail(v.message, static_cast<int>(found), static_cast<int>(v.required));
    }
    return true;
}

// Loads a set from an open stream and reports failure in two grades: false alone for an ordinary
// refusal, false with fatal set for corrupt data that loadBst will not carry on from. A failure in
// the body unloads again, so loadBody can return from anywhere without cleaning up. The earlier
// failures need no second unload, as nothing has been read into the set yet.
bool CPortalSet::loadBstFromStream(CInStream& in, String& error, bool& fatal) {
    unload();
    fatal = false;
    if (!loadVersionHeaderBinary(in, error, 0)) return false;
    if (trySkipAssetBuildDependencyList(in) < 0) {
        fatal = true;
        error = "Corrupt skipping asset build dependency list";
        return false;
    }
    if (loadBody(in, error, fatal)) return true;
    unload();
    return false;
}

// Reads the blocks strictly in file order, as a block's start is known only from the end of the
// one before. A reference to a later block is therefore checked after that block has been read,
// not where the index itself is read.
bool CPortalSet::loadBody(CInStream& in, String& error, bool& fatal) {
    CFieldReader r(in, error);
    // Set header.
    if (!r.u32(streamingHeapBytes) || !r.flag(usesStreaming) || !r.floats(ambient, 3) ||
        !r.floats(moonAmbient, 3) || !r.flag(moonBaked) || !r.u32(headerReserved))
        return false;
    // The sky box's block, which also hands over the moon's direction and colour.
    if (!gSkyBox->loadChecked(in, error)) return false;
    // The rest of the lighting record.
    uint8_t moonWord[4];
    if (!r.bytes(moonWord, 4)) return false;
    // Combining the four bytes makes the flag non-zero if any of them is, whatever the byte order:
    // 0, 0, 1, 0 gives 1.
    moonLightsObjects = moonWord[0] | moonWord[1] | moonWord[2] | moonWord[3];
    if (!r.u32(fogEnabled) || !r.i32(fogColor[0]) || !r.i32(fogColor[1]) || !r.i32(fogColor[2]) ||
        !r.f32(fogBegin) || !r.f32(fogEnd) || !r.f32(fogMax) || !r.u32(volFogEnabled) ||
        !r.u32(volFogCount) || !r.f32(volFogValueA) || !r.f32(volFogValueB) || !r.vec(volFogVelocity))
        return false;
    // Targets and current values agree from the start.
    setAmbientLight(ambient[0], ambient[1], ambient[2], 0);
    setFog(fogColor[0], fogColor[1], fogColor[2], fogBegin, fogEnd, fogMax, 0);
    // Water settings; the name with its zero byte and filler fills a multiple of 4.
    if (!r.u32(waterEnabled) || !r.f32(waterHeight) || !r.i32(globalWaterColor[0]) ||
        !r.i32(globalWaterColor[1]) || !r.i32(globalWaterColor[2]) || !r.f32(waterOpacity) ||
        !r.u32(waterMaterialFlag))
        return false;
    int length = 0;
    for (;;) {
        char c;
        if (!r.bytes(&c, 1)) return false;
        if (c == 0) break;
        // Tested before the character is stored, so the last slot stays free for the terminating
        // zero.
        if (length >= kNameSize - 1)
            return r.fail("Water material name too long (at most %d)", kNameSize - 1);
        waterMaterialName[length++] = c;
    }
    waterMaterialName[length] = 0;
    // Skips the filler after the name. Five characters and the zero make 6 bytes, so 2 are skipped
    // to reach 8; three characters make exactly 4, where 4 - 0 would skip a whole word too many
    // without the outer remainder.
    if (!r.skip((4 - (length + 1) % 4) % 4) || !r.floats(waterReservedFloats, 2) ||
        !r.u32(waterReservedWords[0]) || !r.u32(waterReservedWords[1]) || !r.u32(waterReservedWords[2]) ||
        !r.u32(largeAllOutdoorSet) || !r.u32(trailingReserved))
        return false;

    if (!readMaterials(*this, r)) return false;

    int32_t n = 0;
    if (!readCount(r, n, kMaxRooms, kMinRoomBytes, "rooms")) return false;
    rooms.n(n);
    globalWaterVis.n(n);
    // The stored bytes come only after the brushes, so each room starts at 1 until they are read.
    for (int i = 0; i < n; ++i) globalWaterVis[i] = 1;
    for (int i = 0; i < n; ++i)
        if (!readRoom(r, rooms[i], fatal)) return false;
    // The broadphase divides the union of the rooms' boxes into cells: every
    // box and the union's extent must be finite numbers.
    CBoundingBox3D all;
    all.empty();
    for (int i = 0; i < n; ++i) {
        const CBoundingBox3D& b = rooms[i].bounds;
        // An empty box adds nothing to the union and is left out of the test.
        if (b.isEmpty()) continue;
        all.add(b);
        // Finite corners are not enough: a union from -3e38 to 3e38 has an extent of 6e38, which
        // overflows a float to infinity. Testing after each room lets the error name the one that
        // pushed the union too far.
        const CVector extent = all.max - all.min;
        if (!std::isfinite(extent.x) || !std::isfinite(extent.y) || !std::isfinite(extent.z))
            return r.fail("Room %s has bounds beyond the world's range", rooms[i].name);
    }

    if (!readCount(r, n, 0x7FFFFFFF, kMinLightBytes, "lights")) return false;
    lights.n(n);
    for (int i = 0; i < n; ++i)
        if (!readLight(r, lights[i])) return false;

    if (!readCount(r, n, 0x7FFFFFFF, CLightingProbe::kFileBytes, "lighting probes")) return false;
    probes.n(n);
    for (int i = 0; i < n; ++i)
        if (!readProbe(r, probes[i])) return false;

    // Each room's probe positions; probes without both textures are placed far
    // away so that they are never the nearest.
    for (int i = 0; i < rooms.count; ++i) {
        CRoom& room = rooms[i];
        if (room.numProbeIndices == 0) continue;
        room.probePositions = new SLightingProbePosAndIndex[room.numProbeIndices];
        for (int k = 0; k < room.numProbeIndices; ++k) {
            // Rooms come before probes in the file, so this is the first point where the index can
            // be checked, and it must be checked before it is used below.
            const int p = room.probeIndices[k];
            if (p < 0 || p >= probes.count)
                return r.fail("Room %s names probe %d of %d", room.name, p, probes.count);
            room.probePositions[k].index = p;
            room.probePositions[k].position =
                probes[p].hasTextures() ? probes[p].position : CVector(99999.9f, 99999.9f, 99999.9f);
        }
    }

    // Visibility keeps a record per doorway in a table of fixed size.
    if (!readCount(r, n, CPortalVisibility::kMaxDoorways, SDoorway::kFileBytes, "doorways")) return false;
    doorways.n(n);
    for (int i = 0; i < n; ++i) {
        if (!readDoorway(r, doorways[i])) return false;
        const SDoorway& d = doorways[i];
        if (d.roomA < 0 || d.roomA >= rooms.count || d.roomB < 0 || d.roomB >= rooms.count)
            return r.fail("Doorway %d joins rooms %d and %d of %d", i, d.roomA, d.roomB, rooms.count);
    }

    // The room graph built after loading must fit its tables.
    for (int i = 0; i < rooms.count; ++i) {
        const CRoom& room = rooms[i];
        int adjacent = 0;
        // A doorway counts once for each room it joins, and also just once if both its sides name
        // the same room.
        for (int k = 0; k < doorways.count; ++k) adjacent += doorways[k].roomA == i || doorways[k].roomB == i;
        if (adjacent > CRoom::kMaxAdjDoorways) {
            fatal = true;
            return r.fail("Too many adjacent doorways in room %s", room.name);
        }
        int outdoorNeighbours = 0;
        // Testing room.outdoor in the loop condition leaves the count at 0 for an indoor room.
        // Entries of adjRooms that are out of range are passed over, not reported.
        for (int k = 0; k < room.numAdjRooms && room.outdoor; ++k) {
            const int other = room.adjRooms[k];
            outdoorNeighbours += other >= 0 && other < rooms.count && rooms[other].outdoor;
        }
        // Doorways and outdoor neighbours share one table: 3 doorways and 2 outdoor neighbours
        // take 5 entries. Exceeding it refuses the load normally, while too many doorways alone is
        // fatal.
        if (adjacent + outdoorNeighbours > SSceneGraphNode::kMaxEntries)
            return r.fail("Too many scene graph entries in room %s (%d, at most %d)", room.name,
                          adjacent + outdoorNeighbours, SSceneGraphNode::kMaxEntries);
    }

    if (!readBreakers(r, fatal)) return false;

    // Both counts come first and the instances precede the meshes, so a mesh index is checked
    // against meshCount before any mesh has been loaded.
    int32_t meshCount = 0, instanceCount = 0;
    if (!readCount(r, meshCount, 0x7FFFFFFF, 4, "brush meshes") ||
        !readCount(r, instanceCount, 0x7FFFFFFF, kBrushInstanceBytes, "brush instances"))
        return false;
    brushInstances.n(instanceCount);
    for (int i = 0; i < instanceCount; ++i) {
        SHardwareBrushInstance& b = brushInstances[i];
        float rot[9];
        if (!r.i32(b.meshIndex) || !r.vec(b.position) || !r.floats(rot, 9)) return false;
        if (b.meshIndex < 0 || b.meshIndex >= meshCount)
            return r.fail("Brush instance %d names mesh %d of %d", i, b.meshIndex, meshCount);
        // Counts on the nine rotation values lying one after another from m0; row 1, column 2 goes
        // from rot[5] to the sixth of them.
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) (&b.rotation.m0)[3 * row + col] = rot[3 * row + col];
    }
    brushMeshes.n(meshCount);
    for (int i = 0; i < meshCount; ++i) {
        DynamicString why;
        if (!brushMeshes[i].loadHeaderChecked(in, why)) return r.fail("%s", why.c_str());
    }
    // The part checks that readRenderPart had to put off. brushInstance is looked at only under
    // its flag, since it is not read from the file for other parts. Material -1 is accepted
    // alongside 0 to numMaterials - 1.
    for (int i = 0; i < rooms.count; ++i) {
        CRoom& room = rooms[i];
        for (int k = 0; k < room.numRenderParts; ++k) {
            const CRenderPart& p = room.renderParts[k];
            if ((p.flags & CRenderPart::kBrushInstance) &&
                (p.brushInstance < 0 || p.brushInstance >= instanceCount))
                return r.fail("Room %s names brush instance %d of %d", room.name, p.brushInstance,
                              instanceCount);
            if (p.materialIndex < -1 || p.materialIndex >= numMaterials)
                return r.fail("Room %s names material %d of %d", room.name, p.materialIndex, numMaterials);
        }
    }

    // One byte per room replaces the initial 1s. The test keeps &globalWaterVis[0] from being
    // taken on an empty array.
    if (rooms.count > 0 && !r.bytes(&globalWaterVis[0], rooms.count)) return false;
    if (!CSetLoader::bsp(*this, r, fatal)) return false;

    // Navigation block: the version word here, the mesh itself in the mesh's reader.
    uint32_t navVersion = 0;
    if (!r.u32(navVersion)) return false;
    if (navVersion != kNavVersion) {
        fatal = true;
        return r.fail("Bad Navigation data file version. Current version is %d",
                      static_cast<int>(kNavVersion));
    }
    return gNavMesh->loadBinary(in, error);
}

// Opens the file, reads the set, then loads the water and finishes the set. A failed read has
// already been unloaded by loadBstFromStream; the two later steps fail with a filled set, so they
// unload it themselves.
bool CPortalSet::loadBst(const char* name, String& error) {
    unload();
    char fileName[kFilePathSize];
    setFileName(fileName, name);
    CInStreamFile file;
    if (!file.open("sets", fileName, eFileModeBinary)) {
        error.printf("Can't open %s.", fileName);
        return false;
    }
    bool fatal = false;
    const bool ok = loadBstFromStream(file, error, fatal);
    file.close();
    if (fatal || !ok) {
        // A breaker record's own faults are reported as the breaker's.
        const bool breakerFault = fatal && std::strncmp(error.c_str(), "CBreaker", 8) == 0;
        nameFileInError(error, file);
        if (breakerFault) CBreaker::raiseLoadError(error);
        if (fatal) GTFO("%s", error.c_str());
        return false;
    }
    if (waterEnabled && gWater && !gWater->loadBinary(fileName, error)) {
        unload();
        return false;
    }
    if (!finishedLoading(error)) {
        unload();
        return false;
    }
    return true;
}

// Reads just far enough to get the streaming heap size and the streaming flag, the first two
// fields of the set header, without loading the set. heapBytes is written only on success but
// streams is handed straight to the reader, so a caller should use neither after false.
bool CPortalSet::loadInitializationData(const char* name, int* heapBytes, bool* streams, String& error) {
    char fileName[kFilePathSize];
    setFileName(fileName, name);
    CInStreamFile file;
    if (!file.open("sets", fileName, eFileModeBinary)) {
        error.printf("Can't open %s", fileName);
        return false;
    }
    CFieldReader r(file, error);
    uint32_t bytes = 0;
    // Each step runs only if the one before succeeded, and all outcomes meet at the single close
    // below. A bad dependency list is an ordinary failure here, not a fatal one.
    bool ok = loadVersionHeaderBinary(file, error, 0);
    if (ok && trySkipAssetBuildDependencyList(file) < 0)
        ok = r.fail("Corrupt skipping asset build dependency list");
    ok = ok && r.u32(bytes) && r.flag(*streams);
    file.close();
    if (!ok) {
        nameFileInError(error, file);
        return false;
    }
    *heapBytes = static_cast<int>(bytes);
    return true;
}

bool CPortalSet::load(const char* name, String& error, CStrList&) {
    unload();
    // Kept apart from error because the printf below writes error while reading the reason.
    DynamicString why;
    if (!loadBst(name, why)) {
        error.printf("Error loading set %s. %s", name, why.c_str());
        unload();
        return false;
    }
    char stem[kFilePathSize];
    splitFilename(name, nullptr, nullptr, stem, nullptr);
    // Names are cut to their fields; the identity keeps its extension.
    const int length = static_cast<int>(strnlen(stem, kNameSize - 5));
    std::snprintf(setName, sizeof(setName), "%.*s", length, stem);
    std::snprintf(setIdentity, sizeof(setIdentity), "%.*s.pst", length, stem);
    if (!initStreamingHeap(calculateStreamingHeapSize(), error)) return false;
    checkStreamingHeap();
    return true;
}

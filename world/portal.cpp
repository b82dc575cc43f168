// The set object, its rooms, doorways, lights and probes: construction,
// unloading, the steps after loading, part switches and lookups.

#include "world/portal.h"

#include <cmath>
#include <cstring>

#include "core/newmsg.h"
#include "core/qestream_base.h"
#include "core/run.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "entity/actor.h"
#include "entity/game_base.h"
#include "fish/wiiwater.h"
#include "world/navmesh.h"
#include "physics/physics_object_base.h"
#include "physics/sweep.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "world/skybox.h"

namespace {
// Plus and minus 32767 quarter feet: the bounds of a set without rooms.
constexpr float kNoRoomsExtent = 8191.75f;
// The broadphase's end markers: every world box lies between them.
constexpr float kWorldLimit = 1e30f;
// A side shorter than this counts as flat in SDoorway::isDegenerate; a side of exactly 0.5 does
// not, as the test is strict.
constexpr float kThinAxis = 0.5f;
} // namespace

// The one set object, reached elsewhere through gPortalSet. CRoom::index and
// CRoom::computeBoundingBox read the arrays through that pointer, so a room works only as a member
// of this set.
CPortalSet thePortalSet;
CPortalSet* gPortalSet = &thePortalSet;

// --- scene-graph nodes, textures, doorways -------------------------------------------------

bool SSceneGraphNode::addAdjNode(int entry) {
    // The search for a duplicate comes before the test for space, so a full node still answers
    // true for an entry it already holds. False means only that a new entry found no room.
    for (int i = 0; i < count; ++i)
        if (entries[i] == entry) return true;
    if (count >= kMaxEntries) return false;
    entries[count++] = entry;
    return true;
}

void SStreamingTexture::clear() {
    std::memset(handle, 0, sizeof(handle));
    std::memset(format, 0, sizeof(format));
}

// The box is emptied first, so a doorway without points gives an empty box rather than whatever
// the caller passed in.
void SDoorway::getBoundingBox(CBoundingBox3D* box) const {
    box->empty();
    for (int i = 0; i < numPoints; ++i) box->add(points[i]);
}

// A usable doorway is flat along exactly one axis. A box of 4 by 8 by 0.1 has one thin side and
// passes; 4 by 8 by 2 has none and 0.1 by 8 by 0.1 has two, so both are degenerate.
bool SDoorway::isDegenerate(const CBoundingBox3D& box) {
    const CVector size = box.size();
    const int thin = (size.x < kThinAxis) + (size.y < kThinAxis) + (size.z < kThinAxis);
    return thin != 1;
}

// --- lights and probes ---------------------------------------------------------------------

void CPortalLight::setDefaults() {
    info.setDefaults();
    std::memset(info.name, 0, sizeof(info.name));
    extraWord = 0;
    extent = CVector(0, 0, 0);
    thirdTexture[0] = 0;
    numRooms = 0;
    enabled = true;
}

// Packs the colour as 0xRRGGBB. Each channel is clamped to 0..1 first, so that none spills into
// its neighbour's bits, and the fraction is then cut off: 0.5 becomes 127, which getColor returns
// as about 0.498.
void CPortalLight::setColor(float r, float g, float b) {
    auto channel = [](float v) { return static_cast<uint32_t>(limit(0.0f, v, 1.0f) * 255.0f); };
    info.color = (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

CVector CPortalLight::getColor() const {
    const uint32_t c = info.color;
    return {static_cast<float>((c >> 16) & 255) / 255.0f, static_cast<float>((c >> 8) & 255) / 255.0f,
            static_cast<float>(c & 255) / 255.0f};
}

// Negative values down to -4 are kept, not raised to zero.
void CPortalLight::setIntensity(float value) {
    info.intensity = limit(-4.0f, value, 4.0f);
}

// Only forgets ambientData and does not free it; from then on sampleAmbient answers 0 until the
// pointer is set again.
void CLightingProbe::reset() {
    position = CVector(0, 0, 0);
    orientation = CEulerAngles(0, 0, 0);
    direction = CVector(0, -1, 0);
    ambientCube.clear();
    secondTexture.clear();
    ambientData = nullptr;
}

// Looks up one texel of a cube map with 4 by 4 texels per face. The largest component of the
// direction picks the face, in the order +x, -x, +y, -y, +z, -z, and the other two give the column
// and row. Without data the answer is 0.
uint32_t CLightingProbe::sampleAmbient(CVector d) const {
    if (!ambientData) return 0;
    d.normalize();
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    int face;
    float u, v;
    // Ties go to x first, then y, so each direction lands on exactly one face.
    if (ax >= ay && ax >= az) {
        face = d.x >= 0 ? 0 : 1;
        u = d.x >= 0 ? -d.z : d.z;
        v = d.y;
    } else if (ay >= az) {
        face = d.y >= 0 ? 2 : 3;
        u = d.x;
        v = d.y >= 0 ? -d.z : d.z;
    } else {
        face = d.z >= 0 ? 4 : 5;
        u = d.z >= 0 ? d.x : -d.x;
        v = d.y;
    }
    // The components are not divided by the largest one, so for a unit vector u and v stay within
    // about 0.707 either way: 0.707 gives 3.41, column 3, and -0.707 gives 0.58, column 0.
    // Straight up, (0, 1, 0), has u and v of 0 and reads column 2, row 2 of face 2, which is texel
    // 10 of that face.
    const int iu = static_cast<int>(4.0f * (0.5f * u + 0.5f));
    const int iv = static_cast<int>(4.0f * (0.5f * v + 0.5f));
    return ambientData[(iu & 3) + kCubeFaceTexels * face + 4 * (iv & 3)];
}

// --- rooms ---------------------------------------------------------------------------------

void CRoom::reset() {
    // Sets counts and flags only; the pointers to the part, texture and probe arrays are left
    // alone. A room that owns memory must therefore go through freeMemory, which releases the
    // arrays before calling this.
    node.clear();
    numPoints = 0;
    numCollisionParts = 0;
    name[0] = 0;
    lightMap.clear();
    numStreamedTextures = 0;
    numProbeIndices = 0;
    outdoor = noPortalCulling = queued = false;
    reverbType = 0;
    reserved = 0;
    skySetting = 0;
    numRenderParts = 0;
    simulationDistance = 0;
    numAdjDoorways = numAdjRooms = numPVS = numLights = 0;
    streamOffset = 0xFFFFFFFFu;
    streamSize = streamBlock = 0;
    busyFrames = 0;
    streamedGeometryLoaded = pinned = showsSky = false;
    cinematicVisible = 0;
}

// The old parts are released first, and the new counts are stored last because freeGeometryMemory
// zeroes them. A count of zero leaves its pointer null.
void CRoom::allocGeometryMemory(int renderCount, int collisionCount) {
    freeGeometryMemory();
    if (renderCount > 0) renderParts = new CRenderPart[renderCount];
    if (collisionCount > 0) collisionParts = new CCollisionPart[collisionCount];
    numRenderParts = renderCount;
    numCollisionParts = collisionCount;
}

// Releasing a room that has a tree also drops the tree of the whole set, which finishedLoading
// builds. The pointers are nulled afterwards, so a second call finds nothing left to delete.
void CRoom::freeGeometryMemory() {
    // The set tree points into the room trees.
    if (bvt.root) CBoundingVolumeNode::freeSetBVT();
    delete[] renderParts;
    delete[] collisionParts;
    renderParts = nullptr;
    collisionParts = nullptr;
    numRenderParts = numCollisionParts = 0;
    bvt.free();
    streamedGeometryLoaded = false;
    busyFrames = 0;
}

void CRoom::freeMemory() {
    freeGeometryMemory();
    delete[] streamedTextures;
    delete[] probePositions;
    streamedTextures = nullptr;
    probePositions = nullptr;
    reset();
}

namespace {

// Registers a streamed texture by its stored format; its data comes with the
// room's stream.
bool cacheStreamingTextureHeader(SStreamingTexture& t, CStrList& errors, CStrList& warnings) {
    // The stored format is a plain byte array, so it is copied into a properly typed and aligned
    // structure instead of being read through a cast pointer. The assertion catches a structure
    // whose size drifts from the stored record.
    SAPITextureFormat format;
    static_assert(sizeof(format) == sizeof(t.format));
    std::memcpy(&format, t.format, sizeof(format));
    DynamicString error;
    if (CMini3D::cacheTextureHeader(&format, reinterpret_cast<textureStruct*>(t.handle), error, warnings))
        return true;
    // The message goes through "%s" so that a percent sign in it, from a file name for instance,
    // is not taken as a format directive.
    errors.addf("%s", error.c_str());
    return false;
}

} // namespace

// The call stands to the left of "&& ok", so a failed texture does not stop the ones after it and
// all their errors are collected in one pass.
bool CRoom::cache(CStrList& errors, CStrList& warnings) {
    bool ok = true;
    if (lightMap.isPresent()) ok = cacheStreamingTextureHeader(lightMap, errors, warnings);
    for (int i = 0; i < numStreamedTextures; ++i)
        if (streamedTextures[i].isPresent())
            ok = cacheStreamingTextureHeader(streamedTextures[i], errors, warnings) && ok;
    return ok;
}

// A probe without an ambient cube counts as a success.
bool CLightingProbe::cache(CStrList& errors, CStrList& warnings) {
    return !ambientCube.isPresent() || cacheStreamingTextureHeader(ambientCube, errors, warnings);
}

// Found by pointer subtraction, so it holds only for a room stored in the set's own array, not for
// a copy.
int CRoom::index() const {
    return static_cast<int>(this - &gPortalSet->rooms[0]);
}

// Fills the world boxes of the render parts and the room's eight corner points. The room's own
// bounds are an input here: they are read and never changed, so they must be set beforehand.
void CRoom::computeBoundingBox() {
    for (int i = 0; i < numRenderParts; ++i) {
        CRenderPart& p = renderParts[i];
        if (!(p.flags & CRenderPart::kBrushInstance)) {
            p.worldBox = p.mesh.box;
            continue;
        }
        // An instance shares its mesh with others, so its box is found by turning the eight
        // corners of the mesh's box and adding the position. The result encloses the turned box
        // and can be larger than the original: sides from -1 to 1 in x and z, turned 45 degrees
        // about y, reach from -1.41 to 1.41.
        const SHardwareBrushInstance& b = gPortalSet->brushInstances[p.brushInstance];
        const CBoundingBox3D& local = gPortalSet->brushMeshes[b.meshIndex].box;
        const float* m = &b.rotation.m0;
        p.worldBox.empty();
        for (int k = 0; k < 8; ++k) {
            const CVector c = local.corner(k);
            p.worldBox.add(CVector(m[0] * c.x + m[1] * c.y + m[2] * c.z, m[3] * c.x + m[4] * c.y + m[5] * c.z,
                                   m[6] * c.x + m[7] * c.y + m[8] * c.z) +
                           b.position);
        }
    }
    // A room without an extent gets no corner points; finishedLoading likewise leaves it out of
    // the set's box.
    if (bounds.isEmpty()) {
        numPoints = 0;
        return;
    }
    numPoints = 8;
    for (int k = 0; k < 8; ++k) points[k] = bounds.corner(k);
}

// A doorway already listed counts as success, so one that has the same room on both sides is
// entered once.
bool CRoom::addAdjDoorway(int doorway) {
    for (int i = 0; i < numAdjDoorways; ++i)
        if (adjDoorways[i] == doorway) return true;
    if (numAdjDoorways >= kMaxAdjDoorways) return false;
    adjDoorways[numAdjDoorways++] = doorway;
    return true;
}

// Switches every part back on. The collision cache is invalidated once, after the loop, and only
// when some collision part had really been off; render parts do not affect it.
void CRoom::resetState() {
    bool collisionRestored = false;
    for (int i = 0; i < numRenderParts; ++i) renderParts[i].flags &= ~CRenderPart::kSwitchedOff;
    for (int i = 0; i < numCollisionParts; ++i) {
        collisionRestored |= (collisionParts[i].flags & CCollisionPart::kSwitchedOff) != 0;
        collisionParts[i].flags &= ~CCollisionPart::kSwitchedOff;
    }
    simulationDistance = 0;
    pinned = false;
    if (collisionRestored) invalidateCollisionCache();
}

namespace {

// Switches one part's off bit by the request; true when it changed.
bool switchPart(uint32_t& flags, uint32_t off, int flag) {
    // A flag of 1 switches on and 0 switches off; any other value changes nothing, so enableParts
    // can then be used just to count the matching parts.
    const bool isOff = (flags & off) != 0;
    if (flag == 1 && isOff) {
        flags &= ~off;
        return true;
    }
    if (flag == 0 && !isOff) {
        flags |= off;
        return true;
    }
    return false;
}

} // namespace

// Parts are matched by the hash of the name without regard to case, and only those marked
// switchable. The result counts the matches, including parts that were already in the requested
// state.
int CRoom::enableParts(const char* partName, int flag) {
    const uint32_t h = computeStringHashIgnoreCase(partName, 0);
    int matched = 0;
    bool renderChanged = false, collisionChanged = false;
    for (int i = 0; i < numRenderParts; ++i) {
        CRenderPart& p = renderParts[i];
        if (!(p.flags & CRenderPart::kSwitchable) || p.nameHash != h) continue;
        renderChanged |= switchPart(p.flags, CRenderPart::kSwitchedOff, flag);
        ++matched;
    }
    for (int i = 0; i < numCollisionParts; ++i) {
        CCollisionPart& p = collisionParts[i];
        if (!(p.flags & CCollisionPart::kSwitchable) || p.nameHash != h) continue;
        ++matched;
        if (!switchPart(p.flags, CCollisionPart::kSwitchedOff, flag)) continue;
        collisionChanged = true;
        // Half the diagonal is the radius of the sphere around the box's centre that just encloses
        // it: a box of 3 by 4 by 12 has a diagonal of 13, so actors are notified within 6.5. Parts
        // that did not change were skipped above and notify nobody.
        const CVector diagonal = p.box.size();
        gPortalSet->notifyActorsGeometryChanged(p.box.center(), 0.5f * diagonal.length());
    }
    if (renderChanged || collisionChanged) {
        if (gGameBase) gGameBase->notifySetGeometryPartStatusChanged(this, renderChanged, collisionChanged);
        if (collisionChanged) invalidateCollisionCache();
    }
    return matched;
}

// --- the set -------------------------------------------------------------------------------

CPortalSet::CPortalSet() {
    // The same box that finishedLoading gives a set without rooms, so bounds is usable before
    // anything is loaded.
    bounds.min = CVector(-kNoRoomsExtent, -kNoRoomsExtent, -kNoRoomsExtent);
    bounds.max = CVector(kNoRoomsExtent, kNoRoomsExtent, kNoRoomsExtent);
    moonDir = CVector(-1, -1, -1);
    moonDir.normalize();
    setAmbientLight(0, 0, 0, 0);
    setFog(0, 0, 0, 0, 255, 1, 0);
    setMoonAmbient(0, 0, 0);
}

// The order matters: killScene drops the chunks, which point at breakers, and the set tree points
// into the room trees, so both go before the arrays they refer to are emptied.
void CPortalSet::freeRoomMemory() {
    killScene();
    CBoundingVolumeNode::freeSetBVT();
    if (gSweepObjects) gSweepObjects->freeQuadtree();
    rooms.n(0);
    // Room indices mean nothing once the array is empty, so the camera's room and the visible list
    // are cleared with it.
    cameraRoom = -1;
    numVisibleRooms = 0;
    globalWaterVis.n(0);
    breakers.n(0);
    doorways.n(0);
}

void CPortalSet::unload() {
    freeRoomMemory();
    gSkyBox->freeMemory();
    gSkyBox->invalidateModels();
    lights.n(0);
    // The lights were the set's users of the light texture table.
    CBasicLightInfo::resetTextureList();
    probes.n(0);
    brushMeshes.n(0);
    brushInstances.n(0);
    // The references are given back while the pointers are still there; the table is zeroed only
    // afterwards.
    for (int i = 0; i < numMaterials; ++i) CMaterialCache::removeReference(materials[i]);
    std::memset(materials, 0, sizeof(materials));
    std::memset(streamedStageMasks, 0, sizeof(streamedStageMasks));
    numMaterials = 0;
    resetBsp();
    gNavMesh->empty();
    if (gWater) gWater->kill();
    largeAllOutdoorSet = 0;
    streamingHeapBytes = 0;
    setName[0] = 0;
    setIdentity[0] = 0;
    waterEnabled = 0;
}

// Builds the graph whose nodes are rooms and doorways. A room is entered by its plain index and a
// doorway by its index with kDoorwayBit set, so the two kinds can share one list. Both room
// indices of a doorway are used directly and must name rooms of the set. An overflow is fatal.
void CPortalSet::computeSceneGraph() {
    for (int i = 0; i < doorways.count; ++i) doorways[i].node.clear();
    for (int i = 0; i < rooms.count; ++i) rooms[i].node.clear();
    for (int i = 0; i < doorways.count; ++i) {
        SDoorway& d = doorways[i];
        d.node.addAdjNode(d.roomA);
        d.node.addAdjNode(d.roomB);
        const int entry = static_cast<int>(static_cast<uint32_t>(i) | SSceneGraphNode::kDoorwayBit);
        if (!rooms[d.roomA].node.addAdjNode(entry) || !rooms[d.roomB].node.addAdjNode(entry))
            GTFO("Too many scene graph entries in room %s", rooms[d.roomA].name);
    }
    for (int i = 0; i < rooms.count; ++i) {
        CRoom& room = rooms[i];
        // Outdoor rooms are also linked to each other directly, without a doorway between them.
        // Each room adds only its own side, from its own list; neighbours out of range or indoors
        // are passed over.
        if (!room.outdoor) continue;
        for (int k = 0; k < room.numAdjRooms; ++k) {
            const int other = room.adjRooms[k];
            if (other < 0 || other >= rooms.count || !rooms[other].outdoor) continue;
            if (!room.node.addAdjNode(other)) GTFO("Too many scene graph entries in room %s", room.name);
        }
    }
}

void CPortalSet::findRoomAdjacentDoorways() {
    // The counts start again from zero, so running this twice does not pile up entries.
    for (int i = 0; i < rooms.count; ++i) rooms[i].numAdjDoorways = 0;
    for (int i = 0; i < doorways.count; ++i) {
        const SDoorway& d = doorways[i];
        for (const int r : {d.roomA, d.roomB})
            if (!rooms[r].addAdjDoorway(i)) GTFO("Too many adjacent doorways in room %s", rooms[r].name);
    }
}

// Only the list of a is searched, so the answer for (a, b) can differ from (b, a) if the lists do.
// An index b outside the set is simply not found.
bool CPortalSet::areRoomsAdjacent(int a, int b) const {
    if (a < 0 || a >= rooms.count) return false;
    const CRoom& room = rooms[a];
    for (int i = 0; i < room.numAdjRooms; ++i)
        if (room.adjRooms[i] == b) return true;
    return false;
}

bool CPortalSet::canPossiblySeeRoomFromOtherRoom(int from, int to) const {
    // A room outside the set sees nothing, not even itself.
    if (from < 0 || from >= rooms.count) return false;
    // A room need not appear in its own pvs list.
    if (from == to) return true;
    const CRoom& room = rooms[from];
    for (int i = 0; i < room.numPVS; ++i)
        if (room.pvs[i] == to) return true;
    return false;
}

bool CPortalSet::finishedLoading(String& error) {
    // The doorway lists, the graph and the boxes are made first, then the world box is checked,
    // and only a usable box lets the set tree and the quadtree be built. On a false return error
    // tells why and the later steps have not run.
    findRoomAdjacentDoorways();
    computeSceneGraph();
    bounds.empty();
    for (int i = 0; i < rooms.count; ++i) {
        rooms[i].computeBoundingBox();
        if (!rooms[i].bounds.isEmpty()) bounds.add(rooms[i].bounds);
    }
    // With no rooms the box would still be empty here and fail the check below, so it gets the
    // default extent.
    if (rooms.count == 0) {
        bounds.min = CVector(-kNoRoomsExtent, -kNoRoomsExtent, -kNoRoomsExtent);
        bounds.max = CVector(kNoRoomsExtent, kNoRoomsExtent, kNoRoomsExtent);
    }
    largeAllOutdoorSet = 0;
    // The broadphase divides the world's box into cells between its end
    // markers at -1e30 and 1e30: the box must be a box of finite numbers inside
    // them, which rooms that all lack an extent, bounds that are not numbers or
    // bounds beyond the markers do not give.
    const CVector extent = bounds.max - bounds.min;
    // The three components of each corner are read as an array. An infinite or NaN bound makes the
    // extent not finite; a box left empty is caught by the test of lo against hi, and a lower
    // bound of -2e30 by 2e30 exceeding the limit.
    const float* lo = &bounds.min.x;
    const float* hi = &bounds.max.x;
    bool usable = std::isfinite(extent.x) && std::isfinite(extent.y) && std::isfinite(extent.z);
    for (int a = 0; a < 3; ++a)
        usable = usable && kWorldLimit >= -lo[a] && lo[a] <= hi[a] && hi[a] <= kWorldLimit;
    if (!usable) {
        error = "The set's world box is empty, not finite or beyond 1e30 feet";
        return false;
    }
    if (!CBoundingVolumeNode::buildSetBVT(error)) return false;
    if (gSweepObjects) gSweepObjects->initQuadtree();
    pointCollisionPartsToBreakers();
    resetState();
    return true;
}

void CPortalSet::resetState() {
    for (int i = 0; i < rooms.count; ++i) rooms[i].resetState();
    CBoundingVolumeNode::resetGeomCache();
    resetBreakers();
}

bool CPortalSet::cache(CStrList& errors, CStrList& warnings) {
    // Each step runs even after an earlier one failed, so the error list covers the whole set. The
    // sky box has no say in the result, and water is cached only when the set uses it.
    bool ok = true;
    for (int i = 0; i < rooms.count; ++i) ok = rooms[i].cache(errors, warnings) && ok;
    ok = cacheMaterials(errors) && ok;
    for (int i = 0; i < probes.count; ++i) ok = probes[i].cache(errors, warnings) && ok;
    ok = cacheBreakers(errors, warnings) && ok;
    gSkyBox->cache();
    if (waterEnabled && gWater) {
        DynamicString error;
        if (!gWater->cache(error, warnings)) {
            errors.addf("%s", error.c_str());
            ok = false;
        }
    }
    return ok;
}

bool CPortalSet::initScene(String&) {
    if (gDynamicLightQueue) gDynamicLightQueue->count = 0;
    initVolFog();
    numVisibleRooms = 0;
    numNeededRooms = 0;
    numActiveLights = 0;
    if (waterEnabled && gWater) gWater->setHeight(waterHeight, 0);
    if (gPhysics) gPhysics->initSet();
    for (int i = 0; i < rooms.count; ++i) {
        // A room shows the sky when it is outdoors or has at least one part with sky lighting; the
        // search stops at the first such part. The flag is only raised here and is lowered by
        // CRoom::reset.
        CRoom& room = rooms[i];
        bool skyPart = false;
        for (int k = 0; k < room.numRenderParts && !skyPart; ++k)
            skyPart = room.renderParts[k].lightingKind == CRenderPart::kSkyLighting;
        if (room.outdoor || skyPart) room.showsSky = true;
    }
    gSkyBox->reinit();
    // One probe for the whole room keeps its parts lit alike.
    for (int i = 0; i < rooms.count; ++i) {
        CRoom& room = rooms[i];
        // The probe is looked up from the centre of the room's bounds, and a room without render
        // parts skips the search. The light contexts of the parts are cleared along with the count
        // below, so no part keeps one from an earlier scene.
        CLightingProbe* probe =
            room.numRenderParts > 0 ? findLightingProbeForPoint(room.bounds.center(), -1) : nullptr;
        for (int k = 0; k < room.numRenderParts; ++k) {
            room.renderParts[k].lightingProbe = probe;
            room.renderParts[k].lightContext = nullptr;
        }
    }
    numLightContexts = 0;
    sceneInitialized = true;
    return true;
}

// Also the first step of freeRoomMemory, so it can run on a set whose scene was never started.
void CPortalSet::killScene() {
    killVolFog();
    sceneInitialized = false;
    resetStreamingGeometry(false);
    killStreamingHeap();
    if (gPhysics) gPhysics->killSet();
    // The chunks point at breakers: they go first.
    resetChunks();
    if (gDynamicLightQueue) gDynamicLightQueue->count = 0;
}

// Ignores case and returns the first match, or -1 when there is none.
int CPortalSet::findRoomByName(const char* roomName) const {
    for (int i = 0; i < rooms.count; ++i)
        if (__qel_stricmp(rooms[i].name, roomName) == 0) return i;
    return -1;
}

int CPortalSet::findBreakerByName(const char* breakerName) const {
    for (int i = 0; i < breakers.count; ++i) {
        // A breaker's name may fill its record without a terminator.
        char name[CBreaker::kNameSize + 1] = {};
        // The buffer is one byte longer than the record and starts zeroed, so the copied name ends
        // in a zero even when it fills all kNameSize bytes.
        std::memcpy(name, breakers[i].name, CBreaker::kNameSize);
        if (__qel_stricmp(name, breakerName) == 0) return i;
    }
    return -1;
}

// Needs both the set's own flag and a water object that is itself enabled.
bool CPortalSet::getWaterEnable() const {
    return waterEnabled != 0 && gWater && gWater->isEnabled();
}

bool CPortalSet::shouldRenderGlobalWater() const {
    if (!getWaterEnable()) return false;
    for (int i = 0; i < numVisibleRooms; ++i) {
        const int r = visibleRooms[i];
        // The visibility table may be shorter than the room list; a room beyond its end counts as
        // not seeing the water.
        if (r >= 0 && r < globalWaterVis.count && globalWaterVis[r]) return true;
    }
    return false;
}

void CPortalSet::getGlobalWaterColor(int* r, int* g, int* b) const {
    *r = globalWaterColor[0];
    *g = globalWaterColor[1];
    *b = globalWaterColor[2];
}

bool CPortalSet::cacheMaterials(CStrList& errors) {
    bool ok = true;
    // Without room streaming each material caches itself and may report an error. With streaming
    // its texture slots are handled one by one and this function's result stays true.
    for (int m = 0; m < numMaterials; ++m) {
        CMaterial* material = materials[m];
        if (!platformStreamsRoomTextures(ePlatformWII)) {
            DynamicString error;
            if (!material->cache(error, nullptr)) {
                errors.addf("%s", error.c_str());
                ok = false;
            }
            continue;
        }
        // A texture whose bit is set in the mask arrives with its room's
        // stream: only its header is read now.
        for (int slot = 0; slot < CMaterialGen2::kTextureSlots; ++slot) {
            if (!material->usesTexture(slot)) continue;
            // Bit n of the mask stands for texture slot n: a mask of 5 has slots 0 and 2 read by
            // header only, while slot 1, if used, takes the other call.
            if (streamedStageMasks[m] & (1u << slot))
                CMini3D::cacheTextureHeader(material->getTexture(slot));
            else
                CMini3D::cacheTextureUngracefully(material->getTexture(slot));
        }
    }
    return ok;
}

// True for 2 to 5 and 7 to 10; 6 and everything outside 2 to 10 give false.
bool CPortalSet::platformStreamsRoomTextures(int platform) {
    return (platform >= 2 && platform <= 5) || (platform >= 7 && platform <= 10);
}

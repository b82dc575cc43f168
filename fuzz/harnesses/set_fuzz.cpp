// Fuzz harness body and seeds of the set file reader.

#include "fuzz/harnesses/set_fuzz.h"

#include "collision/collide_main.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "render/light_info.h"
#include "render/texture.h"
#include "tools/formats/set_writers.h"
#include "world/portal.h"
#include "world/portal_sim.h"

namespace testsupport {

namespace {

// Two floor rooms side by side with a wall, a doorway, a light and a probe.
SetDesc seedSet() {
    SetDesc d;
    d.rooms.push_back(makeFloorRoom("basin", 0, 0, 3, 10, 0));
    d.rooms.push_back(makeFloorRoom("shore", 30, 0, 3, 10, 1));
    addWall(d.rooms[1], {35, 1, 5}, {35, 1, 25}, 4);
    d.rooms[0].pvs = {1};
    d.rooms[0].adjacentRooms = {1};
    d.rooms[0].probeIndices = {0};
    d.doorways.push_back({{{30, 0, 10}, {30, 10, 10}, {30, 10, 20}, {30, 0, 20}}, 0, 1});
    SetLight l;
    l.rooms = {0, 1};
    d.lights.push_back(l);
    d.probes.push_back({{5, 2, 5}, {}, {}});
    return d;
}

} // namespace

namespace {

int loadAndQuery(const uint8_t* data, size_t size) {
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    bool fatal = false;
    CPortalSet& set = *gPortalSet;
    bool ok = set.loadBstFromStream(in, error, fatal);
    if (ok && fatal) return 3;
    // The loader's own last step: a room list the set tree cannot split fails here.
    if (ok && !set.finishedLoading(error)) {
        set.unload();
        ok = false;
    }
    if (!ok) {
        if (!error.c_str() || !error.c_str()[0]) return 1;                // a failure always says why
        if (set.rooms.count != 0 || set.getBspNodeCount() != 0) return 2; // no half-loaded set
        return 0;
    }
    // Each room's stream layout is measured as a read stream would be.
    for (int r = 0; r < set.rooms.count; ++r) {
        DynamicString streamError;
        if (!checkRoomStreamLayout(set, r, streamError) && !streamError.c_str()[0]) return 7;
    }
    // Whatever was read, the queries stay inside it.
    for (const CVector& p : {CVector(5, 1, 5), CVector(45, 2, 15), CVector(-1e6f, 0, 1e6f)}) {
        const int room = set.findRoomForPoint(p);
        if (room < -1 || room >= set.rooms.count) return 4;
    }
    CCollisionInfo ray;
    ray.setupRay({-100, 50, -100}, {100, -50, 100});
    set.collisionDetection(ray);
    CCollisionInfo sphere;
    sphere.setupMovingSphere({5, 10, 5}, 1.0f, {3, -20, 2});
    set.collisionDetection(sphere);
    int rooms[8];
    const CBoundingBox3D all{{-1e30f, -1e30f, -1e30f}, {1e30f, 1e30f, 1e30f}};
    if (set.findRoomsForBoundingBox(all, rooms, 8) > 8) return 5;
    set.findGroundHeight(5, 100, 5);
    set.unload();
    return 0;
}

} // namespace

int runSetFuzzHarness(const uint8_t* data, size_t size) {
    const int status = loadAndQuery(data, size);
    // An unloaded set leaves no light texture behind, or the next input's lights
    // would find the table full.
    for (const textureStruct& t : CBasicLightInfo::textureList)
        if (t.name[0]) return 6;
    // Every texture the input cached goes, as at a level change.
    freeAllTextures();
    return status;
}

std::vector<std::string> setSeedCorpus() {
    std::vector<std::string> files;
    const SetDesc d = seedSet();
    files.push_back(buildSetFile(d));
    files.push_back(buildSetFile(SetDesc{}));
    SetDesc water = d;
    water.waterEnabled = 1;
    water.waterMaterialName = "lake";
    files.push_back(buildSetFile(water));
    SetDesc cycle = d;
    cycle.buildBsp = false;
    cycle.bsp = buildRoomBsp(d.rooms);
    cycle.bsp[0].back = 0;
    files.push_back(buildSetFile(cycle));
    SetDesc version = d;
    version.versions[8] = 41;
    files.push_back(buildSetFile(version));
    SetDesc nav = d;
    nav.navVersion = 61;
    files.push_back(buildSetFile(nav));
    SetDesc mesh = d;
    mesh.navMesh = buildNavBlock(makeNavGrid(3, 10, 0, 0, 0));
    files.push_back(buildSetFile(mesh));
    // Two rooms with one centre: the set tree cannot split them.
    SetDesc twins;
    twins.rooms.push_back(makeFloorRoom("upper", 0, 0, 2, 10, 0));
    twins.rooms.push_back(makeFloorRoom("lower", 0, 0, 2, 10, 0));
    twins.buildBsp = false;
    files.push_back(buildSetFile(twins));
    // Lights naming textures, which stay in the light texture table until unload.
    SetDesc textured = d;
    textured.lights[0].falloffTexture = "lights\\soft";
    textured.lights[0].goboTexture = "lights\\leaves";
    files.push_back(buildSetFile(textured));
    // A sky of every layer kind.
    SetDesc sky = d;
    for (int type = 1; type <= 5; ++type) {
        sky.skyLayers.push_back({});
        sky.skyLayers.back().type = type;
    }
    files.push_back(buildSetFile(sky));
    // Rooms without an extent give no world box; a room 1e30 feet long gives
    // the broadphase more cells than an int counts.
    SetDesc boxless = d;
    for (SetRoom& r : boxless.rooms) {
        r.boxFromTriangles = false;
        r.box = {{1, 1, 1}, {0, 0, 0}};
    }
    files.push_back(buildSetFile(boxless));
    // Drawn parts: embedded materials, parts with meshes, a brush instance of
    // a shared mesh; then a part naming a material the set does not hold.
    SetDesc drawn = d;
    drawn.materials = {MtbMaterial{}, MtbMaterial{}};
    drawn.materials[1].transparencyMode = 8;
    SetRenderPart meshed;
    meshed.flags = 0;
    meshed.materialIndex = 1;
    meshed.lightingKind = 1;
    SetRenderPart brush;
    brush.materialIndex = 0;
    brush.lightingKind = 2;
    drawn.rooms[0].renderParts = {meshed, brush};
    drawn.brushMeshes = {MeshDesc{}};
    drawn.brushInstances = {SetBrushInstance{}};
    drawn.brushInstances[0].position = {5, 1, 5};
    files.push_back(buildSetFile(drawn));
    drawn.rooms[0].renderParts[0].materialIndex = 2;
    files.push_back(buildSetFile(drawn));
    SetDesc wide = d;
    wide.rooms[1].boxFromTriangles = false;
    wide.rooms[1].box = {{30, 0, 0}, {1e30f, 10, 30}};
    files.push_back(buildSetFile(wide));
    wide.rooms[1].box.min = {-2e30f, 0, 0};
    files.push_back(buildSetFile(wide));
    // Rooms that stream: parts with meshes, a light map, a streamed texture, a
    // probe's textures, a doorway in the PVS; then a stream size that lies.
    SetDesc streamed = d;
    streamed.streams = true;
    streamed.rooms[0].renderParts = {makeStreamedPart("floor", 96), makeStreamedPart("rocks", 64)};
    streamed.rooms[0].lightMap = {"basin_lm", 8, 8, 0x11};
    streamed.rooms[0].streamedTextures = {{"moss", 4, 4, 0x22}};
    streamed.rooms[0].pvs = {1, static_cast<int32_t>(0x80000000u)};
    streamed.rooms[1].renderParts = {makeStreamedPart("bank", 32)};
    streamed.probes[0].ambientCube = {"cube0", 4, 24, 0x33};
    streamed.probes[0].secondTexture = {"probe0", 2, 2, 0x44};
    files.push_back(buildSetFile(streamed));
    streamed.rooms[1].streamSizeAdjust = 32;
    files.push_back(buildSetFile(streamed));
    files.push_back("");
    return withDamage(files);
}

void writeSetSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "set", setSeedCorpus());
}

} // namespace testsupport

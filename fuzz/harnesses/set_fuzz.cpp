// Fuzz harness body and seeds of the set file reader.

#include "fuzz/harnesses/set_fuzz.h"

#include "collision/collide_main.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "tools/formats/set_writers.h"
#include "world/portal.h"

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
    d.probes.push_back({{5, 2, 5}, "", ""});
    return d;
}

} // namespace

int runSetFuzzHarness(const uint8_t* data, size_t size) {
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    bool fatal = false;
    CPortalSet& set = *gPortalSet;
    const bool ok = set.loadBstFromStream(in, error, fatal);
    if (!ok) {
        if (!error.c_str() || !error.c_str()[0]) return 1;                // a failure always says why
        if (set.rooms.count != 0 || set.getBspNodeCount() != 0) return 2; // no half-loaded set
        return 0;
    }
    if (fatal) return 3;
    set.finishedLoading();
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
    files.push_back("");
    return withDamage(files);
}

void writeSetSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "set", setSeedCorpus());
}

} // namespace testsupport

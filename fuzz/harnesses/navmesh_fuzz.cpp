// Fuzz harness body and seeds of the navigation block reader.

#include "fuzz/harnesses/navmesh_fuzz.h"

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "tools/formats/navmesh_writers.h"
#include "world/navmesh.h"

namespace testsupport {

namespace {

// Whether a pointer of the mesh points at one of its polygons.
bool isMeshPoly(const CNavMesh& mesh, const SNavPoly* p) {
    // The end is exclusive: with 10 polygons, index 9 passes and index 10 does not. An empty mesh
    // accepts no pointer.
    return p >= mesh.polys && p < mesh.polys + mesh.numPolys;
}

// A 3 by 3 grid with a water part and a bridge part of its own.
NavMeshDesc seedMesh() {
    // The grid gives polygons 0 to 8 and part 0, so the bridge becomes part 1 and the water part
    // 2. Polygon 4, the middle cell, moves to the bridge, and the water square becomes polygon 9,
    // standing apart from the grid at x 40 to 50.
    NavMeshDesc d = makeNavGrid(3, 10, 0, 0, 0);
    d.parts.push_back({"bridge", 1, 1.0f, {{1, 2, 3, 4}}});
    d.parts.push_back({"water", 2, 0.5f, {}});
    d.polygons[4].part = 1;
    NavPolyDesc water;
    water.points = {{40, 0, 0}, {40, 0, 10}, {50, 0, 10}, {50, 0, 0}};
    water.part = 2;
    water.bottom = -10;
    water.top = 0;
    d.polygons.push_back(water);
    return d;
}

} // namespace

// Works on the global mesh, so a refused load must leave it empty and a good one is emptied at the
// end; otherwise one input would affect the next.
int runNavMeshFuzzHarness(const uint8_t* data, size_t size) {
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    CNavMesh& mesh = *gNavMesh;
    if (!mesh.loadBinary(in, error)) {
        if (!error.c_str() || !error.c_str()[0]) return 1; // a failure always says why
        if (mesh.numPolys != 0 || mesh.polys) return 2;    // nothing half loaded
        return 0;
    }
    // Every link stays inside the mesh.
    for (int i = 0; i < mesh.numPolys; ++i) {
        const SNavPoly& p = mesh.polys[i];
        // The corner count is checked first because it bounds the loop over the fixed arrays
        // below.
        if (p.numVerts < 1 || p.numVerts > SNavPoly::kMaxVerts) return 3;
        for (int k = 0; k < p.numVerts; ++k) {
            if (p.verts[k] >= static_cast<uint32_t>(mesh.numVertices)) return 4;
            // A null neighbour is a side without a link, and its edge number is then not looked
            // at.
            if (p.neighbors[k] &&
                (!isMeshPoly(mesh, p.neighbors[k]) || p.edges[k] >= static_cast<uint32_t>(mesh.numEdges)))
                return 5;
        }
        if (p.partIndex < 0 || p.partIndex >= mesh.numParts) return 6;
    }
    // The queries stay inside it too.
    for (const CVector& at :
         {CVector(5, 0, 5), CVector(25, 1, 25), CVector(45, -5, 5), CVector(-1e6f, 0, 1e6f)}) {
        // In the seed mesh the points fall in the first cell, in the last cell, in the water
        // between -10 and 0, and far outside everything. Finding no polygon is a valid answer.
        SFindClosestPolyInfo info;
        info.point = at;
        info.searchRadius = 50;
        if (mesh.findClosestPoly(info) && !isMeshPoly(mesh, info.poly)) return 7;
    }
    for (const bool threeD : {false, true}) {
        SNavMeshPathQuery q;
        q.start = {2, 0, 2};
        q.goal = {28, 0, 28};
        // The masks 5 (binary 101) and 2 (binary 010) share no bit, so the two searches admit
        // different terrain.
        q.search.terrainMask = threeD ? 2 : 5;
        q.search.threeD = threeD;
        q.search.searchRadius = 100;
        mesh.solve(&q);
        if (q.solveStatus < 0 || q.solveStatus > 5) return 8;
        if (q.numPathPoints < 0 || q.numPathPoints > SNavMeshPathQuery::kMaxPoints) return 9;
    }
    // Changes the mesh after it was searched, then solves again. These results are not checked;
    // the calls only have to survive the altered parts.
    mesh.enablePartByName("bridge", false);
    STerrainTypeInfo air{0, 1, 0};
    mesh.setPartTerrainTypeByName("ground", &air);
    SNavMeshPathQuery q;
    q.goal = {25, 0, 5};
    mesh.solve(&q);
    // Polygon 0 exists only in a mesh that is not empty, and a block without polygons may load.
    if (mesh.numPolys > 0) mesh.getRandomPointInPoly(&mesh.polys[0], 0.5f, true);
    mesh.empty();
    return 0;
}

std::vector<std::string> navMeshSeedCorpus() {
    std::vector<std::string> files;
    files.push_back(encodeNavBlock(buildNavBlock(seedMesh())));
    files.push_back(encodeNavBlock(NavBlock{}));
    NavMeshDesc narrow = seedMesh();
    narrow.clearance = 1.0f;
    files.push_back(encodeNavBlock(buildNavBlock(narrow)));
    NavBlock badVertex = buildNavBlock(seedMesh());
    // Ten squares have at most 40 corners, so vertex 99 is outside the mesh.
    badVertex.polygons[2].verts[1] = 99;
    files.push_back(encodeNavBlock(badVertex));
    NavBlock counts = buildNavBlock(seedMesh());
    // Overrides one stored count with 268,435,456 while the block's contents stay the same size.
    counts.countOverride[1] = 0x10000000;
    files.push_back(encodeNavBlock(counts));
    files.push_back("");
    return withDamage(files);
}

void writeNavMeshSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "navmesh", navMeshSeedCorpus());
}

} // namespace testsupport

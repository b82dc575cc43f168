// Writer of the set file's navigation block (after its version word), built
// from polygon lists: vertices welded by position, neighbours from the edges
// two polygons share, one edge record per shared edge, regions from
// connectivity, parts by name. The raw block can be edited before it is
// written, to make the broken files the reader must refuse. No test framework.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace testsupport {

using NavVec = std::array<float, 3>;

struct NavPartDesc {
    std::string name;
    uint32_t terrainBits = 1; // 1 land, 2 the lake's water volumes, 4 sea
    float value = 1.0f;
    std::vector<std::array<uint32_t, 4>> spawnRules;
};

struct NavPolyDesc {
    std::vector<NavVec> points; // either winding; the writer orders the ring
    int32_t part = 0;
    // Heights of the polygon's volume; when both are left equal the lowest and
    // highest point give them.
    float bottom = 0.0f, top = 0.0f;
    int32_t region = -1; // -1: its connected area
};

struct NavMeshDesc {
    std::vector<NavPartDesc> parts;
    std::vector<NavPolyDesc> polygons;
    // Clearance of every shared edge for every terrain mask; a negative value
    // gives each edge half its length (the widest circle through an open edge).
    float clearance = -1.0f;
};

struct NavPolyRecord {
    uint32_t region = 0;
    NavVec center{0, 0, 0};
    float bottom = 0, top = 0;
    NavVec bottomNormal{0, 1, 0}, topNormal{0, 1, 0};
    std::vector<uint32_t> verts, neighbors, edges; // one per vertex
    uint32_t part = 0;
};

struct NavPartRecord {
    uint32_t nameHash = 0;
    uint32_t terrainBits = 1;
    float value = 1.0f;
    std::vector<std::array<uint32_t, 4>> spawnRules; // written with their count
};

// The block as the file holds it.
struct NavBlock {
    std::vector<NavVec> vertices;
    std::vector<NavPolyRecord> polygons;
    uint32_t regionCount = 0;
    std::vector<NavPartRecord> parts;
    std::vector<std::array<float, 7>> edges;
    // Header counts written in place of the lists' sizes when not negative.
    std::array<int64_t, 5> countOverride{-1, -1, -1, -1, -1};
};

NavBlock buildNavBlock(const NavMeshDesc& desc);
// The block's bytes after the version word.
std::string encodeNavBlock(const NavBlock& block);

// Adds a square polygon of the given size at height y from corner (x, z).
void addNavSquare(NavMeshDesc& desc, float x, float z, float size, float y, int32_t part = 0);

// A grid of n x n square cells of the given size at height y, from (x0, z0),
// all in part 0 (named partName, terrain bits 1).
NavMeshDesc makeNavGrid(int n, float cell, float x0, float z0, float y,
                        const std::string& partName = "ground");

// Reads one statement of a set source's navigation mesh into desc; false when
// word is not one of them. ok tells whether the statement could be read.
//   navpart <name> <terrain bits>
//   navgrid <x0> <z0> <cells> <cell size> <height> [<bottom> <top>]   (in the last part)
bool parseNavStatement(const std::string& word, std::istream& in, NavMeshDesc& desc, bool& ok);

} // namespace testsupport

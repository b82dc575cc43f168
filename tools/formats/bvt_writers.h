// Writer of collision-triangle tree blocks: a tree built from a triangle soup
// (leaves of at most 16 faces and 32 vertices, split at the median of the
// triangles' centres along the longest axis) and written as the block that
// rooms and collision meshes carry. No test framework here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collision/collide_primitive.h"

namespace testsupport {

struct BvtTriangle {
    float corner[3][3];
    uint32_t contactFlags = 63; // bits of the face word from bit 15
    uint32_t part = 0;          // the room's collision part
};

struct BvtLayout {
    uint32_t version = 3;
    int maxFacesPerLeaf = 16;
    int64_t sizeAdjust = 0; // added to the stated in-memory size
};

// A lake bed: an n x n grid of cells of the given size, two triangles each,
// facing up, heights in [-2, 0] from a seeded generator; the cells' parts
// cycle through 0 .. parts - 1.
std::vector<BvtTriangle> buildLakeBed(int n, float cell, int parts, unsigned seed);

// The same triangles as a tree hands them to the collision library: unit
// normals from the winding, the contact flags kept.
std::vector<SCollisionTri> asCollisionTriangles(const std::vector<BvtTriangle>& soup);

// The tree block; an empty soup gives a block whose size word is 0.
std::string buildBvtBlock(const std::vector<BvtTriangle>& triangles, const BvtLayout& layout = {});

} // namespace testsupport

// Writer of collision-triangle tree blocks.

#include "tools/formats/bvt_writers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

#include "tools/formats/format_writers.h"

namespace testsupport {

namespace {

// Makes triangle soups and turns them into a binary bounding-box tree or into runtime collision
// triangles. The tree is written depth first by a recursive writer that gathers bytes and a
// separate memory tally; the block's header needs that tally, so the tree is finished before the
// header is completed. Feeding one soup to both outputs lets a tree be compared with its plain
// triangles.
void appendFloat(std::string& out, float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    appendLittle32(out, w);
}

float centre(const BvtTriangle& t, int axis) {
    return (t.corner[0][axis] + t.corner[1][axis] + t.corner[2][axis]) / 3.0f;
}

struct Writer {
    const std::vector<BvtTriangle>& tris;
    const BvtLayout& layout;
    std::string out;
    uint64_t memory = 0;

    // The box starts inside out, so the first corner replaces both limits. The low corner fills
    // entries 0 to 2 and the high corner 3 to 5.
    void bounds(const std::vector<int>& ids, float* box) const {
        for (int k = 0; k < 3; ++k) box[k] = 1e37f, box[3 + k] = -1e37f;
        for (int id : ids)
            for (const auto& c : tris[id].corner)
                for (int k = 0; k < 3; ++k) {
                    box[k] = std::min(box[k], c[k]);
                    box[3 + k] = std::max(box[3 + k], c[k]);
                }
    }

    // Writes the box, then 0 for a leaf or 1 for an inner node, then the leaf's data or the two
    // children in turn. No offsets are stored, so a reader must follow the same order. The leaf
    // limit must be at least 1, or a single triangle would be split without end.
    void node(std::vector<int> ids) {
        float box[6];
        bounds(ids, box);
        for (float f : box) appendFloat(out, f);
        // The tally is not the number of bytes written. A leaf with one triangle counts 40 + 12 +
        // 36 + 4 = 92, yet takes 72 bytes in the block.
        memory += 40;
        if (static_cast<int>(ids.size()) <= layout.maxFacesPerLeaf) {
            appendLittle32(out, 0);
            // Vertices shared by equal positions; 16 faces never need more than 32.
            std::vector<std::array<float, 3>> vertices;
            std::vector<uint32_t> faces;
            for (int id : ids) {
                uint32_t word = 0;
                for (int k = 0; k < 3; ++k) {
                    const std::array<float, 3> v{tris[id].corner[k][0], tris[id].corner[k][1],
                                                 tris[id].corner[k][2]};
                    auto it = std::find(vertices.begin(), vertices.end(), v);
                    uint32_t index = static_cast<uint32_t>(it - vertices.begin());
                    if (it == vertices.end()) vertices.push_back(v);
                    word |= (index & 31u) << (5 * k);
                }
                // Corner indices fill bits 0 to 14, contact flags bits 15 to 20, and the part
                // starts at bit 21. Indices 0, 1, 2 with flags 1 and part 3 give 32 + 2048 + 32768
                // + 6291456 = 6326304.
                word |= (tris[id].contactFlags & 63u) << 15;
                word |= tris[id].part << 21;
                faces.push_back(word);
            }
            out.push_back(static_cast<char>(vertices.size() & 0xFF));
            out.push_back(static_cast<char>(vertices.size() >> 8));
            out.push_back(static_cast<char>(faces.size() & 0xFF));
            out.push_back(static_cast<char>(faces.size() >> 8));
            for (const auto& v : vertices)
                for (float f : v) appendFloat(out, f);
            for (uint32_t w : faces) appendLittle32(out, w);
            memory += 12 + 12 * vertices.size() + 4 * faces.size();
            return;
        }
        appendLittle32(out, 1);
        // Splits along the box's longest side; on a tie the earlier axis stays.
        int axis = 0;
        for (int k = 1; k < 3; ++k)
            if (box[3 + k] - box[k] > box[3 + axis] - box[axis]) axis = k;
        // Equal centres fall back to the triangle's index, so the same input gives the same bytes.
        std::sort(ids.begin(), ids.end(), [&](int a, int b) {
            const float ca = centre(tris[a], axis), cb = centre(tris[b], axis);
            return ca != cb ? ca < cb : a < b;
        });
        // Halving by count keeps both sides filled: 5 triangles split into 2 and 3.
        const size_t half = ids.size() / 2;
        node(std::vector<int>(ids.begin(), ids.begin() + static_cast<long>(half)));
        node(std::vector<int>(ids.begin() + static_cast<long>(half), ids.end()));
    }
};

} // namespace

// Makes 2 * n * n triangles over a square grid, with heights from 0 down to -2. The part count
// must not be zero, since it is a divisor.
std::vector<BvtTriangle> buildLakeBed(int n, float cell, int parts, unsigned seed) {
    std::vector<float> height(static_cast<size_t>((n + 1) * (n + 1)));
    uint32_t x = seed;
    for (float& h : height) {
        // The unsigned product wraps, so a seed repeats its bed. Seed 0 gives 12345, whose bits
        // from 8 up are 48, for a height of about -0.0015.
        x = x * 1103515245u + 12345u;
        h = -2.0f * static_cast<float>((x >> 8) & 0xFFFF) / 65535.0f;
    }
    // Neighbouring cells read the same stored height for a shared corner, so the surface has no
    // gaps. Rows run towards -z, which makes both windings below face up.
    auto corner = [&](BvtTriangle& t, int k, int i, int j) {
        t.corner[k][0] = static_cast<float>(i) * cell;
        t.corner[k][1] = height[static_cast<size_t>(j * (n + 1) + i)];
        t.corner[k][2] = -static_cast<float>(j) * cell;
    };
    std::vector<BvtTriangle> out;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            BvtTriangle a, b;
            a.part = b.part = static_cast<uint32_t>((i + j) % parts);
            corner(a, 0, i, j);
            corner(a, 1, i + 1, j);
            corner(a, 2, i + 1, j + 1);
            corner(b, 0, i, j);
            corner(b, 1, i + 1, j + 1);
            corner(b, 2, i, j + 1);
            out.push_back(a);
            out.push_back(b);
        }
    return out;
}

std::string buildBvtBlock(const std::vector<BvtTriangle>& triangles, const BvtLayout& layout) {
    std::string out;
    appendLittle32(out, layout.version);
    // An empty soup ends after a zero size, without a root node or the size adjustment.
    if (triangles.empty()) {
        appendLittle32(out, 0);
        return out;
    }
    Writer w{triangles, layout, {}, 0};
    std::vector<int> ids(triangles.size());
    std::iota(ids.begin(), ids.end(), 0);
    w.node(ids);
    // Added in 64 bits so that a negative adjustment can make the stated size too small on purpose
    // or otherwise differ from the tally.
    appendLittle32(out, static_cast<uint32_t>(static_cast<int64_t>(w.memory) + layout.sizeAdjust));
    return out + w.out;
}

std::vector<SCollisionTri> asCollisionTriangles(const std::vector<BvtTriangle>& soup) {
    std::vector<SCollisionTri> out;
    for (const BvtTriangle& b : soup) {
        SCollisionTri t;
        t.V0 = CVector(b.corner[0][0], b.corner[0][1], b.corner[0][2]);
        t.V1 = CVector(b.corner[1][0], b.corner[1][1], b.corner[1][2]);
        t.V2 = CVector(b.corner[2][0], b.corner[2][1], b.corner[2][2]);
        // The normal follows the corner order, so the soup's winding decides which side is the
        // front.
        CVector n = (t.V1 - t.V0).crossProduct(t.V2 - t.V0);
        n.normalize();
        t.setNormal(n);
        t.flags = b.contactFlags;
        out.push_back(t);
    }
    return out;
}

} // namespace testsupport

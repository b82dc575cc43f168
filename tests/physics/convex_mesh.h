// Closed triangle lists for convex geoms in tests.
#pragma once

#include "core/dirmat.h"

#include <utility>
#include <vector>

namespace testsupport {

// A closed triangle list with every triangle wound outward from an inside point.
struct STriMesh {
    std::vector<float> verts;
    std::vector<unsigned short> tris;

    int vertexCount() const { return static_cast<int>(verts.size() / 3); }
    int triCount() const { return static_cast<int>(tris.size() / 3); }
    CVector v(int i) const { return CVector(verts[3 * i], verts[3 * i + 1], verts[3 * i + 2]); }
    void add(int a, int b, int c, const CVector& inside) {
        const CVector n = (v(b) - v(a)).crossProduct(v(c) - v(b));
        if (n * (v(a) - inside) < 0.0f) std::swap(b, c);
        for (int i : {a, b, c}) tris.push_back(static_cast<unsigned short>(i));
    }
};

// The box of half sides hx, hy, hz around c as 12 triangles; corner i takes
// +x with bit 0, +y with bit 1, +z with bit 2.
inline STriMesh boxMesh(float hx, float hy, float hz, const CVector& c = CVector(0, 0, 0)) {
    STriMesh m;
    for (int i = 0; i < 8; ++i) {
        m.verts.push_back(c.x + ((i & 1) ? hx : -hx));
        m.verts.push_back(c.y + ((i & 2) ? hy : -hy));
        m.verts.push_back(c.z + ((i & 4) ? hz : -hz));
    }
    const int quads[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4},
                             {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
    for (const auto& q : quads) {
        m.add(q[0], q[1], q[2], c);
        m.add(q[0], q[2], q[3], c);
    }
    return m;
}

} // namespace testsupport

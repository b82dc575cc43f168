// Helpers private to the collision library's tests.
#pragma once

#include "collision/collide_main.h"
#include "collision/collide_utils.h"
#include "core/run.h"

// The misspelt text is the one most tests stop with; face hits of rays and
// sphere sweeps use the other.
inline constexpr const char* kNoSlotText = "Invalid interesection point.\n";
inline constexpr const char* kNoSlotFaceText = "Invalid intersection point.\n";

// The result slot of a hit, with the query's context; a list without slots
// cannot hold it and stops the program.
inline SCollisionResult* hitSlot(SCollisionInfoODE& query, const char* text = kNoSlotText) {
    SCollisionResult* r = query.nextResult();
    if (!r) GTFO("%s", text);
    r->setContext(query.context);
    return r;
}

// The result's triangle: the one given, or a zeroed copy when none.
inline void setResultTri(SCollisionResult& r, const SCollisionTri* tri) {
    if (tri) {
        r.triCopy.copy(*tri);
        r.sourceTri = tri;
    } else {
        r.triCopy.tri.zero();
        r.triCopy.tri.flags = 0;
        r.triCopy.extra = 0;
    }
}

// The tube from a to b with the given radius, without its side axes (the
// sweeps and the ray test read only the end, the axis and the lengths).
inline SCollisionTube tubeBetween(const CVector& a, const CVector& b, float radius) {
    SCollisionTube T;
    T.p0 = a;
    T.radius = radius;
    T.axisVec = b - a;
    T.axis = T.axisVec;
    T.halfLength = 0.5f * collide_Normalize(T.axis);
    T.radiusSq = radius * radius;
    T.xAxis.zero();
    T.yAxis.zero();
    return T;
}

// Clips a polygon (its reject mask clear) to the triangle's prism, rejecting
// the points made on non-contact edges, then takes back those that sit on a
// contact vertex (within 0.01 ft in the triangle's plane). False when nothing
// is left.
bool clipPolygonToTriangle(SCollidePointListValid& list, const SCollisionTri& tri);

// Calls fn(start, edge) for the edges of the hull's face loops, each shared
// edge once: it runs both ways in its two faces and the way whose x is not
// negative is taken (an edge with x exactly 0 comes from both faces). fn
// answers false to stop the walk, and the walk then answers false.
template <class Fn>
bool forEachHullEdgeOnce(const SCollisionConvexHull& hull, Fn&& fn) {
    for (int f = 0; f < hull.faceCount; ++f) {
        const int count = hull.faceLoopLength(f);
        if (count == 0) continue;
        const CVector* prev = &hull.vertices[hull.faceVerts[f][count - 1]];
        for (int i = 0; i < count; ++i) {
            const CVector& cur = hull.vertices[hull.faceVerts[f][i]];
            const CVector start = *prev;
            const CVector e = cur - start;
            prev = &cur;
            if (e.x < 0.0f) continue;
            if (!fn(start, e)) return false;
        }
    }
    return true;
}

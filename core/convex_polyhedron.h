// Convex volumes for visibility: a winged-edge model kept convex while it is
// cut by half-spaces and clip volumes and grown by points.
#pragma once

#include "core/winged_edge.h"

class CClipVolume;

class CConvexPolyhedron : public CWingedEdgeModel {
public:
    CConvexPolyhedron() = default;
    CConvexPolyhedron(const CConvexPolyhedron& o) = default;
    CConvexPolyhedron& operator=(const CConvexPolyhedron& o) = default;
    ~CConvexPolyhedron() = default;

    // Keeps the part with n . p <= d; false (and an empty model) when nothing
    // remains.
    bool intersectHalfSpace(const CVector& n, float d);
    bool intersectHalfSpaces(int count, const CVector* normals, const float* dists);
    // Keeps the part inside every slab of the volume.
    bool intersectClipVolume(const CClipVolume& cv);
    // Grows the solid to the convex hull of itself and p, when p lies more than
    // 0.2 outside.
    void addPoint(const CVector& p);
};

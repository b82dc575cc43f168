// A convex clip volume made of slabs: a point is inside when, for every slab,
// its distance along the slab's normal lies between the slab's minimum and
// maximum. No slabs: everything is inside. The trivial-reject tests answer
// true when a shape lies entirely outside.
#pragma once

#include "core/box3d.h"
#include "core/dirmat.h"

#include <cstdint>

class CWingedEdgeModel;

class CClipVolume {
public:
    static constexpr int kMaxSlabs = 16;

    struct SSlab {
        CVector normal; // unit length
        float min;      // of normal . p over the volume
        float max;
    };

    // The volume that rejects everything: one slab along X whose minimum is
    // the largest float and whose maximum the smallest normal float.
    void setEmpty();
    // Three slabs along the axes; an empty box gives the empty volume.
    void setToBox(const CBoundingBox3D& box);
    // At most 16 slabs chosen among a convex polyhedron's face normals, parallel
    // ones collapsed; 1, or 0 and the empty volume when it has no faces.
    int setup(const CWingedEdgeModel& polyhedron);

    int trivialRejectBox(const CBoundingBox3D& box) const;
    int trivialRejectSphere(const CVector& centre, float radius) const;
    int trivialRejectSphere(float x, float y, float z, float radius) const {
        return trivialRejectSphere(CVector(x, y, z), radius);
    }
    int trivialRejectPointList(int count, const CVector* points) const;
    int trivialRejectOrientedBox(const CVector& pos, const CMatrix& m, const CBoundingBox3D& box) const;

    int32_t slabCount = 0; // 0 to kMaxSlabs
    SSlab slabs[kMaxSlabs];
};
static_assert(sizeof(CClipVolume::SSlab) == 20 && sizeof(CClipVolume) == 4 + 16 * 20);

// Clip volumes: the slab tests of trivial rejection and the choice of slabs
// for a convex polyhedron.

#include "core/clip_volume.h"

#include <cfloat>
#include <cmath>

#include "core/winged_edge.h"

void CClipVolume::setEmpty() {
    slabCount = 1;
    slabs[0].normal = CVector(1, 0, 0);
    // With min above max, an ordinary projection counts as lying below the slab, so the sphere and
    // box tests reject at once. The rejection rests on this huge min, since FLT_MIN is a tiny
    // positive number and not the lowest float.
    slabs[0].min = FLT_MAX;
    slabs[0].max = FLT_MIN;
}

void CClipVolume::setToBox(const CBoundingBox3D& box) {
    if (box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z) {
        setEmpty();
        return;
    }
    slabCount = 3;
    slabs[0] = {CVector(1, 0, 0), box.min.x, box.max.x};
    slabs[1] = {CVector(0, 1, 0), box.min.y, box.max.y};
    slabs[2] = {CVector(0, 0, 1), box.min.z, box.max.z};
}

int CClipVolume::setup(const CWingedEdgeModel& polyhedron) {
    constexpr int kMaxCandidates = 48;
    if (!polyhedron.firstFace) {
        setEmpty();
        return 0;
    }
    SSlab candidates[kMaxCandidates];
    int n = 0;
    for (const CWingedEdgeModel::SFace* f = polyhedron.firstFace; f && n < kMaxCandidates; f = f->next) {
        // Normals within about 11.5 degrees of each other (cosine above 0.98) share one slab, and
        // so do opposite ones, since a slab bounds both sides. Leaving a slab out only widens the
        // volume, so a rejection stays correct.
        bool parallel = false;
        for (int i = 0; i < n && !parallel; ++i)
            parallel = std::fabs(f->normal * candidates[i].normal) > 0.98f;
        if (parallel) continue;
        SSlab s{f->normal, 1e30f, -1e30f};
        for (const CWingedEdgeModel::SVert* v = polyhedron.firstVert; v; v = v->next) {
            const float d = s.normal * v->pos;
            if (d < s.min) s.min = d;
            if (d > s.max) s.max = d;
        }
        // A polyhedron with no thickness along one of its normals encloses nothing and gives the
        // empty volume.
        if (!(s.min < s.max)) {
            setEmpty();
            return 0;
        }
        candidates[n++] = s;
    }
    // Moves a candidate into the volume and fills its gap with the last one, so candidate indices
    // found earlier no longer hold after a call.
    auto take = [&](int i) {
        slabs[slabCount++] = candidates[i];
        candidates[i] = candidates[--n];
    };
    slabCount = 0;
    int narrowest = 0;
    for (int i = 1; i < n; ++i)
        if (candidates[i].max - candidates[i].min < candidates[narrowest].max - candidates[narrowest].min)
            narrowest = i;
    take(narrowest);
    while (slabCount < kMaxSlabs && n > 0) {
        int best = 0;
        float bestScore = 0.0f;
        for (int i = 0; i < n; ++i) {
            // The lowest score wins, which favours narrow slabs square to those already taken.
            // With one slab taken and an extent of 10, a perpendicular candidate scores 2 * 60 =
            // 120 and one at 45 degrees 2.5 * 60 = 150.
            float sum = 2.0f;
            for (int k = 0; k < slabCount; ++k) {
                const float d = candidates[i].normal * slabs[k].normal;
                sum += d * d;
            }
            const float score =
                sum / static_cast<float>(slabCount) * (50.0f + candidates[i].max - candidates[i].min);
            if (i == 0 || score < bestScore) {
                best = i;
                bestScore = score;
            }
        }
        take(best);
    }
    return 1;
}

int CClipVolume::trivialRejectSphere(const CVector& centre, float radius) const {
    for (int i = 0; i < slabCount; ++i) {
        const float d = slabs[i].normal * centre;
        if (d >= slabs[i].max + radius || d <= slabs[i].min - radius) return 1;
    }
    return 0;
}

int CClipVolume::trivialRejectBox(const CBoundingBox3D& box) const {
    for (int i = 0; i < slabCount; ++i) {
        const CVector& n = slabs[i].normal;
        // low and high are the corners with the smallest and largest projection on n, so two dot
        // products stand for all eight corners.
        const CVector low(n.x >= 0 ? box.min.x : box.max.x, n.y >= 0 ? box.min.y : box.max.y,
                          n.z >= 0 ? box.min.z : box.max.z);
        const CVector high(n.x >= 0 ? box.max.x : box.min.x, n.y >= 0 ? box.max.y : box.min.y,
                           n.z >= 0 ? box.max.z : box.min.z);
        if (n * low >= slabs[i].max || n * high <= slabs[i].min) return 1;
    }
    return 0;
}

int CClipVolume::trivialRejectPointList(int count, const CVector* points) const {
    // Without this, an empty list would leave both flags set and be rejected by the first slab.
    if (count <= 0) return 0;
    for (int i = 0; i < slabCount; ++i) {
        bool allAbove = true, allBelow = true;
        for (int k = 0; k < count && (allAbove || allBelow); ++k) {
            const float d = slabs[i].normal * points[k];
            if (d <= slabs[i].max) allAbove = false;
            if (d >= slabs[i].min) allBelow = false;
        }
        // A shape is rejected only when one single slab has all its points on the same outer side.
        // Points outside different slabs give 0, so 0 does not prove that the shape meets the
        // volume.
        if (allAbove || allBelow) return 1;
    }
    return 0;
}

int CClipVolume::trivialRejectOrientedBox(const CVector& pos, const CMatrix& m,
                                          const CBoundingBox3D& box) const {
    CVector corners[8];
    for (int i = 0; i < 8; ++i) {
        const CVector c((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                        (i & 4) ? box.max.z : box.min.z);
        corners[i] = m.xformB2I(c) + pos;
    }
    return trivialRejectPointList(8, corners);
}

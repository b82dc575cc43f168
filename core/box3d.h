// Axis-aligned bounding boxes, and the overlap test of two oriented boxes.
#pragma once

#include "core/dirmat.h"

class CXForm;

// Stored as the minimum corner then the maximum corner; unset by default. The
// empty state (min 1e37, max -1e37) loses every min/max comparison, so adding to
// it or adding it needs no special case.
class CBoundingBox3D {
public:
    CVector min;
    CVector max;

    void empty() {
        min = {1e37f, 1e37f, 1e37f};
        max = {-1e37f, -1e37f, -1e37f};
    }
    void add(const CVector& p) {
        min = {::min(min.x, p.x), ::min(min.y, p.y), ::min(min.z, p.z)};
        max = {::max(max.x, p.x), ::max(max.y, p.y), ::max(max.z, p.z)};
    }
    // Adds the box of the sphere at c with radius r.
    void add(const CVector& c, float r);
    void add(const CBoundingBox3D& b);
    void expand(float m);
    // Moves every face inward by m, then ensures the minimum size.
    void shrink(float m, float minSize);
    // Recentres every axis narrower than s with extent exactly s.
    void ensureMinimumSize(float s);
    // The axis-aligned bounds of box b moved by X (b must not be empty; it may be
    // this box).
    void setToTransformedBox(const CBoundingBox3D& b, const CXForm& X);

    CVector center() const { return (min + max) * 0.5f; }
    CVector size() const { return max - min; }
    // Bits 0, 1, 2 of i pick max (set) or min (clear) for x, y, z.
    CVector corner(int i) const {
        return {(i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z};
    }
    CVector closestPointTo(const CVector& p) const {
        return {limit(min.x, p.x, max.x), limit(min.y, p.y, max.y), limit(min.z, p.z, max.z)};
    }
    // The radius of the sphere about the origin (not the centre) enclosing the box.
    float computeBoundingSphereRadiusFromOrigin() const;
    // A uniformly random point inside; three draws, z first.
    CVector randomPoint() const;

    bool isEmpty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }
    // Faces included.
    bool contains(const CVector& p) const {
        return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y && min.z <= p.z && p.z <= max.z;
    }
    // The outcode of p: 1/2 below/above x, 4/8 in y, 16/32 in z; 0 inside or on.
    int codePoint(const CVector& p) const;
    // 0 inside.
    float distanceSqToPoint(const CVector& p) const;
    // Touching counts as overlapping.
    bool intersectsSphere(const CVector& c, float r) const;
    // 1 when n.p >= d over the whole box, -1 when n.p <= d over it, 0 when the
    // plane n.p = d cuts it.
    int classifyPlane(const CVector& n, float d) const;
    // The entry parameter t in [0, 1] of the segment origin + t delta, 0 when the
    // origin is inside, 1e37 on a miss; *normal (when given) is the outward normal
    // of the face entered (-delta normalised from inside).
    float rayIntersect(const CVector& origin, const CVector& delta, CVector* normal) const;
};

// Whether two oriented boxes overlap; each is given in its own body space and
// placed by world = pos + R * body.
bool boxesIntersect(const CBoundingBox3D& boxA, const CVector& posA, const CMatrix& RA,
                    const CBoundingBox3D& boxB, const CVector& posB, const CMatrix& RB);

// The query's filters and trivial rejects, and the searches over triangles,
// trees and shapes.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstring>
#include <utility>

#include "collision/collide_local.h"
#include "collision/collide_main.h"
#include "collision/collide_utils.h"
#include "entity/actor.h"
#include "core/run.h"

// ---------------------------------------------------------------------------
// Ignore lists

bool CCollisionInfo::isActorIgnored(CActor* actor) const {
    // A negative count is a switch, not a size: with it, any actor is ignored, null included,
    // before the list or the classes are looked at.
    if (ignoreCount < 0) return true;
    for (int i = 0; i < ignoreCount; ++i)
        if (ignoredActors[i] == actor) return true;
    // The class expression is asked only when it is not empty and there is an actor to ask, so a
    // null actor never reaches isOfType.
    if (ignoredClasses[0] && actor) return actor->isOfType(ignoredClasses);
    return false;
}

void CCollisionInfo::ignoreActor(CActor* actor) {
    // Null actors and actors without the collision flag take no slot in the fixed list.
    if (!actor || !(actor->actorFlags & kActorCollisionFlag)) return;
    // This skips duplicates and also actors already covered by the class expression. It returns
    // for a negative ignoreCount too, so the write below never sees a negative index.
    if (isActorIgnored(actor)) return;
    if (ignoreCount >= kMaxIgnoredActors) GTFO("CCollisionInfo::ignoreActor - too many!");
    ignoredActors[ignoreCount++] = actor;
}

void CCollisionInfo::ignoreActorType(const char* className) {
    // The classes form one string joined by '|'. The separator is counted only when something is
    // already there: "door" followed by "lift" needs 4 + 5 characters and a terminator, 10 bytes
    // in all.
    const size_t used = std::strlen(ignoredClasses);
    const size_t adding = std::strlen(className) + (used ? 1 : 0);
    // The expression lives in a fixed field: a name that does not fit stops here
    // rather than overrunning it.
    if (used + adding + 1 > sizeof(ignoredClasses))
        GTFO("CCollisionInfo::ignoreActorType - class list too long for %s", className);
    if (used) ignoredClasses[used] = '|';
    // The + 1 copies the name's own terminator, which ends the joined string again. The strlen at
    // the start of the next call depends on it.
    std::memcpy(ignoredClasses + used + (used ? 1 : 0), className, std::strlen(className) + 1);
}

// ---------------------------------------------------------------------------
// Trivial rejects

bool boxesIntersect(const CBoundingBox3D& a, const CBoundingBox3D& b) {
    // Boxes that merely touch count as intersecting here, unlike in triIntersectBox, which wants a
    // real overlap.
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
           a.min.z <= b.max.z && a.max.z >= b.min.z;
}

namespace {

// Clips the sorted intervals to [lo, hi]; returns how many are left.
int intersectInverval(float* intervals, int count, float lo, float hi) {
    // The output index never passes the input index, because an interval yields at most one
    // clipped interval. That makes it possible to clip in place without losing one not yet read.
    int out = 0;
    for (int i = 0; i < count; ++i) {
        float a = intervals[2 * i], b = intervals[2 * i + 1];
        // The intervals are sorted, so once one starts at or after hi the later ones do too. An
        // interval that would shrink to a single point is dropped: {0, 1}, {2, 3} clipped to [1,
        // 2.5] leaves just {2, 2.5}.
        if (a >= hi) break;
        if (b <= lo) continue;
        if (a < lo) a = lo;
        if (b > hi) b = hi;
        intervals[2 * out] = a;
        intervals[2 * out + 1] = b;
        ++out;
    }
    return out;
}

} // namespace

// Keeps the parts of the intervals where c + b s + a s² / 2 is positive: c is the signed distance
// to the plane at s = 0, b the speed and a the acceleration along its inward direction. The
// intervals must come in sorted and leave sorted, and the array needs room for eight pairs since a
// call can add to their number.
int updateIntervalsInsidePlane(float* intervals, int count, float c, float b, float a) {
    constexpr float kFar = 1e30f;
    constexpr int kMaxIntervals = 8;
    if (a == 0.0f) {
        // Without acceleration there is one crossing, at -c / b. Starting inside, the path stays
        // in when it does not head outward, else it is cut off at the crossing; starting outside,
        // it must head inward and counts from the crossing on.
        if (c > 0.0f) return b >= 0.0f ? count : intersectInverval(intervals, count, -kFar, -c / b);
        return b <= 0.0f ? 0 : intersectInverval(intervals, count, -c / b, kFar);
    }
    // Discriminant of a s² / 2 + b s + c; the factor is 2 rather than 4 because the quadratic term
    // carries a half, which also makes the roots (-b ± root) / a.
    const float D = b * b - 2.0f * a * c;
    // Without two distinct roots the distance does not change sign, so its value at s = 0 decides
    // for the whole path.
    if (D <= 0.0f) return c > 0.0f ? count : 0;
    const float root = std::sqrt(D);
    float s1 = (-b - root) / a, s2 = (-b + root) / a;
    // Dividing by a negative a puts the roots in reverse order, and the clipping below needs them
    // ascending.
    if (s1 > s2) std::swap(s1, s2);
    // With a negative a the distance is positive between the roots. For c = 4, b = 0, a = -2 the
    // discriminant is 16 and the roots are -2 and 2, so {0, 5} becomes {0, 2}.
    if (a < 0.0f) return intersectInverval(intervals, count, s1, s2);
    // Outside the roots: each interval may split in two.
    float parts[2 * kMaxIntervals];
    int out = 0;
    // One interval can write two pairs, so a turn starts only while parts has room for both. The
    // separate buffer is needed because a split written in place would overwrite the next interval
    // before it is read.
    for (int i = 0; i < count && out + 2 <= kMaxIntervals; ++i) {
        const float lo = intervals[2 * i], hi = intervals[2 * i + 1];
        // The part before the first root goes out ahead of the part after the second, which keeps
        // the order sorted. With roots 1 and 2, {0, 3} becomes {0, 1} and {2, 3}, and {1.2, 1.8}
        // leaves nothing.
        if (lo < s1) {
            parts[2 * out] = lo;
            parts[2 * out + 1] = hi < s1 ? hi : s1;
            ++out;
        }
        if (hi > s2) {
            parts[2 * out] = lo > s2 ? lo : s2;
            parts[2 * out + 1] = hi;
            ++out;
        }
    }
    std::memcpy(intervals, parts, sizeof(float) * 2 * out);
    return out;
}

bool CCollisionInfo::trivialRejectSphere(const CVector& c, float r) const {
    switch (primitiveType) {
    case eCollisionPrimRay: {
        const CVector w = c - ray.start;
        // Positive when the ray starts inside the sphere, which can never be rejected. Past that
        // test the start is outside or on the surface, and the tests below rely on it.
        const float inside = r * r - w.lengthSq();
        if (inside > 0.0f) return false;
        const float k = w * ray.dir;
        // The start is not inside and the centre lies behind it, so the ray only moves away from
        // the sphere.
        if (k < 0.0f) return true;
        // k * k + inside is r² less the squared distance from the centre to the ray's line; below
        // zero the line misses the sphere.
        if (k * k + inside < 0.0f) return true;
        const float L = ray.length * tHit;
        // Asks whether the entry distance k - sqrt(k² + inside) lies beyond the searched length L,
        // squared to avoid the root. With the centre 10 ahead and r = 2, k² + inside is 4: L = 7
        // gives 9 > 4 and rejects, L = 9 gives 1 and does not.
        return k > L && (k - L) * (k - L) > k * k + inside;
    }
    case eCollisionPrimSphere:
    case eCollisionPrimSphereODE: {
        const float R = sphere.radius + r;
        return c.distanceSqTo(sphere.centre) > R * R;
    }
    case eCollisionPrimMovingSphere: {
        const CVector w = c - sphere.centre;
        const float k = w * deltaDir;
        const float R = sphere.radius + r;
        // The sweep is treated as a ray from the moving sphere's centre against a sphere of the
        // summed radii. The formula holds only while deltaDir is a unit vector.
        const float disc = k * k + R * R - w.lengthSq();
        if (disc < 0.0f) return true;
        const float s = std::sqrt(disc);
        // The limit is the full sweep length, not the part up to tHit, so this reject does not get
        // tighter as nearer hits are found.
        if (k - s > deltaLength) return true;
        // The spheres part before the sweep begins: the exit distance lies behind the start.
        return k + s < 0.0f;
    }
    case eCollisionPrimParticle: {
        // The cube around the sphere stands in for it. A path that passes a corner of the cube
        // without touching the sphere is kept, which costs a later test but loses no hit.
        CBoundingBox3D cube;
        cube.min = c - CVector(r, r, r);
        cube.max = c + CVector(r, r, r);
        return trivialRejectBox(cube);
    }
    case eCollisionPrimMovingCapsule:
    case eCollisionPrimOrientedBox:
    case eCollisionPrimMovingOrientedBox:
    case eCollisionPrimBox:
    case eCollisionPrimCapsule:
    case eCollisionPrimCylinder:
        return !sweptBox.intersectsSphere(c, r);
    default:
        return true;
    }
}

bool CCollisionInfo::trivialRejectBox(const CBoundingBox3D& b) const {
    switch (primitiveType) {
    case eCollisionPrimRay: {
        // s is a fraction of the whole ray; a value outside 0 to 1 counts as a miss. tHit plays no
        // part here, so a box behind the nearest hit is not rejected.
        const float s = b.rayIntersect(ray.start, ray.end - ray.start, nullptr);
        return s > 1.0f || s < 0.0f;
    }
    case eCollisionPrimSphere:
    case eCollisionPrimSphereODE:
        return !b.intersectsSphere(sphere.centre, sphere.radius);
    case eCollisionPrimMovingSphere:
    case eCollisionPrimMovingCapsule:
    case eCollisionPrimOrientedBox:
    case eCollisionPrimMovingOrientedBox:
    case eCollisionPrimBox:
    case eCollisionPrimCapsule:
    case eCollisionPrimCylinder:
    case eCollisionPrimConvexHull:
        return !boxesIntersect(sweptBox, b);
    case eCollisionPrimParticle: {
        if (!boxesIntersect(b, sweptBox)) return true;
        // Keep the parts of the path inside each face of the box widened by
        // 0.01 ft; a face that leaves nothing rejects. Each face can split an
        // interval in two, so six faces leave at most seven.
        constexpr float kWiden = 0.01f;
        // Starts as one interval, the path from 0 to the nearest hit so far. The eight pairs match
        // the limit in updateIntervalsInsidePlane.
        float intervals[2 * 8] = {0.0f, tHit};
        int count = 1;
        const float* p = &particle.p.x;
        const float* v = &particle.v.x;
        const float* a = &particle.a.x;
        const float* lo = &b.min.x;
        const float* hi = &b.max.x;
        for (int k = 0; k < 3; ++k) {
            // Distance inside the lower face, then below inside the upper face with the motion
            // negated. Each call narrows what the earlier faces left. With p = 0, lo = 1, v = 2
            // and a = 0, c is -0.99 and the path counts from s = 0.495.
            count = updateIntervalsInsidePlane(intervals, count, p[k] - lo[k] + kWiden, v[k], a[k]);
            if (count == 0) return true;
            count = updateIntervalsInsidePlane(intervals, count, hi[k] - p[k] + kWiden, -v[k], -a[k]);
            if (count == 0) return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Searches over triangles

bool triIntersectBox(const CBoundingBox3D& box, const SCollisionTri& tri) {
    // Compares the triangle's bounds with the box, not the triangle itself, so a slanted triangle
    // can pass without touching the box. The comparison is strict: a triangle lying exactly in a
    // face plane of the box is turned away.
    for (int k = 0; k < 3; ++k) {
        const float a = (&tri.V0.x)[k], b = (&tri.V1.x)[k], c = (&tri.V2.x)[k];
        const float lo = std::min(a, std::min(b, c)), hi = std::max(a, std::max(b, c));
        if (lo >= (&box.max.x)[k] || hi <= (&box.min.x)[k]) return false;
    }
    return true;
}

namespace {

// Whether the type's triangle test first needs the triangle to meet the swept box.
bool boxFirst(ECollisionPrimitiveType type) {
    // The types left to the default go straight to their own triangle test, without the bounds
    // check against sweptBox.
    switch (type) {
    case eCollisionPrimMovingCapsule:
    case eCollisionPrimOrientedBox:
    case eCollisionPrimBox:
    case eCollisionPrimSphereODE:
    case eCollisionPrimCapsule:
    case eCollisionPrimCylinder:
    case eCollisionPrimConvexHull:
        return true;
    default:
        return false;
    }
}

} // namespace

// The per-type triangle tests.
namespace {

int testTriangle(CCollisionInfo& q, const SCollisionTri& tri) {
    switch (q.primitiveType) {
    case eCollisionPrimRay:
        return q.rayIntersectTriangle(q.ray, tri);
    case eCollisionPrimSphere:
    case eCollisionPrimSphereODE:
        // Both sphere types share this test here; intersectTriListODE sends the ODE sphere to
        // spherePenetrateTriangleODE instead.
        return q.spherePenetrateTriangle(q.sphere, tri);
    case eCollisionPrimMovingSphere:
        return q.sphereSweepTriangle(q.sphere, tri);
    case eCollisionPrimParticle:
        return q.particleIntersectTriangle(q.particle, tri);
    case eCollisionPrimMovingCapsule:
        return q.capsuleSweepTriangle(q.capsule, tri);
    case eCollisionPrimCapsule:
        return q.capsulePenetrateTriangle(q.capsule, tri);
    case eCollisionPrimBox:
        return q.boxPenetrateTriangle(q.box, tri);
    case eCollisionPrimCylinder:
        return q.cylinderPenetrateTriangle(q.cylinder, tri);
    case eCollisionPrimOrientedBox:
        return q.meshIntersectTriangle(q.collideMesh, tri);
    case eCollisionPrimMovingOrientedBox:
        return q.meshSweepTriangle(q.collideMesh, tri);
    case eCollisionPrimConvexHull:
        // Only lists reach this: a lone triangle never tests a hull.
        return q.convexHullPenetrateTriangle(q.convexHull, tri);
    default:
        return 0;
    }
}

} // namespace

int CCollisionInfo::intersectTriangle(const SCollisionTri& tri) {
    if (primitiveType == eCollisionPrimConvexHull) return 0;
    if (boxFirst(primitiveType) && !triIntersectBox(sweptBox, tri)) return 0;
    return testTriangle(*this, tri);
}

int CCollisionInfo::intersectTriangle(const CVector& a, const CVector& b, const CVector& c) {
    // The initialiser follows the record's interleaved layout: each vertex is followed by one
    // normal component, zero until computeNormal fills it. All feature flags are set because a
    // lone triangle has no neighbours to own its edges and vertices.
    SCollisionTri tri{a, 0.0f, b, 0.0f, c, 0.0f, SCollisionTri::eAllFeatures};
    // The result is not checked: a triangle too thin for a normal goes on with a zero one, which
    // the ray and particle tests turn down because nothing moves against it.
    tri.computeNormal();
    return intersectTriangle(tri);
}

int CCollisionInfo::intersectTriangle(const SVertex& a, const SVertex& b, const SVertex& c) {
    return intersectTriangle(CVector(a.x, a.y, a.z), CVector(b.x, b.y, b.z), CVector(c.x, c.y, c.z));
}

int CCollisionInfo::intersectTriList(const SCollisionTri* tris, int count) {
    int hit = 0;
    const bool box = boxFirst(primitiveType);
    for (int i = 0; i < count; ++i) {
        if (box && !triIntersectBox(sweptBox, tris[i])) continue;
        // Set before the test so that the context names the triangle being tested; -1 after the
        // loop means no list triangle is current.
        context.face = i;
        if (testTriangle(*this, tris[i])) {
            hit = 1;
            // Without this flag the loop goes on after a hit, since a later triangle may be hit
            // sooner.
            if (stopAtFirstHit) break;
        }
    }
    context.face = -1;
    return hit;
}

int SCollisionInfoODE::intersectTriListODE(const SCollisionTri* tris, int count) {
    if (count <= 0) return 0;
    // Only the five resting shapes pass, which is why the default case of the switch below can
    // stand for the convex hull.
    if (primitiveType != eCollisionPrimSphereODE && primitiveType != eCollisionPrimBox &&
        primitiveType != eCollisionPrimCapsule && primitiveType != eCollisionPrimCylinder &&
        primitiveType != eCollisionPrimConvexHull)
        return 0;
    int hit = 0;
    for (int i = 0; i < count; ++i) {
        const SCollisionTri& t = tris[i];
        CBoundingBox3D tb;
        // The box must be emptied first so that it bounds just the three vertices added to it.
        tb.empty();
        tb.add(t.V0);
        tb.add(t.V1);
        tb.add(t.V2);
        // Strict overlap on all three axes.
        if (!(sweptBox.min.x < tb.max.x && tb.min.x < sweptBox.max.x && sweptBox.min.y < tb.max.y &&
              tb.min.y < sweptBox.max.y && sweptBox.min.z < tb.max.z && tb.min.z < sweptBox.max.z))
            continue;
        context.face = i;
        switch (primitiveType) {
        case eCollisionPrimSphereODE:
            hit |= spherePenetrateTriangleODE(sphere, t);
            break;
        case eCollisionPrimBox:
            hit |= boxPenetrateTriangle(box, t) != 0;
            break;
        case eCollisionPrimCapsule:
            hit |= capsulePenetrateTriangle(capsule, t) != 0;
            break;
        case eCollisionPrimCylinder:
            hit |= cylinderPenetrateTriangle(cylinder, t) != 0;
            break;
        default:
            hit |= convexHullPenetrateTriangle(convexHull, t);
            break;
        }
    }
    return hit;
}

int CCollisionInfo::rayIntersectTriangle(const SCollisionRay& r, const SCollisionTri& tri) {
    const CVector n = tri.normal();
    const float dn = n * r.delta;
    // Triangles are one-sided: a ray running along the plane or out through the back is no hit. A
    // zero normal ends here too, which keeps dn from being a zero divisor.
    if (dn >= 0.0f) return 0;
    const float h = n * tri.V0 - n * r.start;
    // Tests 0 <= h / dn < tHit without dividing; dn is negative, so the signs turn round. Starting
    // 2 above the plane with dn = -4 gives h = -2, and with tHit = 1 that passes since -2 > -4,
    // for t = 0.5. An equal time does not replace an earlier hit.
    if (!(h <= 0.0f && h > dn * tHit)) return 0;
    const float t = h / dn;
    const CVector P = r.start + r.delta * t;
    if (!tri.containsPoint(P)) return 0;
    updateIntersectT(t);
    SCollisionResult* res = hitSlot(*this);
    res->point = P;
    res->normal = n;
    res->triCopy.copy(tri);
    return 1;
}

int CCollisionInfo::particleIntersectTriangle(const SCollisionParticle& p, const SCollisionTri& tri) {
    const CVector n = tri.normal();
    // The signed distance to the plane at time s is c + b s + k s² / 2, the same form
    // updateIntervalsInsidePlane uses.
    const float c = n * p.p - n * tri.V0, b = n * p.v, k = n * p.a;
    float s;
    if (k != 0.0f) {
        const float D = b * b - 2.0f * k * c;
        if (D < 0.0f) return 0;
        const float root = std::sqrt(D);
        // A crossing counts only within the time searched and while the particle moves against the
        // normal, so coming out through the back is no hit.
        auto valid = [&](float x) { return x >= 0.0f && x <= tHit && n * (p.v + p.a * x) < 0.0f; };
        // The speed along the normal is -root at s1 and +root at s2, whatever the sign of k, so s1
        // is the crossing into the front and is tried first. For c = 4, b = 0, k = -2 the root is
        // 4, s1 = 2, and the speed there is -4.
        const float s1 = (-b - root) / k, s2 = (-b + root) / k;
        if (valid(s1))
            s = s1;
        else if (valid(s2))
            s = s2;
        else
            return 0;
    } else {
        // Straight motion needs a start on or in front of the plane and a speed toward it. Since b
        // is negative, -c > b * tHit means that -c / b is below tHit.
        if (!(b < 0.0f && c >= 0.0f && -c > b * tHit)) return 0;
        s = -c / b;
    }
    const CVector P = p.positionAt(s);
    if (!tri.containsPoint(P)) return 0;
    updateIntersectT(s);
    SCollisionResult* res = hitSlot(*this);
    res->point = P;
    res->normal = n;
    res->triCopy.copy(tri);
    return 1;
}

// ---------------------------------------------------------------------------
// Searches over shapes

int CCollisionInfo::intersectBox(const CBoundingBox3D& b) {
    switch (primitiveType) {
    case eCollisionPrimRay: {
        CVector n;
        const float s = b.rayIntersect(ray.start, ray.delta, &n);
        // The hit must be on the ray and strictly nearer than the best so far; written as a
        // negation so that a NaN is refused as well.
        if (!(s < tHit && s >= 0.0f && s <= 1.0f)) return 0;
        updateIntersectT(s);
        SCollisionResult* r = hitSlot(*this);
        r->point = ray.start + ray.delta * s;
        r->normal = n;
        return 1;
    }
    case eCollisionPrimSphere: {
        // For this type tHit holds the smallest squared distance found so far.
        const CVector c = b.closestPointTo(sphere.centre);
        const float q = c.distanceSqTo(sphere.centre);
        if (q > tHit) return 0;
        updateIntersectT(q);
        SCollisionResult* r = hitSlot(*this);
        r->point = c;
        r->sourceTri = nullptr;
        // The face is found by exact comparison, so the closest point must carry the box's own
        // coordinate unchanged. On an edge or corner several faces match and the order decides: x,
        // then z, then y.
        if (c.x == b.min.x)
            r->normal = CVector(-1, 0, 0);
        else if (c.x == b.max.x)
            r->normal = CVector(1, 0, 0);
        else if (c.z == b.min.z)
            r->normal = CVector(0, 0, -1);
        else if (c.z == b.max.z)
            r->normal = CVector(0, 0, 1);
        else if (c.y == b.min.y)
            r->normal = CVector(0, -1, 0);
        else
            r->normal = CVector(0, 1, 0);
        return 1;
    }
    case eCollisionPrimSphereODE: {
        const CVector c = b.closestPointTo(sphere.centre);
        const float q = c.distanceSqTo(sphere.centre);
        // Only answers yes or no; no result is filled in. The distance is compared as a fraction
        // of the radius: for a radius of 2 and a closest point 1 away it is 0.5, which must be
        // below tHit.
        return q <= sphere.radiusSq && std::sqrt(q) / sphere.radius < tHit;
    }
    default: {
        if (trivialRejectBox(b)) return 0;
        // Two triangles per face, as corner numbers. The order within a triple sets the direction
        // of the computed normal, and with it the side that the one-sided tests accept.
        static const int kFaces[12][3] = {{0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}, {0, 1, 5}, {0, 5, 4},
                                          {2, 6, 7}, {2, 7, 3}, {0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}};
        int hit = 0;
        // Every triangle is tested even after a hit, so that a later one can still give a nearer
        // hit. A convex hull query gets 0 from each, since lone triangles are not tested against
        // hulls.
        for (const auto& f : kFaces) hit |= intersectTriangle(b.corner(f[0]), b.corner(f[1]), b.corner(f[2]));
        return hit;
    }
    }
}

int CCollisionInfo::intersectSphere(const CVector& c, float r) {
    switch (primitiveType) {
    case eCollisionPrimRay: {
        const CVector w = c - ray.start;
        const float f = r * r - w.lengthSq();
        // A ray that starts inside hits at once, and the normal points back along the ray because
        // the start has no surface point of its own.
        if (f > 0.0f) {
            updateIntersectT(0.0f);
            SCollisionResult* res = hitSlot(*this);
            res->point = ray.start;
            res->normal = -ray.dir;
            return 1;
        }
        const float k = w * ray.dir;
        if (k < 0.0f || k * k + f < 0.0f) return 0;
        // Distance to the entry point, in length units, while tHit is a fraction of the ray. With
        // the centre 10 ahead, r = 2 and a ray 20 long, s is 8 and the recorded time 8 / 20 = 0.4.
        const float s = k - std::sqrt(k * k + f);
        if (s < 0.0f || s >= tHit * ray.length) return 0;
        updateIntersectT(s / ray.length);
        SCollisionResult* res = hitSlot(*this);
        // Reads tHit as the time just recorded, so updateIntersectT has to come first.
        res->point = ray.start + ray.delta * tHit;
        CVector n = res->point - c;
        n.normalize();
        res->normal = n;
        return 1;
    }
    case eCollisionPrimMovingSphere:
        return sphereSweepSphere(sphere, c, r);
    case eCollisionPrimMovingCapsule: {
        if (trivialRejectSphere(c, r)) return 0;
        // The moving capsule is taken apart into its two end spheres and the tube between them.
        // Each part is swept even after a hit, because a later part may touch sooner.
        int hit = sphereSweepSphere(SBaseSphere{capsule.p0, capsule.radius}, c, r);
        hit |= sphereSweepSphere(SBaseSphere{capsule.p0 + capsule.axisVec, capsule.radius}, c, r);
        hit |= tubeSweepSphere(capsule, SBaseSphere{c, r});
        return hit;
    }
    case eCollisionPrimSphere:
    case eCollisionPrimSphereODE:
        return spherePenetrateSphere(sphere, c, r);
    default:
        return 0;
    }
}

int CCollisionInfo::intersectCapsule(const CVector& p0, const CVector& p1, float r) {
    CBoundingBox3D b;
    b.empty();
    b.add(p0);
    b.add(p1);
    b.expand(r);
    if (trivialRejectBox(b)) return 0;
    // Resting spheres need a capsule test of their own: intersectCylinder has no case for them, so
    // the split below would miss the capsule's side.
    if (primitiveType == eCollisionPrimSphere || primitiveType == eCollisionPrimSphereODE)
        return spherePenetrateCapsule(sphere, p0, p1, r);
    // For the other types the capsule is two end spheres and a tube. The cylinder call covers the
    // side between the ends, the sphere calls the rounded ends.
    int hit = intersectSphere(p0, r);
    hit |= intersectSphere(p1, r);
    hit |= intersectCylinder(p0, p1, r);
    return hit;
}

int CCollisionInfo::intersectCylinder(const CVector& p0, const CVector& p1, float r) {
    switch (primitiveType) {
    case eCollisionPrimMovingSphere:
        return sphereSweepTube(sphere, p0, p1, r);
    case eCollisionPrimMovingCapsule: {
        // The end spheres of the moving capsule are swept against the tube as well, because
        // tubeSweepTube finds contacts between the two sides only and gives up on parallel axes.
        int hit = sphereSweepTube(SBaseSphere{capsule.p0, capsule.radius}, p0, p1, r);
        hit |= sphereSweepTube(SBaseSphere{capsule.p0 + capsule.axisVec, capsule.radius}, p0, p1, r);
        hit |= tubeSweepTube(capsule, p0, p1, r);
        return hit;
    }
    case eCollisionPrimRay:
        return rayIntersectTube(ray, tubeBetween(p0, p1, r));
    default:
        return 0;
    }
}

int CCollisionInfo::rayIntersectTube(const SCollisionRay& r, const SCollisionTube& T) {
    if (!(T.radius > kCollideFltEpsilon && T.halfLength > kCollideFltEpsilon)) return 0;
    float tIn, tOut;
    if (!contactTubeLn(T, 0.0f, &r.start.x, &r.delta.x, tIn, tOut)) return 0;
    if (tIn < 0.0f && tOut < 0.0f) return 0;
    // When the entry lies before the earliest time allowed, the exit is tried instead; the checks
    // on range and direction then decide whether it counts.
    const float t = tIn < tMin ? tOut : tIn;
    if (t > 1.0f || t >= tHit || t < tMin) return 0;
    const CVector P = r.start + r.delta * t;
    const float a = (P - T.p0) * T.axis;
    // contactTubeLn does not limit the hit to the tube's length, so points past either end are
    // dropped here. No end cap is tested in this method.
    if (a < 0.0f || a > 2.0f * T.halfLength) return 0;
    CVector N = (P - T.p0) - T.axis * a;
    collide_Normalize(N);
    // Moving outward through the side is no hit, so a ray that starts inside the tube and leaves
    // through its side reports nothing.
    if (N * r.delta >= 0.0f) return 0;
    updateIntersectT(t);
    SCollisionResult* res = hitSlot(*this, kNoSlotFaceText);
    res->point = P;
    res->normal = N;
    // Depth is the motion into the surface that remains after the hit: with N * delta = -8 and a
    // hit at 0.25 it is 8 * 0.75 = 6. It reads tHit, so the time must already be recorded.
    const float rest = 1.0f - tHit;
    res->depth = -(N * r.delta) * (rest > 0.0f ? rest : 0.0f);
    res->t = tHit;
    res->tEnd = kCollideFltMax;
    setResultTri(*res, currentTri);
    return 1;
}

int CCollisionInfo::tubeSweepSphere(const SCollisionTube& T, const SBaseSphere& s) {
    if (!(T.radius + s.radius > kCollideFltEpsilon && T.halfLength > kCollideFltEpsilon)) return 0;
    // Seen from the tube, the sphere moves by -delta.
    const CVector back = -delta;
    float tIn, tOut;
    if (!contactTubeLn(T, s.radius, &s.centre.x, &back.x, tIn, tOut)) return 0;
    if (tIn < 0.0f && tOut < 0.0f) return 0;
    const float t = tIn < tMin ? tOut : tIn;
    if (t > 1.0f || t >= tHit || t < tMin) return 0;
    // The contact is worked out with the tube moved to where it is at time t; the sphere itself
    // stands still.
    const CVector p0 = T.p0 + delta * t;
    const float a = (s.centre - p0) * T.axis;
    // Beyond the tube's ends the contact belongs to the capsule's end spheres, which
    // intersectSphere sweeps separately.
    if (a < 0.0f || a > 2.0f * T.halfLength) return 0;
    CVector N = p0 + T.axis * a - s.centre;
    collide_Normalize(N);
    if (N * deltaDir >= 0.0f) return 0;
    updateIntersectT(t);
    SCollisionResult* res = hitSlot(*this);
    // The normal points from the sphere to the tube's axis, so stepping back from the axis by the
    // tube's radius gives the point on its surface.
    res->point = p0 + T.axis * a - N * T.radius;
    res->normal = N;
    const float rest = 1.0f - tHit;
    res->depth = -(N * deltaDir) * deltaLength * (rest > 0.0f ? rest : 0.0f);
    res->t = tHit;
    res->tEnd = kCollideFltMax;
    setResultTri(*res, currentTri);
    return 1;
}

int CCollisionInfo::tubeSweepTube(const SCollisionTube& T, const CVector& a, const CVector& b, float r) {
    const CVector& d = delta;
    const CVector& u = T.axisVec;
    const CVector e = a - b;
    const CVector m = u.crossProduct(e);
    const float mm = m.lengthSq();
    // Parallel axes have no single closest pair, and proj would divide by almost zero.
    if (mm < 0.000001f) return 0;
    auto proj = [&](const CVector& x) { return (x * m) / mm; };
    const CVector w = b - T.p0;
    // ad and bd are the rates at which the closest points slide along the two axes as the tube
    // moves, a0 and b0 their places at time 0. They are fractions of e and u, not lengths.
    const float ad = proj(u.crossProduct(d)), bd = proj(e.crossProduct(d));
    const float a0 = proj(w.crossProduct(u)), b0 = proj(w.crossProduct(e));
    // The shortest vector between the two axis lines at time t is h + g t, so contact is where its
    // length equals the summed radii R.
    const CVector h = w + e * a0 - u * b0;
    const CVector g = e * ad - u * bd - d;
    const float A = g.lengthSq();
    // The gap between the lines stays the same throughout the sweep, so there is no moment of
    // first contact to solve for.
    if (A < 0.000001f) return 0;
    const float R = T.radius + r;
    const float B = 2.0f * (h * g), C = h.lengthSq() - R * R;
    const float disc = B * B - 4.0f * A * C;
    if (disc <= 0.0f) return 0;
    // The smaller root is the first touch. With a gap of 5 closing by 10 over the sweep and R = 1,
    // A = 100, B = -100 and C = 24, so t = (100 - 20) / 200 = 0.4.
    const float t = (-B - std::sqrt(disc)) / (2.0f * A);
    if (t > 1.0f || t >= tHit || t < tMin) return 0;
    const CVector p0 = T.p0 + d * t;
    const CVector w2 = b - p0;
    const float sT = proj(w2.crossProduct(e)), sS = proj(w2.crossProduct(u));
    // The solution is for endless lines; it is a side contact only when both closest points fall
    // within their segments, at fractions 0 to 1.
    if (sT < 0.0f || sT > 1.0f || sS < 0.0f || sS > 1.0f) return 0;
    updateIntersectT(t);
    SCollisionResult* res = hitSlot(*this);
    const CVector q = b + e * sS;
    CVector N = (p0 + u * sT) - q;
    N.normalize();
    res->point = q + N * r;
    res->normal = N;
    const float rest = 1.0f - tHit;
    res->depth = -(d * N) * (rest > 0.0f ? rest : 0.0f);
    // This sweep leaves the result's t and tEnd as reset.
    setResultTri(*res, currentTri);
    return 1;
}

// ---------------------------------------------------------------------------
// Debug colours

uint32_t getGroundTypeDebugColor(int groundType) {
    switch (groundType) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 8:
    case 9:
    case 10:
    case 12:
    case 13:
        return 0xFF808080u;
    case 6: // water
    case 26:
        return 0xFF0000C8u;
    case 11:
        return 0xFFFF0000u;
    case 16:
        return 0xFFB4988Fu;
    case 17:
        return 0xFFC8C8C8u;
    case 18:
        return 0xFF646464u;
    case 29:
        return 0xFF825748u;
    default:
        // Types without a case of their own, such as 0, 1 and 14, share this value.
        return 0xFFFF00FFu;
    }
}

// ---------------------------------------------------------------------------
// Mesh and hull shapes against planes and spheres

int CCollisionInfo::meshPenetratePlane(const SCollisionCollideMesh& mesh, float nx, float ny, float nz,
                                       float d) {
    const CVector n(nx, ny, nz);
    int hit = 0;
    // Shared corners are reported once per triangle; createResult merges them.
    for (int i = 0; i < mesh.faceCount; ++i) {
        const SEdgeTri& tri = mesh.faces[i].tri;
        for (const CVector* v : {&tri.V0, &tri.V1, &tri.V2}) {
            // The plane here is n * x + d = 0, with its solid side negative, whereas
            // convexHullPenetratePlane takes n * x = d. For n = (0, 0, 1), d = -2 and a vertex at
            // z = 1.5, s is -0.5 and the depth 0.5.
            const float s = n * *v + d;
            if (s < 0.0f) {
                createResult(*v, -n, -s, nullptr, 0.0f, 1.0f, nullptr);
                hit = 1;
            }
        }
    }
    return hit;
}

int CCollisionInfo::meshPenetrateSphere(const SCollisionCollideMesh& mesh, const SCollisionSphere& sphere) {
    for (int i = 0; i < mesh.faceCount; ++i) spherePenetrateTriangle(sphere, mesh.faces[i].tri);
    // The answer is 0 whatever the triangle tests find, so a caller cannot read a hit from it; the
    // capsule and box versions below do the same.
    return 0;
}

int CCollisionInfo::meshPenetrateCapsule(const SCollisionCollideMesh& mesh,
                                         const SCollisionCapsule& capsule) {
    for (int i = 0; i < mesh.faceCount; ++i) capsulePenetrateTriangle(capsule, mesh.faces[i].tri);
    return 0;
}

int CCollisionInfo::meshPenetrateBox(const SCollisionCollideMesh& mesh, const SCollisionBox& box) {
    for (int i = 0; i < mesh.faceCount; ++i) boxPenetrateTriangle(box, mesh.faces[i].tri);
    return 0;
}

int CCollisionInfo::convexHullPenetratePlane(const SCollisionConvexHull& hull, const CVector& n, float d) {
    // A hull whose centre lies behind the plane gets no contact from it.
    if (n * hull.centre < d) return 0;
    int lowest;
    // Depth of the hull's lowest vertex under the plane. Zero still counts as contact; below zero
    // the whole hull is above.
    const float D = d - hull.computeIntervalMinVert(n.x, n.y, n.z, lowest);
    if (D < 0.0f) return 0;
    const CVector& H = hull.vertices[lowest];
    // Deep contacts give one point: the face and edge cascades below would
    // spread it over points far from the plane.
    if (D > 10.05f) {
        createResult(H, n, D, nullptr, 0.0f, 1.0f, nullptr);
        return 1;
    }
    float dot;
    const int f = hull.mostParallelFace(n, dot, nullptr);
    // The face lies nearly flat on the plane, within about 5.7 degrees, so its vertices at or
    // under the plane become the contacts. Each gets the depth of the lowest vertex, not its own.
    if (dot < -0.995f) {
        const int count = hull.faceLoopLength(f);
        for (int i = 0; i < count; ++i) {
            const CVector& v = hull.vertices[hull.faceVerts[f][i]];
            if (n * v <= d) createResult(v, n, D, nullptr, 0.0f, 1.0f, nullptr);
        }
        return 1;
    }
    float score;
    const unsigned char other = hull.getEdgeVertPerp(static_cast<unsigned char>(lowest), n, score);
    // No face is flat enough, so the lowest vertex is a contact, and the other end of its flattest
    // edge may join it when that end is at or under the plane too.
    createResult(H, n, D, nullptr, 0.0f, 1.0f, nullptr);
    if (score > 0.990025f && other != SCollisionConvexHull::kNoVert && n * hull.vertices[other] <= d)
        createResult(hull.vertices[other], n, D, nullptr, 0.0f, 1.0f, nullptr);
    return 1;
}

namespace {

// The best separating-axis candidate of a hull pair test.
struct SHullAxis {
    enum EKind { eNone, eCentre, eFace, eEdge, eVertex };
    EKind kind = eNone;
    // Larger than any overlap expected, so that the first axis considered replaces it.
    float depth = 32767.0f;
    CVector axis = vzero; // the face normal, or the unit axis of an edge or vertex

    // False when the overlap separates the shapes.
    bool consider(float overlap, EKind k, const CVector& a, float bias = 0.0f) {
        if (overlap < 0.0f) return false;
        // The bias makes an axis look worse without affecting the separation test. An overlap of
        // 0.5 with bias 0.01 is kept as 0.51, so a later axis with 0.505 beats it. Equal overlaps
        // keep the earlier axis.
        if (overlap + bias < depth) {
            depth = overlap + bias;
            kind = k;
            axis = a;
        }
        return true;
    }
};

float hullMax(const SCollisionConvexHull& hull, const CVector& n) {
    int index;
    return hull.computeIntervalMaxVert(n.x, n.y, n.z, index);
}

float hullMin(const SCollisionConvexHull& hull, const CVector& n) {
    int index;
    return hull.computeIntervalMinVert(n.x, n.y, n.z, index);
}

} // namespace

int CCollisionInfo::convexHullPenetrateSphere(const SCollisionConvexHull& hull,
                                              const SCollisionSphere& sphere) {
    // The face planes are worked out on first use, so this must run before hull.faces is read.
    hull.ensureFaces();
    const CVector& S = sphere.centre;
    const float r = sphere.radius;
    const CVector dc = S - hull.centre;
    SHullAxis best;
    // The centre axis only screens: a later axis within 0.01 ft of it wins.
    if (dc.lengthSq() > 0.0f) {
        CVector u = dc;
        collide_Normalize(u);
        if (!best.consider(hullMax(hull, u) - (u * S - r), SHullAxis::eCentre, u, 0.01f)) return 0;
    }
    bool inside = true;
    for (int f = 0; f < hull.faceCount; ++f) {
        const SCollisionConvexHull::SFace& face = hull.faces[f];
        // Distance of the sphere's centre below the face plane. Adding r gives the overlap, and a
        // negative sum means this face alone separates the two.
        const float t = face.d - face.normal * S;
        if (t < 0.0f) inside = false;
        if (!best.consider(t + r, SHullAxis::eFace, face.normal)) return 0;
    }
    // With the centre behind every face, the shortest way out is through a face, so edges and
    // vertices need no test.
    if (!inside) {
        const bool apart = !forEachHullEdgeOnce(hull, [&](const CVector& P, const CVector& e) {
            const CVector w = S - P;
            // Takes away the part of w along the edge, leaving the perpendicular from the edge's
            // line to the sphere's centre.
            CVector g = w - e * ((e * w) / e.lengthSq());
            // The centre is within 0.01 of the edge's line, too close to give a direction.
            // Returning true skips this axis without calling the shapes separate.
            if (g.lengthSq() <= 1e-4f) return true;
            collide_Normalize(g);
            // The overlap is measured on the side where the shapes face each other: the hull's
            // maximum against the sphere's near side when g points from hull to sphere, the
            // reverse otherwise.
            const float overlap =
                g * dc > 0.0f ? hullMax(hull, g) - (g * S - r) : (g * S + r) - hullMin(hull, g);
            return best.consider(overlap, SHullAxis::eEdge, g);
        });
        if (apart) return 0;
        for (int v = 0; v < hull.vertexCount; ++v) {
            CVector n = S - hull.vertices[v];
            if (n.lengthSq() <= 1e-4f) continue;
            collide_Normalize(n);
            // Directions pointing back toward the hull's centre belong to vertices on its far side
            // and cannot separate the two.
            if (n * dc <= 0.0f) continue;
            if (!best.consider(hullMax(hull, n) - (n * S - r), SHullAxis::eVertex, n)) return 0;
        }
    }
    if (best.kind == SHullAxis::eCentre || best.kind == SHullAxis::eNone) return 0;
    // Faces push the hull against their normal; edges and vertices from the
    // sphere's centre toward the feature.
    const CVector N = -best.axis;
    // The axis points from hull to sphere, so N leads from the sphere into the hull. With r = 1
    // and depth 0.25 the point lies 0.75 from the centre, on the hull's feature rather than the
    // sphere's surface.
    createResult(S + N * (r - best.depth), N, best.depth, nullptr, 0.0f, 1.0f, nullptr);
    return 1;
}

int CCollisionInfo::rayIntersectConvexHull(const SCollisionRay& ray, const SCollisionConvexHull& hull) {
    hull.ensureFaces();
    const CVector& O = ray.start;
    const CVector& R = ray.delta;
    // Just under zero, so that a ray starting exactly on a face, with t = 0, still records that
    // face.
    float tEnter = -kCollideFltEpsilon;
    int entry = -1;
    for (int f = 0; f < hull.faceCount; ++f) {
        const SCollisionConvexHull::SFace& face = hull.faces[f];
        const float nr = face.normal * R;
        // The ray can enter only through faces it moves against; this also rules out a zero
        // divisor.
        if (nr >= 0.0f) continue;
        const float delta = face.d - face.normal * O;
        // The start is already behind this face, so the ray does not cross it inward.
        if (delta > 0.0f) continue;
        const float t = delta / nr;
        // The ray is in the hull only after it has crossed all the faces it enters, so the latest
        // crossing counts: with crossings at 0.2 and 0.5 the entry is at 0.5.
        if (t > tEnter) {
            tEnter = t;
            entry = f;
        }
    }
    // entry stays -1 when no face is crossed inward, as for a ray that starts inside the hull;
    // such a ray gets no hit.
    if (tEnter >= tHit || tEnter < 0.0f || entry < 0) return 0;
    const CVector X = O + R * tEnter;
    // A ray that passes beside the hull still crosses some of its planes, so the entry point is
    // accepted only when it is not outside the hull.
    if (hull.containsPointCH(&X) == 1) return 0;
    updateIntersectT(tEnter);
    SCollisionResult* res = hitSlot(*this, "Ray nextResult\n");
    res->point = X;
    res->normal = hull.faces[entry].normal;
    return 1;
}

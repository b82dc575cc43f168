// The query's filters and trivial rejects, and the searches over triangles,
// trees and shapes.

#include <cmath>
#include <cstring>
#include <utility>

#include "collision/collide_main.h"
#include "entity/actor.h"
#include "platform/gtfo.h"

// ---------------------------------------------------------------------------
// Ignore lists

bool CCollisionInfo::isActorIgnored(CActor* actor) const {
    if (ignoreCount < 0) return true;
    for (int i = 0; i < ignoreCount; ++i)
        if (ignoredActors[i] == actor) return true;
    if (ignoredClasses[0] && actor) return actor->isOfType(ignoredClasses);
    return false;
}

void CCollisionInfo::ignoreActor(CActor* actor) {
    if (!actor || !(actor->actorFlags & kActorCollisionFlag)) return;
    if (isActorIgnored(actor)) return;
    if (ignoreCount >= kMaxIgnoredActors) GTFO("CCollisionInfo::ignoreActor - too many!");
    ignoredActors[ignoreCount++] = actor;
}

void CCollisionInfo::ignoreActorType(const char* className) {
    const size_t used = std::strlen(ignoredClasses);
    const size_t adding = std::strlen(className) + (used ? 1 : 0);
    // The expression lives in a fixed field: a name that does not fit stops here
    // rather than overrunning it.
    if (used + adding + 1 > sizeof(ignoredClasses))
        GTFO("CCollisionInfo::ignoreActorType - class list too long for %s", className);
    if (used) ignoredClasses[used] = '|';
    std::memcpy(ignoredClasses + used + (used ? 1 : 0), className, std::strlen(className) + 1);
}

// ---------------------------------------------------------------------------
// Trivial rejects

bool boxesIntersect(const CBoundingBox3D& a, const CBoundingBox3D& b) {
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
           a.min.z <= b.max.z && a.max.z >= b.min.z;
}

namespace {

// Clips the sorted intervals to [lo, hi]; returns how many are left.
int intersectInverval(float* intervals, int count, float lo, float hi) {
    int out = 0;
    for (int i = 0; i < count; ++i) {
        float a = intervals[2 * i], b = intervals[2 * i + 1];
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

int updateIntervalsInsidePlane(float* intervals, int count, float c, float b, float a) {
    constexpr float kFar = 1e30f;
    constexpr int kMaxIntervals = 8;
    if (a == 0.0f) {
        if (c > 0.0f) return b >= 0.0f ? count : intersectInverval(intervals, count, -kFar, -c / b);
        return b <= 0.0f ? 0 : intersectInverval(intervals, count, -c / b, kFar);
    }
    const float D = b * b - 2.0f * a * c;
    if (D <= 0.0f) return c > 0.0f ? count : 0;
    const float root = std::sqrt(D);
    float s1 = (-b - root) / a, s2 = (-b + root) / a;
    if (s1 > s2) std::swap(s1, s2);
    if (a < 0.0f) return intersectInverval(intervals, count, s1, s2);
    // Outside the roots: each interval may split in two.
    float parts[2 * kMaxIntervals];
    int out = 0;
    for (int i = 0; i < count && out + 2 <= kMaxIntervals; ++i) {
        const float lo = intervals[2 * i], hi = intervals[2 * i + 1];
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
        const float inside = r * r - w.lengthSq();
        if (inside > 0.0f) return false;
        const float k = w * ray.dir;
        if (k < 0.0f) return true;
        if (k * k + inside < 0.0f) return true;
        const float L = ray.length * tHit;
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
        const float disc = k * k + R * R - w.lengthSq();
        if (disc < 0.0f) return true;
        const float s = std::sqrt(disc);
        if (k - s > deltaLength) return true;
        return k + s < 0.0f;
    }
    case eCollisionPrimParticle: {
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
        float intervals[2 * 8] = {0.0f, tHit};
        int count = 1;
        const float* p = &particle.p.x;
        const float* v = &particle.v.x;
        const float* a = &particle.a.x;
        const float* lo = &b.min.x;
        const float* hi = &b.max.x;
        for (int k = 0; k < 3; ++k) {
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

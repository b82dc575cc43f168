// Sphere, box, capsule and cylinder geoms and the sphere, box and capsule
// colliders.
#include "physics/collision_std.h"

#include "physics/collision_convex.h"
#include "physics/collision_util.h"
#include "physics/rotation.h"
#include "platform/gtfo.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <new>

namespace {

template <class T, class... Args>
dxGeom* createGeom(Args... args) {
    T* g = new (std::nothrow) T(args...);
    if (!g) GTFO("Out of memory");
    return g;
}

// The axis of a capsule: its local z in world space.
void capsuleAxis(const dxGeom* g, float* a) {
    a[0] = g->rotation[2];
    a[1] = g->rotation[6];
    a[2] = g->rotation[10];
}

void aabbAround(dxGeom* g, float ex, float ey, float ez) {
    const float* p = g->position;
    g->aabb[0] = p[0] - ex;
    g->aabb[1] = p[0] + ex;
    g->aabb[2] = p[1] - ey;
    g->aabb[3] = p[1] + ey;
    g->aabb[4] = p[2] - ez;
    g->aabb[5] = p[2] + ez;
}

void setContact(ContactGeom* c, const float* pos, const float* normal, float depth) {
    for (int i = 0; i < 3; ++i) {
        c->pos[i] = pos[i];
        c->normal[i] = normal[i];
    }
    c->depth = depth;
}

} // namespace

dxSphere::dxSphere(dxSpace* space, float r) : dxGeom(space, 1), radius(r) {
    classId = kSphereClass;
}

void dxSphere::computeAABB() {
    if (transform) computeFinalTx();
    aabbAround(this, radius, radius, radius);
}

dxBox::dxBox(dxSpace* space, float lx, float ly, float lz) : dxGeom(space, 1), sides{lx, ly, lz, 0.0f} {
    classId = kBoxClass;
}

void dxBox::computeAABB() {
    if (transform) computeFinalTx();
    const float* R = rotation;
    float e[3];
    for (int i = 0; i < 3; ++i)
        e[i] = 0.5f * (std::fabs(R[4 * i] * sides[0]) + std::fabs(R[4 * i + 1] * sides[1]) +
                       std::fabs(R[4 * i + 2] * sides[2]));
    aabbAround(this, e[0], e[1], e[2]);
}

dxCapsule::dxCapsule(dxSpace* space, float r, float l) : dxGeom(space, 1), radius(r), length(l) {
    classId = kCapsuleClass;
}

void dxCapsule::computeAABB() {
    if (transform) computeFinalTx();
    const float* R = rotation;
    aabbAround(this, 0.5f * std::fabs(R[2] * length) + radius, 0.5f * std::fabs(R[6] * length) + radius,
               0.5f * std::fabs(R[10] * length) + radius);
}

int cylinderHullSides(float radius) {
    // Wider cylinders need more sides for the prism to stay close to the disc.
    if (radius < 1.0f) return 4;
    if (radius < 2.0f) return 6;
    if (radius < 4.0f) return 8;
    if (radius < 6.0f) return 10;
    if (radius < 8.0f) return 12;
    if (radius < 16.0f) return 14;
    return kCylinderHullMaxSides;
}

dxCylinder::dxCylinder(dxSpace* space, float r, float l) : dxGeom(space, 1), radius(r), length(l) {
    classId = kCylinderClass;
    // The companion prism: N sides, both caps fanned from their first vertex,
    // wound outward.
    const int n = cylinderHullSides(r);
    const float h = 0.5f * l;
    float verts[2 * kCylinderHullMaxSides * 3];
    unsigned short tris[4 * kCylinderHullMaxSides - 4][3];
    for (int i = 0; i < n; ++i) {
        const float theta = 6.2831855f * static_cast<float>(i) / static_cast<float>(n);
        const float x = r * dmath::sin(theta), z = r * dmath::cos(theta);
        float* top = verts + 3 * i;
        float* bottom = verts + 3 * (n + i);
        top[0] = bottom[0] = x;
        top[2] = bottom[2] = z;
        top[1] = h;
        bottom[1] = -h;
    }
    int t = 0;
    auto add = [&tris, &t](int a, int b, int c) {
        tris[t][0] = static_cast<unsigned short>(a);
        tris[t][1] = static_cast<unsigned short>(b);
        tris[t][2] = static_cast<unsigned short>(c);
        ++t;
    };
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        add(i, n + i, n + j);
        add(n + j, j, i);
    }
    for (int k = 1; k <= n - 2; ++k) {
        add(0, k, k + 1);
        add(n, n + k + 1, n + k);
    }
    char message[kConvexMessageSize];
    bool warned = false;
    hull = CreateConvex(nullptr, verts, 2 * n, &tris[0][0], t, message, &warned);
}

dxCylinder::~dxCylinder() {
    if (hull) GeomDestroy(hull);
}

void dxCylinder::computeAABB() {
    if (transform) computeFinalTx();
    // The cross-section is bounded by its square, the axis by the half length.
    const float* R = rotation;
    float e[3];
    for (int i = 0; i < 3; ++i)
        e[i] = radius * (std::fabs(R[4 * i]) + std::fabs(R[4 * i + 2])) +
               0.5f * length * std::fabs(R[4 * i + 1]);
    aabbAround(this, e[0], e[1], e[2]);
}

dxPlane::dxPlane(dxSpace* space, float a, float b, float c, float d) : dxGeom(space, 0), params{a, b, c, d} {
    classId = kPlaneClass;
}

void dxPlane::computeAABB() {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 6; i += 2) {
        aabb[i] = -kInf;
        aabb[i + 1] = kInf;
    }
}

dxGeom* CreateSphere(dxSpace* space, float radius) {
    return createGeom<dxSphere>(space, radius);
}
dxGeom* CreateBox(dxSpace* space, float lx, float ly, float lz) {
    return createGeom<dxBox>(space, lx, ly, lz);
}
dxGeom* CreateCapsule(dxSpace* space, float radius, float length) {
    return createGeom<dxCapsule>(space, radius, length);
}

dxGeom* CreateCylinder(dxSpace* space, float radius, float length) {
    return new (std::nothrow) dxCylinder(space, radius, length);
}

void GeomSphereSetRadius(dxGeom* g, float radius) {
    static_cast<dxSphere*>(g)->radius = radius;
    GeomMoved(g);
}
float GeomSphereGetRadius(dxGeom* g) {
    return static_cast<dxSphere*>(g)->radius;
}
void GeomBoxSetLengths(dxGeom* g, float lx, float ly, float lz) {
    auto* b = static_cast<dxBox*>(g);
    b->sides[0] = lx;
    b->sides[1] = ly;
    b->sides[2] = lz;
    GeomMoved(g);
}
void GeomBoxGetLengths(dxGeom* g, float out[3]) {
    auto* b = static_cast<dxBox*>(g);
    for (int i = 0; i < 3; ++i) out[i] = b->sides[i];
}
void GeomCapsuleSetParams(dxGeom* g, float radius, float length) {
    auto* c = static_cast<dxCapsule*>(g);
    c->radius = radius;
    c->length = length;
    GeomMoved(g);
}
void GeomCapsuleGetParams(dxGeom* g, float* radius, float* length) {
    auto* c = static_cast<dxCapsule*>(g);
    *radius = c->radius;
    *length = c->length;
}
void GeomCylinderSetParams(dxGeom* g, float radius, float length) {
    auto* c = static_cast<dxCylinder*>(g);
    c->radius = radius;
    c->length = length;
    GeomMoved(g);
}
void GeomCylinderGetParams(dxGeom* g, float* radius, float* length, dxGeom** hull) {
    auto* c = static_cast<dxCylinder*>(g);
    *radius = c->radius;
    *length = c->length;
    if (hull) *hull = c->hull;
}
void GeomPlaneGetParams(dxGeom* g, float out[4]) {
    auto* p = static_cast<dxPlane*>(g);
    for (int i = 0; i < 4; ++i) out[i] = p->params[i];
}

int GeomGetSizeInBytes(dxGeom* g) {
    int size;
    switch (g->classId) {
    case kSphereClass:
        size = static_cast<int>(sizeof(dxSphere));
        break;
    case kBoxClass:
        size = static_cast<int>(sizeof(dxBox));
        break;
    case kCapsuleClass:
        size = static_cast<int>(sizeof(dxCapsule));
        break;
    case kCylinderClass:
        size = static_cast<int>(sizeof(dxCylinder));
        break;
    case kConvexClass:
        size = static_cast<int>(sizeof(dxConvex));
        break;
    case kPlaneClass:
        size = static_cast<int>(sizeof(dxPlane));
        break;
    default:
        size = static_cast<int>(sizeof(dxGeom));
        break;
    }
    if (!g->body && (g->flags & kGeomPlaceable)) size += 16 * static_cast<int>(sizeof(float));
    return size;
}

// --- colliders -----------------------------------------------------------------------

int CollideSphereSphere(dxGeom* g1, dxGeom* g2, int, ContactGeom* contacts, int) {
    return CollideSpheres(g1->position, static_cast<dxSphere*>(g1)->radius, g2->position,
                          static_cast<dxSphere*>(g2)->radius, contacts);
}

int CollideSphereBox(dxGeom* g1, dxGeom* g2, int, ContactGeom* contacts, int) {
    const float radius = static_cast<dxSphere*>(g1)->radius;
    const float* sides = static_cast<dxBox*>(g2)->sides;
    const float* R = g2->rotation;
    const float* p1 = g1->position;
    const float* p2 = g2->position;
    float q[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
    float t[3];
    bool clamped = false;
    for (int i = 0; i < 3; ++i) {
        float h = 0.5f * sides[i];
        t[i] = dDOT14(q, R + i);
        if (t[i] < -h) {
            t[i] = -h;
            clamped = true;
        } else if (t[i] > h) {
            t[i] = h;
            clamped = true;
        }
    }
    if (!clamped) {
        // The centre is inside: push out through the nearest face.
        int best = 0;
        float least = 0.5f * sides[0] - std::fabs(t[0]);
        for (int i = 1; i < 3; ++i) {
            float gap = 0.5f * sides[i] - std::fabs(t[i]);
            if (gap < least) {
                least = gap;
                best = i;
            }
        }
        float sign = t[best] > 0.0f ? 1.0f : -1.0f;
        float normal[3] = {sign * R[best], sign * R[4 + best], sign * R[8 + best]};
        setContact(contacts, p1, normal, least + radius);
        return 1;
    }
    float Rt[3];
    dMULTIPLY0_331(Rt, R, t);
    float closest[3], r[3];
    for (int i = 0; i < 3; ++i) {
        closest[i] = p2[i] + Rt[i];
        r[i] = q[i] - Rt[i];
    }
    float depth = radius - dmath::sqrt(dDOT(r, r));
    if (depth < 0.0f) return 0;
    Normalize3(r);
    setContact(contacts, closest, r, depth);
    return 1;
}

int CollideCapsuleSphere(dxGeom* g1, dxGeom* g2, int, ContactGeom* contacts, int) {
    auto* cap = static_cast<dxCapsule*>(g1);
    float a[3];
    capsuleAxis(g1, a);
    const float* p1 = g1->position;
    const float* p2 = g2->position;
    float d[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    float k = dDOT(d, a);
    float hl = 0.5f * cap->length;
    if (k < -hl) k = -hl;
    if (k > hl) k = hl;
    float onAxis[3] = {p1[0] + k * a[0], p1[1] + k * a[1], p1[2] + k * a[2]};
    return CollideSpheres(onAxis, cap->radius, p2, static_cast<dxSphere*>(g2)->radius, contacts);
}

int CollideCapsuleBox(dxGeom* g1, dxGeom* g2, int, ContactGeom* contacts, int skip) {
    auto* cap = static_cast<dxCapsule*>(g1);
    const float* sides = static_cast<dxBox*>(g2)->sides;
    const float* c = g1->position;
    const float* b = g2->position;
    const float* R = g2->rotation;
    const float r = cap->radius;
    const float hl = 0.5f * cap->length;
    float a[3];
    capsuleAxis(g1, a);
    const float h[3] = {0.5f * sides[0], 0.5f * sides[1], 0.5f * sides[2]};
    float d[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};

    // Face axes of the box, in the order x, z, y.
    float best = 0.0f;
    int code = 0;
    bool first = true;
    for (int i : {0, 2, 1}) {
        float ad = dDOT14(a, R + i);
        float dd = dDOT14(d, R + i);
        float s = r + h[i] + std::fabs(hl * ad) - std::fabs(dd);
        if (s < 0.0f) return 0;
        if (first || s < best) {
            best = s;
            code = dd > 0.0f ? i : i + 4;
            first = false;
        }
    }

    // Cross axes of the box's axes with the capsule's, in the box's frame.
    float t[3], dl[3], cross[3] = {0.0f, 0.0f, 0.0f};
    float ha[3] = {hl * a[0], hl * a[1], hl * a[2]};
    dMULTIPLY1_331(t, R, ha);
    dMULTIPLY1_331(dl, R, d);
    const float axes[3][3] = {{t[2], 0.0f, -t[0]}, {0.0f, -t[2], t[1]}, {-t[1], t[0], 0.0f}};
    for (const auto& axis : axes) {
        float len2 = dDOT(axis, axis);
        if (len2 <= 1e-6f) continue;
        float inv = 1.0f / dmath::sqrt(len2);
        float n[3] = {axis[0] * inv, axis[1] * inv, axis[2] * inv};
        float nd = dDOT(n, dl);
        float s =
            r + std::fabs(n[0] * h[0]) + std::fabs(n[1] * h[1]) + std::fabs(n[2] * h[2]) - std::fabs(nd);
        if (s < best) {
            if (s < 0.0f) return 0;
            best = s;
            code = nd > 0.0f ? 8 : 9;
            float sign = nd > 0.0f ? 1.0f : -1.0f;
            for (int i = 0; i < 3; ++i) cross[i] = sign * n[i];
        }
    }

    float normal[3];
    if (best <= r - 0.001f) {
        // The segment itself lies outside the box: the closest points decide.
        float p1[3], p2[3], sp[3], bp[3];
        for (int i = 0; i < 3; ++i) {
            p1[i] = c[i] - ha[i];
            p2[i] = c[i] + ha[i];
        }
        ClosestLineBoxPoints(p1, p2, b, R, sides, sp, bp);
        for (int i = 0; i < 3; ++i) normal[i] = sp[i] - bp[i];
        float depth = r - dmath::sqrt(dDOT(normal, normal));
        if (depth < 0.0f) return 0;
        Normalize3(normal);
        best = depth;
    } else if (code < 8) {
        int axis = code & 3;
        float sign = code < 4 ? 1.0f : -1.0f;
        for (int i = 0; i < 3; ++i) normal[i] = sign * R[4 * i + axis];
    } else {
        dMULTIPLY0_331(normal, R, cross);
    }

    if (std::fabs(dDOT(a, normal)) < 0.2f) {
        // Lying along the surface: the clipped ends of the side facing the box.
        CVector e0(c[0] - ha[0] - r * normal[0], c[1] - ha[1] - r * normal[1], c[2] - ha[2] - r * normal[2]);
        CVector e1(c[0] + ha[0] - r * normal[0], c[1] + ha[1] - r * normal[1], c[2] + ha[2] - r * normal[2]);
        if (clipSegToBox(e0, e1, CVector(b[0], b[1], b[2]), R, CVector(h[0], h[1], h[2]))) {
            float base = dDOT(normal, c) - r - std::fabs(dDOT(normal, ha));
            const CVector ends[2] = {e0, e1};
            for (int k = 0; k < 2; ++k) {
                const float q[3] = {ends[k].x, ends[k].y, ends[k].z};
                // A clipped end can lie a little outside the box; depths down
                // to -0.001 count as touching, deeper negatives are kept for
                // the contact row to clamp.
                float depth = best - (dDOT(normal, q) - base);
                if (depth > -0.001f && depth < 0.0f) depth = 0.0f;
                setContact(contactAt(contacts, k, skip), q, normal, depth);
            }
            return 2;
        }
    }

    float point[3] = {c[0], c[1], c[2]};
    float along = dDOT(normal, ha);
    float sign = along > 0.0f ? -1.0f : (along < 0.0f ? 1.0f : 0.0f);
    for (int i = 0; i < 3; ++i) point[i] += sign * ha[i] - r * normal[i];
    setContact(contacts, point, normal, best);
    return 1;
}

int CollideCapsuleCapsule(dxGeom* g1, dxGeom* g2, int flags, ContactGeom* contacts, int skip) {
    auto* cap1 = static_cast<dxCapsule*>(g1);
    auto* cap2 = static_cast<dxCapsule*>(g2);
    const float* c1 = g1->position;
    const float* c2 = g2->position;
    float a1[3], a2[3];
    capsuleAxis(g1, a1);
    capsuleAxis(g2, a2);
    const float l1 = 0.5f * cap1->length, l2 = 0.5f * cap2->length;
    const float r1 = cap1->radius, r2 = cap2->radius;

    float k12 = dDOT(a1, a2);
    if (1.0f - k12 * k12 < 1e-5f) {
        if (k12 < 0.0f)
            for (float& v : a2) v = -v;
        float d[3] = {c1[0] - c2[0], c1[1] - c2[1], c1[2] - c2[2]};
        float k = dDOT(a1, d);
        float lo = -l1 > -l2 - k ? -l1 : -l2 - k;
        float hi = l1 < l2 - k ? l1 : l2 - k;
        if (lo <= hi) {
            auto spheresAt = [&](float alpha, ContactGeom* out) {
                float q1[3], q2[3];
                for (int i = 0; i < 3; ++i) {
                    q1[i] = c1[i] + alpha * a1[i];
                    q2[i] = c2[i] + (alpha + k) * a2[i];
                }
                return CollideSpheres(q1, r1, q2, r2, out);
            };
            if ((flags & 0xFFFF) >= 2 && lo < hi) {
                if (spheresAt(lo, contacts) && spheresAt(hi, contactAt(contacts, 1, skip))) return 2;
            }
            return spheresAt(0.5f * (lo + hi), contacts);
        }
    }
    float s1[3], s2[3], t1[3], t2[3], p1[3], p2[3];
    for (int i = 0; i < 3; ++i) {
        s1[i] = c1[i] - l1 * a1[i];
        s2[i] = c1[i] + l1 * a1[i];
        t1[i] = c2[i] - l2 * a2[i];
        t2[i] = c2[i] + l2 * a2[i];
    }
    ClosestLineSegmentPoints(s1, s2, t1, t2, p1, p2);
    return CollideSpheres(p1, r1, p2, r2, contacts);
}

// Sphere, box, capsule and cylinder geoms and the sphere, box and capsule
// colliders.
#include "physics/collision_std.h"

#include "physics/collision_convex.h"
#include "physics/collision_util.h"
#include "physics/rotation.h"
#include "platform/gtfo.h"

#include <cassert>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <new>

namespace {

// Builds the basic collision shapes, bounds them with world-aligned boxes and computes contacts
// between pairs of them. A constructor tags the geom with its class id, setters store new sizes
// and then call GeomMoved, and computeAABB derives the bounds from size and pose. Colliders keep
// no state: they read position, rotation and size, write into the caller's contacts and return how
// many they wrote, 0 meaning apart. Box pairs take the longest path, from BoxBox through
// clipFaceContacts to intersectRectQuad and cullPoints. Rotations are rows of four floats, so
// local axis j is the column R[j], R[4 + j], R[8 + j].
template <class T, class... Args>
dxGeom* createGeom(Args... args) {
    T* g = new (std::nothrow) T(args...);
    if (!g) GTFO("Out of memory");
    return g;
}

// The axis of a capsule: its local z in world space.
void capsuleAxis(const dxGeom* g, float* a) {
    // Elements 2, 6 and 10 are the third column of the row-major 3x4 rotation. The axis has unit
    // length as long as the rotation is orthonormal, and the colliders rely on that when they
    // project onto it.
    a[0] = g->rotation[2];
    a[1] = g->rotation[6];
    a[2] = g->rotation[10];
}

// Takes half extents, not full sizes, and stores the bounds as min and max pairs in the order x,
// y, z. The position is read here, so callers bring the final transform up to date first.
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
    // This has to come before aabbAround, which reads the position.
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
    // The half extent along world axis i sums the projections of the three half sides, with
    // absolute values so that it holds for any orientation. A 2x2x2 box turned 45 degrees about z
    // reaches 0.5 * (1.414 + 1.414) = 1.414 along x, against 1 when unturned.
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
    // The length covers only the segment between the cap centres, so the radius is added in full
    // on each world axis. With length 2, radius 0.5 and the axis along world z, the extents are
    // 0.5, 0.5 and 1.5.
    aabbAround(this, 0.5f * std::fabs(R[2] * length) + radius, 0.5f * std::fabs(R[6] * length) + radius,
               0.5f * std::fabs(R[10] * length) + radius);
}

// Limits are exclusive, so a radius of exactly 1.0 already gets 6 sides. The constructor sizes its
// arrays by kCylinderHullMaxSides, so no branch may return more than that constant.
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
    // The top ring fills vertices 0 to n - 1 and the bottom ring n to 2n - 1, which is why the
    // triangles below reach a vertex's lower twin by adding n. The cylinder's axis is local y,
    // unlike the capsule's z.
    float verts[2 * kCylinderHullMaxSides * 3];
    // The sides take 2n triangles and the two caps n - 2 each, 4n - 4 in total: 12 triangles over
    // 8 vertices when n is 4. Any change to the triangulation has to change this bound too.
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
        // The wrap joins the last side back to vertex 0; without it the prism would stay open
        // along one edge.
        const int j = (i + 1) % n;
        add(i, n + i, n + j);
        add(n + j, j, i);
    }
    for (int k = 1; k <= n - 2; ++k) {
        add(0, k, k + 1);
        // The last two indices run the other way round from the top cap, because the bottom must
        // face -y for its winding to point outward.
        add(n, n + k + 1, n + k);
    }
    char message[kConvexMessageSize];
    bool warned = false;
    // The hull is created with a null space and owned by this cylinder, whose destructor destroys
    // it. The message and the warning flag are local and dropped, so a failure here can only show
    // through the hull pointer.
    hull = CreateConvex(nullptr, verts, 2 * n, &tris[0][0], t, message, &warned);
}

dxCylinder::~dxCylinder() {
    // The hull can be null, so it is checked before being destroyed.
    if (hull) GeomDestroy(hull);
}

void dxCylinder::computeAABB() {
    if (transform) computeFinalTx();
    // The cross-section is bounded by its square, the axis by the half length.
    const float* R = rotation;
    float e[3];
    // Local y carries the half length, while x and z carry the radius. The result can be larger
    // than the true bounds but not smaller: turned 45 degrees about its own axis, a cylinder of
    // radius 1 gets 1.414 along x although it reaches only 1.
    for (int i = 0; i < 3; ++i)
        e[i] = radius * (std::fabs(R[4 * i]) + std::fabs(R[4 * i + 2])) +
               0.5f * length * std::fabs(R[4 * i + 1]);
    aabbAround(this, e[0], e[1], e[2]);
}

dxPlane::dxPlane(dxSpace* space, float a, float b, float c, float d) : dxGeom(space, 0), params{a, b, c, d} {
    classId = kPlaneClass;
}

// The bounds ignore both the plane's parameters and any pose. Being infinite on all six sides,
// they overlap every finite box, so a bounds test can't rule a plane out.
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
    // Unlike the creators above, which call GTFO when allocation fails, this one returns null, so
    // the caller has to check the result.
    return new (std::nothrow) dxCylinder(space, radius, length);
}

// The cast is unchecked, here and in the accessors below, so the caller must pass a geom of the
// matching class. The new size is stored before GeomMoved because the bounds depend on it.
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
    // The hull output is optional and may be null; radius and length are written unconditionally.
    // The cylinder keeps ownership of the hull handed out.
    if (hull) *hull = c->hull;
}
void GeomPlaneGetParams(dxGeom* g, float out[4]) {
    auto* p = static_cast<dxPlane*>(g);
    for (int i = 0; i < 4; ++i) out[i] = p->params[i];
}

// Counts the geom object alone, so a cylinder's hull is not included. Class ids without a case
// fall back to the size of the base type.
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
    // A placeable geom with no body is charged 16 extra floats, 64 bytes with four-byte floats, on
    // top of its own type.
    if (!g->body && (g->flags & kGeomPlaceable)) size += 16 * static_cast<int>(sizeof(float));
    return size;
}

// --- colliders -----------------------------------------------------------------------

int CollideSphereSphere(dxGeom* g1, dxGeom* g2, int, ContactGeom* contacts, int) {
    return CollideSpheres(g1->position, static_cast<dxSphere*>(g1)->radius, g2->position,
                          static_cast<dxSphere*>(g2)->radius, contacts);
}

// Moves the sphere's centre into the box's frame and clamps it to the box, which gives the closest
// point. If nothing was clamped the centre is inside and a face decides; otherwise the offset from
// the closest point does. In both cases the normal points from the box towards the sphere.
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
        // The strict comparisons make a centre exactly on a face count as inside. Its normal then
        // comes from that face and not from an offset of zero length, which has no direction.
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
        // The sphere must travel the gap to the face and then its own radius. In a box of side 2,
        // a sphere of radius 0.5 centred at x = 0.8 has a gap of 0.2, so the depth is 0.7. The
        // contact sits at the sphere's centre.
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
    // Exact touching, at depth 0, still yields a contact.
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
    // Clamping to the half length turns the infinite axis into the capsule's segment. With length
    // 2, a sphere that projects to 1.7 is tested against a capsule-radius sphere at 1, the centre
    // of the end cap.
    if (k < -hl) k = -hl;
    if (k > hl) k = hl;
    float onAxis[3] = {p1[0] + k * a[0], p1[1] + k * a[1], p1[2] + k * a[2]};
    return CollideSpheres(onAxis, cap->radius, p2, static_cast<dxSphere*>(g2)->radius, contacts);
}

// Runs a separating-axis test over three face axes and three cross axes, keeping the least
// overlap. That axis, or the closest points when the overlap is shallow, gives a normal pointing
// from box to capsule. A capsule lying almost along the surface can give two contacts; otherwise
// its lowest point gives one.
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
        // Here s is overlap, positive when the two meet, the reverse of the sign used in BoxBox. A
        // single negative value proves them apart.
        float s = r + h[i] + std::fabs(hl * ad) - std::fabs(dd);
        if (s < 0.0f) return 0;
        if (first || s < best) {
            best = s;
            // The face code packs axis and side: 0 to 2 when the capsule is on the positive side
            // and 4 to 6 on the negative. Masking with 3 recovers the axis later, so code 6 is
            // axis 2 with sign -1.
            code = dd > 0.0f ? i : i + 4;
            first = false;
        }
    }

    // Cross axes of the box's axes with the capsule's, in the box's frame.
    float t[3], dl[3], cross[3] = {0.0f, 0.0f, 0.0f};
    float ha[3] = {hl * a[0], hl * a[1], hl * a[2]};
    dMULTIPLY1_331(t, R, ha);
    dMULTIPLY1_331(dl, R, d);
    // These are the box's y, x and z axes crossed with the half segment t, in box coordinates.
    // They are perpendicular to the segment, so its length projects to nothing and only the radius
    // stands for the capsule in the overlap below.
    const float axes[3][3] = {{t[2], 0.0f, -t[0]}, {0.0f, -t[2], t[1]}, {-t[1], t[0], 0.0f}};
    for (const auto& axis : axes) {
        float len2 = dDOT(axis, axis);
        // A segment nearly parallel to this box axis, or one of almost no length, gives a cross
        // product too short to normalise. Skipping it avoids dividing by a value near zero.
        if (len2 <= 1e-6f) continue;
        float inv = 1.0f / dmath::sqrt(len2);
        float n[3] = {axis[0] * inv, axis[1] * inv, axis[2] * inv};
        float nd = dDOT(n, dl);
        float s =
            r + std::fabs(n[0] * h[0]) + std::fabs(n[1] * h[1]) + std::fabs(n[2] * h[2]) - std::fabs(nd);
        // The comparison is strict, so a tie keeps the face axis. The separation test can sit
        // inside because best is not negative after the face loop, so a negative s always gets
        // here.
        if (s < best) {
            if (s < 0.0f) return 0;
            best = s;
            code = nd > 0.0f ? 8 : 9;
            float sign = nd > 0.0f ? 1.0f : -1.0f;
            for (int i = 0; i < 3; ++i) cross[i] = sign * n[i];
        }
    }

    float normal[3];
    // Overlap smaller than the radius means that the bare segment is separated from the box on
    // that axis. The 0.001 margin keeps the segment and box points from nearly coinciding, which
    // would leave the normal without a usable direction.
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

    // With a unit axis and normal, 0.2 is the sine of the tilt from the surface, so two contacts
    // are tried up to about 11.5 degrees.
    if (std::fabs(dDOT(a, normal)) < 0.2f) {
        // Lying along the surface: the clipped ends of the side facing the box.
        CVector e0(c[0] - ha[0] - r * normal[0], c[1] - ha[1] - r * normal[1], c[2] - ha[2] - r * normal[2]);
        CVector e1(c[0] + ha[0] - r * normal[0], c[1] + ha[1] - r * normal[1], c[2] + ha[2] - r * normal[2]);
        if (clipSegToBox(e0, e1, CVector(b[0], b[1], b[2]), R, CVector(h[0], h[1], h[2]))) {
            // This is the height along the normal of the capsule's lowest point, which carries the
            // full depth. Other points lose whatever they rise above it: with best 0.3, an end 0.1
            // higher gets 0.2.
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
    // Picks the segment end that lies deeper, against the normal. When the axis is exactly
    // perpendicular to the normal neither end is deeper, and sign 0 keeps the middle.
    float sign = along > 0.0f ? -1.0f : (along < 0.0f ? 1.0f : 0.0f);
    for (int i = 0; i < 3; ++i) point[i] += sign * ha[i] - r * normal[i];
    setContact(contacts, point, normal, best);
    return 1;
}

// Parallel capsules that overlap lengthwise are handled as pairs of spheres, giving two contacts
// where possible. All other cases use one pair of spheres at the closest points of the two
// segments.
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
    // The term 1 - k12 * k12 is the squared sine of the angle between the axes. Near zero the
    // closest points are no longer unique, so the shared stretch is worked out directly.
    if (1.0f - k12 * k12 < 1e-5f) {
        if (k12 < 0.0f)
            for (float& v : a2) v = -v;
        float d[3] = {c1[0] - c2[0], c1[1] - c2[1], c1[2] - c2[2]};
        float k = dDOT(a1, d);
        // A point at alpha on the first axis lies opposite alpha + k on the second, so the shared
        // range is where both stay within their half lengths. With l1 = l2 = 1 and k = 0.5, it
        // runs from -1 to 0.5.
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
            // Reached when only one contact is wanted, the range is a single point or one of the
            // ends misses. It overwrites the first slot, so a lone hit at lo doesn't survive.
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

// --- box against box ---------------------------------------------------------------

int intersectRectQuad(float h[2], float p[8], float ret[16]) {
    // Clip against x = -h0, x = +h0, y = -h1, y = +h1 in turn; each side adds
    // at most one point, so eight is the most a quadrilateral can become.
    float buffer[2][16];
    const float* in = p;
    int n = 4;
    int which = 0;
    for (int dir = 0; dir < 2; ++dir) {
        for (float sign = -1.0f; sign <= 1.0f; sign += 2.0f) {
            float* out = buffer[which];
            int m = 0;
            for (int i = 0; i < n; ++i) {
                const float* cur = in + 2 * i;
                const float* nxt = in + 2 * ((i + 1) % n);
                const bool curIn = sign * cur[dir] <= h[dir];
                const bool nxtIn = sign * nxt[dir] <= h[dir];
                if (curIn) {
                    out[2 * m] = cur[0];
                    out[2 * m + 1] = cur[1];
                    ++m;
                }
                if (curIn != nxtIn) {
                    const int other = 1 - dir;
                    // The ends lie on different sides of the line, so their coordinates differ and
                    // the divisor isn't zero. For a limit of 1, an edge from x = 0 to x = 3 is cut
                    // at t = 1/3.
                    const float t = (sign * h[dir] - cur[dir]) / (nxt[dir] - cur[dir]);
                    out[2 * m + dir] = sign * h[dir];
                    out[2 * m + other] = cur[other] + t * (nxt[other] - cur[other]);
                    ++m;
                }
            }
            n = m;
            in = out;
            which = 1 - which;
            if (n == 0) return 0;
        }
    }
    for (int i = 0; i < 2 * n; ++i) ret[i] = in[i];
    return n;
}

// Chooses m of n points spread by angle around their centre, always keeping i0 first. It needs m
// <= n, or the search runs out of free points, and n <= 8 to fit the local arrays.
void cullPoints(int n, float p[], int m, int i0, int iret[]) {
    float cx, cy;
    if (n == 1) {
        cx = p[0];
        cy = p[1];
    } else if (n == 2) {
        cx = 0.5f * (p[0] + p[2]);
        cy = 0.5f * (p[1] + p[3]);
    } else {
        // The area centroid of the closed polygon; points in a line have no
        // area, and their mean serves as the centre instead.
        float a = 0.0f, sx = 0.0f, sy = 0.0f;
        for (int i = 0; i < n; ++i) {
            const float* u = p + 2 * i;
            const float* v = p + 2 * ((i + 1) % n);
            const float cross = u[0] * v[1] - v[0] * u[1];
            a += cross;
            sx += (u[0] + v[0]) * cross;
            sy += (u[1] + v[1]) * cross;
        }
        if (std::fabs(a) > 1.1920929e-07f) {
            // Here a is twice the signed area, so the usual division by six areas becomes 3a. A
            // square from (0, 0) to (2, 2) gives a = 8 and sx = 24, hence cx = 1. Either winding
            // works, because the signs cancel.
            const float q = 1.0f / (3.0f * a);
            cx = sx * q;
            cy = sy * q;
        } else {
            sx = sy = 0.0f;
            for (int i = 0; i < n; ++i) {
                sx += p[2 * i];
                sy += p[2 * i + 1];
            }
            cx = sx / static_cast<float>(n);
            cy = sy / static_cast<float>(n);
        }
    }
    float angle[8];
    bool taken[8];
    for (int i = 0; i < n; ++i) {
        angle[i] = dmath::atan2(p[2 * i + 1] - cy, p[2 * i] - cx);
        taken[i] = false;
    }
    taken[i0] = true;
    iret[0] = i0;
    for (int j = 1; j < m; ++j) {
        float target = angle[i0] + static_cast<float>(j) * (k2Pi / static_cast<float>(m));
        // One subtraction is enough: the start is at most pi and the added step less than a full
        // turn.
        if (target > kPi) target -= k2Pi;
        float nearest = 1e9f;
        int pick = -1;
        for (int i = 0; i < n; ++i) {
            if (taken[i]) continue;
            float diff = std::fabs(angle[i] - target);
            // Angles are compared around the circle: 3.0 and -3.0 differ by 6.0 numerically but by
            // only about 0.28 the short way.
            if (diff > kPi) diff = k2Pi - diff;
            if (pick < 0 || diff < nearest) {
                nearest = diff;
                pick = i;
            }
        }
        taken[pick] = true;
        iret[j] = pick;
    }
}

namespace {

// Column j of a 3x4 rotation.
void column(float* out, const float* R, int j) {
    out[0] = R[j];
    out[1] = R[4 + j];
    out[2] = R[8 + j];
}

// One pose of a box for contact generation.
struct SBoxPose {
    const float* p;
    const float* R;
    float half[3];
};

// Contacts from clipping the incident box's face most opposed to n against the
// reference box's face `refAxis` (the one facing the incident box). Depths are
// the reference half side minus n·point, points taken from the reference
// centre; n points from the reference box towards the incident box.
int clipFaceContacts(const SBoxPose& ref, int refAxis, const SBoxPose& inc, const float* n,
                     const float* contactNormal, int maxContacts, ContactGeom* contacts, int skip) {
    // The incident face: its axis, the side facing the reference box.
    float nr[3], anr[3];
    dMULTIPLY1_331(nr, inc.R, n);
    for (int i = 0; i < 3; ++i) anr[i] = std::fabs(nr[i]);
    int incAxis;
    if (anr[1] > anr[0])
        incAxis = anr[1] > anr[2] ? 1 : 2;
    else
        incAxis = anr[0] > anr[2] ? 0 : 2;
    const int incA1 = incAxis == 0 ? 1 : 0;
    const int incA2 = incAxis == 2 ? 1 : 2;
    float centre[3];
    // The incident face must look back against n, so its sign is opposite to that of n along the
    // chosen axis.
    const float faceSign = nr[incAxis] < 0.0f ? 1.0f : -1.0f;
    for (int i = 0; i < 3; ++i)
        centre[i] = inc.p[i] - ref.p[i] + faceSign * inc.half[incAxis] * inc.R[4 * i + incAxis];

    // The reference face's in-plane axes.
    const int refA1 = refAxis == 0 ? 1 : 0;
    const int refA2 = refAxis == 2 ? 1 : 2;
    float u1[3], u2[3], v1[3], v2[3];
    column(u1, ref.R, refA1);
    column(u2, ref.R, refA2);
    column(v1, inc.R, incA1);
    column(v2, inc.R, incA2);
    const float c1 = dDOT(centre, u1);
    const float c2 = dDOT(centre, u2);
    const float m11 = dDOT(u1, v1), m12 = dDOT(u1, v2);
    const float m21 = dDOT(u2, v1), m22 = dDOT(u2, v2);
    const float k11 = m11 * inc.half[incA1], k12 = m12 * inc.half[incA2];
    const float k21 = m21 * inc.half[incA1], k22 = m22 * inc.half[incA2];
    // The corners go round the face as (-,-), (-,+), (+,+), (+,-), the order intersectRectQuad
    // needs. They are coordinates along the reference face's two in-plane axes, measured from the
    // reference centre.
    float quad[8] = {c1 - k11 - k12, c2 - k21 - k22, c1 - k11 + k12, c2 - k21 + k22,
                     c1 + k11 + k12, c2 + k21 + k22, c1 + k11 - k12, c2 + k21 - k22};
    float rect[2] = {ref.half[refA1], ref.half[refA2]};
    float clipped[16];
    const int nClipped = intersectRectQuad(rect, quad, clipped);
    if (nClipped < 1) return 0;

    // Lift each clipped point back onto the incident face and measure it.
    // The incident face is never edge-on to the reference face here (its axis
    // is the one nearest n), so the 2x2 map is invertible.
    const float det = 1.0f / (m11 * m22 - m12 * m21);
    float points[8][3], depths[8], kept2d[16];
    int kept = 0;
    for (int j = 0; j < nClipped; ++j) {
        const float du = clipped[2 * j] - c1;
        const float dv = clipped[2 * j + 1] - c2;
        // Solves the 2x2 system for the offsets along the incident face's own axes; det already
        // holds the reciprocal of the determinant.
        const float a1 = (m22 * du - m12 * dv) * det;
        const float a2 = (-m21 * du + m11 * dv) * det;
        float* pt = points[kept];
        for (int i = 0; i < 3; ++i) pt[i] = centre[i] + a1 * v1[i] + a2 * v2[i];
        float d = ref.half[refAxis] - dDOT(n, pt);
        // Points just above the face stay, at no depth: they steady a box
        // resting on another.
        if (d < -0.01f) continue;
        if (d < 0.0f) d = 0.0f;
        depths[kept] = d;
        kept2d[2 * kept] = clipped[2 * j];
        kept2d[2 * kept + 1] = clipped[2 * j + 1];
        ++kept;
    }
    if (kept < 1) return 0;

    int m = maxContacts < kept ? maxContacts : kept;
    // A limit below one still produces one contact.
    if (m < 1) m = 1;
    int chosen[8];
    if (kept <= m) {
        for (int j = 0; j < kept; ++j) chosen[j] = j;
    } else {
        int deepest = 0;
        for (int j = 1; j < kept; ++j)
            if (depths[j] > depths[deepest]) deepest = j;
        // Seeding with the deepest point ensures that the reduction can't discard it, whichever
        // others are chosen.
        cullPoints(kept, kept2d, m, deepest, chosen);
    }
    for (int j = 0; j < m; ++j) {
        ContactGeom* c = contactAt(contacts, j, skip);
        const float* pt = points[chosen[j]];
        for (int i = 0; i < 3; ++i) {
            c->pos[i] = pt[i] + ref.p[i];
            c->normal[i] = contactNormal[i];
        }
        c->depth = depths[chosen[j]];
    }
    return m;
}

} // namespace

// Tests the 15 possible separating axes and keeps the one with the shallowest overlap. The normal
// points from box 1 to box 2. The code is 1 to 3 for a face of box 1, 4 to 6 for a face of box 2
// and 7 to 15 for an edge pair. When it returns 0 for separated boxes, normal, depth and code are
// not written.
int BoxBox(const float p1[3], const float R1[12], const float side1[3], const float p2[3], const float R2[12],
           const float side2[3], float normal[3], float* depth, int* code, int maxContacts,
           ContactGeom* contacts, int skip) {
    float d[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    float pp[3]; // d in box 1's frame
    dMULTIPLY1_331(pp, R1, d);
    const float A[3] = {0.5f * side1[0], 0.5f * side1[1], 0.5f * side1[2]};
    const float B[3] = {0.5f * side2[0], 0.5f * side2[1], 0.5f * side2[2]};
    float R[3][3], Q[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            R[i][j] = dDOT44(R1 + i, R2 + j);
            Q[i][j] = std::fabs(R[i][j]);
        }

    float best = -std::numeric_limits<float>::infinity();
    float bestLocal[3] = {0.0f, 0.0f, 0.0f}; // the winner in box 1's frame (cross axes)
    const float* bestFace = nullptr;         // or a face axis column, of R1 or R2
    bool invert = false;
    int bestCode = 0;

    // Face axes of box 1, then of box 2.
    for (int i = 0; i < 3; ++i) {
        // Here s is a separation, so overlap is negative and the largest value is the shallowest.
        // Zero, bare touching, isn't rejected.
        const float s = std::fabs(pp[i]) - (A[i] + B[0] * Q[i][0] + B[1] * Q[i][1] + B[2] * Q[i][2]);
        if (s > 0.0f) return 0;
        if (s > best) {
            best = s;
            bestFace = R1 + i;
            invert = pp[i] < 0.0f;
            bestCode = 1 + i;
        }
    }
    for (int j = 0; j < 3; ++j) {
        const float dj = pp[0] * R[0][j] + pp[1] * R[1][j] + pp[2] * R[2][j];
        const float s = std::fabs(dj) - (A[0] * Q[0][j] + A[1] * Q[1][j] + A[2] * Q[2][j] + B[j]);
        if (s > 0.0f) return 0;
        if (s > best) {
            best = s;
            bestFace = R2 + j;
            invert = dj < 0.0f;
            bestCode = 4 + j;
        }
    }
    // Edge against edge: axis i of box 1 crossed with axis j of box 2, taken
    // only where the edges are not parallel; a cross axis must beat the best by
    // a margin so that faces keep nearly equal cases.
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const float lengthSq = R[i1][j] * R[i1][j] + R[i2][j] * R[i2][j];
            if (!(lengthSq > 1e-8f)) continue;
            const float dn = pp[i2] * R[i1][j] - pp[i1] * R[i2][j];
            float s =
                std::fabs(dn) - (A[i1] * Q[i2][j] + A[i2] * Q[i1][j] + B[j1] * Q[i][j2] + B[j2] * Q[i][j1]);
            // This can be tested before dividing by the length, since scaling doesn't change the
            // sign. Comparing with best does need the normalised value.
            if (s > 0.0f) return 0;
            const float length = dmath::sqrt(lengthSq);
            if (length > 0.0f) {
                s /= length;
                // As s is not positive, the factor makes the edge look deeper than it is. Against
                // a face at -0.100, an edge at -0.097 becomes -0.102 and loses, while one at
                // -0.090 becomes -0.0945 and wins.
                if (s * 1.05f > best) {
                    best = s;
                    bestFace = nullptr;
                    bestLocal[i] = 0.0f;
                    bestLocal[i1] = -R[i2][j] / length;
                    bestLocal[i2] = R[i1][j] / length;
                    invert = dn < 0.0f;
                    bestCode = 7 + 3 * i + j;
                }
            }
        }
    }

    if (bestFace) {
        normal[0] = bestFace[0];
        normal[1] = bestFace[4];
        normal[2] = bestFace[8];
    } else {
        dMULTIPLY0_331(normal, R1, bestLocal);
    }
    if (invert) {
        normal[0] = -normal[0];
        normal[1] = -normal[1];
        normal[2] = -normal[2];
    }
    *depth = -best;
    *code = bestCode;

    SBoxPose box1{p1, R1, {A[0], A[1], A[2]}};
    SBoxPose box2{p2, R2, {B[0], B[1], B[2]}};
    if (bestCode <= 3)
        return clipFaceContacts(box1, bestCode - 1, box2, normal, normal, maxContacts, contacts, skip);
    if (bestCode <= 6) {
        // Box 2 is now the reference, so the clipping direction is reversed to point at box 1. The
        // reported normal stays unreversed, keeping one convention for all results.
        const float n2[3] = {-normal[0], -normal[1], -normal[2]};
        return clipFaceContacts(box2, bestCode - 4, box1, n2, normal, maxContacts, contacts, skip);
    }

    // An edge axis won. Faces resting nearly flat on each other still clip as
    // faces, or a box lying on another would balance on one point.
    float w1[3], w2[3];
    dMULTIPLY1_331(w1, R1, normal);
    dMULTIPLY1_331(w2, R2, normal);
    auto largest = [](const float* w) {
        int k = 0;
        for (int i = 1; i < 3; ++i)
            if (std::fabs(w[i]) > std::fabs(w[k])) k = i;
        return k;
    };
    const int f1 = largest(w1), f2 = largest(w2);
    if (std::fabs(w1[f1]) > 0.995f && std::fabs(w2[f2]) > 0.995f && Q[f1][f2] > 0.995f)
        return clipFaceContacts(box1, f1, box2, normal, normal, maxContacts, contacts, skip);

    // One contact midway between the closest points of the two edges.
    float pa[3] = {p1[0], p1[1], p1[2]};
    float pb[3] = {p2[0], p2[1], p2[2]};
    for (int k = 0; k < 3; ++k) {
        // Walks from each centre to a corner on the side facing the other box. Along the winning
        // edge itself the sign is arbitrary, which does no harm because the edges are treated as
        // whole lines below.
        const float sa = dDOT14(normal, R1 + k) > 0.0f ? 1.0f : -1.0f;
        const float sb = dDOT14(normal, R2 + k) > 0.0f ? -1.0f : 1.0f;
        for (int i = 0; i < 3; ++i) {
            pa[i] += sa * A[k] * R1[4 * i + k];
            pb[i] += sb * B[k] * R2[4 * i + k];
        }
    }
    float ua[3], ub[3];
    // Undoes the encoding 7 + 3 * i + j: code 12 gives axis 1 of box 1 and axis 2 of box 2.
    column(ua, R1, (bestCode - 7) / 3);
    column(ub, R2, (bestCode - 7) % 3);
    float alpha, beta;
    LineClosestApproach(pa, ua, pb, ub, &alpha, &beta);
    ContactGeom* c = contacts;
    for (int i = 0; i < 3; ++i) {
        c->pos[i] = 0.5f * (pa[i] + alpha * ua[i] + pb[i] + beta * ub[i]);
        c->normal[i] = normal[i];
    }
    c->depth = *depth;
    return 1;
}

int CollideBoxBox(dxGeom* g1, dxGeom* g2, int flags, ContactGeom* contacts, int skip) {
    // The low 16 bits of flags hold the contact limit, which must be at least 1.
    const int maxContacts = flags & 0xFFFF;
    assert(maxContacts >= 1);
    float normal[3], depth;
    int code;
    const int n =
        BoxBox(g1->position, g1->rotation, static_cast<dxBox*>(g1)->sides, g2->position, g2->rotation,
               static_cast<dxBox*>(g2)->sides, normal, &depth, &code, maxContacts, contacts, skip);
    // BoxBox leaves normals pointing from g1 to g2, while the sphere-box and capsule-box colliders
    // point from g2 to g1. Flipping them gives box pairs the same convention.
    negateContactNormals(contacts, n, skip);
    return n;
}

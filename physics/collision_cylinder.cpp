// The cylinder colliders against spheres, planes and capsules.
#include "physics/collision_cylinder.h"

#include "core/dirmat.h"
#include "physics/collision_std.h"
#include "physics/collision_util.h"
#include "physics/rotation.h"

#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr float kFltMax = 3.4028235e+38f;

// Rotations are stored as rows of four floats, so a column is read with a stride of four. Column j
// is local axis j in world space; the colliders below use column 1 as a cylinder's axis and
// columns 0 and 2 to span its caps.
CVector column(const float* R, int j) {
    return CVector(R[j], R[4 + j], R[8 + j]);
}

CVector vec(const float* p) {
    return CVector(p[0], p[1], p[2]);
}

// Normalize3's rules: the zero vector becomes (1, 0, 0).
CVector unit(const CVector& v) {
    float a[3] = {v.x, v.y, v.z};
    Normalize3(a);
    return CVector(a[0], a[1], a[2]);
}

// The part of v across the plane of the unit axes a and b.
CVector inPlane(const CVector& v, const CVector& a, const CVector& b) {
    return a * (v * a) + b * (v * b);
}

// The separating-axis bookkeeping of one collider call: the largest
// separation so far (strictly greater replaces, the first wins ties).
struct SBestAxis {
    // Separations are negative while the shapes overlap, so the largest one is the shallowest
    // overlap and its negation is the contact depth. Offers of -0.3, -0.1 and -0.1 again leave the
    // second one in place.
    float separation = -kFltMax;
    int kind = -1;
    CVector normal = CVector(0.0f, 0.0f, 0.0f);
    // False when the axis separates the shapes: no contact at all.
    bool offer(float s, int k, const CVector& n) {
        // Zero counts as touching and carries on. When this returns false nothing has been
        // recorded, so the caller has to report no contact instead of reading the fields.
        if (s > 0.0f) return false;
        if (s > separation) {
            separation = s;
            kind = k;
            normal = n;
        }
        return true;
    }
};

} // namespace

void SLocalContact_BaseCylinder::setup(dxGeom* cylinder) {
    float r, length;
    GeomCylinderGetParams(cylinder, &r, &length, nullptr);
    pos = GeomGetPosition(cylinder);
    R = GeomGetRotation(cylinder);
    // The geom reports its full length. The colliders work with half of it, so the cap centres lie
    // at the position plus and minus the axis times halfLength.
    halfLength = 0.5f * length;
    radius = r;
    radiusSq = r * r;
}

void projectCyl(const SLocalContact_BaseCylinder& cyl, const float* u, float& lo, float& hi) {
    const float a = u[0] * cyl.R[1] + u[1] * cyl.R[5] + u[2] * cyl.R[9];
    const float c = dDOT(u, cyl.pos);
    const float across = dDOT(u, u) - a * a;
    // Rounding can make across slightly negative when u runs along the axis, so it is held at zero
    // before the square root.
    const float w = cyl.radius * dmath::sqrt(across > 0.0f ? across : 0.0f) + cyl.halfLength * std::fabs(a);
    lo = c - w;
    hi = c + w;
}

// Fills in everything but the position and moves the cursor on. The colliders work with a normal
// from the first geom towards the second; it is stored negated, so the record's normal points back
// at the first geom.
void initContact_NoPos(ContactGeom*& cursor, const float* n, float depth, const SLocalContact_Contact& ctx) {
    cursor->normal[0] = -n[0];
    cursor->normal[1] = -n[1];
    cursor->normal[2] = -n[2];
    cursor->depth = depth;
    cursor->groundType = 0;
    // The step is skip bytes, not one ContactGeom, because the records may sit inside a larger
    // caller structure.
    cursor = reinterpret_cast<ContactGeom*>(reinterpret_cast<char*>(cursor) + ctx.skip);
}

void initContact(ContactGeom*& cursor, const float* pos, const float* n, float depth,
                 const SLocalContact_Contact& ctx) {
    // The position has to be written first: initContact_NoPos leaves the cursor on the next
    // record.
    cursor->pos[0] = pos[0];
    cursor->pos[1] = pos[1];
    cursor->pos[2] = pos[2];
    initContact_NoPos(cursor, n, depth, ctx);
}

namespace {

void addContact(ContactGeom*& cursor, const CVector& pos, const CVector& n, float depth,
                const SLocalContact_Contact& ctx) {
    const float p[3] = {pos.x, pos.y, pos.z};
    const float m[3] = {n.x, n.y, n.z};
    initContact(cursor, p, m, depth, ctx);
}

} // namespace

// Tests three axes in turn: the cylinder's axis, the radial direction to the sphere's centre, and
// the line from the nearest rim point. A positive separation on one of them ends the call;
// otherwise the shallowest overlap gives the single contact.
int CollideCylS(dxGeom* cylinder, dxGeom* sphere, int, ContactGeom* contacts, int skip) {
    SLocalContact_BaseCylinder cyl;
    cyl.setup(cylinder);
    const SLocalContact_Contact ctx{skip, cylinder, sphere};
    const float rho = GeomSphereGetRadius(sphere);
    const CVector centre = vec(cyl.pos), axis = column(cyl.R, 1);
    const CVector sc = vec(GeomGetPosition(sphere));
    const CVector d = sc - centre;
    const float h = cyl.halfLength, r = cyl.radius;

    const float a = d * axis;
    // Distance of the sphere's centre beyond the half length, less its radius. This is the
    // starting best, so the later axes must be strictly greater to replace it and the cap wins
    // ties.
    float best = std::fabs(a) - (h + rho);
    if (best > 0.0f) return 0;
    bool axial = true;
    CVector normal(0.0f, 0.0f, 0.0f);

    // Taking the axial part out of d leaves the direction straight out from the axis, so b is the
    // centre's distance from the axis.
    const CVector m = unit(d - axis * a);
    const float b = d * m;
    const float s1 = std::fabs(b) - (r + rho);
    if (s1 > 0.0f) return 0;
    if (s1 > best) {
        best = s1;
        normal = b < 0.0f ? -m : m;
        axial = false;
    }

    // With h = r = 1, rho = 0.5 and the sphere's centre at a = 1.3, b = 1.2, the cap gives -0.2
    // and the side -0.3. The rim point is 0.36 away, which gives -0.14 and wins. At a = b = 1.4
    // both flat tests still overlap by 0.1, yet the rim is 0.57 away, so there is no contact.
    if (std::fabs(a) > h && std::fabs(b) > r) {
        // Beyond both the cap plane and the side: the rim decides.
        const CVector dir = unit(d);
        const CVector X = column(cyl.R, 0), Z = column(cyl.R, 2);
        const float capH = dir * axis > 0.0f ? h : -h;
        CVector rim = centre + axis * capH;
        const CVector across = inPlane(dir, X, Z);
        // Skipped when the direction has no part across the axis, as unit would then return an
        // arbitrary (1, 0, 0). The point stays at the cap's centre in that case.
        if (across.x != 0.0f || across.y != 0.0f || across.z != 0.0f) rim += unit(across) * r;
        const CVector v = sc - rim;
        const float s2 = v.length() - rho;
        if (s2 > 0.0f) return 0;
        if (s2 > best) {
            best = s2;
            normal = unit(v);
            axial = false;
        }
    }
    // The cap's normal is chosen last, once neither the side nor the rim has replaced it, and is
    // turned towards the sphere.
    if (axial) normal = a < 0.0f ? -axis : axis;

    ContactGeom* cursor = contacts;
    // The point is the sphere's deepest one: from its centre back along the normal by its radius.
    addContact(cursor, sc - normal * rho, normal, -best, ctx);
    return 1;
}

// Finds the cylinder's deepest point against the plane n * x = p[3] and reports it, then adds
// further points of the same cap or side line that are also below the plane. It writes at most
// three contacts.
int CollideCylPlane(dxGeom* cylinder, dxGeom* plane, int, ContactGeom* contacts, int skip) {
    SLocalContact_BaseCylinder cyl;
    cyl.setup(cylinder);
    const SLocalContact_Contact ctx{skip, cylinder, plane};
    float p[4];
    GeomPlaneGetParams(plane, p);
    const CVector n(p[0], p[1], p[2]);
    const CVector centre = vec(cyl.pos), X = column(cyl.R, 0), axis = column(cyl.R, 1), Z = column(cyl.R, 2);
    const float h = cyl.halfLength, r = cyl.radius;

    const float nx = n * X, ny = n * axis, nz = n * Z;
    const float sigma = dmath::sqrt(nx * nx + nz * nz);
    // H takes the sign of ny, so H * ny equals h * |ny| and centre - axis * H is the centre of the
    // cap that lies further down along n.
    const float H = ny > 0.0f ? h : -h;
    // The rim offsets towards the plane; none for an upright cylinder.
    const float ox = sigma > 0.0f ? r * nx / sigma : 0.0f;
    const float oz = sigma > 0.0f ? r * nz / sigma : 0.0f;
    const CVector p0 = centre - X * ox - axis * H - Z * oz;
    // This is p[3] - n * p0 written out, the depth of p0 below the plane, since the rim offset
    // lowers the point by r * sigma and the half length by H * ny.
    const float D = p[3] - n * centre + H * ny + r * sigma;
    if (D < 0.0f) return 0;

    ContactGeom* cursor = contacts;
    // The direction from cylinder to plane. Storing negates it again, so the record carries the
    // plane's own normal.
    const CVector found = -n;
    addContact(cursor, p0, found, D, ctx);
    int count = 1;
    // Extra points need a depth strictly above zero, while p0 is reported even when it just
    // touches at D = 0.
    auto candidate = [&](const CVector& at, float depth) {
        if (depth > 0.0f) {
            addContact(cursor, at, found, depth, ctx);
            ++count;
        }
    };
    // |ny| above cos 45 degrees means the axis is nearer to the plane's normal than to the plane
    // itself.
    if (std::fabs(ny) > 0.70710677f) {
        // The cap faces the plane: the rim points mirrored across the axis.
        candidate(p0 + X * (2.0f * ox), D - std::fabs(2.0f * nx * ox));
        candidate(p0 + Z * (2.0f * oz), D - std::fabs(2.0f * nz * oz));
    } else {
        // The side faces it: the other end of the lowest side line.
        candidate(p0 + axis * (2.0f * H), D - std::fabs(2.0f * ny * H));
    }
    return count;
}

// Offers candidate axes to SBestAxis and writes one contact for the winner. The kind number
// matters at the end, because it decides which point of which shape becomes the contact position.
// The capsule is a segment of half length hc along its column 2, thickened by rho.
int CollideCylCapsule(dxGeom* cylinder, dxGeom* capsule, int, ContactGeom* contacts, int skip) {
    SLocalContact_BaseCylinder cyl;
    cyl.setup(cylinder);
    const SLocalContact_Contact ctx{skip, cylinder, capsule};
    float rho, capLength;
    GeomCapsuleGetParams(capsule, &rho, &capLength);
    const float* capR = GeomGetRotation(capsule);
    const CVector centre = vec(cyl.pos), X = column(cyl.R, 0), axis = column(cyl.R, 1), Z = column(cyl.R, 2);
    const CVector cc = vec(GeomGetPosition(capsule));
    const CVector capX = column(capR, 0), capY = column(capR, 1), capAxis = column(capR, 2);
    const float h = cyl.halfLength, r = cyl.radius, hc = 0.5f * capLength;
    const CVector d = cc - centre;
    // Length of u's part in the cap plane. Times r it is the reach of the cylinder's round
    // cross-section along u.
    auto crossSection = [&](const CVector& u) { return dmath::sqrt((u * X) * (u * X) + (u * Z) * (u * Z)); };

    SBestAxis best;
    // 0: the cylinder's axis.
    const float da = d * axis;
    if (!best.offer(std::fabs(da) - (h + rho + hc * std::fabs(capAxis * axis)), 0, da < 0.0f ? -axis : axis))
        return 0;

    // 2: the line between the closest points of the two axes.
    const CVector cylTop = centre + axis * h, cylBottom = centre - axis * h;
    const CVector capA = cc + capAxis * hc, capB = cc - capAxis * hc;
    float s, t;
    // s runs from 0 at cylTop to 1 at cylBottom and t from capA to capB. The rim test further down
    // reads s again to see whether the closest point is at an end of the axis.
    ClosestSegSeg(&cylTop.x, &cylBottom.x, &capA.x, &capB.x, &s, &t);
    const CVector Qcyl = cylTop + (cylBottom - cylTop) * s;
    const CVector Qcap = capA + (capB - capA) * t;
    const CVector v = Qcap - Qcyl;
    const CVector u2 = unit(v);
    {
        const float c = cc * u2, k = std::fabs(u2 * capAxis);
        const float capLo = c - k * hc - rho, capHi = c + k * hc + rho;
        float lo, hi;
        projectCyl(cyl, &u2.x, lo, hi);
        // Checks for a gap on both sides. Past this point capLo - hi cannot be positive, and since
        // u2 points from the cylinder to the capsule that one side is the overlap that matters.
        if (hi < capLo || capHi < lo) return 0;
        if (!best.offer(capLo - hi, 2, u2)) return 0;
    }

    // 3: the same line's part across the cylinder.
    const CVector u3 = unit(inPlane(v, X, Z));
    // u3 needs no sign change: it comes from v, which already runs from the cylinder to the
    // capsule.
    if (!best.offer(std::fabs(d * u3) - (rho + r + hc * std::fabs(u3 * capAxis)), 3, u3)) return 0;

    // 4: across the capsule, when the axes are not parallel.
    float along = std::fabs(axis * capAxis);
    // Rounding can push the dot product of two unit axes just over 1, which would put a negative
    // number under the square root.
    if (along > 1.0f) along = 1.0f;
    if (dmath::sqrt(1.0f - along * along) > 1.1920929e-06f) {
        const CVector u4 = unit(inPlane(-v, capX, capY));
        const float sep = std::fabs(d * u4) - (h * std::fabs(u4 * axis) + rho + r * crossSection(u4));
        // u4 was built from -v, so it is negated to make the stored normal point from the cylinder
        // to the capsule like the others.
        if (!best.offer(sep, 4, -u4)) return 0;
    }

    // 6 and 7: the rim of the nearer cap against the capsule's segment, when
    // the closest point of the axis is at one of its ends.
    CVector Q(0.0f, 0.0f, 0.0f);
    // An end value means the closest point of the axis is a cap's centre, so the rim may be nearer
    // than the side. Kinds 6 and 7 are offered inside this block after Q is set, which is why the
    // default case below can rely on Q.
    if (s <= 0.0f || s >= 1.0f) {
        // u2 points at the capsule, so its sign along the axis picks the cap on that side.
        const CVector rimCentre = u2 * axis > 0.0f ? cylTop : cylBottom;
        const CVector seg = capB - capA;
        float q[3], tt = 0.0f;
        if (dt2CISG(&rimCentre.x, cyl.R, r, &capA.x, &seg.x, q, &tt) < kFltMax) {
            Q = capA + seg * tt;
            const CVector u6 = unit(Q - vec(q));
            const float sep6 = std::fabs(d * u6) - (r * crossSection(u6) + h * std::fabs(u6 * axis) +
                                                    hc * std::fabs(u6 * capAxis) + rho);
            if (!best.offer(sep6, 6, u6)) return 0;
            // Kind 7 is the part of u6 across the capsule. The capsule's half length therefore
            // adds nothing to its reach, and the sum below has no hc term.
            const CVector u7 = unit(inPlane(u6, capX, capY));
            const float sep7 = std::fabs(d * u7) - (h * std::fabs(u7 * axis) + r * crossSection(u7) + rho);
            if (!best.offer(sep7, 7, u7)) return 0;
        }
    }

    const CVector& n = best.normal;
    CVector at;
    switch (best.kind) {
    case 0:
        // The capsule's end towards the cylinder.
        at = cc - n * rho + capAxis * (n * capAxis > 0.0f ? -hc : hc);
        break;
    case 2:
    case 3:
        // A point on the cylinder, out from its axis along the normal. The other kinds take a
        // point on the capsule's surface, back along the normal by rho.
        at = Qcyl + n * r;
        break;
    case 4:
        at = Qcap - n * rho;
        break;
    default:
        at = Q - n * rho;
        break;
    }
    ContactGeom* cursor = contacts;
    addContact(cursor, at, n, -best.separation, ctx);
    return 1;
}

// ---------------------------------------------------------------------------
// Cylinder against box

namespace {

constexpr float kEps = 1.1920929e-07f;
constexpr int kCylBoxMaxContacts = 12;

enum : int {
    eCylBoxFace = 0, // kinds 0 to 2: box face axes
    eCylBoxCylAxis = 3,
    eCylBoxRadial = 4,
    eCylBoxRimEdge = 5,
};

float clampf(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// The slab index to clip against, or -1 when the cylinder already lies within it.
int slabToClip(const SLocalContact_CylBox& ctx, int i) {
    // The clip functions skip negative slab indices, so a slab that already holds the whole
    // cylinder costs nothing and cannot move a point through rounding.
    return ctx.contained[i] ? -1 : i;
}

void addCylBoxContact(SLocalContact_CylBox& ctx, ContactGeom*& cursor, int& count, const CVector& p,
                      float depth) {
    // Contacts beyond the limit are dropped silently and count stays at the limit, so the caller's
    // array is not written past twelve records.
    if (count >= kCylBoxMaxContacts) return;
    addContact(cursor, p, ctx.normal, depth, ctx.contact);
    ++count;
}

} // namespace

// Cuts the segment a-b in place to the half-space where the signed distance is positive; da and db
// are the distances of its ends. Returns 0 when nothing is left, which includes a segment lying
// exactly on the boundary, because the first test comes before the second.
int clipSeg(float* a, float* b, float da, float db) {
    if (da <= 0.0f && db <= 0.0f) return 0;
    if (da >= 0.0f && db >= 0.0f) return 1;
    if (std::fabs(db - da) <= kEps) return 1;
    if (da < 0.0f) {
        // With da = -1 and db = 3, t is 0.25 and a moves a quarter of the way to b. In the other
        // branch da = 3 and db = -1 give 0.75, measured from a as well.
        const float t = -da / (db - da);
        for (int i = 0; i < 3; ++i) a[i] += t * (b[i] - a[i]);
    } else {
        const float t = 1.0f - db / (db - da);
        for (int i = 0; i < 3; ++i) b[i] = a[i] + t * (b[i] - a[i]);
    }
    return 1;
}

// Pulls p towards the fixed point c until it reaches the boundary. It fails when c is outside too,
// since no point on the way is then sure to be inside. With dp = -1 and dc = 3 the point moves a
// quarter of the way.
int clipPoint(float* p, const float* c, float dp, float dc) {
    if (dp >= 0.0f) return 1;
    if (dc < 0.0f) return 0;
    if (std::fabs(dc - dp) <= kEps) return 0;
    const float t = -dp / (dc - dp);
    for (int i = 0; i < 3; ++i) p[i] += t * (c[i] - p[i]);
    return 1;
}

// Clips the segment against up to three slabs of the box, two half-spaces per slab; a negative
// index is skipped. The ends are changed in place, and may already have moved when it returns 0.
int clipSegToBox(float* a, float* b, int i, int j, int k, SLocalContact_CylBox& ctx) {
    for (int slab : {i, j, k}) {
        if (slab < 0) continue;
        const CVector axis = ctx.boxAxis(slab);
        const float centre = axis * ctx.boxCentre(), h = ctx.halfSide[slab];
        const float pa = axis * vec(a), pb = axis * vec(b);
        if (!clipSeg(a, b, h + (pa - centre), h + (pb - centre))) return 0;
        // The first clip may have moved an end, so the projections are taken afresh before the
        // opposite side is tested.
        const float qa = axis * vec(a), qb = axis * vec(b);
        if (!clipSeg(a, b, h + (centre - qa), h + (centre - qb))) return 0;
    }
    return 1;
}

// Pulls p towards c until it lies within both slabs. c stays put, so its projection is computed
// once, while p's is taken again for the second side.
int clipPointToBox(float* p, const float* c, int i, int j, SLocalContact_CylBox& ctx) {
    for (int slab : {i, j}) {
        if (slab < 0) continue;
        const CVector axis = ctx.boxAxis(slab);
        const float centre = axis * ctx.boxCentre(), h = ctx.halfSide[slab];
        const float pc = axis * vec(c);
        if (!clipPoint(p, c, h + (axis * vec(p) - centre), h + (pc - centre))) return 0;
        if (!clipPoint(p, c, h + (centre - axis * vec(p)), h + (centre - pc))) return 0;
    }
    return 1;
}

// Gives the range of t over which a + t * (b - a) runs inside the cylinder's side, taken as
// endless along the axis. If n is given, the part beyond the plane n * x = d is cut off too. The
// cylinder's own length is not tested here, so callers pass the cap plane.
int clipSegToCylinder(float t[2], const float* a, const float* b, const SLocalContact_BaseCylinder& cyl,
                      const float* n, float d) {
    float da = -kFltMax, db = -kFltMax;
    if (n) {
        da = dDOT(a, n) - d;
        db = dDOT(b, n) - d;
        if (da >= 0.0f && db >= 0.0f) return 0;
    }
    // Without a plane both distances stay hugely negative and the limits are 0 and 1. With da = 1
    // and db = -3 the segment enters the kept side at 0.25; with da = -3 and db = 1 it leaves at
    // 0.75.
    const float tmin = da > 0.0f ? -da / (db - da) : 0.0f;
    const float tmax = db > 0.0f ? -da / (db - da) : 1.0f;
    const CVector X = column(cyl.R, 0), Z = column(cyl.R, 2);
    const CVector rel = vec(a) - vec(cyl.pos), seg = vec(b) - vec(a);
    const float s0x = rel * X, s0z = rel * Z, ex = seg * X, ez = seg * Z;
    const float s0Sq = s0x * s0x + s0z * s0z;
    const float endX = s0x + ex, endZ = s0z + ez;
    if (s0Sq <= cyl.radiusSq && endX * endX + endZ * endZ <= cyl.radiusSq) {
        t[0] = clampf(0.0f, tmin, tmax);
        t[1] = clampf(1.0f, tmin, tmax);
        return 1;
    }
    const float A = ex * ex + ez * ez;
    // In the cap plane the segment is close to a point, either parallel to the axis or very short.
    // It has at least one end outside here, so it counts as a miss, and the division by A is
    // avoided.
    if (A <= kEps) return 0;
    const float B = -(s0x * ex + s0z * ez);
    // Starts outside the circle and does not approach the axis, so it cannot enter.
    if (s0Sq > cyl.radiusSq && B <= 0.0f) return 0;
    // The crossings solve A * t * t - 2 * B * t + (s0Sq - radiusSq) = 0, which gives t = (B -+
    // root) / A. A negative value under the root means the line passes the circle by.
    const float disc = B * B - (s0Sq - cyl.radiusSq) * A;
    if (disc < 0.0f) return 0;
    const float root = dmath::sqrt(disc);
    float t0 = (B - root) / A, t1 = (B + root) / A;
    if ((t0 > 1.0f && t1 > 1.0f) || (t0 < 0.0f && t1 < 0.0f)) return 0;
    t0 = clampf(t0, tmin, tmax);
    t1 = clampf(t1, tmin, tmax);
    if (t0 > t1) std::swap(t0, t1);
    t[0] = t0;
    t[1] = t1;
    return 1;
}

// Tells whether p lies behind the touching cap's plane and within the radius, and hands back its
// depth along ctx.normal. capOffset must have been set first. depth is written even when the
// answer is false, and the far cap is not tested.
bool isContained(float& depth, const float* p, const SLocalContact_CylBox& ctx) {
    const CVector P = vec(p);
    depth = ctx.capOffset - P * ctx.normal;
    if (!(depth > kEps)) return false;
    const CVector axis = column(ctx.cyl.R, 1);
    const CVector rel = P - vec(ctx.cyl.pos);
    const CVector across = rel - axis * (rel * axis);
    return across.lengthSq() < ctx.cyl.radiusSq;
}

// Adds the contacts of one edge of the box face. Bit 1 of edgeFlags says that end a already has
// its contact and bit 2 the same for b; the bits are read on entry to avoid duplicates and updated
// so that the caller can carry them to the neighbouring edges.
void contactGenerateBoxEdge(float* a, float* b, SLocalContact_CylBox& ctx, ContactGeom*& cursor, int& count) {
    const int entry = ctx.edgeFlags;
    float depth;
    if ((entry & 1) && isContained(depth, b, ctx)) {
        addCylBoxContact(ctx, cursor, count, vec(b), depth);
        ctx.edgeFlags |= 2;
        return;
    }
    float t[2];
    if (!clipSegToCylinder(t, a, b, ctx.cyl, &ctx.normal.x, ctx.capOffset)) return;
    const CVector A = vec(a), edge = vec(b) - A;
    const CVector p0 = A + edge * t[0], p1 = A + edge * t[1];
    if (std::fabs(t[0]) < kEps) ctx.edgeFlags |= 1;
    if (std::fabs(t[1] - 1.0f) < kEps) ctx.edgeFlags |= 2;
    if (!(entry & 1)) {
        depth = ctx.capOffset - p0 * ctx.normal;
        if (depth > kEps) addCylBoxContact(ctx, cursor, count, p0, depth);
    }
    // When the clipped ends coincide, the edge just grazes the cylinder and the first point is
    // enough.
    if (!(entry & 2) && std::fabs(t[0] - t[1]) > kEps) {
        depth = ctx.capOffset - p1 * ctx.normal;
        if (depth > kEps) addCylBoxContact(ctx, cursor, count, p1, depth);
    }
}

// Contacts when a cap presses on the box: the face of the box turned towards the cap is walked
// corner by corner and edge by edge, and what lies inside the cylinder is kept. ctx.normal and
// ctx.capOffset must be set before the call.
void contactGenerate_CylBox_CylAxis(SLocalContact_CylBox& ctx, ContactGeom*& cursor, int& count) {
    const CVector& n = ctx.normal;
    float s[3];
    CVector corner[3];
    for (int i = 0; i < 3; ++i) {
        const CVector b = ctx.boxAxis(i);
        const float nb = n * b;
        s[i] = ctx.halfSide[i] * nb;
        // The normal points from the cylinder to the box, so going against it along each axis
        // leads to the side of the box nearest the cylinder.
        corner[i] = b * (nb >= 0.0f ? -ctx.halfSide[i] : ctx.halfSide[i]);
    }
    // The box axes by how much they face the cap, largest first; ties to the higher index.
    int order[3] = {2, 1, 0};
    for (int i = 1; i < 3; ++i)
        for (int k = i; k > 0 && std::fabs(s[order[k]]) > std::fabs(s[order[k - 1]]); --k)
            std::swap(order[k], order[k - 1]);
    const CVector F = corner[order[0]], E1 = corner[order[1]], E2 = corner[order[2]];
    const CVector base = ctx.boxCentre() + F;
    // The corners go round the face, so consecutive ones share an edge and V[0] is diagonal to
    // V[2]. V[0] is the box's deepest corner towards the cylinder.
    CVector V[4] = {base + E1 + E2, base + E1 - E2, base - E1 - E2, base - E1 + E2};
    bool has[4] = {false, false, false, false};
    float depth;
    if (isContained(depth, &V[0].x, ctx)) {
        addCylBoxContact(ctx, cursor, count, V[0], depth);
        has[0] = true;
    }
    auto edge = [&](int from, int to) {
        // Works on copies: the clipping interface takes writable points and the corners are needed
        // again for the other edges.
        CVector a = V[from], b = V[to];
        ctx.edgeFlags = (has[from] ? 1 : 0) | (has[to] ? 2 : 0);
        contactGenerateBoxEdge(&a.x, &b.x, ctx, cursor, count);
        has[from] = has[from] || (ctx.edgeFlags & 1);
        has[to] = has[to] || (ctx.edgeFlags & 2);
    };
    edge(0, 1);
    edge(0, 3);
    if (isContained(depth, &V[2].x, ctx)) {
        addCylBoxContact(ctx, cursor, count, V[2], depth);
        has[2] = true;
    }
    // An edge whose two corners both have contacts is complete. Running it would add its far
    // corner a second time, because contactGenerateBoxEdge tests that corner without looking at
    // its flag.
    if (!(has[1] && has[2])) edge(2, 1);
    if (!(has[3] && has[2])) edge(2, 3);
}

// Contacts when the cylinder's side presses on the box: the side line nearest the box is cut to
// the box, and its two remaining ends are kept where they are deep enough.
int contactGenerate_CylBox_Radial(SLocalContact_CylBox& ctx, ContactGeom*& cursor) {
    const CVector& n = ctx.normal;
    const CVector X = column(ctx.cyl.R, 0), axis = column(ctx.cyl.R, 1), Z = column(ctx.cyl.R, 2);
    const float x = n * X, z = n * Z;
    const float len = dmath::sqrt(x * x + z * z);
    // The normal runs along the axis, so there is no radial direction to pick a side line by.
    if (len <= kEps) return 0;
    const CVector base = vec(ctx.cyl.pos) + (X * x + Z * z) * (ctx.cyl.radius / len);
    CVector ends[2] = {base + axis * ctx.cyl.halfLength, base - axis * ctx.cyl.halfLength};
    if (!clipSegToBox(&ends[0].x, &ends[1].x, 0, 1, 2, ctx)) return 0;
    // D becomes the box's lowest projection along the normal: its centre's less its half extent. A
    // point's depth is how far it reaches past that.
    float D = n * ctx.boxCentre();
    for (int i = 0; i < 3; ++i) D -= ctx.halfSide[i] * std::fabs(n * ctx.boxAxis(i));
    int count = 0;
    for (const CVector& p : ends) {
        const float depth = p * n - D;
        if (depth > 0.0f) addCylBoxContact(ctx, cursor, count, p, depth);
    }
    return count;
}

// Contacts when face i of the box decides. If the side lies on the face, the two ends of the
// nearest side line are used. If a cap does, the points are where the cap's circle crosses the
// face's borders, topped up with points on the rim.
void contactGenerate_CylBox_BoxAxis(SLocalContact_CylBox& ctx, int i, ContactGeom*& cursor, int& count) {
    const CVector& n = ctx.normal;
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    const int clipJ = slabToClip(ctx, j), clipK = slabToClip(ctx, k);
    const CVector c = vec(ctx.cyl.pos), a = column(ctx.cyl.R, 1);
    const float r = ctx.cyl.radius, h = ctx.cyl.halfLength;
    const float D = ctx.boxCentre() * n - ctx.halfSide[i];
    const float alpha = n * a;
    CVector u = n - a * alpha, v;
    // With the axis along the normal, no rim direction is deeper than another and u would be noise
    // after scaling, so the cylinder's own cap axes serve.
    if (u.lengthSq() < kEps) {
        u = column(ctx.cyl.R, 0);
        v = column(ctx.cyl.R, 2);
    } else {
        u = unit(u);
        v = u.crossProduct(a);
    }

    if (std::fabs(alpha) <= 0.70710677f) {
        // The side lies on the face: the axis ends projected onto it along u.
        const float un = u * n;
        CVector ends[2];
        for (int e = 0; e < 2; ++e) {
            const CVector end = c + a * (e == 0 ? h : -h);
            ends[e] = end - u * ((end * n - D) / un);
        }
        if (!clipSegToBox(&ends[0].x, &ends[1].x, clipJ, clipK, -1, ctx)) return;
        for (const CVector& P : ends) {
            // P lies on the face's plane. For an axis 0.8 short of the face with r = 1 and un = 1,
            // P is 0.8 out from the axis and 0.2 remains, so the contact moves out 0.2 with depth
            // 0.2.
            const float along = r - (P - c) * u; // from P out to the cylinder's side
            if (along > 0.0f) addCylBoxContact(ctx, cursor, count, P + u * along, un * along);
        }
        return;
    }

    // The cap lies on the face.
    const CVector CC = c + a * (alpha > 0.0f ? h : -h);
    ctx.capCentre = CC;
    // The deepest rim point, drawn back towards the cap's centre until it lies over the face. If
    // that fails, a substitute is looked for after the loop.
    CVector Q = CC + u * r;
    bool outside = !clipPointToBox(&Q.x, &CC.x, clipJ, clipK, ctx);
    CVector sum(0.0f, 0.0f, 0.0f);
    const float p = CC * a;
    for (int pass = 0; pass < 2; ++pass) {
        const int dir = pass == 0 ? j : k, acrossIdx = pass == 0 ? k : j;
        // The whole cylinder lies between this pair of side planes, so the cap's circle does not
        // cross them.
        if (ctx.contained[dir]) continue;
        const CVector b = ctx.boxAxis(dir), bAcross = ctx.boxAxis(acrossIdx);
        const CVector L = unit(a.crossProduct(b));
        const float cosAB = a * b, S = 1.0f - cosAB * cosAB, G = L * bAcross;
        // The line is either parallel to the other pair of sides or not defined, because the cap
        // is parallel to this side plane. Both values are divisors below.
        if (std::fabs(G) < kEps || std::fabs(S) < kEps) continue;
        const float bc = b * ctx.boxCentre(), hb = ctx.halfSide[dir], hAcross = ctx.halfSide[acrossIdx];
        for (int side = 0; side < 2; ++side) {
            const float offset = side == 0 ? bc - hb : bc + hb;
            // The line where the cap's plane meets this side plane of the box.
            const CVector X0 = b * ((offset - cosAB * p) / S) + a * ((p - cosAB * offset) / S);
            float t[2];
            if (ClipLineCircle(&X0.x, &L.x, &CC.x, r, t) < 2) continue;
            const float centreAcross = bAcross * ctx.boxCentre() - X0 * bAcross;
            // The range of t in which the line stays over the face between the other two sides. G
            // may be negative, hence the swap.
            float lo = (centreAcross - hAcross) / G, hi = (centreAcross + hAcross) / G;
            if (lo > hi) std::swap(lo, hi);
            const int before = count;
            const float t0 = clampf(t[0], lo, hi), t1 = clampf(t[1], lo, hi);
            const CVector p0 = X0 + L * t0;
            float depth = p0 * n - D;
            if (depth > 0.0f) addCylBoxContact(ctx, cursor, count, p0, depth);
            if (std::fabs(t1 - t0) >= kEps) {
                const CVector p1 = X0 + L * t1;
                depth = p1 * n - D;
                if (depth > 0.0f) addCylBoxContact(ctx, cursor, count, p1, depth);
            }
            if (count > before) {
                // Collects the inward directions of the borders the cap crosses. Crossings of
                // opposite borders cancel, and the length test below then skips the substitute
                // point.
                sum += side == 0 ? b : -b;
                if (std::fabs(Q * b - bc) > hb) outside = true;
            }
        }
    }
    if (!outside) {
        const float depth = Q * n - D;
        if (depth > 0.0f) addCylBoxContact(ctx, cursor, count, Q, depth);
    } else if (count > 0 && sum.lengthSq() > 1.1920929e-05f) {
        // The sum is brought into the cap's plane. It points from the crossed borders towards the
        // box, so the rim point in that direction is the one most likely to be over the face.
        CVector u2 = sum - a * (sum * a);
        u2 = u2.lengthSq() < kEps ? column(ctx.cyl.R, 0) : unit(u2);
        CVector point = CC + u2 * r;
        if (clipPointToBox(&point.x, &CC.x, clipJ, clipK, ctx)) {
            const float depth = point * n - D;
            if (depth > 0.0f) addCylBoxContact(ctx, cursor, count, point, depth);
        }
        // The top-up points below are placed relative to u, so they must follow the new direction.
        u = u2;
        v = u.crossProduct(a);
    }
    if (count < 3) {
        for (float sign : {1.0f, -1.0f}) {
            // These lie 120 degrees either side of u, as cos 120 = -0.5 and sin 120 = 0.866.
            // Together with the rim point at u they form an even triangle under the cap.
            CVector point = CC - u * (0.5f * r) + v * (sign * 0.86602539f * r);
            if (!clipPointToBox(&point.x, &CC.x, clipJ, clipK, ctx)) continue;
            const float depth = point * n - D;
            if (depth > 0.0f) addCylBoxContact(ctx, cursor, count, point, depth);
        }
    }
}

// Tests the box's three face axes, the cylinder's axis, one radial axis and the cap rims against
// the box's edges. The winner's kind then selects the routine that writes the contacts. A positive
// separation anywhere returns 0.
int CollideCylBox(dxGeom* cylinder, dxGeom* box, int, ContactGeom* contacts, int skip) {
    SLocalContact_CylBox ctx;
    ctx.contact = SLocalContact_Contact{skip, cylinder, box};
    ctx.cyl.setup(cylinder);
    ctx.boxPos = GeomGetPosition(box);
    ctx.boxR = GeomGetRotation(box);
    float sides[3];
    GeomBoxGetLengths(box, sides);
    for (int i = 0; i < 3; ++i) ctx.halfSide[i] = 0.5f * sides[i];
    ctx.edgeFlags = 0;

    const CVector c = vec(ctx.cyl.pos), X = column(ctx.cyl.R, 0), a = column(ctx.cyl.R, 1),
                  Z = column(ctx.cyl.R, 2);
    const float h = ctx.cyl.halfLength, r = ctx.cyl.radius;
    const CVector d = ctx.boxCentre() - c;
    const float da = d * a;
    CVector b[3];
    float db[3], ca[3], ext[3];
    for (int i = 0; i < 3; ++i) {
        b[i] = ctx.boxAxis(i);
        db[i] = d * b[i];
        ca[i] = std::fabs(a * b[i]);
    }
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        // The cylinder's half extent along box axis i. The root over the other two cosines is the
        // sine of the angle between that axis and the cylinder's.
        ext[i] = r * dmath::sqrt(ca[j] * ca[j] + ca[k] * ca[k]) + h * ca[i];
        ctx.contained[i] = (db[i] + ext[i] <= ctx.halfSide[i]) && (ext[i] <= ctx.halfSide[i] + db[i]);
    }

    SBestAxis best;
    // Starts below even the lowest float, so a finite first offer replaces it.
    best.separation = -std::numeric_limits<float>::infinity();
    CVector rimPoint(0.0f, 0.0f, 0.0f);
    bool faceStop = false;
    for (int i = 0; i < 3 && !faceStop; ++i) {
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        const float before = best.separation;
        if (!best.offer(std::fabs(db[i]) - (ext[i] + ctx.halfSide[i]), eCylBoxFace + i,
                        db[i] < 0.0f ? -b[i] : b[i]))
            return 0;
        // The cylinder lies within the face's other two slabs: the face decides.
        faceStop = best.separation != before && best.kind == i && ctx.contained[j] && ctx.contained[k];
    }
    if (!faceStop) {
        const float axisSep =
            std::fabs(da) - (h + ctx.halfSide[0] * ca[0] + ctx.halfSide[1] * ca[1] + ctx.halfSide[2] * ca[2]);
        if (!best.offer(axisSep, eCylBoxCylAxis, da < 0.0f ? -a : a)) return 0;

        const CVector top = c + a * h, bottom = c - a * h;
        float segPt[3], boxPt[3];
        ClosestLineBoxPoints(&top.x, &bottom.x, ctx.boxPos, ctx.boxR, sides, segPt, boxPt);
        CVector v = vec(boxPt) - vec(segPt);
        // The closest points coincide when the axis runs through the box and give no direction, so
        // the line between the centres is used instead.
        if (v.lengthSq() < kEps) v = d;
        const CVector m = unit(v - a * (v * a));
        const float dm = d * m;
        float reach = r;
        for (int i = 0; i < 3; ++i) reach += ctx.halfSide[i] * std::fabs(m * b[i]);
        if (!best.offer(std::fabs(dm) - reach, eCylBoxRadial, dm < 0.0f ? -m : m)) return 0;

        // Rims against the box's edges.
        for (int i = 0; i < 3; ++i) {
            const CVector e = b[i];
            const int j = (i + 1) % 3, k = (i + 2) % 3;
            CVector w = e.crossProduct(a);
            const float wSq = w.lengthSq();
            // wSq is the squared sine of the angle between edge and axis. Nearly parallel pairs
            // have no usable w, and in nearly perpendicular ones the rim seen along the edge
            // flattens to a line. Both are left to the axes tested above.
            if (wSq < 0.0001f || wSq > 0.9999f) continue;
            const float s = dmath::sqrt(wSq);
            w = unit(w);
            const CVector q = w.crossProduct(e);
            for (float sj : {-1.0f, 1.0f}) {
                for (float sk : {-1.0f, 1.0f}) {
                    const CVector ce =
                        ctx.boxCentre() + b[j] * (sj * ctx.halfSide[j]) + b[k] * (sk * ctx.halfSide[k]);
                    const CVector g = c - ce;
                    // w is perpendicular to both the edge and the axis, so this is the distance
                    // between their two lines. Beyond the radius the edge's line misses the
                    // cylinder's side.
                    if (std::fabs(w * g) > r) continue;
                    // q * a is positive, so the sign of q * g tells which cap lies nearer to the
                    // edge.
                    const CVector C = c + a * (q * g < 0.0f ? h : -h);
                    const CVector toEdge = ce - C;
                    // Seen along the edge, the cap reaches r * s to either side of its centre. An
                    // edge further off than that, with a small margin, ends before the cap begins.
                    if (std::fabs(toEdge * e) > r * s + ctx.halfSide[i] + 0.01f) continue;
                    const float kappa = h * s - std::fabs(q * g);
                    if (kappa > 0.0f && kappa + s * (std::fabs(w * g) - r) > 0.0f) continue;
                    if (std::fabs(g * a) > h + std::fabs(e * a) * ctx.halfSide[i] + 0.01f) continue;
                    // The cap's rim seen along the edge is an ellipse.
                    const CVector nh = unit(a.crossProduct(e));
                    const CVector pv = a.crossProduct(nh);
                    const float px = pv * w, py = pv * q;
                    const float lambda = dmath::sqrt(px * px + py * py);
                    // Works in the plane of w and q with the cap's centre as origin, so the
                    // ellipse's centre stays zero and pt is taken relative to C. The long half
                    // axis is r. The short one is r times the cosine between edge and axis, so at
                    // 60 degrees it is r / 2.
                    SEllipse ell{};
                    ell.axis1[0] = nh * w;
                    ell.axis1[1] = nh * q;
                    ell.axis2[0] = lambda > 0.0f ? px / lambda : 0.0f;
                    ell.axis2[1] = lambda > 0.0f ? py / lambda : 0.0f;
                    ell.a = r;
                    ell.b = r * lambda;
                    const float pt[2] = {toEdge * w, toEdge * q};
                    // Clear of the 0.01 band around kappa = 0 one root is tried; inside it both
                    // are, as the sign cannot be relied on there.
                    const int firstRoot = kappa > 0.01f ? 1 : 0, lastRoot = kappa < -0.01f ? 0 : 1;
                    for (int root = firstRoot; root <= lastRoot; ++root) {
                        float onEll[2], en[2];
                        distPtEll(pt, ell, onEll, en, root);
                        const CVector u = w * en[0] + q * en[1];
                        const CVector rim = C + unit(X * (u * X) + Z * (u * Z)) * r;
                        float boxMid = u * ctx.boxCentre(), boxHalf = 0.0f;
                        for (int t = 0; t < 3; ++t) boxHalf += ctx.halfSide[t] * std::fabs(u * b[t]);
                        float lo, hi;
                        projectCyl(ctx.cyl, &u.x, lo, hi);
                        const struct {
                            float sep;
                            CVector n;
                        } sides2[2] = {{boxMid - boxHalf - hi, u}, {lo - (boxMid + boxHalf), -u}};
                        // The direction found may point either way, so both sides are weighed with
                        // the full projections of box and cylinder, and a gap on either ends the
                        // call.
                        for (const auto& cand : sides2) {
                            if (cand.sep > 0.0f) return 0;
                            // A rim contact must beat the others clearly.
                            if (cand.sep > best.separation + 0.01f) {
                                best.separation = cand.sep;
                                best.kind = eCylBoxRimEdge;
                                best.normal = cand.n;
                                rimPoint = rim;
                            }
                        }
                    }
                }
            }
        }
    }

    // The contact routines below read the normal from ctx, so it is set before the choice is made.
    ctx.normal = best.normal;
    ContactGeom* cursor = contacts;
    int count = 0;
    switch (best.kind) {
    case eCylBoxCylAxis:
        ctx.capCentre = c + ctx.normal * h;
        // isContained and the edge clipping measure depth from this plane, so it has to be filled
        // in for this case.
        ctx.capOffset = ctx.capCentre * ctx.normal;
        contactGenerate_CylBox_CylAxis(ctx, cursor, count);
        return count;
    case eCylBoxRadial:
        return contactGenerate_CylBox_Radial(ctx, cursor);
    case eCylBoxRimEdge:
        addContact(cursor, rimPoint, ctx.normal, -best.separation, ctx.contact);
        return 1;
    default:
        contactGenerate_CylBox_BoxAxis(ctx, best.kind, cursor, count);
        return count;
    }
}

// ---------------------------------------------------------------------------
// Cylinder against cylinder

namespace {

using SCyl = SLocalContact_CylCyl::SCylinder;

// Labels for SBestAxis. CollideCylCyl picks its contact routine from the normal's angles to the
// two axes, so the kind is recorded but does not steer it.
enum : int {
    eCylCylAxis0Pos = 0,
    eCylCylAxis0Neg = 1,
    eCylCylAxis1Neg = 2,
    eCylCylAxis1Pos = 3,
    eCylCylRimSide = 9, // + the cylinder whose axis frames the test
    eCylCylRimRim = 11, // and 12
    eCylCylParallel = 13,
    eCylCylAxesLine = 14,
};

// The part of v across the cylinder's axis, unit, scaled by its radius.
CVector rimOffset(const SCyl& c, const CVector& v) {
    return unit(c.xAxis() * (v * c.xAxis()) + c.zAxis() * (v * c.zAxis())) * c.base.radius;
}

float distFromAxisSq(const SCyl& c, const CVector& p) {
    const CVector rel = p - c.position();
    return (rel - c.axis() * (rel * c.axis())).lengthSq();
}

// A contact at p whose depth is how far p lies inside A's side.
int sideContact(SLocalContact_CylCyl& ctx, const SCyl& A, const CVector& p, ContactGeom*& cursor) {
    const float distSq = distFromAxisSq(A, p);
    if (!(distSq < A.base.radiusSq)) return 0;
    addContact(cursor, p, ctx.normal, A.base.radius - dmath::sqrt(distSq), ctx.contact);
    return 1;
}

// Compares addresses, so A has to be one of ctx.cyl itself and not a copy.
CVector towardsB(const SLocalContact_CylCyl& ctx, const SCyl& A) {
    return &A == &ctx.cyl[0] ? ctx.normal : -ctx.normal;
}

} // namespace

// Works out, for both cylinders, the centre of the cap that faces the other one and the offsets
// between them. Both base.setup calls must come first, and project_Cap depends on capCentre from
// here.
void SLocalContact_CylCyl::calc_properties() {
    const CVector d = cyl[1].position() - cyl[0].position();
    const CVector a0 = cyl[0].axis(), a1 = cyl[1].axis();
    const float h0 = cyl[0].base.halfLength, h1 = cyl[1].base.halfLength;
    cyl[0].capCentre = cyl[0].position() + a0 * (d * a0 > 0.0f ? h0 : -h0);
    cyl[1].capCentre = cyl[1].position() + a1 * (d * a1 > 0.0f ? -h1 : h1);
    cyl[0].toOther = d;
    cyl[1].toOther = -d;
    for (SCyl& c : cyl) {
        c.toOtherAlong0 = c.toOther * a0;
        c.toOtherAlong1 = c.toOther * a1;
    }
}

// Projects the facing cap rim of cylinder j onto the plane across cylinder i's axis and stores it
// as an ellipse in i's x and z coordinates. The matrix goes into cylinder i, the ellipse into
// cylinder j.
void SLocalContact_CylCyl::project_Cap(int i, int j) {
    SCyl& ci = cyl[i];
    SCyl& cj = cyl[j];
    const CVector ai = ci.axis(), aj = cj.axis(), X = ci.xAxis(), Z = ci.zAxis();
    const float* A = &ai.x;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) ci.capProjector[3 * r + c] = (r == c ? 1.0f : 0.0f) - A[r] * A[c];
    auto project = [&ci](const CVector& v) {
        const float* P = ci.capProjector;
        return CVector(P[0] * v.x + P[1] * v.y + P[2] * v.z, P[3] * v.x + P[4] * v.y + P[5] * v.z,
                       P[6] * v.x + P[7] * v.y + P[8] * v.z);
    };
    const CVector centre = project(cj.capCentre);
    SEllipse& e = cj.rimEllipse;
    e.centre[0] = centre * X;
    e.centre[1] = centre * Z;
    // This direction is perpendicular to both axes, so the rim's radius along it shows at full
    // length. The direction at right angles shrinks to lambda, the cosine between the axes.
    const CVector w = unit(project(aj).crossProduct(ai));
    e.axis1[0] = w * X;
    e.axis1[1] = w * Z;
    const CVector v = project(aj.crossProduct(w));
    const float lambda = v.length();
    e.axis2[0] = lambda > 0.0f ? (v * X) / lambda : 0.0f;
    e.axis2[1] = lambda > 0.0f ? (v * Z) / lambda : 0.0f;
    e.a = cj.base.radius;
    e.b = lambda * cj.base.radius;
}

// Contacts between two caps that face each other. B's cap is sampled at points chosen from how the
// two circles overlap, and those at or behind A's cap plane are kept with their own depths.
int contact_CylCyl_CapCap(SLocalContact_CylCyl& ctx, const SCyl& A, const SCyl& B, ContactGeom*& cursor) {
    const CVector n = towardsB(ctx, A);
    const CVector aA = A.axis(), aB = B.axis();
    const float rA = A.base.radius, rB = B.base.radius;
    const CVector NA = n * aA > 0.0f ? aA : -aA;
    const CVector CA = A.position() + NA * A.base.halfLength;
    const CVector CB = B.position() + aB * (n * aB < 0.0f ? B.base.halfLength : -B.base.halfLength);
    const CVector delta = CB - CA;
    int count = 0;
    auto tryPoint = [&](const CVector& p) {
        const float depth = -((p - CA) * NA);
        if (depth < 0.0f) return false;
        addContact(cursor, p, ctx.normal, depth, ctx.contact);
        ++count;
        return true;
    };

    const float nx = n * B.xAxis(), nz = n * B.zAxis();
    if (dmath::sqrt(nx * nx + nz * nz) > kEps) {
        // B's deepest rim point, when it lies over A's cap.
        const CVector q = CB - unit(B.xAxis() * nx + B.zAxis() * nz) * rB;
        if (-((q - CA) * NA) >= 0.0f && (q - CA).lengthSq() < A.base.radiusSq) tryPoint(q);
    }
    // How far the cap centres are apart sideways, measured in A's cap plane. Compared with the
    // radii it tells whether the circles nest, overlap or barely meet.
    const float L =
        dmath::sqrt((delta * A.xAxis()) * (delta * A.xAxis()) + (delta * A.zAxis()) * (delta * A.zAxis()));
    float alpha = delta * B.xAxis(), beta = delta * B.zAxis();
    const float len = dmath::sqrt(alpha * alpha + beta * beta);
    if (len > kEps) {
        alpha /= len;
        beta /= len;
    } else {
        alpha = 1.0f;
        beta = 0.0f;
    }
    // In B's cap plane, U points away from A's centre and V lies across it, so a sample at x = -rB
    // is B's rim point nearest A's centre.
    const CVector U = B.xAxis() * alpha + B.zAxis() * beta, V = B.zAxis() * alpha - B.xAxis() * beta;
    auto sample = [&](float x, float y) { return tryPoint(CB + U * x + V * y); };
    auto overlapSamples = [&] {
        sample(-rB, 0.0f);
        sample(rA - L, 0.0f);
        // Puts the crossings of the two circles at x = -lambda. For equal radii of 1 and L = 1,
        // lambda is 0.5 and y is 0.866. L is not zero here: the caller passes the larger radius as
        // A, so the nested case takes L below 0.01.
        const float lambda = (L * L + rB * rB - rA * rA) / (2.0f * L);
        if (lambda > 0.0f) {
            const float y = dmath::sqrt(std::fmax(rB * rB - lambda * lambda, 0.0f));
            sample(-lambda, y);
            sample(-lambda, -y);
        } else {
            // The crossings lie beyond B's centre as seen from A, so B's widest points across U
            // are used instead.
            sample(0.0f, rB);
            sample(0.0f, -rB);
        }
    };
    if (L < rA - 0.9f * rB + 0.01f) {
        // B's rim lies within A's: four quarter points.
        sample(rB, 0.0f);
        sample(-rB, 0.0f);
        sample(0.0f, rB);
        sample(0.0f, -rB);
    } else if (L > rA + 0.9f * rB) {
        // The circles meet in a sliver, so one point will do. The full set is tried when that
        // point fails and the deepest rim point has not been added either.
        if (!sample(-rB, 0.0f) && count == 0) overlapSamples();
    } else {
        overlapSamples();
    }
    return count;
}

// Contacts for two nearly parallel cylinders lying side by side: the line of B's side nearest A,
// cut to A's length, gives up to two points.
int contact_CylCyl_AxAx(SLocalContact_CylCyl& ctx, const SCyl& A, const SCyl& B, ContactGeom*& cursor) {
    const CVector n = towardsB(ctx, A);
    const CVector aA = A.axis(), aB = B.axis();
    // The line of B's side nearest A.
    const CVector S = B.position() + rimOffset(B, -n);
    const float gamma = aA * aB, g = gamma > 0.0f ? 1.0f : -1.0f, absGamma = std::fabs(gamma);
    const float alpha = (S - A.position()) * aA;
    const float hA = A.base.halfLength, hB = B.base.halfLength;
    int count = 0;
    for (float end : {1.0f, -1.0f}) {
        // How far B's end sticks out past A's along A's axis. With hA = 1, hB = 2, parallel axes
        // and alpha = 0.5, the upper end is 1.5 over, so t is 0.5 and the point lands at 1.0, on
        // A's cap plane.
        const float e = hB * absGamma - hA + end * alpha;
        if (!(e / absGamma < 2.0f * hB)) continue;
        const float t = e > 0.0f ? hB - e / absGamma : hB;
        // g turns B's axis to agree with A's, so that end means the same end for both.
        count += sideContact(ctx, A, S + aB * (end * g * t), cursor);
    }
    return count;
}

// Contacts for A lying with its side on B's cap: a chord of the cap runs below A's axis, and its
// two ends are the contacts. The caller uses it for nearly perpendicular axes, so sinTheta is
// close to 1.
int contact_CylCyl_AxCap(SLocalContact_CylCyl& ctx, const SCyl& A, const SCyl& B, ContactGeom*& cursor) {
    const CVector n = towardsB(ctx, A);
    const CVector aA = A.axis(), aB = B.axis();
    const bool up = n * aB > 0.0f;
    const float g = up ? 1.0f : -1.0f;
    const CVector CB = B.position() - aB * (g * B.base.halfLength);
    const CVector w = A.position() - CB;
    CVector m = up ? aA.crossProduct(aB) : aB.crossProduct(aA);
    const float sinTheta = m.length();
    m = unit(m);
    CVector L = m.crossProduct(aB);
    // Keeps L pointing along A's axis whichever cap is used, so that lo and hi go with A's lower
    // and upper ends.
    if (up) L = -L;
    const CVector p = m.crossProduct(aA);
    const float q = w * m - (n * m) * (w * p) / (n * p);
    const CVector O = CB + m * q;
    const float rB = B.base.radius;
    // Half the chord at distance q from the cap's centre: rB = 1 and q = 0.6 give 0.8. At or
    // beyond the radius it is zero.
    const float half = std::fabs(q) < rB ? dmath::sqrt(rB * rB - q * q) : 0.0f;
    // The chord of B's cap under A, its ends cut to A's length.
    float lo = -half, hi = half;
    const float vMinus = half + (w * aA - A.base.halfLength) / sinTheta;
    if (vMinus > 0.0f) lo += vMinus;
    const float vPlus = half - (w * aA + A.base.halfLength) / sinTheta;
    if (vPlus > 0.0f) hi -= vPlus;
    int count = sideContact(ctx, A, O + L * lo, cursor);
    count += sideContact(ctx, A, O + L * hi, cursor);
    return count;
}

// The fallback for tilted positions: one contact at the rim point of B that reaches furthest
// towards A. It takes its depth from ctx.depth, which must therefore be set before the call.
int contact_CylCyl_Pt(SLocalContact_CylCyl& ctx, const SCyl& A, const SCyl& B, ContactGeom*& cursor) {
    const CVector n = towardsB(ctx, A);
    const CVector aB = B.axis();
    const CVector CB = B.position() + aB * (n * aB < 0.0f ? B.base.halfLength : -B.base.halfLength);
    addContact(cursor, CB - rimOffset(B, n), ctx.normal, ctx.depth, ctx.contact);
    return 1;
}

int CollideCylCyl(dxGeom* first, dxGeom* second, int, ContactGeom* contacts, int skip) {
    SLocalContact_CylCyl ctx;
    ctx.contact = SLocalContact_Contact{skip, first, second};
    ctx.cyl[0].base.setup(first);
    ctx.cyl[1].base.setup(second);
    ctx.calc_properties();
    SCyl& c0 = ctx.cyl[0];
    SCyl& c1 = ctx.cyl[1];
    const CVector p0 = c0.position(), p1 = c1.position(), a0 = c0.axis(), a1 = c1.axis();
    const float h0 = c0.base.halfLength, h1 = c1.base.halfLength, r0 = c0.base.radius, r1 = c1.base.radius;
    const CVector d = p1 - p0;
    const float cosAxes = a0 * a1;
    // The cosine is capped at 1 so that rounding cannot make the sine's root negative.
    const float c = std::fmin(std::fabs(cosAxes), 1.0f), s = dmath::sqrt(1.0f - c * c);

    SBestAxis best;
    const float d0 = d * a0;
    const float before0 = best.separation;
    if (!best.offer(std::fabs(d0) - h0 - (h1 * c + r1 * s), d0 > 0.0f ? eCylCylAxis0Pos : eCylCylAxis0Neg,
                    d0 > 0.0f ? a0 : -a0))
        return 0;
    if (best.separation != before0) ctx.project_Cap(0, 1);
    const float before1 = best.separation;
    const bool firstAbove = (p0 - p1) * a1 > 0.0f;
    if (!best.offer(std::fabs(d * a1) - (h0 * c + r0 * s + h1),
                    firstAbove ? eCylCylAxis1Neg : eCylCylAxis1Pos, firstAbove ? -a1 : a1))
        return 0;
    if (best.separation != before1) ctx.project_Cap(1, 0);

    bool interior = false;
    CVector Q0(0.0f, 0.0f, 0.0f), Q1(0.0f, 0.0f, 0.0f), v(0.0f, 0.0f, 0.0f);
    const float sumR = r0 + r1;
    // The cross product of nearly parallel axes gives no usable direction, so the rim tests are
    // left out. interior stays false and v stays zero, which also rules out the single crossing
    // contact later on.
    if (c >= 0.99998808f || s <= 1.1920929e-05f) {
        // Nearly parallel: the line between the axes.
        const float rhoSq = d.lengthSq() - d0 * d0;
        if (rhoSq > sumR * sumR) return 0;
        const float rho = dmath::sqrt(std::fmax(rhoSq, 0.0f));
        if (!best.offer(rho - sumR, eCylCylParallel, unit(d - a0 * d0))) return 0;
    } else {
        const CVector top0 = p0 + a0 * h0, bottom0 = p0 - a0 * h0, top1 = p1 + a1 * h1,
                      bottom1 = p1 - a1 * h1;
        float sigma, tau;
        ClosestSegSeg(&top0.x, &bottom0.x, &top1.x, &bottom1.x, &sigma, &tau);
        Q0 = top0 + (bottom0 - top0) * sigma;
        Q1 = top1 + (bottom1 - top1) * tau;
        v = Q1 - Q0;
        // A cylinder lies wholly within one radius of its axis segment, so segments further apart
        // than the sum of the radii cannot touch.
        if (v.lengthSq() > sumR * sumR) return 0;
        const CVector u = unit(v);
        interior = sigma > 0.0f && sigma < 1.0f && tau > 0.0f && tau < 1.0f;

        // Each cap's rim against the other's side.
        for (int i = 0; i < 2; ++i) {
            const int j = 1 - i;
            const SCyl& ci = ctx.cyl[i];
            const SCyl& cj = ctx.cyl[j];
            const CVector ai = ci.axis(), aj = cj.axis(), pij = cj.position() - ci.position();
            const CVector w = unit(ai.crossProduct(aj));
            const CVector q = w.crossProduct(ai);
            const float hj = cj.base.halfLength;
            const CVector Cj = cj.position() + aj * (q * pij < 0.0f ? hj : -hj);
            const float qa = std::fabs(q * aj);
            const float kappa = qa * hj - std::fabs(q * pij);
            if (!(kappa <= 0.0f || qa * (std::fabs(w * pij) - cj.base.radius) + kappa <= 0.0f)) continue;
            ctx.project_Cap(i, j);
            const CVector rel = ci.position() - Cj;
            const float pt[2] = {rel * ci.xAxis(), rel * ci.zAxis()};
            for (int root = 0; root < 2; ++root) {
                float onEll[2], en[2];
                distPtEll(pt, cj.rimEllipse, onEll, en, root);
                const CVector dir = ci.xAxis() * en[0] + ci.zAxis() * en[1];
                float lo0, hi0, lo1, hi1;
                projectCyl(c0.base, &dir.x, lo0, hi0);
                projectCyl(c1.base, &dir.x, lo1, hi1);
                // The direction may point either way, so both sides are offered, and the normal is
                // signed to run from the first cylinder to the second.
                if (!best.offer(lo0 - hi1, eCylCylRimSide + i, -dir)) return 0;
                if (!best.offer(lo1 - hi0, eCylCylRimSide + i, dir)) return 0;
            }
        }

        // The line between the axes.
        {
            float lo0, hi0, lo1, hi1;
            projectCyl(c0.base, &u.x, lo0, hi0);
            projectCyl(c1.base, &u.x, lo1, hi1);
            if (lo1 - hi0 > 0.0f || lo0 - hi1 > 0.0f) return 0;
            // The result can be ignored, because the line before has already ruled out a positive
            // separation.
            best.offer(lo1 - hi0, eCylCylAxesLine, u);
        }

        // When both closest points lie strictly inside the axes, side meets side and no pair of
        // rims is searched.
        if (!interior) {
            // Rim against rim, for each pair of caps.
            const CVector X0 = c0.xAxis(), Z0 = c0.zAxis(), X1 = c1.xAxis(), Z1 = c1.zAxis();
            const float S = dmath::sqrt(cosAxes * cosAxes + (a0 * Z1) * (a0 * Z1));
            const CVector u0 = unit(a1.crossProduct(a0).crossProduct(a0));
            const CVector u1 = unit(a1.crossProduct(a1.crossProduct(a0)));
            for (float s0 : {-1.0f, 1.0f}) {
                for (float s1 : {-1.0f, 1.0f}) {
                    const CVector C0 = p0 + a0 * (s0 * h0), C1 = p1 + a1 * (s1 * h1);
                    const float e1 = s0 * (d0 + s1 * cosAxes * h1) - h0;
                    const float e0 = s1 * ((p0 - p1) * a1 + s0 * cosAxes * h0) - h1;
                    if (std::fabs(e1) > r1 * S || std::fabs(e0) > r0 * S) continue;
                    const float t1 = -s0 * e1 / (u0 * a1), t0 = -s1 * e0 / (u1 * a0);
                    if (std::fabs(t1) >= r0 || std::fabs(t0) >= r1) continue;
                    const CVector P0 = C0 + u0 * t0, P1 = C1 + u1 * t1;
                    if ((P1 - P0).length() > dmath::sqrt(r0 * r0 - t1 * t1) + dmath::sqrt(r1 * r1 - t0 * t0))
                        continue;
                    const CVector vp = P1 - P0;
                    CVector g0 = X0 * (vp * X0) + Z0 * (vp * Z0);
                    CVector g1 = -(X1 * (vp * X1) + Z1 * (vp * Z1));
                    // Newton steps towards the closest pair of rim points.
                    for (int iter = 0; iter < 25; ++iter) {
                        const float g0Len = g0.length(), g1Len = g1.length();
                        if (g0Len == 0.0f || g1Len == 0.0f) break;
                        // Puts both directions back on the rims. The tangents there are then
                        // treated as straight lines, and mu and nu are the closest points of those
                        // lines, which give the next directions.
                        const CVector R0 = C0 + g0 * (r0 / g0Len), R1 = C1 + g1 * (r1 / g1Len);
                        const CVector T0 = g0.crossProduct(a0), T1 = g1.crossProduct(a1);
                        const CVector wv = R1 - R0;
                        const float A = T0 * T0, B = T0 * T1, Cc = T1 * T1, D = T0 * wv, E = T1 * wv;
                        const float det = A * Cc - B * B;
                        // Parallel tangents have no single closest pair, so the search stops with
                        // the directions it has.
                        if (det <= 0.0f) break;
                        const float mu = (Cc * D - B * E) / det, nu = (B * D - A * E) / det;
                        g0 = R0 + T0 * mu - C0;
                        g1 = R1 + T1 * nu - C1;
                        // The tolerance grows with the distance from the world origin, where
                        // floats resolve less. The loop ends when both steps fall below it, or
                        // after 25 rounds.
                        const float tol = 2.2737368e-13f * (10000.0f + R0.lengthSq());
                        if ((mu * r0) * (mu * r0) < tol && (nu * r1) * (nu * r1) < tol) break;
                    }
                    const CVector n = unit(g0.crossProduct(a0).crossProduct(g1.crossProduct(a1)));
                    float lo0, hi0, lo1, hi1;
                    projectCyl(c0.base, &n.x, lo0, hi0);
                    projectCyl(c1.base, &n.x, lo1, hi1);
                    if (!best.offer(lo0 - hi1, eCylCylRimRim, -n)) return 0;
                    if (!best.offer(lo1 - hi0, eCylCylRimRim + 1, n)) return 0;
                }
            }
        }
    }

    ctx.normal = best.normal;
    ctx.depth = -best.separation;
    const CVector& n = ctx.normal;
    const float k0 = std::fabs(n * a0), k1 = std::fabs(n * a1);
    ContactGeom* cursor = contacts;
    // k0 and k1 are the cosines between the normal and the axes: near 1 a cylinder touches with a
    // cap, near 0 with its side. The tests run from cap on cap through side on side and side on
    // cap to the single point.
    if (k0 > 0.98f && k1 > 0.98f) {
        // The larger cap becomes A, since contact_CylCyl_CapCap samples the smaller one against
        // it. With equal radii, the axis closer to the normal decides.
        const bool firstIsA = r0 != r1 ? r0 > r1 : k0 > k1;
        return firstIsA ? contact_CylCyl_CapCap(ctx, c0, c1, cursor)
                        : contact_CylCyl_CapCap(ctx, c1, c0, cursor);
    }
    int count = 0;
    if (k0 < 0.2f && k1 < 0.2f) {
        const float vLen = v.length();
        if (interior && vLen - std::fabs(n * v) < 0.01f * vLen) {
            addContact(cursor, Q1, n, ctx.depth, ctx.contact);
            count = 1;
        }
        if (std::fabs(cosAxes) > 0.98f) {
            const bool firstIsA = r0 != r1 ? r0 > r1 : k0 < k1;
            return count + (firstIsA ? contact_CylCyl_AxAx(ctx, c0, c1, cursor)
                                     : contact_CylCyl_AxAx(ctx, c1, c0, cursor));
        }
        if (count) return count;
    }
    if (std::fabs(cosAxes) < 0.2f) {
        // The cylinder lying on its side is passed as A and the one showing its cap as B.
        if (k0 < 0.2f && k1 > 0.98f) return count + contact_CylCyl_AxCap(ctx, c0, c1, cursor);
        if (k1 < 0.2f && k0 > 0.98f) return count + contact_CylCyl_AxCap(ctx, c1, c0, cursor);
    }
    // A is the cylinder whose axis is nearer to being parallel or perpendicular to the normal; the
    // more tilted one supplies the rim point. With k0 = 1 and k1 = 0.7 the values are 1 and 0.51,
    // so the first is A.
    const bool firstIsA = std::fmax(k0 * k0, 1.0f - k0 * k0) > std::fmax(k1 * k1, 1.0f - k1 * k1);
    return count +
           (firstIsA ? contact_CylCyl_Pt(ctx, c0, c1, cursor) : contact_CylCyl_Pt(ctx, c1, c0, cursor));
}

// Contact points of touching features (segment against segment, triangle
// against triangle, the crossing of a line with a tube), and the physics geoms
// that actors build from their models.

#include "collision/geomutil.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "collision/collide_main.h"
#include "collision/collide_utils.h"
#include "physics/collision_convex.h"
#include "physics/collision_std.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/velocity.h"
#include "core/dosio.h"
#include "core/qestream_base.h"
#include "core/run.h"
#include "render/collision_mesh.h"
#include "render/model.h"

// Chooses between crossing and colinear handling by the angle between the segments. The squared
// length of the cross product is compared with the product of the squared lengths, so the test
// measures sin² of the angle and does not depend on how long the segments are. A segment of zero
// length makes both sides zero, and the strict comparison sends it to the colinear case.
void contactSgSg(SCollidePointList& list, const SBaseSeg& a, const SBaseSeg& b) {
    const CVector& da = a.direction;
    const CVector& db = b.direction;
    const CVector c = da.crossProduct(db);
    if (c.lengthSq() > kCollideFltEpsilon * da.lengthSq() * db.lengthSq())
        contactSgPln(list, a, b, c.x, c.y, c.z);
    else
        contactColinearSgSg(list, a, b);
}

void contactSgPln(SCollidePointList& list, const SBaseSeg& a, const SBaseSeg& b, float cx, float cy,
                  float cz) {
    CVector c(cx, cy, cz);
    const CVector m = c.crossProduct(a.direction);
    const float k = m * b.direction;
    if (std::fabs(k) < kCollideFltEpsilon) {
        // Too short to place the point: no contact rather than an unwritten one.
        list.count = 0;
        return;
    }
    list.count = 1;
    // Only the reported normal needs unit length. The scale of c cancels out of tau, since m
    // stands in both its numerator and k, but the threshold on k above does see the raw lengths.
    collide_Normalize(c);
    list.normal[0] = c;
    // tau is not clamped to 0..1: the caller must already know that the segments touch, or the
    // point may lie on b's line beyond its ends.
    const float tau = (m * a.origin - m * b.origin) / k;
    list.point[0] = b.origin + b.direction * tau;
}

// Takes both ends of a and cuts them by two planes square to b, one at each end of b, so that what
// remains is the overlap. Parallel segments have no single separating direction, which is why the
// normals are left at zero.
void contactColinearSgSg(SCollidePointList& list, const SBaseSeg& a, const SBaseSeg& b) {
    list.count = 2;
    list.point[0] = a.origin;
    list.point[1] = a.origin + a.direction;
    list.normal[0].zero();
    list.normal[1].zero();
    const CVector& db = b.direction;
    const float k = db * b.origin;
    clipPolyPln(list, &db.x, k);
    if (list.count == 0) return;
    // The far end of b satisfies db * x = k + db * db, so with the direction reversed the offset
    // changes sign as well. The two planes then face each other and enclose b's length.
    const CVector back = -db;
    clipPolyPln(list, &back.x, -(k + db * db));
}

// Treats the triangles as coplanar when their normals are parallel or opposed, again by sin² so
// that triangle size does not matter. The distance between the two planes is not tested: the
// triangles are taken to be touching already. In the coplanar case all of b is clipped against a,
// with b's normal for each starting point.
void contactTriTri(SCollidePointList& list, const SEdgeTri& a, const SEdgeTri& b) {
    const CVector na = a.normal(), nb = b.normal();
    if (na.crossProduct(nb).lengthSq() < kCollideFltEpsilon * na.lengthSq() * nb.lengthSq()) {
        list.count = 3;
        list.point[0] = b.V0;
        list.point[1] = b.V1;
        list.point[2] = b.V2;
        list.normal[0] = list.normal[1] = list.normal[2] = nb;
        clipTri(list, a);
        return;
    }
    contactNonCoplanarTriTri(list, a, b);
}

// Cuts b with a's plane and clips the resulting segment to a. Heights of b's vertices along na are
// compared with P, the height of a's plane; na need not be of unit length, because heights and P
// carry the same scale and only their ratios are used. The caller must know that b reaches a's
// plane, since a plane outside b's range of heights would extrapolate the points.
void contactNonCoplanarTriTri(SCollidePointList& list, const SEdgeTri& a, const SEdgeTri& b) {
    const CVector na = a.normal();
    const CVector* V[3] = {&b.V0, &b.V1, &b.V2};
    const float d[3] = {na * b.V0, na * b.V1, na * b.V2};
    const float P = na * a.V0;
    // b's vertices ordered low, mid, high along na, with fixed tie rules.
    int o[3];
    if (d[0] <= d[1]) {
        if (d[1] <= d[2])
            o[0] = 0, o[1] = 1, o[2] = 2;
        else if (d[0] <= d[2])
            o[0] = 0, o[1] = 2, o[2] = 1;
        else
            o[0] = 2, o[1] = 0, o[2] = 1;
    } else {
        if (d[2] <= d[1])
            o[0] = 2, o[1] = 1, o[2] = 0;
        else if (d[2] <= d[0])
            o[0] = 1, o[1] = 2, o[2] = 0;
        else
            o[0] = 1, o[1] = 0, o[2] = 2;
    }
    // The vertex alone on its side of a's plane; exact comparisons on purpose.
    int lone;
    // When the plane passes through the lowest vertex there are two cases. If the middle one is
    // level with it, an edge lies in the plane and the highest vertex is the lone one; otherwise b
    // touches at that vertex alone, which becomes the single contact without clipping. The branch
    // for the highest vertex mirrors this.
    if (P == d[o[0]]) {
        if (P == d[o[1]]) {
            lone = 2;
        } else {
            list.count = 1;
            list.point[0] = *V[o[0]];
            list.normal[0] = -na;
            return;
        }
    } else if (P == d[o[2]]) {
        if (P == d[o[1]]) {
            lone = 0;
        } else {
            list.count = 1;
            list.point[0] = *V[o[2]];
            list.normal[0] = -na;
            return;
        }
    } else {
        // Here the plane is at neither extreme. A middle vertex below it leaves the highest alone,
        // while one above or exactly on it leaves the lowest alone, so a middle vertex in the
        // plane becomes an end of the segment.
        lone = d[o[1]] < P ? 2 : 0;
    }
    // The edges A to Z and Z to B are the two that cross the plane. For heights 3, -1, 5 and P = 0
    // the order is 1, 0, 2 and vertex 1 is alone, so A is vertex 2 and B is vertex 0. The first
    // point lies 5/6 of the way from A to Z, the second 1/4 of the way from Z to B.
    const int iA = o[(lone + 2) % 3], iB = o[(lone + 1) % 3], iZ = o[lone];
    const CVector &A = *V[iA], &B = *V[iB], &Z = *V[iZ];
    const float dA = d[iA], dB = d[iB], dZ = d[iZ];
    list.count = 2;
    list.point[0] = A + (Z - A) * ((P - dA) / (dZ - dA));
    list.point[1] = Z + (B - Z) * ((P - dZ) / (dB - dZ));
    list.normal[0] = list.normal[1] = b.normal();
    clipTri(list, a);
}

// Intersects an endless line with the tube's endless, uncapped side by removing the part along the
// axis and solving a circle of radius R in the remaining plane. The axis must be of unit length
// for that removal to work. The roots are parameters along d and may be negative, behind p;
// halfLength only rules out a tube without length and does not limit the hits.
bool contactTubeLn(const SCollisionTube& tube, float extra, const float* p, const float* d, float& t0,
                   float& t1) {
    if (tube.halfLength <= 1.1920929e-6f || extra < 0.0f) return false;
    const float R = tube.radius + extra;
    const CVector D(d[0], d[1], d[2]);
    const CVector& ax = tube.axis;
    const CVector dp = D - ax * (D * ax);
    const float A = dp * dp;
    // A line running along the axis has no quadratic to solve and counts as a miss, even inside
    // the tube. It also keeps the divisions by 2A below away from zero.
    if (A <= kCollideFltEpsilon) return false;
    // Any point on the axis would serve as the reference, because the component along the axis is
    // taken out next.
    const CVector w = CVector(p[0], p[1], p[2]) - tube.p0;
    const CVector wp = w - ax * (w * ax);
    const float B = wp * dp;
    const float C = wp * wp - R * R;
    // B is half the usual linear coefficient, hence the factor 4 here and the 2B in the roots.
    // With R = 1, the axis along z, p = (-3,0,0) and d = (1,0,0), A = 1, B = -3 and C = 8, so disc
    // = 4 and s = 2, giving the roots 4 and 2.
    const float disc = 4.0f * (B * B - A * C);
    if (disc < 0.0f) return false;
    const float s = std::sqrt(disc);
    t0 = (s - 2.0f * B) / (2.0f * A);
    // A grazing line gets one root in t0, and t1 is set to a huge negative value to mark that
    // there is no second. In this case t1 is below t0, so callers must not assume the pair is
    // ordered.
    if (s < kCollideFltEpsilon) {
        t1 = -kCollideFltMax;
        return true;
    }
    const float other = (-2.0f * B - s) / (2.0f * A);
    // The larger root was computed first, so it moves to t1 and the smaller one becomes t0, where
    // the line enters.
    t1 = t0;
    t0 = other;
    return true;
}

// --- physics geoms from a model ------------------------------------------------------------

void matrixToOdeRotation(const CMatrix& m, float out[12]) {
    const float r[12] = {m.m0, m.m1, m.m2, 0.0f, m.m3, m.m4, m.m5, 0.0f, m.m6, m.m7, m.m8, 0.0f};
    for (int i = 0; i < 12; ++i) out[i] = r[i];
}

// The inverse of matrixToOdeRotation: elements 3, 7 and 11 are padding and are skipped.
CMatrix odeRotationToMatrix(const float* r) {
    return CMatrix{r[0], r[1], r[2], r[4], r[5], r[6], r[8], r[9], r[10]};
}

namespace {

// err may be null when the caller wants no message; otherwise it must hold at least kGeomErrorSize
// bytes, and longer text is cut to fit. Passing the text through %s keeps any percent sign in it
// literal.
void setError(char* err, const char* text) {
    if (err) std::snprintf(err, kGeomErrorSize, "%s", text);
}

// Whether token stands anywhere in name, ignoring case.
bool containsNoCase(const char* name, const char* token) {
    const size_t n = std::strlen(token);
    // The check of p[i] stops the comparison at the end of name, so a token longer than what is
    // left cannot read past the terminator. The casts matter because toupper is undefined for
    // negative char values.
    for (const char* p = name; *p; ++p) {
        size_t i = 0;
        while (i < n && p[i] &&
               std::toupper(static_cast<unsigned char>(p[i])) ==
                   std::toupper(static_cast<unsigned char>(token[i])))
            ++i;
        if (i == n) return true;
    }
    return false;
}

// "_NAME" or ".NAME".
bool hasSuffix(const char* name, const char* suffix) {
    // The mark may stand anywhere in the name and not just at its end, which lets one name carry a
    // shape and a material, as in "step_BOX_SLICK". Sixteen bytes hold the longest word used here,
    // CYLINDER, with its separator and terminator; a longer suffix would be cut and would match
    // too freely.
    char underscore[16], dot[16];
    std::snprintf(underscore, sizeof underscore, "_%s", suffix);
    std::snprintf(dot, sizeof dot, ".%s", suffix);
    return containsNoCase(name, underscore) || containsNoCase(name, dot);
}

// The stride is in bytes, not floats, hence the trip through a char pointer; 12 means tightly
// packed vertices.
CVector vertexAt(const float* vertices, int stride, int i) {
    const float* v = reinterpret_cast<const float*>(reinterpret_cast<const char*>(vertices) +
                                                    static_cast<ptrdiff_t>(i) * stride);
    return CVector(v[0], v[1], v[2]);
}

// A rotation whose columns are the three axes.
CMatrix fromColumns(const CVector& a0, const CVector& a1, const CVector& a2) {
    return CMatrix{a0.x, a1.x, a2.x, a0.y, a1.y, a2.y, a0.z, a1.z, a2.z};
}

// Twice the farthest reach of the vertices (three floats each) from centre
// along each axis: the box a hull answers game queries as.
CVector hullSize(const float* vertices, int vertexCount, const CVector& centre) {
    // The box is symmetric about centre, so the farther side decides. Vertices from -1 to 3 in x
    // about a centre at 0 reach 3 and give a width of 6.
    CVector reach(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < vertexCount; ++i) {
        const CVector d = vertexAt(vertices, 12, i) - centre;
        reach =
            CVector(max(reach.x, std::fabs(d.x)), max(reach.y, std::fabs(d.y)), max(reach.z, std::fabs(d.z)));
    }
    return reach * 2.0f;
}

// The vertices less a centre, three floats each; null when out of memory.
float* centredCopy(const float* vertices, int vertexCount, const CVector& centre) {
    // The caller owns the array and frees it with delete[]. Vertex order is kept, so the triangle
    // indices of the original still apply to the copy.
    float* copy = new (std::nothrow) float[static_cast<size_t>(vertexCount) * 3];
    if (!copy) return nullptr;
    for (int i = 0; i < vertexCount; ++i) {
        copy[3 * i] = vertices[3 * i] - centre.x;
        copy[3 * i + 1] = vertices[3 * i + 1] - centre.y;
        copy[3 * i + 2] = vertices[3 * i + 2] - centre.z;
    }
    return copy;
}

// A convex geom of the vertices less centre, or null with the message: a hull
// the convex geom could not build cleanly is destroyed, never used.
dxGeom* createConvexHull(dxSpace* space, const float* vertices, int vertexCount,
                         const unsigned short* indices, int triCount, const CVector& centre, char* err) {
    float* copy = centredCopy(vertices, vertexCount, centre);
    if (!copy) {
        setError(err, "Out of memory for convex hull");
        return nullptr;
    }
    // A local buffer receives the message, so CreateConvex has somewhere to write even when the
    // caller passed no err.
    char message[kGeomErrorSize] = "";
    bool failed = false;
    dxGeom* g = CreateConvex(space, copy, vertexCount, indices, triCount, message, &failed);
    delete[] copy;
    if (failed) {
        GeomDestroy(g);
        setError(err, message);
        return nullptr;
    }
    return g;
}

} // namespace

// Checks that no vertex stands in front of any face's plane by more than a tolerance. Each
// triangle is tested against each vertex, so the cost is the product of the two counts. Faces must
// be wound so that their normals point outward: with the opposite winding the far side of a solid
// hull would lie in front. No vertices at all passes without looking at the triangles.
bool validConvexHull(const float* vertices, int vertexCount, const unsigned short* indices, int triCount,
                     char* err) {
    if (vertexCount < 1) return true;
    CVector lo = vertexAt(vertices, 12, 0), hi = lo;
    for (int i = 1; i < vertexCount; ++i) {
        const CVector v = vertexAt(vertices, 12, i);
        lo = CVector(min(lo.x, v.x), min(lo.y, v.y), min(lo.z, v.z));
        hi = CVector(max(hi.x, v.x), max(hi.y, v.y), max(hi.z, v.z));
    }
    const CVector extent = hi - lo;
    // The tolerance grows with the part: a largest extent of 9 ft allows 0.02 * (1 + 9) = 0.2 ft.
    const float tolerance = 0.02f * (1.0f + max(extent.x, max(extent.y, extent.z)));
    for (int t = 0; t < triCount; ++t) {
        const unsigned short* tri = indices + 3 * t;
        // Indices are checked before the vertices are read, as they come straight from the mesh.
        if (tri[0] >= vertexCount || tri[1] >= vertexCount || tri[2] >= vertexCount) {
            if (err)
                std::snprintf(err, kGeomErrorSize, "Collision part triangle %d names a vertex beyond its %d",
                              t, vertexCount);
            return false;
        }
        const CVector v0 = vertexAt(vertices, 12, tri[0]);
        const CVector v1 = vertexAt(vertices, 12, tri[1]);
        const CVector v2 = vertexAt(vertices, 12, tri[2]);
        CVector n = (v1 - v0).crossProduct(v2 - v1);
        const float length = n.length();
        // Written as a negation so that a length that is not a number is skipped too, before the
        // division below.
        if (!(length > 0.0f)) continue; // a sliver faces nowhere
        n = n * (1.0f / length);
        const float d = n * v0;
        for (int i = 0; i < vertexCount; ++i) {
            const float excess = n * vertexAt(vertices, 12, i) - d;
            if (excess > tolerance) {
                if (err)
                    std::snprintf(
                        err, kGeomErrorSize,
                        "Collision part is not convex.  Vertex %d is %g ft out of spec.  Allowable limit "
                        "is %gft",
                        i, excess, tolerance);
                return false;
            }
        }
    }
    return true;
}

void SGeomInfo::setDefaults() {
    *this = SGeomInfo{};
}

// Takes the shape and the material from marks in the part's name. The table's order decides when
// several shapes appear, so BOX wins over CONVEX, and SLICK wins over STICKY. A name without a
// shape returns false and leaves the description untouched.
bool SGeomInfo::analyzePartName(const char* name) {
    static const struct {
        const char* suffix;
        EGeomType kind;
    } shapes[] = {{"BOX", eGeomTypeBox},
                  {"SPHERE", eGeomTypeSphere},
                  {"CYLINDER", eGeomTypeCylinder},
                  {"CAPSULE", eGeomTypeCapsule},
                  {"CONVEX", eGeomTypeConvex}};
    int found = -1;
    for (int i = 0; i < 5 && found < 0; ++i)
        if (hasSuffix(name, shapes[i].suffix)) found = i;
    if (found < 0) return false;
    kind = shapes[found].kind;
    material = eGeomMaterialDefault;
    if (hasSuffix(name, "SLICK"))
        material = eGeomMaterialSlick;
    else if (hasSuffix(name, "STICKY"))
        material = eGeomMaterialSticky;
    return true;
}

// The kind must be set first, normally by analyzePartName, because analyzeMesh measures
// differently for each shape. The ground type is taken over only once the measuring has succeeded.
bool SGeomInfo::analyzeCollisionMesh(const CCollisionMesh* mesh, char* err) {
    if (!analyzeMesh(mesh->vertices ? &mesh->vertices[0].x : nullptr, mesh->numVertices,
                     static_cast<int>(sizeof(CVector)), mesh->triangles, mesh->numTriangles, err))
        return false;
    groundType = mesh->code;
    return true;
}

bool SGeomInfo::analyzeMesh(const float* verts, int numVerts, int stride, const unsigned short* tris,
                            int numTris, char* err) {
    if (kind == eGeomTypeConvex) {
        // The hull's arrays are borrowed, not copied: this description and its copies are usable
        // only while the mesh lives. The total mass of 1 is arbitrary, since only the centre of
        // mass is read from m.
        vertexCount = numVerts;
        vertices = verts;
        triCount = numTris;
        indices = tris;
        Mass m;
        MassSetConvexTotal(&m, 1.0f, verts, numVerts, tris, numTris);
        centre = CVector(m.c[0], m.c[1], m.c[2]);
        // The hull's vertices lie three floats apart, whatever the stride.
        size = hullSize(verts, numVerts, centre);
        rotation = CMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
        return true;
    }

    // A box: the face directions met at vertex 0 are its axes.
    CVector axes[3];
    int axisCount = 0;
    for (int t = 0; numVerts > 0 && t < numTris; ++t) {
        const unsigned short* tri = tris + 3 * t;
        // Three faces meet at a box's corner, so the triangles touching vertex 0 are enough to
        // give the three directions. This relies on faces sharing their corner vertices; if each
        // face had its own, vertex 0 would give one direction and the mesh would be refused below.
        if (tri[0] != 0 && tri[1] != 0 && tri[2] != 0) continue;
        if (tri[0] >= numVerts || tri[1] >= numVerts || tri[2] >= numVerts) continue;
        const CVector v0 = vertexAt(verts, stride, tri[0]);
        const CVector v1 = vertexAt(verts, stride, tri[1]);
        const CVector v2 = vertexAt(verts, stride, tri[2]);
        CVector n = (v1 - v0).crossProduct(v2 - v1);
        const float length = n.length();
        // A sliver gives no direction; measured anyway it would become an axis.
        if (!(length > 0.0f)) continue;
        n = n * (1.0f / length);
        bool known = false;
        for (int a = 0; a < axisCount; ++a) {
            // The absolute value makes opposite normals count as one axis. Above 0.99, about 8
            // degrees apart or less, the direction is already known, as with the second triangle
            // of a face. Between 0.1 and 0.99 it is neither parallel nor square to the axis, and
            // the mesh is refused.
            const float c = std::fabs(n * axes[a]);
            if (c > 0.99f) {
                known = true;
                break;
            }
            if (c > 0.1f) {
                setError(err,
                         "Mesh isn't a simple box, it has a pair of faces that are neither perpendicular nor "
                         "parallel.");
                return false;
            }
        }
        if (known) continue;
        // A fourth direction that passed the test against all three known axes cannot belong to a
        // box.
        if (axisCount == 3) {
            setError(err, "Mesh isn't a simple box");
            return false;
        }
        axes[axisCount++] = n;
    }
    if (axisCount < 3) {
        setError(err, "Mesh isn't a simple box, it's probably a degenerate plane");
        return false;
    }
    // The measured normals may be several degrees off square, so exact axes are rebuilt from the
    // first two. a0 is kept, a2 is made square to both, and a1 = a2 x a0 completes a right-handed
    // set, so the matrix is a rotation and never a mirror. The third measured normal serves only
    // to prove that the mesh has depth.
    const CVector a0 = axes[0];
    CVector a2 = a0.crossProduct(axes[1]);
    a2.normalize();
    CVector a1 = a2.crossProduct(a0);
    a1.normalize();

    CVector lo(1e37f, 1e37f, 1e37f), hi(-1e37f, -1e37f, -1e37f);
    for (int i = 0; i < numVerts; ++i) {
        const CVector v = vertexAt(verts, stride, i);
        // Vertices are projected onto the box's own axes, so the extents are tight however the box
        // is turned in the model.
        const CVector l(v * a0, v * a1, v * a2);
        lo = CVector(min(lo.x, l.x), min(lo.y, l.y), min(lo.z, l.z));
        hi = CVector(max(hi.x, l.x), max(hi.y, l.y), max(hi.z, l.z));
    }
    const CVector mid = (lo + hi) * 0.5f;
    // mid is in the box's frame; summing the axes scaled by it brings the centre back to model
    // coordinates.
    centre = a0 * mid.x + a1 * mid.y + a2 * mid.z;
    // The floor of 0.1 equals the smallest size createGeom accepts, so a thin part is thickened
    // about its centre and not refused later.
    size = CVector(max(hi.x - lo.x, 0.1f), max(hi.y - lo.y, 0.1f), max(hi.z - lo.z, 0.1f));
    rotation = fromColumns(a0, a1, a2);

    switch (kind) {
    case eGeomTypeBox:
    case eGeomTypeSphere:
        return true;
    case eGeomTypeCapsule:
        // The capsule's long axis is its local z.
        if (size.x > size.y && size.x > size.z) {
            rotation = fromColumns(a2, -a1, a0);
            swap(size.x, size.z);
        } else if (size.y > size.z) {
            rotation = fromColumns(-a0, a2, a1);
            swap(size.y, size.z);
        }
        return true;
    case eGeomTypeCylinder: {
        // The cylinder's axis is its local y, the odd one out of the three extents.
        const float dxy = std::fabs(size.x - size.y);
        const float dxz = std::fabs(size.x - size.z);
        const float dyz = std::fabs(size.y - size.z);
        if (dxy < dxz && dxy < dyz) {
            rotation = fromColumns(-a0, a2, a1);
            swap(size.y, size.z);
        } else if (dxz < dxy && dxz < dyz) {
            // already along y
        } else if (dyz < dxy && dyz < dxz) {
            rotation = fromColumns(a1, a0, -a2);
            swap(size.x, size.y);
        } else {
            setError(err,
                     "Can't determine cylinder axis from box size.  (Box can't be a cube.  Yes, this is a "
                     "kludge.)");
            return false;
        }
        // The section is made a true circle of the larger diameter, so the cylinder is not
        // narrower than the part.
        size.x = size.z = max(size.x, size.z);
        return true;
    }
    default:
        setError(err, "BUG: bogus shape.");
        return false;
    }
}

// Reads one fixed-size record of little-endian 32-bit words. The fields are filled only after the
// whole record has arrived, so a short or failed read returns false with the defaults in place.
bool SGeomInfo::loadBinary(CInStream& in) {
    setDefaults();
    unsigned char record[kBinarySize];
    int have = 0;
    // A stream may deliver fewer bytes than asked for, so reading goes on until the record is
    // full; zero or a negative count ends it as a failure.
    while (have < kBinarySize) {
        const int got = in.read(record + have, kBinarySize - have);
        if (got <= 0) return false;
        have += got;
    }
    auto word = [&](int offset) {
        uint32_t v;
        std::memcpy(&v, record + offset, 4);
        return byteorder::fromLittle32<std::endian::native>(v);
    };
    // Floats travel as their bit patterns, so the byte order is settled on the integer first and
    // the bits are reinterpreted afterwards.
    auto real = [&](int offset) { return std::bit_cast<float>(word(offset)); };
    kind = static_cast<int32_t>(word(0));
    centre = CVector(real(4), real(8), real(12));
    size = CVector(real(16), real(20), real(24));
    rotation =
        CMatrix{real(28), real(32), real(36), real(40), real(44), real(48), real(52), real(56), real(60)};
    groundType = static_cast<int32_t>(word(64));
    material = static_cast<int32_t>(word(68));
    return true;
}

// Builds the geom about its own origin and leaves its placement to createTransform or to the
// caller. kMargin is added to the measured sizes of the primitive shapes, while a hull is built
// from its vertices as they are. The caller owns the result; null means failure, with the reason
// in err.
dxGeom* SGeomInfo::createGeom(dxSpace* space, int category, int collide, char* err) const {
    // A convex hull's size is measured, not given. Written to refuse what is
    // not a number as well.
    const float lo = 0.1f, hi = 99999.9f;
    auto inRange = [&](float v) { return v >= lo && v <= hi; };
    if (kind != eGeomTypeConvex && !(inRange(size.x) && inRange(size.y) && inRange(size.z))) {
        if (err) std::snprintf(err, kGeomErrorSize, "Invalid size: %g,%g,%g", size.x, size.y, size.z);
        return nullptr;
    }
    dxGeom* g = nullptr;
    switch (kind) {
    case eGeomTypeSphere:
        g = CreateSphere(space, 0.5f * size.x + kMargin);
        break;
    case eGeomTypeCapsule: {
        const float radius = 0.5f * size.x + kMargin;
        // The length covers only the straight part between the round caps, so the diameter comes
        // off the full length. A size of 2 in x and 6 in z gives 4 plus kMargin. A box nearly as
        // wide as it is long leaves too little and is refused below.
        const float length = kMargin + size.z - size.x;
        if (radius < 0.1f || length < 0.1f) {
            if (err)
                std::snprintf(err, kGeomErrorSize, "Invalid bounding box for capsule: X:%f Y:%f Z:%f", size.x,
                              size.y, size.z);
            return nullptr;
        }
        g = CreateCapsule(space, radius, length);
        break;
    }
    case eGeomTypeCylinder:
        g = CreateCylinder(space, 0.5f * size.x + kMargin, kMargin + size.y);
        break;
    case eGeomTypeConvex:
        // Only a description measured from a model's part carries a hull.
        if (!vertices || !indices || vertexCount < 1 || triCount < 1) {
            setError(err, "Convex geom without a collision part");
            return nullptr;
        }
        if (!validConvexHull(vertices, vertexCount, indices, triCount, err)) return nullptr;
        g = createConvexHull(space, vertices, vertexCount, indices, triCount, centre, err);
        if (!g) return nullptr;
        break;
    default:
        g = CreateBox(space, kMargin + size.x, kMargin + size.y, kMargin + size.z);
        break;
    }
    GeomSetMaterial(g, static_cast<EGeomMaterial>(material));
    GeomSetGroundType(g, groundType);
    GeomSetCategoryBits(g, static_cast<unsigned>(category));
    GeomSetCollideBits(g, static_cast<unsigned>(collide));
    return g;
}

// Places the geom within its body at the part's centre and rotation. For a hull, this puts back
// the centre that createConvexHull subtracted from the vertices.
void SGeomInfo::createTransform(dxGeom* geom) const {
    float pos[3] = {centre.x, centre.y, centre.z};
    float r[12];
    matrixToOdeRotation(rotation, r);
    GeomCreateTransform(geom, pos, r);
}

// Computes the mass in model coordinates from the measured sizes, without the kMargin that
// createGeom adds to the shapes. The direction numbers follow ODE, where 2 is y and 3 is z,
// matching the axes analyzeMesh chose for cylinders and capsules.
void SGeomInfo::getMass(Mass* mass, float density) const {
    switch (kind) {
    case eGeomTypeSphere:
        MassSetSphere(mass, density, 0.5f * size.x);
        break;
    case eGeomTypeCapsule:
        MassSetCapsule(mass, density, 3, 0.5f * size.x, size.z - size.x);
        break;
    case eGeomTypeCylinder:
        MassSetCylinder(mass, density, 2, 0.5f * size.x, size.y);
        break;
    case eGeomTypeConvex: {
        // The inertia stays about the model's origin, where the hull's vertices
        // are measured from.
        MassSetConvex(mass, density, vertices, vertexCount, indices, triCount);
        const float c[3] = {mass->c[0], mass->c[1], mass->c[2]};
        // The centre is cleared first because MassTranslate moves the centre by the offset it is
        // given; left in place, it would be counted twice. The early return skips the rotation and
        // offset below, which the hull's vertices already include.
        mass->c[0] = mass->c[1] = mass->c[2] = 0.0f;
        MassTranslate(mass, c[0], c[1], c[2]);
        return;
    }
    default:
        MassSetBox(mass, density, size.x, size.y, size.z);
        break;
    }
    float r[12];
    matrixToOdeRotation(rotation, r);
    // Rotation comes before translation: turning the mass after moving it would swing its centre
    // around the model's origin.
    MassRotate(mass, r);
    MassTranslate(mass, centre.x, centre.y, centre.z);
}

// Destroys the geoms and returns the container to empty, so it can be called repeatedly and at the
// start of each setup. Null entries are skipped because setup may give up with only part of the
// array filled.
void CGeomContainer::freeMemory() {
    if (singleGeom) GeomDestroy(singleGeom);
    singleGeom = nullptr;
    for (int i = 0; i < geomCount; ++i)
        if (geoms[i]) GeomDestroy(geoms[i]);
    delete[] geoms;
    delete[] sizes;
    geoms = nullptr;
    sizes = nullptr;
    geomCount = 0;
}

void CGeomContainer::allocMemory(int count) {
    // The trailing parentheses start each pointer as null, which is what lets freeMemory run after
    // a setup that failed halfway. Existing arrays are not released here, so freeMemory must come
    // first.
    geoms = new (std::nothrow) dxGeom*[count]();
    sizes = new (std::nothrow) CVector[count]();
    if (!geoms || !sizes) GTFO("CGeomContainer::setup - Out of memory");
    geomCount = count;
}

bool CGeomContainer::setup(CModelInstance* model, dxBody* body, float mass, EGeomType type,
                           const CBoundingBox3D& box, int category, int collide, CVector* centre, char* err) {
    // A missing instance becomes a missing model. The shapes measured from the box do not need
    // one, and the types that need collision parts report an error.
    return setup(model ? model->getModelPtr() : nullptr, body, mass, type, box, category, collide, centre,
                 err);
}

// singleGeom must already exist. The mass is read only when there is a body, so a caller without
// one may pass it unfilled.
void CGeomContainer::attachHull(dxBody* body, const Mass& mass, int category, int collide) {
    if (body) {
        GeomSetBody(singleGeom, body);
        BodySetMass(body, &mass);
    }
    GeomSetCategoryBits(singleGeom, static_cast<unsigned>(category));
    GeomSetCollideBits(singleGeom, static_cast<unsigned>(collide));
}

bool CGeomContainer::setup(const CModel* model, dxBody* body, float mass, EGeomType type,
                           const CBoundingBox3D& box, int category, int collide, CVector* centre, char* err) {
    // Old geoms go before anything can fail, so an unsuccessful setup leaves the container empty
    // rather than with its previous shape.
    freeMemory();
    if (centre) centre->zero();
    SGeomInfo info;
    switch (type) {
    case eGeomTypeBox:
    case eGeomTypeSphere:
    case eGeomTypeCapsule:
    case eGeomTypeCylinder:
        info.kind = type;
        info.size = box.size();
        info.centre = box.center();
        return setup(1, &info, body, mass, category, collide, centre, err);
    case eGeomTypeCollisionParts: {
        // One geom per part whose name gives a shape.
        constexpr int kMaxGeoms = 31;
        SGeomInfo infos[kMaxGeoms];
        int count = 0;
        const int parts = model ? model->collisionPartCount : 0;
        for (int i = 0; i < parts; ++i) {
            // Collision parts are named after the ordinary parts in the same numbering: with 5
            // ordinary parts, collision part 2 has name 7. The mesh itself is fetched by the
            // collision index alone.
            const char* name = model->getPartName(model->parts.count + i);
            SGeomInfo candidate;
            if (!candidate.analyzePartName(name)) continue;
            // Only parts with a shape in their name count towards the limit, so the error comes at
            // the 32nd such part.
            if (count == kMaxGeoms) {
                setError(err, "Too many geoms");
                return false;
            }
            // The part's message is kept apart so that err can name the part it came from.
            char message[kGeomErrorSize] = "";
            if (!candidate.analyzeCollisionMesh(model->getCollisionPartByIndex(i), message)) {
                if (err) std::snprintf(err, kGeomErrorSize, "Error with part '%s'.  %s", name, message);
                return false;
            }
            infos[count++] = candidate;
        }
        return setup(count, infos, body, mass, category, collide, centre, err);
    }
    case eGeomTypeConvex: {
        // The hull is centred on its centre of mass, where the body's origin goes.
        if (!model || model->collisionPartCount != 1) {
            setError(err, "Can't find single collision part for convex hull");
            return false;
        }
        const CCollisionMesh* part = model->getCollisionPartByIndex(0);
        const float* verts = part->vertices ? &part->vertices[0].x : nullptr;
        if (!validConvexHull(verts, part->numVertices, part->triangles, part->numTriangles, err))
            return false;
        Mass m;
        MassSetConvexTotal(&m, mass, verts, part->numVertices, part->triangles, part->numTriangles);
        const CVector c(m.c[0], m.c[1], m.c[2]);
        singleGeom = createConvexHull(gPhysics ? gPhysics->space : nullptr, verts, part->numVertices,
                                      part->triangles, part->numTriangles, c, err);
        if (!singleGeom) return false;
        // The caller learns how far the hull was shifted, which it needs to line the model up with
        // the body.
        if (centre) *centre = c;
        singleSize = hullSize(verts, part->numVertices, c);
        attachHull(body, m, category, collide);
        return true;
    }
    case eGeomTypeFirstCollisionPart: {
        // The first part's hull as stored: the body's origin stays the model's.
        const CCollisionMesh* part =
            model && model->collisionPartCount > 0 ? model->getCollisionPartByIndex(0) : nullptr;
        if (!part) {
            setError(err, "ODE Mesh - No Collision Parts in Model");
            return false;
        }
        const float* verts = part->vertices ? &part->vertices[0].x : nullptr;
        singleGeom = createConvexHull(gPhysics ? gPhysics->space : nullptr, verts, part->numVertices,
                                      part->triangles, part->numTriangles, CVector(0.0f, 0.0f, 0.0f), err);
        if (!singleGeom) return false;
        singleSize = hullSize(verts, part->numVertices, CVector(0.0f, 0.0f, 0.0f));
        Mass m;
        if (body) MassSetConvexTotal(&m, mass, verts, part->numVertices, part->triangles, part->numTriangles);
        attachHull(body, m, category, collide);
        return true;
    }
    default:
        // Any other type leaves the container without geoms and still counts as success.
        return true;
    }
}

// Builds the geoms, places them around their common centre of mass and gives the body the
// requested total mass. Densities are all 1 while adding up, so parts weigh in by volume. *centre
// receives the point of the model that now lies at the body's origin, and stays zero on failure.
bool CGeomContainer::setup(int count, const SGeomInfo* infos, dxBody* body, float mass, int category,
                           int collide, CVector* centre, char* err) {
    freeMemory();
    if (centre) centre->zero();
    if (count < 1) {
        setError(err, "Must have at least one geom");
        return false;
    }
    dxSpace* space = gPhysics ? gPhysics->space : nullptr;
    Mass total;
    CVector c(0.0f, 0.0f, 0.0f);
    // A lone part turned by less than about 2.5 degrees (each axis within 0.001
    // of the body's by its dot product) is carried at the body's origin as it
    // stands, without a transform: the small turn is dropped.
    CMatrix identity;
    identity.identity();
    if (count == 1 && infos[0].rotation.isEqualToWithinTolerance(identity, 0.001f)) {
        singleGeom = infos[0].createGeom(space, category, collide, err);
        if (!singleGeom) return false;
        infos[0].getMass(&total, 1.0f);
        if (body) GeomSetBody(singleGeom, body);
        // The geom sits at the body's origin, so the part's own centre is the whole offset between
        // model and body.
        c = infos[0].centre;
        singleSize = infos[0].size;
    } else {
        allocMemory(count);
        MassSetZero(&total);
        for (int i = 0; i < count; ++i) {
            dxGeom* g = infos[i].createGeom(space, category, collide, err);
            if (!g) {
                // One part that cannot be built discards those already made, so a half-built shape
                // is not left behind.
                freeMemory();
                return false;
            }
            geoms[i] = g;
            infos[i].createTransform(g);
            if (body) GeomSetBody(g, body);
            Mass m;
            infos[i].getMass(&m, 1.0f);
            MassAdd(&total, &m);
            sizes[i] = infos[i].size;
        }
        // The common centre is known only after all parts are added, so the transforms are first
        // set in model coordinates and moved here. Two equal boxes at x = 0 and x = 4 give c.x = 2
        // and end at -2 and 2.
        c = CVector(total.c[0], total.c[1], total.c[2]);
        for (int i = 0; i < count; ++i) {
            const float* p = GeomGetTransformPosition(geoms[i]);
            GeomSetTransformPosition(geoms[i], p[0] - c.x, p[1] - c.y, p[2] - c.z);
        }
    }
    if (centre) *centre = c;
    if (body) {
        // The mass is first moved so that its centre is the body's origin, as the geoms were, then
        // scaled from the unit-density total to the mass asked for.
        MassTranslate(&total, -total.c[0], -total.c[1], -total.c[2]);
        MassAdjust(&total, mass);
        BodySetMass(body, &total);
    }
    return true;
}

void CGeomContainer::setActor(CActor* actor) {
    forEachGeom([&](dxGeom* g) { GeomSetActor(g, actor); });
}
void CGeomContainer::setGroundType(int groundType) {
    forEachGeom([&](dxGeom* g) { GeomSetGroundType(g, groundType); });
}
void CGeomContainer::setMaterial(EGeomMaterial material) {
    forEachGeom([&](dxGeom* g) { GeomSetMaterial(g, material); });
}
void CGeomContainer::enable() {
    forEachGeom([](dxGeom* g) { GeomEnable(g); });
}
void CGeomContainer::disable() {
    forEachGeom([](dxGeom* g) { GeomDisable(g); });
}
// All geoms get the same position: each part's offset is held in its transform, so it must not be
// added here.
void CGeomContainer::setPosition(const CVector& p) {
    forEachGeom([&](dxGeom* g) { GeomSetPosition(g, p.x, p.y, p.z); });
}
void CGeomContainer::setRotation(const CMatrix& m) {
    float r[12];
    matrixToOdeRotation(m, r);
    forEachGeom([&](dxGeom* g) { GeomSetRotation(g, r); });
}
void CGeomContainer::setBody(dxBody* body) {
    forEachGeom([&](dxGeom* g) { GeomSetBody(g, body); });
}
void CGeomContainer::setNotifyContext(void* context) {
    forEachGeom([&](dxGeom* g) { GeomSetNotifyContext(g, context); });
}
void CGeomContainer::setNotifyContactCallback(void (*callback)(void*, const dxJointContactGroup*)) {
    forEachGeom([&](dxGeom* g) { GeomSetNotifyContactCallback(g, callback); });
}
void CGeomContainer::setCollideFilterCallback(bool (*callback)(void*, dxGeom*, dxGeom*)) {
    forEachGeom([&](dxGeom* g) { GeomSetCollideFilterCallback(g, callback); });
}
void CGeomContainer::setCollideBits(unsigned bits) {
    forEachGeom([&](dxGeom* g) { GeomSetCollideBits(g, bits); });
}

int CGeomContainer::getSizeInBytes() const {
    int bytes = static_cast<int>(sizeof(*this));
    if (singleGeom) bytes += GeomGetSizeInBytes(singleGeom);
    for (int i = 0; i < geomCount; ++i) bytes += GeomGetSizeInBytes(geoms[i]);
    return bytes;
}

// Tests the query against the geoms in turn, using boxes of the measured sizes centred on each
// geom. The context names the part and ground type under test, and the caller's values are put
// back at the end, so containers can share one query.
bool CGeomContainer::collideWithMe(CCollisionInfo& info) {
    const int32_t savedPart = info.context.part;
    const int32_t savedGround = info.context.groundType;
    bool hit = false;
    for (int i = 0; i < getGeomCount(); ++i) {
        dxGeom* g = getGeom(i);
        const CVector& s = singleGeom ? singleSize : sizes[i];
        const CBoundingBox3D local{s * -0.5f, s * 0.5f};
        info.context.part = i;
        info.context.groundType = GeomGetGroundType(g);
        if (collideGeom(g, GeomGetPosition(g), GeomGetRotation(g), info, local)) {
            hit = true;
            // Without stopAtFirstHit the loop goes on after a hit, since a later part may be
            // struck as well.
            if (info.stopAtFirstHit) break;
        }
    }
    info.context.part = savedPart;
    info.context.groundType = savedGround;
    return hit;
}

// Moves the query into the geom's frame, tests it there and carries the result back. Only a ray
// against a convex geom meets the true hull; other queries, and rays against other shapes or with
// a null geom, are answered by localBox, so a sphere behaves as its box.
bool CGeomContainer::collideGeom(dxGeom* geom, const float* pos, const float* rot, CCollisionInfo& info,
                                 const CBoundingBox3D& localBox) {
    const CVector p(pos[0], pos[1], pos[2]);
    const CMatrix m = odeRotationToMatrix(rot);
    CScratchQuery local;
    info.instance(p, m, local.get());
    if (geom && GeomGetClass(geom) == kConvexClass && local->primitiveType == eCollisionPrimRay) {
        CVector* verts;
        int vertCount, faceCount, edgeCount;
        unsigned char(*faces)[16];
        SCollisionConvexHull::SEdge* edges;
        CVector c;
        GeomConvexGetParamsLocal(geom, &verts, &vertCount, &faces, &faceCount, &edges, &edgeCount, &c);
        // A hull lacking any of its arrays counts as a miss and does not fall back to the box.
        if (!verts || !vertCount || !faces || !faceCount || !edges || !edgeCount) return false;
        SCollisionConvexHull hull;
        hull.constructorConvexHull();
        hull.setupConvexHull(c, verts, vertCount, faces, faceCount, edges, edgeCount);
        const int hit = local->rayIntersectConvexHull(local->ray, hull);
        // The hull is released before the result is looked at, so that both hit and miss pass
        // through it.
        hull.destructorConvexHull();
        if (!hit) return false;
    } else if (!local->intersectBox(localBox)) {
        return false;
    }
    // Reached only after a hit: a miss returns earlier and carries nothing back to info.
    info.instanceRestore(p, m, *local);
    return true;
}

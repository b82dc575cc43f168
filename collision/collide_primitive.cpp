// The plain shape records of the collision library.

#include "collision/collide_primitive.h"

#include <cmath>
#include <initializer_list>

#include "collision/collide_utils.h"
#include "core/xform.h"
#include "physics/collision_convex.h"
#include "core/run.h"

namespace {

// Every swept box is widened by this much besides the shape's radius.
constexpr float kBoxMargin = 0.05f;

// The matrix is stored by rows with a stride of four floats, so column 1 is elements 1, 5 and 9.
CVector column(const float* rot, int k) {
    return {rot[k], rot[4 + k], rot[8 + k]};
}

} // namespace

// ---------------------------------------------------------------------------
// Triangles

bool SCollisionTri::computeNormal() {
    const CVector e0 = V1 - V0;
    const CVector e1 = V2 - V1;
    CVector n = e0.crossProduct(e1);
    // Dividing both sides by the edge lengths leaves the squared sine of the corner angle, so the
    // test does not depend on the triangle's size. A zero-length edge gives 0 > 0 and fails.
    if (n.lengthSq() > kCollideFltEpsilon * e0.lengthSq() * e1.lengthSq()) {
        collide_Normalize(n);
        setNormal(n);
        return true;
    }
    // The normal is cleared so that a failed call does not leave a stale one behind.
    setNormal(vzero);
    return false;
}

bool computeNormal(SCollisionTri& tri) {
    return tri.computeNormal();
}

// Projects the triangle and p along the largest component of the stored normal, which must
// therefore be current, and solves for p in the two edges. Height above the plane is not tested,
// and points on an edge count as inside. For (0,0,0), (4,0,0), (0,4,0) and p = (1,2,9), z is
// dropped, det is 16, s is 0.25 and t is 0.5, so p is inside.
bool SCollisionTri::containsPoint(const CVector& p) const {
    const float ax = std::fabs(nx), ay = std::fabs(ny), az = std::fabs(nz);
    // The two coordinates kept once the dominant axis is dropped (0 x, 1 y, 2 z).
    int ia, ib;
    if (ax > ay) {
        if (ax > az)
            ia = 1, ib = 2;
        else
            ia = 0, ib = 1;
    } else if (ay > az) {
        ia = 0, ib = 2;
    } else {
        ia = 0, ib = 1;
    }
    auto c = [](const CVector& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; };
    const CVector e1 = V1 - V0, e2 = V2 - V0, q = p - V0;
    const float det = c(e1, ia) * c(e2, ib) - c(e1, ib) * c(e2, ia);
    // A triangle with no area in the projection contains nothing. The sign of det follows the
    // winding, and the divisions below cancel it.
    if (det == 0.0f) return false;
    const float s = (c(q, ia) * c(e2, ib) - c(q, ib) * c(e2, ia)) / det;
    const float t = (c(e1, ia) * c(q, ib) - c(e1, ib) * c(q, ia)) / det;
    return s >= 0.0f && t >= 0.0f && 1.0f - s - t >= 0.0f;
}

// True for an edge shorter than half an inch, an area under half a square inch, or a stored normal
// that is not close to unit length. The zero normal that computeNormal leaves on failure is caught
// by the last test.
bool SCollisionTri::isSuspicious() const {
    constexpr float kMinEdgeSq = 0.0017361112f; // (1/24 ft)²
    constexpr float kMinArea = 0.0034722222f;   // 1/288 ft²
    const CVector e0 = V1 - V0, e1 = V2 - V1, e2 = V0 - V2;
    if (e0.lengthSq() < kMinEdgeSq || e1.lengthSq() < kMinEdgeSq || e2.lengthSq() < kMinEdgeSq) return true;
    // Catches slivers whose edges are all long enough: a base of 1 ft with a height of 0.005 ft
    // has an area of only 0.0025.
    if (0.5f * e0.crossProduct(e1).length() < kMinArea) return true;
    return std::fabs(normal().lengthSq() - 1.0f) > 0.1f;
}

void SCollisionTri::zero() {
    V0.zero();
    V1.zero();
    V2.zero();
    nx = ny = nz = 0.0f;
}

// ---------------------------------------------------------------------------
// Rays, spheres, tubes, particles

void SCollisionRay::setup(const float* s, const float* e) {
    start = {s[0], s[1], s[2]};
    end = {e[0], e[1], e[2]};
    delta = end - start;
    dir = delta;
    // collide_Normalize scales dir in place and returns the length it had, while delta keeps the
    // full vector.
    length = collide_Normalize(dir);
}

// Points have pos subtracted before they are rotated; delta and dir are only rotated. The length
// is carried over because a rotation does not change it.
void SCollisionRay::instance(const SCollisionRay& src, const CVector& pos, const CMatrix& rot) {
    start = rot.xformI2B(src.start - pos);
    end = rot.xformI2B(src.end - pos);
    delta = rot.xformI2B(src.delta);
    dir = rot.xformI2B(src.dir);
    length = src.length;
}

void SCollisionSphere::setup(const float* c, float r) {
    centre = {c[0], c[1], c[2]};
    radius = r;
    radiusSq = r * r;
}

void SCollisionSphere::instance(const SCollisionSphere& src, const CVector& pos, const CMatrix& rot) {
    centre = rot.xformI2B(src.centre - pos);
    radius = src.radius;
    radiusSq = src.radiusSq;
}

void SCollisionSphere::calcBoundingBox(CBoundingBox3D& box, float t, const CVector& d) const {
    box.empty();
    box.add(centre);
    // The motion is a straight line, so the two end positions bound the whole sweep. At t of zero
    // or less only the start counts.
    if (t > 0.0f) box.add(centre + d * t);
    box.expand(radius + kBoxMargin);
}

void SCollisionTube::instance(const SCollisionTube& src, const CVector& pos, const CMatrix& rot) {
    p0 = rot.xformI2B(src.p0 - pos);
    radius = src.radius;
    axisVec = rot.xformI2B(src.axisVec);
    halfLength = src.halfLength;
    axis = rot.xformI2B(src.axis);
    radiusSq = src.radiusSq;
    xAxis = rot.xformI2B(src.xAxis);
    yAxis = rot.xformI2B(src.yAxis);
}

void SCollisionTube::setupFromGeom(const float* pos, const float* rot, float length, float r, int axisColumn,
                                   int xColumn, int yColumn) {
    axis = column(rot, axisColumn);
    // The geom's position is the middle of the tube, while p0 is one end. With length 4, the
    // middle at z = 10 and the axis along +z, p0 is at z = 8 and p0 + axisVec at z = 12.
    p0 = CVector(pos[0], pos[1], pos[2]) - axis * (length * 0.5f);
    radius = r;
    axisVec = axis * length;
    halfLength = length * 0.5f;
    radiusSq = r * r;
    xAxis = column(rot, xColumn);
    yAxis = column(rot, yColumn);
}

void SCollisionTube::calcBoundingBox(CBoundingBox3D& box) const {
    box.empty();
    box.add(p0);
    box.add(p0 + axisVec);
    // Growing by the radius in every direction also covers round ends, so the box is larger than a
    // flat-ended tube needs.
    box.expand(radius + kBoxMargin);
}

void SCollisionCapsule::setup(const float* a, const float* b, float r) {
    p0 = {a[0], a[1], a[2]};
    radius = r;
    axisVec = CVector(b[0], b[1], b[2]) - p0;
    axis = axisVec;
    // axisVec keeps the full length, while axis is made unit length here and then gives the
    // direction from which the two cross axes are built.
    halfLength = 0.5f * collide_Normalize(axis);
    radiusSq = r * r;
    CMatrix look;
    look.setupToLookInDirection(axis);
    xAxis = look.getBodyXAxisInInertialSpace();
    yAxis = look.getBodyYAxisInInertialSpace();
}

void SCollisionCapsule::setupODE(const float* pos, const float* rot, float length, float r) {
    // The capsule's long axis is the third column of the rotation; the cylinder's setupODE uses
    // the second.
    setupFromGeom(pos, rot, length, r, 2, 0, 1);
}

void SCollisionCapsule::calcBoundingBox(CBoundingBox3D& box, float t, const CVector& d) const {
    const CVector p1 = p0 + axisVec;
    const CVector m = d * t;
    box.empty();
    box.add(p0);
    box.add(p1);
    box.add(p0 + m);
    box.add(p1 + m);
    box.expand(radius + kBoxMargin);
}

void SCollisionCylinder::setupODE(const float* pos, const float* rot, float length, float r) {
    setupFromGeom(pos, rot, length, r, 1, 0, 2);
}

void SCollisionParticle::setup(const CVector& p_, const CVector& v_, const CVector& a_) {
    p = p_;
    v = v_;
    a = a_;
}

void SCollisionParticle::instance(const SCollisionParticle& src, const CVector& pos, const CMatrix& rot) {
    p = rot.xformI2B(src.p - pos);
    v = rot.xformI2B(src.v);
    a = rot.xformI2B(src.a);
}

CVector SCollisionParticle::positionAt(float s) const {
    return p + v * s + a * (0.5f * s * s);
}

// On each axis the path is a parabola, so its extremes lie at the two ends or where the speed
// reaches zero. Unlike the sphere and tube boxes, this one gets no margin.
void SCollisionParticle::calcBoundingBox(CBoundingBox3D& box, float t) const {
    box.empty();
    box.add(p);
    box.add(positionAt(t));
    // The components are walked as arrays, which relies on x, y and z lying next to each other in
    // memory.
    float* lo = &box.min.x;
    float* hi = &box.max.x;
    const float* pk = &p.x;
    const float* vk = &v.x;
    const float* ak = &a.x;
    for (int k = 0; k < 3; ++k) {
        // Only a speed and acceleration of opposite sign can turn the path back. Skipping a zero
        // product also keeps the division below away from a zero acceleration.
        if (vk[k] * ak[k] >= 0.0f) continue;
        // The path turns back on this axis at s.
        const float s = -vk[k] / ak[k];
        if (s <= 0.0f || s >= t) continue;
        // With p = 0, v = 4, a = -2 and t = 3, the turn comes at s = 2 and reaches 4, while the
        // end point is only at 3.
        const float turn = pk[k] + vk[k] * s + 0.5f * ak[k] * s * s;
        if (turn < lo[k])
            lo[k] = turn;
        else if (turn > hi[k])
            hi[k] = turn;
    }
}

// ---------------------------------------------------------------------------
// Boxes

void getBoxVertex(float& x, float& y, float& z, const SBaseBox& box, int i) {
    // The bits of i choose the side on each axis, set for plus and clear for minus: i = 5 is
    // +axis0, -axis1, +axis2.
    const CVector a0 = box.axis0 * ((i & 1) ? box.half0 : -box.half0);
    const CVector a1 = box.axis1 * ((i & 2) ? box.half1 : -box.half1);
    const CVector a2 = box.axis2 * ((i & 4) ? box.half2 : -box.half2);
    const CVector v = box.centre + a0 + a1 + a2;
    x = v.x;
    y = v.y;
    z = v.z;
}

// The sides are full lengths, stored as halves. The columns of rot become the box's axes.
void SCollisionBox::setupODE(const float* pos, const float* rot, const float* sides) {
    axis0 = column(rot, 0);
    half0 = sides[0] * 0.5f;
    axis1 = column(rot, 1);
    half1 = sides[1] * 0.5f;
    axis2 = column(rot, 2);
    half2 = sides[2] * 0.5f;
    centre = {pos[0], pos[1], pos[2]};
}

void SCollisionBox::instance(const SCollisionBox& src, const CVector& pos, const CMatrix& rot) {
    axis0 = rot.xformI2B(src.axis0);
    half0 = src.half0;
    axis1 = rot.xformI2B(src.axis1);
    half1 = src.half1;
    axis2 = rot.xformI2B(src.axis2);
    half2 = src.half2;
    centre = rot.xformI2B(src.centre - pos);
}

// Writes 24 floats, three per corner, in the bit order of getBoxVertex.
void SCollisionBox::computeVertices(float* out) const {
    for (int i = 0; i < 8; ++i) getBoxVertex(out[3 * i], out[3 * i + 1], out[3 * i + 2], *this, i);
}

void SCollisionBox::calcBoundingBox(CBoundingBox3D& box) const {
    float v[24];
    computeVertices(v);
    box.empty();
    for (int i = 0; i < 8; ++i) box.add(CVector(v[3 * i], v[3 * i + 1], v[3 * i + 2]));
    box.expand(kBoxMargin);
}

// Returns 1 outside, 0 within 0.01 of the surface and -1 inside, comparing p with the box's extent
// along each axis. With the centre at 0 and a half size of 1, a coordinate of 1.02 gives 1, and
// 1.005 gives 0 if the other axes do not put p outside.
int SCollisionBox::containsPoint(const CVector& p) const {
    constexpr float kTolerance = 0.01f;
    int answer = -1;
    for (int k = 0; k < 3; ++k) {
        const float c = centre * axis(k);
        const float d = p * axis(k);
        const float h = half(k);
        if (d > c + h + kTolerance || d < c - h - kTolerance) return 1;
        // This cannot return yet, because a later axis may still show that p is outside.
        if (d > c + h - kTolerance || d < c - h + kTolerance) answer = 0;
    }
    return answer;
}

// Finds the face whose outward normal points most directly against dir. Faces are numbered 2k for
// the minus side of axis k and 2k + 1 for the plus side. For dir along -axis2 the answer is face
// 5, with normal +axis2 and dot -1. A zero dir leaves face 0 with normal -axis0.
int SCollisionBox::mostParallelFace(const CVector& dir, float& dot, CVector* normal) const {
    dot = 0.0f;
    int best = 0;
    if (normal) *normal = -axis0;
    for (int k = 0; k < 3; ++k) {
        const float d = dir * axis(k);
        const int face = d < 0.0f ? 2 * k + 1 : 2 * k;
        const float value = d < 0.0f ? d : -d;
        if (value < dot) {
            dot = value;
            best = face;
            if (normal) *normal = d < 0.0f ? axis(k) : -axis(k);
        }
    }
    return best;
}

// ---------------------------------------------------------------------------
// Collide meshes

const uint16_t SCollisionCollideMesh::kBoxTri[36] = {0, 2, 3, 0, 3, 1, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5,
                                                     0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 5, 7, 6, 5, 6, 4};

// The vertices pointer refers to this object's own corners array, so the setup must stay alive
// while it is used. kBoxTri picks corners by number and depends on the order of box.corner.
SCollisionCollideMesh::SMeshSetup::SMeshSetup(const CBoundingBox3D& box)
    : vertices(corners), vertexCount(8), indices(kBoxTri), triCount(12) {
    for (int i = 0; i < 8; ++i) corners[i] = box.corner(i);
}

// Sets a blank state without freeing anything, so a mesh that already holds faces goes through
// reset instead. A motion of -1 is neither still nor linear, so it must be set before
// calcBoundingBox visits a face.
void SCollisionCollideMesh::constructor() {
    motion = -1;
    delta.zero();
    faceCount = 0;
    faces = nullptr;
}

void SCollisionCollideMesh::reset() {
    delete[] faces;
    constructor();
}

void SCollisionCollideMesh::resize(int count, bool) {
    if (faces && faceCount >= count) return;
    delete[] faces;
    // Growing drops the old faces instead of copying them, so the caller fills the array
    // afterwards. A count of zero still allocates one element, leaving faces non-null with
    // faceCount at 0.
    faces = new SFaceStart[count > 0 ? count : 1];
    faceCount = count > 0 ? count : 0;
}

void SCollisionCollideMesh::initStart(const SMeshSetup& setup, const CXForm& xf) {
    // Writes no more faces than resize made room for, so resize has to come first.
    const int count = setup.triCount < faceCount ? setup.triCount : faceCount;
    for (int i = 0; i < count; ++i) {
        SEdgeTri& tri = faces[i].tri;
        const uint16_t* idx = setup.indices + 3 * i;
        tri.V0 = setup.vertices[idx[0]] * xf;
        tri.V1 = setup.vertices[idx[1]] * xf;
        tri.V2 = setup.vertices[idx[2]] * xf;
        tri.flags = SCollisionTri::eAllFeatures;
        // The normal is the cross product of the edges, so they must be computed after the
        // vertices are placed and before the normal.
        computeEdges(tri);
        CVector n = tri.E[0].crossProduct(tri.E[1]);
        collide_Normalize(n);
        tri.setNormal(n);
        // An empty box marks a face not yet bounded; calcBoundingBox must run before code such as
        // bisectmotion tests it.
        faces[i].box.empty();
    }
}

void SCollisionCollideMesh::initStart(const SMeshSetup& setup, const CVector& pos, const CMatrix& rot) {
    CXForm xf;
    xf.setupLocalToParent(pos, rot);
    initStart(setup, xf);
}

// Prepares a mesh moving in a straight line: at time t each vertex lies at its start plus d times
// t.
void SCollisionCollideMesh::setup(const SMeshSetup& s, const CVector& pos, const CMatrix& rot,
                                  const CVector& d) {
    motion = 1;
    resize(s.triCount, false);
    initStart(s, pos, rot);
    delta = d;
}

// The faces are copied one by one into this mesh's own array, so the two meshes do not share
// storage.
void SCollisionCollideMesh::copy(const SCollisionCollideMesh& src) {
    motion = src.motion;
    delta = src.delta;
    resize(src.faceCount, false);
    for (int i = 0; i < src.faceCount; ++i) faces[i] = src.faces[i];
}

// Moves the vertices into the given frame and rotates the normals, but rebuilds the edges from the
// new vertices. The face boxes are not converted, so calcBoundingBox is needed before they are
// used.
void SCollisionCollideMesh::instance(const SCollisionCollideMesh& src, const CVector& pos,
                                     const CMatrix& rot) {
    motion = src.motion;
    delta = rot.xformI2B(src.delta);
    resize(src.faceCount, false);
    for (int i = 0; i < src.faceCount; ++i) {
        const SEdgeTri& a = src.faces[i].tri;
        SEdgeTri& b = faces[i].tri;
        b.V0 = rot.xformI2B(a.V0 - pos);
        b.V1 = rot.xformI2B(a.V1 - pos);
        b.V2 = rot.xformI2B(a.V2 - pos);
        b.setNormal(rot.xformI2B(a.normal()));
        b.flags = a.flags;
        computeEdges(b);
    }
}

void SCollisionCollideMesh::calcAABBStatic(CBoundingBox3D& box, int face) const {
    const SEdgeTri& tri = faces[face].tri;
    box.empty();
    box.add(tri.V0);
    box.add(tri.V1);
    box.add(tri.V2);
    box.expand(kBoxMargin);
}

void SCollisionCollideMesh::calcAABBLinear(CBoundingBox3D& box, int face, float t) const {
    const SEdgeTri& tri = faces[face].tri;
    box.empty();
    box.add(tri.V0);
    box.add(tri.V1);
    box.add(tri.V2);
    for (int k = 0; k < 3; ++k) {
        // Only the side the face moves towards is extended, which equals the union of the start
        // and end boxes. For x from 1 to 3, delta.x = -2 and t = 0.5, m is -1 and the range
        // becomes 0 to 3.
        const float m = t * (&delta.x)[k];
        if (m > 0.0f)
            (&box.max.x)[k] += m;
        else
            (&box.min.x)[k] += m;
    }
    box.expand(kBoxMargin);
}

// Besides the total, this refreshes the box of each face for time t, which the per-face tests of a
// sweep rely on. With no faces the result stays empty.
void SCollisionCollideMesh::calcBoundingBox(CBoundingBox3D& box, float t) const {
    box.empty();
    if (!faces) return;
    for (int i = 0; i < faceCount; ++i) {
        if (motion == 0)
            calcAABBStatic(faces[i].box, i);
        else if (motion == 1)
            calcAABBLinear(faces[i].box, i, t);
        else
            GTFO("Unknown mesh type");
        box.add(faces[i].box);
    }
}

// Scans the corners of every face for the one farthest along dir; the first found wins a tie. With
// missing pointers or no faces, out is left untouched.
void SCollisionCollideMesh::getSupportPoint(float* out, const float* dir) const {
    if (!out || !dir || !faces || faceCount <= 0) return;
    const CVector d(dir[0], dir[1], dir[2]);
    const CVector* best = &faces[0].tri.V0;
    float bestDot = best->dotProduct(d);
    for (int i = 0; i < faceCount; ++i) {
        const SEdgeTri& tri = faces[i].tri;
        for (const CVector* v : {&tri.V0, &tri.V1, &tri.V2}) {
            const float dot = v->dotProduct(d);
            if (dot > bestDot) {
                bestDot = dot;
                best = v;
            }
        }
    }
    out[0] = best->x;
    out[1] = best->y;
    out[2] = best->z;
}

// Moves one face to time t by the mesh's delta. The return value tells whether the face has a
// usable normal; when it does not, the normal is zero but the vertices are still valid.
bool SCollisionCollideMesh::interpolateTri(SCollisionTri& tri, int face, float t) const {
    const SEdgeTri& src = faces[face].tri;
    const CVector move = delta * t;
    tri.V0 = src.V0 + move;
    tri.V1 = src.V1 + move;
    tri.V2 = src.V2 + move;
    tri.flags = src.flags;
    return tri.computeNormal();
}

// ---------------------------------------------------------------------------
// Convex hulls

void SCollisionConvexHull::constructorConvexHull() {
    vertexCount = edgeCount = faceCount = faceCapacity = 0;
    centre.zero();
    vertices = nullptr;
    faces = nullptr;
    edges = nullptr;
    faceVerts = nullptr;
    ownsVertices = false;
    facesReady = false;
}

// The faces array belongs to the hull, but the vertices only after instanceConvexHull. Edges and
// face loops are borrowed and never freed here. Ending in the blank state makes a second call
// harmless.
void SCollisionConvexHull::destructorConvexHull() {
    delete[] faces;
    if (ownsVertices) delete[] vertices;
    constructorConvexHull();
}

// Borrows all the arrays, so they must outlive the hull's use of them. Vertices owned from an
// earlier instance are freed before the pointer is replaced, and the face planes are marked for
// rebuilding.
void SCollisionConvexHull::setupConvexHull(const CVector& c, CVector* v, int vCount, unsigned char (*fv)[16],
                                           int fCount, SEdge* e, int eCount) {
    if (ownsVertices) delete[] vertices;
    centre = c;
    vertices = v;
    vertexCount = vCount;
    faceVerts = fv;
    faceCount = fCount;
    edges = e;
    edgeCount = eCount;
    ownsVertices = false;
    facesReady = false;
}

void SCollisionConvexHull::setupODE(dxGeom* geom) {
    CVector* v;
    int vCount, fCount, eCount;
    unsigned char(*fv)[16];
    SEdge* e;
    CVector c;
    GeomConvexGetParams(geom, &v, &vCount, &fv, &fCount, &e, &eCount, &c);
    // If any part is missing, the hull keeps its previous shape.
    if (v && vCount && fv && fCount && e && eCount) setupConvexHull(c, v, vCount, fv, fCount, e, eCount);
}

// Only the vertices are transformed into a new array that this hull owns. The edges and face loops
// hold indices, which a change of frame does not alter, so they are shared with the source and
// must outlive this hull.
void SCollisionConvexHull::instanceConvexHull(const SCollisionConvexHull& hull, const CVector& pos,
                                              const CMatrix& rot) {
    if (ownsVertices) delete[] vertices;
    vertexCount = hull.vertexCount;
    edgeCount = hull.edgeCount;
    faceCount = hull.faceCount;
    edges = hull.edges;
    faceVerts = hull.faceVerts;
    vertices = new CVector[vertexCount > 0 ? vertexCount : 1];
    for (int i = 0; i < vertexCount; ++i) vertices[i] = rot.xformI2B(hull.vertices[i] - pos);
    centre = rot.xformI2B(hull.centre - pos);
    ownsVertices = true;
    facesReady = false;
}

void SCollisionConvexHull::resizeConvexHull(int count) const {
    if (count <= faceCapacity) return;
    delete[] faces;
    faces = new SFace[count];
    faceCapacity = count;
}

// A row ends at kNoVert or, when it is full, at kMaxFaceVerts with no end mark.
int SCollisionConvexHull::faceLoopLength(int f) const {
    int n = 0;
    while (n < kMaxFaceVerts && faceVerts[f][n] != kNoVert) ++n;
    return n;
}

// Sums the cross products of consecutive loop vertices, which gives a vector of twice the face's
// area along its normal, wherever the origin is. For the unit square at z = 1, counterclockwise
// from above, the sum is (0, 0, 2), so the normal is (0, 0, 1) and d is 1.
void SCollisionConvexHull::setupConvexHullFaces() const {
    resizeConvexHull(faceCount);
    for (int f = 0; f < faceCount; ++f) {
        SFace& face = faces[f];
        face.vertexCount = faceLoopLength(f);
        CVector n = vzero;
        if (face.vertexCount > 0) {
            CVector p = vertices[faceVerts[f][face.vertexCount - 1]];
            for (int i = 0; i < face.vertexCount; ++i) {
                const CVector& c = vertices[faceVerts[f][i]];
                n += p.crossProduct(c);
                p = c;
            }
            const float lenSq = n.lengthSq();
            // A face without area keeps a zero normal, avoiding a division by zero.
            if (lenSq > 0.0f) n *= 1.0f / std::sqrt(lenSq);
            face.d = n.dotProduct(vertices[faceVerts[f][face.vertexCount - 1]]);
        } else {
            face.d = 0.0f;
        }
        face.normal = n;
    }
    facesReady = true;
}

void SCollisionConvexHull::calcBoundingBox(CBoundingBox3D& box) const {
    box.empty();
    for (int i = 0; i < vertexCount; ++i) box.add(vertices[i]);
}

// Uses the same codes as the box test: 1 outside, 0 near the surface, -1 inside. The tolerance
// grows with the distance of p from the origin, where floats are coarser, and is at least 0.01.
int SCollisionConvexHull::containsPointCH(const CVector* p) const {
    ensureFaces();
    float tol = 2.0f * (kCollideFltEpsilon * p->length() + 0.0001f);
    if (tol < 0.01f) tol = 0.01f;
    int answer = -1;
    for (int f = 0; f < faceCount; ++f) {
        const float s = faces[f].normal.dotProduct(*p) - faces[f].d;
        if (s > tol) return 1;
        if (s > -tol) answer = 0;
    }
    return answer;
}

// Tests p against the face's plane and then against each edge, where normal x edge points inward
// for a loop counterclockwise about the normal. The edge is not normalised, so the 0.01 scales
// with its length: on an edge of length 2 it allows a distance of 0.005. verts must be this face's
// own row.
bool SCollisionConvexHull::SFace::containsPointCH(const CVector* p, const unsigned char* verts,
                                                  const CVector* vertexArray) const {
    if (std::fabs(normal.dotProduct(*p) - d) > 0.01f) return false;
    if (vertexCount <= 0) return false;
    CVector p0 = vertexArray[verts[vertexCount - 1]];
    for (int i = 0; i < vertexCount; ++i) {
        const CVector& p1 = vertexArray[verts[i]];
        if (normal.crossProduct(p1 - p0).dotProduct(*p - p1) < -0.01f) return false;
        p0 = p1;
    }
    return true;
}

bool SCollisionConvexHull::faceHasVert(int face, int vert) const {
    const int n = faceLoopLength(face);
    for (int i = 0; i < n; ++i)
        if (faceVerts[face][i] == vert) return true;
    return false;
}

// Needs at least one vertex, as the first is read unconditionally. The strict comparison gives
// ties to the lowest index.
float SCollisionConvexHull::computeIntervalMinVert(float x, float y, float z, int& index) const {
    const CVector d(x, y, z);
    index = 0;
    float best = vertices[0].dotProduct(d);
    for (int i = 1; i < vertexCount; ++i) {
        const float s = vertices[i].dotProduct(d);
        if (s < best) best = s, index = i;
    }
    return best;
}

float SCollisionConvexHull::computeIntervalMaxVert(float x, float y, float z, int& index) const {
    // Negation is exact, so the lowest along -d is the highest along d, ties included.
    return -computeIntervalMinVert(-x, -y, -z, index);
}

namespace {

// Calls fn(a, b) for every face-loop edge from a to b, face by face, starting
// each loop with the edge from its last vertex to its first; stops when fn
// returns true.
template <typename Fn>
void forEachFaceEdge(const SCollisionConvexHull& hull, Fn fn) {
    for (int f = 0; f < hull.faceCount; ++f) {
        const int n = hull.faceLoopLength(f);
        // An empty loop has no last vertex to start from. In a closed hull each edge comes up
        // twice, once from either face, so the callbacks must tolerate repeats.
        if (n == 0) continue;
        unsigned char a = hull.faceVerts[f][n - 1];
        for (int i = 0; i < n; ++i) {
            const unsigned char b = hull.faceVerts[f][i];
            if (fn(a, b)) return;
            a = b;
        }
    }
}

} // namespace

// Returns the other end of an edge at vert that is parallel to dir, or kNoVert. Squaring the dot
// product accepts both directions and lets dir have any length. The limit 0.999992 is a squared
// cosine, about 0.16 degrees.
unsigned char SCollisionConvexHull::findEdgeVert(unsigned char vert, const CVector& dir) const {
    unsigned char answer = kNoVert;
    const float dirSq = dir.lengthSq();
    forEachFaceEdge(*this, [&](unsigned char a, unsigned char b) {
        if (a != vert && b != vert) return false;
        const CVector e = vertices[b] - vertices[a];
        const float ed = e.dotProduct(dir);
        if (ed * ed / (e.lengthSq() * dirSq) > 0.999992f) {
            answer = a == vert ? b : a;
            return true;
        }
        return false;
    });
    return answer;
}

unsigned char SCollisionConvexHull::findEdgeVert(unsigned char vert, SEdge e) const {
    return findEdgeVert(vert, getEdgeDir(e));
}

unsigned char SCollisionConvexHull::getEdgeVertPerp(unsigned char vert, const CVector& dir,
                                                    float& best) const {
    best = 0.0f;
    unsigned char answer = kNoVert;
    forEachFaceEdge(*this, [&](unsigned char a, unsigned char b) {
        if (a != vert && b != vert) return false;
        const CVector e = vertices[b] - vertices[a];
        // This is the squared sine of the angle between edge and dir, times the squared length of
        // dir. For dir (0, 0, 1) and edge (3, 0, 4) it is 9 / 25 = 0.36. If all edges at vert are
        // parallel to dir, best stays 0 and the answer kNoVert.
        const float s = dir.crossProduct(e).lengthSq() / e.lengthSq();
        if (s > best) {
            best = s;
            answer = a == vert ? b : a;
        }
        return false;
    });
    return answer;
}

// Picks the face whose normal points most against dir. If none does, it returns 0 with dot at 0
// and leaves normal unwritten, so a caller has to check dot before using the normal; the box
// version fills it in either case.
int SCollisionConvexHull::mostParallelFace(const CVector& dir, float& dot, CVector* normal) const {
    ensureFaces();
    dot = 0.0f;
    int answer = 0;
    for (int f = 0; f < faceCount; ++f) {
        const float d = faces[f].normal.dotProduct(dir);
        if (d < dot) {
            dot = d;
            answer = f;
            if (normal) *normal = faces[f].normal;
        }
    }
    return answer;
}

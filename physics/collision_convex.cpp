// The convex geom, its colliders and the mass of a closed triangle mesh.
#include "physics/collision_convex.h"

#include "collision/collide_main.h"
#include "core/qelheap.h"
#include "core/scratch.h"
#include "physics/collision_std.h"
#include "physics/mass.h"
#include "platform/gtfo.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

// Turns a closed triangle mesh into a convex geom, computes the mass properties of such a mesh,
// and collides convex geoms with other shapes. Setup merges triangles into flat faces, groups
// their edges by direction, packs both behind the world vertices in one block, and then searches
// for an inner centre. The world vertices hold nothing useful until a computeAABB call poses them,
// and the getters and the cylinder and convex colliders depend on that. Each collider fills a
// scratch query with one shape test and copies its results out as contacts. The mass functions
// work straight from the caller's mesh and need no geom.
static_assert(sizeof(CVector) == 12, "hull vertex arrays are float triples");
// setParams sizes and slices its block with the literal strides 12, 16 and 2, so a padded vertex
// or edge type would shift the arrays behind it.
static_assert(sizeof(SCollisionConvexHull::SEdge) == 2, "hull edges are byte pairs");

namespace {

// Faces whose normals are closer than this are one face; edges closer than
// this are one direction.
constexpr float kSameDirection = 0.999992f;
// cos of the smallest corner a face loop may have before it is reported.
constexpr float kColinearCos = 0.99999177f;
// Bounds the walk in findInnerCentre; when the steps run out, the centre reached so far is used.
constexpr int kCentreSearchSteps = 5000;
constexpr float kFltEpsilon = 1.1920929e-07f;

using SEdge = SCollisionConvexHull::SEdge;

// Direction is ignored, because neighbouring triangles with the same winding run along their
// shared edge in opposite directions.
bool sameEdge(SEdge a, SEdge b) {
    return (a.first == b.first && a.second == b.second) || (a.first == b.second && a.second == b.first);
}

CVector vertexAt(const float* verts, int i) {
    return CVector(verts[3 * i], verts[3 * i + 1], verts[3 * i + 2]);
}

// Needs a vector of non-zero length; there is no fallback for zero.
CVector normalised(const CVector& v) {
    return v * (1.0f / dmath::sqrt(v.lengthSq()));
}

// A face while triangles are merged into it: its first triangle's plane and
// its boundary so far.
struct SMergeFace {
    CVector normal;
    // The plane is normal * x = d, so d minus normal * point is positive on the inner side.
    float d;
    int edgeCount;
    SEdge boundary[kConvexMaxFaceEdges];
};

// The edges of one direction, their mean direction and the first as representative.
struct SDirectionGroup {
    // Always equal to members[0], since a group is created by the edge that is then added to it.
    SEdge representative;
    CVector direction;
    int memberCount;
    SEdge members[kConvexMaxDirectionMembers];
};

// Adds an edge the boundary lacks and removes one it already has, so edges shared by two triangles
// of a face cancel. Triangles 0,1,2 and 0,2,3 first give 01, 12, 20; then 02 removes 20, and 23
// and 30 are added, leaving the outline 01, 12, 23, 30.
void toggleBoundaryEdge(SMergeFace& f, SEdge e) {
    for (int i = 0; i < f.edgeCount; ++i) {
        if (!sameEdge(f.boundary[i], e)) continue;
        for (int k = i + 1; k < f.edgeCount; ++k) f.boundary[k - 1] = f.boundary[k];
        --f.edgeCount;
        return;
    }
    // The limit applies to the boundary while it is still being merged, which can be longer than
    // the finished outline, so the order of the triangles can matter.
    if (f.edgeCount == kConvexMaxFaceEdges)
        GTFO("dxConvex::setParams - A face with more than %d edges", kConvexMaxFaceEdges);
    f.boundary[f.edgeCount++] = e;
}

// Sorts each triangle into the first face whose normal nearly matches, or opens a new face for it.
// Only normals are compared, not plane distances: on a convex hull two separate faces can't share
// an outward normal. Returns the number of faces written.
int mergeFaces(const float* verts, const unsigned short (*tris)[3], int numTris, SMergeFace* faces) {
    int count = 0;
    for (int t = 0; t < numTris; ++t) {
        // The narrowing to bytes loses nothing only because setParams has already held every index
        // below kConvexMaxVerts, so that check must stay ahead of this call.
        const SEdge e[3] = {{static_cast<uint8_t>(tris[t][0]), static_cast<uint8_t>(tris[t][1])},
                            {static_cast<uint8_t>(tris[t][1]), static_cast<uint8_t>(tris[t][2])},
                            {static_cast<uint8_t>(tris[t][2]), static_cast<uint8_t>(tris[t][0])}};
        const CVector P0 = vertexAt(verts, tris[t][0]), P1 = vertexAt(verts, tris[t][1]),
                      P2 = vertexAt(verts, tris[t][2]);
        // The winding decides which way the normal points. Triangles must run counter-clockwise
        // seen from outside for it to point outward, as the distance tests in the centre search
        // expect.
        const CVector N = normalised((P1 - P0).crossProduct(P2 - P1));
        int f = 0;
        while (f < count && !(faces[f].normal * N > kSameDirection)) ++f;
        if (f == count) {
            if (count == kConvexMaxFaces) GTFO("dxConvex::setParams - More than %d faces", kConvexMaxFaces);
            // The plane stays that of the first triangle and is not averaged as others join, so
            // the tolerance can't drift from triangle to triangle.
            faces[count].normal = N;
            faces[count].d = P0 * N;
            faces[count].edgeCount = 0;
            ++count;
        }
        for (const SEdge& edge : e) toggleBoundaryEdge(faces[f], edge);
    }
    return count;
}

// Groups the boundary edges of all faces by direction, treating opposite directions as one. A box
// has 12 edges but yields 3 groups. Returns the number of groups.
int collectEdgeDirections(const float* verts, const SMergeFace* faces, int numFaces,
                          SDirectionGroup* groups) {
    int count = 0;
    for (int f = 0; f < numFaces; ++f) {
        for (int i = 0; i < faces[f].edgeCount; ++i) {
            const SEdge e = faces[f].boundary[i];
            CVector u = normalised(vertexAt(verts, e.second) - vertexAt(verts, e.first));
            SDirectionGroup* group = nullptr;
            bool known = false;
            for (int g = 0; g < count && !group && !known; ++g) {
                // Every edge of a closed hull borders two faces and so turns up twice. This
                // catches a repeat of a group's first edge; the member search below catches the
                // others.
                if (sameEdge(groups[g].representative, e)) {
                    known = true;
                } else {
                    const float dot = groups[g].direction * u;
                    if (std::fabs(dot) > kSameDirection) {
                        group = &groups[g];
                        // Flipped to agree with the group, since an opposite vector would pull the
                        // mean towards zero instead of refining it.
                        if (dot < 0.0f) u = -u;
                    }
                }
            }
            if (known) continue;
            if (!group) {
                if (count == kConvexMaxEdgeDirections)
                    GTFO("dxConvex::setParams - More than %d edge directions", kConvexMaxEdgeDirections);
                group = &groups[count++];
                group->representative = e;
                group->direction = CVector(0.0f, 0.0f, 0.0f);
                group->memberCount = 0;
            }
            // Without this search an edge met again from its second face would count twice in the
            // mean and use up a member slot.
            bool member = false;
            for (int m = 0; m < group->memberCount && !member; ++m) member = sameEdge(group->members[m], e);
            if (member) continue;
            if (group->memberCount == kConvexMaxDirectionMembers)
                GTFO("dxConvex::setParams - More than %d edges of one direction", kConvexMaxDirectionMembers);
            // A running mean of the members' directions.
            group->direction = normalised(group->direction * static_cast<float>(group->memberCount) + u);
            group->members[group->memberCount++] = e;
        }
    }
    return count;
}

// The face's boundary edges chained into a loop, closed with 255 when short.
void buildFaceLoop(const SMergeFace& f, unsigned char* loop) {
    std::memset(loop, SCollisionConvexHull::kNoVert, SCollisionConvexHull::kMaxFaceVerts);
    if (f.edgeCount > SCollisionConvexHull::kMaxFaceVerts)
        GTFO("dxConvex::setParams - A face with more than %d vertices", SCollisionConvexHull::kMaxFaceVerts);
    if (f.edgeCount < 3) GTFO("dxConvex::setParams - A face with %d edges", f.edgeCount);
    // The first edge supplies two vertices and each later one adds its end point. With edges 01,
    // 12, 23, 30 the loop starts as 0, 1 and gains 2, then 3; the closing edge 30 adds nothing and
    // is not visited.
    loop[0] = f.boundary[0].first;
    loop[1] = f.boundary[0].second;
    int last = 0;
    for (int n = 2; n < f.edgeCount; ++n) {
        int next = -1;
        // Only the first vertex of an edge is matched, so the loop keeps the winding of the
        // triangles. The search starts at 1 because edge 0 is already in the loop.
        for (int i = 1; i < f.edgeCount && next < 0; ++i)
            if (i != last && f.boundary[i].first == loop[n - 1]) next = i;
        // A boundary that does not close is not a face of a closed hull.
        if (next < 0) GTFO("dxConvex::setParams - A face outline does not close");
        loop[n] = f.boundary[next].second;
        last = next;
    }
}

// Measures the corner between each pair of successive edges and reports those that are nearly
// straight. Later reports overwrite earlier ones in message, and warned is only ever set, so the
// caller must clear it beforehand. The loop needs at least two vertices; buildFaceLoop guarantees
// three.
void warnColinearCorners(const float* verts, const unsigned char* loop, int length, char* message,
                         bool* warned) {
    int p = loop[length - 1];
    // Starting with the edge that enters the last vertex lets the first pass test the corner
    // there, so the wrap-around needs no special case.
    CVector previous = vertexAt(verts, p) - vertexAt(verts, loop[length - 2]);
    for (int i = 0; i < length; ++i) {
        const int q = loop[i];
        const CVector e = vertexAt(verts, q) - vertexAt(verts, p);
        const float dot = std::fabs(e * previous);
        // Compares the cosine multiplied by both lengths, which avoids a division for the corners
        // that pass.
        if (dot > kColinearCos * dmath::sqrt(e.lengthSq() * previous.lengthSq())) {
            const float limit = 180.0f - 57.295776f * dmath::acos(kSameDirection);
            float cosine = dot / (e.length() * previous.length());
            // Rounding can push the quotient just above 1, where acos has no result.
            if (cosine > 1.0f) cosine = 1.0f;
            const float angle = 180.0f - 57.295776f * dmath::acos(cosine);
            std::snprintf(message, kConvexMessageSize,
                          "Two edges are nearly co-linear, must be less than %6.2f deg, is %6.2f\n",
                          static_cast<double>(limit), static_cast<double>(angle));
            *warned = true;
        }
        p = q;
        previous = e;
    }
}

// Signed distance from the point to the face plane: positive inside the hull, negative beyond the
// face.
float faceDistance(const SMergeFace& f, const CVector& c) {
    return f.d - f.normal * c;
}

// Passes over up to two faces; -1 skips none. Returns -1 when no face is left, and the lower index
// on a tie.
int nearestFace(const SMergeFace* faces, int count, const CVector& c, int skipA, int skipB) {
    int best = -1;
    float least = 0.0f;
    for (int f = 0; f < count; ++f) {
        if (f == skipA || f == skipB) continue;
        const float dist = faceDistance(faces[f], c);
        if (best < 0 || dist < least) {
            best = f;
            least = dist;
        }
    }
    return best;
}

// Walks the centre inward until it is about equally far from the nearest face
// and the faces opposing it.
CVector findInnerCentre(const SMergeFace* faces, int count) {
    CVector centre(0.0f, 0.0f, 0.0f);
    CVector lastStep(0.0f, 0.0f, 0.0f);
    for (int iter = 0; iter < kCentreSearchSteps; ++iter) {
        const int f1 = nearestFace(faces, count, centre, -1, -1);
        const CVector& N1 = faces[f1].normal;
        const float d1 = faceDistance(faces[f1], centre);
        int f2 = -1;
        float d2 = 0.0f;
        for (int f = 0; f < count; ++f) {
            if (!(faces[f].normal * N1 < 0.0f)) continue;
            const float dist = faceDistance(faces[f], centre);
            if (f2 < 0 || dist < d2) {
                f2 = f;
                d2 = dist;
            }
        }
        if (f2 < 0) break;
        const CVector& N2 = faces[f2].normal;
        const float delta = d2 - d1;
        // Nearly parallel opposite faces: half the gap evens them out in one move. With distances
        // 1 and 3 the centre moves by 1 and ends 2 from both. This also keeps N1 + N2 clear of
        // zero length for the normalisation further down.
        if (N1 * N2 < -0.999f) {
            centre -= N1 * (0.5f * delta);
            break;
        }
        // f1 is the nearest face, so delta is not negative. While the two distances differ by more
        // than 0.01, only this pair is balanced and f3 waits.
        if (delta > 0.01f) {
            centre -= N1 * (0.5f * delta);
            continue;
        }
        const int f3 = nearestFace(faces, count, centre, f1, f2);
        if (f3 < 0) break;
        const float delta3 = faceDistance(faces[f3], centre) - d1;
        CVector m = normalised(N1 + N2);
        // f3 faces the same way as the mean of the first two, so the centre backs away from all
        // three, in small steps of 0.0025 to 0.005.
        if (m * faces[f3].normal > 0.0f) {
            m = normalised(m + faces[f3].normal);
            const float s = 0.5f * std::fmin(std::fmax(delta3, 0.005f), 0.01f);
            const CVector step = m * s;
            // A step that undoes the previous one: the centre has settled.
            if (step * lastStep == -(s * s)) break;
            lastStep = step;
            centre -= step;
        } else {
            // Here f3 does not lie on the side being left, so moving on would bring the centre no
            // farther from it. Within 0.01 the distances count as equal.
            if (delta3 < 0.01f) break;
            centre -= m * (0.5f * delta3);
        }
    }
    return centre;
}

template <class T>
T* allocOrDie(int bytes, const char* format, int value) {
    void* block = ourMalloc(bytes > 0 ? bytes : 1);
    if (!block) GTFO(format, value);
    return static_cast<T*>(block);
}

} // namespace

// ---------------------------------------------------------------------------
// The geom

dxConvex::dxConvex(dxSpace* space)
    : dxGeom(space, 1), localVerts(nullptr), worldBlock(nullptr), numVerts(0), faces(nullptr), numFaces(0),
      edges(nullptr), numEdges(0) {
    classId = kConvexClass;
}

dxConvex::~dxConvex() {
    freeMemory();
}

// Faces and edges point into worldBlock, so they are only cleared, never freed on their own.
// Clearing everything makes a second call harmless, which setParams and the destructor rely on.
void dxConvex::freeMemory() {
    if (localVerts) ourFree(localVerts);
    if (worldBlock) ourFree(worldBlock);
    localVerts = nullptr;
    worldBlock = nullptr;
    faces = nullptr;
    edges = nullptr;
    numVerts = numFaces = numEdges = 0;
}

// Replaces the whole hull. The old arrays are freed first, so verts must not point into this
// geom's own vertices. World vertices stay zero until the geom is posed.
void dxConvex::setParams(const float* verts, int inVerts, const unsigned short (*tris)[3], int numTris,
                         char* message, bool* warned) {
    freeMemory();
    // Every index is checked before a vertex is read through it.
    for (int t = 0; t < numTris; ++t)
        for (int k = 0; k < 3; ++k)
            if (tris[t][k] >= inVerts || tris[t][k] >= kConvexMaxVerts)
                GTFO("dxConvex::setParams - Vertex index %d out of range", tris[t][k]);

    localVerts = allocOrDie<CVector>(inVerts * 12, "dxConvex::setParams - Can't alloc %d verts", inVerts);
    if (inVerts > 0) std::memcpy(localVerts, verts, static_cast<size_t>(inVerts) * 12);
    numVerts = inVerts;

    SMergeFace merged[kConvexMaxFaces];
    const int faceCount = mergeFaces(verts, tris, numTris, merged);
    if (faceCount == 0) GTFO("dxConvex::setParams - ConvexHull with no faces, and %d tri faces", numTris);

    SDirectionGroup groups[kConvexMaxEdgeDirections];
    const int groupCount = collectEdgeDirections(verts, merged, faceCount, groups);
    if (groupCount < 3) GTFO("dxConvex::setParams - ConvexHull not at least 3 edges, %d edges", groupCount);

    // One block holds vertices, 16-byte face loops and edge pairs, in that order; the floats come
    // first because they need the strictest alignment. A box with 8 vertices, 6 faces and 3
    // directions takes 96 + 96 + 6 = 198 bytes.
    const int bytes = numVerts * 12 + faceCount * 16 + groupCount * 2;
    worldBlock = allocOrDie<CVector>(bytes, "dxConvex::setParams - Can't alloc %d bytes", bytes);
    std::memset(worldBlock, 0, static_cast<size_t>(bytes));
    faces = reinterpret_cast<unsigned char(*)[16]>(reinterpret_cast<char*>(worldBlock) + numVerts * 12);
    edges = reinterpret_cast<SEdge*>(reinterpret_cast<char*>(faces) + faceCount * 16);
    numFaces = faceCount;
    numEdges = groupCount;
    for (int g = 0; g < groupCount; ++g) edges[g] = groups[g].representative;

    for (int f = 0; f < faceCount; ++f) {
        buildFaceLoop(merged[f], faces[f]);
        warnColinearCorners(verts, faces[f], merged[f].edgeCount, message, warned);
    }

    centre = findInnerCentre(merged, faceCount);
    // The inner radius; defined even when the search stopped without an opposing face.
    minDistOut = faceDistance(merged[nearestFace(merged, faceCount, centre, -1, -1)], centre);
}

// R holds three rows of four floats, of which the fourth is not read. Refreshes the world
// vertices, bounding box and world centre together so they describe one pose.
void dxConvex::poseVertices(const float* R, const float* pos) {
    // The box, stored as min and max per axis, grows from the position, so it contains that point
    // even if the hull does not.
    aabb[0] = aabb[1] = pos[0];
    aabb[2] = aabb[3] = pos[1];
    aabb[4] = aabb[5] = pos[2];
    for (int i = 0; i < numVerts; ++i) {
        const CVector& v = localVerts[i];
        CVector& w = worldBlock[i];
        w.x = R[0] * v.x + R[1] * v.y + R[2] * v.z + pos[0];
        w.y = R[4] * v.x + R[5] * v.y + R[6] * v.z + pos[1];
        w.z = R[8] * v.x + R[9] * v.y + R[10] * v.z + pos[2];
        aabb[0] = std::fmin(aabb[0], w.x);
        aabb[1] = std::fmax(aabb[1], w.x);
        aabb[2] = std::fmin(aabb[2], w.y);
        aabb[3] = std::fmax(aabb[3], w.y);
        aabb[4] = std::fmin(aabb[4], w.z);
        aabb[5] = std::fmax(aabb[5], w.z);
    }
    const CVector& c = centre;
    worldCentre =
        CVector(R[0] * c.x + R[1] * c.y + R[2] * c.z + pos[0], R[4] * c.x + R[5] * c.y + R[6] * c.z + pos[1],
                R[8] * c.x + R[9] * c.y + R[10] * c.z + pos[2]);
}

void dxConvex::computeAABB() {
    if (transform) computeFinalTx();
    poseVertices(rotation, position);
}

// Poses the hull at a transform the caller supplies, leaving the geom's own position and rotation
// alone. The world arrays keep this pose until the next call.
void dxConvex::computeAABB(const float* R, const float* pos) {
    poseVertices(R, pos);
}

// tris is a flat list of three indices per triangle, and numTris counts triangles, not indices.
dxGeom* CreateConvex(dxSpace* space, const float* verts, int numVerts, const unsigned short* tris,
                     int numTris, char* message, bool* warned) {
    auto* g = new (std::nothrow) dxConvex(space);
    if (!g) GTFO("dCreateConvex - Unable to allocate memory for geom");
    g->setParams(verts, numVerts, reinterpret_cast<const unsigned short(*)[3]>(tris), numTris, message,
                 warned);
    return g;
}

namespace {

void convexParams(dxConvex* c, CVector* vertexArray, const CVector& centre, CVector** verts, int* numVerts,
                  unsigned char (**faces)[16], int* numFaces, SEdge** edges, int* numEdges, CVector* out) {
    *verts = vertexArray;
    *numVerts = c->numVerts;
    *faces = c->faces;
    *numFaces = c->numFaces;
    *edges = c->edges;
    *numEdges = c->numEdges;
    *out = centre;
}

} // namespace

// Hands out the geom's own arrays, not copies: they go stale when setParams runs again or the geom
// is destroyed. The cast is unchecked, so g must be a convex geom.
void GeomConvexGetParams(dxGeom* g, CVector** verts, int* numVerts, unsigned char (**faces)[16],
                         int* numFaces, SEdge** edges, int* numEdges, CVector* centre) {
    auto* c = static_cast<dxConvex*>(g);
    convexParams(c, c->worldBlock, c->worldCentre, verts, numVerts, faces, numFaces, edges, numEdges, centre);
}

void GeomConvexGetParamsLocal(dxGeom* g, CVector** verts, int* numVerts, unsigned char (**faces)[16],
                              int* numFaces, SEdge** edges, int* numEdges, CVector* centre) {
    auto* c = static_cast<dxConvex*>(g);
    convexParams(c, c->localVerts, c->centre, verts, numVerts, faces, numFaces, edges, numEdges, centre);
}

float GeomConvexMinDistOut(dxGeom* g) {
    return static_cast<dxConvex*>(g)->minDistOut;
}

// ---------------------------------------------------------------------------
// Mass of a closed triangle mesh

namespace {

constexpr const char* kMassCountError = "Non-Positive vertex or face count in mesh mass calculation";

// The polynomial terms of one coordinate over a triangle, for the volume integrals.
struct SSubexpressions {
    float f1, f2, f3, g0, g1, g2;
    // Each term builds on the one before. For 1, 2, 3: f1 = 6, f2 = 7 + 3 * 6 = 25, f3 = 1 + 2 * 7
    // + 3 * 25 = 90, and g0 = 25 + 1 * (6 + 1) = 32.
    SSubexpressions(float w0, float w1, float w2) {
        const float t0 = w0 + w1;
        f1 = t0 + w2;
        const float t1 = w0 * w0;
        const float t2 = t1 + w1 * t0;
        f2 = t2 + w2 * f1;
        f3 = w0 * t1 + w1 * t2 + w2 * f2;
        g0 = f2 + w0 * (f1 + w0);
        g1 = f2 + w1 * (f1 + w1);
        g2 = f2 + w2 * (f1 + w2);
    }
};

void checkMeshCounts(int numVerts, int numTris) {
    if (numVerts <= 0 || numTris <= 0) GTFO("%s", kMassCountError);
}

void scaleInertia(Mass* m, float k) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m->I[4 * r + c] *= k;
}

} // namespace

// Computes mass, centroid and inertia at density 1, so the mass equals the volume. The mesh must
// be closed and wound outward, because each triangle adds a signed share.
void massUniformDensityConvex(Mass* m, const float* verts, int numVerts, const unsigned short* tris,
                              int numTris) {
    checkMeshCounts(numVerts, numTris);
    // Volume, first moments, squares, products: the divergence theorem over
    // the triangles.
    float sum[10] = {};
    for (int t = 0; t < numTris; ++t) {
        for (int k = 0; k < 3; ++k)
            if (tris[3 * t + k] >= numVerts) GTFO("%s", kMassCountError);
        const CVector P0 = vertexAt(verts, tris[3 * t]), P1 = vertexAt(verts, tris[3 * t + 1]),
                      P2 = vertexAt(verts, tris[3 * t + 2]);
        const CVector e1 = P1 - P0, e2 = P2 - P0;
        const CVector d = e1.crossProduct(e2);
        // Skips triangles whose edges at P0 are almost in line: the squared sine of their angle is
        // at most about 1.2e-7. The comparison includes equality, so zero-length edges are skipped
        // too.
        if (d.lengthSq() <= kFltEpsilon * e1.lengthSq() * e2.lengthSq()) continue;
        const SSubexpressions x(P0.x, P1.x, P2.x), y(P0.y, P1.y, P2.y), z(P0.z, P1.z, P2.z);
        sum[0] += d.x * x.f1;
        sum[1] += d.x * x.f2;
        sum[2] += d.y * y.f2;
        sum[3] += d.z * z.f2;
        sum[4] += d.x * x.f3;
        sum[5] += d.y * y.f3;
        sum[6] += d.z * z.f3;
        sum[7] += d.x * (P0.y * x.g0 + P1.y * x.g1 + P2.y * x.g2);
        sum[8] += d.y * (P0.z * y.g0 + P1.z * y.g1 + P2.z * y.g2);
        sum[9] += d.z * (P0.x * z.g0 + P1.x * z.g1 + P2.x * z.g2);
    }
    // The divisors belong to the polynomial terms above. For a unit cube at the origin, the two
    // triangles at x = 1 each add 1 * 3 to the first sum, and 6 / 6 gives volume 1.
    sum[0] *= 1.0f / 6.0f;
    for (int i = 1; i < 4; ++i) sum[i] *= 1.0f / 24.0f;
    for (int i = 4; i < 7; ++i) sum[i] *= 1.0f / 60.0f;
    for (int i = 7; i < 10; ++i) sum[i] *= 1.0f / 120.0f;

    MassSetZero(m);
    const float mass = sum[0];
    m->mass = mass;
    const float cx = sum[1] / mass, cy = sum[2] / mass, cz = sum[3] / mass;
    m->c[0] = cx;
    m->c[1] = cy;
    m->c[2] = cz;
    float* I = m->I;
    // The integrals are about the origin; subtracting mass times the squared offsets moves the
    // inertia to the centroid. The matrix has rows of four, so the diagonal sits at 0, 5 and 10.
    I[0] = (sum[5] + sum[6]) - mass * (cy * cy + cz * cz);
    I[5] = (sum[4] + sum[6]) - mass * (cx * cx + cz * cz);
    I[10] = (sum[4] + sum[5]) - mass * (cx * cx + cy * cy);
    I[1] = I[4] = -(sum[7] - mass * cx * cy);
    I[6] = I[9] = -(sum[8] - mass * cy * cz);
    I[2] = I[8] = -(sum[9] - mass * cz * cx);
    checkMass(m);
}

void MassSetConvex(Mass* m, float density, const float* verts, int numVerts, const unsigned short* tris,
                   int numTris) {
    if (density <= 0.0f) GTFO("%s", kMassCountError);
    massUniformDensityConvex(m, verts, numVerts, tris, numTris);
    // Mass and inertia are both proportional to density, while the centroid does not depend on it.
    m->mass *= density;
    scaleInertia(m, density);
    checkMass(m);
}

void MassSetConvexTotal(Mass* m, float totalMass, const float* verts, int numVerts,
                        const unsigned short* tris, int numTris) {
    if (totalMass <= 0.0f) GTFO("%s", kMassCountError);
    massUniformDensityConvex(m, verts, numVerts, tris, numTris);
    // The ratio needs the mass at density 1, so it must be taken before that mass is overwritten.
    // A volume of 8 and a total of 2 scale the inertia by 0.25.
    scaleInertia(m, totalMass / m->mass);
    m->mass = totalMass;
    checkMass(m);
}

// ---------------------------------------------------------------------------
// The colliders

int setupInfoConvex(CCollisionInfo& info, SCollisionResult* results, dxGeom* convex) {
    info.setupConvexHull(convex);
    info.setResultList(results, 0, kConvexMaxContacts);
    // The purpose of physics geoms; a negative count ignores every actor.
    info.purpose = 10;
    info.ignoreCount = -1;
    return 1;
}

// Copies at most kConvexMaxContacts results and returns how many. The output must have room for
// that many, since no smaller limit is passed in.
int processContactList(CCollisionInfo* info, dxGeom*, dxGeom*, ContactGeom* contacts, int skip, bool) {
    const int n = info->resultCount < kConvexMaxContacts ? info->resultCount : kConvexMaxContacts;
    for (int i = 0; i < n; ++i) {
        const SCollisionResult& r = info->results[i];
        ContactGeom* c = contactAt(contacts, i, skip);
        c->pos[0] = r.point.x;
        c->pos[1] = r.point.y;
        c->pos[2] = r.point.z;
        c->normal[0] = r.normal.x;
        c->normal[1] = r.normal.y;
        c->normal[2] = r.normal.z;
        // The sign is dropped, so contacts carry a depth of zero or more.
        c->depth = std::fabs(r.depth);
        c->groundType = r.context.groundType;
        c->breaker = r.context.entity.breaker;
    }
    return n;
}

namespace {

// The query every convex collider asks, on the scratch stack for one call,
// with its results on the caller's stack.
struct SConvexQuery {
    explicit SConvexQuery(dxGeom* convex)
        : info(new (pushScratchMemory(static_cast<int>(sizeof(CCollisionInfo)))) CCollisionInfo),
          cleanup(info, __FILE__, __LINE__) {
        setupInfoConvex(*info, results, convex);
    }
    int contacts(dxGeom* g1, dxGeom* g2, ContactGeom* out, int skip) {
        return processContactList(info, g1, g2, out, skip, false);
    }
    // Must stay declared before cleanup: members are initialised in declaration order, and cleanup
    // is built from this pointer.
    CCollisionInfo* info;
    CScratchLocalCleanupHelper<CCollisionInfo> cleanup;
    SCollisionResult results[kConvexMaxContacts];
};

// Tests the query's hull against another convex geom's current world arrays;
// none when it has no arrays.
int penetrateConvexGeom(CCollisionInfo& info, dxGeom* other) {
    SCollisionConvexHull hull;
    hull.constructorConvexHull();
    hull.setupODE(other);
    // The return value only tells of a hit. The contacts themselves gather in info, which is why
    // the colliders ignore it.
    const int hit = hull.vertexCount ? info.penetrateConvexHull(hull) : 0;
    hull.destructorConvexHull();
    return hit;
}

} // namespace

int CollideConvexSphere(dxGeom* convex, dxGeom* other, int, ContactGeom* contacts, int skip) {
    SConvexQuery q(convex);
    SCollisionSphere sphere;
    sphere.setup(GeomGetPosition(other), GeomSphereGetRadius(other));
    q.info->penetrateSphere(sphere);
    return q.contacts(convex, other, contacts, skip);
}

int CollideConvexPlane(dxGeom* convex, dxGeom* other, int, ContactGeom* contacts, int skip) {
    SConvexQuery q(convex);
    float p[4];
    GeomPlaneGetParams(other, p);
    // The hull's plane test takes n.x = d, the plane's own form.
    q.info->penetratePlane(p[0], p[1], p[2], p[3]);
    return q.contacts(convex, other, contacts, skip);
}

int CollideConvexBox(dxGeom* convex, dxGeom* other, int, ContactGeom* contacts, int skip) {
    SConvexQuery q(convex);
    float sides[3];
    GeomBoxGetLengths(other, sides);
    SCollisionBox box;
    box.setupODE(GeomGetPosition(other), GeomGetRotation(other), sides);
    q.info->penetrateBox(box);
    return q.contacts(convex, other, contacts, skip);
}

int CollideConvexCapsule(dxGeom* convex, dxGeom* other, int, ContactGeom* contacts, int skip) {
    SConvexQuery q(convex);
    float radius, length;
    GeomCapsuleGetParams(other, &radius, &length);
    SCollisionCapsule capsule;
    // The length goes in before the radius here, the reverse of the order in which
    // GeomCapsuleGetParams gives them.
    capsule.setupODE(GeomGetPosition(other), GeomGetRotation(other), length, radius);
    q.info->penetrateCapsule(capsule);
    return q.contacts(convex, other, contacts, skip);
}

int CollideConvexCylinder(dxGeom* convex, dxGeom* other, int, ContactGeom* contacts, int skip) {
    float radius, length;
    dxGeom* hull;
    GeomCylinderGetParams(other, &radius, &length, &hull);
    // Leaves before a query is built, so a cylinder without a hull costs no scratch memory.
    if (!hull) return 0;
    // The cylinder is tested as its prism, posed where the cylinder is.
    static_cast<dxConvex*>(hull)->computeAABB(GeomGetRotation(other), GeomGetPosition(other));
    SConvexQuery q(convex);
    penetrateConvexGeom(*q.info, hull);
    return q.contacts(convex, other, contacts, skip);
}

// Does not pose the other geom, so its world arrays must already match its current position.
int CollideConvexConvex(dxGeom* convex, dxGeom* other, int, ContactGeom* contacts, int skip) {
    SConvexQuery q(convex);
    penetrateConvexGeom(*q.info, other);
    return q.contacts(convex, other, contacts, skip);
}

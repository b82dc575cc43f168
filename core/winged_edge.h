// The boundary representation behind convex volumes: faces, half-edges with twin
// links, and vertices, every record taken from fixed pools shared by all models.
// The pools are not locked: one thread at a time builds, copies or clips.
#pragma once

#include "core/box3d.h"
#include "core/dirmat.h"

#include <cstdint>

class CWingedEdgeModel {
public:
    struct SEdge;
    struct SVert;

    struct SFace {
        SEdge* firstEdge; // one edge of the boundary cycle; null when none
        CVector normal;   // outward, unit length
        float d;          // the face lies in normal . p = d
        float area;
        SFace* next;    // the model's next face, or the pool's next free face
        uintptr_t mark; // scratch of the operations (a flag, a class, a copy's address)

        // A new edge of this face at the end of its cycle (just before firstEdge).
        SEdge* addEdge();
        // Newell's plane through the cycle; false (and a zero normal) when the
        // face is degenerate.
        bool computePlane();
        // Deletes a face of exactly two edges, making their twins twins of each
        // other; whether it did.
        bool deleteIfOnlyTwoEdges();
    };

    // A half-edge: it runs from vert to next->vert.
    struct SEdge {
        SFace* face;
        SEdge* next; // in the face's cycle, or the pool's next free edge
        SEdge* prev;
        SEdge* twin; // the opposite half-edge in the neighbouring face, or null
        SVert* vert; // start vertex
        uintptr_t mark;

        // Unlinks the edge from its face and its twin and returns it to the pool.
        void deleteMe();
    };

    struct SVert {
        CVector pos;
        SVert* next; // the model's next vertex, or the pool's next free vertex
        uintptr_t mark;
        float dist; // signed distance to the plane being cut by
    };

    static constexpr int kMaxFaces = 512;
    static constexpr int kMaxVerts = 512;
    static constexpr int kMaxEdges = 2048;

    CWingedEdgeModel();
    CWingedEdgeModel(const CWingedEdgeModel& o);
    ~CWingedEdgeModel();
    // A deep copy; the copy's face and vertex lists run in reverse order, and the
    // marks of o are overwritten.
    CWingedEdgeModel& operator=(const CWingedEdgeModel& o);

    // Returns every record to the pools.
    void reset();

    SVert* allocVert();
    SFace* allocFace();
    static SEdge* allocEdge();
    static void freeEdge(SEdge* e);

    void setToBox(const CBoundingBox3D& box);
    // Eight corners numbered like CBoundingBox3D::corner.
    void setToBox(const CVector* corners);
    // Four base points numbered like box corners within the base (bit 0 the
    // first axis, bit 1 the second) and the apex as point 4.
    void setToPyramidFrustum(const CVector* points);
    // Links twins by vertex identity.
    void findEdgeTwins();
    // Removes e and its twin and merges e's face into the twin's face (e's face
    // is left empty).
    void deleteEdgeAndMergeFaces(SEdge* e);
    void deleteEmptyFacesAndIsolatedVertices();
    // Removes two-edged faces and merges faces whose plane failed into a
    // neighbour.
    void deleteDegenerateFaces();

    SFace* firstFace;
    SVert* firstVert;

    // The pools and their free lists, threaded once by the first model built.
    static SFace faceHeap[kMaxFaces];
    static SVert vertHeap[kMaxVerts];
    static SEdge edgeHeap[kMaxEdges];
    static SFace* firstFreeFace;
    static SVert* firstFreeVert;
    static SEdge* firstFreeEdge;
    static bool heapInitted;
    static void initHeaps();

protected:
    void freeFace(SFace* f);
    void freeVert(SVert* v);
    void addFace(SVert* const* verts, const int* corners, int count);
};

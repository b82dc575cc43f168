// The display list: what a frame draws, queued as nodes with their boxes,
// transforms and callbacks, plus debug primitives. So far what actors queue:
// nodes under a transform stack and solid debug boxes. There is no view yet,
// so no node is rejected.
#pragma once

#include <cstdint>

#include "core/box3d.h"
#include "core/dirmat.h"
#include "core/qearray.h"
#include "core/xform.h"

class CDisplayList;
class CDisplayListNode;

// What a node's callback gets when the list draws the node.
struct SDisplayListCallbackInfo {
    CDisplayList* list;
    CDisplayListNode* node;
};

class CDisplayListNode {
public:
    void (*callback)(SDisplayListCallbackInfo*);
    int32_t sortKey;
    int32_t dataSize;
    uint8_t* data; // dataSize bytes, owned by the list
    CBoundingBox3D box;
    CXForm transform;                    // the top of the transform stack when the node was added
    bool trivialReject;                  // tested against the view
    CDisplayListNode* partner = nullptr; // the other pass of a two-pass model
};

// A 3-D debug primitive.
class CDisplayListPrim3D {
public:
    virtual ~CDisplayListPrim3D();
    virtual CDisplayListPrim3D* clone() const = 0;
};

// A solid box between two corners, placed by a position and an orientation.
class CDisplayListPrim_BoxSolid3D : public CDisplayListPrim3D {
public:
    void setDefaults();
    CDisplayListPrim3D* clone() const override { return new CDisplayListPrim_BoxSolid3D(*this); }

    CVector minCorner;
    CVector maxCorner;
    CVector pos;
    CMatrix orient;
    uint32_t argb;
};

class CDisplayList {
public:
    static constexpr int kMaxTransforms = 32;

    CDisplayList();
    ~CDisplayList();
    CDisplayList(const CDisplayList&) = delete;
    CDisplayList& operator=(const CDisplayList&) = delete;

    // Pushes the transform, composed with the current top; the caller pops it
    // by decrementing transformDepth.
    void instance(const CVector& pos, const CMatrix& orient);
    // Queues a node for the box (null when rejected by the view) and copies
    // data, when given, into its data area.
    CDisplayListNode* addNode(const CBoundingBox3D& box, void (*callback)(SDisplayListCallbackInfo*),
                              int sortKey, int dataSize, const void* data);
    CDisplayListNode* addNodeNoTrivialReject(const CBoundingBox3D& box,
                                             void (*callback)(SDisplayListCallbackInfo*), int sortKey,
                                             int dataSize, const void* data);
    void addPrim3D(const CDisplayListPrim3D& prim);

    // Calls every node's callback in queue order.
    void draw();
    // Drops every node and primitive.
    void reset();

    int32_t transformDepth = 0; // transforms pushed; the stack's first entry is the identity
    CXForm transformStack[kMaxTransforms + 1];
    Array<CDisplayListNode*> nodes;
    Array<CDisplayListPrim3D*> prims;
};

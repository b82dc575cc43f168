// The display list.

#include "render/display_list.h"

#include <cstring>

#include "platform/gtfo.h"

CDisplayListPrim3D::~CDisplayListPrim3D() = default;

void CDisplayListPrim_BoxSolid3D::setDefaults() {
    minCorner = CVector(0, 0, 0);
    maxCorner = CVector(0, 0, 0);
    pos = CVector(0, 0, 0);
    orient.identity();
    argb = 0xFFFFFFFFu;
}

CDisplayList::CDisplayList() {
    transformStack[0].identity();
}

CDisplayList::~CDisplayList() {
    reset();
}

void CDisplayList::instance(const CVector& pos, const CMatrix& orient) {
    if (transformDepth >= kMaxTransforms) GTFO("CDisplayList::instance - transform stack overflow");
    CXForm local;
    local.setupLocalToParent(pos, orient);
    transformStack[transformDepth + 1] = local * transformStack[transformDepth];
    ++transformDepth;
}

CDisplayListNode* CDisplayList::addNodeNoTrivialReject(const CBoundingBox3D& box,
                                                       void (*callback)(SDisplayListCallbackInfo*),
                                                       int sortKey, int dataSize, const void* data) {
    CDisplayListNode* node = new CDisplayListNode;
    node->callback = callback;
    node->sortKey = sortKey;
    node->dataSize = dataSize > 0 ? dataSize : 0;
    node->data = node->dataSize > 0 ? new uint8_t[static_cast<size_t>(node->dataSize)]() : nullptr;
    if (data && node->data) std::memcpy(node->data, data, static_cast<size_t>(node->dataSize));
    node->box = box;
    node->transform = transformStack[transformDepth < 0 ? 0 : transformDepth];
    node->trivialReject = false;
    nodes.add(node);
    return node;
}

CDisplayListNode* CDisplayList::addNode(const CBoundingBox3D& box,
                                        void (*callback)(SDisplayListCallbackInfo*), int sortKey,
                                        int dataSize, const void* data) {
    CDisplayListNode* node = addNodeNoTrivialReject(box, callback, sortKey, dataSize, data);
    node->trivialReject = true;
    return node;
}

void CDisplayList::addPrim3D(const CDisplayListPrim3D& prim) {
    prims.add(prim.clone());
}

void CDisplayList::draw() {
    for (int i = 0; i < nodes.count; ++i) {
        SDisplayListCallbackInfo info{this, nodes[i]};
        if (nodes[i]->callback) nodes[i]->callback(&info);
    }
}

void CDisplayList::reset() {
    for (int i = 0; i < nodes.count; ++i) {
        delete[] nodes[i]->data;
        delete nodes[i];
    }
    for (int i = 0; i < prims.count; ++i) delete prims[i];
    nodes.n(0);
    prims.n(0);
    transformDepth = 0;
}

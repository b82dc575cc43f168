// The display list.

#include "render/display_list.h"

#include <cstring>

#include "core/qelheap.h"
#include "platform/gtfo.h"
#include "render/material.h"

CDisplayListPrim3D::~CDisplayListPrim3D() = default;

void CDisplayListPrim_BoxSolid3D::setDefaults() {
    minCorner = CVector(0, 0, 0);
    maxCorner = CVector(0, 0, 0);
    pos = CVector(0, 0, 0);
    orient.identity();
    argb = 0xFFFFFFFFu;
}

void CDisplayListPrim_Sphere::setDefaults() {
    radius = 1.0f;
    argb = 0xFFFFFFFFu;
    centre = CVector(0, 0, 0);
    segments = 0;
    unlit = true;
}

void CDisplayListPrim_Cylinder::setDefaults() {
    start = CVector(0, 0, 0);
    end = CVector(0, 0, 0);
    radius = 1.0f;
    argb = 0xFFFFFFFFu;
    unlit = true;
    segments = 0;
    startCap = endCap = true;
}

void CDisplayListPrim_SimpleMesh::setDefaults() {
    vertexCount = 0;
    for (CVector& v : vertices) v = CVector(0, 0, 0);
    polyCount = 0;
    for (int32_t& w : polyList) w = 0;
    argb = 0xFFFFFFFFu;
    outline = false;
    outlineColor = 0xFFFFFFFFu;
}

CDisplayList::CDisplayList() {
    transformStack[0].identity();
    userData = static_cast<uint8_t*>(ourMalloc(kUserDataSize));
    if (!userData) GTFO("Out of memory");
    renderOptions.setDefaults();
}

CDisplayList::~CDisplayList() {
    reset();
    ourFree(userData);
}

void* CDisplayList::allocUserData(int size) {
    if (size < 0) GTFO("CDisplayList::allocUserData - Bad size %d", size);
    const int padded = static_cast<int>((static_cast<int64_t>(size) + 7) & ~int64_t{7});
    if (padded > kUserDataSize - userDataUsed)
        GTFO("CDisplayList::allocUserData - Can't allocate %d more bytes", padded);
    void* block = userData + userDataUsed;
    userDataUsed += padded;
    return block;
}

int CDisplayList::checkBox(const CBoundingBox3D& box, int flags) const {
    const CXForm& x = transformStack[transformDepth];
    if (flags & eDLCastsShadow) {
        const CVector half = (box.max - box.min) * 0.5f;
        if (masterClipVolume.trivialRejectSphere(box.center() * x, half.length())) return 0;
    }
    CVector corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = CVector((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                             (i & 4) ? box.max.z : box.min.z) *
                     x;
    if (visibleVolume.trivialRejectPointList(8, corners)) flags &= ~(eDLOpaque | eDLTranslucent);
    return flags;
}

int CDisplayList::getFlagsForMaterials(int count, CMaterial** materials) {
    int flags = eDLAllUnlit;
    for (int i = 0; i < count; ++i) {
        const CMaterial* m = materials[i];
        if (!m) continue;
        flags |= m->transparencyMode == CMaterialGen2::kAlphaBlended ? eDLTranslucent : eDLOpaque;
        if (!(m->flags & CMaterialGen2::kSelfIlluminated)) flags &= ~eDLAllUnlit;
    }
    return flags;
}

void CDisplayList::popInstance() {
    if (transformDepth <= 0) GTFO("CDisplayList::popInstance - Nothing to pop");
    --transformDepth;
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
    SRenderContext context;
    context.reset();
    for (int i = 0; i < nodes.count; ++i) {
        SDisplayListCallbackInfo info{context, this, nodes[i]};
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
    userDataUsed = 0;
    masterClipVolume.slabCount = 0;
    visibleVolume.slabCount = 0;
    renderOptions.setDefaults();
    outdoorLightActive = false;
    for (CActiveLightInfo& light : outdoorLight.lights) light.setDefaults();
}

// The display list.

#include "render/display_list.h"

#include <cstring>

#include "core/qelheap.h"
#include "platform/gtfo.h"
#include "render/material.h"

// Collects a frame's nodes, 2-D nodes and scenes in tables allocated once; adding takes the next
// entry and reset() empties them by zeroing the counts. Callers push transforms with instance(),
// and addNode() tests a box under the top transform, then stores the node in world space with a
// callback and its data. The clip volumes must therefore be set before nodes are added. Copied
// data lives in one arena that is given back only as a whole, so blocks and nodes hold until the
// next reset(). draw() runs the callbacks in the order of adding.
CDisplayList::CDisplayList() {
    userData = static_cast<uint8_t*>(ourMalloc(kUserDataSize));
    if (!userData) GTFO("Out of memory");
    nodes = new CDisplayListNode[kMaxNodes];
    nodes2D = new CDisplayListNode2D[kMaxNodes2D];
    scenes = new CDisplayListScene[kMaxScenes];
    for (int i = 0; i < kMaxNodes; ++i) nodes[i].owner = nullptr;
    reset();
}

CDisplayList::~CDisplayList() {
    // reset() still writes to the scene table, so it has to run before the tables are freed.
    reset();
    delete[] scenes;
    delete[] nodes2D;
    delete[] nodes;
    ourFree(userData);
}

void* CDisplayList::allocUserData(int size) {
    if (size < 0) GTFO("CDisplayList::allocUserData - Bad size %d", size);
    // Rounds up to a multiple of 8, so each block starts at a multiple of 8 from the arena's
    // start: 13 bytes take 16. A size of 0 takes nothing, and its pointer is shared with the next
    // block.
    const int padded = static_cast<int>((static_cast<int64_t>(size) + 7) & ~int64_t{7});
    if (padded > kUserDataSize - userDataUsed)
        GTFO("CDisplayList::allocUserData - Can't allocate %d more bytes", padded);
    void* block = userData + userDataUsed;
    userDataUsed += padded;
    return block;
}

namespace {

// Bits 0, 1 and 2 of i choose the maximum for x, y and z: corner 5 is max x, min y, max z.
CVector corner(const CBoundingBox3D& box, int i) {
    return CVector((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                   (i & 4) ? box.max.z : box.min.z);
}

} // namespace

// Returns the flags that survive. An object out of sight can still throw a shadow into view, so a
// caster is dropped whole only outside the master clip volume; outside the visible volume it loses
// its two drawing bits and keeps the shadow bit.
int CDisplayList::checkBox(const CBoundingBox3D& box, int flags) const {
    const CXForm& x = instanceStack[instanceDepth];
    if (flags & eDLCastsShadow) {
        // Half the box's diagonal serves as the sphere's radius and is measured before the
        // transform, so the test counts on transforms that don't scale.
        const CVector half = (box.max - box.min) * 0.5f;
        if (masterClipVolume.trivialRejectSphere(box.center() * x, half.length())) return 0;
    }
    CVector corners[8];
    for (int i = 0; i < 8; ++i) corners[i] = corner(box, i) * x;
    if (visibleVolume.trivialRejectPointList(8, corners)) flags &= ~(eDLOpaque | eDLTranslucent);
    return flags;
}

// Gives 1 to keep the sphere and 0 to reject it. Only the master clip volume is asked, and the
// flags play no part.
int CDisplayList::checkSphere(const CVector& centre, float radius, int) const {
    return !masterClipVolume.trivialRejectSphere(centre * instanceStack[instanceDepth], radius);
}

// Starts as all unlit, and one material that isn't self-illuminated clears that. A lit opaque
// material with a self-illuminated blended one gives both drawing bits without eDLAllUnlit. If
// there are no materials, or only null ones, neither drawing bit is set.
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

void CDisplayList::instance(const CVector& pos, const CMatrix& orient) {
    CXForm local;
    local.setupLocalToParent(pos, orient);
    instance(local);
}

void CDisplayList::instance(const CXForm& xf) {
    if (instanceDepth >= kMaxTransforms) GTFO("CDisplayList::instance - transform stack overflow");
    // Points are multiplied from the left, so the new transform applies first and its parent after
    // it. Entry 0 is the identity from reset(), and the first push writes entry 1.
    instanceStack[instanceDepth + 1] = xf * instanceStack[instanceDepth];
    ++instanceDepth;
}

// Pushes an entry like instance() does, so it needs its own popInstance().
void CDisplayList::translate(const CVector& v) {
    CXForm move;
    move.setupTranslate(v);
    instance(move);
}

// Nodes already added keep their own position and rotation, so popping doesn't move them.
void CDisplayList::popInstance() {
    if (instanceDepth <= 0) GTFO("CDisplayList::popInstance - Nothing to pop");
    --instanceDepth;
}

namespace {

// The user data a node or 2-D node keeps: an arena copy for size > 0,
// otherwise the caller's own pointer.
void* keepUserData(CDisplayList& list, int size, const void* data) {
    // Without a copy, the caller's data must stay alive until the list has been drawn.
    if (size <= 0) return const_cast<void*>(data);
    void* block = list.allocUserData(size);
    // A size with null data reserves the block unfilled, for the caller to write through the
    // node's userData.
    if (data) std::memcpy(block, data, static_cast<size_t>(size));
    return block;
}

} // namespace

CDisplayListNode* CDisplayList::addNodeNoTrivialReject(const CBoundingBox3D& box,
                                                       void (*callback)(SDisplayListCallbackInfo*), int flags,
                                                       int size, const void* data) {
    // Tested before the arena is used, so a full table costs no user data. Callers have to expect
    // null.
    if (nodeCount >= kMaxNodes) return nullptr;
    void* kept = keepUserData(*this, size, data);
    CDisplayListNode& node = nodes[nodeCount++];
    if (instanceDepth > 0) {
        const CXForm& x = instanceStack[instanceDepth];
        node.position = x.extractTrans();
        x.extractDirMatrix_L2P(&node.rotation);
        node.centre = box.center() * x;
    } else {
        node.position = CVector(0, 0, 0);
        node.rotation.identity();
        node.centre = box.center();
        // Tells the callbacks that the box was given in world space and no transform was pushed.
        flags |= eDLNoInstance;
    }
    node.halfSize = (box.max - box.min) * 0.5f;
    // Half the diagonal, for the sphere test in cullNodeFast: half sizes 3, 4 and 12 give 13.
    node.radius = node.halfSize.length();
    node.flags = flags;
    // reset() leaves old entries as they are, so these fields must be written anew or they would
    // carry over from an earlier frame. The caller can change them through the returned node.
    node.sortBias = 0.0f;
    node.lightingProbe = nullptr;
    node.roomIndex = -1;
    node.callback = callback;
    node.userData = kept;
    node.partner = nullptr;
    return &node;
}

CDisplayListNode* CDisplayList::addNode(const CBoundingBox3D& box,
                                        void (*callback)(SDisplayListCallbackInfo*), int flags, int size,
                                        const void* data) {
    const int left = checkBox(box, flags);
    // The node is stored with the reduced flags, so a caster outside the visible volume goes in
    // for its shadow alone. Null can mean rejected or table full.
    if (!(left & (eDLOpaque | eDLTranslucent | eDLCastsShadow | eDLCheapShadowCaster))) return nullptr;
    return addNodeNoTrivialReject(box, callback, left, size, data);
}

CDisplayListNode2D* CDisplayList::addNode2D(void (*callback)(SDisplayListCallbackInfo2D*), int size,
                                            const void* data) {
    if (node2DCount >= kMaxNodes2D) return nullptr;
    void* kept = keepUserData(*this, size, data);
    CDisplayListNode2D& node = nodes2D[node2DCount++];
    node.callback = callback;
    node.userData = kept;
    return &node;
}

// Puts a callback in front of the node's present one, so the last one chained runs first. A larger
// size lets the caller use a struct that begins with SDisplayListChainData and has its own fields
// behind; those bytes start unfilled.
SDisplayListChainData* CDisplayList::chainNodeCallback(CDisplayListNode* node,
                                                       void (*callback)(SDisplayListCallbackInfo*),
                                                       int size) {
    const int bytes = size > static_cast<int>(sizeof(SDisplayListChainData))
                          ? size
                          : static_cast<int>(sizeof(SDisplayListChainData));
    auto* chain = static_cast<SDisplayListChainData*>(allocUserData(bytes));
    chain->previousCallback = node->callback;
    chain->previousUserData = node->userData;
    node->callback = callback;
    node->userData = chain;
    return chain;
}

void SDisplayListChainData::chain(SDisplayListCallbackInfo* info) const {
    CDisplayListNode* node = info->node;
    // The earlier callback expects its own data in the node, so that is swapped in for the call.
    // Putting the chain back afterwards lets the node be drawn again in another pass.
    void* chained = node->userData;
    node->userData = previousUserData;
    if (previousCallback) previousCallback(info);
    node->userData = chained;
}

bool SDisplayListCallbackInfo::trivialRejectWorldBox(const CBoundingBox3D& box) const {
    // Without a clip volume nothing is rejected.
    return clipVolume && clipVolume->trivialRejectBox(box);
}

CDisplayListScene* CDisplayList::appendScene() {
    // Nothing that appends scenes can know what the others appended: a frame
    // whose gizmos want more than the free scene stops here, not past the table.
    if (sceneCount >= kMaxScenes) GTFO("CDisplayList::appendScene - Too many scenes (%d)", sceneCount + 1);
    CDisplayListScene* scene = &scenes[sceneCount++];
    scene->reset();
    return scene;
}

CDisplayListScene::CDisplayListScene() {
    reset();
}

void CDisplayListScene::reset() {
    view = nullptr;
    light = nullptr;
    mirrorGizmo = nullptr;
    rttGizmo = nullptr;
    count = 0;
    outdoorCamera = false;
    type = 0;
}

// Nonzero means the node can be skipped. Centre and radius were stored in world space when the
// node was added, so no transform is needed here.
int CDisplayListScene::cullNodeFast(const CDisplayListNode& node) const {
    return visibleVolume.trivialRejectSphere(node.centre, node.radius);
}

// Neither culls nor sorts. One info record serves all the nodes, so what a callback changes in its
// render context is still there for the next. The 2-D nodes come last and so land on top.
void CDisplayList::draw() {
    SDisplayListCallbackInfo info;
    info.renderContext.reset();
    info.displayList = this;
    info.view = view;
    info.scene = sceneCount > 0 ? &scenes[0] : nullptr;
    info.clipVolume = &visibleVolume;
    for (int i = 0; i < nodeCount; ++i) {
        info.node = &nodes[i];
        if (nodes[i].callback) nodes[i].callback(&info);
    }
    SDisplayListCallbackInfo2D info2D{nullptr, this, view};
    for (int i = 0; i < node2DCount; ++i) {
        info2D.node = &nodes2D[i];
        if (nodes2D[i].callback) nodes2D[i].callback(&info2D);
    }
}

void CDisplayList::reset() {
    renderOptions.setDefaults();
    nodeCount = 0;
    node2DCount = 0;
    instanceDepth = 0;
    instanceStack[0].identity();
    // Rewinds the arena without clearing it, so pointers from allocUserData() must not be used
    // after this.
    userDataUsed = 0;
    rttSceneCount = 0;
    sceneCount = 0;
    // The view that builds the frame asks for its full-screen effects anew.
    postProcessing = 0;
    for (int i = 0; i < kMaxScenes; ++i) {
        scenes[i].reset();
        sceneRenderList[i] = nullptr;
    }
    // No slabs means everything is inside, so nothing is rejected until the view has computed its
    // volumes.
    masterClipVolume.slabCount = 0;
    visibleVolume.slabCount = 0;
    outdoorLightActive = false;
    for (CActiveLightInfo& light : outdoorLight.lights) light.setDefaults();
    std::memset(roomMask, 0, sizeof roomMask);
}

// The display list: what a view draws in a frame, queued as nodes (a box, a
// render callback and a block of user data) under an instance-transform
// stack, with the clip volumes that reject what cannot be seen, the 2-D
// drawings and the debug primitives. Nothing is allocated per frame: nodes
// and user data live in tables made once and emptied by reset.
#pragma once

#include <cstdint>

#include "core/box3d.h"
#include "core/dirmat.h"
#include "core/qearray.h"
#include "core/winged_edge.h"
#include "core/xform.h"
#include "core/clip_volume.h"
#include "render/display_list_prim.h"
#include "render/light_info.h"
#include "render/render_context.h"
#include "render/visibility.h"

class CDisplayList;
class CDisplayListNode;
class CMaterial;

// Node flag bits.
enum EDisplayListFlag : int {
    eDLOpaque = 0x1,
    eDLTranslucent = 0x2,
    eDLCastsShadow = 0x4,
    eDLNoInstance = 0x8,
    eDLKeepTransform = 0x10,
    eDLSetGeometry = 0x20,
    eDLAllUnlit = 0x40,
    eDLUnderwater = 0x100,
    eDLCheapShadowCaster = 0x800,
    eDLCheapShadowReceiver = 0x1000,
    eDLFillLight = 0x2000,
    eDLMoonAmbient = 0x4000,
    eDLWhiteAmbient = 0x8000,
    eDLFishOnHook = 0x10000,
    eDLPlanarSort = 0x20000,
};

class CBaseView;
class CDisplayListScene;
class CLightingProbe;
class CMirrorGizmo;
class CRTTGizmo;

// What a node's callback gets when a pass draws the node.
struct SDisplayListCallbackInfo {
    // True when the world box lies entirely outside the clip volume.
    bool trivialRejectWorldBox(const CBoundingBox3D& box) const;

    SRenderContext renderContext; // how the pass draws
    CDisplayListNode* node = nullptr;
    CDisplayList* displayList = nullptr;
    CBaseView* view = nullptr;
    CDisplayListScene* scene = nullptr;
    const CClipVolume* clipVolume = nullptr; // what the callback may reject world boxes against
};

// One queued renderable: its box as a centred, rotated extent, the pass bits
// and what its callback draws with.
class CDisplayListNode {
public:
    CVector position; // of the instance transform current when the node was added
    CMatrix rotation; // of that transform (identity without one)
    CVector centre;   // the box centre in world space
    CVector halfSize; // half the box's extent per axis, in the node's own space
    float radius;     // length of halfSize: the bounding sphere
    int32_t flags;    // EDisplayListFlag bits
    float sortBias;   // added to the sort distance
    CLightingProbe* lightingProbe;
    int32_t roomIndex; // -1 until a caller that knows it stores it
    void (*callback)(SDisplayListCallbackInfo*);
    void* userData;
    void* owner; // stored by callers after adding, read back by their own callback
    // The first node of a model queued once per pass; null for the first or
    // a single node.
    CDisplayListNode* partner;
};

class CDisplayListNode2D;

// What a 2-D node's callback gets.
struct SDisplayListCallbackInfo2D {
    CDisplayListNode2D* node;
    CDisplayList* displayList;
    CBaseView* view;
};

// One queued 2-D drawing, drawn in the order added.
class CDisplayListNode2D {
public:
    void (*callback)(SDisplayListCallbackInfo2D*);
    void* userData;
};

// The head of a chained callback's user data: the callback and user data the
// node had before. The chaining caller's own data follow it in the block.
struct SDisplayListChainData {
    // Calls the saved callback with the node's user data set back to the
    // saved pointer for the call.
    void chain(SDisplayListCallbackInfo* info) const;

    void (*previousCallback)(SDisplayListCallbackInfo*);
    void* previousUserData;
};

// One scene of a display list: the portal-visibility pass from the scene's
// own camera (the record a scene starts with, whose visible volume the
// culling uses), the view volume the view gives it, and the nodes it accepted
// with their sort keys.
class CDisplayListScene : public CPortalVisibility {
public:
    static constexpr int kMaxNodes = 2048; // as many as a display list queues

    // Scene types.
    static constexpr int kTypeCamera = 1;
    static constexpr int kTypeShadow = 2;
    static constexpr int kTypeMirror = 3;
    static constexpr int kTypeRenderToTexture = 4;
    static constexpr int kTypeFishOnHook = 101;

    struct SSortEntry {
        CDisplayListNode* node;
        float key;
    };

    CDisplayListScene();
    CDisplayListScene(const CDisplayListScene&) = delete;
    CDisplayListScene& operator=(const CDisplayListScene&) = delete;

    // No view, light or gizmo, no nodes, type 0, not outdoors.
    void reset();
    // True when the node's bounding sphere misses the visible volume of the
    // scene's visibility pass.
    int cullNodeFast(const CDisplayListNode& node) const;
    // cullNodeFast; then, unless the camera stands in an outdoor room, true
    // when the node's box cannot be seen through the portals the pass found
    // (the portals are the world's: world/visibility.cpp).
    int cullNode(const CDisplayListNode& node) const;

    CClipVolume frustumVolume; // the scene's view volume, set up by the view
    int32_t type = 0;
    CBaseView* view = nullptr;
    CActiveLightInfo* light = nullptr;   // the light of a shadow scene
    CMirrorGizmo* mirrorGizmo = nullptr; // the scene lives in one frame's display list
    CRTTGizmo* rttGizmo = nullptr;
    int32_t count = 0;
    SSortEntry sortArray[kMaxNodes];
    CDisplayListNode* nodeList[kMaxNodes]; // in the order the camera pass took them
    bool outdoorCamera = false;            // the scene's camera stands in an outdoor room
};

class CDisplayList {
public:
    static constexpr int kMaxNodes = CDisplayListScene::kMaxNodes;
    static constexpr int kMaxNodes2D = 256;
    // The identity plus three nested instance transforms.
    static constexpr int kMaxTransforms = 3;
    static constexpr int kUserDataSize = 524288;
    static constexpr int kMaxRooms = 512;
    // The camera scene, the shadow scene and one mirror or render-to-texture
    // scene.
    static constexpr int kMaxScenes = 3;

    CDisplayList();
    ~CDisplayList();
    CDisplayList(const CDisplayList&) = delete;
    CDisplayList& operator=(const CDisplayList&) = delete;

    // Push a transform composed with the current one; the caller pops it with
    // popInstance (or by decrementing instanceDepth). A fourth is fatal.
    void instance(const CVector& pos, const CMatrix& orient);
    void instance(const CXForm& xf);
    void translate(const CVector& v);
    // Pops one instance transform; below depth 0 is fatal.
    void popInstance();

    // Queues a node for the box when checkBox leaves it a drawing or shadow
    // bit; null when rejected or when the node table is full. With size > 0
    // the user data is an arena block (data copied into it when given),
    // otherwise data itself.
    CDisplayListNode* addNode(const CBoundingBox3D& box, void (*callback)(SDisplayListCallbackInfo*),
                              int flags, int size, const void* data);
    CDisplayListNode* addNodeNoTrivialReject(const CBoundingBox3D& box,
                                             void (*callback)(SDisplayListCallbackInfo*), int flags, int size,
                                             const void* data);
    // The same for a 2-D drawing; null when 256 are queued.
    CDisplayListNode2D* addNode2D(void (*callback)(SDisplayListCallbackInfo2D*), int size, const void* data);
    // Puts callback in front of the node's own: the returned arena block of
    // size bytes (at least the chain record) becomes the node's user data and
    // holds what the node had, for SDisplayListChainData::chain.
    SDisplayListChainData* chainNodeCallback(CDisplayListNode* node,
                                             void (*callback)(SDisplayListCallbackInfo*), int size);
    // Queues a debug primitive by its kind: 0 to 5 as 2-D drawings, 6 to 16
    // as translucent nodes; the record's bytes are copied into the arena.
    // Null for any other kind, a rejected node or a full table.
    void* addPrim(const CDisplayListPrim& prim);
    CDisplayListNode2D* addPrim2D(const CDisplayListPrim2D& prim);
    // Pushes the kind's placement, queues the node with its box and pops back
    // to the depth it found.
    CDisplayListNode* addPrim3D(const CDisplayListPrim3D& prim);

    // The next block of the per-frame arena, the size padded to a multiple of
    // 8; a full arena or a negative size is fatal.
    void* allocUserData(int size);
    // Bytes the per-frame arena has left: a caller whose block may not fit
    // asks first.
    int userDataLeft() const { return kUserDataSize - userDataUsed; }
    // Trivial reject of a box under the current instance transform: a shadow
    // caster (0x4) whose bounding sphere misses the master volume gives 0; a
    // box whose corners all miss the visible volume loses 0x1 and 0x2.
    int checkBox(const CBoundingBox3D& box, int flags) const;
    // True when the sphere, under the current instance transform, touches the
    // master volume; the flags are not looked at.
    int checkSphere(const CVector& centre, float radius, int flags) const;
    // 0x1 or 0x2 per material (0x2 for alpha-blended ones), plus 0x40 while
    // every material is unlit; 0x40 alone for no materials.
    static int getFlagsForMaterials(int count, CMaterial** materials);

    // Takes the next scene, reset, and counts it; a fourth is fatal.
    CDisplayListScene* appendScene();

    // Calls every node's callback in queue order, then the 2-D nodes'.
    void draw();
    // Drops everything queued this frame.
    void reset();

    CBaseView* view = nullptr; // the view the list is built for; null for none
    int32_t nodeCount = 0;
    CDisplayListNode* nodes = nullptr; // kMaxNodes, allocated once
    int32_t node2DCount = 0;
    CDisplayListNode2D* nodes2D = nullptr; // kMaxNodes2D, allocated once
    // The sun (or moon) of the frame: the world fills the first light, and
    // the view switches it on when a scene sees an outdoor room.
    COutdoorLightInfo outdoorLight;
    bool outdoorLightActive = false;
    CClipVolume masterClipVolume;             // a shadow caster must touch it to be queued
    CClipVolume visibleVolume;                // what can be seen at all
    CWingedEdgeModel visibleVolumePolyhedron; // the convex volume visibleVolume is set up from
    int32_t rttSceneCount = 0; // scenes the mirror and render-to-texture gizmos added this frame
    int32_t sceneCount = 0;
    CDisplayListScene* scenes = nullptr; // kMaxScenes, allocated once; the first is the camera scene
    CDisplayListScene* sceneRenderList[kMaxScenes] = {}; // the scenes in drawing order
    uint8_t postProcessing = 0; // the view's full-screen effects run after its scenes
    // Per world room: 1 seen by a camera scene, 2 by a mirror, 4 by a shadow.
    uint8_t roomMask[kMaxRooms];
    SRenderOptions renderOptions; // the view's options for this frame
    // Debug: the world queues a box for each of its doorways. Kept across frames.
    uint8_t doorwayDisplay = 0;
    int32_t instanceDepth = 0; // transforms pushed; the stack's first entry is the identity
    CXForm instanceStack[kMaxTransforms + 1];
    int32_t userDataUsed = 0;
    uint8_t* userData = nullptr; // kUserDataSize bytes
};

// The display list: what a frame draws, queued as nodes with their boxes,
// transforms and callbacks, plus debug primitives. So far what actors and the
// physics debug view queue: nodes under a transform stack and debug boxes,
// spheres, cylinders and simple meshes, kept as records. No node is rejected
// by a view yet.
#pragma once

#include <cstdint>

#include "core/box3d.h"
#include "core/dirmat.h"
#include "core/qearray.h"
#include "core/xform.h"
#include "render/clip_volume.h"
#include "render/light_info.h"
#include "render/render_context.h"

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

// What a node's callback gets when the list draws the node.
struct SDisplayListCallbackInfo {
    SRenderContext context; // how the pass draws
    CDisplayList* list;
    CDisplayListNode* node;
};

class CDisplayListNode {
public:
    void (*callback)(SDisplayListCallbackInfo*);
    int32_t sortKey;
    int32_t flags = 0; // EDisplayListFlag bits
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

// A sphere of a radius around a centre.
class CDisplayListPrim_Sphere : public CDisplayListPrim3D {
public:
    void setDefaults();
    CDisplayListPrim3D* clone() const override { return new CDisplayListPrim_Sphere(*this); }

    float radius;
    uint32_t argb;
    CVector centre;
    int32_t segments;
    bool unlit;
};

// A cylinder of a radius between two points, capped at either end.
class CDisplayListPrim_Cylinder : public CDisplayListPrim3D {
public:
    void setDefaults();
    CDisplayListPrim3D* clone() const override { return new CDisplayListPrim_Cylinder(*this); }

    CVector start;
    CVector end;
    float radius;
    uint32_t argb;
    bool unlit;
    int32_t segments;
    bool startCap;
    bool endCap;
};

// Up to 100 vertices and their polygons: each polygon's corner count, then its
// corner indices, in one list of 400 words.
class CDisplayListPrim_SimpleMesh : public CDisplayListPrim3D {
public:
    static constexpr int kMaxVertices = 100;
    static constexpr int kPolyListWords = 400;

    void setDefaults();
    CDisplayListPrim3D* clone() const override { return new CDisplayListPrim_SimpleMesh(*this); }

    int32_t vertexCount;
    CVector vertices[kMaxVertices];
    int32_t polyCount;
    int32_t polyList[kPolyListWords];
    uint32_t argb;
    bool outline;
    uint32_t outlineColor;
};

class CBaseView;

class CDisplayList {
public:
    // The identity plus three nested instance transforms.
    static constexpr int kMaxTransforms = 3;
    static constexpr int kUserDataSize = 524288;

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

    // The next block of the per-frame arena, the size padded to a multiple of
    // 8; a full arena or a negative size is fatal.
    void* allocUserData(int size);
    // Trivial reject of a box under the current instance transform: a shadow
    // caster (0x4) whose bounding sphere misses the master volume gives 0; a
    // box whose corners all miss the visible volume loses 0x1 and 0x2.
    int checkBox(const CBoundingBox3D& box, int flags) const;
    // 0x1 or 0x2 per material (0x2 for alpha-blended ones), plus 0x40 while
    // every material is unlit; 0x40 alone for no materials.
    static int getFlagsForMaterials(int count, CMaterial** materials);
    // Pops one instance transform; below depth 0 is fatal.
    void popInstance();

    // Calls every node's callback in queue order.
    void draw();
    // Drops every node and primitive.
    void reset();

    int32_t transformDepth = 0; // transforms pushed; the stack's first entry is the identity
    CXForm transformStack[kMaxTransforms + 1];
    Array<CDisplayListNode*> nodes;
    Array<CDisplayListPrim3D*> prims;
    CBaseView* view = nullptr;    // the view the list is drawn for; null for none
    CClipVolume masterClipVolume; // a shadow caster must touch it to be queued
    CClipVolume visibleVolume;    // what can be seen at all
    uint8_t postProcessing = 0;   // the view's full-screen effects run after its scenes
    int32_t userDataUsed = 0;
    uint8_t* userData = nullptr; // kUserDataSize bytes
    // The sun (or moon) of the frame: the world fills the first light, and
    // the view switches it on when a scene sees an outdoor room.
    COutdoorLightInfo outdoorLight;
    bool outdoorLightActive = false;
    SRenderOptions renderOptions; // the view's options for this frame
};

// Weed patches: many copies of one small model scattered over a rectangle of
// lake floor or shore, each dropped onto the world by a vertical ray, drawn
// in one display-list node while the camera is on the patch's side of the
// water.
#pragma once

#include <cstdint>

#include "core/qearray.h"
#include "core/xform.h"
#include "entity/actor.h"
#include "render/model.h"

class CGeomContainer;
class CMaterial;
class CMesh;
class CGrass;

// What a patch's display-list node carries: the patch and the visible
// pieces, each a transform, a material and a mesh, as parallel arrays in one
// block of the list's per-frame arena (whose blocks are 8-byte aligned).
struct alignas(8) SGrassDisplayListData {
    CGrass* patch; // the record lives in one frame's display list
    int32_t count;

    CXForm* transforms() { return reinterpret_cast<CXForm*>(this + 1); }
    CMaterial** materials() { return reinterpret_cast<CMaterial**>(transforms() + count); }
    CMesh** meshes() { return reinterpret_cast<CMesh**>(materials() + count); }
    static int size(int count) {
        return static_cast<int>(sizeof(SGrassDisplayListData) +
                                static_cast<size_t>(count) *
                                    (sizeof(CXForm) + sizeof(CMaterial*) + sizeof(CMesh*)));
    }
};
static_assert(sizeof(SGrassDisplayListData) % alignof(CXForm) == 0, "the transforms follow the header");
static_assert(alignof(CXForm) <= 8 && alignof(CMaterial*) <= 8, "the arena's blocks are 8-byte aligned");

class CGrass : public CActor {
public:
    // One scattered piece.
    struct SGrass {
        CVector position{0.0f, 0.0f, 0.0f}; // in the patch's local space
        CMatrix rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
        bool visible = false;
        CGeomContainer* geoms = nullptr; // null without collision
    };

    // How far above the ground a dropped piece sits (feet).
    static constexpr float kDropLift = 0.5f;
    // The placement mode of the angler's own patches.
    static constexpr int kPlacementFollowAngler = 3;

    CGrass();
    ~CGrass() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry);

    int getMemorySizeInBytes() const override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float) override {}
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& info) override;

    // Drops every piece onto the world; a patch left with no piece disables itself.
    void rayCastPos();
    // New random places for the pieces after the patch has moved, then dropped again.
    void changePos();
    // Destroys every piece's geoms.
    void freeMemory();
    static void displayListCallback(SDisplayListCallbackInfo* info);

    // Properties.
    CVector size{40.0f, 10.0f, 40.0f}; // x and z centred on the patch; y scales the drop rays
    int32_t pieceCount = 50;
    float viewDistance = 200.0f; // kept; nothing reads it
    bool pivotGrassNormal = false;
    CModelInstance modelInstance;

    // Run-time fields.
    int32_t placementMode = 0; // 3 for the angler's patches
    bool collideWithModel = false;
    int32_t highestVisibleHeight = -1, lowestVisibleHeight = -10; // feet
    bool aboveWater = false;
    int32_t visiblePieceCount = 0;
    Array<SGrass> pieces;
    int32_t scatters = 0; // how often changePos scattered the pieces again

    static CEntityClassType registryEntry;
    static int fileVersion;

private:
    // A random place and yaw within the patch; draws x, then z, then the yaw.
    void scatter(SGrass& piece) const;
};

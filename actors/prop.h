// Static props: scenery that never moves by itself. A model, solid through its
// collision parts when asked, and optionally turned towards the camera like a
// billboard. Never processed.
#pragma once

#include <cstdint>

#include "entity/actor.h"
#include "render/model.h"

class CGeomContainer;

class CProp : public CActor {
public:
    // Bits of propFlags: shadows, and the two billboard turns.
    static constexpr uint32_t kPropShadow = 1, kPropFaceHeading = 2, kPropFacePitch = 4;
    // The geoms' category and the categories they meet.
    static constexpr int kCategoryBits = 4;
    static constexpr int kCollideBits = 0x50D6;
    // Scene bits that take a drawn prop.
    static constexpr int kSceneMask = 0x807;

    CProp();
    ~CProp() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* CreateFunc() { return new CProp; }
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType registryEntry;
    static int fileVersion;

    void setPos(const CVector* pos, const CMatrix* orient) override;
    bool setup(String& error, CStrList& warnings) override;
    void prepareRender(bool on) override { modelInstance.prepareRender(on); }
    void setMipDemand(EMipDemand demand) override { modelInstance.setMipDemand(demand); }
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override;
    CModelInstance* getModelInstancePtr() override { return &modelInstance; }

    // Destroys the geoms.
    void freeMemory();
    // The orientation the prop is drawn with for a camera at the position.
    CMatrix drawingOrientation(const CVector& camera) const;

    // --- fields, in order ----------------------------------------------------------------
    CModelInstance modelInstance;
    bool useCollisionParts = false;
    uint32_t propFlags = 0;
    CGeomContainer* geomContainer = nullptr;
    CVector geomOffset{0.0f, 0.0f, 0.0f}; // body space
};

// The mallard: an animal that flaps in place with its fly animation.
#pragma once

#include "characters/Animal.h"

class CMallard : public CAnimal {
public:
    static constexpr float kCollisionRadius = 1.0f;
    static constexpr float kCollisionHeight = 2.5f;

    CMallard();
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry);

    bool setup(String& error, CStrList& warnings) override;
    void processAutonomy(float dt) override;
    void processPresentationPostPose(float dt) override;
    bool shouldAddGravity() override { return false; }
    void processAIControls(float dt) override;
    void applyNavAnimation() override;

    // --- the mallard's own virtual operations, in slot order ------------------------------
    // The travel offset is stored for callers; nothing moves the mallard by it.
    virtual void setTravelOffset(CVector& offset) { travelOffset = offset; }
    virtual CVector getTravelOffset() { return travelOffset; }

    int32_t flyAnimation = -1;
    CVector travelOffset{0, 0, 0};

    static CEntityClassType registryEntry;
    static int fileVersion;
};

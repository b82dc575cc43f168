// A concrete character for tests (the character class itself is abstract): its
// own model instance, bound to a test rig when it is cached, and moved each
// frame by its animation's root motion. And a plain actor with a box that
// characters and the AI treat as an obstacle.
#pragma once

#include "animation/skeleton_model.h"
#include "animation/skeleton_modelinstance.h"
#include <cstdint>

#include "characters/character.h"
#include "tools/formats/obstacle_scene.h"

class CAiControllerBase;

namespace testsupport {

// A model instance whose cache binds the rig's model instead of loading one.
class CTestRigInstance : public CDeformableModelInstance {
public:
    bool cache(String& error, CStrList& warnings, bool immediate) override {
        if (!rig) return CDeformableModelInstance::cache(error, warnings, immediate);
        setModelPtr(rig);
        return true;
    }
    CDeformableModel* rig = nullptr; // null: load by name as usual
};

class CTestCharacter : public CCharacter {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CTestCharacter; }
    CDeformableModelInstance* getDFMInstancePtr() override { return &model; }

    // Binds the model instance to a rig's model (named so the character
    // counts as having a model).
    void bindRig(CDeformableModel* rig);

    // The frame's start, then the animation advanced; the root motion is
    // added to the displacement by the collision step.
    void processAutonomy(float dt) override;

    CTestRigInstance model;
    static CEntityClassType registryEntry;
    static int fileVersion;
};

// A box-shaped actor in the way, placed with `place`: queries of every kind
// hit its box (characters stand on it and bump into it), and the AI steers
// round it.
class CTestObstacle : public CAvoidanceObstacle {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CTestObstacle; }
    bool collideWithMe(CCollisionInfo& info) override { return collideWithMyBoundingBox(info); }

    static CEntityClassType registryEntry;
};

// The golden runs' scenario: the walker's controller sent to `dest` (never
// turning once there), the follower's told to follow the walker at (x, z) in
// the walker's frame.
void commandWalkAndFollow(CAiControllerBase& walker, const CVector& dest, CAiControllerBase& follower,
                          float x, float z);

// FNV-1a over the bytes of floats: the golden runs' hash of positions and headings.
struct SGoldenHash {
    void mix(float f);
    uint32_t value = 2166136261u;
};

// Registers both classes (once) under "CCharacter", which must be registered.
void registerTestCharacterClasses();

} // namespace testsupport

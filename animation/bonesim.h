// Bone simulation and cloth: loose bones (hair, coat tails) that spring after
// the animated pose. So far the calls a character makes each frame: the pump
// that wakes the simulation and the steps.
#pragma once

#include "core/dirmat.h"

class CDeformableModelInstance;

class CClothSim {
public:
    // Wakes the simulation for another second.
    void pump() { activityTimer = 1.0f; }
    // One step: carrierMove is the character's movement this frame in body
    // axes (null = none), worldPos and worldRot place the body, groundMode 1
    // keeps the tips above the ground in body space.
    void process(float dt, CDeformableModelInstance* model, CVector* carrierMove, const CVector* worldPos,
                 const CMatrix* worldRot, int groundMode);
    // The same step cut into `steps` sub-steps.
    void process(float dt, int steps, CDeformableModelInstance* model, CVector* carrierMove,
                 const CVector* worldPos, const CMatrix* worldRot, int groundMode);

    float activityTimer = 1.0f; // the simulation rests once it runs out
};

// Weed patches: many copies of one small model scattered over the lake floor.
// So far the least the angler asks of a patch: the class with its properties,
// the run-time fields the angler sets and the re-scatter after a move.
#pragma once

#include <cstdint>

#include "entity/actor.h"
#include "render/model.h"

class CGrass : public CActor {
public:
    CGrass();
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry);

    bool setup(String& error, CStrList& warnings) override;
    void process(float) override {}
    // New random places for the pieces after the patch has moved.
    void changePos() { ++scatters; }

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
    int32_t scatters = 0; // how often the pieces were scattered again

    static CEntityClassType registryEntry;
    static int fileVersion;
};

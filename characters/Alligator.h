// The alligator: an animal that cruises at the water surface under its swim
// goal, turns alert when an angler's boat or the hero's lure comes near, and
// dives when the boat comes close.
#pragma once

#include "characters/Animal.h"
#include "core/qearray.h"
#include "entity/entity_ref.h"

class CAngler;

class CAlligator : public CAnimal {
public:
    static constexpr float kCollisionRadius = 9.0f;
    static constexpr float kCollisionHeight = 2.5f;
    // A boat this near rouses the alligator, and this near makes it dive (feet).
    static constexpr float kRouseBoatDistance = 100.0f;
    static constexpr float kDiveBoatDistance = 30.0f;
    // The hero's lure or line this near rouses it too.
    static constexpr float kRouseTackleDistance = 30.0f;
    // Feet sunk each frame of a dive.
    static constexpr float kDiveStep = 8.0f * 0.015f;

    CAlligator();
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry);

    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    void processAutonomy(float dt) override;
    void processPresentationPostPose(float dt) override;
    void processAIControls(float dt) override;
    void applyNavAnimation() override;

    // The anglers watched, collected on the first frame; null once the angler
    // is deleted, and then passed over.
    Array<TEntityRef<CAngler>> anglers;
    int32_t swimAnimation = -1;
    int32_t swimIdleAnimation = -1;
    bool anglerInVehicle = false;
    bool anglersCollected = false;

    static CEntityClassType registryEntry;
    static int fileVersion;
};

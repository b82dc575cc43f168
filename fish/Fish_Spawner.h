// Fish spawners: each keeps up to ten fish of one species alive in its
// territory, making them at random points out of the camera's sight at random
// intervals, and pulses a hint over a territory that may hold a legendary fish.
#pragma once

#include <cstdint>

#include "entity/actor.h"
#include "entity/entity_ref.h"
#include "entity/eventobj.h"

class CAngler;
class CFish;
class CTerritoryNode;

// What a fish tells the spawner it came from when it is gone.
class IAnimalSpawner {
public:
    virtual void removeRefToSpawnling(CFish* fish) = 0;

protected:
    ~IAnimalSpawner() = default;
};

// The species class and the model base name of each fish class index.
constexpr int kFishClassCount = 13;
extern const char* const kFishClassEnum[kFishClassCount];
extern const char* const kFishFilenameEnum[kFishClassCount];
// The effect pulsed over a territory whose spawner may make a legendary fish.
extern const char kLegendaryHintFxName[];

class CFishSpawner : public CActor, public IAnimalSpawner {
public:
    static constexpr int kMaxSpawns = 10;
    // The hint runs only while the player is this close, horizontally.
    static constexpr float kHintRange = 300.0f;
    static constexpr float kFirstHintDelay = 600.0f;
    static constexpr float kHintShowTime = 3.0f;
    static constexpr float kHintMinDelay = 120.0f, kHintMaxDelay = 600.0f;
    // Fish are not made this close to an underwater camera inside its view cone.
    static constexpr float kHiddenRange = 80.0f;
    // The cone's edge: the cosine of 95 taken as radians, about 43 degrees.
    static constexpr float kViewConeDot = 0.7301736f;
    // Switching on stops after this many calls in a row that made nothing.
    static constexpr int kMaxFruitlessSpawns = 100;
    static constexpr float kLegendarySpawnChance = 15.0f;

    CFishSpawner();
    ~CFishSpawner() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry);

    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;

    // --- the spawner's own virtual operations, in slot order ----------------------
    // One fish in the first free slot, at a random point of the territory; null
    // when nothing was made.
    virtual CFish* makeSpawn();
    void removeRefToSpawnling(CFish* fish) override;

    // Switches timed spawning on and makes the initial fish.
    void enableSpawner();
    // Switches spawning off and sends every fish of the slots away.
    void disableSpawner();
    // Selects the fish class by species class name; anything that is not a
    // registered class naming one of the thirteen species leaves it alone.
    void setFishType(const char* name);
    // Whether p lies within d feet of the territory's edge; false without one.
    bool isInRange(const CVector& p, float d) const;

    // A random point of the territory 2 ft under the water, uniform in radius.
    CVector generateRandomPos() const;
    // True when p is off the fish's water or in sight of an underwater camera.
    bool shouldNotSpawn(const CVector& p) const;
    // A set-up fish of the class at p, or null.
    CFish* createFish(const char* className, const CVector& p);
    // Caches the skinned model and character info of a model base name. With
    // `held` (two slots), the model and the character info's own model stay
    // referenced there, so that the level's clean-up of unused assets leaves
    // them for fish made later in the level.
    static bool cacheFiles(const char* name, String& error, CStrList& warnings,
                           CDeformableModelInstance** held = nullptr);
    void releaseHeldModels();

    int liveCount() const { return spawnCount; }
    CFish* slot(int i) const { return spawns[i]; }
    CTerritoryNode* getTerritory() const { return territoryNode; }

    // Properties.
    int32_t fishClass = 2;
    int32_t minSpawnDelay = 10; // seconds
    float maxSpawnDelay = 15.0f;
    int32_t maxSpawnCount = 10; // cap on live fish for the timed spawning
    int32_t initSpawnCount = 0; // made at once on switching on, limited only by the slots
    CEntityHandle<CActor> territoryHandle;
    CEventCommand claimEvent{"void <actor>_onClaim(@CFish fish)", 4}; // kept; nothing fires it
    CEventCommand legendaryClaimEvent{"void <actor>_onLegendaryClaim(@CFish fish)", 4};
    bool canSpawnLegendary = false;

    // Run-time fields.
    bool spawning = false; // switched on
    int32_t spawnCount = 0;
    int32_t totalSpawned = 0;
    float spawnCountdown = 0.0f;
    CFish* spawns[kMaxSpawns] = {}; // owned; a fish that goes first empties its slot
    int32_t hintEffect = -1;
    float hintCountdown = kFirstHintDelay;
    bool hintShowing = false;
    CTerritoryNode* territoryNode = nullptr;
    TEntityRef<CAngler> angler; // null once the angler is deleted
    // The fish models cached at set-up (plain, large, legendary; each with its
    // character info's model), held for the spawner's life.
    CDeformableModelInstance* heldModels[6] = {};

    static CEntityClassType registryEntry;
    static int fileVersion;

private:
    void processHint(float dt);
};

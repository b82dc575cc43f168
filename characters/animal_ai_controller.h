// The animals' AI controller and their one goal: swimming about at the water
// surface inside the nearest territory, steering straight at random points in
// its water polygons and turning smoothly towards them.
#pragma once

#include "characters/ai_controller_base.h"

class CAnimal;
class CTerritoryNode;

class CAnimalAiController : public CAiControllerBase {
public:
    // Share of the remaining pitch and heading error turned on each call.
    static constexpr float kTurnShare = 0.08f;

    explicit CAnimalAiController(CCharacter* owner);
    ~CAnimalAiController() override = default;

    CAIGoal* createNewGoal(EGoalType type) override;
    // The base's navigation, then the animal kept at its water height and
    // steered straight at its destination rather than along the solved path.
    void processNavMeshNavigation(float dt) override;
    // Pitch and heading each move kTurnShare of the short way towards the
    // desired orientation; bank becomes 0.
    void turnToward(CAnimal* animal, float dt);

    CAnimal* animal; // the controlled character as an animal; null for any other
};

class CAnimalSwimGoal : public CAIGoal {
public:
    static constexpr float kPriority = 8.0f;
    static constexpr float kGoalTime = 20.0f;       // seconds the goal holds once entered
    static constexpr float kHeroDistance = 60.0f;   // a hero this near wants the goal
    static constexpr float kNearTerritory = 200.0f; // territories searched first within this
    static constexpr float kFarTerritory = 1000.0f;
    static constexpr int kMaxTerritories = 10;
    static constexpr float kArriveDistance = 10.0f; // a new destination is drawn this near the last
    static constexpr int kWaterTerrain = 2;         // the terrain kind of the lake's water

    explicit CAnimalSwimGoal(CAnimal* animal);
    ~CAnimalSwimGoal() override = default;
    float getDesirability() override;
    void enter() override;
    void leave() override;
    void process(float dt) override;
    void updateTimers(float dt) override { decrementTimer(goalTimer, dt); }
    void debug(CBitFont* font, STVertex& position) override { debugName(font, position); }
    const char* getName() override { return "Animal Swimming"; }
    uint32_t getPropertyColor() override { return 32768; }
    float getPriority() override { return kPriority; }
    // Draws a new destination in the territory's water; false when none can be had.
    bool randomWander();

    CAnimal* animal; // the animal whose controller holds the goal, and so outlives it
    CTerritoryNode* territory = nullptr;
    float wanderRadiusSq = 0.0f;
    float goalTimer = 1.0f;
};

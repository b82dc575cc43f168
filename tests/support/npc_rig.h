// Computer anglers for the character tests and the golden runs: a player's
// angler at the wheel of its boat, a computer angler aboard a boat of its own
// with its controller and drive goal, fishing spots (AI nodes of the drive
// goal's type, free while no one holds them), fish spawners by species and
// territories, all named and on the level's actor list.
#pragma once

#include <deque>

#include "angler/Angler.h"
#include "angler/boat.h"
#include "characters/ainode.h"
#include "characters/npc_ai_controller.h"
#include "fish/Fish_Spawner.h"
#include "fish/Territory_Node.h"
#include "tests/support/boat_rig.h"
#include "tools/formats/physics_scene.h"

namespace testsupport {

// A fishing spot or race node: an AI node as a level places it.
using TestFishingSpot = CAINode;

// The player at (0, 0, -400) facing +z, a computer angler "NPC1" aboard its
// boat at the origin facing +z, no spots and no spawners; the level's game
// mode quick with fishing allowed. The computer angler's drive goal is made
// by its controller and reached through goal().
class NpcScene {
public:
    NpcScene();
    ~NpcScene();
    NpcScene(const NpcScene&) = delete;
    NpcScene& operator=(const NpcScene&) = delete;

    // A spot named "AINode<suffix>" with the drive goal's type bit.
    TestFishingSpot& addSpot(const char* suffix, const CVector& at);
    // A spawner named "FishSpawner<n>" of a species.
    CFishSpawner& addSpawner(int species);
    // A territory of a radius (feet) for fish and animals that wander.
    CTerritoryNode& addTerritory(const char* name, const CVector& at, float radius);
    // A second computer angler aboard a boat of its own.
    CAngler& addComputerAngler(const char* name, const CVector& at);
    CDriveGoal& goal(CAngler& angler);
    CDriveGoal& goal() { return goal(npc); }
    // Moves an actor (its boat too, for an angler).
    void moveTo(CActor& actor, const CVector& at, float heading = 0.0f);
    // The boat's signed speed (negative: backwards) reads this.
    void setSpeed(CBoat& boat, float speed);
    // One frame of every computer angler's drive goal: its timers, then its
    // step (the goal made current first, as the controller's loop does).
    void frame(float dt);

    physicstest::CTestScene scene;
    TestBoatRecord record;
    CAngler player;
    CBoat playerBoat;
    CAngler npc;
    CBoat npcBoat;
    std::deque<TestFishingSpot> spots;
    std::deque<CFishSpawner> spawners;
    std::deque<CTerritoryNode> territories;
    std::deque<CAngler> extraAnglers;
    std::deque<CBoat> extraBoats;

private:
    void place(CActor& actor, const char* name, const CVector& at, float heading = 0.0f);
    void makeComputerAngler(CAngler& angler, CBoat& boat, const char* name, const CVector& at);
    std::deque<CActor*> listed;
    std::deque<CAngler*> computerAnglers;
};

} // namespace testsupport

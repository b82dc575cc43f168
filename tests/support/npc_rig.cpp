// Computer anglers for the character tests and the golden runs.

#include "tests/support/npc_rig.h"

#include <cmath>
#include <cstdio>

#include "entity/game_base.h"
#include "game/game.h"
#include "physics/velocity.h"

namespace testsupport {

// Sets up a small level in which computer anglers can be stepped without the rest of the game's
// loop. Every actor goes through place, which names it, positions it and enters it in both the
// level's actor list and the fixture's own record, from which the destructor takes it off again.
// Computer anglers are also kept in creation order, and frame walks that order to run their
// controllers. The globals the constructor sets are shared with other tests, so the destructor
// puts fixed values back rather than the earlier ones.
NpcScene::NpcScene() {
    gGame->gameMode = eGameModeQuick;
    gGame->fishingAllowed = true;
    gGame->setCastingAllowed(true);
    gGameBase->levelName[0] = 0;
    place(player, "Hero", CVector(0, 0, -400));
    place(playerBoat, "HeroBoat", CVector(0, 0, -400));
    rigTestBoat(playerBoat, playerBoat.pos.get(), &record.item, false);
    player.boat = &playerBoat;
    player.setState(CAngler::eAnglerDriving);
    gHeroList[0] = &player;
    makeComputerAngler(npc, npcBoat, "NPC1", CVector(0, 0, 0));
}

NpcScene::~NpcScene() {
    // The actors are members of this fixture, so they must leave the level's list before they are
    // destroyed or the list would keep dangling pointers.
    for (CActor* a : listed) gGameBase->removeActorFromList(a);
    // Bodies go while the physics scene still exists; it is the first member declared and so the
    // last destroyed.
    for (CBoat* b : {&playerBoat, &npcBoat})
        if (b->body) {
            BodyDestroy(b->body);
            b->body = nullptr;
        }
    for (CBoat& b : extraBoats)
        if (b.body) {
            BodyDestroy(b.body);
            b.body = nullptr;
        }
    gHeroList[0] = nullptr;
    gGame->gameMode = eGameModeQuick;
    gGame->fishingAllowed = true;
    gGame->setCastingAllowed(true);
    gGame->setChallengeType(0);
    gGame->setGoalType(0);
}

void NpcScene::place(CActor& a, const char* name, const CVector& at, float heading) {
    // The precision leaves room for the terminator, so a name that is too long is cut to fit.
    std::snprintf(a.name, sizeof a.name, "%.*s", static_cast<int>(sizeof a.name) - 1, name);
    moveTo(a, at, heading);
    gGameBase->addActorToList(&a);
    listed.push_back(&a);
}

void NpcScene::moveTo(CActor& a, const CVector& at, float heading) {
    const CEulerAngles facing(0.0f, heading, 0.0f);
    a.setPosEulerAngles(&at, &facing);
    // The cast gives null for an actor that is no angler. While an angler is first being placed
    // its boat is not yet assigned, which is why the boat gets a place call of its own.
    if (auto* angler = static_cast<CAngler*>(CEntity::cast(&a, CAngler::registryEntry.hash));
        angler && angler->boat)
        angler->boat->setPosEulerAngles(&at, &facing);
}

void NpcScene::makeComputerAngler(CAngler& angler, CBoat& boat, const char* name, const CVector& at) {
    char boatName[64];
    std::snprintf(boatName, sizeof boatName, "%sBoat", name);
    place(angler, name, at);
    place(boat, boatName, at);
    rigTestBoat(boat, at, &record.item, false);
    angler.npcType = 0;
    // Taken before the angler is appended, so NPC1 gets 0 and the first extra angler gets 1.
    angler.opponentIndex = static_cast<int32_t>(computerAnglers.size());
    angler.boat = &boat;
    angler.npcAiController = new CNPCAiController(&angler);
    angler.aiController = angler.npcAiController;
    angler.npcAiController->addGoal(eGoalDrive);
    computerAnglers.push_back(&angler);
}

CAngler& NpcScene::addComputerAngler(const char* name, const CVector& at) {
    // A deque keeps references to its elements valid when it grows at the end, so the pointers
    // already on the actor list and in the controllers hold.
    CAngler& angler = extraAnglers.emplace_back();
    CBoat& boat = extraBoats.emplace_back();
    makeComputerAngler(angler, boat, name, at);
    return angler;
}

TestFishingSpot& NpcScene::addSpot(const char* suffix, const CVector& at) {
    TestFishingSpot& spot = spots.emplace_back();
    spot.nodeFlags = CDriveGoal::kNodeTypeBit;
    char name[64];
    std::snprintf(name, sizeof name, "AINode%s", suffix);
    place(spot, name, at);
    return spot;
}

CFishSpawner& NpcScene::addSpawner(int species) {
    CFishSpawner& spawner = spawners.emplace_back();
    spawner.fishClass = species;
    char name[64];
    // The new spawner is already counted, so the first is named FishSpawner1.
    std::snprintf(name, sizeof name, "FishSpawner%d", static_cast<int>(spawners.size()));
    place(spawner, name, CVector(0, -10, 0));
    return spawner;
}

CTerritoryNode& NpcScene::addTerritory(const char* name, const CVector& at, float radius) {
    CTerritoryNode& territory = territories.emplace_back();
    territory.radius = radius;
    place(territory, name, at);
    return territory;
}

CDriveGoal& NpcScene::goal(CAngler& angler) {
    CAiControllerBase* c = angler.npcAiController;
    // The index is used unchecked: the angler must have been made by this fixture and still hold
    // its drive goal.
    return *static_cast<CDriveGoal*>(c->goalList.goals[c->findGoal(eGoalDrive)]);
}

void NpcScene::setSpeed(CBoat& boat, float speed) {
    if (!boat.body) boat.body = BodyCreate(scene.world);
    // The body keeps its home rotation, under which the boat's signed speed
    // reads the velocity's z.
    BodySetLinearVel(boat.body, 0.0f, 0.0f, speed);
}

void NpcScene::frame(float dt) {
    for (CAngler* angler : computerAnglers) {
        angler->npcAiController->updateTimers(dt);
        angler->npcAiController->processGoals(dt);
    }
}

} // namespace testsupport

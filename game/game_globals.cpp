// The game's script globals.

#include "game/game_globals.h"

#include "angler/Angler.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "fish/windsim.h"
#include "game/CInventory.h"
#include "game/game.h"
#include "platform/controls.h"
#include "platform/keys.h"

namespace {

// --- the wind ----------------------------------------------------------------------------

void GameGlobals_setWindDirRange_proxy(void* block) {
    VeskaArgs args(block);
    const float median = args.getFloat();
    const float deviation = args.getFloat();
    gWindSim->setDirectionRange(median, deviation);
}

void GameGlobals_setWindSpeedRange_proxy(void* block) {
    VeskaArgs args(block);
    const float median = args.getFloat();
    const float deviation = args.getFloat();
    gWindSim->setSpeedRange(median, deviation);
}

void GameGlobals_setWindInstability_proxy(void* block) {
    VeskaArgs args(block);
    gWindSim->setInstability(args.getFloat());
}

// --- the hero angler: each does nothing while the first hero is no angler --------------

CAngler* heroAngler() {
    return static_cast<CAngler*>(CEntity::cast(gHeroList[0], CAngler::registryEntry.hash));
}

void GameGlobals_setupGrass_proxy(void* block) {
    VeskaArgs args(block);
    const int pieceCount = args.getInt();
    String& name = args.getString();
    const int min = args.getInt();
    const int max = args.getInt();
    const bool follow = args.getBool();
    const bool collision = args.getBool();
    if (CAngler* angler = heroAngler())
        angler->spawnGrass(pieceCount, name.c_str() ? name.c_str() : "", min, max, follow, collision);
}

void GameGlobals_disableHumanBoatControls_proxy(void*) {
    if (CAngler* angler = heroAngler()) angler->boatControlsDisabled = true;
}

} // namespace

void ignorePlayerInput(bool on) {
    if (SControlInstance* controls = gGame->getLocalPlayerLogicalControls()) controls->locked = on;
    if (gKey) gKey->disabled = on;
}

void GameGlobals::initClass_IMPL() {
    using VM = VeskaVirtualMachine;
    VM::exportNativeFunction(nullptr, "void setWindDirRange(float median, float deviation)",
                             GameGlobals_setWindDirRange_proxy);
    VM::exportNativeFunction(nullptr, "void setWindSpeedRange(float median, float deviation)",
                             GameGlobals_setWindSpeedRange_proxy);
    VM::exportNativeFunction(nullptr, "void setWindInstability(float instability)",
                             GameGlobals_setWindInstability_proxy);
    VM::exportNativeFunction(
        nullptr,
        "void setupGrass(int pieceCount, string name, int min, int max, bool follow, bool collision)",
        GameGlobals_setupGrass_proxy);
    VM::exportNativeFunction(nullptr, "void disableHumanBoatControls()",
                             GameGlobals_disableHumanBoatControls_proxy);
}

void winItem(const char* name, bool isBoat) {
    CInventorySystem* system = gInvManager->getSystem(isBoat ? "Garage" : "Tackle Box");
    if (!system || !name) return;
    for (int i = 0; i < system->getInventoryCount(); ++i) {
        CInventory* inventory = system->getInventory(i);
        const int item = inventory->getItemIndex(name);
        if (item < 0) continue;
        inventory->unlockItem(item);
        inventory->addItemQuantity(item, 1);
    }
}

// The script globals of the game that act on the hero angler: its weed
// patches and its boat controls. Each does nothing while the first hero is
// no angler.

#include "angler/Angler.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "game/game.h"

namespace {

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

void GameGlobals::initClass() {
    VeskaVirtualMachine::exportNativeFunction(
        nullptr,
        "void setupGrass(int pieceCount, string name, int min, int max, bool follow, bool collision)",
        GameGlobals_setupGrass_proxy);
    VeskaVirtualMachine::exportNativeFunction(nullptr, "void disableHumanBoatControls()",
                                              GameGlobals_disableHumanBoatControls_proxy);
}

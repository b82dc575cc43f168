// The game's script globals.

#include "game/game_globals.h"

#include "entity/veska.h"
#include "entity/veska_args.h"
#include "fish/windsim.h"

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

} // namespace

void GameGlobals::initClass_IMPL() {
    using VM = VeskaVirtualMachine;
    VM::exportNativeFunction(nullptr, "void setWindDirRange(float median, float deviation)",
                             GameGlobals_setWindDirRange_proxy);
    VM::exportNativeFunction(nullptr, "void setWindSpeedRange(float median, float deviation)",
                             GameGlobals_setWindSpeedRange_proxy);
    VM::exportNativeFunction(nullptr, "void setWindInstability(float instability)",
                             GameGlobals_setWindInstability_proxy);
}

// The time factor's script functions, and an object's time step, which scales
// the game base's frame time.

#include "entity/timefact_globals.h"

#include "core/timefact.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "entity/veska_args.h"

// Scales the game base's clamped frame time, or a default while there is no game base, by an
// object's own time factor, and gives scripts two names for one function that hands a factor and a
// ramp time to the global time factor.
float CLocalTimeFactor::getDt() {
    const float frameTime = gGameBase ? gGameBase->clampedFrameTime : CGameBase::kDefaultFrameTime;
    return frameTime * getTimeFactor();
}

namespace {

void TimefactGlobals_setScriptTimeFactor_proxy(void* block) {
    VeskaArgs args(block);
    const float timeFactor = args.getFloat();
    const float rampTime = args.getFloat();
    gTimeFactor->setScriptTimeFactor(timeFactor, rampTime);
}

} // namespace

void TimefactGlobals::initClass() {
    initClass_IMPL();
}

// Both names lead to the same proxy; they differ only in that setTimeFactor() lets a script leave
// out rampTime, which is then 0.
void TimefactGlobals::initClass_IMPL() {
    VeskaVirtualMachine::exportNativeFunction(nullptr,
                                              "void setTimeFactor(float timeFactor, float rampTime = 0.0f)",
                                              TimefactGlobals_setScriptTimeFactor_proxy);
    VeskaVirtualMachine::exportNativeFunction(nullptr,
                                              "void rampTimeFactor(float timeFactor, float rampTime)",
                                              TimefactGlobals_setScriptTimeFactor_proxy);
}

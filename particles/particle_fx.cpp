// The particle system's face towards the rest of the program, and the
// script functions of particle effects.

#include "particles/particle_fx.h"
#include "core/package.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "render/baseview.h"

CParticleFx theParticleFx;
CParticleFx* gFx = &theParticleFx;

void registerEffectDrawing() {
    CBaseView::effectsDisplayList = [](CDisplayList& list) { gFx->addToDisplayList(list); };
}

void CParticleFx::addPackageLoadHandlers() {
    addPackageLoadHandler("_pyl", packageHandler__pyl);
}

// ---------------------------------------------------------------------------
// Script functions

namespace {

void ParticleFxGlobals_cacheEffect_proxy(void* block) {
    VeskaArgs args(block);
    gPyrelle->cacheEffectUngracefully(args.getString().c_str());
}

void ParticleFxGlobals_startEffect_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const String& name = args.getString();
    const CVector position = args.getVector();
    const CVector angles = args.getVector(); // pitch, heading, bank in radians
    VeskaArgs::setInt(result, 0);
    if (!gPyrelle->getEffect(name.c_str())) {
        FastString message;
        message.printf("Cannot find effect '%s', did you cache it?", name.c_str());
        VeskaVirtualMachine::nativeFunctionException(message.c_str(), eProcessTickNativeException);
        return;
    }
    const int handle = gPyrelle->startEffect(name.c_str(), 0);
    if (!handle) return;
    gPyrelle->setEffectPosition(handle, position);
    gPyrelle->setEffectOrientation(handle, CEulerAngles(angles.x, angles.y, angles.z));
    VeskaArgs::setInt(result, handle);
}

void ParticleFxGlobals_killEffect_proxy(void* block) {
    VeskaArgs args(block);
    gPyrelle->killEffect(args.getInt());
}

} // namespace

void ParticleFxGlobals::initClass() {
    initClass_IMPL();
}

void ParticleFxGlobals::initClass_IMPL() {
    VeskaVirtualMachine::exportNativeFunction(nullptr, "void cacheEffect(string effectName)",
                                              ParticleFxGlobals_cacheEffect_proxy);
    VeskaVirtualMachine::exportNativeFunction(
        nullptr, "int startEffect(string effectName, vector position, vector orientation)",
        ParticleFxGlobals_startEffect_proxy);
    VeskaVirtualMachine::exportNativeFunction(nullptr, "void killEffect(int handle)",
                                              ParticleFxGlobals_killEffect_proxy);
}

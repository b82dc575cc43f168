// The particle-effect manager. So far its package handler, which leaves the
// effect's chunk unread until the effect cache is built.

#include "particles/particle_fx.h"
#include "core/package.h"

namespace {
CParticleFx ourParticleFx;
} // namespace

CParticleFx* gFx = &ourParticleFx;

void CParticleFx::addPackageLoadHandlers() {
    addPackageLoadHandler("_pyl", packageHandler__pyl);
}

void packageHandler__pyl(int, const char*, CInStream&) {}

int CParticleFx::startEffect(const char*, int) {
    return ++lastHandle;
}

void CParticleFx::setEffectPosition(int, const CVector&) {}

void CParticleFx::setEffectOrientation(int, const CMatrix&) {}

void CParticleFx::attachEffectPositionAndOrientation(int, const CVector* pos, const CMatrix* orient) {
    attachedPosition = pos;
    attachedOrientation = orient;
}

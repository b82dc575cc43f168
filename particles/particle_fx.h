// The particle system's face towards the rest of the program: every call goes
// on to the one manager.
#pragma once

#include "core/dirmat.h"
#include "particles/pyrelle.h"

class CDisplayList;
class CInStream;
class COutStream;
class CDeformableModelInstance;
class CStrList;
class String;

class CParticleFx {
public:
    bool cacheEffect(const char* name, String& error, CStrList& warnings) {
        return gPyrelle->cacheEffect(name, error, warnings);
    }
    // The same at a set-up that goes on without the effect: one that cannot be
    // cached (a missing or damaged file, a full cache) is named in the
    // warnings.
    bool cacheEffect(const char* name, CStrList& warnings) { return gPyrelle->cacheEffect(name, warnings); }
    int startEffect(const char* name, int processGroup) { return gPyrelle->startEffect(name, processGroup); }
    bool killEffect(int handle) { return gPyrelle->killEffect(handle); }
    bool releaseEffect(int handle) { return gPyrelle->releaseEffect(handle); }
    bool isEffectActive(int handle) const { return gPyrelle->isEffectActive(handle); }
    bool setEffectPosition(int handle, const CVector& position) {
        return gPyrelle->setEffectPosition(handle, position);
    }
    bool setEffectOrientation(int handle, const CEulerAngles& angles) {
        return gPyrelle->setEffectOrientation(handle, angles);
    }
    bool setEffectOrientation(int handle, const CMatrix& orientation) {
        return gPyrelle->setEffectOrientation(handle, orientation);
    }
    bool setEffectPositionAndOrientation(int handle, const CVector& position, const CEulerAngles& angles) {
        return gPyrelle->setEffectPositionAndOrientation(handle, position, angles);
    }
    bool setEffectDuration(int handle, float seconds) { return gPyrelle->setEffectDuration(handle, seconds); }
    bool attachEffectPositionAndOrientation(int handle, const CVector* position, const CMatrix* orientation) {
        return gPyrelle->attachEffectPositionAndOrientation(handle, position, orientation);
    }
    bool attachEffectToDeformableModelTag(int handle, const CDeformableModelInstance* model,
                                          const CVector* offset, const CMatrix* offsetOrientation,
                                          const char* tag) {
        return gPyrelle->attachEffectToDeformableModelTag(handle, model, offset, offsetOrientation, tag);
    }
    bool attachEffectToDeformableModelBone(int handle, const CDeformableModelInstance* model,
                                           const CVector* offset, const CMatrix* offsetOrientation,
                                           int bone) {
        return gPyrelle->attachEffectToDeformableModelBone(handle, model, offset, offsetOrientation, bone);
    }
    bool detachEffect(int handle) { return gPyrelle->detachEffect(handle); }

    void resetEffectInstances() { gPyrelle->resetEffectInstances(); }
    void resetEffectCache() { gPyrelle->resetEffectCache(); }
    void setViewForProcess(const CVector& position, const CEulerAngles& orientation) {
        gPyrelle->setViewForProcess(position, orientation);
    }
    void process(float dt, int processGroup) { gPyrelle->process(dt, processGroup); }
    // The game draws process group 0.
    void addToDisplayList(CDisplayList& list) { gPyrelle->addToDisplayList(list, 0); }
    // Draws nothing.
    void addDebugToDisplayList(CDisplayList&) {}
    void getMemoryUsageReport(COutStream& out, bool verbose) { gPyrelle->getMemoryUsageReport(out, verbose); }
    // Registers the handler of "_pyl" package chunks (particle effects).
    void addPackageLoadHandlers();
};

extern CParticleFx theParticleFx;
extern CParticleFx* gFx;

// Every view's list gets the effects of process group 0 (an engine handler).
void registerEffectDrawing();

// The script functions of particle effects: "cacheEffect", "startEffect" and
// "killEffect", which work on the manager.
class ParticleFxGlobals {
public:
    static void initClass();
    static void initClass_IMPL();
};

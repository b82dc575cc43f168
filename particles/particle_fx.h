// The particle-effect manager.
#pragma once

#include "core/dirmat.h"
#include "particles/pyrelle.h"

#include <cstdint>

class CInStream;
class COutStream;
class CDeformableModelInstance;
class CStrList;
class String;

// What an effect instance was last told (nothing is simulated or drawn yet).
struct SEffectRecord {
    int32_t handle = 0; // 0 when the slot is free
    int32_t cacheIndex = -1;
    bool killed = false, released = false;
    CVector position{0, 0, 0};
    CEulerAngles orientation{0, 0, 0};
    const CVector* attachedPosition = nullptr;
    const CMatrix* attachedOrientation = nullptr;
    const CDeformableModelInstance* model = nullptr; // attached to its bone or tag
    int32_t bone = -1;
    const char* tag = nullptr;
    float duration = 0.0f; // seconds the effect was asked to last; 0 for its own length
};

class CParticleFx {
public:
    static constexpr int kMaxCached = 64;
    static constexpr int kMaxEffects = 64;
    static constexpr int kMaxNameLength = 63;

    // Registers the handler of "_pyl" package chunks (particle effects).
    void addPackageLoadHandlers();

    // Puts the named effect in the cache; an empty name, one too long or a
    // full cache is an error.
    bool cacheEffect(const char* name, String& error, CStrList& warnings);
    // Empties the cache and forgets every instance.
    void clearCache();
    // Starts a cached effect by name and returns its handle; 0 when the name
    // is not cached. No effect is loaded yet: the instance draws nothing.
    int startEffect(const char* name, int flags);
    // Stops at once, or stops emitting and lets the particles finish.
    void killEffect(int handle);
    void releaseEffect(int handle);
    bool isEffectActive(int handle) const;
    void setEffectPosition(int handle, const CVector& pos);
    // How long the effect is to run; kept with the instance.
    void setEffectDuration(int handle, float seconds);
    void setEffectOrientation(int handle, const CMatrix& orient);
    void setEffectPositionAndOrientation(int handle, const CVector& pos, const CEulerAngles& orient);
    // The effect follows the storage every frame; nulls detach it.
    void attachEffectPositionAndOrientation(int handle, const CVector* pos, const CMatrix* orient);
    void attachEffectToDeformableModelBone(int handle, const CDeformableModelInstance* model, int bone,
                                           const CVector* pos, const CMatrix* orient);
    void attachEffectToDeformableModelTag(int handle, const CDeformableModelInstance* model, const char* tag);

    // Forgets the cached effects and every instance (a level unloads).
    void resetEffectCache() { clearCache(); }
    // Forgets every instance and keeps the cache (a level gets ready).
    void resetEffectInstances();
    // The cached effects and live instances: one line each when detailed,
    // else one summary line.
    void getMemoryUsageReport(COutStream& out, bool detailed) const;
    // The camera the next process measures from, and the frame's step.
    void setViewForProcess(const CVector& position, const CEulerAngles& orientation);
    void process(float dt, int group);

    // The record of a live handle, or null.
    const SEffectRecord* effect(int handle) const;

    int32_t lastHandle = 0;                    // the last handle given
    const CVector* attachedPosition = nullptr; // of the last effect attached
    const CMatrix* attachedOrientation = nullptr;
    int32_t starts = 0, kills = 0, releases = 0;
    CVector viewPosition{0, 0, 0}; // set by setViewForProcess
    CEulerAngles viewOrientation{0, 0, 0};

private:
    SEffectRecord* record(int handle);
    char cached[kMaxCached][kMaxNameLength + 1] = {};
    int32_t cachedCount = 0;
    SEffectRecord effects[kMaxEffects];
};

extern CParticleFx* gFx;

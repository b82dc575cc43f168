// The particle-effect manager: the cache of loaded effects, the pool of running
// instances and the handles that name them, and the private heap from which
// instances take their per-module working memory.
#pragma once

#include "core/dirmat.h"
#include "core/garbage.h"
#include "core/qearray.h"
#include "particles/pyrelle_effect.h"

class CDeformableModelInstance;
class CDisplayList;
class CInStream;
class COutStream;
class CPyrelleVariable;
class CStrList;
class String;

// 614,400 bytes from the first multiple of 128 inside one ourMalloc block,
// 128-byte granularity, at most 8,192 blocks; never compacted, so blocks never
// move. Set up on first use.
extern CGarbageHeap gPyrelleHeap;

// Sets the heap up over its block when it is not yet (fatal when the block
// cannot be had); the manager's start-up calls it.
void initPyrelleHeap();
// Gives the heap's block back; the next use sets it up afresh.
void killPyrelleHeap();
// A block of at least bytes from the heap, or null when it is full.
void* pyrelleHeapAlloc(int bytes);
void pyrelleHeapFree(void* block);

// The folder effect files are looked up in.
extern const char kEffectDirectory[];
// The built-in constants every effect reaches by negative index, in index order.
constexpr int kPyrelleConstantCount = 6;
extern CPyrelleVariable* const kPyrelleConstantVar[kPyrelleConstantCount];

// Instance states.
enum EPyrelleEffectState {
    ePylStateDead = 0,
    ePylStateReleased = 1,
    ePylStateActive = 2,
    ePylStateAsleep = 3,
};

class CPyrelle {
public:
    static constexpr int kMaxCachedEffects = 256;
    static constexpr int kMaxInstances = 256;

    CPyrelle() = default;
    ~CPyrelle();
    CPyrelle(const CPyrelle&) = delete;
    CPyrelle& operator=(const CPyrelle&) = delete;

    void init();
    // Destroys every instance, empties the cache and gives the heap back.
    void kill();
    void resetEffectInstances();
    void resetEffectCache();

    // Makes an effect ready to start: read from the effect folder unless it is
    // cached already (a packaged effect takes its cache step here).
    bool cacheEffect(const char* name, String& error, CStrList& warnings);
    // The same for a set-up that goes on without the effect: one that cannot
    // be cached (a missing or damaged file, a full cache) is named in the
    // warnings.
    bool cacheEffect(const char* name, CStrList& warnings);
    // The same without a list (a script's, a module's): a damaged file on the
    // error output, a missing one left to its starter.
    void cacheEffectUngracefully(const char* name);
    CEffect* getEffect(const char* name) const;
    int findCachedEffectIndexByName(const char* name) const;
    // Adds an effect read from a package chunk, without its cache step.
    void addPackagedEffect(const char* name, CInStream& stream);

    // A handle, or 0 when the pool is full, the name is not cached or the
    // heap cannot hold the instance's working memory.
    int startEffect(const char* name, int processGroup);
    bool killEffect(int handle);
    bool releaseEffect(int handle);
    int getEffectState(int handle) const;
    bool isEffectActive(int handle) const;
    bool setEffectPosition(int handle, const CVector& position);
    bool setEffectOrientation(int handle, const CEulerAngles& angles);
    bool setEffectOrientation(int handle, const CMatrix& orientation);
    bool setEffectPositionAndOrientation(int handle, const CVector& position, const CEulerAngles& angles);
    bool setEffectDuration(int handle, float seconds);
    bool attachEffectPositionAndOrientation(int handle, const CVector* position, const CMatrix* orientation);
    bool attachEffectToDeformableModelTag(int handle, const CDeformableModelInstance* model,
                                          const CVector* offset, const CMatrix* offsetOrientation,
                                          const char* tag);
    bool attachEffectToDeformableModelBone(int handle, const CDeformableModelInstance* model,
                                           const CVector* offset, const CMatrix* offsetOrientation, int bone);
    bool detachEffect(int handle);

    int getNextInstanceId();
    CEffectInstance* getEffectInstanceFromHandle(int handle) const;
    // The pool slot of an instance (0 to 255).
    int getInstanceSlot(const CEffectInstance* instance) const;

    void setViewForProcess(const CVector& position, const CEulerAngles& orientation);
    void process(float dt, int processGroup);
    void addToDisplayList(CDisplayList& list, int processGroup);
    void getMemoryUsageReport(COutStream& out, bool verbose);

    // Live instances in the pool, newest first.
    CEffectInstance* getNewestInstance() const { return effectInstances.getNewest(); }
    static CEffectInstance* getOlderInstance(CEffectInstance* instance) {
        return StaticHeap<CEffectInstance, kMaxInstances>::getOlder(instance);
    }
    int getCachedEffectCount() const { return cachedEffects.count; }

    int nextInstanceId = 65535;

private:
    void destroyAllInstances();
    void removeInstance(CEffectInstance* instance);

    Array<CEffect*> cachedEffects;
    mutable StaticHeap<CEffectInstance, kMaxInstances> effectInstances;
    // Set while the manager destroys instances for a reset or its kill: a
    // dying particle's child effect must not start then, or it would outlive
    // the reset.
    bool destroyingInstances = false;
};

extern CPyrelle thePyrelle;
extern CPyrelle* gPyrelle;

// The handler of "_pyl" package chunks: one effect, cached by name later.
void packageHandler__pyl(int tag, const char* name, CInStream& stream);

// How an instance attached to a skinned model finds its bone's or tag's
// transform in the model's body space (the attachment's owner placement then
// takes the body to the world): the model's subsystem registers it among the
// engine's handlers. False when the model has no such bone or tag.
using PyrelleModelTransformHook = bool (*)(const CDeformableModelInstance* model, int bone, const char* tag,
                                           CXForm* out);
extern PyrelleModelTransformHook gPyrelleModelTransform;
// How a skeletal emitter reads the posed skinned model it is attached to: for
// each bone of the model's skeleton, in bone order and up to `capacity`, its
// translation in the model's body space and its parent (-1 for none). Returns
// the number of bones written, 0 when the model has no posed bone matrices
// yet. The model's subsystem registers it among the engine's handlers.
using PyrelleModelBonesHook = int (*)(const CDeformableModelInstance* model, CVector* translations,
                                      int* parents, int capacity);
extern PyrelleModelBonesHook gPyrelleModelBones;

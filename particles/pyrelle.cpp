// The particle-effect manager: its private heap, the effect cache, the pool of
// instances and the handles that name them.

#include "particles/pyrelle.h"
#include "core/addr32.h"
#include "core/dosio.h"
#include "core/file_path_manip.h"
#include "core/qelheap.h"
#include "core/qestream_base.h"
#include "core/qestring.h"
#include "core/reader_writer.h"
#include "core/run.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "particles/pyrelle_frame.h"
#include "particles/pyrelle_variables.h"
#include "render/mini3d.h"
#include "sdk/console_stdio.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

// GCC says __SANITIZE_ADDRESS__; clang before 15 only answers __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define KELVANE_PYRELLE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVANE_PYRELLE_ASAN 1
#endif
#endif

// In the sanitizer build the heap tells AddressSanitizer which of its bytes
// are free, so that an instance's memory used after it went back is caught.
#if defined(KELVANE_PYRELLE_ASAN)
#include <sanitizer/asan_interface.h>
#define PYRELLE_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define PYRELLE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
// Without the sanitizer both arguments are still evaluated and then dropped, so the callers below
// need no conditional of their own.
#define PYRELLE_POISON(p, n) ((void)(p), (void)(n))
#define PYRELLE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {
// The raw block is kHeapAlignment bytes larger than the heap (614528 - 614400 = 128). Aligning the
// base skips at most 127 bytes, so the heap still ends inside the block. Change these three
// constants together.
constexpr int kHeapBlockBytes = 614528;
constexpr int kHeapBytes = 614400;
constexpr int kHeapAlignment = 128;
constexpr int kHeapMaxBlocks = 8192;
void* heapPtr = nullptr; // the raw ourMalloc block
} // namespace

// Built in this order: the heap, then the manager, whose pool gives its
// instances' blocks back to the heap as it goes away.
CGarbageHeap gPyrelleHeap;
CPyrelle thePyrelle;
CPyrelle* gPyrelle = &thePyrelle;
PyrelleModelTransformHook gPyrelleModelTransform = nullptr;
PyrelleModelBonesHook gPyrelleModelBones = nullptr;

const char kEffectDirectory[] = "fx";
// The order has to match the kPyrelleConstant indices and kNames in CPyrelle::init, which pairs
// names with variables by position.
CPyrelleVariable* const kPyrelleConstantVar[kPyrelleConstantCount] = {
    &kPyrelleConstantZeroFloat,  &kPyrelleConstantOneFloat,   &kPyrelleConstantZeroVector,
    &kPyrelleConstantZeroOrient, &kPyrelleConstantWhiteColor, &kPyrelleConstantBlackColor,
};

// Does nothing once the heap exists. pyrelleHeapAlloc calls it each time, so an allocation made
// before CPyrelle::init, or after killPyrelleHeap, finds a heap.
void initPyrelleHeap() {
    if (heapPtr) return;
    heapPtr = ourMalloc(kHeapBlockBytes);
    if (!heapPtr) GTFO("PYRELLE: Unable to allocate heap");
    // Rounds up to the next multiple of 128: a block at 0x1010 becomes 0x108F after the addition,
    // and clearing the low seven bits gives 0x1080. heapPtr keeps the raw address, because that is
    // the one ourFree needs.
    const uint32_t base =
        (toAddr32(heapPtr) + (kHeapAlignment - 1)) & ~static_cast<uint32_t>(kHeapAlignment - 1);
    gPyrelleHeap.init(base, kHeapBytes, kHeapAlignment, kHeapMaxBlocks);
    // The whole heap starts out marked as free; pyrelleHeapAlloc opens each block as it hands it
    // out.
    PYRELLE_POISON(fromAddr32<void>(base), kHeapBytes);
}

void killPyrelleHeap() {
    if (!heapPtr) return;
    gPyrelleHeap.kill();
    // The marks cover part of memory that is about to leave this heap. Left in place, they would
    // make its next owner's ordinary use look like an error.
    PYRELLE_UNPOISON(heapPtr, kHeapBlockBytes);
    ourFree(heapPtr);
    // Null tells pyrelleHeapFree to ignore late frees and lets initPyrelleHeap build a new heap.
    heapPtr = nullptr;
}

// Returns null for a size of zero or less and when the heap has no room, so callers must test the
// result.
void* pyrelleHeapAlloc(int bytes) {
    initPyrelleHeap();
    if (bytes <= 0) return nullptr;
    const unsigned int address = gPyrelleHeap.allocMemory(bytes);
    if (!address) return nullptr;
    PYRELLE_UNPOISON(fromAddr32<void>(address), bytes);
    return fromAddr32<void>(address);
}

void pyrelleHeapFree(void* block) {
    if (!block || !heapPtr) return;
    const uint32_t address = toAddr32(block);
#if defined(KELVANE_PYRELLE_ASAN)
    // The block's size from the heap's table, which lies in address order.
    int lo = 0, hi = gPyrelleHeap.getBlockCount() - 1;
    // A binary search by address. An empty table gives hi = -1 and the loop does not run; an
    // address that starts no block ends the loop with nothing marked.
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const CGarbageHeap::SBlock& b = gPyrelleHeap.getBlock(mid);
        if (b.address == address) {
            // A free block carries kFreeBit inside its size, so the value is usable as a byte
            // count only while that bit is clear. This has to happen before freeMemory, while the
            // table still describes the block as allocated.
            if (!(b.size & CGarbageHeap::kFreeBit)) PYRELLE_POISON(block, static_cast<int>(b.size));
            break;
        }
        if (b.address < address)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
#endif
    gPyrelleHeap.freeMemory(address);
}

// ---------------------------------------------------------------------------
// Start-up and shut-down

CPyrelle::~CPyrelle() {
    // Instances point at their effects, so they have to go before the effects are deleted.
    destroyAllInstances();
    for (CEffect* e : cachedEffects) delete e;
    cachedEffects.empty();
}

void CPyrelle::init() {
    initPyrelleHeap();
    static const char* const kNames[kPyrelleConstantCount] = {
        "constantZeroFloat",  "constantOneFloat",   "constantZeroVector",
        "constantZeroOrient", "constantWhiteColor", "constantBlackColor",
    };
    for (int i = 0; i < kPyrelleConstantCount; ++i) kPyrelleConstantVar[i]->name = kNames[i];
}

// The order matters: resetEffectCache destroys the instances while the heap that takes back their
// blocks still exists.
void CPyrelle::kill() {
    resetEffectCache();
    killPyrelleHeap();
}

void CPyrelle::destroyAllInstances() {
    // The old value is restored at the end, so a nested call leaves the flag set until the
    // outermost one is done. While it is set startEffect returns 0, which keeps the loop from
    // being fed new instances.
    const bool was = destroyingInstances;
    destroyingInstances = true;
    while (CEffectInstance* instance = effectInstances.getNewest()) removeInstance(instance);
    destroyingInstances = was;
}

// Frees the pool slot, after which handles to the instance no longer resolve. The pointer must not
// be used after this call.
void CPyrelle::removeInstance(CEffectInstance* instance) {
    instance->state = ePylStateDead;
    effectInstances.remove(instance);
}

void CPyrelle::resetEffectInstances() {
    destroyAllInstances();
}

// Also ends every running instance, since each holds a plain pointer to a cached effect. Effect
// pointers from getEffect are dangling afterwards.
void CPyrelle::resetEffectCache() {
    destroyAllInstances();
    for (CEffect* e : cachedEffects) delete e;
    cachedEffects.empty();
}

// ---------------------------------------------------------------------------
// The cache

int CPyrelle::findCachedEffectIndexByName(const char* name) const {
    // A null name matches nothing. Names compare without regard to case, so two spellings that
    // differ only in case are the same effect.
    if (!name) return -1;
    for (int i = 0; i < cachedEffects.count; ++i)
        if (__qel_stricmp(cachedEffects[i]->name.c_str(), name) == 0) return i;
    return -1;
}

CEffect* CPyrelle::getEffect(const char* name) const {
    const int index = findCachedEffectIndexByName(name);
    return index < 0 ? nullptr : cachedEffects[index];
}

namespace {
// Runs an effect's cache step once; its modules may cache effects of their own.
void runCacheStep(CEffect* effect) {
    if (effect->cached) return;
    // Marked before the modules' step: a module naming this effect again,
    // directly or through others, finds it cached and the step ends.
    effect->cached = true;
    effect->cache();
}
} // namespace

// True means the caller may go on, not that an effect is held: an empty name and a .wsp name both
// succeed with nothing cached, and starting such a name later gives handle 0. On false, error
// holds the reason and the new effect has been deleted.
bool CPyrelle::cacheEffect(const char* name, String& error, CStrList& warnings) {
    if (!name || !name[0]) return true;
    // The last dot decides, so "a.b.wsp" counts as .wsp while "a.wsp.b" does not.
    const char* dot = std::strrchr(name, '.');
    if (dot && __qel_stricmp(dot, ".wsp") == 0) {
        warnings.addf("Wispen no longer supported.  Please replace '%s' with a Pyrelle effect.", name);
        return true;
    }
    // An effect from addPackagedEffect is held without its cache step having run; this is where it
    // gets it. The lookup comes before the limit test, so a name already held succeeds even when
    // the cache is full.
    if (CEffect* cached = getEffect(name)) {
        runCacheStep(cached);
        return true;
    }
    if (cachedEffects.count >= kMaxCachedEffects) {
        error.printf("Too many effects already cached (%d)", kMaxCachedEffects);
        return false;
    }
    CEffect* effect = new CEffect;
    CInStreamFile file;
    if (!file.open(kEffectDirectory, name, eFileModeText)) {
        delete effect;
        error.printf("Can't open '%s'", name);
        return false;
    }
    CInStreamMemory text;
    if (!loadTextIntoMemory(file, text)) {
        delete effect;
        if (file.readFailed())
            error.printf("Effect '%s': %s", name, kDiscReadFailed);
        else
            error.printf("Can't open '%s'", name);
        return false;
    }
    // The reader below works on the copy in memory, so the file need not stay open while modules
    // cache further effects.
    file.close();
    DynamicString readError;
    CReader reader(text);
    if (!effect->readText(reader, readError)) {
        delete effect;
        if (isFatalPylReadError(readError.c_str())) GTFO("%s", readError.c_str());
        error.printf("Effect '%s': %s", name, readError.c_str());
        return false;
    }
    effect->name = name;
    // The effect is named and listed before its cache step, so that a module naming it again finds
    // it through getEffect. Listed afterwards, an effect that names itself would be loaded again
    // without end. From here the cache owns it.
    cachedEffects.add(effect);
    runCacheStep(effect);
    return true;
}

bool CPyrelle::cacheEffect(const char* name, CStrList& warnings) {
    DynamicString error;
    if (cacheEffect(name, error, warnings)) return true;
    warnings.add(error.c_str());
    return false;
}

void CPyrelle::cacheEffectUngracefully(const char* name) {
    DynamicString error;
    CStrList warnings;
    if (cacheEffect(name, error, warnings)) return;
    // A missing effect is for its starter to notice; one that is there and
    // cannot be cached (a damaged file, a full cache) is named here.
    CInStreamFile file;
    if (file.open(kEffectDirectory, name, eFileModeText)) consolePrintError("%s\n", error.c_str());
}

// Holds the effect but does not run its cache step; cacheEffect must be called for the name before
// startEffect, which stops the program on an effect not marked cached.
void CPyrelle::addPackagedEffect(const char* name, CInStream& stream) {
    // The first effect of a name wins. A duplicate, or one beyond the limit, is dropped without
    // reading the stream.
    if (!name || findCachedEffectIndexByName(name) >= 0 || cachedEffects.count >= kMaxCachedEffects) return;
    CEffect* effect = new CEffect;
    CInStreamMemory text;
    if (!loadTextIntoMemory(stream, text)) {
        delete effect;
        consolePrintError("Effect '%s': can't read it\n", name);
        return;
    }
    DynamicString error;
    CReader reader(text);
    if (!effect->readText(reader, error)) {
        delete effect;
        if (isFatalPylReadError(error.c_str())) GTFO("%s", error.c_str());
        // The effect is left out; its name says which chunk was damaged.
        consolePrintError("Effect '%s': %s\n", name, error.c_str());
        return;
    }
    effect->name = name;
    cachedEffects.add(effect);
}

void packageHandler__pyl(int, const char* name, CInStream& stream) {
    gPyrelle->addPackagedEffect(name, stream);
}

// ---------------------------------------------------------------------------
// Instances and handles

int CPyrelle::getNextInstanceId() {
    // Ids run from 1 to 65535 and then start again at 1, which fits the low 16 bits of a handle.
    // Skipping 0 keeps the handle of slot 0 from being 0, the value for no effect.
    if (++nextInstanceId > 65535) nextInstanceId = 1;
    return nextInstanceId;
}

int CPyrelle::getInstanceSlot(const CEffectInstance* instance) const {
    // The cast relies on the instance lying at the very start of its HeapNode. Subtracting the
    // array's start then gives the slot index.
    const HeapNode<CEffectInstance>* node = reinterpret_cast<const HeapNode<CEffectInstance>*>(instance);
    return static_cast<int>(node - effectInstances.getNodes());
}

// Undoes the packing of startEffect: 0x00050007 is slot 5, id 7. If that slot has since been
// reused by id 8, the ids differ and the old handle gives null, so a stale handle does not reach
// the new instance.
CEffectInstance* CPyrelle::getEffectInstanceFromHandle(int handle) const {
    const int slot = (handle >> 16) & 0x7FFF;
    const int id = handle & 0xFFFF;
    if (handle == 0 || slot >= kMaxInstances || id == 0) return nullptr;
    HeapNode<CEffectInstance>& node = effectInstances.getNodes()[slot];
    if (node.isFree()) return nullptr;
    CEffectInstance* instance = node.get();
    return instance->id == id ? instance : nullptr;
}

// Returns 0 during destroyAllInstances, when the pool is full, when the name is not in the cache,
// or when setup fails.
int CPyrelle::startEffect(const char* name, int processGroup) {
    if (destroyingInstances) return 0;
    if (effectInstances.isFull()) return 0;
    const int index = findCachedEffectIndexByName(name);
    if (index < 0) return 0;
    CEffect* effect = cachedEffects[index];
    if (!effect->cached) GTFO("PYRELLE: Trying to start effect %s but it hasn't been cached.", name);
    CEffectInstance* instance = effectInstances.add();
    instance->id = getNextInstanceId();
    instance->processGroup = processGroup;
    instance->effect = effect;
    // Copied so that setEffectDuration can change one instance without touching the shared effect.
    instance->duration = effect->duration;
    // Slot in the high half, id in the low: slot 2 with id 9 gives 0x00020009. It is built before
    // setup because the failure path kills by handle, which does nothing if the instance is
    // already gone.
    const int handle = (getInstanceSlot(instance) << 16) | instance->id;
    instance->state = ePylStateActive;
    if (!effect->setupEffectInstance(instance)) {
        killEffect(handle);
        return 0;
    }
    return handle;
}

bool CPyrelle::killEffect(int handle) {
    CEffectInstance* instance = getEffectInstanceFromHandle(handle);
    if (!instance) return false;
    removeInstance(instance);
    return true;
}

// Only changes the state, where killEffect removes the instance at once. The instance stays in the
// pool until process finds it dead or something else removes it.
bool CPyrelle::releaseEffect(int handle) {
    CEffectInstance* instance = getEffectInstanceFromHandle(handle);
    if (!instance) return false;
    instance->state = ePylStateReleased;
    return true;
}

int CPyrelle::getEffectState(int handle) const {
    const CEffectInstance* instance = getEffectInstanceFromHandle(handle);
    return instance ? instance->state : ePylStateDead;
}

bool CPyrelle::isEffectActive(int handle) const {
    const int state = getEffectState(handle);
    // A range test that depends on the order of the state enum: a state placed between these two
    // counts as active.
    return state >= ePylStateReleased && state <= ePylStateAsleep;
}

bool CPyrelle::setEffectPosition(int handle, const CVector& position) {
    CEffectInstance* instance = getEffectInstanceFromHandle(handle);
    if (!instance) return false;
    instance->position = position;
    instance->wake();
    return true;
}

bool CPyrelle::setEffectOrientation(int handle, const CEulerAngles& angles) {
    CEffectInstance* instance = getEffectInstanceFromHandle(handle);
    if (!instance) return false;
    instance->orientation.genMatrix(angles);
    instance->wake();
    return true;
}

bool CPyrelle::setEffectOrientation(int handle, const CMatrix& orientation) {
    CEffectInstance* instance = getEffectInstanceFromHandle(handle);
    if (!instance) return false;
    instance->orientation = orientation;
    instance->wake();
    return true;
}

bool CPyrelle::setEffectPositionAndOrientation(int handle, const CVector& position,
                                               const CEulerAngles& angles) {
    // A handle that no longer resolves fails in the first call, and the second is then skipped.
    return setEffectPosition(handle, position) && setEffectOrientation(handle, angles);
}

bool CPyrelle::setEffectDuration(int handle, float seconds) {
    CEffectInstance* instance = getEffectInstanceFromHandle(handle);
    if (!instance) return false;
    instance->duration = seconds;
    return true;
}

// Keeps the two pointers, not the values, so the caller's position and matrix must outlive the
// attachment: until detachEffect, another attach, or the end of the instance.
bool CPyrelle::attachEffectPositionAndOrientation(int handle, const CVector* position,
                                                  const CMatrix* orientation) {
    CEffectInstance* instance = getEffectInstanceFromHandle(handle);
    if (!instance) return false;
    instance->attachKind = CEffectInstance::kAttachPositionAndOrientation;
    instance->attachTarget = position;
    instance->attachOrientation = orientation;
    instance->wake();
    return true;
}

namespace {
// The model, offset and matrix are kept as pointers and must outlive the attachment; the tag is
// copied. The tag form passes bone -1, the bone form an empty tag. A null instance, from a stale
// handle, is refused here for both.
bool attachToModel(CEffectInstance* instance, const CDeformableModelInstance* model, const CVector* offset,
                   const CMatrix* offsetOrientation, int bone, const char* tag) {
    if (!instance) return false;
    instance->attachKind = CEffectInstance::kAttachModel;
    instance->attachTarget = model;
    instance->attachOffset = offset;
    instance->attachOrientation = offsetOrientation;
    instance->attachBone = bone;
    // A longer tag is cut to what the instance holds.
    std::snprintf(instance->attachTag, sizeof instance->attachTag, "%s", tag ? tag : "");
    instance->wake();
    return true;
}
} // namespace

bool CPyrelle::attachEffectToDeformableModelTag(int handle, const CDeformableModelInstance* model,
                                                const CVector* offset, const CMatrix* offsetOrientation,
                                                const char* tag) {
    return attachToModel(getEffectInstanceFromHandle(handle), model, offset, offsetOrientation, -1, tag);
}

bool CPyrelle::attachEffectToDeformableModelBone(int handle, const CDeformableModelInstance* model,
                                                 const CVector* offset, const CMatrix* offsetOrientation,
                                                 int bone) {
    return attachToModel(getEffectInstanceFromHandle(handle), model, offset, offsetOrientation, bone,
                         nullptr);
}

// The instance's own position and orientation are left as they stand. So are attachBone and
// attachTag, which the next attachToModel overwrites.
bool CPyrelle::detachEffect(int handle) {
    CEffectInstance* instance = getEffectInstanceFromHandle(handle);
    if (!instance) return false;
    instance->attachKind = CEffectInstance::kAttachNone;
    instance->attachTarget = nullptr;
    instance->attachOffset = nullptr;
    instance->attachOrientation = nullptr;
    return true;
}

// ---------------------------------------------------------------------------
// Each frame

void CPyrelle::setViewForProcess(const CVector& position, const CEulerAngles& orientation) {
    // Both directions live in one shared frame and must be set from the same view, or they stop
    // being inverses of each other.
    gPylScreenFrameInstance->localToParent.setupLocalToParent(position, orientation);
    gPylScreenFrameInstance->parentToLocal.setupParentToLocal(position, orientation);
}

void CPyrelle::process(float dt, int processGroup) {
    CEffectInstance* instance = effectInstances.getNewest();
    while (instance) {
        // Fetched first, because the instance may be removed below and its node can then no longer
        // lead to the next one.
        CEffectInstance* older = getOlderInstance(instance);
        if (instance->processGroup == processGroup && instance->effect)
            instance->effect->process(dt, instance);
        // Outside the group test, so a pass for one group also clears dead instances of the
        // others.
        if (instance->state == ePylStateDead) removeInstance(instance);
        instance = older;
    }
}

void CPyrelle::addToDisplayList(CDisplayList& list, int processGroup) {
    // Set before the walk so that effects drawn below see this view in the shared screen frame,
    // not that of an earlier pass.
    setViewForProcess(CMini3D::getViewPosition(), CMini3D::getViewOrientation());
    for (CEffectInstance* i = effectInstances.getNewest(); i; i = getOlderInstance(i))
        if (i->processGroup == processGroup && i->effect && i->state != ePylStateDead)
            i->effect->addToDisplayList(list, i);
}

// Counts the cached effects, not the instances or the private heap. Without verbose only the total
// line is printed.
void CPyrelle::getMemoryUsageReport(COutStream& out, bool verbose) {
    if (verbose) {
        out.printf("-- Pyrelle ---------------------------------------\n");
        out.printf("%-40s  %10s\n", "Name", "Bytes");
    }
    int total = 0;
    for (const CEffect* e : cachedEffects) {
        const int bytes = e->getMemorySizeInBytes();
        total += bytes;
        if (verbose) out.printf("%-40s  %8.2fK\n", e->name.c_str(), bytes / 1024.0);
    }
    if (verbose) out.printf("--------------\n");
    char label[64];
    std::snprintf(label, sizeof label, "Total for %d Pyrelle (.PYL) particle effects", cachedEffects.count);
    out.printf("%-40s  %8.2fKB\n", label, total / 1024.0);
}

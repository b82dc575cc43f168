// The particle-effect manager. So far its package handler, which leaves the
// effect's chunk unread until the effect files are read, the cache of effect
// names and the instances started from it, which keep where they were put.

#include "particles/particle_fx.h"
#include "core/package.h"
#include "core/qestream_base.h"
#include "core/qestring.h"
#include "core/strutil.h"

#include <cstring>

namespace {
CParticleFx ourParticleFx;
} // namespace

// The rest of the program reaches the manager through this pointer, which is set from the start
// and refers to an object that lives as long as the program.
CParticleFx* gFx = &ourParticleFx;

void CParticleFx::setViewForProcess(const CVector& position, const CEulerAngles& orientation) {
    viewPosition = position;
    viewOrientation = orientation;
}

// No effect is loaded yet, so no particle moves.
void CParticleFx::process(float, int) {}

void CParticleFx::addPackageLoadHandlers() {
    addPackageLoadHandler("_pyl", packageHandler__pyl);
}

// Caching a name again succeeds without a second entry, so callers need not track what they have
// cached. On failure the message is in error and the cache is unchanged.
bool CParticleFx::cacheEffect(const char* name, String& error, CStrList&) {
    if (!name || !name[0] || std::strlen(name) > kMaxNameLength) {
        error.printf("Bad particle effect name \"%s\"", name ? name : "");
        return false;
    }
    // Looked up before the full-cache test, so a name already held still succeeds when there is no
    // room for a new one.
    for (int i = 0; i < cachedCount; ++i)
        if (__qel_stricmp(cached[i], name) == 0) return true;
    if (cachedCount >= kMaxCached) {
        error.printf("Too many particle effects caching \"%s\"", name);
        return false;
    }
    // strcpy checks no bounds, so this relies on the length and count tests above.
    std::strcpy(cached[cachedCount++], name);
    return true;
}

// The instances go with the names because each record holds an index into the cache. lastHandle is
// left alone, so a handle given out before the clearing cannot match a record started after it.
void CParticleFx::clearCache() {
    cachedCount = 0;
    for (SEffectRecord& e : effects) e = SEffectRecord{};
    starts = kills = releases = 0;
}

// Unlike clearCache, keeps the cached names and the running counts, so effects can be started
// again at once.
void CParticleFx::resetEffectInstances() {
    for (SEffectRecord& e : effects) e = SEffectRecord{};
}

// A record with a non-zero handle counts as live, even one already killed or released, since its
// slot stays filled until it is reused or reset. The short form gives units of 1024 bytes: 1536
// bytes print as 1.5K.
void CParticleFx::getMemoryUsageReport(COutStream& out, bool detailed) const {
    int live = 0;
    for (const SEffectRecord& e : effects) live += e.handle != 0;
    // What the cache and the instances hold: a name a cached effect, a record
    // a live instance (no effect data is loaded yet).
    const int bytes =
        cachedCount * static_cast<int>(sizeof cached[0]) + live * static_cast<int>(sizeof(SEffectRecord));
    if (detailed) {
        for (int i = 0; i < cachedCount; ++i) out.printf("%s\n", cached[i]);
        out.printf("%d effects cached, %d live instances, %d bytes\n", cachedCount, live, bytes);
    } else {
        out.printf("%d effects, %d instances: %.1fK\n", cachedCount, live, bytes / 1024.0f);
    }
}

// Returns 0, which is no valid handle, for a null name or one that was not cached beforehand.
int CParticleFx::startEffect(const char* name, int) {
    int index = -1;
    for (int i = 0; name && i < cachedCount && index < 0; ++i)
        if (__qel_stricmp(cached[i], name) == 0) index = i;
    if (index < 0) return 0;
    const int handle = ++lastHandle;
    // Handles count up from 1 and pick their slot in turn, so a new effect overwrites the oldest
    // one once the table has gone round. With four slots, handles 1 and 5 would both use slot 0.
    SEffectRecord& e = effects[(handle - 1) % kMaxEffects];
    e = SEffectRecord{};
    e.handle = handle;
    e.cacheIndex = index;
    ++starts;
    return handle;
}

SEffectRecord* CParticleFx::record(int handle) {
    if (handle <= 0) return nullptr;
    SEffectRecord& e = effects[(handle - 1) % kMaxEffects];
    // The slot may have passed to a later effect. Comparing the whole handle makes the old one
    // find nothing, so the setters below ignore a stale handle instead of changing another effect.
    return e.handle == handle ? &e : nullptr;
}

const SEffectRecord* CParticleFx::effect(int handle) const {
    return const_cast<CParticleFx*>(this)->record(handle);
}

// Only marks the record: it keeps its slot and can still be positioned. The comma puts the count
// under the same if, so an unknown handle is not counted.
void CParticleFx::killEffect(int handle) {
    if (SEffectRecord* e = record(handle)) e->killed = true, ++kills;
}

void CParticleFx::releaseEffect(int handle) {
    if (SEffectRecord* e = record(handle)) e->released = true, ++releases;
}

bool CParticleFx::isEffectActive(int handle) const {
    const SEffectRecord* e = effect(handle);
    return e && !e->killed && !e->released;
}

void CParticleFx::setEffectPosition(int handle, const CVector& pos) {
    if (SEffectRecord* e = record(handle)) e->position = pos;
}

void CParticleFx::setEffectDuration(int handle, float seconds) {
    if (SEffectRecord* e = record(handle)) e->duration = seconds;
}

// The matrix is reduced to pitch, bank and heading angles; the record does not keep the matrix
// itself.
void CParticleFx::setEffectOrientation(int handle, const CMatrix& orient) {
    if (SEffectRecord* e = record(handle)) e->orientation = orient.extractPBH();
}

void CParticleFx::setEffectPositionAndOrientation(int handle, const CVector& pos,
                                                  const CEulerAngles& orient) {
    if (SEffectRecord* e = record(handle)) e->position = pos, e->orientation = orient;
}

// Stores the pointers, not the values, so the caller's position and matrix must outlive the
// attachment. Any model, bone or tag set earlier is dropped.
void CParticleFx::attachEffectPositionAndOrientation(int handle, const CVector* pos, const CMatrix* orient) {
    attachedPosition = pos;
    attachedOrientation = orient;
    if (SEffectRecord* e = record(handle)) {
        e->attachedPosition = pos, e->attachedOrientation = orient;
        e->model = nullptr, e->bone = -1, e->tag = nullptr;
    }
}

// Bone and tag exclude each other: attaching to a bone clears the tag, and attaching to a tag sets
// the bone to -1.
void CParticleFx::attachEffectToDeformableModelBone(int handle, const CDeformableModelInstance* model,
                                                    int bone, const CVector* pos, const CMatrix* orient) {
    if (SEffectRecord* e = record(handle))
        e->model = model, e->bone = bone, e->tag = nullptr, e->attachedPosition = pos,
        e->attachedOrientation = orient;
}

void CParticleFx::attachEffectToDeformableModelTag(int handle, const CDeformableModelInstance* model,
                                                   const char* tag) {
    if (SEffectRecord* e = record(handle)) e->model = model, e->tag = tag, e->bone = -1;
}

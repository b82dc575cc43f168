// The reference-counted caches of animation files and skeletons, their
// package chunk handlers and memory reports, and the skeletal system's start
// and end.

#include "animation/skeleton.h"
#include "animation/skeleton_local.h"
#include "animation/skeleton_model.h"
#include "core/qestream.h"
#include "core/strlist.h"
#include "platform/gtfo.h"
#include "render/render_context.h"

using namespace skeletal;

namespace {

// Keeps loaded animation files and skeletons in fixed tables, so that a name is loaded once and
// then shared by reference count. A load looks the name up first; failing that it takes a fresh
// slot, counts the caller's reference and reads the file. Package chunks fill the same tables
// without a reference, and a later load by name picks those entries up. An animation file that
// arrives is offered to the skeletons already held. Until initSkeletalSystem has set the flags,
// removeUnused and kill do nothing.
constexpr float kKilobyte = 1024.0f;

} // namespace

// --- animation files ----------------------------------------------------------------------

bool CSkeletalAnimationFileCache::initialized = false;
int32_t CSkeletalAnimationFileCache::used = 0;
CSkeletalAnimationFileCacheEntry* CSkeletalAnimationFileCache::entries[kCapacity] = {};

void CSkeletalAnimationFileCacheEntry::addRef() {
    CSkeletalAnimationFileCache::addReference(this);
}

void CSkeletalAnimationFileCacheEntry::removeRef() {
    CSkeletalAnimationFileCache::removeReference(this);
}

CSkeletalAnimationFileCacheEntry* CSkeletalAnimationFileCache::findByName(const char* name) {
    return cacheFind(entries, used, name);
}

CSkeletalAnimationFileCacheEntry* CSkeletalAnimationFileCache::allocFromCache(String& error) {
    CSkeletalAnimationFileCacheEntry* e = cacheAlloc(entries, used);
    if (!e)
        error.printf("Animation file cache full. The cache can store a maximum of %d files.\n", kCapacity);
    return e;
}

void CSkeletalAnimationFileCache::addReference(CSkeletalAnimationFile* file) {
    if (!file) GTFO("CSkeletalAnimationFileCache::addReference - can't add reference to NULL animation!");
    // The cast holds only for objects this cache made, since cacheAlloc creates the entry type; an
    // animation file built elsewhere must not be passed in.
    ++static_cast<CSkeletalAnimationFileCacheEntry*>(file)->referenceCount;
}

void CSkeletalAnimationFileCache::removeReference(CSkeletalAnimationFile* file) {
    if (!file) return;
    auto* e = static_cast<CSkeletalAnimationFileCacheEntry*>(file);
    // At zero the entry is deleted at once, so the caller's pointer is dead afterwards. The last
    // live entry fills the hole: with four entries, removing slot 1 moves the one in slot 3 there
    // and leaves used at 3.
    if (--e->referenceCount == 0) cacheRemove(entries, used, e);
}

// Drops the entries whose count is zero, such as package animations nobody has loaded yet; the
// argument is ignored.
void CSkeletalAnimationFileCache::removeUnused(bool) {
    if (initialized) cacheRemoveUnused(entries, used);
}

void CSkeletalAnimationFileCache::kill() {
    if (!initialized) return;
    removeUnused(false);
    // After removeUnused only entries with references are left, so a count above zero means some
    // holder has not released its animation.
    if (used > 0)
        GTFO("%d animation(s) left in the animation file cache.  See debug output for more info.", used);
    initialized = false;
}

CSkeletalAnimationFile* CSkeletalAnimationFileCache::load(const char* name, String& error, CStrList&) {
    if (CSkeletalAnimationFileCacheEntry* cached = findByName(name)) {
        // The caller gets a reference of its own on a hit as well as on a fresh load, so each
        // successful load needs one matching release.
        addReference(cached);
        return cached;
    }
    CSkeletalAnimationFileCacheEntry* e = allocFromCache(error);
    if (!e) return nullptr;
    // Counted before reading, so that on failure removeReference takes the count from 1 to 0 and
    // removes the half-read entry. Without it the count would reach -1 and the entry would stay in
    // the table.
    addReference(e);
    if (!e->loadBinary(name, error)) {
        removeReference(e);
        return nullptr;
    }
    // Skeletons already in their cache are told of the new file here; a hit above skips this step.
    CSkeletonCache::checkCacheAnimation(e);
    return e;
}

void CSkeletalAnimationFileCache::packageHandler__ani(int, const char* name, CInStream& in) {
    if (findByName(name)) return;
    FastString error;
    CSkeletalAnimationFileCacheEntry* e = allocFromCache(error);
    if (!e) GTFO("Can't load %s because animation file cache is full.  (Size is %d)", name, kCapacity);
    if (!e->loadStreamBinary(in, error))
        GTFO("**ERROR** Failed to load animation %s from package.  %s", name, error.c_str());
    // The stream reader is not given the name, so it is set here for findByName to match. The
    // count stays 0, so the entry lasts only until the next removeUnused unless somebody loads it
    // first.
    e->setName(name);
    CSkeletonCache::checkCacheAnimation(e);
}

void CSkeletalAnimationFileCache::memoryUsageReport(COutStream& out, bool verbose) {
    CSkeletalAnimationFileCacheEntry* list[kCapacity];
    // Only entries with references are listed, so package animations not yet in use are missing
    // from the count and the total.
    const int n = cacheReportList(entries, used, list);
    float total = 0.0f;
    if (verbose) {
        out.printf("%-45s%11s%11s%11s\n", "Animation", "overhead", "data", "total");
        out.printf("%-45s%11s%11s%11s\n", "---------", "--------", "----", "-----");
    }
    float overheadSum = 0.0f, dataSum = 0.0f;
    for (int i = 0; i < n; ++i) {
        SSkeletalAnimationFileStats s;
        list[i]->getStats(&s);
        // Sizes are shown in kilobytes: 512 structure bytes and 1536 key bytes give 0.50K and
        // 1.50K, and 2.00K for the row.
        const float overhead = static_cast<float>(s.structureBytes) / kKilobyte;
        const float data = static_cast<float>(s.keyBytes) / kKilobyte;
        overheadSum += overhead;
        dataSum += data;
        total += overhead + data;
        if (verbose)
            out.printf("%-45s%10.2fK%10.2fK%10.2fK\n", list[i]->getName(), overhead, data, overhead + data);
    }
    if (verbose) {
        out.printf("--------------\n");
        char label[64];
        std::snprintf(label, sizeof label, "TOTAL for %d animations", n);
        out.printf("%-45s%10.1fK%10.1fK%10.1fK\n\n", label, overheadSum, dataSum, total);
    } else {
        out.printf("%d animations: %.1fK\n", n, total);
    }
}

// --- skeletons ----------------------------------------------------------------------------

bool CSkeletonCache::initialized = false;
int32_t CSkeletonCache::used = 0;
CSkeletonCacheEntry* CSkeletonCache::entries[kCapacity] = {};

void CSkeletonCacheEntry::addRef() {
    CSkeletonCache::addReference(this);
}

void CSkeletonCacheEntry::removeRef() {
    CSkeletonCache::removeReference(this);
}

CSkeletonCacheEntry* CSkeletonCache::findByName(const char* name) {
    return cacheFind(entries, used, name);
}

CSkeletonCacheEntry* CSkeletonCache::allocFromCache(String& error) {
    CSkeletonCacheEntry* e = cacheAlloc(entries, used);
    if (!e) error.printf("Skeleton cache full. The cache can store a maximum of %d files.\n", kCapacity);
    return e;
}

void CSkeletonCache::addReference(CSkeleton* skeleton) {
    if (!skeleton) GTFO("SkeletonCache::addReference - can't add reference to NULL skeleton!");
    ++static_cast<CSkeletonCacheEntry*>(skeleton)->referenceCount;
}

void CSkeletonCache::removeReference(CSkeleton* skeleton) {
    if (!skeleton) return;
    auto* e = static_cast<CSkeletonCacheEntry*>(skeleton);
    if (--e->referenceCount == 0) cacheRemove(entries, used, e);
}

void CSkeletonCache::removeUnused(bool) {
    if (initialized) cacheRemoveUnused(entries, used);
}

void CSkeletonCache::kill() {
    if (!initialized) return;
    removeUnused(false);
    if (used > 0) GTFO("%d skeleton(s) left in the cache.  See debug output for more info.", used);
    initialized = false;
}

CSkeleton* CSkeletonCache::load(const char* name, String& error, CStrList&) {
    if (CSkeletonCacheEntry* cached = findByName(name)) {
        addReference(cached);
        return cached;
    }
    CSkeletonCacheEntry* e = allocFromCache(error);
    if (!e) return nullptr;
    addReference(e);
    if (!e->load(name, error)) {
        removeReference(e);
        return nullptr;
    }
    return e;
}

CSkeletalAnimation* CSkeletonCache::getSkeletalAnimation(const char* name) {
    for (int i = 0; i < used; ++i) {
        const int a = entries[i]->findAnimationByName(name, nullptr);
        // The first skeleton in slot order with that name wins. The pointer leads into that
        // skeleton's animation table and takes no reference, so it lasts only as long as the
        // skeleton does.
        if (a >= 0) return &entries[i]->animations[a];
    }
    return nullptr;
}

void CSkeletonCache::checkCacheAnimation(CSkeletalAnimationFile* file) {
    for (int i = 0; i < used; ++i) entries[i]->checkCacheAnimation(file);
}

void CSkeletonCache::packageHandler__skl(int, const char* name, CInStream& in) {
    if (findByName(name)) return;
    FastString error;
    CSkeletonCacheEntry* e = allocFromCache(error);
    if (!e) GTFO("packageHandler__skl - Out of memory");
    // The name goes in with the stream here, unlike in the animation handler, which sets it
    // afterwards. This entry also starts without a reference.
    if (!e->loadStreamBinary(in, name, error))
        GTFO("packageHandler__skl - Can't load %s.  %s", name, error.c_str());
}

namespace skeletal {

// The report of a cache whose entries give one size each.
template <typename Entry, int N, typename SizeOf>
void sizeReport(COutStream& out, bool verbose, Entry* (&entries)[N], int used, const char* heading,
                const char* plural, const char* shortNoun, SizeOf sizeOf) {
    Entry* list[N];
    const int n = cacheReportList(entries, used, list);
    float total = 0.0f;
    if (verbose) out.printf("%-45s%10s\n", heading, "bytes");
    for (int i = 0; i < n; ++i) {
        // Two skeletons of 2048 and 1536 bytes print as 2.0K and 1.5K, or in the short form as 2
        // skeletons: 3.5K.
        const float kb = static_cast<float>(sizeOf(list[i])) / kKilobyte;
        total += kb;
        if (verbose) out.printf("%-45s%10.1fK\n", list[i]->getName(), kb);
    }
    if (verbose) {
        char label[64];
        std::snprintf(label, sizeof label, "TOTAL for %d %s", n, plural);
        out.printf("%-45s%10.1fK\n\n", label, total);
    } else {
        out.printf("%d %s: %.1fK\n", n, shortNoun, total);
    }
}

} // namespace skeletal

void CSkeletonCache::memoryUsageReport(COutStream& out, bool verbose) {
    sizeReport(out, verbose, entries, used, "skeleton", "skeletons", "skeletons",
               [](const CSkeletonCacheEntry* e) {
                   SSkeletonStats s;
                   e->getStats(&s);
                   return s.bytes;
               });
}

void CDeformableModelCache::memoryUsageReport(COutStream& out, bool verbose) {
    // Passing false counts the packets' data along with their headers.
    sizeReport(out, verbose, entries, used, "model", "models", "skeletal models",
               [](const CDeformableModelCacheEntry* e) { return e->getMemoryUsage(0, false); });
}

// --- the system ---------------------------------------------------------------------------

void initSkeletalSystem() {
    // The renderer draws bone packets through their render packets.
    gBonePacketRenderPacket = [](CBonePacket* packet) -> CRenderPacket* { return packet; };
    // The loads and package handlers do not test these flags.
    CSkeletalAnimationFileCache::initialized = true;
    CSkeletonCache::initialized = true;
    CDeformableModelCache::initialized = true;
}

void killSkeletalSystem() {
    CSkeletalAnimationFileCache::kill();
    CSkeletonCache::kill();
    CDeformableModelCache::kill();
}

void skeletalModelMemoryUsageReport(COutStream& out, bool verbose) {
    CSkeletalAnimationFileCache::memoryUsageReport(out, verbose);
    CSkeletonCache::memoryUsageReport(out, verbose);
    CDeformableModelCache::memoryUsageReport(out, verbose);
}

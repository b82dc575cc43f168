// The model cache, which shares static models by name and reference count, and
// the model instances actors hold.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/qelheap.h"
#include "core/qestream_base.h"
#include "core/qestring.h"
#include "core/run.h"
#include "core/strutil.h"
#include "render/display_list.h"
#include "render/model.h"
#include "render/render_local.h"

// Keeps static models in a fixed list, shared by name and counted by holder, while an instance
// adds its own part switches and part matrices to the model it shares. Models arrive through
// load(), or from package chunks that start with no holder. An instance takes its reference in
// setModelPtr() and gives it back in releaseAssets() or when another model replaces it. Matrices
// and the bounding box are worked out only when asked for, guarded by two out-of-date flags.
// Holders must let go before kill() runs.
bool CModelCache::initialised = false;
CModelCacheEntry* CModelCache::list[kMaxModels] = {};
int CModelCache::count = 0;

// --- the cache ---------------------------------------------------------------------------

void CModelCache::init() {
    initialised = true;
}

// Unused entries go first, so what is still in the list afterwards has a holder that did not let
// go; each is named in the debug output before GTFO. Clearing initialised comes last because
// removeUnused() does nothing once it is false.
void CModelCache::kill() {
    if (!initialised) return;
    removeUnused(false);
    if (count > 0) {
        for (int i = 0; i < count; ++i)
            OSReport("Model left: %s (%d references)\n", list[i]->name, list[i]->referenceCount);
        GTFO("%d model left in the smf cache.  See debug output for more info.", count);
    }
    initialised = false;
}

CModel* CModelCache::findByName(const char* modelName) {
    for (int i = 0; i < count; ++i)
        if (__qel_stricmp(list[i]->name, modelName) == 0) return list[i];
    return nullptr;
}

void CModelCache::addReference(CModel* model) {
    if (!model) GTFO("CModelCache::addReference - can't add reference to NULL material!");
    ++static_cast<CModelCacheEntry*>(model)->referenceCount;
}

void CModelCache::removeReference(CModel* model) {
    if (!model) return;
    auto* e = static_cast<CModelCacheEntry*>(model);
    // Destruction happens on reaching exactly zero, so an entry whose count is already 0 must be
    // given a reference before it is released here; the discard step in loadPackageChunk() does
    // so. Null is let through above because instances release without checking.
    if (--e->referenceCount == 0) destroyCacheEntry(list, count, e);
}

void CModelCache::removeUnused(bool) {
    if (initialised) removeUnusedCacheEntries(list, count);
}

// A full list first drops its unused entries, and only if that frees no slot does the call fail.
// The new entry records its own slot: with 3 models in the list it gets index 3 and the count
// becomes 4. It has no references yet, so a caller that wants to keep it must add one.
CModelCacheEntry* CModelCache::allocFromCache(String& error) {
    if (count >= kMaxModels) removeUnused(false);
    if (count >= kMaxModels) {
        error.printf("Model cache full. The cache can store a maximum of %d files.", kMaxModels);
        return nullptr;
    }
    CModelCacheEntry* e = new CModelCacheEntry;
    e->index = count;
    e->referenceCount = 0;
    list[count++] = e;
    return e;
}

// Success hands the caller one reference, which it must give back with removeReference().
CModel* CModelCache::load(const char* modelName, String& error, void* warnings) {
    if (CModel* found = findByName(modelName)) {
        addReference(found);
        return found;
    }
    CModelCacheEntry* e = allocFromCache(error);
    if (!e) return nullptr;
    // The reference is taken before loading so that a failure can release it: the count goes from
    // 1 to 0 and the half-loaded entry is destroyed.
    addReference(e);
    if (!e->load(modelName, error, warnings) || !e->cache(error, warnings, true)) {
        removeReference(e);
        return nullptr;
    }
    return e;
}

// A model already present in full, or present at all when only a header is wanted, is kept and the
// chunk is not read. One present as a header only is filled in place, so pointers held by
// instances stay valid. Otherwise a new entry is made, and it ends with a reference count of 0
// until something loads it by name.
bool CModelCache::loadPackageChunk(const char* chunkName, CInStream& in, bool headerOnly, String& error) {
    const char* modelName = chunkName ? chunkName : "";
    CModel* live = findByName(modelName);
    if (live && (headerOnly || !live->headerOnly)) return true;
    CModel* m = live;
    if (m) {
        m->headerOnly = 0;
    } else {
        if (std::strlen(modelName) >= CModel::kNameSize) {
            error.printf("Name %s is %d characters long. Max is %d", modelName,
                         static_cast<int>(std::strlen(modelName)), CModel::kNameSize - 1);
            return false;
        }
        DynamicString full;
        m = allocFromCache(full);
        if (!m) {
            error.printf("Can't load %s because model manager is full.  (Size is %d)", modelName, kMaxModels);
            return false;
        }
    }
    DynamicString why;
    // A new entry has count 0, so it is raised to 1 and released again to reach the destroying
    // zero. An entry that was there before the call is left alone, as others may hold it.
    auto discard = [&]() {
        if (!live) {
            addReference(m);
            removeReference(m);
        }
    };
    if (!m->loadHeader(in, why)) {
        error.printf("Model '%s' in package is corrupt.  %s", modelName, why.c_str());
        discard();
        return false;
    }
    if (headerOnly) {
        m->headerOnly = 1;
    } else if (!m->loadDataChecked(in, why)) {
        error.printf("Model '%s' in package is corrupt.  %s", modelName, why.c_str());
        discard();
        return false;
    } else if (!m->cache(why, nullptr, true)) {
        error.printf("Error caching model %s.  %s", modelName, why.c_str());
        discard();
        return false;
    }
    std::snprintf(m->name, sizeof(m->name), "%s", modelName);
    return true;
}

void CModelCache::packageHandler__smf(int, const char* chunkName, CInStream& in) {
    DynamicString error;
    // The text goes through %s because it contains the model name, and a percent sign in that
    // would otherwise be read as a format.
    if (!loadPackageChunk(chunkName, in, false, error)) GTFO("%s", error.c_str());
}

void CModelCache::packageHandler__ssmf(int, const char* chunkName, CInStream& in) {
    DynamicString error;
    if (!loadPackageChunk(chunkName, in, true, error)) GTFO("%s", error.c_str());
}

void CModelCache::memoryUsageReport(COutStream& out, bool detailed) {
    CModelCacheEntry* used[kMaxModels];
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (list[i]->referenceCount > 0) used[n++] = list[i];
    // Sorting works on a copy of the pointers, since moving entries within list itself would put
    // them out of step with the index each one stores.
    std::sort(used, used + n, [](const CModelCacheEntry* a, const CModelCacheEntry* b) {
        return __qel_stricmp(a->name, b->name) < 0;
    });
    int total = 0;
    if (detailed) {
        out.printf("%-45s%10s%8s%8s\n", "model", "bytes", "parts", "frames");
        out.printf("%-45s%10s%8s%8s\n", "-----------", "-----", "-----", "------");
    }
    for (int i = 0; i < n; ++i) {
        const int bytes = used[i]->getMemoryUsage(0, false);
        total += bytes;
        if (detailed)
            out.printf("%-45s%10d%8d%8d\n", used[i]->name, bytes, used[i]->getTotalPartCount(),
                       used[i]->frameCount);
    }
    if (detailed) {
        out.printf("--------------\n");
        char label[64];
        std::snprintf(label, sizeof(label), "TOTAL for %d models", n);
        out.printf("%-45s%10d\n", label, total);
    } else {
        out.printf("%d simple models: %.1fK\n", n, static_cast<double>(total) / 1024.0);
    }
}

// --- instances --------------------------------------------------------------------------------

CModelInstance::~CModelInstance() {
    freeMemory();
    releaseAssets();
}

void CModelInstance::setModelName(const char* modelNameIn) {
    // strncpy() adds no terminator when the name fills the limit, so the next line writes one;
    // modelName needs kMaxNameLength + 1 characters. The old model is released, and cache() must
    // run before the instance is used again.
    std::strncpy(modelName, modelNameIn ? modelNameIn : "", kMaxNameLength);
    modelName[kMaxNameLength] = 0;
    releaseAssets();
}

void CModelInstance::releaseAssets() {
    CModelCache::removeReference(modelPtr);
    modelPtr = nullptr;
}

bool CModelInstance::cache(String& error, void* warnings, bool flag) {
    if (!modelName[0]) {
        error = "No model name specified";
        return false;
    }
    CModel* m = CModelCache::load(modelName, error, warnings);
    if (!m) return false;
    // load() already gave one reference and setModelPtr() takes the instance's own, so the first
    // is handed back: for a newly loaded model the count runs 1, 2, 1.
    setModelPtr(m);
    CModelCache::removeReference(m);
    return m->cache(error, warnings, flag);
}

bool CModelInstance::setModelPtr(CModel* model) {
    // Adding before removing matters when the same model is set again: with this instance as its
    // only holder the count goes 1, 2, 1, where the other order would hit 0 and destroy it.
    if (model) CModelCache::addReference(model);
    CModelCache::removeReference(modelPtr);
    modelPtr = model;
    matricesOutOfDate = 1;
    return modelPtr ? allocMemory() : true;
}

CModel* CModelInstance::getModelPtr() const {
    if (!modelPtr)
        GTFO(
            "Tried to do something with model %s, but modelPtr not set.  (CModelInstance::cache not called.)",
            modelName);
    return modelPtr;
}

bool CModelInstance::allocMemory() {
    CModel* m = getModelPtr();
    if (partStatus) ourFree(partStatus);
    partStatus = nullptr;
    const int total = m->getTotalPartCount();
    if (total > 0) {
        partStatus = static_cast<bool*>(ourMalloc(total));
        if (!partStatus) return false;
    }
    // Only a model with more than one frame asks for a matrix array; where partToWorld is null,
    // tags are looked up at frame 0 and parts are drawn without transforms.
    if (m->frameCount > 1 && !allocPartToWorld()) return false;
    resetPartStatus();
    matricesOutOfDate = 1;
    return true;
}

bool CModelInstance::allocPartToWorld() {
    if (partToWorld) return true;
    const int total = getModelPtr()->getTotalPartCount();
    if (total <= 0) return true;
    partToWorld = static_cast<CXForm*>(ourMalloc(total * static_cast<int>(sizeof(CXForm))));
    return partToWorld != nullptr;
}

void CModelInstance::freeMemory() {
    if (partStatus) ourFree(partStatus);
    if (partToWorld) ourFree(partToWorld);
    partStatus = nullptr;
    partToWorld = nullptr;
}

int CModelInstance::getMemoryUsage() const {
    const int total = modelPtr ? modelPtr->getTotalPartCount() : 0;
    return static_cast<int>(sizeof(CModelInstance)) + (partStatus ? total : 0) +
           (partToWorld ? total * static_cast<int>(sizeof(CXForm)) : 0);
}

void CModelInstance::resetPartStatus() {
    const int total = modelPtr ? modelPtr->getTotalPartCount() : 0;
    for (int i = 0; partStatus && i < total; ++i) partStatus[i] = true;
    boxOutOfDate = 1;
}

bool CModelInstance::getPartStatus(int part) const {
    CModel* m = getModelPtr();
    if (part < 0 || part >= m->getTotalPartCount() || !partStatus)
        GTFO("Invalid part index %d.\nModel %s only has %d parts.", part, modelName, m->getRenderPartCount());
    return partStatus[part];
}

void CModelInstance::setPartStatus(int part, bool on) {
    if (!partStatus) GTFO("Part status list for model %s not yet allocated.", modelName);
    if (part < 0) return;
    CModel* m = getModelPtr();
    if (part >= m->getTotalPartCount())
        GTFO("Invalid part index %d.\nModel %s only has %d parts.", part, modelName, m->getRenderPartCount());
    partStatus[part] = on;
    boxOutOfDate = 1;
}

int CModelInstance::findPartByName(const char* partName) const {
    return getModelPtr()->findPartByName(partName, false);
}

int CModelInstance::enablePartsByNamePattern(const char* pattern, bool on) {
    CModel* m = getModelPtr();
    int matched = 0;
    for (int i = 0; i < m->getTotalPartCount(); ++i) {
        if (!simplePatternMatch(pattern, m->getPartName(i), false)) continue;
        setPartStatus(i, on);
        ++matched;
    }
    return matched;
}

bool CModelInstance::getTagToBodyMatrix(const char* tagName, CXForm* transform) {
    if (!modelPtr) return false;
    return getTagToBodyMatrix(modelPtr->findTagPartByName(tagName), transform);
}

bool CModelInstance::getTagToBodyMatrix(int tagIndex, CXForm* transform) {
    if (tagIndex == -1) return false;
    CModel* m = getModelPtr();
    if (!partToWorld)
        *transform = m->getPartToWorldMatrix(tagIndex, 0);
    else if (matricesOutOfDate)
        *transform = m->getPartToWorldMatrix(tagIndex, frame);
    else
        *transform = partToWorld[tagIndex];
    return true;
}

// Refreshes the matrices for the current frame on first need. Whatever changes frame has to set
// matricesOutOfDate, and boxOutOfDate too, or the old pose keeps being used.
void CModelInstance::cacheAllMatrices() {
    if (!partToWorld || !matricesOutOfDate) return;
    getModelPtr()->getPartToWorldMatrixList(frame, partToWorld);
    matricesOutOfDate = 0;
}

CXForm CModelInstance::getPartToWorldMatrix(int part) {
    CXForm x;
    x.identity();
    // Identity is the answer for an index out of range and for an instance without a matrix array;
    // getTagToBodyMatrix() asks the model for frame 0 in that second case.
    if (!partToWorld || part < 0 || part >= getModelPtr()->getTotalPartCount()) return x;
    cacheAllMatrices();
    return partToWorld[part];
}

const CBoundingBox3D& CModelInstance::getBoundingBox() {
    if (boxOutOfDate) {
        cacheAllMatrices();
        getModelPtr()->calcBoundingBox(&bbox, partToWorld, partStatus);
        boxOutOfDate = 0;
    }
    return bbox;
}

void CModelInstance::render(CMaterial*, int) {
    // No transforms are passed, so the model draws an animated instance at time 0 whatever its
    // frame is.
    getModelPtr()->render(partStatus);
}

void CModelInstance::render(const SRenderContext& context, const SModelRenderOptions& options) {
    CModel* m = getModelPtr();
    cacheAllMatrices();
    m->render(partStatus, partToWorld, context, options);
}

int CModelInstance::getDisplayListFlags() const {
    const CModel* m = getModelPtr();
    return CDisplayList::getFlagsForMaterials(m->materialCount, m->materialPalette);
}

CDisplayListNode* CModelInstance::addToDisplayList(CDisplayList& list, const SModelRenderOptions& options) {
    CModel* m = getModelPtr();
    cacheAllMatrices();
    return m->addToDisplayList(list, partStatus, partToWorld, getBoundingBox(), options);
}

CDisplayListNode* CModelInstance::addToDisplayListNoTrivialReject(CDisplayList& list, int flags,
                                                                  const SModelRenderOptions& options) {
    // Unlike addToDisplayList(), this tests no box and takes the flags as the caller gives them;
    // null means no part passed the options.
    SModelDisplayListData* data = setupDisplayListData(list, options);
    if (!data) return nullptr;
    return list.addNodeNoTrivialReject(getBoundingBox(), SModelDisplayListData::displayListCallback, flags, 0,
                                       data);
}

SModelDisplayListData* CModelInstance::setupDisplayListData(CDisplayList& list,
                                                            const SModelRenderOptions& options) {
    CModel* m = getModelPtr();
    cacheAllMatrices();
    return m->setupDisplayListData(list, partStatus, partToWorld, options);
}

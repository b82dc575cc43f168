// Helpers private to the skeletal animation readers, which read their files
// with the shared bounded reader.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/dosio.h"
#include "core/field_reader.h"
#include "core/qestream.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "core/strutil.h"
#include "animation/skeleton.h"

class CMaterial;
class CUserDataList;

namespace skeletal {

// A material whose draw class is above 1 (blended) is drawn in the
// transparent pass; every other one in the opaque pass.
bool isTransparent(const CMaterial* material);

// A look-up's failure text into a caller's buffer of kLoadTextErrorSize
// characters (cut to fit).
void lookupError(char* error, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace skeletal

// --- the caches' shared table work ------------------------------------------------------
// Every cache is a table of entry pointers: slots 0 to used - 1 live, each
// entry knowing its slot; the rest null.

namespace skeletal {

template <typename Entry, int N>
Entry* cacheFind(Entry* (&entries)[N], int used, const char* name) {
    if (!name) return nullptr;
    for (int i = 0; i < used; ++i)
        if (__qel_stricmp(entries[i]->getName(), name) == 0) return entries[i];
    return nullptr;
}

// A fresh entry in slot `used`, or null when the table is full.
template <typename Entry, int N>
Entry* cacheAlloc(Entry* (&entries)[N], int32_t& used) {
    if (used >= N) return nullptr;
    Entry* e = new Entry;
    e->slot = used;
    e->referenceCount = 0;
    entries[used++] = e;
    return e;
}

// Takes the entry out at once: the last live entry moves into its slot.
template <typename Entry, int N>
void cacheRemove(Entry* (&entries)[N], int32_t& used, Entry* entry) {
    const int slot = entry->slot;
    --used;
    if (slot != used) {
        entries[slot] = entries[used];
        entries[slot]->slot = slot;
    }
    entries[used] = nullptr;
    delete entry;
}

// Destroys the entries nobody references; the others close up in order.
template <typename Entry, int N>
void cacheRemoveUnused(Entry* (&entries)[N], int32_t& used) {
    used = 0;
    for (int i = 0; i < N; ++i) {
        Entry* e = entries[i];
        if (!e) continue;
        entries[i] = nullptr;
        if (e->referenceCount == 0) {
            delete e;
        } else {
            e->slot = used;
            entries[used++] = e;
        }
    }
}

// The referenced entries sorted by name without regard to case, into out
// (room for N); returns their count.
template <typename Entry, int N>
int cacheReportList(Entry* (&entries)[N], int used, Entry** out) {
    int n = 0;
    for (int i = 0; i < used; ++i)
        if (entries[i]->referenceCount > 0) out[n++] = entries[i];
    std::sort(out, out + n, [](Entry* a, Entry* b) { return __qel_stricmp(a->getName(), b->getName()) < 0; });
    return n;
}

} // namespace skeletal

namespace skeletal {

// A pose of the skeleton's bones in scratch memory, released at the end of
// the scope (scratch frames are released in reverse order of taking).
class CScratchPose {
public:
    explicit CScratchPose(const CSkeleton* skeleton)
        : size(static_cast<int>(sizeof(SPoseBone)) * (skeleton->boneCount > 0 ? skeleton->boneCount : 1)),
          bones(static_cast<SPoseBone*>(pushScratchMemory(size))) {}
    ~CScratchPose() { popScratchMemory(size); }
    CScratchPose(const CScratchPose&) = delete;
    CScratchPose& operator=(const CScratchPose&) = delete;

    const int size;
    SPoseBone* const bones;
};

} // namespace skeletal

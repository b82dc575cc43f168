// The engine heaps and the global new and delete.
//
// Every data area starts on a 32-byte boundary (the first on a 128-byte one), so
// a block with its header is a whole number of 32-byte units. Free blocks are on
// one unordered doubly linked list; neighbours merge as soon as they are free.
// The best fit is the smallest free block that holds the request, of equal
// sizes the one nearest the head of that list. The size bins find it without
// walking the list: each block carries its place in the list (a sequence number
// taken when it joined), and a bin is kept in that order.

#include "core/qelheap.h"
#include "core/qestream.h"
#include "core/run.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

// GCC says __SANITIZE_ADDRESS__; clang before 15 only answers __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define KELVANE_HEAP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVANE_HEAP_ASAN 1
#endif
#endif

#if defined(KELVANE_HEAP_ASAN)
#include <sanitizer/asan_interface.h>
#define HEAP_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define HEAP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define HEAP_POISON(p, n) ((void)(p), (void)(n))
#define HEAP_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

SHeap gOurHeap;
SHeap gOurMem2Heap;
SHeapLock* ourHeapLock;
int ourHeapInitted;

namespace {

// Requests above this are refused before any rounding can overflow.
constexpr int kMaxRequest = 0x7FFFFF00;

uint8_t* bytes(void* p) {
    return static_cast<uint8_t*>(p);
}
uint32_t dataSize(const SHeapNode* n) {
    return n->size & ~kHeapNodeInUse;
}
bool inUse(const SHeapNode* n) {
    return (n->size & kHeapNodeInUse) != 0;
}
uint8_t* dataOf(SHeapNode* n) {
    return bytes(n) + sizeof(SHeapNode);
}
SHeapNode* nodeOf(void* data) {
    return reinterpret_cast<SHeapNode*>(bytes(data) - sizeof(SHeapNode));
}

uint32_t addr(const void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}
SFreeHeapNode* freeAt(uint32_t a) {
    return reinterpret_cast<SFreeHeapNode*>(static_cast<uintptr_t>(a));
}

// What a free block keeps after its free-list links. A free block has at
// least 24 data bytes, so these always fit.
struct SFreeBlockBin {
    uint32_t prevInBin;
    uint32_t nextInBin;
    uint64_t sequence; // higher: nearer the head of the free list
};
static_assert(sizeof(SFreeHeapNode) - sizeof(SHeapNode) + sizeof(SFreeBlockBin) == 24);

// The free part of a free block that ASan may watch: all of its data area but
// the links and the sequence number.
void poisonFreeBlock(SHeapNode* n) {
    HEAP_POISON(dataOf(n) + 24, dataSize(n) - 24);
}

SFreeBlockBin* binLinks(SFreeHeapNode* f) {
    return reinterpret_cast<SFreeBlockBin*>(f + 1);
}

// The bin of a data size (always 32 * units - 8).
int binOf(uint32_t size) {
    const uint32_t units = (size + 8) >> 5;
    if (units < static_cast<uint32_t>(kHeapExactBinUnits)) return static_cast<int>(units);
    const int top = 31 - __builtin_clz(units); // 9 and up
    return kHeapExactBinUnits + (top - 9) * 8 + static_cast<int>((units >> (top - 3)) & 7);
}

// Files a free block into its bin, after every block nearer the head of the
// free list (a block that just joined goes first).
void binInsert(SHeap* heap, SFreeHeapNode* f) {
    const int bin = binOf(dataSize(&f->node));
    SFreeBlockBin* links = binLinks(f);
    uint32_t prev = 0;
    uint32_t next = heap->binHead[bin];
    while (next && binLinks(freeAt(next))->sequence > links->sequence) {
        prev = next;
        next = binLinks(freeAt(next))->nextInBin;
    }
    links->prevInBin = prev;
    links->nextInBin = next;
    if (prev)
        binLinks(freeAt(prev))->nextInBin = addr(f);
    else
        heap->binHead[bin] = addr(f);
    if (next) binLinks(freeAt(next))->prevInBin = addr(f);
    heap->binMap[bin >> 5] |= 1u << (bin & 31);
}

void binRemove(SHeap* heap, SFreeHeapNode* f) {
    const int bin = binOf(dataSize(&f->node));
    SFreeBlockBin* links = binLinks(f);
    if (links->prevInBin)
        binLinks(freeAt(links->prevInBin))->nextInBin = links->nextInBin;
    else
        heap->binHead[bin] = links->nextInBin;
    if (links->nextInBin) binLinks(freeAt(links->nextInBin))->prevInBin = links->prevInBin;
    if (!heap->binHead[bin]) heap->binMap[bin >> 5] &= ~(1u << (bin & 31));
}

// The first bin from this one on that has blocks, or -1.
int nextFilledBin(const SHeap* heap, int bin) {
    int word = bin >> 5;
    uint32_t bits = heap->binMap[word] & (~0u << (bin & 31));
    while (!bits) {
        if (++word == (kHeapBins + 31) / 32) return -1;
        bits = heap->binMap[word];
    }
    return (word << 5) + __builtin_ctz(bits);
}

// Of a bin's blocks of at least the wanted size, the smallest, and of equal
// sizes the first.
SFreeHeapNode* smallestInBin(const SHeap* heap, int bin, uint32_t want) {
    SFreeHeapNode* best = nullptr;
    uint32_t bestSize = 0xFFFFFFFFu;
    for (uint32_t a = heap->binHead[bin]; a; a = binLinks(freeAt(a))->nextInBin) {
        const uint32_t s = dataSize(&freeAt(a)->node);
        if (s >= want && s < bestSize) {
            best = freeAt(a);
            bestSize = s;
        }
    }
    return best;
}

// The best fit for a request that needs no padding (every data area is on a
// 32-byte boundary): the smallest block that holds it, first in list order.
SFreeHeapNode* bestFitUnpadded(const SHeap* heap, uint32_t want) {
    int bin = binOf(((want + 8 + 31) & ~31u) - 8);
    if (bin >= kHeapExactBinUnits) {
        if (!(heap->binMap[bin >> 5] & (1u << (bin & 31)))) {
            bin = nextFilledBin(heap, bin);
            return bin < 0 ? nullptr : smallestInBin(heap, bin, want);
        }
        if (SFreeHeapNode* f = smallestInBin(heap, bin, want)) return f;
        ++bin;
        if (bin == kHeapBins) return nullptr;
    }
    bin = nextFilledBin(heap, bin);
    if (bin < 0) return nullptr;
    if (bin < kHeapExactBinUnits) return freeAt(heap->binHead[bin]);
    return smallestInBin(heap, bin, want);
}

void updatePeaks(SHeap* heap) {
    if (heap->usedBytes > heap->peakUsedBytes) heap->peakUsedBytes = heap->usedBytes;
    if (heap->usedBlocks > heap->peakUsedBlocks) heap->peakUsedBlocks = heap->usedBlocks;
}

} // namespace

// --- the allocator ---------------------------------------------------------------

SHeapNode* heapNextNode(SHeapNode* node) {
    if (node->size == 0) return nullptr;
    return reinterpret_cast<SHeapNode*>(dataOf(node) + dataSize(node));
}

SHeapNode* heapPrevNode(SHeapNode* node) {
    if (node->prevSize == 0) return nullptr;
    return reinterpret_cast<SHeapNode*>(bytes(node) - node->prevSize - sizeof(SHeapNode));
}

void removeFromFreeList(SHeap* heap, SFreeHeapNode* node) {
    binRemove(heap, node);
    if (node->prevFree)
        freeAt(node->prevFree)->nextFree = node->nextFree;
    else
        heap->freeList = freeAt(node->nextFree);
    if (node->nextFree) freeAt(node->nextFree)->prevFree = node->prevFree;
    node->prevFree = node->nextFree = 0;
}

void insertIntoFreeList(SHeap* heap, SFreeHeapNode* node) {
    node->prevFree = 0;
    node->nextFree = addr(heap->freeList);
    if (heap->freeList) heap->freeList->prevFree = addr(node);
    heap->freeList = node;
    binLinks(node)->sequence = ++heap->freeSequence;
    binInsert(heap, node);
}

int initHeap(SHeap* heap, int size, void* memory) {
    std::memset(heap, 0, sizeof *heap);
    int usable;
    uintptr_t memEnd;
    if (memory) {
        heap->ownsMemory = 0;
        usable = size - 32;
        memEnd = reinterpret_cast<uintptr_t>(memory) + static_cast<uint32_t>(size);
    } else {
        if (size < 1 || size > kMaxRequest) return 0;
        memory = OSAllocFromHeap(__OSCurrHeap, static_cast<u32>(size) + 31);
        if (!memory) return 0;
        heap->ownsMemory = 1;
        usable = size;
        memEnd = reinterpret_cast<uintptr_t>(memory) + static_cast<uint32_t>(size) + 31;
    }
    heap->memory = memory;
    const uintptr_t firstData = (reinterpret_cast<uintptr_t>(memory) + 135) & ~uintptr_t{127};
    const uintptr_t firstHeader = firstData - sizeof(SHeapNode);
    // The span is bounded so that the end marker, too, lies inside the memory.
    if (usable < 8 + 128 || memEnd <= firstHeader + 8 + 128 || memEnd > 0xFFFFFFFFu) return 0;
    uintptr_t span = static_cast<uintptr_t>(usable - 8) & ~uintptr_t{127};
    const uintptr_t room = (memEnd - firstHeader - sizeof(SHeapNode)) & ~uintptr_t{127};
    if (span > room) span = room;
    if (span < 128) return 0;

    auto* first = reinterpret_cast<SFreeHeapNode*>(firstHeader);
    first->node.size = static_cast<uint32_t>(span - 8);
    first->node.prevSize = 0;
    auto* end = reinterpret_cast<SHeapNode*>(firstHeader + span);
    end->size = 0;
    end->prevSize = static_cast<uint32_t>(span - 8);

    heap->firstNode = &first->node;
    heap->endNode = end;
    insertIntoFreeList(heap, first);
    heap->freeBytes = static_cast<int32_t>(span - 8);
    heap->overheadBytes = 16;
    poisonFreeBlock(&first->node);
    return 1;
}

void* heapAllocAligned(SHeap* heap, int size, int alignment) {
    if (size < 1 || size > kMaxRequest) return nullptr;
    if (alignment < 32) alignment = 32;
    const uint32_t align = static_cast<uint32_t>(alignment);
    const uint32_t want = size < 32 ? 32u : (static_cast<uint32_t>(size) + 7u) & ~7u;

    SFreeHeapNode* best = nullptr;
    uint32_t bestSize = 0x7FFFFFFFu;
    uint32_t bestPad = 0;
    if (align == 32)
        best = bestFitUnpadded(heap, want);
    else
        for (SFreeHeapNode* f = heap->freeList; f; f = freeAt(f->nextFree)) {
            const uint32_t s = dataSize(&f->node);
            if (!(want <= s && s < bestSize)) continue;
            const uint32_t data = addr(dataOf(&f->node));
            const uint32_t pad = (align - (data & (align - 1))) & (align - 1);
            if (pad == 0 || (&f->node != heap->firstNode && uint64_t{s} >= uint64_t{want} + pad)) {
                best = f;
                bestSize = s;
                bestPad = pad;
            }
        }
    if (!best) return nullptr;

    removeFromFreeList(heap, best);
    SHeapNode* node = &best->node;
    // Only the front of the free block is touched: the padding, the block
    // handed out and the header and links of the rest. Unpoisoning (and later
    // poisoning) the whole of a large free block would cost its size in shadow
    // writes on every allocation.
    uint8_t* const touched = dataOf(node);
    const uint32_t touchedSize = std::min(dataSize(node), bestPad + want + 96);
    HEAP_UNPOISON(touched, touchedSize);
    if (bestPad > 0) {
        // The header moves up; the padding goes to the predecessor (always in
        // use, since no two free blocks are neighbours).
        SHeapNode* prev = heapPrevNode(node);
        const uint32_t s = dataSize(node);
        prev->size += bestPad;
        node = reinterpret_cast<SHeapNode*>(bytes(node) + bestPad);
        node->size = s - bestPad;
        node->prevSize = dataSize(prev);
        heapNextNode(node)->prevSize = s - bestPad;
        heap->usedBytes += static_cast<int32_t>(bestPad);
        heap->freeBytes -= static_cast<int32_t>(bestPad);
    }

    // Split off the rest when it makes a block with at least 32 data bytes.
    uint8_t* data = dataOf(node);
    SHeapNode* following = heapNextNode(node);
    const uintptr_t remData = (reinterpret_cast<uintptr_t>(data) + want + 8 + 31) & ~uintptr_t{31};
    if (remData + 32 <= reinterpret_cast<uintptr_t>(following)) {
        auto* rem = reinterpret_cast<SFreeHeapNode*>(remData - sizeof(SHeapNode));
        rem->node.size = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(following) - remData);
        node->size =
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rem) - reinterpret_cast<uintptr_t>(data));
        rem->node.prevSize = node->size;
        following->prevSize = rem->node.size;
        heap->overheadBytes += 8;
        heap->freeBytes -= 8;
        insertIntoFreeList(heap, rem);
        // The rest beyond what was touched is still poisoned from before.
        uint8_t* const restFrom = dataOf(&rem->node) + 24;
        if (restFrom < touched + touchedSize) HEAP_POISON(restFrom, touched + touchedSize - restFrom);
    }

    const uint32_t s = dataSize(node);
    heap->usedBytes += static_cast<int32_t>(s);
    heap->freeBytes -= static_cast<int32_t>(s);
    heap->usedBlocks += 1;
    updatePeaks(heap);
    node->size = s | kHeapNodeInUse;
    return data;
}

void heapFree(SHeap* heap, void* block) {
    if (!block) return;
    SHeapNode* node = nodeOf(block);
    // A pointer that is not a live block of this heap would corrupt it.
    const uintptr_t p = reinterpret_cast<uintptr_t>(block);
    if (!heap->firstNode || p < reinterpret_cast<uintptr_t>(dataOf(heap->firstNode)) ||
        p >= reinterpret_cast<uintptr_t>(heap->endNode) || (p & 31) != 0 || !inUse(node) ||
        heapNextNode(node)->prevSize != dataSize(node))
        GTFO("heapFree: %p is not a block in use of this heap", block);

    // The free-list links go at the start of the block, which the sanitizer
    // may still watch: clang marks the count word in front of a new[] array.
    HEAP_UNPOISON(dataOf(node), 24);
    uint32_t s = dataSize(node);
    const uint32_t own = s;
    node->size = s;
    heap->usedBytes -= static_cast<int32_t>(s);
    heap->freeBytes += static_cast<int32_t>(s);
    heap->usedBlocks -= 1;

    // What becomes free here: this block's data, and the header and links of a
    // free successor it absorbs (the rest of which is poisoned already).
    uint32_t newlyFree = own;
    SHeapNode* next = heapNextNode(node);
    if (next->size != 0 && !inUse(next)) {
        newlyFree += 8 + 24;
        removeFromFreeList(heap, reinterpret_cast<SFreeHeapNode*>(next));
        s += dataSize(next) + 8;
        node->size = s;
        heapNextNode(node)->prevSize = s;
        heap->overheadBytes -= 8;
        heap->freeBytes += 8;
    }

    if (node->prevSize != 0) {
        SHeapNode* prev = heapPrevNode(node);
        if (prev->size == node->prevSize) { // the whole word: free, with that size
            // The block joins its free predecessor, which keeps its place in
            // the free list: its bin changes but not its sequence number.
            binRemove(heap, reinterpret_cast<SFreeHeapNode*>(prev));
            prev->size += s + 8;
            binInsert(heap, reinterpret_cast<SFreeHeapNode*>(prev));
            heapNextNode(prev)->prevSize = prev->size;
            heap->overheadBytes -= 8;
            heap->freeBytes += 8;
            // This block's header and links now lie inside the predecessor.
            HEAP_POISON(bytes(node), sizeof(SHeapNode) + newlyFree);
            return;
        }
    }
    insertIntoFreeList(heap, reinterpret_cast<SFreeHeapNode*>(node));
    HEAP_POISON(dataOf(node) + 24, newlyFree - 24);
}

void* heapRealloc(SHeap* heap, void* block, int size) {
    if (!block) return size > 0 ? heapAllocAligned(heap, size, 8) : nullptr;
    if (size == 0) {
        heapFree(heap, block);
        return nullptr;
    }
    void* fresh = heapAllocAligned(heap, size, 8);
    if (!fresh) return nullptr;
    const uint32_t old = dataSize(nodeOf(block));
    std::memcpy(fresh, block, static_cast<uint32_t>(size) < old ? static_cast<uint32_t>(size) : old);
    heapFree(heap, block);
    return fresh;
}

void dumpHeapStats(SHeap* heap, int flags, COutStream* out) {
    if (!out) return;
    int freeBlocks = 0;
    int largest = 0;
    if (flags & (kHeapStatsUsedBlocks | kHeapStatsFreeBlocks)) {
        for (SHeapNode* n = heap->firstNode; n && n->size != 0; n = heapNextNode(n)) {
            const int s = static_cast<int>(dataSize(n));
            if (inUse(n)) {
                if (flags & kHeapStatsUsedBlocks) out->printf("%p: USED%9d bytes\n", dataOf(n), s);
            } else {
                if (flags & kHeapStatsFreeBlocks) out->printf("%p: FREE%9d bytes\n", dataOf(n), s);
                ++freeBlocks;
                if (s > largest) largest = s;
            }
        }
    } else {
        for (SFreeHeapNode* f = heap->freeList; f; f = freeAt(f->nextFree)) {
            const int s = static_cast<int>(dataSize(&f->node));
            ++freeBlocks;
            if (s > largest) largest = s;
        }
    }
    if (flags & kHeapStatsSummary) {
        out->printf("USED: %d blocks, %d bytes\n", heap->usedBlocks, heap->usedBytes);
        out->printf("FREE: %d blocks, %d bytes, largest block is %d bytes\n", freeBlocks, heap->freeBytes,
                    largest);
        out->printf("OVER: %d bytes overhead\n", heap->overheadBytes);
        out->printf("MAX: %d blocks allocated, %d bytes allocated\n", heap->peakUsedBlocks,
                    heap->peakUsedBytes);
    }
}

// --- the arenas ------------------------------------------------------------------

// The console's arenas handed to the heaps, on the first allocation (or by the
// platform's first static object, whichever comes first).

int32_t mem2Size;

namespace {
bool sPlatformHeapReady;
} // namespace

void initPlatformHeap() {
    if (sPlatformHeapReady) return;
    sPlatformHeapReady = true;

    // MEM1: one console heap over the arena, then all of it in one block.
    void* lo = OSGetMEM1ArenaLo();
    void* hi = OSGetMEM1ArenaHi();
    lo = OSInitAlloc(lo, hi, 1);
    OSSetMEM1ArenaLo(lo);
    const uintptr_t heapLo = (reinterpret_cast<uintptr_t>(lo) + 31) & ~uintptr_t{31};
    const uintptr_t heapHi = reinterpret_cast<uintptr_t>(hi) & ~uintptr_t{31};
    OSSetCurrentHeap(OSCreateHeap(reinterpret_cast<void*>(heapLo), reinterpret_cast<void*>(heapHi)));
    const long freeSize = OSCheckHeap(__OSCurrHeap);
    OSSetMEM1ArenaLo(reinterpret_cast<void*>(heapHi));
    void* block = freeSize > 0 ? OSAllocFromHeap(__OSCurrHeap, static_cast<u32>(freeSize)) : nullptr;
    if (!block || !initHeap(&gOurHeap, static_cast<int>(freeSize), block))
        GTFO("Couldn't allocate heap for mem1!");

    // MEM2: the whole arena, rounded to 64 bytes; no console heap.
    const uintptr_t lo2 = (reinterpret_cast<uintptr_t>(OSGetMEM2ArenaLo()) + 63) & ~uintptr_t{63};
    const uintptr_t hi2 = reinterpret_cast<uintptr_t>(OSGetMEM2ArenaHi()) & ~uintptr_t{63};
    mem2Size = static_cast<int32_t>(hi2 - lo2);
    OSSetMEM2ArenaLo(reinterpret_cast<void*>(hi2));
    initHeap(&gOurMem2Heap, mem2Size, reinterpret_cast<void*>(lo2));
}

// --- the engine heap functions ------------------------------------------------------

void initOurHeap() {
    if (ourHeapInitted) return;
    ourHeapInitted = 1;
    initPlatformHeap();
    ourHeapLock = static_cast<SHeapLock*>(heapAllocAligned(&gOurHeap, 32, 8));
    if (!ourHeapLock) GTFO("Out of memory");
    OSInitMutex(&ourHeapLock->mutex);
    ourHeapLock->initialised = 1;
}

namespace {

class CHeapLockScope {
public:
    CHeapLockScope() {
        initOurHeap();
        OSLockMutex(&ourHeapLock->mutex);
    }
    ~CHeapLockScope() { OSUnlockMutex(&ourHeapLock->mutex); }
    CHeapLockScope(const CHeapLockScope&) = delete;
    CHeapLockScope& operator=(const CHeapLockScope&) = delete;
};

} // namespace

void* ourMalloc(int size) {
    CHeapLockScope lock;
    return heapAllocAligned(&gOurHeap, size, 8);
}

void* ourMemAlign(int alignment, int size) {
    CHeapLockScope lock;
    return heapAllocAligned(&gOurHeap, size, alignment);
}

void* ourRealloc(void* block, int size) {
    CHeapLockScope lock;
    return heapRealloc(&gOurHeap, block, size);
}

void ourFree(void* block) {
    if (isMem2Address(block)) {
        ourFree2(block);
        return;
    }
    CHeapLockScope lock;
    heapFree(&gOurHeap, block);
}

void* ourMalloc2(int size) {
    CHeapLockScope lock;
    return heapAllocAligned(&gOurMem2Heap, size, 8);
}

void* ourMemAlign2(int alignment, int size) {
    CHeapLockScope lock;
    return heapAllocAligned(&gOurMem2Heap, size, alignment);
}

void* ourRealloc2(void* block, int size) {
    CHeapLockScope lock;
    return heapRealloc(&gOurMem2Heap, block, size);
}

void ourFree2(void* block) {
    CHeapLockScope lock;
    heapFree(&gOurMem2Heap, block);
}

// --- global new and delete ------------------------------------------------------------
// new never returns null: a request the MEM1 heap cannot meet is fatal.

namespace {

void* newBlock(std::size_t size, std::size_t alignment) {
    if (size > static_cast<std::size_t>(kMaxRequest)) GTFO("Out of memory");
    const int n = size == 0 ? 1 : static_cast<int>(size);
    void* p = alignment > 8 ? ourMemAlign(static_cast<int>(alignment), n) : ourMalloc(n);
    if (!p) GTFO("Out of memory");
    return p;
}

void* newBlockNoThrow(std::size_t size, std::size_t alignment) noexcept {
    if (size > static_cast<std::size_t>(kMaxRequest)) return nullptr;
    const int n = size == 0 ? 1 : static_cast<int>(size);
    return alignment > 8 ? ourMemAlign(static_cast<int>(alignment), n) : ourMalloc(n);
}

} // namespace

void* operator new(std::size_t size) {
    return newBlock(size, 8);
}
void* operator new[](std::size_t size) {
    return newBlock(size, 8);
}
void* operator new(std::size_t size, std::align_val_t a) {
    return newBlock(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return newBlock(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return newBlockNoThrow(size, 8);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return newBlockNoThrow(size, 8);
}
void operator delete(void* p) noexcept {
    ourFree(p);
}
void operator delete[](void* p) noexcept {
    ourFree(p);
}
void operator delete(void* p, std::size_t) noexcept {
    ourFree(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    ourFree(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    ourFree(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    ourFree(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    ourFree(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    ourFree(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    ourFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    ourFree(p);
}

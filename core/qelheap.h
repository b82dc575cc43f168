// The engine heaps: one best-fit allocator with boundary tags, laid over the
// MEM1 arena (gOurHeap) and the MEM2 arena (gOurMem2Heap), under one lock.
#pragma once

#include <cstdint>

#include "sdk/os.h"

class COutStream;

// The 8-byte header in front of every block.
struct SHeapNode {
    uint32_t size;     // bit 31: in use; bits 0-30: data size. 0 marks the end marker.
    uint32_t prevSize; // data size of the physically preceding block; 0 for the first
};

constexpr uint32_t kHeapNodeInUse = 0x80000000u;

// A free block: the header, then the free-list links as 32-bit addresses in the
// first 8 bytes of its data area (the bin links and the block's place in the
// free list follow them).
struct SFreeHeapNode {
    SHeapNode node;
    uint32_t prevFree;
    uint32_t nextFree;
};

static_assert(sizeof(SHeapNode) == 8);
static_assert(sizeof(SFreeHeapNode) == 16);

// Size bins of the free blocks, so the best fit need not scan every free
// block: one bin per 32-byte unit count below kHeapExactBinUnits, then eight
// bins per power of two. Each bin lists its blocks most recently freed first.
constexpr int kHeapExactBinUnits = 512;
constexpr int kHeapBins = kHeapExactBinUnits + 8 * 18;

struct SHeap {
    int32_t usedBytes;     // data bytes of blocks in use, alignment padding included
    int32_t freeBytes;     // data bytes of free blocks
    int32_t overheadBytes; // 8 for every header, the end marker's included
    int32_t usedBlocks;
    int32_t peakUsedBytes;
    int32_t peakUsedBlocks;
    void* memory; // what the heap was given or took
    SHeapNode* firstNode;
    SFreeHeapNode* freeList;                // unordered; null when empty
    int32_t ownsMemory;                     // 1 when initHeap took the memory from the console heap
    SHeapNode* endNode;                     // the end marker, for checking blocks handed back
    uint64_t freeSequence;                  // counts insertions into the free list
    uint32_t binMap[(kHeapBins + 31) / 32]; // bit set: the bin has blocks
    uint32_t binHead[kHeapBins];            // address of each bin's first block
};

// The heap's lock: an OS mutex made on first use in the first MEM1 block.
struct SHeapLock {
    OSMutex mutex;
    int32_t initialised;
};

extern SHeap gOurHeap;
extern SHeap gOurMem2Heap;
extern SHeapLock* ourHeapLock;
extern int ourHeapInitted;

// The allocator. These take no lock: callers hold ourHeapLock or own the heap.
int initHeap(SHeap* heap, int size, void* memory);
void* heapAllocAligned(SHeap* heap, int size, int alignment);
void heapFree(SHeap* heap, void* block);
void* heapRealloc(SHeap* heap, void* block, int size);
SHeapNode* heapNextNode(SHeapNode* node);
SHeapNode* heapPrevNode(SHeapNode* node);
void removeFromFreeList(SHeap* heap, SFreeHeapNode* node);
void insertIntoFreeList(SHeap* heap, SFreeHeapNode* node);

// Flags of dumpHeapStats.
constexpr int kHeapStatsSummary = 1;
constexpr int kHeapStatsUsedBlocks = 2;
constexpr int kHeapStatsFreeBlocks = 4;
void dumpHeapStats(SHeap* heap, int flags, COutStream* out);

// The engine heap functions: set-up on first use, then the allocator under the
// lock. ourFree frees a block of either heap, chosen by its address.
void initOurHeap();
// Hands the console's MEM1 and MEM2 arenas to the two heaps; once.
void initPlatformHeap();
extern int32_t mem2Size; // bytes of the MEM2 heap
void* ourMalloc(int size);
void* ourMemAlign(int alignment, int size);
void* ourRealloc(void* block, int size);
void ourFree(void* block);
void* ourMalloc2(int size);
void* ourMemAlign2(int alignment, int size);
void* ourRealloc2(void* block, int size);
void ourFree2(void* block);

// Whether an address lies in MEM2 (bit 28 set).
inline bool isMem2Address(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 0x10000000u) != 0;
}

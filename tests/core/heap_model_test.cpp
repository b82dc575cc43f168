// The engine heap against a plain linear best-fit model: on a long random
// workload every allocation must return the block that a scan of the whole
// free list would choose, and the whole sequence of addresses is pinned.

#include <gtest/gtest.h>

#include "core/qelheap.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace core_heap_model_test {
namespace {

// Aligned beyond the largest alignment asked for, so the padding (and the hash)
// does not depend on where the arena lies.
alignas(4096) uint8_t gModelArena[4 * 1024 * 1024];

// The data address the best-fit rule gives for a request: of the free blocks,
// in list order, the first of the smallest size that holds the request with
// its alignment padding (the first block cannot give padding away). Null when
// nothing fits.
uintptr_t linearBestFit(const SHeap& heap, int size, int alignment) {
    if (size < 1) return 0;
    const uint32_t align = static_cast<uint32_t>(alignment < 32 ? 32 : alignment);
    const uint32_t want = size < 32 ? 32u : (static_cast<uint32_t>(size) + 7u) & ~7u;
    uintptr_t best = 0;
    uint32_t bestSize = 0x7FFFFFFFu;
    for (SFreeHeapNode* f = heap.freeList; f; f = reinterpret_cast<SFreeHeapNode*>(uintptr_t{f->nextFree})) {
        const uint32_t s = f->node.size & ~kHeapNodeInUse;
        if (s < want || s >= bestSize) continue;
        const uintptr_t data = reinterpret_cast<uintptr_t>(f) + sizeof(SHeapNode);
        const uint32_t pad = (align - (static_cast<uint32_t>(data) & (align - 1))) & (align - 1);
        if (pad == 0 || (&f->node != heap.firstNode && uint64_t{s} >= uint64_t{want} + pad)) {
            best = data + pad;
            bestSize = s;
        }
    }
    return best;
}

// FNV-1a over 32-bit words.
void mix(uint64_t& h, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        h ^= (v >> (8 * i)) & 0xFF;
        h *= 0x100000001B3ull;
    }
}

struct Outcome {
    uint64_t hash = 0xCBF29CE484222325ull;
    int mismatches = 0;
    int refused = 0;
};

// About 1,000 live blocks of mixed sizes and alignments, with reallocation;
// every address is taken relative to the arena so the hash does not depend on
// where the arena lies.
Outcome runWorkload(SHeap& heap, int steps) {
    Outcome out;
    std::vector<void*> slots(2048, nullptr);
    const uintptr_t base = reinterpret_cast<uintptr_t>(gModelArena);
    uint32_t seed = 2024;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int i = 0; i < steps; ++i) {
        const uint32_t r = next();
        const size_t slot = r % slots.size();
        if (slots[slot] && (r >> 12) % 8 == 0) {
            const int size = 1 + static_cast<int>(next() % 3000);
            const uintptr_t expect = linearBestFit(heap, size, 8);
            void* p = heapRealloc(&heap, slots[slot], size);
            if (reinterpret_cast<uintptr_t>(p) != expect) ++out.mismatches;
            if (p) slots[slot] = p;
            mix(out.hash, p ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) - base) : 0xFFFFFFFFu);
        } else if (slots[slot]) {
            heapFree(&heap, slots[slot]);
            slots[slot] = nullptr;
        } else {
            const uint32_t kind = next() % 100;
            const int size = kind < 80   ? 1 + static_cast<int>(next() % 128)
                             : kind < 97 ? 128 + static_cast<int>(next() % 2000)
                                         : 4096 + static_cast<int>(next() % 30000);
            const int alignment = next() % 16 == 0 ? 64 << (next() % 3) : 8;
            const uintptr_t expect = linearBestFit(heap, size, alignment);
            void* p = heapAllocAligned(&heap, size, alignment);
            if (reinterpret_cast<uintptr_t>(p) != expect) ++out.mismatches;
            if (!p) ++out.refused;
            slots[slot] = p;
            mix(out.hash, p ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) - base) : 0xFFFFFFFFu);
        }
    }
    for (void* p : slots)
        if (p) heapFree(&heap, p);
    return out;
}

TEST(HeapBestFitModel, EveryAllocationIsTheLinearBestFitAndTheSequenceIsPinned) {
    SHeap heap;
    ASSERT_EQ(initHeap(&heap, sizeof gModelArena, gModelArena), 1);
    const Outcome out = runWorkload(heap, 200000);
    EXPECT_EQ(out.mismatches, 0);
    EXPECT_EQ(out.refused, 0);
    EXPECT_EQ(heap.usedBlocks, 0);
    EXPECT_EQ(heap.overheadBytes, 16) << "everything merged back into one block";
    EXPECT_EQ(out.hash, 0x91d0b26e3d4b41a3ull) << std::hex << out.hash;
}

} // namespace
} // namespace core_heap_model_test

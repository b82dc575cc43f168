// The particle-effect manager's private heap.

#include "particles/pyrelle.h"
#include "core/addr32.h"
#include "core/qelheap.h"
#include "core/run.h"

#include <cstdint>

namespace {
constexpr int kHeapBlockBytes = 614528;
constexpr int kHeapBytes = 614400;
constexpr int kHeapAlignment = 128;
constexpr int kHeapMaxBlocks = 8192;
void* heapPtr = nullptr; // the raw ourMalloc block
} // namespace

CGarbageHeap gPyrelleHeap;

void initPyrelleHeap() {
    if (heapPtr) return;
    heapPtr = ourMalloc(kHeapBlockBytes);
    if (!heapPtr) GTFO("PYRELLE: Unable to allocate heap");
    const uint32_t base =
        (toAddr32(heapPtr) + (kHeapAlignment - 1)) & ~static_cast<uint32_t>(kHeapAlignment - 1);
    gPyrelleHeap.init(base, kHeapBytes, kHeapAlignment, kHeapMaxBlocks);
}

void* pyrelleHeapAlloc(int bytes) {
    initPyrelleHeap();
    if (bytes <= 0) return nullptr;
    const unsigned int address = gPyrelleHeap.allocMemory(bytes);
    return address ? fromAddr32<void>(address) : nullptr;
}

void pyrelleHeapFree(void* block) {
    if (block && heapPtr) gPyrelleHeap.freeMemory(toAddr32(block));
}

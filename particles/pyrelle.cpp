// The particle-effect manager's private heap.

#include "particles/pyrelle.h"
#include "core/addr32.h"
#include "core/qelheap.h"
#include "core/run.h"

#include <cstdint>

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
#define PYRELLE_POISON(p, n) ((void)(p), (void)(n))
#define PYRELLE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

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
    PYRELLE_POISON(fromAddr32<void>(base), kHeapBytes);
}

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
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const CGarbageHeap::SBlock& b = gPyrelleHeap.getBlock(mid);
        if (b.address == address) {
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

// Scratch memory: a fixed stack of guarded frames in one MEM1 block.

#include "core/scratch.h"

#include "core/qelheap.h"
#include "core/run.h"

#include <cstring>

void* gScratchMemoryAlloc = nullptr;
char* gScratchMemory = nullptr;
char* gScratchMemoryStackPtr = nullptr;

namespace {

constexpr int kFrameAlignment = 16;
constexpr int kGuardBytes = 16; // four guard words

// The bytes a frame of the given size takes, guard words included.
inline uintptr_t frameLength(int size) {
    return (static_cast<uintptr_t>(size) + kFrameAlignment - 1) / kFrameAlignment * kFrameAlignment +
           kGuardBytes;
}

} // namespace

void initScratchMemory() {
    gScratchMemoryAlloc = ourMalloc(kScratchMemorySize + kFrameAlignment);
    if (!gScratchMemoryAlloc) GTFO("out of memory");
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(gScratchMemoryAlloc) + kFrameAlignment - 1) &
                              ~uintptr_t{kFrameAlignment - 1};
    gScratchMemory = reinterpret_cast<char*>(aligned);
    gScratchMemoryStackPtr = gScratchMemory;
}

void killScratchMemory() {
    ourFree(gScratchMemoryAlloc);
    gScratchMemoryAlloc = nullptr;
    gScratchMemory = nullptr;
    gScratchMemoryStackPtr = nullptr;
}

void* pushScratchMemoryFunction(int size, const char* file, int line) {
    // A negative size would move the top backwards over live frames.
    if (size < 0) GTFO("pushScratchMemory - invalid size %d (%s line: %d)", size, file, line);
    const uintptr_t top = reinterpret_cast<uintptr_t>(gScratchMemoryStackPtr);
    const uintptr_t limit = reinterpret_cast<uintptr_t>(gScratchMemory) + kScratchMemorySize;
    const uintptr_t length = frameLength(size);
    if (length > limit - top) GTFO("pushScratchMemory - stack overflow");
    char* frame = gScratchMemoryStackPtr;
    gScratchMemoryStackPtr = frame + length;
    uint32_t guard[4] = {kScratchGuardWord, kScratchGuardWord, kScratchGuardWord, kScratchGuardWord};
    std::memcpy(gScratchMemoryStackPtr - kGuardBytes, guard, kGuardBytes);
    return frame;
}

void popScratchMemoryFunction(int size, const char* file, int line) {
    if (size < 0) GTFO("popScratchMemory - invalid size %d (%s line: %d)", size, file, line);
    const uintptr_t top = reinterpret_cast<uintptr_t>(gScratchMemoryStackPtr);
    const uintptr_t base = reinterpret_cast<uintptr_t>(gScratchMemory);
    // With less than one frame's guard on the stack there is nothing to pop.
    if (top - base < static_cast<uintptr_t>(kGuardBytes)) GTFO("popScratchMemory - stack imbalance");
    uint32_t guard[4];
    std::memcpy(guard, gScratchMemoryStackPtr - kGuardBytes, kGuardBytes);
    for (uint32_t word : guard)
        if (word != kScratchGuardWord) GTFO("popScratchMemory - Overrun detected");
    const uintptr_t length = frameLength(size);
    if (length > top - base) GTFO("popScratchMemory - stack imbalance");
    gScratchMemoryStackPtr -= length;
}

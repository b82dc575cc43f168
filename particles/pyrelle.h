// The particle-effect manager's private heap, from which effect instances
// take their per-module working memory and their frame transforms.
#pragma once

#include "core/garbage.h"

// 614,400 bytes from the first multiple of 128 inside one ourMalloc block,
// 128-byte granularity, at most 8,192 blocks; never compacted, so blocks never
// move. Set up on first use.
extern CGarbageHeap gPyrelleHeap;

// Sets the heap up over its block when it is not yet (fatal when the block
// cannot be had); the manager's start-up calls it.
void initPyrelleHeap();
// A block of at least bytes from the heap, or null when it is full.
void* pyrelleHeapAlloc(int bytes);
void pyrelleHeapFree(void* block);

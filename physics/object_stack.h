// Block allocator of the joint groups: objects packed into 16,384-byte blocks
// that are reused, never freed, until the stack is destroyed.
#pragma once

#include <cstdint>

// Every block begins with this header; objects start 16-byte aligned after it.
struct dxObjectStackBlock {
    dxObjectStackBlock* next;
    int32_t used; // offset of the first free byte from the block start
    int32_t size; // the block's size in bytes
};

constexpr int kObjectStackBlockSize = 16384;

struct dxObjectStack {
    dxObjectStackBlock* first = nullptr;
    dxObjectStackBlock* current = nullptr; // block being filled
    dxObjectStackBlock* walkBlock = nullptr;
    int32_t walkOffset = 0;

    dxObjectStack() = default;
    ~dxObjectStack();
    dxObjectStack(const dxObjectStack&) = delete;
    dxObjectStack& operator=(const dxObjectStack&) = delete;

    void preAlloc(int size);
    // size bytes, 16-byte aligned; an object larger than a block is fatal.
    void* alloc(int size);
    // Back to the first block; the objects left in the blocks stay readable.
    void rewind();
    // A walk over the objects in creation order; each next() is given the size
    // of the object the walk stands on. Null at the end.
    void* rewindWalk();
    void* nextWalk(int sizeOfCurrent);
};

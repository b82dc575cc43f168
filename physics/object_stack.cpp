// Block allocator of the joint groups.
#include "physics/object_stack.h"

#include "core/qelheap.h"
#include "platform/gtfo.h"

#include <cstddef>

namespace {

// The first 16-byte aligned offset at or after `offset` in `block`.
int32_t alignedOffset(const dxObjectStackBlock* block, int32_t offset) {
    // The inner mask finds how far the address is past a 16-byte boundary and the outer one turns
    // a full 16 into 0. In a block that is itself aligned, offset 20 becomes 32 and offset 32
    // stays 32.
    uintptr_t at = reinterpret_cast<uintptr_t>(block) + static_cast<uintptr_t>(offset);
    return offset + static_cast<int32_t>((16u - (at & 15u)) & 15u);
}

int32_t firstObjectOffset(const dxObjectStackBlock* block) {
    return alignedOffset(block, static_cast<int32_t>(sizeof(dxObjectStackBlock)));
}

dxObjectStackBlock* newBlock(int size, const char* failure) {
    auto* block = static_cast<dxObjectStackBlock*>(ourMemAlign(16, size));
    if (!block) GTFO("%s", failure);
    block->next = nullptr;
    block->size = size;
    block->used = firstObjectOffset(block);
    return block;
}

} // namespace

dxObjectStack::~dxObjectStack() {
    for (dxObjectStackBlock* b = first; b;) {
        dxObjectStackBlock* next = b->next;
        ourFree(b);
        b = next;
    }
}

// Takes effect only on a stack without blocks; once one exists, the requested size is ignored.
void dxObjectStack::preAlloc(int size) {
    if (first) return;
    first = current = newBlock(size, "dxObjectStack::preAlloc - Out of memory");
}

void* dxObjectStack::alloc(int size) {
    // The 32 bytes held back cover the header and the rounding after it: an object of 16,352 bytes
    // placed at offset 16 ends at 16,368.
    if (size < 0 || size > kObjectStackBlockSize - 32)
        GTFO("dxObjectStack::alloc - an object of %d bytes does not fit in a block", size);
    if (!first) {
        first = current = newBlock(kObjectStackBlockSize, "dxObjectStack::alloc - Out of memory");
    } else if (current->used + size > current->size) {
        if (!current->next)
            current->next = newBlock(kObjectStackBlockSize, "dxObjectStack::alloc - Out of memory");
        current = current->next;
        // A block kept from before a rewind still has its old fill mark, so the mark is reset when
        // filling reaches the block, not in rewind().
        current->used = firstObjectOffset(current);
        // A preallocated first block may be smaller than the object; the
        // blocks after it are of the full size.
        if (current->used + size > current->size)
            GTFO("dxObjectStack::alloc - an object of %d bytes does not fit in a block", size);
    }
    void* object = reinterpret_cast<char*>(current) + current->used;
    // Rounding up here keeps the next object aligned without a test at its own allocation.
    current->used = alignedOffset(current, current->used + size);
    return object;
}

void dxObjectStack::rewind() {
    current = first;
    if (first) first->used = firstObjectOffset(first);
}

void* dxObjectStack::rewindWalk() {
    walkBlock = first;
    if (!first) return nullptr;
    walkOffset = firstObjectOffset(first);
    if (walkOffset >= first->used) return nullptr;
    return reinterpret_cast<char*>(walkBlock) + walkOffset;
}

// No sizes are stored between objects, so sizeOfCurrent must equal the size given to alloc(), or
// the walk lands inside an object.
void* dxObjectStack::nextWalk(int sizeOfCurrent) {
    if (!walkBlock) return nullptr;
    walkOffset = alignedOffset(walkBlock, walkOffset + sizeOfCurrent);
    if (walkOffset >= walkBlock->used) {
        walkBlock = walkBlock->next;
        if (!walkBlock) return nullptr;
        walkOffset = firstObjectOffset(walkBlock);
        if (walkOffset >= walkBlock->used) return nullptr;
    }
    return reinterpret_cast<char*>(walkBlock) + walkOffset;
}

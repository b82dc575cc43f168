// A compacting sub-allocator: a table of blocks kept outside the memory it
// manages; garbageCollect slides every block in use down over the free space
// and tells the owners where each block went.
#pragma once

#include <cstdint>

class CGarbageHeap {
public:
    // One table entry; the entries lie in address order and tile the memory.
    struct SBlock {
        uint32_t address;
        uint32_t size; // bit 31 set: free
    };
    static constexpr uint32_t kFreeBit = 0x80000000u;

    CGarbageHeap() = default;
    ~CGarbageHeap();
    CGarbageHeap(const CGarbageHeap&) = delete;
    CGarbageHeap& operator=(const CGarbageHeap&) = delete;

    // Manages size bytes of real memory at base, in multiples of alignment, with
    // a table of at most maxBlocks entries.
    void init(unsigned int base, int size, int alignment, int maxBlocks);
    // One free block covering the whole memory.
    void reset();
    // Releases the table; the heap is idle again.
    void kill();

    // The address of a block of at least size bytes (best fit), or 0.
    unsigned int allocMemory(int size);
    // Frees the block that starts at the address; anything else is ignored.
    void freeMemory(unsigned int address);
    int totalFreeBytes() const;
    // Moves every block in use down over the free space, calling moved(new, old)
    // after each move; all free memory ends as one block at the top.
    void garbageCollect(void (*moved)(unsigned int newAddress, unsigned int oldAddress));

    int getAlignment() const { return alignment; }
    int getMaxBlocks() const { return maxBlocks; }
    int getBlockCount() const { return blockCount; }
    unsigned int getBase() const { return base; }
    int getSize() const { return size; }
    const SBlock& getBlock(int index) const { return blocks[index]; }

private:
    void insertEntry(int index, SBlock entry);
    void removeEntry(int index);

    int32_t alignment = 1;
    int32_t maxBlocks = 0;  // capacity of the table
    int32_t blockCount = 0; // entries in use
    uint32_t base = 0;
    int32_t size = 0;
    SBlock* blocks = nullptr;
};

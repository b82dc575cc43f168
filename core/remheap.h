// A best-fit sub-allocator whose bookkeeping lives outside the range it manages,
// for memory that must not be touched (device memory) and for plain number ranges.
#pragma once

#include <cstdint>

class CRemoteHeap {
public:
    // One block record. Free blocks hang in a red-black tree ordered by size,
    // blocks in use in one ordered by address; physical neighbours are chained.
    struct SBlock {
        uint32_t address;
        uint32_t size;    // bit 31 set: free
        int16_t next;     // physically following block, -1 for none; in a spare record, the next spare
        int16_t previous; // physically preceding block, -1 for none
        int16_t parent;   // tree links; 0 (the sentinel) means none
        int16_t left;
        int16_t right;
        uint16_t colour; // 1 red, 0 black
    };
    static_assert(sizeof(SBlock) == 20);

    static constexpr uint32_t kFreeBit = 0x80000000u;
    // Indices are 16-bit, so a table holds at most this many blocks.
    static constexpr int kMaxBlocksLimit = 32766;

    constexpr CRemoteHeap() = default;
    ~CRemoteHeap();
    CRemoteHeap(const CRemoteHeap&) = delete;
    CRemoteHeap& operator=(const CRemoteHeap&) = delete;

    // Manages size bytes from base, handing out multiples of alignment, with
    // records for at most maxBlocks blocks.
    void init(unsigned int base, int size, int alignment, int maxBlocks);
    // Forgets every block: the whole range is one free block again.
    void reset();
    // Releases the record table; the heap is idle again.
    void kill();

    // The address of a block of at least size bytes, or 0.
    unsigned int allocMemory(int size);
    // Frees the block that starts at the address; anything else is ignored.
    void freeMemory(unsigned int address);

    int getAlignment() const { return alignment; }
    unsigned int getBase() const { return base; }
    int getSize() const { return size; }
    int getUsedBytes() const { return usedBytes; }
    int getUsedBlocks() const { return usedBlocks; }
    int getFreeBytes() const { return freeBytes; }
    int getFreeBlocks() const { return freeBlocks; }
    int getSpareRecords() const { return spareRecords; }

    // Checks every invariant (tiling, trees, colours, figures); for tests and
    // debugging. Returns false at the first broken one.
    bool isConsistent() const;

private:
    void findSmallestFreeBlock(int node, int size, int& best, int& bestSize);
    void insertBlockIntoBinaryTree(int record, bool byAddress);
    void deleteBlockFromBinaryTree(int record, int& root);
    void deleteFreeBlock(int record);
    void rotateLeft(int record, int& root);
    void rotateRight(int record, int& root);
    int blockCmp(int a, int b, bool byAddress) const;

    void rotate(int record, bool toLeft, int& root);
    void insertFixup(int record, int& root);
    void deleteFixup(int record, int& root);
    void transplant(int from, int to, int& root);
    int16_t& link(int record, bool right) { return right ? records[record].right : records[record].left; }
    uint32_t blockSize(int record) const { return records[record].size & ~kFreeBit; }
    bool isFree(int record) const { return (records[record].size & kFreeBit) != 0; }
    int checkSubtree(int node, bool byAddress, bool& ok, int& nodes) const;

    int32_t alignment = 1;
    int32_t recordCount = 0; // the maximum block count + 1 (record 0 is the sentinel)
    uint32_t base = 0;
    int32_t size = 0;
    SBlock* records = nullptr;
    int32_t firstBlock = -1; // physically first block
    int32_t spareList = -1;  // first spare record
    int32_t usedBytes = 0;
    int32_t usedBlocks = 0;
    int32_t freeBytes = 0;
    int32_t freeBlocks = 0;
    int32_t spareRecords = 0;
    int32_t usedRoot = 0; // tree of blocks in use, by address
    int32_t freeRoot = 0; // tree of free blocks, by size
};

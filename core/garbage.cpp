// The compacting heap: best fit over an address-ordered table of blocks, and a
// compaction that slides blocks in use down and reports every move.

#include "core/garbage.h"

#include "core/addr32.h"
#include "core/qelheap.h"
#include "core/run.h"

#include <climits>
#include <cstring>

CGarbageHeap::~CGarbageHeap() {
    kill();
}

// Starts with kill, so a heap in use can be set up again. Only block sizes are rounded to the
// alignment, so addresses are aligned only if newBase is. newBase should not be 0, the value that
// allocMemory uses for failure and freeMemory ignores.
void CGarbageHeap::init(unsigned int newBase, int newSize, int newAlignment, int newMaxBlocks) {
    kill();
    // A size that is not negative leaves bit 31 clear for the free flag.
    if (newMaxBlocks < 1 || newAlignment < 1 || newSize < 0)
        GTFO("CGarbageHeap::init - invalid size %d, alignment %d or block count %d", newSize, newAlignment,
             newMaxBlocks);
    if (newMaxBlocks > INT_MAX / static_cast<int>(sizeof(SBlock))) GTFO("out of memory");
    blocks = static_cast<SBlock*>(ourMalloc(newMaxBlocks * static_cast<int>(sizeof(SBlock))));
    if (!blocks) GTFO("out of memory");
    maxBlocks = newMaxBlocks;
    base = newBase;
    size = newSize;
    alignment = newAlignment;
    reset();
}

// Forgets every block at once without calling anyone; addresses given out before must no longer be
// used.
void CGarbageHeap::reset() {
    if (!blocks) return;
    blocks[0] = SBlock{base, static_cast<uint32_t>(size) | kFreeBit};
    blockCount = 1;
}

void CGarbageHeap::kill() {
    ourFree(blocks);
    blocks = nullptr;
    alignment = 1;
    maxBlocks = 0;
    blockCount = 0;
    base = 0;
    size = 0;
}

// The caller must have made sure that blockCount is below maxBlocks. An index equal to blockCount
// appends.
void CGarbageHeap::insertEntry(int index, SBlock entry) {
    std::memmove(blocks + index + 1, blocks + index,
                 static_cast<size_t>(blockCount - index) * sizeof(SBlock));
    blocks[index] = entry;
    ++blockCount;
}

void CGarbageHeap::removeEntry(int index) {
    std::memmove(blocks + index, blocks + index + 1,
                 static_cast<size_t>(blockCount - index - 1) * sizeof(SBlock));
    --blockCount;
}

unsigned int CGarbageHeap::allocMemory(int request) {
    if (request < 1 || request > size) return 0;
    // Done in 64 bits because a request near the int limit would overflow when rounded. With
    // alignment 16, a request of 10 becomes 25 / 16 * 16 = 16.
    const int64_t rounded = (static_cast<int64_t>(request) + alignment - 1) / alignment * alignment;
    if (rounded > size) return 0;
    const uint32_t want = static_cast<uint32_t>(rounded);

    // Smallest fitting free entry; the lowest of equal ones; an exact fit ends the scan.
    int best = -1;
    uint32_t bestSize = 0;
    for (int i = 0; i < blockCount; ++i) {
        if (!(blocks[i].size & kFreeBit)) continue;
        const uint32_t s = blocks[i].size & ~kFreeBit;
        if (s < want || (best >= 0 && s >= bestSize)) continue;
        best = i;
        bestSize = s;
        if (s == want) break;
    }
    if (best < 0) return 0;

    SBlock& block = blocks[best];
    // Storing the size without kFreeBit is what marks the block as in use.
    block.size = bestSize;
    // The upper part stays free under a new entry; with the table full the block
    // is handed out whole.
    if (bestSize > want && blockCount < maxBlocks) {
        block.size = want;
        insertEntry(best + 1, SBlock{block.address + want, (bestSize - want) | kFreeBit});
    }
    return blocks[best].address;
}

// Merges with both neighbours at once, which keeps two free entries from ever standing side by
// side.
void CGarbageHeap::freeMemory(unsigned int address) {
    if (address == 0) return;
    int low = 0;
    int high = blockCount - 1;
    int found = -1;
    // The binary search relies on the table being in address order, which insertions, removals and
    // compaction all preserve.
    while (low <= high) {
        const int mid = (low + high) / 2;
        if (blocks[mid].address == address) {
            found = mid;
            break;
        }
        if (blocks[mid].address < address)
            low = mid + 1;
        else
            high = mid - 1;
    }
    // An address inside a block, or one whose block is already free, ends here without any change.
    if (found < 0 || (blocks[found].size & kFreeBit)) return;

    // The upper neighbour goes first because found is still a valid index then. Its flag is masked
    // off, since adding it would disturb the size of a block not yet marked free.
    if (found + 1 < blockCount && (blocks[found + 1].size & kFreeBit)) {
        blocks[found].size += blocks[found + 1].size & ~kFreeBit;
        removeEntry(found + 1);
    }
    if (found > 0 && (blocks[found - 1].size & kFreeBit)) {
        // The lower entry already carries kFreeBit and the size added has none, so the flag
        // survives the sum.
        blocks[found - 1].size += blocks[found].size;
        removeEntry(found);
    } else {
        blocks[found].size |= kFreeBit;
    }
}

int CGarbageHeap::totalFreeBytes() const {
    int total = 0;
    for (int i = 0; i < blockCount; ++i)
        if (blocks[i].size & kFreeBit) total += static_cast<int>(blocks[i].size & ~kFreeBit);
    return total;
}

// Free 32 at 0x100, used 16 at 0x120 and free 16 at 0x130 become used 16 at 0x100 and free 48 at
// 0x110. A block may slide once for each hole below it, and moved is called every time. The
// callback must not allocate or free here, because the table is inconsistent while a hole is being
// carried up.
void CGarbageHeap::garbageCollect(void (*moved)(unsigned int newAddress, unsigned int oldAddress)) {
    // The last entry is not examined: if it is free, it already lies at the top.
    for (int i = 0; i < blockCount - 1; ++i) {
        if (!(blocks[i].size & kFreeBit)) continue;
        // Carry the hole up: every entry above it moves down by its size until a
        // free entry absorbs it.
        const uint32_t hole = blocks[i].size & ~kFreeBit;
        bool absorbed = false;
        for (int j = i + 1; j < blockCount; ++j) {
            SBlock& entry = blocks[j];
            const uint32_t oldAddress = entry.address;
            entry.address -= hole;
            if (entry.size & kFreeBit) {
                entry.size += hole;
                absorbed = true;
                break;
            }
            // Entries are taken from the bottom up, so each target holds only free space or data
            // already moved. A block larger than the hole overlaps its own target, hence memmove.
            std::memmove(fromAddr32<char>(entry.address), fromAddr32<char>(oldAddress), entry.size);
            if (moved) moved(entry.address, oldAddress);
        }
        // No free entry lay above, so the hole becomes a new last entry. It is added before the
        // old one is removed, so the table needs a spare entry for a moment.
        if (!absorbed) {
            if (blockCount >= maxBlocks) GTFO("CGarbageHeap::garbageCollect - can't add any more blocks");
            blocks[blockCount++] = SBlock{base + static_cast<uint32_t>(size) - hole, hole | kFreeBit};
        }
        removeEntry(i);
        // The removal shifted the table and the hole now lies higher, so the scan restarts; it
        // ends when the only free entry is the last.
        i = -1; // start again from the first entry
    }
}

// The remote-bookkeeping heap: best fit over a red-black tree of free blocks by
// size, with a second tree of blocks in use by address and immediate merging.

#include "core/remheap.h"

#include "core/qelheap.h"
#include "core/run.h"

#include <initializer_list>

namespace {

// Hands out address ranges from a span that it neither reads nor writes: blocks are described by
// records in a separate table and named by their index there. Apart from record 0, the black leaf
// shared by both trees, a record is either a block, linked into the physical chain and one of the
// trees, or on the spare list. Allocation takes the best fit from the free tree, splits off the
// excess and files the block by address; freeing undoes this and merges with free neighbours.
// Nothing here locks, so callers must serialise their calls.
constexpr uint16_t kRed = 1;
constexpr uint16_t kBlack = 0;
constexpr uint32_t kSpareAddress = 0xFFFFFFFFu;

} // namespace

CRemoteHeap::~CRemoteHeap() {
    kill();
}

// Drops an earlier table first, so blocks from a previous init are forgotten. A size of 0 is
// accepted: reset then returns early, the figures stay at 0 and every request gets 0. As size is a
// non-negative int, bit 31 of a record's size stays clear for the free flag.
void CRemoteHeap::init(unsigned int newBase, int newSize, int newAlignment, int maxBlocks) {
    kill();
    if (maxBlocks < 1 || maxBlocks > kMaxBlocksLimit)
        GTFO("CRemoteHeap::init - invalid block count %d (1 to %d)", maxBlocks, kMaxBlocksLimit);
    if (newAlignment < 1 || newSize < 0)
        GTFO("CRemoteHeap::init - invalid size %d or alignment %d", newSize, newAlignment);
    records = static_cast<SBlock*>(ourMalloc((maxBlocks + 1) * static_cast<int>(sizeof(SBlock))));
    if (!records) GTFO("out of memory");
    recordCount = maxBlocks + 1;
    base = newBase;
    size = newSize;
    alignment = newAlignment;
    reset();
}

void CRemoteHeap::reset() {
    if (size == 0 || !records) return;
    SBlock& sentinel = records[0];
    // Both trees use index 0 for "no child", so the fix-up loops can read the colour of a missing
    // child without a test. That works as long as record 0 stays black.
    sentinel = SBlock{kSpareAddress, 0, -1, -1, 0, 0, 0, kBlack};
    records[1] = SBlock{base, static_cast<uint32_t>(size) | kFreeBit, -1, -1, 0, 0, 0, kBlack};
    // Spare records are chained from the highest index down.
    spareList = -1;
    // With maxBlocks 4 there are records 0 to 4: record 1 is the whole range and the spares run 4,
    // 3, 2, leaving spareRecords at 3. With maxBlocks 1 there are no spares, so the first
    // allocation that succeeds takes the whole range.
    for (int i = 2; i < recordCount; ++i) {
        records[i] = SBlock{kSpareAddress, 0, static_cast<int16_t>(spareList), -1, 0, 0, 0, kBlack};
        spareList = i;
    }
    usedBytes = 0;
    usedBlocks = 0;
    freeBytes = size;
    freeBlocks = 1;
    spareRecords = recordCount - 2;
    firstBlock = 1;
    usedRoot = 0;
    freeRoot = 1;
}

// Leaves the same state as a new object. With size and both roots at 0, allocMemory returns 0 and
// freeMemory finds nothing, so neither touches the missing table.
void CRemoteHeap::kill() {
    ourFree(records);
    alignment = 1;
    recordCount = 0;
    base = 0;
    size = 0;
    records = nullptr;
    firstBlock = -1;
    spareList = -1;
    usedBytes = usedBlocks = freeBytes = freeBlocks = spareRecords = 0;
    usedRoot = 0;
    freeRoot = 0;
}

// Returns 0 on failure with nothing changed, as the figures and trees are altered after the last
// test. Cuts are made at multiples of the alignment counted from base, so the addresses are
// aligned in absolute terms just when base is.
unsigned int CRemoteHeap::allocMemory(int request) {
    if (request <= 0 || request > size || request > freeBytes || freeRoot == 0) return 0;
    // Round up in 64 bits: a request near the range's size must not wrap.
    const int64_t rounded = (static_cast<int64_t>(request) + alignment - 1) / alignment * alignment;
    // A request of 100 with alignment 64 becomes 163 / 64 * 64 = 128. This test also keeps the
    // value within int for the cast below. Enough free bytes in total does not mean that one block
    // is large enough, so the search can still fail.
    if (rounded > freeBytes) return 0;
    const int want = static_cast<int>(rounded);

    int best = 0;
    int bestSize = 0;
    findSmallestFreeBlock(freeRoot, want, best, bestSize);
    if (best == 0) return 0;

    SBlock& block = records[best];
    const uint32_t whole = blockSize(best);
    // The block must leave the free tree before its size changes, because size is that tree's key,
    // and before it enters the used tree, because a record has a single set of tree links.
    deleteBlockFromBinaryTree(best, freeRoot);
    block.size = whole;
    // The whole block is charged first and the split refunds the excess. Taking 128 from a block
    // of 4096 adds 4096 to usedBytes, then subtracts the remainder of 3968. Without a split the
    // full 4096 stays charged, which matches what freeMemory later gives back.
    usedBytes += static_cast<int32_t>(whole);
    usedBlocks += 1;
    freeBytes -= static_cast<int32_t>(whole);
    freeBlocks -= 1;

    // The upper part goes back to the free tree under a spare record. With no
    // spare record left the block is handed out whole.
    const uint32_t remainder = whole - static_cast<uint32_t>(want);
    if (remainder > 0 && spareList != -1) {
        const int r = spareList;
        SBlock& rest = records[r];
        // The next spare has to be read before rest.next is reused as the link to the physical
        // neighbour.
        spareList = rest.next;
        rest.address = block.address + static_cast<uint32_t>(want);
        rest.size = remainder | kFreeBit;
        rest.next = block.next;
        rest.previous = static_cast<int16_t>(best);
        if (block.next != -1) records[block.next].previous = static_cast<int16_t>(r);
        block.next = static_cast<int16_t>(r);
        // Address, size and chain links of the new record are set by now; the insertion reads its
        // size as the key.
        insertBlockIntoBinaryTree(r, false);
        block.size = static_cast<uint32_t>(want);
        usedBytes -= static_cast<int32_t>(remainder);
        freeBytes += static_cast<int32_t>(remainder);
        spareRecords -= 1;
        freeBlocks += 1;
    }
    insertBlockIntoBinaryTree(best, true);
    return block.address;
}

void CRemoteHeap::freeMemory(unsigned int address) {
    if (address == 0) return;
    // The search matches start addresses exactly, so an address inside a block, or one already
    // freed, ends at 0 and changes nothing.
    int node = usedRoot;
    while (node != 0 && records[node].address != address)
        node = address < records[node].address ? records[node].left : records[node].right;
    if (node == 0) return;

    SBlock& block = records[node];
    // This has to precede the merge, which may lower the block's address, the key of the used
    // tree.
    deleteBlockFromBinaryTree(node, usedRoot);
    const int32_t bytes = static_cast<int32_t>(block.size);
    usedBytes -= bytes;
    usedBlocks -= 1;
    freeBytes += bytes;
    freeBlocks += 1;

    // The freed block keeps its record and absorbs its neighbours, whose bytes are already in
    // freeBytes. Freeing 64 bytes between free blocks of 32 and 128 gives 64 + 128 + 32 = 224, and
    // freeBlocks goes up by one and down by two. One look on each side is enough because two free
    // blocks are never left adjacent.
    uint32_t merged = block.size;
    if (block.next != -1 && isFree(block.next)) {
        // Size and, for the preceding block, address are read before deleteFreeBlock, which
        // overwrites both. That call also relinks this block's next or previous to the neighbour
        // beyond.
        merged += blockSize(block.next);
        deleteFreeBlock(block.next);
    }
    if (block.previous != -1 && isFree(block.previous)) {
        const int prev = block.previous;
        merged += blockSize(prev);
        block.address = records[prev].address;
        deleteFreeBlock(prev);
    }
    block.size = merged | kFreeBit;
    insertBlockIntoBinaryTree(node, false);
}

// Follows a single path down. A block that fits is remembered and the search goes left for a
// tighter one; its right side is skipped because bestSize is then no larger than s. A block that
// is too small sends the search right. With 128 at the root and 64 and 256 below it, a request of
// 100 notes 128, tries 64 and ends with 128. An exact fit stops the search.
void CRemoteHeap::findSmallestFreeBlock(int node, int request, int& best, int& bestSize) {
    if (node == 0) return;
    const int s = static_cast<int>(blockSize(node));
    if (s >= request && (best == 0 || s < bestSize)) {
        best = node;
        bestSize = s;
    }
    if (s > request) findSmallestFreeBlock(records[node].left, request, best, bestSize);
    if (best == 0 || s < bestSize) findSmallestFreeBlock(records[node].right, request, best, bestSize);
}

// Takes a free neighbour out of the free tree and the neighbour chain and
// returns its record to the spare list.
void CRemoteHeap::deleteFreeBlock(int record) {
    SBlock& block = records[record];
    deleteBlockFromBinaryTree(record, freeRoot);
    if (block.previous != -1)
        records[block.previous].next = block.next;
    else
        firstBlock = block.next;
    if (block.next != -1) records[block.next].previous = block.previous;
    block.address = kSpareAddress;
    block.size = 0;
    block.previous = -1;
    block.next = static_cast<int16_t>(spareList);
    spareList = record;
    spareRecords += 1;
    freeBlocks -= 1;
}

// Compares instead of subtracting, since the difference of two unsigned 32-bit addresses can
// exceed a signed int. Sizes are compared without the free bit.
int CRemoteHeap::blockCmp(int a, int b, bool byAddress) const {
    const uint32_t ka = byAddress ? records[a].address : blockSize(a);
    const uint32_t kb = byAddress ? records[b].address : blockSize(b);
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

// --- red-black trees over the record table, record 0 the black sentinel ---------

// A rotation about x. Rotating left lifts x's right child into its place;
// rotating right, the left child.
void CRemoteHeap::rotate(int x, bool toLeft, int& root) {
    // The child that is lifted must exist. With toLeft set, link(x, true) is x's right child, and
    // its left subtree moves across to x, which keeps the in-order sequence.
    const int y = link(x, toLeft);
    const int inner = link(y, !toLeft);
    link(x, toLeft) = static_cast<int16_t>(inner);
    // The sentinel's parent is left alone, because the delete fix-up may be working from it at
    // this moment.
    if (inner != 0) records[inner].parent = static_cast<int16_t>(x);
    const int p = records[x].parent;
    records[y].parent = static_cast<int16_t>(p);
    if (p == 0)
        root = y;
    else
        link(p, records[p].left != x) = static_cast<int16_t>(y);
    link(y, !toLeft) = static_cast<int16_t>(x);
    records[x].parent = static_cast<int16_t>(y);
}

void CRemoteHeap::rotateLeft(int record, int& root) {
    rotate(record, true, root);
}

void CRemoteHeap::rotateRight(int record, int& root) {
    rotate(record, false, root);
}

// The record must be in neither tree and have its key set, address or size, as its tree links are
// overwritten here. The physical chain is not touched.
void CRemoteHeap::insertBlockIntoBinaryTree(int z, bool byAddress) {
    int& root = byAddress ? usedRoot : freeRoot;
    int parent = 0;
    int x = root;
    bool goRight = false;
    while (x != 0) {
        parent = x;
        goRight = blockCmp(z, x, byAddress) >= 0; // equal keys go right
        x = link(x, goRight);
    }
    SBlock& node = records[z];
    node.parent = static_cast<int16_t>(parent);
    node.left = 0;
    node.right = 0;
    node.colour = kRed;
    if (parent == 0)
        root = z;
    else
        link(parent, goRight) = static_cast<int16_t>(z);
    insertFixup(z, root);
}

// Repairs a red node under a red parent. A red parent is not the root, which is kept black, so the
// grandparent g exists. The loop ends at the root because the sentinel above it is black.
void CRemoteHeap::insertFixup(int z, int& root) {
    while (records[records[z].parent].colour == kRed) {
        const int p = records[z].parent;
        const int g = records[p].parent;
        const bool parentIsRight = p == records[g].right;
        const int uncle = link(g, !parentIsRight);
        // With a red uncle, recolouring is enough: the black counts stay equal and the possible
        // clash moves up two levels to g.
        if (records[uncle].colour == kRed) {
            records[p].colour = kBlack;
            records[uncle].colour = kBlack;
            records[g].colour = kRed;
            z = g;
            continue;
        }
        // Take keys 10, 20, 15 inserted in that order. 15 is the left child of 20, which is the
        // right child of 10, so it is an inner grandchild. Rotating about 20 puts 15 above it, and
        // the final rotation about 10 leaves 15 as a black root over red 10 and 20.
        if (z == link(p, !parentIsRight)) {
            // The inner grandchild: turn it into the outer one first.
            z = p;
            rotate(z, !parentIsRight, root);
        }
        const int top = records[z].parent;
        records[top].colour = kBlack;
        records[records[top].parent].colour = kRed;
        rotate(records[top].parent, parentIsRight, root);
    }
    // Covers the first node of a tree and the case where recolouring reached the root and made it
    // red.
    records[root].colour = kBlack;
}

// Puts the subtree at 'to' where 'from' was. The sentinel's parent may be set:
// the delete fix-up starts from it.
void CRemoteHeap::transplant(int from, int to, int& root) {
    const int p = records[from].parent;
    if (p == 0)
        root = to;
    else
        link(p, records[p].left != from) = static_cast<int16_t>(to);
    records[to].parent = static_cast<int16_t>(p);
}

// Moves nodes by relinking them, not by copying their contents, because the physical chain refers
// to blocks by record index. The keys are not read.
void CRemoteHeap::deleteBlockFromBinaryTree(int z, int& root) {
    int y = z;
    uint16_t removedColour = records[y].colour;
    int x;
    if (records[z].left == 0) {
        x = records[z].right;
        transplant(z, x, root);
    } else if (records[z].right == 0) {
        x = records[z].left;
        transplant(z, x, root);
    } else {
        // Two children: the in-order successor takes the node's place, links and colour.
        y = records[z].right;
        while (records[y].left != 0) y = records[y].left;
        removedColour = records[y].colour;
        x = records[y].right;
        if (records[y].parent == z) {
            // x may be the sentinel, whose parent is not otherwise set on this path, and the
            // fix-up climbs from there.
            records[x].parent = static_cast<int16_t>(y);
        } else {
            transplant(y, x, root);
            records[y].right = records[z].right;
            records[records[y].right].parent = static_cast<int16_t>(y);
        }
        transplant(z, y, root);
        records[y].left = records[z].left;
        records[records[y].left].parent = static_cast<int16_t>(y);
        records[y].colour = records[z].colour;
    }
    // Losing a black node leaves the paths through x one black short; losing a red one disturbs no
    // count.
    if (removedColour == kBlack) deleteFixup(x, root);
    records[0].parent = 0;
    records[z].parent = 0;
    records[z].left = 0;
    records[z].right = 0;
}

// x stands for a subtree one black short. Its sibling w is a real node, since that side has the
// greater black height. The shortage is either passed up to the parent or settled by rotations at
// this level.
void CRemoteHeap::deleteFixup(int x, int& root) {
    while (x != root && records[x].colour == kBlack) {
        const int p = records[x].parent;
        const bool siblingIsRight = x == records[p].left;
        int w = link(p, siblingIsRight);
        // A red sibling is rotated above p, which gives x a black sibling and lets the cases below
        // apply. p is still x's parent afterwards.
        if (records[w].colour == kRed) {
            records[w].colour = kBlack;
            records[p].colour = kRed;
            rotate(p, siblingIsRight, root);
            w = link(p, siblingIsRight);
        }
        // Reddening w makes both sides equally short, so the shortage moves to p. If p is red the
        // loop stops there and the last line blackens it, which makes up the count.
        if (records[link(w, false)].colour == kBlack && records[link(w, true)].colour == kBlack) {
            records[w].colour = kRed;
            x = p;
            continue;
        }
        // The outer child of w is black, so the inner one is red. This rotation brings a red node
        // to the outer side, where the final rotation needs it.
        if (records[link(w, siblingIsRight)].colour == kBlack) {
            records[link(w, !siblingIsRight)].colour = kBlack;
            records[w].colour = kRed;
            rotate(w, !siblingIsRight, root);
            w = link(p, siblingIsRight);
        }
        records[w].colour = records[p].colour;
        records[p].colour = kBlack;
        records[link(w, siblingIsRight)].colour = kBlack;
        rotate(p, siblingIsRight, root);
        x = root;
    }
    records[x].colour = kBlack;
}

// --- consistency check -------------------------------------------------------------

// The black height of the subtree, after checking its order, parent links and
// colours; counts its nodes and clears ok at the first fault.
int CRemoteHeap::checkSubtree(int node, bool byAddress, bool& ok, int& nodes) const {
    if (node == 0) return 1;
    // A damaged tree may contain a cycle; the node count bounds the recursion.
    if (++nodes > recordCount) {
        ok = false;
        return 1;
    }
    const SBlock& b = records[node];
    if (isFree(node) == byAddress) ok = false; // used tree holds used blocks, free tree free ones
    for (int child : {static_cast<int>(b.left), static_cast<int>(b.right)}) {
        if (child == 0) continue;
        if (records[child].parent != node) ok = false;
        if (b.colour == kRed && records[child].colour == kRed) ok = false;
    }
    // Equal keys are accepted on either side. Insertion sends them right, but a rotation can lift
    // one above its twin: three blocks of 64 end with one of them as a left child.
    if (b.left != 0 && blockCmp(b.left, node, byAddress) > 0) ok = false;
    if (b.right != 0 && blockCmp(b.right, node, byAddress) < 0) ok = false;
    const int lh = checkSubtree(b.left, byAddress, ok, nodes);
    const int rh = checkSubtree(b.right, byAddress, ok, nodes);
    if (lh != rh) ok = false;
    return lh + (b.colour == kBlack ? 1 : 0);
}

bool CRemoteHeap::isConsistent() const {
    if (!records) return usedRoot == 0 && freeRoot == 0;
    if (size == 0) return true;
    // The blocks tile the range in address order, without two free neighbours.
    uint32_t expected = base;
    int used = 0, usedCount = 0, free = 0, freeCount = 0, prev = -1, walked = 0;
    for (int i = firstBlock; i != -1; i = records[i].next) {
        // Stops a chain that loops back on itself; the walk over the spares has the same guard.
        if (++walked > recordCount) return false;
        const SBlock& b = records[i];
        if (b.address != expected || b.previous != prev || blockSize(i) == 0) return false;
        if (isFree(i)) {
            if (prev != -1 && isFree(prev)) return false;
            free += static_cast<int>(blockSize(i));
            ++freeCount;
        } else {
            used += static_cast<int>(blockSize(i));
            ++usedCount;
        }
        expected += blockSize(i);
        prev = i;
    }
    if (expected != base + static_cast<uint32_t>(size)) return false;
    if (used != usedBytes || usedCount != usedBlocks || free != freeBytes || freeCount != freeBlocks)
        return false;
    int spares = 0;
    for (int i = spareList; i != -1; i = records[i].next)
        if (++spares > recordCount) return false;
    // Each record must be accounted for: chained, spare or the sentinel. With maxBlocks 4 after
    // one split that is 2 + 2 + 1 = 5.
    if (spares != spareRecords || walked + spares + 1 != recordCount) return false;
    bool ok = records[0].colour == kBlack && records[usedRoot].colour == kBlack &&
              records[freeRoot].colour == kBlack;
    if (usedRoot != 0 && records[usedRoot].parent != 0) ok = false;
    if (freeRoot != 0 && records[freeRoot].parent != 0) ok = false;
    int usedNodes = 0, freeNodes = 0;
    checkSubtree(usedRoot, true, ok, usedNodes);
    checkSubtree(freeRoot, false, ok, freeNodes);
    // Comparing node counts catches a block that is in the physical chain but missing from its
    // tree.
    return ok && usedNodes == usedBlocks && freeNodes == freeBlocks;
}

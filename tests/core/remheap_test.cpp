// The remote-bookkeeping heap: best fit, splitting, merging, spare records and
// the red-black trees, checked against a brute-force model of the range.

#include <gtest/gtest.h>

#include "core/qelheap.h"
#include "core/remheap.h"
#include "tests/support/heap_support.h"

#include <cstdint>
#include <iterator>
#include <map>
#include <vector>

namespace core_remheap_test {
namespace {

// Drives CRemoteHeap over made-up address ranges, so the bookkeeping alone is under test and no
// block is ever read or written. A heap is given a base address, a size, an alignment and a number
// of block records by init, and must then answer allocMemory and freeMemory with matching
// counters. Small fixed layouts pin down rounding, merging, best fit and refusals. A long random
// run then compares the heap with a map of live blocks after every step. Fatal cases run in a
// child process and are judged by exit code and message.
TEST(RemoteHeapTest, AlignedRequestsTakeLowerPartInOrder) {
    CRemoteHeap heap;
    heap.init(1, 100, 4, 10);
    EXPECT_EQ(heap.allocMemory(10), 1u);
    EXPECT_EQ(heap.getUsedBytes(), 12);
    EXPECT_EQ(heap.allocMemory(10), 13u);
    EXPECT_EQ(heap.getUsedBytes(), 24);
    EXPECT_EQ(heap.getUsedBlocks(), 2);
    EXPECT_EQ(heap.getFreeBytes(), 76);
    EXPECT_EQ(heap.getFreeBlocks(), 1);
    EXPECT_TRUE(heap.isConsistent());
}

TEST(RemoteHeapTest, RefusedRequestsReturnZero) {
    CRemoteHeap heap;
    heap.init(0x1000, 256, 8, 4);
    EXPECT_EQ(heap.allocMemory(0), 0u);
    EXPECT_EQ(heap.allocMemory(-4), 0u);
    EXPECT_EQ(heap.allocMemory(257), 0u);
    ASSERT_EQ(heap.allocMemory(256), 0x1000u); // takes everything: the free tree is empty
    EXPECT_EQ(heap.getFreeBlocks(), 0);
    EXPECT_EQ(heap.allocMemory(1), 0u);
    EXPECT_TRUE(heap.isConsistent());

    // A heap that never had init called must refuse requests and ignore frees, and still count as
    // consistent.
    CRemoteHeap idle;
    EXPECT_EQ(idle.allocMemory(1), 0u);
    idle.freeMemory(1);
    EXPECT_TRUE(idle.isConsistent());
}

TEST(RemoteHeapTest, FreeingBetweenTwoFreeBlocksMergesAllThree) {
    CRemoteHeap heap;
    // Alignment 1 keeps the sizes exact: 100 + 100 + 50 leaves a free tail of 50 bytes.
    heap.init(0x100, 300, 1, 8);
    const unsigned a = heap.allocMemory(100);
    const unsigned b = heap.allocMemory(100);
    const unsigned c = heap.allocMemory(50);
    ASSERT_TRUE(a && b && c);
    heap.freeMemory(a);
    heap.freeMemory(c); // merges with the free tail
    const int spares = heap.getSpareRecords();
    // The two free blocks are a with 100 bytes and c joined to the tail, also 100 bytes, with b
    // between them.
    ASSERT_EQ(heap.getFreeBlocks(), 2);
    heap.freeMemory(b);
    // Three neighbouring blocks become one, which needs a single record, so the other two go back
    // to the spares.
    EXPECT_EQ(heap.getSpareRecords(), spares + 2);
    EXPECT_EQ(heap.getFreeBlocks(), 1);
    EXPECT_EQ(heap.getFreeBytes(), 300);
    EXPECT_TRUE(heap.isConsistent());
    EXPECT_EQ(heap.allocMemory(300), 0x100u); // one block starting at the first one's address
}

TEST(RemoteHeapTest, BestFitTakesSmallestFittingBlock) {
    // Free blocks of 16, 32 and 64 bytes separated by blocks in use.
    CRemoteHeap heap;
    // The size is the exact sum of the seven requests below, 144 bytes, so no free tail is left to
    // compete in the best-fit search. The 8-byte blocks stay in use and keep the freed ones from
    // merging.
    heap.init(1000, 64 + 8 + 16 + 8 + 32 + 8 + 8, 1, 16);
    const unsigned b64 = heap.allocMemory(64);
    heap.allocMemory(8);
    const unsigned b16 = heap.allocMemory(16);
    heap.allocMemory(8);
    const unsigned b32 = heap.allocMemory(32);
    heap.allocMemory(8);
    heap.allocMemory(8);
    ASSERT_EQ(heap.getFreeBytes(), 0);
    // Freed in neither size nor address order, so a search that takes the first or latest free
    // block would give a different answer.
    heap.freeMemory(b16);
    heap.freeMemory(b64);
    heap.freeMemory(b32);

    // 16 bytes are too few and 64 more than needed, so 32 is split into 20 used and 12 free. The
    // free count stays at three: 16, 12 and 64.
    EXPECT_EQ(heap.allocMemory(20), b32);
    EXPECT_EQ(heap.getFreeBlocks(), 3);
    EXPECT_EQ(heap.allocMemory(12), b32 + 20); // the 12-byte rest of the 32-byte block
    EXPECT_TRUE(heap.isConsistent());
}

TEST(RemoteHeapTest, FreeingNonBlocksChangesNothing) {
    CRemoteHeap heap;
    heap.init(0x10, 100, 4, 4);
    const unsigned a = heap.allocMemory(20);
    heap.freeMemory(0);
    // An address inside a used block does not name that block; only its start address does.
    heap.freeMemory(a + 4);
    heap.freeMemory(0x10 + 50); // inside the free block
    EXPECT_EQ(heap.getUsedBlocks(), 1);
    EXPECT_EQ(heap.getUsedBytes(), 20);
    heap.freeMemory(a);
    heap.freeMemory(a); // twice: already free
    EXPECT_EQ(heap.getFreeBytes(), 100);
    EXPECT_TRUE(heap.isConsistent());
}

TEST(RemoteHeapTest, ResetMakesOneFreeBlock) {
    CRemoteHeap heap;
    heap.init(4, 1000, 4, 20);
    // Requests of 30 to 39 bytes are rounded to 32, 36 or 40, so ten used blocks are there for
    // reset to drop.
    for (int i = 0; i < 10; ++i) heap.allocMemory(30 + i);
    heap.reset();
    EXPECT_EQ(heap.getFreeBytes(), 1000);
    EXPECT_EQ(heap.getFreeBlocks(), 1);
    EXPECT_EQ(heap.getUsedBlocks(), 0);
    // Of the 20 records, one describes the single free block.
    EXPECT_EQ(heap.getSpareRecords(), 19);
    EXPECT_TRUE(heap.isConsistent());
    EXPECT_EQ(heap.allocMemory(1000), 4u);
}

TEST(RemoteHeapTest, WithoutSpareRecordBlockIsHandedOutWhole) {
    CRemoteHeap heap;
    heap.init(8, 100, 4, 1); // one block record: no split is possible
    EXPECT_EQ(heap.getSpareRecords(), 0);
    EXPECT_EQ(heap.allocMemory(10), 8u);
    // The request rounds to 12, but the remaining 88 bytes would need a record of their own, so
    // all 100 count as used.
    EXPECT_EQ(heap.getUsedBytes(), 100);
    EXPECT_EQ(heap.getFreeBlocks(), 0);
    EXPECT_TRUE(heap.isConsistent());
    EXPECT_EQ(heap.allocMemory(4), 0u);
    heap.freeMemory(8);
    EXPECT_EQ(heap.getFreeBytes(), 100);
    EXPECT_TRUE(heap.isConsistent());
}

TEST(RemoteHeapTest, RandomTrafficKeepsInvariantsAndBestFit) {
    constexpr uint32_t kBase = 0x40;
    constexpr int kSize = 20000;
    constexpr int kAlign = 4;
    CRemoteHeap heap;
    heap.init(kBase, kSize, kAlign, 300);
    std::map<uint32_t, int> live; // address -> size handed out
    uint32_t seed = 99;
    // A fixed seed and unsigned wraparound give the same sequence on every run, so a failing step
    // number can be reproduced. The shift drops the low bits, which repeat with short periods in
    // such a generator.
    auto rnd = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    // The free ranges as the model sees them: gaps between live blocks.
    auto smallestFittingGap = [&](int want) {
        // Stays -1 when no gap is large enough. Live blocks are visited in address order, so each
        // gap runs from the end of the previous block to the start of the next; touching blocks
        // give a gap of 0, which never fits because want is at least 4.
        int best = -1;
        uint32_t at = kBase;
        auto consider = [&](uint32_t end) {
            const int gap = static_cast<int>(end - at);
            if (gap >= want && (best < 0 || gap < best)) best = gap;
        };
        for (const auto& [addr, bytes] : live) {
            consider(addr);
            at = addr + static_cast<uint32_t>(bytes);
        }
        // The last gap reaches to the end of the range, and is the whole range when nothing is
        // live.
        consider(kBase + kSize);
        return best;
    };
    for (int step = 0; step < 4000; ++step) {
        // Slightly more allocations than frees let the heap fill up, so refusals and tight fits
        // come up as well.
        if (live.empty() || rnd(100) < 55) {
            const int request = 1 + static_cast<int>(rnd(300));
            // Rounds up as the heap does: a request of 10 becomes 13 / 4 * 4 = 12.
            const int want = (request + kAlign - 1) / kAlign * kAlign;
            // Must be worked out before the allocation changes the gaps. -2 means no spare record
            // is left, so the block cannot be split and the best-fit size is not checked.
            const int expectedGap = heap.getSpareRecords() > 0 ? smallestFittingGap(want) : -2;
            const uint32_t a = heap.allocMemory(request);
            if (expectedGap == -1) {
                EXPECT_EQ(a, 0u);
            } else if (a != 0) {
                EXPECT_EQ((a - kBase) % kAlign, 0u);
                // The new address is not in the map yet, so this finds the next live block after
                // it. If the heap returned an address already live, gapEnd would equal it and the
                // size check below would fail.
                auto next = live.lower_bound(a);
                const uint32_t gapEnd = next == live.end() ? kBase + kSize : next->first;
                ASSERT_GE(gapEnd, a + static_cast<uint32_t>(want));
                if (expectedGap >= 0) {
                    // The block lies at the start of a gap of the smallest fitting size.
                    const uint32_t gapStart =
                        next == live.begin() ? kBase : std::prev(next)->first + std::prev(next)->second;
                    EXPECT_EQ(gapStart, a);
                    EXPECT_EQ(static_cast<int>(gapEnd - gapStart), expectedGap);
                    live[a] = want;
                } else {
                    // The model must record the full gap, not the request, or the used-byte totals
                    // below would drift apart.
                    live[a] = static_cast<int>(gapEnd - a); // handed out whole
                }
            }
        } else {
            auto it = live.begin();
            std::advance(it, rnd(static_cast<uint32_t>(live.size())));
            heap.freeMemory(it->first);
            live.erase(it);
        }
        ASSERT_TRUE(heap.isConsistent()) << "step " << step;
        int used = 0;
        for (const auto& entry : live) used += entry.second;
        ASSERT_EQ(heap.getUsedBytes(), used);
        ASSERT_EQ(heap.getUsedBlocks(), static_cast<int>(live.size()));
    }
}

TEST(RemoteHeapDeathTest, InvalidBlockCountIsFatal) {
    CRemoteHeap heap;
    // EXPECT_EXIT runs the statement in a child process, so the heap here stays untouched for the
    // second case.
    EXPECT_EXIT(heap.init(1, 100, 4, 32767), testing::ExitedWithCode(70), "invalid block count");
    EXPECT_EXIT(heap.init(1, 100, 4, 0), testing::ExitedWithCode(70), "invalid block count");
}

TEST(RemoteHeapDeathTest, RecordTableFromExhaustedHeapIsFatal) {
    // The memory is used up in the child process only, so later tests can still allocate.
    EXPECT_EXIT(
        {
            testsupport::exhaustMem1Heap();
            CRemoteHeap heap;
            heap.init(1, 100, 4, 1000);
        },
        testing::ExitedWithCode(70), "Msg: out of memory");
}

} // namespace
} // namespace core_remheap_test

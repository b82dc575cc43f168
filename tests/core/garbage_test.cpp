// The compacting heap: best fit, merging, compaction order and callbacks, the
// data moved intact, and the full table.

#include <gtest/gtest.h>

#include "core/addr32.h"
#include "core/garbage.h"
#include "core/qelheap.h"
#include "tests/support/heap_support.h"

#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace core_garbage_test {
namespace {

using SBlock = CGarbageHeap::SBlock;

// The heap's entries as (offset from base, size, free).
struct Entry {
    uint32_t offset;
    uint32_t size;
    bool free;
    bool operator==(const Entry&) const = default;
};

// Flattens the heap's table in index order. The free bit is stored inside the size word, so it is
// masked off for the size and reported separately, and addresses become offsets so expected tables
// can be written as plain numbers.
std::vector<Entry> entries(const CGarbageHeap& heap) {
    std::vector<Entry> out;
    for (int i = 0; i < heap.getBlockCount(); ++i) {
        const SBlock& b = heap.getBlock(i);
        out.push_back({b.address - heap.getBase(), b.size & ~CGarbageHeap::kFreeBit,
                       (b.size & CGarbageHeap::kFreeBit) != 0});
    }
    return out;
}

std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{" << e.offset << ", " << e.size << (e.free ? ", free}" : ", used}");
}

// Real memory for the heap to manage.
class GarbageHeapTest : public testing::Test {
protected:
    void SetUp() override {
        // The 128-byte alignment makes base a multiple of 64, the coarsest block granularity these
        // tests pass to init. If this allocation fails, the assertion skips the test body and
        // TearDown still runs with the null pointer.
        memory = static_cast<char*>(ourMemAlign(128, kMemorySize));
        ASSERT_NE(memory, nullptr);
        base = toAddr32(memory);
    }
    void TearDown() override { ourFree(memory); }

    static constexpr int kMemorySize = 64 * 1024;
    char* memory = nullptr;
    uint32_t base = 0;
};

using GarbageHeapDeathTest = GarbageHeapTest;

// Holds (new, old) address pairs in call order. It is a global because recordMove gets nothing but
// the two addresses, so a test must clear it before each compaction it wants to examine.
std::vector<std::pair<uint32_t, uint32_t>> gMoves;
void recordMove(unsigned int newAddress, unsigned int oldAddress) {
    gMoves.emplace_back(newAddress, oldAddress);
}

TEST_F(GarbageHeapTest, AlignedBestFitTakesTheLowerPart) {
    CGarbageHeap heap;
    heap.init(base, 1000, 64, 16);
    EXPECT_EQ(heap.totalFreeBytes(), 1000);
    EXPECT_EQ(heap.allocMemory(0), 0u);
    EXPECT_EQ(heap.allocMemory(1001), 0u);
    EXPECT_EQ(heap.allocMemory(100), base);
    EXPECT_EQ(heap.allocMemory(1), base + 128);
    // Sizes round up to the granularity of 64: 100 takes 128 and 1 takes 64. The free rest is 1000
    // - 192 = 808, which need not be a multiple of 64.
    EXPECT_EQ(entries(heap), (std::vector<Entry>{{0, 128, false}, {128, 64, false}, {192, 808, true}}));
    EXPECT_EQ(heap.totalFreeBytes(), 808);
}

TEST_F(GarbageHeapTest, SmallestFitWinsLowestOfEqualsExactFitStops) {
    CGarbageHeap heap;
    heap.init(base, 700, 1, 32);
    // Free holes of 100, 50, 50 and 200 between used blocks of 10.
    const uint32_t h100 = heap.allocMemory(100);
    heap.allocMemory(10);
    const uint32_t h50a = heap.allocMemory(50);
    heap.allocMemory(10);
    const uint32_t h50b = heap.allocMemory(50);
    heap.allocMemory(10);
    // Allocations so far end at offset 430 and the next one at 440, so a fifth free block of 260
    // bytes stays at the top. It is larger than every hole and must never be picked below.
    const uint32_t h200 = heap.allocMemory(200);
    heap.allocMemory(10);
    for (uint32_t a : {h100, h50a, h50b, h200}) heap.freeMemory(a);
    // Both 50-byte holes fit and the lower one wins. The split leaves 10 bytes there, too few for
    // the requests that follow.
    EXPECT_EQ(heap.allocMemory(40), h50a);
    EXPECT_EQ(heap.allocMemory(50), h50b); // an exact fit ends the scan
    EXPECT_EQ(heap.allocMemory(60), h100);
    EXPECT_EQ(heap.allocMemory(150), h200);
}

TEST_F(GarbageHeapTest, FreeingMergesWithFreeNeighbours) {
    CGarbageHeap heap;
    heap.init(base, 1000, 64, 16);
    const uint32_t a = heap.allocMemory(100);
    const uint32_t b = heap.allocMemory(100);
    const uint32_t c = heap.allocMemory(100);
    heap.freeMemory(b);
    heap.freeMemory(a);
    // Freeing a joins it to the hole already left by b: 128 + 128 = 256. Block c still separates
    // that from the tail, 1000 - 384 = 616.
    EXPECT_EQ(entries(heap), (std::vector<Entry>{{0, 256, true}, {256, 128, false}, {384, 616, true}}));
    // c now has a free neighbour on each side, so three entries collapse into one: 256 + 128 + 616
    // = 1000.
    heap.freeMemory(c);
    EXPECT_EQ(entries(heap), (std::vector<Entry>{{0, 1000, true}}));

    // Ignored: 0, an address inside a block, a block already free.
    const uint32_t d = heap.allocMemory(64);
    heap.freeMemory(0);
    heap.freeMemory(d + 4);
    heap.freeMemory(d + 64);
    EXPECT_EQ(entries(heap), (std::vector<Entry>{{0, 64, false}, {64, 936, true}}));
}

TEST_F(GarbageHeapTest, FullTableHandsOutTheWholeBlock) {
    CGarbageHeap heap;
    // With a single table entry there is no room to describe a remainder. The request for 10 would
    // round to 12, but splitting needs a second entry, so all 100 bytes go out.
    heap.init(base, 100, 4, 1);
    EXPECT_EQ(heap.allocMemory(10), base);
    EXPECT_EQ(heap.totalFreeBytes(), 0);
    EXPECT_EQ(heap.allocMemory(4), 0u);
    heap.freeMemory(base);
    EXPECT_EQ(heap.totalFreeBytes(), 100);
}

TEST_F(GarbageHeapTest, CompactionMovesBlocksDownInAddressOrder) {
    CGarbageHeap heap;
    // Four blocks of 100 fill the memory exactly and use four entries. The fifth is spare for the
    // compaction, which needs it although the finished table has four entries again.
    heap.init(base, 400, 1, 5);
    uint32_t block[4];
    for (int i = 0; i < 4; ++i) {
        block[i] = heap.allocMemory(100);
        std::memset(fromAddr32<char>(block[i]), 'A' + i, 100);
    }
    heap.freeMemory(block[1]);
    gMoves.clear();
    heap.garbageCollect(recordMove);
    // Order matters: D moves from offset 300 to 200, where C was, so C must already have gone down
    // to 100. Block A lies below the hole and is not reported.
    EXPECT_EQ(gMoves,
              (std::vector<std::pair<uint32_t, uint32_t>>{{block[1], block[2]}, {block[2], block[3]}}));
    EXPECT_EQ(entries(heap),
              (std::vector<Entry>{{0, 100, false}, {100, 100, false}, {200, 100, false}, {300, 100, true}}));
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(memory[i], 'A');
        ASSERT_EQ(memory[100 + i], 'C');
        ASSERT_EQ(memory[200 + i], 'D');
    }

    // Already compact: nothing moves, nothing is called.
    gMoves.clear();
    heap.garbageCollect(recordMove);
    EXPECT_TRUE(gMoves.empty());
    EXPECT_EQ(heap.getBlockCount(), 4);

    // A hole below a free entry is carried into it: no new entry is needed.
    heap.freeMemory(base);
    heap.garbageCollect(recordMove);
    // The 100 bytes freed at the bottom join the 100 already free at the top, so the table shrinks
    // from four entries to three.
    EXPECT_EQ(entries(heap), (std::vector<Entry>{{0, 100, false}, {100, 100, false}, {200, 200, true}}));
    EXPECT_EQ(memory[0], 'C');
    EXPECT_EQ(memory[100], 'D');
}

TEST_F(GarbageHeapTest, RandomTrafficAndCompactionKeepData) {
    CGarbageHeap heap;
    heap.init(base, kMemorySize, 16, 400);
    std::map<uint32_t, std::pair<int, uint8_t>> live; // address -> (size asked, fill byte)
    // A lambda without captures can still reach a static variable, which is how the callback below
    // finds this test's map.
    static std::map<uint32_t, uint32_t>* sMoved = nullptr;
    std::map<uint32_t, uint32_t> moved; // old -> new of the running compaction
    sMoved = &moved;
    uint32_t seed = 7;
    // A linear congruential generator with a fixed seed, so each run repeats the same traffic. The
    // low 8 bits are dropped because they cycle with short periods.
    auto rnd = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int step = 0; step < 3000; ++step) {
        const uint32_t r = rnd(100);
        // Of 100 draws about 55 allocate, 40 free and 5 compact. A draw meant to free while
        // nothing is live falls through to compaction.
        if (r < 55) {
            const int bytes = 1 + static_cast<int>(rnd(700));
            const uint32_t a = heap.allocMemory(bytes);
            // Zero means no free block was large enough, a normal outcome here, and the model is
            // left unchanged.
            if (a) {
                const uint8_t fill = static_cast<uint8_t>(rnd(256));
                std::memset(fromAddr32<char>(a), fill, static_cast<size_t>(bytes));
                live[a] = {bytes, fill};
            }
        } else if (r < 95 && !live.empty()) {
            auto it = live.begin();
            std::advance(it, rnd(static_cast<uint32_t>(live.size())));
            heap.freeMemory(it->first);
            live.erase(it);
        } else {
            moved.clear();
            heap.garbageCollect([](unsigned int n, unsigned int o) { (*sMoved)[o] = n; });
            // Built as a second map because a block's new address can equal the old address of
            // another block not yet visited. Updating live in place could overwrite that entry.
            std::map<uint32_t, std::pair<int, uint8_t>> relocated;
            for (const auto& [address, info] : live) {
                auto m = moved.find(address);
                // Blocks the callback did not mention have stayed where they were.
                relocated[m == moved.end() ? address : m->second] = info;
            }
            live.swap(relocated);
            // All free space is one block at the top.
            const SBlock& last = heap.getBlock(heap.getBlockCount() - 1);
            int freeEntries = 0;
            for (int i = 0; i < heap.getBlockCount(); ++i)
                freeEntries += (heap.getBlock(i).size & CGarbageHeap::kFreeBit) ? 1 : 0;
            // Zero is allowed too, for the case where live blocks fill the memory completely.
            ASSERT_LE(freeEntries, 1);
            if (freeEntries == 1) {
                ASSERT_TRUE(last.size & CGarbageHeap::kFreeBit);
            }
        }
        // The table tiles the memory and every live block holds its bytes.
        uint32_t expected = base;
        int usedEntries = 0;
        for (int i = 0; i < heap.getBlockCount(); ++i) {
            const SBlock& b = heap.getBlock(i);
            // Each entry must start where the previous one ended, and the sum must finish at the
            // end of the memory. Together these rule out gaps and overlaps.
            ASSERT_EQ(b.address, expected);
            // Two free entries in a row would mean a missed merge. The index test keeps the
            // look-back from reaching before the first entry.
            if (i > 0 && (b.size & CGarbageHeap::kFreeBit)) {
                ASSERT_FALSE(heap.getBlock(i - 1).size & CGarbageHeap::kFreeBit);
            }
            expected += b.size & ~CGarbageHeap::kFreeBit;
            usedEntries += (b.size & CGarbageHeap::kFreeBit) ? 0 : 1;
        }
        ASSERT_EQ(expected, base + kMemorySize);
        ASSERT_EQ(usedEntries, static_cast<int>(live.size()));
        for (const auto& [address, info] : live) {
            const uint8_t* p = fromAddr32<uint8_t>(address);
            // Checks just the bytes asked for, since the rounding up to 16 was never filled.
            for (int i = 0; i < info.first; ++i) ASSERT_EQ(p[i], info.second) << "step " << step;
        }
    }
}

TEST_F(GarbageHeapDeathTest, CompactionNeedingAnotherEntryInAFullTableIsFatal) {
    CGarbageHeap heap;
    // One entry fewer than in the passing compaction test, with the same blocks and the same hole,
    // so the extra entry cannot be added.
    heap.init(base, 400, 1, 4);
    uint32_t block[4];
    for (uint32_t& b : block) b = heap.allocMemory(100);
    heap.freeMemory(block[1]);
    EXPECT_EXIT(heap.garbageCollect(nullptr), testing::ExitedWithCode(70),
                "Msg: CGarbageHeap::garbageCollect - can't add any more blocks");
}

TEST_F(GarbageHeapDeathTest, TableFromExhaustedHeapIsFatal) {
    // The statement runs in a child process, so the exhausted heap does not affect other tests.
    // SetUp has already obtained the managed memory, leaving the table of 100 entries as the
    // allocation that fails.
    EXPECT_EXIT(
        {
            testsupport::exhaustMem1Heap();
            CGarbageHeap heap;
            heap.init(base, 400, 1, 100);
        },
        testing::ExitedWithCode(70), "Msg: out of memory");
}

} // namespace
} // namespace core_garbage_test

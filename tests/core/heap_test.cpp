// The engine heap allocator: block arithmetic, best fit, merging, alignment,
// the engine heap functions and global new.

#include <gtest/gtest.h>

#include "core/build_stamp.h"
#include "core/qelheap.h"
#include "core/qestream_memory.h"
#include "core/run.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <new>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace core_heap_test {
namespace {

// Keeps an allocation observable, so the compiler cannot drop it.
char* volatile gSink;

// A private heap over static memory (below 2 GB, as every engine range is).
alignas(128) uint8_t gArena[256 * 1024];

struct HeapFixture : testing::Test {
    SHeap heap;
    void SetUp() override { ASSERT_EQ(initHeap(&heap, sizeof gArena, gArena), 1); }

    // Walks the blocks and checks the invariants: the counts add up to the
    // span, data areas are 32-byte aligned, free blocks are never neighbours,
    // every free block is on the list and the back links agree.
    void checkInvariants() {
        int64_t used = 0, free = 0, overhead = 8, usedBlocks = 0, freeBlocks = 0;
        bool prevFree = false;
        uint32_t prevSize = 0;
        for (SHeapNode* n = heap.firstNode; n->size != 0; n = heapNextNode(n)) {
            const uint32_t s = n->size & ~kHeapNodeInUse;
            const bool inUse = (n->size & kHeapNodeInUse) != 0;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(n + 1) % 32, 0u);
            EXPECT_EQ(n->prevSize, prevSize);
            EXPECT_FALSE(!inUse && prevFree) << "two free neighbours";
            (inUse ? used : free) += s;
            (inUse ? usedBlocks : freeBlocks) += 1;
            overhead += 8;
            prevFree = !inUse;
            prevSize = s;
        }
        int listed = 0;
        for (SFreeHeapNode* f = heap.freeList; f;
             f = reinterpret_cast<SFreeHeapNode*>(uintptr_t{f->nextFree})) {
            EXPECT_EQ(f->node.size & kHeapNodeInUse, 0u);
            ++listed;
        }
        EXPECT_EQ(listed, freeBlocks);
        EXPECT_EQ(used, heap.usedBytes);
        EXPECT_EQ(free, heap.freeBytes);
        EXPECT_EQ(overhead, heap.overheadBytes);
        EXPECT_EQ(usedBlocks, heap.usedBlocks);
    }

    int64_t total() const { return int64_t{heap.usedBytes} + heap.freeBytes + heap.overheadBytes; }
};

TEST_F(HeapFixture, SetUpMakesOneFreeBlockOnA128ByteBoundary) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(heap.firstNode + 1) % 128, 0u);
    EXPECT_EQ(heap.overheadBytes, 16);
    EXPECT_EQ(heap.usedBytes, 0);
    EXPECT_EQ((total() - 8) % 128, 0) << "the span plus the end marker's header";
    EXPECT_EQ(heap.ownsMemory, 0);
    checkInvariants();
}

TEST(HeapSetUp, EndMarkerStaysInsideAwkwardMemory) {
    // Memory 32 bytes past a 128-byte boundary and a size 64 bytes past a
    // multiple of 128: the plain formula would put the end marker outside.
    alignas(128) static uint8_t raw[8192 + 256];
    uint8_t* memory = raw + 32;
    const int size = 4096 + 64;
    SHeap heap;
    ASSERT_EQ(initHeap(&heap, size, memory), 1);
    const uint8_t* endMarkerEnd = reinterpret_cast<uint8_t*>(heap.endNode) + sizeof(SHeapNode);
    EXPECT_LE(endMarkerEnd, memory + size);
    EXPECT_GE(reinterpret_cast<uint8_t*>(heap.firstNode), memory);
}

TEST_F(HeapFixture, RequestSizesTakeWholeThirtyTwoByteUnits) {
    struct Case {
        int request;
        int taken; // data + header
    };
    const Case cases[] = {{1, 64}, {32, 64}, {56, 64}, {57, 96}, {88, 96}, {89, 128}, {1000, 1024}};
    for (const Case& c : cases) {
        const int freeBefore = heap.freeBytes;
        void* p = heapAllocAligned(&heap, c.request, 8);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u) << c.request;
        EXPECT_EQ(freeBefore - heap.freeBytes, c.taken) << c.request;
        EXPECT_EQ(reinterpret_cast<SHeapNode*>(p)[-1].size & ~kHeapNodeInUse, uint32_t(c.taken - 8));
        checkInvariants();
    }
}

TEST_F(HeapFixture, RefusesSizesBelowOneAndSizesThatWouldOverflow) {
    for (int size : {0, -5, 0x7FFFFFFF, 0x7FFFFFF9})
        EXPECT_EQ(heapAllocAligned(&heap, size, 8), nullptr) << size;
    EXPECT_EQ(heapAllocAligned(&heap, sizeof gArena, 8), nullptr);
    checkInvariants();
}

TEST_F(HeapFixture, SmallRemainderIsHandedOutWithTheBlock) {
    // Leave a free block of 88 data bytes between two used blocks, then ask
    // for 56: the remainder would have fewer than 32 data bytes.
    void* a = heapAllocAligned(&heap, 88, 8);
    void* hole = heapAllocAligned(&heap, 88, 8);
    void* b = heapAllocAligned(&heap, 88, 8);
    ASSERT_TRUE(a && hole && b);
    heapFree(&heap, hole);
    void* p = heapAllocAligned(&heap, 56, 8);
    EXPECT_EQ(p, hole);
    EXPECT_EQ(reinterpret_cast<SHeapNode*>(p)[-1].size & ~kHeapNodeInUse, 88u);
    checkInvariants();
}

TEST_F(HeapFixture, FreeingBetweenTwoFreeBlocksMergesAllThree) {
    void* a = heapAllocAligned(&heap, 100, 8);
    void* b = heapAllocAligned(&heap, 100, 8);
    void* c = heapAllocAligned(&heap, 100, 8);
    void* guard = heapAllocAligned(&heap, 100, 8);
    ASSERT_TRUE(a && b && c && guard);
    heapFree(&heap, a);
    heapFree(&heap, c);
    const int overhead = heap.overheadBytes;
    heapFree(&heap, b);
    EXPECT_EQ(heap.overheadBytes, overhead - 16);
    checkInvariants();
    // The merged block is the whole run again: a request of the three sizes fits it.
    void* big = heapAllocAligned(&heap, 3 * 128 - 8, 8);
    EXPECT_EQ(big, a);
}

TEST_F(HeapFixture, BestFitPrefersTheSmallestAndThenTheMostRecentlyFreed) {
    // Blocks of data sizes 216, 216 and 152, each fenced by a used block.
    void* x = heapAllocAligned(&heap, 200, 8);
    heapAllocAligned(&heap, 8, 8);
    void* y = heapAllocAligned(&heap, 200, 8);
    heapAllocAligned(&heap, 8, 8);
    void* small = heapAllocAligned(&heap, 150, 8);
    heapAllocAligned(&heap, 8, 8);
    heapFree(&heap, small); // furthest down the list
    heapFree(&heap, x);
    heapFree(&heap, y); // head of the list
    EXPECT_EQ(heapAllocAligned(&heap, 100, 8), small) << "a smaller fitting block beats list order";
    EXPECT_EQ(heapAllocAligned(&heap, 100, 8), y) << "of equal sizes, the one freed last wins";
    EXPECT_EQ(heapAllocAligned(&heap, 100, 8), x);
    checkInvariants();
}

TEST_F(HeapFixture, AlignmentPaddingGoesToThePredecessor) {
    void* first = heapAllocAligned(&heap, 8, 8); // 56 data bytes, ends 64 bytes in
    ASSERT_NE(first, nullptr);
    const uint32_t before = reinterpret_cast<SHeapNode*>(first)[-1].size & ~kHeapNodeInUse;
    void* p = heapAllocAligned(&heap, 100, 256);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 256, 0u);
    const uint32_t after = reinterpret_cast<SHeapNode*>(first)[-1].size & ~kHeapNodeInUse;
    EXPECT_GT(after, before);
    EXPECT_EQ((after - before) % 32, 0u);
    checkInvariants();
    heapFree(&heap, p);
    heapFree(&heap, first);
    checkInvariants();
    EXPECT_EQ(heap.usedBytes, 0);
}

TEST_F(HeapFixture, ReallocCopiesTheSmallerSizeAndKeepsTheBlockOnFailure) {
    auto* p = static_cast<uint8_t*>(heapAllocAligned(&heap, 64, 8));
    for (int i = 0; i < 64; ++i) p[i] = static_cast<uint8_t>(i);
    auto* small = static_cast<uint8_t*>(heapRealloc(&heap, p, 16));
    ASSERT_NE(small, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(small[i], i);
    auto* big = static_cast<uint8_t*>(heapRealloc(&heap, small, 4000));
    ASSERT_NE(big, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(big[i], i);
    EXPECT_EQ(heapRealloc(&heap, big, 1 << 30), nullptr);
    EXPECT_EQ(big[3], 3) << "the old block stays valid";
    EXPECT_EQ(heapRealloc(&heap, big, 0), nullptr);
    EXPECT_EQ(heap.usedBlocks, 0);
    EXPECT_EQ(heapRealloc(&heap, nullptr, 0), nullptr);
    void* fresh = heapRealloc(&heap, nullptr, 10);
    EXPECT_NE(fresh, nullptr);
    checkInvariants();
}

TEST_F(HeapFixture, RandomWorkloadKeepsTheInvariants) {
    std::vector<void*> live;
    uint32_t seed = 7;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245u + 12345u;
        if (live.empty() || (seed >> 16) % 3 != 0) {
            const int size = 1 + static_cast<int>((seed >> 8) % 1500);
            const int align = 8 << ((seed >> 4) % 4);
            if (void* p = heapAllocAligned(&heap, size, align)) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % static_cast<uintptr_t>(align < 32 ? 32 : align),
                          0u);
                std::memset(p, 0xAB, static_cast<size_t>(size));
                live.push_back(p);
            }
        } else {
            const size_t k = (seed >> 3) % live.size();
            heapFree(&heap, live[k]);
            live.erase(live.begin() + static_cast<long>(k));
        }
    }
    checkInvariants();
    for (void* p : live) heapFree(&heap, p);
    checkInvariants();
    EXPECT_EQ(heap.usedBytes, 0);
    EXPECT_EQ(heap.overheadBytes, 16);
    EXPECT_GT(heap.peakUsedBlocks, 10);
}

TEST_F(HeapFixture, StatisticsReport) {
    void* p = heapAllocAligned(&heap, 1, 8);
    char text[1024] = {};
    COutStreamMemory out(text, sizeof text - 1);
    dumpHeapStats(&heap, kHeapStatsSummary | kHeapStatsUsedBlocks, &out);
    const std::string s = text;
    EXPECT_NE(s.find(": USED       56 bytes\n"), std::string::npos) << s;
    EXPECT_NE(s.find("USED: 1 blocks, 56 bytes\n"), std::string::npos) << s;
    EXPECT_NE(s.find("FREE: 1 blocks, "), std::string::npos) << s;
    EXPECT_NE(s.find("OVER: 24 bytes overhead\n"), std::string::npos) << s;
    EXPECT_NE(s.find("MAX: 1 blocks allocated, 56 bytes allocated\n"), std::string::npos) << s;
    dumpHeapStats(&heap, kHeapStatsSummary, nullptr); // nothing to write to: nothing happens
    heapFree(&heap, p);
}

TEST_F(HeapFixture, FreeingSomethingThatIsNotABlockIsFatal) {
    void* p = heapAllocAligned(&heap, 64, 8);
    heapFree(&heap, p);
    EXPECT_EXIT(heapFree(&heap, p), testing::ExitedWithCode(70), "is not a block in use of this heap");
    EXPECT_EXIT(heapFree(&heap, gArena + 3), testing::ExitedWithCode(70), "is not a block in use");
}

// --- the engine heaps --------------------------------------------------------------

TEST(EngineHeaps, RouteByAddress) {
    void* a = ourMalloc(100);
    void* b = ourMalloc2(100);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(isMem2Address(a));
    EXPECT_TRUE(isMem2Address(b));
    EXPECT_GE(reinterpret_cast<uintptr_t>(a), 0x40000000u);
    EXPECT_LT(reinterpret_cast<uintptr_t>(a), 0x50000000u);
    EXPECT_GE(reinterpret_cast<uintptr_t>(b), 0x50000000u);
    const int used2 = gOurMem2Heap.usedBlocks;
    ourFree(b); // goes to the MEM2 heap by its address
    EXPECT_EQ(gOurMem2Heap.usedBlocks, used2 - 1);
    ourFree(a);
    EXPECT_EQ(ourMalloc(0), nullptr);
    EXPECT_EQ(ourMalloc(-5), nullptr);
    void* aligned = ourMemAlign(64, 10);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
    ourFree(aligned);
    ourFree(nullptr);
}

TEST(EngineHeaps, NewUsesMem1AndDeleteOfNullDoesNothing) {
    auto* p = new int[10];
    EXPECT_FALSE(isMem2Address(p));
    EXPECT_GE(reinterpret_cast<uintptr_t>(p), 0x40000000u);
    delete[] p;
    int* none = nullptr;
    delete none;
    void* zero = ::operator new(0);
    EXPECT_NE(zero, nullptr);
    ::operator delete(zero);
    // Deleting a MEM2 block is correct too: delete routes by address.
    void* m2 = ourMalloc2(64);
    ::operator delete(m2);
}

TEST(EngineHeaps, ExhaustedNewIsFatal) {
    EXPECT_EXIT(gSink = new char[200u << 20], testing::ExitedWithCode(70), "Msg: Out of memory");
    EXPECT_EXIT(
        {
            std::vector<char> v;
            v.resize(size_t{3} << 30);
        },
        testing::ExitedWithCode(70), "Out of memory");
    EXPECT_EQ(::operator new (size_t{200} << 20, std::nothrow), nullptr);
}

TEST(EngineHeaps, LargestBlockIsAllocatableAndAMultipleOf1024) {
    const int largest = getLargestAvailableMemoryBlock(0);
    ASSERT_GT(largest, 1 << 20);
    EXPECT_EQ(largest % 1024, 0);
    void* p = ourMalloc(largest);
    EXPECT_NE(p, nullptr);
    ourFree(p);
    EXPECT_EQ(getLargestAvailableMemoryBlock(0x1FFFF000), 0);
}

TEST(EngineHeaps, FragmentationReportListsBlocksBiggestFirst) {
    // Make a hole: a 100 KB block between two used blocks.
    void* a = ourMalloc(64 << 10);
    void* hole = ourMalloc(100 << 10);
    void* b = ourMalloc(64 << 10);
    ourFree(hole);
    const int usedBefore = gOurHeap.usedBlocks;
    COutStreamMemory out;
    dumpMemoryFragmentationReport(out, 64 << 10);
    out.putChar(0);
    const int usedAfter = gOurHeap.usedBlocks;
    const std::string s = out.getBuffer();
    EXPECT_EQ(s.rfind("Largest available memory blocks:\n\n-- Size --   Address\n", 0), 0u) << s;
    EXPECT_NE(s.find("K   0x"), std::string::npos) << s;
    EXPECT_NE(s.find("----------   --------\n"), std::string::npos);
    EXPECT_EQ(usedAfter, usedBefore + 1) << "only the stream's own buffer stays";
    ourFree(a);
    ourFree(b);
}

// Host threads outside the engine (a fuzzer's workers) each hold the heap's
// lock as themselves: two of them allocating and freeing at once leave every
// block intact and the free list whole.
TEST(EngineHeaps, TwoOutsideHostThreadsShareTheHeapSafely) {
    const int32_t usedBefore = gOurHeap.usedBytes;
    std::atomic<int> damaged{0};
    auto work = [&damaged](unsigned char mark) {
        std::vector<unsigned char*> held;
        for (int i = 0; i < 4000; ++i) {
            const int size = 16 + (i * 37) % 600;
            auto* p = static_cast<unsigned char*>(ourMalloc(size));
            std::memset(p, mark, size);
            p[0] = static_cast<unsigned char>(size & 0xFF);
            held.push_back(p);
            if (held.size() > 24 || i % 7 == 0) {
                unsigned char* q = held.front();
                held.erase(held.begin());
                if (q[1] != mark) ++damaged;
                ourFree(q);
            }
        }
        for (unsigned char* q : held) {
            if (q[1] != mark) ++damaged;
            ourFree(q);
        }
    };
    std::thread a(work, 0xA1), b(work, 0xB2);
    a.join();
    b.join();
    EXPECT_EQ(damaged.load(), 0);
    EXPECT_EQ(gOurHeap.usedBytes, usedBefore);
    // The free list still serves a large block and takes it back.
    void* big = ourMalloc(1 << 20);
    EXPECT_NE(big, nullptr);
    ourFree(big);
}

// The banner's date is the source's, not the compiler's clock: in a checkout,
// the time of a commit of its history (the last one when the build is up to
// date), in the compiler's own form, in UTC.
TEST(EngineHeaps, RevisionBannerCarriesTheSourcesStamp) {
    if (std::strcmp(KELVANE_BUILD_STAMP_SOURCE, "git") == 0) {
        const std::string command = std::string("git -C '") + KELVANE_SOURCE_DIR + "' log --format=%ct";
        FILE* git = popen(command.c_str(), "r");
        ASSERT_NE(git, nullptr);
        bool found = false;
        char line[32];
        while (!found && std::fgets(line, sizeof line, git)) found = std::atoll(line) == KELVANE_BUILD_EPOCH;
        pclose(git);
        EXPECT_TRUE(found) << KELVANE_BUILD_EPOCH << " is no commit's time";
    }
    const time_t built = static_cast<time_t>(KELVANE_BUILD_EPOCH);
    char stamp[32];
    // The compiler's form ("Dec  7 2026 09:05:00"), the day padded with a space.
    std::strftime(stamp, sizeof stamp, "%b %e %Y %H:%M:%S", std::gmtime(&built));

    COutStreamMemory out;
    printRevisionInfo(out);
    out.putChar(0);
    EXPECT_EQ(std::string(out.getBuffer()),
              std::string("This is an unofficial build.  run compiled ") + stamp + "\n");
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
namespace {

// In the sanitizer build the heap tells AddressSanitizer which bytes are free.
TEST(EngineHeapsUnderASan, UseAfterFreeIsCaught) {
    EXPECT_DEATH(
        {
            auto* p = static_cast<volatile char*>(ourMalloc(256));
            ourFree(const_cast<char*>(p));
            p[100] = 1;
        },
        "use-after-poison");
}

// Clang's sanitizer marks the count word in front of a new[] array of objects
// with destructors; the heap's own links go there once the block is free.
TEST(EngineHeapsUnderASan, FreeingABlockWhoseStartIsWatchedIsQuiet) {
    void* p = ourMalloc(256);
    ASAN_POISON_MEMORY_REGION(p, 8);
    ourFree(p);
    void* again = ourMalloc(256);
    EXPECT_NE(again, nullptr);
    ourFree(again);
}

} // namespace
#endif
} // namespace core_heap_test

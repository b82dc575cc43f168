// Scratch memory: frame sizes, the exact end of the stack, guard words, the
// fatal checks and scope guards. Edges are relative to kScratchMemorySize.

#include <gtest/gtest.h>

#include "core/scratch.h"

#include <cstring>
#include <string>
#include <vector>

namespace core_scratch_test {
namespace {

// Checks the scratch stack, where a push returns a frame and a pop names only the size to release.
// The fixture sets the memory up before each test and tears it down afterwards, so every test
// starts with an empty stack. Pops must therefore mirror the pushes in reverse order and with the
// same sizes, either by hand or through CScratchLocalCleanupHelper at the end of a scope. Broken
// rules end the process, so they are tried in child processes.
class ScratchTest : public testing::Test {
protected:
    void SetUp() override { initScratchMemory(); }
    void TearDown() override { killScratchMemory(); }

    // Counts whole frames, rounding and guard words included, not just the bytes asked for.
    static int used() { return static_cast<int>(gScratchMemoryStackPtr - gScratchMemory); }
};

using ScratchDeathTest = ScratchTest;

TEST_F(ScratchTest, FramesAreRoundedAndGuarded) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(gScratchMemory) % 16, 0u);
    EXPECT_GE(gScratchMemory, static_cast<char*>(gScratchMemoryAlloc));
    EXPECT_EQ(used(), 0);
    struct Case {
        int size;
        int moves;
    } cases[] = {{1, 32}, {100, 128}, {96, 112}, {0, 16}, {16, 32}};
    // A frame takes its size rounded up to 16 plus 16 guard bytes: 100 becomes 112 + 16 = 128, and
    // a size of 0 still takes 16 for the guard.
    for (const Case& k : cases) {
        const int before = used();
        char* frame = static_cast<char*>(pushScratchMemory(k.size));
        EXPECT_EQ(frame, gScratchMemory + before);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(frame) % 16, 0u);
        EXPECT_EQ(used() - before, k.moves) << "push " << k.size;
        uint32_t guard[4];
        std::memcpy(guard, gScratchMemoryStackPtr - 16, 16);
        for (uint32_t word : guard) EXPECT_EQ(word, kScratchGuardWord);
    }
    // The index is signed so that the loop can end below zero.
    for (int i = sizeof(cases) / sizeof(cases[0]) - 1; i >= 0; --i) popScratchMemory(cases[i].size);
    EXPECT_EQ(used(), 0);
}

TEST_F(ScratchTest, FrameEndingExactlyAtTheTopFits) {
    // This size plus the 16 guard bytes fills the memory to the last byte.
    void* frame = pushScratchMemory(kScratchMemorySize - 16);
    EXPECT_EQ(frame, gScratchMemory);
    EXPECT_EQ(used(), kScratchMemorySize);
    popScratchMemory(kScratchMemorySize - 16);
    EXPECT_EQ(used(), 0);
}

TEST_F(ScratchTest, WritingWithinTheRoundingSlackIsNotAnOverrun) {
    char* frame = static_cast<char*>(pushScratchMemory(1));
    std::memset(frame, 0x55, 16); // the request was 1 byte, the frame holds 16
    // The size is rounded again here, so the guard is looked for at byte 16, just past what was
    // written.
    popScratchMemory(1);
    EXPECT_EQ(used(), 0);
}

// A query object reset by its scope guard.
struct SQuery {
    // Shared by all objects, so it outlives them and shows the order in which the guards reset
    // them.
    static inline std::vector<std::string> log;
    const char* name;
    explicit SQuery(const char* n) : name(n) {}
    void setDefaults() { log.push_back(name); }
};

struct SPlain {
    int values[9];
};

TEST_F(ScratchTest, NestedScopesReleaseInReverseOrder) {
    // The log is static and would otherwise keep entries from an earlier run of this test.
    SQuery::log.clear();
    {
        SQuery* outer = new (pushScratchMemory(sizeof(SQuery))) SQuery("outer");
        CScratchLocalCleanupHelper<SQuery> outerGuard(outer, __FILE__, __LINE__);
        const int afterOuter = used();
        {
            SQuery* inner = new (pushScratchMemory(sizeof(SQuery))) SQuery("inner");
            CScratchLocalCleanupHelper<SQuery> innerGuard(inner, __FILE__, __LINE__);
            EXPECT_GT(used(), afterOuter);
        }
        // Only the inner frame is gone; the outer one is still in use and not yet reset.
        EXPECT_EQ(used(), afterOuter);
        EXPECT_EQ(SQuery::log, (std::vector<std::string>{"inner"}));
    }
    EXPECT_EQ(used(), 0);
    EXPECT_EQ(SQuery::log, (std::vector<std::string>{"inner", "outer"}));

    // A type without setDefaults is only popped; a null object is not reset.
    {
        SPlain* plain = new (pushScratchMemory(sizeof(SPlain))) SPlain();
        CScratchLocalCleanupHelper<SPlain> guard(plain, __FILE__, __LINE__);
    }
    {
        // No object is built in this frame, yet the guard must still pop it, or used() would not
        // return to 0.
        pushScratchMemory(sizeof(SQuery));
        CScratchLocalCleanupHelper<SQuery> guard(nullptr, __FILE__, __LINE__);
    }
    EXPECT_EQ(used(), 0);
    EXPECT_EQ(SQuery::log.size(), 2u);
}

TEST_F(ScratchDeathTest, BrokenRulesAreFatal) {
    // One byte more than the largest frame that fits: rounding adds 15 bytes, and the guard then
    // ends 16 bytes past the top.
    EXPECT_EXIT(pushScratchMemory(kScratchMemorySize - 15), testing::ExitedWithCode(70),
                "Msg: pushScratchMemory - stack overflow");
    // Each half would fit alone, but the two guards push the second frame 32 bytes over.
    EXPECT_EXIT(
        {
            pushScratchMemory(kScratchMemorySize / 2);
            pushScratchMemory(kScratchMemorySize / 2);
        },
        testing::ExitedWithCode(70), "Msg: pushScratchMemory - stack overflow");
    EXPECT_EXIT(
        {
            char* frame = static_cast<char*>(pushScratchMemory(20)); // rounded to 32
            std::memset(frame + 32, 0, 1);                           // the first guard byte
            popScratchMemory(20);
        },
        testing::ExitedWithCode(70), "Msg: popScratchMemory - Overrun detected");
    // The push took 16 + 16 = 32 bytes, while the pop asks for 64 + 16 = 80, which would go below
    // the start.
    EXPECT_EXIT(
        {
            pushScratchMemory(16);
            popScratchMemory(64); // guards intact, but more than was pushed
        },
        testing::ExitedWithCode(70), "Msg: popScratchMemory - stack imbalance");
    // Even a frame of size 0 has a guard, so an empty stack has nothing to pop.
    EXPECT_EXIT(popScratchMemory(0), testing::ExitedWithCode(70), "Msg: popScratchMemory - stack imbalance");
    EXPECT_EXIT(pushScratchMemory(-32), testing::ExitedWithCode(70),
                "Msg: pushScratchMemory - invalid size -32");
}

} // namespace
} // namespace core_scratch_test

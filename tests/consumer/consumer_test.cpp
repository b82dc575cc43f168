// A consumer's own test: it runs on the console's main thread and allocates
// from the engine heaps.

#include <gtest/gtest.h>

#include "core/qelheap.h"
#include "sdk/os.h"

TEST(Consumer, RunsOnTheConsoleMainThreadWithTheEngineHeaps) {
    EXPECT_EQ(OSGetThreadPriority(OSGetCurrentThread()), 16);
    int local = 0;
    EXPECT_LT(reinterpret_cast<uintptr_t>(&local), 0x80000000u) << "a low stack";
    auto* p = new int(7);
    EXPECT_GE(reinterpret_cast<uintptr_t>(p), 0x40000000u);
    delete p;
}

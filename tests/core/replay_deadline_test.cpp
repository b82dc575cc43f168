// The time limit on a replayed fuzz-corpus input ends a hung replay, naming it.

#include "tests/support/replay_deadline.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace core_replay_deadline_test {
namespace {

TEST(ReplayDeadlineDeathTest, AHungInputEndsTheProcessByName) {
    EXPECT_EXIT(
        {
            const testsupport::ReplayDeadline deadline("lzw seed 4", 1);
            volatile int spin = 0;
            for (;;) {
                spin = spin + 1;
            }
        },
        testing::ExitedWithCode(124), "ran past its time limit: lzw seed 4");
}

TEST(ReplayDeadlineTest, AnInputWithinItsLimitRunsOn) {
    { const testsupport::ReplayDeadline deadline("quick", 1); }
    // The alarm is gone once the input is done: sleeping past it is harmless.
    sleep(2);
    SUCCEED();
}

} // namespace
} // namespace core_replay_deadline_test

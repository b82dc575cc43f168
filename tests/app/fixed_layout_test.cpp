// The host's fixed addresses (the arenas, the thread stacks) as a program
// finds them. Where the kernel has put something there first, the program runs
// itself again from the start with address randomisation off; that is decided
// before the program can print, so a run never repeats what it did.

#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>

namespace app_fixed_layout_test {
namespace {

// A tool that refuses an option prints its line before its first use of an
// arena, which maps the arenas. The C library places its heap at random in
// the gigabyte after the program's static data, where it covers the arenas'
// addresses in about one run of seventy: 7 of 500 runs of this tool printed
// its line twice before the layout was decided at the start, so some 300 runs
// would be needed to see that for certain. Made to grow by half a gigabyte at
// its first request (the C library's top pad), the heap reaches them in half
// the runs (102 of 200), and two dozen runs show a repeat for certain. The
// sanitizer build's allocator takes no pad: there the heap stays clear, and
// this shows nothing.
TEST(FixedLayout, AToolPrintsItsLinesOnceWhereverTheHeapLies) {
    constexpr int kRuns = 24;
    for (int i = 0; i < kRuns; ++i) {
        const testsupport::ProgramRun run = testsupport::runProgram(
            KELVANE_SMPTOOL, {"/in.wav", "/out.smp", "--lop"}, {"MALLOC_TOP_PAD_=536870912"});
        EXPECT_EQ(run.status, 2) << "run " << i;
        ASSERT_EQ(run.output, "kelvane_smptool: --lop: unknown option (--loop)\n") << "run " << i;
    }
}

} // namespace
} // namespace app_fixed_layout_test

// The test main: GoogleTest runs on the console's main thread (low stack,
// simulated CPU), and death tests re-run the binary ("threadsafe" style).

#include <gtest/gtest.h>

#include "sdk/host.h"

namespace {

int runTests(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(runTests, argc, argv);
}

// The test main: GoogleTest runs on the console's main thread (low stack,
// simulated CPU), and death tests re-run the binary ("threadsafe" style).

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/dosio.h"
#include "entity/game_base.h"
#include "game/game_main.h"
#include "platform/gtfo.h"
#include "sdk/host.h"
#include "tools/formats/run_folder.h"

// The sanitizers' options of every test process, however it is started (by
// CTest, by hand, or again by a death test).
extern "C" const char* __asan_default_options() {
    return "detect_stack_use_after_return=0:detect_leaks=0";
}
extern "C" const char* __ubsan_default_options() {
    return "print_stacktrace=1";
}

namespace {

int runTests(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int result = RUN_ALL_TESTS();
    // The run ends through the console's exit path, which runs no clean-up.
    testsupport::removeRunFolder();
    return result;
}

} // namespace

int main(int argc, char** argv) {
    // The event log is the tests' own business: a log named by the caller's
    // environment would collect every test's reports.
    unsetenv("KELVANE_LOG");
    // What a test process hands to the processes it starts: the temporary
    // folders' root (tools/formats/run_folder.h), and a death test's folder.
    static const char* const kTestVariables[] = {"RUN_FOLDER", "TEST_WAV_FOLDER", nullptr};
    host::acceptEnvironmentNames(kTestVariables);
    host::checkSettings(false);
    // The tests read the disc as the program does, with the drive's error screens.
    discReadHook = errorCheckDVDRead;
    // ... and read the text property fields of every type, as the program does.
    registerEngineHandlers();
    // No one answers a message box here; the box's own tests clear this.
    gNonInteractiveMode = true;
    host::runConsoleMain(runTests, argc, argv);
}

// The fatal-error report: its text, the source name, the cut report and the
// nested fatal error.

#include <gtest/gtest.h>

#include "fuzz/harnesses/fuzz_fatal_stop.h"
#include "platform/gtfo.h"
#include "sdk/host.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>

namespace platform_gtfo_test {
namespace {

TEST(FatalReport, TextNamesMessageFileLineTimeAndBuild) {
    // The report is shown on the stop screen (stderr) and the run ends with 70.
    EXPECT_EXIT(GTFO("Out of %s: %d", "cheese", 42), testing::ExitedWithCode(host::kExitFatal),
                "Msg: Out of cheese: 42\nFile: gtfo_test\nLine: [0-9]+\nTime: [A-Z][a-z][a-z] .*[0-9]{4}\n"
                "This is an unofficial build.  run compiled ");
}

// The report's time is the console's clock, whatever the host's clock and
// time zone say: runs of the same start time give the same report.
TEST(FatalReport, TimeIsTheConsolesClock) {
    const struct {
        OSTime ticks;
        const char* shown;
    } cases[] = {
        {0, "Time: Sat Jan  1 00:00:00 2000\n"},
        {OSSecondsToTicks(OSTime{328622400}), "Time: Mon May 31 12:00:00 2010\n"},
        {OSSecondsToTicks(OSTime{328622400}) - OS_TIMER_CLOCK / 2, "Time: Mon May 31 11:59:59 2010\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                setenv("TZ", "Pacific/Chatham", 1); // a zone far from UTC, with odd minutes
                tzset();
                host::setTime(c.ticks);
                GTFO("late");
            },
            testing::ExitedWithCode(host::kExitFatal), std::string("Line: [0-9]+\n") + c.shown)
            << c.shown;
    }
}

TEST(FatalReport, SourceNameIsTheLastBackslashComponent) {
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {{"game\\platform\\gcrun", "File: gcrun\n"}, {"gcrun", "File: gcrun\n"}, {"a\\", "File: \n"}};
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                gtfoSourceFile = c.stored;
                gtfoSourceLine = 77;
                reallyGTFO("boom");
            },
            testing::ExitedWithCode(host::kExitFatal), std::string("Msg: boom\n") + c.shown + "Line: 77\n")
            << c.stored;
    }
}

TEST(FatalReport, AFatalErrorWhileReportingAborts) {
    EXPECT_EXIT(
        {
            gtfoCalled = 1; // as if a report were already being made
            GTFO("second");
        },
        testing::KilledBySignal(SIGABRT), "");
}

// A fuzz program's error box aborts once the report is written, so that
// libFuzzer keeps the input that stopped the game; the game's own stop is the
// status 70 above.
TEST(FatalReport, AFuzzProgramAbortsAfterTheReport) {
    EXPECT_EXIT(
        {
            testsupport::registerFuzzFatalStop();
            GTFO("Out of %s", "bait");
        },
        testing::KilledBySignal(SIGABRT),
        "Msg: Out of bait\nFile: gtfo_test\n(.|\n)*aborting, so that libFuzzer keeps the input\n");
}

TEST(FatalReport, AnOverlongReportIsCutAndTerminated) {
    // A message of 13,000 characters overflows the 12,288-byte report: it ends
    // inside the message, terminated, with nothing after it.
    static std::string longMessage;
    longMessage.assign(13000, 'x');
    EXPECT_EXIT(reallyGTFO("%s", longMessage.c_str()), testing::ExitedWithCode(host::kExitFatal),
                "Msg: x+\n$");
}

} // namespace
} // namespace platform_gtfo_test

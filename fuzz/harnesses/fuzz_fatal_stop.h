// How a fuzz program stops on the game's fatal error. The game's own stop (the
// report on stderr and in the event log, the error box, then exit status 70)
// is an ordinary exit to libFuzzer: the run would end there and keep no input.
// A fuzz program registers this stop as the fatal report's error box instead,
// after registerEngineHandlers: the report has been written by the time the
// box is shown, and the stop aborts, a crash whose input libFuzzer saves. The
// game, the tests and the other builds keep the error box and status 70.
#pragma once

namespace testsupport {

// The error box of a fuzz program: says that the run aborts, then aborts.
[[noreturn]] void abortAfterFatalReport(const char* report, const char* file, int line);

// Makes abortAfterFatalReport the fatal report's error box.
void registerFuzzFatalStop();

} // namespace testsupport

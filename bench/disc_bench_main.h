// The main of a benchmark program that writes a disc of its own into the run
// folder: its set-up, every benchmark with the ratio reporter, its ratios, and
// the run folder removed at the end, since the console's exit path runs no
// clean-up.
#pragma once

#include "bench/bench_support.h"
#include "tools/formats/run_folder.h"

#include <cstdio>

namespace benchsupport {

// Runs the set-up; when it fails, prints the complaint and answers 1.
// Otherwise runs every benchmark, lets `printRatios` print from the reporter
// and answers 0. The run folder goes either way.
template <typename PrintRatios>
int runWithDiscSetUp(int argc, char** argv, bool (*setUp)(), const char* complaint, PrintRatios printRatios) {
    int result = 1;
    if (!setUp()) {
        std::fprintf(stderr, "%s\n", complaint);
    } else {
        benchmark::Initialize(&argc, argv);
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        printRatios(reporter);
        benchmark::Shutdown();
        result = 0;
    }
    testsupport::removeRunFolder();
    return result;
}

} // namespace benchsupport

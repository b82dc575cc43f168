// A time limit on one fuzz-corpus input replayed by a test: an input that runs
// past it ends the test process at once, naming the input, instead of holding
// the run until the test's own time limit.
#pragma once

#include <string>

namespace testsupport {

// Seconds one replayed input may take (sanitizer build included).
constexpr unsigned kReplaySecondsPerInput = 20;

class ReplayDeadline {
public:
    // Starts the clock for the input named by label ("pod_mount seed 3").
    explicit ReplayDeadline(const std::string& label, unsigned seconds = kReplaySecondsPerInput);
    ~ReplayDeadline();
    ReplayDeadline(const ReplayDeadline&) = delete;
    ReplayDeadline& operator=(const ReplayDeadline&) = delete;
};

} // namespace testsupport

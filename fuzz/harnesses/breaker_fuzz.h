// The breaker record's fuzz harness body, shared by the libFuzzer program and
// the ordinary test run, which replays the seed corpus through it: arbitrary
// bytes read as one breaker record against a small set of two rooms, then the
// breaker reset, hit, broken and its debris flown and stopped. No test
// framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// 0 when every check held, else a number naming the broken one.
int runBreakerFuzzHarness(const uint8_t* data, size_t size);

// Records written by the set writer, the format's edge cases, and damaged copies.
std::vector<std::string> breakerSeedCorpus();
// Writes the seeds as files dir/breaker/seed-<n>.
void writeBreakerSeedCorpus(const std::string& dir);

} // namespace testsupport

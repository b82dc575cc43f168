// The path key block's fuzz harness body, shared by the libFuzzer program and
// the ordinary test run, which replays the seed corpus through it: arbitrary
// bytes read as a camera path's block of level text, its "Keys" block included.
// No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Reads the bytes as a camera path and, when the read succeeds, computes the
// path and evaluates it: 0 when every check held (a failed read has a
// message, the key count stays within its bound, the time table within 16
// entries a key), else a number naming the broken check.
int runPathKeysFuzzHarness(const uint8_t* data, size_t size);

// Seed inputs: paths from the shared writer (good ones and each error the
// reader names), with truncations and flipped bytes.
std::vector<std::string> pathKeysSeedCorpus();
// Writes the seeds as files dir/path_keys/seed-<n>.
void writePathKeysSeedCorpus(const std::string& dir);

} // namespace testsupport

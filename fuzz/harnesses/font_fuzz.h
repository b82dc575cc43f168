// The ".fnt" reader's fuzz harness body, shared by the libFuzzer program and the
// ordinary test run, which replays the seed corpus through it: arbitrary text
// read as a font, which then measures, fits and wraps text. No test framework
// here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// 0 when every check held, else a number naming the broken one.
int runFontFuzzHarness(const uint8_t* data, size_t size);

// Fonts of the three versions, their edge cases, and their damaged copies.
std::vector<std::string> fontSeedCorpus();
// Writes the seeds as files dir/font/seed-<n>.
void writeFontSeedCorpus(const std::string& dir);

} // namespace testsupport

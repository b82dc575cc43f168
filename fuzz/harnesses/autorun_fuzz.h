// The automation command parser's fuzz harness body, shared by the libFuzzer
// program and the ordinary test run, which replays the seed corpus through it:
// arbitrary bytes read as one command line. No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Parses the bytes (up to the first zero byte, at most 1,023 of them, as the
// command file's reader delivers a line): 0 when every check held, else a
// number naming the broken one.
int runAutorunParserFuzzHarness(const uint8_t* data, size_t size);

// Seed inputs: command lines of every command, with truncations and flipped
// bytes.
std::vector<std::string> autorunParserSeedCorpus();
// Writes the seeds as files dir/autorun_parser/seed-<n>.
void writeAutorunParserSeedCorpus(const std::string& dir);

} // namespace testsupport

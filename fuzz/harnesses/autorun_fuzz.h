// The automation file's fuzz harness bodies, shared by the libFuzzer programs
// and the ordinary test run, which replays the seed corpora through them:
// arbitrary bytes read as one command line by the parser, and as the whole
// "autorun.txt" obeyed by the game base to its end. No test framework here.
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

// Puts the bytes on the disc as "autorun.txt" and lets a game base obey it
// outside the game loop until the automation ends: 0 when every check held,
// else a number naming the broken one. The log goes to a folder of the
// process's own, emptied each time.
int runAutorunFileFuzzHarness(const uint8_t* data, size_t size);

// Seed files: every command, comments, blank and overlong lines, with
// truncations and flipped bytes.
std::vector<std::string> autorunFileSeedCorpus();
// Writes the seeds as files dir/autorun_file/seed-<n>.
void writeAutorunFileSeedCorpus(const std::string& dir);

} // namespace testsupport

// The script program loader's fuzz harness body, shared by the libFuzzer
// program and the ordinary test run, which replays the seed corpus through it:
// arbitrary text read as a ".veska" program into a fresh VM. The
// initialisation function is not run: it is code, which the loader does not
// judge. No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Reads the bytes as a program: 0 when every check held, else a number naming
// the broken one.
int runVeskaLoaderFuzzHarness(const uint8_t* data, size_t size);

// Seed inputs: programs using every section, and some of their truncations and
// flipped bytes.
std::vector<std::string> veskaLoaderSeedCorpus();
// Writes the seeds as files dir/veska_loader/seed-<n>.
void writeVeskaLoaderSeedCorpus(const std::string& dir);

} // namespace testsupport

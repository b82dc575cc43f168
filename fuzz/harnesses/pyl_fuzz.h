// The particle-effect section readers' fuzz harness bodies, shared by the
// libFuzzer programs and the ordinary test run, which replays the seed corpus
// through them: a variable's data block (its type from the first byte), a
// frame section and a module's common keys (the file version from the first
// byte, and for the module keys the module that reads them), each read into
// an effect that holds variables and modules of every kind, then sampled and
// computed; a whole effect file, read, cached and set up on an instance; and
// a package chunk through the manager, cached, started, run and killed.
// No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

enum EPylFuzzHarness {
    kFuzzPylVariable = 0,
    kFuzzPylFrames = 1,
    kFuzzPylModuleKeys = 2,
    kFuzzPylEffect = 3, // a whole effect file
    kFuzzPylChunk = 4,  // a "_pyl" package chunk, then cached, started and run
    kPylFuzzHarnessCount = 5,
};
const char* pylFuzzHarnessName(int harness);

// 0 when every check held, else a number naming the broken one.
int runPylFuzzHarness(int harness, const uint8_t* data, size_t size);

// Sections written by the effect-file writer, their edge cases and damaged copies.
std::vector<std::string> pylSeedCorpus(int harness);
// Writes every harness's seeds as files dir/<name>/seed-<n>.
void writePylSeedCorpus(const std::string& dir);

} // namespace testsupport

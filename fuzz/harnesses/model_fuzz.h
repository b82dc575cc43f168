// The renderer's asset readers' fuzz harness bodies, shared by the libFuzzer
// programs and the ordinary test run, which replays the seed corpora through
// them: arbitrary bytes read as a material body and as a static model (a file
// and a package chunk). No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

enum EModelFuzzHarness {
    eModelFuzzMaterial = 0, // the bytes are a ".mtb" body
};

// 0 when every check held, else a number naming the broken one.
int runMaterialFuzzHarness(const uint8_t* data, size_t size);
int runModelFuzzHarness(int harness, const uint8_t* data, size_t size);

// Bodies written by the writer, the format's edge cases, and damaged copies.
std::vector<std::string> materialSeedCorpus();
// Writes the seeds as files dir/material/seed-<n>.
void writeMaterialSeedCorpus(const std::string& dir);

} // namespace testsupport

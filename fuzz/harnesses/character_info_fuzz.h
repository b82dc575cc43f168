// The character info reader's fuzz harness body, shared by the libFuzzer
// program and the ordinary test run, which replays the seed corpus through it:
// arbitrary bytes read as a ".cib" file (materials not loaded), then every
// variant's queries asked. No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// 0 when every check held, else a number naming the broken one.
int runCharacterInfoFuzzHarness(const uint8_t* data, size_t size);

// Files written by the writer, with every record, and damaged copies.
std::vector<std::string> characterInfoSeedCorpus();
// Writes the seeds as files dir/character_info/seed-<n>.
void writeCharacterInfoSeedCorpus(const std::string& dir);

} // namespace testsupport

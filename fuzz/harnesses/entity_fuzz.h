// Fuzz harness bodies of the entity readers, shared by the libFuzzer programs
// and the ordinary test run, which replays the seed corpora through them:
// harness 0 reads arbitrary text as the property block of the test entity,
// harness 1 evaluates arbitrary text as a class-type expression. No test
// framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

enum EEntityFuzzHarness { eEntityFuzzPropertyBlock = 0, eEntityFuzzClassTypeExpression = 1 };

// 0 when every check held, else a number naming the broken one.
int runEntityFuzzHarness(int harness, const uint8_t* data, size_t size);

// Seeds: valid inputs and damaged copies of them.
std::vector<std::string> entityFuzzSeedCorpus(int harness);
// Writes the seeds as files dir/<harness name>/seed-<n>.
void writeEntityFuzzSeedCorpus(const std::string& dir);

} // namespace testsupport

// The text formats' fuzz harness bodies, shared by the libFuzzer programs and
// the ordinary test run, which replays the seed corpus through them: arbitrary
// bytes read item by item with the text property reader (every typed reader on
// every value, skipping and jumping too), and arbitrary tweak text loaded into
// the tweak variables. No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

enum ETextFuzzHarness {
    kFuzzTextReader = 0,
    kFuzzTweakText = 1,
    kTextFuzzHarnessCount = 2,
};
const char* textFuzzHarnessName(int harness);

// Runs the bytes through a harness: 0 when every check held, else a number
// naming the broken one (a walk that stops advancing counts as a hang).
int runTextFuzzHarness(int harness, const uint8_t* data, size_t size);

// Seed inputs: texts written by the writer, the format's edge cases, and some
// of their truncations and flipped bytes.
std::vector<std::string> textSeedCorpus(int harness);
// Writes every harness's seeds as files dir/<name>/seed-<n>.
void writeTextSeedCorpus(const std::string& dir);

} // namespace testsupport

// Fuzz harness bodies of the text tables of spoken and shown lines, shared by
// the libFuzzer programs and the ordinary test run, which replays the seed
// corpus through them: arbitrary bytes loaded as the message list
// ("msglist.txt") and as a script's dialog database. No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

enum EMessageFuzzHarness {
    eMessageFuzzList = 0,   // the bytes are the message list
    eMessageFuzzDialog = 1, // the bytes are "world\en\<base>.txt" on the disc
    kMessageFuzzHarnessCount = 2,
};
const char* messageFuzzHarnessName(int harness);

// 0 when every check held, else a number naming the broken one.
int runMessageFuzzHarness(int harness, const uint8_t* data, size_t size);

// Files written by the writers, the formats' edge cases, and their damaged
// copies.
std::vector<std::string> messageSeedCorpus(int harness);
// Writes every harness's seeds as files dir/<name>/seed-<n>.
void writeMessageSeedCorpus(const std::string& dir);

} // namespace testsupport

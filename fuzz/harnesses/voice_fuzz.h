// The console voice's fuzz harness body, shared by the libFuzzer program and
// the ordinary test run, which replays the seed corpus through it: any device
// header and data played by a voice for a while, which must never read outside
// its buffer. No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The input: the 108-byte device header, one byte of play settings (bit 0
// loop, bits 1-2 the pitch: 1, 2, 0.5 or 64 times), then the sample data.
constexpr size_t kVoiceFuzzHeaderBytes = 108 + 1;

// 0 when every check held, else a number naming the broken one.
int runVoiceFuzzHarness(const uint8_t* data, size_t size);

// Samples written by the encoder (one-shot and looping, short and long), the
// header's edge cases, and their damaged copies.
std::vector<std::string> voiceSeedCorpus();
// Writes the seeds as files dir/voice/seed-<n>.
void writeVoiceSeedCorpus(const std::string& dir);

} // namespace testsupport

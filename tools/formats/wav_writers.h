// The RIFF WAVE file of 16-bit PCM: a writer (fixtures, and the sound output
// the tests compare) and the checked reader of the sample tool's input. No
// test framework here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct WavPcm {
    int32_t sampleRate = 32000;
    int32_t channels = 1;
    int32_t bitsPerSample = 16;
    int32_t formatTag = 1;        // PCM
    std::vector<int16_t> samples; // interleaved
};

// "RIFF", the "fmt " chunk of the fields as given, the "data" chunk.
std::string buildWavFile(const WavPcm& wav);

// Reads a WAVE file of 16-bit PCM: every chunk is checked against the file
// before use, unknown chunks are skipped. False with the reason in error.
bool parseWavFile(const std::string& bytes, WavPcm& out, std::string& error);

} // namespace testsupport

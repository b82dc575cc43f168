// An encoder of the console's 4-bit ADPCM: 8-byte frames of a predictor-and-
// scale byte and 14 four-bit samples, 8 coefficient pairs in 5.11 fixed point.
// Each frame takes the pair and scale that decode closest to the input. It
// gives the frames, the device header that starts a decoder on them, and the
// samples a decoder must give out. Fixtures, tools and benchmarks encode
// through it. No test framework here.
#pragma once

#include "sdk/dsp.h"

#include <cstdint>
#include <vector>

namespace testsupport {

struct DspAdpcmSample {
    DSPADPCM header{};
    std::vector<uint8_t> data;      // whole frames
    std::vector<int16_t> decoded;   // what a decoder gives for every input sample
    uint8_t deviceHeader[108] = {}; // the header as a sample file stores it
};

// The loop, when asked for, runs from the first sample to the last.
DspAdpcmSample encodeDspAdpcm(const std::vector<int16_t>& pcm, uint32_t sampleRate, bool loop);

// The header's fields little-endian, one after the other, then zeros.
void writeDspAdpcmHeader(const DSPADPCM& header, uint8_t out[108]);

// The nibble address of sample i counted from the start of the data.
uint32_t dspSampleNibble(uint32_t i);

// Test signals: a sine of the frequency and amplitude, and a seeded noise.
std::vector<int16_t> sinePcm(int samples, double hertz, double amplitude, uint32_t rate = 32000);
std::vector<int16_t> noisePcm(int samples, uint32_t seed, int amplitude);

} // namespace testsupport

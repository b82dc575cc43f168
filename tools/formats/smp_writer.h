// Writer of the sample file (".smp"): the version, the asset build's
// dependency list, the seven header numbers, the 108-byte device header and
// the coded data. Every field can be set to anything, so the broken files the
// reader must refuse are written by the same code. No test framework here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The console's DSP-ADPCM header, the first 96 bytes of a sample's device
// header, little-endian field by field. Addresses count 4-bit nibbles from
// the start of the data; a frame's first nibbles are its header, so the
// first sample is at nibble 2.
struct SmpDspHeader {
    uint32_t sampleCount = 0;
    uint32_t nibbleCount = 0;
    uint32_t sampleRate = 32000;
    uint16_t loopFlag = 0;
    uint16_t format = 0; // ADPCM
    uint32_t loopStartAddress = 2;
    uint32_t endAddress = 0; // the last nibble played
    uint32_t currentAddress = 2;
    int16_t coefficients[16] = {};
    uint16_t gain = 0;
    uint16_t predictorScale = 0;
    int16_t history1 = 0, history2 = 0;
    uint16_t loopPredictorScale = 0;
    int16_t loopHistory1 = 0, loopHistory2 = 0;
};
constexpr int kSmpDspHeaderSize = 96;
constexpr int kSmpDeviceHeaderSize = 108;

// The 108 device-header bytes of a DSP-ADPCM header (the last 12 zero).
std::string buildSmpDeviceHeader(const SmpDspHeader& header);

struct SmpFile {
    int32_t version = 6;
    std::vector<std::string> dependencies;
    int32_t length = 0; // in samples
    // -1: the header's size (the data follows the header); any other value is
    // written as it is.
    int32_t dataOffset = -1;
    // -1: the data's size; any other value is written as it is.
    int32_t dataSize = -1;
    int32_t formatType = 2;
    int32_t channelCount = 1;
    int32_t bitsPerSample = 4;
    int32_t sampleRate = 32000;
    // Written as given, cut or padded with zeros to 108 bytes.
    std::string deviceHeader;
    // Written at the data offset when that lies at or after the header's end
    // (zeros in between) and placeAtOffset is set, else right after the header.
    std::string data;
    bool placeAtOffset = true;
    // When not negative, the file is cut to this many bytes.
    int64_t truncate = -1;
};

// The header's size: 4, the dependency list padded to a multiple of 4, 28 and
// 108 bytes (160 with no dependencies).
int32_t smpHeaderSize(const std::vector<std::string>& dependencies);
std::string buildSmpFile(const SmpFile& file);

// A sample of whole silent ADPCM frames holding at least `samples` samples,
// its DSP header describing them (looping from the first sample when asked).
SmpFile silentSmpFile(int samples, bool loop = false);

} // namespace testsupport

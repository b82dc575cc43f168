// Writer of the sample file (".smp"): the version, the asset build's
// dependency list, the seven header numbers, the 108-byte device header and
// the coded data. Every field can be set to anything, so the broken files the
// reader must refuse are written by the same code. No test framework here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/dsp_adpcm_encoder.h"

namespace testsupport {

constexpr int kSmpDeviceHeaderSize = 108;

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

// The sample file of encoded ADPCM (console format, one channel, 4 bits).
SmpFile smpFileOf(const DspAdpcmSample& encoded);
// A sample of `samples` silent samples in whole ADPCM frames, looping from
// its first sample when asked.
SmpFile silentSmpFile(int samples, bool loop = false);

} // namespace testsupport

// A sample's coding: the packets its data is made of and the device header.
#pragma once

#include <cstdint>

class CSampleFormat {
public:
    static constexpr int kDeviceHeaderSize = 108;

    int32_t formatType = 0;
    int32_t channelCount = 0;
    int32_t bitsPerSample = 0;
    int32_t sampleRate = 0; // Hz
    // The device's own header (for the console's ADPCM: the decoder's start
    // state); opaque to the engine.
    uint8_t deviceHeader[kDeviceHeaderSize] = {};

    // Samples and bytes of one packet of the format; 0 and 0 for an unknown one.
    void getPacketSize(int* samples, int* bytes) const;
    // The samples in bytes of data: a negative rounding first rounds the bytes
    // down to whole packets, a positive one up.
    int bytesToSamples(int bytes, int rounding) const;
};

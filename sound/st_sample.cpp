// Sample formats.

#include "sound/st_sample.h"

void CSampleFormat::getPacketSize(int* samples, int* bytes) const {
    switch (formatType) {
    case 1:
        *samples = 1024;
        *bytes = 152 * channelCount;
        break;
    case 2:
        *samples = 14;
        *bytes = 8;
        break;
    case 4:
        *samples = 256;
        *bytes = 134 * channelCount;
        break;
    case 5:
    case 8:
        *samples = 1;
        *bytes = bitsPerSample * channelCount / 8;
        break;
    case 6:
        *samples = 28;
        *bytes = 16;
        break;
    default:
        *samples = 0;
        *bytes = 0;
        break;
    }
}

int CSampleFormat::bytesToSamples(int bytes, int rounding) const {
    int samples = 0, packetBytes = 0;
    getPacketSize(&samples, &packetBytes);
    if (samples == 0 || packetBytes == 0) return 0;
    int64_t b = bytes;
    if (rounding < 0)
        b = b / packetBytes * packetBytes;
    else if (rounding > 0)
        b = (b + packetBytes - 1) / packetBytes * packetBytes;
    return static_cast<int>(b * samples / packetBytes);
}

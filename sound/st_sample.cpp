// Samples: the coding of their data and the ".smp" header that describes it.

#include "sound/st_sample.h"

#include "core/dosio.h"
#include "core/field_reader.h"
#include "core/file_path_manip.h"

#include <climits>
#include <cmath>
#include <cstdio>

const char* const cacheControlNames[eSampleCacheControlCount] = {"static", "stream", "demand"};

void CSampleFormat::getPacketSize(int* samples, int* bytes) const {
    int64_t packetSamples = 0, packetBytes = 0;
    switch (formatType) {
    case 1:
        packetSamples = 1024;
        packetBytes = int64_t{152} * channelCount;
        break;
    case 2:
        packetSamples = 14;
        packetBytes = 8;
        break;
    case 4:
        packetSamples = 256;
        packetBytes = int64_t{134} * channelCount;
        break;
    case 5:
    case 8:
        packetSamples = 1;
        packetBytes = int64_t{bitsPerSample} * channelCount / 8;
        break;
    case 6:
        packetSamples = 28;
        packetBytes = 16;
        break;
    default:
        break;
    }
    // Header numbers come from files: a packet no int can measure is no packet.
    if (packetBytes <= 0 || packetBytes > INT_MAX) packetSamples = packetBytes = 0;
    *samples = static_cast<int>(packetSamples);
    *bytes = static_cast<int>(packetBytes);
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
    const int64_t n = b * samples / packetBytes;
    return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n);
}

// --- the sample record -------------------------------------------------------------

bool CSample::readSmpHeader(CInStream& in, String& error, CStrList&) {
    CFieldReader r(in, error);
    int32_t version = 0;
    if (!r.i32(version)) {
        error.printf("Corrupt header for sample '%s': the file ends inside it", name.c_str());
        return false;
    }
    if (version != kVersion) {
        error.printf("Wrong sample binary version %d, should be %d", version, kVersion);
        return false;
    }
    int32_t type = 0, channels = 0, bits = 0, rate = 0;
    r.skipDependencyList();
    r.i32(length);
    r.i32(dataOffset);
    r.i32(dataSize);
    r.i32(type);
    r.i32(channels);
    r.i32(bits);
    r.i32(rate);
    r.bytes(format.deviceHeader, CSampleFormat::kDeviceHeaderSize);
    if (!r.ok()) {
        error.printf("Corrupt header for sample '%s': the file ends inside it", name.c_str());
        return false;
    }
    format.formatType = type;
    format.channelCount = channels;
    format.bitsPerSample = bits;
    format.sampleRate = rate;
    // The conversions divide by the rate, and sizes and offsets address the file.
    const char* fault = length < 0       ? "negative length"
                        : dataOffset < 0 ? "negative data offset"
                        : dataSize < 0   ? "negative data size"
                        : rate < 1       ? "sample rate below 1"
                        : channels < 1   ? "channel count below 1"
                                         : nullptr;
    if (fault) {
        error.printf("Corrupt header for sample '%s': %s", name.c_str(), fault);
        return false;
    }
    return true;
}

bool CSample::getSampleInfoFromFile(const SFileInfo& file, String& error, CStrList& warnings) {
    char extension[kFilePathSize];
    splitFilename(file.name, nullptr, nullptr, nullptr, extension);
    CInStreamFile in;
    if (!in.open(file, eFileModeBinary)) {
        error.printf("Can't open file '%s'", file.name);
        return false;
    }
    return getSampleInfoFromStream(in, extension, error, warnings);
}

bool CSample::getSampleInfoFromStream(CInStream& in, const char* extension, String& error,
                                      CStrList& warnings) {
    if (compareExtensions(extension, ".smp") != 0) {
        error.printf("Unknown file extension '%s'", extension);
        return false;
    }
    return readSmpHeader(in, error, warnings);
}

float CSample::samplesToSeconds(int samples) const {
    return static_cast<float>(samples) / static_cast<float>(format.sampleRate);
}

int CSample::secondsToSamples(float seconds) const {
    const float n = seconds * static_cast<float>(format.sampleRate);
    if (std::isnan(n)) return 0;
    if (n >= 2147483648.0f) return INT_MAX;
    if (n <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(n);
}

float CSample::samplesToPercent(int samples) const {
    return static_cast<float>(samples) / static_cast<float>(length);
}

bool CSample::getFilename(char* buffer) const {
    if (!buffer) return false;
    std::snprintf(buffer, kFilePathSize, "%s\\%s", "sound", name.c_str());
    return true;
}

void CSample::reset() {
    name = "";
    referenceCount = 0;
    cacheControl = eSampleCacheStatic;
    length = dataOffset = dataSize = 0;
    format = CSampleFormat{};
    buffer = nullptr;
}

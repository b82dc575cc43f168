// Samples: the coding of their data and the ".smp" header that describes it.

#include "sound/st_sample.h"

#include "core/dosio.h"
#include "core/field_reader.h"
#include "core/file_path_manip.h"
#include "sound/st_sound_device.h"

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

bool CSampleFormat::checkCodedData(const uint8_t* data, int bytes, String& reason) const {
    if (formatType != 2 || !data) return true;
    // A packet's header byte: the predictor in bits 4 to 6, the scale below.
    // The top bit belongs to neither, and a scale above 12 would step a nibble
    // beyond the 16-bit range: no encoder writes either. The decoder masks
    // them, and the damage drives its predictors to full scale and holds it.
    constexpr int kPacketBytes = 8, kMaxScale = 12;
    for (int at = 0; at < bytes; at += kPacketBytes) {
        const uint8_t header = data[at];
        if ((header & 0x80) == 0 && (header & 15) <= kMaxScale) continue;
        if (header & 0x80)
            reason.printf("packet %d of its data names predictor %d of 8 (header 0x%02X)", at / kPacketBytes,
                          header >> 4, header);
        else
            reason.printf("packet %d of its data has the scale %d, above %d (header 0x%02X)",
                          at / kPacketBytes, header & 15, kMaxScale, header);
        return false;
    }
    return true;
}

// --- the sample record -------------------------------------------------------------

namespace {

// A source's refusal: the file (or chunk) named, then the reason.
bool refuse(String& error, const char* source, const char* reason) {
    error.printf("Corrupt sample '%s': %s", source ? source : "", reason);
    return false;
}

bool isSampleExtension(const char* extension, String& error) {
    if (compareExtensions(extension, ".smp") == 0) return true;
    error.printf("Unknown file extension '%s'", extension);
    return false;
}

} // namespace

bool CSample::readSmpHeader(CInStream& in, const char* source, String& error, CStrList&) {
    CFieldReader r(in, error);
    int32_t version = 0;
    if (!r.i32(version)) return refuse(error, source, "the file ends inside its header");
    if (version != kVersion) {
        const FastStringf reason("Wrong sample binary version %d, should be %d", version, kVersion);
        return refuse(error, source, reason.c_str());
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
    if (!r.ok()) return refuse(error, source, "the file ends inside its header");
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
    return fault ? refuse(error, source, fault) : true;
}

bool CSample::getSampleInfoFromFile(const SFileInfo& file, String& error, CStrList& warnings) {
    char extension[kFilePathSize];
    splitFilename(file.name, nullptr, nullptr, nullptr, extension);
    CInStreamFile in;
    if (!in.open(file, eFileModeBinary)) {
        error.printf("Can't open file '%s'", file.name);
        return false;
    }
    if (!isSampleExtension(extension, error)) return false;
    if (!readSmpHeader(in, file.name, error, warnings)) {
        nameReadFailure(error, in); // a header cut short by a failed read is no corrupt sample
        return false;
    }
    // A file cut short keeps a whole header: its data would be read, streamed
    // or played from beyond its end.
    if (int64_t{dataOffset} + dataSize > file.size) {
        const FastStringf reason("its data (%d bytes from byte %d) runs past the file's end (%d bytes)",
                                 dataSize, dataOffset, file.size);
        return refuse(error, file.name, reason.c_str());
    }
    return true;
}

bool CSample::getSampleInfoFromStream(CInStream& in, const char* extension, String& error,
                                      CStrList& warnings) {
    return isSampleExtension(extension, error) && readSmpHeader(in, error, warnings);
}

bool CSample::checkLoadedData(const char* source, String& error) const {
    const uint8_t* data = buffer ? buffer->loadedData() : nullptr;
    DynamicString reason;
    return format.checkCodedData(data, dataSize, reason) || refuse(error, source, reason.c_str());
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

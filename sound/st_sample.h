// A sample: one coded sound in its own ".smp" file, as the sample cache keeps
// it (its header, how its data reaches the device, and the device buffer that
// holds the data), and the coding of that data.
#pragma once

#include "core/qestring.h"

#include <cstdint>

class CInStream;
class CSampleBuffer;
class CStrList;
struct SFileInfo;

// How a sample's data reaches the device: loaded whole when cached, streamed
// while it plays, or loaded whole in the background at its first play.
enum ESampleCacheControl : int32_t {
    eSampleCacheStatic = 0,
    eSampleCacheStream = 1,
    eSampleCacheDemand = 2,
    eSampleCacheControlCount = 3,
};

// "static", "stream", "demand".
extern const char* const cacheControlNames[eSampleCacheControlCount];

// The rounding of bytesToSamples that counts a part packet as a whole one.
constexpr int roundSamplesUp = 1;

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

    // Samples and bytes of one packet of the format; 0 and 0 for an unknown one
    // (or one whose packet would not fit an int).
    void getPacketSize(int* samples, int* bytes) const;
    // The samples in bytes of data: a negative rounding first rounds the bytes
    // down to whole packets, a positive one (roundSamplesUp) up.
    int bytesToSamples(int bytes, int rounding) const;
    // Whether bytes of coded data can be this format's: for the console's
    // ADPCM, every packet's header must name one of the 8 predictors and a
    // scale of at most 12 (the first packet it fails, and why, into reason).
    // Other formats are taken as they are.
    bool checkCodedData(const uint8_t* data, int bytes, String& reason) const;
};

// One slot of the sample cache; free while its name is empty.
class CSample {
public:
    // The sample file's version.
    static constexpr int32_t kVersion = 6;
    // Bytes before the data of a file whose dependency list is empty: what a
    // streamed sample's file holds besides its data.
    static constexpr int32_t kHeaderSize = 160;

    DynamicString name;         // with the extension ".smp"
    int32_t referenceCount = 0; // held by HSample handles
    ESampleCacheControl cacheControl = eSampleCacheStatic;
    int32_t length = 0;     // in samples
    int32_t dataOffset = 0; // bytes from the start of the file
    int32_t dataSize = 0;   // bytes
    CSampleFormat format;
    // The device memory holding the data: null until loaded, and always null
    // for a streamed sample outside its stream.
    CSampleBuffer* buffer = nullptr;

    // Reads the header of a sample file (version, dependency list, the seven
    // numbers, the device header), leaving the stream at its end; false with
    // the reason in error. Numbers no sample can have (negative sizes, no
    // channels, no sample rate) are refused here. Every refusal names the
    // source: the disc file read, or the sample's name for a package's chunk.
    bool readSmpHeader(CInStream& in, const char* source, String& error, CStrList& warnings);
    bool readSmpHeader(CInStream& in, String& error, CStrList& warnings) {
        return readSmpHeader(in, name.c_str(), error, warnings);
    }
    // Opens the file and reads its header; data that the file does not hold
    // whole is refused, naming the file.
    bool getSampleInfoFromFile(const SFileInfo& file, String& error, CStrList& warnings);
    // Reads the header of a file with the given extension (only ".smp").
    bool getSampleInfoFromStream(CInStream& in, const char* extension, String& error, CStrList& warnings);
    // Whether the data a load has put in the buffer can be the format's
    // (CSampleFormat::checkCodedData); the refusal names the source as above.
    bool checkLoadedData(const char* source, String& error) const;

    float samplesToSeconds(int samples) const;
    // Truncated toward 0; NaN gives 0 and values beyond int its limits.
    int secondsToSamples(float seconds) const;
    // A fraction of the length, not a percentage.
    float samplesToPercent(int samples) const;
    // "sound\<name>" into a buffer of kFilePathSize; false for a null buffer.
    bool getFilename(char* buffer) const;

    void addReference() { ++referenceCount; }
    void removeReference() { --referenceCount; }
    // Frees the slot.
    void reset();
};

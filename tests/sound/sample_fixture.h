// A recording audio device for the sample cache's and the stream manager's
// tests: buffers are plain memory, loads with a load record are only noted
// (the test lands or refuses them), and a test disc holds the sample files.
#pragma once

#include "core/dosio.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "fuzz/harnesses/plain_sound_device.h"
#include "sound/st_sample_cache.h"
#include "sound/st_sound_device.h"
#include "tests/support/disc_fixture.h"
#include "tools/formats/smp_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace sampletest {

struct RecordedLoad {
    std::string file;
    int offset, size, destination;
    SSampleAsyncLoadInfo info;
};

class RecordingBuffer : public CSampleBuffer {
public:
    RecordingBuffer(const CSampleFormat& f, int bytes, bool isStream)
        : format(f), memory(static_cast<size_t>(bytes)), stream(isStream) {}

    int beginSampleLoad(const SFileInfo* file, int offset, int size, int destination,
                        SSampleAsyncLoadInfo* info) override {
        if (!info) return loadAtOnce(*file, offset, size, destination);
        loads.push_back({file->name, offset, size, destination, *info});
        if (refuseLoads) return kLoadFailed;
        state = kStateLoading;
        return kLoadUnderWay;
    }
    int beginSampleLoad(CInStream& in, int size) override {
        if (size < 0 || static_cast<size_t>(size) > memory.size()) return kLoadFailed;
        const int got = in.read(memory.data(), size);
        if (got != size) return kLoadFailed;
        state = kStateLoaded;
        return kLoadDone;
    }
    int getState() override { return state; }
    const uint8_t* loadedData() const override { return memory.data(); }

    CSampleFormat format;
    std::vector<uint8_t> memory;
    bool stream;
    std::vector<RecordedLoad> loads;
    bool refuseLoads = false;
    int state = 0;

private:
    int loadAtOnce(const SFileInfo& file, int offset, int size, int destination) {
        CInStreamFile in;
        if (size < 0 || destination < 0 || static_cast<size_t>(destination) + size > memory.size())
            return kLoadFailed;
        if (!in.open(file, eFileModeBinary) || !in.seek(offset, kSeekSet)) return kLoadFailed;
        if (in.read(memory.data() + destination, size) != size) return kLoadFailed;
        state = kStateLoaded;
        return kLoadDone;
    }
};

class RecordingDevice : public testsupport::PlainSoundDevice {
public:
    CSampleBuffer* allocateSample(CSampleFormat* format, int bytes, bool stream) override {
        if (refuseAllocations || bytes < 1) return nullptr;
        buffers.push_back(std::make_unique<RecordingBuffer>(*format, bytes, stream));
        buffers.back()->refuseLoads = refuseLoads;
        return buffers.back().get();
    }
    void releaseSample(CSampleBuffer* buffer) override {
        auto it =
            std::find_if(buffers.begin(), buffers.end(), [&](const auto& b) { return b.get() == buffer; });
        ASSERT_NE(it, buffers.end()) << "a buffer released twice or never allocated";
        buffers.erase(it);
        ++released;
    }

    void renderText(CDisplayList*, int, int, CBitFont*, unsigned int, unsigned int, const char* format,
                    ...) override {
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        texts.push_back(text);
    }

    RecordingBuffer* only() const { return buffers.size() == 1 ? buffers[0].get() : nullptr; }

    std::vector<std::unique_ptr<RecordingBuffer>> buffers; // live ones
    int released = 0;
    std::vector<std::string> texts; // drawn by renderText, in order
    bool refuseAllocations = false;
    bool refuseLoads = false; // for buffers made from now on
};

// The device in use and a fresh sample cache and disc for each test.
class SampleCacheTest : public testing::Test {
protected:
    void SetUp() override {
        savedDevice = gSoundDevice;
        gSoundDevice = &device;
        gSampleCache->init();
    }
    void TearDown() override {
        gStreamManager->pollStreams();
        for (int i = 0; i < CStreamManager::kMaxStreams; ++i) {
            const CSampleStream& s = gStreamManager->getStream(i);
            if (s.flags) {
                gSampleCache->closeStream(s.sample);
                gStreamManager->pollStreams();
            }
        }
        gSampleCache->kill();
        gSoundDevice = savedDevice;
    }

    // Writes "sound\<name>" to the disc; mount() once everything is written.
    void put(const std::string& name, const testsupport::SmpFile& file) {
        disc.write(("sound\\" + name).c_str(), testsupport::buildSmpFile(file));
    }
    void mount() { disc.mount(); }

    int cache(const char* name, ESampleCacheControl control) {
        error = "";
        return gSampleCache->cache(name, control, error, warnings);
    }

    RecordingDevice device;
    CSoundDevice* savedDevice = nullptr;
    testsupport::TestDisc disc{"samples"};
    DynamicString error;
    CStrList warnings;
};

// Data bytes that show where each one came from. Each 8-byte packet starts
// with a header the console's ADPCM can hold (a predictor of 8, a scale of at
// most 12), so the data loads as a sample's.
inline std::string countingBytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        const size_t packet = i / 8;
        s[i] = static_cast<char>(i % 8 ? i * 7 + i / 251 : (packet % 8) << 4 | packet % 13);
    }
    return s;
}

} // namespace sampletest

// The console audio device's test fixture: a started device, resident
// samples made by the ADPCM encoder, and the main mix and Remote rings read
// after a number of audio frames.
#pragma once

#include "core/qestream_memory.h"
#include "sdk/host.h"
#include "sdk/host_audio.h"
#include "sound/st_wiisound.h"
#include "tools/formats/dsp_adpcm_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace testsupport {

inline CSampleFormat adpcmFormat(const DspAdpcmSample& s, int rate = 32000) {
    CSampleFormat f;
    f.formatType = 2;
    f.channelCount = 1;
    f.bitsPerSample = 4;
    f.sampleRate = rate;
    std::memcpy(f.deviceHeader, s.deviceHeader, sizeof s.deviceHeader);
    return f;
}

// Speaker volumes: Remotes 1 to 4, then the main output.
constexpr float kMainOnly[5] = {0, 0, 0, 0, 1};

class SoundDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gSoundDevice->init());
        host::clearAudioRings();
    }
    void TearDown() override {
        gSoundDevice->kill();
        host::setSetting("SOUND_MODE", nullptr);
    }

    // A resident buffer holding the sample's frames.
    CWiiSampleBuffer* resident(const DspAdpcmSample& s) {
        CSampleFormat f = adpcmFormat(s);
        auto* b = static_cast<CWiiSampleBuffer*>(
            gSoundDevice->allocateSample(&f, static_cast<int>(s.data.size()), false));
        if (!b) return nullptr;
        CInStreamMemory in(s.data.data(), static_cast<int>(s.data.size()));
        EXPECT_EQ(b->beginSampleLoad(in, static_cast<int>(s.data.size())), CSampleBuffer::kLoadDone);
        return b;
    }
    // A voice on the buffer with the speaker volumes given, started.
    CWiiVoice* started(CWiiSampleBuffer* b, const float* speakers = kMainOnly, bool loop = false) {
        auto* v = static_cast<CWiiVoice*>(gSoundDevice->allocateVoice(b, false, false));
        if (!v) return nullptr;
        v->setSpeakerVolumes(speakers, 5);
        v->setLoopMode(loop);
        v->setVolume(0.999f); // 0 dB
        return v;
    }
    bool start(CVoice* v) {
        const uint64_t before = host::audioFramesMixed();
        const bool ok = v->start();
        host::clearAudioRings();
        EXPECT_EQ(host::audioFramesMixed(), before)
            << "no frame may be mixed between the start and the rings";
        return ok;
    }
    // The main mix after frames more frames, interleaved left and right.
    static std::vector<s16> mainMix(int frames) {
        host::mixAudioFrames(frames);
        std::vector<s16> out(static_cast<size_t>(host::kAudioRingSamples) * 2);
        out.resize(static_cast<size_t>(host::audioMainRing(out.data(), host::kAudioRingSamples)) * 2);
        return out;
    }
    static std::vector<s16> remoteMix(int chan) {
        std::vector<s16> out(static_cast<size_t>(host::kRemoteRingSamples));
        out.resize(static_cast<size_t>(host::audioRemoteRing(chan, out.data(), host::kRemoteRingSamples)));
        return out;
    }
    static int framesFor(int samples) { return (samples + 95) / 96; }
};

} // namespace testsupport

// Cached samples played on the console device and heard in the main mix: a
// streamed sample against the same data played resident, a looping stream
// that plays on, and a demand sample that starts once its load lands.

#include "core/strlist.h"
#include "platform/asyncload.h"
#include "sdk/host_audio.h"
#include "sdk/os.h"
#include "sound/st_sample_cache.h"
#include "sound/st_sound_handles.h"
#include "sound/st_wiisound.h"
#include "tests/support/disc_fixture.h"
#include "tools/formats/dsp_adpcm_encoder.h"
#include "tools/formats/smp_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace sound_sample_play_test {
namespace {

using testsupport::DspAdpcmSample;

class SamplePlayTest : public testing::Test {
protected:
    static constexpr float kFrame = 1.0f / 60.0f;

    void SetUp() override {
        savedDevice = gSoundDevice;
        gSoundDevice = &wiiSoundDevice;
        ASSERT_TRUE(gSoundDevice->init());
        gSampleCache->init();
    }
    void TearDown() override {
        for (CVoice* v : voices) gSoundDevice->releaseVoice(v);
        for (int i = 0; i < CStreamManager::kMaxStreams; ++i)
            if (gStreamManager->getStream(i).flags)
                gSampleCache->closeStream(gStreamManager->getStream(i).sample);
        gSampleCache->process(0.0f);
        gSampleCache->kill();
        gSoundDevice->kill();
        gSoundDevice = savedDevice;
    }

    void put(const char* name, const DspAdpcmSample& encoded) {
        disc.write((std::string("sound\\") + name).c_str(),
                   testsupport::buildSmpFile(testsupport::smpFileOf(encoded)));
    }

    // A voice on the sample's buffer that plays on the main output at 0 dB.
    CVoice* voiceFor(const HSample& h, bool stream) {
        CVoice* v = gSoundDevice->allocateVoice(h.dereference()->buffer, stream, false);
        EXPECT_NE(v, nullptr);
        if (!v) return nullptr;
        voices.push_back(v);
        const float mainOnly[CVoice::kSpeakerVolumes] = {0, 0, 0, 0, 1};
        v->setSpeakerVolumes(mainOnly, CVoice::kSpeakerVolumes);
        v->setVolume(0.999f); // 0 dB: the samples come out as they were coded
        return v;
    }

    // One game frame: virtual time passes (the audio frames mix on the
    // timeline), the loads land and the sound steps as the engine runs them.
    static void frame() {
        OSSleepTicks(OSMillisecondsToTicks(16));
        for (int i = 0; i < 16; ++i) gAsyncLoadManager->process();
        gSoundDevice->process(kFrame);
        gSampleCache->process(kFrame);
    }

    // Frames until the voice has finished (at most limit); whether it did.
    static bool playToEnd(CVoice* v, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (v->getState() & CVoice::kStateFinished) return true;
            frame();
        }
        return (v->getState() & CVoice::kStateFinished) != 0;
    }

    // The left channel of the main mix since the rings were last cleared.
    static std::vector<s16> heardLeft() {
        std::vector<s16> ring(2 * host::kAudioRingSamples);
        const int n = host::audioMainRing(ring.data(), host::kAudioRingSamples);
        std::vector<s16> left(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) left[static_cast<size_t>(i)] = ring[2 * static_cast<size_t>(i)];
        return left;
    }

    static void expectHeard(const std::vector<s16>& heard, const std::vector<int16_t>& want,
                            const char* what) {
        ASSERT_GE(heard.size(), want.size()) << what;
        size_t differ = 0;
        for (size_t i = 0; i < want.size(); ++i) differ += heard[i] != want[i];
        EXPECT_EQ(differ, 0u) << what;
        for (size_t i = want.size(); i < heard.size(); ++i)
            if (heard[i] != 0) {
                ADD_FAILURE() << what << ": sound after the end, at " << i;
                break;
            }
    }

    CSoundDevice* savedDevice = nullptr;
    testsupport::TestDisc disc{"sampleplay"};
    std::vector<CVoice*> voices;
    DynamicString error;
    CStrList warnings;
};

// 122,500 samples: 70,000 bytes, more than the two buffers of the ring, and
// less than the four seconds the host keeps of the mix.
TEST_F(SamplePlayTest, AStreamThatEndsSoundsLikeTheSameDataResident) {
    const DspAdpcmSample encoded =
        testsupport::encodeDspAdpcm(testsupport::noisePcm(122500, 7, 9000), 32000, false);
    ASSERT_EQ(encoded.data.size(), 70000u);
    put("resident.smp", encoded);
    put("streamed.smp", encoded);
    disc.mount();

    HSample resident(gSampleCache->cache("resident", eSampleCacheStatic, error, warnings));
    ASSERT_TRUE(resident) << error.c_str();
    CVoice* r = voiceFor(resident, false);
    ASSERT_NE(r, nullptr);
    host::clearAudioRings();
    ASSERT_TRUE(r->start());
    ASSERT_TRUE(playToEnd(r, 400));
    frame();
    const std::vector<s16> heardResident = heardLeft();
    expectHeard(heardResident, encoded.decoded, "resident");

    HSample streamed(gSampleCache->cache("streamed", eSampleCacheStream, error, warnings));
    ASSERT_TRUE(streamed) << error.c_str();
    ASSERT_TRUE(gSampleCache->openStream(streamed));
    CVoice* s = voiceFor(streamed, true);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(gSampleCache->beginStreaming(streamed, false));
    ASSERT_TRUE(s->start());
    // The voice waits for its first buffer; it starts in the frame it has data.
    for (int i = 0; i < 100 && !(s->getState() & CVoice::kStateHasData); ++i) frame();
    ASSERT_NE(s->getState() & CVoice::kStateHasData, 0u);
    host::clearAudioRings();
    ASSERT_TRUE(s->start());
    ASSERT_TRUE(playToEnd(s, 400));
    frame();
    expectHeard(heardLeft(), encoded.decoded, "streamed");
    // Every piece of the file was read, the last one marked.
    const CSampleStream& stream = *gStreamManager->findStreamForSample(streamed);
    EXPECT_EQ(stream.readPosition, 160 + 70000);
    EXPECT_EQ(stream.flags & CSampleStream::kStreaming, 0u);
}

TEST_F(SamplePlayTest, ALoopingStreamPlaysOn) {
    // 40,000 bytes: the end of the data falls inside the second buffer.
    const DspAdpcmSample encoded =
        testsupport::encodeDspAdpcm(testsupport::sinePcm(70000, 440, 8000), 32000, true);
    put("ambience.smp", encoded);
    disc.mount();
    HSample h(gSampleCache->cache("ambience", eSampleCacheStream, error, warnings));
    ASSERT_TRUE(h) << error.c_str();
    ASSERT_TRUE(gSampleCache->openStream(h));
    CVoice* v = voiceFor(h, true);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(gSampleCache->beginStreaming(h, true));
    ASSERT_TRUE(v->start());
    for (int i = 0; i < 100 && !(v->getState() & CVoice::kStatePlaying); ++i) {
        frame();
        if (v->getState() & CVoice::kStateHasData) v->start();
    }
    ASSERT_NE(v->getState() & CVoice::kStatePlaying, 0u);
    // Three passes of the data's 2.2 seconds.
    for (int i = 0; i < 400; ++i) frame();
    EXPECT_EQ(v->getState() & CVoice::kStateFinished, 0u);
    EXPECT_NE(gStreamManager->findStreamForSample(h)->flags & CSampleStream::kStreaming, 0u);
    // Still sounding in its last second.
    const std::vector<s16> heard = heardLeft();
    ASSERT_GE(heard.size(), 32000u);
    int peak = 0;
    for (size_t i = heard.size() - 32000; i < heard.size(); ++i)
        peak = std::max(peak, std::abs(int{heard[i]}));
    EXPECT_GT(peak, 4000);
}

TEST_F(SamplePlayTest, ADemandSampleStartsOnceItsLoadLands) {
    const DspAdpcmSample encoded =
        testsupport::encodeDspAdpcm(testsupport::sinePcm(20000, 300, 7000), 32000, false);
    put("speech.smp", encoded);
    disc.mount();
    HSample h(gSampleCache->cache("speech", eSampleCacheDemand, error, warnings));
    ASSERT_TRUE(h) << error.c_str();
    EXPECT_EQ(h.dereference()->buffer, nullptr);
    ASSERT_TRUE(gSampleCache->beginDemandStreaming(h));
    CSampleBuffer* buffer = h.dereference()->buffer;
    ASSERT_NE(buffer, nullptr);
    EXPECT_NE(buffer->getState() & CSampleBuffer::kStateLoading, 0);
    CVoice* v = voiceFor(h, false);
    ASSERT_NE(v, nullptr);
    host::clearAudioRings();
    ASSERT_TRUE(v->start());
    EXPECT_NE(v->getState() & CVoice::kStateStartPending, 0u);
    EXPECT_EQ(v->getState() & CVoice::kStatePlaying, 0u);
    // As the engine does each frame: a waiting voice starts when its buffer
    // reports loaded.
    int frames = 0;
    for (; frames < 100 && !(v->getState() & CVoice::kStatePlaying); ++frames) {
        frame();
        if (buffer->getState() & CSampleBuffer::kStateLoaded) {
            for (s16 sample : heardLeft()) ASSERT_EQ(sample, 0); // nothing before the data
            host::clearAudioRings();
            ASSERT_TRUE(v->start());
        }
    }
    ASSERT_NE(v->getState() & CVoice::kStatePlaying, 0u);
    EXPECT_GT(frames, 0);
    ASSERT_TRUE(playToEnd(v, 100));
    frame();
    expectHeard(heardLeft(), encoded.decoded, "demand");
}

// The console plays only its own ADPCM at 32,000 Hz: any other sample caches
// as "demand" (its header alone) but finds no device memory when cached whole.
TEST_F(SamplePlayTest, OnlyTheConsolesOwnFormatGetsDeviceMemory) {
    struct Case {
        const char* name;
        int32_t type, rate;
        bool resident;
    };
    const Case cases[] = {{"adpcm32k", 2, 32000, true},
                          {"adpcm48k", 2, 48000, false},
                          {"adpcm31k", 2, 31999, false},
                          {"pcm32k", 5, 32000, false}};
    for (const Case& c : cases) {
        testsupport::SmpFile f = testsupport::silentSmpFile(140);
        f.formatType = c.type;
        f.sampleRate = c.rate;
        for (const char* control : {"_demand", "_static"})
            disc.write((std::string("sound\\") + c.name + control + ".smp").c_str(),
                       testsupport::buildSmpFile(f));
    }
    disc.mount();
    for (const Case& c : cases) {
        const std::string name = c.name;
        EXPECT_GE(gSampleCache->cache((name + "_demand").c_str(), eSampleCacheDemand, error, warnings), 0)
            << name;
        error = "";
        const int index =
            gSampleCache->cache((name + "_static").c_str(), eSampleCacheStatic, error, warnings);
        if (c.resident) {
            EXPECT_GE(index, 0) << name << ": " << error.c_str();
        } else {
            EXPECT_EQ(index, -1) << name;
            EXPECT_EQ(std::string(error.c_str()),
                      "Could not allocate 80 bytes for sample '" + name + "_static.smp'");
        }
    }
}

} // namespace
} // namespace sound_sample_play_test

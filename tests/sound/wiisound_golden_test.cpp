// The golden run of the console device: a fixed scenario of a resident voice,
// a streamed voice and a moving spatial voice, played frame by frame as the
// engine plays them; the main mix is hashed against a recorded constant, and
// the WAV file of the run holds the same samples as the host's ring.

#include "core/qelheap.h"
#include "core/strlist.h"
#include "platform/asyncload.h"
#include "sdk/ax.h"
#include "sdk/host.h"
#include "sdk/host_audio.h"
#include "sdk/os.h"
#include "sound/st_sample_cache.h"
#include "sound/st_sound_handles.h"
#include "sound/st_wiisound.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/golden_hash.h"
#include "tests/support/test_dirs.h"
#include "tools/formats/dsp_adpcm_encoder.h"
#include "tools/formats/smp_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace sound_wiisound_golden_test {
namespace {

using testsupport::DspAdpcmSample;

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kFrames = 150; // 2.5 seconds: the ring keeps 4
constexpr float kMainOnly[CVoice::kSpeakerVolumes] = {0, 0, 0, 0, 1};

void put(testsupport::TestDisc& disc, const char* name, const DspAdpcmSample& encoded) {
    disc.write((std::string("sound\\") + name).c_str(),
               testsupport::buildSmpFile(testsupport::smpFileOf(encoded)));
}

// One game frame as the engine runs it: time passes (the audio frames mix on
// the timeline), the loads land, the device steps, then the sample cache.
void frame() {
    OSSleepTicks(OSMillisecondsToTicks(16));
    for (int i = 0; i < 16; ++i) gAsyncLoadManager->process();
    gSoundDevice->process(kFrame);
    gSampleCache->process(kFrame);
}

void* libraryMemory() {
    static void* memory = ourMemAlign(32, CWiiSoundDevice::kLibraryMemorySize);
    return memory;
}

CVoice* voiceFor(const HSample& h, bool stream) {
    CVoice* v = gSoundDevice->allocateVoice(h.dereference()->buffer, stream, false);
    if (v) v->setSpeakerVolumes(kMainOnly, CVoice::kSpeakerVolumes);
    return v;
}

TEST(WiiSoundGolden, StaticStreamedAndSpatialVoicesMix) {
    testsupport::TestDisc disc("goldensound");
    put(disc, "thud.smp", testsupport::encodeDspAdpcm(testsupport::noisePcm(20000, 11, 7000), 32000, false));
    put(disc, "river.smp", testsupport::encodeDspAdpcm(testsupport::sinePcm(90000, 180, 6000), 32000, false));
    put(disc, "bird.smp", testsupport::encodeDspAdpcm(testsupport::sinePcm(4000, 1320, 9000), 32000, true));
    disc.mount();
    const std::string out = testsupport::makeTempDir("goldensound");
    host::setSetting("OUT", out.c_str());
    host::setSetting("AUDIO_WAV", "golden.wav");

    host::setSetting("SOUND_MODE", nullptr);
    AXSetMasterVolume(AX_MAX_VOLUME);
    CSoundDevice* const saved = gSoundDevice;
    gSoundDevice = &wiiSoundDevice;
    ASSERT_TRUE(gSoundDevice->init());
    gSampleCache->init();
    DynamicString error;
    CStrList warnings;
    HSample thud(gSampleCache->cache("thud", eSampleCacheStatic, error, warnings));
    HSample river(gSampleCache->cache("river", eSampleCacheStream, error, warnings));
    HSample bird(gSampleCache->cache("bird", eSampleCacheStatic, error, warnings));
    ASSERT_TRUE(thud && river && bird) << error.c_str();

    // The audio frames start again now, whatever ran before in this process
    // and however long the disc took: the scenario starts at a frame's start.
    AXQuit();
    AXInitSpecifyMem(AX_MAX_VOICES, libraryMemory());
    AXRegisterCallback(&CWiiSoundDevice::audioFrameCallback);
    AXRegisterExceedCallback(&CWiiSoundDevice::exceedCallback);

    CVoice* thudVoice = voiceFor(thud, false);
    ASSERT_NE(thudVoice, nullptr);
    thudVoice->setVolume(0.5f);
    ASSERT_TRUE(gSampleCache->openStream(river));
    CVoice* riverVoice = voiceFor(river, true);
    ASSERT_NE(riverVoice, nullptr);
    riverVoice->setVolume(0.8f);
    ASSERT_TRUE(gSampleCache->beginStreaming(river, false));
    CVoice* birdVoice = voiceFor(bird, false);
    ASSERT_NE(birdVoice, nullptr);
    birdVoice->setLoopMode(true);
    birdVoice->setSpatialMode(true);
    birdVoice->setFrequency(1.5f);
    birdVoice->setVolume(0.999f);
    ASSERT_TRUE(birdVoice->setMinMaxDist(5, 80));
    birdVoice->setPosition(CVector(-60, 0, 10));

    host::clearAudioRings();
    ASSERT_TRUE(thudVoice->start());
    ASSERT_TRUE(riverVoice->start()); // waits for its first buffer
    ASSERT_TRUE(birdVoice->start());
    for (int f = 0; f < kFrames; ++f) {
        frame();
        // The stream starts once its data is there; the bird flies past.
        if (riverVoice->getState() & CVoice::kStateStartPending &&
            riverVoice->getState() & CVoice::kStateHasData)
            riverVoice->start();
        birdVoice->setPosition(CVector(-60.0f + f, 0, 10));
        if (f == 90) thudVoice->setFrequency(0.75f);
    }
    EXPECT_TRUE(thudVoice->getState() & CVoice::kStateFinished) << "the resident one-shot has ended";
    EXPECT_TRUE(riverVoice->getState() & CVoice::kStatePlaying);
    EXPECT_FALSE(birdVoice->getState() & CVoice::kStateFinished);

    std::vector<s16> ring(static_cast<size_t>(host::kAudioRingSamples) * 2);
    ring.resize(static_cast<size_t>(host::audioMainRing(ring.data(), host::kAudioRingSamples)) * 2);
    EXPECT_GT(ring.size(), static_cast<size_t>(2 * 32000 * 2));
    if (const char* dump = std::getenv("GOLDEN_DUMP"))
        testsupport::writeFile(dump, ring.data(), ring.size() * 2);
    uint64_t hash = testsupport::kFnvOffsetBasis;
    for (const s16 v : ring) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(v),
                                  static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8)};
        hash = testsupport::fnv1a(hash, bytes, 2);
    }
    EXPECT_EQ(hash, 11954952626094602075ull) << ring.size() << " samples";

    for (CVoice* v : {thudVoice, riverVoice, birdVoice}) gSoundDevice->releaseVoice(v);
    gSampleCache->closeStream(river);
    gSampleCache->process(0.0f);
    gSampleCache->kill();
    gSoundDevice->kill();
    gSoundDevice = saved;
    host::closeAudioWav();
    host::setSetting("AUDIO_WAV", nullptr);
    host::setSetting("OUT", nullptr);

    // The WAV file ends with the ring's samples.
    const std::string wav = testsupport::readFile(out + "/golden.wav");
    ASSERT_GE(wav.size(), 44 + ring.size() * 2);
    const size_t from = wav.size() - ring.size() * 2;
    size_t differ = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const auto v = static_cast<s16>(static_cast<uint8_t>(wav[from + 2 * i]) |
                                        static_cast<uint8_t>(wav[from + 2 * i + 1]) << 8);
        differ += v != ring[i];
    }
    EXPECT_EQ(differ, 0u);
}

} // namespace
} // namespace sound_wiisound_golden_test

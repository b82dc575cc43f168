// What the console voices sound like: the main mix and the Remotes' rings
// after voices of encoder-made samples have played, sample for sample.

#include "tests/sound/wiisound_fixture.h"

#include "sdk/ax.h"
#include "sdk/mix.h"

#include <algorithm>

namespace sound_wiisound_mix_test {
namespace {

using testsupport::DspAdpcmSample;
using testsupport::encodeDspAdpcm;
using testsupport::kMainOnly;
using testsupport::SoundDeviceTest;

// Gains in 1.15 fixed point: 0x8000 * 10^(tenths / 200).
constexpr int kGainMinus3dB = 23198;      // -30 tenths, the volume 0.5
// 0x8000 * 10^(60 / 200) is 65380.7, rounded up. It is nearly twice unity, so a loud sample
// overflows 16 bits and has to be clamped.
constexpr int kGainPlus6dB = 65381;       // +60 tenths, the volume 1.0
constexpr int kGainThreeQuarters = 24576; // distance 0.25
constexpr int kGainNearest = 32765;       // distance 0.0001: 0x8000 * 0.9999

// The scaled value arrives in 64 bits and is cut to the sample range: 30000 at +6 dB is 30000 *
// 65381 >> 15 = 59858, which comes back as 32767.
s16 clamp16(int64_t v) {
    return static_cast<s16>(std::clamp<int64_t>(v, -32768, 32767));
}

// Each play takes a new buffer and a new voice and releases neither. A test that plays twice
// releases the voice in between, or the first one could still be heard in the second mix.
class VoiceMixTest : public SoundDeviceTest {
protected:
    // Plays the sample on one voice and returns the main mix of enough frames
    // for it and a little silence after.
    std::vector<s16> play(const DspAdpcmSample& s, float volume = 0.999f, float pitch = 1.0f,
                          const float* speakers = kMainOnly, bool loop = false, int extraFrames = 2) {
        // The volume and pitch given here replace what started() set. start() empties the rings,
        // so index 0 of the returned mix is the first decoded sample. The frame count comes from
        // the unpitched length: 1001 samples need 11 frames of 96, and the 2 extra make 13.
        CWiiSampleBuffer* b = resident(s);
        EXPECT_NE(b, nullptr);
        voice = started(b, speakers, loop);
        EXPECT_NE(voice, nullptr);
        voice->setVolume(volume);
        voice->setFrequency(pitch);
        EXPECT_TRUE(start(voice));
        return mainMix(framesFor(static_cast<int>(s.decoded.size())) + extraFrames);
    }
    // Kept after play() so that a test can read the voice's state or release it; the next play()
    // overwrites it.
    CWiiVoice* voice = nullptr;
};

// 1001 samples fill 71 ADPCM frames of 14 and half of another, and end 41 samples into an audio
// frame, so both kinds of partial frame are covered. The volume 0.999 is exactly 0 dB, which
// leaves no rounding in the comparison.
TEST_F(VoiceMixTest, AtZeroDecibelsAndPitchOneTheDecodedSamplesComeOutBitForBit) {
    const DspAdpcmSample s = encodeDspAdpcm(testsupport::noisePcm(1001, 7, 12000), 32000, false);
    const std::vector<s16> mix = play(s);
    // The mix is interleaved, so this asks for at least one stereo pair beyond the sample's end
    // for the silence check.
    ASSERT_GE(mix.size(), 2 * s.decoded.size() + 2);
    for (size_t i = 0; i < s.decoded.size(); ++i) {
        ASSERT_EQ(mix[2 * i], s.decoded[i]) << "left " << i;
        ASSERT_EQ(mix[2 * i + 1], s.decoded[i]) << "right " << i;
    }
    for (size_t i = 2 * s.decoded.size(); i < mix.size(); ++i) ASSERT_EQ(mix[i], 0) << "after the end, " << i;
    gSoundDevice->process(0.016f);
    EXPECT_TRUE(voice->getState() & CVoice::kStateFinished) << "a one-shot voice ends";
}

TEST_F(VoiceMixTest, VolumesScaleAndTheMixSaturates) {
    // The amplitude of 30000 is chosen for the clamp: at -3 dB the peak is about 21238 and fits,
    // at +6 dB it would be about 59858 and does not.
    const DspAdpcmSample s = encodeDspAdpcm(testsupport::sinePcm(700, 300, 30000), 32000, false);
    const struct {
        float volume;
        int gain;
    } cases[] = {{0.5f, kGainMinus3dB}, {1.0f, kGainPlus6dB}, {0.0f, 0}};
    for (const auto& c : cases) {
        const std::vector<s16> mix = play(s, c.volume);
        bool saturated = false;
        for (size_t i = 0; i < s.decoded.size(); ++i) {
            // The shift rounds towards minus infinity, so a decoded -1 at -3 dB stays -1, where a
            // division would give 0. The expected value has to round as the mixer does.
            const s16 want = clamp16((int64_t{s.decoded[i]} * c.gain) >> 15);
            saturated |= want == 32767 || want == -32768;
            ASSERT_EQ(mix[2 * i], want) << c.volume << " at " << i;
            ASSERT_EQ(mix[2 * i + 1], want) << c.volume << " at " << i;
        }
        EXPECT_EQ(saturated, c.volume == 1.0f) << "only +6 dB of a loud tone saturates";
        // The last point where this round's voice is still held, as the next play() overwrites the
        // pointer.
        gSoundDevice->releaseVoice(voice);
    }
}

TEST_F(VoiceMixTest, PitchTwoPlaysEverySecondSampleAndEndsInHalfTheTime) {
    const DspAdpcmSample s = encodeDspAdpcm(testsupport::sinePcm(960, 500, 9000), 32000, false);
    // play() still mixes frames for all 960 samples plus 2, 12 frames in all. At pitch two the
    // sound fills 5 of them and leaves 7 to be checked for silence.
    const std::vector<s16> mix = play(s, 0.999f, 2.0f);
    const size_t half = s.decoded.size() / 2;
    // The two equal indices mean different things: on the left, the left channel of output pair i;
    // on the right, every second source sample.
    for (size_t i = 0; i < half; ++i) ASSERT_EQ(mix[2 * i], s.decoded[2 * i]) << i;
    for (size_t i = 2 * half; i < mix.size(); ++i) ASSERT_EQ(mix[i], 0) << "after half the time, " << i;
}

TEST_F(VoiceMixTest, ALoopingSamplePlaysOnFromItsStartAndAOneShotStops) {
    // 450 is a multiple of neither 14 nor 96, so the loop point falls inside an ADPCM frame and
    // inside an audio frame.
    const DspAdpcmSample s = encodeDspAdpcm(testsupport::noisePcm(450, 3, 9000), 32000, true);
    const std::vector<s16> looped = play(s, 0.999f, 1.0f, kMainOnly, true, 12);
    const size_t n = s.decoded.size();
    // 5 frames for one pass and 12 extra give 1632 pairs, enough for three passes of 450.
    ASSERT_GE(looped.size() / 2, 3 * n);
    for (size_t i = 0; i < 3 * n; ++i)
        ASSERT_EQ(looped[2 * i], s.decoded[i % n]) << "pass " << i / n << " at " << i % n;
    gSoundDevice->process(0.016f);
    EXPECT_FALSE(voice->getState() & CVoice::kStateFinished);
    // A looping voice does not end by itself. Left attached, it would go on sounding in the mix of
    // the one-shot below.
    gSoundDevice->releaseVoice(voice);

    // The same sample, encoded as a loop, is played with loop mode off: the voice's mode decides
    // whether it repeats, not the sample's header.
    const std::vector<s16> once = play(s, 0.999f, 1.0f, kMainOnly, false, 12);
    for (size_t i = 2 * n; i < once.size(); ++i) ASSERT_EQ(once[i], 0) << i;
}

TEST_F(VoiceMixTest, ASoundForARemoteAloneIsSilentInTheMainMix) {
    const DspAdpcmSample s = encodeDspAdpcm(testsupport::sinePcm(960, 200, 9000), 32000, false);
    const float remote2Only[5] = {0, 1, 0, 0, 0};
    // Drains what earlier frames left in the library's Remote rings, so that the count further
    // down is this play's alone.
    AXRmtAdvancePtr(AXRmtGetSamplesLeft());
    const std::vector<s16> mix = play(s, 0.999f, 1.0f, remote2Only);
    EXPECT_TRUE(std::all_of(mix.begin(), mix.end(), [](s16 v) { return v == 0; }));
    EXPECT_EQ(voice->modes & CWiiVoice::kModeRemotes, CWiiVoice::kModeRemote1 << 1);
    EXPECT_FALSE(voice->modes & CWiiVoice::kModeMain);
    // Remote 2 hears every 16/3th sample of each 96-sample frame.
    const std::vector<s16> remote = remoteMix(1);
    ASSERT_GE(remote.size(), 18u * 10);
    for (size_t j = 0; j < 18 * 10; ++j) {
        // The position starts anew in each audio frame, and the product is taken before the
        // division: j = 7 reads sample 112 / 3 = 37, and j = 19 reads 96 + 5 = 101.
        const size_t i = j / 18 * 96 + (j % 18) * 16 / 3;
        ASSERT_EQ(remote[j], s.decoded[i]) << j;
    }
    for (const int other : {0, 2, 3}) {
        const std::vector<s16> silent = remoteMix(other);
        EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](s16 v) { return v == 0; })) << other;
    }
    // The library's own Remote rings got the same 18 a frame.
    EXPECT_EQ(AXRmtGetSamplesLeft(), framesFor(960) * 18 + 2 * 18);
    // 10 frames of sound and 2 of silence put 216 samples in the ring; the first frame's 18 are
    // enough to compare it with the host's copy.
    s16 fromLibrary[18];
    ASSERT_EQ(AXRmtGetSamples(1, fromLibrary, 18), 18);
    EXPECT_EQ(fromLibrary[7], remote[7]);
}

TEST_F(VoiceMixTest, BothMainAndARemote) {
    const DspAdpcmSample s = encodeDspAdpcm(testsupport::sinePcm(200, 200, 9000), 32000, false);
    const float mainAndRemote1[5] = {1, 0, 0, 0, 1};
    const std::vector<s16> mix = play(s, 0.999f, 1.0f, mainAndRemote1);
    for (size_t i = 0; i < s.decoded.size(); ++i) ASSERT_EQ(mix[2 * i], s.decoded[i]) << i;
    // The Remote's second sample is source sample 16 / 3 = 5.
    EXPECT_EQ(remoteMix(0)[1], s.decoded[5]);
}

// A voice straight to the right at half its distance range: the left channel
// is silent, the right plays at 1 - 0.25.
TEST_F(VoiceMixTest, ASpatialVoiceIsPannedAndAttenuatedByDistance) {
    // (55 - 10) / (100 - 10) is 0.5, and the distance value is its square, 0.25.
    const DspAdpcmSample s = encodeDspAdpcm(testsupport::sinePcm(400, 200, 9000), 32000, false);
    CWiiSampleBuffer* b = resident(s);
    voice = started(b);
    voice->setSpatialMode(true);
    ASSERT_TRUE(voice->setMinMaxDist(10, 100));
    voice->setPosition(CVector(55, 0, 0));
    // No device step runs in this test, so the placement is worked out by hand before the start.
    voice->spatialize();
    ASSERT_TRUE(start(voice));
    const std::vector<s16> mix = mainMix(framesFor(400));
    for (size_t i = 0; i < s.decoded.size(); ++i) {
        ASSERT_EQ(mix[2 * i], 0) << "left " << i;
        ASSERT_EQ(mix[2 * i + 1], static_cast<s16>((int64_t{s.decoded[i]} * kGainThreeQuarters) >> 15)) << i;
    }
}

TEST_F(VoiceMixTest, MonoGivesBothChannelsTheirMean) {
    // The sound mode is taken up at init, so the device the fixture started is stopped before the
    // setting changes. TearDown clears the setting again.
    gSoundDevice->kill();
    host::setSetting("SOUND_MODE", "0");
    ASSERT_TRUE(gSoundDevice->init());
    ASSERT_EQ(MIXGetSoundMode(), MIX_SOUND_MODE_MONO);
    const DspAdpcmSample s = encodeDspAdpcm(testsupport::sinePcm(400, 200, 9000), 32000, false);
    CWiiSampleBuffer* b = resident(s);
    voice = started(b);
    voice->setSpatialMode(true);
    ASSERT_TRUE(voice->setMinMaxDist(10, 100));
    voice->setPosition(CVector(5, 0, 0)); // inside the minimum, hard right
    voice->spatialize();
    ASSERT_TRUE(start(voice));
    const std::vector<s16> mix = mainMix(framesFor(400));
    // Left silent and right at the nearest distance before the downmix: each
    // channel is half of that.
    for (size_t i = 0; i < s.decoded.size(); ++i) {
        // A decoded 9000 becomes 9000 * 32765 >> 15 = 8999 on the right, and 4499 in both channels
        // after the downmix.
        const int64_t right = (int64_t{s.decoded[i]} * kGainNearest) >> 15;
        const s16 want = static_cast<s16>(right >> 1);
        ASSERT_EQ(mix[2 * i], want) << i;
        ASSERT_EQ(mix[2 * i + 1], want) << i;
    }
}

} // namespace
} // namespace sound_wiisound_mix_test

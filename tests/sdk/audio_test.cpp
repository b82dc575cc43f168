// The audio libraries below the device: AX's frames on the timeline, its
// reads confined to the arenas, the Remote rings, the WAV file of the main
// mix, the Remote speaker encoder and the speaker commands.

#include "core/qelheap.h"
#include "sdk/ax.h"
#include "sdk/ax_local.h"
#include "sdk/axart.h"
#include "sdk/host.h"
#include "sdk/host_audio.h"
#include "sdk/host_input.h"
#include "sdk/mix.h"
#include "sdk/wenc.h"
#include "sdk/wpad.h"
#include "tests/support/test_dirs.h"
#include "tools/formats/dsp_adpcm_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sdk_audio_test {
namespace {

// Work memory for AX, in MEM1 as the device gives it.
void* libraryMemory() {
    static void* memory = ourMemAlign(32, 71424);
    return memory;
}

class AxTest : public testing::Test {
protected:
    void SetUp() override {
        AXInitSpecifyMem(AX_MAX_VOICES, libraryMemory());
        AXARTInit();
        host::clearAudioRings();
    }
    void TearDown() override {
        for (AXVPB* v : voices) AXFreeVoice(v);
        for (u8* bytes : data) ourFree2(bytes);
        AXARTQuit();
    }
    // A running voice on the sample's frames, copied to MEM2.
    AXVPB* play(const testsupport::DspAdpcmSample& s, bool loop) {
        u8* bytes = static_cast<u8*>(ourMemAlign2(32, static_cast<int>(s.data.size())));
        data.push_back(bytes);
        std::memcpy(bytes, s.data.data(), s.data.size());
        const u32 start = (static_cast<u32>(reinterpret_cast<uintptr_t>(bytes)) - 0x40000000u) * 2;
        AXVPB* v = AXAcquireVoice(31, nullptr, 0);
        voices.push_back(v);
        AXPBADDR addr{};
        addr.loopFlag = loop ? AXPBADDR_LOOP_ON : AXPBADDR_LOOP_OFF;
        addr.loopAddress = addr.currentAddress = start + s.header.sa;
        addr.endAddress = start + s.header.ea;
        AXSetVoiceAddr(v, &addr);
        AXPBADPCM adpcm{};
        for (int i = 0; i < 16; ++i) adpcm.a[i / 2][i % 2] = s.header.coef[i];
        adpcm.pred_scale = s.header.ps;
        AXSetVoiceAdpcm(v, &adpcm);
        AXSetVoiceState(v, AX_PB_STATE_RUN);
        return v;
    }
    std::vector<AXVPB*> voices;
    std::vector<u8*> data; // each voice's frames, freed when the test ends
};

TEST_F(AxTest, FramesRunEveryThreeMillisecondsWithTheCallbackFirst) {
    static int calls;
    static u64 mixedAtCall;
    calls = 0;
    AXUserCallback old = AXRegisterCallback([] {
        ++calls;
        mixedAtCall = host::audioFramesMixed();
    });
    const u64 before = host::audioFramesMixed();
    host::advanceTime(OS_TIMER_CLOCK / 1000 * 3 * 7);
    EXPECT_EQ(host::audioFramesMixed() - before, 7u);
    EXPECT_EQ(calls, 7);
    EXPECT_EQ(mixedAtCall, host::audioFramesMixed() - 1) << "the callback runs before the frame is mixed";
    AXRegisterCallback(old);
}

TEST_F(AxTest, VoicesAreTakenUntilNoneIsLeft) {
    for (u32 i = 0; i < AX_MAX_VOICES; ++i) {
        voices.push_back(AXAcquireVoice(31, nullptr, i));
        ASSERT_NE(voices.back(), nullptr) << i;
    }
    EXPECT_EQ(AXAcquireVoice(31, nullptr, 0), nullptr);
    AXFreeVoice(voices[5]);
    AXFreeVoice(voices[5]); // twice: nothing more
    EXPECT_EQ(host::axVoicesInUse(), AX_MAX_VOICES - 1);
    EXPECT_EQ(AXAcquireVoice(31, nullptr, 0), voices[5]);
}

TEST_F(AxTest, AVoiceReadingOutsideTheArenasStopsTheProgram) {
    EXPECT_EXIT(
        {
            AXVPB* v = AXAcquireVoice(31, nullptr, 0);
            AXPBADDR addr{};
            addr.currentAddress = addr.loopAddress = 2 * 0x0F000000u + 2; // past MEM1
            addr.endAddress = addr.currentAddress + 100;
            AXSetVoiceAddr(v, &addr);
            AXSetVoiceState(v, AX_PB_STATE_RUN);
            host::mixAudioFrames(1);
        },
        testing::ExitedWithCode(host::kExitPanic), "outside the arenas");
}

TEST_F(AxTest, TheRemoteRingsKeepTheNewestSamples) {
    AXRmtAdvancePtr(AXRmtGetSamplesLeft());
    host::mixAudioFrames(5);
    EXPECT_EQ(AXRmtGetSamplesLeft(), 90);
    s16 buffer[40];
    EXPECT_EQ(AXRmtGetSamples(0, buffer, 40), 40);
    EXPECT_EQ(AXRmtAdvancePtr(40), 40);
    EXPECT_EQ(AXRmtGetSamplesLeft(), 50);
    host::mixAudioFrames(20);
    EXPECT_EQ(AXRmtGetSamplesLeft(), 240) << "older ones drop";
    EXPECT_EQ(AXRmtAdvancePtr(1000), 240);
    EXPECT_EQ(AXRmtGetSamples(4, buffer, 40), 0);
}

TEST_F(AxTest, ALoopingVoiceOfTheStreamTypeKeepsItsHistory) {
    // The same looping sample as a normal voice (the loop block's history, here
    // zero, as at the sample's start) and as a stream voice (the history of
    // the sample's end): the second pass differs only for the stream.
    const testsupport::DspAdpcmSample s =
        testsupport::encodeDspAdpcm(testsupport::sinePcm(280, 300, 12000), 32000, true);
    AXVPB* v = play(s, true);
    AXPBADPCMLOOP loop{s.header.lps, 0, 0};
    AXSetVoiceAdpcmLoop(v, &loop);
    host::mixAudioFrames(7);
    std::vector<s16> normal(672 * 2);
    host::audioMainRing(normal.data(), 672);
    for (size_t i = 0; i < 560; ++i) ASSERT_EQ(normal[2 * i], s.decoded[i % 280]) << i;

    AXFreeVoice(v);
    host::clearAudioRings();
    v = play(s, true);
    AXSetVoiceAdpcmLoop(v, &loop);
    AXSetVoiceType(v, AX_PB_TYPE_STREAM);
    host::mixAudioFrames(7);
    std::vector<s16> stream(672 * 2);
    host::audioMainRing(stream.data(), 672);
    for (size_t i = 0; i < 280; ++i) ASSERT_EQ(stream[2 * i], s.decoded[i]) << i;
    EXPECT_NE(std::memcmp(&stream[560], &normal[560], 4 * sizeof(s16)), 0);
}

TEST_F(AxTest, TheMasterVolumeScalesTheMainMix) {
    const testsupport::DspAdpcmSample s =
        testsupport::encodeDspAdpcm(testsupport::sinePcm(192, 300, 12000), 32000, false);
    play(s, false);
    AXSetMasterVolume(AX_MAX_VOLUME / 2);
    host::mixAudioFrames(2);
    AXSetMasterVolume(AX_MAX_VOLUME);
    std::vector<s16> mix(192 * 2);
    host::audioMainRing(mix.data(), 192);
    for (size_t i = 0; i < 192; ++i) ASSERT_EQ(mix[2 * i], s.decoded[i] >> 1) << i;
}

// A voice at the sample rate plays each of its samples once, in order, and
// stops inside the frame that plays its last one: silence follows.
TEST_F(AxTest, AVoiceAtTheSampleRatePlaysItsSamplesOnceAndStopsAfterTheLast) {
    constexpr int kSamples = 150; // the last one in the middle of the second frame
    const testsupport::DspAdpcmSample s =
        testsupport::encodeDspAdpcm(testsupport::sinePcm(kSamples, 440, 12000), 32000, false);
    AXVPB* v = play(s, false);
    ASSERT_EQ(v->step, 0x10000u);
    host::mixAudioFrames(3);
    std::vector<s16> mix(96 * 3 * 2);
    ASSERT_EQ(host::audioMainRing(mix.data(), 96 * 3), 96 * 3);
    for (int i = 0; i < kSamples; ++i) ASSERT_EQ(mix[2 * i], s.decoded[i]) << i;
    for (int i = kSamples; i < 96 * 3; ++i) ASSERT_EQ(mix[2 * i], 0) << i;
    EXPECT_EQ(v->state, AX_PB_STATE_STOP);
}

// A voice at the sample rate that starts, loops and ends inside its ADPCM
// frames (8 bytes: a predictor-and-scale byte, then 14 samples) or on their
// edges: each output sample is the encoder's, in order, the voice stops in
// the frame after its last sample, and after every frame it reports the
// nibble it decodes next.
TEST_F(AxTest, AVoiceAtTheSampleRateStartsLoopsAndEndsInsideItsAdpcmFrames) {
    struct SAdpcmEdgeCase {
        const char* what;
        int start;        // the first sample played
        bool startHeader; // start on its frame's header nibble (start % 14 == 0)
        int loopStart;    // -1: no loop
        bool loopHeader;  // the loop goes to the frame's header nibble
        int end;          // the last sample played
        int frames;       // audio frames mixed
        int stopsInFrame; // the frame (from 1) at whose end the voice has stopped; 0: never
    };
    static const SAdpcmEdgeCase kEdgeCases[] = {
        {"mid-frame start, loop and end", 5, false, 23, false, 150, 4, 0},
        {"header start and loop, end on a frame's last", 14, true, 28, true, 181, 4, 0},
        {"loop on a first sample nibble, end on a first", 27, false, 42, false, 98, 5, 0},
        {"a loop shorter than a frame", 9, false, 57, false, 61, 3, 0},
        {"ends inside the second frame", 3, false, -1, false, 100, 3, 2},
        {"its 96th sample ends the first frame", 10, false, -1, false, 105, 3, 1},
        {"its 97th sample is the first of the second", 10, false, -1, false, 106, 3, 2},
    };
    const testsupport::DspAdpcmSample s =
        testsupport::encodeDspAdpcm(testsupport::noisePcm(200, 7, 20000), 32000, false);
    const auto nibble = [](int sample, bool header) {
        return header ? static_cast<u32>(sample / 14 * 16)
                      : testsupport::dspSampleNibble(static_cast<u32>(sample));
    };
    const auto decoded = [&](int i) { return i < 0 ? 0 : s.decoded[static_cast<size_t>(i)]; };
    for (const SAdpcmEdgeCase& k : kEdgeCases) {
        SCOPED_TRACE(k.what);
        AXVPB* v = play(s, k.loopStart >= 0);
        const u32 base = v->addr.currentAddress - s.header.sa;
        AXPBADDR addr = v->addr;
        addr.currentAddress = base + nibble(k.start, k.startHeader);
        addr.loopAddress = base + nibble(std::max(k.loopStart, 0), k.loopHeader);
        addr.endAddress = base + testsupport::dspSampleNibble(static_cast<u32>(k.end));
        AXSetVoiceAddr(v, &addr);
        // Each pass starts with the frame's predictor and the history the
        // encoder had there.
        AXPBADPCM adpcm = v->adpcm;
        adpcm.pred_scale = s.data[static_cast<size_t>(k.start / 14 * 8)];
        adpcm.yn1 = static_cast<u16>(decoded(k.start - 1));
        adpcm.yn2 = static_cast<u16>(decoded(k.start - 2));
        AXSetVoiceAdpcm(v, &adpcm);
        if (k.loopStart >= 0) {
            const AXPBADPCMLOOP loop{s.data[static_cast<size_t>(k.loopStart / 14 * 8)],
                                     static_cast<u16>(decoded(k.loopStart - 1)),
                                     static_cast<u16>(decoded(k.loopStart - 2))};
            AXSetVoiceAdpcmLoop(v, &loop);
        }
        ASSERT_EQ(v->step, 0x10000u);
        host::clearAudioRings();
        // The sample the voice plays as its n-th, -1 past its end, and whether
        // the voice came to it by its loop.
        const int first = k.end - k.start + 1;
        const auto nth = [&](int n, bool* looped) {
            *looped = n >= first && (n - first) % (k.end - k.loopStart + 1) == 0;
            if (n < first) return k.start + n;
            return k.loopStart < 0 ? -1 : k.loopStart + (n - first) % (k.end - k.loopStart + 1);
        };
        for (int f = 1; f <= k.frames; ++f) {
            host::mixAudioFrames(1);
            const bool stopped = k.stopsInFrame != 0 && f >= k.stopsInFrame;
            ASSERT_EQ(v->state, stopped ? AX_PB_STATE_STOP : AX_PB_STATE_RUN) << "frame " << f;
            // Two samples are held ahead of the output; past its end the
            // voice stays on its end nibble.
            bool looped = false;
            const int next = stopped ? -1 : nth(96 * f + 2, &looped);
            const u32 expected = next < 0 ? addr.endAddress
                                 : looped ? addr.loopAddress
                                          : base + nibble(next, next % 14 == 0);
            ASSERT_EQ(v->addr.currentAddress, expected) << "frame " << f;
        }
        std::vector<s16> mix(static_cast<size_t>(96 * k.frames * 2));
        ASSERT_EQ(host::audioMainRing(mix.data(), 96 * k.frames), 96 * k.frames);
        for (int n = 0; n < 96 * k.frames; ++n) {
            bool looped = false;
            const int at = nth(n, &looped);
            ASSERT_EQ(mix[static_cast<size_t>(2 * n)], at < 0 ? 0 : decoded(at)) << "output " << n;
        }
        AXFreeVoice(v);
    }
}

// The main mix's peak so far, from the line the library logs at the exit.
int axPeakFromLog() {
    testing::internal::CaptureStderr();
    host::setLogToStderr(true);
    host::finishAudio();
    host::setLogToStderr(false);
    const std::string log = testing::internal::GetCapturedStderr();
    const size_t at = log.rfind("main mix peak ");
    return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + 14);
}

// The peak is the largest magnitude of either channel before the samples
// are clipped, up to full scale, and it only grows. (It is the process's:
// the case tells most when it runs alone, as ctest runs it.)
TEST_F(AxTest, TheMainMixPeakIsTheLoudestSampleOfEitherChannelUpToFullScale) {
    host::mixAudioFrames(1);
    const int before = axPeakFromLog();
    ASSERT_GE(before, 0);
    const testsupport::DspAdpcmSample s =
        testsupport::encodeDspAdpcm(testsupport::sinePcm(900, 170, 9000), 32000, true);
    int loudest = 0; // of the encoder's samples
    for (const int16_t x : s.decoded) loudest = std::max(loudest, std::abs(static_cast<int>(x)));
    ASSERT_LT(2 * loudest, 32768);
    struct SAxPeakCase {
        s32 left, right;
        int peak; // what the mix has reached by then
    };
    const SAxPeakCase kAxPeakCases[] = {
        {0x4000, 0x8000, std::max(before, loudest)},      // the right channel is the louder
        {0x10000, 0x2000, std::max(before, 2 * loudest)}, // the left, doubled
        {0x8000, 0x8000, std::max(before, 2 * loudest)},  // quieter again: the peak stays
        {0x20000, 0, 32768},                              // past full scale: clipped to it
    };
    AXVPB* v = play(s, true);
    AXPBADPCMLOOP loop{s.header.lps, 0, 0};
    AXSetVoiceAdpcmLoop(v, &loop);
    for (const SAxPeakCase& k : kAxPeakCases) {
        v->gainLeft = k.left, v->gainRight = k.right;
        host::mixAudioFrames(10); // the sine's period and more
        EXPECT_EQ(axPeakFromLog(), k.peak) << std::hex << k.left << " " << k.right;
    }
}

TEST_F(AxTest, TheRingsKeepTheNewestSamplesAcrossTheirEnds) {
    const testsupport::DspAdpcmSample s =
        testsupport::encodeDspAdpcm(testsupport::sinePcm(280, 300, 12000), 32000, true);
    AXVPB* v = play(s, true);
    AXPBADPCMLOOP loop{s.header.lps, 0, 0};
    AXSetVoiceAdpcmLoop(v, &loop);
    AXSetVoiceRmtOn(v, 1);
    v->gainRemote[2] = 0x8000;
    AXRmtAdvancePtr(AXRmtGetSamplesLeft());
    // More frames than the ring holds, ending past its end: the oldest
    // samples have given their places to the newest.
    const int frames = host::kAudioRingSamples / 96 + 5;
    host::mixAudioFrames(frames);
    const int dropped = frames * 96 - host::kAudioRingSamples;
    std::vector<s16> ring(host::kAudioRingSamples * 2);
    ASSERT_EQ(host::audioMainRing(ring.data(), host::kAudioRingSamples + 1), host::kAudioRingSamples);
    for (int i = 0; i < host::kAudioRingSamples; ++i)
        ASSERT_EQ(ring[2 * i], s.decoded[(dropped + i) % 280]) << i;
    // The Remotes take samples 0, 5, 10, 16, 21, 26, ... 90 of each frame.
    const auto remoteSample = [&](int n) { return s.decoded[(n / 18 * 96 + n % 18 * 16 / 3) % 280]; };
    const int remoteDropped = frames * 18 - host::kRemoteRingSamples;
    std::vector<s16> remote(host::kRemoteRingSamples);
    ASSERT_EQ(host::audioRemoteRing(2, remote.data(), host::kRemoteRingSamples), host::kRemoteRingSamples);
    for (int i = 0; i < host::kRemoteRingSamples; ++i)
        ASSERT_EQ(remote[i], remoteSample(remoteDropped + i)) << i;
    s16 newest[AX_RMT_MAX_SAMPLES];
    ASSERT_EQ(AXRmtGetSamples(2, newest, AX_RMT_MAX_SAMPLES), static_cast<s32>(AX_RMT_MAX_SAMPLES));
    for (int i = 0; i < static_cast<int>(AX_RMT_MAX_SAMPLES); ++i)
        ASSERT_EQ(newest[i], remoteSample(frames * 18 - static_cast<int>(AX_RMT_MAX_SAMPLES) + i)) << i;
    AXRmtAdvancePtr(AX_RMT_MAX_SAMPLES);
}

// FNV-1a over the samples' bytes, low byte first.
uint64_t fnv(const s16* samples, size_t count, uint64_t h = 14695981039346656037ull) {
    for (size_t i = 0; i < count; ++i)
        for (int b = 0; b < 2; ++b) {
            h ^= static_cast<u16>(samples[i]) >> (8 * b) & 0xFF;
            h *= 1099511628211ull;
        }
    return h;
}

// Voices at pitches below, at and above the sample rate, some several samples
// a step, looping and not, of both loop types, ending inside a frame, loud
// enough to saturate the mix, with and without the Remotes, mixed together
// under a master volume and then alone in mono. The main mix, the Remote rings
// and where each voice stands were recorded from the sample-by-sample mixer.
TEST_F(AxTest, AMixOfVoicesAtManyPitchesIsTheRecordedOne) {
    struct SVoiceCase {
        int samples;
        double hertz;
        bool loop;
        u16 type;
        u32 step;
        s32 left, right;
        bool remote;
    };
    static const SVoiceCase kCases[] = {
        {280, 300, true, AX_PB_TYPE_NORMAL, 0x10000, 0x8000, 0x4000, false},
        {301, 1000, true, AX_PB_TYPE_STREAM, 0x8000, 0x2000, 0x7000, true},
        {200, 450, false, AX_PB_TYPE_NORMAL, 0x1A3D7, 0x9000, 0x3000, true},
        {1000, 2000, true, AX_PB_TYPE_NORMAL, 0x2C000, 0xC000, 0xC000, false},
        {90, 700, false, AX_PB_TYPE_NORMAL, 0x30000, 0x6000, 0x8000, false},
        {57, 3000, true, AX_PB_TYPE_STREAM, 0xFFFF, 0x8000, 0x8000, true},
        {33, 5000, false, AX_PB_TYPE_NORMAL, 0x10001, 0x7FFF, 0x1, true},
    };
    for (size_t c = 0; c < std::size(kCases); ++c) {
        const SVoiceCase& k = kCases[c];
        const testsupport::DspAdpcmSample s =
            testsupport::encodeDspAdpcm(testsupport::sinePcm(k.samples, k.hertz, 30000), 32000, k.loop);
        AXVPB* v = play(s, k.loop);
        AXPBADPCMLOOP loop{s.header.lps, static_cast<u16>(c * 1000), static_cast<u16>(-static_cast<int>(c))};
        AXSetVoiceAdpcmLoop(v, &loop);
        AXSetVoiceType(v, k.type);
        v->step = k.step;
        v->gainLeft = k.left, v->gainRight = k.right;
        for (int r = 0; r < 4; ++r) v->gainRemote[r] = 0x2000 * (r + 1) + static_cast<s32>(c);
        AXSetVoiceRmtOn(v, k.remote);
    }
    AXRmtAdvancePtr(AXRmtGetSamplesLeft());
    AXSetMasterVolume(0x6000);
    host::mixAudioFrames(9);
    AXSetMasterVolume(AX_MAX_VOLUME);
    std::string where;
    for (const AXVPB* v : voices)
        where += std::to_string(v->addr.currentAddress - v->addr.loopAddress) + "/" +
                 std::to_string(v->state) + " ";
    for (size_t c = 1; c < voices.size(); ++c) AXSetVoiceState(voices[c], AX_PB_STATE_STOP);
    MIXSetSoundMode(MIX_SOUND_MODE_MONO);
    host::mixAudioFrames(2);
    MIXSetSoundMode(MIX_SOUND_MODE_STEREO);

    std::vector<s16> mix(96 * 11 * 2);
    ASSERT_EQ(host::audioMainRing(mix.data(), 96 * 11), 96 * 11);
    uint64_t remote = fnv(nullptr, 0);
    for (int r = 0; r < 4; ++r) {
        s16 ring[240];
        ASSERT_EQ(AXRmtGetSamples(r, ring, 240), 198);
        remote = fnv(ring, 198, remote);
    }
    EXPECT_EQ(fnv(mix.data(), mix.size()), 13216481829478400288ull);
    EXPECT_EQ(remote, 10421219714701952234ull);
    EXPECT_EQ(where, "28/1 151/1 227/0 430/1 101/0 10/1 36/0 ");
}

TEST(AudioWav, TheWavFileHoldsWhatTheRingHolds) {
    const std::string out = testsupport::makeTempDir("wav");
    host::setSetting("OUT", out.c_str());
    host::setSetting("AUDIO_WAV", "sound\\mix.wav");
    AXInitSpecifyMem(AX_MAX_VOICES, libraryMemory());
    host::clearAudioRings();
    AXVPB* v = AXAcquireVoice(31, nullptr, 0);
    const testsupport::DspAdpcmSample s =
        testsupport::encodeDspAdpcm(testsupport::noisePcm(900, 5, 9000), 32000, false);
    u8* data = static_cast<u8*>(ourMemAlign2(32, static_cast<int>(s.data.size())));
    std::memcpy(data, s.data.data(), s.data.size());
    AXPBADDR addr{};
    const u32 start = (static_cast<u32>(reinterpret_cast<uintptr_t>(data)) - 0x40000000u) * 2;
    addr.currentAddress = addr.loopAddress = start + 2;
    addr.endAddress = start + s.header.ea;
    AXSetVoiceAddr(v, &addr);
    AXPBADPCM adpcm{};
    for (int i = 0; i < 16; ++i) adpcm.a[i / 2][i % 2] = s.header.coef[i];
    adpcm.pred_scale = s.header.ps;
    AXSetVoiceAdpcm(v, &adpcm);
    AXSetVoiceState(v, AX_PB_STATE_RUN);
    host::mixAudioFrames(12);
    host::closeAudioWav();
    host::setSetting("AUDIO_WAV", nullptr);
    host::setSetting("OUT", nullptr);
    AXFreeVoice(v);
    ourFree2(data);

    std::vector<s16> ring(12 * 96 * 2);
    ASSERT_EQ(host::audioMainRing(ring.data(), 12 * 96), 12 * 96);
    const std::string wav = testsupport::readFile(out + "/sound/mix.wav");
    ASSERT_GE(wav.size(), 44u);
    const std::string header = wav.substr(0, 44);
    auto le32 = [&](size_t at) {
        return static_cast<u32>(static_cast<u8>(header[at]) | static_cast<u8>(header[at + 1]) << 8 |
                                static_cast<u8>(header[at + 2]) << 16 |
                                static_cast<u32>(static_cast<u8>(header[at + 3])) << 24);
    };
    EXPECT_EQ(header.substr(0, 4), "RIFF");
    EXPECT_EQ(header.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(24), 32000u);
    EXPECT_EQ(header.substr(36, 4), "data");
    const u32 bytes = le32(40);
    EXPECT_EQ(bytes, wav.size() - 44);
    EXPECT_EQ(le32(4), bytes + 36);
    // The file may hold frames from before the ring was cleared: its last
    // frames are the ring.
    ASSERT_GE(bytes, ring.size() * 2);
    const size_t from = wav.size() - ring.size() * 2;
    for (size_t i = 0; i < ring.size(); ++i) {
        const s16 v16 = static_cast<s16>(static_cast<u8>(wav[from + 2 * i]) |
                                         static_cast<u8>(wav[from + 2 * i + 1]) << 8);
        ASSERT_EQ(v16, ring[i]) << i;
    }
}

// The output folder of a test whose death test writes the WAV file: the death
// test's process runs the test's body again and takes the folder its parent
// made.
std::string deathTestFolder(const char* tag) {
    const char* made = std::getenv("KELVANE_TEST_WAV_FOLDER");
    const std::string out = made ? made : testsupport::makeTempDir(tag);
    setenv("KELVANE_TEST_WAV_FOLDER", out.c_str(), 1);
    return out;
}

// Opens the WAV file of the main mix as the name in the folder, as AX's start
// does in the program.
void openWav(const std::string& out, const std::string& name) {
    host::setSetting("OUT", out.c_str());
    host::setSetting("AUDIO_WAV", name.c_str());
    AXInitSpecifyMem(AX_MAX_VOICES, libraryMemory());
}

TEST(AudioWav, TheHeaderIsCompletedWhenTheProgramStops) {
    const std::string out = deathTestFolder("wavexit");
    EXPECT_EXIT(
        {
            openWav(out, "mix.wav");
            host::mixAudioFrames(3);
            OSPanic(__FILE__, __LINE__, "stop here");
        },
        testing::ExitedWithCode(host::kExitPanic), "stop here");
    const std::string wav = testsupport::readFile(out + "/mix.wav");
    ASSERT_GE(wav.size(), 44u + 3 * 384);
    const u32 bytes =
        static_cast<u32>(static_cast<u8>(wav[40]) | static_cast<u8>(wav[41]) << 8 |
                         static_cast<u8>(wav[42]) << 16 | static_cast<u32>(static_cast<u8>(wav[43])) << 24);
    EXPECT_EQ(bytes, wav.size() - 44);
    EXPECT_EQ(bytes % 384, 0u);
    unsetenv("KELVANE_TEST_WAV_FOLDER");
}

// The most data a WAV file's header can give: its RIFF size, 32 bits, counts
// the 36 header bytes after it and the data, and the data ends on a whole
// 4-byte sample frame: (2^32 - 1 - 36) rounded down to a multiple of 4. It is
// 1,073,741,814 sample frames, 9:19:14.431 at 32 kHz. A frame of the mix is
// 96 sample frames, 384 bytes.
constexpr u64 kWavMost = 4294967256;
constexpr u64 kMixFrameBytes = 384;

// The file's size and its header's two sizes, read without reading the
// samples: a file near its limit is mostly a hole.
struct SWavSizes {
    u64 file = 0;
    u32 riff = 0, data = 0;
};

SWavSizes wavSizes(const std::string& path) {
    SWavSizes s;
    std::error_code error;
    s.file = std::filesystem::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    unsigned char h[44] = {};
    in.read(reinterpret_cast<char*>(h), sizeof h);
    auto le32 = [&](int at) {
        return static_cast<u32>(h[at] | h[at + 1] << 8 | h[at + 2] << 16 | static_cast<u32>(h[at + 3]) << 24);
    };
    s.riff = le32(4);
    s.data = le32(40);
    return s;
}

// The line that says where the mix was cut, for the file at path.
std::string cutLine(const std::string& path) {
    return "WAV file '" + path + "' cut at 9:19:14.431 of the mix, 4294967256 bytes of samples, " +
           "the most its header can give; the rest of the mix is not written";
}

TEST(AudioWav, TheFileStopsAtTheMostItsHeaderCanGiveAndSaysSoOnce) {
    struct SRow {
        const char* what;
        u64 before; // the data the file holds when the frames are mixed
        int frames;
        u64 data; // the data it then holds
        bool cut; // the line said
    } const rows[] = {
        {"a sample frame short of the limit", kWavMost - 2 * kMixFrameBytes - 4, 2, kWavMost - 4, false},
        {"full to the limit, nothing lost", kWavMost - 2 * kMixFrameBytes, 2, kWavMost, false},
        {"a frame past the limit", kWavMost - 2 * kMixFrameBytes, 3, kWavMost, true},
        {"a frame cut inside, frames after it", kWavMost - kMixFrameBytes + 4, 4, kWavMost, true},
    };
    const std::string out = testsupport::makeTempDir("wavmost");
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = "mix" + std::to_string(&row - rows) + ".wav";
        const std::string path = out + "/" + name;
        openWav(out, name);
        host::skipAudioWavTo(row.before);
        testing::internal::CaptureStderr();
        host::setLogToStderr(true);
        host::mixAudioFrames(row.frames);
        host::setLogToStderr(false);
        const std::string said = testing::internal::GetCapturedStderr();
        host::closeAudioWav();

        const SWavSizes sizes = wavSizes(path);
        EXPECT_EQ(sizes.file, 44 + row.data);
        EXPECT_EQ(sizes.data, row.data);
        EXPECT_EQ(sizes.riff, sizes.file - 8);
        int onStderr = 0, inTheLog = 0;
        std::istringstream lines(said);
        for (std::string line; std::getline(lines, line);) {
            onStderr += line == "host: " + cutLine(path);
            const std::string logged = " ax       " + cutLine(path);
            inTheLog += line.size() > logged.size() &&
                        line.compare(line.size() - logged.size(), logged.size(), logged) == 0;
        }
        EXPECT_EQ(onStderr, row.cut ? 1 : 0) << said;
        EXPECT_EQ(inTheLog, row.cut ? 1 : 0) << said;
        std::filesystem::remove(path);
    }
    host::setSetting("AUDIO_WAV", nullptr);
    host::setSetting("OUT", nullptr);
}

TEST(AudioWav, ASignalAfterTheCutLeavesTheHeaderTrueToTheFile) {
    const std::string out = deathTestFolder("wavcut");
    EXPECT_EXIT(
        {
            openWav(out, "mix.wav");
            host::skipAudioWavTo(kWavMost - kMixFrameBytes + 4);
            host::mixAudioFrames(2);
            std::raise(SIGTERM);
        },
        testing::KilledBySignal(SIGTERM), "host: WAV file '.*/mix.wav' cut at 9:19:14.431 of the mix");
    const SWavSizes sizes = wavSizes(out + "/mix.wav");
    EXPECT_EQ(sizes.file, 44 + kWavMost);
    EXPECT_EQ(sizes.data, kWavMost);
    EXPECT_EQ(sizes.riff, sizes.file - 8);
    std::filesystem::remove(out + "/mix.wav");
    unsetenv("KELVANE_TEST_WAV_FOLDER");
}

TEST(AudioWav, ANameLeavingTheOutputDirectoryStopsTheProgram) {
    for (const char* name : {"../mix.wav", "/tmp/mix.wav", "a/../../mix.wav", "c:mix.wav"}) {
        EXPECT_EXIT(
            {
                host::setSetting("AUDIO_WAV", name);
                host::checkSettings(false);
            },
            testing::ExitedWithCode(host::kExitBadSetting), std::string("KELVANE_AUDIO_WAV=\"") + name)
            << name;
    }
}

TEST(Wenc, FortySamplesBecomeTwentyBytesThatDecodeClose) {
    const std::vector<int16_t> pcm = testsupport::sinePcm(400, 440, 12000, 6000);
    WENCInfo encoder{}, decoder{};
    std::vector<s16> decoded;
    for (int packet = 0; packet < 10; ++packet) {
        u8 bytes[20];
        const u32 flag = packet == 0 ? WENC_FLAG_FIRST : WENC_FLAG_CONT;
        ASSERT_EQ(WENCGetEncodeData(&encoder, flag, &pcm[packet * 40], 40, bytes), 20);
        s16 out[40];
        ASSERT_EQ(host::wencDecode(&decoder, flag, bytes, 40, out), 40);
        decoded.insert(decoded.end(), out, out + 40);
    }
    double error = 0, power = 0;
    for (size_t i = 40; i < pcm.size(); ++i) {
        error += std::pow(double(decoded[i]) - pcm[i], 2);
        power += std::pow(double(pcm[i]), 2);
    }
    EXPECT_LT(error, power / 100) << "within 20 dB of the tone";
    // The first-packet flag starts from a fresh state.
    WENCInfo a{}, b{};
    u8 first[20], again[20];
    WENCGetEncodeData(&a, WENC_FLAG_FIRST, &pcm[0], 40, first);
    WENCGetEncodeData(&b, WENC_FLAG_CONT, &pcm[0], 40, again); // a zero state is a fresh one
    WENCGetEncodeData(&a, WENC_FLAG_FIRST, &pcm[0], 40, again);
    EXPECT_EQ(std::memcmp(first, again, 20), 0);
}

TEST(WpadSpeaker, CommandsCompleteOnTheTimeline) {
    static s32 results[4];
    static int calls;
    calls = 0;
    auto done = [](s32 chan, s32 result) {
        results[chan] = result;
        ++calls;
    };
    host::connectRemote(0, false);
    host::disconnectRemote(2);
    ASSERT_EQ(WPADControlSpeaker(0, WPAD_SPEAKER_ON, done), WPAD_ERR_NONE);
    ASSERT_EQ(WPADControlSpeaker(2, WPAD_SPEAKER_ON, done), WPAD_ERR_NONE);
    EXPECT_FALSE(WPADIsSpeakerEnabled(0)) << "not before it completes";
    EXPECT_EQ(calls, 0);
    host::advanceTime(OS_TIMER_CLOCK / 100);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(results[0], WPAD_ERR_NONE);
    EXPECT_EQ(results[2], WPAD_ERR_NO_CONTROLLER);
    EXPECT_TRUE(WPADIsSpeakerEnabled(0));
    EXPECT_FALSE(WPADIsSpeakerEnabled(2));
    // An injected result, then off.
    host::setSpeakerResult(0, WPAD_ERR_TRANSFER);
    WPADControlSpeaker(0, WPAD_SPEAKER_PLAY, done);
    host::advanceTime(OS_TIMER_CLOCK / 100);
    EXPECT_EQ(results[0], WPAD_ERR_TRANSFER);
    host::setSpeakerResult(0, 1);
    WPADControlSpeaker(0, WPAD_SPEAKER_OFF, nullptr);
    EXPECT_FALSE(WPADIsSpeakerEnabled(0));
    EXPECT_EQ(WPADControlSpeaker(4, WPAD_SPEAKER_ON, nullptr), WPAD_ERR_INVALID);
}

TEST(WpadSpeaker, TheInputTimelineInjectsSpeakerResults) {
    static s32 result;
    auto done = [](s32, s32 r) { result = r; };
    host::resetInput();
    host::connectRemote(1, false);
    char error[160] = "";
    ASSERT_TRUE(host::setInputTimeline("f0 speaker 1 -3\n", error, sizeof error)) << error;
    WPADControlSpeaker(1, WPAD_SPEAKER_ON, done);
    host::advanceTime(OS_TIMER_CLOCK / 100);
    EXPECT_EQ(result, -3);
    EXPECT_FALSE(WPADIsSpeakerEnabled(1));
    ASSERT_TRUE(host::setInputTimeline("f0 speaker 1 default\n", error, sizeof error)) << error;
    WPADControlSpeaker(1, WPAD_SPEAKER_ON, done);
    host::advanceTime(OS_TIMER_CLOCK / 100);
    EXPECT_EQ(result, WPAD_ERR_NONE);
    EXPECT_TRUE(WPADIsSpeakerEnabled(1));
    WPADControlSpeaker(1, WPAD_SPEAKER_OFF, nullptr);
    host::advanceTime(OS_TIMER_CLOCK / 100);
    host::resetInput();
}

TEST(WpadSpeaker, PacketsAreLoggedUnlessTheRemoteIsBusy) {
    host::clearSpeakerPackets();
    const u8 packet[20] = {1, 2, 3};
    EXPECT_TRUE(WPADCanSendStreamData(1));
    EXPECT_EQ(WPADSendStreamData(1, packet, 20), WPAD_ERR_NONE);
    EXPECT_EQ(WPADSendStreamData(1, packet, 21), WPAD_ERR_INVALID);
    host::setSpeakerBusy(1, true);
    EXPECT_FALSE(WPADCanSendStreamData(1));
    host::setSpeakerBusy(1, false);
    ASSERT_EQ(host::speakerPackets(1), 1);
    u32 length = 0;
    const u8* sent = host::speakerPacket(1, 0, &length);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(length, 20u);
    EXPECT_EQ(std::memcmp(sent, packet, 20), 0);
    EXPECT_EQ(host::speakerPackets(0), 0);
}

} // namespace
} // namespace sdk_audio_test

// The console audio device: its start and stop against the audio libraries'
// recorded state, the sound modes, the fatal start-ups, the pools of buffers
// and voices, the buffers' addresses and loads, the voice's conversions,
// states and 3-D placement.

#include "tests/sound/wiisound_fixture.h"

#include "platform/asyncload.h"
#include "tests/support/disc_fixture.h"

#include "core/dosio.h"
#include "core/qelheap.h"
#include "core/run.h"
#include "platform/gtfo.h"
#include "sdk/ai.h"
#include "sdk/axart.h"
#include "sdk/mix.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace sound_wiisound_test {
namespace {

using testsupport::adpcmFormat;
using testsupport::DspAdpcmSample;
using testsupport::encodeDspAdpcm;
using testsupport::kMainOnly;
using testsupport::SoundDeviceTest;

// The default 280 samples are 20 whole ADPCM frames of 14 samples and 8 bytes, so 160 bytes of
// data. That is just under three audio frames of sound; tests that need a voice to keep playing
// ask for more.
DspAdpcmSample shortSample(int samples = 280, bool loop = false) {
    return encodeDspAdpcm(testsupport::sinePcm(samples, 440, 8000), 32000, loop);
}

// MEM1 filled up, but for room for the sample heap's block records and less
// than the library memory's 71,424 bytes.
void fillMem1LeavingRoomForTheSampleHeapsRecords() {
    // Each loop runs until the allocator returns null, and the sizes fall so that the remaining
    // gaps shrink to less than 32 bytes. Freeing the reserve then opens one hole of 40,000 bytes.
    // The blocks are not given back, so this is called only inside EXPECT_EXIT, where a child
    // process holds them.
    while (ourMemAlign(32, 1 << 20)) {}
    void* reserve = ourMemAlign(32, 40000);
    for (const int size : {4096, 256, 32})
        while (ourMemAlign(32, size)) {}
    ourFree(reserve);
}

// Passes null for the figures it does not need. Tests compare the result with 0 to see that a
// refused or released buffer gave its memory back.
int usedHeap() {
    int used = 0;
    gSoundDevice->getMemoryUsage(nullptr, nullptr, &used, nullptr, nullptr, nullptr);
    return used;
}

TEST_F(SoundDeviceTest, StartsTheLibrariesAndStopsThemAgain) {
    EXPECT_TRUE(host::aiInitialized());
    EXPECT_TRUE(host::axInitialized());
    EXPECT_TRUE(host::mixInitialized());
    EXPECT_TRUE(host::axartInitialized());
    EXPECT_EQ(AXARTGet3DDopplerScale(), 1.0f);
    // The register call returns the previous callback, so looking at it means unhooking it. Both
    // callbacks are put back at once, before audio frames run further down.
    EXPECT_EQ(AXARTGet3DDistanceScale(), 0.0625f);
    // The frame callback is the device's, the overrun callback too.
    EXPECT_EQ(AXRegisterCallback(nullptr), &CWiiSoundDevice::audioFrameCallback);
    AXRegisterCallback(&CWiiSoundDevice::audioFrameCallback);
    EXPECT_EQ(AXRegisterExceedCallback(nullptr), &CWiiSoundDevice::exceedCallback);
    AXRegisterExceedCallback(&CWiiSoundDevice::exceedCallback);
    EXPECT_EQ(CWiiSoundDevice::getMainThread(), OSGetCurrentThread());
    // One listener, enabled, at the origin; the others reset and off.
    EXPECT_EQ(wiiSoundDevice.getListenerCount(), 1);
    EXPECT_TRUE(wiiSoundDevice.getListener(0).enabled);
    EXPECT_FALSE(wiiSoundDevice.getListener(1).enabled);
    EXPECT_FALSE(wiiSoundDevice.haveListenersChanged());
    // heapUsed starts at -1 so that the 0 expected below must have been written by the device.
    int buffers = 0, voices = 0, heapUsed = -1, heapSize = 0;
    gSoundDevice->getMemoryUsage(&buffers, &voices, &heapUsed, &heapSize, nullptr, nullptr);
    EXPECT_EQ(heapUsed, 0);
    EXPECT_EQ(heapSize, 0x400000);
    // The voices' figure takes in the library memory of 71,424 bytes and something more, hence
    // greater and not equal.
    EXPECT_GT(voices, 71424);

    // The audio frame runs every 3 ms of virtual time.
    const uint64_t before = host::audioFramesMixed();
    // 30 ms of timer ticks at 3 ms a frame make 10 frames.
    host::advanceTime(OS_TIMER_CLOCK / 1000 * 30);
    EXPECT_EQ(host::audioFramesMixed() - before, 10u);

    gSoundDevice->kill();
    EXPECT_FALSE(host::aiInitialized());
    EXPECT_FALSE(host::mixInitialized());
    EXPECT_FALSE(host::axartInitialized());
    EXPECT_FALSE(wiiSoundDevice.isStarted());
    // The engine's reload: a second start after the stop takes everything again.
    ASSERT_TRUE(gSoundDevice->init());
    EXPECT_TRUE(host::aiInitialized() && host::mixInitialized() && host::axartInitialized());
    // Allocating and loading a sample shows that the sample heap and the buffer pool work again
    // after the restart, beyond the libraries' flags.
    CWiiSampleBuffer* b = resident(shortSample());
    ASSERT_NE(b, nullptr);
    EXPECT_GT(usedHeap(), 0);
}

TEST_F(SoundDeviceTest, TheConsolesSoundModeChoosesTheLibrariesModes) {
    // Mono has no AX mode of its own here: the "0" row expects AX in stereo and leaves the downmix
    // to MIX.
    const struct {
        const char* setting;
        u32 axMode, mixMode;
    } modes[] = {
        {"0", AX_MODE_STEREO, MIX_SOUND_MODE_MONO},
        {"1", AX_MODE_STEREO, MIX_SOUND_MODE_STEREO},
        {"2", AX_MODE_SURROUND, MIX_SOUND_MODE_SURROUND},
    };
    for (const auto& m : modes) {
        // The setting is read at init, so every row needs its own stop and start.
        gSoundDevice->kill();
        // Another mode first, so that each row shows a change.
        AXSetMode(m.axMode == AX_MODE_STEREO ? AX_MODE_SURROUND : AX_MODE_STEREO);
        // 99 is none of the modes the rows expect, so a start that left MIX alone would show.
        MIXSetSoundMode(99);
        host::setSetting("SOUND_MODE", m.setting);
        ASSERT_TRUE(gSoundDevice->init());
        EXPECT_EQ(AXGetMode(), m.axMode) << m.setting;
        EXPECT_EQ(MIXGetSoundMode(), m.mixMode) << m.setting;
    }
}

TEST(SoundDeviceStart, WithoutRoomForTheSampleHeapTheStartIsFatal) {
    // The statement runs in a child process, so neither the filled arena nor the fatal exit
    // reaches the other tests. A plain TEST is used because the fixture would already have started
    // the device. The expected text is a regular expression, hence the escaped brackets.
    EXPECT_EXIT(
        {
            // MEM2 filled up to less than the heap's 4 MiB.
            while (ourMemAlign2(32, 1 << 20)) {}
            while (ourMemAlign2(32, 4096)) {}
            wiiSoundDevice.init();
        },
        testing::ExitedWithCode(host::kExitFatal),
        "Msg: \\[CWiiSoundDevice::init\\] Unable to allocate sample heap.\nFile: st_wiisound\nLine: 1917\n");
}

TEST(SoundDeviceStart, WithoutRoomForTheLibraryMemoryTheStartIsFatal) {
    // The order inside init matters: the sample heap's records must still fit in the 40,000-byte
    // hole, so that the start gets past the heap and fails at the library memory, which needs
    // 71,424 bytes in one piece.
    EXPECT_EXIT(
        {
            fillMem1LeavingRoomForTheSampleHeapsRecords();
            wiiSoundDevice.init();
        },
        testing::ExitedWithCode(host::kExitFatal),
        "Msg: \\[CWiiSoundDevice::init\\] Unable to allocate AX library memory.\nFile: st_wiisound\nLine: "
        "1929\n");
}

TEST(SoundDeviceStop, KillSoundImmediatelyIsSafeBeforeTheStartAndTwice) {
    // The test means something only if the device is stopped at this point, so earlier tests must
    // have shut it down.
    ASSERT_FALSE(wiiSoundDevice.isStarted());
    killSoundImmediately();
    ASSERT_TRUE(gSoundDevice->init());
    killSoundImmediately();
    EXPECT_FALSE(wiiSoundDevice.isStarted());
    EXPECT_FALSE(host::mixInitialized());
    // This call meets a device that the same function has already stopped, where the first one met
    // a device that had not been started.
    killSoundImmediately();
    EXPECT_FALSE(wiiSoundDevice.isStarted());
}

TEST(SoundDeviceStop, KillSoundImmediatelyIsSafeFromTheFatalReportOfAHalfDoneStart) {
    // The report stops the sound while the start has taken the sample heap
    // but not the library memory.
    EXPECT_EXIT(
        {
            gtfoErrorBoxHook = [](const char*, const char*, int) {
                // The hook runs in the middle of init, so the first call has to undo a partial
                // start and the second finds that already done. The process must still go on to
                // its fatal exit code. The hook is set in the child process and needs no
                // restoring.
                killSoundImmediately();
                killSoundImmediately();
            };
            fillMem1LeavingRoomForTheSampleHeapsRecords();
            wiiSoundDevice.init();
        },
        testing::ExitedWithCode(host::kExitFatal), "Unable to allocate AX library memory");
}

TEST_F(SoundDeviceTest, BuffersAreRefusedForOtherFormatsAndRatesAndWhenThePoolIsFull) {
    const DspAdpcmSample s = shortSample();
    // 160 bytes is the data size of the 280-sample tone. Only type 2 at exactly 32000 Hz passes.
    // For a stream, 1 byte is the smallest size taken, and 0x400000, the whole empty heap, the
    // largest.
    const struct {
        int type, rate, bytes;
        bool stream, accepted;
    } cases[] = {
        {2, 32000, 160, false, true},      {2, 48000, 160, false, false},
        {2, 31999, 160, false, false},     {1, 32000, 160, false, false},
        {5, 32000, 160, false, false},     {2, 32000, 0, true, false},
        {2, 32000, 1, true, true},         {2, 32000, 0x400000, true, true},
        {2, 32000, 0x400001, true, false}, // more than the heap
    };
    for (const auto& c : cases) {
        CSampleFormat f = adpcmFormat(s, c.rate);
        f.formatType = c.type;
        CSampleBuffer* b = gSoundDevice->allocateSample(&f, c.bytes, c.stream);
        EXPECT_EQ(b != nullptr, c.accepted) << c.type << " " << c.rate << " " << c.bytes;
        // Refused cases pass null here, which releaseSample has to accept. Accepted ones must go
        // back before the next row, since the 4 MiB row needs the whole heap.
        gSoundDevice->releaseSample(b);
    }
    EXPECT_EQ(usedHeap(), 0);

    CSampleFormat f = adpcmFormat(s);
    std::vector<CSampleBuffer*> all;
    // 256 buffers of 32 bytes take about 8 KiB of the 4 MiB heap, so the refusal that follows
    // comes from the pool's count and not from lack of memory.
    for (int i = 0; i < 256; ++i) {
        all.push_back(gSoundDevice->allocateSample(&f, 32, true));
        ASSERT_NE(all.back(), nullptr) << i;
    }
    EXPECT_EQ(gSoundDevice->allocateSample(&f, 32, true), nullptr) << "the 257th buffer";
    gSoundDevice->releaseSample(all[17]);
    // Slot 17 is the one free entry, so the same pointer must come back.
    EXPECT_EQ(gSoundDevice->allocateSample(&f, 32, true), all[17]) << "a released buffer is free again";
}

TEST_F(SoundDeviceTest, AResidentBufferMustHoldItsHeadersAddresses) {
    // 32 bytes hold nibbles 0 to 63, in frames of 16 whose first two are the
    // frame's header.
    const struct {
        // The first and last nibble, both inclusive: 63 is the last that fits and a range of one
        // nibble will do. The start may fall on a frame header, as the row from 0 shows, but the
        // end may not: 48 and 49 are the header of the fourth frame, 50 is its first sample.
        uint32_t sa, ea;
        bool accepted;
    } cases[] = {
        {2, 63, true},  {2, 64, false}, {63, 63, true}, {40, 39, false},         {0, 2, true},
        {2, 48, false}, {2, 49, false}, {2, 50, true},  {2, 0xFFFFFFFFu, false},
    };
    for (const auto& c : cases) {
        DspAdpcmSample s = shortSample(28);
        s.header.sa = c.sa;
        s.header.ea = c.ea;
        // adpcmFormat copies the encoded header bytes, not the struct, so the changed addresses
        // must be written into them before the format is made.
        testsupport::writeDspAdpcmHeader(s.header, s.deviceHeader);
        CSampleFormat f = adpcmFormat(s);
        CSampleBuffer* b = gSoundDevice->allocateSample(&f, 32, false);
        EXPECT_EQ(b != nullptr, c.accepted) << c.sa << ".." << c.ea;
        // b is null when the row was refused.
        gSoundDevice->releaseSample(b);
        // A stream plays its own ring, whatever the header says.
        b = gSoundDevice->allocateSample(&f, 32, true);
        EXPECT_NE(b, nullptr);
        gSoundDevice->releaseSample(b);
    }
    EXPECT_EQ(usedHeap(), 0) << "a refused buffer keeps no memory";
}

TEST_F(SoundDeviceTest, NibbleAddressesCountFromPhysicalZero) {
    const DspAdpcmSample s = shortSample();
    CSampleFormat f = adpcmFormat(s);
    auto* b = static_cast<CWiiSampleBuffer*>(gSoundDevice->allocateSample(&f, 65536, true));
    ASSERT_NE(b, nullptr);
    // The sample heap lies in MEM2, whose physical addresses start at 0x10000000.
    const uint32_t arena = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b->memory));
    ASSERT_GE(arena, 0x50000000u);
    // Taking 0x40000000 from the arena's address gives the physical one, and each byte holds two
    // nibbles: an arena at 0x50000000 is physical 0x10000000 and nibble 0x20000000.
    const uint32_t n = (arena - 0x40000000u) * 2;
    const struct {
        // Index -1 means the whole ring, 0 and 1 its halves of 32768 bytes, or 65536 nibbles. The
        // plain range ends one past its last nibble. The inner one skips the two header nibbles at
        // the front and ends on the last nibble itself.
        int index;
        bool inner;
        uint32_t start, end;
    } cases[] = {
        {-1, false, n, n + 131072},  {-1, true, n + 2, n + 131071},     {0, false, n, n + 65536},
        {0, true, n + 2, n + 65535}, {1, false, n + 65536, n + 131072}, {1, true, n + 65538, n + 131071},
    };
    for (const auto& c : cases) {
        unsigned int start = 0, end = 0;
        b->getNibbles(&start, &end, c.inner, c.index);
        EXPECT_EQ(start, c.start) << c.index << " " << c.inner;
        EXPECT_EQ(end, c.end) << c.index << " " << c.inner;
    }
}

TEST_F(SoundDeviceTest, ALoadThatWouldWritePastItsBufferIsRefused) {
    const DspAdpcmSample s = shortSample();
    CSampleFormat f = adpcmFormat(s);
    auto* b = static_cast<CWiiSampleBuffer*>(gSoundDevice->allocateSample(&f, 64, true));
    ASSERT_NE(b, nullptr);
    // The source holds more than the largest request, so a refused 65 is due to the 64-byte buffer
    // and not to a stream that ran short.
    std::vector<uint8_t> bytes(128, 0x5A);
    const struct {
        int size;
        int result;
    } streamCases[] = {
        {64, CSampleBuffer::kLoadDone}, {65, CSampleBuffer::kLoadFailed}, {-1, CSampleBuffer::kLoadFailed}};
    for (const auto& c : streamCases) {
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(b->beginSampleLoad(in, c.size), c.result) << c.size;
    }
    SFileInfo file{};
    std::strcpy(file.name, "sound\\none.smp");
    SSampleAsyncLoadInfo info;
    const struct {
        // The ring holds 64 bytes. 33 at 32 and 1 at 64 both end at 65, and 0 at 65 writes nothing
        // but starts outside. 8 at -8 ends at 0, so a test of the end alone would pass it.
        // 0x7FFFFFFF + 1 does not fit in a 32-bit int, so the sum cannot simply be compared with
        // the size.
        int size, destination;
    } fileCases[] = {{33, 32}, {1, 64}, {0, 65}, {-1, 0}, {8, -8}, {0x7FFFFFFF, 1}};
    for (const auto& c : fileCases) {
        EXPECT_EQ(b->beginSampleLoad(&file, 0, c.size, c.destination, &info), CSampleBuffer::kLoadFailed)
            << c.size << " at " << c.destination;
        // The refusal must not depend on a load record being there.
        EXPECT_EQ(b->beginSampleLoad(&file, 0, c.size, c.destination, nullptr), CSampleBuffer::kLoadFailed)
            << c.size << " at " << c.destination;
    }
}

TEST_F(SoundDeviceTest, TheNinetySeventhVoiceIsRefused) {
    CWiiSampleBuffer* b = resident(shortSample());
    ASSERT_NE(b, nullptr);
    std::vector<CVoice*> voices;
    // All the voices share one buffer, so the limit met is the voices' own. A new voice is in the
    // allocated state alone, even though its buffer is already loaded.
    for (int i = 0; i < 96; ++i) {
        voices.push_back(gSoundDevice->allocateVoice(b, false, false));
        ASSERT_NE(voices.back(), nullptr) << i;
        EXPECT_EQ(voices.back()->getState(), CVoice::kStateAllocated);
    }
    EXPECT_EQ(host::axVoicesInUse(), 96u);
    EXPECT_EQ(gSoundDevice->allocateVoice(b, false, false), nullptr);
    for (CVoice* v : voices) gSoundDevice->releaseVoice(v);
    EXPECT_EQ(host::axVoicesInUse(), 0u);
    // A buffer without memory gets no voice.
    CWiiSampleBuffer empty;
    EXPECT_EQ(gSoundDevice->allocateVoice(&empty, false, false), nullptr);
}

TEST_F(SoundDeviceTest, AVoiceWaitsForItsDataBeforeStarting) {
    const DspAdpcmSample s = shortSample();
    CSampleFormat f = adpcmFormat(s);
    // A stream without data.
    CSampleBuffer* ring = gSoundDevice->allocateSample(&f, 65536, true);
    CVoice* streamVoice = gSoundDevice->allocateVoice(ring, true, false);
    ASSERT_NE(streamVoice, nullptr);
    EXPECT_TRUE(streamVoice->getStreamMode());
    // start() reports success although nothing plays yet: it records the wish as start pending.
    // The exact comparison below also shows that the playing flag is not set.
    EXPECT_TRUE(streamVoice->start());
    EXPECT_EQ(streamVoice->getState(), CVoice::kStateAllocated | CVoice::kStateStartPending);
    // A demand buffer whose load is still under way.
    CSampleBuffer* demand = gSoundDevice->allocateSample(&f, static_cast<int>(s.data.size()), false);
    ASSERT_NE(demand, nullptr);
    CVoice* demandVoice = gSoundDevice->allocateVoice(demand, false, false);
    EXPECT_TRUE(demandVoice->start());
    EXPECT_EQ(demandVoice->getState(), CVoice::kStateAllocated | CVoice::kStateStartPending);
    // Once loaded it starts.
    CInStreamMemory in(s.data.data(), static_cast<int>(s.data.size()));
    ASSERT_EQ(demand->beginSampleLoad(in, static_cast<int>(s.data.size())), CSampleBuffer::kLoadDone);
    // The voice is started a second time once its data is there, as the engine does for a pending
    // voice. The pending flag must then be gone, which is why the whole state is compared.
    EXPECT_TRUE(demandVoice->start());
    EXPECT_EQ(demandVoice->getState(),
              CVoice::kStateAllocated | CVoice::kStateHasData | CVoice::kStatePlaying);
}

TEST_F(SoundDeviceTest, PauseAndResumeStopAndRunTheLibraryVoice) {
    // 2800 samples last a little over 29 audio frames, so the voice cannot run out during the few
    // frames mixed here.
    CWiiSampleBuffer* b = resident(shortSample(2800));
    CWiiVoice* v = started(b);
    ASSERT_TRUE(start(v));
    ASSERT_TRUE(v->pause(true));
    EXPECT_EQ(AXGetVoiceState(v->axVoice), AX_PB_STATE_STOP);
    EXPECT_TRUE(v->getState() & CVoice::kStatePaused);
    // Read after the pause and before more frames are mixed: the same address serves to show that
    // the voice stood still and, later, that it moved on.
    const u32 at = AXGetVoiceCurrentAddr(v->axVoice);
    host::mixAudioFrames(3);
    EXPECT_EQ(AXGetVoiceCurrentAddr(v->axVoice), at) << "a paused voice does not move";
    ASSERT_TRUE(v->pause(false));
    EXPECT_EQ(AXGetVoiceState(v->axVoice), AX_PB_STATE_RUN);
    EXPECT_FALSE(v->getState() & CVoice::kStatePaused);
    host::mixAudioFrames(1);
    EXPECT_NE(AXGetVoiceCurrentAddr(v->axVoice), at);
    // stop() sets the finished flag at once, without a device step, and from then on a resume is
    // refused.
    ASSERT_TRUE(v->stop());
    EXPECT_TRUE(v->getState() & CVoice::kStateFinished);
    EXPECT_FALSE(v->pause(false)) << "a finished voice cannot be resumed";
}

TEST_F(SoundDeviceTest, AVoiceTheLibraryTakesAwayEndsFinishedAndIsFreedOnce) {
    CWiiSampleBuffer* b = resident(shortSample(2800));
    CWiiVoice* taken = started(b);
    ASSERT_TRUE(start(taken));
    // Remembered here because the device clears the voice's own pointer when the library takes the
    // voice away.
    AXVPB* library = taken->axVoice;
    host::axTakeVoiceAway(library);
    // One tick of virtual time is enough to let the pending callback run; before that the voice
    // would still hold its pointer.
    host::advanceTime(1); // the callback comes at interrupt level
    EXPECT_EQ(taken->axVoice, nullptr);
    EXPECT_TRUE(taken->getState() & CVoice::kStateFinished);
    EXPECT_EQ(host::axVoicesInUse(), 0u);
    // The library hands the same voice to someone else; releasing the first
    // voice leaves it alone.
    CWiiVoice* next = started(b);
    // The rest of the test depends on the library reusing the same voice. If it handed out
    // another, the release below would prove nothing.
    ASSERT_EQ(next->axVoice, library);
    ASSERT_TRUE(start(next));
    // taken no longer holds a library voice. If its release freed the old one all the same, next
    // would lose the voice it is playing on, and the count below would fall to 0.
    gSoundDevice->releaseVoice(taken);
    EXPECT_EQ(host::axVoicesInUse(), 1u);
    EXPECT_EQ(AXGetVoiceState(library), AX_PB_STATE_RUN);
    EXPECT_EQ(taken->getState(), 0u);
}

TEST(VoiceConversions, VolumesBecomeTenthsOfADecibel) {
    // The result is in tenths of a decibel with 16 fraction bits. Between the ends the values
    // follow 100 * log10(volume) with the fraction cut off: 0.5 gives -30.1 and so -30, 0.001234
    // gives -290.9 and so -290. From 1.0 up the result jumps to +6 dB, which is why tests wanting
    // unity gain use 0.999. Zero, negative volumes and NaN take the floor of -904.
    const struct {
        float volume;
        int tenths;
    } cases[] = {
        {2.0f, 60},   {1.0f, 60},    {0.999f, 0},
        {0.5f, -30},  {0.25f, -60},  {0.001234f, -290},
        {0.0f, -904}, {-1.0f, -904}, {std::numeric_limits<float>::quiet_NaN(), -904},
    };
    for (const auto& c : cases)
        EXPECT_EQ(volumeFloatToIntegerDecibels(c.volume), c.tenths * 65536) << c.volume;
}

TEST(VoiceConversions, FrequencyRatiosBecomeCents) {
    // Cents are 1200 * log2(ratio), cut towards zero and held in 16.16 fixed point: 63 gives
    // 7172.7 and so 7172, 0.0157 gives -7191.7 and so -7191. The range ends at six octaves either
    // way, 7200 cents or a ratio of 64. NaN means no change of pitch.
    const struct {
        float ratio;
        int cents;
    } cases[] = {
        {2.0f, 1200},     {0.5f, -1200},
        {1.0f, 0},        {64.0f, 7200},
        {63.0f, 7172},    {100.0f, 7200},
        {0.01f, -7200},   {1.0f / 64.0f, -7200},
        {0.0157f, -7191}, {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(pitchFloatToIntegerCents(c.ratio), c.cents * 65536) << c.ratio;
}

TEST_F(SoundDeviceTest, ListenersBeyondTheCountOrBelowZeroAreLeftAlone) {
    // Eight listeners is the limit. A larger count is ignored as a whole, not cut down to 8.
    gSoundDevice->setListenerCount(9);
    EXPECT_EQ(wiiSoundDevice.getListenerCount(), 1);
    gSoundDevice->setListenerCount(8);
    EXPECT_EQ(wiiSoundDevice.getListenerCount(), 8);
    // Raising the count also switches the added listeners on.
    EXPECT_TRUE(wiiSoundDevice.getListener(7).enabled);
    gSoundDevice->setListenerCount(1);
    const CVector p(1, 2, 3);
    // Slot 3 exists, as the count of 8 above showed, but lies beyond the present count of 1, so
    // the call must leave it untouched.
    gSoundDevice->setListener(&p, nullptr, nullptr, 3);
    gSoundDevice->setListener(&p, nullptr, nullptr, -1);
    gSoundDevice->setListenerEnabled(false, -1);
    gSoundDevice->setListenerEnabled(false, 1);
    // No device step has run since the count was changed, so this also shows that changing the
    // count does not raise the flag.
    EXPECT_FALSE(wiiSoundDevice.haveListenersChanged());
    EXPECT_EQ(wiiSoundDevice.getListenerCount(), 1);
    EXPECT_TRUE(wiiSoundDevice.getListener(0).enabled);
    EXPECT_EQ(wiiSoundDevice.getListener(3).position.x, 0.0f);
    gSoundDevice->setListener(&p, nullptr, nullptr, 0);
    EXPECT_TRUE(wiiSoundDevice.haveListenersChanged());
    EXPECT_EQ(wiiSoundDevice.getListener(0).position.z, 3.0f);
    gSoundDevice->process(0.016f);
    EXPECT_FALSE(wiiSoundDevice.haveListenersChanged()) << "cleared by the device's step";
}

TEST_F(SoundDeviceTest, MinimumAndMaximumDistancesMustBeOrdered) {
    CWiiSampleBuffer* b = resident(shortSample());
    CVoice* v = gSoundDevice->allocateVoice(b, false, false);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The maximum must be strictly greater than the minimum, and the minimum must not be negative.
    // The NaN rows need a check that accepts good values: one that rejects on max <= min would let
    // them through, since every such comparison with NaN is false.
    const struct {
        float min, max;
        bool accepted;
    } cases[] = {{5, 5, false}, {5, 5.001f, true}, {5, 4, false},   {-0.001f, 5, false},
                 {0, 5, true},  {0, -1, false},    {nan, 5, false}, {0, nan, false}};
    for (const auto& c : cases)
        EXPECT_EQ(v->setMinMaxDist(c.min, c.max), c.accepted) << c.min << " " << c.max;
}

// The 3-D articulator's distance and angle for a spatial voice.
class SpatialTest : public SoundDeviceTest {
protected:
    // Every call takes a new buffer from the pool, and the caller releases just the voice. The
    // position is left to the test.
    CWiiVoice* spatialVoice(float minDist, float maxDist) {
        CWiiSampleBuffer* b = resident(shortSample());
        auto* v = static_cast<CWiiVoice*>(gSoundDevice->allocateVoice(b, false, false));
        v->setSpatialMode(true);
        EXPECT_TRUE(v->setMinMaxDist(minDist, maxDist));
        return v;
    }
    static void listener(int index, const CVector& at, bool enabled = true) {
        // The index must be below the listener count, or both calls are ignored, so a test raises
        // the count first.
        gSoundDevice->setListener(&at, nullptr, nullptr, index);
        gSoundDevice->setListenerEnabled(enabled, index);
    }
};

TEST_F(SpatialTest, DistanceFollowsTheNearestListenersAverage) {
    // The value is ((d - min) / (max - min)) squared, from 0.0001 up to 1: at 55 of 10 to 100 it
    // is 0.5 squared. For two listeners the offsets are averaged as vectors. (10, 0, 55) and (-10,
    // 0, 55) give (0, 0, 55) and 0.25, while the mean of the two distances, 55.9, would give 0.26.
    // In the last row, counting the disabled listener would give a mean distance of 32.5.
    const struct {
        const char* what;
        int listeners;
        CVector second;
        bool secondEnabled;
        CVector voice;
        float dist;
    } cases[] = {
        {"inside the minimum", 1, {}, true, {0, 0, 9.9f}, 0.0001f},
        {"at the minimum", 1, {}, true, {0, 0, 10}, 0.0001f},
        {"half-way", 1, {}, true, {0, 0, 55}, 0.25f},
        {"at the maximum", 1, {}, true, {0, 0, 100}, 1.0f},
        {"beyond every listener", 2, {0, 0, 300}, true, {0, 0, -150}, 1.0f},
        {"two listeners averaged", 2, {20, 0, 0}, true, {10, 0, 55}, 0.25f},
        {"a disabled listener counts not", 2, {0, 0, 45}, false, {0, 0, 55}, 0.25f},
    };
    for (const auto& c : cases) {
        gSoundDevice->setListenerCount(c.listeners);
        // Follows the count, since a listener beyond it would be ignored.
        if (c.listeners > 1) listener(1, c.second, c.secondEnabled);
        CWiiVoice* v = spatialVoice(10, 100);
        v->setPosition(c.voice);
        v->spatialize();
        EXPECT_FLOAT_EQ(v->placement.dist, c.dist) << c.what;
        // Spatializing raises the placement's update field and clears the voice's own dirty flag.
        EXPECT_EQ(v->placement.update, 1u) << c.what;
        EXPECT_FALSE(v->spatialDirty);
        gSoundDevice->releaseVoice(v);
    }
}

TEST_F(SpatialTest, TheAngleIsTheHeadingInTheListenersFrame) {
    CWiiVoice* v = spatialVoice(1, 100);
    v->setPosition(CVector(30, 0, 0));
    v->spatialize();
    // A quarter turn, pi / 2: the default listener looks along +z, so +x lies to its right.
    EXPECT_NEAR(v->placement.hAngle, 1.5707964f, 1e-6f) << "to the right";
    // The listener turned to face +x: the voice is straight ahead.
    CMatrix facingX;
    facingX.identity();
    facingX.setupToLookInDirection(CVector(1, 0, 0));
    // Null arguments leave the listener's other values as they were, so it stays at the origin and
    // only turns.
    gSoundDevice->setListener(nullptr, nullptr, &facingX, 0);
    v->spatialize();
    EXPECT_NEAR(v->placement.hAngle, 0.0f, 1e-6f);
}

TEST_F(SpatialTest, AHugeMaximumDistanceStillCountsTheListener) {
    // The square of the maximum distance is far beyond any integer: the voice
    // is well inside it and near the minimum.
    CWiiVoice* v = spatialVoice(0, 1e30f);
    v->setPosition(CVector(0, 0, 1000));
    v->spatialize();
    EXPECT_LT(v->placement.dist, 0.001f);
}

TEST_F(SpatialTest, ADirtyOrMovedListenerRespatializesAtTheStep) {
    CWiiVoice* v = spatialVoice(10, 100);
    v->setSpeakerVolumes(kMainOnly, 5);
    v->setPosition(CVector(0, 0, 55));
    ASSERT_TRUE(start(v));
    // This test does not call spatialize() itself: the position set above marked the voice dirty,
    // and the device's step brings the placement up to date.
    gSoundDevice->process(0.016f);
    EXPECT_FLOAT_EQ(v->placement.dist, 0.25f);
    // The voice has not moved. The listener now stands 10 away from it, exactly the minimum
    // distance, so the value falls to its floor.
    const CVector moved(0, 0, 45);
    gSoundDevice->setListener(&moved, nullptr, nullptr, 0);
    gSoundDevice->process(0.016f);
    EXPECT_FLOAT_EQ(v->placement.dist, 0.0001f);
}

// Background loads: the target is zeroed first, the completion marks the
// buffer loaded and calls the record's callback; the last piece of a stream
// tells its voice where to stop; releasing the buffer cancels its read.
int sLoaded;
void countLoaded(void* user) {
    // Adds the value behind the user pointer, so a total of 1 shows both that the callback ran
    // once and that it was given the right pointer.
    sLoaded += *static_cast<int*>(user);
}

TEST_F(SoundDeviceTest, BackgroundLoadsLandCancelAndMarkTheStreamsEnd) {
    testsupport::TestDisc disc("deviceloads");
    disc.write("sound\\data.bin", std::string(40000, '\x5A'));
    disc.mount();
    SFileInfo file{};
    std::strcpy(file.name, "sound\\data.bin");
    const DspAdpcmSample s = shortSample();
    CSampleFormat f = adpcmFormat(s);
    auto* b = static_cast<CWiiSampleBuffer*>(gSoundDevice->allocateSample(&f, 65536, true));
    ASSERT_NE(b, nullptr);
    auto* v = static_cast<CWiiVoice*>(gSoundDevice->allocateVoice(b, true, false));
    ASSERT_NE(v, nullptr);
    // A fill that is neither zero nor the file's 0x5A, so that cleared, loaded and untouched bytes
    // can be told apart.
    std::memset(b->memory, 0xEE, 65536);
    // The completion reads this through info.user, so it has to outlive the loads.
    int one = 1;
    sLoaded = 0;
    SSampleAsyncLoadInfo info;
    info.loadedCallback = countLoaded;
    info.user = &one;
    // Marks the read as the stream's end, from which the voice learns where to stop.
    info.lastPiece = true;
    ASSERT_EQ(b->beginSampleLoad(&file, 0, 100, 32768, &info), CSampleBuffer::kLoadUnderWay);
    EXPECT_EQ(b->getState(), CSampleBuffer::kStateLoading);
    EXPECT_EQ(b->memory[32768], 0) << "zeroed before the read";
    EXPECT_EQ(b->memory[32768 + 100], 0xEE) << "and nothing beyond it";
    // Refused although it aims at the other half of the ring: the limit is one read for the whole
    // buffer.
    EXPECT_EQ(b->beginSampleLoad(&file, 0, 100, 0, &info), CSampleBuffer::kLoadFailed)
        << "one read at a time";
    unsigned int ringStart = 0, ringEnd = 0;
    b->getNibbles(&ringStart, &ringEnd, false, -1);
    // Byte 32768 is where the second half begins, hence index 1. The end address is the last
    // nibble loaded, counted from the ring's start: (32768 + 100) * 2 - 1 = 65735.
    EXPECT_EQ(v->lastBufferIndex, 1);
    EXPECT_EQ(v->endAddress, ringStart + (32768 + 100) * 2 - 1);
    // The bound keeps a load that does not complete from hanging the test; it then fails on the
    // count below.
    for (int i = 0; i < 100000 && sLoaded == 0; ++i) gAsyncLoadManager->process();
    EXPECT_EQ(sLoaded, 1);
    EXPECT_EQ(b->getState(), CSampleBuffer::kStateLoaded);
    EXPECT_EQ(b->memory[32768 + 99], 0x5A);
    EXPECT_TRUE(v->getState() & CVoice::kStateHasData) << "the attached voice was handed the data";

    // A read in flight is cancelled by the release.
    info.lastPiece = false;
    ASSERT_EQ(b->beginSampleLoad(&file, 0, 30000, 0, &info), CSampleBuffer::kLoadUnderWay);
    // The voice goes before the buffer it plays from, and the buffer goes while its read is still
    // pending.
    gSoundDevice->releaseVoice(v);
    gSoundDevice->releaseSample(b);
    EXPECT_EQ(gAsyncLoadManager->getPendingCount(), 0);
    // Gives a completion that slipped past the cancel time to show itself. It would write into
    // memory the buffer no longer owns and raise the count to 2.
    for (int i = 0; i < 1000; ++i) gAsyncLoadManager->process();
    EXPECT_EQ(sLoaded, 1) << "no completion after the release";
    EXPECT_EQ(usedHeap(), 0);
}

// What the debug panel's helpers hand the renderer.
struct SDrawn {
    std::string what;
    // Texts are recorded with a width and height of 0, since their hook is given no size.
    int x, y, width, height;
};
// At file scope because the drawing hooks below capture nothing. PanelTest empties it before each
// test.
std::vector<SDrawn> sDrawn;

class PanelTest : public SoundDeviceTest {
protected:
    void SetUp() override {
        SoundDeviceTest::SetUp();
        sDrawn.clear();
        // Saved before the hooks are replaced. The handlers are global, so without the restore in
        // TearDown later tests would go on drawing into sDrawn.
        saved = gSoundDebugDraw;
        gSoundDebugDraw.text = [](CDisplayList*, int x, int y, CBitFont*, unsigned int, unsigned int,
                                  const char* t) {
            sDrawn.push_back({t, x, y, 0, 0});
        };
        gSoundDebugDraw.box = [](CDisplayList*, int x, int y, int w, int h, unsigned int) {
            sDrawn.push_back({"box", x, y, w, h});
        };
        gSoundDebugDraw.fill = [](CDisplayList*, int x, int y, int w, int h, unsigned int) {
            sDrawn.push_back({"fill", x, y, w, h});
        };
    }
    void TearDown() override {
        gSoundDebugDraw = saved;
        SoundDeviceTest::TearDown();
    }
    static bool drew(const std::string& text) {
        // Compares whole strings, so a label and its value must be drawn as separate texts to be
        // found.
        for (const SDrawn& d : sDrawn)
            if (d.what == text) return true;
        return false;
    }
    SSoundDebugDrawHandlers saved;
};

TEST_F(PanelTest, TheDeviceListsItsBuffersVoicesAndOverruns) {
    CWiiSampleBuffer* b = resident(shortSample());
    ASSERT_NE(resident(shortSample()), nullptr);
    ASSERT_NE(gSoundDevice->allocateVoice(b, false, false), nullptr);
    // The larger overrun comes first, so that the last one (3000) and the greatest (5000) differ
    // and the panel cannot show one for the other.
    host::axExceedNextFrame(5000);
    host::mixAudioFrames(1);
    host::axExceedNextFrame(3000);
    host::mixAudioFrames(1);
    // No display list is needed, as the replaced hooks do not touch it.
    gSoundDevice->renderDebug(nullptr);
    for (const char* line : {"Device", "Allocated samples", "2 (of 256)", "Allocated voices", "1 (of 96)",
                             "DSP", "Cycles", "Max Cycles", "Exceeded Last", "3000", "Exceeded Max", "5000"})
        EXPECT_TRUE(drew(line)) << line;
}

TEST_F(PanelTest, AGaugeFillsItsClampedValueInWholePixels) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The gauge is 10 pixels wide, and the clamped value times 10 is rounded to the nearest pixel:
    // 0.049 gives 0.49 and no fill, 0.051 gives 0.51 and one pixel, 0.999 gives 9.99 and all ten.
    // NaN counts as empty.
    const struct {
        float value;
        int filled; // 0: no fill drawn
    } cases[] = {{-1, 0}, {0, 0}, {0.049f, 0}, {0.051f, 1}, {0.5f, 5}, {0.999f, 10}, {1.5f, 10}, {nan, 0}};
    for (const auto& c : cases) {
        sDrawn.clear();
        gSoundDevice->renderGauge(nullptr, 4, 6, 10, 3, c.value, 0xFFFFFFFFu);
        // The frame is drawn first whatever the value. A fill of zero width is left out
        // altogether, so the number of calls tells the two cases apart.
        ASSERT_GE(sDrawn.size(), 1u);
        EXPECT_EQ(sDrawn[0].what, "box");
        EXPECT_EQ(sDrawn[0].width, 10);
        if (c.filled == 0) {
            EXPECT_EQ(sDrawn.size(), 1u) << c.value;
        } else {
            ASSERT_EQ(sDrawn.size(), 2u) << c.value;
            EXPECT_EQ(sDrawn[1].width, c.filled) << c.value;
            EXPECT_EQ(sDrawn[1].height, 3);
        }
    }
}

} // namespace
} // namespace sound_wiisound_test

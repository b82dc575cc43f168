// The Wii Remote speakers as the game drives them: cues started with
// controller-speaker bits through the sound engine on the console device.

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "sdk/host.h"
#include "sdk/host_audio.h"
#include "sdk/host_input.h"
#include "sdk/os.h"
#include "sdk/wpad.h"
#include "sound/st_sample_cache.h"
#include "sound/st_sound_engine.h"
#include "sound/st_sound_handles.h"
#include "sound/st_wiisound.h"
#include "tools/formats/dsp_adpcm_encoder.h"
#include "tools/formats/smp_writer.h"
#include "tools/formats/snb_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace sound_remote_speaker_engine_test {
namespace {

// Starts cues with controller-speaker bits and follows them through the sound engine to the
// remotes, watching the event log, packet counts, audio rings and the speaker's enabled state. The
// fixture puts the console sound device in place of the current one, caches two samples and loads
// a bank whose cues use them. An engine step makes the speaker follow the state of the sounds, and
// advancing the host's time lets packets flow, so the tests alternate the two. The speaker bits
// number remotes from 1, whereas the host calls and the log number them from 0.
constexpr OSTime kMillisecond = OS_TIMER_CLOCK / 1000;
// In seconds, for the engine's step; the host's time is advanced separately, in ticks.
constexpr float kFrame = 1.0f / 60;

class EngineRemoteSpeakerTest : public testing::Test {
protected:
    void SetUp() override {
        host::resetInput();
        for (int k = 0; k < 4; ++k) host::connectRemote(k, false);
        host::clearSpeakerPackets();
        saved = gSoundDevice;
        // Swapped in before the engine's init, so that the engine starts on this device.
        gSoundDevice = &wiiSoundDevice;
        ASSERT_TRUE(gSound->init(nullptr, false));
        // A looping tone in a bank of one cue.
        DynamicString error;
        CStrList warnings;
        // 3200 samples at 32000 per second last 0.1 s, the length also given to the cues. The last
        // argument makes this sample loop; the blip below is the same tone without the loop.
        const std::string smp = testsupport::buildSmpFile(testsupport::smpFileOf(
            testsupport::encodeDspAdpcm(testsupport::sinePcm(3200, 300, 9000), 32000, true)));
        // The stream is given a pointer into the string, so the string is a named variable that
        // outlives it.
        CInStreamMemory sample(smp.data(), static_cast<int>(smp.size()));
        ASSERT_GE(gSampleCache->cache(sample, "chime", eSampleCacheStatic, error, warnings), 0)
            << error.c_str();
        const std::string once = testsupport::buildSmpFile(testsupport::smpFileOf(
            testsupport::encodeDspAdpcm(testsupport::sinePcm(3200, 300, 9000), 32000, false)));
        CInStreamMemory blipSample(once.data(), static_cast<int>(once.size()));
        ASSERT_GE(gSampleCache->cache(blipSample, "blip", eSampleCacheStatic, error, warnings), 0)
            << error.c_str();
        testsupport::SnbFile bank;
        bank.channels = testsupport::defaultSnbChannels();
        bank.cues.push_back(testsupport::simpleSnbCue("blip", "blip", 0.1f, false));
        bank.cues.push_back(testsupport::simpleSnbCue("chime", "chime", 0.1f, true));
        const std::string snb = testsupport::buildSnbFile(bank);
        CInStreamMemory in(snb.data(), static_cast<int>(snb.size()));
        // Loaded after both samples are cached under the names its cues use, and before the handle
        // looks up a cue.
        ASSERT_TRUE(gSound->loadBinary(in, error, warnings)) << error.c_str();
        ASSERT_TRUE(chime.cache("chime", true));
        // Leaves the rings with nothing from before the test, which the check for a silent main
        // output depends on.
        host::clearAudioRings();
    }
    void TearDown() override {
        chime.release();
        // The engine is shut down while its own device is still installed; the earlier device
        // comes back afterwards.
        gSound->kill();
        gSoundDevice = saved;
        // Runs before the packets are cleared, so anything still sent in these 10 ms is not
        // counted in the next test.
        host::advanceTime(10 * kMillisecond);
        host::clearSpeakerPackets();
        host::resetInput();
    }

    // The event log of a stretch of the run.
    template <typename F>
    static std::string logOf(F&& f) {
        // Capturing starts before logging is turned on and ends after it is turned off, so the
        // whole log of the call lands in the returned string and not on the terminal.
        testing::internal::CaptureStderr();
        host::setLogToStderr(true);
        f();
        host::setLogToStderr(false);
        return testing::internal::GetCapturedStderr();
    }

    HSound chime;
    CSoundDevice* saved = nullptr;
};

TEST_F(EngineRemoteSpeakerTest, ASoundForRemoteTwoOnlyIsHeardThereAloneUntilItEnds) {
    // The bit for speaker 2 means index 1 below. The "only" bit is what keeps the sound out of the
    // main output.
    HSoundInstance sound = chime.start(nullptr, nullptr, 0, eControllerSpeaker_Only | eControllerSpeaker_2);
    ASSERT_TRUE(sound.isActive());
    const std::string on = logOf([] {
        // The step switches the speaker on; the 200 ms after it give packets time to go out.
        gSound->process(kFrame);
        host::advanceTime(200 * kMillisecond);
    });
    EXPECT_NE(on.find("speaker 1 on result 0"), std::string::npos) << on;
    EXPECT_NE(on.find("speaker 1 play"), std::string::npos) << on;
    for (const int other : {0, 2, 3}) {
        EXPECT_EQ(on.find("speaker " + std::to_string(other)), std::string::npos) << on;
        EXPECT_EQ(host::speakerPackets(other), 0) << other;
    }
    // A loose lower bound of one packet per 10 ms on average.
    EXPECT_GE(host::speakerPackets(1), 20);
    std::vector<s16> main(static_cast<size_t>(host::kAudioRingSamples) * 2);
    // Sized for the largest possible ring, then cut to what was really returned, with two values
    // per stereo pair.
    main.resize(static_cast<size_t>(host::audioMainRing(main.data(), host::kAudioRingSamples)) * 2);
    // Needed because the all-zero test below would also pass on an empty ring.
    ASSERT_FALSE(main.empty());
    EXPECT_TRUE(std::all_of(main.begin(), main.end(), [](s16 s) { return s == 0; }));
    std::vector<s16> remote(static_cast<size_t>(host::kRemoteRingSamples));
    remote.resize(static_cast<size_t>(host::audioRemoteRing(1, remote.data(), host::kRemoteRingSamples)));
    // Well above zero, so the tone itself must have arrived; an empty ring fails here without a
    // check of its own.
    EXPECT_TRUE(std::any_of(remote.begin(), remote.end(), [](s16 s) { return s > 1000; }));

    // Its end switches the speaker off at the next step, and no packet follows.
    ASSERT_TRUE(sound.stop(true));
    // Stopping the sound does not touch the speaker by itself; the following engine step does.
    EXPECT_TRUE(WPADIsSpeakerEnabled(1));
    const std::string off = logOf([] { gSound->process(kFrame); });
    EXPECT_NE(off.find("speaker 1 off"), std::string::npos) << off;
    EXPECT_FALSE(WPADIsSpeakerEnabled(1));
    // Taken after the speaker went off, so any packet sent later would raise the count.
    const int packets = host::speakerPackets(1);
    host::advanceTime(100 * kMillisecond);
    EXPECT_EQ(host::speakerPackets(1), packets);
}

TEST_F(EngineRemoteSpeakerTest, AOneShotThatPlaysToItsEndSwitchesItsRemoteOff) {
    HSound blip;
    ASSERT_TRUE(blip.cache("blip", true));
    HSoundInstance sound = blip.start(nullptr, nullptr, 0, eControllerSpeaker_3);
    ASSERT_TRUE(sound.isActive());
    gSound->process(kFrame);
    host::advanceTime(2 * kMillisecond);
    ASSERT_TRUE(WPADIsSpeakerEnabled(2));
    // The tone lasts 0.1 s: its instance ends within a few frames, and the
    // speaker goes off no later than the step after.
    int frames = 0;
    // The cap of 30 frames, half a second, makes an instance that never ends fail the test instead
    // of hanging it.
    for (; frames < 30 && sound.isActive(); ++frames) {
        // One frame of host time goes with each engine step, so both clocks move at the same rate.
        host::advanceTime(OS_TIMER_CLOCK / 60);
        gSound->process(kFrame);
    }
    ASSERT_FALSE(sound.isActive());
    // At 60 steps a second, 0.1 s is 6 frames; a smaller count would mean the tone was cut off.
    EXPECT_GE(frames, 6);
    // The speaker may go off in the step that ends the instance or in the next, so one more step
    // is allowed.
    if (WPADIsSpeakerEnabled(2)) gSound->process(kFrame);
    EXPECT_FALSE(WPADIsSpeakerEnabled(2));
    EXPECT_FALSE(CWiiSoundDevice::speakerAlarmIsEnabled);
    blip.release();
}

TEST_F(EngineRemoteSpeakerTest, PausingTheSoundSwitchesItsRemoteOffAndResumingOn) {
    // The looping cue does not run out, so the speaker's going off can be put down to the pause,
    // and there is still a sound to resume.
    HSoundInstance sound = chime.start(nullptr, nullptr, 0, eControllerSpeaker_1);
    ASSERT_TRUE(sound.isActive());
    gSound->process(kFrame);
    host::advanceTime(20 * kMillisecond);
    ASSERT_TRUE(WPADIsSpeakerEnabled(0));
    std::string log = logOf([] {
        gSound->pause(true, true);
        // The pause reaches the speaker through this step.
        gSound->process(kFrame);
    });
    EXPECT_NE(log.find("speaker 0 off"), std::string::npos) << log;
    EXPECT_FALSE(WPADIsSpeakerEnabled(0));
    log = logOf([] {
        gSound->pause(false, true);
        gSound->process(kFrame);
        // Gives the resumed sound time to send data, which the "play" entry in the log depends on.
        host::advanceTime(20 * kMillisecond);
    });
    EXPECT_NE(log.find("speaker 0 play"), std::string::npos) << log;
    EXPECT_TRUE(WPADIsSpeakerEnabled(0));
}

} // namespace
} // namespace sound_remote_speaker_engine_test

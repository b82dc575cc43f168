// The Wii Remote speakers: switched on and off by the device step as voices
// take and leave them, and fed by the speaker timer in packets of 40 samples.

#include "tests/sound/wiisound_fixture.h"

#include "sdk/ax.h"
#include "sdk/host_cpu.h"
#include "sdk/host_input.h"
#include "sdk/os.h"
#include "sdk/wpad.h"

#include <algorithm>
#include <string>

namespace sound_remote_speaker_test {
namespace {

using testsupport::DspAdpcmSample;
using testsupport::encodeDspAdpcm;
using testsupport::SoundDeviceTest;

constexpr float kRemote1AndMain[5] = {1, 0, 0, 0, 1};
constexpr float kRemote2Only[5] = {0, 1, 0, 0, 0};
constexpr OSTime kMillisecond = OS_TIMER_CLOCK / 1000;
constexpr float kStep = 1.0f / 60;

class RemoteSpeakerTest : public SoundDeviceTest {
protected:
    void SetUp() override {
        host::resetInput();
        for (int k = 0; k < 4; ++k) host::connectRemote(k, false);
        host::clearSpeakerPackets();
        SoundDeviceTest::SetUp();
    }
    void TearDown() override {
        stopLog();
        SoundDeviceTest::TearDown();
        for (int k = 0; k < 4; ++k)
            if (WPADIsSpeakerEnabled(k)) WPADControlSpeaker(k, WPAD_SPEAKER_OFF, nullptr);
        host::advanceTime(10 * kMillisecond);
        host::clearSpeakerPackets();
        host::resetInput();
    }

    // A looping tone on a started voice with the speaker volumes given.
    CWiiVoice* playTone(const float* speakers) {
        tone = encodeDspAdpcm(testsupport::sinePcm(3200, 300, 9000), 32000, true);
        CWiiSampleBuffer* b = resident(tone);
        EXPECT_NE(b, nullptr);
        CWiiVoice* v = b ? started(b, speakers, true) : nullptr;
        EXPECT_NE(v, nullptr);
        if (v) {
            EXPECT_TRUE(start(v));
        }
        return v;
    }

    // The event log from now on, for reading back.
    void startLog() {
        testing::internal::CaptureStderr();
        host::setLogToStderr(true);
        logging = true;
    }
    std::string stopLog() {
        if (!logging) return {};
        host::setLogToStderr(false);
        logging = false;
        return testing::internal::GetCapturedStderr();
    }

    DspAdpcmSample tone;
    bool logging = false;
};

// The remote samples the library has produced since the rings were emptied
// and those the timer has taken from it.
int remoteSamplesTaken() {
    s16 ring[host::kRemoteRingSamples];
    return host::audioRemoteRing(0, ring, host::kRemoteRingSamples) - AXRmtGetSamplesLeft();
}

TEST_F(RemoteSpeakerTest, AVoiceOnARemoteSwitchesItsSpeakerOnAndThenToPlay) {
    CWiiVoice* v = playTone(kRemote1AndMain);
    ASSERT_NE(v, nullptr);
    startLog();
    gSoundDevice->process(kStep);
    EXPECT_EQ(CWiiSoundDevice::lastRemoteChannels, CWiiVoice::kModeRemote1);
    host::advanceTime(2 * kMillisecond); // the command's completion
    const std::string log = stopLog();
    EXPECT_TRUE(WPADIsSpeakerEnabled(0));
    for (const int other : {1, 2, 3}) EXPECT_FALSE(WPADIsSpeakerEnabled(other)) << other;
    const size_t on = log.find("speaker 0 on\n");
    const size_t result = log.find("speaker 0 on result 0");
    const size_t play = log.find("speaker 0 play\n");
    ASSERT_NE(on, std::string::npos) << log;
    ASSERT_NE(result, std::string::npos) << log;
    ASSERT_NE(play, std::string::npos) << log;
    EXPECT_LT(on, result);
    EXPECT_LT(result, play);
    EXPECT_EQ(log.find("speaker 1"), std::string::npos) << log;
    EXPECT_TRUE(CWiiSoundDevice::speakerInfo[0].firstPacket || host::speakerPackets(0) > 0);
    // A second step with the same set sends nothing more.
    startLog();
    gSoundDevice->process(kStep);
    EXPECT_EQ(stopLog().find("wpad"), std::string::npos);
}

TEST_F(RemoteSpeakerTest, AFailedOnLeavesTheRemoteSilent) {
    host::setSpeakerResult(0, WPAD_ERR_TRANSFER);
    ASSERT_NE(playTone(kRemote1AndMain), nullptr);
    startLog();
    gSoundDevice->process(kStep);
    host::advanceTime(100 * kMillisecond);
    const std::string log = stopLog();
    host::setSpeakerResult(0, 1);
    EXPECT_NE(log.find("speaker 0 on result -3"), std::string::npos) << log;
    EXPECT_EQ(log.find("speaker 0 play"), std::string::npos) << log;
    EXPECT_EQ(host::speakerPackets(0), 0);
}

TEST_F(RemoteSpeakerTest, PacketsFollowTheTimerAndCarryTheEncodedRemoteOutput) {
    ASSERT_NE(playTone(kRemote1AndMain), nullptr);
    // The library's Remote output and the host's ring start together.
    AXRmtAdvancePtr(AXRmtGetSamplesLeft());
    host::clearAudioRings();
    gSoundDevice->process(kStep);

    // Steps shorter than the timer's period: at most one packet each, its
    // block the 40 samples the timer has just taken.
    std::vector<int> blockStarts;
    int alarms = 0;
    OSTime nextAlarm = CWiiSoundDevice::SpeakerAlarm.fire;
    // The clock is peeked: reading it as the program does lets time pass.
    const OSTime end = host::peekTime() + 400 * kMillisecond;
    while (host::peekTime() < end) {
        const int before = host::speakerPackets(0);
        host::advanceTime(kMillisecond);
        while (nextAlarm <= host::peekTime()) {
            ++alarms;
            nextAlarm += CWiiSoundDevice::kSpeakerPeriod;
        }
        const int sent = host::speakerPackets(0) - before;
        ASSERT_LE(sent, 1);
        if (sent == 1) blockStarts.push_back(remoteSamplesTaken() - 40);
    }
    EXPECT_EQ(CWiiSoundDevice::kSpeakerPeriod, 405000);
    // 6,000 samples a second for 150 ticks a second: a tick without 40
    // samples waiting can only be one at the phase where they catch up.
    ASSERT_GE(blockStarts.size(), 55u)
        << alarms << " alarms, " << remoteSamplesTaken() << " taken, " << AXRmtGetSamplesLeft() << " left";
    EXPECT_LE(static_cast<int>(blockStarts.size()), alarms);
    EXPECT_GE(static_cast<int>(blockStarts.size()), alarms - 3);
    for (const int k : {1, 2, 3}) EXPECT_EQ(host::speakerPackets(k), 0) << k;

    // The same blocks encoded here: the first from a fresh state, each later
    // one continuing the one before, and no block skipped.
    s16 ring[host::kRemoteRingSamples];
    const int produced = host::audioRemoteRing(0, ring, host::kRemoteRingSamples);
    WENCInfo state{};
    for (size_t i = 0; i < blockStarts.size(); ++i) {
        if (i > 0) {
            ASSERT_EQ(blockStarts[i], blockStarts[i - 1] + 40) << i;
        }
        ASSERT_LE(blockStarts[i] + 40, produced);
        u8 expected[20];
        WENCGetEncodeData(&state, i == 0 ? WENC_FLAG_FIRST : WENC_FLAG_CONT, ring + blockStarts[i], 40,
                          expected);
        u32 length = 0;
        const u8* packet = host::speakerPacket(0, static_cast<int>(i), &length);
        ASSERT_NE(packet, nullptr);
        ASSERT_EQ(length, 20u);
        ASSERT_TRUE(std::equal(expected, expected + 20, packet)) << "packet " << i;
    }
    // The tone is there, not silence.
    EXPECT_TRUE(std::any_of(ring, ring + produced, [](s16 s) { return s > 1000; }));
}

TEST_F(RemoteSpeakerTest, FewerThanFortySamplesSendNothingAndAdvanceNothing) {
    ASSERT_NE(playTone(kRemote1AndMain), nullptr);
    gSoundDevice->process(kStep);
    host::advanceTime(2 * kMillisecond);
    ASSERT_TRUE(WPADIsSpeakerEnabled(0));
    struct Case {
        int waiting;
        int packets;
        int left;
    };
    const Case cases[] = {{39, 0, 39}, {40, 1, 0}, {41, 1, 1}};
    for (const Case& c : cases) {
        // No time passes here: the timer runs only when called.
        host::mixAudioFrames(3); // 54 samples more
        AXRmtAdvancePtr(AXRmtGetSamplesLeft() - c.waiting);
        ASSERT_EQ(AXRmtGetSamplesLeft(), c.waiting);
        const int before = host::speakerPackets(0);
        CWiiSoundDevice::updateRemoteSpeakers(nullptr, nullptr);
        EXPECT_EQ(host::speakerPackets(0) - before, c.packets) << c.waiting;
        EXPECT_EQ(AXRmtGetSamplesLeft(), c.left) << c.waiting;
        AXRmtAdvancePtr(AXRmtGetSamplesLeft());
    }
}

TEST_F(RemoteSpeakerTest, ABusyRemoteIsSkippedButTheOutputStillAdvances) {
    ASSERT_NE(playTone(kRemote1AndMain), nullptr);
    gSoundDevice->process(kStep);
    host::advanceTime(2 * kMillisecond);
    host::mixAudioFrames(3);
    host::setSpeakerBusy(0, true);
    const int before = host::speakerPackets(0);
    const int waiting = AXRmtGetSamplesLeft();
    ASSERT_GE(waiting, 40);
    CWiiSoundDevice::updateRemoteSpeakers(nullptr, nullptr);
    host::setSpeakerBusy(0, false);
    EXPECT_EQ(host::speakerPackets(0), before);
    EXPECT_EQ(AXRmtGetSamplesLeft(), waiting - 40);
}

TEST_F(RemoteSpeakerTest, ASoundForRemoteTwoAloneIsHeardOnlyThere) {
    ASSERT_NE(playTone(kRemote2Only), nullptr);
    startLog();
    gSoundDevice->process(kStep);
    host::advanceTime(200 * kMillisecond);
    const std::string log = stopLog();
    EXPECT_EQ(CWiiSoundDevice::lastRemoteChannels, CWiiVoice::kModeRemote1 << 1);
    EXPECT_NE(log.find("speaker 1 play"), std::string::npos) << log;
    for (const int other : {0, 2, 3}) {
        EXPECT_EQ(log.find("speaker " + std::to_string(other)), std::string::npos) << log;
        EXPECT_EQ(host::speakerPackets(other), 0) << other;
    }
    EXPECT_GE(host::speakerPackets(1), 20);
    const std::vector<s16> main = mainMix(0);
    ASSERT_FALSE(main.empty());
    EXPECT_TRUE(std::all_of(main.begin(), main.end(), [](s16 s) { return s == 0; }));
}

TEST_F(RemoteSpeakerTest, ASpeakerGoesOffAtTheStepAfterItsLastVoicePausesOrEnds) {
    enum class End { Pause, Release };
    for (const End how : {End::Pause, End::Release}) {
        CWiiVoice* v = playTone(kRemote1AndMain);
        ASSERT_NE(v, nullptr);
        gSoundDevice->process(kStep);
        host::advanceTime(20 * kMillisecond);
        ASSERT_TRUE(WPADIsSpeakerEnabled(0));
        ASSERT_TRUE(CWiiSoundDevice::speakerAlarmIsEnabled);

        if (how == End::Pause)
            v->pause(true);
        else
            gSoundDevice->releaseVoice(v);
        // Nothing changes until the step.
        EXPECT_TRUE(WPADIsSpeakerEnabled(0));
        startLog();
        gSoundDevice->process(kStep);
        const std::string log = stopLog();
        EXPECT_NE(log.find("speaker 0 off"), std::string::npos) << log;
        EXPECT_FALSE(WPADIsSpeakerEnabled(0));
        EXPECT_EQ(CWiiSoundDevice::lastRemoteChannels, 0u);
        // The set emptied: the timer stops and the waiting output is dropped.
        EXPECT_FALSE(CWiiSoundDevice::speakerAlarmIsEnabled);
        EXPECT_EQ(AXRmtGetSamplesLeft(), 0);
        const int packets = host::speakerPackets(0);
        host::advanceTime(50 * kMillisecond);
        EXPECT_EQ(host::speakerPackets(0), packets);

        // A paused voice resumed takes the speaker again, from a fresh encoding.
        if (how == End::Pause) {
            v->pause(false);
            gSoundDevice->process(kStep);
            EXPECT_TRUE(CWiiSoundDevice::speakerAlarmIsEnabled);
            host::advanceTime(2 * kMillisecond);
            EXPECT_TRUE(WPADIsSpeakerEnabled(0));
            EXPECT_EQ(CWiiSoundDevice::speakerInfo[0].firstPacket, 1);
            gSoundDevice->releaseVoice(v);
            gSoundDevice->process(kStep);
            EXPECT_FALSE(WPADIsSpeakerEnabled(0));
        }
    }
}

TEST_F(RemoteSpeakerTest, TheOnCompletionIgnoresARemoteOutsideTheFour) {
    CWiiSoundDevice::speakerInfo[3].firstPacket = 0;
    startLog();
    for (const s32 chan : {-1, 4, 1000}) CWiiSoundDevice::wiimoteOnCallback(chan, WPAD_ERR_NONE);
    std::string log = stopLog();
    EXPECT_EQ(log.find("speaker"), std::string::npos) << log;
    // Just inside: the last Remote is switched to play.
    startLog();
    CWiiSoundDevice::wiimoteOnCallback(3, WPAD_ERR_NONE);
    log = stopLog();
    EXPECT_NE(log.find("speaker 3 play"), std::string::npos) << log;
    EXPECT_EQ(CWiiSoundDevice::speakerInfo[3].firstPacket, 1);
    host::advanceTime(2 * kMillisecond);
}

TEST_F(RemoteSpeakerTest, TheTimerRunsFromTheStartAndStopsAtTheEnd) {
    EXPECT_TRUE(CWiiSoundDevice::speakerAlarmIsEnabled);
    EXPECT_EQ(CWiiSoundDevice::SpeakerAlarm.period, CWiiSoundDevice::kSpeakerPeriod);
    // With no Remote in use it takes the output and sends nothing.
    host::advanceTime(100 * kMillisecond);
    EXPECT_LT(AXRmtGetSamplesLeft(), 40 + 18);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(host::speakerPackets(k), 0) << k;
    gSoundDevice->kill();
    EXPECT_FALSE(CWiiSoundDevice::speakerAlarmIsEnabled);
    ASSERT_TRUE(gSoundDevice->init());
    EXPECT_TRUE(CWiiSoundDevice::speakerAlarmIsEnabled);
}

} // namespace
} // namespace sound_remote_speaker_test

// The sound engine for the tests of its callers: a device whose voices play
// on a clock (a voice finishes when its sample's length has passed, unless it
// loops), and a bank of cues, each on one silent sample of its length, loaded
// from memory as the game loads its banks and sample packages.
#pragma once

#include "fuzz/harnesses/plain_sound_device.h"
#include "sound/st_sound_device.h"

#include <memory>
#include <string>
#include <vector>

class CStrList;

namespace testsupport {

class ClockVoice : public CVoice {
public:
    ClockVoice(CSampleBuffer* b, int samples, int rate) : buffer(b), length(samples), sampleRate(rate) {}
    bool submitSampleBuffer(void*, int, bool, void (*)(void*), void*) override { return true; }
    bool start() override;
    bool stop() override { return true; }
    bool pause(bool on) override {
        paused = on;
        return true;
    }
    bool setLoopMode(bool l) override {
        loop = l;
        return true;
    }
    bool getLoopMode() override { return loop; }
    bool setSpatialMode(bool s) override {
        spatial = s;
        return true;
    }
    bool getSpatialMode() override { return spatial; }
    bool getStreamMode() override { return false; }
    bool setVolume(float v) override {
        volume = v;
        return true;
    }
    bool setFrequency(float f) override {
        frequency = f;
        return true;
    }
    bool setPosition(const CVector& p) override;
    bool setVelocity(const CVector&) override { return true; }
    bool setOrientation(const CMatrix&) override { return true; }
    bool setMinMaxDist(float, float) override { return true; }
    bool setSpeakerVolumes(const float* v, int count) override;
    bool setPlaybackPosition(int s) override {
        position = s;
        return true;
    }
    int getPlaybackPosition() override { return static_cast<int>(position); }
    unsigned getState() override;
    void advance(float seconds);

    CSampleBuffer* buffer;
    int length, sampleRate;
    double position = 0;
    bool playing = false, paused = false, loop = false, spatial = false;
    float volume = 1, frequency = 1;
    float speakers[kSpeakerVolumes] = {};
    float lastPosition[3] = {};
};

// Buffers of any size; voices on the clock. Counts what was played.
class ClockSoundDevice : public PlainSoundDevice {
public:
    CSampleBuffer* allocateSample(CSampleFormat* format, int bytes, bool stream) override;
    void releaseSample(CSampleBuffer* buffer) override;
    CVoice* allocateVoice(CSampleBuffer* buffer, bool stream, bool music) override;
    void releaseVoice(CVoice* voice) override;
    void renderText(CDisplayList*, int, int, CBitFont*, unsigned int, unsigned int, const char* format,
                    ...) override;
    void setListener(const CVector* position, const CVector*, const CMatrix* orientation, int index) override;
    void setMasterReverb(int type) override { reverbs.push_back(type); }
    void renderGauge(CDisplayList*, int, int, int, int, float, unsigned int) override { ++gauges; }
    void renderBox(CDisplayList*, int, int, int, int, unsigned int) override {}
    // Plays the voices on by that many seconds.
    void advance(float seconds);

    std::vector<std::unique_ptr<CSampleBuffer>> buffers;
    std::vector<std::unique_ptr<ClockVoice>> voices; // live ones
    int starts = 0;                                  // voices started
    int stops = 0;                                   // voices released before they finished
    std::vector<std::string> texts;                  // drawn by renderText, in order
    int gauges = 0;
    // The last listener handed over: its index, position and orientation
    // (the matrix's nine numbers; all zero when none was given).
    int listenerIndex = -1;
    float listenerPosition[3] = {};
    float listenerMatrix[9] = {};
    std::vector<int> reverbs; // every reverb type handed over, in order
};

struct RigCue {
    std::string name;
    float length; // seconds, also the sample's length
    bool loop;
    float minDist = 0, maxDist = 1000;
    float fadeOut = 0; // seconds a stop without "immediately" fades
    bool spatial = true;
    int maxInstances = 1;
};

// The states of a caller's cues that its tests go through: their samples
// cached; the bank holding the cues while the disc lacks their sample files
// (the caller names each cue and its file); the bank without the cues
// (nothing to say).
enum class CueState { kCached, kSampleMissing, kNotInBank };
inline constexpr CueState kCueStates[] = {CueState::kCached, CueState::kSampleMissing, CueState::kNotInBank};
const char* describe(CueState state);

// While it lives, the clock device is the device in use and the engine runs
// with the rig's bank; the engine is shut down and the device put back at its end.
class SoundBankRig {
public:
    SoundBankRig();
    ~SoundBankRig();
    SoundBankRig(const SoundBankRig&) = delete;
    SoundBankRig& operator=(const SoundBankRig&) = delete;

    // Replaces the bank with these cues (the instances stop first).
    void load(const std::vector<RigCue>& cues);
    // The cue's index in the bank, or -1.
    static int find(const char* name);
    // Loads the cues as the state has them: none when the bank lacks them,
    // and without their samples when the disc lacks those.
    void loadAs(CueState state, const std::vector<RigCue>& cues);
    // Every sample no handle holds leaves the cache: caching its cue again
    // reads the sample's file from the disc, which a test's disc lacks, as a
    // disc that lacks a file of its bank. Hold a cue first to keep its sample.
    static void dropUnheldSamples();
    // What a caller's warnings say of a cue of the bank whose sample file the
    // disc lacks (the rig names each sample after its cue).
    static std::string missingSampleWarning(const std::string& cue);
    // The warnings of the list that name a cue that could not be cached, in
    // order, with any prefix a set-up put before them.
    static std::vector<std::string> cueWarnings(const CStrList& warnings);
    // A frame of that many seconds: the voices play them, then the engine
    // takes its step, as on the console where the frame's time has passed
    // when the engine looks at its voices.
    void process(float seconds);

    ClockSoundDevice device;

private:
    CSoundDevice* saved;
};

} // namespace testsupport

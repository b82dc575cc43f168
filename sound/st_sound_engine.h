// The sound engine: starts and stops the audio device, owns the cue-instance
// slots and plays cues in them, and mixes them by channel and priority.
#pragma once

#include "core/dirmat.h"
#include "core/qestring.h"
#include "sound/st_sound.h"
#include "sound/st_sound_handles.h"

#include <cstdint>

class CDisplayList;
class CInStream;
class COutStream;
class CStrList;
class CVoice;

// The master reverb of the camera's room.
enum EReverbType : int32_t {
    eReverbNone = 0,
    eReverbLobby = 1,
};

// One voice slot of an instance: slot i plays sound i of the cue.
class CSoundCueInstanceVoice {
public:
    CVoice* voice = nullptr; // null while the slot is idle
    HSample sample;
    bool streamed = false;
    int32_t soundIndex = -1;
    int32_t variantIndex = -1;
    int32_t playbackPosition = 0; // samples
    int32_t crossfadeMark = 0;    // samples
    float fadeInElapsed = -1.0f;
    float fadeOutElapsed = -1.0f;
    float fadeDuration = -1.0f;
    float gain = 1.0f;

    void reset();
};

// One cue started once: up to three of its sounds on device voices.
class CSoundCueInstance {
public:
    enum : uint32_t {
        kActive = 1,
        kKeyedOff = 2,
        kFadingOut = 4,
        kPaused = 8,
        kMuted = 16,
    };

    uint32_t flags = 0;
    uint32_t handle = 0; // 0 for a free slot
    int32_t channel = 0;
    int32_t priority = 0;
    int32_t speakerBits = 0; // EControllerSpeaker bits
    float cueVolume = 1.0f;
    float userVolume = 1.0f;
    float randomVolume = 1.0f;
    float cuePitch = 1.0f;
    float userFrequency = 1.0f;
    float randomPitch = 1.0f;
    float fadeInElapsed = -1.0f;
    float fadeOutElapsed = -1.0f;
    float fadeDuration = -1.0f;
    bool spatial = false;
    float minDist = 1.0f;
    float maxDist = 1000.0f;
    CVector position{0, 0, 0};
    CVector velocity{0, 0, 0};
    CMatrix orientation{};
    const CVector* trackedPosition = nullptr;
    const CVector* trackedVelocity = nullptr;
    const CMatrix* trackedOrientation = nullptr;
    void* userData = nullptr;
    HSound cue;
    CSoundCueInstanceVoice voices[CSoundCue::kMaxSounds];
    DynamicString filter;

    bool start(int firstSound);
    bool stop(bool immediate);
    bool pause(bool on);
    bool mute(bool on);
    bool keyOff();
    bool setVolume(float volume);
    bool setFrequency(float frequency);
    bool setPosition(const CVector& p);
    bool setPosition(const CVector* tracked);
    bool setVelocity(const CVector& v);
    bool setOrientation(const CMatrix& m);
    bool setUserData(void* data);
    bool setMinMaxDist(float minDistance, float maxDistance);
    bool setFilter(const char* text);

    int getCurrentSoundIndex() const;
    bool isPlayingSample(const HSample& s) const;
    float getPlaybackTime() const;
    float getPlaybackPercent() const;
    float getLengthInSeconds() const;
    float getCurrentVolume() const;
    float getCurrentFrequency() const;

    void process(float seconds);
    void processVoices(float seconds);
    void processCurves(float seconds);
    bool playSample(int soundIndex);
    int selectSample(int soundIndex);
    void crossfade(int from, int to, float seconds);
    void reset();

    // "ACT ", "KEY ", "PSD ", "MUT " for the set flags, into text.
    void getStateText(char* text, int size) const;
    // One line of the debug panel at y.
    void renderDebug(CDisplayList* list, int x, int y) const;

    // A voice slot's device voice ends: released, stream closed, slot reset.
    void stopVoice(int slot);
    // An owner being destroyed: stop reading its tracked values, keeping the
    // last ones.
    void untrack();

private:
    void applyVoiceVolumes();
    void applyVoiceFrequencies();
};

// Ducks every channel for a while around one cue; nothing arms it yet.
class CTimedSoundEffect {
public:
    static constexpr int kChannels = 8;

    HSound cue;
    HSoundInstance instance;
    float delay = -1.0f;
    float fadeIn = -1.0f;
    float hold = -1.0f;
    float fadeOut = -1.0f;
    float duckedLevel = -1.0f;
    float normalLevel = 1.0f;
    float timer = -1.0f;
    float channelFactors[kChannels] = {};

    void init();
    void process(float seconds);
};

class CSoundEngine {
public:
    static constexpr int kMaxInstances = 256;
    static constexpr int kMaxChannels = 8;
    static constexpr int kMaxPriorities = 8;

    // Starts the device, the caches and the bank "sound\<name>.snb" (the bank
    // read last when name is null); false when the device or the bank fails.
    bool init(const char* name, bool);
    void kill();
    void process(float seconds);

    // Reads the bank; "Can't open sound binary file '%s'" when it cannot be opened.
    bool load(const char* path, bool);
    bool load(const char* path, String& error, CStrList& warnings);
    bool loadBinary(CInStream& in, String& error, CStrList& warnings);
    // Forgets the remembered bank, for programs that start the engine on a
    // bank they load themselves.
    void clearBankPath() { bankPath = ""; }

    HSoundInstance startSound(const HSound& sound, const char* filter, int firstSound, int speakerBits,
                              bool nonSpatial);
    void stop();
    void stopAllInstances(void* userData, bool immediate);
    void pause(bool on, bool all);
    bool isPaused() const { return paused; }
    int getActiveInstances(int* handles, int count) const;
    void removeUnused();
    // Stand-in name kept for the level code: the same as removeUnused.
    void removeUnusedSounds() { removeUnused(); }
    void memoryUsageReport(COutStream& out, bool detailed) const;
    void renderDebug(CDisplayList* list);
    void addDebugToDisplayList(CDisplayList* list);
    static float fRand0To1();

    // Package chunks of samples, cached as "static", "stream" and "demand".
    static void packageHandler__smp(int tag, const char* name, CInStream& in);
    static void packageHandler_ssmp(int tag, const char* name, CInStream& in);
    static void packageHandler_dsmp(int tag, const char* name, CInStream& in);

    // The mix.
    void processRealTimeMix(float seconds);
    float getChannelVolume(int channel) const;
    void setChannelVolume(int channel, float volume);
    float getCurrentChannelVolume(int channel) const;
    void pauseChannel(bool on, int channel);
    float getCurrentPriorityVolume(int priority) const;
    void setMusic(const char* name);
    const char* getMusicName() const;
    // The music's name, empty when none.
    const char* getMusic() const;
    void startMusic();
    void stopMusic();
    void setAmbience(const char* name);
    void startAmbience();
    void stopAmbience();
    void setListener(const CVector* position, const CVector* velocity, const CEulerAngles* angles, int index);
    void setMasterReverb(int reverbType);

    // The slot of a handle (any state), or null.
    CSoundCueInstance* getInstanceSlot(int slot) {
        return slot >= 0 && slot < kMaxInstances ? &instances[slot] : nullptr;
    }
    // An actor being destroyed: every instance tracking its values stops
    // reading them.
    void forgetOwner(const void* owner, const void* first, const void* last);

    int getChannelCount() const { return channelCount; }
    const CSoundChannel& getChannel(int i) const { return channels[i]; }
    int getPriorityCount() const { return priorityCount; }
    const CSoundPriority& getPriority(int i) const { return priorities[i]; }
    float getPriorityFadeRate() const { return priorityFadeRate; }
    int getMasterReverb() const { return masterReverb; }
    const char* getBankPath() const { return bankPath.c_str(); }
    double getTime() const { return time; }

    bool reloadRequest = false;
    bool muteNewInstances = false;

private:
    void resetTables();
    void startTrack(HSound& cue, HSoundInstance& instance);
    void setTrack(HSound& cue, HSoundInstance& instance, const char* name);

    int32_t channelCount = 0;
    CSoundChannel channels[kMaxChannels];
    float priorityFadeRate = 0.0f;
    int32_t priorityCount = 0;
    CSoundPriority priorities[kMaxPriorities];
    DynamicString bankPath;
    DynamicString spare;
    HSound musicCue;
    HSoundInstance musicInstance;
    HSound ambienceCue;
    HSoundInstance ambienceInstance;
    CSoundCueInstance instances[kMaxInstances];
    int32_t masterReverb = eReverbNone;
    bool paused = false;
    double time = 0;
    float processMilliseconds = 0.0f;
};

extern CSoundEngine* gSound;

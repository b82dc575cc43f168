// The records of the sound bank: cues, their sounds and sample variants, and
// the mixer's channel and priority tables.
#pragma once

#include "core/qearray.h"
#include "core/qestring.h"
#include "sound/st_sample.h"
#include "sound/st_sound_handles.h"

#include <cstdint>

class CInStream;

// One interchangeable sample of a sound.
class CSampleVariant {
public:
    DynamicString sampleName; // without folder or extension
    ESampleCacheControl cacheControl = eSampleCacheStatic;
    HSample sample; // set while the cue is cached
};

// One sound of a cue: a list of variants, one of which plays in the sound's
// voice slot.
class CSound {
public:
    bool loop = false;
    bool crossfadeIntoNext = false;
    float crossfadeTime = 0.0f; // seconds from the start of the sample
    float reserved = 0.0f;
    int32_t lastVariant = -1; // the variant played last, so the next pick differs
    Array<CSampleVariant> variants;
};

// A cue: the named recipe a sound is started from.
class CSoundCue {
public:
    // An instance plays at most this many sounds, one per voice slot.
    static constexpr int kMaxSounds = 3;

    DynamicString name;
    DynamicString dialogTag; // channel 1 cues: the name after its last '/'
    int32_t referenceCount = 0;
    int32_t reserved = 0;
    int32_t maxInstances = 1;
    int32_t channel = 0;
    int32_t priority = 0;
    bool spatial = false;
    float volume = 1.0f;
    float volumeVariation = 0.0f;
    float pitch = 1.0f;
    float pitchVariation = 0.0f; // octaves
    float fadeInTime = 0.0f;
    float fadeOutTime = 0.0f;
    float length = 0.0f; // seconds
    bool stopWhenSilent = true;
    float reservedFloats[8] = {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float minDist = 0.0f;
    float maxDist = 1000.0f;
    bool oneShot = true;
    DynamicString spareName;
    Array<CSound> sounds;

    void reset();
    bool isOneshot() const { return oneShot; }
    bool isLooping() const { return !oneShot; }
    float getMinDist() const { return minDist; }
    float getMaxDist() const { return maxDist; }
    void setMinDist(float d) { minDist = d; }
    void setMaxDist(float d) { maxDist = d; }
};

// A group of cues; the bank fills none.
class CSoundCueGroup {
public:
    DynamicString name;
};

// A dialog cue found by the last part of its name.
struct SDialogTag {
    DynamicString tag;
    int32_t cue = -1;
};

// A mixer channel: a kind of sound whose volume the options set.
class CSoundChannel {
public:
    int32_t id = -1;
    DynamicString name;
    float volume = 1.0f;
    float reserved = 0.0f;
    float currentVolume = 1.0f; // set at run time

    void reset();
};

// A priority: the bank volume is the attenuation of the priority ranked at
// this position among those playing; the rest is the ducking state.
class CSoundPriority {
public:
    int32_t id = -1;
    DynamicString name;
    float volume = 1.0f;
    bool active = false;
    int32_t rank = -1;
    float level = 1.0f;
    float current = 1.0f;
    float fadeStart = 1.0f;
    float fadeTarget = 1.0f;
    float fadeRemaining = 0.0f;
    float fadeDuration = 0.0f;

    void reset();
};

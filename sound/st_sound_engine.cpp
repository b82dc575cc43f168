// The sound engine: the device's start and stop, the cue-instance slots and
// the life of each instance (voices, volumes, pitches, fades, crossfades and
// key-off), and the mix over them (channels, priority ducking, music,
// ambience, listener and reverb).

#include "sound/st_sound_engine.h"

#include "sdk/console_stdio.h"
#include "sdk/host_cpu.h"
#include "sdk/os.h"

#include <functional>

#include "core/dosio.h"
#include "core/field_reader.h"
#include "core/mathutil.h"
#include "core/qestream_base.h"
#include "core/run.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "sound/st_sample_cache.h"
#include "sound/st_sound_cache.h"
#include "sound/st_sound_device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
// Turns cues into sounding voices: startSound fills a free instance slot from the cue, the slot
// picks a sample variant and plays it on a device voice, and process moves each live instance on
// until it stops and frees its slot. Instances read channel and priority volumes back from the
// engine through gSound, so the priority mix runs ahead of them in each step. The device starts
// before the caches, and voices are stopped before the caches and the device are killed. A handle
// of 0 marks a free slot.
CSoundEngine ourSoundEngine;
CTimedSoundEffect ourTimedSoundEffect;

// The bank's channel and priority records take at least these many bytes.
constexpr int kMinChannelBytes = 4 + 1 + 4 + 4;
// The terms follow the reads in loadBinary (id, at least one byte of name, floats) and have to
// change with them: 13 bytes for a channel, 9 for a priority.
constexpr int kMinPriorityBytes = 4 + 1 + 4;
// A key-off's release never fades longer than this.
constexpr float kMaxReleaseFade = 0.5f;

float clamp01(float v) {
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

// A fade's value before its time advances: 0 to 1 for a fade-in (1 - that for
// a fade-out); a fade of no duration is over at once.
float fadeFraction(float elapsed, float duration) {
    return duration > 0.0f ? clamp01(elapsed / duration) : 1.0f;
}

// A package's sample goes into the sample cache; the handle is dropped at once,
// so the sample stays only while a cue references it by the next removeUnused.
// A sample that cannot be cached (a damaged chunk) is named on the error
// output: its cues would otherwise play silence without a word.
void cachePackageSample(const char* name, CInStream& in, ESampleCacheControl control) {
    DynamicString error;
    CStrList warnings;
    HSample sample(gSampleCache->cache(in, name, control, error, warnings));
    if (sample.get() < 0) consolePrintError("Can't cache sample '%s': %s\n", name ? name : "", error.c_str());
}
} // namespace

CSoundEngine* gSound = &ourSoundEngine;

// --- the voice slot ----------------------------------------------------------------

void CSoundCueInstanceVoice::reset() {
    // Drops the pointer without giving the voice back to the device, so a slot in use has to go
    // through stopVoice. An elapsed time of -1 means that no such fade runs; 0 is already a
    // running one.
    voice = nullptr;
    sample.release();
    streamed = false;
    soundIndex = variantIndex = -1;
    playbackPosition = crossfadeMark = 0;
    fadeInElapsed = fadeOutElapsed = fadeDuration = -1.0f;
    gain = 1.0f;
}

// --- the instance ------------------------------------------------------------------

void CSoundCueInstance::reset() {
    // Leaves the slot free: startSound looks for a handle of 0, and stop returns at once while
    // flags is 0. Voices are only forgotten here, so stop releases them before it calls this.
    flags = 0;
    handle = 0;
    channel = priority = speakerBits = 0;
    cueVolume = userVolume = randomVolume = cuePitch = userFrequency = randomPitch = 1.0f;
    fadeInElapsed = fadeOutElapsed = fadeDuration = -1.0f;
    spatial = false;
    minDist = 1.0f;
    maxDist = 1000.0f;
    position = velocity = CVector(0, 0, 0);
    orientation.identity();
    trackedPosition = trackedVelocity = nullptr;
    trackedOrientation = nullptr;
    userData = nullptr;
    cue.release();
    for (CSoundCueInstanceVoice& v : voices) v.reset();
    filter = "";
}

// Multiplies the factors afresh at each call, so a changed channel or priority volume reaches the
// voices with the next setVolume. A cue volume of 0.8, a user volume of 0.5 and a channel at 0.5,
// the rest at 1, give 0.2. Mute leaves the factors alone, so unmuting restores the volume.
float CSoundCueInstance::getCurrentVolume() const {
    if (flags & kMuted) return 0.0f;
    return cueVolume * userVolume * randomVolume * gSound->getCurrentChannelVolume(channel) *
           gSound->getCurrentPriorityVolume(priority);
}

float CSoundCueInstance::getCurrentFrequency() const {
    return cuePitch * userFrequency * randomPitch;
}

void CSoundCueInstance::applyVoiceVolumes() {
    const float volume = getCurrentVolume();
    for (CSoundCueInstanceVoice& v : voices)
        if (v.voice) v.voice->setVolume(volume * v.gain);
}

void CSoundCueInstance::applyVoiceFrequencies() {
    const float frequency = getCurrentFrequency();
    for (CSoundCueInstanceVoice& v : voices)
        if (v.voice) v.voice->setFrequency(frequency);
}

// Marks the instance active only once its first sound plays. On failure playSample has given back
// any voice and stream it took, so startSound only needs to reset the slot.
bool CSoundCueInstance::start(int firstSound) {
    const CSoundCue* c = cue.dereference();
    if (!c || !playSample(firstSound)) return false;
    if (c->fadeInTime > 0.0f) {
        userVolume = 0.0f;
        fadeInElapsed = 0.0f;
        fadeDuration = c->fadeInTime;
        // The voice started at the volume it had: a fade-in begins in silence.
        applyVoiceVolumes();
    }
    flags = kActive;
    return true;
}

// Draws a variant among those whose sample name contains the filter text. It returns -1 for a bad
// index or when nothing matches, which makes playSample fail.
int CSoundCueInstance::selectSample(int soundIndex) {
    CSoundCue* c = cue.dereference();
    if (!c || soundIndex < 0 || soundIndex >= c->sounds.count) return -1;
    CSound& sound = c->sounds[soundIndex];
    const char* text = filter.c_str();
    const bool filtered = text && *text;
    auto matches = [&](int i) {
        return !filtered ||
               stristr(sound.variants[i].sampleName.c_str() ? sound.variants[i].sampleName.c_str() : "",
                       text) != nullptr;
    };
    int n = 0;
    for (int i = 0; i < sound.variants.count; ++i) n += matches(i);
    if (n == 0) return -1;
    int excluded = -1;
    if (n > 1 && sound.lastVariant != -1) {
        excluded = sound.lastVariant;
        --n;
    }
    // The draw is made even when one candidate is left: the generator's
    // sequence is shared, and every start advances it exactly once.
    int k = iRand(0, n - 1);
    // k counts down over the candidates, and the one that takes it below 0 wins. With three
    // matching variants and 1 played last, n is 2; a draw of k = 1 passes variant 0, skips 1 and
    // returns 2.
    for (int i = 0; i < sound.variants.count; ++i) {
        if (i == excluded || !matches(i)) continue;
        if (--k < 0) return i;
    }
    return 0;
}

// Plays a variant of the sound in the voice slot of the same index. The voice is entered in the
// slot only after it has been set up and started. A slot that still holds a voice refuses, or that
// voice would be lost without being released.
bool CSoundCueInstance::playSample(int soundIndex) {
    CSoundCue* c = cue.dereference();
    // Sound i plays in voice slot i: a fourth sound has no slot to play in.
    if (!c || soundIndex < 0 || soundIndex >= c->sounds.count || soundIndex >= CSoundCue::kMaxSounds)
        return false;
    CSound& sound = c->sounds[soundIndex];
    if (sound.variants.count < 1) return false;
    const int variantIndex = selectSample(soundIndex);
    if (variantIndex < 0) return false;
    CSampleVariant& variant = sound.variants[variantIndex];
    CSample* sample = variant.sample.dereference();
    CSoundCueInstanceVoice& slot = voices[soundIndex];
    if (!sample || slot.voice) return false;

    const bool music = channel == 2;
    CVoice* voice = nullptr;
    bool streamOpen = false;
    switch (sample->cacheControl) {
    case eSampleCacheStream:
        // A stream is opened before its voice is allocated and fed after it. If the feeding fails,
        // the voice is released and nulled here, so that fail has only the stream left to close.
        if (!gSampleCache->openStream(variant.sample)) return false;
        streamOpen = true;
        voice = gSoundDevice->allocateVoice(sample->buffer, true, music);
        if (voice && !gSampleCache->beginStreaming(variant.sample, sound.loop)) {
            gSoundDevice->releaseVoice(voice);
            voice = nullptr;
        }
        break;
    case eSampleCacheDemand:
        // The first use of a demand sample starts its load. The voice may then have to wait, and
        // processVoices starts it again once the buffer reports kStateLoaded.
        if (!sample->buffer && !gSampleCache->beginDemandStreaming(variant.sample)) return false;
        voice = gSoundDevice->allocateVoice(sample->buffer, false, music);
        break;
    default:
        voice = gSoundDevice->allocateVoice(sample->buffer, false, music);
        break;
    }
    auto fail = [&] {
        if (voice) gSoundDevice->releaseVoice(voice);
        if (streamOpen) gSampleCache->closeStream(variant.sample);
        return false;
    };
    if (!voice) return fail();

    bool ok = voice->setLoopMode(sound.loop) && voice->setSpatialMode(spatial) &&
              voice->setFrequency(getCurrentFrequency());
    if (ok && spatial) {
        ok = voice->setPosition(trackedPosition ? *trackedPosition : position) &&
             voice->setVelocity(trackedVelocity ? *trackedVelocity : velocity) &&
             voice->setOrientation(trackedOrientation ? *trackedOrientation : orientation) &&
             voice->setMinMaxDist(minDist, maxDist);
    }
    if (!ok) return fail();

    // Entries 0 to 3 are the Wii Remotes, entry 4 the main output. Bits 2, 4, 8 and 16 of
    // speakerBits switch the remotes on and 32 silences the main output: 34 plays on remote 1
    // alone.
    float speakers[CVoice::kSpeakerVolumes] = {0, 0, 0, 0, 1};
    if (channel != 1 && channel != 2) speakers[4] = gSound->getCurrentChannelVolume(channel);
    if (speakerBits & 32) speakers[4] = 0;
    for (int r = 0; r < 4; ++r)
        if (speakerBits & (2 << r)) speakers[r] = 1;
    if (!voice->setSpeakerVolumes(speakers, CVoice::kSpeakerVolumes) || !voice->start()) return fail();

    slot.sample = variant.sample;
    slot.streamed = sample->cacheControl == eSampleCacheStream;
    slot.soundIndex = soundIndex;
    slot.variantIndex = variantIndex;
    slot.voice = voice;
    // applyVoiceVolumes visits only slots with a voice, so the slot has to be filled before this
    // call can reach the new one.
    setVolume(userVolume);
    // Kept in the cue's sound and not in the instance, so the next instance of the cue avoids this
    // variant too.
    sound.lastVariant = variantIndex;
    return true;
}

// Releases the voice before closing the stream that feeds it. closeStream needs the sample handle,
// so the reset that drops it comes last.
void CSoundCueInstance::stopVoice(int index) {
    CSoundCueInstanceVoice& slot = voices[index];
    if (slot.voice) gSoundDevice->releaseVoice(slot.voice);
    if (slot.streamed) gSampleCache->closeStream(slot.sample);
    slot.reset();
}

// Ends the instance at once or starts the cue's fade-out. The first gentle call only sets the fade
// going, and further ones change nothing until processCurves has brought it to its end and calls
// again; that call falls through to the release below. Without a fade time, or with immediate, the
// slot is freed in this call.
bool CSoundCueInstance::stop(bool immediate) {
    const CSoundCue* c = cue.dereference();
    if (flags == 0 || !c) return true;
    if (!immediate && fadeOutElapsed < 0.0f) {
        if (c->fadeOutTime != 0.0f) {
            fadeOutElapsed = 0.0f;
            fadeDuration = c->fadeOutTime;
            flags |= kFadingOut;
            return true;
        }
    } else if (!immediate && fadeOutElapsed < fadeDuration) {
        return true;
    }
    for (int i = 0; i < CSoundCue::kMaxSounds; ++i) stopVoice(i);
    reset();
    return true;
}

// Sends a cue of several sounds into its release: the voices in play fade out while the last
// sound, unless it loops or already plays, fades in. A cue with one sound simply stops. Once keyed
// off, an instance starts no more timed crossfades.
bool CSoundCueInstance::keyOff() {
    if (flags & kKeyedOff) return true;
    flags |= kKeyedOff;
    const CSoundCue* c = cue.dereference();
    if (!c) return true;
    if (c->sounds.count == 1) return stop(false);
    int release = c->sounds.count - 1;
    if (c->sounds[release].loop) release = -1;
    float fade = -1.0f;
    for (int i = 0; i < CSoundCue::kMaxSounds; ++i) {
        CSoundCueInstanceVoice& slot = voices[i];
        if (!slot.voice) continue;
        if (release >= 0 && i >= release) release = -1;
        // The first voice found sets one fade length for them all: its sample's length less the
        // crossfade time, at most 0.5 s. A 2 s sample with a crossfade time of 1.8 s gives 0.2 s.
        if (fade < 0.0f) {
            const float crossfadeTime = slot.soundIndex >= 0 && slot.soundIndex < c->sounds.count
                                            ? c->sounds[slot.soundIndex].crossfadeTime
                                            : 0;
            fade = std::clamp(slot.sample.getLengthInSeconds() - crossfadeTime, 0.0f, kMaxReleaseFade);
        }
        // A voice already fading out keeps the share it has done, so its gain does not jump. One
        // that is 0.4 s into a 1 s fade goes on at 0.08 s of a new 0.2 s fade, still at a gain of
        // 0.6.
        const float done = slot.fadeOutElapsed >= 0.0f && slot.fadeDuration > 0.0f
                               ? clamp01(slot.fadeOutElapsed / slot.fadeDuration)
                               : 0.0f;
        slot.fadeOutElapsed = fade * done;
        slot.fadeDuration = fade;
    }
    if (fade < 0.0f) fade = 0.0f;
    if (release >= 0 && playSample(release)) {
        voices[release].fadeInElapsed = 0.0f;
        voices[release].fadeDuration = fade;
    }
    return true;
}

// Both slots fade over the same time, and a negative index leaves its side out. If the next sound
// cannot start, the old one still fades away.
void CSoundCueInstance::crossfade(int from, int to, float seconds) {
    if (from >= 0 && from < CSoundCue::kMaxSounds) {
        voices[from].fadeOutElapsed = 0.0f;
        voices[from].fadeDuration = seconds;
    }
    if (to >= 0 && playSample(to)) {
        voices[to].fadeInElapsed = 0.0f;
        voices[to].fadeDuration = seconds;
    }
}

bool CSoundCueInstance::pause(bool on) {
    if (((flags & kPaused) != 0) == on) return true;
    if (on)
        flags |= kPaused;
    else
        flags &= ~kPaused;
    bool all = true;
    // The call stands left of the &&, so a voice that refuses does not keep the later ones from
    // being reached.
    for (CSoundCueInstanceVoice& v : voices)
        if (v.voice) all = v.voice->pause(on) && all;
    return all;
}

bool CSoundCueInstance::mute(bool on) {
    if (((flags & kMuted) != 0) == on) return true;
    if (on)
        flags |= kMuted;
    else
        flags &= ~kMuted;
    return setVolume(userVolume);
}

// Holds the user volume between 0 and 4. While the instance is paused the value is only stored,
// and the voices get it with the first process after the pause.
bool CSoundCueInstance::setVolume(float volume) {
    userVolume = std::clamp(volume, 0.0f, 4.0f);
    if (!(flags & kPaused)) applyVoiceVolumes();
    return true;
}

bool CSoundCueInstance::setFrequency(float frequency) {
    userFrequency = frequency;
    applyVoiceFrequencies();
    return true;
}

bool CSoundCueInstance::setPosition(const CVector& p) {
    if (!spatial || !cue.dereference()) return false;
    for (CSoundCueInstanceVoice& v : voices)
        if (v.voice) v.voice->setPosition(p);
    position = p;
    return true;
}

// Only the pointer is kept and process reads through it at each step, so the vector has to outlive
// the tracking. The voices move with the next process.
bool CSoundCueInstance::setPosition(const CVector* tracked) {
    if (!spatial) return false;
    trackedPosition = tracked;
    return true;
}

bool CSoundCueInstance::setVelocity(const CVector& v) {
    if (!spatial) return false;
    for (CSoundCueInstanceVoice& s : voices)
        if (s.voice) s.voice->setVelocity(v);
    velocity = v;
    return true;
}

bool CSoundCueInstance::setOrientation(const CMatrix& m) {
    if (!spatial) return false;
    for (CSoundCueInstanceVoice& s : voices)
        if (s.voice) s.voice->setOrientation(m);
    orientation = m;
    return true;
}

bool CSoundCueInstance::setUserData(void* data) {
    userData = data;
    return true;
}

bool CSoundCueInstance::setMinMaxDist(float minDistance, float maxDistance) {
    minDist = minDistance;
    maxDist = maxDistance;
    for (CSoundCueInstanceVoice& v : voices)
        if (v.voice) v.voice->setMinMaxDist(minDist, maxDist);
    return true;
}

bool CSoundCueInstance::setFilter(const char* text) {
    filter = text ? text : "";
    return true;
}

// Copies the last tracked values before dropping the pointers, so later sounds of the instance
// start where the owner was. It reads through the pointers and must run while the owner's memory
// is still valid.
void CSoundCueInstance::untrack() {
    if (trackedPosition) position = *trackedPosition;
    if (trackedVelocity) velocity = *trackedVelocity;
    if (trackedOrientation) orientation = *trackedOrientation;
    trackedPosition = trackedVelocity = nullptr;
    trackedOrientation = nullptr;
}

// Sound i plays in slot i, so the highest slot with a voice is the latest sound of the cue: during
// a crossfade from 0 to 1 this answers 1.
int CSoundCueInstance::getCurrentSoundIndex() const {
    for (int i = CSoundCue::kMaxSounds - 1; i >= 0; --i)
        if (voices[i].voice) return i;
    return -1;
}

bool CSoundCueInstance::isPlayingSample(const HSample& s) const {
    for (const CSoundCueInstanceVoice& v : voices)
        if (v.sample == s && v.voice) return true;
    return false;
}

float CSoundCueInstance::getPlaybackTime() const {
    const int i = getCurrentSoundIndex();
    const CSample* s = i >= 0 ? voices[i].sample.dereference() : nullptr;
    return s ? s->samplesToSeconds(voices[i].playbackPosition) : 0.0f;
}

float CSoundCueInstance::getPlaybackPercent() const {
    const int i = getCurrentSoundIndex();
    const CSample* s = i >= 0 ? voices[i].sample.dereference() : nullptr;
    return s ? s->samplesToPercent(voices[i].playbackPosition) : 0.0f;
}

float CSoundCueInstance::getLengthInSeconds() const {
    const int i = getCurrentSoundIndex();
    return i >= 0 && voices[i].sample ? voices[i].sample.getLengthInSeconds() : 0.0f;
}

// The order matters: finished voices are cleared, tracked values go to those left, the fades
// advance, and setVolume hands the result to the voices. The first and third step can stop the
// instance; flags of 0 then shows that the slot has been reset and must be left alone.
void CSoundCueInstance::process(float seconds) {
    processVoices(seconds);
    if (flags == 0) return;
    if (trackedPosition || trackedVelocity || trackedOrientation) {
        for (CSoundCueInstanceVoice& v : voices) {
            if (!v.voice) continue;
            if (trackedPosition) v.voice->setPosition(*trackedPosition);
            if (trackedVelocity) v.voice->setVelocity(*trackedVelocity);
            if (trackedOrientation) v.voice->setOrientation(*trackedOrientation);
        }
    }
    processCurves(seconds);
    if (flags == 0) return;
    setVolume(userVolume);
}

// Clears finished voices, starts those that were waiting for data and checks the playing ones for
// a due crossfade. A waiting voice counts as alive, so a slow load does not end a stopWhenSilent
// cue.
void CSoundCueInstance::processVoices(float seconds) {
    const CSoundCue* c = cue.dereference();
    bool alive = false;
    for (int i = 0; i < CSoundCue::kMaxSounds; ++i) {
        CSoundCueInstanceVoice& slot = voices[i];
        if (!slot.voice) continue;
        unsigned state = slot.voice->getState();
        if (state & CVoice::kStateFinished) {
            stopVoice(i);
            continue;
        }
        if (state & CVoice::kStateStartPending) {
            const CSample* s = slot.sample.dereference();
            const bool ready = slot.streamed
                                   ? (state & CVoice::kStateHasData) != 0
                                   : s && s->buffer && (s->buffer->getState() & CSampleBuffer::kStateLoaded);
            if (ready && !slot.voice->start()) {
                stopVoice(i);
                continue;
            }
            alive = true;
            continue;
        }
        alive = true;
        if (!(state & CVoice::kStatePlaying) || !c) continue;
        slot.playbackPosition = slot.voice->getPlaybackPosition();
        const CSample* s = slot.sample.dereference();
        if (!(flags & kKeyedOff) && s && slot.soundIndex >= 0 && slot.soundIndex < c->sounds.count) {
            const CSound& sound = c->sounds[slot.soundIndex];
            if (sound.crossfadeIntoNext && !sound.loop) {
                // The crossfade is due when its point x lies within the coming step and past the
                // last mark. At 32000 samples a second, a step of 0.05 s is d = 1600 and a
                // crossfade time of 2 s is x = 64000: position 63000 reaches 64600 and triggers.
                // The mark then stands at 64600, past x, so the next step does not trigger again.
                const int d = s->secondsToSamples(seconds);
                const int x = s->secondsToSamples(sound.crossfadeTime);
                const int64_t reach = int64_t{slot.playbackPosition} + d;
                if (slot.crossfadeMark < x && x <= reach)
                    crossfade(i, slot.soundIndex + 1, s->samplesToSeconds(s->length) - sound.crossfadeTime);
                slot.crossfadeMark = static_cast<int>(std::min<int64_t>(reach, INT32_MAX));
            }
        }
    }
    // A cue with a fade-out time still runs it here, though no voice is left, and its slot is
    // freed only at the end of that fade.
    if (!alive && c && c->stopWhenSilent) stop(false);
}

// Each fade takes its value first and adds the time afterwards: a 1 s fade-in in steps of 0.25 s
// gives 0, 0.25, 0.5, 0.75 and 1. An instance fade writes userVolume and so replaces a volume the
// caller has set. The fade-out is worked out second and wins when both run.
void CSoundCueInstance::processCurves(float seconds) {
    if (fadeInElapsed >= 0.0f) {
        userVolume = fadeFraction(fadeInElapsed, fadeDuration);
        if (userVolume >= 1.0f)
            fadeInElapsed = -1.0f;
        else
            fadeInElapsed += seconds;
    }
    if (fadeOutElapsed >= 0.0f) {
        userVolume = 1.0f - fadeFraction(fadeOutElapsed, fadeDuration);
        if (userVolume <= 0.0f) {
            flags &= ~kFadingOut;
            // The fade is at its end: stop finds it so and ends the instance.
            fadeOutElapsed = std::max(fadeOutElapsed, fadeDuration);
            stop(false);
            return;
        }
        fadeOutElapsed += seconds;
    }
    for (int i = 0; i < CSoundCue::kMaxSounds; ++i) {
        CSoundCueInstanceVoice& slot = voices[i];
        // Only a voice that reports playing advances, so one still waiting for data keeps its
        // whole fade.
        if (!slot.voice || !(slot.voice->getState() & CVoice::kStatePlaying)) continue;
        if (slot.fadeInElapsed >= 0.0f) {
            slot.gain = fadeFraction(slot.fadeInElapsed, slot.fadeDuration);
            if (slot.gain >= 1.0f)
                slot.fadeInElapsed = -1.0f;
            else
                slot.fadeInElapsed += seconds;
        }
        if (slot.fadeOutElapsed >= 0.0f) {
            slot.gain = 1.0f - fadeFraction(slot.fadeOutElapsed, slot.fadeDuration);
            if (slot.gain <= 0.0f) {
                stopVoice(i);
                continue;
            }
            slot.fadeOutElapsed += seconds;
        }
    }
}

void CSoundCueInstance::getStateText(char* text, int size) const {
    if (!text || size < 1) return;
    std::snprintf(text, static_cast<size_t>(size), "%s%s%s%s", flags & kActive ? "ACT " : "",
                  flags & kKeyedOff ? "KEY " : "", flags & kPaused ? "PSD " : "",
                  flags & kMuted ? "MUT " : "");
}

void CSoundCueInstance::renderDebug(CDisplayList* list, int x, int y) const {
    const CSoundCue* c = cue.dereference();
    char state[24];
    getStateText(state, sizeof(state));
    char line[160];
    int n =
        std::snprintf(line, sizeof(line), "%.28s %s%s %d %.2f", c && c->name.c_str() ? c->name.c_str() : "",
                      state, spatial ? "3d" : "2d", channel, getCurrentVolume());
    // snprintf returns the length the text would have had, so n can pass the buffer's size once
    // the line is cut. The test on n then ends the loop before line + n points outside.
    for (int i = 0; i < CSoundCue::kMaxSounds && n > 0 && n < static_cast<int>(sizeof(line)); ++i) {
        const CSoundCueInstanceVoice& v = voices[i];
        if (!v.voice) continue;
        const CSample* s = v.sample.dereference();
        n += std::snprintf(line + n, sizeof(line) - static_cast<size_t>(n), " || [%d] %.2f %.2f", i, v.gain,
                           s ? s->samplesToPercent(v.playbackPosition) : 0.0f);
    }
    gSoundDevice->renderText(list, x, y, nullptr, 0xFFFFFFFFu, 0, "%s", line);
}

// --- the timed effect --------------------------------------------------------------

void CTimedSoundEffect::init() {
    // A timer below 0 means that no effect runs, and process then returns at once. process also
    // comes here when an effect has gone through all its phases.
    delay = fadeIn = hold = fadeOut = -1.0f;
    duckedLevel = -1.0f;
    normalLevel = 1.0f;
    timer = -1.0f;
    for (float& f : channelFactors) f = 0.0f;
}

void CTimedSoundEffect::process(float seconds) {
    // Finds the phase by taking each length off t in turn. With a delay of 1, a fade-in of 2, a
    // hold of 3 and a fade-out of 2 s, a timer of 4.5 leaves t at 3.5 and then 1.5, inside the
    // hold; a timer of 7 comes to 1 in the fade-out, half way back to normalLevel.
    if (timer < 0.0f) return;
    timer += seconds;
    float level = 1.0f;
    float t = timer - delay;
    if (t >= 0.0f) {
        if (t < fadeIn)
            level = normalLevel + (duckedLevel - normalLevel) * fadeFraction(t, fadeIn);
        else if ((t -= fadeIn) < hold)
            level = duckedLevel;
        else if ((t -= hold) < fadeOut)
            level = duckedLevel + (normalLevel - duckedLevel) * fadeFraction(t, fadeOut);
        else {
            init();
            return;
        }
    }
    for (int i = 0; i < kChannels && i < CSoundEngine::kMaxChannels; ++i)
        gSound->setChannelVolume(i, level * channelFactors[i]);
    // The effect's own instance is raised by the inverse to offset the ducking: a level of 0.5
    // gives 2. The test avoids a division by 0, and setVolume holds the result to 4, which is
    // reached at a level of 0.25.
    instance.setVolume(level != 0.0f ? 1.0f / level : 1.0f);
}

// --- the engine --------------------------------------------------------------------

float CSoundEngine::fRand0To1() {
    return static_cast<float>(inlineRand()) / 2147483648.0f;
}

void CSoundEngine::packageHandler__smp(int, const char* name, CInStream& in) {
    cachePackageSample(name, in, eSampleCacheStatic);
}
void CSoundEngine::packageHandler_ssmp(int, const char* name, CInStream& in) {
    cachePackageSample(name, in, eSampleCacheStream);
}
void CSoundEngine::packageHandler_dsmp(int, const char* name, CInStream& in) {
    cachePackageSample(name, in, eSampleCacheDemand);
}

void CSoundEngine::resetTables() {
    channelCount = 0;
    for (CSoundChannel& c : channels) c.reset();
    priorityFadeRate = 0.0f;
    priorityCount = 0;
    for (CSoundPriority& p : priorities) p.reset();
}

// Starts the device before the caches and clears the instances before a bank is loaded. The three
// channels set here serve until a bank brings its own table. A null or empty name loads bankPath
// again, which is how process reloads. When the bank fails it returns false with the device still
// running.
bool CSoundEngine::init(const char* name, bool) {
    if (!gSoundDevice->init()) return false;
    gSampleCache->init();
    gSoundCache->init();
    for (CSoundCueInstance& i : instances) i.reset();
    resetTables();
    channelCount = 3;
    const char* names[3] = {"Effects", "Dialog", "Music"};
    for (int i = 0; i < 3; ++i) {
        channels[i].id = i;
        channels[i].name = names[i];
    }
    ourTimedSoundEffect.init();
    DynamicString path;
    if (name && *name)
        path.printf("%s\\%s%s", "sound", name, ".snb");
    else if (bankPath.c_str() && *bankPath.c_str())
        path = bankPath;
    if (path.c_str() && *path.c_str()) {
        DynamicString error;
        CStrList warnings;
        if (!load(path.c_str(), error, warnings)) {
            // The program goes on without its cues; the error names the bank's file.
            consolePrintError("%s\n", error.c_str());
            return false;
        }
    }
    reloadRequest = false;
    return true;
}

// Stopping an instance releases voices and closes streams, which needs the device and the sample
// cache, so the instances go first and the device last.
void CSoundEngine::kill() {
    stopAllInstances(nullptr, true);
    gSoundCache->kill();
    gSampleCache->kill();
    gSoundDevice->kill();
}

bool CSoundEngine::load(const char* path, bool) {
    DynamicString error;
    CStrList warnings;
    return load(path, error, warnings);
}

bool CSoundEngine::load(const char* path, String& error, CStrList& warnings) {
    // Stored before the file is opened, so a later reload tries the same path even if this attempt
    // fails.
    bankPath = path;
    gSoundCache->loadError = "";
    CInStreamFile in;
    if (!in.open(path, eFileModeBinary)) {
        error.printf("Can't open sound binary file '%s'", path);
        gSoundCache->loadError = error.c_str();
        return false;
    }
    gSoundCache->bankName = path;
    if (loadBinary(in, error, warnings)) return true;
    nameReadFailure(error, in); // a bank cut short by a failed read is no corrupt bank
    gSoundCache->loadError = error.c_str();
    return false;
}

// Reads the version, the dependency list, the channels, the fade rate and the priorities, then
// lets the cue cache go on in the same stream. A failed read ends the table loops and is reported
// once, after both tables.
bool CSoundEngine::loadBinary(CInStream& in, String& error, CStrList& warnings) {
    CFieldReader r(in, error);
    int32_t version = 0;
    if (r.i32(version) && version != CSoundCache::kVersion) {
        gtfoSourceFile = "st_sound_engine";
        gtfoSourceLine = 1384;
        reallyGTFO("Corrupt sound bank '%s': Wrong sound binary version %d, should be %d",
                   gSoundCache->bankName.c_str() ? gSoundCache->bankName.c_str() : "", version,
                   CSoundCache::kVersion);
    }
    r.skipDependencyList();
    resetTables();
    r.count(channelCount, kMaxChannels, kMinChannelBytes, "channel");
    for (int i = 0; r.ok() && i < channelCount; ++i) {
        r.i32(channels[i].id);
        r.string(channels[i].name);
        r.f32(channels[i].volume);
        r.f32(channels[i].reserved);
    }
    r.f32(priorityFadeRate);
    r.count(priorityCount, kMaxPriorities, kMinPriorityBytes, "priority");
    for (int i = 0; r.ok() && i < priorityCount; ++i) {
        CSoundPriority& p = priorities[i];
        r.i32(p.id);
        r.string(p.name);
        r.f32(p.volume);
        p.active = false;
        p.rank = p.id;
        // The bank's volume is the amount of ducking: 0.3 gives a level of 0.7. All four fields
        // start equal, so no fade is running at first.
        p.level = p.current = p.fadeStart = p.fadeTarget = 1.0f - p.volume;
        p.fadeRemaining = p.fadeDuration = 0.0f;
    }
    if (!r.ok()) {
        DynamicString reason;
        reason = error.c_str() ? error.c_str() : "Unexpected end of file";
        error.printf("Corrupt sound bank '%s': %s",
                     gSoundCache->bankName.c_str() ? gSoundCache->bankName.c_str() : "", reason.c_str());
        resetTables();
        gSoundCache->kill();
        return false;
    }
    return gSoundCache->loadBinary(in, error, warnings);
}

void CSoundEngine::process(float seconds) {
    // The console's own clock (the simulated CPU's time, read without the
    // advance a poll makes), so that the debug panel reads the same in every
    // run of the same input.
    const OSTime begin = host::peekTime();
    if (reloadRequest) {
        stopAllInstances(nullptr, true);
        gSoundCache->kill();
        gSampleCache->kill();
        gSoundDevice->kill();
        init(nullptr, false);
        // init leaves the request set when the bank fails to load; clearing it here keeps such a
        // bank from being loaded again at every step.
        reloadRequest = false;
    }
    // Runs before the instances, so they pick up this step's priority volumes. The timed effect
    // runs after them, and the channel volumes it sets reach the other instances in the next step.
    processRealTimeMix(seconds);
    for (CSoundCueInstance& i : instances)
        if (i.handle != 0) i.process(seconds);
    gSoundDevice->process(seconds);
    gSampleCache->process(seconds);
    gSoundCache->process(seconds);
    ourTimedSoundEffect.process(seconds);
    processMilliseconds =
        static_cast<float>(host::peekTime() - begin) / static_cast<float>(OS_TIMER_CLOCK / 1000);
}

// Fills a free slot from the cue and starts it. An empty handle comes back when the cue is
// missing, no slot is free, the live count has reached maxInstances or the first sound does not
// play.
HSoundInstance CSoundEngine::startSound(const HSound& sound, const char* filter, int firstSound,
                                        int speakerBits, bool nonSpatial) {
    const CSoundCue* c = sound.dereference();
    if (!c) return HSoundInstance();
    int freeSlot = -1, live = 0;
    for (int i = 0; i < kMaxInstances; ++i) {
        if (instances[i].handle == 0) {
            freeSlot = i;
            break;
        }
        // An instance in its release does not count, so a cue limited to one can start again while
        // the old one fades out.
        if (instances[i].cue == sound && !(instances[i].flags & CSoundCueInstance::kKeyedOff)) ++live;
    }
    if (freeSlot < 0 || live >= c->maxInstances) return HSoundInstance();
    CSoundCueInstance& slot = instances[freeSlot];
    slot.reset();
    slot.cue = sound;
    slot.channel = c->channel;
    slot.priority = c->priority;
    slot.setFilter(filter);
    slot.cueVolume = c->volume;
    slot.cuePitch = c->pitch;
    slot.spatial = nonSpatial ? false : c->spatial;
    slot.minDist = c->minDist;
    slot.maxDist = c->maxDist;
    slot.speakerBits = speakerBits;
    slot.randomVolume = c->volumeVariation > 0.0f ? 1.0f - c->volumeVariation * fRand0To1() : 1.0f;
    if (c->pitchVariation > 0.0f) {
        // The pitch variation counts in octaves: 1 makes p = 2 and a range from 0.5 to 2. The draw
        // is linear in the frequency ratio, so 0.5 gives 1.25 and not 1.
        const float p = std::pow(2.0f, c->pitchVariation);
        slot.randomPitch = 1.0f / p + (p - 1.0f / p) * fRand0To1();
    }
    if (!slot.start(firstSound)) {
        slot.reset();
        return HSoundInstance();
    }
    if (muteNewInstances) slot.mute(true);
    const HSoundInstance handle = HSoundInstance::generateHandle(freeSlot);
    // Entered last, so a slot whose start has failed is still marked free.
    slot.handle = handle.get();
    return handle;
}

void CSoundEngine::stop() {
    stopAllInstances(nullptr, true);
}

void CSoundEngine::stopAllInstances(void* userData, bool immediate) {
    // Without an owner, music and ambience stop too and their cue handles are dropped, so these no
    // longer hold the cues against removeUnused. A track that fades out is not cut by this, since
    // its instance holds a cue handle of its own.
    if (!userData) {
        stopMusic();
        musicCue.release();
        stopAmbience();
        ambienceCue.release();
    }
    for (CSoundCueInstance& i : instances)
        if (i.handle != 0 && (!userData || i.userData == userData)) i.stop(immediate);
}

void CSoundEngine::pause(bool on, bool all) {
    paused = on;
    for (CSoundCueInstance& i : instances) i.pause(on);
    if (all) process(0.0f);
}

int CSoundEngine::getActiveInstances(int* handles, int count) const {
    int n = 0;
    for (const CSoundCueInstance& i : instances)
        if (i.handle != 0 && n < count) handles[n++] = static_cast<int>(i.handle);
    return n;
}

void CSoundEngine::removeUnused() {
    // Cues go first: once they release their samples, the sample cache can find those samples
    // unreferenced.
    gSoundCache->removeUnused();
    gSampleCache->removeUnused();
}

void CSoundEngine::memoryUsageReport(COutStream& out, bool detailed) const {
    // The memory sound holds is the samples': the cues are small records of the bank.
    gSampleCache->memoryUsageReport(out, detailed);
}

void CSoundEngine::forgetOwner(const void*, const void* first, const void* last) {
    // The range is half open, so an object that starts at last is not touched. std::less orders
    // pointers into different objects, for which a plain < gives no guarantee.
    auto inside = [&](const void* p) {
        return p && std::less_equal<const void*>()(first, p) && std::less<const void*>()(p, last);
    };
    for (CSoundCueInstance& i : instances)
        if (i.handle != 0 &&
            (inside(i.trackedPosition) || inside(i.trackedVelocity) || inside(i.trackedOrientation)))
            i.untrack();
}

// --- the mix -----------------------------------------------------------------------

void CSoundEngine::processRealTimeMix(float seconds) {
    // Works in passes: move the running fades on, mark the priorities in use, rank them, turn
    // ranks into levels, and start a fade where a level has changed. Since fades move first, a new
    // one takes its first step in the next call.
    if (priorityCount <= 0) return;
    for (int i = 0; i < priorityCount; ++i) {
        CSoundPriority& p = priorities[i];
        if (p.fadeDuration <= 0.0f) continue;
        p.fadeRemaining = std::max(p.fadeRemaining - seconds, 0.0f);
        if (p.fadeRemaining <= 0.0f) {
            p.current = p.fadeTarget;
            p.fadeDuration = 0.0f;
        } else {
            p.current =
                p.fadeStart + (p.fadeTarget - p.fadeStart) * (1.0f - p.fadeRemaining / p.fadeDuration);
        }
    }
    for (int i = 0; i < priorityCount; ++i) priorities[i].active = false;
    for (const CSoundCueInstance& i : instances)
        // A priority outside the table plays undducked, as its volume answers.
        if (i.handle != 0 && i.priority >= 0 && i.priority < priorityCount)
            priorities[i.priority].active = true;
    for (int i = 0; i < priorityCount; ++i) priorities[i].rank = priorities[i].id;
    // Each unused priority moves the later ones up by one rank. With ids 0, 1 and 2 and only 0 and
    // 2 in use, priority 2 gets rank 1.
    for (int i = 0; i < priorityCount; ++i)
        if (!priorities[i].active)
            for (int j = i + 1; j < priorityCount; ++j) --priorities[j].rank;
    for (int i = 0; i < priorityCount; ++i) {
        CSoundPriority& p = priorities[i];
        const int rank = p.rank;
        // The level comes from the entry at the rank, not from the priority's own: with volumes 0,
        // 0.3 and 0.6, priority 2 at rank 1 plays at 0.7 instead of 0.4.
        p.level = rank >= 0 && rank < priorityCount ? 1.0f - priorities[rank].volume : 1.0f;
    }
    for (int i = 0; i < priorityCount; ++i) {
        CSoundPriority& p = priorities[i];
        // Compared with the target and not with current, or a running fade would be restarted at
        // every step.
        if (p.level == p.fadeTarget) continue;
        p.fadeStart = p.current;
        p.fadeTarget = p.level;
        // The rate is the seconds a change of 1 takes: at a rate of 2, going from 1 to 0.4 lasts
        // 1.2 s. Starting from current lets a fade that changes direction go on without a jump.
        p.fadeDuration = std::fabs(p.level - p.current) * priorityFadeRate;
        p.fadeRemaining = p.fadeDuration;
        // A fade of no duration is over at once.
        if (p.fadeDuration <= 0.0f) {
            p.current = p.fadeTarget;
            p.fadeDuration = 0.0f;
        }
    }
}

float CSoundEngine::getChannelVolume(int channel) const {
    return channel >= 0 && channel < kMaxChannels ? channels[channel].currentVolume : 0.0f;
}

void CSoundEngine::setChannelVolume(int channel, float volume) {
    if (channel >= 0 && channel < kMaxChannels) channels[channel].currentVolume = volume;
}

float CSoundEngine::getCurrentChannelVolume(int channel) const {
    // A channel past the bank's count is silent, while a priority past its count plays at full
    // volume.
    if (channel < 0 || channel >= channelCount) return 0.0f;
    return channels[channel].volume * channels[channel].currentVolume;
}

void CSoundEngine::pauseChannel(bool on, int channel) {
    if (channel < 0 || channel >= kMaxChannels) return;
    for (CSoundCueInstance& i : instances)
        if (i.channel == channel) i.pause(on);
}

float CSoundEngine::getCurrentPriorityVolume(int priority) const {
    if (priority < 0 || priority >= priorityCount) return 1.0f;
    return priorities[priority].current;
}

void CSoundEngine::startTrack(HSound& cue, HSoundInstance& instance) {
    if (instance.isActive() || !cue) return;
    instance = startSound(cue, nullptr, 0, 0, false);
}

// Serves music and ambience alike. An empty name stops the track and drops its cue. The same name
// leaves a running track alone and restarts one that has ended. With a new name the new track
// starts in another slot if the old one is still fading out.
void CSoundEngine::setTrack(HSound& cue, HSoundInstance& instance, const char* name) {
    if (!name || !*name) {
        instance.stop(false);
        cue.release();
        return;
    }
    const CSoundCue* current = cue.dereference();
    const bool changed = !current || __qel_stricmp(current->name.c_str(), name) != 0;
    // A track whose sample file is damaged is named, not silently missing.
    if (changed) cue.cache(name, true);
    if (instance.isActive()) {
        if (!changed) return;
        instance.stop(false);
    }
    if (cue) instance = startSound(cue, nullptr, 0, 0, false);
}

void CSoundEngine::setMusic(const char* name) {
    setTrack(musicCue, musicInstance, name);
}

const char* CSoundEngine::getMusicName() const {
    const CSoundCue* c = musicCue.dereference();
    return c ? c->name.c_str() : nullptr;
}

const char* CSoundEngine::getMusic() const {
    const char* name = getMusicName();
    return name ? name : "";
}

void CSoundEngine::startMusic() {
    startTrack(musicCue, musicInstance);
}

void CSoundEngine::stopMusic() {
    musicInstance.stop(false);
}

void CSoundEngine::setAmbience(const char* name) {
    setTrack(ambienceCue, ambienceInstance, name);
}

void CSoundEngine::startAmbience() {
    startTrack(ambienceCue, ambienceInstance);
}

void CSoundEngine::stopAmbience() {
    ambienceInstance.stop(false);
}

void CSoundEngine::setListener(const CVector* position, const CVector* velocity, const CEulerAngles* angles,
                               int index) {
    // The matrix lives on this stack, which is enough because the device copies the values it is
    // given. Null angles are passed on as null and leave the listener's orientation as it was.
    CMatrix matrix;
    if (angles) matrix.genMatrix(*angles);
    gSoundDevice->setListener(position, velocity, angles ? &matrix : nullptr, index);
}

void CSoundEngine::setMasterReverb(int reverbType) {
    if (reverbType == masterReverb) return;
    gSoundDevice->setMasterReverb(reverbType);
    masterReverb = reverbType;
}

// --- the debug panel ---------------------------------------------------------------

void CSoundEngine::renderDebug(CDisplayList* list) {
    // Draws row by row with y as the shared cursor: time, memory, channels, priorities and live
    // instances. The sample cache and the device then add their own parts.
    CSoundDevice& d = *gSoundDevice;
    int x = 16, y = 16;
    constexpr int kLine = 10;
    constexpr unsigned kWhite = 0xFFFFFFFFu;
    d.renderText(list, x, y, nullptr, kWhite, 0, "process %0.4f ms",
                 static_cast<double>(processMilliseconds));
    y += kLine;
    int buffers = 0, voices = 0, heapUsed = 0, heapSize = 0, streamUsed = 0, streamSize = 0;
    d.getMemoryUsage(&buffers, &voices, &heapUsed, &heapSize, &streamUsed, &streamSize);
    d.renderText(list, x, y, nullptr, kWhite, 0,
                 "device %0.1fk  sample heap %0.1fk  stream heap %0.1fk  total %0.1fk",
                 (buffers + voices) / 1024.0, heapUsed / 1024.0, streamUsed / 1024.0,
                 (buffers + voices + heapUsed + streamUsed) / 1024.0);
    y += kLine;
    for (int i = 0; i < channelCount; ++i, y += kLine) {
        d.renderText(list, x, y, nullptr, kWhite, 0, "%s",
                     channels[i].name.c_str() ? channels[i].name.c_str() : "");
        d.renderGauge(list, x + 100, y, 60, kLine - 2, getCurrentChannelVolume(i), kWhite);
    }
    for (int i = 0; i < priorityCount; ++i, y += kLine) {
        d.renderText(list, x, y, nullptr, kWhite, 0, "%s",
                     priorities[i].name.c_str() ? priorities[i].name.c_str() : "");
        d.renderGauge(list, x + 100, y, 60, kLine - 2, priorities[i].current, kWhite);
    }
    for (const CSoundCueInstance& i : instances)
        if (i.handle != 0) {
            i.renderDebug(list, x, y);
            y += kLine;
        }
    gSampleCache->renderDebug(list);
    d.renderDebug(list);
}

void CSoundEngine::addDebugToDisplayList(CDisplayList* list) {
    renderDebug(list);
}
